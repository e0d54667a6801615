// TIFF codec over libtiff: reads one page (directory) of a file through the
// RGBA reader or strip by strip / tile by tile, and writes single pages or
// appends pages to a multi-page file through one kept handle. Whatever road
// a page takes, it comes out as its orientation tag says it is seen.
#pragma once

#include <cstdint>
#include <memory>

#include "image/Raster.h"

class CByteStream;
class CMemStream;
typedef struct tiff TIFF;

// Where libtiff's messages for one handle go.
struct TiffMessages {
    char error[256];
    char warning[256];
};

// libtiff client open over a byte stream ("r", "w" or "a"). The stream is
// only borrowed: closing the handle leaves it open. Messages of the handle
// land in `messages` (which must outlive the handle), never on stderr.
TIFF* TiffClientOpen(CByteStream* stream, const char* mode, TiffMessages* messages);

// The handles TiffClientOpen has opened for reading and the reads libtiff
// has made through its handles since the program started, for measuring how
// much of a file a piece of work reads.
struct TiffIoCounts {
    std::uint64_t readOpens = 0;
    std::uint64_t reads = 0;
};
TiffIoCounts TiffClientIoCounts();

class CRasterTIF : public CRaster {
public:
    CRasterTIF();
    ~CRasterTIF() override;

    // Reads the page given by the frame field (SelectFrame). The header
    // alone gives the page's size as seen (sides exchanged for orientations
    // 5 to 8) and its resolution.
    bool Decode(CByteStream* stream, bool headerOnly = false);
    // Reads the directory the handle stands on; the frame field and the
    // frame count are left as the caller set them.
    bool DecodeDirectory(TIFF* tif, bool headerOnly);
    // The pages of the file behind the handle, counted along its directory
    // chain, and whether that chain ends in a link that cannot be followed
    // (a file cut short). Leaves the handle on some directory of the chain.
    static void CountPages(TIFF* tif, std::int32_t& pages, bool& chainCut);
    // Writes the image as one page; with `append` the handle stays open for
    // further pages of the same file.
    bool Encode(CByteStream* stream, bool append = false);
    // Writes the tags and pixels of one page into an open handle.
    bool WritePage(TIFF* handle, bool multiPage, std::int32_t page, std::int32_t pageCount);

    std::int32_t PagesWritten() const { return m_pagesWritten; }

private:
    // libtiff's RGBA reader into the image, rows as stored (bottom-up).
    bool DecodeRgba(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t samples);
    bool DecodeStrips(TIFF* tif, std::uint32_t rowsPerStrip, bool tiled, std::uint32_t tileWidth,
                      std::uint32_t tileLength, std::uint16_t samples, std::uint16_t bits,
                      std::uint16_t photometric, const RGBQUAD* bigPalette, std::uint32_t bigPaletteSize);
    void CloseHandle();

    TIFF* m_handle = nullptr;
    bool m_multiPage = false;
    std::int32_t m_pagesWritten = 0;
    TiffMessages m_messages{};
};

// The pages of one TIFF file held in memory, read one after another through
// one open handle: the directory chain is walked once to count the pages, and
// each page is reached from the one before. Reading every page of a file this
// way takes time in proportion to its pages, where decoding page after page by
// its index (CRaster::Decode with SelectFrame) walks the chain from the start
// for every page.
class CTiffPageReader {
public:
    CTiffPageReader();
    ~CTiffPageReader();
    CTiffPageReader(const CTiffPageReader&) = delete;
    CTiffPageReader& operator=(const CTiffPageReader&) = delete;

    // Opens the file in `data` (borrowed: it must stay until Close) and
    // counts its pages. False, with the codec's text in `image`, when it
    // cannot be opened as a TIFF file.
    bool Open(const BYTE* data, DWORD size, CRaster& image);
    void Close();
    bool IsOpen() const { return m_tif != nullptr; }
    std::int32_t PageCount() const { return m_pages; }
    bool ChainCut() const { return m_chainCut; }

    // Decodes page `index` into `image` as a decode of that frame of the
    // file does (pixels, resolution, compression option, page count and cut
    // chain); on failure `image` gets the codec's text.
    bool DecodePage(std::int32_t index, CRaster& image);

private:
    std::unique_ptr<CMemStream> m_stream;
    TIFF* m_tif = nullptr;
    TiffMessages m_messages{};
    std::int32_t m_pages = 0;
    std::int32_t m_current = -1;  // the directory the handle stands on
    bool m_chainCut = false;
};
