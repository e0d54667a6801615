// The codec dispatch: decoding and encoding by image type, files and memory.
#include <cstring>
#include <new>

#include "image/ByteStream.h"
#include "image/Raster.h"
#include "image/RasterBMP.h"
#include "image/RasterJPG.h"
#include "image/RasterPNG.h"
#include "image/RasterTIF.h"
#include "platform/core/Files.h"

namespace {

// Message for a type no codec handles and for type-0 data that no codec accepts.
constexpr const char* kUnknownDecode = "Decode: Unknown or wrong format";

}  // namespace

// Returns true when encoding must stop, with the error text set; false means stream and image are
// both there.
bool CRaster::CheckEncodable(CByteStream* stream) {
    if (!stream) {
        SetLastError("null file handler");
        return true;
    }
    if (!m_dib) {
        SetLastError("null image!!!");
        return true;
    }
    return false;
}

// Decodes with the codec of one format; on success the result replaces this
// image. On failure the codec's text is copied here.
template <typename Codec, typename DecodeFn>
static bool DecodeWith(CRaster& self, DecodeFn decode, bool turnUpright) {
    // A separate codec object decodes, so this image's contents are replaced only when decoding
    // succeeds.
    Codec* codec = new (std::nothrow) Codec();
    if (!codec) {
        self.SetDecodeFailure(DecodeFailure::kNoMemory);
        return false;
    }
    // The codec starts from this image's info and row target.
    codec->CopyInfoFrom(self);
    codec->SetRowTarget(self.GetRowTarget());
    const bool ok = decode(*codec);
    if (ok) {
        // Callers pass true for JPEG and TIFF, whose EXIF orientation is applied before the result
        // is handed over.
        if (turnUpright) codec->RotateByOrientation(codec->GetExifInfo().orientation);
        self.TakeFrom(*codec, true);
        self.SetDecodeFailure(DecodeFailure::kNone);
    } else {
        self.SetLastError(codec->GetLastError());
        // A decoder that failed without saying why found its data wrong.
        const DecodeFailure why = codec->GetDecodeFailure();
        self.SetDecodeFailure(why == DecodeFailure::kNone ? DecodeFailure::kDamaged : why);
    }
    delete codec;
    return ok;
}

// Type 0 tries BMP, JPEG, PNG and TIFF in that order from the same start position; a named type
// tries only its own codec, and other types fail at once.
bool CRaster::Decode(CByteStream* stream, DWORD type, bool headerOnly) {
    if (!stream) {
        SetLastError("null file handler");
        return false;
    }
    const std::int32_t start = stream->Tell();
    // Formats in the order they are tried for type 0.
    static const DWORD kOrder[] = {RASTER_FORMAT_BMP, RASTER_FORMAT_JPG, RASTER_FORMAT_PNG, RASTER_FORMAT_TIF};
    int first;
    switch (type) {
        case RASTER_FORMAT_UNKNOWN:
        case RASTER_FORMAT_BMP: first = 0; break;
        case RASTER_FORMAT_JPG: first = 1; break;
        case RASTER_FORMAT_PNG: first = 2; break;
        case RASTER_FORMAT_TIF: first = 3; break;
        default:
            FailDecode(DecodeFailure::kUnsupported, kUnknownDecode);
            return false;
    }
    // Example: PNG gives first = last = 2, one attempt; type 0 runs 0 through 3.
    const int last = type == RASTER_FORMAT_UNKNOWN ? 3 : first;
    // Trying every format, the failure of the one the data is (if any)
    // says why: the others only find that it is not theirs.
    DecodeFailure why = DecodeFailure::kNotThisFormat;
    for (int i = first; i <= last; ++i) {
        bool ok = false;
        switch (kOrder[i]) {
            case RASTER_FORMAT_BMP:
                ok = DecodeWith<CRasterBMP>(*this, [&](CRasterBMP& c) { return c.Decode(stream); }, false);
                break;
            case RASTER_FORMAT_JPG:
                ok = DecodeWith<CRasterJPG>(*this, [&](CRasterJPG& c) { return c.Decode(stream, headerOnly); }, true);
                break;
            case RASTER_FORMAT_PNG:
                ok = DecodeWith<CRasterPNG>(*this, [&](CRasterPNG& c) { return c.Decode(stream); }, false);
                break;
            case RASTER_FORMAT_TIF: {
                // The page count is reported even when the page asked for is missing.
                std::int32_t frames = m_info.frameCount;
                ok = DecodeWith<CRasterTIF>(
                    *this,
                    [&](CRasterTIF& c) {
                        const bool r = c.Decode(stream, headerOnly);
                        frames = c.GetFrameCount();
                        return r;
                    },
                    true);
                // On success the count comes with the decoded image; on failure it is copied in
                // here.
                if (!ok) m_info.frameCount = frames;
                break;
            }
            default:
                break;
        }
        if (ok) return true;
        // The first reason other than kNotThisFormat is kept; later codecs that only find the data
        // is not theirs cannot overwrite it.
        if (why == DecodeFailure::kNotThisFormat) why = GetDecodeFailure();
        // Rewound after every failed attempt, the last too, so a failed call leaves the stream at
        // start; the seek's own result is not checked.
        stream->Seek(start, 0);
    }
    // Only type 0 replaces the codec's message and reason; for a named type the ones from
    // DecodeWith stay.
    if (type == RASTER_FORMAT_UNKNOWN) {
        SetLastError(kUnknownDecode);
        SetDecodeFailure(why);
    }
    return false;
}

