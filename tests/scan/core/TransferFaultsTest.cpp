// The memory and native transfers of the scan road against a source that
// misbehaves as real drivers do: strips out of order, sent twice, never
// sent, outside the image or narrower than it; images of pixel types other
// than grey, with or without a palette; image blocks whose headers other
// readers refuse, or that are valid but laid out top-down or with a short
// image size; an image block the source frees while the road writes it, or
// keeps locked for ever; pages that stop sending rows, and the user's stop
// in the middle of one.
// Every page written is checked against the pixels the scanner sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ScanFixture.h"
#include "scan/core/ScanTexts.h"
#include "support/Planted.h"
#include "support/ImageFiles.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "twain/TwainMemory.h"

namespace {

using namespace scantest;
using dsmtest::Hex4;
using dsmtest::Matching;
namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

class TransferFaults : public ScanFixture {
protected:
    void TearDown() override {
        SetScanClock(nullptr);
        ScanFixture::TearDown();
    }
    void EmptyScanFolder() {
        for (const auto& e : fs::directory_iterator(scanDir.path())) fs::remove_all(e.path());
    }
    // A source of its own for one case, that keeps `mechanism` and has one
    // page unless `ini` says otherwise; the scan values ask for `pixelType`
    // at its depth.
    void SourceFor(std::vector<std::string> ini, const std::string& name, TW_UINT16 mechanism, TW_UINT16 pixelType) {
        EmptyScanFolder();
        ini.insert(ini.begin(), "pages=1");
        ini.push_back("xfermech=" + std::to_string(mechanism));
        ReopenScanner(ini, name);
        ScanSetting::pixelType = pixelType;
        ScanSetting::bitDepth = pixelType == TWPT_BW ? 1 : pixelType == TWPT_GRAY ? 8 : 24;
    }
    // What a page that failed leaves: the reason in the log, nothing in the
    // scan folder, nothing announced, the run's outcome naming it; the
    // source back where it can be disabled.
    void ExpectPageFailed(const std::string& transfer, const std::string& reason, std::size_t announcedBefore,
                          ScanFailure kind = ScanFailure::PageRefused) {
        EXPECT_NE(LogText().find("app: " + transfer + " transfer failed: " + reason), std::string::npos)
            << "not in the log: " << reason;
        EXPECT_TRUE(Listing().empty()) << "a file (or a temporary one) was left: " << Listing().front();
        EXPECT_EQ(Announced().size(), announcedBefore);
        EXPECT_EQ(LastScanOutcome().failure, kind);
        EXPECT_EQ(LastScanOutcome().pages, 0);
        EXPECT_EQ(app->m_DSMState, 4);
    }

