// What someone else puts at the names the program's next temporary files
// will have in a folder it writes into (a results folder shared with
// others): a symbolic link or a hard link to a file of theirs, or a FIFO.
// The names are predictable (".tsv" + process id + counter), so each of
// the next ones can be taken before the program gets to it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"

namespace testdata {

enum class PlantKind { SymLink, HardLink, Fifo };

inline const char* PlantKindName(PlantKind kind) {
    switch (kind) {
    case PlantKind::SymLink: return "symbolic link";
    case PlantKind::HardLink: return "hard link";
    case PlantKind::Fifo: return "FIFO";
    }
    return "?";
}

// The counter of the temporary name this process gives next (as seen by
// taking one: that name is then used by nobody).
inline unsigned NextTemporaryCounter(const std::wstring& folder) {
    const std::wstring now = PathFileName(files::TemporarySibling(PathJoin(folder, L"x")));
    return static_cast<unsigned>(std::stoul(ToUtf8(now.substr(12, 8)), nullptr, 16)) + 1;
}

inline std::wstring TemporaryNameAt(const std::wstring& folder, unsigned counter) {
    char name[32];
    std::snprintf(name, sizeof name, ".tsv%08x%08x.tmp", static_cast<unsigned>(::getpid()), counter);
    return PathJoin(folder, FromUtf8(name));
}

// Plants `kind` at `count` of the next temporary names in `folder`, every
// `stride`-th one from the next (a stride of 2 leaves every other name free,
// so that many writes in a row each pass over one taken name). Links lead to
// `victim`, a file outside the folder that must stay as it is; a hard link
// needs the victim on the same file system. Each FIFO is held open for
// reading by this object, so that a writer that opens it is not held for
// ever but leaves what it wrote there to be seen. The object removes what
// it planted.
class PlantedAtTemporaryNames {
public:
    PlantedAtTemporaryNames(const std::wstring& folder, PlantKind kind, const std::wstring& victim, int count = 8,
                            int stride = 1)
        : kind_(kind), victim_(ToUtf8(victim)) {
        victimBytes_ = Read(victim_);
        struct stat st {};
        if (::stat(victim_.c_str(), &st) == 0) victimId_ = files::IdOf(st);
        const unsigned first = NextTemporaryCounter(folder);
        for (int i = 0; i < count; ++i) {
            const std::string name = ToUtf8(TemporaryNameAt(folder, first + static_cast<unsigned>(i * stride)));
            int rc = -1;
            int reader = -1;
            switch (kind) {
            case PlantKind::SymLink: rc = ::symlink(victim_.c_str(), name.c_str()); break;
            case PlantKind::HardLink: rc = ::link(victim_.c_str(), name.c_str()); break;
            case PlantKind::Fifo:
                rc = ::mkfifo(name.c_str(), 0666);
                if (rc == 0) reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (reader < 0) rc = -1;
                // Room for a whole small result, so that a writer that
                // wrongly writes into it is not held either.
                if (reader >= 0) ::fcntl(reader, F_SETPIPE_SZ, 1 << 20);
                break;
            }
            if (rc != 0) {
                error_ = name + ": " + std::strerror(errno);
                break;
            }
            names_.push_back(name);
            readers_.push_back(reader);
        }
    }
    ~PlantedAtTemporaryNames() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            ::unlink(names_[i].c_str());
            if (readers_[i] >= 0) ::close(readers_[i]);
        }
    }
    PlantedAtTemporaryNames(const PlantedAtTemporaryNames&) = delete;
    PlantedAtTemporaryNames& operator=(const PlantedAtTemporaryNames&) = delete;

    // Empty when everything was planted; else why not.
    const std::string& PlantError() const { return error_; }
    const std::vector<std::string>& Names() const { return names_; }

    // Empty when the victim holds what it held and every planted entry is
    // still what was planted, nothing written into a FIFO; else what
    // changed.
    std::string Changes() const {
        std::string changes;
        if (Read(victim_) != victimBytes_) changes += "the file the links lead to was written; ";
        for (std::size_t i = 0; i < names_.size(); ++i) {
            struct stat st {};
            if (::lstat(names_[i].c_str(), &st) != 0) {
                changes += names_[i] + " was removed or moved; ";
                continue;
            }
            const bool same = kind_ == PlantKind::SymLink    ? S_ISLNK(st.st_mode)
                              : kind_ == PlantKind::HardLink ? files::IdOf(st) == victimId_
                                                             : S_ISFIFO(st.st_mode);
            if (!same) changes += names_[i] + " is no longer what was planted; ";
            if (readers_[i] >= 0) {
                char byte;
                if (::read(readers_[i], &byte, 1) > 0) changes += names_[i] + " (a FIFO) was written into; ";
            }
        }
        return changes;
    }

    // True when `path` names one of the planted entries or the victim
    // (links not followed: a link put in place, or the victim's inode).
    bool IsPlanted(const std::wstring& path) const {
        struct stat st {};
        if (::lstat(ToUtf8(path).c_str(), &st) != 0) return false;
        if (files::IdOf(st) == victimId_) return true;
        return S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode);
    }

private:
    static std::string Read(const std::string& path) { return ReadFileText(FromUtf8(path)); }

    PlantKind kind_;
    std::string victim_;
    std::string victimBytes_;
    files::FileId victimId_;
    std::vector<std::string> names_;
    std::vector<int> readers_;
    std::string error_;
};

// A folder shared with others (empty), and a file outside it holding
// "keep" that links planted there lead to, in a fresh temporary folder.
struct SharedFolder {
    SharedFolder() {
        files::WriteAllAtomic(victim, "keep", 4);
        files::CreateDirectory(folder);
    }
    TempDir dir;
    const std::wstring victim = dir.wfile(L"outside.txt");
    const std::wstring folder = dir.wfile(L"shared");
};

// One way a writer's next temporary names are taken: by `kind`, at every
// other name of the next ones (a write passes over them), or at each of the
// next 16 (every name a write may try: it must fail with its reason).
struct Planting {
    PlantKind kind;
    bool everyName;
    std::string Label() const { return std::string(PlantKindName(kind)) + (everyName ? ", every name" : ""); }
    // The count and stride to plant with where a run makes up to `writes`
    // writes into the folder.
    int Count(int writes) const { return everyName ? 16 : 2 * writes + 2; }
    int Stride() const { return everyName ? 1 : 2; }
};
inline std::vector<Planting> Plantings() {
    std::vector<Planting> all;
    for (const PlantKind kind : {PlantKind::SymLink, PlantKind::HardLink, PlantKind::Fifo})
        for (const bool everyName : {false, true}) all.push_back({kind, everyName});
    return all;
}

}  // namespace testdata
