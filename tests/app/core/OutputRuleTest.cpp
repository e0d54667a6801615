// The output rule of a run: results never replace a source, never land in
// the source tree, never replace the results of another source folder.
// Whole runs through the engine with the program's image processor; after
// each one every source file is byte for byte what it was.
#include "EngineHarness.h"
#include "HeldImageProcessor.h"

#include <cstdio>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/ImageProcessorRun.h"
#include "app/core/OutputRule.h"
#include "settings/DetectSetting.h"
#include "support/ImageFiles.h"

using namespace enginetest;

namespace {

// Every file below a folder with its bytes (hidden ones too).
std::map<std::wstring, std::string> Snapshot(const std::wstring& folder) {
    std::map<std::wstring, std::string> out;
    std::vector<files::DirEntry> entries;
    if (!files::ListDirectory(folder, entries)) return out;
    for (const auto& e : entries) {
        const std::wstring path = PathJoin(folder, e.name);
        if (e.isDirectory) {
            for (auto& [p, bytes] : Snapshot(path)) out.emplace(p, std::move(bytes));
        } else {
            out.emplace(path, testdata::ReadFileText(path));
        }
    }
    return out;
}

// Writes `text` over the file at `path` in place: the same file (its
// identity), another content.
bool WriteInPlace(const std::wstring& path, const std::string& text) {
    std::FILE* file = std::fopen(ToUtf8(path).c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool Move(const std::wstring& from, const std::wstring& to) {
    return ::rename(ToUtf8(from).c_str(), ToUtf8(to).c_str()) == 0;
}

// The failed files of a run, each with its reason.
std::vector<std::pair<std::string, std::string>> FailedWithReasons(const CBatchEngine& engine) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : engine.FailedFiles()) out.emplace_back(ToUtf8(f.path), ToUtf8(f.reason));
    return out;
}

// The start of the progress line at the end of a run of `done` files, `failed` of them failed.
std::wstring FinishedCounts(int done, int failed) {
    return kFinishedPrefix + L",总共处理了 " + std::to_wstring(done) + L" 张, 其中失败" + std::to_wstring(failed) + L"张";
}

class OutputRule : public EngineFixture {
protected:
    OutputRule() {
        engine->SetProcessorFactory(MakeImageProcessorRun);
        // A step whose effect shows in every output: the resolution.
        window.choices.deskew = false;
        window.choices.background = false;
        ProcessSetting::dpi.on = 1;
        ProcessSetting::dpi.dst = 200;
    }
    void Page(const std::wstring& path, unsigned seed) {
        ASSERT_EQ(CreateFolderPath(PathFolder(path)), 1);
        ASSERT_TRUE(testimg::WriteJpeg(ToUtf8(path), testimg::Pattern(40, 30, 3, seed), 90, 150));
    }
    // A white page, which blank-page removal drops.
    void BlankPage(const std::wstring& path) {
        ASSERT_EQ(CreateFolderPath(PathFolder(path)), 1);
        testimg::Picture white(600, 800, 1);
        std::fill(white.pixels.begin(), white.pixels.end(), std::uint8_t{255});
        ASSERT_TRUE(testimg::WriteJpeg(ToUtf8(path), white, 90, 100));
    }
    // Starts a run with the program's processor that holds the page `held`
    // (`when`), calls `act` while it is held, and waits for the run's end.
    void RunActingWhileHeld(const std::wstring& held, const std::function<void()>& act,
                            Hold when = Hold::kBeforeSaving) {
        const auto gate = std::make_shared<Gate>();
        struct OpenAtEnd {
            std::shared_ptr<Gate> gate;
            ~OpenAtEnd() { gate->Open(); }
        } openAtEnd{gate};
        engine->SetProcessorFactory([gate, held, when] { return std::make_unique<HeldImageProcessor>(gate, held, when); });
        dialogs.Clear();
        engine->OnStartStop();
        ASSERT_EQ(dialogs.MessageTexts(), std::vector<std::wstring>{}) << "the run was refused";
        ASSERT_TRUE(PumpUntil([&] { return gate->Waiting() == 1; }, 60000)) << ToUtf8(held) << " was never held";
        act();
        gate->Open();
        ASSERT_TRUE(RunToIdle(60000));
    }
    void SourceFolders() {
        window.choices.newFolder = false;
        engine->SetSaveToNewFolder(false);
    }
    void NewFolder(const std::wstring& destination) {
        window.choices.newFolder = true;
        window.choices.destinationText = destination;
        engine->SetSaveToNewFolder(true);
        engine->SetDestinationFolder(destination);
    }
    // Starts a run that the rule must refuse: one message with caption
    // "提示" naming `named` (or, when given, the message `exactly`), nothing
    // started, nothing written.
    void ExpectRefused(const std::vector<std::wstring>& named, const std::wstring& exactly = {}) {
        dialogs.Clear();
        engine->OnStartStop();
        ASSERT_EQ(dialogs.Count(ShownDialog::MessageBox), 1u);
        EXPECT_EQ(dialogs.Shown()[0].caption, L"提示");
        const std::wstring text = dialogs.MessageTexts()[0];
        for (const auto& n : named) EXPECT_NE(text.find(n), std::wstring::npos) << ToUtf8(text) << " names " << ToUtf8(n);
        if (!exactly.empty()) {
            EXPECT_EQ(ToUtf8(text), ToUtf8(exactly));
        }
        EXPECT_EQ(engine->RunState(), RUN_STATE_IDLE);
        EXPECT_EQ(engine->AutoMode(), AUTO_MODE_OFF);
        EXPECT_EQ(engine->Pool().LiveThreads(), 0);
        EXPECT_EQ(window.timerStarts, 0);
        EXPECT_TRUE(log.processed.empty());
    }
};

}  // namespace

TEST_F(OutputRule, ADestinationThatMapsResultsOntoTheSourcesIsRefused) {
    // The source d/scans into "new folder" d: every result would be its own
    // source; with blank-page removal a blank source would be deleted.
    const std::wstring d = tmp.wfile(L"d");
    const std::wstring scans = PathJoin(d, L"scans");
    Page(PathJoin(scans, L"p1.jpg"), 1);
    Page(PathJoin(scans, L"sub/p2.jpg"), 2);
    ASSERT_TRUE(files::WriteAllAtomic(PathJoin(scans, L"blank.jpg"), "blank", 5));
    ProcessSetting::rmblankpage.on = 1;
    const auto before = Snapshot(d);
    window.choices.sourceText = scans;
    NewFolder(d);
    ExpectRefused({scans, d});
    EXPECT_EQ(Snapshot(d), before);
    // The same with the folder texts spelt differently.
    window.choices.sourceText = scans + L"/";
    NewFolder(d + L"/./");
    ExpectRefused({});
    EXPECT_EQ(Snapshot(d), before);
}

