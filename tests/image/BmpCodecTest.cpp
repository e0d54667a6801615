/*
 * Checks CRaster's BMP codec and its format dispatch against BMP bytes built field by field with
 * BmpBuilder. The tests cover round trips at every depth through memory and files, each
 * info-header size with and without the 14-byte file header, top-down rows, 16- and 32-bit pixels
 * with and without bit masks, RLE8 and RLE4, and hostile files that must fail with an error text
 * and a DecodeFailure reason. They also cover clipping of runs, clamping of the image-size field,
 * refused writes and the dispatch's error texts. A CRaster may be reused for several decodes
 * inside one test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "image/ByteStream.h"
#include "image/Raster.h"
#include "RasterTestUtil.h"
#include "support/TempDir.h"

using imgtest::At;
using imgtest::BmpBuilder;
using imgtest::FillRandom;
using imgtest::SamePicture;

namespace {

// Decodes the whole vector from memory as `type`. Bare DIB cases pass RASTER_FORMAT_UNKNOWN so the
// codec must recognise the data itself.
bool DecodeBytes(CRaster& img, const std::vector<std::uint8_t>& bytes, DWORD type = RASTER_FORMAT_BMP) {
    return img.DecodeFromMemory(bytes.data(), DWORD(bytes.size()), type);
}

// RGBQUAD holds blue, green, red, reserved in that order. This takes the channels in reading
// order, puts them in place and clears the reserved byte.
RGBQUAD Rgb(BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; }

// A stream that accepts `room` bytes and then refuses, like a full disk.
class FullStream : public CMemStream {
public:
    // Opens the memory stream at once so that writes reach it.
    explicit FullStream(std::size_t room) : m_room(room) { Open(); }
    // A call that does not fit is refused whole: it returns 0 items and writes nothing. With room
    // 10, for example, the first write of a header larger than 10 bytes fails at once.
    std::size_t Write(const void* b, std::size_t size, std::size_t count) override {
        if (size * count > m_room) return 0;
        m_room -= size * count;
        return CMemStream::Write(b, size, count);
    }

private:
    // Bytes still accepted before every further write is refused.
    std::size_t m_room;
};

}  // namespace

TEST(BmpCodec, RoundTripsEveryDepthThroughMemoryAndFile) {
    testdata::TempDir dir;
    // Odd widths 1, 3 and 17 force row padding. Alpha is tried only at 24 bits.
    for (int bpp : {1, 4, 8, 24})
        for (DWORD w : {1u, 3u, 17u, 64u})
            for (bool alpha : {false, true}) {
                if (alpha && bpp != 24) continue;
                CRaster img;
                ASSERT_TRUE(img.Create(w, 5, bpp, RASTER_FORMAT_BMP));
                if (alpha) img.CreateAlphaPlane();
                // The seed differs for each width and depth, so no two pictures are alike.
                FillRandom(img, w * 7 + bpp);
                img.SetDpiX(300);
                img.SetDpiY(150);

                BYTE* buffer = nullptr;
                std::int32_t size = 0;
                ASSERT_TRUE(img.EncodeToMemory(buffer, size, RASTER_FORMAT_BMP));
                // With alpha, the file holds 54 header bytes (14 + 40) and 4 unpadded bytes per
                // pixel: width 3 gives 54 + 3*4*5 = 114. Without alpha, it is the image's own size
                // plus the 14-byte file header.
                const std::uint32_t expectSize = alpha ? 54 + w * 4 * 5 : img.GetSize() + 14;
                EXPECT_EQ(std::uint32_t(size), expectSize);
                // Bytes 2 to 5 of the file header hold the file size in little-endian order.
                EXPECT_EQ(le::Get32(buffer + 2), expectSize) << "file size field";
                CRaster back(buffer, DWORD(size), RASTER_FORMAT_BMP);
                // The buffer from EncodeToMemory belongs to the caller, who releases it with
                // std::free once it is decoded.
                std::free(buffer);
                ASSERT_TRUE(back.IsValid()) << back.GetLastError();
                EXPECT_EQ(back.GetBitsPerPixel(), bpp);
                EXPECT_TRUE(SamePicture(back, img, 0, alpha)) << bpp << " " << w;
                EXPECT_EQ(back.HasAlphaPlane(), alpha);
                EXPECT_EQ(back.GetDpiX(), 300);
                EXPECT_EQ(back.GetDpiY(), 150);
                // Only indexed depths carry a palette to compare.
                if (bpp < 24) {
                    EXPECT_EQ(std::memcmp(back.GetPalette(), img.GetPalette(), img.GetPaletteSize()), 0);
                }

                // The same path is overwritten on each pass.
                const std::wstring path = dir.wfile(L"rt.bmp");
                ASSERT_TRUE(img.Save(path, RASTER_FORMAT_BMP));
                CRaster loaded;
                ASSERT_TRUE(loaded.Load(path, RASTER_FORMAT_BMP));
                EXPECT_TRUE(SamePicture(loaded, img, 0, alpha));
                EXPECT_EQ(loaded.GetType(), RASTER_FORMAT_BMP);
            }
}

TEST(BmpCodec, ReadsEveryHeaderKind) {
    // A 3 x 2 8-bit picture; rows bottom-up, padded to 4 bytes.
    const std::vector<std::uint8_t> pixels = {0, 1, 2, 0, 2, 1, 0, 0};
    // Header sizes 12 (OS/2 core), 40, 64, 108 and 124 bytes. Each is read with the "BM" file
    // header and without it.
    for (std::uint32_t headerSize : {12u, 40u, 64u, 108u, 124u}) {
        for (bool bare : {false, true}) {
            BmpBuilder b;
            b.headerSize = headerSize;
            b.width = 3;
            b.height = 2;
            b.bits = 8;
            b.coloursUsed = 3;
            // In pixels per metre: 11811 is 300 dpi (11811 * 0.0254) and 3937 is 100 dpi.
            b.ppmX = 11811;
            b.ppmY = 3937;
            // 8 is two rows of 3 pixels, each padded to 4 bytes.
            b.imageSize = headerSize == 108 ? 8 : 0;  // another size needs a consistent image size ...
            if (headerSize == 108) b.coloursUsed = 0;  // ... and no colour count
            // A bare OS/2 DIB has no offset to tell a short palette: it holds all 256.
            const int entries = headerSize == 108 || (headerSize == 12 && bare) ? 256 : 3;
            for (int i = 0; i < entries; ++i) {
                // Palette bytes go in file order blue, green, red. Entry 1 is 200, 100, 55, so it
                // reads back as RGBQUAD{200, 100, 55}.
                const BYTE v = BYTE(i == 1 ? 200 : i == 2 ? 50 : 0);
                b.palette.insert(b.palette.end(), {v, BYTE(v / 2), BYTE(255 - v)});
                if (headerSize != 12) b.palette.push_back(0x77);  // reserved byte: cleared on reading
            }
            b.pixels = pixels;
            b.fileHeader = !bare;
            CRaster img;
            // Without a file header the codec is asked to recognise the format itself.
            ASSERT_TRUE(DecodeBytes(img, b.Build(), bare ? RASTER_FORMAT_UNKNOWN : RASTER_FORMAT_BMP))
                << headerSize << (bare ? " bare" : "") << ": " << img.GetLastError();
            EXPECT_EQ(img.GetWidth(), 3u);
            EXPECT_EQ(img.GetHeight(), 2u);
            // y 0 is the first row stored in the file, {0, 1, 2}. y 1 is the second row, {2, 1,
            // 0}.
            EXPECT_EQ(img.GetIndexAt(1, 0), 1) << headerSize;
            EXPECT_EQ(img.GetIndexAt(2, 0), 2) << headerSize;
            EXPECT_EQ(img.GetIndexAt(0, 1), 2) << headerSize;
            EXPECT_TRUE(imgtest::SameColour(img.GetPaletteEntry(1), RGBQUAD{200, 100, 55, 0})) << headerSize;
            EXPECT_EQ(img.GetPaletteEntry(1).rgbReserved, 0);
            if (headerSize != 12) {
                EXPECT_EQ(img.GetDpiX(), 300);
                EXPECT_EQ(img.GetDpiY(), 100);
            } else {
                // An OS/2 core header carries no resolution, so the default of 96 is expected.
                EXPECT_EQ(img.GetDpiX(), 96) << "no resolution in an OS/2 core header";
            }
        }
    }
}

TEST(BmpCodec, TopDownRowsDecodeUpright) {
    BmpBuilder b;
    b.width = 2;
    // A negative height marks rows stored top to bottom.
    b.height = -2;
    b.bits = 24;
    // First row in the file is the top of the picture.
    b.pixels = {0, 0, 255, 0, 255, 0, 0, 0, /**/ 255, 0, 0, 255, 255, 255, 0, 0};
    CRaster img;
    ASSERT_TRUE(DecodeBytes(img, b.Build())) << img.GetLastError();
    EXPECT_EQ(img.GetHeight(), 2u);
    EXPECT_TRUE(imgtest::SameColour(At(img, 0, 0), Rgb(255, 0, 0)));
    EXPECT_TRUE(imgtest::SameColour(At(img, 1, 0), Rgb(0, 255, 0)));
    EXPECT_TRUE(imgtest::SameColour(At(img, 0, 1), Rgb(0, 0, 255)));
    EXPECT_TRUE(imgtest::SameColour(At(img, 1, 1), Rgb(255, 255, 255)));
}

