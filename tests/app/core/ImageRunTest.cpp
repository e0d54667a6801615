// Whole runs through the batch engine with the program's image processor.
#include "EngineHarness.h"
#include "HeldImageProcessor.h"

#include <unistd.h>

#include "app/core/ImageProcessorRun.h"
#include "app/core/OutputRule.h"
#include "support/BatchTree.h"
#include "support/ImageFiles.h"
#include "support/Planted.h"

#include <unistd.h>

using namespace enginetest;

namespace {

class ImageRun : public EngineFixture {
protected:
    ImageRun() {
        engine->SetProcessorFactory(MakeImageProcessorRun);
        EXPECT_TRUE(testdata::WriteBatchTree(ToUtf8(src())));
        // A step whose effect shows in every output: the resolution.
        window.choices.deskew = false;
        window.choices.background = false;
        ProcessSetting::dpi.on = 1;
        ProcessSetting::dpi.dst = 200;
    }
    void ExpectFinished(int done, int failed) {
        const std::wstring expected = L"**********处理完成,总共处理了 " + std::to_wstring(done) + L" 张, 其中失败" +
                                      std::to_wstring(failed) + L"张";
        EXPECT_EQ(window.LastProgress().rfind(expected, 0), 0u) << ToUtf8(window.LastProgress());
    }
    std::string FailedListOf(const std::wstring& folder) {
        const auto lists = FailedLists(folder);
        return lists.size() == 1 ? Read(lists[0]) : "<" + std::to_string(lists.size()) + " lists>";
    }
};

}  // namespace

TEST_F(ImageRun, ResultsIntoTheSourceFolders) {
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    ExpectFinished(5, 1);
    const std::string root = ToUtf8(src());
    const auto problems = testdata::BatchTreeOutputProblems(
        testdata::BatchTreeQueueSourceLayout(),
        [&](const std::string& rel) {
            const auto slash = rel.rfind('/');
            const std::string folder = slash == std::string::npos ? root : root + "/" + rel.substr(0, slash);
            const std::string name = folder.substr(folder.rfind('/') + 1);
            return folder + "/" + name + "/" + rel.substr(slash == std::string::npos ? 0 : slash + 1);
        },
        200);
    for (const auto& p : problems) ADD_FAILURE() << p;
    EXPECT_EQ(FailedListOf(src()), root + "/bad.jpg" + testdata::kBatchTreeBadFileLineEnd);
    EXPECT_EQ(log.alive.load(), 0);
}

TEST_F(ImageRun, ResultsIntoANewFolderWithAndWithoutSubfolders) {
    struct Case {
        bool includeSub;
        std::vector<std::string> taken;
    };
    const Case cases[] = {{true, testdata::BatchTreeQueueNewFolder()}, {false, {"a.jpg", "B.PNG", "bad.jpg"}}};
    for (const auto& c : cases) {
        testdata::TempDir out;
        window.choices.newFolder = true;
        window.choices.destinationText = out.wpath();
        window.choices.includeSubfolders = c.includeSub;
        engine->SetSaveToNewFolder(true);
        engine->SetDestinationFolder(out.wpath());
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle(60000));
        ExpectFinished(static_cast<int>(c.taken.size()), 1);
        const auto problems = testdata::BatchTreeOutputProblems(
            c.taken, [&](const std::string& rel) { return out.path() + "/src/" + rel; }, 200);
        for (const auto& p : problems) ADD_FAILURE() << p << (c.includeSub ? " (sub-folders)" : "");
        EXPECT_EQ(FailedListOf(out.wpath()), ToUtf8(src()) + "/bad.jpg" + testdata::kBatchTreeBadFileLineEnd);
    }
}

TEST_F(ImageRun, ReprocessAllOffTakesOnlyFilesWithoutOutputs) {
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    ExpectFinished(5, 1);
    window.choices.reprocessAll = false;
    ASSERT_TRUE(files::Remove(Src(L"sub/sub/c.tif")));
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    // c.tif again, and bad.jpg, which never has an output.
    ExpectFinished(2, 1);
    EXPECT_EQ(testimg::ReadTiff(ToUtf8(Src(L"sub/sub/c.tif"))).size(), 3u);
}

