/*
 * Checks what a TWAIN source delivers before a page is kept. CheckNativeDib checks a native
 * transfer's memory block as a 40-byte bitmap header, palette and rows, and BmpFileHeader and
 * WriteNativeBmp then use the layout it fills in to write a BMP file. For a memory transfer, the
 * image info gives the row length and row count from which MemoryBufferSize sizes a buffer, and
 * CheckPalette8 turns the palette into a TIFF colour map. A transferred file is opened once, read
 * into memory and decoded whole as JPEG or TIFF. Each check returns why it refuses, or empty when
 * the input passes.
 */
#include "scan/core/TransferChecks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "platform/core/CheckedSize.h"
#include "platform/core/Files.h"
#include "platform/core/Strings.h"
#include "image/ByteStream.h"
#include "image/Raster.h"
#include "image/RasterTIF.h"
#include "processing/processor/ImageProcessor.h"
#include "settings/ScanSetting.h"
#include "twain/TwainNames.h"

namespace {

// Copied rather than cast, so a field at any alignment in the block can be read.
std::uint32_t Get32(const std::uint8_t* at) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// The size of the only header form accepted; the header's first field must hold this number.
constexpr std::uint32_t kInfoHeaderBytes = 40;

// Why the JPEG file in `bytes` does not decode whole (within the image
// limits), or empty.
std::string DecodesAsJpeg(std::vector<std::uint8_t>& bytes) {
    CRaster image;
    if (image.DecodeFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), RASTER_FORMAT_JPG)) return {};
    // An empty error text still means the decode failed, so a fixed reason is given.
    return image.GetLastError()[0] ? image.GetLastError() : "no picture";
}

// Why the strips (or tiles) of the pages of the TIFF file in `bytes` are not
// all in the file, or empty: each one's bytes lie in the file, and
// uncompressed ones hold what their rows take. Looked at before anything is
// decoded, so that a page claiming a size its data cannot have is refused
// without the memory for it.
std::string TiffStripsMissing(std::vector<std::uint8_t>& bytes) {
    CMemStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    TiffMessages messages{};
    // Strips as the file has them ("c": libtiff does not cut a large one
    // into strips of its own making).
    TIFF* tif = TiffClientOpen(&stream, "rc", &messages);
    if (!tif) return "no TIFF header";
    std::string why;
    // Kept as 64 bits so the offset and length comparisons below cannot wrap.
    const std::uint64_t size = bytes.size();
    int page = 0;
    do {
        ++page;
        const bool tiled = TIFFIsTiled(tif) != 0;
        std::uint32_t height = 0, rowsPerStrip = 0;
        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        if (count == 0) why = "page " + std::to_string(page) + " has no strips";
        // A rows-per-strip above the height is capped at it, and a result of 0 is raised to 1, so
        // the division below never divides by 0.
        const std::uint64_t stripRows = std::max<std::uint32_t>(1, std::min(rowsPerStrip, height));
        // Strips per plane; with separate planes, the strip index modulo this finds a strip's
        // place in its plane. Example: height 100 at 32 rows a strip gives 4, and strip 3 (or 7 in
        // the second plane) starts at row 96 and holds 4 rows.
        const std::uint64_t perPlane = (height + stripRows - 1) / stripRows;
        for (std::uint32_t i = 0; i < count && why.empty(); ++i) {
            const std::uint64_t offset = TIFFGetStrileOffset(tif, i), length = TIFFGetStrileByteCount(tif, i);
            // A compressed strip's size cannot be known ahead, so only one byte of it must be
            // present.
            std::uint64_t needed = 1;
            if (compression == COMPRESSION_NONE) {
                const std::uint64_t first = perPlane ? (i % perPlane) * stripRows : 0;
                const std::uint64_t rows = first < height ? std::min<std::uint64_t>(stripRows, height - first) : 0;
                needed = tiled ? TIFFTileSize64(tif) : TIFFVStripSize64(tif, static_cast<std::uint32_t>(rows));
            }
            const std::string at = "the data of page " + std::to_string(page) + " is not all in the file (";
            // Written as a subtraction so that offset plus length cannot wrap.
            if (offset > size || length > size - offset)
                why = at + std::to_string(length) + " bytes at " + std::to_string(offset) + " of a file of " +
                      std::to_string(size) + " bytes)";
            else if (length < needed)
                why = at + "a strip of " + std::to_string(length) + " bytes, where its rows take " + std::to_string(needed) + ")";
        }
    } while (why.empty() && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return why;
}

// Why the TIFF file in `bytes` does not decode whole, page by page (with
// `pages` pages, 0 for any), or empty.
std::string DecodesAsTiff(std::vector<std::uint8_t>& bytes, int pages) {
    if (std::string why = TiffStripsMissing(bytes); !why.empty()) return why;
    CTiffPageReader reader;
    CRaster image;
    if (!reader.Open(bytes.data(), static_cast<DWORD>(bytes.size()), image)) return image.GetLastError();
    if (reader.ChainCut()) return "its chain of pages ends in a link that leads nowhere or back";
    // With pages given, a file holding more or fewer pages than transfers is refused, e.g. 3 pages
    // after 2 transfers.
    if (pages > 0 && reader.PageCount() != pages)
        return "it holds " + std::to_string(reader.PageCount()) + " pages after " + std::to_string(pages) + " transfers";
    // Every page is decoded, not only the first, so a damaged later page is found here.
    for (std::int32_t page = 0; page < reader.PageCount(); ++page)
        if (!reader.DecodePage(page, image))
            return "page " + std::to_string(page + 1) + ": " + (image.GetLastError()[0] ? image.GetLastError() : "no picture");
    return {};
}
// BI_RGB and BI_BITFIELDS, the bitmap header's codes for uncompressed rows and for rows described
// by three colour masks.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitFields = 3;

}  // namespace

