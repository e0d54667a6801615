// Files that are never replaced, the reasons a write failed, and the
// temporary files of processes that ended.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "support/Leftovers.h"
#include "support/Planted.h"
#include "support/RenameSeams.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

// Names in a folder, hidden ones too, in listing order.
std::vector<std::wstring> Names(const std::wstring& folder) {
    std::vector<files::DirEntry> entries;
    files::ListDirectory(folder, entries);
    std::vector<std::wstring> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

struct EndFullDisk {
    ~EndFullDisk() { files::SetFullDiskFolderForTests(L""); }
};

// A page to copy ("page") and an empty folder to copy it into.
struct CopyPlaces {
    CopyPlaces() {
        EXPECT_TRUE(files::WriteAllAtomic(from, "page", 4));
        EXPECT_TRUE(files::CreateDirectory(folder));
    }
    testdata::TempDir dir;
    const std::wstring from = dir.wfile(L"原图.jpg");
    const std::wstring folder = dir.wfile(L"copies");
};

}  // namespace

TEST(Files, CopyNoReplaceNeverReplacesAFile) {
    const CopyPlaces places;
    const testdata::TempDir& dir = places.dir;
    const std::wstring& from = places.from;
    const std::wstring& folder = places.folder;
    ASSERT_TRUE(files::WriteAllAtomic(PathJoin(folder, L"taken.jpg"), "mine", 4));
    ASSERT_TRUE(files::CreateDirectory(PathJoin(folder, L"sub.jpg")));
    struct Case {
        std::wstring from;
        std::wstring to;  // in `folder`
        bool copied;
        int error;
    };
    const Case cases[] = {
        {from, L"new.jpg", true, 0},
        {from, L"taken.jpg", false, EEXIST},
        {from, L"sub.jpg", false, EEXIST},  // a folder of that name
        {dir.wfile(L"missing.jpg"), L"none.jpg", false, ENOENT},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(files::CopyNoReplace(c.from, PathJoin(folder, c.to)), c.copied) << ToUtf8(c.to);
        if (!c.copied) {
            EXPECT_EQ(errno, c.error) << ToUtf8(c.to);
        }
    }
    EXPECT_EQ(testdata::ReadFileText(PathJoin(folder, L"new.jpg")), "page");
    EXPECT_EQ(testdata::ReadFileText(PathJoin(folder, L"taken.jpg")), "mine");
    EXPECT_EQ(testdata::ReadFileText(from), "page");
    // No temporary file is left beside the copies.
    EXPECT_EQ(Names(folder), (std::vector<std::wstring>{L"new.jpg", L"sub.jpg", L"taken.jpg"}));
}

// Writes through a temporary name: one replaces what stands at the name, the
// other only writes where nothing does; a write that fails leaves nothing
// behind and errno telling why (a full disk is ENOSPC, not what cleaning up
// the temporary file met).
TEST(Files, WritesThroughATemporaryNameSayWhyTheyFailed) {
    testdata::TempDir dir;
    const std::wstring folder = dir.wfile(L"w");
    const std::wstring full = dir.wfile(L"full");
    ASSERT_TRUE(files::CreateDirectory(folder));
    ASSERT_TRUE(files::CreateDirectory(full));
    ASSERT_TRUE(files::WriteAllAtomic(PathJoin(folder, L"taken.txt"), "mine", 4));
    EndFullDisk end;
    files::SetFullDiskFolderForTests(full);
    struct Case {
        bool replace;
        std::wstring path;
        bool written;
        int error;
        const char* content;  // at `path` afterwards; null: nothing there
    };
    const Case cases[] = {
        {true, PathJoin(folder, L"taken.txt"), true, 0, "data"},
        {false, PathJoin(folder, L"new.txt"), true, 0, "data"},
        {false, PathJoin(folder, L"new.txt"), false, EEXIST, "data"},
        {true, PathJoin(full, L"a.txt"), false, ENOSPC, nullptr},
        {false, PathJoin(full, L"b.txt"), false, ENOSPC, nullptr},
        {true, dir.wfile(L"missing/a.txt"), false, ENOENT, nullptr},
    };
    for (const auto& c : cases) {
        errno = 0;
        const bool written = c.replace ? files::WriteAllAtomic(c.path, "data", 4) : files::WriteAllNoReplace(c.path, "data", 4);
        EXPECT_EQ(written, c.written) << ToUtf8(c.path);
        if (!c.written) {
            EXPECT_EQ(errno, c.error) << ToUtf8(c.path);
        }
        EXPECT_EQ(testdata::ReadFileText(c.path), c.content ? c.content : "<missing>") << ToUtf8(c.path);
    }
    EXPECT_EQ(Names(folder), (std::vector<std::wstring>{L"new.txt", L"taken.txt"}));
    EXPECT_TRUE(Names(full).empty());
}