// A multi-page TIFF cut short is a damaged file: it is listed as failed,
// with its reason, and gets no output, and its source stays as it was; a
// one-page TIFF beside it is processed as usual.
TEST_F(ImageRun, AMultiPageFileCutShortIsListedAsFailed) {
    const testimg::TiffPage page{testimg::Pattern(64, 64, 1, 5), 8, 1, 1};
    const std::string cut = ToUtf8(Src(L"cut.tif")), one = ToUtf8(Src(L"one.tif"));
    ASSERT_TRUE(testimg::WriteTiff(cut, {page, page, page}));
    ASSERT_TRUE(testimg::TruncateFile(cut, 0.6));
    ASSERT_TRUE(testimg::WriteTiff(one, {page}));
    const std::string cutBytes = Read(Src(L"cut.tif"));
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    ExpectFinished(7, 2);
    const std::string root = ToUtf8(src());
    const std::string list = FailedListOf(src());
    EXPECT_NE(list.find(root + "/cut.tif\t文件不完整\r\n"), std::string::npos) << list;
    EXPECT_NE(list.find(root + "/bad.jpg" + testdata::kBatchTreeBadFileLineEnd), std::string::npos) << list;
    EXPECT_FALSE(files::Exists(Src(L"src/cut.tif")));
    EXPECT_EQ(testimg::ReadTiff(ToUtf8(Src(L"src/one.tif"))).size(), 1u);
    EXPECT_EQ(Read(Src(L"cut.tif")), cutBytes);
}

// Every file that does not decode is listed with its reason after a tab: a
// JPEG cut short, a text file named .jpg (the tree's bad.jpg), an empty PNG,
// a text file named .tif, a PNG whose data is damaged.
TEST_F(ImageRun, AFileThatDoesNotDecodeIsListedWithItsReason) {
    const testimg::Picture picture = testimg::Pattern(64, 48, 3, 6);
    const std::string cut = ToUtf8(Src(L"cut.jpg")), damaged = ToUtf8(Src(L"damaged.png"));
    ASSERT_TRUE(testimg::WriteJpeg(cut, picture, 90));
    ASSERT_TRUE(testimg::TruncateFile(cut, 0.5));
    ASSERT_TRUE(testimg::WritePng(damaged, picture, 2, 8));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(files::ReadAll(Src(L"damaged.png"), bytes));
    bytes[bytes.size() / 2] ^= 0xFF;  // inside the image data: its check sum no longer fits
    ASSERT_TRUE(files::WriteAllAtomic(Src(L"damaged.png"), bytes.data(), bytes.size()));
    ASSERT_TRUE(files::WriteAllAtomic(Src(L"empty.png"), "", 0));
    ASSERT_TRUE(files::WriteAllAtomic(Src(L"text.tif"), "a note, not a page", 18));
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    ExpectFinished(9, 5);
    const std::string root = ToUtf8(src());
    const std::string list = FailedListOf(src());
    for (const std::string& line : {root + "/cut.jpg\t文件不完整\r\n", root + "/bad.jpg\t不是JPEG图像\r\n",
                                   root + "/empty.png\t文件是空的\r\n", root + "/text.tif\t不是TIFF图像\r\n",
                                   root + "/damaged.png\t图像数据损坏\r\n"})
        EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;
}

