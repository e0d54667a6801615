/*
 * Builds a single-strip, little-endian TIFF file for an image that arrives row by row. The
 * constructor lays out the directory entries in ascending tag order, and setColourMap and
 * setHeight patch those entries in place. headerBytes turns the entries into bytes, filling in the
 * offsets of the resolutions, the colour map and the strip, which all follow the directory.
 * writeImageHeader opens or rewinds the stream, writes those bytes and fixes where row 0 lies.
 * writeRowAt then places each row at that offset plus its index times the row length, and close
 * reports whether everything written reached the file.
 */
#include "scan/core/TiffWriter.h"

#include <cstring>

namespace {
// TIFF field types: SHORT is two bytes, LONG four, RATIONAL two LONGs (a numerator and a
// denominator).
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kRational = 5;
constexpr std::uint16_t kXResolutionTag = 282;
constexpr std::uint16_t kYResolutionTag = 283;
constexpr std::uint16_t kStripOffsetsTag = 273;
constexpr std::uint16_t kPhotometricTag = 262;
constexpr std::uint16_t kColourMapTag = 320;

// Writes little-endian on any host, matching the "II" byte order in the file header.
void Put16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

// The twelve entries are width, length, bits per sample, compression 1 (none), photometric, strip
// offsets, samples per pixel, rows per strip (the whole height, so one strip), strip byte count,
// the two resolutions and resolution unit 2 (inch).
CTiffWriter::CTiffWriter(const std::string& fileName, std::uint32_t width, std::uint32_t height, int bitsPerPixel,
                         std::uint32_t rowLength)
    : m_fileName(fileName), m_rowLength(rowLength), m_height(height) {
    // Only 24 bits means three 8-bit samples with photometric 2 (RGB); any other depth is one
    // sample of that many bits with photometric 1, where 0 is black.
    const bool colour = bitsPerPixel == 24;
    // The offsets of the resolutions and of the rows are filled in when the
    // header is laid out.
    m_entries = {
        {256, kLong, 1, width},
        {257, kLong, 1, height},
        {258, kShort, 1, colour ? 8u : static_cast<std::uint32_t>(bitsPerPixel)},
        {259, kShort, 1, 1},
        {kPhotometricTag, kShort, 1, colour ? 2u : 1u},
        {kStripOffsetsTag, kShort, 1, 0},
        {277, kShort, 1, colour ? 3u : 1u},
        {278, kLong, 1, height},
        {279, kLong, 1, static_cast<std::uint32_t>(static_cast<std::uint64_t>(height) * rowLength)},
        {kXResolutionTag, kRational, 1, 0},
        {kYResolutionTag, kRational, 1, 0},
        {296, kShort, 1, 2},
    };
}

void CTiffWriter::setColourMap(std::vector<std::uint16_t> colourMap) {
    m_colourMap = std::move(colourMap);
    // Photometric 3 marks a palette image, whose row values index the map.
    for (Entry& e : m_entries)
        if (e.tag == kPhotometricTag) e.value = 3;
    // Tag 320 is above every other tag here, so appending keeps the directory in ascending order;
    // a second call finds it last and only updates its count, e.g. 3 x 256 = 768 values for 8
    // bits.
    if (m_entries.back().tag != kColourMapTag) m_entries.push_back({kColourMapTag, kShort, 0, 0});
    m_entries.back().count = static_cast<std::uint32_t>(m_colourMap.size());
}

// Example: twelve entries give 8 + 2 + 144 + 4 + 16 = 174; with a 768-value colour map, the
// thirteenth entry and the map make 8 + 2 + 156 + 4 + 16 + 1536 = 1722.
std::uint32_t CTiffWriter::headerSize() const {
    // File header, entry count, entries, next directory, two rationals,
    // colour map.
    return static_cast<std::uint32_t>(8 + 2 + 12 * m_entries.size() + 4 + 16 + 2 * m_colourMap.size());
}

// m_height is 64-bit, so the product is formed without wrapping before the comparison.
bool CTiffWriter::fits() const { return headerSize() + m_height * m_rowLength <= UINT32_MAX; }

// Image length (257), rows per strip (278) and strip byte count (279) all follow the height;
// writeImageHeader must then run again, which rewinds an open stream.
void CTiffWriter::setHeight(std::uint32_t height) {
    m_height = height;
    for (Entry& e : m_entries) {
        if (e.tag == 257 || e.tag == 278) e.value = height;
        if (e.tag == 279) e.value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(height) * m_rowLength);
    }
}

