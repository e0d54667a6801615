#include "EngineHarness.h"

#include "app/core/ImageProcessorRun.h"
#include "app/core/OutputRule.h"
#include "platform/core/Numbers.h"
#include "support/ImageFiles.h"

#include <chrono>
#include <iterator>
#include <thread>
#include <unistd.h>

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

// A folder of pages below the test's folder whose results go into the
// source folders: its pages and their results by name.
struct PageFolder {
    std::wstring source, name;
    std::wstring Page(const wchar_t* file) const { return PathJoin(source, file); }
    std::wstring Result(const wchar_t* file) const { return PathJoin(source, PathJoin(name, file)); }
};

class AutoRun : public EngineFixture {
protected:
    AutoRun() { window.choices.autoDetect = true; }
    // Starts a run on the folder `name` with `pages` (name, content) and
    // waits until each of them has its result.
    PageFolder StartOn(const wchar_t* name, bool reprocessAll,
                       const std::vector<std::pair<const wchar_t*, std::string>>& pages) {
        const PageFolder folder{tmp.wfile(name), name};
        window.choices.sourceText = folder.source;
        window.choices.reprocessAll = reprocessAll;
        for (const auto& [page, content] : pages) Write(folder.Page(page), content);
        engine->OnStartStop();
        EXPECT_TRUE(PumpUntil([&] {
            if (!engine->Pool().AllDone()) return false;
            for (const auto& [page, content] : pages)
                if (!files::Exists(folder.Result(page))) return false;
            return true;
        })) << "the first results were not made";
        return folder;
    }
    // Timer ticks with messages handled between them until `done` (a new
    // file is taken once it has stayed the same over one tick).
    bool TickUntil(const std::function<bool()>& done, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            engine->OnAutoDetectTick();
            if (PumpUntil(done, 50)) return true;
        }
        return false;
    }
};

}  // namespace

TEST_F(AutoRun, StartsOnAnEmptyFolderAndTakesFilesDroppedIn) {
    ASSERT_EQ(CreateFolderPath(src()), 1);
    engine->OnStartStop();
    EXPECT_TRUE(dialogs.MessageTexts().empty());
    EXPECT_EQ(engine->RunState(), RUN_STATE_STOPPABLE);
    EXPECT_EQ(engine->AutoMode(), AUTO_MODE_DETECT_NEW);
    EXPECT_EQ(window.buttonText, L"处理中,点击停止");
    EXPECT_TRUE(window.buttonEnabled);
    EXPECT_TRUE(window.timerOn);
    EXPECT_EQ(window.LastProgress(), L"**********自动检测中,处理进度 0 / 0 张, 0张失败************");
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(engine->Pool().LiveThreads(), 4);  // idle, waiting for files

    Write(Src(L"new.jpg"), "ok new");
    Write(Src(L"sub/two.png"), "bad");
    ASSERT_TRUE(TickUntil([&] { return engine->Pool().ItemCount() == 2 && engine->Pool().AllDone(); }));
    pump.Pump();
    EXPECT_EQ(Read(Src(L"src/new.jpg")), "ok new");
    EXPECT_EQ(window.LastProgress(), L"**********自动检测中,处理进度 2 / 2 张, 1张失败************");
    for (int index : log.indices) EXPECT_EQ(index, -1);  // auto-mode processors carry no item index
    // Waiting for new files, no file is in progress: the status line names none.
    EXPECT_NE(std::find(window.statuses.begin(), window.statuses.end(), L"正在处理: " + Src(L"new.jpg")),
              window.statuses.end());
    EXPECT_EQ(window.status, L"");
    EXPECT_EQ(engine->RunState(), RUN_STATE_STOPPABLE);

    // A tick that finds nothing new appends nothing.
    engine->OnAutoDetectTick();
    EXPECT_EQ(engine->Pool().ItemCount(), 2u);

    engine->OnStartStop();
    EXPECT_EQ(window.buttonText, L"正结束，请等待");
    EXPECT_FALSE(window.timerOn);
    EXPECT_EQ(engine->RunState(), RUN_STATE_IDLE);
    EXPECT_EQ(engine->AutoMode(), AUTO_MODE_OFF);
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(window.buttonText, L"开始处理");
    EXPECT_TRUE(window.buttonEnabled);
    // Stopped and ended: the line no longer says it detects new files.
    EXPECT_EQ(window.LastProgress().rfind(L"**********处理完成,总共处理了 2 张, 其中失败1张.用了 ", 0), 0u)
        << ToUtf8(window.LastProgress());
    EXPECT_EQ(window.CountProgressStartingWith(kFinishedPrefix), 1);
    const auto lists = FailedLists(src());
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(Read(lists[0]), ToUtf8(Src(L"sub/two.png")) + "\r\n");
}

TEST_F(AutoRun, StopWaitsForTheFilesInProgressAndListsTheirFailures) {
    Write(Src(L"a.jpg"), "gate ok");
    Write(Src(L"b.jpg"), "gate bad");
    window.choices.requestedThreads = 2;
    engine->OnStartStop();
    ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() == 2; }));
    engine->OnStartStop();  // stop
    EXPECT_TRUE(FailedLists(src()).empty());  // nothing failed yet
    // From the stop on the line counts the files still in progress.
    EXPECT_EQ(window.LastProgress(), L"**********处理中请等待,处理进度 0 / 2 张, 失败0张************");
    PumpUntil([] { return false; }, 200);
    // The workers are still busy: the button stays disabled and a start is refused.
    EXPECT_TRUE(engine->Stopping());
    EXPECT_EQ(window.buttonText, L"正结束，请等待");
    EXPECT_FALSE(window.buttonEnabled);
    engine->OnStartStop();
    EXPECT_EQ(engine->Pool().ItemCount(), 2u);
    EXPECT_EQ(engine->Pool().LiveThreads(), 2);

    gate.Open();
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(window.buttonText, L"开始处理");
    EXPECT_TRUE(window.buttonEnabled);
    EXPECT_EQ(Read(Src(L"src/a.jpg")), "gate ok");  // still saved after the stop
    // The files finishing after the stop are counted; the run ends once,
    // when the last of them is finished.
    EXPECT_EQ(window.CountProgressStartingWith(L"**********处理中请等待,处理进度 1 / 2 张, 失败"), 1);
    EXPECT_EQ(window.LastProgress().rfind(L"**********处理完成,总共处理了 2 张, 其中失败1张.用了 ", 0), 0u)
        << ToUtf8(window.LastProgress());
    EXPECT_EQ(window.CountProgressStartingWith(L"**********自动检测中"), 1);  // before the stop only
    const auto lists = FailedLists(src());
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(Read(lists[0]), ToUtf8(Src(L"b.jpg")) + "\r\n");
    EXPECT_EQ(window.CountProgressStartingWith(kFinishedPrefix), 1);
}