TEST_F(ImageRun, AFullDiskGivesItsReasonInTheFailedFileList) {
    // The results of disk/sub land on a full disk; those of disk itself do
    // not. A JPEG and a PNG fail when their result is written, the pages of
    // a two-page TIFF already while it is processed. Each failed file is
    // listed with the system's reason after a tab, and the result an
    // earlier run left there stays as it was.
    const std::wstring source = tmp.wfile(L"disk");
    const std::wstring destination = tmp.wfile(L"out");
    const std::wstring full = PathJoin(destination, L"disk/sub");
    ASSERT_EQ(CreateFolderPath(PathJoin(source, L"sub")), 1);
    ASSERT_TRUE(testimg::WriteJpeg(ToUtf8(PathJoin(source, L"a.jpg")), testimg::Pattern(40, 30, 3, 1), 90, 150));
    ASSERT_TRUE(testimg::WriteJpeg(ToUtf8(PathJoin(source, L"sub/b.jpg")), testimg::Pattern(40, 30, 3, 2), 90, 150));
    ASSERT_TRUE(testimg::WritePng(ToUtf8(PathJoin(source, L"sub/c.png")), testimg::Pattern(40, 30, 3, 3), 2, 8));
    const testimg::TiffPage page{testimg::Pattern(64, 64, 1, 4), 8, 1, 1};
    ASSERT_TRUE(testimg::WriteTiff(ToUtf8(PathJoin(source, L"sub/d.tif")), {page, page}));
    ASSERT_TRUE(MarkResultsFolder(PathJoin(destination, L"disk"), files::CanonicalPath(source)));
    ASSERT_EQ(CreateFolderPath(full), 1);
    ASSERT_TRUE(files::WriteAllAtomic(PathJoin(full, L"b.jpg"), "earlier", 7));

    files::SetFullDiskFolderForTests(full);
    struct EndFullDisk {
        ~EndFullDisk() { files::SetFullDiskFolderForTests(L""); }
    } endFullDisk;
    window.choices.sourceText = source;
    window.choices.newFolder = true;
    window.choices.destinationText = destination;
    window.choices.requestedThreads = 1;  // the list in queue order
    engine->SetSaveToNewFolder(true);
    engine->SetDestinationFolder(destination);
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    ExpectFinished(4, 3);

    const std::string root = ToUtf8(source);
    EXPECT_EQ(FailedListOf(destination), root + "/sub/b.jpg\t磁盘空间不足\r\n" + root + "/sub/c.png\t磁盘空间不足\r\n" +
                                             root + "/sub/d.tif\t磁盘空间不足\r\n");
    EXPECT_TRUE(testimg::ReadJpeg(ToUtf8(PathJoin(destination, L"disk/a.jpg"))).ok);
    std::vector<files::DirEntry> left;
    ASSERT_TRUE(files::ListDirectory(full, left));
    ASSERT_EQ(left.size(), 1u) << "nothing but the earlier result: " << ToUtf8(left.back().name);
    EXPECT_EQ(Read(PathJoin(full, L"b.jpg")), "earlier");
}

// Closing the window while a file of many pages is being processed: its
// worker gives the file up between two pages, so the close does not wait for
// every page of it. The file gets no result and leaves no page files behind,
// is not listed as failed (it was never finished; a later run takes it up),
// and its source stays as it was.
TEST_F(ImageRun, ClosingDuringAFileOfManyPagesEndsItsWorkerBetweenPages) {
    const std::wstring source = tmp.wfile(L"many");
    ASSERT_EQ(CreateFolderPath(source), 1);
    std::vector<testimg::TiffPage> pages;
    for (int i = 0; i < 5000; ++i) {
        testimg::Picture g(1, 1, 1);
        g.at(0, 0) = static_cast<std::uint8_t>(i);
        pages.push_back({g, 8, 1, 1});
    }
    const std::wstring file = PathJoin(source, L"many.tif");
    ASSERT_TRUE(testimg::WriteTiff(ToUtf8(file), pages));
    const std::string bytes = Read(file);
    window.choices.sourceText = source;
    window.choices.requestedThreads = 1;
    engine->OnStartStop();
    // The worker is inside the file: its first pages are kept.
    const std::wstring pageFolder = PathJoin(source, L"many/many_tmpformultiframe");
    ASSERT_TRUE(PumpUntil([&] { return files::Exists(PathJoin(pageFolder, L"0.tif")); }, 60000));
    engine->Shutdown();
    EXPECT_EQ(engine->Pool().LiveThreads(), 0);
    EXPECT_FALSE(files::Exists(PathJoin(source, L"many/many.tif"))) << "the file was processed to its end";
    EXPECT_FALSE(files::Exists(pageFolder));
    EXPECT_EQ(Read(file), bytes);
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_TRUE(FailedLists(source).empty());
    EXPECT_EQ(engine->ProcessorsInFlight(), 0u);
    EXPECT_EQ(engine->MemoryBudget().InUse(), 0u);
}

