/*
 * Writes, reads and inspects test image files with libjpeg, libpng and libtiff, and builds a few
 * byte streams by hand. Writers take a Picture of interleaved 8-bit samples, each row width ×
 * channels bytes, plus format settings. Readers return info structs with the header fields and,
 * where decoding succeeds, the pixels as a Picture; ok, false or an empty result marks failure.
 * Library errors become failure returns: libpng and libjpeg longjmp back to a setjmp armed before
 * the library calls, and TIFF reading swaps in silent handlers for its whole duration. Further
 * helpers make deterministic patterns, orientation-mapped pictures, truncated or header-only
 * files, and run shell tools.
 */
#include "support/ImageFiles.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace testimg {

// Each sample is a fixed hash of x, y, channel and seed in wrapping unsigned arithmetic, keeping
// the top 8 bits of the final 32-bit product. The same arguments therefore always give the same
// picture.
Picture Pattern(int width, int height, int channels, unsigned seed) {
    Picture p(width, height, channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                unsigned v = (x * 37u + y * 101u + c * 59u + seed * 13u) ^ ((x * y + seed) * 7u);
                p.at(x, y, c) = static_cast<std::uint8_t>(v * 2654435761u >> 24);
            }
    return p;
}

// ---- TIFF ----

namespace {
// Matches libtiff's handler signature and discards every message, so reading broken files prints
// nothing.
void QuietTiff(const char*, const char*, va_list) {}
// Installs the quiet handlers on construction, keeping the previous ones, and restores them in the
// destructor. Member order sets e before w.
struct TiffSilence {
    TIFFErrorHandler e = TIFFSetErrorHandler(QuietTiff);
    TIFFErrorHandler w = TIFFSetWarningHandler(QuietTiff);
    ~TiffSilence() {
        TIFFSetErrorHandler(e);
        TIFFSetWarningHandler(w);
    }
};
}  // namespace

// Cuts a file down to a share of its size, rounding down: 1000 bytes with share 0.3 keep 300. A
// share outside 0 to 1, or a size that cannot be read, returns false without resizing.
bool TruncateFile(const std::string& path, double share) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || share < 0 || share > 1) return false;
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(static_cast<double>(size) * share), ec);
    return !ec;
}

// Maps a position in the picture as seen (w × h) to where that pixel lies in the stored picture
// for orientation k; for k of 5 to 8 the stored sides are swapped. Example: k 6, w 4, h 3 gives a
// 3 × 4 stored picture, and seen (1, 0) maps to (0, 4 - 1 - 1) = (0, 2). Any k outside 2 to 8
// leaves positions unchanged.
std::pair<int, int> StoredPosition(int x, int y, int w, int h, int k) {
    // The stored picture's sides.
    const int sw = k >= 5 ? h : w, sh = k >= 5 ? w : h;
    switch (k) {
        case 2: return {sw - 1 - x, y};           // mirrored
        case 3: return {sw - 1 - x, sh - 1 - y};  // half turn
        case 4: return {x, sh - 1 - y};           // flipped
        case 5: return {y, x};                    // stored rows are the left-hand columns, from the top
        case 6: return {y, sh - 1 - x};           // stored rows are the right-hand columns, from the top
        case 7: return {sw - 1 - y, sh - 1 - x};  // stored rows are the right-hand columns, from the bottom
        case 8: return {sw - 1 - y, x};           // stored rows are the left-hand columns, from the bottom
        default: return {x, y};
    }
}

// Builds the stored picture for orientation k by copying each seen pixel, with all its channels,
// to the position StoredPosition gives. For k of 5 to 8 the result is created with width and
// height swapped.
Picture StoredForOrientation(const Picture& seen, int k) {
    Picture stored = k >= 5 ? Picture(seen.height, seen.width, seen.channels) : Picture(seen.width, seen.height, seen.channels);
    for (int y = 0; y < seen.height; ++y)
        for (int x = 0; x < seen.width; ++x) {
            const auto [sx, sy] = StoredPosition(x, y, seen.width, seen.height, k);
            for (int c = 0; c < seen.channels; ++c) stored.at(sx, sy, c) = seen.at(x, y, c);
        }
    return stored;
}