// Reads the header fields at their fixed offsets and refuses anything but uncompressed rows (or
// bitfields at 16 and 32 bits) at a supported depth. It then checks that the palette and the rows
// lie in the block, in that order. layout is reset first and filled only when every check passes,
// so a refused block leaves it zero.
std::string CheckNativeDib(const std::uint8_t* block, std::size_t blockSize, NativeDibLayout& layout) {
    layout = NativeDibLayout{};
    if (!block || blockSize < kInfoHeaderBytes)
        return FormatText("the image block of %zu bytes is shorter than an image header", blockSize);
    const std::uint32_t headerSize = Get32(block);
    if (headerSize != kInfoHeaderBytes) return FormatText("an image header of %u bytes is not supported", headerSize);
    const auto width = static_cast<std::int32_t>(Get32(block + 4));
    const auto height = static_cast<std::int32_t>(Get32(block + 8));
    std::uint16_t planes, bits;
    std::memcpy(&planes, block + 12, 2);
    std::memcpy(&bits, block + 14, 2);
    const std::uint32_t compression = Get32(block + 16);
    const std::uint32_t sizeImage = Get32(block + 20);
    const std::uint32_t colours = Get32(block + 32);
    if (planes != 1) return FormatText("an image header of %u planes is not supported", planes);
    // A negative width is refused, but a negative height is allowed: it marks rows stored from the
    // top.
    if (width <= 0 || height == 0) return FormatText("the image size %d x %d is not above 0", width, height);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return FormatText("a depth of %u bits per pixel is not supported", bits);
    // At other depths compression 3 is not taken as bitfields and falls to the refusal below.
    const bool bitFields = compression == kBiBitFields && (bits == 16 || bits == 32);
    if (compression != kBiRgb && !bitFields)
        return FormatText("compression %u at %u bits per pixel is not supported", compression, bits);
    // Rows from the top have a negative height.
    const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(height)));
    // Rows are padded to four bytes: 100 pixels at 24 bits take (2400 + 31) / 32 * 4 = 300 bytes,
    // and at 1 bit (100 + 31) / 32 * 4 = 16.
    const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(width) + 31) / 32) * 4;
    const std::uint64_t imageBytes = rowBytes * rows;
    if (static_cast<std::uint64_t>(width) > image_limits::kMaxSide || rows > image_limits::kMaxSide ||
        imageBytes > image_limits::kMaxPixelBytes)
        return FormatText("the image of %d x %d pixels at %u bits is beyond the image limits", width, height, bits);
    // A depth indexes 2^bits entries; a count above that is refused by
    // other readers.
    if (bits <= 8 && colours > (1u << bits))
        return FormatText("a palette of %u entries is more than %u bits per pixel index (%u)", colours, bits, 1u << bits);
    // The image size may leave out the rows' padding (or be 0).
    const std::uint64_t unpadded = (static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(width) + 7) / 8 * rows;
    // Example: 100 pixels at 1 bit over 10 rows take 13 bytes a row unpadded, so a stated size of
    // 130 passes, as does the padded 160.
    if (sizeImage != 0 && sizeImage < unpadded)
        return FormatText("the header's image size of %u bytes is less than its rows take (%llu)", sizeImage,
                          static_cast<unsigned long long>(unpadded));
    // A colour count of 0 means a full palette up to 8 bits and none above.
    const std::uint64_t entries = colours != 0 ? colours : bits <= 8 ? (1u << bits) : 0;
    // Example: an 8-bit image with no colour count has 40 + 4 x 256 = 1064 bytes before its rows;
    // a 32-bit bitfield image has 40 + 12 for its three masks.
    const std::uint64_t headerBytes = kInfoHeaderBytes + (bitFields ? 12u : 0u) + 4 * entries;
    if (headerBytes > blockSize)
        return FormatText("the palette of %llu entries does not lie in the image block of %zu bytes",
                          static_cast<unsigned long long>(entries), blockSize);
    // Split from the check above so that neither comparison can pass by wrapping a sum.
    if (imageBytes > blockSize - headerBytes)
        return FormatText("the rows (%llu bytes) do not lie in the image block of %zu bytes",
                          static_cast<unsigned long long>(imageBytes), blockSize);
    // The BMP file header stores the whole file's size, its own 14 bytes included, in 32 bits.
    if (14 + headerBytes + imageBytes > UINT32_MAX) return FormatText("the image block is too large for a BMP file");
    layout.headerBytes = headerBytes;
    layout.imageBytes = imageBytes;
    layout.rowBytes = rowBytes;
    layout.rows = static_cast<std::uint32_t>(rows);
    layout.topDown = height < 0;
    return {};
}

