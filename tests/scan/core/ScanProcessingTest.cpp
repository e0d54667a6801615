// Processing while scanning: the scan road holds the user-interface thread
// for the whole scan, yet the batch engine's scan-and-process run takes,
// cleans and saves pages while the scanner is still feeding the next ones;
// the scan window's own messages wait until the scan is over.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ScanFixture.h"
#include "app/core/BatchEngine.h"
#include "platform/core/ScriptedUserDialogs.h"
#include "settings/ProcessSetting.h"
#include "support/ImageFiles.h"
#include "support/Planted.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"

namespace {

using namespace scantest;
namespace fs = std::filesystem;

// The main window as far as the engine needs it.
class QuietWindow final : public IBatchWindow {
public:
    RunChoices ReadRunChoices() const override { return {}; }
    void SetProgressText(const std::wstring&) override {}
    void SetStatusText(const std::wstring&) override {}
    void SetStartButton(const std::wstring&, bool) override {}
    void SetAutoDetectTimer(bool) override {}
};

class ScanAndProcess : public ScanFixture {
protected:
    void SetUp() override {
        ScanFixture::SetUp();
        ProcessSetting::ResetToStart();
        ScanStepFlags::correct = 1;
        SetProcessorCountOverride(2);
        engine = std::make_unique<CBatchEngine>(batchWindow);
        mainWindow = RegisterWindow(&receiver);
        SetMainWindowHandle(mainWindow);
        engine->SetWindowHandle(mainWindow);
    }
    void TearDown() override {
        engine->StopScanProcessing();
        pump.PumpUntil([&] { return engine->RunState() == RUN_STATE_IDLE && engine->Pool().LiveThreads() == 0; },
                       std::chrono::seconds(60));
        engine.reset();
        SetMainWindowHandle(HWND());
        UnregisterWindow(mainWindow);
        SetProcessorCountOverride(0);
        ScanStepFlags::ResetToStart();
        ProcessSetting::ResetToStart();
        ScanFixture::TearDown();
    }
    // The results' names; each lies in the processed folder's copy of the
    // scan folder.
    std::vector<std::string> Processed() {
        std::vector<std::string> names;
        if (!fs::is_directory(processedDir.path())) return names;
        for (const auto& e : fs::recursive_directory_iterator(processedDir.path()))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.') {
                EXPECT_EQ(e.path().parent_path(), ResultFolder());
                names.push_back(e.path().filename().string());
            }
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path ResultFolder() const { return fs::path(processedDir.path()) / fs::path(scanDir.path()).filename(); }

    // What differs from every page having the result of its own name.
    std::string Mismatch() {
        std::string why;
        const std::vector<std::string> scanned = Listing();
        const std::vector<std::string> processed = Processed();
        if (processed != scanned) why += "results of other pages than scanned; ";
        for (const std::string& name : scanned) {
            const int page = PageOfJpeg(ScanPath(name));
            const fs::path result = ResultFolder() / name;
            const int got = fs::exists(result) ? PageOfJpeg(result.string()) : -2;
            if (page < 0 || got != page)
                why += name + ": page " + std::to_string(page) + ", result " + std::to_string(got) + "; ";
        }
        return why;
    }
    // Handles the engine's messages and rescans, as the main window would,
    // until every page has its own result (false, at once, when a file
    // failed).
    bool ResultsFollowPages() {
        return pump.PumpUntil(
                   [&] {
                       engine->OnAutoDetectTick();
                       return Mismatch().empty() || engine->FailedCount() > 0;
                   },
                   std::chrono::seconds(60)) &&
               Mismatch().empty();
    }

    struct Receiver final : IMessageReceiver {
        explicit Receiver(ScanAndProcess& f) : f_(f) {}
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            LRESULT result = 0;
            if (f_.engine) f_.engine->HandleMessage(message, wParam, lParam, result);
            return result;
        }
        ScanAndProcess& f_;
    };

    ScriptedUserDialogs dialogs;
    QuietWindow batchWindow;
    std::unique_ptr<CBatchEngine> engine;
    Receiver receiver{*this};
    HWND mainWindow;
};