// Writes each page as one TIFF directory, scanline by scanline. The loop stops at the first failed
// scanline or directory write. The file is closed either way, so a false result can leave a
// partial file behind.
bool WriteTiff(const std::string& path, const std::vector<TiffPage>& pages) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    bool ok = true;
    for (std::size_t i = 0; i < pages.size() && ok; ++i) {
        const TiffPage& page = pages[i];
        const Picture& pic = page.picture;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pic.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, pic.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, pic.channels);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
        // The quality field only matters under JPEG compression, so it is set just then.
        if (page.compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, page.jpegQuality);
        // Orientation 1 is the tag's default, so it is left out of the file.
        if (page.orientation != 1) TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
        // Two or four channels are written as one or three colour samples plus one extra sample,
        // marked as unassociated alpha.
        if (pic.channels == 2 || pic.channels == 4) {
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (page.dpi > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, page.dpi);
            // A dpiY of 0 or less means the same as dpi.
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.dpiY > 0 ? page.dpiY : page.dpi);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, page.resolutionUnit);
        }
        std::vector<uint16_t> r, g, b;
        if (page.photometric == PHOTOMETRIC_PALETTE) {
            // The colour map has 2^bits entries of 16 bits each. 8-bit palette values are scaled
            // by 257, so 255 becomes 65535, and entries past the given palette stay 0.
            const std::size_t n = std::size_t(1) << page.bitsPerSample;
            r.assign(n, 0);
            g.assign(n, 0);
            b.assign(n, 0);
            for (std::size_t k = 0; k < n && k < page.palette.size(); ++k) {
                r[k] = page.palette[k].r * 257;
                g[k] = page.palette[k].g * 257;
                b[k] = page.palette[k].b * 257;
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        const int rowsPerStrip = page.compression == COMPRESSION_JPEG ? 16 : 8;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        // Multi-page files mark each directory as a page and number it from 0 together with the
        // total; the second of three pages gets 1 of 3. A single page carries neither tag.
        if (pages.size() > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i), static_cast<uint16_t>(pages.size()));
        }
        // Packed row length: 1-bit rows take a bit per pixel rounded up (width 10 gives 2 bytes),
        // 4-bit rows a nibble per pixel (width 5 gives 3 bytes), and other depths one byte per
        // sample.
        const std::size_t rowBytes = page.bitsPerSample == 1   ? (pic.width + 7) / 8
                                     : page.bitsPerSample == 4 ? (pic.width + 1) / 2
                                                               : std::size_t(pic.width) * pic.channels;
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < pic.height && ok; ++y) {
            if (page.bitsPerSample == 1) {
                // The row is cleared first because bits are only ORed in. A nonzero pixel sets its
                // bit, with the leftmost pixel in the high bit.
                std::fill(row.begin(), row.end(), 0);
                for (int x = 0; x < pic.width; ++x)
                    if (pic.at(x, y)) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else if (page.bitsPerSample == 4) {
                std::fill(row.begin(), row.end(), 0);
                for (int x = 0; x < pic.width; ++x)
                    row[x >> 1] |= static_cast<uint8_t>((pic.at(x, y) & 15) << ((x & 1) ? 0 : 4));
            } else {
                // For 8-bit samples the Picture's row already has exactly rowBytes bytes, so it is
                // copied as is.
                std::memcpy(row.data(), &pic.pixels[std::size_t(y) * rowBytes], rowBytes);
            }
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
        if (ok) ok = TIFFWriteDirectory(tif) != 0;
    }
    TIFFClose(tif);
    return ok;
}

namespace {
bool LuminanceTableOf(const uint8_t* tables, uint32_t size, std::array<std::uint16_t, 64>& out);
}