TEST(BmpCodec, SixteenBitPixelsWithDefaultAndFieldMasks) {
    struct Case { std::vector<std::uint32_t> masks; std::uint16_t pixel; RGBQUAD expected; };
    // Channels are widened by shifting, with no bit replication. A 5-bit 31 becomes 31 << 3 =
    // 0xF8, a 6-bit 63 becomes 63 << 2 = 0xFC, and the 5-bit blue 16 in 0x0010 becomes 16 << 3 =
    // 0x80.
    const Case cases[] = {
        {{}, 0x7FFF, Rgb(0xF8, 0xF8, 0xF8)},                        // 5-5-5 white
        {{}, 0x7C00, Rgb(0xF8, 0, 0)},
        {{}, 0x03E0, Rgb(0, 0xF8, 0)},
        {{}, 0x001F, Rgb(0, 0, 0xF8)},
        {{0xF800, 0x07E0, 0x001F}, 0xF800, Rgb(0xF8, 0, 0)},         // 5-6-5
        {{0xF800, 0x07E0, 0x001F}, 0x07E0, Rgb(0, 0xFC, 0)},
        {{0xF800, 0x07E0, 0x001F}, 0x0010, Rgb(0, 0, 0x80)},
    };
    for (const auto& c : cases) {
        for (std::uint32_t headerSize : {40u, 124u}) {
            BmpBuilder b;
            b.headerSize = headerSize;
            // Three 2-byte pixels take 6 bytes, which are padded to 8.
            b.width = 3;  // odd: rows padded to 8 bytes
            b.bits = 16;
            b.imageSize = 8;
            b.compression = c.masks.empty() ? 0 : 3;
            b.masks = c.masks;
            // Little-endian pixels: x 0 and x 2 carry the case's value and x 1 is 0, which must
            // decode as black.
            b.pixels = {BYTE(c.pixel), BYTE(c.pixel >> 8), 0, 0, BYTE(c.pixel), BYTE(c.pixel >> 8), 0, 0};
            CRaster img;
            ASSERT_TRUE(DecodeBytes(img, b.Build())) << img.GetLastError();
            // 16-bit input is widened to 24 bits per pixel.
            EXPECT_EQ(img.GetBitsPerPixel(), 24);
            EXPECT_TRUE(imgtest::SameColour(At(img, 0, 0), c.expected))
                << std::hex << c.pixel << " header " << std::dec << headerSize << ": got " << int(At(img, 0, 0).rgbRed)
                << "," << int(At(img, 0, 0).rgbGreen) << "," << int(At(img, 0, 0).rgbBlue);
            EXPECT_TRUE(imgtest::SameColour(At(img, 2, 0), c.expected));
            EXPECT_TRUE(imgtest::SameColour(At(img, 1, 0), Rgb(0, 0, 0)));
        }
    }
}

