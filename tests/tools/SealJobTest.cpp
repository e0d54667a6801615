#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/core/OutputRule.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "support/ImageFiles.h"
#include "support/Planted.h"
#include "support/RenameSeams.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"
#include "tools/SealJob.h"

namespace {

TEST(SealNames, PageNumbers) {
    struct Case {
        const wchar_t* name;
        int page;
    };
    const Case cases[] = {
        {L"A-B-03-7-12.jpg", 12}, {L"X-0.tif", 0},     {L"X-1.jpg", 1},    {L"notes.png", -1},
        {L"X-abc.jpg", 0},        {L"X-.jpg", -1},     {L"X-5", -1},       {L"a.b-7", 7},
        {L"X- 42.png", 42},       {L"X--3.jpg", 3},   {L"X-007x.jpg", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(ParsePageNumber(c.name), c.page) << ToUtf8(c.name);
}

TEST(SealNames, ArchiveNumbers) {
    struct Case {
        const wchar_t* name;
        const wchar_t* prefix;
        int volume, serial;
    };
    const Case cases[] = {
        {L"A-B-12-3", L"A-B", 12, 3},
        {L"全宗-项目-05-17", L"全宗-项目", 5, 17},
        {L"2023", L"2023", 2023, 2023},  // no '-': the leading integer twice
        {L"box", L"box", 0, 0},
        {L"X-5", L"X-5", 0, 5},          // one '-': the volume's text runs to the start
        {L"-4", L"-4", 0, 4},
    };
    for (const auto& c : cases) {
        std::wstring prefix;
        std::int32_t volume = -1;
        std::int32_t serial = -1;
        ParseArchiveNumber(c.name, prefix, volume, serial);
        EXPECT_EQ(prefix, c.prefix) << ToUtf8(c.name);
        EXPECT_EQ(volume, c.volume) << ToUtf8(c.name);
        EXPECT_EQ(serial, c.serial) << ToUtf8(c.name);
    }
}

TEST(SealNames, OutputPathsOnWholeComponents) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* root;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"/scan/box1", L"/scan/box1", L"box1"},
        {L"/scan/box1/a/b", L"/scan/box1", L"box1/a/b"},
        {L"/scan/box1/a", L"/scan/box1/", L"box1/a"},
        {L"/scan/box10/a", L"/scan/box1", L""},  // not below the root
        {L"/other/scan/box1", L"/scan/box1", L""},
        {L"", L"/scan/box1", L""},
        {L"/scan/box1", L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(MapToOutputPath(c.folder, c.root, L"box1"), c.expected) << ToUtf8(c.folder);
}

TEST(SealJobChecks, AnOutputThatWouldWriteIntoTheSourceIsRefused) {
    testdata::TempDir dir;
    const std::wstring base = dir.wpath();
    const std::wstring source = base + L"/scans/box1";
    std::filesystem::create_directories(ToUtf8(source + L"/sub"));
    std::filesystem::create_directories(ToUtf8(base + L"/out"));
    std::filesystem::create_directories(ToUtf8(base + L"/done/box1"));
    std::filesystem::create_directories(ToUtf8(base + L"/notes"));
    ASSERT_TRUE(files::WriteAllAtomic(base + L"/notes/box1", "mine", 4));
    std::filesystem::create_directory_symlink(ToUtf8(base + L"/scans"), ToUtf8(base + L"/link"));
    struct Case {
        std::wstring source, output;
        SealJobCheck check;
    };
    const Case cases[] = {
        {L"", base + L"/out", SealJobCheck::kNoSource},
        {source, L"", SealJobCheck::kNoOutput},
        {source, base + L"/out", SealJobCheck::kOk},
        {source, base, SealJobCheck::kOk},                         // base/box1 is another folder
        {source, base + L"/scans", SealJobCheck::kOutputInSource},  // the mirror would be the source itself
        {source, base + L"/link", SealJobCheck::kOutputInSource},   // the same, through a link
        {source, source, SealJobCheck::kOutputInSource},
        {source, source + L"/sub", SealJobCheck::kOutputInSource},
        {source + L"/sub", source, SealJobCheck::kOutputInSource},  // the mirror of sub would lie in the source
        {source, base + L"/done", SealJobCheck::kMirrorExists},     // done/box1: an earlier job's, or the user's
        {source, base + L"/notes", SealJobCheck::kMirrorExists},    // a file of that name
    };
    for (const auto& c : cases) {
        SealJobSettings s;
        s.source = c.source;
        s.output = c.output;
        EXPECT_EQ(CheckSealJob(s), c.check) << ToUtf8(c.source) << " -> " << ToUtf8(c.output);
    }
    EXPECT_EQ(SealJobCheckMessage(SealJobCheck::kNoSource), L"请选择要处理的图片所在文件夹.");
    EXPECT_EQ(SealJobCheckMessage(SealJobCheck::kNoOutput), L"请选择要保存到的文件夹.");
    SealJobSettings taken;
    taken.source = source;
    taken.output = base + L"/done";
    EXPECT_EQ(SealMirrorFolder(taken), base + L"/done/box1");
    EXPECT_EQ(ToUtf8(SealJobCheckMessage(SealJobCheck::kMirrorExists, SealMirrorFolder(taken))),
              ToUtf8(L"保存到的目录下面已存在同名的文件夹 " + base + L"/done/box1."));
}

// Records which page it stamped and paints nothing (the pages stay as they are).
class NullDrawer final : public ISealDrawer {
public:
    bool Draw(BYTE*, const SealLayout&, const SealSettings&, const SealTexts& t) override {
        archives.push_back(t.values[0] + L"|" + t.values[1]);
        return true;
    }
    std::vector<std::wstring> archives;
};

class SealJobTest : public ::testing::Test {
protected:
    void Page(const std::string& relative) {
        const std::string path = dir.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const testimg::Picture p = testimg::Pattern(40, 30, 3, static_cast<unsigned>(relative.size()));
        const std::string ext = std::filesystem::path(path).extension().string();
        if (ext == ".png")
            ASSERT_TRUE(testimg::WritePng(path, p, 2, 8));
        else if (ext == ".tif")
            ASSERT_TRUE(testimg::WriteTiff(path, {testimg::TiffPage(p, 8, 2, 5)}));
        else
            ASSERT_TRUE(testimg::WriteJpeg(path, p, 90, 300));
    }
    // Runs a job over dir/src into dir/out; returns the stamped files below
    // src. `failed` receives the files that could not be written (none is
    // expected when it is not given).
    std::vector<std::string> Run(bool includeSubfolders, NullDrawer& drawer, int* total = nullptr,
                                 std::vector<std::string>* failed = nullptr) {
        SealJobSettings s;
        s.source = dir.wfile(L"src");
        s.output = dir.wfile(L"out");
        s.includeSubfolders = includeSubfolders;
        CSealJob job(s);
        EXPECT_TRUE(job.Prepare());
        if (total) *total = job.Total();
        int calls = 0;
        std::atomic<bool> stop{false};
        job.RunSealJob(drawer, [&] { ++calls; }, stop);
        EXPECT_EQ(calls, job.Total());
        EXPECT_EQ(job.Done(), job.Total());
        if (failed) {
            for (const auto& p : job.Failed()) failed->push_back(ToUtf8(p).substr(dir.file("src/").size()));
        } else {
            EXPECT_TRUE(job.Failed().empty());
        }
        std::vector<std::string> stamped;
        for (const auto& p : job.Stamped()) stamped.push_back(ToUtf8(p).substr(dir.file("src/").size()));
        return stamped;
    }
    bool SameBytes(const std::string& relativeIn, const std::string& relativeOut) {
        return testdata::ReadFileText(FromUtf8(dir.file(relativeIn))) ==
               testdata::ReadFileText(FromUtf8(dir.file(relativeOut)));
    }
    testdata::TempDir dir;
};

TEST_F(SealJobTest, TheSmallestPageNumberOfEachFolderIsStampedAndTheRestCopied) {
    Page("src/X-1.jpg");
    Page("src/X-0.tif");
    Page("src/notes.png");
    Page("src/A-B-12-3/A-B-12-3-2.jpg");
    Page("src/A-B-12-3/A-B-12-3-1.png");
    Page("src/A-B-12-3/A-B-12-3-01.jpg");  // the same page number later in the listing
    Page("src/plain/one.jpg");             // no page numbers: nothing stamped
    Page("src/plain/two.png");
    Page("src/abc/X-1.jpg");
    Page("src/abc/X-abc.jpg");  // page 0
    NullDrawer drawer;
    int total = 0;
    const auto stamped = Run(true, drawer, &total);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(stamped, (std::vector<std::string>{"X-0.tif", "A-B-12-3/A-B-12-3-01.jpg", "abc/X-abc.jpg"}));
    EXPECT_EQ(drawer.archives, (std::vector<std::wstring>{L"src-000|0", L"A-B-012|3", L"abc-000|0"}));
    for (const char* copied : {"X-1.jpg", "notes.png", "A-B-12-3/A-B-12-3-2.jpg", "A-B-12-3/A-B-12-3-1.png",
                               "plain/one.jpg", "plain/two.png", "abc/X-1.jpg"})
        EXPECT_TRUE(SameBytes(std::string("src/") + copied, std::string("out/src/") + copied)) << copied;
    for (const char* written : {"X-0.tif", "A-B-12-3/A-B-12-3-01.jpg", "abc/X-abc.jpg"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("out/src/") + written))) << written;
}

TEST_F(SealJobTest, WithoutSubFoldersOnlyTheSourcesOwnPagesGoIntoAFolderNamedLikeIt) {
    Page("src/X-2.jpg");
    Page("src/X-3.jpg");
    Page("src/sub/X-1.jpg");
    NullDrawer drawer;
    int total = 0;
    EXPECT_EQ(Run(false, drawer, &total), std::vector<std::string>{"X-2.jpg"});
    EXPECT_EQ(total, 2);
    EXPECT_TRUE(SameBytes("src/X-3.jpg", "out/src/X-3.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/src/sub")));
}