// A scanner that takes 0.6 s a page: by the time the last page is on disk
// the first ones are cleaned and saved, although the scan held the thread.
TEST_F(ScanAndProcess, PagesAreSavedBeforeTheScanEnds) {
    OpenScanner({"pages=8", "page_delay_ms=600", "strict=1"});
    BatchScanProcessing batch(*engine);
    g_scanMode = SCAN_APPEND;
    RunScan(app.get(), &batch, nullptr);

    // Read before any message is handled after the scan.
    const std::vector<std::string> savedDuringScan = Processed();
    const int doneDuringScan = engine->Pool().CountDone();
    EXPECT_EQ(window.count(), 0u) << "a scan window message was handled during the scan";
    const std::vector<std::string> scanned = {"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg",
                                              "000005.jpg", "000006.jpg", "000007.jpg", "000008.jpg"};
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scanDir.path()))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, scanned);
    EXPECT_GE(savedDuringScan.size(), 2u) << "pages were only saved once the scan had ended";
    // A page is counted done when the engine hears it was saved: every page
    // counted is on disk, and a page asked for during the scan may land just
    // after it, before anyone has heard.
    EXPECT_LE(doneDuringScan, static_cast<int>(savedDuringScan.size()));
    for (const std::string& name : savedDuringScan)
        EXPECT_TRUE(std::find(scanned.begin(), scanned.end(), name) != scanned.end()) << name;

    // The scan window's messages come after the scan, then the rest of the
    // pages are processed as the scan window asks for them at once.
    EXPECT_EQ(Received(WM_SCANNED_FILE), 8);
    EXPECT_EQ(Received(WM_SCAN_ENDED), 1);
    engine->OnAutoDetectTick();
    EXPECT_TRUE(pump.PumpUntil(
        [&] {
            if (engine->Pool().CountDone() < 8) engine->OnAutoDetectTick();
            return engine->Pool().CountDone() >= 8;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_EQ(Processed(), scanned);
    for (const std::string& name : Processed())
        EXPECT_TRUE(testimg::ReadJpeg((ResultFolder() / name).string()).ok) << name;
}

// A source slow to get ready: pages already in the scan folder are
// processed while the road waits for it.
TEST_F(ScanAndProcess, ProcessingGoesOnWhileWaitingForTheSource) {
    OpenScanner({"pages=2", "notify_delay_ms=3500", "strict=1"});
    // Two pages scanned without processing.
    g_scanMode = SCAN_APPEND;
    RunScan(app.get(), &processing, nullptr);
    ASSERT_EQ(Received(WM_SCAN_ENDED), 1);
    const std::size_t before = window.count();
    ASSERT_EQ(engine->RunState(), RUN_STATE_IDLE);

    BatchScanProcessing batch(*engine);
    g_scanMode = SCAN_APPEND;
    RunScan(app.get(), &batch, nullptr);
    EXPECT_EQ(window.count(), before) << "a scan window message was handled during the scan";
    EXPECT_EQ(Processed(), (std::vector<std::string>{"000001.jpg", "000002.jpg"}));
    EXPECT_EQ(engine->Pool().CountDone(), 2);
    EXPECT_TRUE(fs::exists(ScanPath("000004.jpg")));
}

// The scan-and-process run processes the pages the road announced, not
// what a source left beside them: a page it wrote as junk under a name of
// its own, or as a good picture under another name (both refused by the
// road), is neither processed nor listed as failed. A page in the scan
// folder before the scan is processed as ever, and so is a file a user puts
// there once the scan is over.
TEST_F(ScanAndProcess, WhatASourceLeftBesideItsPagesIsNeverProcessed) {
    // A page scanned without processing: the run takes it up when it starts.
    OpenScanner({"pages=1"}, "first");
    g_scanMode = SCAN_APPEND;
    RunScan(app.get(), &processing, nullptr);
    ASSERT_EQ(Listing(), std::vector<std::string>{"000001.jpg"});
    app->closeDSM();
    app.reset();
    for (const auto& e : fs::directory_iterator(env.sources())) fs::remove(e.path());

    struct Case {
        const char* name;
        std::vector<std::string> ini;
        std::string left;  // what the source left beside its page
    };
    const Case cases[] = {
        {"junk_under_a_name_of_its_own", {"pages=3", "fault_page=2", "file_name=" + ScanPath("stray.jpg"), "file_write=junk"},
         "stray.jpg"},
        {"a_picture_under_another_name", {"pages=3", "fault_page=2", "file_name=" + ScanPath("other.jpg")}, "other.jpg"},
    };
    BatchScanProcessing batch(*engine);
    std::vector<std::string> pages = {"000001.jpg"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenScanner(c.ini, c.name);
        g_scanMode = SCAN_APPEND;
        RunScan(app.get(), &batch, nullptr);
        ASSERT_EQ(engine->RunState(), RUN_STATE_STOPPABLE);
        EXPECT_EQ(LastScanOutcome().pages, 1);
        EXPECT_EQ(LastScanOutcome().failure, ScanFailure::PageRefused);
        ASSERT_TRUE(fs::exists(ScanPath(c.left))) << "the source left nothing";
        pages.push_back("00000" + std::to_string(pages.size() + 1) + ".jpg");
        app->closeDSM();
        app.reset();
        for (const auto& e : fs::directory_iterator(env.sources())) fs::remove(e.path());
    }
    // A user's file, put there after the scans.
    fs::copy_file(ScanPath("000001.jpg"), ScanPath("copied.jpg"));
    pages.push_back("copied.jpg");
    std::sort(pages.begin(), pages.end());
    // Rescans as the main window's timer makes them, until every file the
    // run took is done and the pages are among them (a file is taken at the
    // second rescan that finds it unchanged: some more rescans first).
    int rescans = 0;
    EXPECT_TRUE(pump.PumpUntil(
        [&] {
            engine->OnAutoDetectTick();
            const int done = engine->Pool().CountDone();
            return ++rescans > 3 && done >= static_cast<int>(pages.size()) &&
                   static_cast<std::size_t>(done) == engine->Pool().ItemCount();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(Processed(), pages);
    EXPECT_EQ(engine->Pool().ItemCount(), pages.size());
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_TRUE(engine->FailedFiles().empty());
}

// A source that holds on to the files of its pages once the road has them
// (a descriptor it writes junk through, from a thread or at the next page;
// a rewrite of as many bytes with the times set back; a link it writes
// through when it is closed) while the pages are cleaned as they come: no
// page fails, and every page scanned still decodes and has its result.
TEST_F(ScanAndProcess, ThePagesOfASourceThatHoldsOnToItsFilesAreProcessed) {
    testdata::TempDir links;
    const std::vector<std::string> holds[] = {
        {"file_keep_fd=thread"}, {"file_keep_fd=imageinfo"}, {"file_rewrite_same=1"}, {"file_hardlink=" + links.path()}};
    BatchScanProcessing batch(*engine);
    int source = 0;
    for (const std::vector<std::string>& hold : holds) {
        SCOPED_TRACE(hold.front());
        std::vector<std::string> ini = hold;
        ini.push_back("pages=4");
        OpenScanner(ini, "holds" + std::to_string(++source));
        g_scanMode = SCAN_APPEND;
        RunScan(app.get(), &batch, nullptr);
        EXPECT_EQ(LastScanOutcome().pages, 4);
        EXPECT_EQ(LastScanOutcome().failure, ScanFailure::None);
        app->closeDSM();
        app.reset();
        for (const auto& e : fs::directory_iterator(env.sources())) fs::remove(e.path());
    }
    const std::vector<std::string> scanned = Listing();
    ASSERT_EQ(scanned.size(), 16u);
    EXPECT_TRUE(pump.PumpUntil(
        [&] {
            engine->OnAutoDetectTick();
            return engine->Pool().CountDone() >= 16;
        },
        std::chrono::seconds(60)));
    for (const FailedFile& f : engine->FailedFiles()) ADD_FAILURE() << "failed: " << ToUtf8(f.path);
    EXPECT_EQ(engine->FailedCount(), 0);
    for (const std::string& name : scanned) {
        EXPECT_TRUE(testimg::ReadJpeg(ScanPath(name)).ok) << name << " no longer decodes";
    }
    EXPECT_EQ(Processed(), scanned);
}

// A page an insert-scan moved with its result is the run's own page under
// its new name, with that result: written anew there afterwards (a page
// scanned again under that name), it is processed again and its result
// replaced; nothing fails. The name held another page's result before (that
// page moved on with it). (Known by the run only as the place of that other
// result, the moved result was taken for a file of the user's: the page
// failed with 已有同名文件 and kept the result of what it held before.)
TEST_F(ScanAndProcess, AMovedPageWrittenAnewHasItsResultReplaced) {
    OpenScanner({"pages=3", "strict=1"}, "three");
    BatchScanProcessing batch(*engine);
    g_scanMode = SCAN_APPEND;
    RunScan(app.get(), &batch, nullptr);
    ASSERT_EQ(engine->RunState(), RUN_STATE_STOPPABLE);
    ASSERT_TRUE(ResultsFollowPages()) << Mismatch();
    // One page inserted before the second: 2 and 3 move to 3 and 4 with
    // their results.
    ReopenScanner({"pages=1", "strict=1"}, "one");
    selected = L"000002.jpg";
    g_scanMode = SCAN_INSERT;
    RunScan(app.get(), &batch, nullptr);
    ASSERT_EQ(Listing(), (std::vector<std::string>{"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg"}));
    ASSERT_EQ(PageOfJpeg(ScanPath("000003.jpg")), 1);
    ASSERT_TRUE(ResultsFollowPages()) << Mismatch();
    // The moved page 000003.jpg written anew with the scanner's first page.
    fs::copy_file(ScanPath("000001.jpg"), ScanPath(".anew.jpg"));
    fs::rename(ScanPath(".anew.jpg"), ScanPath("000003.jpg"));
    ASSERT_EQ(PageOfJpeg(ScanPath("000003.jpg")), 0);
    EXPECT_TRUE(ResultsFollowPages()) << Mismatch();
    for (const FailedFile& f : engine->FailedFiles()) ADD_FAILURE() << "failed: " << ToUtf8(f.path) << " " << ToUtf8(f.reason);
    EXPECT_EQ(engine->FailedCount(), 0);
}

// Scanning with processing on, then an insert-scan of four pages before
// doc_000003 and a replace-scan: every scanned page gets its result, and
// every result is the result of the scanned file of its name, and the run
// counts each page in the folder once, processed. Once with the
// first pages' results on disk before the insert, once inserting while they
// are still being processed.
class ScanAndProcessInsert : public ScanAndProcess, public ::testing::WithParamInterface<bool> {
protected:
    // The run's count of pages and of pages processed, what the scan
    // window's status line reads ("已扫描 n 张，已处理 d 张"), once they
    // have settled (or after ten seconds).
    std::string Counts(std::size_t pages) {
        std::size_t entries = 0;
        int done = 0;
        pump.PumpUntil(
            [&] {
                entries = engine->Pool().ItemCount();
                done = engine->Pool().CountDone();
                return entries == pages && done == static_cast<int>(pages);
            },
            std::chrono::seconds(10));
        return Counted(entries, done);
    }
    static std::string Counted(std::size_t entries, int done) {
        return std::to_string(entries) + " pages, " + std::to_string(done) + " processed";
    }
    std::vector<int> Pages() {
        std::vector<int> pages;
        for (const std::string& name : Listing()) pages.push_back(PageOfJpeg(ScanPath(name)));
        return pages;
    }
};

TEST_P(ScanAndProcessInsert, ResultsFollowTheirPages) {
    OpenScanner({"pages=4", "strict=1"});
    ScanSetting::prefix = L"doc_";
    BatchScanProcessing batch(*engine);
    g_scanMode = SCAN_APPEND;
    RunScan(app.get(), &batch, nullptr);
    ASSERT_EQ(engine->RunState(), RUN_STATE_STOPPABLE);
    if (GetParam()) {
        ASSERT_TRUE(ResultsFollowPages()) << Mismatch();
    }

    selected = L"doc_000003.jpg";
    g_scanMode = SCAN_INSERT;
    RunScan(app.get(), &batch, nullptr);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"doc_000001.jpg", "doc_000002.jpg", "doc_000003.jpg",
                                                   "doc_000004.jpg", "doc_000005.jpg", "doc_000006.jpg",
                                                   "doc_000007.jpg", "doc_000008.jpg"}));
    // Pages 4 to 7 of the session went in at 3 to 6, in order.
    EXPECT_EQ(Pages(), (std::vector<int>{0, 1, 4, 5, 6, 7, 2, 3}));
    EXPECT_TRUE(ResultsFollowPages()) << Mismatch();
    // Eight pages, each counted once: the two renamed with their results
    // are not new pages, the two now under their old names not extra ones.
    EXPECT_EQ(Counts(8), Counted(8, 8));

    // Replacing from doc_000007: four pages over 7 and 8, then 9 and 10.
    selected = L"doc_000007.jpg";
    g_scanMode = SCAN_REPLACE;
    g_replaceNumber = GetReplaceNumber();
    RunScan(app.get(), &batch, nullptr);
    EXPECT_EQ(Pages(), (std::vector<int>{0, 1, 4, 5, 6, 7, 0, 1, 2, 3}));  // pages 8 to 11
    EXPECT_TRUE(ResultsFollowPages()) << Mismatch();
    EXPECT_EQ(Counts(10), Counted(10, 10));
    EXPECT_EQ(engine->FailedCount(), 0);
}

// The count line of the scan window ("已扫描 n 张，已处理 d 张,失败 f")
// counts each page file of the run's folder once, under the name it has
// now, however inserts of another format move the pages: a page an insert
// renamed is the same page, not a new one beside the name it left. The
// steps of each case follow one another in one run.
TEST_F(ScanAndProcess, TheCountsTellEachPageOfTheFolderOnceWhateverItsFormat) {
    struct Step {
        const char* what;
        int mode;
        int format;             // 0 Jpg, 1 Tif
        const wchar_t* before;  // the insert's selection
        int pages;              // pages the scanner feeds
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"two_jpeg_pages_then_tiff",
         {{"scan 2 Jpg", SCAN_APPEND, 0, L"", 2},
          {"insert 2 Tif before 000002.jpg", SCAN_INSERT, 1, L"000002.jpg", 2},
          {"scan 2 Tif", SCAN_APPEND, 1, L"", 2}}},
        {"six_jpeg_pages",
         {{"scan 6 Jpg", SCAN_APPEND, 0, L"", 6}, {"insert 2 Tif before 000002.jpg", SCAN_INSERT, 1, L"000002.jpg", 2}}},
        {"mixed_folder",
         {{"scan 2 Jpg", SCAN_APPEND, 0, L"", 2},
          {"insert 2 Tif before 000002.jpg", SCAN_INSERT, 1, L"000002.jpg", 2},
          {"scan 2 Tif", SCAN_APPEND, 1, L"", 2},
          {"insert 4 Jpg before 000003.tif", SCAN_INSERT, 0, L"000003.tif", 4},
          {"insert 4 Tif before 000001.jpg", SCAN_INSERT, 1, L"000001.jpg", 4}}},
    };
    ScanStepFlags::rmbkcolor = 1;  // 去底色 and 倾斜校正, as the tester had them
    int scanner = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A run of its own in a scan folder of its own.
        engine->StopScanProcessing();
        ASSERT_TRUE(pump.PumpUntil(
            [&] { return engine->RunState() == RUN_STATE_IDLE && engine->Pool().LiveThreads() == 0; },
            std::chrono::seconds(60)));
        testdata::TempDir folder;
        ScanSetting::scanFolder = FromUtf8(folder.path());
        BatchScanProcessing batch(*engine);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            ReopenScanner({"pages=" + std::to_string(step.pages)}, "counts" + std::to_string(++scanner));
            ScanSetting::fileFormat = step.format;
            selected = step.before;
            g_scanMode = step.mode;
            RunScan(app.get(), &batch, nullptr);
            ASSERT_EQ(LastScanOutcome().pages, step.pages);
            ASSERT_EQ(LastScanOutcome().appended, 0);
            ASSERT_EQ(engine->RunState(), RUN_STATE_STOPPABLE);
            // Every page of the folder processed, each result beside its page's name.
            std::vector<std::string> pages;
            for (const auto& e : fs::directory_iterator(folder.path()))
                if (e.is_regular_file()) pages.push_back(e.path().filename().string());
            std::sort(pages.begin(), pages.end());
            const fs::path results = fs::path(processedDir.path()) / fs::path(folder.path()).filename();
            const auto resultNames = [&] {
                std::vector<std::string> names;
                if (fs::is_directory(results))
                    for (const auto& e : fs::directory_iterator(results))
                        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                            names.push_back(e.path().filename().string());
                std::sort(names.begin(), names.end());
                return names;
            };
            const int n = static_cast<int>(pages.size());
            const CBatchEngine::ScanCounts all{n, n, 0};
            CBatchEngine::ScanCounts counts;
            EXPECT_TRUE(pump.PumpUntil(
                [&] {
                    engine->OnAutoDetectTick();
                    counts = engine->ScanRunCounts();
                    return counts == all && resultNames() == pages;
                },
                std::chrono::seconds(60)))
                << n << " pages: " << counts.pages << " counted, " << counts.processed << " processed, "
                << counts.failed << " failed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Timing, ScanAndProcessInsert, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? std::string("ResultsOnDiskFirst") : std::string("WhileProcessing");
});

}  // namespace

