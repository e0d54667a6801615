// What the scan road's transfers check of what a source hands over, before
// a page is written or announced: the image block of a native transfer, the
// image and the buffer of a memory transfer, and the file a file transfer
// says it wrote. Each check gives the reason a page cannot be taken (empty
// when it can), for the road's log line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/Files.h"
#include "twain/Twain.h"

// The parts of a packed DIB as a native transfer hands it over.
struct NativeDibLayout {
    std::uint64_t headerBytes = 0;  // information header, bit-field masks and palette
    std::uint64_t imageBytes = 0;   // the rows, each padded to four bytes
    std::uint64_t rowBytes = 0;     // one padded row
    std::uint32_t rows = 0;         // the image's height
    bool topDown = false;           // the rows run from the top (a negative height)
};

// Checks the DIB at the start of a block of `blockSize` bytes: a 40-byte
// information header of one plane; width above 0, height not 0 (below 0:
// rows from the top), within the image limits (65535 pixels a side, 2 GiB
// of rows); 1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed (bit fields
// at 16 and 32 bits); at most as many palette entries as the depth indexes
// (up to 8 bits); an image size of 0 or at least the rows' bytes without
// their padding; the header, the masks, the palette (the entries the header
// counts, else as many as the depth indexes) and the padded rows inside the
// block. On success `layout` says what a BMP file of it holds.
std::string CheckNativeDib(const std::uint8_t* block, std::size_t blockSize, NativeDibLayout& layout);
// The 14-byte file header in front of such a DIB in a BMP file.
std::array<std::uint8_t, 14> BmpFileHeader(const NativeDibLayout& layout);
// Writes a checked DIB as a BMP file any reader takes the right way up: the
// file header, the information header with the height above 0 and the
// padded rows' size as the image size, the masks and palette as they are,
// and the rows from the bottom up. False when a write failed.
bool WriteNativeBmp(std::FILE* file, const std::uint8_t* block, const NativeDibLayout& layout);

// Checks the image a memory transfer announces: uncompressed, 1, 8, 16 or 24
// bits per pixel of a pixel type the file can hold as it is (black and
// white at 1 bit, grey at 1, 8 or 16, colour as one plane of R, G, B at 24,
// palette indices at 1 or 8), width above 0, a length above 0 or not known
// yet (below 0), within the image limits. `rowBytes` receives the bytes of
// one row of the file, `maxRows` the rows the image may have (its length,
// or for an unknown length as many as the limits allow).
std::string CheckMemoryImage(const TW_IMAGEINFO& info, std::uint32_t& rowBytes, std::uint32_t& maxRows);

// Checks the palette a palette image of `bits` per pixel comes with: 1 to
// 2^bits colours of RGB, grey or CMY. `colourMap` receives the TIFF colour
// map of it (3 x 2^bits sixteen-bit values: the reds, the greens, the
// blues; entries past the palette's colours are black).
std::string CheckPalette8(const TW_PALETTE8& palette, int bits, std::vector<std::uint16_t>& colourMap);

// The most the memory transfer's buffer takes unless the source's minimum
// asks for more.
constexpr TW_UINT32 kMemoryBufferLimit = 8u << 20;
// The size of the memory transfer's buffer for a page of `maxRows` rows of
// `rowBytes` bytes: the source's preferred size, but never more than the
// whole page (rows padded to four bytes) and kMemoryBufferLimit need, at
// least one padded row, and always within the source's minimum and maximum
// (a maximum of 0 or TWON_DONTCARE32 sets none). 0, with `why`, when no
// size fits: a minimum above the limit, or a maximum below one row.
TW_UINT32 MemoryBufferSize(const TW_SETUPMEMXFER& setup, std::uint32_t rowBytes, std::uint32_t maxRows,
                           std::string& why);

// Checks the file a file transfer wrote under the name the road gave
// (`asked`) and reads it whole into `bytes`: a regular file of the scan
// folder, opened once and never through a link, which decodes whole as an
// image of the format its name gives (JPEG for ".jpg", TIFF for ".tif":
// every page, each within the image limits, its strips all in the file
// before any is decoded, its chain of pages ending as it should). `pages`
// is the count of pages it must hold (a multi-page file of that many
// transfers), 0 for any. The reason it cannot be taken, or empty; `bytes`
// holds what was checked only when it can. The page is written from those
// bytes into a file of the road's own, so whatever the source does with its
// file afterwards (writes through a descriptor it kept, rewrites it, links
// it elsewhere) never reaches the page.
std::string CheckTransferredFile(const std::string& asked, int pages, std::vector<std::uint8_t>& bytes);
// Checks the name a source says it saved the page under (`used`, empty when
// it gave none) against the name the road gave (`asked`).
std::string CheckReportedName(const std::string& asked, const std::string& used);
