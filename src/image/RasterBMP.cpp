/*
 * Decodes BMP data, with a 14-byte file header or as a bare information header, into this raster,
 * and encodes it back. ReadInfoHeader is the shared first step: it reads the size-led information
 * header, rebuilds an OS/2 core header in the 40-byte form, picks up bit-field masks, steps past
 * the rest of an extended header and refuses depths and sizes the decoder does not handle.
 * ReadHeader stops there and fills only m_head's size and depth and the resolution. Decode goes on
 * to check compression, call Create, read the palette, seek to the pixel offset measured from
 * where the stream started, fill m_bits by depth, and flip top-down images last. Encode writes the
 * DIB held in m_dib, or a 32-bit layout for an image without a palette that has an alpha plane.
 */
#include "image/RasterBMP.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/ByteStream.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/LittleEndian.h"

namespace {

// Message for every kCutShort failure raised through Decode's cutShort lambda.
constexpr const char* kTruncated = "BMP file is truncated";

// Counts set bits in the low 16 bits only, since a 16-bit pixel word has no more; e.g. 0x7C00
// gives 5.
int BitCount16(DWORD mask) { return __builtin_popcount(mask & 0xFFFF); }

// Shift left for positive counts, right for negative ones.
DWORD ShiftBy(DWORD v, int left) { return left >= 0 ? (left >= 32 ? 0 : v << left) : (-left >= 32 ? 0 : v >> -left); }

// Byte position (0..3) of the highest non-zero byte of a mask, -1 for none.
int MaskByte(DWORD mask) {
    // Example: 0x00FF0000 gives 2 and 0x000000FF gives 0; a mask spanning two bytes gives the
    // higher one, so Decode's 32-bit path takes that single byte as the channel.
    for (int i = 3; i >= 0; --i)
        if ((mask >> (8 * i)) & 0xFF) return i;
    return -1;
}

// Byte reader for run-length data, buffered over the stream.
class ByteReader {
public:
    // The stream is used, not owned; since up to 4096 bytes are pulled at a time, the stream
    // position runs ahead of the bytes handed out.
    explicit ByteReader(CByteStream* s) : m_s(s) {}
    // -1 at the end of the stream.
    int Next() {
        // When the buffered bytes are used up, refill; a refill that reads nothing reports the
        // end, and m_pos is already reset so a later call asks the stream again.
        if (m_pos == m_len) {
            m_len = m_s->Read(m_buf, 1, sizeof(m_buf));
            m_pos = 0;
            if (m_len == 0) return -1;
        }
        // Bytes come back as 0..255, so the end marker -1 never collides with data.
        return m_buf[m_pos++];
    }

private:
    CByteStream* m_s;
    // Only m_buf[m_pos, m_len) is unread.
    BYTE m_buf[4096];
    std::size_t m_pos = 0, m_len = 0;
};

// Why the headers at the start of a stream are no BMP headers to read, `got`
// bytes of the file header in `fileHeader`: none at all, data that is not
// a BMP file (no "BM", and no information header of a bare DIB), or a BMP
// file whose headers end early (cut short) or say what cannot be (damaged).
DecodeFailure HeaderFailure(CByteStream* stream, std::size_t got, const BYTE* fileHeader) {
    if (got == 0) return DecodeFailure::kEmpty;
    if (got < 2 || fileHeader[0] != 'B' || fileHeader[1] != 'M') return DecodeFailure::kNotThisFormat;
    // Once the 14-byte file header is complete, a stream that has ended at or before the read
    // position means the information header was cut off; otherwise its contents were refused. A
    // negative Size counts as unknown and gives kDamaged.
    const std::int32_t at = stream->Tell(), size = stream->Size();
    return got < 14 || (size >= 0 && at >= size) ? DecodeFailure::kCutShort : DecodeFailure::kDamaged;
}

}  // namespace

