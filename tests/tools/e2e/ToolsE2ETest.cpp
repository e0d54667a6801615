// The tools as a user runs them: opened from the main window's menu, folders
// chosen through the folder browser, started with their buttons, on real
// image files.
#include <QImage>

#include <filesystem>
#include <map>

#include "../ToolWindowFixture.h"
#include "../XlsxReader.h"
#include "app/core/OutputRule.h"
#include "platform/core/Files.h"
#include "platform/core/Strings.h"
#include "processing/ArchiveSeal.h"
#include "support/ImageFiles.h"
#include "support/RunOutput.h"
#include "tools/GenerateSealDlg.h"
#include "tools/ImgStatisticBySizeDlg.h"

namespace {

namespace fs = std::filesystem;

using ToolsE2E = ToolWindowTest;

// Builds a w by h picture with `channels` samples per pixel, every sample set to `level`, so each
// page in these tests starts as paper of one even shade.
testimg::Picture Paper(int w, int h, int channels, std::uint8_t level) {
    testimg::Picture p(w, h, channels);
    std::fill(p.pixels.begin(), p.pixels.end(), level);
    return p;
}

// Writes a one-page TIFF whose dpi is stored in the page, so the statistics read back 300 for both
// resolution columns.
void WriteBilevelTiff(const std::string& path, int w, int h, float dpi) {
    testimg::TiffPage page(Paper(w, h, 1, 0), 1, 0, 4);  // white, fax-coded
    page.dpi = dpi;
    ASSERT_TRUE(testimg::WriteTiff(path, {page}));
}

// The source tree mixes extension case (jpg, JPEG, tif, TIFF), nests a subfolder, and adds a file
// that is not an image, a png and an old results folder, so the count and the exports show what is
// taken and what is skipped.
TEST_F(ToolsE2E, PageSizeStatisticsOfAMixedTreeExportedToCsvAndWorkbook) {
    fs::create_directories(dir.file("pages/sub"));
    fs::create_directories(dir.file("result"));
    // At 300 dpi, A4 is 2480 by 3508 pixels. The landscape copy swaps the sides and is still
    // counted as A4 in the exports below.
    ASSERT_TRUE(testimg::WriteJpeg(dir.file("pages/a4.jpg"), Paper(2480, 3508, 1, 250), 80, 300));
    ASSERT_TRUE(testimg::WriteJpeg(dir.file("pages/a4-landscape.JPEG"), Paper(3508, 2480, 1, 250), 80, 300));
    // At 300 dpi, 3508 by 4961 is an A3 page and 4961 by 7016 is an A2 page. The expected rows put
    // a 1 in those columns.
    WriteBilevelTiff(dir.file("pages/sub/a3.tif"), 3508, 4961, 300);
    WriteBilevelTiff(dir.file("pages/sub/a2.TIFF"), 4961, 7016, 300);
    // The comma in the name forces CSV quoting. At 150 dpi, 1240 by 1754 is still A4, so the paper
    // size is judged by pixels together with resolution.
    ASSERT_TRUE(testimg::WriteJpeg(dir.file("pages/sub/small,150.jpg"), Paper(1240, 1754, 3, 240), 80, 150));
    const std::string junk = "no image";
    // bad.jpg holds plain text. It counts toward Total (6 = five pages plus this file), but no CSV
    // row is written for it.
    ASSERT_TRUE(files::WriteAllAtomic(FromUtf8(dir.file("pages/bad.jpg")), junk.data(), junk.size()));
    // A png is never taken, so it neither changes Total nor adds a row.
    ASSERT_TRUE(testimg::WritePng(dir.file("pages/ignored.png"), Paper(10, 10, 1, 0), 0, 8));
    // sub's results of an earlier batch run into the source folders: not
    // pages of the archive, not counted.
    ASSERT_TRUE(MarkResultsFolder(dir.wfile(L"pages/sub/sub"), dir.wfile(L"pages/sub")));
    // If the marked results folder were scanned, this A3 page would make Total 7 and add a second
    // a3.tif row.
    WriteBilevelTiff(dir.file("pages/sub/sub/a3.tif"), 3508, 4961, 300);

    // OpenMain shows the main window. OpenTool opens the tool through its menu id and runs the
    // callback while that dialog is up.
    OpenMain([&](DialogDriver& m) {
        OpenTool(m, ID_MENU_PAGE_STATISTICS, IDD_STATISTIC_BY_SIZE_DIALOG, [&](CDialog& w, DialogDriver& d) {
            // The cast reaches Total, Busy and LastExport, which the controls do not show.
            auto& stats = static_cast<CImgStatisticBySizeDlg&>(w);
            // Start-up state.
            for (int id : {int{IDC_TOOL_INCLUDE_SUBFOLDERS}, int{IDC_STAT_TIFF}, int{IDC_STAT_JPEG}, int{IDC_STAT_A3},
                           int{IDC_STAT_A4}, int{IDC_STAT_CSV}})
                EXPECT_TRUE(d.IsChecked(id)) << id;
            // A2 starts unchecked. The margin box stays disabled, holding 3, until margins are
            // allowed.
            EXPECT_FALSE(d.IsChecked(IDC_STAT_A2));
            EXPECT_FALSE(d.IsEnabled(IDC_STAT_MARGIN));
            EXPECT_EQ(d.Text(IDC_STAT_MARGIN), L"3");

            // What users get wrong, in the order the dialog checks it.
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            // AnswerFolder queues the reply for the next folder browser, and the following Browse
            // click consumes it.
            dialogs->AnswerFolder(dir.wfile(L"pages"));
            ASSERT_TRUE(d.Click(IDC_TOOL_BROWSE_SOURCE));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            dialogs->AnswerFolder(dir.wfile(L"result"));
            ASSERT_TRUE(d.Click(IDC_STAT_BROWSE_RESULT));
            // nullopt plays a cancelled browser. The result folder chosen just before must survive
            // it.
            dialogs->AnswerFolder(std::nullopt);  // a cancelled choice keeps the folder
            ASSERT_TRUE(d.Click(IDC_STAT_BROWSE_RESULT));
            EXPECT_EQ(d.Text(IDC_TOOL_OUTPUT_FOLDER), dir.wfile(L"result"));
            // Unchecking both formats makes the next Start stop at the format check. Both are
            // checked again afterwards.
            ASSERT_TRUE(d.Click(IDC_STAT_TIFF));
            ASSERT_TRUE(d.Click(IDC_STAT_JPEG));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            ASSERT_TRUE(d.Click(IDC_STAT_TIFF));
            ASSERT_TRUE(d.Click(IDC_STAT_JPEG));
            // A2 is already off, so clicking A3 and A4 leaves no paper type checked.
            for (int id : {int{IDC_STAT_A3}, int{IDC_STAT_A4}}) ASSERT_TRUE(d.Click(id));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            // This turns all three paper types on, which gives the three size columns of the
            // exports.
            for (int id : {int{IDC_STAT_A2}, int{IDC_STAT_A3}, int{IDC_STAT_A4}}) ASSERT_TRUE(d.Click(id));
            ASSERT_TRUE(d.Click(IDC_STAT_ALLOW_MARGIN));
            EXPECT_TRUE(d.IsEnabled(IDC_STAT_MARGIN));
            // A non-number and 60 are refused with the same message; the accepted range is 0 to
            // 50.
            ASSERT_TRUE(d.Type(IDC_STAT_MARGIN, L"nan"));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            ASSERT_TRUE(d.Type(IDC_STAT_MARGIN, L"60"));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            // Six refusals in check order: no source, no result folder, no format, no paper type,
            // then the margin message twice.
            EXPECT_EQ(dialogs->MessageTexts(),
                      (std::vector<std::wstring>{L"请选择要处理的图片所在文件夹.", L"请选择结果要保存到的文件夹.",
                                                 L"请选择要处理的图片格式.", L"请选择要处理的纸张类型.",
                                                 L"请填入合法的百分比,[0,50].", L"请填入合法的百分比,[0,50]."}));
            // With margins off again, the 60 left in the box is not checked: the next Start shows
            // no refusal.
            ASSERT_TRUE(d.Click(IDC_STAT_ALLOW_MARGIN));

            // The CSV export.
            dialogs->Clear();
            // Total is already known when Start returns, before the worker finishes.
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            EXPECT_EQ(stats.Total(), 6) << "jpg, jpeg, tif and tiff files; png files are not taken";
            // PumpUntil keeps the message loop running until the worker reports idle, giving up
            // after 60 seconds.
            ASSERT_TRUE(PumpUntil([&] { return !stats.Busy(); }, std::chrono::seconds(60)));
            EXPECT_TRUE(d.IsEnabled(IDC_TOOL_START));
            // rfind with position 0 tests a prefix. The rest of the progress text holds the
            // elapsed time, which varies between runs.
            EXPECT_EQ(d.Text(IDC_TOOL_PROGRESS).rfind(L"**********处理完成,总共处理了6张.用了", 0), 0u);
            // The export's file name is chosen by the tool, so the test reads it back from
            // LastExport.
            const std::wstring csv = stats.LastExport();
            ASSERT_FALSE(csv.empty());
            EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::wstring>{L"导出CSV文件 " + csv + L" 成功."});
            // The file starts with a UTF-8 byte order mark and lines end in LF. Rows list the top
            // folder before the subfolder, each sorted by name ('-' sorts before '.'). Resolution
            // is written width X height as stored, so the landscape page keeps 3508X2480.
            const std::string expected = "\xEF\xBB\xBF" + ToUtf8(L"名称,类型,分辨率,垂直分辨率,水平分辨率,A4,A3,A2\n"
                                                              L"a4-landscape.JPEG,JPG,3508X2480,300,300,1,0,0\n"
                                                              L"a4.jpg,JPG,2480X3508,300,300,1,0,0\n"
                                                              L"a2.TIFF,TIFF,4961X7016,300,300,0,0,1\n"
                                                              L"a3.tif,TIFF,3508X4961,300,300,0,1,0\n"
                                                              L"\"small,150.jpg\",JPG,1240X1754,150,150,1,0,0\n");
            EXPECT_EQ(testdata::ReadFileText(csv), expected);

            // The workbook export, read back by another reader.
            dialogs->Clear();
            // Switching to the workbook export and starting again runs the same scan.
            ASSERT_TRUE(d.Click(IDC_STAT_XLS));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            ASSERT_TRUE(PumpUntil([&] { return !stats.Busy(); }, std::chrono::seconds(60)));
            const std::wstring xlsx = stats.LastExport();
            ASSERT_EQ(PathExtension(xlsx), L"xlsx");
            EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::wstring>{L"导出Excel文件 " + xlsx + L" 成功."});
            // The workbook is read by the test's own reader, not by the code that wrote it.
            const auto book = testdata::ReadWorkbook(ToUtf8(xlsx));
            ASSERT_TRUE(book.ok);
            EXPECT_EQ(book.sheets, std::vector<std::string>{"Sheet1"});
            // The cells hold the same texts as the CSV. small,150.jpg is unquoted, since quoting
            // belongs only to CSV.
            const std::vector<std::vector<std::wstring>> rows = {
                {L"名称", L"类型", L"分辨率", L"垂直分辨率", L"水平分辨率", L"A4", L"A3", L"A2"},
                {L"a4-landscape.JPEG", L"JPG", L"3508X2480", L"300", L"300", L"1", L"0", L"0"},
                {L"a4.jpg", L"JPG", L"2480X3508", L"300", L"300", L"1", L"0", L"0"},
                {L"a2.TIFF", L"TIFF", L"4961X7016", L"300", L"300", L"0", L"0", L"1"},
                {L"a3.tif", L"TIFF", L"3508X4961", L"300", L"300", L"0", L"1", L"0"},
                {L"small,150.jpg", L"JPG", L"1240X1754", L"150", L"150", L"1", L"0", L"0"}};
            EXPECT_EQ(book.rows, rows);

            // An empty folder: nothing starts, nothing is shown.
            fs::create_directories(dir.file("empty"));
            dialogs->Clear();
            // Browsing to a folder with no images replaces the source, so Start finds nothing: it
            // neither starts a job nor shows a message.
            dialogs->AnswerFolder(dir.wfile(L"empty"));
            ASSERT_TRUE(d.Click(IDC_TOOL_BROWSE_SOURCE));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            EXPECT_FALSE(stats.Busy());
            EXPECT_TRUE(dialogs->MessageTexts().empty());
        });
    });
}