namespace {

// The refusal of results that would land inside the source tree.
std::wstring InsideSourceRefusal(const std::wstring& results, const std::wstring& source) {
    return L"处理结果将保存到 " + results + L"，它在要处理的目录 " + source +
           L" 之中，会覆盖或混入原图。请选择要处理的目录以外的保存目录。";
}

}  // namespace

TEST_F(OutputRule, ResultsAroundTheSourceAreRefusedByTheFoldersAlone) {
    // Each case is refused by the check of the run's folders before any file
    // is looked at, and each with its own message: in the first two nothing
    // is queued, in the last the results folder would hold the source.
    // - d/scans into d: its results would be d/scans itself. An
    //   auto-detection run on the empty folder would otherwise start and mark
    //   the source folder as a result folder; with "全部重新处理" off every
    //   page's output exists (it is the page), so nothing would be queued.
    // - d/scans/box/scans into d: the results folder d/scans would hold the
    //   source.
    const std::wstring d = tmp.wfile(L"d");
    const std::wstring scans = PathJoin(d, L"scans");
    const std::wstring inner = PathJoin(scans, L"box/scans");
    const std::wstring aroundSource = L"要处理的目录 " + inner + L" 在结果目录 " + scans +
                                      L" 之中，处理结果会覆盖或混入原图。请选择其他保存目录。";
    struct Case {
        std::wstring source;
        bool autoDetect;
        bool reprocessAll;
        bool withPage;
        std::wstring message;
    };
    const Case cases[] = {
        {scans, true, true, false, InsideSourceRefusal(scans, scans)},
        {scans, false, false, true, InsideSourceRefusal(scans, scans)},
        {inner, false, true, true, aroundSource},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(CreateFolderPath(c.source), 1);
        if (c.withPage) Page(PathJoin(c.source, L"p.jpg"), 15);
        const auto before = Snapshot(d);
        window.choices.sourceText = c.source;
        window.choices.autoDetect = c.autoDetect;
        window.choices.reprocessAll = c.reprocessAll;
        NewFolder(d);
        ExpectRefused({}, c.message);
        EXPECT_EQ(Snapshot(d), before) << ToUtf8(c.source);
        EXPECT_FALSE(IsResultsFolder(scans));
    }
}

TEST_F(OutputRule, AResultFolderLinkedIntoTheSourceTreeIsRefused) {
    // dst/src holds this source's results (its own, by the marker), but the
    // user has put a link there: dst/src/sub leads to src/other. The run's
    // folders are fine; only sub's output folder lies in the source tree,
    // where q.jpg's result would join the pages of src/other.
    Page(Src(L"p.jpg"), 16);
    Page(Src(L"sub/q.jpg"), 17);
    Page(Src(L"other/r.jpg"), 18);
    const std::wstring results = PathJoin(dst(), L"src");
    ASSERT_TRUE(MarkResultsFolder(results, files::CanonicalPath(src())));
    ASSERT_EQ(::symlink(ToUtf8(Src(L"other")).c_str(), ToUtf8(PathJoin(results, L"sub")).c_str()), 0);
    const auto before = Snapshot(src());
    NewFolder(dst());
    ExpectRefused({}, InsideSourceRefusal(PathJoin(results, L"sub"), src()));
    EXPECT_EQ(Snapshot(src()), before);
}

TEST_F(OutputRule, AResultFolderLinkedToAFolderOfInputsOutsideTheSourceTreeIsRefused) {
    // src/ext leads to a folder outside the source tree, whose page is one
    // of the run's inputs; the user has linked dst/src/sub to that same
    // folder. sub's output folder lies outside the source tree by its path,
    // but it is a folder of inputs: q.jpg's result would join their pages.
    const std::wstring elsewhere = tmp.wfile(L"elsewhere");
    Page(PathJoin(elsewhere, L"a.jpg"), 19);
    Page(Src(L"p.jpg"), 20);
    Page(Src(L"sub/q.jpg"), 21);
    ASSERT_EQ(::symlink(ToUtf8(elsewhere).c_str(), ToUtf8(Src(L"ext")).c_str()), 0);
    const std::wstring results = PathJoin(dst(), L"src");
    ASSERT_TRUE(MarkResultsFolder(results, files::CanonicalPath(src())));
    ASSERT_EQ(::symlink(ToUtf8(elsewhere).c_str(), ToUtf8(PathJoin(results, L"sub")).c_str()), 0);
    const auto before = Snapshot(src()), beforeElsewhere = Snapshot(elsewhere);
    NewFolder(dst());
    ExpectRefused({}, InsideSourceRefusal(PathJoin(results, L"sub"), src()));
    EXPECT_EQ(Snapshot(src()), before);
    EXPECT_EQ(Snapshot(elsewhere), beforeElsewhere);
}

TEST_F(OutputRule, TwoSourcesWhoseResultsMeetThroughALinkAreRefused) {
    // Results into the source folders: src/a/p.jpg's result goes to the
    // result folder src/a/a, and src/x/p.jpg's to src/x/x, which the user
    // has made a link to src/a/a. Both results would be one file: the
    // second would replace the first.
    Page(Src(L"a/p.jpg"), 22);
    Page(Src(L"x/p.jpg"), 23);
    ASSERT_TRUE(MarkResultsFolder(Src(L"a/a"), Src(L"a")));
    ASSERT_TRUE(files::WriteAllAtomic(Src(L"a/a/p.jpg"), "earlier result", 14));
    ASSERT_EQ(::symlink(ToUtf8(Src(L"a/a")).c_str(), ToUtf8(Src(L"x/x")).c_str()), 0);
    const auto before = Snapshot(src());
    window.choices.sourceText = src();
    ExpectRefused({}, L"两个原图的处理结果都要保存为 " + Src(L"x/x/p.jpg") + L"，后一个会覆盖前一个。请选择其他保存目录。");
    EXPECT_EQ(Snapshot(src()), before);
}

TEST_F(OutputRule, DestinationsInsideOrAroundTheSourceTreeAreRefused) {
    struct Case {
        std::wstring destination;  // below the temporary folder
    };
    // The source folder itself, a folder inside it, a folder two levels in.
    const Case cases[] = {{L"src"}, {L"src/out"}, {L"src/a/b"}};
    Page(Src(L"p.jpg"), 3);
    for (const auto& c : cases) {
        const auto before = Snapshot(src());
        NewFolder(tmp.wfile(c.destination));
        ExpectRefused({src()});
        EXPECT_EQ(Snapshot(src()), before) << ToUtf8(c.destination);
    }
}