TEST(BmpCodec, ThirtyTwoBitAlphaAndMasks) {
    // Compression 0: the fourth byte is alpha.
    BmpBuilder b;
    b.width = 2;
    b.bits = 32;
    // Pixel 0 is blue 10, green 20, red 30 with alpha 40. Pixel 1 keeps alpha 0 because another
    // pixel's alpha is not 0.
    b.pixels = {10, 20, 30, 40, 50, 60, 70, 0};
    CRaster img;
    ASSERT_TRUE(DecodeBytes(img, b.Build())) << img.GetLastError();
    ASSERT_TRUE(img.HasAlphaPlane());
    EXPECT_TRUE(imgtest::SameColour(At(img, 0, 0), Rgb(30, 20, 10)));
    EXPECT_EQ(img.GetAlphaAt(0, 0), 40);
    EXPECT_EQ(img.GetAlphaAt(1, 0), 0);

    // All fourth bytes 0: fully opaque.
    b.pixels = {10, 20, 30, 0, 50, 60, 70, 0};
    ASSERT_TRUE(DecodeBytes(img, b.Build()));
    EXPECT_EQ(img.GetAlphaAt(0, 0), 255);
    EXPECT_EQ(img.GetAlphaAt(1, 0), 255);

    // Bit fields in a V5 header (and after a 40-byte header): the channels
    // sit where the masks say, no alpha plane.
    for (std::uint32_t headerSize : {40u, 124u}) {
        BmpBuilder f;
        f.headerSize = headerSize;
        f.width = 1;
        f.bits = 32;
        f.compression = 3;
        // The bytes 1, 2, 3, 4 form 0x04030201: red 1, green 2, blue 4. Byte 3 falls under no mask
        // and is dropped.
        f.masks = {0x000000FF, 0x0000FF00, 0xFF000000};  // red low, blue high
        f.pixels = {1, 2, 3, 4};
        ASSERT_TRUE(DecodeBytes(img, f.Build())) << img.GetLastError();
        EXPECT_TRUE(imgtest::SameColour(At(img, 0, 0), Rgb(1, 2, 4))) << headerSize;
        EXPECT_FALSE(img.HasAlphaPlane());
    }
}

