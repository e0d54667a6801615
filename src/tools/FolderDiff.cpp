/*
 * Finds the files in folder A that have no counterpart in folder B and copies them into C/<name of
 * A>, rebuilding their subfolders there. CheckFolderDiff must pass first: it rejects empty paths,
 * A and B that are the same, differently named or nested, and a target C/<name> that clashes with
 * A or B or already exists. RunFolderDiff lists both trees with the run's extensions, gathers B's
 * files as type, depth and relative-path keys, then copies each A file whose key is absent and
 * records it as copied or failed. The two message functions turn a check or a result into user
 * text.
 */
#include "tools/FolderDiff.h"

#include <unordered_set>

#include "app/core/FileTree.h"
#include "app/core/RunLayout.h"
#include "platform/core/Files.h"
#include "platform/core/Numbers.h"
#include "platform/core/Paths.h"
#include "settings/PathHelpers.h"
#include "tools/ToolPaths.h"

namespace {

// A file of a tree as the counterpart test sees it: its type, its depth and
// its path below the root.
std::wstring CounterpartKey(const FileTreeNode* node, const std::wstring& below) {
    // Builds a key such as "<type>:<depth>:<below>". Matching is an exact string comparison, so a
    // file counts as present in B only when all three parts agree.
    return std::to_wstring(node->type) + L":" + std::to_wstring(node->depth) + L":" + below;
}

// A flat walk that keeps the root path, restricted to RunExtensions(), so files of other types are
// neither compared nor copied. A zero return from Build means the tree could not be listed.
bool BuildTree(CFileTree& tree, const std::wstring& root) {
    return tree.Build(RunExtensions(), CFileTree::kFlatWalk | CFileTree::kKeepRootPath, 0, root) != 0;
}

}  // namespace

// The checks run in a fixed order and the first failure is returned. The folder comparisons use
// the ResolvedFolder forms, not the paths as typed.
FolderDiffCheck CheckFolderDiff(const std::wstring& a, const std::wstring& b, const std::wstring& c) {
    if (a.empty() || b.empty() || c.empty()) return FolderDiffCheck::kEmpty;
    const std::wstring ra = ResolvedFolder(a);
    const std::wstring rb = ResolvedFolder(b);
    const std::wstring rc = ResolvedFolder(c);
    if (ra == rb) return FolderDiffCheck::kSameFolder;
    const std::wstring nameA = FolderName(ra);
    // A and B must end in the same folder name, because the copies are named after A.
    if (nameA != FolderName(rb)) return FolderDiffCheck::kNamesDiffer;
    if (TreesOverlap(ra, rb)) return FolderDiffCheck::kNested;
    if (rc == ra || rc == rb) return FolderDiffCheck::kTargetIsSource;
    if (IsSameOrInside(rc, ra) || IsSameOrInside(rc, rb)) return FolderDiffCheck::kTargetInside;
    // The copies go to C/<name of A>: with A or B directly in C that is A or B.
    const std::wstring target = PathJoin(rc, nameA);
    // Example: with A at D:\x\pics and C at D:\x, the target is D:\x\pics, which is A itself.
    if (IsSameOrInside(ra, target) || IsSameOrInside(rb, target)) return FolderDiffCheck::kTargetIsParent;
    // An existing target is refused, so no earlier folder of that name receives copies.
    if (files::Exists(target)) return FolderDiffCheck::kTargetExists;
    return FolderDiffCheck::kOk;
}

// User-facing text for each failed check. kOk maps to an empty string.
std::wstring FolderDiffCheckMessage(FolderDiffCheck check) {
    switch (check) {
    case FolderDiffCheck::kEmpty: return L"目录不能为空.";
    case FolderDiffCheck::kSameFolder: return L"A 和 B不能为同一目录.";
    case FolderDiffCheck::kNamesDiffer: return L"B必须与A同名.";
    case FolderDiffCheck::kNested: return L"A与B不能有互相包含.";
    case FolderDiffCheck::kTargetIsSource: return L"C 与B、A 必须为不同的文件夹.";
    case FolderDiffCheck::kTargetInside: return L"C 不能位于 B、A 当中.";
    case FolderDiffCheck::kTargetIsParent: return L"C 不能位于 B、A 父目录.";
    case FolderDiffCheck::kTargetExists: return L"选择的C 下面已存在同名的文件夹.";
    case FolderDiffCheck::kOk: break;
    }
    return {};
}

// Works on the paths as given, not on their resolved forms. listed stays false when either tree
// fails to build, and aEmpty is set when A lists no files; in both cases nothing is copied.
FolderDiffResult RunFolderDiff(const std::wstring& a, const std::wstring& b, const std::wstring& c) {
    FolderDiffResult result;
    CFileTree treeA;
    CFileTree treeB;
    if (!BuildTree(treeA, a) || !BuildTree(treeB, b)) return result;
    result.listed = true;
    if (treeA.FileList().empty()) {
        result.aEmpty = true;
        return result;
    }
    const std::wstring rootA = treeA.FlatRoot()->fullPath;
    const std::wstring rootB = treeB.FlatRoot()->fullPath;
    std::unordered_set<std::wstring> inB;
    for (const FileTreeNode* node : treeB.FileList()) {
        std::wstring below;
        // A B file whose path cannot be made relative to B's root gets no key, so its counterpart
        // in A will be treated as missing.
        if (GetPathBelowRoot(rootB.c_str(), node->fullPath.c_str(), below)) inB.insert(CounterpartKey(node, below));
    }
    const std::wstring nameA = FolderName(a);
    const std::wstring target = PathJoin(c, nameA);
    for (const FileTreeNode* node : treeA.FileList()) {
        std::wstring below;
        // An A file that cannot be made relative to its root is skipped, counted neither as
        // missing nor as copied.
        if (!GetPathBelowRoot(rootA.c_str(), node->fullPath.c_str(), below)) continue;
        if (inB.count(CounterpartKey(node, below))) continue;
        result.missing.push_back(node->fullPath);
        // The folders between A and the file, from the top down.
        std::wstring relative;
        // Walks up from the file's folder and stops before the root node, the one without a
        // parent, placing each name in front. For A\s1\s2\f.jpg this gives "s2", then "s1\s2".
        for (const FileTreeNode* p = node->parent; p && p->parent; p = p->parent)
            relative = relative.empty() ? p->name : PathJoin(p->name, relative);
        const std::wstring folder = relative.empty() ? target : PathJoin(target, relative);
        // The result is not checked here. A folder that could not be made shows up as a failed
        // copy below.
        CreateFolderPath(folder);
        // Every missing file ends up either counted in copied or listed in failed.
        if (files::CopyReplacing(node->fullPath, PathJoin(folder, node->name)))
            ++result.copied;
        else
            result.failed.push_back(node->fullPath);
    }
    return result;
}

// Reports how many files exist only in A and, if any copies failed, how many, then cuts the text
// to 255 characters.
std::wstring FolderDiffDoneMessage(const FolderDiffResult& r) {
    std::wstring text =
        FormatW(L"执行完成，共发现 %d个 文件只存在A中,并复制了它们到目标位置", static_cast<int>(r.missing.size()));
    if (!r.failed.empty()) text += FormatW(L"(其中%d个复制失败)", static_cast<int>(r.failed.size()));
    if (text.size() > 255) text.resize(255);
    return text;
}