// The copy is made under a temporary name and renamed into place only where
// nothing is: a file that appears at the target while the copy is under way
// (after the look before it) is not replaced either. The copy is held at its
// open of the source by a lease the test has on it, the kernel's way of
// telling a holder that someone opens its file, until the target is there.
TEST(Files, CopyNoReplaceNeverReplacesAFileThatAppearsDuringTheCopy) {
    const CopyPlaces places;
    const std::wstring& from = places.from;
    const std::wstring& folder = places.folder;
    const std::wstring to = PathJoin(folder, L"late.jpg");

    // The kernel tells the holder of a lease with a signal (SIGIO), which
    // would end this process.
    struct IgnoreSigio {
        IgnoreSigio() { before = std::signal(SIGIO, SIG_IGN); }
        ~IgnoreSigio() { std::signal(SIGIO, before); }
        void (*before)(int);
    } ignore;
    const int fd = ::open(ToUtf8(from).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        const int error = errno;
        ::close(fd);
        GTEST_SKIP() << "this file system takes no lease (" << std::strerror(error) << ")";
    }
    std::atomic<bool> held{true};
    const auto letGo = [fd, &held] {
        if (!held.exchange(false)) return;
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::close(fd);
    };
    bool copied = true;
    int error = 0;
    {
        testwait::Thread copy(
            "the copy held at its source",
            [&] {
                errno = 0;
                copied = files::CopyNoReplace(from, to);
                error = errno;
            },
            letGo);
        // The copy has looked at the target and now waits to open the
        // source: the lease is being broken.
        const bool breaking = testwait::Until([fd] { return ::fcntl(fd, F_GETLEASE) != F_WRLCK; });
        std::string mine = "mine";
        if (breaking) {
            ASSERT_TRUE(files::WriteAllAtomic(to, mine.data(), mine.size()));
        }
        letGo();
        ASSERT_TRUE(breaking) << "the copy never opened its source";
        ASSERT_TRUE(copy.EndsWithin());
    }
    EXPECT_FALSE(copied);
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(testdata::ReadFileText(to), "mine");
    EXPECT_EQ(testdata::ReadFileText(from), "page");
    EXPECT_EQ(Names(folder), std::vector<std::wstring>{L"late.jpg"}) << "a temporary file was left";
}

// Whatever stands at the target when a file is renamed, written or copied
// there without replacing stays: a file, a folder, a link that leads
// nowhere, put there before the call or just before the rename. On a file
// system without the no-replace rename (renameat2 answers EINVAL) the same
// holds through the look before the rename; a fallback that renamed without
// looking replaced each of them and passed every test.
TEST(Files, NoReplaceWritesKeepWhatStandsAtTheTargetWithOrWithoutTheNoReplaceRename) {
    enum class Op { kRename, kWrite, kCopy };
    enum class There { kNothing, kFile, kFolder, kLink, kAppears };
    struct Case {
        Op op;
        There there;
    };
    std::vector<Case> cases;
    for (Op op : {Op::kRename, Op::kWrite, Op::kCopy})
        for (There there : {There::kNothing, There::kFile, There::kFolder, There::kLink, There::kAppears})
            cases.push_back({op, there});
    for (const bool supported : {true, false}) {
        const testdata::WithoutNoReplaceRename without(!supported);
        for (const Case& c : cases) {
            const char* const ops[] = {"rename", "write", "copy"};
            const char* const targets[] = {"nothing", "a file", "a folder", "a link", "a file appearing"};
            SCOPED_TRACE(::testing::Message() << (supported ? "renameat2" : "without RENAME_NOREPLACE") << ": "
                                              << ops[static_cast<int>(c.op)] << " onto "
                                              << targets[static_cast<int>(c.there)]);
            const CopyPlaces places;
            const std::wstring to = PathJoin(places.folder, L"p.jpg");
            const std::wstring renamed = places.dir.wfile(L"renamed.jpg");
            ASSERT_TRUE(files::WriteAllAtomic(renamed, "page", 4));
            switch (c.there) {
            case There::kFile: ASSERT_TRUE(files::WriteAllAtomic(to, "mine", 4)); break;
            case There::kFolder: ASSERT_TRUE(files::CreateDirectory(to)); break;
            case There::kLink: ASSERT_EQ(::symlink("nowhere", ToUtf8(to).c_str()), 0); break;
            default: break;
            }
            const testdata::AppearsBeforeRename appears(
                [&](const std::wstring& target) { return c.there == There::kAppears && target == to; }, "mine");
            errno = 0;
            bool done = false;
            switch (c.op) {
            case Op::kRename: done = files::RenameNoReplace(renamed, to); break;
            case Op::kWrite: done = files::WriteAllNoReplace(to, "page", 4); break;
            case Op::kCopy: done = files::CopyNoReplace(places.from, to); break;
            }
            const int error = errno;
            struct stat st {};
            ASSERT_EQ(::lstat(ToUtf8(to).c_str(), &st), 0);
            if (c.there == There::kNothing) {
                EXPECT_TRUE(done);
                EXPECT_EQ(testdata::ReadFileText(to), "page");
            } else {
                EXPECT_FALSE(done);
                EXPECT_EQ(error, EEXIST);
                if (c.there == There::kFolder) {
                    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the folder was replaced";
                }
                if (c.there == There::kLink) {
                    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
                }
                if (c.there == There::kFile || c.there == There::kAppears) {
                    EXPECT_EQ(testdata::ReadFileText(to), "mine") << "the file was replaced";
                }
            }
            EXPECT_EQ(appears.Count(), c.there == There::kAppears ? 1 : 0);
            // The renamed file is where it was unless it was put in place;
            // nothing else is left beside the target.
            EXPECT_EQ(files::Exists(renamed), c.op != Op::kRename || !done);
            EXPECT_EQ(Names(places.folder), std::vector<std::wstring>{L"p.jpg"});
        }
    }
}