TEST(BmpCodec, RunLengthEncodedPixels) {
    // RLE8, 5 x 3: run, end of line, literal with padding, delta, end.
    BmpBuilder r8;
    r8.width = 5;
    r8.height = 3;
    r8.bits = 8;
    r8.compression = 1;
    // The palette is all zero; only the indices are checked.
    r8.coloursUsed = 8;
    r8.palette.assign(8 * 4, 0);
    r8.pixels = {3, 7,          0, 0,          // row 0: 7 7 7 . .
                 0, 3, 1, 2, 3, 0,             // row 1: literal 1 2 3 (padded)
                 0, 2, 1, 0,                   // delta: x 3 -> 4, same row
                 1, 5,                         // row 1 x 4: 5
                 0, 0, 9, 6,                   // row 2: nine 6s, cut to the width
                 0, 1};
    CRaster img;
    ASSERT_TRUE(DecodeBytes(img, r8.Build())) << img.GetLastError();
    // Pixels that no run or literal reached stay at index 0.
    const BYTE expect8[3][5] = {{7, 7, 7, 0, 0}, {1, 2, 3, 0, 5}, {6, 6, 6, 6, 6}};
    for (DWORD y = 0; y < 3; ++y)
        for (DWORD x = 0; x < 5; ++x) EXPECT_EQ(img.GetIndexAt(x, y), expect8[y][x]) << x << "," << y;

    // RLE4, 6 x 2: alternating nibbles in runs and literals.
    BmpBuilder r4;
    r4.width = 6;
    r4.height = 2;
    r4.bits = 4;
    r4.compression = 2;
    r4.palette.assign(16 * 4, 0);
    // The literal of 3 nibbles takes two bytes, 0xAB and 0xC0. Its count is odd but its length is
    // already even, so no padding byte follows.
    r4.pixels = {5, 0x12, 0, 0,                  // row 0: 1 2 1 2 1 .
                 0, 3, 0xAB, 0xC0, 2, 0xEE, 0, 1};  // row 1: A B C E E .
    ASSERT_TRUE(DecodeBytes(img, r4.Build())) << img.GetLastError();
    const BYTE expect4[2][6] = {{1, 2, 1, 2, 1, 0}, {0xA, 0xB, 0xC, 0xE, 0xE, 0}};
    for (DWORD y = 0; y < 2; ++y)
        for (DWORD x = 0; x < 6; ++x) EXPECT_EQ(img.GetIndexAt(x, y), expect4[y][x]) << x << "," << y;
}