TEST_F(AutoRun, AFileWhoseOutputVanishesIsProcessedAgainAndTheRunStillStops) {
    window.choices.reprocessAll = false;
    window.choices.requestedThreads = 1;
    Write(Src(L"a.jpg"), "ok");
    engine->OnStartStop();
    ASSERT_TRUE(PumpUntil([&] { return files::Exists(Src(L"src/a.jpg")) && engine->Pool().AllDone(); }));
    // Processed: its output keeps it out of the next ticks' candidates.
    engine->OnAutoDetectTick();
    EXPECT_EQ(engine->QueueLength(), 1);
    Write(Src(L"b.jpg"), "ok");
    ASSERT_TRUE(TickUntil([&] { return files::Exists(Src(L"src/b.jpg")) && engine->Pool().AllDone(); }));
    EXPECT_EQ(engine->QueueLength(), 1);  // the queue is the tick's candidates: b only

    ASSERT_TRUE(files::Remove(Src(L"src/a.jpg")));
    ASSERT_TRUE(TickUntil([&] { return files::Exists(Src(L"src/a.jpg")) && engine->Pool().AllDone(); }));
    // Processed again by the item it had: two files, each counted once.
    const auto items = engine->Pool().Items();
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) EXPECT_EQ(item.state, WorkItem::kDone);
    EXPECT_EQ(std::count(log.processed.begin(), log.processed.end(), Src(L"a.jpg")), 2);
    pump.Pump();
    EXPECT_EQ(window.LastProgress(), L"**********自动检测中,处理进度 2 / 2 张, 0张失败************");

    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(5000));
    EXPECT_EQ(window.buttonText, L"开始处理");
}

// Without making results again, a tick's candidates are the files still
// without a result: the progress counts every file the run has taken up.
TEST_F(AutoRun, TheProgressCountsEveryFileTakenAlsoThoseWithResults) {
    window.choices.reprocessAll = false;
    window.choices.requestedThreads = 1;
    Write(Src(L"a.jpg"), "ok");
    Write(Src(L"b.jpg"), "ok");
    engine->OnStartStop();
    ASSERT_TRUE(PumpUntil([&] { return engine->Pool().CountDone() == 2; }));
    pump.Pump();
    EXPECT_EQ(window.LastProgress(), L"**********自动检测中,处理进度 2 / 2 张, 0张失败************");
    Write(Src(L"c.jpg"), "bad");
    ASSERT_TRUE(TickUntil([&] { return engine->Pool().CountDone() == 3; }));
    pump.Pump();
    EXPECT_EQ(engine->QueueLength(), 1);  // only c has no result
    EXPECT_EQ(window.LastProgress(), L"**********自动检测中,处理进度 3 / 3 张, 1张失败************");
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(Read(Src(L"c.jpg")), "bad");  // a source is never touched
}

// The counts are of the run's files, each once: an auto-detection run starts
// from none (not from the last run's), and a file tried again after it
// failed is the same file.
TEST_F(AutoRun, CountsAreOfFilesEachOnce) {
    window.choices.autoDetect = false;
    for (const wchar_t* name : {L"a.jpg", L"b.jpg", L"c.jpg"}) Write(Src(name), "ok");
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle());

    const std::wstring folder = tmp.wfile(L"incoming");
    ASSERT_EQ(CreateFolderPath(folder), 1);
    window.choices.sourceText = folder;
    window.choices.autoDetect = true;
    window.progress.clear();
    engine->OnStartStop();
    ASSERT_EQ(window.progress.size(), 1u);
    EXPECT_EQ(window.progress[0], L"**********自动检测中,处理进度 0 / 0 张, 0张失败************");

    // Three files arrive; one cannot be decoded until it is written again.
    Write(PathJoin(folder, L"a.jpg"), "ok a");
    Write(PathJoin(folder, L"b.jpg"), "ok b");
    Write(PathJoin(folder, L"c.jpg"), "bad");
    ASSERT_TRUE(TickUntil([&] { return engine->Pool().CountDone() == 3 && engine->FailedCount() == 1; }));
    pump.Pump();
    EXPECT_EQ(window.LastProgress(), L"**********自动检测中,处理进度 3 / 3 张, 1张失败************");
    Write(PathJoin(folder, L"c.jpg"), "ok c now");
    ASSERT_TRUE(TickUntil([&] {
        return engine->FailedCount() == 0 && engine->Pool().AllDone() && files::Exists(PathJoin(folder, L"incoming/c.jpg"));
    }));
    pump.Pump();
    EXPECT_EQ(window.LastProgress(), L"**********自动检测中,处理进度 3 / 3 张, 0张失败************");
    for (const auto& text : window.progress)
        EXPECT_EQ(text.find(L"/ 4 张"), std::wstring::npos) << ToUtf8(text);

    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(window.LastProgress().rfind(L"**********处理完成,总共处理了 3 张, 其中失败0张.用了 ", 0), 0u)
        << ToUtf8(window.LastProgress());
    EXPECT_TRUE(FailedLists(folder).empty());
}

// A failure taken back (the file changed and is tried again) takes its own
// line with it, and each line left keeps its own reason, also after an
// earlier run whose failures had reasons.
TEST_F(AutoRun, AFailureTakenBackTakesItsOwnLineOnly) {
    const std::wstring earlier = tmp.wfile(L"earlier");
    Write(PathJoin(earlier, L"e.jpg"), "oom");
    window.choices.sourceText = earlier;
    window.choices.autoDetect = false;
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle());
    ASSERT_EQ(FailedLists(earlier).size(), 1u);

    // x cannot be decoded (no reason), y runs out of memory.
    window.choices.sourceText = src();
    window.choices.autoDetect = true;
    window.choices.requestedThreads = 1;
    Write(Src(L"x.jpg"), "bad");
    Write(Src(L"y.jpg"), "oom");
    engine->OnStartStop();
    ASSERT_TRUE(PumpUntil([&] { return engine->FailedCount() == 2 && engine->Pool().AllDone(); }));
    Write(Src(L"x.jpg"), "ok x now");
    ASSERT_TRUE(TickUntil([&] { return engine->FailedCount() == 1 && engine->Pool().AllDone(); }));
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(Read(Src(L"src/x.jpg")), "ok x now");
    const auto lists = FailedLists(src());
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(Read(lists[0]), ToUtf8(Src(L"y.jpg")) + "\t" + ToUtf8(kOutOfMemoryReason) + "\r\n");
}

