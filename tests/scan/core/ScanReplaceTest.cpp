// Replace-scans that cannot replace: the window refuses to start one
// without a file to replace (or with a file of another format selected),
// and a page that cannot take the place of its page once scanned is
// appended, never put beside the page it would replace, and the state line
// says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ScanFixture.h"
#include "scan/core/ScanTexts.h"

namespace {

using namespace scantest;
namespace fs = std::filesystem;

class ScanReplace : public ScanFixture {};

// What the window says before a replace-scan, by what is selected in the
// tree: a numbered file of the folder pages go to, of the chosen format,
// starts it; anything else is refused with the reason.
TEST_F(ScanReplace, OnlyASelectedPageOfTheFolderPagesGoToAndOfTheFormatCanBeReplaced) {
    Touch("000001.jpg", "top1");
    Touch("000002.tif", "top2");
    Touch("notes.jpg", "notes");
    Touch("box/000001.jpg", "box1");
    Touch("box/000002.tif", "box2");
    const std::wstring none = L"没有选中要替换的文件, 未扫描. 请在右侧的目录树中选中扫描目录中要替换的第一个文件, 再点击“替扫”.";
    const std::wstring noneInBox =
        L"没有选中要替换的文件, 未扫描. 请在右侧的目录树中选中文件夹 \"box\" 中要替换的第一个文件, 再点击“替扫”.";
    const auto otherFormat = [](const std::wstring& name, const wchar_t* format) {
        return L"选中的文件 " + name + L" 与所选格式 (" + format +
               L") 不同, 替扫不能替换它, 未扫描. 请选择与它相同的格式, 再点击“替扫”.";
    };
    struct Case {
        const wchar_t* subFolder;
        int format;  // 0 Jpg, 1 Tif
        std::string selected;  // below the scan folder; empty: nothing
        std::wstring refusal;
    };
    const Case cases[] = {
        {L"", 0, "000001.jpg", L""},
        {L"", 1, "000002.tif", L""},
        {L"", 0, "", none},
        {L"", 0, "notes.jpg", none},  // no number: not the page 0
        {L"", 1, "000001.jpg", otherFormat(L"000001.jpg", L"Tif")},
        {L"", 0, "000002.tif", otherFormat(L"000002.tif", L"Jpg")},
        {L"box", 0, "box/000001.jpg", L""},
        {L"box", 0, "000001.jpg", noneInBox},  // a file of the scan folder's top level
        {L"box", 1, "box/000001.jpg", otherFormat(L"000001.jpg", L"Tif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.subFolder) + " | " + c.selected + " | " + std::to_string(c.format));
        ScanSetting::subFolder = c.subFolder;
        ScanSetting::fileFormat = c.format;
        selected = c.selected.empty() ? L"" : FromUtf8(ScanPath(c.selected));
        EXPECT_EQ(ScanReplaceRefusal(), c.refusal);
    }
}

// Pages of a replace-scan that cannot take the place they were meant for
// are appended after the last number, in the order scanned, and counted for
// the state line: a replace started without a number to replace, and one
// that reaches a page of another format (the page would have been a second
// file of that number). Nothing is replaced that was not meant to be.
TEST_F(ScanReplace, APageThatCannotReplaceIsAppendedAndTheStateLineSaysSo) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> before;  // file, content
        std::string selected;
        int pages;
        std::vector<std::string> after;                  // the folder afterwards
        std::vector<std::pair<std::string, int>> pageAt;  // file, page of the run (0-based)
        int notReplaced;
    };
    const Case cases[] = {
        {"no_selection",
         {{"000001.jpg", "old1"}},
         "",
         1,
         {"000001.jpg", "000002.jpg"},
         {{"000002.jpg", 0}},
         1},
        {"a_page_of_another_format_first",
         {{"000001.jpg", "old1"}, {"000002.tif", "old2"}, {"000003.jpg", "old3"}},
         "000002.jpg",  // not there: the page of number 2 is the Tif file
         2,
         {"000001.jpg", "000002.tif", "000003.jpg", "000004.jpg", "000005.jpg"},
         {{"000004.jpg", 0}, {"000005.jpg", 1}},
         2},
        {"a_page_of_another_format_later",
         {{"000001.jpg", "old1"}, {"000002.jpg", "old2"}, {"000003.tif", "old3"}, {"000004.jpg", "old4"}},
         "000002.jpg",
         3,
         {"000001.jpg", "000002.jpg", "000003.tif", "000004.jpg", "000005.jpg", "000006.jpg"},
         {{"000002.jpg", 0}, {"000005.jpg", 1}, {"000006.jpg", 2}},
         2},
    };
    int scanner = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(scanDir.path())) fs::remove_all(e.path());
        for (const auto& [file, content] : c.before) Touch(file, content);
        ReopenScanner({"pages=" + std::to_string(c.pages)}, "replace" + std::to_string(++scanner));
        const std::size_t announcedBefore = Announced().size();
        selected = FromUtf8(c.selected);
        g_scanMode = SCAN_REPLACE;
        g_replaceNumber = c.selected.empty() ? -1 : 2;
        RunScan(app.get(), &processing, nullptr);
        EXPECT_EQ(LastScanOutcome().pages, c.pages);
        EXPECT_EQ(LastScanOutcome().notReplaced, c.notReplaced);
        wchar_t expected[64];
        std::swprintf(expected, 64, L"%d 张未能替换, 已追加在末尾", c.notReplaced);
        EXPECT_EQ(ScanOutcomeText(LastScanOutcome()), expected);
        EXPECT_EQ(Listing(), c.after);
        // What was not replaced is as it was.
        for (const auto& [file, content] : c.before) {
            const bool replaced = std::any_of(c.pageAt.begin(), c.pageAt.end(),
                                              [&](const auto& p) { return p.first == file; });
            if (!replaced) {
                EXPECT_EQ(FirstLine(file), content) << file;
            }
        }
        const int first = static_cast<int>(announcedBefore);
        const std::vector<std::wstring> announced = Announced();
        ASSERT_EQ(announced.size(), announcedBefore + static_cast<std::size_t>(c.pages));
        for (const auto& [file, page] : c.pageAt) {
            EXPECT_EQ(announced[static_cast<std::size_t>(first + page)], FromUtf8(ScanPath(file))) << file;
            EXPECT_GE(PageOfJpeg(ScanPath(file)), 0) << file << " is no scanned page";
        }
    }
}

}  // namespace