TEST_F(OutputRule, ARealSubfolderNamedLikeItsParentIsNeverOverwritten) {
    // scans/scans/p1.jpg is the user's own page (an unpacked archive), not a
    // result: the source-folder layout would write scans/p1.jpg's result onto it.
    Page(Src(L"p1.jpg"), 4);
    Page(Src(L"src/p1.jpg"), 5);
    const auto before = Snapshot(src());
    ExpectRefused({src(), Src(L"src")}, L"目录 " + src() + L" 的处理结果要保存到它的同名子目录 " + Src(L"src") +
                                            L"，但那是存放原图的普通文件夹，结果会覆盖或混入原图。请选择“保存到新目录”。");
    EXPECT_EQ(Snapshot(src()), before);

    // Into a new folder both pages are processed, each to its own result.
    NewFolder(dst());
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_EQ(testimg::ReadJpeg(ToUtf8(PathJoin(dst(), L"src/p1.jpg"))).xDensity, 200);
    EXPECT_EQ(testimg::ReadJpeg(ToUtf8(PathJoin(dst(), L"src/src/p1.jpg"))).xDensity, 200);
    EXPECT_EQ(Snapshot(src()), before);
}

TEST_F(OutputRule, ASourceTextEndingInASeparatorNamesTheSameFolder) {
    Page(Src(L"p.jpg"), 6);
    Page(Src(L"sub/q.jpg"), 7);
    const auto before = Snapshot(src());
    window.choices.sourceText = src() + L"/";
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_EQ(testimg::ReadJpeg(ToUtf8(Src(L"src/p.jpg"))).xDensity, 200);
    EXPECT_EQ(testimg::ReadJpeg(ToUtf8(Src(L"sub/sub/q.jpg"))).xDensity, 200);
    auto after = Snapshot(src());
    for (const auto& [path, bytes] : before) EXPECT_EQ(after[path], bytes) << ToUtf8(path);

    // The root folder has no name: its results would have nowhere to go.
    // The run is refused before anything is listed.
    window.choices.sourceText = L"/";
    ExpectRefused({L"/"});
}

// The source folder typed with a separator or "." at its end, doubled
// separators, "." or ".." inside, or relative to the working folder: a run's
// results, and a detection run's copies, go into the folder named after it
// (dst/src, or src/src in the source folders), as with the plain spelling.
// With src/. the results of a run into a new folder went straight into dst,
// and with src/sub/.. the run was refused as one into its own parent.
TEST_F(OutputRule, ASourceFolderKeepsItsNameHoweverItIsTyped) {
    testimg::Picture margins(120, 160, 1);  // a page the detection copies
    std::fill(margins.pixels.begin(), margins.pixels.end(), std::uint8_t{255});
    for (int y = 70; y < 90; ++y)
        for (int x = 50; x < 70; ++x) margins.at(x, y) = 0;
    ASSERT_EQ(CreateFolderPath(Src(L"sub")), 1);
    ASSERT_TRUE(testimg::WriteJpeg(ToUtf8(Src(L"m.jpg")), margins, 90, 100));
    ASSERT_TRUE(testimg::WriteJpeg(ToUtf8(Src(L"sub/m2.jpg")), margins, 90, 100));
    Page(Src(L"sub/full.jpg"), 24);
    const auto sources = Snapshot(src());
    const testdata::WorkingFolder working(tmp.path());
    ASSERT_TRUE(working.Entered());
    const std::wstring spellings[] = {src() + L"/.",       src() + L"//./",  tmp.wfile(L"./src"),
                                      src() + L"/sub/..", L"src",           L"src/.",
                                      L"./src/"};
    // The names below the results folder each run writes.
    const std::vector<std::wstring> processed{L"m.jpg", L"sub/full.jpg", L"sub/m2.jpg"};
    const std::vector<std::wstring> detected{L"m.jpg", L"sub/m2.jpg"};
    int n = 0;
    for (const std::wstring& spelling : spellings) {
        for (const bool newFolder : {true, false}) {
            for (const bool detection : {false, true}) {
                SCOPED_TRACE(::testing::Message() << ToUtf8(spelling) << (newFolder ? ", new folder" : ", source folders")
                                                  << (detection ? ", detection" : ""));
                const std::wstring destination = tmp.wfile(L"dst" + std::to_wstring(++n));
                window.choices = RunChoices{};
                window.choices.sourceText = spelling;
                if (newFolder) {
                    NewFolder(destination);
                } else {
                    engine->SetSaveToNewFolder(false);
                }
                DetectSetting::ResetToStart();
                DetectSetting::kind = 1;  // white margins
                dialogs.Clear();
                if (detection)
                    engine->StartProcessing(RUN_DETECTION);
                else
                    engine->OnStartStop();
                ASSERT_TRUE(RunToIdle(60000));
                ASSERT_EQ(dialogs.MessageTexts(), std::vector<std::wstring>{});
                EXPECT_EQ(engine->FailedCount(), 0);
                // Where each written file lands.
                const auto result = [&](const std::wstring& name) {
                    if (newFolder) return PathJoin(destination, L"src", name);
                    const std::wstring folder = PathFolder(PathJoin(L"src", name));
                    return PathJoin(tmp.wpath(), folder, PathFileName(folder), PathFileName(name));
                };
                std::vector<std::string> expected;
                for (const auto& name : detection ? detected : processed) {
                    const std::wstring path = result(name);
                    expected.push_back(ToUtf8(path));
                    if (detection)
                        EXPECT_TRUE(testdata::ReadFileText(path) == sources.at(Src(name))) << ToUtf8(path);
                    else
                        EXPECT_EQ(testimg::ReadJpeg(ToUtf8(path)).xDensity, 200) << ToUtf8(path);
                }
                // Nothing else was written (the results marker aside).
                std::vector<std::string> written;
                for (const auto& [path, bytes] : Snapshot(newFolder ? destination : src()))
                    if (!sources.count(path) && PathFileName(path) != kResultsMarker) written.push_back(ToUtf8(path));
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(written, expected);
                // The source tree as it was for the next case.
                ASSERT_TRUE(files::RemoveTree(Src(L"src")));
                ASSERT_TRUE(files::RemoveTree(Src(L"sub/sub")));
                ASSERT_EQ(Snapshot(src()), sources);
            }
        }
    }
    DetectSetting::ResetToStart();
}

TEST_F(OutputRule, TwoSourcesOfTheSameNameNeverShareADestination) {
    const std::wstring box1 = tmp.wfile(L"box1/scans");
    const std::wstring box2 = tmp.wfile(L"box2/scans");
    Page(PathJoin(box1, L"p.jpg"), 8);
    Page(PathJoin(box2, L"p.jpg"), 9);
    NewFolder(dst());
    window.choices.sourceText = box1;
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    EXPECT_EQ(engine->FailedCount(), 0);
    const std::wstring results = PathJoin(dst(), L"scans");
    const auto firstRun = Snapshot(results);
    ASSERT_EQ(firstRun.count(PathJoin(results, L"p.jpg")), 1u);
    const auto sources2 = Snapshot(tmp.wfile(L"box2"));

    // The second box into the same destination would replace box1's results.
    window.choices.sourceText = box2;
    ExpectRefused({results, box1});
    EXPECT_EQ(Snapshot(results), firstRun);
    EXPECT_EQ(Snapshot(tmp.wfile(L"box2")), sources2);

    // The first box again is its own results' source: allowed.
    dialogs.Clear();
    window.choices.sourceText = box1;
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    EXPECT_TRUE(dialogs.MessageTexts().empty());

    // A folder of that name that holds other files is not taken over either.
    const std::wstring other = tmp.wfile(L"other");
    ASSERT_EQ(CreateFolderPath(PathJoin(other, L"scans")), 1);
    ASSERT_TRUE(files::WriteAllAtomic(PathJoin(other, L"scans/keep.jpg"), "mine", 4));
    NewFolder(other);
    window.choices.sourceText = box2;
    ExpectRefused({PathJoin(other, L"scans")});
    EXPECT_EQ(Read(PathJoin(other, L"scans/keep.jpg")), "mine");
}

