#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "XlsxReader.h"
#include "image/Raster.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "support/ImageFiles.h"
#include "support/Planted.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"
#include "tools/ImgStatisticBySizeDlg.h"
#include "tools/PageSizeStatistics.h"

namespace {

const PaperChoice kAll{true, true, true};

TEST(PageSizeClassing, LimitsWithAndWithoutTheMarginPercentage) {
    struct Case {
        bool allow;
        float percent;
        PageSizeLimits expected;
    };
    const Case cases[] = {
        {false, 3.0f, {2480, 3508, 4961}},
        {true, 0.0f, {2480, 3508, 4961}},
        {true, 3.0f, {2554, 3613, 5109}},  // 2480 x 1.03 = 2554.4
        {true, 50.0f, {3720, 5262, 7441}},
        {true, 10.0f, {2728, 3858, 5457}},
    };
    for (const auto& c : cases) {
        const PageSizeLimits l = PageSizeLimitsFor(c.allow, c.percent);
        EXPECT_EQ(l.l1, c.expected.l1) << c.percent;
        EXPECT_EQ(l.l2, c.expected.l2) << c.percent;
        EXPECT_EQ(l.l3, c.expected.l3) << c.percent;
    }
}

TEST(PageSizeClassing, PapersBySortedSidesAndChoice) {
    const PageSizeLimits plain = PageSizeLimitsFor(false, 0);
    const PageSizeLimits margin3 = PageSizeLimitsFor(true, 3.0f);
    const PaperChoice noA3{true, false, true};
    const PaperChoice noA4{true, true, false};
    const PaperChoice onlyA4{false, false, true};
    struct Case {
        int w, h;
        PaperChoice papers;
        PageSizeLimits limits;
        int code;
    };
    const Case cases[] = {
        {2480, 3508, kAll, plain, kPaperA4},
        {3508, 2480, kAll, plain, kPaperA4},  // landscape
        {100, 100, kAll, plain, kPaperA4},
        {2481, 3508, kAll, plain, kPaperA3},  // short side over A4
        {2480, 3509, kAll, plain, kPaperA3},  // long side over A4
        {3508, 4961, kAll, plain, kPaperA3},
        {3509, 4962, kAll, plain, kPaperA2},
        {3508, 4962, kAll, plain, kPaperA2},  // long side over A3
        {3509, 4961, kAll, plain, kPaperA2},  // short side over A3
        {2481, 3508, noA3, plain, 0},         // A3-sized page with A3 not chosen: nothing
        {2480, 3508, noA4, plain, 0},         // A4-sized page with A4 not chosen: nothing
        {5000, 7000, onlyA4, plain, 0},
        {2554, 3613, kAll, margin3, kPaperA4},
        {2555, 3613, kAll, margin3, kPaperA3},
        {2554, 3613, kAll, plain, kPaperA3},
        {3613, 5109, kAll, margin3, kPaperA3},
        {3613, 5110, kAll, margin3, kPaperA2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyPageSize(c.w, c.h, c.papers, c.limits), c.code) << c.w << " x " << c.h;
}

TEST(PageSizeClassing, TheMarginPercentageMustBeAFiniteNumberFromZeroToFifty) {
    for (double ok : {0.0, 3.0, 50.0}) EXPECT_TRUE(IsValidMarginPercent(ok)) << ok;
    for (double bad : {-0.01, 50.01, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(IsValidMarginPercent(bad)) << bad;
}

TEST(PageSizeClassing, FilesAreReadByTheirNameEndingAndUnreadableOnesSkipped) {
    testdata::TempDir dir;
    const testimg::Picture grey(60, 40, 1);
    ASSERT_TRUE(testimg::WriteJpeg(dir.file("scan.jpeg"), grey, 90, 200));
    ASSERT_TRUE(testimg::WriteJpeg(dir.file("named.png"), grey, 90, 200));  // a JPEG under another name
    testimg::TiffPage page(testimg::Picture(30, 50, 1), 8, 1, 1);
    page.dpi = 300;
    ASSERT_TRUE(testimg::WriteTiff(dir.file("scan.TIF"), {page}));
    ASSERT_TRUE(testimg::WriteTiff(dir.file("b.tiff"), {page}));
    const std::string junk = "not an image";
    ASSERT_TRUE(files::WriteAllAtomic(dir.wfile(L"bad.jpg"), junk.data(), junk.size()));

    struct Case {
        const wchar_t* name;
        bool found;
        const wchar_t* type;
        int w, h, dpi;
    };
    const Case cases[] = {
        {L"scan.jpeg", true, L"JPG", 60, 40, 200},  {L"named.png", true, L"JPG", 60, 40, 200},
        {L"scan.TIF", true, L"TIFF", 30, 50, 300},  {L"b.tiff", true, L"TIFF", 30, 50, 300},
        {L"bad.jpg", false, L"JPG", 0, 0, 0},       {L"gone.jpg", false, L"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        PageSizeRecord r;
        EXPECT_EQ(CImgStatisticBySizeDlg::ClassifyFile(dir.wfile(c.name), kAll, PageSizeLimitsFor(false, 0), r), c.found) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(r.type, c.type) << c.name;
        EXPECT_EQ(r.width, c.w) << c.name;
        EXPECT_EQ(r.height, c.h) << c.name;
        EXPECT_EQ(r.xDpi, c.dpi) << c.name;
        EXPECT_EQ(r.yDpi, c.dpi) << c.name;
        EXPECT_EQ(r.paperCode, kPaperA4) << c.name;
    }
}

// The header of what a file is, whatever its name, and nothing more: a
// JPEG, PNG, TIFF (BigTIFF too) or BMP (rows from the top too) under another
// format's name, many of them far
// larger than any decoder takes (a 30000 x 30000 PNG named .jpg took 897 MB
// while being classed), all with their pixel data cut off after a few bytes.
// Each is classed by its header's size and resolution; the type column
// follows the name. A decode of the smaller ones' pixels fails: classing
// decodes none.
TEST(PageSizeClassing, TheHeaderOfWhatAFileIsGivesItsSizeWithoutItsPixels) {
    testdata::TempDir dir;
    using testimg::CutFormat;
    struct Case {
        const wchar_t* name;
        CutFormat format;
        int w, h, dpi;
        const wchar_t* type;
        int code;
    };
    const Case cases[] = {
        {L"png.jpg", CutFormat::kPng, 30000, 30000, 300, L"JPG", kPaperA2},
        {L"png.TIF", CutFormat::kPng, 3000, 4200, 200, L"TIFF", kPaperA3},
        {L"jpeg.tif", CutFormat::kJpeg, 30000, 20000, 300, L"TIFF", kPaperA2},
        {L"jpeg.jpg", CutFormat::kJpeg, 2400, 3400, 150, L"JPG", kPaperA4},
        {L"tiff.jpg", CutFormat::kTiff, 30000, 30000, 400, L"JPG", kPaperA2},
        {L"tiff.jpeg", CutFormat::kTiff, 4200, 3000, 300, L"JPG", kPaperA3},
        {L"bmp.jpg", CutFormat::kBmp, 30000, 30000, 300, L"JPG", kPaperA2},
        {L"bmp.tiff", CutFormat::kBmp, 2000, 3000, 72, L"TIFF", kPaperA4},
        {L"bigtiff.tif", CutFormat::kBigTiff, 3508, 4961, 300, L"TIFF", kPaperA3},
        {L"bigtiff.jpg", CutFormat::kBigTiff, 30000, 30000, 400, L"JPG", kPaperA2},
        {L"topdown.jpg", CutFormat::kTopDownBmp, 2480, 3508, 300, L"JPG", kPaperA4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        const std::wstring path = dir.wfile(c.name);
        ASSERT_TRUE(testimg::WriteCutPixelFile(ToUtf8(path), c.format, c.w, c.h, c.dpi));
        PageSizeRecord r;
        const bool classed = CImgStatisticBySizeDlg::ClassifyFile(path, kAll, PageSizeLimitsFor(false, 0), r);
        EXPECT_TRUE(classed);
        if (!classed) continue;
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
        EXPECT_EQ(r.xDpi, c.dpi);
        EXPECT_EQ(r.yDpi, c.dpi);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.paperCode, c.code);
        if (std::int64_t(c.w) * c.h <= 20000000) {
            CRaster pixels;
            EXPECT_FALSE(pixels.Load(path)) << "the pixel data is cut: a decode fails";
        }
    }
}

// A page its orientation turns a quarter is classed as seen: its sides and
// its resolutions exchanged (stored 300 dpi across and 200 down, seen 200
// across and 300 down), a TIFF by its orientation tag and a camera JPEG by
// its Exif orientation; a half turn exchanges nothing.
TEST(PageSizeClassing, ATurnedPageIsClassedWithItsSizeAndResolutionAsSeen) {
    testdata::TempDir dir;
    const testimg::Picture stored(2480, 1653, 1);  // A4 at 300 x 200 dpi, lying on its side
    struct Case {
        const wchar_t* name;
        int orientation;
        bool tiff;
    };
    const Case cases[] = {{L"six.tif", 6, true}, {L"five.tif", 5, true}, {L"three.tif", 3, true},
                          {L"six.jpg", 6, false}, {L"eight.jpg", 8, false}, {L"one.jpg", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        const std::string path = ToUtf8(dir.wfile(c.name));
        if (c.tiff) {
            testimg::TiffPage page(stored, 8, 1, 5);
            page.dpi = 300;
            page.dpiY = 200;
            page.orientation = c.orientation;
            ASSERT_TRUE(testimg::WriteTiff(path, {page}));
        } else {
            testimg::JpegSettings settings{75, true};
            settings.exif = testimg::ExifBlock(c.orientation, 300, 200);
            ASSERT_TRUE(testimg::WriteJpeg(path, stored, settings));
        }
        const bool quarter = c.orientation >= 5;
        PageSizeRecord r;
        ASSERT_TRUE(CImgStatisticBySizeDlg::ClassifyFile(dir.wfile(c.name), kAll, PageSizeLimitsFor(false, 0), r));
        EXPECT_EQ(r.width, quarter ? 1653 : 2480);
        EXPECT_EQ(r.height, quarter ? 2480 : 1653);
        EXPECT_EQ(r.xDpi, quarter ? 200 : 300);
        EXPECT_EQ(r.yDpi, quarter ? 300 : 200);
    }
}

std::vector<PageSizeRecord> SampleRecords() {
    return {{kPaperA4, L"p1.jpg", L"JPG", 2480, 3508, 300, 300},
            {kPaperA3, L"卷,2.tif", L"TIFF", 3508, 4961, 300, 200},
            {kPaperA2, L"say \"x\".jpg", L"JPG", 5000, 7000, 72, 96}};
}

TEST(PageSizeExport, CsvLinesInTheSystemCodePageWithQuotedFields) {
    const std::string utf8 = StatisticsCsvBytes(SampleRecords(), CP_UTF8);
    const std::string expected = "\xEF\xBB\xBF" + ToUtf8(L"名称,类型,分辨率,垂直分辨率,水平分辨率,A4,A3,A2\n"
                                                      L"p1.jpg,JPG,2480X3508,300,300,1,0,0\n"
                                                      L"\"卷,2.tif\",TIFF,3508X4961,200,300,0,1,0\n"
                                                      L"\"say \"\"x\"\".jpg\",JPG,5000X7000,96,72,0,0,1\n");
    EXPECT_EQ(utf8, expected);

    // A Chinese Windows code page: no byte-order mark, GBK bytes.
    const std::string gbk = StatisticsCsvBytes({}, 936);
    EXPECT_EQ(gbk.substr(0, 4), std::string("\xC3\xFB\xB3\xC6", 4)) << "名称 in GBK";
    EXPECT_EQ(gbk.back(), '\n');
    EXPECT_EQ(gbk.find('\r'), std::string::npos);
}

TEST(PageSizeExport, FileNamesMessagesAndWhatIsWritten) {
    testdata::TempDir dir;
    SYSTEMTIME t;
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 2;
    EXPECT_EQ(StatisticsFileName(t, L".csv"), L"幅面统计结果20240307-090502.csv");

    std::wstring written;
    EXPECT_EQ(CImgStatisticBySizeDlg::ExportCsv(dir.wpath(), {}, t, &written), L"没有符合条件的数据.");
    EXPECT_EQ(CImgStatisticBySizeDlg::ExportXls(dir.wpath(), {}, t, &written), L"没有符合条件的文件.");
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(CImgStatisticBySizeDlg::ExportCsv(dir.wfile(L"missing"), SampleRecords(), t, &written), L"文件打开失败.");

    const std::wstring csv = dir.wfile(L"幅面统计结果20240307-090502.csv");
    EXPECT_EQ(CImgStatisticBySizeDlg::ExportCsv(dir.wpath(), SampleRecords(), t, &written), L"导出CSV文件 " + csv + L" 成功.");
    EXPECT_EQ(written, csv);
    EXPECT_EQ(testdata::ReadFileText(csv), StatisticsCsvBytes(SampleRecords()));

    const std::wstring xlsx = dir.wfile(L"幅面统计结果20240307-090502.xlsx");
    EXPECT_EQ(CImgStatisticBySizeDlg::ExportXls(dir.wpath(), SampleRecords(), t, &written),
              L"导出Excel文件 " + xlsx + L" 成功.");
    const auto book = testdata::ReadWorkbook(ToUtf8(xlsx));
    ASSERT_TRUE(book.ok);
    EXPECT_EQ(book.sheets, std::vector<std::string>{"Sheet1"});
    ASSERT_EQ(book.rows.size(), 4u);
    EXPECT_EQ(book.rows[0], StatisticsHeader());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(book.rows[i + 1], StatisticsRow(SampleRecords()[i])) << i;

    // A workbook that cannot be written says so, and leaves nothing.
    const std::wstring message = CImgStatisticBySizeDlg::ExportXls(dir.wfile(L"missing"), SampleRecords(), t, &written);
    EXPECT_EQ(message.rfind(L"导出Excel文件 ", 0), 0u);
    EXPECT_NE(message.find(L"失败"), std::wstring::npos) << ToUtf8(message);
    EXPECT_TRUE(written.empty());
}

}  // namespace

// Links and FIFOs put at the next temporary names of the folder the
// statistics are exported into (a folder shared with others): the CSV file
// and the workbook write through none, truncate none, wait on none, and put
// their own files in place. When every name a write may try is taken, the
// export fails with the message the window shows and leaves no file.
TEST(PageSizeExport, NothingPlantedAtTheNextTemporaryNamesIsWrittenThroughOrWaitedOn) {
    const testdata::SharedFolder shared;
    const std::wstring& folder = shared.folder;
    const std::wstring& victim = shared.victim;
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 7;
    const std::wstring csv = PathJoin(folder, StatisticsFileName(t, L".csv"));
    const std::wstring xlsx = PathJoin(folder, StatisticsFileName(t, L".xlsx"));
    struct Writer {
        const char* name;
        std::wstring path;
        std::function<std::wstring()> write;
        std::wstring failed;  // the message when every name is taken
    };
    const Writer writers[] = {
        {"CSV", csv, [&] { return CImgStatisticBySizeDlg::ExportCsv(folder, SampleRecords(), t, nullptr); },
         L"文件打开失败."},
        {"workbook", xlsx, [&] { return CImgStatisticBySizeDlg::ExportXls(folder, SampleRecords(), t, nullptr); },
         L"导出Excel文件 " + xlsx + L" 失败: 已有同名文件\n"},
    };
    for (const testdata::Planting& planting : testdata::Plantings()) {
        for (const Writer& w : writers) {
            SCOPED_TRACE(planting.Label() + ", " + w.name);
            std::wstring message;
            {
                const testdata::PlantedAtTemporaryNames planted(folder, planting.kind, victim, planting.Count(2),
                                                                planting.Stride());
                ASSERT_EQ(planted.PlantError(), "");
                message = w.write();
                EXPECT_EQ(planted.Changes(), "");
                EXPECT_FALSE(planted.IsPlanted(w.path)) << "what was planted was put in place";
            }
            if (planting.everyName) {
                EXPECT_EQ(ToUtf8(message), ToUtf8(w.failed));
                EXPECT_FALSE(files::NameTaken(w.path));
            } else {
                EXPECT_NE(message.find(L" 成功."), std::wstring::npos) << ToUtf8(message);
                EXPECT_TRUE(files::IsPlainFile(w.path));
                if (w.path == csv) {
                    EXPECT_EQ(testdata::ReadFileText(csv), StatisticsCsvBytes(SampleRecords()));
                } else {
                    EXPECT_EQ(testdata::ReadWorkbook(ToUtf8(xlsx)).rows.size(), 4u);
                }
            }
            files::Remove(w.path);
            std::vector<files::DirEntry> left;
            ASSERT_TRUE(files::ListDirectory(folder, left));
            for (const auto& e : left) ADD_FAILURE() << ToUtf8(e.name) << " was left";
        }
    }
    EXPECT_EQ(testdata::ReadFileText(victim), "keep");
}
