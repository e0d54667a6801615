// The seal's geometry and its stamping on pages of every depth, drawn by a
// stand-in drawer that paints known pixels (the real drawer needs fonts and
// is tested with the tools).
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "processing/ArchiveSeal.h"
#include "processing/processor/ImageProcessor.h"
#include "settings/PathHelpers.h"
#include "settings/ProcessSetting.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

namespace {

// Each case varies one field of the defaults and checks every number ComputeSealLayout gives for a
// 2480 x 3508 page at 300 dpi. The expected seals all end at x = 2362 (1784 + 578, 1823 + 539,
// 1792 + 570), a gap of 118 px from the right edge, and "from the left" puts the same 118 px on
// the left. Dropping the pen from 8 to 0 takes exactly 8 px off both width and height (578 x 181
// to 570 x 173).
TEST(SealGeometry, AnA4PageAtThreeHundredDpi) {
    struct Case {
        const char* what;
        SealSettings settings;
        int w, h, x, y, pw, divider, label, value;
    };
    // Each variant changes one field of a default SealSettings, so any difference from the
    // "defaults" row comes from that field alone.
    SealSettings fixed;
    fixed.sizeMode = 1;
    SealSettings thin;
    thin.useLineWidth = 1;
    thin.lineWidth = 0;
    SealSettings left;
    left.side = 1;
    SealSettings fonts;
    fonts.useFontSizes = 1;
    // The expected dividers follow pw / 2 + 2 * (W - pw) / 3. For the defaults that is 4 + 2 * 570
    // / 3 = 384; for the fixed size it is 4 + 354 = 358; for pen width 0 it is 0 + 380 = 380.
    const Case cases[] = {
        {"defaults", SealSettings{}, 578, 181, 1784, 59, 8, 384, 57, 47},
        {"fixed size", fixed, 539, 173, 1823, 59, 8, 4 + 2 * (539 - 8) / 3, 55, 45},
        // Pen width 0 (one-pixel lines); nothing is added to the size.
        {"line width 0", thin, 570, 173, 1792, 59, 0, 380, 57, 47},
        {"from the left", left, 578, 181, 118, 59, 8, 384, 57, 47},
        {"font sizes", fonts, 578, 181, 1784, 59, 8, 384, 60, 50},
    };
    for (const auto& c : cases) {
        const SealLayout l = ComputeSealLayout(c.settings, 2480, 3508, 300);
        EXPECT_EQ(l.width, c.w) << c.what;
        EXPECT_EQ(l.height, c.h) << c.what;
        EXPECT_EQ(l.x, c.x) << c.what;
        EXPECT_EQ(l.y, c.y) << c.what;
        EXPECT_EQ(l.penWidth, c.pw) << c.what;
        EXPECT_EQ(l.dividerX, c.divider) << c.what;
        EXPECT_EQ(l.labelHeight, c.label) << c.what;
        EXPECT_EQ(l.valueHeight, c.value) << c.what;
    }
    // For the default layout, the frame is inset by half the 8 px pen: left 4, right 578 - 4 =
    // 574, bottom 181 - 4 = 177.
    const SealLayout l = ComputeSealLayout(SealSettings{}, 2480, 3508, 300);
    EXPECT_EQ(l.frame.left, 4);
    EXPECT_EQ(l.frame.right, 574);
    EXPECT_EQ(l.frame.bottom, 177);
    // The text cells split at (H - pw) / 2 = 86, not at the divider's 90.
    EXPECT_EQ(l.labelCells[0].bottom, 86);
    EXPECT_EQ(l.valueCells[1].top, 86);
    EXPECT_EQ(l.valueCells[1].left, 384);
}

// Settings that are NaN, negative, or far too large must still give a seal that fits the 800 x 600
// page and is at least 1 px each way. The pen must be no wider than the seal's shorter side, and
// both text heights must lie in 1..8192.
TEST(SealGeometry, AbsurdSettingsGiveASealThatCanBeDrawn) {
    SealSettings nan;
    nan.ratioWidth = std::numeric_limits<float>::quiet_NaN();
    nan.ratioHeight = -50.0f;
    SealSettings huge;
    huge.ratioWidth = 1e30f;
    huge.ratioHeight = 1e30f;
    huge.useFontSizes = 1;
    huge.titleFontSize = 2000000000;
    huge.numberFontSize = -5;
    SealSettings widePen;
    widePen.useLineWidth = 1;
    widePen.lineWidth = -40;
    // The cases are a NaN width ratio with a negative height ratio, ratios of 1e30 with a
    // two-billion title size and a negative number size, and a negative line width.
    for (const SealSettings& s : {nan, huge, widePen}) {
        const SealLayout l = ComputeSealLayout(s, 800, 600, 150);
        EXPECT_GE(l.width, 1);
        EXPECT_LE(l.width, 800);
        EXPECT_GE(l.height, 1);
        EXPECT_LE(l.height, 600);
        EXPECT_GE(l.penWidth, 0);
        EXPECT_LE(l.penWidth, std::min(l.width, l.height));
        EXPECT_GE(l.labelHeight, 1);
        EXPECT_LE(l.labelHeight, 8192);
        EXPECT_GE(l.valueHeight, 1);
        EXPECT_LE(l.valueHeight, 8192);
    }
}

// The expected archive value is the prefix, a dash, and the volume padded to three digits (7 gives
// 007, while 1234 keeps all four). The number is the serial in plain decimal, with 0 kept. Both
// labels are the same for every input.
TEST(SealGeometry, ValueTexts) {
    struct Case {
        const wchar_t* prefix;
        int volume, serial;
        const wchar_t* archive;
        const wchar_t* number;
    };
    const Case cases[] = {{L"A-B", 12, 3, L"A-B-012", L"3"},
                          {L"X", 7, 0, L"X-007", L"0"},
                          {L"卷", 1234, 56, L"卷-1234", L"56"}};
    for (const auto& c : cases) {
        const SealTexts t = MakeSealTexts(c.prefix, c.volume, c.serial);
        EXPECT_EQ(t.values[0], c.archive);
        EXPECT_EQ(t.values[1], c.number);
        EXPECT_EQ(t.labels[0], L"档  号");
        EXPECT_EQ(t.labels[1], L"序号");
    }
}

// Paints the seal's outermost row and column in the line colour and one
// pixel per text cell in the text colour, white elsewhere; remembers what
// it was asked to draw.
class MarkDrawer final : public ISealDrawer {
public:
    // The expected buffer is bottom-up 24-bit BGR with rows padded to a multiple of 4 bytes. For a
    // width of 578 the stride is (1734 + 3) & ~3 = 1736. put turns a row counted from the top into
    // the buffer's row l.height - 1 - yTop.
    bool Draw(BYTE* bits, const SealLayout& l, const SealSettings& s, const SealTexts& t) override {
        texts = t;
        // calls lets a test prove that drawing never happened, as the unreadable-page test does.
        calls++;
        const std::size_t stride = (static_cast<std::size_t>(l.width) * 3 + 3) & ~std::size_t{3};
        auto put = [&](int x, int yTop, COLORREF c) {
            BYTE* p = bits + static_cast<std::size_t>(l.height - 1 - yTop) * stride + 3 * static_cast<std::size_t>(x);
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        };
        // Only the top row, the left column, and one pixel one step inside value cell 0 are
        // written. The stamp tests predict exactly these positions.
        for (int x = 0; x < l.width; ++x) put(x, 0, s.lineColor);
        for (int y = 0; y < l.height; ++y) put(0, y, s.lineColor);
        put(l.valueCells[0].left + 1, l.valueCells[0].top + 1, s.textColor);
        return true;
    }
    SealTexts texts;
    int calls = 0;
};

class SealStampTest : public ::testing::Test {
protected:
    // Resetting the process-wide settings before and after each test keeps one test's settings
    // from reaching another.
    void SetUp() override { ProcessSetting::ResetToStart(); }
    void TearDown() override { ProcessSetting::ResetToStart(); }
    testdata::TempDir dir;
};

// Pixel (x, y) of an RGB picture.
testimg::Rgb At(const testimg::Picture& p, int x, int y) {
    // Channels 0, 1 and 2 are read as r, g and b.
    return {p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2)};
}

