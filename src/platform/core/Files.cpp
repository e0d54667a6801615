#include "platform/core/Files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <cstdio>
#include <unistd.h>

#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_fullDiskSet{false};
std::mutex g_fullDiskMutex;
std::wstring g_fullDiskFolder;

std::atomic<bool> g_noReplaceRenameUnsupported{false};
std::atomic<bool> g_hardLinksUnsupported{false};

// link() as the file system answers it: EPERM where it has no hard links.
int MakeLink(const char* from, const char* to, int flags) {
    if (g_hardLinksUnsupported.load()) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
}
std::atomic<bool> g_beforeRenameSet{false};
std::mutex g_beforeRenameMutex;
std::function<void(const std::wstring&)> g_beforeRename;

void BeforeRename(const std::wstring& to) {
    if (!g_beforeRenameSet.load()) return;
    std::function<void(const std::wstring&)> hook;
    {
        std::lock_guard lock(g_beforeRenameMutex);
        hook = g_beforeRename;
    }
    if (hook) hook(to);
}

// The path a write to `path` goes to: the always-full device when a test
// made its folder a full disk.
std::string WritePath(const std::wstring& path, const std::wstring& mode) {
    if (g_fullDiskSet.load() && mode.find_first_of(L"wa+") != std::wstring::npos) {
        std::lock_guard lock(g_fullDiskMutex);
        if (!g_fullDiskFolder.empty() &&
            files::IsSameOrBelow(files::CanonicalPath(PathFolder(path)), g_fullDiskFolder))
            return "/dev/full";
    }
    return ToUtf8(path);
}

}  // namespace

std::FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(WritePath(path, mode).c_str(), ToUtf8(mode).c_str());
}

