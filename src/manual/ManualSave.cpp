#include "manual/ManualSave.h"

#include <cstdio>

#include "image/ByteStream.h"
#include "image/RasterTIF.h"
#include "platform/core/Files.h"
#include "platform/core/Numbers.h"
#include "platform/core/Paths.h"
#include "settings/ManualSetting.h"

namespace {

CImageProcessor::SaveKind KindOf(std::int32_t depth) {
    if (depth == 1) return CImageProcessor::SaveKind::kBinary1;
    if (depth == 8) return CImageProcessor::SaveKind::kGray8;
    return CImageProcessor::SaveKind::kColor24;
}

// The edited page first, then pages 2.. of `source`, written to a new file
// beside `destination` and put in its place.
bool SaveAsFirstPage(CImageProcessor& p, const std::wstring& source, const std::wstring& destination) {
    const std::int32_t pages = p.pageCount;
    // Page 1 by the processor's own format rules, encoded in memory.
    CMemStream first;
    {
        CRaster page;
        const auto kind = KindOf(p.resultDepth);
        if (!first.Open() || !p.MakeSaveImage(kind, p.result, p.resultWidth, p.resultHeight, page) ||
            !page.Encode(&first, p.ApplySaveFormat(kind, page)))
            return false;
    }
    files::NewFile file;
    if (!file.Create(destination, true)) return false;
    bool ok = true;
    {
        CRasterTIF writer;
        CFileStream stream(file.Stream());
        for (std::int32_t i = 0; i < pages && ok; ++i) {
            writer.SelectFrame(i);
            ok = i == 0 ? writer.DecodeFromMemory(first.GetBuffer(false), static_cast<DWORD>(first.Size()),
                                                  RASTER_FORMAT_TIF)
                        : writer.Load(source, RASTER_FORMAT_TIF, false);
            // A page that cannot be read fails the save: the file would lose it.
            if (ok && i > 0) ok = writer.GetFrame() == i;
            if (ok) ok = writer.Encode(&stream, true);
        }
    }  // the writer's TIFF output is finished here
    // A file that failed is given up; a whole one put in place.
    return ok && file.PlaceAt(destination, true);
}

}  // namespace

bool SaveManualPicture(CImageProcessor& p, const OwnedImage24& picture, const std::wstring& source,
                       const std::wstring& destination, std::wstring* reason) {
    if (reason) reason->clear();
    if (picture.Empty() || destination.empty()) return false;
    files::RemoveStaleTemporaries(PathFolder(destination));  // what a killed save left there
    p.SetOutputPath(destination);
    if (!p.SetImage(picture.bits.get(), picture.width, picture.height)) return false;
    const auto& output = ManualSetting::values.output;
    if (output.mode == manual_setting::kOutputFixedPixels) {
        const std::int32_t w = output.width, h = output.height;
        if (p.sourceDepth == 24)
            p.FitOutputSizeColor(w, h, 1);
        else
            p.FitOutputSizeGray(w, h, 1);
        // The fit leaves the result as it was when it cannot make the size;
        // it may only turn the size to the picture's orientation.
        const bool made = (p.resultWidth == w && p.resultHeight == h) || (p.resultWidth == h && p.resultHeight == w);
        if (!made) {
            if (reason) *reason = FormatW(L"无法按 %d x %d 像素输出", w, h);
            return false;
        }
    }
    if (p.pageCount > 1) return SaveAsFirstPage(p, source, destination);
    return p.SaveResult();
}
