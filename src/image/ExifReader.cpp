/*
 * Splits a JPEG byte stream into its marker segments and pulls camera metadata out of the first
 * comment segment and any APP1 segment that starts with "Exif". Decode reads segments after the
 * start-of-image bytes and keeps each one in the m_sections table it owns. It drops those it does
 * not need and stops at the first start-of-scan. ParseExif sets m_bigEndian from the TIFF header,
 * and the byte readers in ProcessDir use it while it walks the directories, fills the ExifInfo
 * fields and keeps the largest pixel dimension in m_exifImageWidth for the sensor width.
 * m_commentRead decides whether the Exif user comment may fill the comment text.
 */
#include "image/ExifReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/ByteStream.h"

namespace {

// Size in bytes of one component for each TIFF field type 1 to 12 (byte, ASCII, short, long,
// rational, signed byte, undefined, signed short, signed long, signed rational, float, double);
// entry 0 only pads the index.
constexpr int kBytesPerFormat[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Inches per unit for the resolution-unit tags; 0 for an unknown unit.
float InchesPerUnit(int unit) {
    // Units 1 and 2 both count as inches; 3 is centimetres, 4 millimetres and 5 micrometres, so
    // unit 4 makes one unit 0.03937008 inch.
    switch (unit) {
        case 1: case 2: return 1.0f;
        case 3: return 0.3937008f;
        case 4: return 0.03937008f;
        case 5: return 0.00003937008f;
        default: return 0.0f;
    }
}

// Saturates instead of converting a value out of range; NaN fails v == v and gives 0, 3e9 gives
// INT32_MAX and -7.9 truncates to -7.
std::int32_t ClampToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Offsets and sizes: negative and NaN give 0, values beyond 32 bits saturate.
std::uint32_t ClampToUint32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(v);
}

// Copies raw bytes, embedded zeros included, and always terminates: with capacity 32 and 40 bytes
// available, 31 are copied and out[31] is 0. capacity must be at least 1.
void CopyText(char* out, std::size_t capacity, const std::uint8_t* in, std::uint64_t available) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(available, capacity - 1));
    std::memcpy(out, in, n);
    out[n] = 0;
}

}  // namespace

// With no ExifInfo supplied, a zeroed one is allocated and freed by the destructor; if that
// allocation fails m_info stays null and Decode returns false.
CExifReader::CExifReader(ExifInfo* info) : m_info(info) {
    if (!m_info) {
        m_info = static_cast<ExifInfo*>(std::calloc(1, sizeof(ExifInfo)));
        m_ownsInfo = true;
    }
}

// Frees the kept segment copies first, then the ExifInfo only when this reader allocated it.
CExifReader::~CExifReader() {
    FreeSections();
    if (m_ownsInfo) std::free(m_info);
}

// Frees every kept segment buffer and resets the count to zero.
void CExifReader::FreeSections() {
    for (int i = 0; i < m_sectionCount; ++i) std::free(m_sections[i].data);
    m_sectionCount = 0;
}

// Returns false so a check can end its method with return Fail(...); the text stays in m_lastError
// for the caller.
bool CExifReader::Fail(const char* text) {
    std::strncpy(m_lastError, text, sizeof(m_lastError) - 1);
    return false;
}

namespace {

// The two segment faults the reader reports on standard output rather than
// in its own error text.
bool Say(const char* text) {
    // Flushes so the line shows at once, and returns false so callers can return it directly.
    std::printf("%s\n", text);
    std::fflush(stdout);
    return false;
}

}  // namespace

