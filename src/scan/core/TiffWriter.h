// Writes one uncompressed image that arrives row by row (a TWAIN memory
// transfer) into a single-strip little-endian TIFF file: a header (file
// header, one directory, the two resolutions and, for a palette image, its
// colour map) followed by the rows, top row first, in the layout they are
// delivered; each row is written at its own place, in whatever order rows
// come. Grey, black and white and colour images have the fixed
// 174-byte header of twelve entries; a palette image has a thirteenth, its
// colour map.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class CTiffWriter {
public:
    // The header of an image without a colour map.
    static constexpr int kHeaderSize = 174;

    // Prepares the directory; resolutions 100 / 1; no file is opened yet.
    CTiffWriter(const std::string& fileName, std::uint32_t width, std::uint32_t height, int bitsPerPixel,
                std::uint32_t rowLength);
    virtual ~CTiffWriter();
    CTiffWriter(const CTiffWriter&) = delete;
    CTiffWriter& operator=(const CTiffWriter&) = delete;

    // The image's height when it was not known at the start (the entries
    // that depend on it); the header is then written again.
    void setHeight(std::uint32_t height);
    void setXResolution(std::uint32_t numerator, std::uint32_t denominator) { m_xres = {numerator, denominator}; }
    void setYResolution(std::uint32_t numerator, std::uint32_t denominator) { m_yres = {numerator, denominator}; }
    // Makes the image a palette image (its rows are indices) with the TIFF
    // colour map `colourMap`: 3 x 2^bits sixteen-bit values, all the reds,
    // then the greens, then the blues. Set before the header is written.
    void setColourMap(std::vector<std::uint16_t> colourMap);

    // Creates (or truncates) the file and writes the header at offset 0
    // (a file that cannot be opened leaves the stream failed). False, and
    // no file made, when the image's rows do not fit into the 32-bit
    // offsets and counts of a TIFF file.
    bool writeImageHeader();
    // Whether the image's rows fit behind the header in a TIFF file.
    bool fits() const;
    // Writes row `index` (0 at the top) of row-length bytes at its place
    // behind the header, whatever was written before, while the stream is
    // in a good state; false when the row was skipped or failed. Rows may
    // come in any order.
    bool writeRowAt(std::uint32_t index, const std::uint8_t* row);
    // True while the file is open and nothing failed.
    bool good() const;
    // Closes the file; true when everything written reached it.
    bool close();
    // Where row 0 lies (the header's size once it was written).
    std::uint32_t writeOffset() const { return m_writeOffset; }
    std::uint32_t rowLength() const { return m_rowLength; }
    // The bytes in front of the rows.
    std::uint32_t headerSize() const;
    // The header bytes as they are written.
    std::vector<std::uint8_t> headerBytes() const;

private:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t value;
    };

    std::string m_fileName;
    std::uint32_t m_writeOffset = 0;
    std::uint32_t m_rowLength = 0;
    std::uint64_t m_height = 0;
    std::array<std::uint32_t, 2> m_xres{100, 1};
    std::array<std::uint32_t, 2> m_yres{100, 1};
    std::vector<Entry> m_entries;
    std::vector<std::uint16_t> m_colourMap;
    std::unique_ptr<std::fstream> m_stream;
};
