/*
 * Makes a fresh, uniquely named folder with mkdtemp and removes its whole tree on destruction;
 * WorkingFolder enters a folder and goes back to the saved one when it goes away.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/core/Strings.h"

namespace testdata {

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/tessavan-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so path_ is set only after it succeeds.
    if (!::mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    path_ = base;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::wstring TempDir::wpath() const { return FromUtf8(path_); }
std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }
std::wstring TempDir::wfile(const std::wstring& name) const { return wpath() + L"/" + name; }

WorkingFolder::WorkingFolder(const std::string& folder) {
    std::error_code ec;
    before_ = std::filesystem::current_path(ec);
    if (ec) return;
    std::filesystem::current_path(folder, ec);
    entered_ = !ec;
}

WorkingFolder::~WorkingFolder() {
    if (!entered_) return;
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
    if (ec) std::abort();  // every later relative path would be wrong
}

}  // namespace testdata