// Needs the stream to start with 0xFF 0xD8 and returns true only on reaching a start-of-scan
// segment. It returns false on any error, on end of stream, or when the end-of-image marker comes
// first. Sections kept so far stay in the table after a failure, for FreeSections or the
// destructor to free.
bool CExifReader::Decode(CByteStream* stream, int mode) {
    if (!stream || !m_info) return false;
    if (stream->GetC() != 0xFF || stream->GetC() != 0xD8) return false;
    for (;;) {
        // Checked before each segment because every pass stores one section before deciding
        // whether to drop it.
        if (m_sectionCount >= kMaxSections) return Fail("Too many sections in jpg file");
        int marker = 0;
        // Reads bytes until one that is not 0xFF, which becomes the marker code; a seventh 0xFF in
        // a row aborts, and a negative GetC result at end of stream also ends the loop.
        for (int a = 0; a <= 7; ++a) {
            marker = stream->GetC();
            if (marker != 0xFF) break;
            if (a >= 6) return Say("too many padding bytes");
        }
        if (marker < 0) return Fail("Premature end of file?");
        const int hi = stream->GetC(), lo = stream->GetC();
        if (hi < 0 || lo < 0) return Fail("Premature end of file?");
        // The big-endian length counts its own two bytes, so 0x00 0x10 means 16 with 14 payload
        // bytes to read, and any value below 2 is invalid.
        const std::uint32_t length = static_cast<std::uint32_t>((hi << 8) | lo);
        if (length < 2) return Fail("invalid marker");
        // The copy holds the length bytes too, so every parser below finds the payload at data +
        // 2.
        std::uint8_t* data = static_cast<std::uint8_t*>(std::malloc(length));
        if (!data) return Fail("Could not allocate memory");
        data[0] = static_cast<std::uint8_t>(hi);
        data[1] = static_cast<std::uint8_t>(lo);
        if (stream->Read(data + 2, 1, length - 2) != length - 2) {
            std::free(data);
            return Fail("Premature end of file?");
        }
        // The segment is registered first; drop undoes this for segments that are not kept,
        // freeing the buffer, clearing the slot and giving it back.
        Section& s = m_sections[m_sectionCount++];
        s.data = data;
        s.type = marker;
        s.size = length;
        auto drop = [&] {
            std::free(data);
            s = Section{};
            --m_sectionCount;
        };
        switch (marker) {
            case 0xDA:  // start of scan
                // With kReadImageData, everything from the current position to the end of the
                // stream is kept as one more section of type -1; without it the scan data is not
                // read. Either way decoding ends here with success.
                if (mode & kReadImageData) {
                    const std::int32_t pos = stream->Tell(), size = stream->Size();
                    if (pos < 0 || size < pos) return Fail("could not read the rest of the image");
                    const std::uint32_t rest = static_cast<std::uint32_t>(size - pos);
                    // One byte is allocated when nothing remains, so a null result always means
                    // failure.
                    std::uint8_t* tail = static_cast<std::uint8_t*>(std::malloc(rest ? rest : 1));
                    if (!tail) return Fail("could not allocate data for entire image");
                    if (stream->Read(tail, 1, rest) != rest) {
                        std::free(tail);
                        return Fail("could not read the rest of the image");
                    }
                    // The scan segment itself already took a slot, so the tail needs a second free
                    // one.
                    if (m_sectionCount >= kMaxSections) {
                        std::free(tail);
                        return Fail("Too many sections in jpg file");
                    }
                    m_sections[m_sectionCount++] = Section{tail, -1, rest};
                }
                return true;
            case 0xD9:  // end of image before any scan
                return Say("No image in jpeg!");
            case 0xE0:  // JFIF: not kept
                drop();
                break;
            case 0xFE:  // comment: the first one fills the comments, also over a user comment
                // Only the first comment segment is parsed, and only when Exif reading was asked
                // for; any later ones, and all of them otherwise, are dropped. Setting
                // m_commentRead also keeps the Exif user comment from filling the text afterwards.
                if ((mode & kReadExif) && !m_commentRead) {
                    ParseComment(data + 2, length - 2);
                    m_commentRead = true;
                } else {
                    drop();
                }
                break;
            case 0xE1:
                // An APP1 segment is kept only when its payload starts with "Exif"; isExif records
                // whether the parse succeeded, and a failed parse does not stop the segment walk.
                if (length >= 6 && std::memcmp(data + 2, "Exif", 4) == 0) {
                    if (mode & kReadExif) m_info->isExif = ParseExif(data + 2, length - 2);
                } else {
                    drop();
                }
                break;
            default:
                // Start-of-frame markers are 0xC0 to 0xCF apart from 0xC4, 0xC8 and 0xCC. Their
                // payload holds the precision, the big-endian height and width, and the component
                // count at data[7], which the length check of 8 covers. Each frame found
                // overwrites the size, and three components count as colour. All other segments
                // are kept untouched.
                if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
                    length >= 8) {
                    m_info->height = (data[3] << 8) | data[4];
                    m_info->width = (data[5] << 8) | data[6];
                    m_info->isColour = data[7] == 3;
                    m_info->process = marker;
                }
                break;
        }
    }
}

