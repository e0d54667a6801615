// Fuzz target: the TIFF decoder through the libtiff client I/O, every page
// up to the fourth, header-only reads, and a re-encode of decoded pages. The
// same pages read one after another through one handle (the processing
// object's road) must come out as the decode of each page by its index.
#include "FuzzCommon.h"
#include "image/RasterTIF.h"

namespace {

bool SamePixels(const CRaster& a, const CRaster& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBitsPerPixel() != b.GetBitsPerPixel())
        return false;
    for (DWORD y = 0; y < a.GetHeight(); ++y)
        for (DWORD x = 0; x < a.GetWidth(); ++x) {
            const RGBQUAD p = a.GetColourFast(x, y), q = b.GetColourFast(x, y);
            if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue) return false;
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReadHeader(data, size);
    CRaster first;
    CMemStream s(const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(size));
    if (!first.Decode(&s, RASTER_FORMAT_TIF, true)) return 0;
    const std::int32_t pages = first.GetFrameCount() < 4 ? first.GetFrameCount() : 4;
    CTiffPageReader reader;
    CRaster opened;
    if (!reader.Open(data, static_cast<DWORD>(size), opened)) std::abort();  // the header decode opened it
    for (std::int32_t page = 0; page < pages; ++page) {
        if (!PageFits(data, size, RASTER_FORMAT_TIF, page, kFuzzMaxPixels)) continue;
        CRaster img;
        img.SelectFrame(page);
        CMemStream m(const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(size));
        const bool decoded = img.Decode(&m, RASTER_FORMAT_TIF);
        CRaster paged;
        const bool read = reader.DecodePage(page, paged);
        if (read != decoded || (decoded && !SamePixels(img, paged))) std::abort();
        if (!decoded) continue;
        CheckThroughBmp(img);
        // Writing it again must work for the depth's own compression.
        img.SetFormatOption(0, RASTER_FORMAT_TIF);
        CMemStream out;
        out.Open();
        if (!img.Encode(&out, RASTER_FORMAT_TIF)) std::abort();
    }
    return 0;
}