// Hostile files fail with a text and the reason a failed-file list gives.
TEST(BmpCodec, HostileFilesFailWithATextAndNoCrash) {
    // A 4 x 4 8-bit picture with a full palette. Its rows are 4 bytes each, so they need no
    // padding, and every pixel is index 1.
    auto base = [] {
        BmpBuilder b;
        b.width = 4;
        b.height = 4;
        b.bits = 8;
        b.palette.assign(256 * 4, 0);
        b.pixels.assign(16, 1);
        return b;
    };
    // Each with its text and why it failed.
    using F = DecodeFailure;
    struct Case { const char* name; std::vector<std::uint8_t> bytes; const char* text; F why; };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "Not a BMP", F::kEmpty});
    cases.push_back({"short file header", {'B', 'M', 1, 2}, "Not a BMP", F::kCutShort});
    { auto b = base().Build(); b.resize(30); cases.push_back({"short info header", b, "Error reading BMP info", F::kCutShort}); }
    { auto b = base(); b.width = 0x7FFFFFFF; cases.push_back({"huge width", b.Build(), "too large", F::kTooLarge}); }
    { auto b = base(); b.width = -4; cases.push_back({"negative width", b.Build(), "Error reading BMP info", F::kDamaged}); }
    { auto b = base(); b.height = 0; cases.push_back({"zero height", b.Build(), "Error reading BMP info", F::kDamaged}); }
    { auto b = base(); b.width = 65535; b.height = -65535; b.bits = 24; b.palette.clear();
      // 65535 x 65535 pixels at 3 bytes is about 12.9e9 bytes. The negative height takes the
      // top-down path through the size check.
      cases.push_back({"top-down 12 GiB", b.Build(), "too large", F::kTooLarge}); }
    { auto b = base(); b.bits = 3; cases.push_back({"bit count 3", b.Build(), "Error reading BMP info", F::kDamaged}); }
    { auto b = base(); b.compression = 7; cases.push_back({"8-bit compression 7", b.Build(), "compression type not supported", F::kUnsupported}); }
    { auto b = base(); b.bits = 24; b.compression = 1; cases.push_back({"24-bit RLE", b.Build(), "unknown compression", F::kUnsupported}); }
    { auto b = base(); b.bits = 32; b.compression = 2; cases.push_back({"32-bit RLE4", b.Build(), "unknown compression", F::kUnsupported}); }
    { auto b = base(); b.pixels.resize(10); cases.push_back({"truncated pixels", b.Build(), "truncated", F::kCutShort}); }
    { auto b = base(); b.coloursUsed = 0x40000000; b.fileHeader = false;
      // 0x40000000 entries at 4 bytes each ask for a 4 GiB palette. Without a file header there is
      // no pixel offset to bound it.
      cases.push_back({"colour count beyond the file", b.Build(), "truncated", F::kCutShort}); }
    { auto b = base(); b.headerSize = 20; cases.push_back({"header size 20", b.Build(), "Error reading BMP info", F::kDamaged}); }
    { auto b = base(); b.headerSize = 4096; b.coloursUsed = 0; b.imageSize = 0xFFFFFFFF;
      // The header claims 4096 bytes, but the file is cut to 114.
      auto v = b.Build(); v.resize(14 + 100);
      cases.push_back({"header size beyond the file", v, "Error reading BMP info", F::kDamaged}); }
    { auto b = base(); b.offsetOverride = 0x7FFFFFFF; cases.push_back({"offset beyond the file", b.Build(), "truncated", F::kCutShort}); }
    { auto b = base(); b.compression = 1; b.pixels = {255, 1, 2, 1};
      // Two runs fill only row 0, which the first run of 255 already overflows. The data then ends
      // without an end marker while rows 1 to 3 are still unfilled.
      cases.push_back({"RLE data ends before the last row", b.Build(), "truncated", F::kCutShort}); }
    { auto b = base(); b.compression = 1; b.pixels = {0, 200, 1, 2};
      // A literal of 200 indices is followed by only 2 bytes.
      cases.push_back({"RLE literal longer than the data", b.Build(), "truncated", F::kCutShort}); }

    for (const auto& c : cases) {
        CRaster img;
        // A DPI set beforehand reveals any change made by a decode that fails.
        img.SetDpiX(123);
        EXPECT_FALSE(DecodeBytes(img, c.bytes)) << c.name;
        EXPECT_NE(std::string(img.GetLastError()).find(c.text), std::string::npos)
            << c.name << ": " << img.GetLastError();
        EXPECT_EQ(img.GetDecodeFailure(), c.why) << c.name;
        EXPECT_FALSE(img.IsValid()) << c.name;
        EXPECT_EQ(img.GetDpiX(), 123) << c.name << ": a failed decode leaves the image as it was";
    }
}

