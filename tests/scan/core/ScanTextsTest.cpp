// The scan window's texts and the mapping between scanned and processed
// files.
#include <gtest/gtest.h>

#include <set>

#include "app/core/OutputRule.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "scan/core/ScanRoad.h"
#include "scan/core/ScanTexts.h"
#include "settings/ScanSetting.h"
#include "support/TempDir.h"

namespace {

class ScanTexts : public ::testing::Test {
protected:
    void SetUp() override {
        ScanSetting::ResetToStart();
        ScanStepFlags::ResetToStart();
    }
    void TearDown() override {
        ScanSetting::ResetToStart();
        ScanStepFlags::ResetToStart();
    }
};

TEST_F(ScanTexts, ChainFollowsTheSwitchesInListOrder) {
    EXPECT_EQ(ScanStepChainText(), L"处理:  无");
    ScanStepFlags::Set(5, true);  // 校正
    ScanStepFlags::Set(0, true);  // 去底色
    EXPECT_EQ(ScanStepChainText(), L"处理:  去底色 -> 校正");
    ScanStepFlags::Set(1, true);  // 去黑底 (group A)
    ScanStepFlags::Set(2, true);  // 去黑边 clears 去黑底
    ScanStepFlags::Set(15, true);
    EXPECT_EQ(ScanStepChainText(), L"处理:  去底色 -> 去黑边 -> 校正 -> 固定输出尺寸");
}

TEST_F(ScanTexts, StatusAndStateTexts) {
    EXPECT_EQ(ScanProcessStatusText(0, 0, 0, false), L"未开始处理");
    EXPECT_EQ(ScanProcessStatusText(0, 0, 0, true), L"没有需要处理的图片");
    EXPECT_EQ(ScanProcessStatusText(5, 3, 1, true), L"已扫描 5 张，已处理 3 张,失败 1. 正在处理中.");
    EXPECT_EQ(ScanProcessStatusText(5, 5, 0, false), L"已扫描 5 张，已处理 5 张,失败 0. 已停止处理.");
    const wchar_t* states[] = {L"扫描未开始", L"扫描进行中...", L"插描进行中...", L"替描进行中..."};
    for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(ScanStateText(mode), states[mode]);
}

// Every way a scan fails has a reason of its own; a condition code the user
// can act on is added, one that tells nothing is not.
TEST_F(ScanTexts, EachFailureHasItsOwnReason) {
    std::set<std::wstring> seen;
    for (int kind = static_cast<int>(ScanFailure::NoScanner); kind <= static_cast<int>(ScanFailure::PageRefused);
         ++kind) {
        const std::wstring text = ScanFailureText(static_cast<ScanFailure>(kind));
        EXPECT_FALSE(text.empty()) << kind;
        EXPECT_TRUE(seen.insert(text).second) << "the same reason twice: kind " << kind;
    }
    EXPECT_EQ(ScanFailureText(ScanFailure::None, TWCC_PAPERJAM), L"");
    EXPECT_EQ(ScanFailureText(ScanFailure::TransferFailed, TWCC_PAPERDOUBLEFEED), L"图像传输失败 (重张进纸)");
    EXPECT_EQ(ScanFailureText(ScanFailure::TransferFailed, TWCC_BUMMER), L"图像传输失败");
    EXPECT_EQ(ScanFailureText(ScanFailure::TransferFailed, TWCC_SEQERROR), L"图像传输失败");
    // The outcome: a failure before any page, after some, a stop, all well.
    ScanOutcome outcome;
    EXPECT_EQ(ScanOutcomeText(outcome), L"");
    outcome.pages = 3;
    EXPECT_EQ(ScanOutcomeText(outcome), L"");
    outcome.stopped = true;
    EXPECT_EQ(ScanOutcomeText(outcome), L"扫描已停止, 已保存 3 张");
    outcome.failure = ScanFailure::PageNotSaved;
    EXPECT_EQ(ScanOutcomeText(outcome), L"扫描中断: 图像无法保存, 已保存 3 张");
    outcome.pages = 0;
    EXPECT_EQ(ScanOutcomeText(outcome), L"扫描失败: 图像无法保存");
    // Where a file a source wrote and the road did not take is kept, and
    // how many pages of an insert went to the end instead, after all else.
    // The file is named from the scan folder, which the window shows, when
    // it lies below it (the scan folder itself, or its sub-folder).
    outcome.keptFile = L"/scans/.scan-0000002a00000001.jpg";
    EXPECT_EQ(ScanOutcomeText(outcome), L"扫描失败: 图像无法保存; 原文件保留在 /scans/.scan-0000002a00000001.jpg");
    ScanSetting::scanFolder = L"/scans/";
    EXPECT_EQ(ScanOutcomeText(outcome), L"扫描失败: 图像无法保存; 原文件保留在扫描目录: .scan-0000002a00000001.jpg");
    outcome.keptFile = L"/scans/box 2/.scan-0000002a00000001.tif";
    outcome.appended = 2;
    outcome.pages = 2;
    EXPECT_EQ(ScanOutcomeText(outcome),
              L"扫描中断: 图像无法保存, 已保存 2 张; 原文件保留在扫描目录: box 2/.scan-0000002a00000001.tif; "
              L"2 张未能插入, 已追加在末尾");
    ScanSetting::scanFolder = L"/scans/box";
    EXPECT_EQ(ScanOutcomeText(outcome),
              L"扫描中断: 图像无法保存, 已保存 2 张; 原文件保留在 /scans/box 2/.scan-0000002a00000001.tif; "
              L"2 张未能插入, 已追加在末尾");
    ScanOutcome inserted;
    inserted.pages = 3;
    inserted.appended = 3;
    EXPECT_EQ(ScanOutcomeText(inserted), L"3 张未能插入, 已追加在末尾");
    // One page that could not be inserted is told as well.
    inserted.appended = 1;
    EXPECT_EQ(ScanOutcomeText(inserted), L"1 张未能插入, 已追加在末尾");
}

// A line with less room than the text takes: the kept file's path gives
// way, the middle of its folders first, then the middle of its name (its
// start and extension kept); the rest of the text stays whole, and a line
// with room enough keeps the whole path.
TEST_F(ScanTexts, TheKeptFilesPathGivesWayToTheRoomOfTheLine) {
    ScanSetting::scanFolder = L"/scans";
    ScanOutcome outcome;
    outcome.failure = ScanFailure::PageRefused;
    outcome.pages = 1;
    outcome.keptFile = L"/scans/archive_box/section_b/.scan-1234.jpg";
    outcome.notReplaced = 2;
    const std::wstring head = L"扫描中断: 扫描仪送来的图像无效, 已保存 1 张; 原文件保留在扫描目录: ";
    const std::wstring tail = L"; 2 张未能替换, 已追加在末尾";
    const std::size_t fixed = head.size() + tail.size();
    const std::pair<std::size_t, std::wstring> cases[] = {
        {1000, L"archive_box/section_b/.scan-1234.jpg"},
        {fixed + 36, L"archive_box/section_b/.scan-1234.jpg"},
        {fixed + 35, L"archive_box/section…/.scan-1234.jpg"},
        {fixed + 24, L"archive_…/.scan-1234.jpg"},
        {fixed + 16, L"…/.scan-1234.jpg"},
        {fixed + 15, L"…/.scan-12….jpg"},
        {fixed + 7, L"…/….jpg"},
        {0, L"…/….jpg"},  // nothing fits: the shortest
    };
    for (const auto& [room, path] : cases) {
        SCOPED_TRACE(room);
        EXPECT_EQ(ScanOutcomeText(outcome, [room = room](const std::wstring& text) { return text.size() <= room; }),
                  head + path + tail);
    }
    // Without a kept file nothing gives way.
    outcome.keptFile.clear();
    EXPECT_EQ(ScanOutcomeText(outcome, [](const std::wstring&) { return false; }),
              L"扫描中断: 扫描仪送来的图像无效, 已保存 1 张; 2 张未能替换, 已追加在末尾");
}

TEST_F(ScanTexts, ScannedAndProcessedPathsMapBothWays) {
    ScanSetting::scanFolder = L"/C/S";
    ScanSetting::processedFolder = L"/C/P";
    struct Case {
        const wchar_t* scanned;
        const wchar_t* processed;
    };
    const Case cases[] = {
        {L"/C/S/a/0001.jpg", L"/C/P/S/a/0001.jpg"},
        {L"/C/S/0002.tif", L"/C/P/S/0002.tif"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanPathToProcessedPath(c.scanned), c.processed);
        EXPECT_EQ(ProcessedPathToScanPath(c.processed), c.scanned);
    }
    // Outside the folders, or a folder that only begins like them.
    EXPECT_EQ(ScanPathToProcessedPath(L"/C/Scanner/0001.jpg"), L"");
    EXPECT_EQ(ScanPathToProcessedPath(L"/D/0001.jpg"), L"");
    EXPECT_EQ(ProcessedPathToScanPath(L"/C/P/0001.jpg"), L"");  // no folder component to drop
    EXPECT_EQ(ProcessedPathToScanPath(L"/C/Px/S/0001.jpg"), L"");
}

// A scan folder chosen with a separator or "." at its end: the results of
// its pages are looked for in the folder named after it, where a
// scan-and-process run puts them (processed/S), not in processed/. .
TEST_F(ScanTexts, AScanFolderTypedWithASeparatorOrDotAtItsEndKeepsItsName) {
    struct Idle final : IScanProcessing {
        int RunState() const override { return 0; }
        void StartProcessing(int) override {}
    };
    testdata::TempDir tmp;
    const std::wstring scan = tmp.wfile(L"S");
    const std::wstring processed = tmp.wfile(L"P");
    ASSERT_TRUE(files::CreateDirectory(scan));
    ASSERT_TRUE(MarkResultsFolder(PathJoin(processed, L"S"), files::CanonicalPath(scan)));
    const std::wstring result = PathJoin(processed, L"S/a/0001.jpg");
    for (const std::wstring& spelling : {scan + L"/", scan + L"/.", scan + L"//./"}) {
        SCOPED_TRACE(ToUtf8(spelling));
        ScanSetting::scanFolder = spelling;
        ScanSetting::processedFolder = processed;
        const std::wstring scanned = PathJoin(spelling, L"a/0001.jpg");
        EXPECT_EQ(ToUtf8(ScanPathToProcessedPath(scanned)), ToUtf8(result));
        EXPECT_EQ(ToUtf8(ProcessedPathToScanPath(result)), ToUtf8(scanned));
        EXPECT_EQ(ToUtf8(Idle().ResultPathOf(scanned)), ToUtf8(result));
    }
}

}  // namespace