// At 254 dpi there are 10 px per mm. The layout's x must leave 100 px (10 mm) on the right, and
// its y must be 50 px (5 mm), which matches the 118 px and 59 px of the A4 case at 300 dpi.
TEST_F(SealStampTest, TheSealsPixelsLandAtItsCornerAndNothingElseChanges) {
    // A colour PNG page of 400 x 300 at 254 dpi: 10 mm = 100 px.
    const testimg::Picture page = testimg::Pattern(400, 300, 3, 5);
    ASSERT_TRUE(testimg::WritePng(dir.file("p.png"), page, 2, 8, {}, 254));
    SealSettings s;
    s.lineColor = RGB(10, 20, 30);
    s.textColor = RGB(40, 50, 60);
    MarkDrawer drawer;
    CImageProcessor processor;
    // The seal values are built from prefix L"A-B", volume 12 and serial 3, so the drawer must
    // receive L"A-B-012".
    ASSERT_TRUE(processor.StampArchiveSeal(dir.wfile(L"p.png"), dir.wfile(L"out"), L"p.png", L"A-B", 12, 3, s, drawer));
    EXPECT_EQ(drawer.texts.values[0], L"A-B-012");
    const SealLayout l = ComputeSealLayout(s, 400, 300, 254);
    ASSERT_EQ(l.x, 400 - l.width - 100);
    ASSERT_EQ(l.y, 50);

    const auto out = testimg::ReadPng(dir.file("out/p.png"));
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.width, 400);
    int changed = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            const auto o = At(out.rgb, x, y);
            const auto i = At(page, x, y);
            // These are the drawer's top row and left column, moved to the seal's origin on the
            // page. sealText is its single text pixel.
            const bool sealLine = (y == l.y && x >= l.x && x < l.x + l.width) || (x == l.x && y >= l.y && y < l.y + l.height);
            const bool sealText = x == l.x + l.valueCells[0].left + 1 && y == l.y + l.valueCells[0].top + 1;
            if (sealLine) {
                EXPECT_TRUE(o.r == 10 && o.g == 20 && o.b == 30) << x << "," << y;
            } else if (sealText) {
                EXPECT_TRUE(o.r == 40 && o.g == 50 && o.b == 60) << x << "," << y;
            } else if (o.r != i.r || o.g != i.g || o.b != i.b) {
                ++changed;
            }
        }
    }
    EXPECT_EQ(changed, 0) << "white seal pixels and the page outside the seal stay as they were";
}