// Looks at no more than the first 255 payload bytes. A carriage return before a line feed is
// dropped and any other unprintable byte becomes '?', so "a\r\nb" becomes "a\nb". At most 255
// characters plus the terminator are written.
void CExifReader::ParseComment(const std::uint8_t* data, std::uint32_t length) {
    const std::uint32_t n = std::min<std::uint32_t>(length, 255);
    std::size_t out = 0;
    for (std::uint32_t a = 0; a < n; ++a) {
        const std::uint8_t ch = data[a];
        // Compares against length, not n, so a line feed just past the 255-byte window still
        // removes the carriage return before it.
        if (ch == '\r' && a + 1 < length && data[a + 1] == '\n') continue;
        m_info->comments[out++] = (std::isprint(ch) || ch == '\n' || ch == '\t') ? static_cast<char>(ch) : '?';
    }
    m_info->comments[out] = 0;
}

bool CExifReader::ParseExif(const std::uint8_t* data, std::uint32_t length) {
    // data starts at "Exif"; 14 bytes cover the six-byte Exif header and the eight-byte TIFF
    // header after it, from which all offsets below count.
    if (length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return Fail("Incorrect Exif header");
    const std::uint8_t* tiff = data + 6;
    const std::uint32_t tiffLength = length - 6;
    // "II" means little-endian and "MM" big-endian; m_bigEndian then governs every multi-byte read
    // here and in ProcessDir.
    if (std::memcmp(tiff, "II", 2) == 0) m_bigEndian = false;
    else if (std::memcmp(tiff, "MM", 2) == 0) m_bigEndian = true;
    else return Fail("Invalid Exif alignment marker.");
    auto get16 = [&](const std::uint8_t* p) {
        return m_bigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
    };
    auto get32 = [&](const std::uint8_t* p) {
        return m_bigEndian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                           : p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    };
    // 42 is the fixed TIFF identifier that follows the byte-order mark.
    if (get16(tiff + 2) != 42) return Fail("Invalid Exif start (1)");
    // The first directory is where the header says, wherever that is in the
    // block; a directory that lies outside it (or in the header) is none,
    // and the bytes at offset 8 are then no directory either.
    const std::uint32_t first = get32(tiff + 4);
    if (first < 8 || first >= tiffLength) return Fail("Invalid Exif start (2)");
    // Reset because the dimension tags keep a running maximum over all directories of this
    // segment.
    m_exifImageWidth = 0;
    if (!ProcessDir(tiff + first, tiff, tiffLength, 0)) return false;
    // Pixels divided by pixels per unit, times inches per unit: 3000 pixels at 2000 per centimetre
    // give 3000 * 0.3937008 / 2000 = 0.59 inch. Without a known unit tag, focalPlaneUnit keeps its
    // earlier value, which is zero in a fresh ExifInfo.
    if (m_info->focalPlaneXRes != 0)
        m_info->sensorWidth = static_cast<float>(m_exifImageWidth * m_info->focalPlaneUnit / m_info->focalPlaneXRes);
    return true;
}

bool CExifReader::ProcessDir(const std::uint8_t* dir, const std::uint8_t* base, std::uint32_t length, int nesting) {
    // Subdirectory and next-directory links both add a level, so looping or long chains of links
    // stop at depth 5 instead of recursing without end.
    if (nesting >= 5) return Fail("Maximum directory nesting exceeded (corrupt exif header)");
    auto get16 = [&](const std::uint8_t* p) -> std::uint32_t {
        return m_bigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
    };
    auto get32 = [&](const std::uint8_t* p) -> std::uint32_t {
        return m_bigEndian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                           : p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    };
    // Every offset is checked against the segment in 64-bit arithmetic.
    const std::uint64_t dirOffset = static_cast<std::uint64_t>(dir - base);
    // A directory is a 16-bit entry count, then 12-byte entries of tag, type, component count and
    // value or offset, then a 32-bit link to the next directory; the count and all entries must
    // fit in the segment.
    if (dirOffset + 2 > length) return Fail("Illegally sized directory");
    const std::uint32_t entries = get16(dir);
    if (dirOffset + 2 + 12ull * entries > length) return Fail("Illegally sized directory");

    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = dir + 2 + 12 * i;
        const std::uint32_t tag = get16(entry);
        const std::uint32_t format = get16(entry + 2);
        const std::uint32_t components = get32(entry + 4);
        if (format < 1 || format > 12) return Fail("Illegal format code in EXIF dir");
        // At most 2^32 components times 8 bytes, which 64 bits hold without overflow.
        const std::uint64_t byteCount = static_cast<std::uint64_t>(components) * kBytesPerFormat[format];
        const std::uint8_t* value;
        std::uint64_t valueOffset;
        // Values over four bytes live at an offset from the TIFF header, checked to lie wholly
        // inside; shorter ones sit in the entry's own last four bytes.
        if (byteCount > 4) {
            valueOffset = get32(entry + 8);
            if (valueOffset + byteCount > length) return Fail("Illegal pointer offset value in EXIF.");
        } else {
            valueOffset = static_cast<std::uint64_t>(entry + 8 - base);
        }
        value = base + valueOffset;
        // Bytes of the value that lie inside the segment.
        const std::uint64_t available = std::min<std::uint64_t>(byteCount, length - valueOffset);
        // Reads only the first component as a double, in the directory's byte order. A rational
        // with a zero denominator gives 0, and 1/250 gives 0.004. The float and double types
        // rebuild their bits in host order and reinterpret them, taking the high word of a double
        // first in big-endian data.
        auto number = [&]() -> double {
            if (static_cast<std::uint64_t>(kBytesPerFormat[format]) > length - valueOffset) return 0;
            switch (format) {
                case 1: case 7: return value[0];
                case 6: return static_cast<std::int8_t>(value[0]);
                case 3: return get16(value);
                case 8: return static_cast<std::int16_t>(get16(value));
                case 4: return get32(value);
                case 9: return static_cast<std::int32_t>(get32(value));
                case 5: {
                    const std::uint32_t d = get32(value + 4);
                    return d == 0 ? 0.0 : static_cast<double>(get32(value)) / d;
                }
                case 10: {
                    const std::int32_t d = static_cast<std::int32_t>(get32(value + 4));
                    return d == 0 ? 0.0 : static_cast<double>(static_cast<std::int32_t>(get32(value))) / d;
                }
                case 11: {
                    const std::uint32_t bits = get32(value);
                    float f;
                    std::memcpy(&f, &bits, 4);
                    return f;
                }
                case 12: {
                    const std::uint64_t hi = get32(value + (m_bigEndian ? 0 : 4));
                    const std::uint64_t lo = get32(value + (m_bigEndian ? 4 : 0));
                    const std::uint64_t bits = (hi << 32) | lo;
                    double d;
                    std::memcpy(&d, &bits, 8);
                    return d;
                }
                default: return 0;
            }
        };
        ExifInfo& x = *m_info;
        switch (tag) {
            // Tag numbers follow the TIFF and Exif standards; text fields take the raw bytes, cut
            // to their buffer size minus one.
            case 271: CopyText(x.cameraMake, sizeof x.cameraMake, value, available); break;
            case 272: CopyText(x.cameraModel, sizeof x.cameraModel, value, available); break;
            case 36867: CopyText(x.dateTime, sizeof x.dateTime, value, available); break;
            case 0x9000: CopyText(x.version, sizeof x.version, value, available); break;
            case 37510:
                // The user comment as stored, its character-code header
                // included, when no comment segment came first.
                if (!m_commentRead && x.comments[0] == 0) CopyText(x.comments, 200, value, available);
                break;
            case 274: {
                const std::int32_t o = ClampToInt(number());
                // Values outside 1 to 8 are stored as 0.
                x.orientation = (o >= 1 && o <= 8) ? o : 0;
                break;
            }
            case 37386: x.focalLength = static_cast<float>(number()); break;
            case 33434: x.exposureTime = static_cast<float>(number()); break;
            case 37377:
                // Shutter speed in APEX units gives 2^-v seconds, so 8 gives 1/256 s. It is used
                // only while no exposure time is set, and an exposure time tag later in the same
                // directory still overwrites it.
                if (x.exposureTime == 0) x.exposureTime = static_cast<float>(1.0 / std::exp(std::log(2.0) * number()));
                break;
            case 33437: x.apertureNumber = static_cast<float>(number()); break;
            case 37378: case 37381:
                // Aperture and maximum aperture in APEX units give the f-number 2^(v/2), so 4
                // gives f/4, again only while no f-number is set.
                if (x.apertureNumber == 0) x.apertureNumber = static_cast<float>(std::exp(std::log(2.0) * number() / 2));
                break;
            case 37382: x.distance = static_cast<float>(number()); break;
            // Only the low three bits are tested; any of them set marks the flash as used.
            case 37385: x.flashUsed = (ClampToInt(number()) & 7) != 0; break;
            case 37380: x.exposureBias = static_cast<float>(number()); break;
            case 37384: x.whiteBalance = ClampToInt(number()); break;
            case 37383: x.meteringMode = ClampToInt(number()); break;
            case 34850: x.exposureProgram = ClampToInt(number()); break;
            case 34855: {
                std::int32_t iso = ClampToInt(number());
                // Values under 50 are scaled by 200, so 2 is stored as 400.
                if (iso < 50) iso = ClampToInt(static_cast<double>(iso) * 200);
                x.isoEquivalent = iso;
                break;
            }
            case 37122: x.compressionLevel = ClampToInt(number()); break;
            case 37379: x.brightness = static_cast<float>(number()); break;
            case 40962: case 40963:
                // The larger of the two pixel dimensions is kept for the sensor width that
                // ParseExif computes.
                m_exifImageWidth = std::max(m_exifImageWidth, ClampToInt(number()));
                break;
            case 41486: x.focalPlaneXRes = static_cast<float>(number()); break;
            case 41487: x.focalPlaneYRes = static_cast<float>(number()); break;
            case 41488: {
                const float u = InchesPerUnit(ClampToInt(number()));
                // An unknown unit leaves the previous factor in place.
                if (u != 0) x.focalPlaneUnit = u;
                break;
            }
            case 282: x.xResolution = static_cast<float>(number()); break;
            case 283: x.yResolution = static_cast<float>(number()); break;
            case 296: {
                const float u = InchesPerUnit(ClampToInt(number()));
                if (u != 0) x.resolutionUnit = u;
                break;
            }
            // Thumbnail offset and length, relative to the TIFF header; both are cleared below
            // when the pair does not fit in the segment.
            case 513: x.thumbnailOffset = ClampToUint32(number()); break;
            case 514: x.thumbnailSize = ClampToUint32(number()); break;
            case 34665: case 40965: {
                // For the Exif and interoperability directory links, an offset at or past the
                // segment end fails the whole parse, while one below 9, 0 included, is skipped as
                // no directory.
                const std::uint32_t sub = available >= 4 ? get32(value) : 0;
                if (sub >= length) return Fail("Illegal subdirectory link");
                if (sub >= 9 && !ProcessDir(base + sub, base, length, nesting + 1)) return false;
                break;
            }
            default: break;
        }
    }
    // The thumbnail is kept only when it lies inside the segment.
    if (static_cast<std::uint64_t>(m_info->thumbnailOffset) + m_info->thumbnailSize > length) {
        m_info->thumbnailOffset = 0;
        m_info->thumbnailSize = 0;
    }
    // The link after the last entry leads to the next directory; 0 ends the chain, and a missing
    // link or one past the segment is ignored without error.
    const std::uint64_t linkAt = dirOffset + 2 + 12ull * entries;
    if (linkAt + 4 <= length) {
        const std::uint32_t next = get32(dir + 2 + 12 * entries);
        if (next != 0 && next < length && !ProcessDir(base + next, base, length, nesting + 1)) return false;
    }
    return true;
}
