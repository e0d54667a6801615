/*
 * Builds the progress and status lines a run shows and writes the list of failed paths. Both
 * writers encode the paths once with FailedListBytes. They report failure through an optional
 * errno slot that is set to 0 first, so an empty list reads as no error. WriteFailedListFile never
 * overwrites and steps through numbered names, while WriteFailedListAt replaces its target.
 */
#include "app/core/RunResults.h"

#include <cerrno>
#include <string>

#include "platform/core/CodePages.h"
#include "platform/core/Files.h"
#include "platform/core/Numbers.h"
#include "platform/core/Paths.h"

namespace {

// The progress line holds at most 259 characters.
std::wstring Cut(std::wstring text) {
    // A longer line, such as a finished text with a long note, keeps only its first 259
    // characters.
    if (text.size() > 259) text.resize(259);
    return text;
}

}  // namespace

std::wstring AutoDetectProgressText(int done, int total, int failed) {
    return Cut(FormatW(L"**********自动检测中,处理进度 %d / %d 张, %d张失败************", done, total, failed));
}

std::wstring RunningProgressText(int done, int total, int failed) {
    return Cut(FormatW(L"**********处理中请等待,处理进度 %d / %d 张, 失败%d张************", done, total, failed));
}

std::wstring FinishedProgressText(int done, int failed, unsigned seconds, const std::wstring& note) {
    // The note is appended before cutting, so a long note is what loses its end; seconds passes
    // through int to match %d.
    return Cut(FormatW(L"**********处理完成,总共处理了 %d 张, 其中失败%d张.用了 %d 秒************", done, failed,
                       static_cast<int>(seconds)) +
               note);
}

std::wstring ProcessingStatusText(const std::wstring& path) { return L"正在处理: " + path; }

std::wstring FailedListFileName(const SYSTEMTIME& t, int number) {
    // Number 1 gives no suffix and 2 gives "_2"; 0 or below also gives none.
    const std::wstring suffix = number > 1 ? L"_" + std::to_wstring(number) : std::wstring();
    return FormatW(L"image_failed_%04d-%02d-%02d_%02d%02d%s.txt", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                   suffix.c_str());
}

namespace {

std::string FailedListBytes(const std::vector<std::wstring>& paths, UINT codePage) {
    std::string bytes;
    for (const std::wstring& p : paths) {
        std::string line;
        WideToCodePage(codePage, p, line);  // unrepresentable characters become '?'
        bytes += line;
        // CRLF follows every line, the last included, so two paths a and b give "a\r\nb\r\n".
        bytes += "\r\n";
    }
    return bytes;
}

void SetError(int* error, int value) {
    if (error) *error = value;
}

}  // namespace

bool WriteFailedListAt(const std::wstring& path, const std::vector<std::wstring>& paths, UINT codePage, int* error) {
    SetError(error, 0);
    // An empty list is a no-op that leaves error at 0, which lets callers tell it from a failed
    // write.
    if (paths.empty()) return false;
    if (path.empty()) {
        SetError(error, ENOENT);
        return false;
    }
    const std::string bytes = FailedListBytes(paths, codePage);
    if (files::WriteAllAtomic(path, bytes.data(), bytes.size())) return true;
    // The errno value current after the failed write is handed back.
    SetError(error, errno);
    return false;
}

std::wstring WriteFailedListFile(const std::wstring& folder, const std::vector<std::wstring>& paths,
                                 const SYSTEMTIME& time, UINT codePage, int* error) {
    SetError(error, 0);
    if (paths.empty()) return {};
    if (folder.empty()) {
        SetError(error, ENOENT);
        return {};
    }
    const std::string bytes = FailedListBytes(paths, codePage);
    // The first name nothing stands at: an earlier list of the same minute
    // (another run's) stays as it is.
    constexpr int kMostListsInAMinute = 1000;
    // Tries numbers 1 to 1000 in order: with the plain name and _2 taken, the list lands at _3.
    // Any failure other than a taken name stops the search.
    for (int number = 1; number <= kMostListsInAMinute; ++number) {
        const std::wstring path = PathJoin(folder, FailedListFileName(time, number));
        if (files::WriteAllNoReplace(path, bytes.data(), bytes.size())) return path;
        // Only a list at that name sends it to the next.
        if (!files::FailedForTakenName(path)) break;
    }
    // Reached after another kind of failure or once all 1000 names are taken; errno is whatever
    // the last attempt left.
    SetError(error, errno);
    return {};
}

std::wstring FailedListProblemText(const std::wstring& folder, int error) {
    return FormatW(L"失败文件列表无法保存(%s): %s", files::SystemErrorText(error).c_str(), folder.c_str());
}
