// The files layer's rename switches for tests, each for the life of an
// object: a file system without the no-replace rename, and a file that
// appears at a target just before it is renamed into place.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/core/Files.h"
#include "platform/core/Strings.h"

namespace testdata {

// RenameNoReplace as on a file system that refuses RENAME_NOREPLACE.
class WithoutNoReplaceRename {
public:
    explicit WithoutNoReplaceRename(bool on = true) { files::SetNoReplaceRenameUnsupportedForTests(on); }
    ~WithoutNoReplaceRename() { files::SetNoReplaceRenameUnsupportedForTests(false); }
    WithoutNoReplaceRename(const WithoutNoReplaceRename&) = delete;
    WithoutNoReplaceRename& operator=(const WithoutNoReplaceRename&) = delete;
};

// Just before anything is renamed to a path `appear` accepts (and where
// nothing stands yet), a file with `content` is written there: the file a
// user or another program puts there after every look. It is written in
// place, without a rename, so it never calls the hook again.
class AppearsBeforeRename {
public:
    AppearsBeforeRename(std::function<bool(const std::wstring&)> appear, std::string content)
        : appear_(std::move(appear)), content_(std::move(content)) {
        files::SetBeforeRenameForTests([this](const std::wstring& to) {
            if (!appear_(to) || files::Exists(to)) return;
            if (std::FILE* f = std::fopen(ToUtf8(to).c_str(), "wbx")) {
                if (std::fwrite(content_.data(), 1, content_.size(), f) == content_.size()) ++count_;
                std::fclose(f);
            }
        });
    }
    ~AppearsBeforeRename() { files::SetBeforeRenameForTests({}); }
    AppearsBeforeRename(const AppearsBeforeRename&) = delete;
    AppearsBeforeRename& operator=(const AppearsBeforeRename&) = delete;
    // How many files appeared.
    int Count() const { return count_; }

private:
    std::function<bool(const std::wstring&)> appear_;
    std::string content_;
    std::atomic<int> count_{0};
};

}  // namespace testdata
