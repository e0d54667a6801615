/*
 * Tests how CImageProcessor writes its result to disk. Each test writes source images with the
 * testimg writers into a fresh TempDir and loads them through LoadAsResult, which is a Load
 * followed by a pipeline run with no steps. It then changes ProcessSetting values or processor
 * fields, calls SaveResult or one named saver, and reads the written files back with the testimg
 * readers to check format, pixels, resolution, compression and what is left on disk. The helpers
 * turn the processor's grey, colour and bottom-up raw buffers into top-down RGB pictures so
 * SamePixels can compare them with what the readers return. Failure paths are driven by a plain
 * file blocking a folder, a test full-disk folder, and links or FIFOs planted at temporary names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tiffio.h>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/Strings.h"
#include "processing/processor/ImageProcessor.h"
#include "processing/PixelMath.h"
#include "settings/ProcessSetting.h"
#include "platform/core/Paths.h"
#include "support/ImageFiles.h"
#include "support/Planted.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"
#include "ProcessorTestUtil.h"

using proctest::Load;
using testdata::TempDir;
using testimg::Picture;
namespace fs = std::filesystem;

namespace {

// Loads a file and makes its result what a run without any step gives: the
// colour image when colour is kept and exists, else the grey image.
bool LoadAsResult(CImageProcessor& p, const std::string& path, const std::string& outFolder,
                  const std::string& outName) {
    // A failed load returns false before any run, so callers never see a result left over from an
    // earlier file.
    if (!Load(p, path)) return false;
    const std::wstring folder = FromUtf8(outFolder);
    const std::wstring name = FromUtf8(outName);
    // The output folder and name are handed to the run here, so a later SaveResult writes to
    // outFolder/outName unless a test changes the output mode.
    p.RunPipeline(FromUtf8(path), 0, &folder, &name, 0);
    // Success means only that the run set the result pointer; what it points at, colour or grey,
    // is checked by the tests themselves.
    return p.result != nullptr;
}

// Files of a folder, recursively, relative to it.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> out;
    // A folder that was never made gives an empty list rather than an iterator error, so tests can
    // assert that a failed save created no output folder at all.
    if (!fs::exists(folder)) return out;
    // Both folders and files are listed, which is why the expected lists hold entries such as
    // "full" as well as "full/s.png".
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(e.path(), folder).string());
    // Sorted so the comparison with a literal vector does not depend on the order the directory
    // iterator visits entries.
    std::sort(out.begin(), out.end());
    return out;
}

// The picture the working grey image holds, as RGB (top row first).
Picture GreyAsRgb(const CImageProcessor& p) {
    // Each grey value is copied into all three channels, matching the RGB form the PNG and TIFF
    // readers return for grey files.
    Picture out(p.width, p.height, 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c) out.at(x, y, c) = proctest::GreyAt(p, x, y);
    return out;
}
// Converts the working colour image to a top-down RGB picture. ColourAt yields bytes in blue,
// green, red order, so they are reversed here.
Picture ColourAsRgb(const CImageProcessor& p) {
    Picture out(p.width, p.height, 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const BYTE* c = proctest::ColourAt(p, x, y);
            // Byte 2 is red, so it goes to channel 0; byte 0, blue, goes to channel 2.
            out.at(x, y, 0) = c[2];
            out.at(x, y, 1) = c[1];
            out.at(x, y, 2) = c[0];
        }
    return out;
}

// A raw buffer (bottom-up rows) as an RGB picture, top row first.
Picture BufferAsRgb(const BYTE* bits, int w, int h, int bpp) {
    Picture out(w, h, 3);
    // Rows are padded to the stride for the given depth, so the byte offset of a row is not simply
    // width times bytes per pixel.
    const std::size_t stride = px::StrideFor(std::size_t(w), bpp);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up: with h = 23, picture row 0 is read from buffer row 22, and
        // picture row 22 from buffer row 0.
        const BYTE* row = bits + std::size_t(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                out.at(x, y, k) = bpp == 24 ? row[3 * x + 2 - k] : row[x];
    }
    return out;
}

::testing::AssertionResult SamePixels(const Picture& a, const Picture& b) {
    // A size or channel mismatch is reported before any pixel, with both shapes, so pixel access
    // never runs past the smaller picture.
    if (a.width != b.width || a.height != b.height || a.channels != b.channels)
        return ::testing::AssertionFailure() << "size " << a.width << "x" << a.height << "x" << a.channels << " vs "
                                             << b.width << "x" << b.height << "x" << b.channels;
    // Stops at the first differing channel and reports its coordinates and both values, keeping
    // failure output short on large pictures.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < a.channels; ++c)
                if (a.at(x, y, c) != b.at(x, y, c))
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << "," << y << ") channel " << c << ": " << int(a.at(x, y, c))
                           << " vs " << int(b.at(x, y, c));
    return ::testing::AssertionSuccess();
}

// The pages a JPEG, PNG or TIFF file holds as its readers read it; 0 when
// it does not read.
int PagesOf(const std::string& path) {
    // A TIFF counts every page its reader returns. Any name not ending in .tif or .png falls
    // through to the JPEG reader, and a missing file counts 0.
    if (path.ends_with(".tif")) return static_cast<int>(testimg::ReadTiff(path).size());
    if (path.ends_with(".png")) return testimg::ReadPng(path).ok ? 1 : 0;
    return testimg::ReadJpeg(path).ok ? 1 : 0;
}

}  // namespace

// Each test gets its own TempDir. out() is the "out" folder inside it, which most tests pass as
// the output folder and then read from.
class ProcessorSave : public proctest::SettingsReset {
protected:
    TempDir tmp;
    std::string out() const { return tmp.file("out"); }
};

// A JPEG source is written as JPEG even when the output name ends in .png. The quality setting
// picks the luminance table, and the density comes from the source.
TEST_F(ProcessorSave, JpegSourcesAreWrittenAsJpegAtTheChosenQualityWhateverTheName) {
    const std::string src = tmp.file("page.jpg");
    // The source is encoded at quality 95 with 200 dpi, so the density checked below can only have
    // come from the source and not from the chosen quality.
    ASSERT_TRUE(testimg::WriteJpeg(src, testimg::Pattern(33, 17, 3, 1), 95, 200));
    struct Case { int quality; const char* name; };
    for (const Case c : {Case{85, "a.jpg"}, Case{40, "b.jpg"}, Case{85, "c.png"}}) {
        SCOPED_TRACE(c.name);
        // The setting is changed before each processor is made, so each save reads the quality of
        // its own case.
        ProcessSetting::filesave.jpgquality = c.quality;
        CImageProcessor p;
        ASSERT_TRUE(LoadAsResult(p, src, out(), c.name));
        ASSERT_TRUE(p.SaveResult());
        const testimg::JpegInfo j = testimg::ReadJpeg(tmp.file(std::string("out/") + c.name));
        ASSERT_TRUE(j.ok) << "not a JPEG file";
        EXPECT_EQ(j.width, 33);
        EXPECT_EQ(j.height, 17);
        EXPECT_EQ(j.components, 3);
        // The writer must use Huffman coding; arithmetic-coded JPEG files are not read by many
        // decoders.
        EXPECT_FALSE(j.arithmetic);
        EXPECT_EQ(j.luminanceTable, testimg::LuminanceTableForQuality(c.quality));
        EXPECT_EQ(j.densityUnit, 1);
        EXPECT_EQ(j.xDensity, 200);  // the source's resolution
        EXPECT_EQ(j.yDensity, 200);
    }
}

// Every source is stored at 150 dpi; with the dpi step off the written file keeps 150, and with it
// on it carries 600.
TEST_F(ProcessorSave, DpiChangeWritesTheChosenResolutionInEveryFormat) {
    const Picture rgb = testimg::Pattern(12, 9, 3, 2);
    ASSERT_TRUE(testimg::WriteJpeg(tmp.file("s.jpg"), rgb, 90, 150));
    ASSERT_TRUE(testimg::WritePng(tmp.file("s.png"), rgb, 2, 8, {}, 150));
    testimg::TiffPage page{rgb, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE};
    page.dpi = 150;
    ASSERT_TRUE(testimg::WriteTiff(tmp.file("s.tif"), {page}));
    // Both dpi states run over all three formats, so a format that ignored the setting or dropped
    // the source value fails in one of the two passes.
    for (const int on : {0, 1}) {
        ProcessSetting::dpi.on = on;
        ProcessSetting::dpi.dst = 600;
        const int expected = on ? 600 : 150;
        for (const char* name : {"s.jpg", "s.png", "s.tif"}) {
            SCOPED_TRACE(std::string(name) + (on ? " dpi on" : " dpi off"));
            CImageProcessor p;
            ASSERT_TRUE(LoadAsResult(p, tmp.file(name), out(), name));
            ASSERT_TRUE(p.SaveResult());
            const std::string written = tmp.file(std::string("out/") + name);
            // Branches on the file type the processor detected while loading, which here matches
            // the extension of each source.
            if (p.fileType == FILE_TYPE_JPEG) {
                const auto j = testimg::ReadJpeg(written);
                EXPECT_EQ(j.xDensity, expected);
                EXPECT_EQ(j.yDensity, expected);
            } else if (p.fileType == FILE_TYPE_PNG) {
                const auto png = testimg::ReadPng(written);
                ASSERT_TRUE(png.hasPhys);
                // PNG stores pixels per metre: 600 dpi gives 600 * 10000 / 254 = 23622.05,
                // truncated after adding 0.5 to 23622; 150 dpi gives 5905.51 + 0.5, truncated to
                // 5906.
                const auto ppm = static_cast<std::uint32_t>(expected * 10000.0 / 254.0 + 0.5);
                EXPECT_EQ(png.physX, ppm);
                EXPECT_EQ(png.physY, ppm);
            } else {
                const auto pages = testimg::ReadTiff(written);
                ASSERT_EQ(pages.size(), 1u);
                EXPECT_EQ(pages[0].resolutionUnit, RESUNIT_INCH);
                EXPECT_FLOAT_EQ(pages[0].xResolution, float(expected));
                EXPECT_FLOAT_EQ(pages[0].yResolution, float(expected));
            }
        }
    }
}

// A page its orientation turns a quarter is saved with the resolution as
// seen: stored 30 x 20 at 300 dpi across and 200 down, it is seen (and
// saved) 20 x 30 at 200 across and 300 down, grey and colour, TIFF and
// camera JPEG alike; a half turn keeps both.
TEST_F(ProcessorSave, ATurnedPageIsSavedWithItsResolutionAsSeen) {
    // Both pictures are stored 30 wide and 20 high, with different contents for grey and colour.
    const Picture grey = testimg::Pattern(30, 20, 1, 31), rgb = testimg::Pattern(30, 20, 3, 32);
    // The returned writers capture the pictures by reference; grey and rgb outlive every case that
    // calls them.
    auto tiff = [&](const Picture& stored, int photometric, int orientation) {
        return [&stored, photometric, orientation](const std::string& f) {
            testimg::TiffPage page{stored, 8, photometric, COMPRESSION_LZW};
            // Different horizontal and vertical resolutions make a swap visible: 300 across and
            // 200 down before any turn.
            page.dpi = 300;
            page.dpiY = 200;
            page.orientation = orientation;
            return testimg::WriteTiff(f, {page});
        };
    };
    // A camera-style JPEG carries its orientation and its 300 by 200 resolution in an Exif block
    // rather than in JFIF density.
    auto camera = [&](int orientation) {
        return [&rgb, orientation](const std::string& f) {
            testimg::JpegSettings settings{95, true};
            settings.exif = testimg::ExifBlock(orientation, 300, 200);
            return testimg::WriteJpeg(f, rgb, settings);
        };
    };
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> write;
        bool quarter;
    };
    // In the TIFF and Exif orientation scheme, values 5 to 8 turn the page a quarter, 3 a half,
    // and 1 not at all, which gives the quarter flags.
    const std::vector<Case> cases = {
        {"grey6.tif", tiff(grey, PHOTOMETRIC_MINISBLACK, 6), true},
        {"grey5.tif", tiff(grey, PHOTOMETRIC_MINISBLACK, 5), true},
        {"colour8.tif", tiff(rgb, PHOTOMETRIC_RGB, 8), true},
        {"colour3.tif", tiff(rgb, PHOTOMETRIC_RGB, 3), false},
        {"camera6.jpg", camera(6), true},
        {"camera7.jpg", camera(7), true},
        {"camera1.jpg", camera(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write(tmp.file(c.name)));
        CImageProcessor p;
        ASSERT_TRUE(LoadAsResult(p, tmp.file(c.name), out(), c.name));
        ASSERT_TRUE(p.SaveResult());
        // A quarter turn swaps both the size and the resolutions: 30 x 20 at 300/200 becomes 20 x
        // 30 at 200/300. A half turn keeps both.
        const int width = c.quarter ? 20 : 30, height = c.quarter ? 30 : 20;
        const int across = c.quarter ? 200 : 300, down = c.quarter ? 300 : 200;
        const std::string written = tmp.file(std::string("out/") + c.name);
        // TIFF sources are checked through their resolution tags, and JPEG sources through the
        // JFIF density of the written file.
        if (p.fileType == FILE_TYPE_TIFF) {
            const auto pages = testimg::ReadTiff(written);
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].width, width);
            EXPECT_EQ(pages[0].height, height);
            EXPECT_FLOAT_EQ(pages[0].xResolution, float(across));
            EXPECT_FLOAT_EQ(pages[0].yResolution, float(down));
        } else {
            const auto j = testimg::ReadJpeg(written);
            ASSERT_TRUE(j.ok);
            EXPECT_EQ(j.width, width);
            EXPECT_EQ(j.height, height);
            EXPECT_EQ(j.densityUnit, 1);
            EXPECT_EQ(j.xDensity, across);
            EXPECT_EQ(j.yDensity, down);
        }
    }
}

// PNG and TIFF outputs must match the working image pixel for pixel and keep rows top-down, for
// colour and grey alike.
TEST_F(ProcessorSave, LosslessFormatsKeepEveryPixelAndTheRowOrder) {
    const Picture rgb = testimg::Pattern(15, 11, 3, 3);
    const Picture grey = testimg::Pattern(15, 11, 1, 4);
    ASSERT_TRUE(testimg::WritePng(tmp.file("c.png"), rgb, 2, 8));
    ASSERT_TRUE(testimg::WritePng(tmp.file("g.png"), grey, 0, 8));
    ASSERT_TRUE(testimg::WriteTiff(tmp.file("c.tif"), {{rgb, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW}}));
    ASSERT_TRUE(testimg::WriteTiff(tmp.file("g.tif"), {{grey, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW}}));
    struct Case { const char* name; int pngColorType; };
    // pngColorType is checked only for PNG outputs: 2 is RGB and 0 is grey. The TIFF cases carry 0
    // unused.
    for (const Case c : {Case{"c.png", 2}, Case{"g.png", 0}, Case{"c.tif", 0}, Case{"g.tif", 0}}) {
        SCOPED_TRACE(c.name);
        CImageProcessor p;
        ASSERT_TRUE(LoadAsResult(p, tmp.file(c.name), out(), c.name));
        ASSERT_TRUE(p.SaveResult());
        // The expected picture follows the same rule as LoadAsResult: the colour image when one
        // exists, otherwise the grey one.
        const Picture expected = p.colourImage ? ColourAsRgb(p) : GreyAsRgb(p);
        const std::string written = tmp.file(std::string("out/") + c.name);
        if (p.fileType == FILE_TYPE_PNG) {
            const auto png = testimg::ReadPng(written);
            ASSERT_TRUE(png.ok);
            EXPECT_EQ(png.colorType, c.pngColorType);
            EXPECT_TRUE(SamePixels(png.rgb, expected));
        } else {
            const auto pages = testimg::ReadTiff(written);
            ASSERT_EQ(pages.size(), 1u);
            // The LZW of the source is kept because the default compression choice keeps the
            // source's coding.
            EXPECT_EQ(pages[0].compression, COMPRESSION_LZW);  // kept from the source
            EXPECT_TRUE(SamePixels(pages[0].rgb, expected));
        }
    }
}

// With colour not kept, a colour PNG or TIFF is written as an 8-bit single-channel grey file
// holding the working grey image.
TEST_F(ProcessorSave, WithoutKeepColourAColourSourceIsSavedAsGrey) {
    ProcessSetting::filesave.retaincolor = 0;
    const Picture rgb = testimg::Pattern(10, 8, 3, 5);
    ASSERT_TRUE(testimg::WritePng(tmp.file("c.png"), rgb, 2, 8));
    ASSERT_TRUE(testimg::WriteTiff(tmp.file("c.tif"), {{rgb, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE}}));
    for (const char* name : {"c.png", "c.tif"}) {
        SCOPED_TRACE(name);
        CImageProcessor p;
        ASSERT_TRUE(LoadAsResult(p, tmp.file(name), out(), name));
        // The run already gives an 8-bit result before saving, so the grey output follows from the
        // result depth and not from the saver.
        EXPECT_EQ(p.resultDepth, 8);
        ASSERT_TRUE(p.SaveResult());
        const std::string written = tmp.file(std::string("out/") + name);
        if (p.fileType == FILE_TYPE_PNG) {
            const auto png = testimg::ReadPng(written);
            EXPECT_EQ(png.colorType, 0);
            EXPECT_EQ(png.bitDepth, 8);
            EXPECT_TRUE(SamePixels(png.rgb, GreyAsRgb(p)));
        } else {
            const auto pages = testimg::ReadTiff(written);
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].samplesPerPixel, 1);
            EXPECT_EQ(pages[0].bitsPerSample, 8);
            EXPECT_EQ(pages[0].photometric, PHOTOMETRIC_MINISBLACK);
            EXPECT_TRUE(SamePixels(pages[0].rgb, GreyAsRgb(p)));
        }
    }
}

// Writes a hand-made 1-bit result through SaveBinary1 and checks the threshold: values up to 128
// become black and larger ones white.
TEST_F(ProcessorSave, OneBitResultsAreBlackUpTo128) {
    const std::string src = tmp.file("g.tif");
    ASSERT_TRUE(testimg::WriteTiff(src, {{testimg::Pattern(6, 2, 1, 6), 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE}}));
    CImageProcessor p;
    ASSERT_TRUE(LoadAsResult(p, src, out(), "bits.tif"));
    // Top row 0, 127, 128, 129, 200, 255; bottom row the reverse.
    const BYTE top[6] = {0, 127, 128, 129, 200, 255};
    // The buffer is bottom-up, so its first row is the bottom picture row and the top row starts
    // one 8-bit stride later.
    BYTE* bottomRow = p.greyImage.get();
    BYTE* topRow = p.greyImage.get() + px::Stride8(6);
    for (int x = 0; x < 6; ++x) {
        topRow[x] = top[x];
        bottomRow[x] = top[5 - x];
    }
    // Pointing the result at the edited grey buffer with depth 1 makes the saver threshold these
    // exact values.
    p.result = p.greyImage.get();
    p.resultDepth = 1;
    ASSERT_TRUE(p.SaveBinary1(FromUtf8(out()), L"bits.tif"));
    const auto pages = testimg::ReadTiff(tmp.file("out/bits.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bitsPerSample, 1);
    // Top row 0, 127 and 128 give 0 and 129, 200 and 255 give 255. The bottom row holds the same
    // values reversed.
    const int expectTop[6] = {0, 0, 0, 255, 255, 255};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(pages[0].rgb.at(x, 0, 0), expectTop[x]) << x;
        EXPECT_EQ(pages[0].rgb.at(x, 1, 0), expectTop[5 - x]) << x;
    }
}

// Runs one save for each row of the table and checks the compression and bit depth of the written
// TIFF, plus the JPEG tables when JPEG is expected.
TEST_F(ProcessorSave, TiffCompressionFollowsTheSourceAndTheChoice) {
    // Source compression x choice x result depth -> written compression.
    struct Case {
        int source;  // compression of the input
        int choice;  // filesave/tiffcompress
        int depth;   // 1, 8 or 24 result
        int written;
    };
    const Case cases[] = {
        {COMPRESSION_NONE, 0, 24, COMPRESSION_NONE},
        {COMPRESSION_LZW, 0, 8, COMPRESSION_LZW},
        {COMPRESSION_PACKBITS, 0, 24, COMPRESSION_PACKBITS},
        {COMPRESSION_ADOBE_DEFLATE, 0, 8, COMPRESSION_ADOBE_DEFLATE},
        {COMPRESSION_JPEG, 0, 24, COMPRESSION_JPEG},
        {COMPRESSION_CCITTFAX4, 0, 1, COMPRESSION_CCITTFAX4},
        {COMPRESSION_NONE, 2, 24, COMPRESSION_LZW},
        {COMPRESSION_CCITTFAX4, 2, 1, COMPRESSION_LZW},
        {COMPRESSION_NONE, 1, 24, COMPRESSION_JPEG},
        {COMPRESSION_LZW, 1, 8, COMPRESSION_JPEG},
        // A 1-bit page with the JPEG choice keeps the writer's 1-bit coding.
        {COMPRESSION_NONE, 1, 1, COMPRESSION_CCITTFAX4},
        // A grey result of a fax-coded source cannot keep the fax coding.
        {COMPRESSION_CCITTFAX4, 0, 8, COMPRESSION_LZW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source) + " choice " + std::to_string(c.choice) + " depth " +
                     std::to_string(c.depth));
        // Going by the rows, choice 0 keeps the source's coding, 2 gives LZW, and 1 gives JPEG
        // except for 1-bit pages.
        ProcessSetting::filesave.tiffcompress = c.choice;
        ProcessSetting::filesave.jpgquality = 70;
        const int w = 24, h = 16;
        testimg::TiffPage page;
        // A fax-coded source must be a 1-bit page, so the pattern is masked to 0 and 1 and stored
        // white-is-zero.
        if (c.source == COMPRESSION_CCITTFAX4) {
            Picture bits = testimg::Pattern(w, h, 1, 7);
            for (auto& v : bits.pixels) v &= 1;
            page = {bits, 1, PHOTOMETRIC_MINISWHITE, c.source};
        } else {
            page = {testimg::Pattern(w, h, 3, 7), 8, PHOTOMETRIC_RGB, c.source};
        }
        const std::string src = tmp.file("src.tif");
        ASSERT_TRUE(testimg::WriteTiff(src, {page}));
        CImageProcessor p;
        ASSERT_TRUE(LoadAsResult(p, src, out(), "r.tif"));
        // A fax source loads without a colour image, so only the depth changes. A colour source
        // gets its result pointed at the grey image for 8 or 1 bit, and 24-bit cases keep the
        // colour result.
        if (c.depth == 8 && !p.colourImage) {
            p.resultDepth = 8;  // a grey result of a 1-bit page
        } else if (c.depth == 8) {
            p.result = p.greyImage.get();
            p.resultDepth = 8;
        } else if (c.depth == 1) {
            p.result = p.greyImage.get();
            p.resultDepth = 1;
        }
        ASSERT_TRUE(p.SaveResult());
        const auto pages = testimg::ReadTiff(tmp.file("out/r.tif"));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].compression, c.written);
        // The product of bits and samples is the written depth: 1 x 1, 8 x 1 or 8 x 3.
        EXPECT_EQ(pages[0].bitsPerSample * pages[0].samplesPerPixel, c.depth);
        if (c.written == COMPRESSION_JPEG) {
            // A JPEG-coded TIFF must carry its tables, and the luminance table must match the
            // quality of 70 set above.
            ASSERT_TRUE(pages[0].hasJpegTable);
            EXPECT_EQ(pages[0].jpegLuminanceTable, testimg::LuminanceTableForQuality(70));
        }
        // tiffinfo, an independent reader, agrees.
        const auto info = testimg::RunCommand("tiffinfo '" + tmp.file("out/r.tif") + "'");
        // A tiffinfo failure prints its output, so an unreadable file shows the reader's
        // complaint.
        ASSERT_TRUE(info.ok) << info.output;
        EXPECT_NE(info.output.find("Compression Scheme:"), std::string::npos);
    }
}

// A result whose source reported old-style JPEG is written as new-style JPEG, and the processor's
// record of the source compression is updated to match.
TEST_F(ProcessorSave, OldStyleJpegBecomesJpeg) {
    // A source that reported compression 6 is written with 7.
    const std::string src = tmp.file("src.tif");
    ASSERT_TRUE(testimg::WriteTiff(src, {{testimg::Pattern(16, 16, 3, 8), 8, PHOTOMETRIC_RGB, COMPRESSION_NONE}}));
    CImageProcessor p;
    ASSERT_TRUE(LoadAsResult(p, src, out(), "r.tif"));
    // Set after loading, so the save sees the old-style value even though the source was actually
    // uncompressed.
    p.sourceCompression = COMPRESSION_OJPEG;
    ASSERT_TRUE(p.SaveResult());
    // SaveResult itself rewrites the field, so later saves of the same processor also use
    // new-style JPEG.
    EXPECT_EQ(p.sourceCompression, COMPRESSION_JPEG);
    const auto pages = testimg::ReadTiff(tmp.file("out/r.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].compression, COMPRESSION_JPEG);
}

// A save that cannot write leaves nothing behind, and a save over an existing file replaces it
// whole without leaving a temporary file.
TEST_F(ProcessorSave, AFailedWriteLeavesNoFileBehind) {
    const std::string src = tmp.file("s.png");
    ASSERT_TRUE(testimg::WritePng(src, testimg::Pattern(8, 8, 3, 9), 2, 8));
    // The output folder's parent is a file: nothing can be written.
    ASSERT_TRUE(files::WriteAllAtomic(tmp.wfile(L"blocker"), "x", 1));
    CImageProcessor p;
    ASSERT_TRUE(LoadAsResult(p, src, tmp.file("blocker/out"), "s.png"));
    EXPECT_FALSE(p.SaveResult());
    // Only the blocker and the source remain: no output folder, no partial image and no temporary
    // file.
    EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"blocker", "s.png"}));

    // An existing output is replaced whole, and no temporary file stays.
    CImageProcessor q;
    ASSERT_TRUE(LoadAsResult(q, src, out(), "s.png"));
    // The folder and a three-byte non-image file are made after loading, so the save must replace
    // an existing file.
    ASSERT_TRUE(files::CreateDirectory(FromUtf8(out())));
    ASSERT_TRUE(files::WriteAllAtomic(FromUtf8(out() + "/s.png"), "old", 3));
    ASSERT_TRUE(q.SaveResult());
    // A single entry shows that no temporary file was left beside the replaced output.
    EXPECT_EQ(FilesIn(out()), (std::vector<std::string>{"s.png"}));
    // The old three-byte content would not read as PNG, so a readable PNG shows the replacement is
    // the new image.
    EXPECT_TRUE(testimg::ReadPng(out() + "/s.png").ok);
}

TEST_F(ProcessorSave, AFailedSaveSaysWhy) {
    // The reason of the last save, in the system's words: what the batch
    // run writes after the file's path in its failed-file list.
    const std::string src = tmp.file("s.png");
    ASSERT_TRUE(testimg::WritePng(src, testimg::Pattern(8, 8, 3, 21), 2, 8));
    ASSERT_TRUE(files::WriteAllAtomic(tmp.wfile(L"blocker"), "x", 1));
    const std::wstring full = tmp.wfile(L"full");
    ASSERT_TRUE(files::CreateDirectory(full));
    // The earlier file must come through every failing case unchanged, which is checked after the
    // loop.
    ASSERT_TRUE(files::WriteAllAtomic(PathJoin(full, L"s.png"), "earlier", 7));
    // Clears the full-disk folder when the test ends, including an early return from a failed
    // ASSERT, so later tests write normally.
    struct EndFullDisk {
        ~EndFullDisk() { files::SetFullDiskFolderForTests(L""); }
    } endFullDisk;
    // From here on, writes into this folder behave as on a full disk, which gives the reason of
    // the first case.
    files::SetFullDiskFolderForTests(full);
    struct Case {
        const char* label;
        std::string folder;  // the output folder
        bool detection;      // a detection run's copy of the flagged source
        bool saved;
        std::wstring reason;
    };
    // The blocker case and the detection copy onto the existing full/s.png give the same reason; a
    // successful save leaves the reason empty.
    const Case cases[] = {
        {"the disk is full", ToUtf8(full), false, false, L"磁盘空间不足"},
        {"a file stands where the folder must be made", tmp.file("blocker/out"), false, false, L"已有同名文件"},
        {"a detection copy onto a file", ToUtf8(full), true, false, L"已有同名文件"},
        {"written", out(), false, true, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CImageProcessor p;
        ASSERT_TRUE(LoadAsResult(p, src, c.folder, "s.png"));
        // A detection copy is made from the source file, so its path is set here.
        p.sourcePath = FromUtf8(src);
        if (c.detection) {
            p.runType = RUN_DETECTION;
            p.needsProcessing = 1;
        }
        EXPECT_EQ(p.SaveResult(), c.saved);
        // Both sides are compared as UTF-8 so a mismatch prints readable text.
        EXPECT_EQ(ToUtf8(p.SaveFailReason()), ToUtf8(c.reason));
    }
    // Nothing was left beside the earlier file, which is as it was.
    EXPECT_EQ(FilesIn(ToUtf8(full)), (std::vector<std::string>{"s.png"}));
    EXPECT_EQ(testdata::ReadFileText(PathJoin(full, L"s.png")), "earlier");
    // Only the successful case added out and out/s.png; no failing case left a folder or a
    // temporary file.
    EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"blocker", "full", "full/s.png", "out", "out/s.png", "s.png"}));
}

// A page whose file is larger than the C library's buffer meets a full disk
// part way through: the write that cannot be made comes back short, and the
// save gives that reason as much as one that fails only at the final flush
// (the small page above).
TEST_F(ProcessorSave, AFullDiskPartWayThroughALargePageSaysWhy) {
    const std::wstring full = tmp.wfile(L"full");
    ASSERT_TRUE(files::CreateDirectory(full));
    struct EndFullDisk {
        ~EndFullDisk() { files::SetFullDiskFolderForTests(L""); }
    } endFullDisk;
    files::SetFullDiskFolderForTests(full);
    // A 600 x 400 colour page makes each encoded file large enough for the size check below.
    const Picture page = testimg::Pattern(600, 400, 3, 5);
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> write;
    };
    const Case cases[] = {
        {"page.jpg", [&](const std::string& path) { return testimg::WriteJpeg(path, page, 95); }},
        {"page.png", [&](const std::string& path) { return testimg::WritePng(path, page, 2, 8); }},
        {"page.tif", [&](const std::string& path) { return testimg::WriteTiff(path, {testimg::TiffPage(page, 8, 2, 1)}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = tmp.file(c.name);
        ASSERT_TRUE(c.write(src));
        // Keeps the case meaningful: a file small enough to fit the buffer would fail only at the
        // final flush and would not test this path.
        ASSERT_GT(fs::file_size(src), 64u * 1024u);
        CImageProcessor p;
        ASSERT_TRUE(LoadAsResult(p, src, ToUtf8(full), c.name));
        EXPECT_FALSE(p.SaveResult());
        EXPECT_EQ(ToUtf8(p.SaveFailReason()), "磁盘空间不足");
    }
    // The full folder stays empty, so a partly written page or temporary file is removed when the
    // write runs short.
    EXPECT_TRUE(FilesIn(ToUtf8(full)).empty());
}

// A processor that never loaded has no result, so each saver returns false.
TEST_F(ProcessorSave, SavesWithoutAResultWriteNothing) {
    CImageProcessor p;
    p.outputFolder = FromUtf8(out());
    p.outputName = L"x.jpg";
    EXPECT_FALSE(p.SaveGray8(p.outputFolder, p.outputName));
    EXPECT_FALSE(p.SaveColor24(p.outputFolder, p.outputName));
    EXPECT_FALSE(p.SaveResult());
    // Not even the output folder is made; FilesIn gives an empty list both for a missing folder
    // and for an empty one.
    EXPECT_TRUE(FilesIn(out()).empty());
}

TEST_F(ProcessorSave, ExplicitOutputPathMode) {
    const std::string src = tmp.file("s.png");
    ASSERT_TRUE(testimg::WritePng(src, testimg::Pattern(8, 8, 3, 10), 2, 8));
    CImageProcessor p;
    ASSERT_TRUE(LoadAsResult(p, src, out(), "ignored.png"));
    // In explicit-path mode the full path decides the output, and the folder and name given to the
    // run are not used.
    p.outputPathMode = OUTPUT_TO_EXPLICIT_PATH;
    p.explicitOutputPath = tmp.wfile(L"chosen.png");
    ASSERT_TRUE(p.SaveResult());
    EXPECT_TRUE(testimg::ReadPng(tmp.file("chosen.png")).ok);
    EXPECT_FALSE(fs::exists(out() + "/ignored.png"));
}

// ---- Detection copies ----

TEST_F(ProcessorSave, DetectionRunsCopyFlaggedSourcesByteForByte) {
    const std::string src = tmp.file("s.jpg");
    ASSERT_TRUE(testimg::WriteJpeg(src, testimg::Pattern(20, 20, 3, 11), 77));
    // Each flag state runs on a fresh processor, so the unflagged pass cannot see the copy from
    // the flagged one.
    for (const BYTE flagged : {BYTE{0}, BYTE{1}}) {
        SCOPED_TRACE(int(flagged));
        CImageProcessor p;
        // The run type is set before ProcessFile, so the run behaves as a detection run.
        p.runType = RUN_DETECTION;
        const std::wstring folder = FromUtf8(out() + "/a/b");
        const std::wstring name = L"s.jpg";
        ASSERT_TRUE(p.ReadFileBytes(FromUtf8(src).c_str()));
        // The nested folder out/a/b does not exist yet and must be made by the copy.
        ASSERT_TRUE(p.ProcessFile(FromUtf8(src), 0, &folder, &name, 0, 1));
        // Setting the flag after the run overrides whatever the detection decided, so both
        // branches are tested on the same file.
        p.needsProcessing = flagged;
        // An unflagged detection save still reports success while writing nothing.
        ASSERT_TRUE(p.SaveResult());
        const std::string copy = out() + "/a/b/s.jpg";
        ASSERT_EQ(fs::exists(copy), bool(flagged));
        if (flagged) {
            // cmp exits with success only when the two files are identical byte for byte, so any
            // re-encoding of the JPEG fails here.
            const auto r = testimg::RunCommand("cmp '" + src + "' '" + copy + "'");
            EXPECT_TRUE(r.ok) << r.output;
        }
    }
}

// ---- Comparison images ----

TEST_F(ProcessorSave, ComparisonImagesFollowRunTypeSettingsAndMarks) {
    // A grey and a colour source of the same size exercise the 8-bit and 24-bit comparison paths.
    const Picture grey = testimg::Pattern(29, 23, 1, 12);
    const Picture rgb = testimg::Pattern(29, 23, 3, 13);
    ASSERT_TRUE(testimg::WritePng(tmp.file("g.png"), grey, 0, 8));
    ASSERT_TRUE(testimg::WritePng(tmp.file("c.png"), rgb, 2, 8));

    struct Case {
        const char* label;
        const char* source;
        RunType runType;
        int compareimage;
        bool stains, borders, holes;  // rmstains/on, rmblackborder/on, bindhole/on
        BYTE stainMark, holeMark;     // the mark flags the two engines last ran with
        const char* expectedFrom;     // "stain", "hole" or nullptr
    };
    // Each row sets compareimage, the run type, the three step toggles and the two engines' mark
    // flags. expectedFrom names the engine whose copy must be written as the comparison image, or
    // nullptr when none may be written.
    const Case cases[] = {
        {"grey, stains, bit 1, run type 0", "g.png", 0, 2, true, false, false, 1, 0, "stain"},
        {"grey, borders, bit 1, run type 0", "g.png", 0, 2, false, true, false, 1, 0, "stain"},
        {"grey, run type 1", "g.png", 1, 2, true, false, false, 1, 0, nullptr},
        {"grey, bit 0 only", "g.png", 0, 1, true, false, false, 1, 0, nullptr},
        {"grey, neither step on", "g.png", 0, 2, false, false, true, 1, 1, nullptr},
        {"grey, no copy made", "g.png", 0, 2, true, false, false, 0, 0, nullptr},
        {"colour, stain mark", "c.png", 1, 0, true, false, true, 1, 1, "stain"},
        {"colour, stain mark but steps off", "c.png", 0, 7, false, false, true, 1, 1, "hole"},
        {"colour, hole mark", "c.png", 0, 4, false, false, true, 0, 1, "hole"},
        {"colour, hole mark, holes off", "c.png", 0, 4, false, false, false, 0, 1, nullptr},
        {"colour, no marks", "c.png", 0, 7, true, true, true, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the output folder so a comparison file left by the previous case cannot satisfy
        // this case's check.
        fs::remove_all(out());
        ProcessSetting::compareimage = c.compareimage;
        ProcessSetting::rmstains.on = c.stains;
        ProcessSetting::rmblackborder.on = c.borders;
        ProcessSetting::bindhole.on = c.holes;
        CImageProcessor p;
        p.runType = c.runType;
        ASSERT_TRUE(LoadAsResult(p, tmp.file(c.source), out(), "page.png"));
        const bool colour = p.colourImage != nullptr;
        // The engines are told the depth of the image they work on, matching whether the page
        // loaded in colour.
        const int bpp = colour ? 24 : 8;

        // The two engines run on the page as the pipeline runs them; the
        // page changes in between, so their copies differ.
        StainBorderParams stains;
        stains.page.grey = p.greyImage.get();
        stains.page.colour = p.colourImage.get();
        stains.page.width = p.width;
        stains.page.height = p.height;
        stains.page.bitsPerPixel = bpp;
        stains.threshold = 160;
        stains.stains = 1;
        stains.stainArea = 4.0f;
        stains.mark = c.stainMark;
        // The stain engine runs first, as in the pipeline. With its mark set it keeps a comparison
        // copy of the page.
        p.stainBorderRemover.Run(stains);
        (colour ? p.colourImage : p.greyImage)[0] ^= 0x55;
        BindHoleParams holes;
        holes.page.grey = p.greyImage.get();
        holes.page.colour = p.colourImage.get();
        holes.page.width = p.width;
        holes.page.height = p.height;
        holes.page.bitsPerPixel = bpp;
        holes.on = 1;
        holes.mark = c.holeMark;
        // The hole engine then runs on the changed page and keeps its own copy when its mark is
        // set.
        p.holeRemover.Run(holes);

        ASSERT_TRUE(p.SaveResult());
        // The comparison image sits beside the result, named after the output stem with a fixed
        // suffix.
        const std::string comparison = out() + "/page_对比.png";
        ASSERT_EQ(fs::exists(comparison), c.expectedFrom != nullptr);
        // The result itself is always written, whether or not a comparison image is.
        EXPECT_TRUE(fs::exists(out() + "/page.png"));
        if (c.expectedFrom) {
            const auto png = testimg::ReadPng(comparison);
            ASSERT_TRUE(png.ok);
            const BYTE* copy = std::string(c.expectedFrom) == "stain" ? p.stainBorderRemover.ComparisonCopy()
                                                                       : p.holeRemover.ComparisonCopy();
            ASSERT_NE(copy, nullptr);
            // The engines' copies are bottom-up buffers, so BufferAsRgb flips them before
            // comparing with the PNG reader's top-down rows.
            EXPECT_TRUE(SamePixels(png.rgb, BufferAsRgb(copy, p.width, p.height, bpp)));
        }
    }
}

// Links and FIFOs put at the next temporary names of the output folder (a
// folder shared with others): every save passes over them, writes through
// none, truncates none, waits on none, and puts its own file in place: a
// one-page JPEG, PNG and TIFF, one over an earlier result, and a three-page
// TIFF with its page folder. When every name a save may try is taken, it
// fails with its reason and leaves what stood at the output as it was.
TEST_F(ProcessorSave, NothingPlantedAtTheNextTemporaryNamesIsWrittenThroughOrWaitedOn) {
    // Links planted at temporary names point at this file outside the output folder; its content
    // must still be "keep" at the end.
    const std::wstring victim = tmp.wfile(L"outside.txt");
    ASSERT_TRUE(files::WriteAllAtomic(victim, "keep", 4));
    const Picture picture = testimg::Pattern(24, 16, 3, 8);
    const testimg::TiffPage page(testimg::Pattern(20, 12, 1, 9), 8, 1, 1);
    ASSERT_TRUE(testimg::WriteJpeg(tmp.file("a.jpg"), picture, 90));
    ASSERT_TRUE(testimg::WritePng(tmp.file("b.png"), picture, 2, 8));
    ASSERT_TRUE(testimg::WriteTiff(tmp.file("c.tif"), {page}));
    // A three-page TIFF exercises the multi-page save and its page folder.
    ASSERT_TRUE(testimg::WriteTiff(tmp.file("d.tif"), {page, page, page}));
    struct Writer {
        const char* name;
        bool replaces;  // an earlier result stands at the output
        int pages;
    };
    // JPEG, PNG and a one-page TIFF written fresh, JPEG written over an earlier result, and the
    // three-page TIFF.
    const Writer writers[] = {{"a.jpg", false, 1}, {"b.png", false, 1}, {"c.tif", false, 1},
                              {"a.jpg", true, 1},  {"d.tif", false, 3}};
    const std::wstring folder = FromUtf8(out());
    ASSERT_TRUE(files::CreateDirectory(folder));
    // Three plant kinds, two plant extents and five writers give 30 saves, all sharing the same
    // output folder.
    for (const auto kind : {testdata::PlantKind::SymLink, testdata::PlantKind::HardLink, testdata::PlantKind::Fifo}) {
        for (const bool everyName : {false, true}) {
            for (const Writer& w : writers) {
                SCOPED_TRACE(std::string(testdata::PlantKindName(kind)) + (everyName ? ", every name, " : ", ") +
                             w.name + (w.replaces ? " over an earlier result" : ""));
                const std::wstring result = PathJoin(folder, FromUtf8(w.name));
                if (w.replaces) {
                    ASSERT_TRUE(files::WriteAllAtomic(result, "old!", 4));
                }
                bool saved;
                std::wstring reason;
                {
                    // The plants live only in this block, so Changes and IsPlanted are checked
                    // while they still stand.
                    const testdata::PlantedAtTemporaryNames planted(folder, kind, victim, everyName ? 16 : 12,
                                                                    everyName ? 1 : 2);
                    ASSERT_EQ(planted.PlantError(), "");
                    CImageProcessor p;
                    const std::wstring source = tmp.wfile(FromUtf8(w.name));
                    const std::wstring name = FromUtf8(w.name);
                    // The three-page source goes through ReadFileBytes and ProcessFile; the
                    // one-page sources use LoadAsResult.
                    if (w.pages > 1) {
                        // The chain stops at the first failing step, and any failure leaves saved
                        // false.
                        saved = p.ReadFileBytes(source.c_str()) && p.ProcessFile(source, 0, &folder, &name, 0, 1) &&
                                p.SaveResult();
                    } else {
                        ASSERT_TRUE(LoadAsResult(p, ToUtf8(source), out(), w.name));
                        saved = p.SaveResult();
                    }
                    reason = p.SaveFailReason();
                    EXPECT_EQ(planted.Changes(), "");
                    EXPECT_FALSE(planted.IsPlanted(result)) << "what was planted was put in place";
                }
                // With every name taken the save must fail with the same-name reason, and the
                // output keeps "old!" or stays missing, for which ReadFileText returns
                // "<missing>".
                if (everyName) {
                    EXPECT_FALSE(saved);
                    EXPECT_EQ(ToUtf8(reason), "已有同名文件");
                    EXPECT_EQ(testdata::ReadFileText(result), w.replaces ? "old!" : "<missing>");
                } else {
                    EXPECT_TRUE(saved) << ToUtf8(reason);
                    EXPECT_TRUE(files::IsPlainFile(result));
                    // The written file must read with the expected page count: one for the single
                    // pages and three for d.tif.
                    EXPECT_EQ(PagesOf(ToUtf8(result)), w.pages);
                }
                // Removing the result leaves the folder empty when the save left nothing of its
                // own, which the next check relies on.
                files::Remove(result);
                // Nothing of the save's own is left: no page folder, no
                // temporary file.
                EXPECT_EQ(FilesIn(out()), std::vector<std::string>{});
            }
        }
    }
    // After all 30 saves, no link or FIFO has been written through to the outside file.
    EXPECT_EQ(testdata::ReadFileText(victim), "keep");
}