// Results into the source folders, one worker. While box/p.jpg is being
// processed the user makes box/box, where its result would go, a link to
// the folder other (a folder of the run's pages), and puts a file named sub
// where the folder sub (with r.jpg) was. p.jpg fails, since box/box is now
// a folder of the user's pages, and r.jpg cannot be read where it was
// found. Each line of the failed-file list gives its file's reason; the
// folder other holds what it held.
TEST_F(ImageRun, FilesWhoseFoldersChangeDuringTheRunAreListedWithTheirReasons) {
    const std::wstring source = tmp.wfile(L"moving");
    const auto at = [&](const wchar_t* rel) { return PathJoin(source, rel); };
    for (const wchar_t* page : {L"a.jpg", L"box/p.jpg", L"other/q.jpg", L"sub/r.jpg"}) {
        ASSERT_EQ(CreateFolderPath(PathFolder(at(page))), 1);
        ASSERT_TRUE(testimg::WriteJpeg(ToUtf8(at(page)), testimg::Pattern(40, 30, 3, page[0]), 90, 150));
    }
    const std::string q = Read(at(L"other/q.jpg"));
    const auto gate = std::make_shared<Gate>();
    engine->SetProcessorFactory(
        [gate, held = at(L"box/p.jpg")] { return std::make_unique<HeldImageProcessor>(gate, held, Hold::kBeforeProcessing); });
    window.choices.sourceText = source;
    window.choices.requestedThreads = 1;  // the list in queue order
    engine->OnStartStop();
    ASSERT_TRUE(PumpUntil([&] { return gate->Waiting() == 1; }));
    ASSERT_FALSE(files::Exists(at(L"box/box")));
    ASSERT_EQ(::symlink("../other", ToUtf8(at(L"box/box")).c_str()), 0);
    ASSERT_TRUE(files::Rename(at(L"sub"), tmp.wfile(L"sub-away")));
    ASSERT_TRUE(files::WriteAllAtomic(at(L"sub"), "a file", 6));
    gate->Open();
    ASSERT_TRUE(RunToIdle(60000));
    ExpectFinished(4, 2);
    const std::string root = ToUtf8(source);
    EXPECT_EQ(FailedListOf(source),
              root + "/box/p.jpg\t已有同名文件\r\n" + root + "/sub/r.jpg\t无法读取文件(文件不存在)\r\n");
    EXPECT_TRUE(testimg::ReadJpeg(ToUtf8(at(L"moving/a.jpg"))).ok);
    EXPECT_TRUE(testimg::ReadJpeg(ToUtf8(at(L"other/other/q.jpg"))).ok);
    std::vector<files::DirEntry> other;
    ASSERT_TRUE(files::ListDirectory(at(L"other"), other));
    EXPECT_EQ(other.size(), 2u) << "q.jpg and its result folder";
    EXPECT_EQ(Read(at(L"other/q.jpg")), q);
    EXPECT_EQ(Read(at(L"sub")), "a file");
}

namespace {

// A source folder with a one-page JPEG and a three-page TIFF, and the
// results folder of a run into a new folder, made (and marked) beforehand.
class SharedResults : public ImageRun {
protected:
    SharedResults() {
        EXPECT_EQ(CreateFolderPath(source), 1);
        EXPECT_TRUE(testimg::WriteJpeg(ToUtf8(PathJoin(source, L"a.jpg")), testimg::Pattern(40, 30, 3, 1), 90, 150));
        const testimg::TiffPage page{testimg::Pattern(32, 24, 1, 4), 8, 1, 1};
        EXPECT_TRUE(testimg::WriteTiff(ToUtf8(PathJoin(source, L"c.tif")), {page, page, page}));
        EXPECT_TRUE(MarkResultsFolder(results, files::CanonicalPath(source)));
        EXPECT_TRUE(files::WriteAllAtomic(victim, "keep", 4));
        window.choices.sourceText = source;
        window.choices.newFolder = true;
        window.choices.destinationText = destination;
        engine->SetSaveToNewFolder(true);
        engine->SetDestinationFolder(destination);
    }
    // The results folder's entries but the marker.
    std::vector<std::wstring> Results() const {
        std::vector<files::DirEntry> entries;
        files::ListDirectory(results, entries);
        std::vector<std::wstring> names;
        for (const auto& e : entries)
            if (e.name != kResultsMarker) names.push_back(e.name);
        return names;
    }
    const std::wstring source = tmp.wfile(L"shared");
    const std::wstring destination = tmp.wfile(L"out");
    const std::wstring results = tmp.wfile(L"out/shared");
    const std::wstring victim = tmp.wfile(L"outside.txt");
};

}  // namespace