namespace files {

void SetNoReplaceRenameUnsupportedForTests(bool unsupported) { g_noReplaceRenameUnsupported = unsupported; }

void SetHardLinksUnsupportedForTests(bool unsupported) { g_hardLinksUnsupported = unsupported; }

void SetBeforeRenameForTests(std::function<void(const std::wstring& to)> hook) {
    std::lock_guard lock(g_beforeRenameMutex);
    g_beforeRenameSet = static_cast<bool>(hook);
    g_beforeRename = std::move(hook);
}

void SetFullDiskFolderForTests(const std::wstring& folder) {
    std::lock_guard lock(g_fullDiskMutex);
    g_fullDiskFolder = folder.empty() ? std::wstring() : CanonicalPath(folder);
    g_fullDiskSet = !g_fullDiskFolder.empty();
}

namespace {
bool StatPath(const std::wstring& path, struct stat& st) {
    return !path.empty() && ::stat(ToUtf8(path).c_str(), &st) == 0;
}
}  // namespace

bool Exists(const std::wstring& path) {
    struct stat st;
    return StatPath(path, st);
}

bool IsDirectory(const std::wstring& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::wstring& path) {
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool IsPlainFile(const std::wstring& path) {
    struct stat st;
    return !path.empty() && ::lstat(ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t Size(const std::wstring& path) {
    struct stat st;
    if (!StatPath(path, st) || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool Remove(const std::wstring& path) {
    return !path.empty() && std::remove(ToUtf8(path).c_str()) == 0;
}

bool Rename(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) return false;
    BeforeRename(to);
    return std::rename(ToUtf8(from).c_str(), ToUtf8(to).c_str()) == 0;
}

bool CreateDirectory(const std::wstring& path) {
    if (path.empty()) return false;
    if (::mkdir(ToUtf8(path).c_str(), 0777) == 0) return true;
    return errno == EEXIST && IsDirectory(path);
}

bool RemoveTree(const std::wstring& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::remove_all(fs::path(ToUtf8(path)), ec);
    return !ec && !Exists(path);
}

bool ReadAll(const std::wstring& path, std::vector<std::uint8_t>& out) {
    out.clear();
    std::FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    bool ok = true;
    std::uint8_t buf[65536];
    for (;;) {
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        out.insert(out.end(), buf, buf + n);
        if (n < sizeof buf) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) out.clear();
    return ok;
}

bool ReadPlainFile(const std::wstring& path, std::vector<std::uint8_t>& out) {
    out.clear();
    if (path.empty()) return false;
    const int fd = ::open(ToUtf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::uint8_t buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

namespace {
constexpr char kTemporaryPrefix[] = ".tsv";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryDigits = 8;  // of the process id, then of the counter
}  // namespace

std::wstring TemporarySibling(const std::wstring& path) {
    static std::atomic<unsigned> counter{0};
    char name[32];
    std::snprintf(name, sizeof name, "%s%08x%08x%s", kTemporaryPrefix, static_cast<unsigned>(::getpid()),
                  counter.fetch_add(1), kTemporarySuffix);
    const std::wstring folder = PathFolder(path);
    // Every writer goes through here: the first time this process writes
    // into a folder, what killed writers left there goes (the writers that
    // run for long sweep again per run or per save).
    static TemporarySweep firstWrite;
    firstWrite.Sweep(folder.empty() ? std::wstring(L".") : folder);
    return folder.empty() ? FromUtf8(name) : PathJoin(folder, FromUtf8(name));
}

bool ParseTemporaryName(const std::wstring& name, int& pid) {
    const std::size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
    if (name.size() != prefix + 2 * kTemporaryDigits + suffix) return false;
    if (name.compare(0, prefix, FromUtf8(kTemporaryPrefix)) != 0 ||
        name.compare(name.size() - suffix, suffix, FromUtf8(kTemporarySuffix)) != 0)
        return false;
    unsigned long long id = 0;
    for (std::size_t i = prefix; i < prefix + 2 * kTemporaryDigits; ++i) {
        const wchar_t c = name[i];
        const bool digit = c >= L'0' && c <= L'9', letter = c >= L'a' && c <= L'f';
        if (!digit && !letter) return false;
        if (i < prefix + kTemporaryDigits) id = id * 16 + static_cast<unsigned>(digit ? c - L'0' : c - L'a' + 10);
    }
    // No process has the id 0 or one beyond a positive int: not a name we made.
    if (id == 0 || id > static_cast<unsigned long long>(INT_MAX)) return false;
    pid = static_cast<int>(id);
    return true;
}

namespace {

// The machine's boot time in seconds since 1970, from /proc/stat; -1 when
// it cannot be read.
std::int64_t BootTime() {
    static const std::int64_t boot = [] {
        std::FILE* f = std::fopen("/proc/stat", "r");
        if (!f) return std::int64_t{-1};
        char line[256];
        long long value = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "btime %lld", &value) == 1) break;
        std::fclose(f);
        return static_cast<std::int64_t>(value);
    }();
    return boot;
}

// When the process `pid` started, in seconds since 1970; false when that
// cannot be found out.
bool ProcessStartTime(int pid, std::int64_t& seconds) {
    const std::int64_t boot = BootTime();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || ticks <= 0) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char text[1024];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    // The fields after the command name (which may hold spaces and
    // parentheses): state is field 3, the start time field 22.
    const char* at = std::strrchr(text, ')');
    if (!at) return false;
    unsigned long long start = 0;
    if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &start) != 1)
        return false;
    seconds = boot + static_cast<std::int64_t>(start / static_cast<unsigned long long>(ticks));
    return true;
}

// Clocks of file systems and of the process table may differ a little: a
// process counts as having started after an entry changed only when it
// started this much later.
constexpr std::int64_t kClockSlackSeconds = 60;

// False when the process that made an entry last changed at `changed`
// (seconds since 1970) can no longer be writing it.
bool WriterMayRun(int pid, std::int64_t changed) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    std::int64_t started = 0;
    if (!ProcessStartTime(pid, started)) return true;  // alive, and nothing else known
    return started <= changed + kClockSlackSeconds;
}

}  // namespace

int RemoveStaleTemporaries(const std::wstring& folder) {
    if (folder.empty()) return 0;
    const std::string base = ToUtf8(folder);
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return 0;
    std::vector<std::pair<std::string, int>> ours;
    while (const dirent* e = ::readdir(dir)) {
        int pid = 0;
        if (e->d_name[0] == '.' && ParseTemporaryName(FromUtf8(e->d_name), pid)) ours.emplace_back(e->d_name, pid);
    }
    ::closedir(dir);
    int removed = 0;
    for (const auto& [name, pid] : ours) {
        const std::string path = base.back() == '/' ? base + name : base + '/' + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (WriterMayRun(pid, static_cast<std::int64_t>(st.st_mtim.tv_sec))) continue;
        const std::wstring wide = FromUtf8(path);
        if (S_ISREG(st.st_mode)) {
            if (::unlink(path.c_str()) == 0) ++removed;
        } else if (S_ISDIR(st.st_mode)) {
            // A page folder being made is locked by its maker.
            FolderLock lock;
            if (lock.TryLock(wide) && RemoveTree(wide)) ++removed;
        }
    }
    return removed;
}

void TemporarySweep::Sweep(const std::wstring& folder) {
    if (folder.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (!swept_.insert(folder).second) return;
    }
    RemoveStaleTemporaries(folder);
}

namespace {

// RenameNoReplace without the test hook (NewFile::PlaceAt calls it once).
bool RenameNoReplaceNow(const std::string& a, const std::string& b) {
    if (!g_noReplaceRenameUnsupported.load()) {
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
    }
    // A file system without the no-replace rename: a second name is made
    // only where nothing stands (a hard link), then the first one goes.
    // Where no such link can be made (a folder, a file system without them)
    // look first.
    if (MakeLink(a.c_str(), b.c_str(), 0) == 0) {
        if (::unlink(a.c_str()) == 0) return true;
        // The first name cannot go: the file would stand under two names.
        // The one just made goes again, and the rename fails with the
        // reason the first name could not go.
        const int error = errno;
        ::unlink(b.c_str());
        errno = error;
        return false;
    }
    if (errno == EEXIST) return false;
    struct stat st;
    if (::lstat(b.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(a.c_str(), b.c_str()) == 0;
}

}  // namespace

bool RenameNoReplace(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) return false;
    BeforeRename(to);
    return RenameNoReplaceNow(ToUtf8(from), ToUtf8(to));
}

std::wstring CutToUtf8Bytes(const std::wstring& name, std::size_t maxBytes) {
    std::wstring out;
    std::size_t bytes = 0;
    for (wchar_t c : name) {
        const std::size_t n = ToUtf8(std::wstring(1, c)).size();
        if (bytes + n > maxBytes) break;
        bytes += n;
        out.push_back(c);
    }
    return out;
}

FileStamp StampOf(const struct stat& st) {
    return FileStamp{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

FileId IdOf(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool GetFileStamp(const std::wstring& path, FileStamp& stamp) {
    struct stat st;
    if (!StatPath(path, st) || !S_ISREG(st.st_mode)) return false;
    stamp = StampOf(st);
    return true;
}

bool GetFileIdAndStamp(const std::wstring& path, FileId& id, FileStamp& stamp) {
    struct stat st;
    if (!StatPath(path, st) || !S_ISREG(st.st_mode)) return false;
    id = IdOf(st);
    stamp = StampOf(st);
    return true;
}

bool NameTaken(const std::wstring& path) {
    struct stat st;
    return !path.empty() && ::lstat(ToUtf8(path).c_str(), &st) == 0;
}

std::wstring CanonicalPath(const std::wstring& path) {
    if (path.empty()) return path;
    std::error_code ec;
    fs::path given(ToUtf8(path));
    if (given.is_relative()) given = fs::absolute(given, ec);
    fs::path p = fs::weakly_canonical(given, ec);
    if (ec) p = given.lexically_normal();
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return FromUtf8(text);
}

bool IsSameOrBelow(const std::wstring& path, const std::wstring& root) {
    if (path.empty() || root.empty()) return false;
    if (root == L"/") return path[0] == L'/';
    if (path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == L'/';
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool FolderLock::TryLock(const std::wstring& folder) {
    Release();
    const int fd = ::open(ToUtf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FolderLock::Release() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    fd_ = -1;
}

namespace {

// How many fresh temporary names a write tries when each is taken.
constexpr int kTemporaryAttempts = 16;

// Whether a file's descriptor can be linked to a name through /proc
// (mounted wherever the program runs; looked at once).
bool DescriptorsLinkable() {
    static const bool linkable = ::access("/proc/self/fd", F_OK) == 0;
    return linkable;
}

}  // namespace

bool NewFile::Create(const std::wstring& destination, bool readBack) {
    Discard();
    if (destination.empty()) {
        errno = ENOENT;
        return false;
    }
    int fd = -1;
    if (WritePath(destination, L"w") != ToUtf8(destination)) {
        // A test's full disk: the file is the always-full device, whose
        // writes fail as a full disk's do.
        fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        onFullDisk_ = true;
    } else {
        for (int attempt = 0; attempt < kTemporaryAttempts && fd < 0; ++attempt) {
            tmp_ = TemporarySibling(destination);
            // O_EXCL: made here or not at all; nothing that has the name is
            // opened (a link is not followed, a FIFO not waited on).
            fd = ::open(ToUtf8(tmp_).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            const int error = errno;
            tmp_.clear();
            errno = error;
            return false;
        }
    }
    fd_ = fd;
    struct stat st;
    const int copy = ::fstat(fd, &st) == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy >= 0) {
        id_ = IdOf(st);
        stream_ = ::fdopen(copy, readBack ? "w+b" : "wb");
    }
    if (!stream_) {
        const int error = errno;
        if (copy >= 0) ::close(copy);
        Discard();
        errno = error;
        return false;
    }
    return true;
}

std::string NewFile::DescriptorPath() const {
    return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_);
}

bool NewFile::NamedBy(const std::wstring& path) const {
    struct stat st;
    return !path.empty() && ::lstat(ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && IdOf(st) == id_;
}

bool NewFile::Alone() const {
    struct stat st;
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 1;
}

bool NewFile::CloseStream() {
    if (!stream_) return true;
    errno = 0;
    bool ok = std::fflush(stream_) == 0;
    int error = ok ? 0 : errno;
    if (std::ferror(stream_)) {
        ok = false;
        if (error == 0) error = EIO;
    }
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    stream_ = nullptr;
    if (!ok) errno = error != 0 ? error : EIO;
    return ok;
}

namespace {

// A link() error of a file system that has no hard links.
bool NoHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK; }

}  // namespace

bool NewFile::PlaceAt(const std::wstring& path, bool replace) {
    if (fd_ < 0 || path.empty()) {
        errno = fd_ < 0 ? EBADF : ENOENT;
        return false;
    }
    if (!CloseStream()) return false;
    if (onFullDisk_) {
        errno = ENOSPC;
        return false;
    }
    const std::string to = ToUtf8(path);
    const auto placed = [this] {
        ::close(fd_);
        fd_ = -1;
        tmp_.clear();
        return true;
    };
    // Where nothing has the name, the name is given to the file itself,
    // from its descriptor: whatever became of the temporary name.
    BeforeRename(path);
    if ((!replace || !NameTaken(path)) && DescriptorsLinkable()) {
        if (MakeLink(DescriptorPath().c_str(), to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (NamedBy(tmp_)) ::unlink(ToUtf8(tmp_).c_str());
            if (Alone()) return placed();
            // Moved away, or linked to: another name reaches the file.
            ::unlink(to.c_str());
            errno = ESTALE;
            return false;
        }
        const int error = errno;
        // Something came meanwhile (replaced below), or a file system
        // without hard links (taken by name below).
        if (!(replace && error == EEXIST) && !NoHardLinks(error)) return false;
    }
    // By name: `path` must name this file once the temporary name is
    // renamed there. What else stood at the temporary name meanwhile never
    // stays at `path`, and what a replace would have replaced is put back.
    const std::string from = ToUtf8(tmp_);
    const auto exchange = [&from, &to] {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
    };
    if (replace && exchange()) {
        struct stat st;
        const bool folder = ::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!folder && NamedBy(path) && Alone()) {
            ::unlink(from.c_str());  // the file replaced
            return placed();
        }
        exchange();
        errno = folder ? EISDIR : ESTALE;
        return false;
    }
    bool renamed;
    if (replace && errno != ENOENT) {
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the exchange: what `path` held is gone once
        // renamed over, so the temporary name is looked at first too.
        if (!NamedBy(tmp_)) {
            errno = ESTALE;
            return false;
        }
        renamed = std::rename(from.c_str(), to.c_str()) == 0;
    } else {
        // Nothing to exchange with: only where nothing has the name.
        renamed = RenameNoReplaceNow(from, to);
    }
    if (!renamed) {
        // The temporary name left its folder empty-handed: moved away.
        if (errno == ENOENT && IsDirectory(PathFolder(path)) && !NameTaken(tmp_)) errno = ESTALE;
        return false;
    }
    if (!NamedBy(path) || !Alone()) {
        // Back to where it stood; never left at `path`.
        if (!RenameNoReplaceNow(to, from)) ::unlink(to.c_str());
        errno = ESTALE;
        return false;
    }
    return placed();
}

void NewFile::Discard() {
    // What a failed write's caller reads in errno is the failure's reason.
    const int error = errno;
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (fd_ >= 0) {
        if (!onFullDisk_) {
            if (NamedBy(tmp_)) ::unlink(ToUtf8(tmp_).c_str());
            // Wherever the file went meanwhile, it holds nothing.
            if (::ftruncate(fd_, 0) != 0) {
            }
        }
        ::close(fd_);
    }
    fd_ = -1;
    tmp_.clear();
    onFullDisk_ = false;
    errno = error;
}

namespace {

// The names in the folder open as `fd` (without "." and ".."); false when
// it cannot be read.
bool NamesIn(int fd, std::vector<std::string>& names) {
    names.clear();
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

}  // namespace

bool NewFolder::Create(const std::wstring& destination) {
    Release();
    if (destination.empty()) {
        errno = ENOENT;
        return false;
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryAttempts && fd_ < 0; ++attempt) {
        const std::wstring name = TemporarySibling(destination);
        const std::string path = ToUtf8(name);
        // mkdir makes the folder or fails: nothing that has the name is taken.
        if (::mkdir(path.c_str(), 0777) != 0) {
            error = errno;
            if (error != EEXIST) break;
            continue;
        }
        // Opened by the name just made: a link put there meanwhile is not
        // followed, and a folder put there instead (someone else's, or a
        // folder of ours that holds something) is not taken.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        std::vector<std::string> names;
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || !NamesIn(fd, names) || !names.empty()) {
            error = fd < 0 && errno != ELOOP && errno != ENOTDIR ? errno : ESTALE;
            if (fd >= 0) ::close(fd);
            if (error != ESTALE) break;
            continue;  // the name is another's now: left as it is
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            ::close(fd);
            ::rmdir(path.c_str());
            break;
        }
        fd_ = fd;
        id_ = IdOf(st);
        name_ = name;
    }
    if (fd_ < 0) {
        errno = error;
        return false;
    }
    return true;
}

bool NewFolder::NamedBy(const std::wstring& path) const {
    struct stat st;
    return !path.empty() && ::lstat(ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && IdOf(st) == id_;
}

bool NewFolder::PlaceAt(const std::wstring& path) {
    if (fd_ < 0 || path.empty()) {
        errno = fd_ < 0 ? EBADF : ENOENT;
        return false;
    }
    BeforeRename(path);
    const std::string from = ToUtf8(name_), to = ToUtf8(path);
    if (!RenameNoReplaceNow(from, to)) {
        const int error = errno == ENOENT && !NamedBy(name_) ? ESTALE : errno;
        Remove();
        errno = error;
        return false;
    }
    if (!NamedBy(path)) {
        // What stood at the temporary name went to `path`: back it goes.
        if (!RenameNoReplaceNow(to, from)) ::unlink(to.c_str());
        Remove();
        errno = ESTALE;
        return false;
    }
    name_ = path;
    return true;
}

std::wstring NewFolder::Path() const {
    return fd_ < 0 ? std::wstring() : L"/proc/self/fd/" + std::to_wstring(fd_);
}

bool NewFolder::Remove() {
    if (fd_ < 0) return true;
    const int error = errno;
    std::vector<std::string> names;
    bool emptied = NamesIn(fd_, names);
    for (const std::string& name : names) {
        if (::unlinkat(fd_, name.c_str(), 0) == 0) continue;
        // A folder inside (none of the program's own): through the
        // descriptor too.
        std::error_code ec;
        fs::remove_all(fs::path(ToUtf8(Path())) / name, ec);
        if (ec) emptied = false;
    }
    // Only the folder's own name goes, and rmdir takes only an empty folder.
    const bool named = NamedBy(name_);
    const bool removed = emptied && named && ::rmdir(ToUtf8(name_).c_str()) == 0;
    Release();
    errno = error;
    return removed;
}

void NewFolder::Release() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    fd_ = -1;
    name_.clear();
    id_ = FileId{};
}

std::FILE* OpenPlainForWriting(const std::wstring& path, const char* mode) {
    if (path.empty() || !mode || (mode[0] != 'w' && mode[0] != 'a' && mode[0] != 'r')) {
        errno = path.empty() ? ENOENT : EINVAL;
        return nullptr;
    }
    const bool readToo = std::strchr(mode, '+') != nullptr;
    if (mode[0] == 'r' && !readToo) {
        errno = EINVAL;  // not a write
        return nullptr;
    }
    int flags = (readToo ? O_RDWR : O_WRONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode[0] != 'r') flags |= O_CREAT;
    if (mode[0] == 'a') flags |= O_APPEND;
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    // Not emptied on opening (O_TRUNC): only once it is known to be a file.
    const int fd = ::open(ToUtf8(path).c_str(), flags, 0666);
    if (fd < 0) {
        // A FIFO nobody reads (ENXIO) is no file either.
        if (errno == ENXIO) errno = EINVAL;
        return nullptr;
    }
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (mode[0] == 'w' && ::ftruncate(fd, 0) != 0)
        error = errno;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    std::FILE* stream = nullptr;
    if (error == 0) {
        std::string how(1, mode[0]);
        if (readToo) how += '+';
        stream = ::fdopen(fd, how.c_str());
        if (!stream) error = errno;
    }
    if (!stream) {
        ::close(fd);
        errno = error;
    }
    return stream;
}

namespace {

// Writes `data` to a new file beside `path` and puts it at `path` (over
// what is there, or only where nothing is). On failure no file is left and
// errno tells why (the first error met).
bool WriteThroughTemporary(const std::wstring& path, const void* data, std::size_t size, bool replace) {
    NewFile file;
    if (!file.Create(path)) return false;
    if (size != 0 && std::fwrite(data, 1, size, file.Stream()) != size) {
        const int error = errno != 0 ? errno : EIO;
        file.Discard();
        errno = error;
        return false;
    }
    return file.PlaceAt(path, replace);
}

// Copies `from` to a new file beside `to` and puts it at `to` (over what is
// there, or only where nothing is). On failure no file is left and errno
// tells why.
bool CopyThroughTemporary(const std::wstring& from, const std::wstring& to, bool replace) {
    // Opened without waiting (a FIFO is no file to copy); a file whose
    // holder has a lease on it is waited for, as any open does.
    const std::string source = ToUtf8(from);
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0 && errno == EWOULDBLOCK) in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        errno = error;
        return false;
    }
    NewFile file;
    if (!file.Create(to)) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    std::vector<char> buffer(1 << 20);
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), file.Stream()) != static_cast<std::size_t>(n)) {
            error = errno != 0 ? errno : EIO;
            break;
        }
    }
    ::close(in);
    if (error != 0) {
        file.Discard();
        errno = error;
        return false;
    }
    return file.PlaceAt(to, replace);
}

}  // namespace

bool WriteAllAtomic(const std::wstring& path, const void* data, std::size_t size) {
    return WriteThroughTemporary(path, data, size, true);
}

bool WriteAllNoReplace(const std::wstring& path, const void* data, std::size_t size) {
    return WriteThroughTemporary(path, data, size, false);
}

bool FailedForTakenName(const std::wstring& path) {
    const int error = errno;
    const bool taken = error == EEXIST && NameTaken(path);
    errno = error;
    return taken;
}

bool CopyReplacing(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) return false;
    FileId source;
    FileId target;
    if (GetFileId(from, source) && GetFileId(to, target) && source == target) return false;
    return CopyThroughTemporary(from, to, true);
}

