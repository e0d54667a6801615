/*
 * Tests the JPEG encode and decode paths of CRaster, and the Exif reader, using byte buffers built
 * in memory. A picture is made with FillSmooth or noise, encoded to bytes, sometimes patched, then
 * decoded again and compared. HasMarker and the walks inside the tests step over segments by their
 * big-endian lengths. WithHeader splices Exif or altered JFIF segments into an encoded file.
 * ExifData, Tiff, Entry and Dir build little-endian TIFF blocks entry by entry, so the reader's
 * limits and error texts can be checked offset by offset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/ByteStream.h"
#include "image/ExifReader.h"
#include "image/Raster.h"
#include "image/RasterJPG.h"
#include "RasterTestUtil.h"
#include "support/ImageFiles.h"


using imgtest::At;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A smooth, scan-like colour picture: gradients and a few soft shapes.
void FillSmooth(CRaster& img) {
    // Every channel stays in 0..255 without clamping. Red is 128 plus or minus 100. Green's x+y
    // never reaches width+height. Blue falls from 200 to above 50 because y*150/height stays below
    // 150.
    for (DWORD y = 0; y < img.GetHeight(); ++y)
        for (DWORD x = 0; x < img.GetWidth(); ++x) {
            const BYTE r = BYTE(128 + 100 * std::sin(x * 0.05));
            const BYTE g = BYTE((x + y) * 255 / (img.GetWidth() + img.GetHeight()));
            const BYTE b = BYTE(200 - (y * 150) / img.GetHeight());
            // Loop row y is written to raster row height-1-y, so for height 67 loop row 0 lands in
            // row 66. RGBQUAD's fields run blue, green, red, reserved.
            img.SetColourAt(x, img.GetHeight() - 1 - y, RGBQUAD{b, g, r, 0});
        }
}

Bytes Encode(CRaster& img, DWORD type = RASTER_FORMAT_JPG) { return imgtest::Encoded(img, type); }

// Sums the absolute red, green and blue differences and divides by three times the pixel count,
// giving the average error per channel. A 1x1 pair that differs by 3 in one channel gives 1.0. The
// loops use a's size, so b must be at least as large.
double MeanDifference(const CRaster& a, const CRaster& b) {
    double sum = 0;
    for (DWORD y = 0; y < a.GetHeight(); ++y)
        for (DWORD x = 0; x < a.GetWidth(); ++x) {
            const RGBQUAD p = At(a, x, y), q = At(b, x, y);
            sum += std::abs(p.rgbRed - q.rgbRed) + std::abs(p.rgbGreen - q.rgbGreen) + std::abs(p.rgbBlue - q.rgbBlue);
        }
    return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

// Starts at offset 2, just past the start-of-image marker. Each segment's two length bytes count
// themselves but not the marker, so a 16-byte APP0 at offset 2 puts the next segment at 20.
bool HasMarker(const Bytes& jpeg, std::uint8_t marker) {
    // Walks the segments up to the first scan.
    std::size_t i = 2;
    // Four bytes are needed to read the marker and its length. A byte other than 0xFF at a segment
    // boundary ends the walk with false.
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        if (jpeg[i + 1] == marker) return true;
        // After the start-of-scan marker, entropy-coded data follows and cannot be walked as
        // segments.
        if (jpeg[i + 1] == 0xDA) return false;
        i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
    }
    return false;
}

// An Exif APP1 segment (marker and length included), little-endian, with
// IFD0 entries for orientation and resolution.
Bytes ExifSegment(int orientation, std::uint32_t xres, std::uint32_t yres, int unit) {
    const Bytes data = testimg::ExifBlock(orientation, xres, yres, unit);
    // The length field is big-endian and counts its own two bytes, so 100 data bytes give 0x00,
    // 0x66.
    Bytes seg = {0xFF, 0xE1, BYTE((data.size() + 2) >> 8), BYTE(data.size() + 2)};
    seg.insert(seg.end(), data.begin(), data.end());
    return seg;
}

// Replaces the JFIF APP0 segment of an encoded file (or removes it).
Bytes WithHeader(const Bytes& jpeg, const Bytes& replacement, bool keepJfif = false, int unit = -1,
                 int xd = 0, int yd = 0) {
    // Keeps the SOI. app0 is the offset just past the first segment, which the encoder writes as
    // JFIF APP0. A length of 16 gives 2 + 2 + 16 = 20.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const std::size_t app0 = 2 + 2 + ((jpeg[4] << 8) | jpeg[5]);
    if (keepJfif) {
        // The copy starts at the APP0 marker. Offset 11 is the density unit, 12-13 the horizontal
        // density and 14-15 the vertical density, each big-endian.
        Bytes jfif(jpeg.begin() + 2, jpeg.begin() + std::ptrdiff_t(app0));
        // A negative unit keeps the unit and densities the encoder wrote.
        if (unit >= 0) {
            jfif[11] = BYTE(unit);
            jfif[12] = BYTE(xd >> 8); jfif[13] = BYTE(xd);
            jfif[14] = BYTE(yd >> 8); jfif[15] = BYTE(yd);
        }
        out.insert(out.end(), jfif.begin(), jfif.end());
    }
    // The replacement goes where APP0 stood, or straight after it when it is kept. Everything from
    // the next segment on is copied unchanged.
    out.insert(out.end(), replacement.begin(), replacement.end());
    out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(app0), jpeg.end());
    return out;
}

bool Decode(CRaster& img, const Bytes& b, bool headerOnly = false) {
    CMemStream s(const_cast<std::uint8_t*>(b.data()), DWORD(b.size()));
    return img.Decode(&s, RASTER_FORMAT_JPG, headerOnly);
}

}  // namespace

// Each case pairs an option with the quality, the largest mean channel error it may show, and the
// frame marker it must write. 0xC0 is baseline, 0xC2 is progressive and 0xC9 is arithmetic-coded
// sequential.
TEST(JpegCodec, RoundTripsAtQualitiesAndOptions) {
    CRaster img;
    ASSERT_TRUE(img.Create(101, 67, 24));
    FillSmooth(img);
    struct Case { DWORD option; BYTE quality; double maxMean; std::uint8_t sof; };
    // Only the three option-0 cases feed the size check. Their qualities fall (95, 75, 30), so
    // each file must come out smaller than the one before.
    const Case cases[] = {
        {0, 95, 1.5, 0xC0}, {0, 75, 2.5, 0xC0}, {0, 30, 5.0, 0xC0},
        {JPEG_OPTION_BASELINE, 90, 2.0, 0xC0},
        {JPEG_OPTION_OPTIMISE, 90, 2.0, 0xC0},
        {JPEG_OPTION_PROGRESSIVE, 90, 2.0, 0xC2},
        {JPEG_OPTION_ARITHMETIC, 90, 2.0, 0xC9},
        {JPEG_OPTION_LUMA_2X1, 90, 2.0, 0xC0},
        {JPEG_OPTION_LUMA_1X1, 90, 1.5, 0xC0},
    };
    std::size_t lastSize = 0;
    for (const auto& c : cases) {
        img.SetQuality(c.quality);
        img.SetFormatOption(c.option, RASTER_FORMAT_JPG);
        const Bytes jpeg = Encode(img);
        EXPECT_TRUE(HasMarker(jpeg, c.sof)) << std::hex << c.option;
        // 0xE1 is APP1, where Exif data would go.
        EXPECT_FALSE(HasMarker(jpeg, 0xE1)) << "no Exif segment is written";
        CRaster back;
        ASSERT_TRUE(Decode(back, jpeg)) << back.GetLastError();
        ASSERT_EQ(back.GetWidth(), 101u);
        EXPECT_EQ(back.GetBitsPerPixel(), 24);
        EXPECT_LE(MeanDifference(back, img), c.maxMean) << std::hex << c.option << std::dec << " q" << int(c.quality);
        // lastSize stays 0 until the first option-0 case, so that case has nothing to compare
        // against.
        if (c.option == 0 && lastSize) {
            EXPECT_LT(jpeg.size(), lastSize) << "lower quality, smaller file";
        }
        if (c.option == 0) lastSize = jpeg.size();
    }
    // Sampling factors as written in the frame header.
    for (auto [option, factor] : {std::pair{0u, 0x22}, {JPEG_OPTION_LUMA_2X1, 0x21}, {JPEG_OPTION_LUMA_1X1, 0x11}}) {
        img.SetFormatOption(option, RASTER_FORMAT_JPG);
        const Bytes jpeg = Encode(img);
        CMemStream s(const_cast<std::uint8_t*>(jpeg.data()), DWORD(jpeg.size()));
        std::size_t i = 2;
        while (jpeg[i + 1] != 0xC0) i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
        // In the frame header, i+9 is the component count and i+10 the first component's id, so
        // i+11 is luma's sampling byte.
        EXPECT_EQ(jpeg[i + 11], factor) << std::hex << option;
    }
}

TEST(JpegCodec, GreyAndPaletteImages) {
    CRaster grey;
    ASSERT_TRUE(grey.Create(33, 20, 8));
    grey.MakeGreyRamp();
    for (DWORD y = 0; y < 20; ++y)
        for (DWORD x = 0; x < 33; ++x) grey.SetIndexAt(x, y, BYTE(x * 7 + y));
    const Bytes jpeg = Encode(grey);
    std::size_t i = 2;
    while (jpeg[i + 1] != 0xC0) i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
    // The component count sits at offset 9 from the SOF0 marker.
    EXPECT_EQ(jpeg[i + 9], 1) << "one component";
    CRaster back;
    ASSERT_TRUE(Decode(back, jpeg));
    EXPECT_EQ(back.GetBitsPerPixel(), 8);
    // A one-component JPEG reads back as an 8-bit image with a grey palette.
    EXPECT_TRUE(back.HasGreyRamp());
    EXPECT_LE(MeanDifference(back, grey), 2.0);

    // Colour written in greyscale space (option 0x4) reads back grey.
    CRaster colour;
    ASSERT_TRUE(colour.Create(16, 16, 24));
    FillSmooth(colour);
    // JPEG_OPTION_GREYSCALE makes a 24-bit picture be written with one component.
    colour.SetFormatOption(JPEG_OPTION_GREYSCALE, RASTER_FORMAT_JPG);
    ASSERT_TRUE(Decode(back, Encode(colour)));
    EXPECT_EQ(back.GetBitsPerPixel(), 8);

    // Each depth gets a palette whose first entry is set to a colour. The writer refuses these
    // images, leaves the output buffer null and names the accepted kinds.
    for (int bpp : {1, 4, 8}) {
        CRaster pal;
        ASSERT_TRUE(pal.Create(4, 4, bpp));
        pal.SetPaletteEntry(0, 10, 20, 30);
        BYTE* buffer = nullptr;
        std::int32_t size = 0;
        EXPECT_FALSE(pal.EncodeToMemory(buffer, size, RASTER_FORMAT_JPG)) << bpp;
        EXPECT_STREQ(pal.GetLastError(), "JPEG can save only RGB or GreyScale images");
        EXPECT_EQ(buffer, nullptr);
    }
}

// Decoding with quantised colours (option 0x100, the quality value as the
// number of colours) gives an 8-bit picture with the library's palette, at
// any size, the smallest included; one pass or two.
TEST(JpegCodec, QuantisedDecodeGivesAPaletteImage) {
    // Covers a one-pixel picture, an odd small size and the usual test size, each with the default
    // two-pass quantiser and with JPEG_OPTION_ONE_PASS.
    for (auto [w, h] : {std::pair<DWORD, DWORD>{1, 1}, {3, 2}, {101, 67}})
        for (DWORD pass : {0u, JPEG_OPTION_ONE_PASS}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (pass ? " one pass" : " two passes"));
            CRaster img;
            ASSERT_TRUE(img.Create(w, h, 24));
            FillSmooth(img);
            img.SetQuality(95);
            const Bytes jpeg = Encode(img);
            CRaster back;
            back.SetFormatOption(JPEG_OPTION_QUANTISE | pass, RASTER_FORMAT_JPG);
            // On decode with quantising, the quality value is the number of colours wanted, here
            // 16.
            back.SetQuality(16);
            ASSERT_TRUE(Decode(back, jpeg)) << back.GetLastError();
            ASSERT_EQ(back.GetWidth(), w);
            ASSERT_EQ(back.GetHeight(), h);
            EXPECT_EQ(back.GetBitsPerPixel(), 8);
            // Each palette entry is a four-byte RGBQUAD, so 64 bytes mean 16 colours.
            const DWORD colours = back.GetPaletteSize() / 4;
            EXPECT_GE(colours, 1u);
            EXPECT_LE(colours, 16u);
            // Row 0 sums the decoded channels and row 1 the original's, per red, green and blue.
            double mean[2][3] = {};
            for (DWORD y = 0; y < h; ++y)
                for (DWORD x = 0; x < w; ++x) {
                    EXPECT_LT(back.GetIndexAt(x, y), colours);
                    const RGBQUAD p = At(back, x, y), q = At(img, x, y);
                    mean[0][0] += p.rgbRed, mean[0][1] += p.rgbGreen, mean[0][2] += p.rgbBlue;
                    mean[1][0] += q.rgbRed, mean[1][1] += q.rgbGreen, mean[1][2] += q.rgbBlue;
                }
            // Dithering keeps a picture's average colour, not its pixels'.
            if (w * h > 1000) {
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[0][c] / (w * h), mean[1][c] / (w * h), 8.0) << c;
            }
        }
}

TEST(JpegCodec, ResolutionFromJfifAndExif) {
    CRaster img;
    ASSERT_TRUE(img.Create(24, 16, 24));
    FillSmooth(img);
    img.SetDpiX(300);
    img.SetDpiY(200);
    const Bytes jpeg = Encode(img);
    // The written JFIF header: unit 1 (dots per inch) and the image's DPI.
    ASSERT_EQ(std::memcmp(&jpeg[6], "JFIF", 5), 0);
    // File offset 13 is the unit byte; 14-15 and 16-17 are the big-endian densities.
    EXPECT_EQ(jpeg[13], 1);
    EXPECT_EQ((jpeg[14] << 8) | jpeg[15], 300);
    EXPECT_EQ((jpeg[16] << 8) | jpeg[17], 200);

    struct Case { const char* name; Bytes file; int dpiX, dpiY; };
    // 118 dots per cm times 2.54 is 299.72, which reads as 300. Unit 0 gives an aspect ratio,
    // applied to 96 dpi. Zero densities fall back to 96. A kept JFIF header wins over Exif.
    // Without JFIF, Exif resolution unit 2 (inches) is used and unit 0 falls back to 96.
    const Case cases[] = {
        {"JFIF dpi", jpeg, 300, 200},
        {"JFIF per cm 118", WithHeader(jpeg, {}, true, 2, 118, 118), 300, 300},
        {"JFIF aspect 1:2", WithHeader(jpeg, {}, true, 0, 1, 2), 96, 192},
        {"JFIF aspect 0:0", WithHeader(jpeg, {}, true, 0, 0, 0), 96, 96},
        {"JFIF dpi 0", WithHeader(jpeg, {}, true, 1, 0, 0), 96, 96},
        {"JFIF 300 and Exif 72", WithHeader(jpeg, ExifSegment(1, 72, 72, 2), true), 300, 200},
        {"Exif only, inch", WithHeader(jpeg, ExifSegment(1, 400, 250, 2)), 400, 250},
        {"Exif only, no unit", WithHeader(jpeg, ExifSegment(1, 400, 250, 0)), 96, 96},
    };
    for (const auto& c : cases) {
        CRaster back;
        ASSERT_TRUE(Decode(back, c.file)) << c.name << ": " << back.GetLastError();
        EXPECT_EQ(back.GetDpiX(), c.dpiX) << c.name;
        EXPECT_EQ(back.GetDpiY(), c.dpiY) << c.name;
        // The headers alone say the same.
        CRaster header;
        // ReadHeader gets no format and must find the JPEG and its resolution by itself.
        CMemStream s(const_cast<std::uint8_t*>(c.file.data()), DWORD(c.file.size()));
        ASSERT_TRUE(header.ReadHeader(&s)) << c.name << ": " << header.GetLastError();
        EXPECT_EQ(header.GetDpiX(), c.dpiX) << c.name;
        EXPECT_EQ(header.GetDpiY(), c.dpiY) << c.name;
    }
}

// Every orientation (and an invalid one) on the full decode, the header-only
// decode and the header read by content: the size as seen, and the
// resolution as seen (stored 300 dpi across and 200 down, a page turned a
// quarter reads 200 across and 300 down).
TEST(JpegCodec, ExifOrientationTurnsFullAndHeaderOnlyDecodes) {
    CRaster img;
    ASSERT_TRUE(img.Create(48, 16, 24));
    FillSmooth(img);
    const Bytes plain = Encode(img);
    // Orientation 9 lies outside Exif's range of 1 to 8.
    for (int o = 1; o <= 9; ++o) {
        const Bytes file = WithHeader(plain, ExifSegment(o, 300, 200, 2));
        CRaster full, header;
        ASSERT_TRUE(Decode(full, file)) << o;
        ASSERT_TRUE(Decode(header, file, true)) << o;
        // Exif orientations 5 to 8 include a quarter turn, so width and height swap: 48x16 reads
        // as 16x48.
        const bool swapped = o >= 5 && o <= 8;
        EXPECT_EQ(full.GetWidth(), swapped ? 16u : 48u) << o;
        EXPECT_EQ(header.GetWidth(), full.GetWidth()) << o;
        EXPECT_EQ(header.GetHeight(), full.GetHeight()) << o;
        const int across = swapped ? 200 : 300, down = swapped ? 300 : 200;
        EXPECT_EQ(full.GetDpiX(), across) << o;
        EXPECT_EQ(full.GetDpiY(), down) << o;
        EXPECT_EQ(header.GetDpiX(), across) << o;
        EXPECT_EQ(header.GetDpiY(), down) << o;
        // Once the decoder has turned the picture, the orientation it reports is 1.
        EXPECT_EQ(full.GetExifInfo().orientation, 1) << o;
        // The headers alone, read by what the data is: the size as seen, no
        // pixels.
        CRaster byContent;
        CMemStream s(const_cast<std::uint8_t*>(file.data()), DWORD(file.size()));
        ASSERT_TRUE(byContent.ReadHeader(&s)) << o << ": " << byContent.GetLastError();
        EXPECT_EQ(byContent.GetWidth(), full.GetWidth()) << o;
        EXPECT_EQ(byContent.GetHeight(), full.GetHeight()) << o;
        EXPECT_EQ(byContent.GetDpiX(), across) << o;
        EXPECT_EQ(byContent.GetDpiY(), down) << o;
        EXPECT_EQ(byContent.GetBitsPerPixel(), 24) << o;
        EXPECT_EQ(byContent.GetType(), DWORD(RASTER_FORMAT_JPG)) << o;
        // ReadHeader fills size, depth, type and resolution but no pixels, so the raster is not
        // valid.
        EXPECT_FALSE(byContent.IsValid()) << o;
    }
    // Orientation 6: the picture's top-left is the stored bottom-left.
    CRaster turned, upright;
    ASSERT_TRUE(Decode(turned, WithHeader(plain, ExifSegment(6, 300, 300, 2))));
    ASSERT_TRUE(Decode(upright, plain));
    // Only red and blue are compared. The allowance of 12 covers the loss of two separate lossy
    // decodes of the same data.
    const RGBQUAD a = At(turned, 0, 0), b = At(upright, 0, 15);
    EXPECT_LE(std::abs(a.rgbRed - b.rgbRed) + std::abs(a.rgbBlue - b.rgbBlue), 12);
    // An invalid orientation is stored as 0 and nothing turns.
    ExifInfo info{};
    CExifReader reader(&info);
    const Bytes nine = WithHeader(plain, ExifSegment(9, 300, 300, 2));
    CMemStream s(const_cast<std::uint8_t*>(nine.data()), DWORD(nine.size()));
    // The reader is run on the whole file here, not on an Exif block alone.
    ASSERT_TRUE(reader.Decode(&s));
    EXPECT_EQ(info.orientation, 0);
    EXPECT_EQ(info.isExif, 1);
}

TEST(JpegCodec, TruncatedScanDataFailsButAMissingEndMarkerDecodes) {
    CRaster img;
    ASSERT_TRUE(img.Create(64, 64, 24));
    FillSmooth(img);
    const Bytes jpeg = Encode(img);
    CRaster full;
    ASSERT_TRUE(Decode(full, jpeg));

    // Dropping the last two bytes removes only the end-of-image marker. The scan data is complete,
    // so the picture matches the full decode.
    Bytes noEnd(jpeg.begin(), jpeg.end() - 2);
    CRaster back;
    ASSERT_TRUE(Decode(back, noEnd)) << back.GetLastError();
    EXPECT_TRUE(imgtest::SamePicture(back, full));

    for (double cut : {0.5, 0.8, 0.95}) {
        // The cut position is the file size times the fraction, truncated. A 1000-byte file cut at
        // 0.95 keeps 950 bytes.
        Bytes half(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * cut));
        CRaster t;
        EXPECT_FALSE(Decode(t, half)) << cut;
        EXPECT_FALSE(t.IsValid()) << cut;
        EXPECT_STRNE(t.GetLastError(), "") << cut;
        // The same data closed with an end marker still lacks its rows.
        half.push_back(0xFF);
        half.push_back(0xD9);
        CRaster closed;
        EXPECT_FALSE(Decode(closed, half)) << cut;
        EXPECT_FALSE(closed.IsValid()) << cut;
    }
    CRaster empty;
    EXPECT_FALSE(Decode(empty, Bytes{}));
    EXPECT_STREQ(empty.GetLastError(), "Empty input file");
    CRaster notJpeg;
    EXPECT_FALSE(Decode(notJpeg, Bytes{'P', 'N', 'G', 0, 1, 2, 3}));
    EXPECT_STRNE(notJpeg.GetLastError(), "");
}

namespace {

// The same picture encoded by libjpeg alone into memory, with the writer's
// settings: defaults at a quality, B, G, R rows from the top, 4:2:0, the
// resolution in dots per inch.
Bytes PlainLibjpeg(CRaster& img, int quality) {
    // Row y counted from the top is raster row height-1-y, so the rows passed to libjpeg run in
    // the raster's reverse order.
    return testimg::EncodeJpeg(int(img.GetWidth()), int(img.GetHeight()), testimg::JpegRows::kBgr,
                               testimg::JpegSettings{quality, false, img.GetDpiX(), img.GetDpiY()},
                               [&](int y) { return img.GetBits(img.GetHeight() - 1 - DWORD(y)); });
}

}  // namespace

TEST(JpegCodec, LargeOutputIsWrittenWholeAsLibjpegMakesIt) {
    // Noise at quality 95: some 300 kilobytes, written to the stream
    // in many pieces.
    CRaster img;
    ASSERT_TRUE(img.Create(613, 407, 24));
    // A fixed seed gives the same noise on every run, which keeps the byte-for-byte comparison
    // repeatable.
    std::uint32_t state = 12345;
    for (DWORD y = 0; y < img.GetHeight(); ++y)
        for (DWORD x = 0; x < 3 * img.GetWidth(); ++x) {
            state = state * 1664525u + 1013904223u;
            // A linear congruential generator with a power-of-two modulus has poorly mixed low
            // bits, so only the top byte is used. Each row holds 3*width bytes, one per channel.
            img.GetBits(y)[x] = static_cast<BYTE>(state >> 24);
        }
    img.SetDpiX(300);
    img.SetDpiY(200);
    img.SetQuality(95);
    const Bytes ours = Encode(img);
    const Bytes plain = PlainLibjpeg(img, 95);
    EXPECT_GT(ours.size(), 200000u);
    // The whole files must be equal, so the writer may add or change no segment compared with
    // plain libjpeg under the same settings.
    EXPECT_TRUE(ours == plain) << ours.size() << " bytes against " << plain.size();
}

TEST(JpegCodec, WriteFailureReportsTheLibraryText) {
    class Refusing : public CMemStream {
    public:
        Refusing() { Open(); }
        // Every write reports zero items written.
        std::size_t Write(const void*, std::size_t, std::size_t) override { return 0; }
    } refusing;
    CRaster img;
    ASSERT_TRUE(img.Create(300, 300, 24));
    FillSmooth(img);
    EXPECT_FALSE(img.Encode(&refusing, RASTER_FORMAT_JPG));
    // The expected text is libjpeg's own message for a failed output write.
    EXPECT_STREQ(img.GetLastError(), "Output file write error --- out of disk space?");
}

// ---- Exif reader ----

namespace {

// The data of an APP1 segment: "Exif\0\0" and a TIFF block built from
// 16-bit little-endian words and raw bytes.
Bytes ExifData(const Bytes& tiff) {
    // The TIFF block's offsets count from its first byte, the 'I' just after these six bytes.
    Bytes d = {'E', 'x', 'i', 'f', 0, 0};
    d.insert(d.end(), tiff.begin(), tiff.end());
    return d;
}

Bytes Tiff(std::uint16_t magic, std::uint32_t first, const Bytes& dirs) {
    // 'II' marks little-endian data. Next come the 16-bit magic, which valid blocks hold as 42,
    // and the 32-bit offset of the first directory. The header is 8 bytes, so 8 is the first
    // directory's usual place.
    Bytes t = {'I', 'I', BYTE(magic), BYTE(magic >> 8), BYTE(first), BYTE(first >> 8), BYTE(first >> 16), BYTE(first >> 24)};
    t.insert(t.end(), dirs.begin(), dirs.end());
    return t;
}

Bytes Entry(std::uint16_t tag, std::uint16_t format, std::uint32_t count, std::uint32_t value) {
    // Twelve bytes: tag, format, count and a value field. The value field holds the data itself
    // when it fits in four bytes, and its offset otherwise.
    return {BYTE(tag), BYTE(tag >> 8), BYTE(format), BYTE(format >> 8),
            BYTE(count), BYTE(count >> 8), BYTE(count >> 16), BYTE(count >> 24),
            BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
}

Bytes Dir(const std::vector<Bytes>& entries, std::uint32_t next) {
    // A directory is a 16-bit entry count, 12 bytes per entry and a 32-bit offset to the next
    // directory, so n entries take 6 + 12n bytes.
    Bytes d = {BYTE(entries.size()), BYTE(entries.size() >> 8)};
    for (const auto& e : entries) d.insert(d.end(), e.begin(), e.end());
    for (int i = 0; i < 4; ++i) d.push_back(BYTE(next >> (8 * i)));
    return d;
}

}  // namespace

TEST(ExifReader, BrokenBlocksAreRefusedWithTheirText) {
    struct Case { const char* name; Bytes data; const char* text; };
    // The header case sets byte 4 to 1 where zero is required. 'IM' is neither byte order. 43 is
    // the wrong magic. A count of 200 with no entries after it overruns the block. TIFF format
    // codes run 1 to 12, so 13 is illegal. A 100-byte string at offset 8 runs past a 26-byte
    // block.
    const Case cases[] = {
        {"header", Bytes{'E', 'x', 'i', 'f', 1, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, "Incorrect Exif header"},
        {"alignment", ExifData({'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}), "Invalid Exif alignment marker."},
        {"magic", ExifData(Tiff(43, 8, Dir({}, 0))), "Invalid Exif start (1)"},
        {"directory size", ExifData(Tiff(42, 8, Bytes{200, 0})), "Illegally sized directory"},
        {"format", ExifData(Tiff(42, 8, Dir({Entry(274, 13, 1, 1)}, 0))), "Illegal format code in EXIF dir"},
        {"pointer", ExifData(Tiff(42, 8, Dir({Entry(271, 2, 100, 8)}, 0))), "Illegal pointer offset value in EXIF."},
        {"count overflow", ExifData(Tiff(42, 8, Dir({Entry(271, 12, 0x20000001u, 8)}, 0))),
         "Illegal pointer offset value in EXIF."},
        {"sub link", ExifData(Tiff(42, 8, Dir({Entry(34665, 4, 1, 0x7FFFFFF0u)}, 0))), "Illegal subdirectory link"},
        {"loop", ExifData(Tiff(42, 8, Dir({}, 8))), "Maximum directory nesting exceeded (corrupt exif header)"},
    };
    for (const auto& c : cases) {
        ExifInfo info{};
        CExifReader r(&info);
        EXPECT_FALSE(r.ParseExif(c.data.data(), std::uint32_t(c.data.size()))) << c.name;
        EXPECT_STREQ(r.GetLastError(), c.text) << c.name;
    }
}

TEST(ExifReader, ReadsValuesFromNestedDirectories) {
    // IFD0: make (inline), orientation, link to the Exif IFD; Exif IFD:
    // exposure time 1/250, F-number 28/10, ISO 2 (x200), flash 1.
    const std::uint32_t exifIfd = 8 + 2 + 3 * 12 + 4;
    // IFD0 holds 3 entries, so the Exif IFD starts at 8 + 2 + 36 + 4 = 50. Its 4 entries put the
    // rational values at 50 + 2 + 48 + 4 = 104.
    const std::uint32_t values = exifIfd + 2 + 4 * 12 + 4;
    // A four-byte ASCII count fits in the value field, which little-endian stores as 'A', 'B',
    // 'C', 0. Tag 274 is orientation.
    Bytes dirs = Dir({Entry(271, 2, 4, 'A' | ('B' << 8) | ('C' << 16)), Entry(274, 3, 1, 8), Entry(34665, 4, 1, exifIfd)}, 0);
    Bytes exif = Dir({Entry(33434, 5, 1, values), Entry(33437, 5, 1, values + 8), Entry(34855, 3, 1, 2),
                      Entry(37385, 3, 1, 0x19)}, 0);
    dirs.insert(dirs.end(), exif.begin(), exif.end());
    // Numerator then denominator: 1/250 at offset 104 and 28/10 at 112.
    for (std::uint32_t v : {1u, 250u, 28u, 10u})
        for (int i = 0; i < 4; ++i) dirs.push_back(BYTE(v >> (8 * i)));
    const Bytes data = ExifData(Tiff(42, 8, dirs));
    ExifInfo info{};
    CExifReader r(&info);
    ASSERT_TRUE(r.ParseExif(data.data(), std::uint32_t(data.size()))) << r.GetLastError();
    EXPECT_STREQ(info.cameraMake, "ABC");
    EXPECT_EQ(info.orientation, 8);
    EXPECT_FLOAT_EQ(info.exposureTime, 1.0f / 250);
    EXPECT_FLOAT_EQ(info.apertureNumber, 2.8f);
    EXPECT_EQ(info.isoEquivalent, 400);
    EXPECT_EQ(info.flashUsed, 1);
}

TEST(ExifReader, SegmentsCommentsAndLimits) {
    auto segment = [](std::uint8_t marker, const Bytes& body) {
        Bytes s = {0xFF, marker, BYTE((body.size() + 2) >> 8), BYTE(body.size() + 2)};
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    Bytes file = {0xFF, 0xD8};
    // The first comment holds CR LF, byte 1 and a tab. The SOF0 body is precision 8, height 10,
    // width 20 and three components.
    for (const auto& s : {segment(0xFE, {'a', '\r', '\n', 'b', 1, '\t', 'c'}), segment(0xFE, {'z'}),
                          segment(0xC0, {8, 0, 10, 0, 20, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}),
                          segment(0xDA, {0})})
        file.insert(file.end(), s.begin(), s.end());
    ExifInfo info{};
    CExifReader r(&info);
    CMemStream s1(file.data(), DWORD(file.size()));
    ASSERT_TRUE(r.Decode(&s1));
    EXPECT_STREQ(info.comments, "a\nb?\tc") << "CR LF loses the CR, control bytes become '?', the second comment is dropped";
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 10);
    EXPECT_EQ(info.isColour, 1);
    EXPECT_EQ(info.process, 0xC0);

    Bytes many = {0xFF, 0xD8};
    // Twenty-one segments before any scan must be refused with the section-count text.
    for (int i = 0; i < 21; ++i) {
        const Bytes s = segment(0xE2, {1, 2, 3});
        many.insert(many.end(), s.begin(), s.end());
    }
    CExifReader r2;
    CMemStream s2(many.data(), DWORD(many.size()));
    EXPECT_FALSE(r2.Decode(&s2));
    EXPECT_STREQ(r2.GetLastError(), "Too many sections in jpg file");

    // Too many fill bytes and an end of image before any scan are said on
    // standard output.
    struct Said { const char* what; Bytes file; const char* text; };
    const Said said[] = {
        {"padding", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0, 2}, "too many padding bytes\n"},
        {"no image", {0xFF, 0xD8, 0xFF, 0xFE, 0, 3, 'x', 0xFF, 0xD9, 0, 2}, "No image in jpeg!\n"},
    };
    for (const auto& c : said) {
        CExifReader r3;
        CMemStream s3(const_cast<std::uint8_t*>(c.file.data()), DWORD(c.file.size()));
        ::testing::internal::CaptureStdout();
        const bool read = r3.Decode(&s3);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(read) << c.what;
        EXPECT_EQ(out, c.text) << c.what;
    }

    // The APP1 length claims 0x1000 bytes, but only two follow.
    Bytes shortSeg = {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 'E', 'x'};
    CExifReader r4;
    CMemStream s4(shortSeg.data(), DWORD(shortSeg.size()));
    EXPECT_FALSE(r4.Decode(&s4));
    EXPECT_STREQ(r4.GetLastError(), "Premature end of file?");
}

// The comments: the first comment segment, even after an Exif block whose
// user comment filled them; without a comment segment the user comment as
// stored (its character-code header and trailing blanks included), at most
// 199 characters.
TEST(ExifReader, CommentSegmentAndUserCommentRules) {
    auto segment = [](std::uint8_t marker, const Bytes& body) {
        Bytes s = {0xFF, marker, BYTE((body.size() + 2) >> 8), BYTE(body.size() + 2)};
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    auto exifWithUserComment = [&](const Bytes& comment) {
        // IFD0 with one entry ends at 8 + 2 + 12 + 4 = 26, where the comment bytes are placed. Tag
        // 37510 is the user comment, with format 7, undefined bytes.
        const std::uint32_t at = 8 + 2 + 12 + 4;
        Bytes dirs = Dir({Entry(37510, 7, std::uint32_t(comment.size()), at)}, 0);
        dirs.insert(dirs.end(), comment.begin(), comment.end());
        return segment(0xE1, ExifData(Tiff(42, 8, dirs)));
    };
    auto file = [&](const std::vector<Bytes>& segments) {
        Bytes f = {0xFF, 0xD8};
        for (const auto& s : segments) f.insert(f.end(), s.begin(), s.end());
        const Bytes sos = segment(0xDA, {0});
        f.insert(f.end(), sos.begin(), sos.end());
        return f;
    };
    // The first eight bytes are the character-code header. The text keeps its three trailing
    // blanks.
    const Bytes user = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'H', 'e', 'l', 'l', 'o', ' ', ' ', ' '};
    Bytes longUser(250, 'u');
    // The 250-byte comment takes the same header, so only its length differs.
    std::copy(user.begin(), user.begin() + 8, longUser.begin());
    struct Case { const char* what; Bytes file; Bytes comments; };
    const Case cases[] = {
        {"comment segment after the user comment", file({exifWithUserComment(user), segment(0xFE, {'n', 'o', 't', 'e'})}),
         {'n', 'o', 't', 'e', 0}},
        {"comment segment before the user comment", file({segment(0xFE, {'n', 'o', 't', 'e'}), exifWithUserComment(user)}),
         {'n', 'o', 't', 'e', 0}},
        {"user comment alone, as stored", file({exifWithUserComment(user)}), [&] { Bytes b = user; b.push_back(0); return b; }()},
        {"a long user comment", file({exifWithUserComment(longUser)}),
         [&] { Bytes b(longUser.begin(), longUser.begin() + 199); b.push_back(0); return b; }()},
    };
    for (const auto& c : cases) {
        ExifInfo info{};
        CExifReader r(&info);
        CMemStream s(const_cast<std::uint8_t*>(c.file.data()), DWORD(c.file.size()));
        ASSERT_TRUE(r.Decode(&s)) << c.what << ": " << r.GetLastError();
        EXPECT_EQ(info.isExif, 1) << c.what;
        // The comparison covers the expected bytes plus the terminating nul, so text past the end
        // would fail the check.
        EXPECT_EQ(Bytes(info.comments, info.comments + c.comments.size()), c.comments) << c.what;
    }
}

// The first directory is read where the Exif header says it is. A block
// whose IFD0 stands at offset 40, after the values it points at, turns the
// page and gives its resolution; a block whose IFD0 offset lies outside it
// (or inside the header) has no orientation, whatever a directory at offset
// 8 says. Decoded through the JPEG road, as a page is.
TEST(JpegCodec, ExifOrientationFollowsTheFirstDirectoryOffset) {
    CRaster img;
    ASSERT_TRUE(img.Create(48, 16, 24));
    FillSmooth(img);
    const Bytes plain = Encode(img);
    // Here the length is computed after the data is in, as size minus the two marker bytes.
    auto segment = [](const Bytes& tiff) {
        Bytes seg = {0xFF, 0xE1, 0, 0};
        const Bytes data = ExifData(tiff);
        seg.insert(seg.end(), data.begin(), data.end());
        seg[2] = BYTE((seg.size() - 2) >> 8);
        seg[3] = BYTE(seg.size() - 2);
        return seg;
    };
    auto put32 = [](Bytes& b, std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i))); };
    // Orientation 6 and 300 x 200 dpi, the two rationals stored at `values`.
    auto ifd0 = [](std::uint32_t values, std::uint32_t next) {
        // Tag 296 with value 2 sets the resolution unit to inches for tags 282 and 283.
        return Dir({Entry(274, 3, 1, 6), Entry(282, 5, 1, values), Entry(283, 5, 1, values + 8), Entry(296, 3, 1, 2)},
                   next);
    };
    // Values first (offsets 8 to 23, then padding to 40), the directory after
    // them: read as a directory, the bytes at 8 claim 300 entries.
    Bytes late;
    for (std::uint32_t v : {300u, 1u, 200u, 1u}) put32(late, v);
    // late begins at TIFF offset 8, so 32 bytes reach offset 39 and the directory starts at 40.
    // The four values fill offsets 8 to 23.
    late.resize(32, 0);
    const Bytes lateDir = ifd0(8, 0);
    late.insert(late.end(), lateDir.begin(), lateDir.end());
    // A directory at 8 saying 6, and a header that names another place.
    const Bytes atEight = [&] {
        // Eight bytes of header, then 2 + 48 + 4 directory bytes, put the values at 62.
        Bytes d = ifd0(8 + 2 + 4 * 12 + 4, 0);
        for (std::uint32_t v : {300u, 1u, 200u, 1u}) put32(d, v);
        return d;
    }();

    struct Case {
        const char* name;
        Bytes tiff;
        bool turned;
    };
    const Case cases[] = {
        {"IFD0 at 8", Tiff(42, 8, atEight), true},
        {"IFD0 at 40, values before it", Tiff(42, 40, late), true},
        {"IFD0 past the end of the block", Tiff(42, 0x10000, atEight), false},
        {"IFD0 just past the end", Tiff(42, std::uint32_t(8 + atEight.size()), atEight), false},
        {"IFD0 inside the header", Tiff(42, 4, atEight), false},
        {"no IFD0", Tiff(42, 0, atEight), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // WithHeader drops the JFIF segment, so any resolution other than 96 must come from Exif.
        const Bytes file = WithHeader(plain, segment(c.tiff));
        CRaster full;
        ASSERT_TRUE(Decode(full, file)) << full.GetLastError();
        EXPECT_EQ(full.GetWidth(), c.turned ? 16u : 48u);
        EXPECT_EQ(full.GetHeight(), c.turned ? 48u : 16u);
        CRaster header;
        CMemStream s(const_cast<std::uint8_t*>(file.data()), DWORD(file.size()));
        ASSERT_TRUE(header.ReadHeader(&s)) << header.GetLastError();
        EXPECT_EQ(header.GetWidth(), full.GetWidth());
        EXPECT_EQ(header.GetHeight(), full.GetHeight());
        if (c.turned) {
            // The resolution comes from the same directory.
            EXPECT_EQ(full.GetExifInfo().isExif, 1);
            // Without JFIF, a resolution other than 96 shows that the Exif values from the same
            // directory were used.
            EXPECT_NE(full.GetDpiX(), 96);
            EXPECT_NE(full.GetDpiY(), 96);
        }
    }
}