// Links and FIFOs put at the next temporary names of the results folder (a
// folder shared with others): two workers write the JPEG's result and the
// TIFF's through none, truncate none, wait on none, and put their own files
// in place. When every name the first result may try is taken (one worker,
// the JPEG first), the JPEG is listed as failed with the reason after a tab,
// and the TIFF's result is written.
TEST_F(SharedResults, NothingPlantedAtTheNextTemporaryNamesIsWrittenThroughOrWaitedOn) {
    const std::string root = ToUtf8(source);
    for (const testdata::Planting& planting : testdata::Plantings()) {
        SCOPED_TRACE(planting.Label());
        window.choices.requestedThreads = planting.everyName ? 1 : 2;
        {
            // The TIFF writes its page folder and its result there.
            const testdata::PlantedAtTemporaryNames planted(results, planting.kind, victim, planting.Count(3),
                                                            planting.Stride());
            ASSERT_EQ(planted.PlantError(), "");
            engine->OnStartStop();
            ASSERT_TRUE(RunToIdle(60000));
            EXPECT_EQ(planted.Changes(), "");
            for (const wchar_t* name : {L"a.jpg", L"c.tif"})
                EXPECT_FALSE(planted.IsPlanted(PathJoin(results, name))) << ToUtf8(name);
        }
        EXPECT_EQ(testimg::ReadTiff(ToUtf8(PathJoin(results, L"c.tif"))).size(), 3u);
        if (planting.everyName) {
            ExpectFinished(2, 1);
            EXPECT_EQ(FailedListOf(destination), root + "/a.jpg\t已有同名文件\r\n");
            EXPECT_EQ(Results(), std::vector<std::wstring>{L"c.tif"});
        } else {
            ExpectFinished(2, 0);
            EXPECT_TRUE(FailedLists(destination).empty());
            EXPECT_TRUE(files::IsPlainFile(PathJoin(results, L"a.jpg")));
            EXPECT_TRUE(testimg::ReadJpeg(ToUtf8(PathJoin(results, L"a.jpg"))).ok);
            EXPECT_EQ(Results(), (std::vector<std::wstring>{L"a.jpg", L"c.tif"}));
        }
        for (const std::wstring& name : Results()) files::Remove(PathJoin(results, name));
        for (const std::wstring& list : FailedLists(destination)) files::Remove(list);
    }
    EXPECT_EQ(testdata::ReadFileText(victim), "keep");
}

// A result whose new file is moved away from its temporary name, and junk
// put there, just before it replaces the result of an earlier run: the
// earlier result stays, nothing of the junk is put in place, and the file is
// listed as failed with that reason after a tab.
TEST_F(SharedResults, AResultSwappedBeforeItIsPutInPlaceIsListedWithTheReason) {
    const std::wstring earlier = PathJoin(results, L"a.jpg");
    ASSERT_TRUE(files::WriteAllAtomic(earlier, "earlier", 7));
    const std::wstring away = tmp.wfile(L"away");
    ASSERT_EQ(CreateFolderPath(away), 1);
    files::SetBeforeRenameForTests([&](const std::wstring& to) {
        if (to != earlier) return;
        std::vector<files::DirEntry> entries;
        files::ListDirectory(results, entries);
        for (const files::DirEntry& e : entries) {
            int pid = 0;
            const std::wstring path = PathJoin(results, e.name);
            if (!files::ParseTemporaryName(e.name, pid) || pid != ::getpid() || !files::IsPlainFile(path)) continue;
            if (files::Rename(path, PathJoin(away, e.name))) files::WriteAllNoReplace(path, "junk", 4);
        }
    });
    struct EndHook {
        ~EndHook() { files::SetBeforeRenameForTests({}); }
    } endHook;
    window.choices.requestedThreads = 1;
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    ExpectFinished(2, 1);
    EXPECT_EQ(FailedListOf(destination), ToUtf8(source) + "/a.jpg\t临时文件被其他程序移走或替换\r\n");
    EXPECT_EQ(testdata::ReadFileText(earlier), "earlier");
    EXPECT_EQ(testimg::ReadTiff(ToUtf8(PathJoin(results, L"c.tif"))).size(), 3u);
}