// Returns false on a short read, a size under 40 other than 12, a failed seek, a depth other than
// 1, 4, 8, 16, 24 or 32, a width of 0 or less, a zero height or a height of INT32_MIN; masks is
// written only on success.
bool CRasterBMP::ReadInfoHeader(CByteStream* stream, BITMAPINFOHEADER& header, Masks* masks) {
    if (!stream) return false;
    // The size comes first; an OS/2 core header is only 12 bytes long.
    BYTE raw[40] = {};
    if (stream->Read(raw, 1, 4) != 4) return false;
    // Example: a first field of 12 reads 8 more bytes; any other value reads 36, filling all 40
    // bytes of raw whatever the header's real size.
    const std::size_t rest = le::Get32(raw) == kBitmapCoreHeaderSize ? 8 : 36;
    if (stream->Read(raw + 4, 1, rest) != rest) return false;
    // Parsed as a 40-byte header first; a core header is rebuilt below from its 16-bit fields,
    // which this parse would misread.
    header = le::ReadInfoHeader(raw);
    Masks m;
    const DWORD size = header.biSize;
    // The position after the 12 or 40 bytes read; an extended header's remainder is measured from
    // here.
    const std::int64_t afterHeader = static_cast<std::int64_t>(stream->Tell());
    if (size == kBitmapCoreHeaderSize) {
        BITMAPINFOHEADER h{};
        h.biSize = kBitmapCoreHeaderSize;
        h.biWidth = le::Get16(raw + 4);
        h.biHeight = le::Get16(raw + 6);
        h.biPlanes = le::Get16(raw + 8);
        h.biBitCount = le::Get16(raw + 10);
        header = h;
        m.os2 = true;
    } else if (size < kBitmapInfoHeaderSize) {
        // Sizes below 40 other than the 12-byte core header are refused.
        return false;
    } else if (size != 40 && size != 64 && size != 124) {
        // Another extended header: accepted only when it looks consistent.
        const auto row = checked::DibRowBytes(header.biWidth < 0 ? 0 : static_cast<std::uint64_t>(header.biWidth),
                                              header.biBitCount);
        const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(header.biHeight)));
        // Needs one plane, biClrUsed 0, a row size DibRowBytes can give and an image size of at
        // least one row times the row count, so a zero biSizeImage is refused here for any
        // nonempty image.
        if (!row || header.biPlanes != 1 || header.biClrUsed != 0 ||
            static_cast<std::uint64_t>(header.biSizeImage) < static_cast<std::uint64_t>(*row) * rows)
            return false;
    }
    // Extended headers (52 bytes and more) carry the bit-field masks
    // themselves, right after the first 40 bytes; a 40-byte header with
    // bit fields is followed by them.
    if ((size >= 52 && size != 64) || (size == 40 && header.biCompression == BI_BITFIELDS)) {
        // Red, green and blue masks follow in that order, each a little-endian 32-bit value; a
        // size-64 header carries none.
        BYTE mk[12];
        if (stream->Read(mk, 1, 12) != 12) return false;
        m.red = le::Get32(mk);
        m.green = le::Get32(mk + 4);
        m.blue = le::Get32(mk + 8);
        m.present = true;
    }
    if (size > 40) {
        // Step over the rest of the extended header.
        const std::int32_t streamSize = stream->Size();
        // Example: a 124-byte header ends 84 bytes past the first 40, whether or not the 12 mask
        // bytes were read; a 40-byte header with bit fields skips this step and stays after its
        // masks.
        const std::int64_t end = afterHeader + (static_cast<std::int64_t>(size) - 40);
        // A header claiming to run past a stream of known size is refused before any seek.
        if (streamSize >= 0 && end > streamSize) return false;
        if (!stream->Seek(static_cast<std::int32_t>(end), 0)) return false;
    }
    // A zero image size is filled in as row bytes times the absolute height when that fits 32
    // bits; otherwise it stays 0.
    if (header.biSizeImage == 0 && header.biWidth > 0) {
        const auto row = checked::DibRowBytes(static_cast<std::uint64_t>(header.biWidth), header.biBitCount);
        const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(header.biHeight)));
        if (row && *row * rows <= UINT32_MAX) header.biSizeImage = static_cast<DWORD>(*row * rows);
    }
    // Palette depths with no count get the full 2^bits entries, e.g. 256 for 8 bits.
    if (header.biClrUsed == 0 && header.biBitCount <= 8) header.biClrUsed = 1u << header.biBitCount;
    // What the decoder cannot size safely is refused here.
    switch (header.biBitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return false;
    }
    // INT32_MIN is refused because its negation, used for top-down rows, does not fit in 32 bits.
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return false;
    if (masks) *masks = m;
    return true;
}