// The mirror did not exist when the job was checked; files that stand there
// by the time a page is copied or stamped (put there meanwhile) are kept,
// and those pages are listed as failed.
TEST_F(SealJobTest, FilesFoundInTheMirrorAreKeptAndTheirPagesListedAsFailed) {
    Page("src/X-1.jpg");      // stamped
    Page("src/X-2.jpg");      // copied
    Page("src/notes.png");    // copied
    Page("src/sub/X-0.tif");  // stamped
    Page("src/sub/X-5.jpg");  // copied
    const std::vector<std::string> standing{"X-1.jpg", "notes.png", "sub/X-0.tif"};
    std::filesystem::create_directories(dir.file("out/src/sub"));
    for (const auto& rel : standing)
        ASSERT_TRUE(files::WriteAllAtomic(FromUtf8(dir.file("out/src/" + rel)), "mine", 4));
    NullDrawer drawer;
    std::vector<std::string> failed;
    const auto stamped = Run(true, drawer, nullptr, &failed);
    EXPECT_TRUE(stamped.empty()) << stamped.front();
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"X-1.jpg", "notes.png", "sub/X-0.tif"}));
    for (const auto& rel : standing)
        EXPECT_TRUE(testdata::ReadFileText(FromUtf8(dir.file("out/src/" + rel))) == "mine") << rel << " was replaced";
    EXPECT_TRUE(SameBytes("src/X-2.jpg", "out/src/X-2.jpg"));
    EXPECT_TRUE(SameBytes("src/sub/X-5.jpg", "out/src/sub/X-5.jpg"));
    // Nothing was left beside them (temporary files, page folders).
    for (const char* folder : {"out/src", "out/src/sub"}) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.file(folder)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, std::string(folder) == "out/src"
                             ? (std::vector<std::string>{"X-1.jpg", "X-2.jpg", "notes.png", "sub"})
                             : (std::vector<std::string>{"X-0.tif", "X-5.jpg"}));
    }
}

