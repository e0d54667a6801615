/*
 * Decodes PNG data from a CByteStream into the raster (palette or grey indices, BGR colour, a
 * separate alpha plane, transparency and resolution) and encodes the raster back to PNG through
 * libpng. Decode and Encode allocate a zeroed state struct, call RunDecode or RunEncode, then free
 * whatever was created, even when libpng longjmps back through the setjmp frame inside the Run
 * function. IoTarget is shared by the stream callbacks and the error and warning functions; its
 * flags let FailureOf turn a read failure into a failure kind. PNG row y is stored at
 * GetBits(height - 1 - y) in both directions.
 */
#include "image/RasterPNG.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/ByteStream.h"

// libpng reaches the codec's failure exit through longjmp. RunDecode and
// RunEncode, which hold the setjmp frames, keep all their state in a plain
// struct owned by the caller and create no C++ object with a destructor.

namespace {

// Reached through libpng's io pointer in ReadData and WriteData and, for reads only, its error
// pointer in ErrorFn and WarningFn, so flags set during a read are still there after the longjmp.
struct IoTarget {
    CByteStream* stream;
    char* errorText;  // the image's last-error field, or null
    bool endReached;  // a read found fewer bytes than it asked for
    bool beyondLimits;  // the header's size exceeds the limits set
};

// Text, profiles, suggested palettes, Exif and calibration: five bytes
// each, the name and a terminating zero.
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";
// Must match the names in kSkippedChunks: png_set_keep_unknown_chunks reads this many five-byte
// entries, one each for tEXt, zTXt, iTXt, iCCP, sPLT, eXIf, pCAL and sCAL.
constexpr int kSkippedChunkCount = 8;

void ReadData(png_structp png, png_bytep data, png_size_t length) {
    IoTarget* io = static_cast<IoTarget*>(png_get_io_ptr(png));
    // A short read marks endReached before png_error jumps away, so FailureOf reports a truncated
    // file as cut short rather than damaged.
    if (io->stream->Read(data, 1, length) != length) {
        io->endReached = true;
        png_error(png, "Read Error");
    }
}

void WriteData(png_structp png, png_bytep data, png_size_t length) {
    IoTarget* io = static_cast<IoTarget*>(png_get_io_ptr(png));
    // Any short write ends in RunEncode's setjmp branch, which reports "Error saving PNG file".
    if (io->stream->Write(data, 1, length) != length) png_error(png, "Write Error");
}

void FlushData(png_structp png) {
    IoTarget* io = static_cast<IoTarget*>(png_get_io_ptr(png));
    if (!io->stream->Flush()) png_error(png, "Flush Error");
}

// The error pointer of a read is its IoTarget; a write has none.
void ErrorFn(png_structp png, png_const_charp message) {
    IoTarget* io = static_cast<IoTarget*>(png_get_error_ptr(png));
    // Copies at most 255 characters and forces a zero at 255, so errorText must hold at least 256
    // bytes; an empty or null message leaves the previous text in place.
    if (io && io->errorText && message && *message) {
        std::strncpy(io->errorText, message, 255);
        io->errorText[255] = 0;
    }
    // The error function must not return to libpng, so every path ends in this jump.
    png_longjmp(png, 1);
}

// libpng warns of a size beyond the limits before it gives up on the
// header as invalid.
void WarningFn(png_structp png, png_const_charp message) {
    IoTarget* io = static_cast<IoTarget*>(png_get_error_ptr(png));
    // Matches libpng's warning wording; the flag makes a later header failure count as too large.
    if (io && message && std::strstr(message, "exceeds user limit")) io->beyondLimits = true;
}

// Why libpng gave up on a read with `text`: data that ran out, a size
// beyond the limits, no memory (in libpng's own wording), else damage.
DecodeFailure FailureOf(const IoTarget& io, const char* text) {
    // The checks go in order: a file that both ran out and reported an oversized size is cut
    // short, and only a message naming memory counts as kNoMemory.
    if (io.endReached) return DecodeFailure::kCutShort;
    if (io.beyondLimits) return DecodeFailure::kTooLarge;
    if (std::strstr(text, "memory") || std::strstr(text, "Memory")) return DecodeFailure::kNoMemory;
    return DecodeFailure::kDamaged;
}

std::int32_t ClampDpi(double v) {
    // The negated test also sends NaN to 0; values at or above INT32_MAX saturate, and the rest
    // truncate, so 299.9 gives 299.
    if (!(v > 0)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

}  // namespace

// Allocated zeroed, so png, info and row stay null until created, and Decode frees only what
// RunDecode got to.
struct CRasterPNG::DecodeState {
    png_structp png;
    png_infop info;
    IoTarget io;
    png_bytep row;
};

struct CRasterPNG::EncodeState {
    png_structp png;
    png_infop info;
    IoTarget io;
    png_bytep row;
    RGBQUAD* paletteCopy;
    png_color* plte;
    // Set before the exchange, so Encode can undo it however RunEncode ends.
    int exchangedIndex;  // palette index moved to 0 for the write, or -1
};

bool CRasterPNG::Decode(CByteStream* stream) { return Decode(stream, false); }

// Fills m_head from IHDR and pHYs only; no image is created.
bool CRasterPNG::ReadHeader(CByteStream* stream) { return Decode(stream, true); }

bool CRasterPNG::Decode(CByteStream* stream, bool headerOnly) {
    if (!stream) return false;
    DecodeState* st = static_cast<DecodeState*>(std::calloc(1, sizeof(DecodeState)));
    if (!st) return FailDecode(DecodeFailure::kNoMemory, "CRasterPNG can't allocate memory");
    st->io.stream = stream;
    // ErrorFn writes libpng's message straight into the image's last-error field.
    st->io.errorText = m_info.lastError;
    const bool ok = RunDecode(st, headerOnly);
    // Runs after a longjmp too, since RunDecode returns through its setjmp branch; info is passed
    // only when it was created.
    if (st->png) png_destroy_read_struct(&st->png, st->info ? &st->info : nullptr, nullptr);
    std::free(st->row);
    std::free(st);
    return ok;
}

bool CRasterPNG::RunDecode(DecodeState* st, bool headerOnly) {
    // The signature first: data that is no PNG file is told from one that
    // is cut short or damaged.
    png_byte signature[8];
    // The signature is read before libpng exists: no bytes means empty, a mismatch within the
    // bytes read means another format, and a correct prefix shorter than eight bytes (say five)
    // means cut short, since png_sig_cmp compares only got bytes.
    const std::size_t got = st->io.stream->Read(signature, 1, sizeof signature);
    if (got == 0) return FailDecode(DecodeFailure::kEmpty, "Not a PNG file");
    if (png_sig_cmp(signature, 0, got) != 0) return FailDecode(DecodeFailure::kNotThisFormat, "Not a PNG file");
    if (got < sizeof signature) return FailDecode(DecodeFailure::kCutShort, "Read Error");
    st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st->io, ErrorFn, WarningFn);
    if (!st->png) return FailDecode(DecodeFailure::kNoMemory, "Failed to create PNG structure");
    st->info = png_create_info_struct(st->png);
    if (!st->info) return FailDecode(DecodeFailure::kNoMemory, "Failed to initialize PNG info structure");
    // The error function left the text.
    if (setjmp(png_jmpbuf(st->png))) return FailDecode(FailureOf(st->io, m_info.lastError), nullptr);
    png_structp png = st->png;
    png_infop info = st->info;
    png_set_read_fn(png, &st->io, ReadData);
    // The eight signature bytes are already consumed, so libpng must not expect them again.
    png_set_sig_bytes(png, sizeof signature);
    // A width or height above 65535 raises the warning WarningFn flags, so the header ends as
    // kTooLarge.
    png_set_user_limits(png, 65535, 65535);
    // Side chunks of any length that nothing here reads are skipped unread:
    // libpng would allocate the whole length a damaged header claims.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
    png_read_info(png, info);

    png_uint_32 width, height;
    int bitDepth, colourType, interlace;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    int channels;
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: channels = 1; break;
        case PNG_COLOR_TYPE_RGB: channels = 3; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
        default:
            return FailDecode(DecodeFailure::kDamaged, "unknown PNG color type");
    }
    // Examples: 16-bit RGB gives 24 (stripped to 8 bits later), 16-bit grey gives 8, grey with
    // alpha gives 8 plus an alpha plane, 4-bit palette gives 4, 2-bit grey gives 2 and is widened
    // to 4 after reading.
    const int pixelDepth = bitDepth * channels;
    DWORD depth;
    if (channels >= 3) depth = 24;
    else if (channels == 2 || pixelDepth > 8) depth = 8;
    else depth = static_cast<DWORD>(pixelDepth);  // 1, 2 (made 4), 4 or 8
    auto takeResolution = [&] {
        png_uint_32 resX, resY;
        int unit;
        if (!png_get_pHYs(png, info, &resX, &resY, &unit)) return;
        if (unit == PNG_RESOLUTION_METER) {
            SetDpiX(ClampDpi(std::floor(resX * 254.0 / 10000.0 + 0.5)));
            SetDpiY(ClampDpi(std::floor(resY * 254.0 / 10000.0 + 0.5)));
        } else {
            SetDpiX(ClampDpi(resX));
            SetDpiY(ClampDpi(resY));
        }
    };
    if (headerOnly) {
        m_head.biWidth = static_cast<LONG>(width);  // at most 65535 (the limits above)
        m_head.biHeight = static_cast<LONG>(height);
        // Reported as 4 for 2-bit data because a full decode widens those rows.
        m_head.biBitCount = static_cast<WORD>(depth == 2 ? 4 : depth);
        takeResolution();
        return true;
    }
    if (!Create(width, height, depth, RASTER_FORMAT_PNG)) return false;
    takeResolution();

