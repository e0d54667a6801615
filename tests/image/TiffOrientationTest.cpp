// Every TIFF page comes out as its orientation tag says it is seen, on every
// road a page can take through the decoder: read strip by strip, tile by
// tile, or through libtiff's RGBA reader. Each kind of page is written eight
// times, the same picture stored in each orientation (its pixels laid out so
// that applying the orientation gives the picture), and every decode must
// equal the decode of the picture stored upright.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/Raster.h"
#include "image/RasterTIF.h"
#include "platform/core/Files.h"
#include "RasterTestUtil.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

using imgtest::SamePicture;

namespace {

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A picture of sample values, `samples` per pixel, in reading order.
struct Samples {
    std::uint32_t width = 0, height = 0;
    int samples = 1;
    std::vector<std::uint32_t> values;
    std::uint32_t* at(std::uint32_t x, std::uint32_t y) { return &values[(std::size_t(y) * width + x) * samples]; }
    const std::uint32_t* at(std::uint32_t x, std::uint32_t y) const {
        return &values[(std::size_t(y) * width + x) * samples];
    }
};

// Values that differ from pixel to pixel without any symmetry.
Samples Picture(std::uint32_t w, std::uint32_t h, int samples, std::uint32_t maxValue, unsigned seed) {
    Samples p{w, h, samples, std::vector<std::uint32_t>(std::size_t(w) * h * samples)};
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& v : p.values) {
        state = state * 1664525u + 1013904223u;
        v = (state >> 8) % (maxValue + 1);
    }
    return p;
}

// The pixels of `seen` laid out for orientation `k`: the file's stored
// picture from which a reader that applies orientation k shows `seen`.
Samples StoredFor(const Samples& seen, int k) {
    const bool quarter = k >= 5;
    Samples s{quarter ? seen.height : seen.width, quarter ? seen.width : seen.height, seen.samples,
              std::vector<std::uint32_t>(seen.values.size())};
    for (std::uint32_t y = 0; y < seen.height; ++y)
        for (std::uint32_t x = 0; x < seen.width; ++x) {
            const auto [sx, sy] = testimg::StoredPosition(int(x), int(y), int(seen.width), int(seen.height), k);
            std::memcpy(s.at(std::uint32_t(sx), std::uint32_t(sy)), seen.at(x, y), sizeof(std::uint32_t) * seen.samples);
        }
    return s;
}

// One kind of page: its samples and tags, and whether it is tiled.
struct Kind {
    const char* name;
    int bits;
    int samples;
    int photometric;
    bool tiled;
    std::uint32_t maxValue;
    std::function<void(TIFF*)> tags;
};

// Packs `count` pixels of a row of samples the way the file stores them:
// bytes for 8 bits, host-order words for 16, most significant bit first
// below 8.
std::vector<std::uint8_t> Pack(const std::uint32_t* values, std::size_t count, int bits) {
    std::vector<std::uint8_t> out((count * bits + 7) / 8, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = values[i];
        if (bits == 8) {
            out[i] = std::uint8_t(v);
        } else if (bits == 16) {
            const std::uint16_t w = std::uint16_t(v);
            std::memcpy(&out[2 * i], &w, 2);
        } else {
            for (int b = 0; b < bits; ++b) {
                const std::size_t bit = i * bits + b;
                if ((v >> (bits - 1 - b)) & 1) out[bit >> 3] |= std::uint8_t(0x80 >> (bit & 7));
            }
        }
    }
    return out;
}

constexpr int kStoredDpiX = 300, kStoredDpiY = 200;