// Fields other than the signature, the size and the pixel offset stay zero. Example: 100 x 10
// pixels at 8 bits give 1064 header bytes and 1000 row bytes, so a size of 2078 and rows at 1078.
std::array<std::uint8_t, 14> BmpFileHeader(const NativeDibLayout& layout) {
    std::array<std::uint8_t, 14> header{'B', 'M'};
    const auto fileSize = static_cast<std::uint32_t>(14 + layout.headerBytes + layout.imageBytes);
    const auto offset = static_cast<std::uint32_t>(14 + layout.headerBytes);
    std::memcpy(header.data() + 2, &fileSize, 4);
    std::memcpy(header.data() + 10, &offset, 4);
    return header;
}

// Needs the layout CheckNativeDib filled in for this same block. The copied info header gets a
// positive height and the padded image size, so the file is always stored bottom-up, whatever the
// block's order.
bool WriteNativeBmp(std::FILE* file, const std::uint8_t* block, const NativeDibLayout& layout) {
    const auto put = [file](const void* bytes, std::size_t size) { return std::fwrite(bytes, 1, size, file) == size; };
    const auto fileHeader = BmpFileHeader(layout);
    std::array<std::uint8_t, kInfoHeaderBytes> info;
    std::memcpy(info.data(), block, info.size());
    const std::uint32_t height = layout.rows;
    const auto sizeImage = static_cast<std::uint32_t>(layout.imageBytes);
    std::memcpy(info.data() + 8, &height, 4);
    std::memcpy(info.data() + 20, &sizeImage, 4);
    // The palette or masks behind the 40-byte header are copied unchanged.
    if (!put(fileHeader.data(), fileHeader.size()) || !put(info.data(), info.size()) ||
        !put(block + kInfoHeaderBytes, static_cast<std::size_t>(layout.headerBytes - kInfoHeaderBytes)))
        return false;
    // For a top-down block of 3 rows, the loop below writes rows 2, 1 and 0 in that order.
    const std::uint8_t* rows = block + layout.headerBytes;
    if (!layout.topDown) return put(rows, static_cast<std::size_t>(layout.imageBytes));
    // The last row of a top-down block is the file's first.
    for (std::uint64_t r = layout.rows; r-- > 0;)
        if (!put(rows + r * layout.rowBytes, static_cast<std::size_t>(layout.rowBytes))) return false;
    return true;
}