    png_colorp plte;
    int numPalette = 0;
    if (HasPalette()) {
        // Copies no more entries than the image holds; the important count keeps the file's own
        // palette length.
        if (png_get_PLTE(png, info, &plte, &numPalette)) {
            const int n = std::min<int>(numPalette, static_cast<int>(GetColourCount()));
            for (int i = 0; i < n; ++i) GetPalette()[i] = RGBQUAD{plte[i].blue, plte[i].green, plte[i].red, 0};
            SetImportantCount(static_cast<DWORD>(numPalette));
        } else if (bitDepth == 2 && colourType == PNG_COLOR_TYPE_GRAY) {
            for (BYTE i = 0; i < 4; ++i) {
                const BYTE v = static_cast<BYTE>(i * 85);
                GetPalette()[i] = RGBQUAD{v, v, v, 0};
            }
        } else {
            MakeGreyRamp();
        }
    }

    png_bytep transAlpha = nullptr;
    int numTrans = 0;
    png_color_16p transColour = nullptr;
    if (png_get_tRNS(png, info, &transAlpha, &numTrans, &transColour)) {
        // Sixteen-bit keys keep their high byte to match png_set_strip_16, so 0x1234 becomes 0x12.
        const int shift = bitDepth == 16 ? 8 : 0;
        if (numTrans == 1) {
            if (colourType == PNG_COLOR_TYPE_PALETTE) m_info.transparentIndex = transColour ? transColour->index : 0;
            else if (transColour) m_info.transparentIndex = transColour->gray >> shift;
        }
        // Per-entry alphas go into rgbReserved; entries beyond the tRNS list are opaque (255).
        if (numTrans > 1 && HasPalette() && transAlpha) {
            RGBQUAD* pal = GetPalette();
            for (DWORD i = 0; i < GetColourCount(); ++i)
                pal[i].rgbReserved = i < static_cast<DWORD>(numTrans) ? transAlpha[i] : 255;
            m_info.alphaPalette = 1;
        }
        if (colourType == PNG_COLOR_TYPE_RGB && transColour) {
            m_info.transparentColour = RGBQUAD{static_cast<BYTE>(transColour->blue >> shift),
                                               static_cast<BYTE>(transColour->green >> shift),
                                               static_cast<BYTE>(transColour->red >> shift), 0};
            m_info.transparentIndex = 0;
        }
    }