bool CRaster::Decode(std::FILE* stream, DWORD type, bool headerOnly) {
    if (!stream) {
        SetLastError("null file handler");
        return false;
    }
    // CFileStream wraps the handle, which stays the caller's to close.
    CFileStream file(stream);
    return Decode(&file, type, headerOnly);
}

bool CRaster::DecodeFromMemory(const BYTE* buffer, DWORD size, DWORD type) {
    // The stream only reads: the caller's block is never written or freed.
    CMemStream mem(const_cast<BYTE*>(buffer), size);
    return Decode(&mem, type, false);
}

// One of the four named types is tried first, with the EXIF orientation applied on success; if it
// fails, or the type is another value, the file is reopened and every format tried.
bool CRaster::Load(const wchar_t* path, DWORD type, bool headerOnly) {
    if (type == RASTER_FORMAT_BMP || type == RASTER_FORMAT_JPG || type == RASTER_FORMAT_PNG ||
        type == RASTER_FORMAT_TIF) {
        std::FILE* fp = _wfopen(path, L"rb");
        if (!fp) return false;
        const bool ok = Decode(fp, type, headerOnly);
        if (ok) RotateByOrientation(m_info.exif.orientation);
        std::fclose(fp);
        if (ok) return true;
    }
    // The named type's error text is saved so that, if the fallback fails too, the caller sees why
    // the asked-for format failed rather than the generic message.
    char kept[256];
    std::memcpy(kept, m_info.lastError, sizeof(kept));
    std::FILE* fp = _wfopen(path, L"rb");
    if (!fp) return false;
    const bool ok = Decode(fp, RASTER_FORMAT_UNKNOWN, false);
    std::fclose(fp);
    if (!ok && type != RASTER_FORMAT_UNKNOWN) std::memcpy(m_info.lastError, kept, sizeof(kept));
    return ok;
}

namespace {

// The format the first bytes of a stream announce; RASTER_FORMAT_UNKNOWN for
// none (a bare BMP information header has no mark of its own).
DWORD FormatOfFirstBytes(const BYTE* b, std::size_t n) {
    // The standard eight-byte PNG signature.
    static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return RASTER_FORMAT_BMP;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) return RASTER_FORMAT_JPG;
    if (n >= 8 && std::memcmp(b, kPng, 8) == 0) return RASTER_FORMAT_PNG;
    // Classic and big TIFF, either byte order.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
        return RASTER_FORMAT_TIF;
    return RASTER_FORMAT_UNKNOWN;
}

}  // namespace