std::string CheckMemoryImage(const TW_IMAGEINFO& info, std::uint32_t& rowBytes, std::uint32_t& maxRows) {
    // Both outputs stay 0 unless every check passes.
    rowBytes = maxRows = 0;
    if (info.Compression != TWCP_NONE)
        return FormatText("the memory transfer of a compressed image is not supported (compression %u)", info.Compression);
    const int bits = info.BitsPerPixel;
    if (bits != 1 && bits != 8 && bits != 16 && bits != 24)
        return FormatText("the memory transfer of %d bits per pixel is not supported", bits);
    // The file says what the rows are: never another kind of image.
    const int type = info.PixelType;
    const char* kind = type == TWPT_BW        ? "black and white"
                       : type == TWPT_GRAY    ? "grey"
                       : type == TWPT_RGB     ? "colour (RGB)"
                       : type == TWPT_PALETTE ? "palette"
                                              : nullptr;
    if (!kind) return FormatText("the memory transfer of an image of pixel type %d is not supported", type);
    // Black and white takes only 1 bit, grey 1, 8 or 16, colour only 24, and palette 1 or 8.
    const bool held = type == TWPT_BW    ? bits == 1
                      : type == TWPT_GRAY ? bits != 24
                      : type == TWPT_RGB  ? bits == 24
                                          : bits == 1 || bits == 8;
    if (!held) return FormatText("the memory transfer of a %s image of %d bits per pixel is not supported", kind, bits);
    if (type == TWPT_RGB && info.Planar) return "the memory transfer of colour rows in separate planes is not supported";
    const std::int32_t width = info.ImageWidth;
    const std::int32_t length = info.ImageLength;
    if (width <= 0) return FormatText("the image width %d is not supported", width);
    if (length == 0) return FormatText("the image length %d is not supported", length);
    // Unpadded bytes per row: 100 pixels at 1 bit take 13.
    const std::uint64_t row = (static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(width) + 7) / 8;
    // A length below 0 is not known until the last strip.
    if (static_cast<std::uint64_t>(width) > image_limits::kMaxSide ||
        (length > 0 && (static_cast<std::uint64_t>(length) > image_limits::kMaxSide ||
                        row * static_cast<std::uint64_t>(length) > image_limits::kMaxPixelBytes)))
        return FormatText("the image of %d x %d pixels at %d bits is beyond the image limits "
                          "(65535 pixels a side, 2 GiB)",
                          width, length, bits);
    rowBytes = static_cast<std::uint32_t>(row);
    // With an unknown length, the row count is the most the limits allow: the side limit, or fewer
    // when the pixel-byte limit divided by the row length is smaller.
    maxRows = static_cast<std::uint32_t>(
        length > 0 ? static_cast<std::uint64_t>(length)
                   : std::min<std::uint64_t>(image_limits::kMaxSide, image_limits::kMaxPixelBytes / row));
    return {};
}

// The map covers every index the depth allows, 3 x 2^bits zero-filled values, so indices past
// NumColors stay black. Example for 8 bits: 768 values, with red at i, green at 256 + i and blue
// at 512 + i.
std::string CheckPalette8(const TW_PALETTE8& palette, int bits, std::vector<std::uint16_t>& colourMap) {
    colourMap.clear();
    const unsigned entries = 1u << bits;
    const unsigned colours = palette.NumColors;
    const unsigned type = palette.PaletteType;
    if (colours == 0 || colours > entries)
        return FormatText("a palette of %u colours for %d bits per pixel is not supported", colours, bits);
    if (type != TWPA_RGB && type != TWPA_GRAY && type != TWPA_CMY)
        return FormatText("a palette of type %u is not supported", type);
    colourMap.assign(3 * static_cast<std::size_t>(entries), 0);
    for (unsigned i = 0; i < colours; ++i) {
        const TW_ELEMENT8 e = palette.Colors[i];
        unsigned rgb[3] = {e.Channel1, e.Channel2, e.Channel3};
        // A grey palette keeps its level in the first channel, which is copied to all three.
        if (type == TWPA_GRAY) rgb[1] = rgb[2] = rgb[0];
        // CMY entries are inverted into RGB, so a cyan of 255 becomes a red of 0.
        if (type == TWPA_CMY)
            for (unsigned& c : rgb) c = 255 - c;
        // Times 257 spreads an 8-bit level over 16 bits: 255 becomes 65535, 128 becomes 32896.
        for (unsigned c = 0; c < 3; ++c) colourMap[c * entries + i] = static_cast<std::uint16_t>(rgb[c] * 257);
    }
    return {};
}