TEST(BmpCodec, RunsPastTheRowOrImageAreClippedNotWritten) {
    BmpBuilder b;
    b.width = 3;
    b.height = 2;
    b.bits = 8;
    b.compression = 1;
    b.palette.assign(256 * 4, 0);
    // 255 pixels in row 0, a delta far above the image, more runs, end.
    b.pixels = {255, 4, 0, 2, 200, 200, 255, 9, 0, 1};
    CRaster img;
    ASSERT_TRUE(DecodeBytes(img, b.Build())) << img.GetLastError();
    EXPECT_EQ(img.GetIndexAt(2, 0), 4);
    EXPECT_EQ(img.GetIndexAt(0, 1), 0) << "the run does not wrap into the next row";
}

TEST(BmpCodec, ImageSizeFieldLargerThanThePixelAreaIsClamped) {
    BmpBuilder b;
    b.width = 2;
    b.height = 2;
    b.bits = 8;
    // The real pixel area is 2 rows of 4 bytes (2 pixels + 2 padding), so 8 bytes.
    b.imageSize = 0x7FFFFFF0;
    b.palette.assign(256 * 4, 0);
    b.pixels = {1, 2, 0, 0, 3, 4, 0, 0};
    CRaster img;
    ASSERT_TRUE(DecodeBytes(img, b.Build())) << img.GetLastError();
    EXPECT_EQ(img.GetIndexAt(1, 1), 4);
    EXPECT_EQ(img.GetHeader().biSizeImage, 8u);
}

TEST(BmpCodec, FailedWritesReturnFalse) {
    CRaster img;
    ASSERT_TRUE(img.Create(40, 40, 24));
    // A 40 x 40 24-bit picture needs 54 + 40 * 120 = 4854 bytes, so even a room of 4000 runs out
    // partway.
    for (std::size_t room : {0u, 10u, 100u, 4000u}) {
        FullStream full(room);
        EXPECT_FALSE(img.Encode(&full, RASTER_FORMAT_BMP)) << room;
        EXPECT_STREQ(img.GetLastError(), "Error saving BMP file");
    }
    img.CreateAlphaPlane();
    // With alpha the data grows to 54 + 40*40*4 = 6454 bytes, far past 500.
    FullStream full(500);
    EXPECT_FALSE(img.Encode(&full, RASTER_FORMAT_BMP));
    // Opening first makes sure the device exists, so the check runs only where it does. Writes to
    // /dev/full fail with a full-disk error.
    if (FILE* devfull = std::fopen("/dev/full", "wb")) {
        std::fclose(devfull);
        EXPECT_FALSE(img.Save(L"/dev/full", RASTER_FORMAT_BMP)) << "a write the disk refuses on flush";
    }
}

