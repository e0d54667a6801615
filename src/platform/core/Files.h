// Files by wide name: the C stdio family on wide paths, and the few file
// system calls the program needs. Paths are converted to UTF-8 for the OS.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>

#include <sys/stat.h>
#include <vector>

// Opens a C stream on a wide path; the mode is an stdio mode such as L"rb".
// Returns null on failure (errno set), like fopen.
std::FILE* _wfopen(const wchar_t* path, const wchar_t* mode);

namespace files {

// For tests of what a full disk does: a file opened for writing by _wfopen,
// or made by NewFile, anywhere below `folder` is opened on the system's
// always-full device instead, so that its writes fail as they do on a full
// disk (ENOSPC). An empty folder ends it.
void SetFullDiskFolderForTests(const std::wstring& folder);

// For tests of file systems without the no-replace rename (renameat2 with
// RENAME_NOREPLACE answered with EINVAL or ENOSYS, as on some network and
// FUSE file systems): while on, RenameNoReplace takes the road it takes
// there.
void SetNoReplaceRenameUnsupportedForTests(bool unsupported);
// For tests of file systems without hard links (vfat, some network and
// FUSE file systems): while on, link() and linkat() are taken to fail with
// EPERM, as they do there.
void SetHardLinksUnsupportedForTests(bool unsupported);
// For tests of what appears between a look and a rename: `hook` runs with
// the target's path just before each rename or link that puts something in
// place (Rename, RenameNoReplace, NewFile::PlaceAt), on the thread that
// renames. An empty hook ends it.
void SetBeforeRenameForTests(std::function<void(const std::wstring& to)> hook);

bool Exists(const std::wstring& path);       // file or folder
bool IsDirectory(const std::wstring& path);
bool IsRegularFile(const std::wstring& path);
// A regular file under that very name: false for a link, also one to a
// regular file.
bool IsPlainFile(const std::wstring& path);
// Size in bytes, or -1 when the file cannot be examined.
std::int64_t Size(const std::wstring& path);
bool Remove(const std::wstring& path);        // a file, or an empty folder
bool Rename(const std::wstring& from, const std::wstring& to);  // replaces `to`
bool CreateDirectory(const std::wstring& path);  // one level; true if it exists
// Removes a folder and everything in it; true when nothing is left.
bool RemoveTree(const std::wstring& path);
// Reads a whole file. False when it cannot be opened or read completely.
bool ReadAll(const std::wstring& path, std::vector<std::uint8_t>& out);
// Reads a whole file that is a regular file under that very name (no link
// is followed). False otherwise, or when it cannot be read completely.
bool ReadPlainFile(const std::wstring& path, std::vector<std::uint8_t>& out);
// Writes through a temporary name in the same folder and renames it into
// place, so a reader never sees a half-written file and a failed write
// leaves no file behind (errno then tells why: ENOSPC for a full disk).
bool WriteAllAtomic(const std::wstring& path, const void* data, std::size_t size);
// Writes the same way, but only where nothing is at `path`: false, nothing
// replaced and errno EEXIST, when something is (also when it appears while
// the file is written).
bool WriteAllNoReplace(const std::wstring& path, const void* data, std::size_t size);
// Called right after a no-replace write to `path` failed: whether it failed
// because something has that name (EEXIST and the name taken), not for a
// reason of its own (EEXIST with nothing there: every temporary name it
// tried was taken). errno is left as it was.
bool FailedForTakenName(const std::wstring& path);
// Copies the file `from` to `to`, replacing a file there, through a
// temporary name beside `to`. Refused (false, nothing written) when `to`
// names the same file as `from`: a copy never writes over its own source.
bool CopyReplacing(const std::wstring& from, const std::wstring& to);
// Copies the file `from` to `to` through a temporary name beside `to`, only
// when nothing is at `to`: false, nothing replaced and errno EEXIST, when
// something is (also when it appears during the copy). Any other failure
// leaves no file and errno telling why.
bool CopyNoReplace(const std::wstring& from, const std::wstring& to);
// A fresh name beside `path` for a temporary file: a hidden name of fixed
// length in the same folder (".tsv" + the process id and a counter, eight
// lower-case hexadecimal digits each, + ".tmp"), so a temporary name never
// grows past the file-name limit however long `path`'s own name is, and no
// run takes it for an image. The first name this process takes in a folder
// first sweeps it (RemoveStaleTemporaries), so whatever writes there clears
// what killed writers left. A file is made under such a name by NewFile
// alone, and a folder by NewFolder; neither is ever opened by it.
std::wstring TemporarySibling(const std::wstring& path);
// Identity of a file or folder on its device; two paths that reach the same
// folder (through a link) give the same id.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
// A file written beside its destination and put in place when complete:
// what every writer of a file that others may see uses (results, pages,
// configuration, workbooks, lists). It is created under a fresh temporary
// name of TemporarySibling's, exclusively: whatever has such a name already
// (a file, a link, a FIFO, put there by anyone) is never opened, followed,
// truncated or waited on; a taken name is passed over for the next, a
// bounded number of times (then EEXIST). It is written through its own
// descriptor only, never reopened by name, and put in place by its
// identity: the file at the destination afterwards is this very file,
// under that one name, or the placement fails (ESTALE when its temporary
// name no longer held it or another name reaches it: moved away, linked
// to, something else put there) and nothing foreign is left at the
// destination. A file not put in place is emptied through its descriptor
// (wherever it was moved) and its temporary name removed while it still
// names it.
class NewFile {
public:
    NewFile() = default;
    ~NewFile() { Discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates the file beside `destination` (in its folder), open for
    // writing, and for reading too with `readBack` (a TIFF writer reads
    // what it wrote). False, errno telling why, when none could be made.
    bool Create(const std::wstring& destination, bool readBack = false);
    bool IsOpen() const { return fd_ >= 0; }
    // The stream to write through; null before Create and after
    // CloseStream. The object owns it.
    std::FILE* Stream() const { return stream_; }
    // A path that reaches this very file whatever becomes of its name
    // ("/proc/self/fd/N"), for a library that opens its output itself.
    std::string DescriptorPath() const;
    // The temporary name it was created under (for log lines).
    const std::wstring& TemporaryPath() const { return tmp_; }
    // Writes out and closes the stream (a write the C library still held
    // may fail only now); false, errno telling why, when it or an earlier
    // write failed. The file stays open for its placement.
    bool CloseStream();
    // Closes the stream and puts the file at `path`: over what stands there
    // when `replace` (a file; never written through, the name is taken),
    // else only where nothing has the name (EEXIST). True when `path` then
    // names this very file and nothing else does; false otherwise, errno
    // telling why, with nothing of anyone else's left at `path` and what a
    // replace would have replaced put back. After a failure the file can
    // be placed elsewhere (EEXIST: another name) or given up.
    bool PlaceAt(const std::wstring& path, bool replace);
    // Gives the file up (as the destructor does): emptied, its temporary
    // name removed while it is still this file's.
    void Discard();

private:
    // Whether `path` names this file.
    bool NamedBy(const std::wstring& path) const;
    // Whether the file has one name only (no other name reaches it: moved
    // away from its temporary name, or linked to, by someone else).
    bool Alone() const;

    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    std::wstring tmp_;
    FileId id_;
    bool onFullDisk_ = false;  // SetFullDiskFolderForTests
};
// A folder of the program's own beside its destination, for files it
// keeps there for a while (the pages of a multi-page file until they are
// assembled). It is made under a fresh temporary name of
// TemporarySibling's by mkdir: what has such a name already is never
// taken; a taken name is passed over, a bounded number of times (then
// EEXIST). It is held open and locked (as FolderLock locks a folder) for
// as long as the object keeps it, and reached through its descriptor
// (Path()), never by its name: whatever is put at its name meanwhile (a
// link to a folder of someone else's, another folder) is never written
// into, read from or emptied.
class NewFolder {
public:
    NewFolder() = default;
    ~NewFolder() { Release(); }
    NewFolder(const NewFolder&) = delete;
    NewFolder& operator=(const NewFolder&) = delete;

