// The memory-transfer TIFF writer: its files read back through libtiff pixel
// for pixel whatever order the rows come in, tiffinfo finds nothing to
// complain about, the 174-byte header is laid out byte by byte as the
// format table says, and a palette image carries its colour map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include <tiffio.h>

#include "scan/core/TiffWriter.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

namespace {

// Reads a little-endian 32-bit value; the top byte is cast to unsigned before the 24-bit shift,
// because a promoted int would overflow for bytes of 0x80 and up.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Reads a little-endian 16-bit value, low byte first, as the header's "II" order requires.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Returns the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// size checks then catch.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A page of `bits` per pixel with rows of `rowLength` bytes, every byte
// distinct enough to catch a shifted or repeated row.
std::vector<std::uint8_t> Pattern(int height, std::uint32_t rowLength) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(height) * rowLength);
    // Byte i is (i*37 + row*11) & 0xFF, so a row moved or repeated changes the data. For example,
    // with rows of 10 bytes, byte 10 (row 1) is (370 + 11) & 255 = 125.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 37 + i / rowLength * 11) & 0xFF);
    return pixels;
}

// Reads every row through libtiff's scanline interface.
std::vector<std::uint8_t> ReadRows(const std::string& path, std::uint32_t& width, std::uint32_t& height,
                                   std::uint16_t& bits, std::uint16_t& samples, std::uint16_t& photometric) {
    std::vector<std::uint8_t> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // An unreadable file yields no rows, so the comparison with the pattern fails rather than
    // crashing.
    if (!tif) return out;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // The defaulted form gives libtiff's default when the writer leaves a tag out; photometric has
    // no default, so the caller presets 99 to show when it is missing.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const tmsize_t line = TIFFScanlineSize(tif);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(line));
    for (std::uint32_t y = 0; y < height; ++y) {
        // Reading stops at the first failed scanline, leaving the output short.
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
        out.insert(out.end(), row.begin(), row.end());
    }
    TIFFClose(tif);
    return out;
}

// width, height and bits describe what the writer is given; photometric, samples and bitsPerSample
// are what libtiff must report back (photometric 2 is RGB and 1 is BlackIsZero in the TIFF
// standard).
struct WriterCase {
    const char* label;
    int width, height, bits;
    int strip;  // rows per write burst (the writer is row by row; strips only vary the caller)
    int photometric, samples, bitsPerSample;
};

class TiffWriterCases : public ::testing::TestWithParam<WriterCase> {};

