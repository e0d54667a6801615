// Reading the pages of a multi-page TIFF one after another through one open
// handle (the processing object's road through a multi-page file).
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/Raster.h"
#include "image/RasterTIF.h"
#include "platform/core/LittleEndian.h"
#include "RasterTestUtil.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

using imgtest::SamePicture;

namespace {

std::vector<BYTE> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of `pages` one-pixel grey pages, page i of level i mod 256.
std::vector<BYTE> OnePixelPages(const testdata::TempDir& dir, int pages) {
    std::vector<testimg::TiffPage> layout;
    layout.reserve(std::size_t(pages));
    for (int i = 0; i < pages; ++i) {
        testimg::Picture p(1, 1, 1);
        p.at(0, 0) = std::uint8_t(i);
        layout.push_back({p, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE});
    }
    const std::string path = dir.file("pages.tif");
    EXPECT_TRUE(testimg::WriteTiff(path, layout));
    return FileBytes(path);
}

}  // namespace

// Every page read in order, and pages asked for out of order, equal the
// decode of that frame by its index: pixels, depth, resolution, compression
// and page count.
TEST(TiffPageReader, PagesEqualTheirDecodeByIndex) {
    testdata::TempDir dir;
    testimg::Picture bits = testimg::Pattern(23, 14, 1, 3);
    for (auto& v : bits.pixels) v &= 1;
    std::vector<testimg::TiffPage> layout = {
        {testimg::Pattern(20, 12, 1, 1), 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
        {testimg::Pattern(17, 9, 3, 2), 8, PHOTOMETRIC_RGB, COMPRESSION_NONE},
        {bits, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
        {testimg::Pattern(16, 16, 3, 4), 8, PHOTOMETRIC_RGB, COMPRESSION_JPEG},
        {testimg::Pattern(9, 31, 1, 5), 8, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS},
    };
    layout[1].dpi = 300;
    layout[4].palette.resize(256);
    for (int i = 0; i < 256; ++i) layout[4].palette[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)};
    const std::string path = dir.file("mixed.tif");
    ASSERT_TRUE(testimg::WriteTiff(path, layout));
    const std::vector<BYTE> bytes = FileBytes(path);
    const int count = int(layout.size());

    CTiffPageReader reader;
    CRaster opened;
    ASSERT_TRUE(reader.Open(bytes.data(), DWORD(bytes.size()), opened));
    EXPECT_EQ(reader.PageCount(), count);
    EXPECT_FALSE(reader.ChainCut());
    const std::vector<int> order = {0, 1, 2, 3, 4, 2, 0, 1, 4};
    for (int index : order) {
        SCOPED_TRACE(index);
        CRaster byIndex;
        byIndex.SelectFrame(index);
        ASSERT_TRUE(byIndex.DecodeFromMemory(bytes.data(), DWORD(bytes.size()), RASTER_FORMAT_TIF))
            << byIndex.GetLastError();
        CRaster page;
        ASSERT_TRUE(reader.DecodePage(index, page)) << page.GetLastError();
        EXPECT_TRUE(SamePicture(page, byIndex));
        EXPECT_EQ(page.GetBitsPerPixel(), byIndex.GetBitsPerPixel());
        EXPECT_EQ(page.GetDpiX(), byIndex.GetDpiX());
        EXPECT_EQ(page.GetFormatOption(RASTER_FORMAT_TIF), byIndex.GetFormatOption(RASTER_FORMAT_TIF));
        EXPECT_EQ(page.GetFormatOption(RASTER_FORMAT_TIF), std::uint32_t(layout[std::size_t(index)].compression));
        EXPECT_EQ(page.GetFrameCount(), count);
        EXPECT_EQ(page.GetFrame(), index);
    }
    CRaster beyond;
    EXPECT_FALSE(reader.DecodePage(count, beyond));
    EXPECT_STREQ(beyond.GetLastError(), "Error: page not present in TIFF file");
    EXPECT_EQ(beyond.GetFrameCount(), count);
    // The reader goes on after a page that is not there.
    CRaster again;
    EXPECT_TRUE(reader.DecodePage(3, again)) << again.GetLastError();

    const BYTE junk[] = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    CRaster refused;
    EXPECT_FALSE(reader.Open(junk, sizeof junk, refused));
    EXPECT_STREQ(refused.GetLastError(), "Error encountered while opening TIFF file");
    EXPECT_FALSE(reader.DecodePage(0, refused));
}

// Reading every page of a file in order opens it once and reads from it a
// number of times in proportion to its pages: a file of four times the pages
// takes about four times the reads (decoding each page by its index walks the
// page chain from the start every time, sixteen times the reads).
TEST(TiffPageReader, ReadingEveryPageTakesReadsInProportionToThePages) {
    testdata::TempDir dir;
    auto readAll = [&](int pages) {
        const std::vector<BYTE> bytes = OnePixelPages(dir, pages);
        const TiffIoCounts before = TiffClientIoCounts();
        CTiffPageReader reader;
        CRaster page;
        EXPECT_TRUE(reader.Open(bytes.data(), DWORD(bytes.size()), page));
        EXPECT_EQ(reader.PageCount(), pages);
        for (int i = 0; i < pages; ++i) {
            if (!reader.DecodePage(i, page)) {
                ADD_FAILURE() << "page " << i << ": " << page.GetLastError();
                break;
            }
            if (page.GetColourFast(0, 0).rgbRed != BYTE(i)) {
                ADD_FAILURE() << "page " << i << " is not the page asked for";
                break;
            }
        }
        reader.Close();
        const TiffIoCounts after = TiffClientIoCounts();
        EXPECT_EQ(after.readOpens - before.readOpens, 1u) << pages << " pages";
        return after.reads - before.reads;
    };
    const std::uint64_t small = readAll(500), large = readAll(2000);
    EXPECT_LT(large, 5 * small) << small << " reads for 500 pages, " << large << " for 2000";
    EXPECT_LT(large, 40u * 2000) << "reads per page";
}

// A page that is not there leaves the reader on no page: the page after it
// is not there either (it is not the page after the one read before), and
// the pages that are there are read as asked.
TEST(TiffPageReader, APageThatIsNotThereLeavesTheReaderOnNoPage) {
    testdata::TempDir dir;
    const std::vector<BYTE> bytes = OnePixelPages(dir, 3);
    CTiffPageReader reader;
    CRaster page;
    ASSERT_TRUE(reader.Open(bytes.data(), DWORD(bytes.size()), page));
    ASSERT_TRUE(reader.DecodePage(0, page)) << page.GetLastError();
    struct Step {
        int index;
        bool there;
    };
    for (const Step step : {Step{5, false}, Step{6, false}, Step{1, true}, Step{3, false}, Step{4, false},
                            Step{2, true}, Step{0, true}}) {
        SCOPED_TRACE("page " + std::to_string(step.index));
        CRaster read;
        EXPECT_EQ(reader.DecodePage(step.index, read), step.there) << read.GetLastError();
        if (step.there) {
            EXPECT_EQ(read.GetColourFast(0, 0).rgbRed, BYTE(step.index)) << "not the page asked for";
        } else {
            EXPECT_STREQ(read.GetLastError(), "Error: page not present in TIFF file");
            EXPECT_FALSE(read.IsValid());
        }
    }
}

// A page whose link to the next page is cut off (the file ends inside it):
// libtiff counts no page, but the page reads, and the reader counts it as a
// decode of that frame does, with the chain reported cut.
TEST(TiffPageReader, APageWhoseNextLinkIsCutCountsAsRead) {
    testdata::TempDir dir;
    std::vector<BYTE> bytes = OnePixelPages(dir, 1);
    // libtiff writes the directory after the pixels: cut inside its link.
    const std::uint32_t directory = le::Get32(&bytes[4]);
    const std::size_t link = directory + 2 + 12 * std::size_t(le::Get16(&bytes[directory]));
    ASSERT_LE(link + 4, bytes.size());
    bytes.resize(link + 1);
    CRaster byIndex;
    ASSERT_TRUE(byIndex.DecodeFromMemory(bytes.data(), DWORD(bytes.size()), RASTER_FORMAT_TIF))
        << byIndex.GetLastError();
    ASSERT_EQ(byIndex.GetFrameCount(), 1);
    CTiffPageReader reader;
    CRaster page;
    ASSERT_TRUE(reader.Open(bytes.data(), DWORD(bytes.size()), page));
    EXPECT_TRUE(reader.ChainCut());
    ASSERT_TRUE(reader.DecodePage(0, page)) << page.GetLastError();
    EXPECT_EQ(page.GetFrameCount(), byIndex.GetFrameCount());
    EXPECT_TRUE(page.IsFrameChainCut());
}