// A colour A4 page at 300 dpi, light grey paper with a dark band, in a
// lossless format, so every pixel outside the seal can be compared.
testimg::Picture A4Page() {
    // A colour A4 page at 235 grey. Rows 1000 to 1099 are set to 20 in all three channels, giving
    // a dark band.
    testimg::Picture p = Paper(2480, 3508, 3, 235);
    for (int y = 1000; y < 1100; ++y)
        for (int x = 0; x < 2480; ++x) p.at(x, y, 0) = p.at(x, y, 1) = p.at(x, y, 2) = 20;
    return p;
}

// This threshold accepts the 200,0,0 line colour chosen in the dialog. It rejects the 235 paper,
// the 20 band and dark glyphs.
bool IsLineColour(const testimg::Picture& p, int x, int y) {
    return p.at(x, y, 0) > 150 && p.at(x, y, 1) < 80 && p.at(x, y, 2) < 80;  // red
}

TEST_F(ToolsE2E, ArchiveSealJobStampsTheFirstPageOfEachFolderAndCopiesTheRest) {
    // The page files are named after their folder with -1 and -2 appended. The first page is
    // stamped and the second is copied.
    const std::string folder = "archive/X-1-01-2";
    fs::create_directories(dir.file(folder));
    fs::create_directories(dir.file("out"));
    testimg::TiffPage page(A4Page(), 8, 2, 5);
    page.dpi = 300;
    ASSERT_TRUE(testimg::WriteTiff(dir.file(folder + "/X-1-01-2-1.tif"), {page}));
    // The second page is an 800 by 600 JPEG that must come out byte for byte unchanged.
    ASSERT_TRUE(testimg::WriteJpeg(dir.file(folder + "/X-1-01-2-2.jpg"), Paper(800, 600, 3, 200), 85, 300));

    OpenMain([&](DialogDriver& m) {
        OpenTool(m, ID_MENU_SEAL, IDD_GENERATE_SEAL_DIALOG, [&](CDialog& w, DialogDriver& d) {
            auto& seal = static_cast<CGenerateSealDlg&>(w);
            EXPECT_EQ(d.Text(IDC_SEAL_LINE_WIDTH), L"8");
            EXPECT_EQ(d.Text(IDC_SEAL_RATIO_WIDTH), L"23.0");
            EXPECT_EQ(d.Text(IDC_SEAL_RATIO_HEIGHT), L"7.0");
            EXPECT_EQ(d.Text(IDC_SEAL_TITLE_FONT), L"微软雅黑");
            EXPECT_TRUE(d.IsChecked(IDC_SEAL_BY_RATIO));
            EXPECT_FALSE(d.IsEnabled(IDC_SEAL_FIXED_WIDTH));
            EXPECT_TRUE(d.IsChecked(IDC_SEAL_FROM_RIGHT));
            EXPECT_FALSE(d.IsEnabled(IDC_SEAL_LEFT));
            // Choosing fixed size swaps which fields are enabled. The ratio choice is then
            // restored, so the geometry stays at its defaults.
            ASSERT_TRUE(d.Click(IDC_SEAL_BY_FIXED_SIZE));
            EXPECT_TRUE(d.IsEnabled(IDC_SEAL_FIXED_WIDTH));
            EXPECT_FALSE(d.IsEnabled(IDC_SEAL_RATIO_WIDTH));
            ASSERT_TRUE(d.Click(IDC_SEAL_BY_RATIO));
            // Left and right offsets are enabled one at a time by the side chosen. The side goes
            // back to right before the run.
            ASSERT_TRUE(d.Click(IDC_SEAL_FROM_LEFT));
            EXPECT_TRUE(d.IsEnabled(IDC_SEAL_LEFT));
            EXPECT_FALSE(d.IsEnabled(IDC_SEAL_RIGHT));
            ASSERT_TRUE(d.Click(IDC_SEAL_FROM_RIGHT));
            // AnswerColor queues the colour picker's reply, which the line colour button takes
            // into seal.settings.
            dialogs->AnswerColor(RGB(200, 0, 0));
            ASSERT_TRUE(d.Click(IDC_SEAL_LINE_COLOR));
            EXPECT_EQ(seal.settings.lineColor, RGB(200, 0, 0));

            // What users get wrong: no folders, the output being the source's
            // parent (the stamped page would replace its original).
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            // dir.wpath() is the parent of archive, so writing the output there would put the
            // stamped page back over its own source.
            dialogs->AnswerFolder(dir.wfile(L"archive"));
            ASSERT_TRUE(d.Click(IDC_TOOL_BROWSE_SOURCE));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            dialogs->AnswerFolder(dir.wpath());
            ASSERT_TRUE(d.Click(IDC_SEAL_BROWSE_OUTPUT));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            const auto messages = dialogs->MessageTexts();
            ASSERT_EQ(messages.size(), 3u);
            EXPECT_EQ(messages[0], L"请选择要处理的图片所在文件夹.");
            EXPECT_EQ(messages[1], L"请选择要保存到的文件夹.");
            // Only a fragment of the third message is checked, the one the parent-folder refusal
            // contains.
            EXPECT_NE(messages[2].find(L"不能"), std::wstring::npos);
            EXPECT_FALSE(seal.Running());

            // An output folder that holds a folder named like the source
            // already (an earlier job's mirror): refused, naming it, and
            // nothing in it is touched.
            dialogs->Clear();
            // An existing out/archive, named like the source folder, must make Start refuse before
            // anything is written. The planted file proves nothing inside it is touched.
            fs::create_directories(dir.file("out/archive"));
            ASSERT_TRUE(files::WriteAllAtomic(dir.wfile(L"out/archive/X-1-01-2-2.jpg"), "mine", 4));
            dialogs->AnswerFolder(dir.wfile(L"out"));
            ASSERT_TRUE(d.Click(IDC_SEAL_BROWSE_OUTPUT));
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            // The empty-vector guard keeps a missing message from indexing past the end. Comparing
            // in UTF-8 makes a mismatch print readably.
            EXPECT_EQ(ToUtf8(dialogs->MessageTexts().empty() ? std::wstring() : dialogs->MessageTexts()[0]),
                      ToUtf8(L"保存到的目录下面已存在同名的文件夹 " + dir.wfile(L"out/archive") + L"."));
            // Every message box shown here carries the same caption.
            for (const auto& shown : dialogs->Shown()) {
                if (shown.kind == ShownDialog::MessageBox) {
                    EXPECT_EQ(shown.caption, L"提示");
                }
            }
            EXPECT_FALSE(seal.Running());
            EXPECT_EQ(testdata::ReadFileText(dir.wfile(L"out/archive/X-1-01-2-2.jpg")), "mine");
            // Removing the clash lets the next Start go ahead.
            ASSERT_TRUE(files::RemoveTree(dir.wfile(L"out/archive")));

            dialogs->Clear();
            ASSERT_TRUE(d.Click(IDC_TOOL_START));
            // Start disables itself while the job runs, so a second click cannot start another
            // job.
            EXPECT_FALSE(d.IsEnabled(IDC_TOOL_START)) << "one job at a time";
            ASSERT_TRUE(PumpUntil([&] { return !seal.Running(); }, std::chrono::seconds(60)));
            EXPECT_TRUE(d.IsEnabled(IDC_TOOL_START));
            // Total counts both pages: one stamped and one copied.
            EXPECT_EQ(seal.Total(), 2);
            EXPECT_EQ(d.Text(IDC_TOOL_PROGRESS).rfind(L"**********处理完成,总共处理了2张.用了", 0), 0u);
            EXPECT_TRUE(dialogs->MessageTexts().empty()) << "nothing failed";
        });
    });

    // The copy is the original, byte for byte.
    EXPECT_EQ(testdata::ReadFileText(FromUtf8(dir.file("out/archive/X-1-01-2/X-1-01-2-2.jpg"))),
              testdata::ReadFileText(FromUtf8(dir.file(folder + "/X-1-01-2-2.jpg"))));
    // The stamped page: frame and dividers where the geometry puts them,
    // every pixel outside the seal unchanged.
    const auto pages = testimg::ReadTiff(dir.file("out/archive/X-1-01-2/X-1-01-2-1.tif"));
    // The output keeps one page, like its source.
    ASSERT_EQ(pages.size(), 1u);
    const testimg::Picture& out = pages[0].rgb;
    const testimg::Picture in = A4Page();
    // The dialog's settings differ from SealSettings{} only in line colour, so the geometry
    // recomputed from the page size and 300 dpi is the one the job drew.
    const SealLayout l = ComputeSealLayout(SealSettings{}, 2480, 3508, 300);
    // With the default settings the seal starts at x 1784, y 59. Every probe below is an offset
    // from here.
    ASSERT_EQ(l.x, 1784);
    ASSERT_EQ(l.y, 59);
    // midX lies halfway between the vertical divider and the right edge. Adding l.half lands on
    // the middle of the top line. Subtracting l.half + 1 from the height lands on the middle of
    // the bottom line.
    const int midX = l.x + (l.dividerX + l.width) / 2;
    EXPECT_TRUE(IsLineColour(out, midX, l.y + l.half)) << "top edge of the frame";
    EXPECT_TRUE(IsLineColour(out, midX, l.y + l.height - l.half - 1)) << "bottom edge";
    // The side edges are probed 20 pixels below the middle, clear of the horizontal divider probed
    // at half height.
    EXPECT_TRUE(IsLineColour(out, l.x + l.half, l.y + l.height / 2 + 20)) << "left edge";
    EXPECT_TRUE(IsLineColour(out, l.x + l.width - l.half - 1, l.y + l.height / 2 + 20)) << "right edge";
    EXPECT_TRUE(IsLineColour(out, l.x + l.dividerX, l.y + l.height / 4)) << "vertical divider";
    EXPECT_TRUE(IsLineColour(out, l.x + l.width / 6, l.y + l.height / 2)) << "horizontal divider";
    // A point 20 pixels left of the divider and 20 above the middle lies inside a cell, so it must
    // not be line colour.
    EXPECT_FALSE(IsLineColour(out, l.x + l.dividerX - 20, l.y + l.height / 2 - 20)) << "inside a cell, off the lines";
    // Text in every cell: dark value glyphs in the lower cells.
    auto darkIn = [&](const RECT& r) {
        int n = 0;
        for (int y = l.y + r.top; y < l.y + r.bottom; ++y)
            for (int x = l.x + r.left; x < l.x + r.right; ++x)
                if (out.at(x, y, 0) < 100 && out.at(x, y, 1) < 100 && out.at(x, y, 2) < 100) ++n;
        return n;
    };
    // Both lower cells must hold glyphs. The first is expected to be more heavily inked than the
    // second.
    EXPECT_GT(darkIn(l.valueCells[0]), 200);
    EXPECT_GT(darkIn(l.valueCells[1]), 50);
    // Every pixel outside the seal rectangle, band included, is compared with a freshly built
    // A4Page. One differing pixel fails the test.
    int changed = 0;
    for (int y = 0; y < 3508; ++y)
        for (int x = 0; x < 2480; ++x) {
            const bool inSeal = x >= l.x && x < l.x + l.width && y >= l.y && y < l.y + l.height;
            if (!inSeal && (out.at(x, y, 0) != in.at(x, y, 0) || out.at(x, y, 1) != in.at(x, y, 1) ||
                            out.at(x, y, 2) != in.at(x, y, 2)))
                ++changed;
        }
    EXPECT_EQ(changed, 0);
    // The picture in the README: the stamped corner of the page.
    if (const char* shots = std::getenv("TESSAVAN_SCREENSHOT_DIR")) {
        QImage corner(l.width + 80, l.height + 80, QImage::Format_RGB888);
        for (int y = 0; y < corner.height(); ++y)
            for (int x = 0; x < corner.width(); ++x) {
                const int px = l.x - 40 + x, py = l.y - 40 + y;
                corner.setPixel(x, y, qRgb(out.at(px, py, 0), out.at(px, py, 1), out.at(px, py, 2)));
            }
        EXPECT_TRUE(corner.save(QString::fromStdString(std::string(shots) + "/seal.png")));
    }
}

