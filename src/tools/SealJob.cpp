/*
 * Plans and runs the archive-seal job on a flat listing of the source tree. Prepare builds the
 * tree, names its root after the source folder, stores each file's page number in itemData and
 * counts the files; RunSealJob walks the same folder list, and StampFolder stamps the page with
 * the smallest valid number in each folder and copies the rest into the mirror. CheckSealJob and
 * SealJobCheckMessage vet the settings before a job is built, and the parsing helpers turn names
 * into page and archive numbers. Prepare must run first, since RunSealJob returns at once while
 * root_ is null; done_ and the two lists can be read from other threads.
 */
#include "tools/SealJob.h"

#include "app/core/RunLayout.h"
#include "platform/core/Files.h"
#include "platform/core/Numbers.h"
#include "platform/core/Paths.h"
#include "processing/processor/ImageProcessor.h"
#include "settings/PathHelpers.h"
#include "tools/ToolPaths.h"

namespace {

// Numbers above this are never chosen for the stamp.
constexpr std::int32_t kLargestPageNumber = 99999999;

// _wtoi reads leading decimal digits and gives 0 when there are none.
std::int32_t TextToInt(const std::wstring& text) { return _wtoi(text.c_str()); }

// The job writes into a mirror that did not exist when it started: it
// replaces nothing there, not even a file that appeared since.
class CKeepEveryFile final : public IOutputGuard {
public:
    bool MakeOutputFolder(const std::wstring& folder) const override { return CreateFolderPath(folder) != 0; }
    // Any existing path is refused, so neither a stamped page nor a copy replaces a file.
    bool MayReplace(const std::wstring& path) const override { return !files::Exists(path); }
    bool KeepsEveryFile() const override { return true; }
};

}  // namespace

// The text runs to the end when the last '.' precedes the last '-': "x.y-3" gives 3.
std::int32_t ParsePageNumber(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    const std::size_t dash = name.rfind(L'-');
    if (dot == std::wstring::npos || dash == std::wstring::npos) return -1;
    const std::size_t start = dash + 1;
    const std::wstring text = dot > dash ? name.substr(start, dot - start) : name.substr(start);
    if (text.empty()) return -1;
    return TextToInt(text);
}

void ParseArchiveNumber(const std::wstring& name, std::wstring& prefix, std::int32_t& volume, std::int32_t& serial) {
    const std::size_t last = name.rfind(L'-');
    // With last at 0 there is no '-' before it. "12-3" has no second '-': the prefix is the whole
    // name, the volume is 12 and the serial 3.
    const std::size_t second = (last == std::wstring::npos || last == 0) ? std::wstring::npos : name.rfind(L'-', last - 1);
    prefix = second == std::wstring::npos ? name : name.substr(0, second);
    const std::size_t volumeStart = second == std::wstring::npos ? 0 : second + 1;
    const std::size_t volumeEnd = last == std::wstring::npos ? name.size() : last;
    // An empty volume text reads as 0.
    volume = TextToInt(volumeEnd > volumeStart ? name.substr(volumeStart, volumeEnd - volumeStart) : std::wstring());
    serial = TextToInt(last == std::wstring::npos ? name : name.substr(last + 1));
}

std::wstring MapToOutputPath(const std::wstring& folderPath, const std::wstring& rootPath,
                             const std::wstring& rootName) {
    if (rootPath.empty() || folderPath.empty()) return {};
    std::wstring root = rootPath;
    while (root.size() > 1 && root.back() == L'/') root.pop_back();
    if (folderPath == root || folderPath == rootPath) return rootName;
    const std::wstring start = root == L"/" ? root : root + L"/";
    // The prefix ends in '/', so "/data/srcX" does not match "/data/src", while "/data/src/a/b"
    // maps to rootName/a/b.
    if (folderPath.size() <= start.size() || folderPath.compare(0, start.size(), start) != 0) return {};
    return PathJoin(rootName, std::wstring_view(folderPath).substr(start.size()));
}

std::wstring SealMirrorFolder(const SealJobSettings& s) { return PathJoin(s.output, FolderName(s.source)); }

SealJobCheck CheckSealJob(const SealJobSettings& s) {
    if (s.source.empty()) return SealJobCheck::kNoSource;
    if (s.output.empty()) return SealJobCheck::kNoOutput;
    // The mirror goes to output/<source name>: it must not be the source tree
    // or lie in it (stamped pages would replace their originals, copies land
    // on themselves), nor hold it.
    const std::wstring mirror = SealMirrorFolder(s);
    if (TreesOverlap(mirror, s.source) || IsSameOrInside(s.output, s.source)) return SealJobCheck::kOutputInSource;
    // Nor may it exist: the job would replace or mix with what is there.
    if (files::Exists(mirror)) return SealJobCheck::kMirrorExists;
    return SealJobCheck::kOk;
}