    // The scanner's page 0 of 150 x 120 pixels at the default 300 dpi.
    static constexpr int kWidth = 150, kHeight = 120;
};

// Each strip of a memory transfer is placed where its offsets say, in
// whatever order the strips come (the rows are written at their places,
// nothing is held). A strip outside the image, one over rows already sent,
// one narrower than the image (which a single-strip file cannot place), or
// a page that ends with rows never sent fails the page with the reason.
TEST_F(TransferFaults, MemoryStripsArePlacedWhereTheirOffsetsSay) {
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        std::string reason;  // empty: the page is written
    };
    // The colour page (green rises from top to bottom, so every row tells
    // where it belongs) in strips of rows 0-15, 16-30, 31-44, 45-60, 61-75,
    // 76-89, 90-105 and 106-119.
    const Case cases[] = {
        {"bottom_strip_first", {"mem_strips=reverse"}, ""},
        {"bottom_strip_first_length_unknown", {"mem_strips=reverse", "undefined_length=1"}, ""},
        {"first_strip_twice", {"mem_strips=repeat_first"}, "the strip's rows 0 to 15 overlap rows already sent"},
        {"second_strip_never_sent", {"mem_strips=skip_second"},
         "the image ended with 15 of its 120 rows never sent (the first: row 16)"},
        {"second_strip_never_sent_length_unknown", {"mem_strips=skip_second", "undefined_length=1"},
         "the image ended with 15 of its 120 rows never sent (the first: row 16)"},
        {"last_strip_past_the_end", {"mem_strips=last_past_end"},
         "the strip's rows 120 to 133 lie outside the image (120 rows)"},
        {"last_strip_past_the_end_length_unknown", {"mem_strips=last_past_end", "undefined_length=1"},
         "the image ended with 14 of its 134 rows never sent (the first: row 106)"},
        {"narrower_strips", {"mem_columns=100"},
         "a strip of columns 0 to 99 is narrower than the image (150 columns): not supported"},
        {"strips_at_an_offset", {"mem_columns=100", "mem_x_offset=20"},
         "a strip of columns 20 to 119 is narrower than the image (150 columns): not supported"},
        {"wider_strips", {"mem_columns=151"}, "the strip's columns 0 to 150 lie outside the image (150 columns)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFor(c.ini, c.name, TWSX_MEMORY, TWPT_RGB);
        const std::size_t announcedBefore = Announced().size();
        Scan();
        if (!c.reason.empty()) {
            ExpectPageFailed("Memory", c.reason, announcedBefore);
            continue;
        }
        ASSERT_EQ(Listing(), std::vector<std::string>{"FROM_SCANNER_000001M.tif"});
        const auto pages = testimg::ReadTiff(ScanPath("FROM_SCANNER_000001M.tif"));
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(pages[0].width, kWidth);
        ASSERT_EQ(pages[0].height, kHeight);
        EXPECT_EQ(Difference(pages[0].rgb, 3, 0, TWPT_RGB, kWidth, kHeight), 0);
        EXPECT_EQ(Announced().size() - announcedBefore, 1u);
        EXPECT_EQ(LastScanOutcome().failure, ScanFailure::None);
    }
}

// A memory page is written as its pixel type says: a palette image as a
// palette TIFF with the palette the source gives for it (asked for with
// DAT_PALETTE8; RGB, grey and CMY palettes), checked by tiffinfo, libtiff
// and the program's own decoder against the colours the scanner meant. A
// page whose pixel type and depth a TIFF of this kind cannot hold, or whose
// palette cannot be trusted, fails with the reason; it is never written as
// grey.
TEST_F(TransferFaults, MemoryPagesAreWrittenAsTheirPixelTypeSays) {
    struct Case {
        const char* name;
        TW_UINT16 pixelType;  // what the rows are (the scan values ask for it)
        std::vector<std::string> ini;
        std::string reason;  // empty: the page is written as a palette image
        bool greyPalette = false;
    };
    const std::string palette = "info_pixel_type=" + std::to_string(TWPT_PALETTE);
    const Case cases[] = {
        {"palette_rgb", TWPT_GRAY, {palette, "palette=rgb"}, ""},
        {"palette_cmy", TWPT_GRAY, {palette, "palette=cmy"}, ""},
        {"palette_grey", TWPT_GRAY, {palette, "palette=gray"}, "", true},
        {"palette_never_given", TWPT_GRAY, {palette},
         "the source gives no palette for its palette image"},
        {"palette_of_no_colours", TWPT_GRAY, {palette, "palette=rgb", "palette_colors=0"},
         "a palette of 0 colours for 8 bits per pixel is not supported"},
        {"palette_of_300_colours", TWPT_GRAY, {palette, "palette=rgb", "palette_colors=300"},
         "a palette of 300 colours for 8 bits per pixel is not supported"},
        {"palette_of_an_unknown_type", TWPT_GRAY, {palette, "palette=rgb", "palette_type=7"},
         "a palette of type 7 is not supported"},
        {"colour_of_8_bits", TWPT_RGB, {"info_bits=8"},
         "the memory transfer of a colour (RGB) image of 8 bits per pixel is not supported"},
        {"colour_of_16_bits", TWPT_RGB, {"info_bits=16"},
         "the memory transfer of a colour (RGB) image of 16 bits per pixel is not supported"},
        {"cmyk", TWPT_RGB, {"info_pixel_type=" + std::to_string(TWPT_CMYK)},
         "the memory transfer of an image of pixel type 5 is not supported"},
        {"black_and_white_of_8_bits", TWPT_GRAY, {"info_pixel_type=" + std::to_string(TWPT_BW)},
         "the memory transfer of a black and white image of 8 bits per pixel is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFor(c.ini, c.name, TWSX_MEMORY, c.pixelType);
        const std::size_t announcedBefore = Announced().size();
        Scan();
        if (!c.reason.empty()) {
            ExpectPageFailed("Memory", c.reason, announcedBefore);
            EXPECT_TRUE(Matching(Calls(c.name), {"dat=" + Hex4(DAT_IMAGEMEMXFER)}).empty()) << "a strip was asked for";
            continue;
        }
        ASSERT_EQ(Listing(), std::vector<std::string>{"FROM_SCANNER_000001M.tif"});
        const std::string file = ScanPath("FROM_SCANNER_000001M.tif");
        // The colour each pixel was meant to have: its grey level is its
        // index into the palette.
        auto meant = [&c](int x, int y, int channel) {
            const int index = vds::PageGrey(0, x, y, kWidth, kHeight);
            if (c.greyPalette) return index;
            return static_cast<int>(channel == 0   ? vds::PaletteRed(index)
                                    : channel == 1 ? vds::PaletteGreen(index)
                                                   : vds::PaletteBlue(index));
        };
        const testimg::CommandResult info = testimg::RunCommand("tiffinfo '" + file + "'");
        EXPECT_TRUE(info.ok) << info.output;
        EXPECT_NE(info.output.find("Photometric Interpretation: palette color (RGB from colormap)"), std::string::npos)
            << info.output;
        EXPECT_EQ(info.output.find("Warning"), std::string::npos) << info.output;
        EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
        const auto pages = testimg::ReadTiff(file);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(pages[0].width, kWidth);
        ASSERT_EQ(pages[0].height, kHeight);
        EXPECT_EQ(pages[0].photometric, 3);
        CRaster decoded;
        ASSERT_TRUE(decoded.Load(FromUtf8(file), RASTER_FORMAT_TIF)) << decoded.GetLastError();
        ASSERT_EQ(decoded.GetWidth(), static_cast<DWORD>(kWidth));
        ASSERT_EQ(decoded.GetHeight(), static_cast<DWORD>(kHeight));
        int wrongLibtiff = 0, wrongOurs = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Our decoder's rows are bottom-up.
                const RGBQUAD ours = decoded.GetColourAt(x, kHeight - 1 - y);
                const int want[3] = {meant(x, y, 0), meant(x, y, 1), meant(x, y, 2)};
                for (int ch = 0; ch < 3; ++ch)
                    if (pages[0].rgb.at(x, y, ch) != want[ch]) ++wrongLibtiff;
                if (ours.rgbRed != want[0] || ours.rgbGreen != want[1] || ours.rgbBlue != want[2]) ++wrongOurs;
            }
        EXPECT_EQ(wrongLibtiff, 0);
        EXPECT_EQ(wrongOurs, 0);
        EXPECT_FALSE(Matching(Calls(c.name), {"dat=" + Hex4(DAT_PALETTE8), "rc=0"}).empty());
        EXPECT_EQ(Announced().size() - announcedBefore, 1u);
    }
}

// Native image blocks whose headers other readers refuse fail the page:
// planes other than 1, more palette entries than the depth indexes. Valid
// blocks that were refused are taken: rows from the top (a negative
// height), an image size without the rows' padding or of 0. Every file
// written is a plain bottom-up BMP (positive height, one plane, the
// padded image size) that decodes to the scanner's page.
TEST_F(TransferFaults, NativeBlocksAreTakenAsValidAndWrittenTheRightWayUp) {
    // The grey page's block: the header, 256 palette entries, 120 rows of
    // 152 bytes (150 without the padding).
    const int greyBlock = 40 + 4 * 256 + 152 * 120;
    struct Case {
        const char* name;
        TW_UINT16 pixelType;
        std::vector<std::string> ini;
        std::string reason;  // empty: taken
        int paletteEntries = 0;
        int stride = 0;  // bytes of a padded row
    };
    const Case cases[] = {
        {"no_planes", TWPT_GRAY, {"dib_planes=0"}, "an image header of 0 planes is not supported"},
        {"nine_planes", TWPT_GRAY, {"dib_planes=9"}, "an image header of 9 planes is not supported"},
        // Room for the entries counted: only the count is wrong.
        {"257_colours_at_8_bits", TWPT_GRAY, {"dib_clr_used=257", "dib_block=" + std::to_string(greyBlock + 4)},
         "a palette of 257 entries is more than 8 bits per pixel index (256)"},
        {"65536_colours_at_8_bits", TWPT_GRAY, {"dib_clr_used=65536", "dib_block=" + std::to_string(4 * 65536 + 20000)},
         "a palette of 65536 entries is more than 8 bits per pixel index (256)"},
        {"3_colours_at_1_bit", TWPT_BW, {"dib_clr_used=3"}, "a palette of 3 entries is more than 1 bits per pixel index (2)"},
        {"image_size_short_of_the_rows", TWPT_GRAY, {"dib_size_image=17999"},
         "the header's image size of 17999 bytes is less than its rows take (18000)"},
        {"top_down_grey", TWPT_GRAY, {"dib_top_down=1"}, "", 256, 152},
        {"top_down_colour", TWPT_RGB, {"dib_top_down=1"}, "", 0, 452},
        {"top_down_black_and_white", TWPT_BW, {"dib_top_down=1"}, "", 2, 20},
        {"image_size_without_the_padding", TWPT_GRAY, {"dib_size_image=18000"}, "", 256, 152},
        {"top_down_image_size_without_the_padding", TWPT_RGB, {"dib_top_down=1", "dib_size_image=54000"}, "", 0, 452},
        {"image_size_0", TWPT_RGB, {"dib_size_image=0"}, "", 0, 452},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFor(c.ini, c.name, TWSX_NATIVE, c.pixelType);
        const std::size_t announcedBefore = Announced().size();
        Scan();
        if (!c.reason.empty()) {
            ExpectPageFailed("Native", c.reason, announcedBefore);
            continue;
        }
        ASSERT_EQ(Listing(), std::vector<std::string>{"FROM_SCANNER_000001N.bmp"});
        const std::string file = ScanPath("FROM_SCANNER_000001N.bmp");
        const std::vector<std::uint8_t> b = ReadBytes(file);
        ASSERT_GE(b.size(), 54u);
        const std::size_t headers = 54 + 4 * static_cast<std::size_t>(c.paletteEntries);
        const std::size_t rows = static_cast<std::size_t>(c.stride) * kHeight;
        EXPECT_EQ(b.size(), headers + rows);
        EXPECT_EQ(Le32(b, 2), b.size());
        EXPECT_EQ(Le32(b, 10), headers);
        EXPECT_EQ(Le32(b, 14), 40u);
        EXPECT_EQ(Le32(b, 18), static_cast<std::uint32_t>(kWidth));
        EXPECT_EQ(Le32(b, 22), static_cast<std::uint32_t>(kHeight)) << "the height is not positive";
        EXPECT_EQ(Le16(b, 26), 1) << "planes";
        EXPECT_EQ(Le32(b, 34), rows) << "the image size";
        const testimg::Picture page = DecodeBmp(file);
        ASSERT_EQ(page.width, kWidth);
        ASSERT_EQ(page.height, kHeight);
        EXPECT_EQ(Difference(page, 3, 0, c.pixelType, kWidth, kHeight), 0);
        EXPECT_EQ(Announced().size() - announcedBefore, 1u);
        EXPECT_EQ(LastScanOutcome().failure, ScanFailure::None);
    }
}

// The native and memory transfers write each page under a temporary name
// of their own in the scan folder, created by the write itself: a link put
// at such a name beforehand (a source that guesses the names) is passed
// over, never written through, and stays as it was. (Opened with "wb" and
// a truncating stream, the page went through the link into the file it
// names, which was then renamed into the sequence as the page.)
TEST_F(TransferFaults, APageIsNeverWrittenThroughALinkAtATemporaryName) {
    testdata::TempDir elsewhere;
    const std::string victim = elsewhere.file("victim.txt");
    std::ofstream(victim) << "keep";
    const std::pair<const char*, TW_UINT16> mechanisms[] = {{"native", TWSX_NATIVE}, {"memory", TWSX_MEMORY}};
    for (const auto& [name, mechanism] : mechanisms) {
        SCOPED_TRACE(name);
        SourceFor({}, name, mechanism, TWPT_RGB);
        // The next fifteen temporary names of this process (the counter of
        // this one, and up; a write passes over up to sixteen taken names)
        // each taken by a link to the victim: the page's write comes to one
        // of them first.
        const std::wstring folder = FromUtf8(scanDir.path());
        const unsigned next = testdata::NextTemporaryCounter(folder);
        std::vector<std::string> planted;
        for (unsigned k = 0; k < 15; ++k) {
            planted.push_back(ToUtf8(testdata::TemporaryNameAt(folder, next + k)));
            ASSERT_EQ(::symlink(victim.c_str(), planted.back().c_str()), 0) << std::strerror(errno);
        }
        const std::size_t announcedBefore = Announced().size();
        Scan();
        EXPECT_TRUE(testdata::ReadFileText(FromUtf8(victim)) == "keep") << "the page was written through a link";
        for (const std::string& link : planted) {
            struct stat st {};
            EXPECT_TRUE(::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link << " was not left as it was";
        }
        EXPECT_EQ(LastScanOutcome().failure, ScanFailure::None);
        ASSERT_EQ(Announced().size() - announcedBefore, 1u);
        const std::string page = ToUtf8(Announced().back());
        struct stat st {};
        ASSERT_EQ(::lstat(page.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "a link was put in the sequence";
        if (mechanism == TWSX_NATIVE) {
            EXPECT_EQ(Difference(DecodeBmp(page), 3, 0, TWPT_RGB, kWidth, kHeight), 0);
        } else {
            const auto pages = testimg::ReadTiff(page);
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(Difference(pages[0].rgb, 3, 0, TWPT_RGB, kWidth, kHeight), 0);
        }
        for (const std::string& link : planted) ::unlink(link.c_str());
    }
}

// A source that reaches into the scan folder while the road writes a page:
// it moves the road's temporary file of page 2 away (its name and its place
// of its own choosing) and puts 9 bytes of junk, a link to a file outside
// or a named pipe at its name, just before the road names the page (a
// memory page's during its second strip; a native page's between the last
// write and the placement). The page fails (图像无法保存) and nothing is
// announced for it: what stands at the temporary name is the source's and
// stays as it was (the link's file untouched, the pipe never opened), and
// the file moved away holds nothing. Every page announced is the road's own
// file under its one name, the outcome counts them, and no other name of
// the transfers' appears. A native transfer goes on with the next page; a
// memory transfer stops at the failed page (the pages pending are reset).
// (The temporary name was renamed into the sequence: the junk, the link or
// the pipe was announced as the page, "4 pages, failure 0", and the page
// itself stayed where the source moved it.)
TEST_F(TransferFaults, APageWhoseFileASourceSwappedIsNeverAnnounced) {
    testdata::TempDir elsewhere;
    const std::string outside = elsewhere.file("outside.txt");
    std::ofstream(outside) << "keep";
    const std::string gate = elsewhere.file("gate");
    const std::pair<const char*, TW_UINT16> mechanisms[] = {{"native", TWSX_NATIVE}, {"memory", TWSX_MEMORY}};
    const std::pair<const char*, std::string> swaps[] = {{"junk", "junk"}, {"link", "link:" + outside}, {"fifo", "fifo"}};
    for (const auto& [mechanismName, mechanism] : mechanisms)
        for (const auto& [swapName, swap] : swaps) {
            const std::string name = std::string(mechanismName) + "_" + swapName;
            SCOPED_TRACE(name);
            testdata::TempDir away;
            SourceFor({"pages=3", "fault_page=2", "swap_road_temp=" + swap, "road_folder=" + scanDir.path(),
                       "swap_road_away=" + away.path(), "swap_road_gate=" + gate},
                      name, mechanism, TWPT_RGB);
            const bool native = mechanism == TWSX_NATIVE;
            const char* tail = native ? "N.bmp" : "M.tif";
            // A native page's file is swapped by the source's thread once the
            // road is about to put it in place.
            bool gateTimedOut = false;
            files::SetBeforeRenameForTests([&](const std::wstring& to) {
                if (!native || ToUtf8(to).rfind(ScanPath("FROM_SCANNER_"), 0) != 0) return;
                std::ofstream(gate) << "go";
                if (!testwait::Until([&] { return !fs::exists(gate); })) gateTimedOut = true;
            });
            const std::size_t announcedBefore = Announced().size();
            Scan();
            files::SetBeforeRenameForTests(nullptr);
            EXPECT_FALSE(gateTimedOut) << "the source's thread never answered the gate";
            fs::remove(gate);
            const std::vector<std::string> log = Calls(name);
            const std::vector<std::string> swapped = Matching(log, {"road temporary file", "moved to"});
            ASSERT_EQ(swapped.size(), 1u) << "the source swapped nothing: " << ::testing::PrintToString(log);
            EXPECT_NE(swapped[0].find(" put in its place"), std::string::npos) << swapped[0];

            // The pages announced: the road's own files, each the scanner's
            // page, under one name.
            const std::vector<int> pagesTaken = native ? std::vector<int>{1, 3} : std::vector<int>{1};
            const std::vector<std::wstring> all = Announced();
            const std::vector<std::wstring> announced(all.begin() + static_cast<std::ptrdiff_t>(announcedBefore),
                                                      all.end());
            std::vector<std::string> expectedNames, announcedNames;
            for (const int page : pagesTaken) {
                char expected[64];
                std::snprintf(expected, sizeof expected, "FROM_SCANNER_%06d%s", page, tail);
                expectedNames.push_back(expected);
            }
            for (const std::wstring& page : announced) announcedNames.push_back(ToUtf8(PathFileName(page)));
            EXPECT_EQ(announcedNames, expectedNames);
            for (std::size_t i = 0; i < pagesTaken.size() && i < announced.size(); ++i) {
                const std::string page = ToUtf8(announced[i]);
                struct stat st {};
                if (::lstat(page.c_str(), &st) != 0) {
                    ADD_FAILURE() << page << " is gone";
                    continue;
                }
                EXPECT_TRUE(S_ISREG(st.st_mode)) << page << " is no regular file";
                if (!S_ISREG(st.st_mode)) continue;
                EXPECT_EQ(st.st_nlink, 1u) << page << " has another name";
                const int scannerPage = pagesTaken[i] - 1;
                testimg::Picture picture;
                if (native) {
                    picture = DecodeBmp(page);
                } else if (const auto pages = testimg::ReadTiff(page); pages.size() == 1) {
                    picture = pages[0].rgb;
                }
                if (picture.width != kWidth || picture.height != kHeight) {
                    ADD_FAILURE() << page << " does not decode as a page";
                    continue;
                }
                EXPECT_EQ(Difference(picture, 3, scannerPage, TWPT_RGB, kWidth, kHeight), 0) << page;
            }
            // No other name of the transfers' in the scan folder, whatever it is.
            std::vector<std::string> transferNames;
            for (const auto& e : fs::directory_iterator(scanDir.path()))
                if (e.path().filename().string().rfind("FROM_SCANNER_", 0) == 0)
                    transferNames.push_back(e.path().filename().string());
            std::sort(transferNames.begin(), transferNames.end());
            EXPECT_EQ(transferNames, expectedNames);

            // The failed page: its reason, in the outcome and in the log.
            const ScanOutcome outcome = LastScanOutcome();
            EXPECT_EQ(outcome.failure, ScanFailure::PageNotSaved);
            EXPECT_EQ(outcome.pages, static_cast<int>(pagesTaken.size()));
            EXPECT_TRUE(outcome.keptFile.empty());
            EXPECT_EQ(ScanOutcomeText(outcome),
                      L"扫描中断: 图像无法保存, 已保存 " + std::to_wstring(pagesTaken.size()) + L" 张");
            const std::string reason = std::string("app: ") + (native ? "Native" : "Memory") +
                                       " transfer failed: the file could not be put in place (" +
                                       ScanPath(std::string("FROM_SCANNER_000002") + tail) + ")";
            EXPECT_NE(LogText().find(reason), std::string::npos) << "not in the log: " << reason;
            // A memory transfer stopped there: the pages pending were reset.
            if (!native) {
                EXPECT_FALSE(Matching(log, {"msg=" + Hex4(MSG_RESET), "rc=0"}).empty()) << "the pending pages were not reset";
            }
            EXPECT_EQ(app->m_DSMState, 4);

            // What the source put at the temporary name stays as it was; the
            // file it moved away holds nothing; the link's file is untouched.
            const std::string at = swapped[0].substr(swapped[0].find("road temporary file ") + 20,
                                                     swapped[0].find(" moved to ") - swapped[0].find("road temporary file ") - 20);
            struct stat st {};
            EXPECT_EQ(::lstat(at.c_str(), &st), 0) << at << " is gone";
            if (std::string(swapName) == "junk") {
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_TRUE(testdata::ReadFileText(FromUtf8(at)) == "junk page") << "the junk was changed";
            } else if (std::string(swapName) == "link") {
                EXPECT_TRUE(S_ISLNK(st.st_mode));
            } else {
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
            }
            EXPECT_TRUE(testdata::ReadFileText(FromUtf8(outside)) == "keep") << "the link's file was written";
            const std::string moved = away.file("road-temp-1");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(moved))) << "the file moved away is gone";
            std::error_code ec;
            EXPECT_EQ(fs::file_size(moved, ec), 0u) << "the page stayed where the source moved it";
            ::unlink(at.c_str());
        }
}

// Once a source has handed a native image block over, the image is the
// road's: nothing the source does with its handle afterwards reaches the
// page written. Its own thread frees the block while the road writes it
// (here: once the road's file appears in the scan folder), also after one
// unlock more than it locked; or it keeps a lock on every block for ever.
// Each page is written whole, as the scanner's page, and each block is
// freed as its page is written: when a page is announced the layer holds no
// block of it or of an earlier page, and none is left after the scan. (A
// block of 39 MB: freed under the writer it was unmapped, and the write
// failed with "Bad address" or read freed memory; a kept lock kept every
// block until the program ended.)
TEST_F(TransferFaults, WhatASourceDoesWithANativeBlockItHandedOverNeverReachesThePage) {
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        int pages;
    };
    const std::string freeWhileWritten = "native_free=" + scanDir.path();
    const Case cases[] = {
        {"frees_it_while_it_is_written", {freeWhileWritten}, 1},
        {"unlocks_it_once_too_often_and_frees_it", {freeWhileWritten, "native_unlock_extra=1"}, 1},
        {"keeps_a_lock_on_every_block", {"native_keep_lock=1"}, 3},
    };
    // What the layer holds when each page is announced.
    struct Counting : RecordingProcessing {
        void ScanPageAnnounced(const std::wstring&) override { heldAtAnnouncement.push_back(TwainMemLiveCount()); }
        std::vector<std::size_t> heldAtAnnouncement;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 12 x 12 inches at 300 dpi in colour.
        std::vector<std::string> ini = c.ini;
        ini.insert(ini.end(), {"pages=" + std::to_string(c.pages), "width=1200", "height=1200"});
        SourceFor(ini, c.name, TWSX_NATIVE, TWPT_RGB);
        const std::size_t blocksBefore = TwainMemLiveCount();
        const std::size_t announcedBefore = Announced().size();
        Counting counting;
        g_scanMode = SCAN_APPEND;
        RunScan(app.get(), &counting, nullptr);
        EXPECT_EQ(LastScanOutcome().failure, ScanFailure::None) << LogText();
        const std::vector<std::string> files = Listing();
        EXPECT_EQ(files.size(), static_cast<std::size_t>(c.pages));
        const int side = 3600, stride = 3 * side;
        for (int page = 0; page < c.pages && page < static_cast<int>(files.size()); ++page) {
            const std::string& name = files[static_cast<std::size_t>(page)];
            SCOPED_TRACE(name);
            const std::vector<std::uint8_t> b = ReadBytes(ScanPath(name));
            EXPECT_EQ(b.size(), 54u + static_cast<std::size_t>(stride) * side);
            if (b.size() != 54u + static_cast<std::size_t>(stride) * side) continue;
            // Bottom-up rows of B, G, R against the scanner's page.
            std::size_t wrong = 0;
            for (int row = 0; row < side; ++row) {
                const int y = side - 1 - row;
                const std::uint8_t* p = b.data() + 54 + static_cast<std::size_t>(row) * stride;
                for (int x = 0; x < side; ++x, p += 3)
                    if (p[0] != vds::PageBlue(page, x, y, side, side) || p[1] != vds::PageGreen(page, x, y, side, side) ||
                        p[2] != vds::PageRed(page, x, y, side, side))
                        ++wrong;
            }
            EXPECT_EQ(wrong, 0u);
        }
        EXPECT_EQ(Announced().size() - announcedBefore, static_cast<std::size_t>(c.pages));
        EXPECT_EQ(counting.heldAtAnnouncement, std::vector<std::size_t>(static_cast<std::size_t>(c.pages), blocksBefore))
            << "blocks of pages already written were still held";
        EXPECT_EQ(TwainMemLiveCount(), blocksBefore) << "a block is left behind";
        // The source did what it does (its thread had freed by the time it
        // was disabled).
        if (c.ini.front() == freeWhileWritten) {
            EXPECT_FALSE(Matching(Calls(c.name), {"native block freed"}).empty()) << "the source never freed";
        }
    }
}

// A memory page that stops sending rows (empty strips, for ever) fails by
// its progress: once no new rows came for the stall limit (10 s), or, from
// a source that answers faster, once it sent more strips than its rows can
// need; the transfer failed, with its reason. A slow page that goes on
// sending rows is written. The clock is the test's: it moves on by a step
// each time the road reads it.
TEST_F(TransferFaults, AMemoryPageWithoutNewRowsFailsByItsProgress) {
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        int secondsAStep;
        std::size_t maxStrips;  // 0: the page is written
        std::string reason;
    };
    const std::string stalled = "no new rows came for 10 s";
    const Case cases[] = {
        // 16 rows, then empty strips: the source would go on for 100,000.
        {"stalls_after_a_strip", {"pages=2", "mem_stall_after=16", "endless_limit=100000"}, 1, 1 + 12, stalled},
        {"stalls_at_once_length_unknown",
         {"pages=2", "mem_stall_after=0", "endless_limit=100000", "undefined_length=1"}, 3, 5, stalled},
        // No time passes between the strips: 120 rows and 64 empty strips
        // more than a page can need.
        {"stalls_fast", {"pages=2", "mem_stall_after=16", "endless_limit=100000"}, 0, 185,
         "the source sent 184 strips without ending the image"},
        // Every strip takes 4 s (a page 160 s): rows keep coming.
        {"slow_but_going_on", {"mem_rows=4"}, 4, 0, ""},
    };
    auto now = std::chrono::steady_clock::now();
    std::chrono::seconds step(1);
    SetScanClock([&now, &step] { return now += step; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        step = std::chrono::seconds(c.secondsAStep);
        SourceFor(c.ini, c.name, TWSX_MEMORY, TWPT_GRAY);
        const std::size_t announcedBefore = Announced().size();
        Scan();
        const std::size_t strips = Matching(Calls(c.name), {"dat=" + Hex4(DAT_IMAGEMEMXFER)}).size();
        if (c.maxStrips == 0) {
            EXPECT_EQ(Listing(), std::vector<std::string>{"FROM_SCANNER_000001M.tif"});
            EXPECT_EQ(LastScanOutcome().failure, ScanFailure::None);
            continue;
        }
        EXPECT_LE(strips, c.maxStrips) << "the page went on without rows";
        ExpectPageFailed("Memory", c.reason, announcedBefore, ScanFailure::TransferFailed);
        EXPECT_EQ(ScanOutcomeText(LastScanOutcome()), L"扫描失败: 图像传输失败");
        EXPECT_FALSE(Matching(Calls(c.name), {"msg=" + Hex4(MSG_RESET), "rc=0"}).empty())
            << "the page after the failed one was not given up";
    }
}

// The user's stop is read between the strips of a memory page: the page in
// transfer is cut (no file, as any cut memory transfer), the pages before
// it stay, the source drops the rest, and the window says the scan was
// stopped with the pages saved.
TEST_F(TransferFaults, TheUsersStopIsReadBetweenStrips) {
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        std::size_t pagesKept;
    };
    const Case cases[] = {
        // Page 2 of 3 in strips of 4 rows (30 a page): the stop comes in
        // its second strip.
        {"in_the_second_page", {"pages=3", "mem_rows=4"}, 1},
        // A page that never ends: the stop still comes.
        {"in_a_page_that_never_ends", {"pages=2", "mem_stall_after=8", "endless_limit=100000"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFor(c.ini, c.name, TWSX_MEMORY, TWPT_GRAY);
        const std::size_t announcedBefore = Announced().size();
        // The strips of the page after the pages kept, as the source saw them.
        const auto stripsOfTheCutPage = [&] {
            std::size_t ended = 0, strips = 0;
            for (const std::string& line : Calls(c.name)) {
                if (line.find("msg=" + Hex4(MSG_ENDXFER)) != std::string::npos) ++ended;
                else if (ended == c.pagesKept && line.find("dat=" + Hex4(DAT_IMAGEMEMXFER)) != std::string::npos)
                    ++strips;
            }
            return strips;
        };
        // The user asks to stop once the page has sent two strips.
        const std::function<void()> user = [&] {
            if (stripsOfTheCutPage() >= 2) RequestScanStop();
        };
        g_scanMode = SCAN_APPEND;
        RunScan(app.get(), &processing, nullptr, user);
        EXPECT_EQ(stripsOfTheCutPage(), 2u) << "the stop was not read at the next strip";
        EXPECT_EQ(Listing().size(), c.pagesKept);
        EXPECT_EQ(Announced().size() - announcedBefore, c.pagesKept);
        const ScanOutcome outcome = LastScanOutcome();
        EXPECT_TRUE(outcome.stopped);
        EXPECT_EQ(outcome.failure, ScanFailure::None);
        EXPECT_EQ(ScanOutcomeText(outcome), L"扫描已停止, 已保存 " + std::to_wstring(c.pagesKept) + L" 张");
        const auto calls = Calls(c.name);
        EXPECT_FALSE(Matching(calls, {"msg=" + Hex4(MSG_ENDXFER), "rc=0"}).empty());
        EXPECT_FALSE(Matching(calls, {"msg=" + Hex4(MSG_RESET), "rc=0"}).empty()) << "the source was not told to stop";
        EXPECT_EQ(app->m_DSMState, 4);
    }
}

// A memory page cut after its file was made (the source cancels it after
// its first strip, it ends with a strip never sent, or the user stops it
// between strips) leaves no descriptor open: after runs of such pages the
// process holds as many as before. (Each cut page kept its file open until
// the program ended.)
TEST_F(TransferFaults, ACutMemoryPageLeavesNoDescriptorOpen) {
    const auto openDescriptors = [] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            (void)e;
            ++n;
        }
        return n;
    };
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        bool userStops;
    };
    const Case cases[] = {
        {"cancelled_after_its_first_strip", {"pages=3", "cancel_page=2", "mem_rows=4"}, false},
        {"a_strip_never_sent", {"pages=2", "mem_strips=skip_second", "mem_rows=4"}, false},
        {"stopped_by_the_user", {"pages=3", "mem_rows=4"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFor(c.ini, c.name, TWSX_MEMORY, TWPT_GRAY);
        const std::size_t before = openDescriptors();
        const auto strips = [&] { return Matching(Calls(c.name), {"dat=" + Hex4(DAT_IMAGEMEMXFER)}).size(); };
        for (int run = 0; run < 4; ++run) {
            // The user stops once the run's first page has sent two strips.
            const std::size_t stripsBefore = strips();
            const std::function<void()> user = [&] {
                if (c.userStops && strips() >= stripsBefore + 2) RequestScanStop();
            };
            g_scanMode = SCAN_APPEND;
            RunScan(app.get(), &processing, nullptr, user);
            EXPECT_NE(ScanOutcomeText(LastScanOutcome()), L"") << "no page was cut";
        }
        EXPECT_EQ(openDescriptors(), before) << "descriptors were left open by the cut pages";
        EXPECT_EQ(app->m_DSMState, 4);
    }
}

}  // namespace