TEST_F(ToolsE2E, FolderDifferenceCopiesTheMissingImages) {
    // Each file holds its own path, so a copy shows which source it came from. Only A/box1 holds
    // 2.jpg and s/3.tif.
    for (const char* f : {"A/box1/1.jpg", "A/box1/2.jpg", "A/box1/s/3.tif", "B/box1/1.jpg"}) {
        fs::create_directories(fs::path(dir.file(f)).parent_path());
        const std::string content = f;
        ASSERT_TRUE(files::WriteAllAtomic(FromUtf8(dir.file(f)), content.data(), content.size()));
    }
    fs::create_directories(dir.file("C"));
    OpenMain([&](DialogDriver& m) {
        OpenTool(m, ID_MENU_FOLDER_DIFF, IDD_MORE_FEATURES_DIALOG, [&](CDialog& w, DialogDriver& d) {
            auto& more = static_cast<CMoreFeaturesDlg&>(w);
            // The folder browsers sit on a child page of the dialog, while Execute belongs to the
            // dialog itself, so each has its own driver.
            DialogDriver page(more.page);
            ASSERT_TRUE(page.IsVisible(IDC_DIFF_FOLDER_A));
            // Execute with no folders chosen is refused first.
            ASSERT_TRUE(d.Click(IDC_DIFF_EXECUTE));
            dialogs->AnswerFolder(dir.wfile(L"A/box1"));
            ASSERT_TRUE(page.Click(IDC_DIFF_BROWSE_A));
            dialogs->AnswerFolder(dir.wfile(L"A/box1"));
            // A and B set to the same folder are refused next.
            ASSERT_TRUE(page.Click(IDC_DIFF_BROWSE_B));
            dialogs->AnswerFolder(dir.wfile(L"C"));
            ASSERT_TRUE(page.Click(IDC_DIFF_BROWSE_C));
            ASSERT_TRUE(d.Click(IDC_DIFF_EXECUTE));
            dialogs->AnswerFolder(dir.wfile(L"B/box1"));
            ASSERT_TRUE(page.Click(IDC_DIFF_BROWSE_B));
            // Files are matched by path below box1, subfolders included. The two missing from B
            // land in C/box1, named after A's folder.
            ASSERT_TRUE(d.Click(IDC_DIFF_EXECUTE));
            // A repeated run finds C/box1 in place and refuses rather than copy into it.
            ASSERT_TRUE(d.Click(IDC_DIFF_EXECUTE));  // the same again: C/box1 now exists
            EXPECT_EQ(dialogs->MessageTexts(),
                      (std::vector<std::wstring>{L"目录不能为空.", L"A 和 B不能为同一目录.",
                                                 L"执行完成，共发现 2个 文件只存在A中,并复制了它们到目标位置",
                                                 L"选择的C 下面已存在同名的文件夹."}));
        });
    });
    EXPECT_EQ(testdata::ReadFileText(FromUtf8(dir.file("C/box1/2.jpg"))), "A/box1/2.jpg");
    EXPECT_EQ(testdata::ReadFileText(FromUtf8(dir.file("C/box1/s/3.tif"))), "A/box1/s/3.tif");
    // 1.jpg exists in both A and B, so it is not copied.
    EXPECT_FALSE(fs::exists(dir.file("C/box1/1.jpg")));
}