// Returns one info per directory, in file order; a file that cannot be opened gives an empty list.
// Handlers stay silenced until the function returns.
std::vector<TiffPageInfo> ReadTiff(const std::string& path) {
    TiffSilence silence;
    std::vector<TiffPageInfo> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return pages;
    do {
        TiffPageInfo info;
        uint32_t w = 0, h = 0;
        // Starting values for fields a file may lack. The Defaulted reads fill in libtiff's
        // defaults, while the plain reads leave these values when the tag is absent.
        uint16_t bps = 1, spp = 1, photo = 0, comp = 1, unit = 2;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &comp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        // The resolutions keep TiffPageInfo's initial values when their tags are missing.
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &info.xResolution);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &info.yResolution);
        uint32_t subfile = 0;
        if (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile)) info.subfileType = static_cast<int>(subfile);
        uint16_t pn = 0, pt = 0;
        if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &pn, &pt)) {
            info.hasPageNumber = true;
            info.pageNumber = pn;
            info.pageTotal = pt;
        }
        char* name = nullptr;
        if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name) info.pageName = name;
        info.width = static_cast<int>(w);
        info.height = static_cast<int>(h);
        info.bitsPerSample = bps;
        info.samplesPerPixel = spp;
        info.photometric = photo;
        info.compression = comp;
        info.resolutionUnit = unit;
        // For JPEG-compressed pages, the shared tables are decoded separately, so their luminance
        // table can be compared with LuminanceTableForQuality.
        if (comp == COMPRESSION_JPEG) {
            uint32_t count = 0;
            void* tables = nullptr;
            if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &tables) && tables && count > 0)
                info.hasJpegTable = LuminanceTableOf(static_cast<const uint8_t*>(tables), count,
                                                     info.jpegLuminanceTable);
        }
        // Pixels are decoded only for non-empty pages under 2^28 pixels, which would already need
        // a 1 GiB raster. Other pages still get their header fields but no rgb.
        if (w > 0 && h > 0 && std::size_t(w) * h < (std::size_t(1) << 28)) {
            std::vector<uint32_t> raster(std::size_t(w) * h);
            // Decoding to top-left orientation gives the picture as displayed, whatever
            // orientation tag the page has. If decoding fails, rgb stays as constructed.
            if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
                info.rgb = Picture(static_cast<int>(w), static_cast<int>(h), 3);
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x) {
                        const uint32_t p = raster[std::size_t(y) * w + x];
                        info.rgb.at(x, y, 0) = static_cast<uint8_t>(TIFFGetR(p));
                        info.rgb.at(x, y, 1) = static_cast<uint8_t>(TIFFGetG(p));
                        info.rgb.at(x, y, 2) = static_cast<uint8_t>(TIFFGetB(p));
                    }
            }
        }
        pages.push_back(std::move(info));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// ---- PNG ----