// Folders that appear during a run carrying the results marker (results
// copied in), or that get it before their files have settled, hold no
// pages for the run, in either layout; a folder of the user's that is only
// named like its parent does.
TEST_F(AutoRun, FoldersThatAppearOrGetMarkedAsResultsDuringTheRunAreNotTakenUp) {
    window.choices.requestedThreads = 2;
    for (const bool newFolder : {true, false}) {
        SCOPED_TRACE(newFolder ? "new folder" : "source folders");
        const std::wstring source = tmp.wfile(newFolder ? L"in-new" : L"in-same");
        const std::wstring out = tmp.wfile(newFolder ? L"out-new" : L"out-same");
        window.choices.sourceText = source;
        window.choices.newFolder = newFolder;
        window.choices.destinationText = newFolder ? out : std::wstring();
        engine->SetSaveToNewFolder(newFolder);
        engine->SetDestinationFolder(window.choices.destinationText);
        Write(PathJoin(source, L"a.jpg"), "ok a");
        engine->OnStartStop();
        ASSERT_TRUE(PumpUntil([&] { return engine->Pool().CountDone() == 1; }));

        ASSERT_TRUE(MarkResultsFolder(PathJoin(source, L"copied/copied"), PathJoin(source, L"copied")));
        Write(PathJoin(source, L"copied/copied/r1.jpg"), "ok r1");
        ASSERT_TRUE(MarkResultsFolder(PathJoin(source, L"old/scans"), L"/elsewhere/scans"));
        Write(PathJoin(source, L"old/scans/box/r2.jpg"), "ok r2");
        Write(PathJoin(source, L"marking/r3.jpg"), "ok r3");
        Write(PathJoin(source, L"user/user/u.jpg"), "ok u");
        Write(PathJoin(source, L"z.jpg"), "ok z");
        // Seen once, not yet settled; then marking/ becomes a result folder.
        engine->OnAutoDetectTick();
        ASSERT_TRUE(MarkResultsFolder(PathJoin(source, L"marking"), source));
        // The pages that settle with z are taken up with it.
        ASSERT_TRUE(TickUntil([&] { return engine->Pool().ItemCount() >= 3 && engine->Pool().AllDone(); }));
        std::vector<std::wstring> items;
        for (const auto& item : engine->Pool().Items()) items.push_back(item.path);
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items, (std::vector<std::wstring>{PathJoin(source, L"a.jpg"), PathJoin(source, L"user/user/u.jpg"),
                                                    PathJoin(source, L"z.jpg")}));
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle());
        EXPECT_EQ(Read(newFolder ? PathJoin(out, L"in-new/user/user/u.jpg") : PathJoin(source, L"user/user/user/u.jpg")),
                  "ok u");
    }
}

namespace {

bool Queued(const CBatchEngine& engine, const std::wstring& path) {
    for (const auto& q : engine.Queue())
        if (q.fullPath == path) return true;
    return false;
}

int TimesProcessed(ProcessorLog& log, const std::wstring& path) {
    std::lock_guard lock(log.m);
    return static_cast<int>(std::count(log.processed.begin(), log.processed.end(), path));
}

}  // namespace

// a.jpg is being processed (held at the gate) when the user replaces it:
// deleting it (a tick sees it gone and b.jpg arrive, and then sees a.jpg
// back with new content), or writing over it. Once its worker is done, the
// new a.jpg is processed by the item it had (counted once), and its result
// is what stays: the older result never lands over it. With two workers
// the other one is free all along (it takes b.jpg and c.jpg meanwhile).
TEST_F(AutoRun, AFileReplacedWhileItIsProcessedIsProcessedAgainOnceItsWorkerIsDone) {
    struct Case {
        const wchar_t* folder;
        int workers;
        bool deleteFirst;   // deleted and written anew, else written over
        bool reprocessAll;  // off: the older result makes the output exist
    };
    const Case cases[] = {
        {L"one-deleted", 1, true, false},
        {L"two-deleted", 2, true, true},
        {L"two-written-over", 2, false, false},
        {L"one-written-over", 1, false, true},
    };
    Gate gates[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(ToUtf8(c.folder));
        Gate& held = gates[i];
        engine->SetProcessorFactory([this, &held] { return std::make_unique<FakeProcessor>(log, held); });
        const std::wstring source = tmp.wfile(c.folder);
        const auto page = [&](const wchar_t* name) { return PathJoin(source, name); };
        const auto result = [&](const wchar_t* name) { return PathJoin(source, PathJoin(c.folder, name)); };
        window.choices.sourceText = source;
        window.choices.requestedThreads = c.workers;
        window.choices.reprocessAll = c.reprocessAll;
        const std::string newContent = "ok a, the newer and longer content";
        Write(page(L"a.jpg"), "gate a old");
        engine->OnStartStop();
        ASSERT_TRUE(PumpUntil([&] { return held.Waiting() == 1; }));
        std::vector<const wchar_t*> others;
        if (c.deleteFirst) {
            ASSERT_TRUE(files::Remove(page(L"a.jpg")));
            Write(page(L"b.jpg"), "ok b");
            others.push_back(L"b.jpg");
            // A tick has seen a.jpg gone and b.jpg arrive (with a free
            // worker: b.jpg is processed).
            ASSERT_TRUE(TickUntil([&] {
                return Queued(*engine, page(L"b.jpg")) && !Queued(*engine, page(L"a.jpg")) &&
                       (c.workers == 1 || files::Exists(result(L"b.jpg")));
            }));
            Write(page(L"a.jpg"), newContent);
            ASSERT_TRUE(TickUntil([&] { return Queued(*engine, page(L"a.jpg")); }));
        } else {
            Write(page(L"a.jpg"), newContent);
        }
        if (c.workers > 1) {
            // The free worker takes what is pending in order: c.jpg only
            // after anything taken up before it.
            Write(page(L"c.jpg"), "ok c");
            others.push_back(L"c.jpg");
            ASSERT_TRUE(TickUntil([&] { return files::Exists(result(L"c.jpg")); }));
            EXPECT_EQ(TimesProcessed(log, page(L"a.jpg")), 1) << "the new a.jpg was taken while the old one was held";
        }
        held.Open();
        ASSERT_TRUE(TickUntil([&] { return Read(result(L"a.jpg")) == newContent && engine->Pool().AllDone(); }))
            << "a.jpg's result: " << Read(result(L"a.jpg"));
        EXPECT_EQ(TimesProcessed(log, page(L"a.jpg")), 2);
        const std::size_t files = 1 + others.size();
        EXPECT_EQ(engine->Pool().ItemCount(), files);
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle());
        EXPECT_EQ(Read(result(L"a.jpg")), newContent);
        const std::wstring finished =
            FormatW(L"**********处理完成,总共处理了 %d 张, 其中失败0张", static_cast<int>(files));
        EXPECT_EQ(window.LastProgress().rfind(finished, 0), 0u) << ToUtf8(window.LastProgress());
        for (const wchar_t* other : others)
            EXPECT_EQ(Read(result(other)), "ok " + ToUtf8(std::wstring(other).substr(0, 1)));
    }
}