// The pages of the detection runs below: src/margins.png, a small dark
// block in the middle of white paper (wide margins), and src/full.png,
// content from edge to edge (no white margin); and an empty dst.
void WriteDetectionPages(const testdata::TempDir& dir) {
    fs::create_directories(dir.file("src"));
    fs::create_directories(dir.file("dst"));
    // A white 600 by 800 page with a black 100 by 100 block at x 250 to 349 and y 350 to 449
    // leaves wide white margins on every side.
    testimg::Picture margins = Paper(600, 800, 1, 255);
    for (int y = 350; y < 450; ++y)
        for (int x = 250; x < 350; ++x) margins.at(x, y) = 0;
    ASSERT_TRUE(testimg::WritePng(dir.file("src/margins.png"), margins, 0, 8, {}, 100));
    // A pattern covering the whole page leaves no white margin at all.
    ASSERT_TRUE(testimg::WritePng(dir.file("src/full.png"), testimg::Pattern(600, 800, 1, 4), 0, 8, {}, 100));
}

// In the main window: src as the folder to process, results into dst.
void ChooseSrcIntoDst(DialogDriver& m, ScriptedUserDialogs& dialogs, const testdata::TempDir& dir) {
    dialogs.AnswerFolder(dir.wfile(L"src"));
    ASSERT_TRUE(m.Click(IDC_BROWSE_SOURCE));
    // Saving to a new folder is chosen before the destination is browsed.
    ASSERT_TRUE(m.Click(IDC_SAVE_TO_NEW_FOLDER));
    dialogs.AnswerFolder(dir.wfile(L"dst"));
    ASSERT_TRUE(m.Click(IDC_BROWSE_DESTINATION));
}