    // Alpha is split out into m_alpha, one byte per pixel and width bytes per row, stored
    // bottom-up like the colour rows.
    const bool alpha = channels == 2 || channels == 4;
    if (alpha && !CreateAlphaPlane()) return FailDecode(DecodeFailure::kNoMemory, "CRaster::Create can't allocate memory");
    m_info.alphaUnassociated = alpha;  // PNG never premultiplies
    // Colour bytes arrive in the raster's blue, green, red order.
    if (channels >= 3) png_set_bgr(png);
    if (bitDepth == 16) png_set_strip_16(png);
    // Seven passes for Adam7, else one; the count is saved in the codec options so a later encode
    // keeps the interlacing.
    const int passes = png_set_interlace_handling(png);
    m_info.codecOptions[GetOptionSlot(RASTER_FORMAT_PNG)] =
        (GetFormatOption(RASTER_FORMAT_PNG) & ~PNG_OPTION_INTERLACED) | (passes > 1 ? PNG_OPTION_INTERLACED : 0);
    // Must follow the transformations above so rowbytes and channels describe the transformed
    // rows.
    png_read_update_info(png, info);

    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // Sized to the larger of the PNG row and the raster row, so copies in both directions stay
    // inside it.
    st->row = static_cast<png_bytep>(std::malloc(std::max<std::size_t>(rowBytes, GetRowBytes())));
    if (!st->row) return FailDecode(DecodeFailure::kNoMemory, "CRaster::Create can't allocate memory");
    const int outChannels = png_get_channels(png, info);
    for (int pass = 0; pass < passes; ++pass) {
        for (DWORD y = 0; y < height; ++y) {
            BYTE* dib = GetBits(height - 1 - y);
            BYTE* a = alpha ? m_alpha + static_cast<std::size_t>(height - 1 - y) * width : nullptr;
            if (pass > 0) {
                // Give libpng the row as far as it has been read, so it can
                // merge this pass into it.
                if (alpha) {
                    // With RGBA outChannels is 4 and 3 colour bytes are copied per pixel; with
                    // grey and alpha it is 2 and 1.
                    const int colour = outChannels - 1;
                    for (DWORD x = 0; x < width; ++x) {
                        std::memcpy(st->row + x * outChannels, dib + x * colour, static_cast<std::size_t>(colour));
                        st->row[x * outChannels + colour] = a[x];
                    }
                } else {
                    std::memcpy(st->row, dib, std::min<std::size_t>(rowBytes, GetRowBytes()));
                }
            }
            // On an interlaced image each call fills in only the pixels of the current pass, which
            // is why the row is refilled from the raster above.
            png_read_row(png, st->row, nullptr);
            if (alpha) {
                const int colour = outChannels - 1;
                for (DWORD x = 0; x < width; ++x) {
                    std::memcpy(dib + x * colour, st->row + x * outChannels, static_cast<std::size_t>(colour));
                    a[x] = st->row[x * outChannels + colour];
                }
            } else {
                std::memcpy(dib, st->row, std::min<std::size_t>(rowBytes, GetRowBytes()));
            }
        }
    }
    // Only 2-bit grey or 2-bit palette data gets here; for x = 5 the value comes from bits 5..4 of
    // byte 1 and goes into the low nibble of byte 2.
    if (pixelDepth == 2) {
        // Two-bit rows become four-bit nibbles, from the right so the
        // widening can happen in place.
        for (DWORD y = 0; y < height; ++y) {
            BYTE* row = GetBits(y);
            for (DWORD x = width; x-- > 0;) {
                const BYTE v = static_cast<BYTE>((row[x >> 2] >> (6 - 2 * (x & 3))) & 3);
                BYTE& out = row[x >> 1];
                out = (x & 1) ? static_cast<BYTE>((out & 0xF0) | v) : static_cast<BYTE>((out & 0x0F) | (v << 4));
            }
        }
    }
    // Consumes the chunks after the image data without keeping them.
    png_read_end(png, nullptr);
    return true;
}