// Returns 0 with why set when the source's limits cannot be met. Otherwise it takes the preferred
// size (or the limit), caps it at one page and the limit, raises it to a padded row and clamps it
// into the source's minimum and maximum.
TW_UINT32 MemoryBufferSize(const TW_SETUPMEMXFER& setup, std::uint32_t rowBytes, std::uint32_t maxRows,
                           std::string& why) {
    why.clear();
    // Rounded up to four bytes, so a 13-byte row takes 16.
    const std::uint64_t paddedRow = (static_cast<std::uint64_t>(rowBytes) + 3) & ~std::uint64_t{3};
    const std::uint64_t page = paddedRow * maxRows;
    // A minimum below one row is raised to a row, so a buffer always holds at least one row; the 1
    // covers a row length of 0.
    const std::uint64_t lowest = std::max<std::uint64_t>(setup.MinBufSize == TWON_DONTCARE32 ? 0 : setup.MinBufSize,
                                                         std::max<std::uint32_t>(rowBytes, 1));
    // A maximum of 0 or "don't care" means none.
    const bool hasMax = setup.MaxBufSize != 0 && setup.MaxBufSize != TWON_DONTCARE32;
    const std::uint64_t highest = hasMax ? setup.MaxBufSize : UINT32_MAX;
    // A minimum above the limit is refused unless a single padded row needs that much anyway.
    if (lowest > std::max<std::uint64_t>(kMemoryBufferLimit, paddedRow)) {
        why = FormatText("the source asks for a buffer of at least %u bytes (at most %u are given)", setup.MinBufSize,
                         kMemoryBufferLimit);
        return 0;
    }
    // Checked before std::clamp, whose bounds must not be reversed.
    if (lowest > highest) {
        why = FormatText("the source's buffer sizes leave no room for a row of %u bytes (minimum %u, maximum %u)", rowBytes,
                         setup.MinBufSize, setup.MaxBufSize);
        return 0;
    }
    const bool prefers = setup.Preferred != 0 && setup.Preferred != TWON_DONTCARE32;
    std::uint64_t size = prefers ? setup.Preferred : kMemoryBufferLimit;
    // Example: 13-byte rows and 100 rows give a 1600-byte page, so with no preferred size and a
    // limit above that, the buffer is 1600 bytes unless the source's minimum is larger.
    size = std::min<std::uint64_t>({size, page, kMemoryBufferLimit});
    size = std::max(size, paddedRow);
    size = std::clamp(size, lowest, highest);
    return static_cast<TW_UINT32>(size);
}

// Accepted when the source names no file or the name it was given. Otherwise both names are
// canonicalised, and only a matching, non-empty canonical path passes, so the same file spelt
// differently is not refused.
std::string CheckReportedName(const std::string& asked, const std::string& used) {
    if (used.empty() || used == asked) return {};
    const std::wstring real = files::CanonicalPath(FromUtf8(asked));
    if (!real.empty() && real == files::CanonicalPath(FromUtf8(used))) return {};
    return "the source saved the page as \"" + used + "\", not under the name it was given";
}

// checked is cleared first and receives the bytes only when the file decodes; pages reaches only
// the TIFF check, with 0 meaning any count.
std::string CheckTransferredFile(const std::string& asked, int pages, std::vector<std::uint8_t>& checked) {
    checked.clear();
    const std::string named = "\"" + asked + "\"";
    // Opened once, never through a link, and never waiting for a writer (a
    // named pipe in its place is seen for what it is).
    const int fd = ::open(asked.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return "no file " + named + " was written";
        if (errno == ELOOP) return named + " is a link, not a file";
        return named + " cannot be opened (" + ToUtf8(files::SystemErrorText(errno)) + ")";
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    // fstat looks at the descriptor opened above, not at the name again.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return named + " is not a regular file";
    const std::wstring folder = files::CanonicalPath(ScanSetting::scanFolder.get());
    const std::wstring real = files::CanonicalPath(FromUtf8(asked));
    // The folder itself, or any path outside it, is refused; a scan folder that yields no
    // canonical path refuses every file.
    if (folder.empty() || real == folder || !files::IsSameOrBelow(real, folder))
        return named + " does not lie in the scan folder";
    // The format follows the file's type as judged from its name; anything not TIFF is checked as
    // JPEG.
    const bool tiff = CImageProcessor::FileTypeOf(FromUtf8(asked)) == FILE_TYPE_TIFF;
    const std::string format = tiff ? "TIFF" : "JPEG";
    // The bytes of the file that was opened, whatever its name stands for
    // now: these are checked, and these are the page.
    if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > UINT32_MAX)
        return named + " does not read as a " + format + " image";
    // Empty files and files above UINT32_MAX bytes were refused above, because the decoders take
    // 32-bit sizes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    for (std::size_t done = 0; done < bytes.size();) {
        // Reads at explicit offsets and loops over short reads; a return of 0 means the file ended
        // early, having shrunk since fstat.
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) return named + " cannot be read";
        done += static_cast<std::size_t>(n);
    }
    const std::string why = tiff ? DecodesAsTiff(bytes, pages) : DecodesAsJpeg(bytes);
    if (!why.empty()) return named + " does not decode as a " + format + " image: " + why;
    checked = std::move(bytes);
    return {};
}