std::wstring SealJobCheckMessage(SealJobCheck check, const std::wstring& mirror) {
    switch (check) {
    case SealJobCheck::kNoSource: return L"请选择要处理的图片所在文件夹.";
    case SealJobCheck::kNoOutput: return L"请选择要保存到的文件夹.";
    case SealJobCheck::kOutputInSource:
        return L"保存到的目录不能位于要处理的目录中,也不能是它的上一级目录(结果会覆盖原图片).";
    case SealJobCheck::kMirrorExists: return FormatW(L"保存到的目录下面已存在同名的文件夹 %s.", mirror.c_str());
    case SealJobCheck::kOk: break;
    }
    return {};
}

CSealJob::CSealJob(SealJobSettings settings) : settings_(std::move(settings)) {}

bool CSealJob::Prepare() {
    // A failed build leaves root_ null, so RunSealJob does nothing.
    if (!tree_.Build(RunExtensions(), CFileTree::kFlatWalk | CFileTree::kKeepRootPath, 0, settings_.source))
        return false;
    root_ = tree_.FlatRoot();
    if (!root_) return false;
    results_ = CResultsFolders();  // of the tree just built
    rootName_ = FolderName(settings_.source);
    // The root carries the source folder's name, as used in the mirror paths.
    root_->name = rootName_;
    total_ = 0;
    done_ = 0;
    // Every file is counted before the first one is handled, so the progress
    // never reaches the total while folders are still to come.
    for (FileTreeNode* folder : tree_.FolderList()) {
        if (results_.Holds(folder)) continue;  // the program's own results: no archive pages
        for (FileTreeNode* child : folder->children) {
            // StampFolder later picks the stamped page from these values: -1 for folders, the
            // parsed number (or -1) for files.
            child->itemData = child->IsFolder() ? -1 : ParsePageNumber(child->name);
            if (!child->IsFolder()) ++total_;
        }
        // Without subfolders only the first listed folder counts, and RunSealJob stops at the same
        // point, so the total matches the work.
        if (!settings_.includeSubfolders) break;
    }
    return true;
}

void CSealJob::RunSealJob(ISealDrawer& drawer, const std::function<void()>& afterFile, const std::atomic<bool>& stop) {
    if (!root_) return;
    for (FileTreeNode* folder : tree_.FolderList()) {
        // Stop is checked before each folder here and before each file in StampFolder.
        if (stop) return;
        if (results_.Holds(folder)) continue;
        StampFolder(folder, drawer, afterFile, stop);
        if (!settings_.includeSubfolders) break;
    }
}

void CSealJob::StampFolder(FileTreeNode* folder, ISealDrawer& drawer, const std::function<void()>& afterFile,
                           const std::atomic<bool>& stop) {
    FileTreeNode* chosen = nullptr;
    for (FileTreeNode* child : folder->children) {
        // The strict < keeps the first of equal numbers; with no valid number every file is
        // copied.
        if (child->IsFolder() || child->itemData < 0 || child->itemData > kLargestPageNumber) continue;
        if (!chosen || child->itemData < chosen->itemData) chosen = child;
    }
    const std::wstring destination =
        PathJoin(settings_.output, MapToOutputPath(folder->fullPath, root_->fullPath, rootName_));
    // One guard is shared by every stamp in this folder.
    const auto keepEveryFile = std::make_shared<CKeepEveryFile>();
    for (FileTreeNode* child : folder->children) {
        if (child->IsFolder()) continue;
        if (stop) return;
        // Created per file, so a folder with no files gets no mirror folder.
        CreateFolderPath(destination);
        bool ok;
        if (child == chosen) {
            std::wstring prefix;
            std::int32_t volume = 0;
            std::int32_t serial = 0;
            // The seal's numbers come from the folder's name, not the file's.
            ParseArchiveNumber(folder->name, prefix, volume, serial);
            CImageProcessor processor;
            processor.outputGuard = keepEveryFile;
            ok = processor.StampArchiveSeal(child->fullPath, destination, child->name, prefix, volume, serial,
                                            settings_.seal, drawer);
            if (ok) {
                std::lock_guard lock(mutex_);
                stamped_.push_back(child->fullPath);
            }
        } else {
            // CopyNoReplace leaves a file already standing at the target, and the copy counts as
            // failed.
            ok = files::CopyNoReplace(child->fullPath, PathJoin(destination, child->name));
        }
        if (!ok) {
            std::lock_guard lock(mutex_);
            failed_.push_back(child->fullPath);
        }
        // Failures count as done too, so done_ reaches total_ on a full run.
        ++done_;
        if (afterFile) afterFile();
    }
}

std::vector<std::wstring> CSealJob::Failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::vector<std::wstring> CSealJob::Stamped() const {
    std::lock_guard lock(mutex_);
    return stamped_;
}
