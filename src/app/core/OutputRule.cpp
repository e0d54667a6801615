#include "app/core/OutputRule.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/Numbers.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "settings/PathHelpers.h"

std::wstring NormaliseSourceFolder(const std::wstring& folder) {
    std::wstring out = folder;
    while (out.size() > 1 && out.back() == kPathSeparator) out.pop_back();
    return out;
}

bool IsResultsFolder(const std::wstring& folder) {
    // Only the marker the program writes counts: a link of that name (to a
    // file anywhere) is the user's, and so is the folder.
    return !folder.empty() && files::IsPlainFile(PathJoin(folder, kResultsMarker));
}

namespace {

std::wstring MarkerSource(const std::wstring& folder) {
    std::vector<std::uint8_t> bytes;
    if (!files::ReadPlainFile(PathJoin(folder, kResultsMarker), bytes)) return std::wstring();
    return FromUtf8(std::string(bytes.begin(), bytes.end()));
}

bool IsEmptyFolder(const std::wstring& folder) {
    std::vector<files::DirEntry> entries;
    return files::ListDirectory(folder, entries) && entries.empty();
}

// A folder at a result folder's place that is the user's: it carries no
// marker and holds something (an empty one may become a result folder).
bool IsUsersFolder(const std::wstring& folder) {
    return !IsResultsFolder(folder) && files::IsDirectory(folder) && !IsEmptyFolder(folder);
}

// Result folders are made and marked by one worker at a time: a folder
// another worker has just made, and not yet marked, is no folder of the
// user's.
std::mutex& FolderMaking() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool MarkResultsFolder(const std::wstring& folder, const std::wstring& source) {
    if (!CreateFolderPath(folder)) return false;
    if (IsResultsFolder(folder)) return true;
    // Written only where nothing has the marker's name: a link or a folder
    // of that name is the user's and stays (the folder cannot be marked).
    // One marked meanwhile (another worker's file in the same folder) is
    // marked.
    const std::string text = ToUtf8(source);
    if (files::WriteAllNoReplace(PathJoin(folder, kResultsMarker), text.data(), text.size())) return true;
    const int error = errno;
    if (IsResultsFolder(folder)) return true;
    errno = error;
    return false;
}

std::wstring OutputRootOf(const RunLayout& layout) {
    return layout.newFolder ? PathJoin(layout.destination, layout.rootName) : layout.rootPath;
}

// ---- Inputs ------------------------------------------------------------------

void RunInputs::Note(Ids& ids, const files::FileId& id, const std::wstring& path, const files::FileStamp* stamp) {
    Known& known = ids[id];
    if (std::find(known.paths.begin(), known.paths.end(), path) == known.paths.end()) known.paths.push_back(path);
    if (stamp) known.stamp = *stamp;
}

void RunInputs::Add(const std::wstring& path) {
    files::FileId file, folder;
    files::FileStamp stamp;
    const std::wstring parent = PathFolder(path);
    // The identity and the stamp from one look: a file written anew between
    // two looks would pair one file's identity with another's stamp.
    const bool stamped = files::GetFileIdAndStamp(path, file, stamp);
    const bool haveFile = stamped || files::GetFileId(path, file);
    const bool haveFolder = files::GetFileId(parent, folder);
    std::lock_guard lock(mutex_);
    if (haveFile) Note(files_, file, path, stamped ? &stamp : nullptr);
    if (haveFolder) Note(folders_, folder, parent, nullptr);
}

void RunInputs::Add(const std::vector<std::wstring>& paths) {
    for (const auto& p : paths) Add(p);
}

bool RunInputs::Find(const Ids& ids, const files::FileId& id, Known& known) const {
    std::lock_guard lock(mutex_);
    const auto it = ids.find(id);
    if (it == ids.end()) return false;
    known = it->second;
    return true;
}

bool RunInputs::StillAt(const std::vector<std::wstring>& paths, const files::FileId& id) {
    for (const std::wstring& p : paths) {
        files::FileId now;
        if (files::GetFileId(p, now) && now == id) return true;
    }
    return false;
}

bool RunInputs::IsInputFile(const std::wstring& path) const {
    files::FileId id;
    files::FileStamp stamp;
    const bool stamped = files::GetFileIdAndStamp(path, id, stamp);
    if (!stamped && !files::GetFileId(path, id)) return false;
    Known known;
    if (!Find(files_, id, known)) return false;
    // The input itself, wherever it is now (moved, or another name of it).
    if (stamped && known.stamp.size >= 0 && known.stamp == stamp) return true;
    // Still an input's own identity (not one it gave up when it was
    // replaced, now another file's).
    return StillAt(known.paths, id);
}

bool RunInputs::IsInputFolder(const std::wstring& path) const {
    files::FileId id;
    if (!files::GetFileId(path, id)) return false;
    Known known;
    if (!Find(folders_, id, known)) return false;
    if (StillAt(known.paths, id)) return true;
    // Found elsewhere: an input folder moved there keeps its identity, and
    // a new folder may have been given a deleted one's. Either is an input
    // folder while it holds an input.
    std::vector<files::DirEntry> entries;
    if (!files::ListDirectory(path, entries)) return false;
    for (const files::DirEntry& e : entries)
        if (!e.isDirectory && IsInputFile(PathJoin(path, e.name))) return true;
    return false;
}

// ---- Landing places ------------------------------------------------------------

std::wstring RunLandings::PlaceOf(const std::wstring& folder, const std::wstring& name) {
    return PlaceIn(ResolvedFolder(folder), name);
}

std::wstring RunLandings::ResolvedFolder(const std::wstring& folder) { return files::CanonicalPath(folder); }

std::wstring RunLandings::PlaceIn(const std::wstring& resolvedFolder, const std::wstring& name) {
    return PathJoin(resolvedFolder, name);
}

bool RunLandings::Claim(const std::wstring& place, const std::wstring& source) {
    std::lock_guard lock(mutex_);
    const auto [it, added] = owners_.emplace(place, source);
    return added || it->second == source;
}

std::wstring RunLandings::PlaceOfOutput(const std::wstring& output) {
    return PlaceOf(PathFolder(output), PathFileName(output));
}

RunLandings::Made RunLandings::Made::At(const std::wstring& output) {
    Made made;
    if (!files::NameTaken(output)) return made;
    made.exists = true;
    // Anything but a regular file (a folder, a link to nothing) matches no
    // result: its id and stamp stay empty.
    files::GetFileIdAndStamp(output, made.id, made.stamp);
    return made;
}

void RunLandings::NoteResult(const std::wstring& output) {
    const std::wstring place = PlaceOfOutput(output);
    const Made made = Made::At(output);
    std::lock_guard lock(mutex_);
    made_[place] = made;
}

bool RunLandings::MayReplace(const std::wstring& output) const {
    {
        std::lock_guard lock(mutex_);
        if (made_.empty()) return true;  // a run that processes no file twice
    }
    const std::wstring place = PlaceOfOutput(output);
    Made noted;
    {
        std::lock_guard lock(mutex_);
        const auto it = made_.find(place);
        if (it == made_.end()) return true;
        noted = it->second;
    }
    const Made now = Made::At(output);
    return !now.exists || (noted.exists && now.id == noted.id && now.stamp == noted.stamp && now.stamp.size >= 0);
}

std::wstring SharedOutputRefusal(const std::wstring& output) {
    return FormatW(L"两个原图的处理结果都要保存为 %s，后一个会覆盖前一个。请选择其他保存目录。", output.c_str());
}

// ---- Checks when a run starts --------------------------------------------------

std::wstring CheckOutputFolders(const RunLayout& layout) {
    if (layout.rootName.empty())
        return FormatW(L"要处理的目录 %s 没有名称，无法确定处理结果的保存位置。请选择其中的子目录。",
                       layout.rootPath.c_str());
    if (!layout.newFolder) return std::wstring();
    const std::wstring root = OutputRootOf(layout);
    const std::wstring source = files::CanonicalPath(layout.rootPath);
    const std::wstring results = files::CanonicalPath(root);
    if (files::IsSameOrBelow(results, source))
        return FormatW(L"处理结果将保存到 %s，它在要处理的目录 %s 之中，会覆盖或混入原图。请选择要处理的目录以外的保存目录。",
                       root.c_str(), layout.rootPath.c_str());
    if (files::IsSameOrBelow(source, results))
        return FormatW(L"要处理的目录 %s 在结果目录 %s 之中，处理结果会覆盖或混入原图。请选择其他保存目录。",
                       layout.rootPath.c_str(), root.c_str());
    if (files::Exists(root)) {
        if (IsResultsFolder(root)) {
            const std::wstring owner = MarkerSource(root);
            if (owner != source)
                return FormatW(L"保存目录 %s 中已有另一个目录 %s 的处理结果，继续会覆盖它们。请选择其他保存目录。",
                               root.c_str(), owner.c_str());
        } else if (!IsEmptyFolder(root)) {
            return FormatW(L"保存目录 %s 已存在，且其中的文件不是目录 %s 的处理结果，继续可能覆盖它们。请选择其他保存目录。",
                           root.c_str(), layout.rootPath.c_str());
        }
    }
    return std::wstring();
}

std::wstring CheckOutputFiles(const RunLayout& layout, const std::vector<QueuedFile>& queued,
                              const RunInputs& inputs, RunLandings* landings) {
    RunLandings own;
    if (!landings) landings = &own;
    const std::wstring source = files::CanonicalPath(layout.rootPath);
    struct FolderCheck {
        std::wstring refusal;  // empty: fine
        std::wstring place;    // the folder with its links resolved
    };
    std::unordered_map<std::wstring, FolderCheck> folders;  // by output folder
    for (const QueuedFile& q : queued) {
        const std::wstring folder = OutputFolderOf(q.parentPath, q.parentName, layout);
        const std::wstring output = PathJoin(folder, q.name);
        auto found = folders.find(folder);
        if (found == folders.end()) {
            FolderCheck check{std::wstring(), RunLandings::ResolvedFolder(folder)};
            if (!layout.newFolder) {
                // A result folder is the program's own; an ordinary folder
                // of the same name that holds sources, or any other files
                // (not taken: "包含子目录" unticked, or no pages), is not.
                // Looked at while no worker makes a result folder (a
                // rescan's file beside one in progress).
                std::lock_guard lock(FolderMaking());
                if (files::Exists(folder) && !IsResultsFolder(folder) && inputs.IsInputFolder(folder))
                    check.refusal = FormatW(L"目录 %s 的处理结果要保存到它的同名子目录 %s，但那是存放原图的普通文件夹，结果会覆盖或混入原图。请选择“保存到新目录”。",
                                            q.parentPath.c_str(), folder.c_str());
                else if (IsUsersFolder(folder))
                    check.refusal = FormatW(L"目录 %s 的处理结果要保存到它的同名子目录 %s，但那是已有其他文件的普通文件夹（不是处理结果目录），结果会覆盖或混入其中的文件。请选择“保存到新目录”。",
                                            q.parentPath.c_str(), folder.c_str());
            } else if (files::IsSameOrBelow(check.place, source) || inputs.IsInputFolder(folder)) {
                check.refusal = FormatW(L"处理结果将保存到 %s，它在要处理的目录 %s 之中，会覆盖或混入原图。请选择要处理的目录以外的保存目录。",
                                        folder.c_str(), layout.rootPath.c_str());
            }
            found = folders.emplace(folder, std::move(check)).first;
        }
        if (!found->second.refusal.empty()) return found->second.refusal;
        if (inputs.IsInputFile(output))
            return FormatW(L"原图 %s 的处理结果会覆盖原图 %s。请选择其他保存目录。", q.fullPath.c_str(),
                           output.c_str());
        // Where the output lands: two output folders may be one folder
        // through a link, and the second result would then replace the first.
        if (!landings->Claim(RunLandings::PlaceIn(found->second.place, q.name), q.fullPath))
            return SharedOutputRefusal(output);
    }
    return std::wstring();
}

std::wstring CheckDetectionCopies(const RunLayout& layout, const std::vector<QueuedFile>& queued) {
    for (const QueuedFile& q : queued) {
        const std::wstring folder = OutputFolderOf(q.parentPath, q.parentName, layout);
        if (files::Exists(PathJoin(folder, q.name)))
            return FormatW(L"检测出的图片要复制到目录 %s，但其中已有同名文件 %s，复制会覆盖它。请选择其他保存目录，或先移走该目录中的文件。",
                           folder.c_str(), q.name.c_str());
    }
    return std::wstring();
}

std::wstring PrepareOutputs(const RunLayout& layout, const std::vector<QueuedFile>& queued) {
    // Called right after the write that failed: the message says why (a
    // full disk: "磁盘空间不足").
    const auto cannotWrite = [](const std::wstring& folder) {
        const int error = errno;
        const std::wstring why = error != 0 ? L"(" + files::SystemErrorText(error) + L")" : std::wstring();
        return FormatW(L"无法在目录 %s 中创建或写入文件%s，处理结果无法保存。请检查该目录或选择其他保存目录。",
                       folder.c_str(), why.c_str());
    };
    errno = 0;
    if (layout.newFolder) {
        const std::wstring root = OutputRootOf(layout);
        if (!MarkResultsFolder(root, files::CanonicalPath(layout.rootPath))) return cannotWrite(root);
        return std::wstring();
    }
    if (!queued.empty()) {
        const QueuedFile& first = queued.front();
        const std::wstring folder = OutputFolderOf(first.parentPath, first.parentName, layout);
        if (!MarkResultsFolder(folder, first.parentPath)) return cannotWrite(folder);
        return std::wstring();
    }
    // Nothing queued yet (auto-detection): the source folder must take a
    // file. A new file is made there, written and given up, never put in
    // place.
    files::NewFile probe;
    if (!probe.Create(PathJoin(layout.rootPath, L"probe")) || std::fputc(0, probe.Stream()) == EOF ||
        !probe.CloseStream())
        return cannotWrite(layout.rootPath);
    probe.Discard();
    return std::wstring();
}

// ---- Writing -------------------------------------------------------------------

bool CRunOutputGuard::MayWriteInto(const std::wstring& folder) const {
    if (!sourceFolderLayout_) {
        // The output root made again during the run: a folder of the user's
        // put in its place is no output root.
        return resultsRoot_.empty() || !files::IsSameOrBelow(folder, resultsRoot_) || !IsUsersFolder(resultsRoot_);
    }
    if (!files::Exists(folder) || IsResultsFolder(folder)) return true;
    // An ordinary folder of the result folder's name that holds sources or
    // anything else (one that appeared, or was moved there, during the run).
    return !(inputs_ && inputs_->IsInputFolder(folder)) && !IsUsersFolder(folder);
}

bool CRunOutputGuard::MakeOutputFolder(const std::wstring& folder) const {
    bool made;
    {
        std::lock_guard lock(FolderMaking());
        if (!MayWriteInto(folder)) {
            errno = EEXIST;  // the folder of that name is the user's
            return false;
        }
        if (!sourceFolderLayout_) {
            made = CreateFolderPath(folder) != 0;
            // The output root was made again (deleted during the run): it
            // gets its marker back, or the next run into it would be refused.
            if (made && !resultsRoot_.empty() && files::IsSameOrBelow(folder, resultsRoot_))
                made = MarkResultsFolder(resultsRoot_, resultsSource_);
        } else {
            made = MarkResultsFolder(folder, PathFolder(folder));
        }
    }
    if (made && sweep_) sweep_->Sweep(folder);
    return made;
}

bool CRunOutputGuard::MayReplace(const std::wstring& path) const {
    if (inputs_ && inputs_->IsInputFile(path)) return false;
    return !landings_ || landings_->MayReplace(path);
}