TEST_F(OutputRule, AutoDetectionNeverFeedsItsResultsBackIn) {
    window.choices.autoDetect = true;
    Page(Src(L"p.jpg"), 10);
    const auto before = Snapshot(src());
    // A destination inside the source is refused outright.
    NewFolder(Src(L"out"));
    ExpectRefused({src()});
    EXPECT_FALSE(files::Exists(Src(L"out")));
    EXPECT_EQ(Snapshot(src()), before);

    // A link inside the source to the destination: the results seen through
    // it are not inputs.
    ASSERT_EQ(CreateFolderPath(dst()), 1);
    ASSERT_EQ(::symlink(ToUtf8(dst()).c_str(), ToUtf8(Src(L"link")).c_str()), 0);
    NewFolder(dst());
    dialogs.Clear();
    engine->OnStartStop();
    EXPECT_TRUE(dialogs.MessageTexts().empty());
    ASSERT_TRUE(PumpUntil([&] { return engine->Pool().CountDone() == 1; }, 60000));
    for (int tick = 0; tick < 4; ++tick) {
        engine->OnAutoDetectTick();
        pump.Pump();
    }
    ASSERT_TRUE(PumpUntil([&] { return engine->Pool().AllDone(); }, 60000));
    EXPECT_EQ(engine->Pool().ItemCount(), 1u);
    engine->OnStartStop();
    ASSERT_TRUE(RunToIdle(60000));
    EXPECT_TRUE(files::Exists(PathJoin(dst(), L"src/p.jpg")));
    EXPECT_FALSE(files::Exists(PathJoin(dst(), L"src/link")));
    EXPECT_EQ(Snapshot(src()).count(Src(L"p.jpg")), 1u);
    EXPECT_EQ(Snapshot(src())[Src(L"p.jpg")], before.at(Src(L"p.jpg")));
}

TEST_F(OutputRule, ALayoutChosenDuringARunIsJudgedByTheSameRule) {
    // A plain run into the source folders; while its first file is being
    // processed the user picks "new folder" with the source's parent: that
    // layout would write the rest onto their sources, so the run's own stays.
    engine->SetProcessorFactory([this] { return std::make_unique<FakeProcessor>(log, gate); });
    Write(Src(L"a.jpg"), "gate a");
    Write(Src(L"b.jpg"), "b");
    window.choices.requestedThreads = 1;
    engine->OnStartStop();
    ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() == 1; }));
    engine->SetDestinationFolder(tmp.wpath());
    engine->SetSaveToNewFolder(true);
    gate.Open();
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(engine->FailedCount(), 0);
    EXPECT_EQ(Read(Src(L"a.jpg")), "gate a");
    EXPECT_EQ(Read(Src(L"b.jpg")), "b");
    EXPECT_EQ(Read(Src(L"src/b.jpg")), "b");
}

TEST_F(OutputRule, ADetectionRunNeverCopiesOverTheResultsOfAnEarlierRun) {
    // A page with wide white margins, which the detection flags and copies,
    // and one without. A batch run writes their results first; a detection
    // run into the same results would put the unprocessed pages over them,
    // so it is refused before anything is copied, naming the folder.
    testimg::Picture margins(120, 160, 1);
    std::fill(margins.pixels.begin(), margins.pixels.end(), std::uint8_t{255});
    for (int y = 70; y < 90; ++y)
        for (int x = 50; x < 70; ++x) margins.at(x, y) = 0;
    struct Case {
        std::wstring root;  // of this case's folders
        bool newFolder;
    };
    const Case cases[] = {{tmp.wfile(L"new"), true}, {tmp.wfile(L"same"), false}};
    for (const auto& c : cases) {
        const std::wstring source = PathJoin(c.root, L"src");
        const std::wstring destination = PathJoin(c.root, L"dst");
        // The folder the results of src go to.
        const std::wstring results = PathJoin(c.newFolder ? destination : source, L"src");
        ASSERT_EQ(CreateFolderPath(source), 1);
        ASSERT_TRUE(testimg::WriteJpeg(ToUtf8(PathJoin(source, L"margins.jpg")), margins, 90, 100));
        Page(PathJoin(source, L"full.jpg"), 19);
        window.choices = RunChoices{};
        window.choices.sourceText = source;
        if (c.newFolder) {
            NewFolder(destination);
        } else {
            engine->SetSaveToNewFolder(false);
        }
        DetectSetting::ResetToStart();
        DetectSetting::kind = 1;  // white margins
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle(60000));
        ASSERT_EQ(engine->FailedCount(), 0);
        ASSERT_TRUE(files::Exists(PathJoin(results, L"margins.jpg")));
        const auto earlier = Snapshot(results);
        const auto sources = Snapshot(source);

        dialogs.Clear();
        engine->StartProcessing(RUN_DETECTION);
        EXPECT_EQ(dialogs.MessageTexts(),
                  std::vector<std::wstring>{L"检测出的图片要复制到目录 " + results +
                                            L"，但其中已有同名文件 full.jpg，复制会覆盖它。请选择其他保存目录，或先移走该目录中的文件。"});
        EXPECT_EQ(window.detectionStarts, 0);
        EXPECT_EQ(engine->Pool().LiveThreads(), 0);
        ASSERT_TRUE(RunToIdle(60000));
        EXPECT_EQ(Snapshot(results), earlier);
        EXPECT_EQ(Snapshot(source), sources);
    }
    DetectSetting::ResetToStart();
}