bool CopyNoReplace(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) {
        errno = EINVAL;
        return false;
    }
    if (NameTaken(to)) {
        errno = EEXIST;
        return false;
    }
    return CopyThroughTemporary(from, to, false);
}

bool GetFileId(const std::wstring& path, FileId& id) {
    struct stat st;
    if (!StatPath(path, st)) return false;
    id = IdOf(st);
    return true;
}

namespace {
wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Windows file systems order names by their upper-case form.
bool ListingOrder(const DirEntry& a, const DirEntry& b) {
    const std::size_t n = std::min(a.name.size(), b.name.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = AsciiUpper(a.name[i]);
        const wchar_t y = AsciiUpper(b.name[i]);
        if (x != y) return x < y;
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
}
}  // namespace

bool ListDirectory(const std::wstring& path, std::vector<DirEntry>& out) {
    out.clear();
    if (path.empty()) return false;
    const std::string folder = ToUtf8(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry;
        entry.name = FromUtf8(name);
        entry.isHidden = name[0] == '.';
        struct stat st;
        const std::string full = folder.back() == '/' ? folder + name : folder + '/' + name;
        if (::stat(full.c_str(), &st) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        }
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), ListingOrder);
    return true;
}

std::wstring LastErrorText() {
    return FromUtf8(std::strerror(errno));
}

std::wstring ReadErrorText(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return L"文件不存在";
    // The system's "no permission" is about reading here.
    case EACCES:
    case EPERM: return L"没有读取权限";
    case EISDIR: return L"这是一个文件夹";
    default: return SystemErrorText(error);
    }
}

std::wstring SystemErrorText(int error) {
    switch (error) {
    case ENOSPC: return L"磁盘空间不足";
    case EDQUOT: return L"超出磁盘配额";
    case EIO: return L"磁盘读写出错";
    case EACCES:
    case EPERM: return L"没有写入权限";
    case EROFS: return L"磁盘是只读的";
    case EEXIST: return L"已有同名文件";
    // A file being written was moved away from its temporary name, or
    // something else put there, before it could be put in place.
    case ESTALE: return L"临时文件被其他程序移走或替换";
    case ENOENT: return L"文件或目录不存在";
    case ENOTDIR: return L"路径中有一级不是目录";
    case EISDIR: return L"目标是一个目录";
    case ENAMETOOLONG: return L"文件名太长";
    case EFBIG: return L"文件太大";
    case EMFILE:
    case ENFILE: return L"打开的文件太多";
    case ENOMEM: return L"内存不足";
    default: return FromUtf8(std::strerror(error));
    }
}

}  // namespace files