TEST_F(ToolsE2E, ADetectionRunFromItsDialogCopiesThePagesWithWideWhiteMargins) {
    ASSERT_NO_FATAL_FAILURE(WriteDetectionPages(dir));
    OpenMain([&](DialogDriver& m) {
        ASSERT_NO_FATAL_FAILURE(ChooseSrcIntoDst(m, *dialogs, dir));
        OpenTool(m, ID_MENU_DETECT, IDD_DETECT_DIALOG, [&](CDialog&, DialogDriver& d) {
            ASSERT_TRUE(d.Click(IDC_DETECT_WHITE_MARGIN));
            ASSERT_TRUE(d.Click(IDC_DETECT_EXECUTE));
            // Completion is read from the progress text, since the dialog's worker is not reached
            // through its class here.
            ASSERT_TRUE(PumpUntil([&] { return d.Text(IDC_DETECT_PROGRESS).find(L"处理完成") != std::wstring::npos; },
                                  std::chrono::seconds(60)));
            EXPECT_EQ(d.Text(IDC_DETECT_PROGRESS).rfind(L"**********处理完成,总共处理了2张.用了", 0), 0u)
                << ToUtf8(d.Text(IDC_DETECT_PROGRESS));
        });
        // Waiting for every pool thread to end before the main window closes.
        ASSERT_TRUE(PumpUntil([&] { return main->Engine().Pool().LiveThreads() == 0; }));
    });
    // Results go to dst/src, under the source folder's name. Only the page with wide margins is
    // copied.
    EXPECT_TRUE(fs::exists(dir.file("dst/src/margins.png")));
    EXPECT_FALSE(fs::exists(dir.file("dst/src/full.png")));
    EXPECT_TRUE(dialogs->MessageTexts().empty());
}

