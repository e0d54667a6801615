// What the transfers check of what a source hands over, case by case: image
// blocks of native transfers (those taken are written as BMP files that
// decode exactly as the block itself does), the images and buffer sizes of
// memory transfers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/Raster.h"
#include "platform/core/Strings.h"
#include "scan/core/TransferChecks.h"
#include "support/TempDir.h"

namespace {

// A packed DIB: 40-byte header, `masks` (bit fields), `palette` entries,
// rows of pattern bytes, and `slack` bytes of something else after them.
struct DibSpec {
    std::int32_t width = 7;
    std::int32_t height = 3;
    std::uint16_t bits = 8;
    std::uint32_t compression = 0;
    std::uint32_t clrUsed = 0;       // the header's count
    std::uint32_t paletteWritten = 0;  // entries really in the block
    // Written right after the 40-byte header and before any palette; the cases with compression 3
    // give three masks here.
    std::vector<std::uint32_t> masks = {};
    // Bytes of 0xEE after the rows that no header field counts; the check must leave them outside
    // the layout.
    std::size_t slack = 0;
    // Goes into the header's image size field; 0 leaves the size to be worked out from the rows.
    std::uint32_t sizeImage = 0;
};

std::vector<std::uint8_t> MakeDib(const DibSpec& d) {
    // Rows are padded to whole 32-bit words: 7 pixels at 8 bits give (56 + 31) / 32 = 2 words, 8
    // bytes; 13 pixels at 1 bit give 4 bytes. A width of 0 or less gives a stride of 0.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(d.bits) * (d.width > 0 ? d.width : 0) + 31) / 32) * 4;
    // A negative height: the rows run from the top.
    const std::uint64_t rows = stride * static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(d.height)));
    // The block is zero-filled, so header fields not written below (the resolutions and the
    // important-colour count) stay 0; the bilevel case, for one, is 40 + 8 + 4 x 5 = 68 bytes.
    std::vector<std::uint8_t> dib(40 + 4 * d.masks.size() + 4 * d.paletteWritten + rows + d.slack, 0);
    // Copies the value in the host's byte order into the four bytes at `at`.
    auto put32 = [&dib](std::size_t at, std::uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    // The header's own size, 40; the fields follow at their usual offsets: width 4, height 8,
    // planes 12, depth 14, compression 16, image size 20, colours used 32.
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(d.width));
    put32(8, static_cast<std::uint32_t>(d.height));
    // One plane; the field's high byte is already 0.
    dib[12] = 1;
    std::memcpy(&dib[14], &d.bits, 2);
    put32(16, d.compression);
    put32(20, d.sizeImage);
    put32(32, d.clrUsed);
    std::size_t at = 40;
    for (std::uint32_t m : d.masks) {
        put32(at, m);
        at += 4;
    }
    // Each entry is blue, green, red with the fourth byte left 0; the byte casts wrap, so 256
    // entries still get varied colours.
    for (std::uint32_t i = 0; i < d.paletteWritten; ++i, at += 4) {
        dib[at] = static_cast<std::uint8_t>(i * 7);
        dib[at + 1] = static_cast<std::uint8_t>(255 - i * 5);
        dib[at + 2] = static_cast<std::uint8_t>(i * 13);
    }
    // Pixels (indices below the palette's size) that differ from row to row.
    const std::uint32_t indices = d.paletteWritten ? d.paletteWritten : 256;
    // Every row byte, padding included, is filled; dividing by the stride adds 11 per row so rows
    // differ, e.g. stride 8, byte 8: 8 x 37 + 1 x 11 = 307.
    for (std::uint64_t i = 0; i < rows; ++i, ++at) {
        const std::uint64_t v = i * 37 + i / (stride ? stride : 1) * 11;
        // At 8 bits a byte is one index below the palette's size; at 4 bits each nibble is an
        // index taken modulo the palette's size; other depths take the raw byte, which any 1-bit
        // byte or direct-colour pixel can be.
        dib[at] = d.bits == 8 ? static_cast<std::uint8_t>(v % indices)
                  : d.bits == 4 ? static_cast<std::uint8_t>(((v % indices) << 4) | ((v / 3) % indices))
                                : static_cast<std::uint8_t>(v);
    }
    // Slack comes last, after the rows and their padding.
    for (std::size_t i = 0; i < d.slack; ++i, ++at) dib[at] = 0xEE;
    return dib;
}