namespace {

// Links, hard links or FIFOs (the parameter) put at the next temporary
// names of the scan folder before the scan, and of the results folder the
// moment the run marks it (a folder shared with others): two workers take,
// clean and save every page, writing through no link, truncating nothing
// outside, waiting on no FIFO; every page and every result is the run's own
// file.
class ScanAndProcessPlanted : public ScanAndProcess, public ::testing::WithParamInterface<testdata::PlantKind> {};

TEST_P(ScanAndProcessPlanted, NothingPlantedAtTheNextTemporaryNamesIsWrittenThroughOrWaitedOn) {
    const testdata::PlantKind kind = GetParam();
    testdata::TempDir outside;
    const std::wstring victim = outside.wfile(L"outside.txt");
    ASSERT_TRUE(files::WriteAllAtomic(victim, "keep", 4));
    const std::vector<std::string> scanned = {"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg"};
    const std::wstring results = FromUtf8(ResultFolder().string());
    std::unique_ptr<testdata::PlantedAtTemporaryNames> inResults;
    std::mutex plantedMutex;
    files::SetBeforeRenameForTests([&](const std::wstring& to) {
        if (PathFolder(to) != results) return;
        std::lock_guard lock(plantedMutex);
        if (!inResults)
            inResults = std::make_unique<testdata::PlantedAtTemporaryNames>(
                results, kind, victim, 2 * static_cast<int>(scanned.size()) + 2, 2);
    });
    struct EndHook {
        ~EndHook() { files::SetBeforeRenameForTests({}); }
    } endHook;
    const testdata::PlantedAtTemporaryNames inScans(FromUtf8(scanDir.path()), kind, victim, 16, 2);
    ASSERT_EQ(inScans.PlantError(), "");

    OpenScanner({"pages=4", "strict=1"});
    BatchScanProcessing batch(*engine);
    g_scanMode = SCAN_APPEND;
    RunScan(app.get(), &batch, nullptr);
    EXPECT_TRUE(pump.PumpUntil(
        [&] {
            if (engine->Pool().CountDone() < 4) engine->OnAutoDetectTick();
            return engine->Pool().CountDone() >= 4;
        },
        std::chrono::seconds(60)));
    files::SetBeforeRenameForTests({});
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_EQ(Processed(), scanned);
    ASSERT_NE(inResults, nullptr) << "the run never wrote into its results folder";
    ASSERT_EQ(inResults->PlantError(), "");
    EXPECT_EQ(inResults->Changes(), "");
    EXPECT_EQ(inScans.Changes(), "");
    for (const std::string& name : scanned) {
        const std::wstring page = FromUtf8(scanDir.path() + "/" + name);
        const std::wstring result = PathJoin(results, FromUtf8(name));
        EXPECT_TRUE(files::IsPlainFile(page) && !inScans.IsPlanted(page)) << name;
        EXPECT_TRUE(files::IsPlainFile(result) && !inResults->IsPlanted(result)) << name;
        EXPECT_TRUE(testimg::ReadJpeg(ToUtf8(result)).ok) << name;
    }
    EXPECT_TRUE(testdata::ReadFileText(victim) == "keep") << "the file the links lead to was written";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScanAndProcessPlanted,
                         ::testing::Values(testdata::PlantKind::SymLink, testdata::PlantKind::HardLink,
                                           testdata::PlantKind::Fifo),
                         [](const ::testing::TestParamInfo<testdata::PlantKind>& info) {
                             return info.param == testdata::PlantKind::SymLink    ? std::string("SymLink")
                                    : info.param == testdata::PlantKind::HardLink ? std::string("HardLink")
                                                                                  : std::string("Fifo");
                         });

}  // namespace