// The results of an earlier batch run into the source folders lie in
// marked folders of the archive: they are no archive pages, neither stamped
// nor copied; the folder chosen is handled even when it carries the marker.
TEST_F(SealJobTest, ResultFoldersOfBatchRunsAreNoArchivePages) {
    Page("src/X-1.jpg");
    Page("src/A-B-12-3/A-B-12-3-1.jpg");
    Page("src/A-B-12-3/A-B-12-3/A-B-12-3-1.jpg");  // the result of the page above
    Page("src/A-B-12-3/A-B-12-3/more/X-2.jpg");
    ASSERT_TRUE(MarkResultsFolder(dir.wfile(L"src/A-B-12-3/A-B-12-3"), dir.wfile(L"src/A-B-12-3")));
    ASSERT_TRUE(MarkResultsFolder(dir.wfile(L"src"), L"/elsewhere/src"));
    NullDrawer drawer;
    int total = 0;
    EXPECT_EQ(Run(true, drawer, &total), (std::vector<std::string>{"X-1.jpg", "A-B-12-3/A-B-12-3-1.jpg"}));
    EXPECT_EQ(total, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/src/A-B-12-3/A-B-12-3")));
}

// The job checks that nothing stands where a page goes (MayReplace) and then
// puts the page in place only where nothing stands (KeepsEveryFile: the
// no-replace rename). A file that appears between the two, while a page is
// stamped, assembled or copied, stays too, and the page is listed as failed;
// also on a file system without the no-replace rename, whose rename looks
// first. Putting stamped pages in place by a plain rename, after the check
// alone, replaced such files and passed every test.
TEST_F(SealJobTest, AFileThatAppearsWhileAPageIsWrittenStays) {
    Page("src/X-1.jpg");      // stamped
    Page("src/X-2.jpg");      // copied
    Page("src/sub/X-0.tif");  // stamped, a TIFF assembled from its pages
    Page("src/sub/X-5.png");  // copied, nothing appears there
    const std::vector<std::string> appearing{"X-1.jpg", "X-2.jpg", "sub/X-0.tif"};
    for (const bool supported : {true, false}) {
        SCOPED_TRACE(supported ? "renameat2" : "without RENAME_NOREPLACE");
        const testdata::WithoutNoReplaceRename without(!supported);
        const std::wstring out = dir.wfile(supported ? L"out" : L"out2");
        const testdata::AppearsBeforeRename appears(
            [&](const std::wstring& to) {
                for (const auto& rel : appearing)
                    if (to == PathJoin(out, L"src", FromUtf8(rel))) return true;
                return false;
            },
            "mine");
        SealJobSettings s;
        s.source = dir.wfile(L"src");
        s.output = out;
        ASSERT_EQ(CheckSealJob(s), SealJobCheck::kOk);
        CSealJob job(s);
        ASSERT_TRUE(job.Prepare());
        NullDrawer drawer;
        std::atomic<bool> stop{false};
        job.RunSealJob(drawer, nullptr, stop);
        EXPECT_EQ(appears.Count(), 3);
        EXPECT_EQ(drawer.archives.size(), 2u) << "both pages were stamped";
        std::vector<std::string> failed;
        for (const auto& p : job.Failed()) failed.push_back(ToUtf8(p).substr(dir.file("src/").size()));
        std::sort(failed.begin(), failed.end());
        EXPECT_EQ(failed, (std::vector<std::string>{"X-1.jpg", "X-2.jpg", "sub/X-0.tif"}));
        for (const auto& rel : appearing)
            EXPECT_TRUE(testdata::ReadFileText(PathJoin(out, L"src", FromUtf8(rel))) == "mine") << rel << " was replaced";
        EXPECT_TRUE(SameBytes("src/sub/X-5.png", std::string(supported ? "out" : "out2") + "/src/sub/X-5.png"));
        // Nothing was left beside them (temporary files, page folders).
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(ToUtf8(out)))
            names.push_back(e.path().string().substr(ToUtf8(out).size() + 1));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"src", "src/X-1.jpg", "src/X-2.jpg", "src/sub", "src/sub/X-0.tif",
                                                   "src/sub/X-5.png"}));
    }
}

