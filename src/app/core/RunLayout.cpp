/*
 * Picks the files of a built file tree that a run queues and decides where each file's result
 * goes. BuildRunTree fills the tree first. CollectRunFiles then walks its files and settles each
 * parent folder once, through a per-folder cache that asks CResultsFolders. It compares the path
 * from OutputFolderOf with what already exists on disk. CResultsFolders caches, per node, whether
 * that node or a folder above it below the root is a results folder, so shared parent folders are
 * looked at once.
 */
#include "app/core/RunLayout.h"

#include <unordered_map>

#include "app/core/OutputRule.h"

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "settings/PathHelpers.h"

const std::vector<std::wstring>& RunExtensions() {
    static const std::vector<std::wstring> extensions{L"jpg", L"tif", L"tiff", L"png"};
    return extensions;
}

std::wstring OutputFolderOf(const std::wstring& parentPath, const std::wstring& parentName, const RunLayout& layout) {
    // New-folder layout: the destination joined with what GetResultSubfolder gives for parentPath
    // against the source folder's path and name; parentName plays no part in this branch.
    if (layout.newFolder)
        return PathJoin(layout.destination, GetResultSubfolder(parentPath, layout.rootPath, layout.rootName));
    // Source-folder layout: results sit in a subfolder named after the folder itself, e.g.
    // C:\scans\a gives C:\scans\a\a.
    return PathJoin(parentPath, parentName);
}

bool BuildRunTree(CFileTree& tree, const std::wstring& rootPath) {
    return tree.Build(RunExtensions(), CFileTree::kFlatWalk | CFileTree::kKeepRootPath, 0, rootPath) != 0;
}

bool CResultsFolders::Holds(const FileTreeNode* folder) {
    // The folders from this one up to the first one already known (or the
    // root), judged from the top down.
    std::vector<const FileTreeNode*> open;
    bool holds = false;
    // Stops before the node without a parent, so the root is never checked, never cached, and
    // counts as not holding results.
    for (const FileTreeNode* f = folder; f && f->parent; f = f->parent) {
        if (auto it = known_.find(f); it != known_.end()) {
            holds = it->second;
            break;
        }
        open.push_back(f);
    }
    // Top-down so a marked folder carries its answer down: for root/a/b with a marked, a records
    // true and b inherits it without IsResultsFolder being called for b.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        holds = holds || IsResultsFolder((*it)->fullPath);
        known_.emplace(*it, holds);
    }
    return holds;
}

std::vector<QueuedFile> CollectRunFiles(CFileTree& tree, bool includeSubfolders, bool reprocessAll,
                                        const RunLayout& layout, std::vector<QueuedFile>* sources) {
    std::vector<QueuedFile> out;
    FileTreeNode* root = tree.FlatRoot();
    if (!root) return out;
    root->name = layout.rootName;
    // Canonical form so the check below still catches the results root when it is reached through
    // another spelling or a link; left empty and unused in the source-folder layout.
    const std::wstring resultsRoot = layout.newFolder ? files::CanonicalPath(OutputRootOf(layout)) : std::wstring();
    // Whether a folder's files are inputs, decided once per folder.
    std::unordered_map<const FileTreeNode*, bool> takes;
    CResultsFolders results;
    const auto folderTaken = [&](const FileTreeNode* parent) {
        auto it = takes.find(parent);
        if (it != takes.end()) return it->second;
        bool take = parent->name.find(L"_tmpformultiframe") == std::wstring::npos && !results.Holds(parent);
        if (take && layout.newFolder) take = !files::IsSameOrBelow(files::CanonicalPath(parent->fullPath), resultsRoot);
        takes.emplace(parent, take);
        return take;
    };
    // Without subfolders only the root's direct children are candidates, so the cache then holds
    // at most one folder.
    const std::vector<FileTreeNode*>& candidates = includeSubfolders ? tree.FileList() : root->children;
    for (const FileTreeNode* node : candidates) {
        if (node->IsFolder()) continue;
        const FileTreeNode* parent = node->parent;
        if (!parent) continue;
        if (!folderTaken(parent)) continue;
        QueuedFile file{node->fullPath, node->name, parent->fullPath, parent->name};
        // Recorded before the existence check, so sources also lists files whose result already
        // exists.
        if (sources) sources->push_back(file);
        const std::wstring folder = OutputFolderOf(parent->fullPath, parent->name, layout);
        if (!reprocessAll && files::Exists(PathJoin(folder, node->name))) continue;
        out.push_back(std::move(file));
    }
    return out;
}
