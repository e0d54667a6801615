#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "app/core/OutputRule.h"
#include "app/core/RunResults.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "support/Planted.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"

using testdata::ReadFileText;
using testdata::TempDir;

namespace {

SYSTEMTIME At(int y, int mo, int d, int h, int mi) {
    SYSTEMTIME t;
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    return t;
}

}  // namespace

TEST(RunResults, ProgressTexts) {
    EXPECT_EQ(AutoDetectProgressText(0, 0, 0), L"**********自动检测中,处理进度 0 / 0 张, 0张失败************");
    EXPECT_EQ(RunningProgressText(2, 3, 1), L"**********处理中请等待,处理进度 2 / 3 张, 失败1张************");
    EXPECT_EQ(FinishedProgressText(3, 1, 12),
              L"**********处理完成,总共处理了 3 张, 其中失败1张.用了 12 秒************");
    // What keeps the failed-file list from being written follows; the line
    // holds at most 259 characters.
    EXPECT_EQ(FinishedProgressText(3, 1, 12, L"失败文件列表无法保存(磁盘空间不足): /d"),
              L"**********处理完成,总共处理了 3 张, 其中失败1张.用了 12 秒************失败文件列表无法保存(磁盘空间不足): /d");
    EXPECT_EQ(FinishedProgressText(3, 1, 12, std::wstring(400, L'x')).size(), 259u);
    EXPECT_EQ(ProcessingStatusText(L"/a/b.jpg"), L"正在处理: /a/b.jpg");
}

TEST(RunResults, FailedListNameCarriesTheMinute) {
    EXPECT_EQ(FailedListFileName(At(2024, 3, 7, 9, 5)), L"image_failed_2024-03-07_0905.txt");
    EXPECT_EQ(FailedListFileName(At(1999, 12, 31, 23, 59)), L"image_failed_1999-12-31_2359.txt");
    EXPECT_EQ(FailedListFileName(At(2024, 3, 7, 9, 5), 2), L"image_failed_2024-03-07_0905_2.txt");
    EXPECT_EQ(FailedListFileName(At(2024, 3, 7, 9, 5), 12), L"image_failed_2024-03-07_0905_12.txt");
}

TEST(RunResults, FailedListHoldsOneLinePerPathWithoutHeaderOrMark) {
    TempDir tmp;
    const std::vector<std::wstring> paths{L"/in/a.jpg", L"/in/中文/b.tif"};
    const std::wstring written = WriteFailedListFile(tmp.wpath(), paths, At(2024, 3, 7, 9, 5), CP_UTF8);
    EXPECT_EQ(written, PathJoin(tmp.wpath(), L"image_failed_2024-03-07_0905.txt"));
    EXPECT_EQ(ReadFileText(written), "/in/a.jpg\r\n/in/\xe4\xb8\xad\xe6\x96\x87/b.tif\r\n");
}

TEST(RunResults, FailedListUsesTheCodePagesReplacementCharacter) {
    TempDir tmp;
    const std::vector<std::wstring> paths{L"/in/中/\u0e01x.jpg", L"/in/ok.jpg"};
    const std::wstring written = WriteFailedListFile(tmp.wpath(), paths, At(2024, 1, 2, 3, 4), 936);
    // 中 in GBK, the Thai letter replaced; the next line holds nothing of it.
    EXPECT_EQ(ReadFileText(written), "/in/\xd6\xd0/?x.jpg\r\n/in/ok.jpg\r\n");
}

TEST(RunResults, FailedListEdgeCases) {
    TempDir tmp;
    const SYSTEMTIME t = At(2024, 1, 2, 3, 4);
    int error = -1;
    // Nothing to write.
    EXPECT_TRUE(WriteFailedListFile(tmp.wpath(), {}, t, CP_UTF8, &error).empty());
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(WriteFailedListFile(L"", {L"/a.jpg"}, t).empty());
    // The same minute: a later list takes the next free name and the
    // earlier one stays as it was.
    const std::wstring first = WriteFailedListFile(tmp.wpath(), {L"/first.jpg", L"/second.jpg"}, t, CP_UTF8);
    const std::wstring second = WriteFailedListFile(tmp.wpath(), {L"/third.jpg"}, t, CP_UTF8);
    const std::wstring third = WriteFailedListFile(tmp.wpath(), {L"/fourth.jpg"}, t, CP_UTF8);
    EXPECT_EQ(PathFileName(first), L"image_failed_2024-01-02_0304.txt");
    EXPECT_EQ(PathFileName(second), L"image_failed_2024-01-02_0304_2.txt");
    EXPECT_EQ(PathFileName(third), L"image_failed_2024-01-02_0304_3.txt");
    EXPECT_EQ(ReadFileText(first), "/first.jpg\r\n/second.jpg\r\n");
    EXPECT_EQ(ReadFileText(second), "/third.jpg\r\n");
    EXPECT_EQ(ReadFileText(third), "/fourth.jpg\r\n");
    std::vector<files::DirEntry> entries;
    files::ListDirectory(tmp.wpath(), entries);
    EXPECT_EQ(entries.size(), 3u);
    // A run's own list written again replaces itself only.
    EXPECT_TRUE(WriteFailedListAt(first, {L"/first.jpg"}, CP_UTF8));
    EXPECT_EQ(ReadFileText(first), "/first.jpg\r\n");
    EXPECT_EQ(ReadFileText(second), "/third.jpg\r\n");

    // A list that cannot be written says why; nothing is left behind.
    struct EndFullDisk {
        ~EndFullDisk() { files::SetFullDiskFolderForTests(L""); }
    } endFullDisk;
    const std::wstring full = tmp.wfile(L"full");
    ASSERT_TRUE(files::CreateDirectory(full));
    files::SetFullDiskFolderForTests(full);
    struct Case {
        std::wstring folder;
        int error;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {tmp.wfile(L"missing/folder"), ENOENT, L"文件或目录不存在"},
        {full, ENOSPC, L"磁盘空间不足"},
    };
    for (const auto& c : cases) {
        error = 0;
        EXPECT_TRUE(WriteFailedListFile(c.folder, {L"/a.jpg"}, t, CP_UTF8, &error).empty()) << ToUtf8(c.folder);
        EXPECT_EQ(error, c.error) << ToUtf8(c.folder);
        EXPECT_EQ(ToUtf8(FailedListProblemText(c.folder, error)),
                  ToUtf8(L"失败文件列表无法保存(" + std::wstring(c.reason) + L"): " + c.folder));
        error = 0;
        EXPECT_FALSE(WriteFailedListAt(PathJoin(c.folder, L"list.txt"), {L"/a.jpg"}, CP_UTF8, &error));
        EXPECT_EQ(error, c.error) << ToUtf8(c.folder);
    }
    entries.clear();
    files::ListDirectory(full, entries);
    EXPECT_TRUE(entries.empty());
}