namespace {

// The state of the only item of `path` in the run's pool (-1: none).
int ItemState(const CBatchEngine& engine, const std::wstring& path) {
    for (const auto& item : engine.Pool().Items())
        if (item.path == path) return item.state;
    return -1;
}

}  // namespace

// A file replaced after the run made its result (scanned again under its
// name by another program) is processed again: once a tick has found its
// new content unchanged since the tick before, by its own item (counted
// once), with results made again or not, written over or deleted and
// written anew. Its earlier result is replaced; no other file is touched.
TEST_F(AutoRun, AFileReplacedAfterItsResultWasMadeIsProcessedAgainOnceSettled) {
    struct Case {
        const wchar_t* folder;
        bool reprocessAll;
        bool deleteFirst;  // deleted (and seen gone by a tick), then written anew; else written over
    };
    const Case cases[] = {
        {L"ticked-over", true, false},
        {L"ticked-anew", true, true},
        {L"unticked-over", false, false},
        {L"unticked-anew", false, true},
    };
    window.choices.requestedThreads = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.folder));
        const PageFolder f = StartOn(c.folder, c.reprocessAll, {{L"a.jpg", "ok a first"}, {L"b.jpg", "ok b"}});
        ASSERT_EQ(Read(f.Result(L"a.jpg")), "ok a first");
        engine->OnAutoDetectTick();

        if (c.deleteFirst) {
            ASSERT_TRUE(files::Remove(f.Page(L"a.jpg")));
            engine->OnAutoDetectTick();
        }
        const std::string second = "ok a second, scanned again";
        Write(f.Page(L"a.jpg"), second);
        // The first tick that sees the new content does not take it: it may
        // still be being written.
        engine->OnAutoDetectTick();
        EXPECT_EQ(ItemState(*engine, f.Page(L"a.jpg")), WorkItem::kDone) << "taken before it had settled";
        EXPECT_EQ(engine->Pool().CountDone(), 2);
        ASSERT_TRUE(TickUntil([&] { return Read(f.Result(L"a.jpg")) == second && engine->Pool().AllDone(); }))
            << "a.jpg's result: " << Read(f.Result(L"a.jpg"));
        EXPECT_EQ(TimesProcessed(log, f.Page(L"a.jpg")), 2);
        EXPECT_EQ(TimesProcessed(log, f.Page(L"b.jpg")), 1);
        EXPECT_EQ(engine->Pool().ItemCount(), 2u);
        pump.Pump();
        EXPECT_EQ(window.LastProgress(), L"**********自动检测中,处理进度 2 / 2 张, 0张失败************");
        // Unchanged since: not taken again.
        for (int i = 0; i < 3; ++i) engine->OnAutoDetectTick();
        EXPECT_EQ(engine->Pool().CountDone(), 2);
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle());
        EXPECT_EQ(TimesProcessed(log, f.Page(L"a.jpg")), 2);
        EXPECT_EQ(Read(f.Page(L"a.jpg")), second);
        EXPECT_EQ(Read(f.Page(L"b.jpg")), "ok b");
        EXPECT_EQ(Read(f.Result(L"b.jpg")), "ok b");
        EXPECT_EQ(window.LastProgress().rfind(L"**********处理完成,总共处理了 2 张, 其中失败0张", 0), 0u)
            << ToUtf8(window.LastProgress());
        EXPECT_TRUE(FailedLists(f.source).empty());
    }
}

// A file taken again is processed as it is last, by its own item, with one
// worker. Held behind g.jpg, it stays queued while ticks go on and c.jpg
// arrives (with results not made again its earlier result is there), also
// when it is deleted and written anew meanwhile; written again while it is
// being processed, it is processed once more.
TEST_F(AutoRun, AFileTakenAgainIsProcessedAsItIsLast) {
    enum class Then { kWaits, kAnewWhileWaiting, kChangedWhileProcessed };
    struct Case {
        const wchar_t* folder;
        bool reprocessAll;
        Then then;
    };
    const Case cases[] = {
        {L"waits-unticked", false, Then::kWaits},
        {L"waits-ticked", true, Then::kWaits},
        {L"anew-unticked", false, Then::kAnewWhileWaiting},
        {L"anew-ticked", true, Then::kAnewWhileWaiting},
        {L"again-unticked", false, Then::kChangedWhileProcessed},
        {L"again-ticked", true, Then::kChangedWhileProcessed},
    };
    window.choices.requestedThreads = 1;
    Gate gates[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(ToUtf8(c.folder));
        Gate& held = gates[i];
        engine->SetProcessorFactory([this, &held] { return std::make_unique<FakeProcessor>(log, held); });
        const PageFolder f = StartOn(c.folder, c.reprocessAll, {{L"a.jpg", "ok a first"}});
        std::string last;
        std::size_t files = 1;
        if (c.then == Then::kChangedWhileProcessed) {
            Write(f.Page(L"a.jpg"), "gate a second");
            ASSERT_TRUE(TickUntil([&] { return held.Waiting() == 1; }));
            for (int t = 0; t < 3; ++t) engine->OnAutoDetectTick();
            last = "ok a third, written while the second was processed";
            Write(f.Page(L"a.jpg"), last);
            for (int t = 0; t < 3; ++t) engine->OnAutoDetectTick();
        } else {
            Write(f.Page(L"g.jpg"), "gate g");
            ++files;
            ASSERT_TRUE(TickUntil([&] { return held.Waiting() == 1; }));
            last = "ok a second";
            Write(f.Page(L"a.jpg"), last);
            ASSERT_TRUE(TickUntil([&] { return ItemState(*engine, f.Page(L"a.jpg")) == WorkItem::kPending; }));
            for (int t = 0; t < 3; ++t) engine->OnAutoDetectTick();
            if (c.then == Then::kAnewWhileWaiting) {
                ASSERT_TRUE(files::Remove(f.Page(L"a.jpg")));
                engine->OnAutoDetectTick();
            }
            // A new file makes a tick set the queue anew (while a.jpg is gone,
            // in the one case).
            Write(f.Page(L"c.jpg"), "ok c");
            ++files;
            ASSERT_TRUE(TickUntil([&] { return Queued(*engine, f.Page(L"c.jpg")); }));
            if (c.then == Then::kAnewWhileWaiting) {
                last = "ok a third, written anew";
                Write(f.Page(L"a.jpg"), last);
                for (int t = 0; t < 3; ++t) engine->OnAutoDetectTick();
            }
        }
        held.Open();
        ASSERT_TRUE(TickUntil([&] { return Read(f.Result(L"a.jpg")) == last && engine->Pool().AllDone(); }))
            << "a.jpg's result: " << Read(f.Result(L"a.jpg"));
        EXPECT_EQ(engine->Pool().ItemCount(), files);
        EXPECT_EQ(engine->FailedCount(), 0);
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle());
        EXPECT_EQ(Read(f.Result(L"a.jpg")), last);
        if (files == 3) {
            EXPECT_EQ(Read(f.Result(L"g.jpg")), "gate g");
            EXPECT_EQ(Read(f.Result(L"c.jpg")), "ok c");
        }
    }
}