bool CRasterPNG::Encode(CByteStream* stream) {
    // A true result from CheckEncodable stops the encode.
    if (CheckEncodable(stream)) return false;
    EncodeState* st = static_cast<EncodeState*>(std::calloc(1, sizeof(EncodeState)));
    if (!st) return false;
    st->io.stream = stream;
    st->exchangedIndex = -1;
    const bool ok = RunEncode(st);
    // Undone after the write whether it succeeded or not, so the image keeps its own palette
    // order.
    if (st->exchangedIndex >= 0) ExchangeIndices(static_cast<BYTE>(st->exchangedIndex), 0);
    if (st->png) png_destroy_write_struct(&st->png, st->info ? &st->info : nullptr);
    std::free(st->row);
    std::free(st->paletteCopy);
    std::free(st->plte);
    std::free(st);
    return ok;
}

bool CRasterPNG::RunEncode(EncodeState* st) {
    // No error pointer: ErrorFn copies no text and WarningFn does nothing, so RunEncode sets its
    // own message.
    st->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (!st->png) {
        SetLastError("Failed to create PNG structure");
        return false;
    }
    st->info = png_create_info_struct(st->png);
    if (!st->info) {
        SetLastError("Failed to initialize PNG info structure");
        return false;
    }
    if (setjmp(png_jmpbuf(st->png))) {
        SetLastError("Error saving PNG file");
        return false;
    }
    png_structp png = st->png;
    png_infop info = st->info;
    png_set_write_fn(png, &st->io, WriteData, FlushData);

    const DWORD width = GetWidth(), height = GetHeight();
    const DWORD options = GetFormatOption(RASTER_FORMAT_PNG);
    int pixelDepth = GetBitsPerPixel();
    // Depths up to 8 are one channel at that bit depth; 24 bits are three 8-bit channels.
    int channels = pixelDepth < 9 ? 1 : 3;
    int bitDepth = pixelDepth / channels;
    const int interlace = (options & PNG_OPTION_INTERLACED) ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    // Level values 2, 4 and 6 select zlib levels 0, 1 and 9; any other value keeps libpng's
    // default.
    switch (options & PNG_OPTION_LEVEL_MASK) {
        case 2: png_set_compression_level(png, 0); break;
        case 4: png_set_compression_level(png, 1); break;
        case 6: png_set_compression_level(png, 9); break;
        default: break;
    }
    const bool grey = HasPalette() && HasGreyRamp();
    // A palette that is a grey ramp is written as grey with no PLTE.
    int colourType = HasPalette() ? (grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE) : PNG_COLOR_TYPE_RGB;
    // A colour palette with an alpha plane has no PNG colour type of its
    // own: it is written as RGBA.
    const bool expandPalette = m_alpha && colourType == PNG_COLOR_TYPE_PALETTE;
    if (expandPalette) colourType = PNG_COLOR_TYPE_RGB;
    if (m_alpha) {
        // A colour palette becomes RGB_ALPHA and grey becomes GRAY_ALPHA, both at 8 bits per
        // channel.
        colourType |= PNG_COLOR_MASK_ALPHA;
        channels = (colourType == PNG_COLOR_TYPE_RGB_ALPHA) ? 4 : 2;
        bitDepth = 8;
        pixelDepth = 8 * channels;
    }

    png_color_16 background{};
    background.index = 0;
    // The background is white unless a transparent colour is set, which then takes its place.
    background.red = background.green = background.blue = 255;
    background.gray = 0;
    if (m_info.transparentIndex >= 0) {
        const RGBQUAD t = GetTransparentColour();
        background.red = t.rgbRed;
        background.green = t.rgbGreen;
        background.blue = t.rgbBlue;
    }
    png_set_bKGD(png, info, &background);
    // Negative pels-per-metre values are written as 0; the unit is metres, so 2835 stays 2835.
    png_set_pHYs(png, info, static_cast<png_uint_32>(std::max<LONG>(m_head.biXPelsPerMeter, 0)),
                 static_cast<png_uint_32>(std::max<LONG>(m_head.biYPelsPerMeter, 0)), PNG_RESOLUTION_METER);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);

    // With an alpha plane transparency goes into the alpha channel instead of a tRNS chunk.
    if (m_info.transparentIndex >= 0 && !m_alpha) {
        png_color_16 trans{};
        const RGBQUAD t = GetTransparentColour();
        trans.red = t.rgbRed;
        trans.green = t.rgbGreen;
        trans.blue = t.rgbBlue;
        trans.index = static_cast<png_byte>(m_info.transparentIndex);
        // The grey key keeps only bitDepth bits of the index: at 4 bits an index of 18 gives 2.
        trans.gray = static_cast<png_uint_16>(m_info.transparentIndex & ((1 << bitDepth) - 1));
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            // The transparent entry goes to index 0 for the write.
            if (m_info.transparentIndex != 0 && static_cast<DWORD>(m_info.transparentIndex) < GetColourCount()) {
                st->exchangedIndex = m_info.transparentIndex;
                ExchangeIndices(static_cast<BYTE>(m_info.transparentIndex), 0);
            }
            static png_byte zero = 0;
            png_set_tRNS(png, info, &zero, 1, nullptr);
        } else {
            png_set_tRNS(png, info, nullptr, 1, &trans);
        }
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // The PLTE length is biClrImportant when set, else the colour count, and never more than
        // the colour count.
        DWORD n = m_head.biClrImportant ? m_head.biClrImportant : GetColourCount();
        n = std::min<DWORD>(n, GetColourCount());
        st->plte = static_cast<png_color*>(std::malloc(sizeof(png_color) * n));
        if (!st->plte) png_error(png, "out of memory");
        const RGBQUAD* pal = GetPalette();
        png_byte alphas[256];
        for (DWORD i = 0; i < n; ++i) {
            st->plte[i] = png_color{pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue};
            alphas[i] = pal[i].rgbReserved;
        }
        png_set_PLTE(png, info, st->plte, static_cast<int>(n));
        if (m_info.alphaPalette) png_set_tRNS(png, info, alphas, static_cast<int>(n), nullptr);
    }

    png_write_info(png, info);
    // Only plain 24-bit rows go from the raster unchanged; alpha rows are built in red, green,
    // blue order below.
    if (!m_alpha && colourType == PNG_COLOR_TYPE_RGB) png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    // bitDepth / 8 is 0 below 8 bits, so GetRowBytes then sets the size; with alpha it is channels
    // times width bytes.
    const std::size_t bufferBytes =
        std::max<std::size_t>(static_cast<std::size_t>(bitDepth) / 8 * channels * width, GetRowBytes());
    st->row = static_cast<png_bytep>(std::malloc(bufferBytes));
    if (!st->row) png_error(png, "out of memory");
    // For a 24-bit image with alpha and a transparent colour, pixels matching that colour exactly
    // are written with alpha 0.
    const bool clearTransparent = m_alpha && GetBitsPerPixel() == 24 && m_info.transparentIndex >= 0;
    const RGBQUAD tc = GetTransparentColour();
    for (int pass = 0; pass < passes; ++pass) {
        for (DWORD y = 0; y < height; ++y) {
            // Every pass hands libpng the whole row; with interlace handling it picks out the
            // pixels of that pass.
            const DWORD r = height - 1 - y;
            if (m_alpha) {
                const BYTE* a = m_alpha + static_cast<std::size_t>(r) * width;
                png_bytep out = st->row;
                for (DWORD x = 0; x < width; ++x) {
                    const RGBQUAD c = GetColourFast(x, r);
                    BYTE alpha = a[x];
                    if (clearTransparent && c.rgbBlue == tc.rgbBlue && c.rgbGreen == tc.rgbGreen && c.rgbRed == tc.rgbRed)
                        alpha = 0;
                    if (channels == 2) {
                        *out++ = c.rgbBlue;
                    } else {
                        *out++ = c.rgbRed;
                        *out++ = c.rgbGreen;
                        *out++ = c.rgbBlue;
                    }
                    *out++ = alpha;
                }
                png_write_row(png, st->row);
            } else {
                std::memcpy(st->row, GetBits(r), GetRowBytes());
                png_write_row(png, st->row);
            }
        }
    }
    png_write_end(png, info);
    return true;
}