// The seal sits at the page's top-left corner (side 1, margins 0), so the drawer's corner pixel
// lands on page pixel (0, 0). Both a grey page and a 1-bit page must come out with three channels.
TEST_F(SealStampTest, GreyAndOneBitPagesAreStampedInColour) {
    testimg::Picture grey(120, 80, 1);
    for (auto& v : grey.pixels) v = 200;
    ASSERT_TRUE(testimg::WritePng(dir.file("g.png"), grey, 0, 8, {}, 300));
    testimg::Picture bits(120, 80, 1);  // 1-bit: all 0 = white with min-is-white
    // In TIFF, photometric 0 is min-is-white and compression 4 is CCITT Group 4, so zero bits read
    // as white paper.
    ASSERT_TRUE(testimg::WriteTiff(dir.file("b.tif"), {testimg::TiffPage(bits, 1, 0, 4)}));
    SealSettings s;
    s.side = 1;
    s.leftMargin = 0;
    s.topMargin = 0;
    for (const wchar_t* name : {L"g.png", L"b.tif"}) {
        MarkDrawer drawer;
        CImageProcessor processor;
        ASSERT_TRUE(processor.StampArchiveSeal(dir.wfile(name), dir.wfile(L"out"), name, L"X", 1, 1, s, drawer))
            << ToUtf8(name);
        testimg::Picture rgb;
        if (std::wstring(name) == L"g.png") {
            const auto out = testimg::ReadPng(dir.file("out/g.png"));
            ASSERT_TRUE(out.ok);
            EXPECT_EQ(out.colorType, 2) << "saved in colour";
            rgb = out.rgb;
            EXPECT_EQ(At(rgb, 50, 50).g, 200) << "grey paper kept";
        } else {
            const auto pages = testimg::ReadTiff(dir.file("out/b.tif"));
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].samplesPerPixel, 3) << "saved in colour";
            rgb = pages[0].rgb;
            EXPECT_EQ(At(rgb, 50, 50).g, 255) << "white paper kept";
        }
        // Pixel (0, 0) carries the default line colour. The test expects its red to be 255 and its
        // green 0 in both outputs.
        EXPECT_EQ(At(rgb, 0, 0).r, 255) << ToUtf8(name) << ": the seal's red corner";
        EXPECT_EQ(At(rgb, 0, 0).g, 0) << ToUtf8(name);
    }
}