// When a file is processed again, the run replaces its own earlier result
// of it and nothing else: a file the user put in that result's place stays
// (the file fails, 已有同名文件), also when the new content is blank (no
// result; an earlier result of the run's would go), and when the page then
// has content again (the blank page wrote nothing: the user's file did not
// become the run's). A result the user deleted is made again, with results
// made again or not.
TEST_F(AutoRun, AFileProcessedAgainReplacesOnlyTheRunsOwnResultOfIt) {
    ProcessSetting::rmblankpage.on = 1;
    struct Case {
        const wchar_t* folder;
        bool reprocessAll;
        const char* userFile;   // put in the result's place, or none: the result is deleted
        const char* second;     // a.jpg's new content; none: a.jpg is not changed
        const char* third;      // then, once that is processed, or none
    };
    const Case cases[] = {
        {L"user-unticked", false, "the user's own file", "ok a second", nullptr},
        {L"user-ticked", true, "the user's own file", "ok a second", nullptr},
        {L"user-blank", false, "the user's own file", "blank a second", nullptr},
        {L"user-blank-then-content", false, "the user's own file", "blank a second", "ok a third"},
        {L"user-blank-then-content-ticked", true, "the user's own file", "blank a second", "ok a third"},
        {L"deleted-unticked", false, nullptr, nullptr, nullptr},
        {L"deleted-ticked", true, nullptr, nullptr, nullptr},
    };
    window.choices.requestedThreads = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.folder));
        const PageFolder f = StartOn(c.folder, c.reprocessAll, {{L"a.jpg", "ok a first"}, {L"b.jpg", "ok b"}});
        ASSERT_TRUE(files::Remove(f.Result(L"a.jpg")));
        if (c.userFile) Write(f.Result(L"a.jpg"), c.userFile);
        if (c.second) Write(f.Page(L"a.jpg"), c.second);
        ASSERT_TRUE(TickUntil([&] { return TimesProcessed(log, f.Page(L"a.jpg")) == 2 && engine->Pool().AllDone(); }));
        const int times = c.third ? 3 : 2;
        if (c.third) {
            ASSERT_EQ(Read(f.Result(L"a.jpg")), c.userFile);
            Write(f.Page(L"a.jpg"), c.third);
            ASSERT_TRUE(
                TickUntil([&] { return TimesProcessed(log, f.Page(L"a.jpg")) == 3 && engine->Pool().AllDone(); }));
        }
        for (int t = 0; t < 3; ++t) engine->OnAutoDetectTick();
        ASSERT_TRUE(PumpUntil([&] { return engine->Pool().AllDone(); }));
        EXPECT_EQ(TimesProcessed(log, f.Page(L"a.jpg")), times);
        EXPECT_EQ(engine->Pool().ItemCount(), 2u);
        if (c.userFile) {
            EXPECT_EQ(Read(f.Result(L"a.jpg")), c.userFile) << "the user's file was replaced";
            if (std::string(c.third ? c.third : c.second).rfind("blank", 0) != 0) {
                ASSERT_EQ(engine->FailedFiles().size(), 1u);
                EXPECT_EQ(engine->FailedFiles()[0].path, f.Page(L"a.jpg"));
            }
        } else {
            EXPECT_EQ(Read(f.Result(L"a.jpg")), "ok a first");
            EXPECT_EQ(engine->FailedCount(), 0);
        }
        EXPECT_EQ(Read(f.Result(L"b.jpg")), "ok b");
        EXPECT_EQ(Read(f.Page(L"b.jpg")), "ok b");
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle());
    }
}

// Results into the source folders: src/a/p.jpg's result lies in src/a/a.
// During the run the user makes src/x/x a link to src/a/a, and src/x/p.jpg
// arrives, whose result would land on src/a/p.jpg's: before a tick takes it
// up, or after (it is queued, its worker not yet free). Either way it fails
// with the reason a run's start gives for the same layout, and the earlier
// result stays.
TEST_F(AutoRun, AFileWhoseResultWouldLandOnAnotherOfTheRunsResultsFails) {
    window.choices.requestedThreads = 1;
    for (const bool linkFirst : {true, false}) {
        SCOPED_TRACE(linkFirst ? "link before the file" : "link after the file is queued");
        const std::wstring source = tmp.wfile(linkFirst ? L"before" : L"after");
        const auto at = [&](const wchar_t* rel) { return PathJoin(source, rel); };
        Gate held;
        engine->SetProcessorFactory([this, &held] { return std::make_unique<FakeProcessor>(log, held); });
        window.choices.sourceText = source;
        Write(at(L"a/p.jpg"), "ok p of a");
        engine->OnStartStop();
        ASSERT_TRUE(PumpUntil([&] { return files::Exists(at(L"a/a/p.jpg")) && engine->Pool().AllDone(); }));
        ASSERT_EQ(CreateFolderPath(at(L"x")), 1);
        const auto link = [&] { ASSERT_EQ(::symlink(ToUtf8(at(L"a/a")).c_str(), ToUtf8(at(L"x/x")).c_str()), 0); };
        if (linkFirst) {
            link();
            Write(at(L"x/p.jpg"), "ok p of x");
            ASSERT_TRUE(TickUntil([&] {
                return engine->FailedCount() == 1 ||
                       (TimesProcessed(log, at(L"x/p.jpg")) == 1 && engine->Pool().AllDone());
            }));
            // Refused once: later ticks neither take it nor fail it again.
            for (int t = 0; t < 3; ++t) engine->OnAutoDetectTick();
        } else {
            // The worker is held by g.jpg while x/p.jpg is taken up.
            Write(at(L"g.jpg"), "gate g");
            ASSERT_TRUE(TickUntil([&] { return held.Waiting() == 1; }));
            Write(at(L"x/p.jpg"), "ok p of x");
            ASSERT_TRUE(TickUntil([&] { return engine->Pool().HasItem(at(L"x/p.jpg")); }));
            link();
            held.Open();
            ASSERT_TRUE(PumpUntil([&] { return engine->Pool().AllDone(); }));
        }
        const std::wstring output = at(L"x/x/p.jpg");
        EXPECT_EQ(Read(at(L"a/a/p.jpg")), "ok p of a") << "the earlier result was replaced";
        ASSERT_EQ(engine->FailedFiles().size(), 1u);
        EXPECT_EQ(engine->FailedFiles()[0].path, at(L"x/p.jpg"));
        EXPECT_EQ(ToUtf8(engine->FailedFiles()[0].reason),
                  ToUtf8(L"两个原图的处理结果都要保存为 " + output + L"，后一个会覆盖前一个。请选择其他保存目录。"));
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle());
        EXPECT_EQ(Read(at(L"a/a/p.jpg")), "ok p of a");
        const auto lists = FailedLists(source);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(Read(lists[0]), ToUtf8(at(L"x/p.jpg") + L"\t" + engine->FailedFiles()[0].reason) + "\r\n");
        held.Open();
    }
}

