// Saving the manual window's picture, without the window: what a save
// killed part way left in the destination's folder is removed, and nothing
// else there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "image/Raster.h"
#include "image/RasterTestUtil.h"
#include "manual/ManualSave.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "support/ImageFiles.h"
#include "support/Leftovers.h"
#include "support/Planted.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"

TEST(ManualSave, ASaveRemovesWhatAKilledSaveLeftInItsFolder) {
    testdata::TempDir dir;
    const std::string source = dir.file("page.png");
    ASSERT_TRUE(testimg::WritePng(source, testimg::Pattern(12, 10, 3, 5), 2, 8));
    const std::wstring folder = dir.wfile(L"saved");
    ASSERT_TRUE(files::CreateDirectory(folder));
    const int ended = testdata::EndedProcessId();
    ASSERT_GT(ended, 0);
    const std::wstring killed = PathJoin(folder, testdata::TemporaryNameOf(ended));
    const std::wstring running = PathJoin(folder, testdata::TemporaryNameOf(static_cast<int>(::getpid())));
    const std::wstring users = PathJoin(folder, L".tsv-draft.tmp");
    for (const auto& path : {killed, running, users}) ASSERT_TRUE(files::WriteAllAtomic(path, "left", 4));

    CImageProcessor p;
    const std::wstring wsource = FromUtf8(source);
    ASSERT_TRUE(p.ReadFileBytes(wsource.c_str()));
    ASSERT_TRUE(p.LoadImageFile(wsource.c_str(), 1));
    const OwnedImage24 picture = OwnedImage24::CopyOf(p.colourImage.get(), p.width, p.height);
    ASSERT_FALSE(picture.Empty());
    const std::wstring destination = PathJoin(folder, L"page.png");
    ASSERT_TRUE(SaveManualPicture(p, picture, wsource, destination));
    EXPECT_EQ(testimg::ReadPng(ToUtf8(destination)).width, 12);
    EXPECT_FALSE(files::Exists(killed));
    EXPECT_EQ(testdata::ReadFileText(running), "left");
    EXPECT_EQ(testdata::ReadFileText(users), "left");
}

namespace {

// Loads `source` as the manual window does and saves its picture (the page
// as loaded, its 24-bit form) to `destination`.
::testing::AssertionResult LoadAndSave(const std::wstring& source, const std::wstring& destination) {
    CImageProcessor p;
    if (!p.ReadFileBytes(source.c_str()) || !p.LoadImageFile(source.c_str(), 1))
        return ::testing::AssertionFailure() << "cannot load " << ToUtf8(source);
    OwnedImage24 picture;
    picture.bits.reset(p.GetResultBits(&picture.width, &picture.height));
    if (picture.Empty()) return ::testing::AssertionFailure() << "no picture";
    std::wstring reason;
    if (!SaveManualPicture(p, picture, source, destination, &reason))
        return ::testing::AssertionFailure() << "the save failed: " << ToUtf8(reason);
    return ::testing::AssertionSuccess();
}

}  // namespace

// Pages their orientation turns a quarter are saved with the resolution as
// seen (stored 300 dpi across and 200 down: 200 across and 300 down), the
// edited page and the pages a multi-page file keeps alike.
TEST(ManualSave, TurnedPagesAreSavedWithTheirResolutionAsSeen) {
    testdata::TempDir dir;
    auto page = [](int channels, int orientation, unsigned seed) {
        testimg::TiffPage p(testimg::Pattern(30, 20, channels, seed), 8, channels == 3 ? 2 : 1, 5);
        p.dpi = 300;
        p.dpiY = 200;
        p.orientation = orientation;
        return p;
    };
    const std::string single = dir.file("single.tif"), multi = dir.file("multi.tif");
    ASSERT_TRUE(testimg::WriteTiff(single, {page(3, 6, 1)}));
    ASSERT_TRUE(testimg::WriteTiff(multi, {page(1, 6, 2), page(3, 8, 3), page(1, 3, 4)}));

    ASSERT_TRUE(LoadAndSave(FromUtf8(single), dir.wfile(L"single-saved.tif")));
    const auto one = testimg::ReadTiff(dir.file("single-saved.tif"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].width, 20);
    EXPECT_FLOAT_EQ(one[0].xResolution, 200.0f);
    EXPECT_FLOAT_EQ(one[0].yResolution, 300.0f);

    ASSERT_TRUE(LoadAndSave(FromUtf8(multi), dir.wfile(L"multi-saved.tif")));
    const auto pages = testimg::ReadTiff(dir.file("multi-saved.tif"));
    ASSERT_EQ(pages.size(), 3u);
    const int across[] = {200, 200, 300}, down[] = {300, 300, 200};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(pages[i].width, across[i] == 200 ? 20 : 30);
        EXPECT_FLOAT_EQ(pages[i].xResolution, float(across[i]));
        EXPECT_FLOAT_EQ(pages[i].yResolution, float(down[i]));
    }
}