bool WritePage(const std::string& path, const Kind& kind, const Samples& stored, int orientation) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, stored.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, stored.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, kind.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    // The file's resolution across its stored rows and down them.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kStoredDpiX));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kStoredDpiY));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (kind.tags) kind.tags(tif);
    bool ok = true;
    const std::size_t rowValues = std::size_t(stored.width) * kind.samples;
    if (kind.tiled) {
        const std::uint32_t tile = 32;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
        const std::size_t tileRow = (std::size_t(tile) * kind.samples * kind.bits + 7) / 8;
        for (std::uint32_t ty = 0; ty < stored.height && ok; ty += tile)
            for (std::uint32_t tx = 0; tx < stored.width && ok; tx += tile) {
                std::vector<std::uint8_t> buffer(tileRow * tile, 0);
                for (std::uint32_t y = ty; y < std::min(stored.height, ty + tile); ++y) {
                    const std::uint32_t n = std::min(tile, stored.width - tx);
                    const auto packed = Pack(stored.at(tx, y), std::size_t(n) * kind.samples, kind.bits);
                    std::memcpy(&buffer[(y - ty) * tileRow], packed.data(), packed.size());
                }
                ok = TIFFWriteTile(tif, buffer.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);  // several strips
        for (std::uint32_t y = 0; y < stored.height && ok; ++y) {
            auto packed = Pack(stored.at(0, y), rowValues, kind.bits);
            ok = TIFFWriteScanline(tif, packed.data(), y, 0) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

std::function<void(TIFF*)> ColourMap(int bits) {
    return [bits](TIFF* tif) {
        const std::size_t n = std::size_t(1) << bits;
        std::vector<std::uint16_t> map(3 * n);
        std::uint32_t state = 7;
        for (auto& v : map) {
            state = state * 1664525u + 1013904223u;
            v = std::uint16_t(state >> 16);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, &map[0], &map[n], &map[2 * n]);
    };
}

void ExtraAlpha(TIFF* tif) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
}

// The kinds of pages and the road each takes: grey, bilevel and palette
// pages (and L*a*b*, grey with alpha) are read strip by strip or tile by
// tile; RGB, YCbCr and separated (CMYK) pages, whatever their sample size,
// go to libtiff's RGBA reader, strips or tiles.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"strips, grey 8 bits", 8, 1, PHOTOMETRIC_MINISBLACK, false, 255, {}},
        {"strips, bilevel", 1, 1, PHOTOMETRIC_MINISWHITE, false, 1, {}},
        {"strips, grey 4 bits", 4, 1, PHOTOMETRIC_MINISBLACK, false, 15, {}},
        {"strips, grey 16 bits", 16, 1, PHOTOMETRIC_MINISBLACK, false, 65535, {}},
        {"strips, palette 8 bits", 8, 1, PHOTOMETRIC_PALETTE, false, 255, ColourMap(8)},
        {"strips, palette 16 bits", 16, 1, PHOTOMETRIC_PALETTE, false, 65535, ColourMap(16)},
        {"strips, grey and alpha", 8, 2, PHOTOMETRIC_MINISBLACK, false, 255, ExtraAlpha},
        {"strips, L*a*b*", 8, 3, PHOTOMETRIC_CIELAB, false, 255, {}},
        {"tiles, grey 8 bits", 8, 1, PHOTOMETRIC_MINISBLACK, true, 255, {}},
        {"tiles, bilevel", 1, 1, PHOTOMETRIC_MINISBLACK, true, 1, {}},
        {"tiles, grey 16 bits", 16, 1, PHOTOMETRIC_MINISBLACK, true, 65535, {}},
        {"tiles, palette 8 bits", 8, 1, PHOTOMETRIC_PALETTE, true, 255, ColourMap(8)},
        {"RGBA reader, colour strips", 8, 3, PHOTOMETRIC_RGB, false, 255, {}},
        {"RGBA reader, colour tiles", 8, 3, PHOTOMETRIC_RGB, true, 255, {}},
        {"RGBA reader, colour and alpha", 8, 4, PHOTOMETRIC_RGB, false, 255, ExtraAlpha},
        {"RGBA reader, colour 16 bits", 16, 3, PHOTOMETRIC_RGB, false, 65535, {}},
        {"RGBA reader, YCbCr", 8, 3, PHOTOMETRIC_YCBCR, false, 255,
         [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1); }},
        {"RGBA reader, CMYK", 8, 4, PHOTOMETRIC_SEPARATED, false, 255,
         [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK); }},
    };
    return kinds;
}

}  // namespace

// The resolution as seen: a page whose sides a turn exchanges reads the
// file's resolution down its stored rows as the one across.
::testing::AssertionResult ResolutionAsSeen(const CRaster& img, int orientation) {
    const bool quarter = orientation >= 5;
    const int across = quarter ? kStoredDpiY : kStoredDpiX, down = quarter ? kStoredDpiX : kStoredDpiY;
    if (img.GetDpiX() == across && img.GetDpiY() == down) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "orientation " << orientation << ": " << img.GetDpiX() << " x "
                                         << img.GetDpiY() << " dpi, " << across << " x " << down << " as seen";
}

TEST(TiffOrientation, EveryOrientationOnEveryRoadShowsThePictureAsSeen) {
    testdata::TempDir dir;
    const std::uint32_t w = 45, h = 37;  // not a whole number of tiles either way
    unsigned seed = 1;
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        const Samples seen = Picture(w, h, kind.samples, kind.maxValue, seed++);
        const std::string uprightPath = dir.file("upright.tif");
        ASSERT_TRUE(WritePage(uprightPath, kind, StoredFor(seen, 1), 1));
        CRaster upright;
        ASSERT_TRUE(upright.Load(W(uprightPath), RASTER_FORMAT_TIF)) << upright.GetLastError();
        ASSERT_EQ(upright.GetWidth(), w);
        ASSERT_EQ(upright.GetHeight(), h);
        EXPECT_TRUE(ResolutionAsSeen(upright, 1));
        for (int k = 2; k <= 8; ++k) {
            SCOPED_TRACE("orientation " + std::to_string(k));
            const std::string path = dir.file("turned.tif");
            ASSERT_TRUE(WritePage(path, kind, StoredFor(seen, k), k));
            CRaster img;
            ASSERT_TRUE(img.Load(W(path), RASTER_FORMAT_TIF)) << img.GetLastError();
            EXPECT_EQ(img.GetBitsPerPixel(), upright.GetBitsPerPixel());
            EXPECT_TRUE(SamePicture(img, upright, 0, true));
            EXPECT_TRUE(ResolutionAsSeen(img, k));
            // The header alone gives the size and resolution as seen, too.
            CRaster header;
            ASSERT_TRUE(header.Load(W(path), RASTER_FORMAT_TIF, true)) << header.GetLastError();
            EXPECT_EQ(header.GetWidth(), w);
            EXPECT_EQ(header.GetHeight(), h);
            EXPECT_TRUE(ResolutionAsSeen(header, k));
            CRaster byContent;
            ASSERT_TRUE(byContent.LoadHeader(W(path))) << byContent.GetLastError();
            EXPECT_EQ(byContent.GetWidth(), w);
            EXPECT_EQ(byContent.GetHeight(), h);
            EXPECT_TRUE(ResolutionAsSeen(byContent, k));
            // The processing object's road: the page reader of a whole file.
            std::vector<std::uint8_t> bytes;
            ASSERT_TRUE(files::ReadAll(W(path), bytes));
            CTiffPageReader reader;
            CRaster page;
            ASSERT_TRUE(reader.Open(bytes.data(), DWORD(bytes.size()), page));
            ASSERT_TRUE(reader.DecodePage(0, page)) << page.GetLastError();
            EXPECT_TRUE(SamePicture(page, upright, 0, true));
            EXPECT_TRUE(ResolutionAsSeen(page, k));
        }
    }
}