TEST_P(TiffWriterCases, ReadsBackPixelIdenticalAndCleanInTiffinfo) {
    const WriterCase& c = GetParam();
    testdata::TempDir dir;
    const std::string path = dir.file("page.tif");
    // Rounds bits up to whole bytes per row: 61 one-bit pixels take (61 + 7) / 8 = 8 bytes.
    const auto rowLength = static_cast<std::uint32_t>((c.bits * c.width + 7) / 8);
    const std::vector<std::uint8_t> pixels = Pattern(c.height, rowLength);
    {
        CTiffWriter writer(path, static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height), c.bits,
                           rowLength);
        writer.setXResolution(300, 1);
        writer.setYResolution(200, 1);
        EXPECT_TRUE(writer.writeImageHeader());
        // Before any row is written, the write position is the 174-byte header of an image without
        // a palette.
        EXPECT_EQ(writer.writeOffset(), 174u);
        // Rows arrive in strips of uneven heights, the bottom strip first:
        // each row lands at its place.
        std::vector<std::pair<int, int>> strips;
        // Strip heights shrink by one per burst and restart at c.strip after a burst of 1. For
        // grey (21 rows, strip 5) this gives (0,5) (5,4) (9,3) (12,2) (14,1) (15,5) (20,1); the
        // last strip is cut to the rows that remain.
        int y = 0, burst = c.strip;
        while (y < c.height) {
            strips.emplace_back(y, std::min(burst, c.height - y));
            y += burst;
            burst = burst > 1 ? burst - 1 : c.strip;
        }
        // Strips go in reverse, so writeRowAt must place each row by its index, not by arrival
        // order.
        for (auto strip = strips.rbegin(); strip != strips.rend(); ++strip)
            for (int row = strip->first; row < strip->first + strip->second; ++row)
                EXPECT_TRUE(writer.writeRowAt(static_cast<std::uint32_t>(row),
                                              pixels.data() + static_cast<std::size_t>(row) * rowLength));
    }
    // The inner block has ended the writer's life, so the file is read back only after the writer
    // is gone.
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    // The file holds nothing but the header and the packed rows: no padding, no trailer.
    EXPECT_EQ(bytes.size(), 174u + pixels.size());

    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 99;
    const std::vector<std::uint8_t> read = ReadRows(path, width, height, bits, samples, photometric);
    EXPECT_EQ(static_cast<int>(width), c.width);
    EXPECT_EQ(static_cast<int>(height), c.height);
    EXPECT_EQ(bits, c.bitsPerSample);
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(photometric, c.photometric);
    EXPECT_EQ(read, pixels);

    // The path is single-quoted for the shell, since the temporary directory may contain spaces.
    const testimg::CommandResult info = testimg::RunCommand("tiffinfo '" + path + "'");
    EXPECT_TRUE(info.ok) << info.output;
    EXPECT_EQ(info.output.find("Warning"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Resolution: 300, 200 pixels/inch"), std::string::npos) << info.output;
}

// The label names each instance; for rgb, 24 bits per pixel are read back as 3 samples of 8 bits.
INSTANTIATE_TEST_SUITE_P(Depths, TiffWriterCases,
                         ::testing::Values(WriterCase{"rgb", 100, 50, 24, 7, 2, 3, 8},
                                           WriterCase{"grey", 33, 21, 8, 5, 1, 1, 8},
                                           WriterCase{"bilevel", 10, 9, 1, 3, 1, 1, 1},
                                           WriterCase{"bilevel_odd", 61, 17, 1, 16, 1, 1, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(TiffWriter, HeaderLayout) {
    testdata::TempDir dir;
    const std::string path = dir.file("h.tif");
    {
        // 24-bit colour at 100 pixels gives 300 bytes per row.
        CTiffWriter writer(path, 100, 50, 24, 300);
        writer.setXResolution(300, 1);
        writer.setYResolution(300, 1);
        writer.writeImageHeader();
    }
    const std::vector<std::uint8_t> b = ReadBytes(path);
    ASSERT_EQ(b.size(), 174u);
    EXPECT_EQ(b[0], 'I');
    EXPECT_EQ(b[1], 'I');
    EXPECT_EQ(Le16(b, 2), 42);
    EXPECT_EQ(Le32(b, 4), 8u);
    // 12 directory entries of 12 bytes each begin at offset 10, so the next-directory offset lands
    // at 154 and the two resolution rationals at 158 and 166.
    EXPECT_EQ(Le16(b, 8), 12);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    // StripOffsets 174 points just past the header, and the whole image is one strip: RowsPerStrip
    // 50 and StripByteCounts 100*50*3 = 15000. The resolutions point at offsets 158 and 166, and
    // ResolutionUnit 2 is inches.
    const Entry want[12] = {{256, 4, 1, 100}, {257, 4, 1, 50},   {258, 3, 1, 8},   {259, 3, 1, 1},
                            {262, 3, 1, 2},   {273, 3, 1, 174},  {277, 3, 1, 3},   {278, 4, 1, 50},
                            {279, 4, 1, 15000}, {282, 5, 1, 158}, {283, 5, 1, 166}, {296, 3, 1, 2}};
    for (int i = 0; i < 12; ++i) {
        const std::size_t at = 10 + 12 * static_cast<std::size_t>(i);
        SCOPED_TRACE(want[i].tag);
        EXPECT_EQ(Le16(b, at), want[i].tag);
        EXPECT_EQ(Le16(b, at + 2), want[i].type);
        EXPECT_EQ(Le32(b, at + 4), want[i].count);
        // A SHORT (type 3) sits in the first two bytes of the 4-byte value field, and the other
        // two must be zero; a LONG or a RATIONAL offset fills all four.
        if (want[i].type == 3) {
            EXPECT_EQ(Le16(b, at + 8), want[i].value);
            EXPECT_EQ(Le16(b, at + 10), 0);
        } else {
            EXPECT_EQ(Le32(b, at + 8), want[i].value);
        }
    }
    // Zero means there is no further directory, making this a single-page file.
    EXPECT_EQ(Le32(b, 154), 0u);
    EXPECT_EQ(Le32(b, 158), 300u);
    EXPECT_EQ(Le32(b, 162), 1u);
    EXPECT_EQ(Le32(b, 166), 300u);
    EXPECT_EQ(Le32(b, 170), 1u);
}

// A palette image carries its colour map behind the resolutions: readers
// give each index the colour of its entry, and tiffinfo finds nothing to
// complain about.
TEST(TiffWriter, PaletteImagesCarryTheirColourMap) {
    // One-bit and 8-bit palettes give 2 and 256 entries.
    for (const int bits : {1, 8}) {
        SCOPED_TRACE(bits);
        testdata::TempDir dir;
        const std::string path = dir.file("palette.tif");
        const int width = 21, height = 5, entries = 1 << bits;
        const auto rowLength = static_cast<std::uint32_t>((bits * width + 7) / 8);
        const std::vector<std::uint8_t> pixels = Pattern(height, rowLength);
        // The map holds all reds, then all greens, then all blues, in 16 bits each; multiplying by
        // 257 stretches 8 bits to 16 (255 * 257 = 65535).
        std::vector<std::uint16_t> map(3 * static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            map[i] = static_cast<std::uint16_t>(((i * 37) & 255) * 257);
            map[entries + i] = static_cast<std::uint16_t>((255 - i) * 257);
            map[2 * entries + i] = static_cast<std::uint16_t>(((i * 11) & 255) * 257);
        }
        {
            CTiffWriter writer(path, width, height, bits, rowLength);
            writer.setColourMap(map);
            // The ColorMap makes a 13th entry, and its 6 bytes per index are stored after the 16
            // bytes of resolutions. At 8 bits this is 8 + 2 + 156 + 4 + 16 + 1536 = 1722 bytes.
            EXPECT_EQ(writer.headerSize(), 8u + 2 + 13 * 12 + 4 + 16 + 6 * static_cast<unsigned>(entries));
            ASSERT_TRUE(writer.writeImageHeader());
            // Rows are written bottom row first, as in the strip test.
            for (int y = height; y-- > 0;)
                EXPECT_TRUE(writer.writeRowAt(static_cast<std::uint32_t>(y), pixels.data() + static_cast<std::size_t>(y) * rowLength));
            EXPECT_TRUE(writer.close());
        }
        EXPECT_EQ(ReadBytes(path).size(), 8u + 2 + 13 * 12 + 4 + 16 + 6 * static_cast<unsigned>(entries) + pixels.size());
        const auto pages = testimg::ReadTiff(path);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].photometric, 3);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t byte = pixels[static_cast<std::size_t>(y) * rowLength + static_cast<std::size_t>(x * bits / 8)];
                // One-bit indices are packed most significant bit first, so pixel x is bit 7 - x %
                // 8 of its byte.
                const int index = bits == 8 ? byte : (byte >> (7 - x % 8)) & 1;
                for (int c = 0; c < 3; ++c)
                    if (pages[0].rgb.at(x, y, c) != map[c * entries + index] / 257) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        const testimg::CommandResult info = testimg::RunCommand("tiffinfo '" + path + "'");
        EXPECT_TRUE(info.ok) << info.output;
        EXPECT_NE(info.output.find("palette color (RGB from colormap)"), std::string::npos) << info.output;
        EXPECT_EQ(info.output.find("Warning"), std::string::npos) << info.output;
        EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
    }
}

TEST(TiffWriter, DefaultResolutionAndGreyEntries) {
    // headerBytes builds the header in memory, so no file is opened; 8 bits per pixel is treated
    // as one grey sample.
    CTiffWriter writer("unused.tif", 10, 4, 8, 10);
    const auto h = writer.headerBytes();
    const std::vector<std::uint8_t> b(h.begin(), h.end());
    // Entry i starts at 10 + 12*i, and its value at byte 8 of the entry.
    EXPECT_EQ(Le16(b, 10 + 12 * 2 + 8), 8);   // BitsPerSample
    EXPECT_EQ(Le16(b, 10 + 12 * 4 + 8), 1);   // BlackIsZero
    EXPECT_EQ(Le16(b, 10 + 12 * 6 + 8), 1);   // one sample
    EXPECT_EQ(Le32(b, 10 + 12 * 8 + 8), 40u);  // 4 rows of 10 bytes
    // Without setXResolution, the X resolution rational is 100/1.
    EXPECT_EQ(Le32(b, 158), 100u);
    EXPECT_EQ(Le32(b, 162), 1u);
}

TEST(TiffWriter, FileThatCannotBeOpenedSkipsEveryRow) {
    testdata::TempDir dir;
    CTiffWriter writer(dir.file("missing/sub/page.tif"), 4, 2, 8, 4);
    // Writing the header still reports success when the file could not be made; good() is what
    // shows the failure.
    EXPECT_TRUE(writer.writeImageHeader());
    EXPECT_FALSE(writer.good());
    const std::uint8_t row[4] = {1, 2, 3, 4};
    EXPECT_FALSE(writer.writeRowAt(0, row));
    // A refused row does not move the write position past the header.
    EXPECT_EQ(writer.writeOffset(), 174u);
}

// A TIFF file counts its strip's bytes in 32 bits: an image whose rows do
// not fit behind the header is refused before a file is made (65535 x 21846
// colour pixels are 4.29 GB, whose count wrapped to 65534), also when its
// height comes only at the end; one that just fits has its exact count.
TEST(TiffWriter, RowsBeyondThirtyTwoBitCountsAreRefused) {
    testdata::TempDir dir;
    {
        const std::string path = dir.file("wrapped.tif");
        // 196605 bytes is 65535 pixels times 3 bytes.
        CTiffWriter writer(path, 65535, 21846, 24, 196605);
        EXPECT_FALSE(writer.fits());
        EXPECT_FALSE(writer.writeImageHeader());
        EXPECT_FALSE(std::ifstream(path).good()) << "a file was made";
    }
    {
        const std::string path = dir.file("late.tif");
        CTiffWriter writer(path, 65535, 0, 24, 196605);
        ASSERT_TRUE(writer.writeImageHeader());
        // A height of 0 passed the first header; once the real height is set, rewriting the header
        // must refuse it.
        writer.setHeight(21846);
        EXPECT_FALSE(writer.writeImageHeader());
    }
    {
        const std::string path = dir.file("edge.tif");
        // 65535 * 65535 = 4294836225 bytes is just under 2^32, so the count fits exactly.
        CTiffWriter writer(path, 65535, 65535, 8, 65535);
        EXPECT_TRUE(writer.fits());
        EXPECT_TRUE(writer.writeImageHeader());
        EXPECT_TRUE(writer.close());
        const auto b = ReadBytes(path);
        // No rows were written, so only the header is on disk.
        ASSERT_EQ(b.size(), 174u);
        EXPECT_EQ(Le16(b, 10 + 12 * 8), 279);  // StripByteCounts
        EXPECT_EQ(Le32(b, 10 + 12 * 8 + 8), 65535u * 65535u);
    }
}

}  // namespace