// Each case pushes the seal over one page edge: a negative left margin, a negative right margin,
// or a 7 px top margin with a height ratio of 60 on a 100 px tall page. The stamp must still
// succeed, and the page must keep its 200 x 100 size.
TEST_F(SealStampTest, ASealReachingPastThePageIsClipped) {
    const testimg::Picture page = testimg::Pattern(200, 100, 3, 9);
    ASSERT_TRUE(testimg::WritePng(dir.file("p.png"), page, 2, 8, {}, 300));
    struct Case {
        int side, left, top, right;
    };
    // Past the left edge, past the right edge, past the bottom.
    const Case cases[] = {{1, -20, 0, 0}, {0, 0, 0, -30}, {1, 0, 7, 0}};
    for (const auto& c : cases) {
        SealSettings s;
        s.side = c.side;
        s.leftMargin = c.left;
        s.topMargin = c.top;
        s.rightMargin = c.right;
        s.ratioHeight = 60.0f;
        MarkDrawer drawer;
        CImageProcessor processor;
        EXPECT_TRUE(processor.StampArchiveSeal(dir.wfile(L"p.png"), dir.wfile(L"out"), L"p.png", L"X", 1, 1, s, drawer));
        const auto out = testimg::ReadPng(dir.file("out/p.png"));
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.width, 200);
        EXPECT_EQ(out.height, 100);
    }
}

// The pages are RGB with LZW, grey with LZW, and RGB uncompressed. Only page 0 is stamped, with
// the red corner at (0, 0). The other two pages are compared with the input.
TEST_F(SealStampTest, AMultiPageTiffKeepsItsOtherPages) {
    std::vector<testimg::TiffPage> pages;
    pages.emplace_back(testimg::Pattern(90, 60, 3, 1), 8, 2, 5);
    pages.emplace_back(testimg::Pattern(70, 50, 1, 2), 8, 1, 5);
    pages.emplace_back(testimg::Pattern(90, 60, 3, 3), 8, 2, 1);
    ASSERT_TRUE(testimg::WriteTiff(dir.file("m.tif"), pages));
    SealSettings s;
    s.side = 1;
    s.leftMargin = 0;
    s.topMargin = 0;
    MarkDrawer drawer;
    CImageProcessor processor;
    ASSERT_TRUE(processor.StampArchiveSeal(dir.wfile(L"m.tif"), dir.wfile(L"out"), L"m.tif", L"X", 1, 1, s, drawer));
    const auto out = testimg::ReadTiff(dir.file("out/m.tif"));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(At(out[0].rgb, 0, 0).r, 255);
    EXPECT_EQ(At(out[0].rgb, 0, 0).g, 0);
    // Pages 2 and 3 are the originals: the colour page pixel for pixel; the
    // grey page within one level, since loading a grey page takes its levels
    // through the core's truncated grey formula (149 comes back as 148).
    const auto in = testimg::ReadTiff(dir.file("m.tif"));
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(out[2].rgb.pixels, in[2].rgb.pixels);
    ASSERT_EQ(out[1].rgb.pixels.size(), in[1].rgb.pixels.size());
    int worst = 0;
    for (std::size_t k = 0; k < in[1].rgb.pixels.size(); ++k)
        worst = std::max(worst, std::abs(int(out[1].rgb.pixels[k]) - int(in[1].rgb.pixels[k])));
    EXPECT_LE(worst, 1);
    EXPECT_EQ(out[1].width, in[1].width);
    EXPECT_EQ(out[1].samplesPerPixel, 1);
    // The multi-page save must not leave its temporary file in the output folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/m_tmpformultiframe")));
}