bool CTiffWriter::close() {
    // A writer whose header was never written, or whose file did not open, reports failure.
    if (!m_stream || !m_stream->is_open()) return false;
    m_stream->flush();
    // Read after the flush so that buffered bytes that failed to reach the file count; the close
    // itself is checked after.
    const bool ok = m_stream->good();
    m_stream->close();
    return ok && !m_stream->fail();
}

CTiffWriter::~CTiffWriter() {
    if (m_stream && m_stream->is_open()) m_stream->close();
}

std::vector<std::uint8_t> CTiffWriter::headerBytes() const {
    std::vector<std::uint8_t> b(headerSize(), 0);
    // The directory's entries start at 10, so with twelve entries the next-directory word is at
    // 154, the X resolution at 158, Y at 166 and the colour map at 174.
    const std::size_t next = 10 + 12 * m_entries.size();
    const auto xres = static_cast<std::uint32_t>(next + 4);
    const auto yres = xres + 8;
    const auto colourMap = yres + 8;
    b[0] = 'I';
    b[1] = 'I';
    Put16(&b[2], 42);
    Put32(&b[4], 8);
    Put16(&b[8], static_cast<std::uint16_t>(m_entries.size()));
    std::size_t at = 10;
    for (const Entry& e : m_entries) {
        std::uint32_t value = e.value;
        // Offsets are resolved here rather than stored, because adding the colour-map entry moves
        // everything behind the directory.
        if (e.tag == kXResolutionTag) value = xres;
        if (e.tag == kYResolutionTag) value = yres;
        if (e.tag == kColourMapTag) value = colourMap;
        // The single strip starts right after the header.
        if (e.tag == kStripOffsetsTag) value = headerSize();
        Put16(&b[at], e.tag);
        Put16(&b[at + 2], e.type);
        Put32(&b[at + 4], e.count);
        // A single SHORT sits in the first two bytes of the four-byte value field; a LONG or an
        // offset fills all four.
        if (e.type == kShort && e.count == 1) {
            Put16(&b[at + 8], static_cast<std::uint16_t>(value));
            Put16(&b[at + 10], 0);
        } else {
            Put32(&b[at + 8], value);
        }
        at += 12;
    }
    Put32(&b[next], 0);  // no next directory
    // Each rational takes eight bytes, too many for an entry's value field, so both lie behind the
    // directory.
    Put32(&b[xres], m_xres[0]);
    Put32(&b[xres + 4], m_xres[1]);
    Put32(&b[yres], m_yres[0]);
    Put32(&b[yres + 4], m_yres[1]);
    for (std::size_t i = 0; i < m_colourMap.size(); ++i) Put16(&b[colourMap + 2 * i], m_colourMap[i]);
    return b;
}

bool CTiffWriter::writeImageHeader() {
    // The strip's byte count would wrap.
    if (!fits()) return false;
    if (!m_stream) m_stream = std::make_unique<std::fstream>();
    // A later call, after setHeight, rewrites the header in the open file without truncating rows
    // already written.
    if (m_stream->is_open()) m_stream->seekp(0);
    else m_stream->open(m_fileName, std::ios::out | std::ios::binary | std::ios::trunc);
    const auto header = headerBytes();
    // Set even when the open failed; good() is then false and writeRowAt skips every row.
    m_writeOffset = headerSize();
    if (m_stream->is_open())
        m_stream->write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    return true;
}

bool CTiffWriter::good() const { return m_stream && m_stream->is_open() && m_stream->good(); }

bool CTiffWriter::writeRowAt(std::uint32_t index, const std::uint8_t* row) {
    if (!good()) return false;
    // Within 32-bit offsets when the rows fit (checked with the header).
    m_stream->seekp(static_cast<std::streamoff>(m_writeOffset + static_cast<std::uint64_t>(index) * m_rowLength));
    m_stream->write(reinterpret_cast<const char*>(row), m_rowLength);
    // A failed write leaves the stream bad, so every later row is skipped as well.
    return m_stream->good();
}
