// A fresh folder under the system temporary folder, removed with everything
// in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace testdata {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::wstring wpath() const;
    // path() + "/" + name
    std::string file(const std::string& name) const;
    std::wstring wfile(const std::wstring& name) const;

private:
    std::string path_;
};

// The process's working folder is `folder` for the life of the object (for
// paths typed relative to it), then the one before again. The working folder
// belongs to the whole process: only for tests that start no thread of their
// own that reads it after the object is gone.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    // False when the folder could not be entered (nothing changed).
    bool Entered() const { return entered_; }

private:
    std::filesystem::path before_;
    bool entered_ = false;
};

}  // namespace testdata