// The source folder typed with a separator or "." at its end, doubled
// separators, "." or ".." inside, or relative to the working folder: the
// mirror is output/src whatever the spelling. With src/ or src/. the mirror
// was taken from an empty or "." name: the job was refused naming the output
// folder itself, or wrote straight into it.
TEST_F(SealJobTest, TheMirrorIsNamedAfterTheSourceHoweverItIsTyped) {
    Page("src/X-1.jpg");
    Page("src/sub/X-2.jpg");
    Page("src/sub/X-3.jpg");
    const testdata::WorkingFolder working(dir.path());
    ASSERT_TRUE(working.Entered());
    const std::wstring src = dir.wfile(L"src");
    const std::wstring spellings[] = {src + L"/",       src + L"/.",          src + L"//./",
                                      dir.wfile(L"./src"), src + L"/sub/..", L"src/.",
                                      L"./src/"};
    int n = 0;
    for (const std::wstring& spelling : spellings) {
        SCOPED_TRACE(ToUtf8(spelling));
        const std::wstring out = dir.wfile(L"out" + std::to_wstring(++n));
        ASSERT_TRUE(std::filesystem::create_directory(ToUtf8(out)));
        SealJobSettings s;
        s.source = spelling;
        s.output = out;
        EXPECT_EQ(ToUtf8(SealMirrorFolder(s)), ToUtf8(out + L"/src"));
        ASSERT_EQ(CheckSealJob(s), SealJobCheck::kOk) << ToUtf8(SealJobCheckMessage(CheckSealJob(s), SealMirrorFolder(s)));
        CSealJob job(s);
        ASSERT_TRUE(job.Prepare());
        NullDrawer drawer;
        std::atomic<bool> stop{false};
        job.RunSealJob(drawer, nullptr, stop);
        EXPECT_TRUE(job.Failed().empty());
        EXPECT_EQ(job.Stamped().size(), 2u);
        EXPECT_EQ(drawer.archives, (std::vector<std::wstring>{L"src-000|0", L"sub-000|0"}));
        std::vector<std::string> written;
        for (const auto& e : std::filesystem::recursive_directory_iterator(ToUtf8(out)))
            if (e.is_regular_file()) written.push_back(e.path().string().substr(ToUtf8(out).size() + 1));
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, (std::vector<std::string>{"src/X-1.jpg", "src/sub/X-2.jpg", "src/sub/X-3.jpg"}));
        EXPECT_TRUE(SameBytes("src/sub/X-3.jpg", ToUtf8(L"out" + std::to_wstring(n) + L"/src/sub/X-3.jpg")));
        // Run again, the mirror is refused by its own name.
        EXPECT_EQ(CheckSealJob(s), SealJobCheck::kMirrorExists);
        EXPECT_EQ(ToUtf8(SealJobCheckMessage(CheckSealJob(s), SealMirrorFolder(s))),
                  ToUtf8(L"保存到的目录下面已存在同名的文件夹 " + out + L"/src."));
    }
}