// A source that appears during the run is one of its inputs from the tick
// that finds it, before any worker takes it. Results into the source
// folders, one worker: the user makes a/a a link to the folder z, then adds
// z/q.jpg and a/q.jpg, whose result would land on z/q.jpg. The rescan that
// takes them finds a/q.jpg first: it fails, and z/q.jpg and the folder z
// stay as they were (z/q.jpg is processed as a page of its own).
TEST_F(AutoRun, ASourceFoundDuringTheRunIsNeverReplaced) {
    window.choices.requestedThreads = 1;
    ASSERT_EQ(CreateFolderPath(Src(L"a")), 1);
    ASSERT_EQ(CreateFolderPath(Src(L"z")), 1);
    engine->OnStartStop();
    ASSERT_EQ(::symlink(ToUtf8(Src(L"z")).c_str(), ToUtf8(Src(L"a/a")).c_str()), 0);
    Write(Src(L"z/q.jpg"), "ok q of z");
    Write(Src(L"a/q.jpg"), "ok q of a");
    ASSERT_TRUE(TickUntil([&] { return files::Exists(Src(L"z/z/q.jpg")) && engine->Pool().AllDone(); }));
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(Read(Src(L"z/q.jpg")), "ok q of z");
    EXPECT_EQ(Read(Src(L"z/z/q.jpg")), "ok q of z");
    EXPECT_FALSE(files::Exists(PathJoin(Src(L"z"), kResultsMarker)));
    EXPECT_EQ(TimesProcessed(log, Src(L"a/q.jpg")), 0);
    ASSERT_EQ(engine->FailedFiles().size(), 1u);
    EXPECT_EQ(engine->FailedFiles()[0].path, Src(L"a/q.jpg"));
}

TEST_F(AutoRun, ScanAndProcessRunsOnTheScanFoldersAndStopsFromTheScanWindow) {
    const std::wstring scan = tmp.wfile(L"Scan");
    const std::wstring processed = tmp.wfile(L"Process");
    ScanSetting::scanFolder = scan;
    ScanSetting::processedFolder = processed;
    ASSERT_EQ(CreateFolderPath(scan), 1);

    // No processing step in the scan window: no run and no message.
    engine->StartProcessing(RUN_SCAN_AND_PROCESS);
    EXPECT_EQ(engine->RunState(), RUN_STATE_IDLE);
    EXPECT_EQ(engine->AutoMode(), AUTO_MODE_OFF);
    EXPECT_TRUE(dialogs.MessageTexts().empty());

    ScanStepFlags::Set(0, true);
    engine->StartProcessing(RUN_SCAN_AND_PROCESS);
    EXPECT_EQ(engine->RunState(), RUN_STATE_STOPPABLE);
    EXPECT_EQ(engine->AutoMode(), AUTO_MODE_SCAN);
    EXPECT_TRUE(window.timerOn);
    EXPECT_EQ(engine->QuickSteps(), 1);  // the bits of no validation yet
    // The start button does not stop it.
    engine->OnStartStop();
    EXPECT_EQ(engine->RunState(), RUN_STATE_STOPPABLE);

    Write(PathJoin(scan, L"day1/p1.jpg"), "ok p1");
    const int refreshes = window.scanRefreshes;
    ASSERT_TRUE(TickUntil([&] { return files::Exists(PathJoin(processed, L"Scan/day1/p1.jpg")); }));
    pump.Pump();
    EXPECT_GT(window.scanRefreshes, refreshes);
    EXPECT_TRUE(window.progress.empty());  // the main window shows no text for it

    // A page that cannot be read is listed in the processed folder, the
    // run's own destination, whatever the main window's folders are.
    Write(PathJoin(scan, L"day1/p2.jpg"), "bad");
    ASSERT_TRUE(TickUntil([&] { return engine->FailedCount() == 1; }));

    engine->StopScanProcessing();
    EXPECT_EQ(window.scanStopping, 1);
    EXPECT_EQ(engine->RunState(), RUN_STATE_IDLE);
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(window.buttonText, L"开始处理");
    const auto lists = FailedLists(processed);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(Read(lists[0]), ToUtf8(PathJoin(scan, L"day1/p2.jpg")) + "\r\n");
    EXPECT_TRUE(FailedLists(src()).empty());
}

TEST_F(AutoRun, ClosingDuringAutoDetectionEndsTheIdleWorkers) {
    ASSERT_EQ(CreateFolderPath(src()), 1);
    engine->OnStartStop();
    ASSERT_EQ(engine->Pool().LiveThreads(), 4);
    engine->Shutdown();
    EXPECT_EQ(engine->Pool().LiveThreads(), 0);
    EXPECT_FALSE(window.timerOn);
    EXPECT_EQ(engine->AutoMode(), AUTO_MODE_OFF);
}

TEST_F(AutoRun, AStopSettlesTheFilesNeverTaken) {
    Write(Src(L"a.jpg"), "gate a");
    Write(Src(L"b.jpg"), "ok b");
    Write(Src(L"c.jpg"), "ok c");
    window.choices.requestedThreads = 1;
    engine->OnStartStop();
    ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() == 1; }));
    engine->OnStartStop();  // stop while b and c wait
    gate.Open();
    ASSERT_TRUE(RunToIdle());
    // The dialogs that refuse to close while the pool is busy can close.
    EXPECT_TRUE(engine->Pool().AllDone());
    EXPECT_EQ(log.processed, std::vector<std::wstring>{Src(L"a.jpg")});
    EXPECT_EQ(Read(Src(L"src/a.jpg")), "gate a");
    EXPECT_FALSE(files::Exists(Src(L"src/b.jpg")));
}

TEST_F(AutoRun, AFileTakenJustBeforeAScanStopKeepsTheRunsLayout) {
    const std::wstring scan = tmp.wfile(L"Scan");
    const std::wstring processed = tmp.wfile(L"Process");
    ScanSetting::scanFolder = scan;
    ScanSetting::processedFolder = processed;
    ScanStepFlags::Set(0, true);
    Write(PathJoin(scan, L"p1.jpg"), "ok p1");
    Write(PathJoin(scan, L"p2.jpg"), "ok p2");
    // The worker's processor for its first file is made only after the stop.
    Gate made;
    std::atomic<int> calls{0};
    engine->SetProcessorFactory([&] {
        if (calls++ == 0) made.Wait();
        return std::make_unique<FakeProcessor>(log, gate);
    });
    window.choices.requestedThreads = 1;
    gate.Open();
    engine->StartProcessing(RUN_SCAN_AND_PROCESS);
    ASSERT_TRUE(PumpUntil([&] { return made.Waiting() == 1; }));
    engine->StopScanProcessing();
    made.Open();
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(Read(PathJoin(processed, L"Scan/p1.jpg")), "ok p1");
    EXPECT_FALSE(files::Exists(PathJoin(scan, L"Scan")));
    // Nothing was taken once the stop was seen.
    EXPECT_EQ(log.processed, std::vector<std::wstring>{PathJoin(scan, L"p1.jpg")});
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(engine->Pool().AllDone());
}