// Lets every save past its check but has the file put in place only where
// nothing stands at that moment: what meets a file that appears after the
// check (the seal tool keeps every file of its mirror).
class KeepEveryFileAtRename final : public IOutputGuard {
public:
    // The output folder is created on request, and every replace check passes. KeepsEveryFile
    // returning true means the final move refuses to land on an existing file.
    bool MakeOutputFolder(const std::wstring& folder) const override { return CreateFolderPath(folder) != 0; }
    bool MayReplace(const std::wstring&) const override { return true; }
    bool KeepsEveryFile() const override { return true; }
};

// A file holding "mine" is written where each stamped page will go. The guard's check lets the
// save through, so the page must meet that file at the final move, fail with the same-name reason,
// and leave "mine" untouched.
TEST_F(SealStampTest, AStampedPageIsPutInPlaceOnlyWhereNothingStands) {
    ASSERT_TRUE(testimg::WritePng(dir.file("p.png"), testimg::Pattern(90, 60, 3, 4), 2, 8, {}, 300));
    std::vector<testimg::TiffPage> pages;
    pages.emplace_back(testimg::Pattern(90, 60, 3, 5), 8, 2, 5);
    pages.emplace_back(testimg::Pattern(90, 60, 3, 6), 8, 2, 5);
    ASSERT_TRUE(testimg::WriteTiff(dir.file("m.tif"), pages));
    std::filesystem::create_directories(dir.file("out"));
    const auto guard = std::make_shared<KeepEveryFileAtRename>();
    // Stamps `name` into out; the reason the save gives when it fails.
    const auto stamp = [&](const wchar_t* name, bool& stamped) {
        MarkDrawer drawer;
        CImageProcessor processor;
        processor.outputGuard = guard;
        // The return value records whether the stamp succeeded. The lambda itself returns the
        // processor's save-failure reason.
        stamped = processor.StampArchiveSeal(dir.wfile(name), dir.wfile(L"out"), name, L"X", 1, 1, SealSettings{}, drawer);
        return processor.SaveFailReason();
    };
    for (const wchar_t* name : {L"p.png", L"m.tif"}) {
        const std::wstring out = PathJoin(dir.wfile(L"out"), name);
        ASSERT_TRUE(files::WriteAllAtomic(out, "mine", 4));
        bool stamped = true;
        EXPECT_EQ(ToUtf8(stamp(name, stamped)), "已有同名文件") << ToUtf8(name);
        EXPECT_FALSE(stamped) << ToUtf8(name);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(files::ReadAll(out, bytes));
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == "mine") << ToUtf8(name) << " was replaced";
    }
    // Nothing was left beside them: no temporary file, no page folder.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("out"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the two pre-existing files may remain. A leftover temporary file or page folder would
    // add a name to this list.
    EXPECT_EQ(names, (std::vector<std::string>{"m.tif", "p.png"}));
    // Where nothing stands, the pages are written as ever.
    for (const wchar_t* name : {L"p.png", L"m.tif"}) {
        // Once the blocking file is removed, the same stamp must succeed for both the PNG and the
        // two-page TIFF.
        ASSERT_TRUE(files::Remove(PathJoin(dir.wfile(L"out"), name)));
        bool stamped = false;
        stamp(name, stamped);
        EXPECT_TRUE(stamped) << ToUtf8(name);
    }
    EXPECT_TRUE(testimg::ReadPng(dir.file("out/p.png")).ok);
    EXPECT_EQ(testimg::ReadTiff(dir.file("out/m.tif")).size(), 2u);
}

// A .jpg holding plain text must fail to decode. No output may be written, and the drawer must
// never be called, which shows that decoding happens before drawing.
TEST_F(SealStampTest, AnUnreadablePageWritesNothing) {
    const std::string junk = "no picture";
    std::FILE* f = std::fopen(dir.file("bad.jpg").c_str(), "wb");
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
    MarkDrawer drawer;
    CImageProcessor processor;
    EXPECT_FALSE(processor.StampArchiveSeal(dir.wfile(L"bad.jpg"), dir.wfile(L"out"), L"bad.jpg", L"X", 1, 1,
                                            SealSettings{}, drawer));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/bad.jpg")));
    EXPECT_EQ(drawer.calls, 0);
}

}  // namespace