TEST(CodecDispatch, ErrorTexts) {
    CRaster img;
    EXPECT_FALSE(img.Decode(static_cast<CByteStream*>(nullptr), RASTER_FORMAT_BMP));
    EXPECT_STREQ(img.GetLastError(), "null file handler");
    std::uint8_t junk[64] = {1, 2, 3};
    CMemStream s(junk, sizeof junk);
    // Junk bytes give the generic format text both here and with type 0.
    EXPECT_FALSE(img.Decode(&s, 2));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
    EXPECT_FALSE(img.Decode(&s, 0));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
    // Both failed decodes hand the stream back at the position they were given.
    EXPECT_EQ(s.Tell(), 0) << "the position is restored after a failed decode";

    EXPECT_FALSE(img.Encode(static_cast<CByteStream*>(nullptr), RASTER_FORMAT_BMP));
    EXPECT_STREQ(img.GetLastError(), "null file handler");
    CMemStream out;
    out.Open();
    // An image that was never created is refused before anything is written.
    EXPECT_FALSE(img.Encode(&out, RASTER_FORMAT_BMP));
    EXPECT_STREQ(img.GetLastError(), "null image!!!");
    ASSERT_TRUE(img.Create(2, 2, 8));
    EXPECT_FALSE(img.Encode(&out, 5));
    EXPECT_STREQ(img.GetLastError(), "Encode: Unknown format");

    // EncodeToMemory requires a null buffer on entry. When it refuses one, neither the pointer nor
    // the size is touched.
    BYTE* buffer = junk;
    std::int32_t size = 77;
    EXPECT_FALSE(img.EncodeToMemory(buffer, size, RASTER_FORMAT_BMP));
    EXPECT_STREQ(img.GetLastError(), "the buffer must be empty");
    EXPECT_EQ(buffer, junk);
    EXPECT_EQ(size, 77);
}

TEST(CodecDispatch, DecodeReadsFromTheCurrentPositionOfAStream) {
    CRaster img;
    ASSERT_TRUE(img.Create(3, 3, 24));
    FillRandom(img, 9);
    CMemStream s;
    s.Open();
    // Six bytes precede the encoded image in the same stream.
    s.Write("prefix", 1, 6);
    ASSERT_TRUE(img.Encode(&s, RASTER_FORMAT_BMP));
    // The stream is placed at the first byte of the BMP, so detection starts there and not at the
    // prefix.
    s.Seek(6, 0);
    CRaster back;
    ASSERT_TRUE(back.Decode(&s, RASTER_FORMAT_UNKNOWN)) << back.GetLastError();
    EXPECT_TRUE(SamePicture(back, img));
}

TEST(CodecDispatch, LoadOfMissingOrUnknownFiles) {
    testdata::TempDir dir;
    CRaster img;
    EXPECT_FALSE(img.Load(dir.wfile(L"missing.bmp"), RASTER_FORMAT_BMP));
    // A fresh CRaster has an empty error text, and a file that cannot be opened does not change
    // it.
    EXPECT_STREQ(img.GetLastError(), "") << "a file that cannot be opened leaves the text";
    std::ofstream(dir.file("text.bmp")) << "this is not an image at all, just some words";
    EXPECT_FALSE(img.Load(dir.wfile(L"text.bmp"), RASTER_FORMAT_UNKNOWN));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
    // Asking for BMP explicitly reports the BMP decoder's own failure rather than the dispatch's
    // generic text.
    EXPECT_FALSE(img.Load(dir.wfile(L"text.bmp"), RASTER_FORMAT_BMP));
    EXPECT_STRNE(img.GetLastError(), "Decode: Unknown or wrong format")
        << "the caller sees the error of the format asked for";
    EXPECT_FALSE(img.Save(dir.wfile(L"no/such/folder.bmp"), RASTER_FORMAT_BMP));
}