TEST_F(AutoRun, AStoppedRunKeepsOneFailedListAcrossAMinute) {
    // The stop writes the list in one minute, the files finishing after it
    // are written in the next: into the same file.
    int minute = 10;
    engine->SetClock([&] {
        SYSTEMTIME t;
        t.wYear = 2024;
        t.wMonth = 5;
        t.wDay = 6;
        t.wHour = 7;
        t.wMinute = static_cast<WORD>(minute);
        return t;
    });
    Write(Src(L"a.jpg"), "bad a");
    Write(Src(L"b.jpg"), "gate bad b");
    window.choices.requestedThreads = 2;
    engine->OnStartStop();
    ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() == 1 && engine->FailedCount() == 1; }));
    engine->OnStartStop();  // stop: the list holds a
    ASSERT_EQ(FailedLists(src()).size(), 1u);
    minute = 11;
    gate.Open();
    ASSERT_TRUE(RunToIdle());
    const auto lists = FailedLists(src());
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(PathFileName(lists[0]), L"image_failed_2024-05-06_0710.txt");
    EXPECT_EQ(Read(lists[0]), ToUtf8(Src(L"a.jpg")) + "\r\n" + ToUtf8(Src(L"b.jpg")) + "\r\n");
}

namespace {

// A real page and its JPEG bytes, for files written in pieces.
std::string JpegBytes(unsigned seed) {
    testdata::TempDir t;
    EXPECT_TRUE(testimg::WriteJpeg(t.file("p.jpg"), testimg::Pattern(64, 48, 3, seed), 90, 150));
    return testdata::ReadFileText(t.wfile(L"p.jpg"));
}

class AutoImageRun : public AutoRun {
protected:
    AutoImageRun() {
        engine->SetProcessorFactory(MakeImageProcessorRun);
        window.choices.deskew = false;
        window.choices.background = false;
        ProcessSetting::dpi.on = 1;
        ProcessSetting::dpi.dst = 200;
        EXPECT_EQ(CreateFolderPath(src()), 1);
    }
    // Appends bytes to a file as a scanner or a copy does.
    void Append(const std::wstring& path, const std::string& bytes) {
        std::FILE* f = _wfopen(path.c_str(), L"ab");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            engine->OnAutoDetectTick();
            PumpUntil([] { return false; }, 20);
        }
    }
};

}  // namespace

TEST_F(AutoImageRun, AFileIsTakenOnlyOnceItHasStoppedGrowing) {
    const std::string bytes = JpegBytes(21);
    const std::wstring page = Src(L"scan.jpg");
    engine->OnStartStop();
    // Written in three pieces with a tick after each.
    const std::size_t third = bytes.size() / 3;
    Append(page, bytes.substr(0, third));
    Ticks(1);
    Append(page, bytes.substr(third, third));
    Ticks(1);
    Append(page, bytes.substr(2 * third));
    Ticks(1);
    EXPECT_EQ(engine->Pool().ItemCount(), 0u) << "taken while it was still growing";
    ASSERT_TRUE(TickUntil([&] { return engine->Pool().ItemCount() == 1 && engine->Pool().AllDone(); }, 30000));
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_EQ(testimg::ReadJpeg(ToUtf8(Src(L"src/scan.jpg"))).xDensity, 200);
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle());
    EXPECT_TRUE(FailedLists(src()).empty());
}

TEST_F(AutoImageRun, AFileThatFailedIsTakenAgainOnceItChanges) {
    const std::string bytes = JpegBytes(22);
    const std::wstring page = Src(L"scan.jpg");
    engine->OnStartStop();
    // The writer stalls halfway for longer than a tick: the half file is
    // taken and fails.
    Append(page, bytes.substr(0, bytes.size() / 2));
    ASSERT_TRUE(TickUntil([&] { return engine->FailedCount() == 1 && engine->Pool().AllDone(); }, 30000));
    EXPECT_FALSE(files::Exists(Src(L"src/scan.jpg")));
    // The rest arrives: the file is taken again and its failure withdrawn.
    Append(page, bytes.substr(bytes.size() / 2));
    ASSERT_TRUE(TickUntil([&] { return files::Exists(Src(L"src/scan.jpg")) && engine->Pool().AllDone(); }, 30000));
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_EQ(engine->Pool().ItemCount(), 1u) << "one file, tried again by its own item";
    EXPECT_EQ(testimg::ReadJpeg(ToUtf8(Src(L"src/scan.jpg"))).xDensity, 200);
    // An unchanged file is not taken again.
    Ticks(3);
    EXPECT_EQ(engine->Pool().ItemCount(), 1u);
    EXPECT_EQ(engine->Pool().CountDone(), 1);
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle());
    EXPECT_TRUE(FailedLists(src()).empty());
}

namespace {

// A scan-and-process run on folders of its own below the test's folder.
class ScanRun : public AutoRun {
protected:
    void UseFolders(const std::wstring& name) {
        scan = tmp.wfile(name);
        processed = tmp.wfile(name + L"-results");
        ScanSetting::scanFolder = scan;
        ScanSetting::processedFolder = processed;
        ScanStepFlags::Set(0, true);
    }
    std::wstring Page(const std::wstring& name) const { return PathJoin(scan, name); }
    std::wstring Result(const std::wstring& name) const { return PathJoin(processed, PathFileName(scan), name); }
    int TimesProcessed(const std::wstring& path) {
        std::lock_guard lock(log.m);
        return static_cast<int>(std::count(log.processed.begin(), log.processed.end(), path));
    }
    std::wstring scan, processed;
};

}  // namespace