// The block size is passed apart from the vector so a case can claim fewer bytes than were built,
// or more once the vector has been grown.
std::string Check(const std::vector<std::uint8_t>& dib, std::size_t blockSize, NativeDibLayout& layout) {
    return CheckNativeDib(dib.data(), blockSize, layout);
}

TEST(NativeDibCheck, BlocksTakenAreWrittenAsTheyDecode) {
    struct Case {
        const char* name;
        DibSpec dib;
    };
    // The taken cases cover depths 1, 4, 8, 16, 24 and 32, palettes sized by the depth or by the
    // colours-used count, and both row orders.
    const Case cases[] = {
        {"bilevel", {.width = 13, .height = 5, .bits = 1, .clrUsed = 2, .paletteWritten = 2}},
        {"four_bits_palette_by_depth", {.width = 7, .height = 3, .bits = 4, .paletteWritten = 16}},
        {"grey_palette_by_depth", {.width = 9, .height = 4, .bits = 8, .paletteWritten = 256}},
        {"eight_bits_short_palette", {.width = 9, .height = 4, .bits = 8, .clrUsed = 16, .paletteWritten = 16}},
        {"colour_with_slack_after_the_rows", {.width = 5, .height = 3, .bits = 24, .slack = 100}},
        {"sixteen_bits_as_565", {.width = 6, .height = 2, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}}},
        {"sixteen_bits_as_555", {.width = 6, .height = 2, .bits = 16}},
        {"thirty_two_bits", {.width = 4, .height = 3, .bits = 32}},
        {"thirty_two_bits_bit_fields",
         {.width = 4, .height = 3, .bits = 32, .compression = 3, .masks = {0x00FF0000, 0x0000FF00, 0x000000FF}}},
        {"image_size_given", {.width = 5, .height = 3, .bits = 24, .sizeImage = 48}},
        // Valid blocks other programs write: rows from the top, an image
        // size without the rows' padding.
        {"top_down_grey", {.width = 9, .height = -4, .bits = 8, .paletteWritten = 256}},
        {"top_down_bilevel", {.width = 13, .height = -5, .bits = 1, .clrUsed = 2, .paletteWritten = 2}},
        {"top_down_colour", {.width = 5, .height = -3, .bits = 24, .slack = 7}},
        {"image_size_without_the_padding", {.width = 5, .height = 3, .bits = 24, .sizeImage = 45}},
    };
    testdata::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> dib = MakeDib(c.dib);
        NativeDibLayout layout;
        // An empty reason means the block was taken and `layout` filled in.
        ASSERT_EQ(Check(dib, dib.size(), layout), "");
        // The header part (header, masks, palette) plus the padded rows must cover the block
        // exactly but for the slack: image_size_without_the_padding has 45 in its header yet must
        // count 48 bytes of rows, 3 rows of 16.
        EXPECT_EQ(layout.headerBytes + layout.imageBytes + c.dib.slack, dib.size());
        const std::string path = dir.file(std::string(c.name) + ".bmp");
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // The writer works only from the block and the layout the check gave for it.
        EXPECT_TRUE(WriteNativeBmp(out, dib.data(), layout));
        ASSERT_EQ(std::fclose(out), 0);
        // A plain bottom-up file: positive height, one plane, the padded
        // rows' size, and exactly the header, palette and rows.
        const auto rows = static_cast<std::uint32_t>(std::abs(c.dib.height));
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file is a 14-byte file header, then the header part and rows as the layout counts
        // them; slack is not copied.
        ASSERT_EQ(b.size(), 14 + layout.headerBytes + layout.imageBytes);
        std::int32_t height;
        std::uint32_t sizeImage;
        // Info-header fields sit 14 bytes further into the file than in the block.
        std::memcpy(&height, &b[14 + 8], 4);
        std::memcpy(&sizeImage, &b[14 + 20], 4);
        // The height is written positive whatever the block's sign, so for top-down blocks the
        // decode comparison below only passes if the rows were reversed.
        EXPECT_EQ(height, static_cast<std::int32_t>(rows));
        EXPECT_EQ(b[14 + 12], 1);
        // The file's image size is the padded rows' size, not the header's own value: 48 rather
        // than 45.
        EXPECT_EQ(sizeImage, layout.imageBytes);
        // The file and the block itself (a bare DIB, its image size left to
        // the decoder) decode to the same picture.
        std::vector<std::uint8_t> bare = dib;
        // Zeroing the image size field lets the block decode even where its header gives an
        // unpadded size, so the reference picture does not depend on that field.
        std::memset(&bare[20], 0, 4);
        CRaster file, block;
        ASSERT_TRUE(file.Load(FromUtf8(path), RASTER_FORMAT_BMP)) << file.GetLastError();
        // Decoding the same bytes from memory gives the picture the file must match.
        ASSERT_TRUE(block.DecodeFromMemory(bare.data(), static_cast<DWORD>(bare.size()), RASTER_FORMAT_BMP))
            << block.GetLastError();
        ASSERT_EQ(file.GetWidth(), static_cast<DWORD>(c.dib.width));
        ASSERT_EQ(file.GetHeight(), rows);
        ASSERT_EQ(block.GetWidth(), file.GetWidth());
        ASSERT_EQ(block.GetHeight(), file.GetHeight());
        int differing = 0;
        // Loops run over the real width only, so padding bytes never count; colours are compared
        // without the reserved byte.
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(rows); ++y)
            for (std::int32_t x = 0; x < c.dib.width; ++x) {
                const RGBQUAD a = file.GetColourAt(x, y), b = block.GetColourAt(x, y);
                if (a.rgbRed != b.rgbRed || a.rgbGreen != b.rgbGreen || a.rgbBlue != b.rgbBlue) ++differing;
            }
        EXPECT_EQ(differing, 0);
    }
}