TEST_F(ToolsE2E, ADetectionRunIntoTheResultsOfABatchRunIsRefusedAndReplacesNothing) {
    ASSERT_NO_FATAL_FAILURE(WriteDetectionPages(dir));
    // Every file below dst with its bytes.
    const auto results = [&] {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir.file("dst")))
            if (e.is_regular_file()) out[e.path().string()] = testdata::ReadFileText(FromUtf8(e.path().string()));
        return out;
    };
    std::map<std::string, std::string> batch;
    OpenMain([&](DialogDriver& m) {
        ASSERT_NO_FATAL_FAILURE(ChooseSrcIntoDst(m, *dialogs, dir));
        // A batch run from the main window fills dst/src with processed pages.
        ASSERT_TRUE(m.Click(IDC_START));
        ASSERT_TRUE(PumpUntil([&] { return main->RunState() == RUN_STATE_IDLE; }, std::chrono::seconds(60)));
        ASSERT_TRUE(PumpUntil([&] { return main->Engine().Pool().LiveThreads() == 0; }));
        batch = results();
        ASSERT_EQ(batch.count(dir.file("dst/src/margins.png")), 1u);
        // The batch output of margins.png differs from its source, so a detection copy would
        // overwrite a different file.
        ASSERT_NE(batch[dir.file("dst/src/margins.png")], testdata::ReadFileText(dir.wfile(L"src/margins.png")));
        OpenTool(m, ID_MENU_DETECT, IDD_DETECT_DIALOG, [&](CDialog&, DialogDriver& d) {
            ASSERT_TRUE(d.Click(IDC_DETECT_WHITE_MARGIN));
            // The clash is found before any work starts. The message names the target folder and a
            // file already there.
            ASSERT_TRUE(d.Click(IDC_DETECT_EXECUTE));
            EXPECT_EQ(dialogs->MessageTexts(),
                      std::vector<std::wstring>{L"检测出的图片要复制到目录 " + dir.wfile(L"dst/src") +
                                                L"，但其中已有同名文件 full.png，复制会覆盖它。请选择其他保存目录，或先移走该目录中的文件。"});
            EXPECT_TRUE(d.IsEnabled(IDC_DETECT_EXECUTE)) << "nothing started";
            EXPECT_EQ(d.Text(IDC_DETECT_PROGRESS), L"");
            // Had it started, it ends before the dialog may close.
            ASSERT_TRUE(PumpUntil([&] { return main->Engine().Pool().AllDone(); }, std::chrono::seconds(60)));
        });
        ASSERT_TRUE(PumpUntil([&] { return main->Engine().Pool().LiveThreads() == 0; }));
    });
    // Every file below dst is byte for byte what the batch left.
    EXPECT_EQ(results(), batch);
}

}  // namespace