// Example: 3780 pixels per metre gives 3780 × 254 / 10000 + 0.5 = 96.512, floored to 96.
std::int32_t CRasterBMP::DpiFromPelsPerMetre(LONG pelsPerMetre) {
    return static_cast<std::int32_t>(std::floor(pelsPerMetre * 254.0 / 10000.0 + 0.5));
}

// Unlike Decode, fewer than 14 bytes or no "BM" is not an error here: the stream is rewound to its
// start and read as a bare DIB.
bool CRasterBMP::ReadHeader(CByteStream* stream) {
    if (!stream) return false;
    const std::int32_t start = stream->Tell();
    BYTE rawFile[14];
    const std::size_t got = stream->Read(rawFile, 1, 14);
    const bool fileHeader = got == 14 && le::ReadFileHeader(rawFile).bfType == 0x4D42;
    // A bare DIB: the information header comes first.
    if (!fileHeader && !stream->Seek(start, 0)) return FailDecode(DecodeFailure::kNotThisFormat, "Not a BMP");
    BITMAPINFOHEADER bih;
    // The reason comes from the first bytes: a bare DIB whose header is refused reports
    // kNotThisFormat, since it has no "BM".
    if (!ReadInfoHeader(stream, bih)) return FailDecode(HeaderFailure(stream, got, rawFile), "Error reading BMP info");
    // Rows from the top (a negative height) count the same.
    m_head.biWidth = bih.biWidth;
    m_head.biHeight = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
    m_head.biBitCount = bih.biBitCount;
    SetDpiX(DpiFromPelsPerMetre(bih.biXPelsPerMeter));
    SetDpiY(DpiFromPelsPerMetre(bih.biYPelsPerMeter));
    return true;
}