// Writes `value` into the header field at `at` (4 bytes, or 2 for the depth).
struct Patch {
    // Byte offset of the field in the 40-byte header.
    std::size_t at;
    // Wide and signed so negative heights, INT32_MIN and large unsigned counts all fit; only as
    // many low bytes as the field holds are written.
    std::int64_t value;
};

TEST(NativeDibCheck, BlocksThatDoNotHoldTheirImageAreRefused) {
    const DibSpec grey{.width = 9, .height = 4, .bits = 8, .paletteWritten = 256};
    const DibSpec colour{.width = 5, .height = 3, .bits = 24};
    const DibSpec bilevel{.width = 13, .height = 5, .bits = 1, .clrUsed = 2, .paletteWritten = 2};
    const DibSpec four{.width = 7, .height = 3, .bits = 4, .paletteWritten = 16};
    // 9 x 4 at 8 bits: 40 + 1024 palette bytes + 4 rows of 12 = 1112 bytes; one byte less cuts the
    // rows' 48 bytes short.
    const std::size_t greyBlock = MakeDib(grey).size();
    // Offsets of the header fields the cases patch.
    constexpr std::size_t kSize = 0, kWidth = 4, kHeight = 8, kPlanes = 12, kBits = 14, kCompression = 16,
                          kSizeImage = 20, kClrUsed = 32;
    struct Case {
        const char* name;
        DibSpec dib;
        std::vector<Patch> patches;
        std::size_t block;  // 0: the whole DIB
        const char* reason;
    };
    // Each case patches a block that would otherwise be taken, so the patch alone is what gets
    // refused; the huge cases claim 4096 bytes, far fewer than their rows, yet must fail on depth
    // or on the limits.
    const Case cases[] = {
        {"shorter_than_a_header", grey, {}, 39, "the image block of 39 bytes is shorter than an image header"},
        {"one_byte", grey, {}, 1, "the image block of 1 bytes is shorter than an image header"},
        {"larger_header", grey, {{kSize, 124}}, 0, "an image header of 124 bytes is not supported"},
        {"core_header", grey, {{kSize, 12}}, 0, "an image header of 12 bytes is not supported"},
        {"width_0", grey, {{kWidth, 0}}, 0, "the image size 0 x 4 is not above 0"},
        {"height_0", grey, {{kHeight, 0}}, 0, "the image size 9 x 0 is not above 0"},
        {"width_below_0", grey, {{kWidth, -9}}, 0, "the image size -9 x 4 is not above 0"},
        {"height_below_0_beyond_the_limits", grey, {{kHeight, -65536}}, 0,
         "the image of 9 x -65536 pixels at 8 bits is beyond the image limits"},
        {"height_of_int32_min", grey, {{kHeight, INT32_MIN}}, 0, "beyond the image limits"},
        {"no_planes", grey, {{kPlanes, 0}}, 0, "an image header of 0 planes is not supported"},
        {"two_planes", grey, {{kPlanes, 2}}, 0, "an image header of 2 planes is not supported"},
        {"three_bits", grey, {{kBits, 3}}, 0, "a depth of 3 bits per pixel is not supported"},
        {"forty_eight_bits_huge_in_4_kb", grey, {{kWidth, 65535}, {kHeight, 65535}, {kBits, 48}}, 4096,
         "a depth of 48 bits per pixel is not supported"},
        {"huge_in_4_kb", colour, {{kWidth, 65535}, {kHeight, 65535}}, 4096,
         "the image of 65535 x 65535 pixels at 24 bits is beyond the image limits"},
        {"side_beyond_the_limits", grey, {{kWidth, 65536}}, 0,
         "the image of 65536 x 4 pixels at 8 bits is beyond the image limits"},
        {"run_length_coded", grey, {{kCompression, 1}}, 0, "compression 1 at 8 bits per pixel is not supported"},
        {"bit_fields_at_24_bits", colour, {{kCompression, 3}}, 0,
         "compression 3 at 24 bits per pixel is not supported"},
        {"jpeg_inside", colour, {{kCompression, 4}}, 0, "compression 4 at 24 bits per pixel is not supported"},
        {"rows_past_the_block", grey, {}, greyBlock - 1, "the rows (48 bytes) do not lie in the image block"},
        {"palette_past_the_block", grey, {}, 40 + 4 * 200,
         "the palette of 256 entries does not lie in the image block of 840 bytes"},
        {"palette_count_past_the_block", colour, {{kClrUsed, 0x40000000}}, 0,
         "the palette of 1073741824 entries does not lie"},
        {"more_colours_than_8_bits_index", grey, {{kClrUsed, 257}}, 0,
         "a palette of 257 entries is more than 8 bits per pixel index (256)"},
        {"more_colours_than_4_bits_index", four, {{kClrUsed, 17}}, 0,
         "a palette of 17 entries is more than 4 bits per pixel index (16)"},
        {"more_colours_than_1_bit_indexes", bilevel, {{kClrUsed, 3}}, 0,
         "a palette of 3 entries is more than 1 bits per pixel index (2)"},
        {"image_size_short_of_the_unpadded_rows", colour, {{kSizeImage, 44}}, 0,
         "the header's image size of 44 bytes is less than its rows take (45)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> dib = MakeDib(c.dib);
        for (const Patch& p : c.patches) {
            // Planes and depth are 2-byte fields; every other patched field is 4 bytes.
            const std::size_t size = p.at == kBits || p.at == kPlanes ? 2 : 4;
            // Little-endian, lowest byte first: -65536 becomes 00 00 FF FF in a 4-byte field.
            for (std::size_t i = 0; i < size; ++i)
                dib[p.at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(p.value) >> (8 * i));
        }
        // A block claimed larger than the built DIB (4096 for the huge cases, built at 1112 or 88
        // bytes) is padded with zeros so the check may read that far.
        if (c.block > dib.size()) dib.resize(c.block, 0);
        NativeDibLayout layout;
        // A block of 0 stands for the whole DIB.
        const std::string why = Check(dib, c.block ? c.block : dib.size(), layout);
        // A reason need only contain the case's text, so a case can check just the start of a
        // longer message.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // A refused block must leave the layout's sizes at 0.
        EXPECT_EQ(layout.headerBytes + layout.imageBytes, 0u);
    }
}

TEST(MemoryImageCheck, ImagesBeyondTheLimitsAreRefused) {
    struct Case {
        std::int32_t width, length;
        int bits;
        TW_UINT16 compression;
        const char* reason;  // null: taken
        // Expected unpadded row bytes and row count when taken: 65535 pixels at 24 bits make
        // 196605-byte rows, 10 pixels at 1 bit make 2.
        std::uint32_t rowBytes, maxRows;
    };
    // The limits: each side at most 65535, and the rows together at most 2 GiB.
    const Case cases[] = {
        {65535, 21846, 24, TWCP_NONE, "the image of 65535 x 21846 pixels at 24 bits is beyond the image limits", 0, 0},
        // 2 GiB of rows: 65535 x 10922 x 3 bytes fit, one row more does not.
        {65535, 10922, 24, TWCP_NONE, nullptr, 196605, 10922},
        {65535, 10923, 24, TWCP_NONE, "beyond the image limits", 0, 0},
        {65536, 1, 8, TWCP_NONE, "the image of 65536 x 1 pixels at 8 bits is beyond", 0, 0},
        {1, 65536, 1, TWCP_NONE, "beyond the image limits", 0, 0},
        {65535, 32768, 8, TWCP_NONE, nullptr, 65535, 32768},
        {65535, 32769, 8, TWCP_NONE, "beyond the image limits", 0, 0},
        // A length not known yet: as many rows as the limits allow.
        {100, -1, 8, TWCP_NONE, nullptr, 100, 65535},
        {65535, -1, 24, TWCP_NONE, nullptr, 196605, 10922},
        {10, 1, 1, TWCP_NONE, nullptr, 2, 1},
        {10, 10, 8, TWCP_GROUP4, "the memory transfer of a compressed image is not supported (compression 5)", 0, 0},
        {10, 10, 3, TWCP_NONE, "the memory transfer of 3 bits per pixel is not supported", 0, 0},
        {0, 10, 8, TWCP_NONE, "the image width 0 is not supported", 0, 0},
        {10, 0, 8, TWCP_NONE, "the image length 0 is not supported", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length) + " x " + std::to_string(c.bits));
        // Zeroed, so any field the cases do not set stays 0.
        TW_IMAGEINFO info{};
        info.ImageWidth = c.width;
        info.ImageLength = c.length;
        info.BitsPerPixel = static_cast<TW_INT16>(c.bits);
        // The pixel type of the depth.
        info.PixelType = static_cast<TW_INT16>(c.bits == 24 ? TWPT_RGB : c.bits == 1 ? TWPT_BW : TWPT_GRAY);
        info.Compression = c.compression;
        std::uint32_t rowBytes = 1, maxRows = 1;
        // At the limit, 196605 x 10922 = 2147319810 bytes stay within 2 GiB (2147483648) and 10923
        // rows make 2147516415; at 8 bits, 65535 x 32768 = 2147450880 fits. A length of -1 gets as
        // many rows as fit, capped at 65535.
        const std::string why = CheckMemoryImage(info, rowBytes, maxRows);
        // Refused cases check only the reason; the outputs are not looked at.
        if (c.reason) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        } else {
            EXPECT_EQ(why, "");
            EXPECT_EQ(rowBytes, c.rowBytes);
            EXPECT_EQ(maxRows, c.maxRows);
        }
    }
}