// A multi-page TIFF whose pages carry alpha (colour and grey, unassociated,
// as most programs write them) is saved well formed: libtiff's tiffinfo
// reads every page without a warning, and each kept page reads back with
// the pixels and alpha it had.
TEST(ManualSave, PagesWithAlphaAreKeptWellFormed) {
    testdata::TempDir dir;
    std::vector<testimg::TiffPage> layout = {
        {testimg::Pattern(24, 16, 4, 11), 8, 2, 5},
        {testimg::Pattern(24, 16, 4, 12), 8, 2, 5},
        {testimg::Pattern(20, 18, 2, 13), 8, 1, 5},
        {testimg::Pattern(20, 18, 2, 14), 8, 1, 1},
    };
    const std::string source = dir.file("alpha.tif");
    ASSERT_TRUE(testimg::WriteTiff(source, layout));
    ASSERT_TRUE(testimg::Tiffinfo(source).clean) << testimg::Tiffinfo(source).output;

    const std::wstring saved = dir.wfile(L"saved.tif");
    ASSERT_TRUE(LoadAndSave(FromUtf8(source), saved));
    const testimg::TiffinfoReport info = testimg::Tiffinfo(ToUtf8(saved));
    EXPECT_TRUE(info.clean) << info.output;
    // The kept pages: colour as libtiff's reader gave it (premultiplied),
    // grey as its file said.
    EXPECT_EQ(info.extraSamples, (std::vector<std::string>{"1<assoc-alpha>", "1<unassoc-alpha>", "1<unassoc-alpha>"}))
        << info.output;
    for (int page = 1; page < int(layout.size()); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        CRaster before, after;
        before.SelectFrame(page);
        after.SelectFrame(page);
        ASSERT_TRUE(before.Load(FromUtf8(source), RASTER_FORMAT_TIF)) << before.GetLastError();
        ASSERT_TRUE(after.Load(saved, RASTER_FORMAT_TIF)) << after.GetLastError();
        ASSERT_TRUE(after.HasAlphaPlane());
        EXPECT_TRUE(imgtest::SamePicture(after, before, 0, true));
    }
}

// Links and FIFOs put at the next temporary names of the folder a manual
// save writes into (a folder shared with others): the save over a one-page
// PNG and over a two-page TIFF writes through none, truncates none, waits on
// none, and puts its own file in place, the TIFF's second page kept. When
// every name it may try is taken, the save fails and the file stays as it
// was.
TEST(ManualSave, NothingPlantedAtTheNextTemporaryNamesIsWrittenThroughOrWaitedOn) {
    const testdata::SharedFolder shared;
    const std::wstring& folder = shared.folder;
    const std::wstring& victim = shared.victim;
    struct Source {
        const wchar_t* name;
        int pages;
    };
    const Source sources[] = {{L"page.png", 1}, {L"two.tif", 2}};
    for (const auto kind : {testdata::PlantKind::SymLink, testdata::PlantKind::HardLink, testdata::PlantKind::Fifo}) {
        for (const bool everyName : {false, true}) {
            for (const Source& s : sources) {
                SCOPED_TRACE(std::string(testdata::PlantKindName(kind)) + (everyName ? ", every name, " : ", ") +
                             ToUtf8(s.name));
                const std::wstring path = PathJoin(folder, s.name);
                if (s.pages == 1) {
                    ASSERT_TRUE(testimg::WritePng(ToUtf8(path), testimg::Pattern(12, 10, 3, 5), 2, 8));
                } else {
                    const testimg::TiffPage page(testimg::Pattern(14, 9, 1, 6), 8, 1, 1);
                    ASSERT_TRUE(testimg::WriteTiff(ToUtf8(path), {page, page}));
                }
                const std::string before = testdata::ReadFileText(path);
                ::testing::AssertionResult saved = ::testing::AssertionSuccess();
                {
                    const testdata::PlantedAtTemporaryNames planted(folder, kind, victim, everyName ? 16 : 8,
                                                                    everyName ? 1 : 2);
                    ASSERT_EQ(planted.PlantError(), "");
                    saved = LoadAndSave(path, path);
                    EXPECT_EQ(planted.Changes(), "");
                    EXPECT_FALSE(planted.IsPlanted(path)) << "what was planted was put in place";
                }
                if (everyName) {
                    EXPECT_FALSE(saved);
                    EXPECT_TRUE(testdata::ReadFileText(path) == before) << "the file changed";
                } else {
                    EXPECT_TRUE(saved);
                    EXPECT_TRUE(files::IsPlainFile(path));
                    if (s.pages == 1) {
                        EXPECT_EQ(testimg::ReadPng(ToUtf8(path)).width, 12);
                    } else {
                        EXPECT_EQ(testimg::ReadTiff(ToUtf8(path)).size(), 2u);
                    }
                }
                files::Remove(path);
                std::vector<files::DirEntry> left;
                ASSERT_TRUE(files::ListDirectory(folder, left));
                for (const auto& e : left) ADD_FAILURE() << ToUtf8(e.name) << " was left";
            }
        }
    }
    EXPECT_EQ(testdata::ReadFileText(victim), "keep");
}
