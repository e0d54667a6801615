// The memory the batch engine admits a file with, as its processor
// estimates it: the page's own peak from the file's headers and, with the
// fixed output size on, the canvas of that size on top of it (beside the
// working images, and its copy while the result is saved), as deep as the
// page: 24 bits when any page of the file is in colour, 8 otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/ImageProcessorRun.h"
#include "platform/core/Strings.h"
#include "processing/processor/PageMemory.h"
#include "settings/ProcessSetting.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

namespace {

// A bottom-up image row of `width` pixels of `bits`, padded to four bytes.
std::uint64_t RowBytes(std::uint64_t width, std::uint64_t bits) { return (width * bits + 31) / 32 * 4; }

struct SettingsBack {
    ~SettingsBack() { ProcessSetting::ResetToStart(); }
};

}  // namespace

TEST(MemoryEstimate, AFixedOutputSizeAddsItsCanvasAtThePagesDepth) {
    SettingsBack back;
    ProcessSetting::ResetToStart();
    testdata::TempDir tmp;
    const std::string grey = tmp.file("grey.jpg"), colour = tmp.file("colour.jpg"), mixed = tmp.file("mixed.tif");
    ASSERT_TRUE(testimg::WriteJpeg(grey, testimg::Pattern(64, 48, 1, 1), 90));
    ASSERT_TRUE(testimg::WriteJpeg(colour, testimg::Pattern(64, 48, 3, 2), 90));
    // A grey first page and a colour second one: the canvas is made for
    // the colour page.
    ASSERT_TRUE(testimg::WriteTiff(mixed, {testimg::TiffPage(testimg::Pattern(40, 30, 1, 3), 8, 1, 1),
                                           testimg::TiffPage(testimg::Pattern(40, 30, 3, 4), 8, 2, 1)}));
    struct Case {
        const char* label;
        std::string path;
        bool sizeOn;
        std::int32_t width, height;
        int canvasBits;  // 0: no canvas
    };
    const Case cases[] = {
        {"grey page, fixed size off", grey, false, 3000, 2000, 0},
        {"grey page, a canvas far larger", grey, true, 3000, 2000, 8},
        {"colour page, a canvas far larger", colour, true, 3000, 2000, 24},
        {"colour page, a canvas of odd width", colour, true, 1001, 7, 24},
        {"grey and colour pages", mixed, true, 2500, 3500, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProcessSetting::output.on = c.sizeOn ? 1 : 0;
        ProcessSetting::output.widpixel = c.width;
        ProcessSetting::output.heipixel = c.height;
        FileShape shape;
        ASSERT_TRUE(ProbeFileShape(FromUtf8(c.path), shape));
        const std::uint64_t page = EstimatePeakBytes(shape);
        const std::uint64_t canvas =
            c.canvasBits == 0 ? 0 : 2 * RowBytes(static_cast<std::uint64_t>(c.width), c.canvasBits) * c.height;
        CImageProcessorRun run;
        EXPECT_EQ(run.EstimatePeakBytes(FromUtf8(c.path)), page + canvas)
            << "page " << page << " + canvas " << canvas;
    }
}