bool CRaster::ReadHeader(CByteStream* stream) {
    if (!stream) {
        SetLastError("null file handler");
        return false;
    }
    const std::int32_t start = stream->Tell();
    BYTE first[8] = {};
    // Up to 8 bytes are peeked and the stream rewound, so each codec reads from the start; fewer
    // bytes only rule out the longer signatures.
    const std::size_t got = stream->Read(first, 1, sizeof first);
    if (!stream->Seek(start, 0)) {
        SetLastError(kUnknownDecode);
        return false;
    }
    bool ok = false;
    const DWORD format = FormatOfFirstBytes(first, got);
    switch (format) {
        case RASTER_FORMAT_JPG:
            ok = DecodeWith<CRasterJPG>(*this, [&](CRasterJPG& c) { return c.ReadHeader(stream); }, false);
            break;
        case RASTER_FORMAT_PNG:
            ok = DecodeWith<CRasterPNG>(*this, [&](CRasterPNG& c) { return c.ReadHeader(stream); }, false);
            break;
        case RASTER_FORMAT_TIF:
            // TIFF headers come from Decode with headerOnly set.
            ok = DecodeWith<CRasterTIF>(*this, [&](CRasterTIF& c) { return c.Decode(stream, true); }, false);
            break;
        default:
            // "BM", or perhaps a bare information header.
            ok = DecodeWith<CRasterBMP>(*this, [&](CRasterBMP& c) { return c.ReadHeader(stream); }, false);
            // With no recognised mark the BMP reader's reason is replaced: no bytes gives kEmpty,
            // anything else kNotThisFormat.
            if (!ok && format == RASTER_FORMAT_UNKNOWN)
                FailDecode(got == 0 ? DecodeFailure::kEmpty : DecodeFailure::kNotThisFormat, kUnknownDecode);
            break;
    }
    // A bare information header is recorded as BMP.
    if (ok) m_info.type = format == RASTER_FORMAT_UNKNOWN ? RASTER_FORMAT_BMP : format;
    return ok;
}

bool CRaster::LoadHeader(const std::wstring& path) {
    std::FILE* fp = _wfopen(path.c_str(), L"rb");
    if (!fp) {
        SetLastError("Error opening the file");
        return false;
    }
    bool ok;
    {
        // The braces end the CFileStream before fclose runs on the handle it wraps.
        CFileStream file(fp);
        ok = ReadHeader(&file);
    }
    std::fclose(fp);
    return ok;
}

template <typename Codec, typename EncodeFn>
static bool EncodeWith(CRaster& self, EncodeFn encode) {
    Codec* codec = new (std::nothrow) Codec();
    // Unlike DecodeWith, a failed allocation sets no error text or reason.
    if (!codec) return false;
    // The codec is set up from this image and deleted after encoding; only its error text comes
    // back.
    codec->ShareFrom(&self);
    const bool ok = encode(*codec);
    if (!ok) self.SetLastError(codec->GetLastError());
    delete codec;
    return ok;
}

bool CRaster::Encode(CByteStream* stream, DWORD type) {
    switch (type) {
        case RASTER_FORMAT_BMP:
            return EncodeWith<CRasterBMP>(*this, [&](CRasterBMP& c) { return c.Encode(stream); });
        case RASTER_FORMAT_JPG:
            return EncodeWith<CRasterJPG>(*this, [&](CRasterJPG& c) { return c.Encode(stream); });
        case RASTER_FORMAT_PNG:
            return EncodeWith<CRasterPNG>(*this, [&](CRasterPNG& c) { return c.Encode(stream); });
        case RASTER_FORMAT_TIF:
            return EncodeWith<CRasterTIF>(*this, [&](CRasterTIF& c) { return c.Encode(stream, false); });
        default:
            SetLastError("Encode: Unknown format");
            return false;
    }
}

bool CRaster::Encode(std::FILE* stream, DWORD type) {
    if (!stream) {
        SetLastError("null file handler");
        return false;
    }
    CFileStream file(stream);
    return Encode(&file, type);
}

bool CRaster::EncodeToMemory(BYTE*& buffer, std::int32_t& size, DWORD type) {
    // buffer must be null on entry; on success it receives the memory stream's block and size its
    // length.
    if (buffer) {
        SetLastError("the buffer must be empty");
        return false;
    }
    CMemStream mem;
    if (!mem.Open()) return false;
    if (!Encode(&mem, type)) return false;
    size = mem.Size();
    buffer = mem.GetBuffer(true);
    return true;
}

bool CRaster::Save(const wchar_t* path, DWORD type) {
    // Mode "wb" empties an existing file even when encoding then fails.
    std::FILE* fp = _wfopen(path, L"wb");
    if (!fp) return false;
    CFileStream file(fp);
    bool ok = Encode(&file, type);
    // A write the C library only reports on flush or close is a failure too.
    if (std::fflush(fp) != 0 || std::ferror(fp)) {
        if (ok) SetLastError("Error writing the file");
        ok = false;
    }
    // fclose runs even after a failure, and its own failure counts as one too.
    if (std::fclose(fp) != 0) {
        if (ok) SetLastError("Error writing the file");
        ok = false;
    }
    return ok;
}