// Needs 14 readable bytes even for a bare DIB; there an offset of 0 marks that palette and pixels
// follow the header directly.
bool CRasterBMP::Decode(CByteStream* stream) {
    if (!stream) return false;
    // The pixel data ends before the picture does.
    auto cutShort = [this] { return FailDecode(DecodeFailure::kCutShort, kTruncated); };
    const std::int32_t start = stream->Tell();
    BYTE rawFile[14];
    const std::size_t got = stream->Read(rawFile, 1, 14);
    if (got != 14) return FailDecode(HeaderFailure(stream, got, rawFile), "Not a BMP");
    const BITMAPFILEHEADER bf = le::ReadFileHeader(rawFile);
    // bfOffBits counts from start, where the file header began, not from stream position 0.
    DWORD offset = bf.bfOffBits;
    if (bf.bfType != 0x4D42) {
        // A bare DIB: the information header comes first.
        offset = 0;
        if (!stream->Seek(start, 0)) return FailDecode(DecodeFailure::kNotThisFormat, "Not a BMP");
    }
    BITMAPINFOHEADER bih;
    Masks masks;
    if (!ReadInfoHeader(stream, bih, &masks)) return FailDecode(HeaderFailure(stream, got, rawFile), "Error reading BMP info");

    const bool topDown = bih.biHeight < 0;
    const DWORD width = static_cast<DWORD>(bih.biWidth);
    const DWORD height = static_cast<DWORD>(topDown ? -bih.biHeight : bih.biHeight);
    const WORD bits = bih.biBitCount;

    // Compression checks come before any allocation.
    if (bits <= 8) {
        // RLE8 is accepted only at 8 bits and RLE4 only at 4, so e.g. 1-bit data marked RLE8 is
        // unsupported.
        const bool rle = (bits == 8 && bih.biCompression == BI_RLE8) || (bits == 4 && bih.biCompression == BI_RLE4);
        if (bih.biCompression != BI_RGB && !rle)
            return FailDecode(DecodeFailure::kUnsupported, "compression type not supported");
    } else if (bits == 24 && bih.biCompression != BI_RGB) {
        return FailDecode(DecodeFailure::kUnsupported, "unknown compression");
    } else if ((bits == 16 || bits == 32) && bih.biCompression != BI_RGB && bih.biCompression != BI_BITFIELDS) {
        return FailDecode(DecodeFailure::kUnsupported, "unknown compression");
    }

    // A failing Create returns with no reason set here.
    if (!Create(width, height, bits, RASTER_FORMAT_BMP)) return false;
    SetDpiX(DpiFromPelsPerMetre(bih.biXPelsPerMeter));
    SetDpiY(DpiFromPelsPerMetre(bih.biYPelsPerMeter));

    // Palette: the file's entries, never more than the depth can index.
    if (bits <= 8) {
        const DWORD fileEntries = bih.biClrUsed;
        // Example: 8 bits with biClrUsed 300 keeps 256 entries; the 44 extra are passed by the
        // seek to the pixel offset or, in a bare DIB, stepped over below.
        DWORD entries = std::min<DWORD>(fileEntries, 1u << bits);
        // OS/2 core palettes store three bytes per entry; the others add a fourth, reserved byte.
        const int entrySize = masks.os2 ? 3 : 4;
        if (offset != 0) {
            // A palette shorter than the depth allows ends where the pixels start.
            const std::int64_t room = static_cast<std::int64_t>(start) + offset - stream->Tell();
            if (room >= 0 && room / entrySize < entries) entries = static_cast<DWORD>(room / entrySize);
        }
        RGBQUAD* pal = GetPalette();
        std::vector<BYTE> raw(static_cast<std::size_t>(entries) * entrySize);
        if (stream->Read(raw.data(), 1, raw.size()) != raw.size()) return cutShort();
        for (DWORD i = 0; i < entries; ++i)
            pal[i] = RGBQUAD{raw[i * entrySize], raw[i * entrySize + 1], raw[i * entrySize + 2], 0};
        // Only a bare DIB needs this; with a file header the seek to the offset below passes any
        // surplus.
        if (fileEntries > entries && offset == 0) {
            // Surplus entries of a bare DIB sit before the pixels: step over.
            const std::int64_t skip = static_cast<std::int64_t>(fileEntries - entries) * entrySize;
            const std::int64_t to = static_cast<std::int64_t>(stream->Tell()) + skip;
            if (to > stream->Size() || !stream->Seek(static_cast<std::int32_t>(to), 0)) return cutShort();
        }
    }
    if (offset != 0) {
        const std::int64_t to = static_cast<std::int64_t>(start) + offset;
        // Any gap after the palette is skipped by this seek; a target beyond 32-bit positions
        // counts as truncated.
        if (to > INT32_MAX || !stream->Seek(static_cast<std::int32_t>(to), 0)) return cutShort();
    }

    const std::size_t rowBytes = GetRowBytes();
    // area is the image size Create set in m_head, the most m_bits can take.
    const std::size_t area = static_cast<std::size_t>(m_head.biSizeImage);
    if (bits <= 8 && bih.biCompression == BI_RGB) {
        // The header's image size, never more than the pixel area holds.
        const std::size_t n = std::min<std::size_t>(bih.biSizeImage, area);
        if (stream->Read(m_bits, 1, n) != n) return cutShort();
    } else if (bits == 24) {
        const std::size_t n = std::min<std::size_t>(bih.biSizeImage, area);
        if (stream->Read(m_bits, 1, n) != n) return cutShort();
    } else if (bits <= 8) {
        // RLE8 / RLE4, rows from the bottom. Pixels the data skips stay 0.
        ByteReader in(stream);
        // x and y count pixels and rows in file order; deltas and runs may move past the image,
        // and put then drops those pixels.
        DWORD x = 0, y = 0;
        auto put = [&](BYTE v) {
            if (x < width && y < height) SetIndexFast(x, y, v);
            ++x;
        };
        const bool rle4 = bits == 4;
        bool done = false;
        while (!done) {
            const int count = in.Next();
            // A missing count byte and a missing value byte both end up as value below 0.
            const int value = count < 0 ? -1 : in.Next();
            if (value < 0) {
                if (y >= height) break;  // every row was reached: the end marker is just missing
                return cutShort();
            }
            // An encoded run repeats one value; in RLE4 the byte's high and low nibbles alternate,
            // e.g. count 5 and 0x12 give 1, 2, 1, 2, 1.
            if (count > 0) {
                for (int i = 0; i < count; ++i)
                    put(rle4 ? static_cast<BYTE>((i & 1) ? (value & 0x0F) : (value >> 4)) : static_cast<BYTE>(value));
                continue;
            }
            // A zero count is an escape: 0 ends the row, 1 ends the image, 2 moves by the next two
            // bytes, and any other n starts n literal pixels.
            switch (value) {
                case 0: x = 0; ++y; break;
                case 1: done = true; break;
                case 2: {
                    const int dx = in.Next(), dy = in.Next();
                    if (dx < 0 || dy < 0) return cutShort();
                    x += static_cast<DWORD>(dx);
                    // dy may move below the last row; later pixels are dropped and the loop ends
                    // at the end marker or the stream's end.
                    y += static_cast<DWORD>(dy);
                    break;
                }
                default: {
                    const int n = value;
                    // Literal data is padded to an even byte count: RLE4 with n = 5 takes 3 bytes
                    // and one pad byte, RLE8 with n = 4 takes none.
                    const int bytes = rle4 ? (n + 1) / 2 : n;
                    int b = 0;
                    for (int i = 0; i < n; ++i) {
                        if (!rle4 || (i & 1) == 0) {
                            b = in.Next();
                            if (b < 0) return cutShort();
                        }
                        put(rle4 ? static_cast<BYTE>((i & 1) ? (b & 0x0F) : (b >> 4)) : static_cast<BYTE>(b));
                    }
                    if (bytes & 1 && in.Next() < 0) return cutShort();
                    break;
                }
            }
        }
    } else if (bits == 16) {
        // 5-5-5 defaults, used unless bit-field masks were read.
        DWORD rm = 0x7C00, gm = 0x3E0, bm = 0x1F;
        if (bih.biCompression == BI_BITFIELDS && masks.present) {
            rm = masks.red;
            gm = masks.green;
            bm = masks.blue;
        }
        const int r = BitCount16(rm), g = BitCount16(gm), b = BitCount16(bm);
        // File rows are padded to 4 bytes: width 3 has 6 bytes of pixels, so (3 + 1) / 2 × 4 = 8
        // bytes are read.
        const std::size_t fileRow = static_cast<std::size_t>((width + 1) / 2) * 4;
        std::vector<BYTE> row(fileRow);
        for (DWORD yy = 0; yy < height; ++yy) {
            if (stream->Read(row.data(), 1, fileRow) != fileRow) return cutShort();
            // Each pixel becomes three bytes, blue first, in row yy of m_bits.
            BYTE* dst = m_bits + yy * rowBytes;
            for (DWORD xx = 0; xx < width; ++xx) {
                const DWORD w = le::Get16(&row[xx * 2]);
                // The shifts take blue as the lowest channel, green above it and red above that,
                // moving each channel's top bit to bit 7. With 5-5-5: blue shifts left 3, green
                // (bits 5–9) right 2, red (bits 10–14) right 7.
                dst[xx * 3 + 0] = static_cast<BYTE>(ShiftBy(w & bm, 8 - r));
                dst[xx * 3 + 1] = static_cast<BYTE>(ShiftBy(w & gm, -(r + g - 8)));
                dst[xx * 3 + 2] = static_cast<BYTE>(ShiftBy(w & rm, -(r + g + b - 8)));
            }
        }
    } else if (bits == 32) {
        DWORD rm = 0x00FF0000, gm = 0x0000FF00, bm = 0x000000FF;
        if (bih.biCompression == BI_BITFIELDS && masks.present) {
            rm = masks.red;
            gm = masks.green;
            bm = masks.blue;
        }
        // A zero mask gives -1, and that channel is written as 0.
        const int rb = MaskByte(rm), gb = MaskByte(gm), bb = MaskByte(bm);
        // Plain BI_RGB 32-bit data keeps its fourth byte as alpha; bit-field data gets no alpha
        // plane.
        const bool withAlpha = bih.biCompression == BI_RGB;
        if (withAlpha && !CreateAlphaPlane()) return FailDecode(DecodeFailure::kNoMemory, "can't allocate memory");
        // 32-bit rows need no padding: width × 4 bytes.
        const std::size_t fileRow = static_cast<std::size_t>(width) * 4;
        BYTE* scratch = static_cast<BYTE*>(std::malloc(fileRow));
        if (!scratch) return FailDecode(DecodeFailure::kNoMemory, "can't allocate memory");
        bool anyAlpha = false;
        for (DWORD yy = 0; yy < height; ++yy) {
            // scratch is freed on both the failure exit and the normal end.
            if (stream->Read(scratch, 1, fileRow) != fileRow) {
                std::free(scratch);
                return cutShort();
            }
            BYTE* dst = m_bits + yy * rowBytes;
            for (DWORD xx = 0; xx < width; ++xx) {
                const BYTE* p = scratch + xx * 4;
                dst[xx * 3 + 0] = bb >= 0 ? p[bb] : 0;
                dst[xx * 3 + 1] = gb >= 0 ? p[gb] : 0;
                dst[xx * 3 + 2] = rb >= 0 ? p[rb] : 0;
                if (withAlpha) {
                    // The alpha plane holds width bytes per row, in the same file row order as
                    // m_bits.
                    m_alpha[static_cast<std::size_t>(yy) * width + xx] = p[3];
                    anyAlpha |= p[3] != 0;
                }
            }
        }
        std::free(scratch);
        // Files that leave the fourth byte at 0 mean "no alpha": opaque.
        if (withAlpha && !anyAlpha) InvertAlphaPlane();
    }

    // All depths store rows in file order, so top-down data is turned once, at the end.
    if (topDown) Flip(true, true);
    return true;
}