TEST_F(SealJobTest, AStopEndsTheJobBeforeTheNextFile) {
    for (int i = 1; i <= 5; ++i) Page("src/X-" + std::to_string(i) + ".jpg");
    SealJobSettings s;
    s.source = dir.wfile(L"src");
    s.output = dir.wfile(L"out");
    CSealJob job(s);
    ASSERT_TRUE(job.Prepare());
    std::atomic<bool> stop{false};
    NullDrawer drawer;
    job.RunSealJob(drawer, [&] { stop = job.Done() == 2; }, stop);
    EXPECT_EQ(job.Done(), 2);
}

}  // namespace

namespace {

// Links and FIFOs put at the next temporary names of the mirror (a folder
// shared with others): the stamped page and the copies write through none,
// truncate none, wait on none, and are put in place. When every name a
// write may try is taken, that file (the first of the folder, a copy) is
// listed as failed and the others are written.
TEST_F(SealJobTest, NothingPlantedAtTheNextTemporaryNamesIsWrittenThroughOrWaitedOn) {
    const std::wstring victim = dir.wfile(L"outside.txt");
    ASSERT_TRUE(files::WriteAllAtomic(victim, "keep", 4));
    Page("src/X-0.tif");    // stamped
    Page("src/X-1.jpg");    // copied
    Page("src/notes.png");  // copied, the first of the folder
    const std::wstring mirror = dir.wfile(L"out/src");
    for (const testdata::Planting& planting : testdata::Plantings()) {
        SCOPED_TRACE(planting.Label());
        std::filesystem::create_directories(ToUtf8(mirror));
        NullDrawer drawer;
        std::vector<std::string> failed, stamped;
        {
            const testdata::PlantedAtTemporaryNames planted(mirror, planting.kind, victim, planting.Count(3),
                                                            planting.Stride());
            ASSERT_EQ(planted.PlantError(), "");
            stamped = Run(false, drawer, nullptr, &failed);
            EXPECT_EQ(planted.Changes(), "");
            for (const char* name : {"X-0.tif", "X-1.jpg", "notes.png"})
                EXPECT_FALSE(planted.IsPlanted(PathJoin(mirror, FromUtf8(name)))) << name;
        }
        EXPECT_EQ(stamped, std::vector<std::string>{"X-0.tif"});
        EXPECT_EQ(failed, planting.everyName ? std::vector<std::string>{"notes.png"} : std::vector<std::string>{});
        EXPECT_TRUE(files::IsPlainFile(PathJoin(mirror, L"X-0.tif")));
        EXPECT_TRUE(SameBytes("src/X-1.jpg", "out/src/X-1.jpg"));
        if (!planting.everyName) {
            EXPECT_TRUE(SameBytes("src/notes.png", "out/src/notes.png"));
        }
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(ToUtf8(mirror)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, planting.everyName ? (std::vector<std::string>{"X-0.tif", "X-1.jpg"})
                                            : (std::vector<std::string>{"X-0.tif", "X-1.jpg", "notes.png"}));
        std::filesystem::remove_all(dir.file("out"));
    }
    EXPECT_EQ(testdata::ReadFileText(victim), "keep");
}

}  // namespace