TEST(RunOutputGuard, InputsAreKnownByIdentityAndNeverReplaced) {
    testdata::TempDir tmp;
    const std::wstring src = tmp.wfile(L"src");
    ASSERT_EQ(CreateFolderPath(src), 1);
    const std::wstring page = PathJoin(src, L"p.jpg");
    ASSERT_TRUE(files::WriteAllAtomic(page, "page", 4));
    ASSERT_EQ(::symlink(ToUtf8(src).c_str(), tmp.file("alias").c_str()), 0);
    ASSERT_EQ(::link(ToUtf8(page).c_str(), tmp.file("hard.jpg").c_str()), 0);
    auto inputs = std::make_shared<RunInputs>();
    inputs->Add(page);

    const CRunOutputGuard guard(true, inputs);
    struct Case {
        std::wstring path;
        bool mayReplace;
    };
    const Case cases[] = {
        {page, false},
        {tmp.wfile(L"alias/p.jpg"), false},     // through a link to its folder
        {tmp.wfile(L"hard.jpg"), false},        // another name of the same file
        {tmp.wfile(L"src/../src/p.jpg"), false},
        {PathJoin(src, L"src/p.jpg"), true},    // not there yet
        {tmp.wfile(L"other.jpg"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(guard.MayReplace(c.path), c.mayReplace) << ToUtf8(c.path);

    // The page is written anew. hard.jpg is still the page the run took
    // (its identity with its stamp: the input kept under another name, as
    // if it had been moved there) and stays protected; written over in
    // place it is no input any more (as a freed identity the file system
    // gives to a new file, a result for one, differs in its stamp). The new
    // page is an input once the run adds it (as it does for a file it takes).
    ASSERT_TRUE(files::WriteAllAtomic(page, "new page", 8));
    EXPECT_FALSE(guard.MayReplace(tmp.wfile(L"hard.jpg")));
    EXPECT_TRUE(guard.MayReplace(page));
    inputs->Add(page);
    EXPECT_FALSE(guard.MayReplace(page));
    EXPECT_FALSE(guard.MayReplace(tmp.wfile(L"alias/p.jpg")));
    EXPECT_FALSE(guard.MayReplace(tmp.wfile(L"hard.jpg")));
    ASSERT_TRUE(WriteInPlace(tmp.wfile(L"hard.jpg"), "another file"));
    EXPECT_TRUE(guard.MayReplace(tmp.wfile(L"hard.jpg")));

    // In the source-folder layout a result folder is made and marked; an
    // ordinary folder holding inputs is refused.
    EXPECT_TRUE(guard.MakeOutputFolder(PathJoin(src, L"src")));
    EXPECT_TRUE(IsResultsFolder(PathJoin(src, L"src")));
    EXPECT_FALSE(guard.MakeOutputFolder(src));
    EXPECT_FALSE(IsResultsFolder(src));
    // The new-folder layout makes folders and marks none.
    const CRunOutputGuard plain(false, inputs);
    EXPECT_TRUE(plain.MakeOutputFolder(tmp.wfile(L"out/a/b")));
    EXPECT_TRUE(files::IsDirectory(tmp.wfile(L"out/a/b")));
    EXPECT_FALSE(IsResultsFolder(tmp.wfile(L"out/a/b")));
}

// The run knows its results where they land: a result noted through a link
// to its folder is the same result named through the folder itself, and
// the other way round. A file the run processes again replaces that result
// whichever name it is given, and a file the user put in its place under
// neither; another source never claims its place.
TEST(RunLandings, AResultIsKnownWhereItLandsHoweverItsFolderIsNamed) {
    testdata::TempDir tmp;
    ASSERT_EQ(CreateFolderPath(tmp.wfile(L"real")), 1);
    ASSERT_EQ(::symlink("real", tmp.file("link").c_str()), 0);
    const std::wstring real = tmp.wfile(L"real/p.jpg"), link = tmp.wfile(L"link/p.jpg");
    struct Case {
        const char* name;
        std::wstring noted, asked;
    };
    const Case cases[] = {{"noted through the link", link, real}, {"noted through the folder", real, link}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Remove(real);
        RunLandings landings;
        ASSERT_TRUE(landings.Claim(RunLandings::PlaceOf(PathFolder(c.noted), L"p.jpg"), L"src/p.jpg"));
        EXPECT_FALSE(landings.Claim(RunLandings::PlaceOf(PathFolder(c.asked), L"p.jpg"), L"src/other/p.jpg"));
        ASSERT_TRUE(files::WriteAllAtomic(c.noted, "the run's result", 16));
        landings.NoteResult(c.noted);
        EXPECT_TRUE(landings.MayReplace(c.asked)) << "the run's own result";
        ASSERT_TRUE(files::Remove(real));
        EXPECT_TRUE(landings.MayReplace(c.asked)) << "nothing there";
        ASSERT_TRUE(files::WriteAllAtomic(real, "the user's own file", 19));
        EXPECT_FALSE(landings.MayReplace(c.asked)) << "the user's file";
        EXPECT_FALSE(landings.MayReplace(c.noted)) << "the user's file";
    }
}

// Only the marker the program writes marks a results folder. A link of the
// marker's name, to one of the user's files, to a real marker or to
// nothing, marks nothing, and the program never writes its marker over it.
TEST(ResultsMarker, ALinkOfTheMarkersNameMarksNothingAndStays) {
    testdata::TempDir tmp;
    ASSERT_TRUE(MarkResultsFolder(tmp.wfile(L"real"), tmp.wfile(L"src")));
    ASSERT_TRUE(files::WriteAllAtomic(tmp.wfile(L"mine.jpg"), "mine", 4));
    const std::wstring targets[] = {tmp.wfile(L"mine.jpg"), PathJoin(tmp.wfile(L"real"), kResultsMarker),
                                    tmp.wfile(L"nothing")};
    for (const std::wstring& target : targets) {
        SCOPED_TRACE(ToUtf8(target));
        const std::wstring folder = tmp.wfile(L"linked-" + PathFileName(target));
        ASSERT_EQ(CreateFolderPath(folder), 1);
        const std::wstring marker = PathJoin(folder, kResultsMarker);
        ASSERT_EQ(::symlink(ToUtf8(target).c_str(), ToUtf8(marker).c_str()), 0);
        EXPECT_FALSE(IsResultsFolder(folder));
        EXPECT_FALSE(MarkResultsFolder(folder, folder));
        EXPECT_FALSE(IsResultsFolder(folder));
        char buf[4096];
        const ssize_t n = ::readlink(ToUtf8(marker).c_str(), buf, sizeof buf);
        ASSERT_GT(n, 0) << "the link was replaced";
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), ToUtf8(target));
    }
    EXPECT_EQ(testdata::ReadFileText(tmp.wfile(L"mine.jpg")), "mine");
    EXPECT_TRUE(IsResultsFolder(tmp.wfile(L"real")));
}

// A folder of pages that holds a link named like the marker is the user's:
// a run processes its pages, in either layout, and leaves the link.
TEST_F(OutputRule, ALinkNamedLikeTheMarkerHidesNoPages) {
    ASSERT_TRUE(MarkResultsFolder(tmp.wfile(L"real"), tmp.wfile(L"elsewhere")));
    for (const bool newFolder : {false, true}) {
        SCOPED_TRACE(newFolder ? "new folder" : "source folders");
        const std::wstring name = newFolder ? L"in-new" : L"in-same";
        const std::wstring source = tmp.wfile(name);
        const std::wstring out = tmp.wfile(L"out");
        window.choices.sourceText = source;
        if (newFolder) NewFolder(out);
        Page(PathJoin(source, L"a.jpg"), 1);
        Page(PathJoin(source, L"box/p.jpg"), 2);
        Page(PathJoin(source, L"box2/q.jpg"), 3);
        // box's link names one of the user's pages, box2's a real marker.
        const std::wstring links[][2] = {{PathJoin(source, L"a.jpg"), PathJoin(source, L"box")},
                                         {PathJoin(tmp.wfile(L"real"), kResultsMarker), PathJoin(source, L"box2")}};
        for (const auto& [target, folder] : links)
            ASSERT_EQ(::symlink(ToUtf8(target).c_str(), ToUtf8(PathJoin(folder, kResultsMarker)).c_str()), 0);
        const auto before = Snapshot(source);
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle());
        EXPECT_EQ(engine->FailedCount(), 0);
        const std::wstring results[] = {
            newFolder ? PathJoin(out, name + L"/a.jpg") : PathJoin(source, name + L"/a.jpg"),
            newFolder ? PathJoin(out, name + L"/box/p.jpg") : PathJoin(source, L"box/box/p.jpg"),
            newFolder ? PathJoin(out, name + L"/box2/q.jpg") : PathJoin(source, L"box2/box2/q.jpg"),
        };
        for (const std::wstring& result : results)
            EXPECT_EQ(testimg::ReadJpeg(ToUtf8(result)).xDensity, 200) << ToUtf8(result) << " was not made";
        for (const auto& [path, bytes] : before) EXPECT_EQ(testdata::ReadFileText(path), bytes) << ToUtf8(path);
        for (const auto& [target, folder] : links) {
            struct stat st;
            ASSERT_EQ(::lstat(ToUtf8(PathJoin(folder, kResultsMarker)).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

// Results are never written over a source page moved during the run. One
// worker; while a page is in progress the user moves another source (a
// folder of them, or one page) to where that page's result goes. Into the
// source folders: the folder `other` becomes box/box (the run has made the
// result folder of its first file only, a/a), or other/p.jpg goes into the
// result folder box/box the run has made; into a new folder: the
// folder sub, or the page itself, goes into the results tree. The page in
// progress fails (已有同名文件) and the moved page keeps its bytes; a page
// moved away before its turn fails as not found; a folder moved there is
// not marked; the other results are made.
TEST_F(OutputRule, ASourceMovedDuringTheRunIsNeverWrittenOver) {
    window.choices.requestedThreads = 1;
    const std::string exists = "已有同名文件";
    const std::string notFound = "无法读取文件(文件不存在)";
    struct Case {
        const wchar_t* name;  // the case's folder, holding src (and dst)
        bool newFolder;
        std::vector<const wchar_t*> pages;  // below src
        const wchar_t* held;                // below src
        const wchar_t* from;                // the move, below the case's folder
        const wchar_t* to;
        const wchar_t* moved;               // the page moved, below src as it was
        const wchar_t* movedTo;             // where it lies now, below the case's folder
        std::vector<std::pair<const wchar_t*, std::string>> failed;  // below src, with the reason
        std::vector<const wchar_t*> made;   // results, below the case's folder
        const wchar_t* unmarked;            // a folder carrying no marker afterwards
    };
    const Case cases[] = {
        {L"folder-into-source-folders", false, {L"a/x.jpg", L"box/p.jpg", L"other/p.jpg"}, L"box/p.jpg",
         L"src/other", L"src/box/box", L"other/p.jpg", L"src/box/box/p.jpg",
         {{L"box/p.jpg", exists}, {L"other/p.jpg", notFound}}, {L"src/a/a/x.jpg"}, L"src/box/box"},
        {L"page-into-source-folders", false, {L"box/a.jpg", L"box/p.jpg", L"other/p.jpg"}, L"box/p.jpg",
         L"src/other/p.jpg", L"src/box/box/p.jpg", L"other/p.jpg", L"src/box/box/p.jpg",
         {{L"box/p.jpg", exists}, {L"other/p.jpg", notFound}}, {L"src/box/box/a.jpg"}, nullptr},
        {L"folder-into-new-folder", true, {L"a.jpg", L"sub/q.jpg"}, L"sub/q.jpg", L"src/sub", L"dst/src/sub",
         L"sub/q.jpg", L"dst/src/sub/q.jpg", {{L"sub/q.jpg", exists}}, {L"dst/src/a.jpg"}, nullptr},
        {L"page-into-new-folder", true, {L"a.jpg", L"q.jpg"}, L"q.jpg", L"src/q.jpg", L"dst/src/q.jpg", L"q.jpg",
         L"dst/src/q.jpg", {{L"q.jpg", exists}}, {L"dst/src/a.jpg"}, nullptr},
    };
    unsigned seed = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        const std::wstring root = tmp.wfile(c.name);
        const auto at = [&](const wchar_t* rel) { return PathJoin(root, rel); };
        const std::wstring source = at(L"src");
        for (const wchar_t* page : c.pages) Page(PathJoin(source, page), ++seed);
        const std::string movedBytes = Read(PathJoin(source, c.moved));
        window.choices.sourceText = source;
        if (c.newFolder)
            NewFolder(at(L"dst"));
        else
            SourceFolders();
        RunActingWhileHeld(PathJoin(source, c.held), [&] { ASSERT_TRUE(Move(at(c.from), at(c.to))) << errno; });
        EXPECT_TRUE(Read(at(c.movedTo)) == movedBytes) << ToUtf8(at(c.movedTo)) << " was written over";
        std::vector<std::pair<std::string, std::string>> failed;
        for (const auto& [page, reason] : c.failed) failed.emplace_back(ToUtf8(PathJoin(source, page)), reason);
        EXPECT_EQ(FailedWithReasons(*engine), failed);
        EXPECT_EQ(window.LastProgress().rfind(FinishedCounts(static_cast<int>(c.pages.size()),
                                                             static_cast<int>(c.failed.size())),
                                              0),
                  0u)
            << ToUtf8(window.LastProgress());
        for (const wchar_t* result : c.made)
            EXPECT_EQ(testimg::ReadJpeg(ToUtf8(at(result))).xDensity, 200) << ToUtf8(at(result)) << " was not made";
        if (c.unmarked) {
            EXPECT_FALSE(files::NameTaken(PathJoin(at(c.unmarked), kResultsMarker)));
        }
    }
}

// Into the source folders, a folder named like its parent that carries no
// marker and holds anything is the user's, whether its files are sources
// or not: with "包含子目录" unticked its pages are none (with "全部重新处理"
// box/p.jpg's result would replace the user's box/box/p.jpg; without, the
// run would mark the folder and its pages would count as results), or it
// holds no page (a text, or only a link named like the marker). The run is
// refused before anything is written, naming both folders; an empty folder
// of that name is taken and marked.
TEST_F(OutputRule, AFolderOfTheUsersWhereResultsWouldGoStopsTheRun) {
    struct Case {
        const wchar_t* name;  // the case's folder, holding box
        bool includeSubfolders;
        bool reprocessAll;
        const wchar_t* userFile;  // in box/box (none: the folder is empty)
        bool page;                // the user's file is a page; otherwise a text
        bool markerLink;          // box/box holds a link named like the marker
    };
    const Case cases[] = {
        {L"unticked-same-name", false, true, L"p.jpg", true, false},
        {L"unticked-other-name", false, false, L"q.jpg", true, false},
        {L"a-text", true, false, L"notes.txt", false, false},
        {L"a-marker-link", true, false, nullptr, false, true},
        {L"empty", false, true, nullptr, false, false},
    };
    unsigned seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        const std::wstring box = tmp.wfile(std::wstring(c.name) + L"/box");
        const std::wstring results = PathJoin(box, L"box");
        Page(PathJoin(box, L"p.jpg"), ++seed);
        ASSERT_EQ(CreateFolderPath(results), 1);
        if (c.userFile && c.page) Page(PathJoin(results, c.userFile), ++seed);
        if (c.userFile && !c.page) Write(PathJoin(results, c.userFile), "the user's own notes");
        if (c.markerLink) {
            ASSERT_EQ(::symlink(ToUtf8(PathJoin(box, L"p.jpg")).c_str(), ToUtf8(PathJoin(results, kResultsMarker)).c_str()), 0);
        }
        window.choices.sourceText = box;
        window.choices.includeSubfolders = c.includeSubfolders;
        window.choices.reprocessAll = c.reprocessAll;
        SourceFolders();
        const auto before = Snapshot(box);
        if (!c.userFile && !c.markerLink) {
            dialogs.Clear();
            engine->OnStartStop();
            ASSERT_TRUE(RunToIdle(60000));
            EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::wstring>{});
            EXPECT_EQ(engine->FailedCount(), 0);
            EXPECT_EQ(testimg::ReadJpeg(ToUtf8(PathJoin(results, L"p.jpg"))).xDensity, 200);
            EXPECT_TRUE(IsResultsFolder(results));
            continue;
        }
        ExpectRefused({}, L"目录 " + box + L" 的处理结果要保存到它的同名子目录 " + results +
                              L"，但那是已有其他文件的普通文件夹（不是处理结果目录），结果会覆盖或混入其中的文件。请选择“保存到新目录”。");
        EXPECT_EQ(Snapshot(box), before);
        EXPECT_TRUE(FailedLists(box).empty());
        if (c.markerLink) {
            struct stat st;
            ASSERT_EQ(::lstat(ToUtf8(PathJoin(results, kResultsMarker)).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
    window.choices.includeSubfolders = true;
    window.choices.reprocessAll = false;
}

// A folder of the user's that takes a result folder's place during the run
// (moved there while a page is in progress) takes nothing. Into the source
// folders: box/box holding the user's own p.jpg, or only a link named like
// the marker; into a new folder: the output root itself (the results
// deleted and the user's folder put in their place). The page's result is
// not written and the page fails (已有同名文件); a blank page, which has no
// result, removes nothing there; the folder is not marked. An empty folder
// moved there is taken and marked.
TEST_F(OutputRule, AFolderOfTheUsersThatTakesAResultPlaceDuringTheRunTakesNothing) {
    window.choices.requestedThreads = 1;
    struct Case {
        const wchar_t* name;  // the case's folder, holding src, dst and the user's folder
        bool newFolder;
        bool blank;                 // src/box/p.jpg is a blank page
        const wchar_t* userFile;    // in the user's folder (none: only a link named like the marker, or empty)
        bool markerLink;
        const wchar_t* place;       // where the user's folder goes, below the case's folder
        bool fails;
    };
    const Case cases[] = {
        {L"source-folders", false, false, L"p.jpg", false, L"src/box/box", true},
        {L"blank-page", false, true, L"p.jpg", false, L"src/box/box", false},
        {L"a-marker-link", false, false, nullptr, true, L"src/box/box", true},
        {L"new-folder-root", true, false, L"box/p.jpg", false, L"dst/src", true},
        {L"empty", false, false, nullptr, false, L"src/box/box", false},
    };
    ProcessSetting::rmblankpage.on = 1;
    unsigned seed = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        const std::wstring root = tmp.wfile(c.name);
        const auto at = [&](const wchar_t* rel) { return PathJoin(root, rel); };
        // The first file, whose result folder (src/src) the run makes when
        // it starts.
        Page(at(L"src/a.jpg"), ++seed);
        const std::wstring page = at(L"src/box/p.jpg");
        if (c.blank)
            BlankPage(page);
        else
            Page(page, ++seed);
        const std::wstring mine = at(L"mine");
        ASSERT_EQ(CreateFolderPath(mine), 1);
        if (c.userFile) Write(PathJoin(mine, c.userFile), "the user's own file");
        if (c.markerLink) {
            ASSERT_EQ(::symlink(ToUtf8(at(L"elsewhere.txt")).c_str(), ToUtf8(PathJoin(mine, kResultsMarker)).c_str()), 0);
        }
        const auto users = Snapshot(mine);
        window.choices.sourceText = at(L"src");
        if (c.newFolder)
            NewFolder(at(L"dst"));
        else
            SourceFolders();
        const std::wstring place = at(c.place);
        RunActingWhileHeld(
            page,
            [&] {
                if (c.newFolder) {
                    ASSERT_TRUE(files::RemoveTree(place));
                }
                ASSERT_TRUE(Move(mine, place)) << errno;
            },
            c.blank ? Hold::kBeforeProcessing : Hold::kBeforeSaving);
        const std::wstring result = PathJoin(place, c.newFolder ? L"box/p.jpg" : L"p.jpg");
        if (c.fails) {
            EXPECT_EQ(FailedWithReasons(*engine),
                      (std::vector<std::pair<std::string, std::string>>{{ToUtf8(page), "已有同名文件"}}));
        } else {
            EXPECT_EQ(engine->FailedCount(), 0);
        }
        EXPECT_EQ(window.LastProgress().rfind(FinishedCounts(2, c.fails ? 1 : 0), 0), 0u) << ToUtf8(window.LastProgress());
        if (!c.userFile && !c.markerLink) {
            EXPECT_EQ(testimg::ReadJpeg(ToUtf8(result)).xDensity, 200);
            EXPECT_TRUE(IsResultsFolder(place));
            continue;
        }
        // The user's folder as it was, with nothing added.
        std::map<std::wstring, std::string> expected;
        for (const auto& [path, bytes] : users) expected.emplace(place + path.substr(mine.size()), bytes);
        EXPECT_EQ(Snapshot(place), expected);
        if (c.markerLink) {
            struct stat st;
            ASSERT_EQ(::lstat(ToUtf8(PathJoin(place, kResultsMarker)).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_FALSE(files::NameTaken(PathJoin(place, kResultsMarker)));
        }
    }
}

// Into the source folders with four workers, the pages of one folder all
// go into the result folder the first of them makes: a folder another
// worker has made and not yet marked is no folder of the user's, and no
// page fails. (Each folder's result folder is made during the run, by
// whichever worker comes first; a race shows as failed pages, 已有同名文件.)
TEST_F(OutputRule, PagesOfOneFolderShareTheResultFolderTheirWorkersMake) {
    engine->SetProcessorFactory([this] { return std::make_unique<FakeProcessor>(log, gate); });
    window.choices.requestedThreads = 4;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::wstring source = tmp.wfile(L"round" + std::to_wstring(round));
        for (int folder = 0; folder < 8; ++folder)
            for (int page = 0; page < 8; ++page)
                Write(PathJoin(source, L"f" + std::to_wstring(folder) + L"/p" + std::to_wstring(page) + L".jpg"),
                      "page");
        window.choices.sourceText = source;
        engine->OnStartStop();
        ASSERT_TRUE(RunToIdle(60000));
        EXPECT_EQ(FailedWithReasons(*engine), (std::vector<std::pair<std::string, std::string>>{}));
        for (int folder = 0; folder < 8; ++folder) {
            const std::wstring results = PathJoin(source, L"f" + std::to_wstring(folder) + L"/f" + std::to_wstring(folder));
            EXPECT_TRUE(IsResultsFolder(results)) << ToUtf8(results);
            for (int page = 0; page < 8; ++page)
                EXPECT_EQ(Read(PathJoin(results, L"p" + std::to_wstring(page) + L".jpg")), "page");
        }
    }
}

// What the run knows of its inputs follows them where they are moved: a
// file by its identity with the stamp it had when the run added it (a file
// that has an input's identity but not its stamp, as a freed identity given
// to a new file, is none), a folder by its identity while it holds an
// input. A folder still at the path it was found at stays an input folder,
// also emptied.
TEST(RunInputs, AnInputMovedDuringTheRunIsStillOne) {
    testdata::TempDir tmp;
    const auto write = [&](const wchar_t* rel, const std::string& text) {
        ASSERT_EQ(CreateFolderPath(PathFolder(tmp.wfile(rel))), 1);
        ASSERT_TRUE(files::WriteAllAtomic(tmp.wfile(rel), text.data(), text.size()));
    };
    write(L"src/a/p.jpg", "page p");
    write(L"src/a/q.jpg", "page q");
    write(L"src/c/r.jpg", "page r");
    RunInputs inputs;
    inputs.Add({tmp.wfile(L"src/a/p.jpg"), tmp.wfile(L"src/a/q.jpg"), tmp.wfile(L"src/c/r.jpg")});
    ASSERT_TRUE(Move(tmp.wfile(L"src/a/p.jpg"), tmp.wfile(L"moved.jpg")));
    EXPECT_TRUE(inputs.IsInputFile(tmp.wfile(L"moved.jpg")));
    ASSERT_TRUE(Move(tmp.wfile(L"src/a"), tmp.wfile(L"b")));
    EXPECT_TRUE(inputs.IsInputFolder(tmp.wfile(L"b")));
    EXPECT_TRUE(inputs.IsInputFile(tmp.wfile(L"b/q.jpg")));
    // Written over in place: the same identity, no longer the input.
    ASSERT_TRUE(WriteInPlace(tmp.wfile(L"moved.jpg"), "another file"));
    EXPECT_FALSE(inputs.IsInputFile(tmp.wfile(L"moved.jpg")));
    // The moved folder without its input is an input folder no more.
    ASSERT_TRUE(Move(tmp.wfile(L"b/q.jpg"), tmp.wfile(L"q.jpg")));
    EXPECT_TRUE(inputs.IsInputFile(tmp.wfile(L"q.jpg")));
    EXPECT_FALSE(inputs.IsInputFolder(tmp.wfile(L"b")));
    ASSERT_TRUE(Move(tmp.wfile(L"src/c/r.jpg"), tmp.wfile(L"r.jpg")));
    EXPECT_TRUE(inputs.IsInputFolder(tmp.wfile(L"src/c")));
    EXPECT_FALSE(inputs.IsInputFolder(tmp.wfile(L"src")));
}

// A destination folder whose marker is a link, even one to a marker naming
// this very source folder, is not the program's results: the run is
// refused as for any folder of the user's, and nothing there changes.
TEST_F(OutputRule, AResultsRootWhoseMarkerIsALinkIsTheUsers) {
    Page(Src(L"a.jpg"), 1);
    NewFolder(dst());
    ASSERT_TRUE(MarkResultsFolder(tmp.wfile(L"real"), files::CanonicalPath(src())));
    const std::wstring root = PathJoin(dst(), L"src");
    Write(PathJoin(root, L"a.jpg"), "the user's own a.jpg");
    ASSERT_EQ(::symlink(ToUtf8(PathJoin(tmp.wfile(L"real"), kResultsMarker)).c_str(),
                        ToUtf8(PathJoin(root, kResultsMarker)).c_str()),
              0);
    ExpectRefused({root});
    EXPECT_EQ(Read(PathJoin(root, L"a.jpg")), "the user's own a.jpg");
}

TEST_F(OutputRule, ADestinationThatCannotBeWrittenIsRefusedBeforeAnythingIsProcessed) {
    // A file stands where a folder of the results must be made: the folder
    // cannot be created (as in a read-only destination), so no result could
    // be written and no failed-file list either. On a full disk the folder
    // is made but not even its marker can be written. Each refusal names the
    // folder and says why.
    Page(Src(L"p.jpg"), 13);
    Page(Src(L"q.jpg"), 14);
    ASSERT_TRUE(files::WriteAllAtomic(tmp.wfile(L"blocked"), "file", 4));
    struct EndFullDisk {
        ~EndFullDisk() { files::SetFullDiskFolderForTests(L""); }
    } endFullDisk;
    struct Case {
        bool newFolder;
        std::wstring destination;  // with the new-folder layout
        std::wstring named;        // the folder the message names
        const wchar_t* reason;
        bool fullDisk;             // the destination is a full disk
    };
    const Case cases[] = {
        {true, tmp.wfile(L"blocked/out"), tmp.wfile(L"blocked/out/src"), L"已有同名文件", false},
        {false, L"", Src(L"src"), L"已有同名文件", false},  // the first source folder's result folder
        {true, tmp.wfile(L"full"), tmp.wfile(L"full/src"), L"磁盘空间不足", true},
    };
    ASSERT_TRUE(files::WriteAllAtomic(Src(L"src"), "file", 4));  // blocks src/src
    ASSERT_TRUE(files::CreateDirectory(tmp.wfile(L"full")));
    const auto blocked = Snapshot(src());
    for (const auto& c : cases) {
        window.choices = RunChoices{};
        window.choices.sourceText = src();
        window.choices.deskew = false;
        ProcessSetting::dpi.on = 1;
        if (c.newFolder)
            NewFolder(c.destination);
        else
            engine->SetSaveToNewFolder(false);
        files::SetFullDiskFolderForTests(c.fullDisk ? c.destination : L"");
        ExpectRefused({c.named, std::wstring(L"(") + c.reason + L")"});
        files::SetFullDiskFolderForTests(L"");
        EXPECT_EQ(Snapshot(src()), blocked);
        EXPECT_TRUE(FailedLists(src()).empty());
    }
    EXPECT_TRUE(FailedLists(tmp.wfile(L"full")).empty());
}