// Links and FIFOs put at the next temporary names of the folder a run
// writes its lists, its results marker or its probe into (a folder shared
// with others): each write passes over them, writes through none, truncates
// none, waits on none, and puts its own file in place (the probe none at
// all). When every name a write may try is taken, it fails with its reason
// (EEXIST, "已有同名文件" in the message the user sees) and does not go on
// to another list name.
TEST(RunResults, NothingPlantedAtTheNextTemporaryNamesIsWrittenThroughOrWaitedOn) {
    const testdata::SharedFolder shared;
    const std::wstring& folder = shared.folder;
    const std::wstring& victim = shared.victim;
    const SYSTEMTIME t = At(2024, 3, 7, 9, 5);
    const std::wstring list = PathJoin(folder, FailedListFileName(t, 1));
    const std::wstring marker = PathJoin(folder, kResultsMarker);
    struct Writer {
        const char* name;
        std::wstring written;  // what it writes; empty: nothing
        // Writes; the text the user sees of a failure.
        std::function<std::wstring()> write;
        std::wstring failed;  // that text when every name is taken
    };
    const Writer writers[] = {
        {"a failed-file list", list,
         [&] {
             int error = 0;
             return WriteFailedListFile(folder, {L"/a.jpg"}, t, CP_UTF8, &error).empty()
                        ? FailedListProblemText(folder, error)
                        : std::wstring();
         },
         L"失败文件列表无法保存(已有同名文件): " + folder},
        {"a failed-file list at its name", list,
         [&] {
             int error = 0;
             return WriteFailedListAt(list, {L"/a.jpg"}, CP_UTF8, &error) ? std::wstring()
                                                                           : FailedListProblemText(folder, error);
         },
         L"失败文件列表无法保存(已有同名文件): " + folder},
        {"the results marker", marker,
         [&] { return MarkResultsFolder(folder, L"/source") ? std::wstring() : files::SystemErrorText(errno); },
         L"已有同名文件"},
        {"the probe of a source folder", L"",
         [&] {
             RunLayout layout;
             layout.rootPath = folder;
             return PrepareOutputs(layout, {});
         },
         L"无法在目录 " + folder + L" 中创建或写入文件(已有同名文件)，处理结果无法保存。请检查该目录或选择其他保存目录。"},
    };
    for (const testdata::Planting& planting : testdata::Plantings()) {
        for (const Writer& w : writers) {
            SCOPED_TRACE(planting.Label() + ", " + w.name);
            std::wstring failure;
            {
                const testdata::PlantedAtTemporaryNames planted(folder, planting.kind, victim, planting.Count(1),
                                                                planting.Stride());
                ASSERT_EQ(planted.PlantError(), "");
                failure = w.write();
                EXPECT_EQ(planted.Changes(), "");
                if (!w.written.empty()) {
                    EXPECT_FALSE(planted.IsPlanted(w.written)) << "what was planted was put in place";
                }
            }
            EXPECT_EQ(ToUtf8(failure), ToUtf8(planting.everyName ? w.failed : L""));
            if (!w.written.empty()) {
                EXPECT_EQ(files::IsPlainFile(w.written), !planting.everyName);
            }
            // Nothing else was written (no list under another name).
            std::vector<files::DirEntry> left;
            ASSERT_TRUE(files::ListDirectory(folder, left));
            for (const auto& e : left)
                if (PathJoin(folder, e.name) != w.written) ADD_FAILURE() << ToUtf8(e.name) << " was left";
            files::Remove(w.written);
        }
    }
    EXPECT_EQ(testdata::ReadFileText(victim), "keep");
}