bool WritePng(const std::string& path, const Picture& pic, int colorType, int bitDepth,
              const std::vector<Rgb>& palette, int dpi) {
    // Depths below 8 pack the first channel's values; depth 8 copies the rows as stored. Any
    // libpng error longjmps to the setjmp below, which frees the structs, closes the file and
    // returns false.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp must be armed before any libpng call that can fail. The && skips setjmp when the info
    // struct could not be made.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, pic.width, pic.height, bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (const Rgb& c : palette) plte.push_back(png_color{c.r, c.g, c.b});
        png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    }
    if (dpi > 0) {
        // Pixels per metre, rounded: 150 dpi gives 5905.5 + 0.5, which becomes 5906.
        const auto ppm = static_cast<png_uint_32>(dpi * 10000.0 / 254.0 + 0.5);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // Sub-byte depths pack pixels high bits first. At depth 2, four pixels share a byte, and x 1
    // is shifted by 8 - 2 × 2 = 4.
    const int perByte = 8 / bitDepth;
    std::vector<uint8_t> row;
    for (int y = 0; y < pic.height; ++y) {
        if (bitDepth < 8) {
            row.assign((pic.width + perByte - 1) / perByte, 0);
            for (int x = 0; x < pic.width; ++x) {
                const int shift = 8 - bitDepth * (x % perByte + 1);
                row[x / perByte] |= static_cast<uint8_t>(pic.at(x, y) << shift);
            }
        } else {
            row.assign(pic.pixels.begin() + std::size_t(y) * pic.width * pic.channels,
                       pic.pixels.begin() + std::size_t(y + 1) * pic.width * pic.channels);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Success also requires fclose to succeed, so buffered bytes that fail to reach the file are
    // reported.
    return std::fclose(f) == 0;
}

// Reads the header fields, then decodes the pixels converted to 8-bit RGB. A file that cannot be
// opened returns out untouched; a libpng error returns ok false.
PngInfo ReadPng(const std::string& path) {
    PngInfo out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        out.ok = false;
        return out;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.bitDepth = png_get_bit_depth(png, info);
    out.colorType = png_get_color_type(png, info);
    png_uint_32 px = 0, py = 0;
    int unit = 0;
    // The resolution is taken as stored, before any transform; without a pHYs chunk, hasPhys stays
    // false.
    if (png_get_pHYs(png, info, &px, &py, &unit)) {
        out.hasPhys = true;
        out.physX = px;
        out.physY = py;
        out.physUnit = unit;
    }
    // These transforms turn palette, low-depth, 16-bit, alpha and grey images into 8-bit RGB, so
    // each row is width × 3 bytes and fits the Picture. png_read_update_info must follow them and
    // come before the row reads.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    out.rgb = Picture(out.width, out.height, 3);
    for (int y = 0; y < out.height; ++y) png_read_row(png, &out.rgb.pixels[std::size_t(y) * out.width * 3], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    out.ok = true;
    return out;
}

// ---- JPEG ----

namespace {
// mgr must be the first member: cinfo->err points at it, and JpegFail casts that pointer back to
// the enclosing struct to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// Replaces libjpeg's default error exit with a longjmp to the caller's setjmp, so errors become
// failure returns.
void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// Drops warnings and trace messages.
void JpegQuiet(j_common_ptr, int) {}
}  // namespace

// Compresses height rows into a memory buffer and returns its bytes; row(y) supplies each row in
// the given layout. Any libjpeg error returns an empty vector. The buffer that jpeg_mem_dest fills
// is freed here on both paths.
std::vector<std::uint8_t> EncodeJpeg(int width, int height, JpegRows layout, const JpegSettings& settings,
                                     const std::function<const std::uint8_t*(int y)>& row) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    switch (layout) {
        case JpegRows::kGrey: cinfo.input_components = 1, cinfo.in_color_space = JCS_GRAYSCALE; break;
        case JpegRows::kRgb: cinfo.input_components = 3, cinfo.in_color_space = JCS_RGB; break;
        case JpegRows::kBgr: cinfo.input_components = 3, cinfo.in_color_space = JCS_EXT_BGR; break;
        case JpegRows::kCmyk: cinfo.input_components = 4, cinfo.in_color_space = JCS_CMYK; break;
    }
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.quality, settings.baseline ? TRUE : FALSE);
    // Density is written in dots per inch only when a dpi is given on either axis; otherwise
    // libjpeg's defaults stay.
    if (settings.dpiX > 0 || settings.dpiY > 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = static_cast<UINT16>(settings.dpiX);
        cinfo.Y_density = static_cast<UINT16>(settings.dpiY);
    }
    // With an EXIF block, the JFIF header is not written, so the APP1 segment follows the start
    // marker directly. The density set above is then not written.
    if (!settings.exif.empty()) cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // Markers have to be written after jpeg_start_compress and before the first scanline.
    if (!settings.exif.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, settings.exif.data(), static_cast<unsigned>(settings.exif.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is non-const, hence the cast on the caller's row pointer.
        JSAMPROW r = const_cast<JSAMPROW>(row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Uses baseline tables and the same dpi on both axes.
bool WriteJpeg(const std::string& path, const Picture& pic, int quality, int dpi) {
    return WriteJpeg(path, pic, JpegSettings{quality, true, dpi, dpi});
}

// One-channel pictures are encoded as grey and all others as RGB. Fails on an empty encode, a
// failed open, a short write or a failed close.
bool WriteJpeg(const std::string& path, const Picture& pic, const JpegSettings& settings) {
    const std::size_t rowBytes = std::size_t(pic.width) * pic.channels;
    const std::vector<std::uint8_t> bytes =
        EncodeJpeg(pic.width, pic.height, pic.channels == 1 ? JpegRows::kGrey : JpegRows::kRgb, settings,
                   [&](int y) { return &pic.pixels[std::size_t(y) * rowBytes]; });
    if (bytes.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// Builds an APP1 EXIF payload: the Exif header, a little-endian TIFF header pointing at offset 8,
// and one directory. The directory holds the orientation, X and Y resolution and resolution unit;
// the resolutions are rationals over 1.
std::vector<std::uint8_t> ExifBlock(int orientation, std::uint32_t xres, std::uint32_t yres, int unit) {
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](std::uint32_t v) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    // Four entries, then the link (none), then the two rationals; offsets
    // count from the byte-order mark.
    const std::uint32_t values = 8 + 2 + 4 * 12 + 4;
    // values = 8 header bytes + 2 count bytes + 4 entries × 12 + 4 link bytes = 62. The X rational
    // therefore sits at 62 and the Y one at 70, right after the link.
    put16(4);
    // A short value fills the first two bytes of the entry's 4-byte value field, padded with a
    // zero short.
    put16(274), put16(3), put32(1), put16(std::uint32_t(orientation)), put16(0);
    put16(282), put16(5), put32(1), put32(values);
    put16(283), put16(5), put32(1), put32(values + 8);
    put16(296), put16(3), put32(1), put16(std::uint32_t(unit)), put16(0);
    put32(0);
    put32(xres), put32(1), put32(yres), put32(1);
    return b;
}

// Reads the header fields, quantisation table 0 and the decoded pixels. A libjpeg error returns ok
// false with whatever header fields were already filled in.
JpegInfo ReadJpeg(const std::string& path) {
    JpegInfo out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        out.ok = false;
        return out;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    out.width = static_cast<int>(cinfo.image_width);
    out.height = static_cast<int>(cinfo.image_height);
    out.components = cinfo.num_components;
    // Density comes only from a JFIF marker. Files without one, such as EncodeJpeg output with
    // EXIF, keep JpegInfo's initial values.
    if (cinfo.saw_JFIF_marker) {
        out.densityUnit = cinfo.density_unit;
        out.xDensity = cinfo.X_density;
        out.yDensity = cinfo.Y_density;
    }
    out.arithmetic = cinfo.arith_code != 0;
    // Table 0 is available once the header is read, before decompression starts.
    if (cinfo.quant_tbl_ptrs[0])
        for (int i = 0; i < 64; ++i) out.luminanceTable[i] = cinfo.quant_tbl_ptrs[0]->quantval[i];
    jpeg_start_decompress(&cinfo);
    // Sizes and component count come after colour conversion, so each row is output_width ×
    // output_components bytes.
    out.pixels = Picture(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                         cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out.pixels.pixels[std::size_t(cinfo.output_scanline) * cinfo.output_width *
                                          cinfo.output_components];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    out.ok = true;
    return out;
}

namespace {
// The luminance table of an abbreviated JPEG stream holding only tables.
bool LuminanceTableOf(const uint8_t* tables, uint32_t size, std::array<std::uint16_t, 64>& out) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, tables, size);
    // FALSE allows a stream holding only tables and no image. The result is false when table 0 is
    // absent or on any error.
    jpeg_read_header(&cinfo, FALSE);
    const bool ok = cinfo.quant_tbl_ptrs[0] != nullptr;
    if (ok)
        for (int i = 0; i < 64; ++i) out[i] = cinfo.quant_tbl_ptrs[0]->quantval[i];
    jpeg_destroy_decompress(&cinfo);
    return ok;
}
}  // namespace

// Returns the slot-0 table an encoder set to quality q with baseline limits would use, for
// comparing with tables read back from files.
std::array<std::uint16_t, 64> LuminanceTableForQuality(int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    std::array<std::uint16_t, 64> table{};
    for (int i = 0; i < 64; ++i) table[i] = cinfo.quant_tbl_ptrs[0]->quantval[i];
    jpeg_destroy_compress(&cinfo);
    return table;
}

namespace {

// Most significant byte first, the order PNG chunk fields use.
void Put32BigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Least significant byte first, the order of BMP header fields.
void Put32LittleEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The CRC of a PNG chunk over its type and data.
std::uint32_t PngCrc(const std::uint8_t* data, std::size_t n) {
    // Bitwise CRC: each byte is XORed in, then eight shift steps apply the constant whenever the
    // low bit was set. 0u - (crc & 1) is all ones or zero, which selects it.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Appends the data length, type, data and CRC. The length counts only the data, while the CRC
// covers type and data from start onward; an empty IEND takes 12 bytes.
void PngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    Put32BigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32BigEndian(out, PngCrc(&out[start], out.size() - start));
}

// Succeeds only when every byte is written and the close succeeds.
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Writes a file whose header states width × height and dpi while the pixel data holds only a few
// bytes. Header readers see the size and resolution, but there are not enough pixels for a full
// decode. An unlisted format returns false.
bool WriteCutPixelFile(const std::string& path, CutFormat format, int width, int height, int dpi) {
    const std::uint8_t junk[16] = {0x78, 0x9C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    std::vector<std::uint8_t> out;
    switch (format) {
        case CutFormat::kPng: {
            static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
            out.assign(kSignature, kSignature + 8);
            std::vector<std::uint8_t> ihdr;
            Put32BigEndian(ihdr, static_cast<std::uint32_t>(width));
            Put32BigEndian(ihdr, static_cast<std::uint32_t>(height));
            // The last five IHDR bytes are depth 8, colour type 0, default compression and filter,
            // and no interlacing.
            ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, not interlaced
            PngChunk(out, "IHDR", ihdr);
            std::vector<std::uint8_t> phys;
            // 300 dpi gives 11811.02 + 0.5, so 11811 per metre; the unit byte 1 marks metres.
            const auto perMetre = static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);
            Put32BigEndian(phys, perMetre);
            Put32BigEndian(phys, perMetre);
            phys.push_back(1);
            PngChunk(out, "pHYs", phys);
            PngChunk(out, "IDAT", std::vector<std::uint8_t>(junk, junk + sizeof junk));
            PngChunk(out, "IEND", {});
            return WriteBytes(path, out);
        }
        case CutFormat::kBmp:
        case CutFormat::kTopDownBmp: {
            // Rows are padded to 4 bytes: width 10 gives 30, padded to 32.
            const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
            const auto perMetre = static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);
            out = {'B', 'M'};
            // The file size counts the 54 header bytes plus the 16 data bytes actually written.
            // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header.
            Put32LittleEndian(out, 54 + sizeof junk);
            Put32LittleEndian(out, 0);
            Put32LittleEndian(out, 54);
            Put32LittleEndian(out, 40);
            Put32LittleEndian(out, static_cast<std::uint32_t>(width));
            // A negative height marks rows stored top-down.
            Put32LittleEndian(out, static_cast<std::uint32_t>(format == CutFormat::kTopDownBmp ? -height : height));
            out.insert(out.end(), {1, 0, 24, 0});  // planes, bits
            Put32LittleEndian(out, 0);             // no compression
            // The image size field claims the full rowBytes × height, computed in 64 bits and then
            // cut to 32.
            Put32LittleEndian(out, static_cast<std::uint32_t>(std::uint64_t{rowBytes} * static_cast<std::uint32_t>(height)));
            Put32LittleEndian(out, perMetre);
            Put32LittleEndian(out, perMetre);
            Put32LittleEndian(out, 0);
            Put32LittleEndian(out, 0);
            out.insert(out.end(), junk, junk + sizeof junk);
            return WriteBytes(path, out);
        }
        case CutFormat::kJpeg: {
            // A small page by libjpeg; its frame header is then made to say
            // the size asked for, and the scan data is cut.
            const std::vector<std::uint8_t> grey(16 * 16, 128);
            JpegSettings settings;
            settings.dpiX = settings.dpiY = dpi;
            out = EncodeJpeg(16, 16, JpegRows::kGrey, settings, [&](int y) { return &grey[std::size_t(y) * 16]; });
            std::size_t frame = 0, scan = 0;
            // Walks the segments after the start marker. Each segment is 0xFF, a marker byte and a
            // big-endian length that counts itself, so the next one begins 2 + length further on.
            // The walk stops at the scan header, and any other byte where a segment should begin
            // returns false.
            for (std::size_t i = 2; i + 1 < out.size() && scan == 0;) {
                if (out[i] != 0xFF) return false;
                const std::uint8_t marker = out[i + 1];
                const std::size_t length = (std::size_t(out[i + 2]) << 8) | out[i + 3];
                if (marker == 0xC0 || marker == 0xC2) frame = i;
                if (marker == 0xDA) scan = i;
                i += 2 + length;
            }
            if (frame == 0 || scan == 0) return false;
            // After marker (2 bytes), length (2) and precision (1), the frame header holds the
            // height at bytes 5–6 and the width at 7–8, big-endian.
            out[frame + 5] = static_cast<std::uint8_t>(height >> 8);
            out[frame + 6] = static_cast<std::uint8_t>(height);
            out[frame + 7] = static_cast<std::uint8_t>(width >> 8);
            out[frame + 8] = static_cast<std::uint8_t>(width);
            // Keeps the whole scan header plus 4 bytes of coded data, with no end marker.
            const std::size_t scanHeader = 2 + ((std::size_t(out[scan + 2]) << 8) | out[scan + 3]);
            out.resize(scan + scanHeader + 4);
            return WriteBytes(path, out);
        }
        case CutFormat::kTiff:
        case CutFormat::kBigTiff: {
            // "w8l" opens a little-endian BigTIFF for writing; "w" opens a classic TIFF.
            TIFF* tif = TIFFOpen(path.c_str(), format == CutFormat::kBigTiff ? "w8l" : "w");
            if (!tif) return false;
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            // All rows are declared in one strip, which is then filled with just the 16 raw bytes.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
            // One strip of a few bytes where the page needs width x height.
            const bool ok = TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(junk), sizeof junk) >= 0;
            TIFFClose(tif);
            return ok;
        }
    }
    return false;
}

// Runs command through the shell with stderr merged into the output, read in 4 KiB chunks until
// the end. ok is true only when the command exits with status 0.
CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    r.ok = ::pclose(p) == 0;
    return r;
}

TiffinfoReport Tiffinfo(const std::string& path) {
    const CommandResult run = RunCommand("tiffinfo '" + path + "'");
    TiffinfoReport report;
    report.output = run.output;
    // "rror" matches both "Error" and "error".
    report.clean = run.ok && run.output.find("Warning") == std::string::npos &&
                   run.output.find("rror") == std::string::npos;
    const std::string label = "Extra Samples: ";
    // Collects the text after each "Extra Samples: " up to its line's end, or to the end of the
    // output when the last line has no newline.
    for (std::size_t at = run.output.find(label); at != std::string::npos; at = run.output.find(label, at)) {
        at += label.size();
        report.extraSamples.push_back(run.output.substr(at, run.output.find('\n', at) - at));
    }
    return report;
}

}  // namespace testimg