TEST(MemoryBufferSize, WhatAStripNeedsWithinTheSourcesBounds) {
    struct Case {
        const char* name;
        TW_SETUPMEMXFER setup;  // minimum, maximum, preferred
        std::uint32_t rowBytes, maxRows;
        TW_UINT32 expected;  // 0: refused
        const char* reason;
    };
    // A grey page of 75 x 60 pixels: rows of 76 bytes padded, 4560 in all.
    const Case cases[] = {
        {"as_preferred", {76, 4560, 1216}, 75, 60, 1216, nullptr},
        {"huge_preference_known_length", {76, 0xFFFFFFFF, 0xFFFFFFF0}, 75, 60, 4560, nullptr},
        {"huge_preference_unknown_length", {76, 0xFFFFFFFF, 0xFFFFFFF0}, 75, 65535, 76 * 65535, nullptr},
        {"huge_preference_huge_page", {196608, 0xFFFFFFFF, 0xFFFFFFF0}, 196605, 10922, kMemoryBufferLimit, nullptr},
        {"no_preference", {76, 4560, 0}, 75, 60, 4560, nullptr},
        {"no_preference_no_maximum", {0, 0, 0}, 75, 60, 4560, nullptr},
        {"preference_below_a_row", {0, 0, 10}, 75, 60, 76, nullptr},
        {"the_sources_maximum", {76, 228, 0x40000000}, 75, 60, 228, nullptr},
        {"the_sources_minimum", {380, 4560, 152}, 75, 60, 380, nullptr},
        {"unpadded_rows_up_to_the_maximum", {0, 75, 0}, 75, 60, 75, nullptr},
        {"minimum_above_the_limit", {0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF}, 75, 60, 0,
         "the source asks for a buffer of at least 2147483647 bytes"},
        {"maximum_below_a_row", {0, 10, 1000}, 75, 60, 0, "leave no room for a row of 75 bytes"},
        {"minimum_above_the_maximum", {500, 400, 450}, 75, 60, 0, "(minimum 500, maximum 400)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // A result stays within the source's minimum and maximum and holds at least one row: a
        // preference of 10 gives one padded row of 76, a maximum of 228 gives 3 rows, a maximum of
        // 75 one unpadded row, and a minimum of 380 wins over a preference of 152. Huge
        // preferences are cut to the page (4560), to 65535 rows when the length is unknown, or to
        // kMemoryBufferLimit.
        EXPECT_EQ(MemoryBufferSize(c.setup, c.rowBytes, c.maxRows, why), c.expected);
        // A refused size returns 0 with its reason; a taken one leaves `why` empty.
        if (c.reason) EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        else EXPECT_EQ(why, "");
    }
}

}  // namespace
