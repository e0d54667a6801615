/*
 * Tests of the TIFF codec behind CRaster and CRasterTIF. Most tests write a picture through the
 * codec and read the result back two ways: through libtiff directly, with ReadTags and RawRows, to
 * check the tags and samples in the file, and through the codec's own decoder. Other tests build
 * files with libtiff through WriteRawTiff to reach decoder paths the writer never produces:
 * orientations, wide and packed samples, tiles, Lab, colour maps and extra samples. The helpers
 * share no state. Each test works in its own TempDir and reuses one file name across its cases, so
 * every case overwrites the previous file.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "image/ByteStream.h"
#include "image/Raster.h"
#include "image/RasterTIF.h"
#include "RasterTestUtil.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

using imgtest::At;
using imgtest::FillRandom;
using imgtest::SamePicture;

namespace {

// Converts each char to one wchar_t with no decoding, so paths made of ASCII characters come
// through unchanged.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Tags of one directory as libtiff reads them.
struct Tags {
    // A field keeps its default when TIFFGetField finds no such tag. Predictor starts at 1 (no
    // prediction), so a page written without the tag, such as a CCITT or JPEG one, still compares
    // equal to 1.
    std::uint16_t compression = 0, photometric = 0, predictor = 1, samples = 0, bits = 0;
    std::uint32_t rowsPerStrip = 0, subfile = 0;
    // Filled together from the two values of the PageNumber tag: this page's number, then the
    // total.
    std::uint16_t page = 0, pages = 0;
    std::string pageName;
    float xres = 0;
};

// Returns one Tags per directory, in chain order. The result is empty when libtiff cannot open the
// file, and reading stops at the first directory TIFFReadDirectory fails on.
std::vector<Tags> ReadTags(const std::string& path) {
    std::vector<Tags> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return out;
    // A do/while loop, because the first directory is already current after TIFFOpen and must be
    // read before advancing.
    do {
        Tags t;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
        TIFFGetField(tif, TIFFTAG_PREDICTOR, &t.predictor);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
        TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &t.subfile);
        // PageNumber holds two 16-bit values, so it takes two out-pointers.
        TIFFGetField(tif, TIFFTAG_PAGENUMBER, &t.page, &t.pages);
        char* name = nullptr;
        // The name buffer belongs to libtiff, so it is copied before the next directory replaces
        // it or TIFFClose frees it.
        if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name) t.pageName = name;
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xres);
        out.push_back(t);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return out;
}

// Writes a one-strip TIFF with libtiff directly; `rows` are the file rows
// from the top, `extra` sets further tags.
void WriteRawTiff(const std::string& path, std::uint32_t w, std::uint32_t h, int bits, int samples, int photometric,
                  const std::vector<std::vector<std::uint8_t>>& rows, const std::function<void(TIFF*)>& extra = {},
                  const char* mode = "w") {
    // The mode "w" writes in the host's byte order, while "wl" and "wb" force little- or
    // big-endian. An ASSERT in this void helper returns only from the helper, not from the calling
    // test.
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Setting RowsPerStrip to the full height makes the whole page one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    // The extra tags are set before the first scanline is written, because libtiff sets up the
    // strip and its codec at that first write.
    if (extra) extra(tif);
    // `rows` must hold at least h rows, each of at least TIFFScanlineSize bytes. Sample 0 is
    // passed because samples are interleaved.
    for (std::uint32_t y = 0; y < h; ++y)
        ASSERT_GE(TIFFWriteScanline(tif, const_cast<std::uint8_t*>(rows[y].data()), y, 0), 0);
    // Closing flushes the strip and writes the directory, so the file is complete only after this
    // call.
    TIFFClose(tif);
}

// Creates the page as a TIF-format raster and fills it with pixels from `seed`, so the same seed
// gives the same picture. With `grey`, MakeGreyRamp runs after the fill.
void MakeImage(CRaster& img, DWORD w, DWORD h, int bpp, bool grey, unsigned seed) {
    ASSERT_TRUE(img.Create(w, h, bpp, RASTER_FORMAT_TIF));
    FillRandom(img, seed);
    if (grey) img.MakeGreyRamp();
    if (bpp == 1) {
        // A 1-bit page is black and white in a TIFF file.
        img.SetPaletteEntry(0, 255, 255, 255);
        img.SetPaletteEntry(1, 0, 0, 0);
    }
}

}  // namespace

// The compression, photometric and predictor the writer picks when no compression is asked for,
// checked per depth in the file's tags and again after decoding.
TEST(TiffCodec, CompressionAndPhotometricFollowTheDepth) {
    testdata::TempDir dir;
    struct Case { const char* name; int bpp; bool grey; std::uint16_t compression, photometric, predictor; int tol; };
    const Case cases[] = {
        {"1-bit", 1, false, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 0},
        {"4-bit palette", 4, false, COMPRESSION_LZW, PHOTOMETRIC_PALETTE, 1, 0},
        {"8-bit grey", 8, true, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, PREDICTOR_HORIZONTAL, 0},
        {"8-bit palette", 8, false, COMPRESSION_LZW, PHOTOMETRIC_PALETTE, PREDICTOR_HORIZONTAL, 0},
        {"24-bit", 24, false, COMPRESSION_JPEG, PHOTOMETRIC_RGB, 1, -1},
    };
    for (const auto& c : cases) {
        CRaster img;
        MakeImage(img, 57, 41, c.bpp, c.grey, 3);
        // Replaces the random pixels with a gradient. The largest values are 56 * 4 = 224 and 40 *
        // 5 = 200, so no BYTE wraps around.
        if (c.bpp == 24) {
            // Smooth, so the JPEG compression keeps it close.
            for (DWORD y = 0; y < 41; ++y)
                for (DWORD x = 0; x < 57; ++x) img.SetColourAt(x, y, RGBQUAD{BYTE(x * 4), BYTE(y * 5), 128, 0});
            img.SetQuality(85);
        }
        img.SetDpiX(300);
        img.SetDpiY(300);
        const std::string path = dir.file("depth.tif");
        ASSERT_TRUE(img.Save(W(path), RASTER_FORMAT_TIF)) << c.name << ": " << img.GetLastError();
        const auto tags = ReadTags(path);
        ASSERT_EQ(tags.size(), 1u) << c.name;
        EXPECT_EQ(tags[0].compression, c.compression) << c.name;
        EXPECT_EQ(tags[0].photometric, c.photometric) << c.name;
        EXPECT_EQ(tags[0].predictor, c.predictor) << c.name;
        // A single saved page carries NewSubfileType 0, unlike appended pages, which carry
        // FILETYPE_PAGE.
        EXPECT_EQ(tags[0].subfile, 0u) << c.name;
        EXPECT_FLOAT_EQ(tags[0].xres, 300.0f);
        if (c.compression == COMPRESSION_JPEG) {
            // JPEG-compressed strips hold whole 8-row blocks, so the strip height chosen by the
            // writer must be a multiple of 8.
            EXPECT_EQ(tags[0].rowsPerStrip % 8, 0u);
        }

        CRaster back;
        ASSERT_TRUE(back.Load(W(path), RASTER_FORMAT_TIF)) << c.name << ": " << back.GetLastError();
        EXPECT_EQ(back.GetBitsPerPixel(), c.bpp) << c.name;
        EXPECT_TRUE(SamePicture(back, img, c.tol < 0 ? 12 : c.tol)) << c.name;
        // The decoder reports the compression it found in the file as the TIF format option.
        EXPECT_EQ(back.GetFormatOption(RASTER_FORMAT_TIF), c.compression) << c.name;
        EXPECT_EQ(back.GetDpiX(), 300);
    }
}

// Each compression the writer accepts is forced through SetFormatOption on a depth it fits. The
// decoded picture must match exactly and report the same compression.
TEST(TiffCodec, EveryWritableCompressionRoundTrips) {
    testdata::TempDir dir;
    struct Case { std::uint32_t compression; int bpp; bool grey; };
    const Case cases[] = {
        {COMPRESSION_NONE, 1, false}, {COMPRESSION_NONE, 8, false}, {COMPRESSION_NONE, 24, false},
        {COMPRESSION_CCITTFAX3, 1, false}, {COMPRESSION_CCITTFAX4, 1, false},
        {COMPRESSION_PACKBITS, 4, false}, {COMPRESSION_PACKBITS, 24, false},
        {COMPRESSION_LZW, 24, false}, {COMPRESSION_LZW, 1, false},
        {COMPRESSION_ADOBE_DEFLATE, 8, true}, {COMPRESSION_ADOBE_DEFLATE, 24, false},
        {COMPRESSION_DEFLATE, 8, false},
    };
    for (const auto& c : cases) {
        CRaster img;
        // The seed mixes compression and depth, so cases that share a compression still get
        // different pictures.
        MakeImage(img, 35, 23, c.bpp, c.grey, c.compression + c.bpp);
        if (c.bpp == 24) img.CreateAlphaPlane();
        // The picture is filled again after CreateAlphaPlane, so the grey ramp and the 1-bit
        // palette are set again just below.
        FillRandom(img, c.compression);
        if (c.grey) img.MakeGreyRamp();
        // Index 0 is black here, the reverse of MakeImage, so every 1-bit compression also runs
        // the writer's black-first path.
        if (c.bpp == 1) {
            img.SetPaletteEntry(0, 0, 0, 0);
            img.SetPaletteEntry(1, 255, 255, 255);
        }
        img.SetFormatOption(c.compression, RASTER_FORMAT_TIF);
        CMemStream mem;
        mem.Open();
        ASSERT_TRUE(img.Encode(&mem, RASTER_FORMAT_TIF)) << c.compression << "/" << c.bpp << ": " << img.GetLastError();
        CRaster back;
        // GetBuffer(false) together with Size gives the encoded bytes held in the memory stream.
        ASSERT_TRUE(back.DecodeFromMemory(mem.GetBuffer(false), DWORD(mem.Size()), RASTER_FORMAT_TIF))
            << c.compression << "/" << c.bpp << ": " << back.GetLastError();
        EXPECT_TRUE(SamePicture(back, img, 0, c.bpp == 24)) << c.compression << "/" << c.bpp;
        EXPECT_EQ(back.GetFormatOption(RASTER_FORMAT_TIF), c.compression);
    }
}

// CCITT Group 4 encodes only bilevel pages. An 8-bit grey page with it forced must fail with the
// writer's generic save error.
TEST(TiffCodec, CompressionThatDoesNotFitTheDepthFails) {
    CRaster img;
    MakeImage(img, 8, 8, 8, true, 1);
    img.SetFormatOption(COMPRESSION_CCITTFAX4, RASTER_FORMAT_TIF);
    CMemStream mem;
    mem.Open();
    EXPECT_FALSE(img.Encode(&mem, RASTER_FORMAT_TIF));
    EXPECT_STREQ(img.GetLastError(), "Error saving TIFF file");
}

// A black-first 1-bit page is stored min-is-white, yet it must look the same after decoding, and
// the encoder must not touch the caller's raster.
TEST(TiffCodec, BlackFirstOneBitPageKeepsItsAppearance) {
    CRaster img;
    MakeImage(img, 19, 7, 1, false, 8);
    img.SetPaletteEntry(0, 0, 0, 0);
    img.SetPaletteEntry(1, 255, 255, 255);
    // `before` is taken before encoding, as the copy to compare the pixel bits against afterwards.
    CRaster before(img, true);
    CMemStream mem;
    mem.Open();
    ASSERT_TRUE(img.Encode(&mem, RASTER_FORMAT_TIF)) << img.GetLastError();
    // Compares biSizeImage bytes, the whole pixel buffer of the 1-bit page.
    EXPECT_EQ(std::memcmp(img.GetBits(), before.GetBits(), before.GetHeader().biSizeImage), 0)
        << "the caller's pixels are not inverted";
    EXPECT_EQ(img.GetPaletteEntry(0).rgbRed, 0);
    CRaster back;
    ASSERT_TRUE(back.DecodeFromMemory(mem.GetBuffer(false), DWORD(mem.Size()), RASTER_FORMAT_TIF));
    EXPECT_TRUE(SamePicture(back, img));
    // The decoded palette has white at index 0, yet SamePicture holds, so the comparison is by
    // appearance rather than by index.
    EXPECT_EQ(back.GetPaletteEntry(0).rgbRed, 255) << "white is zero in the file";
}

// Three pages of 1, 8 and 24 bits are appended to one file through a single CRasterTIF. Each page
// must keep its depth, its resolution and its picture.
TEST(TiffCodec, AppendingPagesOfMixedDepths) {
    testdata::TempDir dir;
    const std::string path = dir.file("multi.tif");
    CRaster pages[3];
    MakeImage(pages[0], 40, 30, 1, false, 1);
    MakeImage(pages[1], 31, 33, 8, true, 2);
    MakeImage(pages[2], 20, 10, 24, false, 3);
    // Without this option the 24-bit page would be written as JPEG, as the first test shows.
    pages[2].SetFormatOption(COMPRESSION_LZW, RASTER_FORMAT_TIF);  // lossless, to compare exactly
    const int dpi[3] = {200, 300, 400};
    // The assembly: each page file loaded into the same codec object, which
    // keeps its handle between the appends.
    std::FILE* out = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    {
        // The block scope destroys the stream and the codec before fclose below, so both are gone
        // before the file is closed.
        CFileStream stream(out);
        CRasterTIF assembly;
        for (int i = 0; i < 3; ++i) {
            pages[i].SetDpiX(dpi[i]);
            pages[i].SetDpiY(dpi[i]);
            const std::string page = dir.file("p" + std::to_string(i) + ".tif");
            ASSERT_TRUE(pages[i].Save(W(page), RASTER_FORMAT_TIF)) << pages[i].GetLastError();
            ASSERT_TRUE(assembly.Load(W(page), RASTER_FORMAT_TIF)) << assembly.GetLastError();
            // The argument true asks for an append. PagesWritten counts the pages this codec
            // object has put into the stream so far.
            ASSERT_TRUE(assembly.Encode(&stream, true)) << i << ": " << assembly.GetLastError();
            EXPECT_EQ(assembly.PagesWritten(), i + 1);
        }
    }
    std::fclose(out);
    const auto tags = ReadTags(path);
    ASSERT_EQ(tags.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Every appended page is marked FILETYPE_PAGE. Its PageNumber total equals its own number,
        // the count when it was written, not the final 3, and it is named "Page N".
        EXPECT_EQ(tags[i].subfile, std::uint32_t(FILETYPE_PAGE));
        EXPECT_EQ(tags[i].page, i + 1);
        EXPECT_EQ(tags[i].pages, i + 1);
        EXPECT_EQ(tags[i].pageName, "Page " + std::to_string(i + 1));
        CRaster back;
        // SelectFrame before Load chooses the directory to decode, counted from 0.
        back.SelectFrame(i);
        ASSERT_TRUE(back.Load(W(path), RASTER_FORMAT_TIF)) << i << ": " << back.GetLastError();
        EXPECT_EQ(back.GetFrameCount(), 3);
        EXPECT_EQ(back.GetBitsPerPixel(), pages[i].GetBitsPerPixel());
        EXPECT_EQ(back.GetDpiX(), dpi[i]);
        EXPECT_TRUE(SamePicture(back, pages[i])) << i;
    }
    CRaster beyond;
    // Frame 3 is past the three pages: the load fails, yet the frame count is still reported as 3.
    beyond.SelectFrame(3);
    EXPECT_FALSE(beyond.Load(W(path), RASTER_FORMAT_TIF));
    EXPECT_STREQ(beyond.GetLastError(), "Error: page not present in TIFF file");
    EXPECT_EQ(beyond.GetFrameCount(), 3);
}

// Three decoder paths on striped grey pages: the eight orientations, the resolution units, and the
// scaling of colour maps.
TEST(TiffCodec, OrientationResolutionAndPaletteTagsOnTheStripRoad) {
    testdata::TempDir dir;
    // 3 x 2 grey page: values 10 20 30 / 40 50 60 from the top.
    const std::vector<std::vector<std::uint8_t>> rows = {{10, 20, 30}, {40, 50, 60}};
    struct Case { int orientation; DWORD w; std::vector<std::uint8_t> topRow; };
    // Orientations 5 to 8 swap rows and columns, so the width becomes the file's 2 rows. For
    // example, orientation 3 turns the page half round, so the top row is the file's bottom row
    // reversed: 60 50 40.
    const Case cases[] = {
        {1, 3, {10, 20, 30}}, {2, 3, {30, 20, 10}}, {3, 3, {60, 50, 40}}, {4, 3, {40, 50, 60}},
        {5, 2, {10, 40}}, {6, 2, {40, 10}}, {7, 2, {60, 30}}, {8, 2, {30, 60}},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("o.tif");
        WriteRawTiff(path, 3, 2, 8, 1, PHOTOMETRIC_MINISBLACK, rows,
                     [&](TIFF* t) { TIFFSetField(t, TIFFTAG_ORIENTATION, c.orientation); });
        CRaster img;
        ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF)) << img.GetLastError();
        ASSERT_EQ(img.GetWidth(), c.w) << c.orientation;
        for (DWORD x = 0; x < c.w; ++x) EXPECT_EQ(At(img, x, 0).rgbRed, c.topRow[x]) << c.orientation << " x " << x;
    }

    struct Res { int unit; float value; bool set; int dpi; };
    // 118.11 pixels per centimetre times 2.54 is 299.9994, which comes out as 300 dpi. A file with
    // no resolution tags reports 96.
    const Res res[] = {{RESUNIT_CENTIMETER, 118.11f, true, 300}, {RESUNIT_INCH, 600, true, 600}, {RESUNIT_INCH, 0, false, 96}};
    for (const auto& r : res) {
        const std::string path = dir.file("r.tif");
        WriteRawTiff(path, 3, 2, 8, 1, PHOTOMETRIC_MINISBLACK, rows, [&](TIFF* t) {
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, r.unit);
            if (r.set) {
                TIFFSetField(t, TIFFTAG_XRESOLUTION, r.value);
                TIFFSetField(t, TIFFTAG_YRESOLUTION, r.value);
            }
        });
        CRaster img, header;
        ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF));
        EXPECT_EQ(img.GetDpiX(), r.dpi);
        // The third argument true loads the header only: the resolution and width are set, but the
        // raster holds no valid pixels.
        ASSERT_TRUE(header.Load(W(path), RASTER_FORMAT_TIF, true));
        EXPECT_EQ(header.GetDpiY(), r.dpi);
        EXPECT_FALSE(header.IsValid());
        EXPECT_EQ(header.GetWidth(), 3u);
    }

    // A colour map holding only values up to 255 is taken unscaled; one with
    // 16-bit values is scaled by 255 / 65535.
    for (bool wide : {false, true}) {
        // The colour map is three tables of 256 entries, red then green then blue. Only entry 1 is
        // set, and the pixel at (0, 0) uses index 1.
        std::vector<std::uint16_t> map(3 * 256, 0);
        map[1] = wide ? 65535 : 200;
        map[256 + 1] = wide ? 32768 : 100;
        map[512 + 1] = wide ? 257 : 7;
        const std::string path = dir.file("p.tif");
        WriteRawTiff(path, 3, 2, 8, 1, PHOTOMETRIC_PALETTE, {{1, 0, 0}, {0, 0, 1}},
                     [&](TIFF* t) { TIFFSetField(t, TIFFTAG_COLORMAP, &map[0], &map[256], &map[512]); });
        CRaster img;
        ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF));
        const RGBQUAD c = At(img, 0, 0);
        // In the wide case, 65535 * 255 / 65535 = 255, 32768 gives 127.50 and is expected as 127,
        // and 257 gives exactly 1.
        EXPECT_EQ(c.rgbRed, wide ? 255 : 200);
        EXPECT_EQ(c.rgbGreen, wide ? 127 : 100);
        EXPECT_EQ(c.rgbBlue, wide ? 1 : 7);
    }
}

TEST(TiffCodec, SixteenBitGreyKeepsItsBrightestBit) {
    testdata::TempDir dir;
    const std::string path = dir.file("g16.tif");
    // Each 16-bit value is stored as two bytes, the low byte first.
    auto row = [](std::initializer_list<std::uint16_t> v) {
        std::vector<std::uint8_t> r;
        for (auto x : v) {
            r.push_back(std::uint8_t(x));
            r.push_back(std::uint8_t(x >> 8));
        }
        return r;
    };
    // The brightest value of the page is 0x0FFF: every row shifts by 4.
    WriteRawTiff(path, 3, 3, 16, 1, PHOTOMETRIC_MINISBLACK,
                 {row({0x0FFF, 0x0100, 0}), row({0x0010, 0x0020, 0x0030}), row({0x00F0, 0x0800, 0x0001})});
    CRaster img;
    ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF)) << img.GetLastError();
    const std::uint16_t values[3][3] = {{0x0FFF, 0x0100, 0}, {0x0010, 0x0020, 0x0030}, {0x00F0, 0x0800, 0x0001}};
    for (DWORD y = 0; y < 3; ++y)
        for (DWORD x = 0; x < 3; ++x) EXPECT_EQ(At(img, x, y).rgbRed, values[y][x] >> 4) << x << "," << y;
}

// Grey samples wider than 8 bits keep their top 8 bits. Samples of whole
// bytes reach the decoder in host order, whatever the file's byte order;
// other sizes are packed most significant bit first.
TEST(TiffCodec, WideSamplesKeepTheirTopEightBits) {
    testdata::TempDir dir;
    // Builds 24-bit samples in the host's byte order, low byte first on a little-endian host and
    // the reverse otherwise.
    auto host24 = [](std::initializer_list<std::uint32_t> values) {
        std::vector<std::uint8_t> r;
        for (std::uint32_t v : values) {
            const std::uint8_t b[3] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16)};
            if constexpr (std::endian::native == std::endian::little) r.insert(r.end(), b, b + 3);
            else r.insert(r.end(), {b[2], b[1], b[0]});
        }
        return r;
    };
    struct Case { int bits; std::vector<std::uint8_t> row; };
    const Case cases[] = {
        {24, host24({0x123456, 0xABCDEF, 0x00FF00})},
        // 12 bits: 0x123, 0xABC, 0x00F packed as 12 3A BC 00 F0.
        {12, {0x12, 0x3A, 0xBC, 0x00, 0xF0}},
    };
    // The top 8 bits of each sample: 0x123456, 0xABCDEF and 0x00FF00 give 0x12, 0xAB and 0x00, and
    // so do 0x123, 0xABC and 0x00F at 12 bits.
    const BYTE want[] = {0x12, 0xAB, 0x00};
    for (const auto& c : cases)
        for (const char* mode : {"wl", "wb"}) {
            const std::string path = dir.file("wide.tif");
            WriteRawTiff(path, 3, 1, c.bits, 1, PHOTOMETRIC_MINISBLACK, {c.row}, {}, mode);
            CRaster img;
            ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF)) << c.bits << " " << mode << ": " << img.GetLastError();
            ASSERT_EQ(img.GetBitsPerPixel(), 8);
            for (DWORD x = 0; x < 3; ++x)
                EXPECT_EQ(At(img, x, 0).rgbRed, want[x]) << c.bits << " bits, " << mode << ", x " << x;
        }
}

// Tiled 16-bit grey pages keep the high byte of each sample (the page-wide
// range of striped pages does not apply); the right-hand tile is cut to the
// page.
TEST(TiffCodec, TiledSixteenBitGreyKeepsTheHighByte) {
    testdata::TempDir dir;
    const std::string path = dir.file("tiled16.tif");
    // With a width of 20 and tiles of 16, there are two tile columns. Only x 16 to 19 of the
    // second tile, and rows 0 to 2 of each tile, lie inside the page.
    const std::uint32_t w = 20, h = 3, tile = 16;
    // Small values: a range rule would shift them by 5 instead of 8.
    auto value = [](std::uint32_t x, std::uint32_t y) { return std::uint16_t((x + 7 * y) * 0x55 + 0x0F); };
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
    for (std::uint32_t tx = 0; tx < w; tx += tile) {
        // Tile space outside the page is filled with 0xFFFF, so a decoder that did not cut the
        // tile would show 0xFF there.
        std::vector<std::uint16_t> buf(tile * tile, 0xFFFF);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = tx; x < std::min(w, tx + tile); ++x) buf[y * tile + (x - tx)] = value(x, y);
        // Writes the tile whose top-left corner is at (tx, 0), for sample 0 of a single plane.
        ASSERT_GE(TIFFWriteTile(tif, buf.data(), tx, 0, 0, 0), 0);
    }
    TIFFClose(tif);
    CRaster img;
    ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF)) << img.GetLastError();
    ASSERT_EQ(img.GetWidth(), w);
    ASSERT_EQ(img.GetBitsPerPixel(), 8);
    // By hand: (19 + 14) * 0x55 + 0x0F = 0x0B04 at the bottom-right corner.
    EXPECT_EQ(At(img, 19, 2).rgbRed, 0x0B);
    // value(0, 0) is 0x0F, whose high byte is 0.
    EXPECT_EQ(At(img, 0, 0).rgbRed, 0x00);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(At(img, x, y).rgbRed, value(x, y) >> 8) << x << "," << y;
}

// Damaged pixel data must make the decode fail with a non-empty error and no valid raster. A
// header pointing at a directory far past the end must fail while opening.
TEST(TiffCodec, UnreadableStripsAndBrokenFilesFail) {
    CRaster img;
    MakeImage(img, 64, 64, 8, true, 4);
    for (std::uint32_t compression : {std::uint32_t(COMPRESSION_NONE), std::uint32_t(COMPRESSION_LZW)}) {
        img.SetFormatOption(compression, RASTER_FORMAT_TIF);
        CMemStream mem;
        mem.Open();
        ASSERT_TRUE(img.Encode(&mem, RASTER_FORMAT_TIF));
        // A copy of the encoded file that can be damaged.
        std::vector<std::uint8_t> bytes(mem.GetBuffer(false), mem.GetBuffer(false) + mem.Size());
        // libtiff writes the directory after the pixel data: damage the
        // strip bytes in place so the directory still reads.
        const std::uint32_t dirOffset = le::Get32(&bytes[4]);
        // The 64 x 64 page puts a large block of pixel data before the directory, so the offset
        // must lie well past 100.
        ASSERT_GT(dirOffset, 100u);
        std::vector<std::uint8_t> broken = bytes;
        if (compression == COMPRESSION_NONE) {
            // Cut the file: the strip ends beyond it.
            broken.resize(8 + (dirOffset - 8) / 2);
            // Keep a valid directory at the end.
            broken.insert(broken.end(), bytes.begin() + dirOffset, bytes.end());
            // The same value as the cut length: the directory now starts where the cut pixel data
            // ends.
            const std::uint32_t newOffset = 8 + (dirOffset - 8) / 2;
            // Writes the new directory offset into the header, low byte first.
            broken[4] = BYTE(newOffset);
            broken[5] = BYTE(newOffset >> 8);
            broken[6] = BYTE(newOffset >> 16);
            broken[7] = BYTE(newOffset >> 24);
        } else {
            // Overwrites each strip byte with a value that depends on its position, while the
            // directory and its strip offsets stay unchanged.
            for (std::uint32_t i = 8; i < dirOffset; ++i) broken[i] = BYTE(0xFF - i);
        }
        CRaster back;
        EXPECT_FALSE(back.DecodeFromMemory(broken.data(), DWORD(broken.size()), RASTER_FORMAT_TIF)) << compression;
        EXPECT_FALSE(back.IsValid()) << compression;
        EXPECT_STRNE(back.GetLastError(), "") << compression;
    }
    // An "II" header with 42, and then a first-directory offset of 0x7FFFFFFF, far past the 11
    // bytes given.
    const std::uint8_t junk[] = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    CRaster back;
    EXPECT_FALSE(back.DecodeFromMemory(junk, sizeof junk, RASTER_FORMAT_TIF));
    EXPECT_STREQ(back.GetLastError(), "Error encountered while opening TIFF file");
}

TEST(TiffCodec, LabPagesBecomeRgb) {
    testdata::TempDir dir;
    const std::string path = dir.file("lab.tif");
    // L*, a*, b* bytes: white, black, a strong red-ish a*, a blue-ish b*.
    WriteRawTiff(path, 4, 1, 8, 3, PHOTOMETRIC_CIELAB, {{255, 0, 0, 0, 0, 0, 140, 100, 0, 140, 0, BYTE(-100)}});
    CRaster img;
    ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF)) << img.GetLastError();
    ASSERT_EQ(img.GetBitsPerPixel(), 24);
    const RGBQUAD white = At(img, 0, 0), black = At(img, 1, 0), red = At(img, 2, 0), blue = At(img, 3, 0);
    EXPECT_GE(std::min({white.rgbRed, white.rgbGreen, white.rgbBlue}), 254);
    // The conversion has no linear segment for small L*: black comes out as 8.
    EXPECT_LE(std::max({black.rgbRed, black.rgbGreen, black.rgbBlue}), 10);
    // A positive a* must come out with much more red than green, and a negative b* with much more
    // blue than red.
    EXPECT_GT(red.rgbRed, red.rgbGreen + 100);
    EXPECT_GT(blue.rgbBlue, blue.rgbRed + 100);
}

TEST(TiffCodec, GreyWithAlphaOfSmallSamplesKeepsOneBytePerPixel) {
    testdata::TempDir dir;
    // Two samples of 1 and of 4 bits: grey value and alpha per pixel. Only
    // 8-bit samples keep an alpha plane; the grey values must come through.
    struct Case { int bits; std::vector<std::uint8_t> row; std::vector<BYTE> grey; };
    const Case cases[] = {
        // 1 bit: pixels (1,0) (0,1) (1,1) (0,0) (1,0) -> 10 01 11 00 | 10 000000
        {1, {0x9C, 0x80}, {255, 0, 255, 0, 255}},
        // 4 bits: pixels (15,0) (0,9) (5,15)
        {4, {0xF0, 0x09, 0x5F}, {255, 0, 85}},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("ga.tif");
        const auto w = static_cast<std::uint32_t>(c.grey.size());
        // Two samples per pixel, the second declared as unassociated alpha through ExtraSamples.
        WriteRawTiff(path, w, 1, c.bits, 2, PHOTOMETRIC_MINISBLACK, {c.row}, [](TIFF* tif) {
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        });
        CRaster img;
        ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF)) << c.bits << ": " << img.GetLastError();
        ASSERT_EQ(img.GetBitsPerPixel(), 8) << c.bits;
        // 4-bit grey values are scaled by 17 to reach 8 bits: 15 gives 255 and 5 gives 85.
        for (DWORD x = 0; x < w; ++x) EXPECT_EQ(At(img, x, 0).rgbRed, c.grey[x]) << c.bits << " bits, x " << x;
    }
}

// Losing the last bytes of a single-page file still yields the page, but both a full decode and a
// header-only decode must report the cut chain.
TEST(TiffCodec, APageWhoseNextDirectoryLinkIsCutStillCountsAsOnePage) {
    CRaster img;
    MakeImage(img, 40, 30, 8, true, 9);
    img.SetFormatOption(COMPRESSION_NONE, RASTER_FORMAT_TIF);
    CMemStream mem;
    mem.Open();
    ASSERT_TRUE(img.Encode(&mem, RASTER_FORMAT_TIF));
    std::vector<std::uint8_t> bytes(mem.GetBuffer(false), mem.GetBuffer(false) + mem.Size());
    // The directory is the last thing written: cut its next-directory link.
    const std::uint32_t dirOffset = le::Get32(&bytes[4]);
    // The directory starts with a 16-bit entry count; each entry takes 12 bytes, and the 4-byte
    // next-directory offset follows them.
    const std::uint32_t entries = le::Get16(&bytes[dirOffset]);
    const std::size_t link = dirOffset + 2 + 12 * entries;
    ASSERT_LE(link + 4, bytes.size());
    // Keeps one byte of the 4-byte link, so the link is cut.
    bytes.resize(link + 1);
    CRaster back;
    ASSERT_TRUE(back.DecodeFromMemory(bytes.data(), DWORD(bytes.size()), RASTER_FORMAT_TIF)) << back.GetLastError();
    EXPECT_EQ(back.GetFrameCount(), 1);
    EXPECT_TRUE(back.IsFrameChainCut()) << "the page decodes, and the cut is reported";
    EXPECT_TRUE(SamePicture(back, img, 0));
    CRaster head;
    // A memory stream over the cut bytes, used for the header-only decode through Decode.
    CMemStream s(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(head.Decode(&s, RASTER_FORMAT_TIF, true)) << head.GetLastError();
    EXPECT_EQ(head.GetFrameCount(), 1);
    EXPECT_TRUE(head.IsFrameChainCut());
}

// A multi-page file cut short: the pages before the cut still decode, the
// count covers only them, and the decode says the chain is cut. Whole files,
// of one page or three, are not.
TEST(TiffCodec, AMultiPageFileCutShortReportsItsCutChain) {
    testdata::TempDir dir;
    const testimg::Picture g = testimg::Pattern(64, 64, 1, 3);
    const testimg::TiffPage page{g, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE};
    struct Case { int pages; double share; int count; bool cut; };
    // `share` is the part of the file kept. Keeping 0.9 of three pages leaves two readable pages
    // and 0.5 leaves one, while whole files, of three pages or one, report no cut.
    const Case cases[] = {{3, 1.0, 3, false}, {3, 0.9, 2, true}, {3, 0.5, 1, true}, {1, 1.0, 1, false}};
    for (const auto& c : cases) {
        const std::string path = dir.file("pages.tif");
        ASSERT_TRUE(testimg::WriteTiff(path, std::vector<testimg::TiffPage>(std::size_t(c.pages), page)));
        ASSERT_TRUE(testimg::TruncateFile(path, c.share));
        // Loads each page expected to survive, and each must report the same count and cut state.
        for (int frame = 0; frame < c.count; ++frame) {
            CRaster img;
            img.SelectFrame(frame);
            ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF)) << c.pages << " pages, " << c.share << ": " << img.GetLastError();
            EXPECT_EQ(img.GetFrameCount(), c.count) << c.pages << " pages, " << c.share;
            EXPECT_EQ(img.IsFrameChainCut(), c.cut) << c.pages << " pages, " << c.share << ", frame " << frame;
        }
    }
}

TEST(TiffCodec, PagesOfMoreThanFourSamplesOf64BitsAreRefusedBeforeAllocating) {
    testdata::TempDir dir;
    struct Case { int bits, samples; bool loads; };
    // 64 x 4 and 32 x 8 are both 256 bits per pixel and load. 64 x 5 = 320 and 16 x 257 = 4112
    // bits per pixel are refused.
    const Case cases[] = {{64, 4, true}, {32, 8, true}, {64, 5, false}, {16, 257, false}};
    for (const auto& c : cases) {
        const std::string path = dir.file("wide.tif");
        const std::uint32_t w = 3;
        // The bytes in one row, for example 3 * 5 * 64 / 8 = 120 for the 64 x 5 case.
        const std::size_t rowBytes = std::size_t(w) * c.samples * c.bits / 8;
        WriteRawTiff(path, w, 2, c.bits, c.samples, PHOTOMETRIC_MINISBLACK,
                     {std::vector<std::uint8_t>(rowBytes, 0x80), std::vector<std::uint8_t>(rowBytes, 0x40)});
        CRaster img;
        EXPECT_EQ(img.Load(W(path), RASTER_FORMAT_TIF), c.loads) << c.samples << " x " << c.bits << ": " << img.GetLastError();
        if (!c.loads) {
            // The refusal reports the allocation error, and it comes before any buffer of that
            // size is made.
            EXPECT_STREQ(img.GetLastError(), "CRasterTIF can't allocate memory");
        }
    }
}

namespace {

// The samples of every row of page `page` as libtiff reads them (the
// file's bytes, decompressed), from the top.
std::vector<std::vector<std::uint8_t>> RawRows(const std::string& path, int page) {
    std::vector<std::vector<std::uint8_t>> rows;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // An empty result means the file did not open or the page is missing. Reading stops at the
    // first row that fails, so the caller then sees fewer than h rows.
    if (!tif) return rows;
    if (TIFFSetDirectory(tif, tdir_t(page))) {
        std::uint32_t h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        for (std::uint32_t y = 0; y < h; ++y) {
            // Each row buffer is as large as libtiff says one scanline of this directory is.
            std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize(tif)));
            if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
            rows.push_back(std::move(row));
        }
    }
    TIFFClose(tif);
    return rows;
}

// The image's samples as a TIFF row holds them: grey and alpha, or red,
// green, blue and alpha.
std::vector<std::uint8_t> SamplesOf(const CRaster& img, DWORD y) {
    std::vector<std::uint8_t> row;
    for (DWORD x = 0; x < img.GetWidth(); ++x) {
        const RGBQUAD c = At(img, x, y);
        if (img.GetBitsPerPixel() == 24) {
            row.insert(row.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
        } else {
            // 8-bit pages take the grey sample straight from the pixel bits. Rows there are
            // addressed from the bottom, so top row y is GetHeight() - 1 - y.
            row.push_back(img.GetBits(img.GetHeight() - 1 - y)[x]);
        }
        // The alpha sample follows each pixel's grey or colour samples.
        row.push_back(imgtest::AlphaAt(img, x, y));
    }
    return row;
}

}  // namespace

// A page with an alpha plane is written with its alpha sample said to be
// one (ExtraSamples), as it is: premultiplied into the colours (associated:
// what libtiff's RGBA reader gives a colour page, and how libtiff reads a
// page that does not say) or not (unassociated: a PNG's, a grey page's whose
// file said so). Grey and colour, made here and read from TIFF files of
// either kind and from a PNG file, written as a single page (uncompressed,
// LZW, the writer's own choice) and appended as pages of one file: libtiff's
// tiffinfo reads every page without a warning, the file holds the image's
// samples unchanged, and our decoder reads back what it read before (a
// PNG's colours excepted: a TIFF reader premultiplies them).
TEST(TiffCodec, PagesWithAlphaAreWrittenWithTheirAlphaSample) {
    testdata::TempDir dir;
    const DWORD w = 13, h = 7;
    // Negative markers, kept apart from the EXTRASAMPLE values that `extra` otherwise holds.
    constexpr int kMadeHere = -1, kPng = -2;
    struct Source {
        const char* name;
        int samples;
        int extra;  // the source file's kind of alpha, or where the picture comes from
        // Whether the written file is expected to declare unassociated alpha.
        bool unassociated;
    };
    const Source sources[] = {
        {"grey and alpha made here", 2, kMadeHere, false},
        {"colour and alpha made here", 4, kMadeHere, false},
        {"grey and unassociated alpha from a TIFF", 2, EXTRASAMPLE_UNASSALPHA, true},
        {"grey and associated alpha from a TIFF", 2, EXTRASAMPLE_ASSOCALPHA, false},
        {"colour and unassociated alpha from a TIFF", 4, EXTRASAMPLE_UNASSALPHA, false},
        {"colour and associated alpha from a TIFF", 4, EXTRASAMPLE_ASSOCALPHA, false},
        {"colour and alpha from a PNG", 4, kPng, true},
        {"grey and alpha from a PNG", 2, kPng, true},
    };
    unsigned seed = 40;
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        CRaster image;
        if (s.extra == kPng) {
            const std::string source = dir.file("source.png");
            ASSERT_TRUE(testimg::WritePng(source, testimg::Pattern(int(w), int(h), s.samples, seed++),
                                          s.samples == 2 ? 4 : 6, 8));
            ASSERT_TRUE(image.Load(W(source), RASTER_FORMAT_PNG)) << image.GetLastError();
        } else if (s.extra == kMadeHere) {
            MakeImage(image, w, h, s.samples == 2 ? 8 : 24, s.samples == 2, seed++);
            ASSERT_TRUE(image.CreateAlphaPlane());
            FillRandom(image, seed++);
            if (s.samples == 2) image.MakeGreyRamp();
        } else {
            // h rows, each of w pixels times `samples` random bytes, used as the source TIFF's
            // samples including alpha.
            std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(std::size_t(w) * s.samples));
            std::mt19937 random(seed++);
            for (auto& row : rows)
                for (auto& v : row) v = std::uint8_t(random());
            const std::string source = dir.file("source.tif");
            WriteRawTiff(source, w, h, 8, s.samples, s.samples == 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB,
                         rows, [&](TIFF* tif) {
                             const std::uint16_t extra[] = {std::uint16_t(s.extra)};
                             TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
                         });
            ASSERT_TRUE(image.Load(W(source), RASTER_FORMAT_TIF)) << image.GetLastError();
        }
        ASSERT_TRUE(image.HasAlphaPlane());
        // How tiffinfo is expected to describe the ExtraSamples of each written page.
        const std::string kind = s.unassociated ? "1<unassoc-alpha>" : "1<assoc-alpha>";
        // A reader premultiplies unassociated colours: grey pages are read
        // as they are.
        const bool readsAsItIs = !s.unassociated || s.samples == 2;

        struct Write {
            const char* name;
            DWORD compression;  // 0: the writer's choice
            int pages;
        };
        for (const Write& write : {Write{"uncompressed", COMPRESSION_NONE, 1}, Write{"LZW", COMPRESSION_LZW, 1},
                                   Write{"the writer's choice", 0, 1}, Write{"two pages appended", COMPRESSION_LZW, 2}}) {
            SCOPED_TRACE(write.name);
            // A value of 0 leaves the compression to the writer; the other values force it.
            image.SetFormatOption(write.compression, RASTER_FORMAT_TIF);
            const std::string path = dir.file("written.tif");
            if (write.pages == 1) {
                ASSERT_TRUE(image.Save(W(path), RASTER_FORMAT_TIF)) << image.GetLastError();
            } else {
                std::FILE* fp = std::fopen(path.c_str(), "w+b");
                ASSERT_NE(fp, nullptr);
                {
                    CFileStream stream(fp);
                    CRasterTIF writer;
                    for (int p = 0; p < write.pages; ++p) {
                        // The same image is copied into the codec before each append, so both
                        // pages hold the same samples.
                        writer.CopyFrom(image);
                        ASSERT_TRUE(writer.Encode(&stream, true)) << writer.GetLastError();
                    }
                }
                // fclose must succeed for the appended file to count as written.
                ASSERT_EQ(std::fclose(fp), 0);
            }
            const testimg::TiffinfoReport info = testimg::Tiffinfo(path);
            EXPECT_TRUE(info.clean) << info.output;
            EXPECT_EQ(info.extraSamples, std::vector<std::string>(std::size_t(write.pages), kind)) << info.output;
            // The writer's own choice counts as lossless only for grey pages. Colour pages then go
            // to JPEG, so their samples and pixels are not compared.
            const bool lossless = write.compression != 0 || s.samples == 2;
            for (int p = 0; p < write.pages; ++p) {
                SCOPED_TRACE("page " + std::to_string(p + 1));
                if (lossless) {
                    const auto rows = RawRows(path, p);
                    ASSERT_EQ(rows.size(), h);
                    // The file's decompressed samples must equal the image's, with alpha as stored
                    // and not premultiplied.
                    for (DWORD y = 0; y < h; ++y) EXPECT_EQ(rows[y], SamplesOf(image, y)) << "row " << y;
                }
                CRaster back;
                back.SelectFrame(p);
                ASSERT_TRUE(back.Load(W(path), RASTER_FORMAT_TIF)) << back.GetLastError();
                ASSERT_TRUE(back.HasAlphaPlane());
                EXPECT_EQ(back.GetWidth(), w);
                // Pixels are compared exactly, with alpha, only when the write was lossless and a
                // reader would not premultiply the colours.
                if (lossless && readsAsItIs) {
                    EXPECT_TRUE(SamePicture(back, image, 0, true));
                }
            }
        }
    }
}