// The temporary file of a write or a copy is created by the write itself:
// a link put beforehand at the name it takes (the names are easy to tell in
// advance: the process id and a counter) is never written through, and is
// left as it was; the write takes the next name and lands as asked.
TEST(Files, AWriteThroughATemporaryNameNeverWritesThroughWhatStandsAtIt) {
    const CopyPlaces places;
    const std::wstring victim = places.dir.wfile(L"victim.txt");
    ASSERT_TRUE(files::WriteAllAtomic(victim, "keep", 4));
    struct Case {
        const char* name;
        std::function<bool(const std::wstring& to)> write;
    };
    const Case cases[] = {
        {"write_no_replace", [](const std::wstring& to) { return files::WriteAllNoReplace(to, "data", 4); }},
        {"write_replacing", [](const std::wstring& to) { return files::WriteAllAtomic(to, "data", 4); }},
        {"copy_no_replace", [&](const std::wstring& to) { return files::CopyNoReplace(places.from, to); }},
        {"copy_replacing", [&](const std::wstring& to) { return files::CopyReplacing(places.from, to); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring to = PathJoin(places.folder, FromUtf8(c.name) + L".txt");
        // The name the next temporary file beside `to` gets.
        const std::string planted =
            ToUtf8(testdata::TemporaryNameAt(places.folder, testdata::NextTemporaryCounter(places.folder)));
        ASSERT_EQ(::symlink(ToUtf8(victim).c_str(), planted.c_str()), 0) << std::strerror(errno);
        EXPECT_TRUE(c.write(to)) << std::strerror(errno);
        EXPECT_EQ(testdata::ReadFileText(victim), "keep") << "written through the link at the temporary name";
        struct stat st {};
        EXPECT_EQ(::lstat(ToUtf8(to).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was put in place";
        EXPECT_EQ(testdata::ReadFileText(to), std::string(c.name).rfind("copy", 0) == 0 ? "page" : "data");
        EXPECT_EQ(::lstat(planted.c_str(), &st), 0) << "what stood at the temporary name was removed";
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ::unlink(planted.c_str());
    }
}

// On a file system without the no-replace rename, the rename makes a
// second name and removes the first. Where the first name cannot go (here
// its folder takes no removal: append-only, which stops root as well), the
// rename fails with that reason and removes the second name again: the file
// never stands under two names after a rename that said it was done.
TEST(Files, ANoReplaceRenameWhoseFirstNameCannotGoFailsAndLeavesOneName) {
    testdata::TempDir dir;
    const std::string kept = dir.file("kept");
    ASSERT_TRUE(files::CreateDirectory(FromUtf8(kept)));
    const std::wstring from = FromUtf8(kept + "/page.jpg");
    const std::wstring to = dir.wfile(L"page.jpg");
    ASSERT_TRUE(files::WriteAllAtomic(from, "page", 4));
    // The folder made append-only: entries are added to it, never removed.
    const int fd = ::open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
        const int error = errno;
        ::close(fd);
        GTEST_SKIP() << "this file system or process makes no folder append-only (" << std::strerror(error) << ")";
    }
    struct Release {
        int fd;
        ~Release() {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_APPEND_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd);
        }
    } release{fd};
    ASSERT_NE(::unlink(ToUtf8(from).c_str()), 0) << "the folder still takes removals";
    const int refused = errno;
    const testdata::WithoutNoReplaceRename without;
    errno = 0;
    EXPECT_FALSE(files::RenameNoReplace(from, to));
    EXPECT_EQ(errno, refused) << std::strerror(errno);
    EXPECT_FALSE(files::NameTaken(to)) << "the page stands under two names";
    EXPECT_EQ(testdata::ReadFileText(from), "page");
    struct stat st {};
    ASSERT_EQ(::stat(ToUtf8(from).c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST(Files, SystemErrorTextsOfWriteFailures) {
    struct Case {
        int error;
        const wchar_t* text;
    };
    const Case cases[] = {
        {ENOSPC, L"磁盘空间不足"}, {EDQUOT, L"超出磁盘配额"}, {EIO, L"磁盘读写出错"},
        {EACCES, L"没有写入权限"}, {EPERM, L"没有写入权限"},  {EROFS, L"磁盘是只读的"},
        {EEXIST, L"已有同名文件"}, {ENAMETOOLONG, L"文件名太长"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToUtf8(files::SystemErrorText(c.error)), ToUtf8(c.text)) << c.error;
    // Any other error in the system's own words.
    EXPECT_EQ(files::SystemErrorText(EXDEV), FromUtf8(std::strerror(EXDEV)));
}

TEST(Files, AFullDiskForTestsFailsWritesBelowItsFolderOnly) {
    testdata::TempDir dir;
    const std::wstring full = dir.wfile(L"full");
    ASSERT_TRUE(files::CreateDirectory(full));
    ASSERT_TRUE(files::CreateDirectory(PathJoin(full, L"sub")));
    ASSERT_TRUE(files::WriteAllAtomic(PathJoin(full, L"old.txt"), "old", 3));
    EndFullDisk end;
    files::SetFullDiskFolderForTests(full);
    for (const wchar_t* name : {L"old.txt", L"new.txt", L"sub/new.txt"}) {
        std::FILE* f = _wfopen(PathJoin(full, name).c_str(), L"wb");
        ASSERT_NE(f, nullptr) << ToUtf8(name);
        const bool written = std::fwrite("data", 1, 4, f) == 4 && std::fflush(f) == 0;
        const int error = errno;
        std::fclose(f);
        EXPECT_FALSE(written) << ToUtf8(name);
        EXPECT_EQ(error, ENOSPC) << ToUtf8(name);
    }
    // Reading is not touched; nothing was written or emptied there.
    EXPECT_EQ(testdata::ReadFileText(PathJoin(full, L"old.txt")), "old");
    EXPECT_EQ(Names(full), (std::vector<std::wstring>{L"old.txt", L"sub"}));
    // Beside it, and once it ends, writes go where they are meant to.
    EXPECT_TRUE(files::WriteAllAtomic(dir.wfile(L"fullness.txt"), "yes", 3));
    files::SetFullDiskFolderForTests(L"");
    EXPECT_TRUE(files::WriteAllAtomic(PathJoin(full, L"new.txt"), "new", 3));
    EXPECT_EQ(testdata::ReadFileText(PathJoin(full, L"new.txt")), "new");
}

namespace {

using testdata::EndedProcessId;
using testdata::SleepingChild;
using testdata::TemporaryNameOf;

// Sets a file's modification time `secondsAgo` before now.
bool Age(const std::wstring& path, long secondsAgo) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, ToUtf8(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

TEST(Files, TemporaryNamesAreRecognisedExactly) {
    int pid = 0;
    EXPECT_TRUE(files::ParseTemporaryName(PathFileName(files::TemporarySibling(L"/x/page.jpg")), pid));
    EXPECT_EQ(pid, static_cast<int>(::getpid()));
    EXPECT_TRUE(files::ParseTemporaryName(L".tsv0000abcd00000001.tmp", pid));
    EXPECT_EQ(pid, 0xabcd);
    for (const wchar_t* other : {L".tsv0000abcd0000001.tmp", L".tsv0000abcd000000011.tmp", L".TSV0000abcd00000001.tmp",
                                 L"tsv0000abcd00000001.tmp.", L".tsv0000ABCD00000001.tmp", L".tsv0000abcd00000001.TMP",
                                 L".tsv0000abcd0000000g.tmp", L".tsv0000abcd00000001.tmp.jpg", L".tsv0000000000000001.tmp",
                                 L".tsv8000000000000001.tmp"})
        EXPECT_FALSE(files::ParseTemporaryName(other, pid)) << ToUtf8(other);
}

TEST(Files, LeftoversOfEndedProcessesGoAndNothingElse) {
    testdata::TempDir dir;
    const std::wstring folder = dir.wfile(L"out");
    ASSERT_TRUE(files::CreateDirectory(folder));
    const int ended = EndedProcessId();
    SleepingChild child;
    const int childId = child.pid();
    ASSERT_GT(childId, 0);
    const int self = static_cast<int>(::getpid());
    struct Case {
        const char* label;
        std::wstring name;
        long age;  // seconds since it last changed
        bool folder;
        bool stays;
    };
    const Case cases[] = {
        {"an ended process's file", TemporaryNameOf(ended, 1), 3600, false, false},
        {"an ended process's file, just written", TemporaryNameOf(ended, 2), 0, false, false},
        {"an ended process's folder, with a page in it", TemporaryNameOf(ended, 3), 3600, true, false},
        {"this process's file", TemporaryNameOf(self, 4), 0, false, true},
        {"a running child's file", TemporaryNameOf(childId, 5), 0, false, true},
        {"a file of this id from before this process started", TemporaryNameOf(self, 6), 86400, false, false},
        {"a user's file of a like name", L".tsv" + TemporaryNameOf(ended, 7).substr(4, 8) + L".tmp", 3600, false, true},
        {"a user's file of a like name, upper case", L".TSV" + TemporaryNameOf(ended, 8).substr(4), 3600, false, true},
        {"a user's file with more after the name", TemporaryNameOf(ended, 9) + L".jpg", 3600, false, true},
        {"a user's page", L"page.jpg", 3600, false, true},
    };
    for (const auto& c : cases) {
        const std::wstring path = PathJoin(folder, c.name);
        if (c.folder) {
            ASSERT_TRUE(files::CreateDirectory(path));
            ASSERT_TRUE(files::WriteAllAtomic(PathJoin(path, L"0.tif"), "page", 4));
        } else {
            ASSERT_TRUE(files::WriteAllAtomic(path, c.label, std::strlen(c.label)));
        }
        ASSERT_TRUE(Age(path, c.age)) << c.label;
    }
    // A link of the form is not ours to remove, nor is what it leads to.
    ASSERT_TRUE(files::WriteAllAtomic(dir.wfile(L"target.jpg"), "target", 6));
    const std::wstring link = PathJoin(folder, TemporaryNameOf(ended, 10));
    ASSERT_EQ(::symlink(dir.file("target.jpg").c_str(), ToUtf8(link).c_str()), 0);
    // A folder of an ended process that someone holds locked stays.
    const std::wstring held = PathJoin(folder, TemporaryNameOf(ended, 11));
    ASSERT_TRUE(files::CreateDirectory(held));
    ASSERT_TRUE(Age(held, 3600));
    files::FolderLock lock;
    ASSERT_TRUE(lock.TryLock(held));

    EXPECT_EQ(files::RemoveStaleTemporaries(folder), 4);
    for (const auto& c : cases) {
        const std::wstring path = PathJoin(folder, c.name);
        EXPECT_EQ(files::Exists(path), c.stays) << c.label;
        if (c.stays && !c.folder) {
            EXPECT_EQ(testdata::ReadFileText(path), c.label);
        }
    }
    EXPECT_TRUE(files::Exists(link));
    EXPECT_EQ(testdata::ReadFileText(dir.wfile(L"target.jpg")), "target");
    EXPECT_TRUE(files::IsDirectory(held));

    // The child's file goes once the child has ended.
    child.End();
    lock.Release();
    EXPECT_EQ(files::RemoveStaleTemporaries(folder), 2);
    EXPECT_FALSE(files::Exists(PathJoin(folder, TemporaryNameOf(childId, 5))));
    EXPECT_FALSE(files::Exists(held));
}

namespace {

// A live process of another user than the one that sweeps: `kill(pid, 0)`
// answers EPERM for it, not ESRCH. As root, the sweep runs in a child that
// has become "nobody" and the process is one of root's; as anyone else, the
// sweep runs here and the process is one of another user's found in /proc.
class AnotherUsersProcess {
public:
    // `rootsProcess`: the process to use when this test runs as root.
    explicit AnotherUsersProcess(int rootsProcess) {
        if (::geteuid() == 0) {
            pid_ = rootsProcess;
            asNobody_ = true;
            return;
        }
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            struct stat st;
            if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid == ::geteuid()) continue;
            const int pid = std::stoi(name);
            if (::kill(pid, 0) != 0 && errno == EPERM) {
                pid_ = pid;
                return;
            }
        }
        why_ = "no process of another user is visible";
    }
    int pid() const { return pid_; }
    const std::string& why() const { return why_; }

    // Runs `sweep` as the sweeping user: its result (0 to 100), or -1 when
    // that cannot be done here (why() says why).
    int Sweep(const std::function<int()>& sweep) {
        if (pid_ <= 0) return -1;
        if (!asNobody_) return sweep();
        const int child = ::fork();
        if (child < 0) {
            why_ = "fork failed";
            return -1;
        }
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(101);
            if (::kill(pid_, 0) == 0 || errno != EPERM) ::_exit(102);
            ::_exit(std::min(sweep(), 100));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 103;
        if (code <= 100) return code;
        why_ = code == 101 ? "the sweeping child could not become nobody"
               : code == 102 ? "kill did not answer EPERM to nobody"
                             : "the sweeping child died";
        return -1;
    }

private:
    int pid_ = -1;
    bool asNobody_ = false;
    std::string why_;
};

}  // namespace

// A temporary file of a process that runs under another user's id is that
// process's, however little this one may know of it: kill answers "not
// permitted" for it, not "no such process", and the file stays.
TEST(Files, ALiveProcessOfAnotherUserKeepsItsTemporaryFiles) {
    testdata::TempDir dir;
    const std::wstring folder = dir.wfile(L"out");
    ASSERT_TRUE(files::CreateDirectory(folder));
    // Open to every user (no sticky bit): the sweep could remove the file.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(ToUtf8(folder).c_str(), 0777), 0);
    testdata::SleepingChild rootsChild;
    ASSERT_GT(rootsChild.pid(), 0);
    AnotherUsersProcess other(rootsChild.pid());
    if (other.pid() <= 0) GTEST_SKIP() << other.why();
    const std::wstring left = PathJoin(folder, testdata::TemporaryNameOf(other.pid(), 12));
    ASSERT_TRUE(files::WriteAllAtomic(left, "half a page", 11));
    const int removed = other.Sweep([&] { return files::RemoveStaleTemporaries(folder); });
    if (removed < 0) GTEST_SKIP() << other.why();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(testdata::ReadFileText(left), "half a page");
}

TEST(Files, ASweepClearsEachFolderOnce) {
    testdata::TempDir dir;
    const std::wstring a = dir.wfile(L"a"), b = dir.wfile(L"b");
    ASSERT_TRUE(files::CreateDirectory(a));
    ASSERT_TRUE(files::CreateDirectory(b));
    const int ended = EndedProcessId();
    const auto leave = [&](const std::wstring& folder, unsigned counter) {
        const std::wstring path = PathJoin(folder, TemporaryNameOf(ended, counter));
        EXPECT_TRUE(files::WriteAllAtomic(path, "x", 1));
        return path;
    };
    files::TemporarySweep sweep;
    const std::wstring first = leave(a, 1);
    sweep.Sweep(a);
    EXPECT_FALSE(files::Exists(first));
    // Left after the first sweep of a: the same sweep does not look again.
    const std::wstring later = leave(a, 2);
    const std::wstring inB = leave(b, 3);
    sweep.Sweep(a);
    sweep.Sweep(b);
    EXPECT_TRUE(files::Exists(later));
    EXPECT_FALSE(files::Exists(inB));
    // The next run's sweep does.
    files::TemporarySweep next;
    next.Sweep(a);
    EXPECT_FALSE(files::Exists(later));
}

// Every writer takes its temporary names from TemporarySibling (copies, whole
// files, workbooks, scans, seals...): the first name this process takes in a
// folder clears what ended writers left there, and keeps what live ones and
// users have.
TEST(Files, TheFirstTemporaryNameInAFolderClearsWhatEndedWritersLeft) {
    using testdata::TemporaryNameOf;
    testdata::TempDir dir;
    const std::wstring folder = dir.wfile(L"out");
    ASSERT_TRUE(files::CreateDirectory(folder));
    testdata::SleepingChild live;
    const std::wstring ended = PathJoin(folder, TemporaryNameOf(testdata::EndedProcessId(), 1));
    const std::wstring running = PathJoin(folder, TemporaryNameOf(live.pid(), 2));
    const std::wstring users = PathJoin(folder, L".tsvnotes.tmp");
    // Written without the program's own writers, which would sweep first.
    for (const std::wstring& path : {ended, running, users}) {
        FILE* f = std::fopen(ToUtf8(path).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("half a page", f);
        std::fclose(f);
    }
    ASSERT_TRUE(files::WriteAllAtomic(PathJoin(folder, L"copy.jpg"), "page", 4));
    EXPECT_FALSE(files::Exists(ended));
    EXPECT_TRUE(files::Exists(running));
    EXPECT_TRUE(files::Exists(users));
    EXPECT_TRUE(files::Exists(PathJoin(folder, L"copy.jpg")));
}

namespace {

// The writers of the files layer, each writing "data" (or copying a file
// holding "page") to `to`.
struct LayerWriter {
    const char* name;
    bool replaces;  // over a file that stands at `to`
    std::function<bool(const std::wstring& to)> write;
    const char* content;
};

std::vector<LayerWriter> LayerWriters(const std::wstring& from) {
    return {
        {"write_no_replace", false, [](const std::wstring& to) { return files::WriteAllNoReplace(to, "data", 4); },
         "data"},
        {"write_replacing", true, [](const std::wstring& to) { return files::WriteAllAtomic(to, "data", 4); }, "data"},
        {"copy_no_replace", false, [from](const std::wstring& to) { return files::CopyNoReplace(from, to); }, "page"},
        {"copy_replacing", true, [from](const std::wstring& to) { return files::CopyReplacing(from, to); }, "page"},
        // A writer that reads back what it wrote (a TIFF's pages).
        {"new_file_read_back", true,
         [](const std::wstring& to) {
             files::NewFile file;
             if (!file.Create(to, true)) return false;
             char back[5] = {};
             if (std::fputs("data", file.Stream()) < 0 || std::fseek(file.Stream(), 0, SEEK_SET) != 0 ||
                 std::fread(back, 1, 4, file.Stream()) != 4 || std::string(back) != "data")
                 return false;
             return file.PlaceAt(to, true);
         },
         "data"},
    };
}

}  // namespace

// Links and FIFOs put at the names the next temporary files will have (a
// folder shared with others): every writer passes over them, writes through
// none, truncates none, waits on none, and puts its own file in place. When
// every name it may try is taken, the write fails with its reason, still
// touching nothing.
TEST(Files, NothingPlantedAtTheNextTemporaryNamesIsWrittenThroughOrWaitedOn) {
    const CopyPlaces places;
    const std::wstring victim = places.dir.wfile(L"outside.txt");
    ASSERT_TRUE(files::WriteAllAtomic(victim, "keep", 4));
    for (const auto kind : {testdata::PlantKind::SymLink, testdata::PlantKind::HardLink, testdata::PlantKind::Fifo}) {
        for (const bool everyName : {false, true}) {
            for (const LayerWriter& w : LayerWriters(places.from)) {
                SCOPED_TRACE(std::string(testdata::PlantKindName(kind)) + (everyName ? ", every name, " : ", ") +
                             w.name);
                const std::wstring to = PathJoin(places.folder, FromUtf8(w.name) + L".txt");
                if (w.replaces) {
                    ASSERT_TRUE(files::WriteAllAtomic(to, "old!", 4));
                }
                const testdata::PlantedAtTemporaryNames planted(places.folder, kind, victim, everyName ? 16 : 5);
                ASSERT_EQ(planted.PlantError(), "");
                errno = 0;
                const bool written = w.write(to);
                const int error = errno;
                EXPECT_EQ(planted.Changes(), "");
                EXPECT_FALSE(planted.IsPlanted(to)) << "what was planted was put in place";
                if (everyName) {
                    EXPECT_FALSE(written);
                    EXPECT_EQ(error, EEXIST);
                    EXPECT_EQ(testdata::ReadFileText(to), w.replaces ? "old!" : "<missing>");
                } else {
                    EXPECT_TRUE(written) << std::strerror(error);
                    EXPECT_TRUE(files::IsPlainFile(to));
                    EXPECT_EQ(testdata::ReadFileText(to), w.content);
                }
                files::Remove(to);
            }
        }
    }
    // Nothing of the writers' own is left beside what was planted.
    for (const std::wstring& name : Names(places.folder)) ADD_FAILURE() << ToUtf8(name) << " was left";
}

namespace {

// What a swap puts at the temporary name once the file written there is
// moved away.
enum class SwapIn { Junk, LinkOutside, Fifo };

// Just before a file is put in place, each temporary file beside it (a
// regular file under this process's temporary names) is renamed away into
// `away`, and `swapIn` put at its name: what another program sharing the
// folder may do.
class SwapsTemporaryFile {
public:
    SwapsTemporaryFile(const std::wstring& away, SwapIn swapIn, const std::wstring& outside)
        : away_(away), swapIn_(swapIn), outside_(ToUtf8(outside)) {
        files::SetBeforeRenameForTests([this](const std::wstring& to) { Swap(PathFolder(to)); });
    }
    ~SwapsTemporaryFile() {
        files::SetBeforeRenameForTests({});
        for (int fd : readers_) ::close(fd);
    }
    SwapsTemporaryFile(const SwapsTemporaryFile&) = delete;
    SwapsTemporaryFile& operator=(const SwapsTemporaryFile&) = delete;
    // Where the files moved away now are.
    const std::vector<std::wstring>& Moved() const { return moved_; }

private:
    void Swap(const std::wstring& folder) {
        std::vector<files::DirEntry> entries;
        files::ListDirectory(folder, entries);
        for (const files::DirEntry& e : entries) {
            int pid = 0;
            const std::wstring path = PathJoin(folder, e.name);
            if (!files::ParseTemporaryName(e.name, pid) || pid != ::getpid() || !files::IsPlainFile(path)) continue;
            const std::wstring movedTo = PathJoin(away_, L"moved" + std::to_wstring(moved_.size()));
            if (!files::Rename(path, movedTo)) continue;
            moved_.push_back(movedTo);
            const std::string name = ToUtf8(path);
            switch (swapIn_) {
            case SwapIn::Junk:
                if (std::FILE* f = std::fopen(name.c_str(), "wbx")) {
                    std::fputs("junk junk", f);
                    std::fclose(f);
                }
                break;
            case SwapIn::LinkOutside: ::symlink(outside_.c_str(), name.c_str()); break;
            case SwapIn::Fifo:
                if (::mkfifo(name.c_str(), 0666) == 0)
                    readers_.push_back(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
                break;
            }
        }
    }

    std::wstring away_;
    SwapIn swapIn_;
    std::string outside_;
    std::vector<std::wstring> moved_;
    std::vector<int> readers_;
};

}  // namespace

// A file moved away from its temporary name before it is put in place, and
// junk, a link or a FIFO put at that name: the write fails with its reason
// (ESTALE), on file systems with hard links (where the name is given from
// the descriptor) and without. Nothing swapped in is left at the
// destination, what a replace would have replaced is there again, and the
// file moved away (which whoever moved it could still change) is emptied.
TEST(Files, AFileMovedAwayFromItsTemporaryNameIsNeverPutInPlaceInItsStead) {
    const CopyPlaces places;
    const std::wstring outside = places.dir.wfile(L"outside.txt");
    const std::wstring away = places.dir.wfile(L"away");
    ASSERT_TRUE(files::WriteAllAtomic(outside, "keep", 4));
    ASSERT_TRUE(files::CreateDirectory(away));
    for (const bool hardLinks : {true, false}) {
        for (const SwapIn swapIn : {SwapIn::Junk, SwapIn::LinkOutside, SwapIn::Fifo}) {
            for (const LayerWriter& w : LayerWriters(places.from)) {
                SCOPED_TRACE(std::string(hardLinks ? "" : "no hard links, ") + "swap " +
                             std::to_string(static_cast<int>(swapIn)) + ", " + w.name);
                files::SetHardLinksUnsupportedForTests(!hardLinks);
                const std::wstring to = PathJoin(places.folder, FromUtf8(w.name) + L".txt");
                if (w.replaces) {
                    ASSERT_TRUE(files::WriteAllAtomic(to, "old!", 4));
                }
                bool written;
                int error;
                std::vector<std::wstring> moved;
                {
                    const SwapsTemporaryFile swap(away, swapIn, outside);
                    errno = 0;
                    written = w.write(to);
                    error = errno;
                    moved = swap.Moved();
                }
                files::SetHardLinksUnsupportedForTests(false);
                ASSERT_EQ(moved.size(), 1u);
                EXPECT_EQ(testdata::ReadFileText(outside), "keep");
                EXPECT_FALSE(written);
                EXPECT_EQ(error, ESTALE);
                EXPECT_EQ(testdata::ReadFileText(to), w.replaces ? "old!" : "<missing>");
                if (w.replaces) {
                    EXPECT_TRUE(files::IsPlainFile(to));
                }
                EXPECT_EQ(files::Size(moved[0]), 0) << "the file moved away still holds the write";
                // What was swapped in stays where it was put, under its name.
                std::vector<std::wstring> left;
                for (const std::wstring& name : Names(places.folder))
                    if (name != PathFileName(to)) left.push_back(name);
                EXPECT_EQ(left.size(), 1u);
                for (const std::wstring& name : left) files::Remove(PathJoin(places.folder, name));
                for (const std::wstring& m : moved) files::Remove(m);
                files::Remove(to);
            }
        }
    }
    EXPECT_EQ(files::SystemErrorText(ESTALE), L"临时文件被其他程序移走或替换");
}

// A second name made for the file while it is written (a hard link to its
// temporary name, by whoever shares the folder) would reach the file once
// it is in place: it is not put in place, and that other name is left with
// nothing of it.
TEST(Files, AFileLinkedToWhileWrittenIsNotPutInPlace) {
    const CopyPlaces places;
    const std::wstring other = places.dir.wfile(L"other-name");
    for (const bool hardLinks : {true, false}) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::string(hardLinks ? "" : "no hard links, ") + (replace ? "replace" : "no replace"));
            const std::wstring to = PathJoin(places.folder, L"page.txt");
            if (replace) {
                ASSERT_TRUE(files::WriteAllAtomic(to, "old!", 4));
            }
            files::NewFile file;
            ASSERT_TRUE(file.Create(to));
            ASSERT_EQ(std::fputs("data", file.Stream()), 1);
            ASSERT_EQ(::link(ToUtf8(file.TemporaryPath()).c_str(), ToUtf8(other).c_str()), 0) << std::strerror(errno);
            files::SetHardLinksUnsupportedForTests(!hardLinks);
            errno = 0;
            EXPECT_FALSE(file.PlaceAt(to, replace));
            EXPECT_EQ(errno, ESTALE);
            files::SetHardLinksUnsupportedForTests(false);
            file.Discard();
            EXPECT_EQ(testdata::ReadFileText(to), replace ? "old!" : "<missing>");
            EXPECT_EQ(files::Size(other), 0);
            EXPECT_EQ(Names(places.folder), replace ? std::vector<std::wstring>{L"page.txt"} : std::vector<std::wstring>{});
            files::Remove(other);
            files::Remove(to);
        }
    }
}

// A log written in place at its fixed name: a link at that name is not
// followed, a FIFO or a device is neither waited on nor written, and only a
// regular file is emptied or appended to.
TEST(Files, AFileWrittenInPlaceIsOnlyEverAPlainFile) {
    testdata::TempDir dir;
    const std::wstring outside = dir.wfile(L"outside.txt");
    ASSERT_TRUE(files::WriteAllAtomic(outside, "keep", 4));
    enum class At { Nothing, File, Link, LinkToNothing, Fifo, FifoNobodyReads, Device };
    struct Case {
        const char* label;
        At at;
        const char* mode;
        int error;             // 0: opened
        const char* contents;  // the file afterwards, once "log" is written
    };
    const Case cases[] = {
        {"nothing, w", At::Nothing, "w", 0, "log"},
        {"nothing, a", At::Nothing, "a", 0, "log"},
        {"a file, w", At::File, "w", 0, "log"},
        {"a file, ab", At::File, "ab", 0, "old;log"},
        {"a file, r+", At::File, "r+", 0, "log;"},
        {"nothing, r+", At::Nothing, "r+", ENOENT, nullptr},
        {"a file, read only", At::File, "r", EINVAL, nullptr},
        {"a link to a file, w", At::Link, "w", ELOOP, nullptr},
        {"a link to a file, a", At::Link, "a", ELOOP, nullptr},
        {"a link to nothing, w", At::LinkToNothing, "w", ELOOP, nullptr},
        {"a FIFO read by someone, w", At::Fifo, "w", EINVAL, nullptr},
        {"a FIFO read by someone, a+", At::Fifo, "a+", EINVAL, nullptr},
        {"a FIFO nobody reads, w", At::FifoNobodyReads, "w", EINVAL, nullptr},
        {"a device, w", At::Device, "w", EINVAL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring log = dir.wfile(L"log.txt");
        const std::string name = ToUtf8(log);
        int reader = -1;
        switch (c.at) {
        case At::Nothing: break;
        case At::File: ASSERT_TRUE(files::WriteAllAtomic(log, "old;", 4)); break;
        case At::Link: ASSERT_EQ(::symlink(ToUtf8(outside).c_str(), name.c_str()), 0); break;
        case At::LinkToNothing: ASSERT_EQ(::symlink(ToUtf8(dir.wfile(L"made.txt")).c_str(), name.c_str()), 0); break;
        case At::Fifo:
        case At::FifoNobodyReads:
            ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
            if (c.at == At::Fifo) {
                reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
            }
            break;
        case At::Device:
            // The null device, where the system lets one be made.
            if (::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                std::fprintf(stderr, "no device node can be made here: %s\n", std::strerror(errno));
                continue;
            }
            break;
        }
        errno = 0;
        std::FILE* f = files::OpenPlainForWriting(log, c.mode);
        const int error = errno;
        if (c.error == 0) {
            ASSERT_NE(f, nullptr) << std::strerror(error);
            EXPECT_GE(std::fputs("log", f), 0);
            EXPECT_EQ(std::fclose(f), 0);
            EXPECT_TRUE(files::IsPlainFile(log));
            EXPECT_EQ(testdata::ReadFileText(log), c.contents);
        } else {
            EXPECT_EQ(f, nullptr);
            if (f) std::fclose(f);
            EXPECT_EQ(error, c.error) << std::strerror(error);
        }
        EXPECT_EQ(testdata::ReadFileText(outside), "keep");
        EXPECT_FALSE(files::Exists(dir.wfile(L"made.txt"))) << "a file was made through a link";
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO was written into";
            ::close(reader);
        }
        ::unlink(name.c_str());
    }
}

// A folder of the program's own made beside its destination: links, hard
// links and FIFOs at the next temporary names are passed over (every name
// taken: EEXIST), and what is written through the folder's path lands in
// the folder itself. A folder moved away from its temporary name before it
// is given its name, and a link to a folder of someone else's put there, is
// never given the name (ESTALE): nothing is left at the destination and
// nothing written into that other folder; the folder moved away is emptied.
TEST(Files, ANewFolderIsMadeAndNamedByItsIdentityOnly) {
    testdata::TempDir dir;
    const std::wstring victim = dir.wfile(L"outside.txt");
    const std::wstring theirs = dir.wfile(L"theirs");
    const std::wstring folder = dir.wfile(L"out");
    ASSERT_TRUE(files::WriteAllAtomic(victim, "keep", 4));
    ASSERT_TRUE(files::CreateDirectory(theirs));
    ASSERT_TRUE(files::CreateDirectory(folder));
    const std::wstring destination = PathJoin(folder, L"pages");
    for (const auto kind : {testdata::PlantKind::SymLink, testdata::PlantKind::HardLink, testdata::PlantKind::Fifo}) {
        for (const bool everyName : {false, true}) {
            SCOPED_TRACE(std::string(testdata::PlantKindName(kind)) + (everyName ? ", every name" : ""));
            const testdata::PlantedAtTemporaryNames planted(folder, kind, victim, everyName ? 16 : 5);
            ASSERT_EQ(planted.PlantError(), "");
            files::NewFolder made;
            errno = 0;
            const bool created = made.Create(destination);
            const int error = errno;
            if (everyName) {
                EXPECT_FALSE(created);
                EXPECT_EQ(error, EEXIST);
                EXPECT_EQ(made.Path(), L"");
            } else {
                ASSERT_TRUE(created) << std::strerror(error);
                ASSERT_TRUE(made.PlaceAt(destination)) << std::strerror(errno);
                EXPECT_EQ(made.Name(), destination);
                EXPECT_TRUE(files::WriteAllAtomic(PathJoin(made.Path(), L"0.tif"), "page", 4));
                EXPECT_EQ(testdata::ReadFileText(PathJoin(destination, L"0.tif")), "page");
                struct stat st;
                ASSERT_EQ(::lstat(ToUtf8(destination).c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_TRUE(made.Remove());
                EXPECT_FALSE(files::NameTaken(destination));
            }
            EXPECT_EQ(planted.Changes(), "");
        }
    }
    for (const std::wstring& name : Names(folder)) ADD_FAILURE() << ToUtf8(name) << " was left";

    // Swapped at the moment it is given its name.
    const std::wstring away = dir.wfile(L"away");
    files::NewFolder made;
    ASSERT_TRUE(made.Create(destination));
    ASSERT_TRUE(files::WriteAllAtomic(PathJoin(made.Path(), L"0.tif"), "page", 4));
    const std::string temporary = ToUtf8(made.Name());
    files::SetBeforeRenameForTests([&](const std::wstring&) {
        ASSERT_EQ(::rename(temporary.c_str(), ToUtf8(away).c_str()), 0);
        ASSERT_EQ(::symlink(ToUtf8(theirs).c_str(), temporary.c_str()), 0);
    });
    errno = 0;
    const bool placed = made.PlaceAt(destination);
    const int error = errno;
    files::SetBeforeRenameForTests({});
    EXPECT_FALSE(placed);
    EXPECT_EQ(error, ESTALE);
    EXPECT_FALSE(files::NameTaken(destination)) << "something was put at the destination";
    EXPECT_EQ(Names(theirs), std::vector<std::wstring>{});
    EXPECT_EQ(Names(away), std::vector<std::wstring>{}) << "the folder moved away still holds its files";
    struct stat st;
    ASSERT_EQ(::lstat(temporary.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "what was put at the temporary name went";
}