    // Makes the folder beside `destination` (in its folder), empty and
    // locked. False, errno telling why, when none could be made.
    bool Create(const std::wstring& destination);
    bool IsOpen() const { return fd_ >= 0; }
    // Gives the folder the name `path`, only where nothing has that name
    // (EEXIST otherwise). True when `path` then names this very folder;
    // false, errno telling why (ESTALE when its temporary name no longer
    // held it), with nothing of anyone else's left at `path`; the folder is
    // then removed.
    bool PlaceAt(const std::wstring& path);
    // A path that reaches this very folder whatever becomes of its name
    // ("/proc/self/fd/N"); empty when none is held.
    std::wstring Path() const;
    // The name the folder was given (its temporary name before PlaceAt).
    const std::wstring& Name() const { return name_; }
    // Removes what the folder holds (through its descriptor) and then its
    // name, while that still names it, and lets it go. True when nothing of
    // it is left.
    bool Remove();
    // Lets the folder go as it is (what it holds stays on disk), unlocked.
    void Release();

private:
    bool NamedBy(const std::wstring& path) const;

    int fd_ = -1;
    std::wstring name_;
    FileId id_;
};
// Opens `path` for writing in place at that fixed name (a log), with an
// stdio mode: "w" (emptied), "a" (appended to), each made when missing, or
// "r+"; "+" reads too, "b" is taken and ignored. Nothing but a regular file
// under that very name is opened: a link at the name is not followed
// (ELOOP), and a FIFO or a device is neither waited on nor written (EINVAL);
// a "w" file is emptied only once it is known to be a regular file. Null,
// errno telling why, when it cannot be opened.
std::FILE* OpenPlainForWriting(const std::wstring& path, const char* mode);
// True when `name` has the form of TemporarySibling's names; `pid` receives
// the id of the process that made it.
bool ParseTemporaryName(const std::wstring& name, int& pid);
// Removes from `folder` what processes that have ended (killed while they
// wrote) left under TemporarySibling's names: files, and folders with
// everything in them when nobody holds their lock (FolderLock). A name is
// left alone while the process of its id runs, unless that process started
// after the entry was last changed (the id was given again); names of any
// other form, links and entries that cannot be examined are never touched.
// Returns how many entries were removed.
int RemoveStaleTemporaries(const std::wstring& folder);
// RemoveStaleTemporaries for each folder once: the folders one run or job
// writes into, swept the first time it writes there. Safe to use from
// several threads.
class TemporarySweep {
public:
    void Sweep(const std::wstring& folder);

private:
    std::mutex mutex_;
    std::unordered_set<std::wstring> swept_;
};
// Renames `from` to `to` only when nothing is at `to` (also for folders);
// false, with errno EEXIST, when something is.
bool RenameNoReplace(const std::wstring& from, const std::wstring& to);
// The longest file name (one path component) the file systems take, in
// bytes of its UTF-8 form.
constexpr std::size_t kNameMaxBytes = 255;
// `name` cut at a character boundary to at most `maxBytes` UTF-8 bytes.
std::wstring CutToUtf8Bytes(const std::wstring& name, std::size_t maxBytes);

// What a later look can compare to see whether a file changed: its size
// and modification time.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of a regular file; false when it cannot be examined.
bool GetFileStamp(const std::wstring& path, FileStamp& stamp);

// The absolute path with every link, "." and ".." of its existing part resolved and
// no trailing separator (what does not exist yet is appended as written).
// Empty for an empty path.
std::wstring CanonicalPath(const std::wstring& path);
// True when `path` is `root` or lies below it (both canonical, compared
// component by component; case counts).
bool IsSameOrBelow(const std::wstring& path, const std::wstring& root);

// An exclusive lock on a folder (flock on the folder itself) for as long as
// the object lives. Every process and every object of this process that
// locks the same folder waits for, or is refused by, the holder; a process
// that ends releases its locks.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { Release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderLock& operator=(FolderLock&& other) noexcept;
    // Takes the lock without waiting; false when the folder cannot be opened
    // or someone holds it.
    bool TryLock(const std::wstring& folder);
    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};
// The id of what `path` names (links followed); false when it cannot be
// examined.
bool GetFileId(const std::wstring& path, FileId& id);
// The id and the stamp of the regular file `path` names (links followed),
// from one look; false when it is none or cannot be examined.
bool GetFileIdAndStamp(const std::wstring& path, FileId& id, FileStamp& stamp);
// The id and the stamp of what a look (stat, lstat, fstat) found.
FileId IdOf(const struct stat& st);
FileStamp StampOf(const struct stat& st);
// Whether anything has the name `path`: a file, a folder, a link (even one
// to nothing). What a no-replace write looks at before it writes.
bool NameTaken(const std::wstring& path);

// One entry of a folder listing.
struct DirEntry {
    std::wstring name;
    bool isDirectory = false;  // links are followed
    bool isHidden = false;     // the name starts with '.'
    FileId id;                 // zero when the entry cannot be examined
};
// Lists a folder without "." and "..", ordered by name without regard to
// ASCII case (as a Windows file system lists them; names equal but for case
// in byte order), so every walk over a folder tree is repeatable. False when
// the folder cannot be read; `out` is then empty.
bool ListDirectory(const std::wstring& path, std::vector<DirEntry>& out);

// Text of the last OS error (errno), for messages.
std::wstring LastErrorText();
// The reason an OS error (an errno value) gives a user, in Chinese for the
// errors of writing files ("磁盘空间不足" for ENOSPC), else the system's own
// text.
std::wstring SystemErrorText(int error);
// Why a file could not be opened or read (an errno value), as the user is
// told: "文件不存在" (also when a folder of its path is missing or is a
// file), "没有读取权限", "这是一个文件夹", else SystemErrorText.
std::wstring ReadErrorText(int error);

}  // namespace files