// A page whose content changed under a name the run has already processed
// (an insert- or replace-scan put another page there) is processed again,
// once, by the item it had; a stop before that settles it like any item
// never taken.
TEST_F(ScanRun, AChangedPageIsProcessedAgainOrSettledByAStop) {
    window.choices.requestedThreads = 1;
    Gate gates[2];
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stop first" : "processed again");
        Gate& gate = gates[stopFirst ? 1 : 0];
        engine->SetProcessorFactory([this, &gate] { return std::make_unique<FakeProcessor>(log, gate); });
        UseFolders(stopFirst ? L"ScanB" : L"ScanA");
        Write(Page(L"p1.jpg"), "ok p1");
        Write(Page(L"p2.jpg"), "gate p2");
        engine->StartProcessing(RUN_SCAN_AND_PROCESS);
        ASSERT_EQ(engine->AutoMode(), AUTO_MODE_SCAN);
        // p1 is done and p2 is held: the queue still holds both.
        ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() == 1 && files::Exists(Result(L"p1.jpg")); }));
        ASSERT_TRUE(files::Remove(Result(L"p1.jpg")));
        Write(Page(L"p1.jpg"), "ok new p1");
        engine->ProcessAgain(Page(L"p1.jpg"));
        engine->OnAutoDetectTick();
        auto items = engine->Pool().Items();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].state, WorkItem::kPending);
        EXPECT_EQ(engine->Pool().CountDone(), 0);
        if (stopFirst) {
            engine->StopScanProcessing();
            gate.Open();
            ASSERT_TRUE(RunToIdle());
            EXPECT_TRUE(engine->Pool().AllDone());
            EXPECT_EQ(TimesProcessed(Page(L"p1.jpg")), 1);
            EXPECT_FALSE(files::Exists(Result(L"p1.jpg")));
        } else {
            gate.Open();
            ASSERT_TRUE(TickUntil([&] { return Read(Result(L"p1.jpg")) == "ok new p1"; }));
            ASSERT_TRUE(PumpUntil([&] { return engine->Pool().AllDone(); }));
            EXPECT_EQ(TimesProcessed(Page(L"p1.jpg")), 2);
            EXPECT_EQ(engine->Pool().Items().size(), 2u);
            EXPECT_EQ(Read(Result(L"p2.jpg")), "gate p2");
            engine->StopScanProcessing();
            ASSERT_TRUE(RunToIdle());
        }
    }
}

// An insert-scan renames pages with their results (p3 to p4, then p2 to p3)
// and puts a new page at p2. The renamed pages are the run's own pages with
// their results: not processed again (p3's result is now the old p2's). The
// new p2 is processed, its result made where the old one was.
TEST_F(ScanRun, PagesRenamedWithTheirResultsStayTheRunsOwn) {
    UseFolders(L"ScanInsert");
    window.choices.requestedThreads = 1;
    for (const wchar_t* name : {L"p1.jpg", L"p2.jpg", L"p3.jpg"})
        Write(Page(name), "ok " + ToUtf8(std::wstring(name).substr(0, 2)));
    engine->StartProcessing(RUN_SCAN_AND_PROCESS);
    ASSERT_TRUE(PumpUntil([&] { return engine->Pool().AllDone() && files::Exists(Result(L"p3.jpg")); }));
    engine->OnAutoDetectTick();
    for (const auto& [from, to] : {std::pair{L"p3.jpg", L"p4.jpg"}, std::pair{L"p2.jpg", L"p3.jpg"}}) {
        ASSERT_TRUE(files::Rename(Page(from), Page(to)));
        ASSERT_TRUE(files::Rename(Result(from), Result(to)));
        engine->TakeProcessedPage(Page(to));
    }
    Write(Page(L"p2.jpg"), "ok new p2");
    engine->ProcessAgain(Page(L"p2.jpg"));
    ASSERT_TRUE(TickUntil([&] { return Read(Result(L"p2.jpg")) == "ok new p2" && engine->Pool().AllDone(); }));
    for (int t = 0; t < 3; ++t) engine->OnAutoDetectTick();
    ASSERT_TRUE(PumpUntil([&] { return engine->Pool().AllDone(); }));
    EXPECT_EQ(TimesProcessed(Page(L"p2.jpg")), 2);
    EXPECT_EQ(TimesProcessed(Page(L"p3.jpg")), 1);
    EXPECT_EQ(TimesProcessed(Page(L"p4.jpg")), 0);
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_EQ(Read(Result(L"p3.jpg")), "ok p2");
    EXPECT_EQ(Read(Result(L"p4.jpg")), "ok p3");
    EXPECT_EQ(engine->Pool().ItemCount(), 4u);
    engine->StopScanProcessing();
    ASSERT_TRUE(RunToIdle());
}

// Before scanned files are renamed or rewritten, the files among them that
// a worker has already read are finished and saved; no other file is read
// meanwhile (it would be read before the change).
TEST_F(ScanRun, FilesAboutToChangeAreFinishedFirst) {
    UseFolders(L"Scan");
    window.choices.requestedThreads = 2;
    // The second processor is made only when the test lets it.
    Gate made;
    std::atomic<int> calls{0};
    engine->SetProcessorFactory([&] {
        if (calls++ == 1) made.Wait();
        return std::make_unique<FakeProcessor>(log, gate);
    });
    Write(Page(L"p1.jpg"), "gate p1");
    engine->StartProcessing(RUN_SCAN_AND_PROCESS);
    ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() == 1; }));
    EXPECT_EQ(log.readsOnUiThread.load(), 1);
    // p2 arrives; the idle worker takes it (two ticks: it has to stay the
    // same over one) and asks for it to be read, with nothing handling
    // messages.
    Write(Page(L"p2.jpg"), "ok p2");
    engine->OnAutoDetectTick();
    engine->OnAutoDetectTick();
    const auto waitWithoutMessages = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        return done();
    };
    ASSERT_TRUE(waitWithoutMessages([&] { return made.Waiting() == 1; }));
    made.Open();
    ASSERT_TRUE(waitWithoutMessages([&] { return engine->ProcessorsInFlight() == 2; }));
    // While p1 cannot finish, p2 is not read, and the wait for p1 ends at
    // its deadline.
    EXPECT_FALSE(engine->FinishWorkOn({Page(L"p1.jpg"), Page(L"p2.jpg")}, 300ms));
    EXPECT_EQ(log.readsOnUiThread.load(), 1);
    EXPECT_FALSE(files::Exists(Result(L"p1.jpg")));
    // Once p1 can finish, the wait ends with its result on disk, though
    // nothing else handled the engine's messages.
    gate.Open();
    EXPECT_TRUE(engine->FinishWorkOn({Page(L"p1.jpg")}, 60s));
    EXPECT_EQ(Read(Result(L"p1.jpg")), "gate p1");
    EXPECT_EQ(log.readsOnUiThread.load(), 1);
    // A file nobody has read is nothing to wait for.
    EXPECT_TRUE(engine->FinishWorkOn({Page(L"p2.jpg"), Page(L"p3.jpg")}, 60s));
    ASSERT_TRUE(PumpUntil([&] { return files::Exists(Result(L"p2.jpg")); }));
    EXPECT_EQ(log.readsOnUiThread.load(), 2);
    engine->StopScanProcessing();
    ASSERT_TRUE(RunToIdle());
}