bool CRasterBMP::Encode(CByteStream* stream) {
    // CheckEncodable returns true when it has found a problem and set the error text.
    if (CheckEncodable(stream)) return false;
    auto fail = [this]() {
        SetLastError("Error saving BMP file");
        return false;
    };
    BITMAPFILEHEADER bf;
    bf.bfType = 0x4D42;
    // bfSize adds the 14-byte file header to GetSize; bfOffBits puts the pixels after the 40-byte
    // information header and the palette.
    bf.bfSize = GetSize() + kBitmapFileHeaderSize;
    bf.bfOffBits = kBitmapFileHeaderSize + kBitmapInfoHeaderSize + GetPaletteSize();
    BYTE raw[14];
    if (HasPalette() || !m_alpha) {
        le::WriteFileHeader(raw, bf);
        WriteHeaderIntoDib();
        if (stream->Write(raw, 1, 14) != 14) return fail();
        // When the rows live apart from m_dib, header and palette are written from m_dib and the
        // rows from m_bits.
        if (!m_rowsOutside) {
            if (stream->Write(m_dib, 1, GetSize()) != GetSize()) return fail();
            return true;
        }
        const std::size_t headBytes = kBitmapInfoHeaderSize + GetPaletteSize();
        if (stream->Write(m_dib, 1, headBytes) != headBytes) return fail();
        if (stream->Write(m_bits, 1, m_head.biSizeImage) != m_head.biSizeImage) return fail();
        return true;
    }
    // A 24-bit image with an alpha plane is written as a 32-bit BMP.
    BITMAPINFOHEADER h = m_head;
    h.biSize = kBitmapInfoHeaderSize;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    // Example: 100 × 50 pixels make 20000 bytes; together with the 54 header bytes the total must
    // fit 32 bits.
    const std::uint64_t imageSize = static_cast<std::uint64_t>(GetWidth()) * 4 * GetHeight();
    if (imageSize + 54 > UINT32_MAX) return fail();
    h.biSizeImage = static_cast<DWORD>(imageSize);
    h.biClrUsed = 0;
    bf.bfSize = h.biSizeImage + kBitmapInfoHeaderSize + kBitmapFileHeaderSize;
    bf.bfOffBits = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;
    le::WriteFileHeader(raw, bf);
    BYTE info[40];
    le::WriteInfoHeader(info, h);
    if (stream->Write(raw, 1, 14) != 14 || stream->Write(info, 1, 40) != 40) return fail();
    const DWORD w = GetWidth();
    std::vector<BYTE> row(static_cast<std::size_t>(w) * 4);
    for (DWORD y = 0; y < GetHeight(); ++y) {
        const BYTE* src = GetBits(y);
        const BYTE* a = m_alpha + static_cast<std::size_t>(y) * w;
        for (DWORD x = 0; x < w; ++x) {
            // The three colour bytes are copied in order and followed by the pixel's byte from the
            // row-major alpha plane.
            row[x * 4 + 0] = src[x * 3 + 0];
            row[x * 4 + 1] = src[x * 3 + 1];
            row[x * 4 + 2] = src[x * 3 + 2];
            row[x * 4 + 3] = a[x];
        }
        if (stream->Write(row.data(), 1, row.size()) != row.size()) return fail();
    }
    return true;
}
