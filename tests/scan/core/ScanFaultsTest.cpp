// Faults of the scan road that only a particular state shows: an insert
// while the processing of the files it would move has not ended, a page
// without a result moved onto a stale one, names taken one after another,
// names whose number holds other characters, a source whose memory strips
// say they are compressed when its image said they are not, and an older
// source's close request that comes only when it is asked for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ScanFixture.h"
#include "app/core/OutputRule.h"

namespace {

using namespace scantest;
namespace fs = std::filesystem;
using dsmtest::Hex4;
using dsmtest::Matching;

// A processing run that records what the road tells it, and whose files in
// progress finish (or not) as the test says.
class TellingProcessing : public RecordingProcessing {
public:
    bool SettleScanFiles(const std::vector<std::wstring>& paths) override {
        settleAsked.push_back(paths);
        // What the folder held when the road asked: nothing has moved yet.
        listingAtSettle.push_back(listing ? listing() : std::vector<std::string>{});
        return settles;
    }
    void ScanFileChanged(const std::wstring& path) override { changed.push_back(path); }
    void ScanResultMoved(const std::wstring& path) override { moved.push_back(path); }

    bool settles = true;
    std::function<std::vector<std::string>()> listing;
    std::vector<std::vector<std::wstring>> settleAsked;
    std::vector<std::vector<std::string>> listingAtSettle;
    std::vector<std::wstring> changed;
    std::vector<std::wstring> moved;
};

class ScanFaults : public ScanFixture {
protected:
    void SetUp() override {
        ScanFixture::SetUp();
        // The pages a user sees: the new page waits under a hidden name of
        // its own until it lands.
        telling.listing = [this] {
            std::vector<std::string> names;
            for (const std::string& name : Listing())
                if (name[0] != '.') names.push_back(name);
            return names;
        };
    }
    std::string Text(const std::string& path) {
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        return text;
    }
    // Scans in `mode` with the telling processing run.
    void ScanTelling(int mode) {
        g_scanMode = mode;
        RunScan(app.get(), &telling, nullptr);
    }
    // The results folder of the scan folder, marked as the program marks it.
    fs::path Results() {
        const fs::path results = fs::path(processedDir.path()) / fs::path(scanDir.path()).filename();
        EXPECT_TRUE(MarkResultsFolder(results.wstring(), FromUtf8(scanDir.path())));
        return results;
    }
    std::wstring Scanned(const std::string& name) const { return FromUtf8(ScanPath(name)); }

    TellingProcessing telling;
};

}  // namespace

// An insert renames the pages from the selected one upwards: it first asks
// the processing run to finish what it holds of them. When that does not
// end, nothing is renamed and the page is appended instead.
TEST_F(ScanFaults, AnInsertMovesNoPageWhoseProcessingHasNotEnded) {
    OpenScanner({"pages=1"});
    for (int n = 1; n <= 3; ++n) Touch("00000" + std::to_string(n) + ".jpg", "page" + std::to_string(n));
    selected = L"000002.jpg";
    struct Case {
        bool settles;
        std::vector<std::string> after;
        std::string scannedAs;
    };
    const std::vector<std::string> three{"000001.jpg", "000002.jpg", "000003.jpg"};
    const Case cases[] = {
        // Processing did not end: the files stay as they are, the page goes last.
        {false, {"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg"}, "000004.jpg"},
        // It ended: 2 and 3 move up, the page takes 2.
        {true, {"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg"}, "000002.jpg"},
    };
    int page = 0;  // the scanner's pages are counted over the session
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settles ? "processing ended" : "processing did not end");
        fs::remove_all(scanDir.path());
        fs::create_directories(scanDir.path());
        for (int n = 1; n <= 3; ++n) Touch("00000" + std::to_string(n) + ".jpg", "page" + std::to_string(n));
        telling.settles = c.settles;
        telling.settleAsked.clear();
        telling.listingAtSettle.clear();
        ScanTelling(SCAN_INSERT);
        EXPECT_EQ(telling.settleAsked.size(), 1u) << "the processing of the files to move was not asked to end";
        if (!telling.settleAsked.empty()) {
            EXPECT_EQ(telling.settleAsked[0], (std::vector<std::wstring>{Scanned("000002.jpg"), Scanned("000003.jpg")}));
            EXPECT_EQ(telling.listingAtSettle[0], three) << "a file moved before its processing had ended";
        }
        EXPECT_EQ(Listing(), c.after);
        EXPECT_EQ(PageOfJpeg(ScanPath(c.scannedAs)), page++);
        if (c.settles) {
            EXPECT_EQ(Text(ScanPath("000003.jpg")), "page2");
            EXPECT_EQ(Text(ScanPath("000004.jpg")), "page3");
        } else {
            for (int n = 1; n <= 3; ++n)
                EXPECT_EQ(Text(ScanPath("00000" + std::to_string(n) + ".jpg")), "page" + std::to_string(n));
        }
    }
}

// A page that has no result yet (its processing never came) moves onto a
// number whose result belonged to a page that is gone: that result goes,
// and the page is to be processed at its new name.
TEST_F(ScanFaults, APageWithoutAResultNeverKeepsAStaleOneAtItsNewName) {
    OpenScanner({"pages=1"});
    const fs::path results = Results();
    const auto result = [&results](const std::string& name) { return (results / name).string(); };
    Touch("000002.jpg", "page2");
    Touch("000003.jpg", "page3");
    std::ofstream(result("000002.jpg")) << "result of page2";
    // Page 3 has no result; a page 4 that is gone left one, with its
    // comparison image.
    std::ofstream(result("000004.jpg")) << "result of a page that is gone";
    std::ofstream(result("000004_对比.jpg")) << "comparison of a page that is gone";
    selected = L"000002.jpg";
    ScanTelling(SCAN_INSERT);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"000002.jpg", "000003.jpg", "000004.jpg"}));
    EXPECT_EQ(Text(ScanPath("000004.jpg")), "page3");
    EXPECT_EQ(Text(ScanPath("000003.jpg")), "page2");
    EXPECT_FALSE(fs::exists(result("000004.jpg"))) << Text(result("000004.jpg"));
    EXPECT_FALSE(fs::exists(result("000004_对比.jpg")));
    EXPECT_EQ(Text(result("000003.jpg")), "result of page2");
    EXPECT_FALSE(fs::exists(result("000002.jpg")));
    EXPECT_EQ(telling.moved, std::vector<std::wstring>{Scanned("000003.jpg")});
    // Processed again: page 3 at its new name, and the new page.
    EXPECT_EQ(telling.changed, (std::vector<std::wstring>{Scanned("000004.jpg"), Scanned("000002.jpg")}));
}

// An insert at the number of a page of another extension (000002.tif, the
// scan's pages are Jpg): that page moves up with its result, and the new
// page takes 000002.jpg, a name whose page is gone but whose result (with
// its comparison image) stayed. That result goes: the new page never
// stands beside a result that is not its own, and it is to be processed.
TEST_F(ScanFaults, AnInsertedPageNeverKeepsTheResultOfAPageThatIsGone) {
    OpenScanner({"pages=1"});
    const fs::path results = Results();
    const auto result = [&results](const std::string& name) { return (results / name).string(); };
    Touch("000001.jpg", "page1");
    Touch("000002.tif", "page2 tif");
    std::ofstream(result("000002.tif")) << "result of page2 tif";
    std::ofstream(result("000002.jpg")) << "result of a page that is gone";
    std::ofstream(result("000002_对比.jpg")) << "comparison of a page that is gone";
    selected = L"000002.tif";
    ScanTelling(SCAN_INSERT);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"000001.jpg", "000002.jpg", "000003.tif"}));
    EXPECT_EQ(Text(ScanPath("000003.tif")), "page2 tif");
    EXPECT_EQ(PageOfJpeg(ScanPath("000002.jpg")), 0);
    EXPECT_EQ(LastScanOutcome().appended, 0);
    EXPECT_EQ(Text(result("000003.tif")), "result of page2 tif");
    EXPECT_FALSE(fs::exists(result("000002.jpg"))) << Text(result("000002.jpg"));
    EXPECT_FALSE(fs::exists(result("000002_对比.jpg")));
    EXPECT_EQ(telling.moved, std::vector<std::wstring>{Scanned("000003.tif")});
    EXPECT_EQ(telling.changed, std::vector<std::wstring>{Scanned("000002.jpg")});
}

// Names taken after the run counted (files or folders that appeared) are
// passed over however many follow each other.
TEST_F(ScanFaults, EveryNameTakenInARowIsPassedOver) {
    Touch("000004.jpg");
    EXPECT_EQ(InitScanFileNumber(), 5);
    Touch("000005.jpg", "appeared");
    fs::create_directories(ScanPath("000006.jpg"));
    Touch("000007.jpg", "appeared too");
    char buffer[256];
    ASSERT_TRUE(NextScanFileName(buffer, TWFF_JFIF));
    EXPECT_EQ(std::string(buffer), ScanPath("000008.jpg"));
    EXPECT_EQ(g_nextScanNumber, 9);
    EXPECT_EQ(Text(ScanPath("000005.jpg")), "appeared");
    EXPECT_EQ(Text(ScanPath("000007.jpg")), "appeared too");
}

// Only digits between prefix and suffix make a number: a user's file whose
// name has other characters there is no page (a name exactly as long as the
// code length is read the old way, up to its first other character). It
// sets no page number, and an insert leaves it alone.
TEST_F(ScanFaults, ANameWithOtherCharactersInItsNumberIsNoPage) {
    struct Case {
        const wchar_t* prefix;
        int codeLength;
        const wchar_t* name;
        int number;
    };
    const Case cases[] = {
        {L"", 1, L"9x.jpg", -1},         {L"", 6, L"000019x.jpg", -1}, {L"", 6, L"00012a.jpg", 12},
        {L"p", 3, L"p9-12.jpg", -1},     {L"p", 3, L"p0x9.tif", 0},    {L"p", 3, L"p1000.png", 1000},
    };
    for (const Case& c : cases) {
        ScanSetting::prefix = c.prefix;
        ScanSetting::codeLength = c.codeLength;
        EXPECT_EQ(ScanNameNumber(c.name), c.number) << ToUtf8(c.name);
    }
    ScanSetting::prefix = L"";
    ScanSetting::codeLength = 1;
    for (const char* name : {"5.jpg", "6.jpg", "9x.jpg"}) Touch(name, name);
    EXPECT_EQ(InitScanFileNumber(), 7);
    // An insert at 5 moves 5 and 6 up and leaves "6a.jpg" alone.
    Touch("6a.jpg", "6a.jpg");
    selected = L"5.jpg";
    std::vector<ScanFileRecord> list;
    std::wstring path;
    ASSERT_EQ(FindInsertPosition(list, path), 5);
    EXPECT_TRUE(ShiftScanFilesUp(list, 5));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"6.jpg", "6a.jpg", "7.jpg", "9x.jpg"}));
    EXPECT_EQ(Text(ScanPath("6.jpg")), "5.jpg");
    EXPECT_EQ(Text(ScanPath("7.jpg")), "6.jpg");
    EXPECT_EQ(Text(ScanPath("6a.jpg")), "6a.jpg");
}

// A source whose image information says the rows are raw but whose memory
// strips say they are compressed: the page fails and nothing is written
// (a TIFF of such strips would lie about its rows).
TEST_F(ScanFaults, AMemoryStripThatSaysItIsCompressedFailsThePage) {
    OpenScanner({"pages=1", "mem_rows=4", "mem_compression=" + std::to_string(TWCP_NONE),
                 "strip_compression=" + std::to_string(TWCP_GROUP4)});
    ASSERT_EQ(app->setCapValue(ICAP_XFERMECH, TWSX_MEMORY, TWTY_UINT16), TWRC_SUCCESS);
    ASSERT_TRUE(app->enableDS(nullptr, false));
    ASSERT_EQ(app->waitForMessage({MSG_XFERREADY}, std::chrono::seconds(10)), MSG_XFERREADY);
    app->m_DSMState = 6;
    InitScanFileNumber();
    transferMemory(app.get());
    EXPECT_EQ(app->m_DSMState, 5);
    app->disableSource();
    EXPECT_TRUE(Listing().empty()) << "a file (or a temporary one) was written";
    EXPECT_TRUE(Announced().empty());
    EXPECT_FALSE(Matching(Calls(), {"dat=" + Hex4(DAT_IMAGEMEMXFER)}).empty()) << "no strip was asked for";
    EXPECT_NE(LogText().find("app: Memory transfer failed: the source sent a compressed strip (compression 5)"),
              std::string::npos)
        << LogText();
}

// An older source (no callback) with its own interface shown asks to be
// closed when it is polled: the road stops waiting at that answer and asks
// nothing more of it.
TEST_F(ScanFaults, AnOlderSourcesPolledCloseRequestEndsTheRunAtOnce) {
    OpenScanner({"legacy=1", "strict=1", "pages=1"});
    ASSERT_FALSE(app->m_callbackRegistered);
    g_useDriverUI = 1;
    Scan();
    g_useDriverUI = 0;
    EXPECT_EQ(Listing().size(), 1u);
    EXPECT_EQ(app->m_DSMState, 4);
    const std::vector<std::string> calls = Calls();
    const std::string asked = "dat=" + Hex4(DAT_EVENT);
    std::size_t close = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].find(asked) != std::string::npos && calls[i].find("event=" + Hex4(MSG_CLOSEDSREQ)) != std::string::npos)
            close = i;
    ASSERT_LT(close, calls.size()) << "the source never answered with its close request";
    std::vector<std::string> askedAgain;
    for (std::size_t i = close + 1; i < calls.size(); ++i)
        if (calls[i].find(asked) != std::string::npos) askedAgain.push_back(calls[i]);
    EXPECT_EQ(askedAgain.size(), 0u) << "asked again after the close request, first: " << askedAgain.front();
    EXPECT_FALSE(Matching({calls.begin() + static_cast<std::ptrdiff_t>(close), calls.end()},
                          {"msg=" + Hex4(MSG_DISABLEDS), "rc=0"})
                     .empty())
        << "the source was not disabled after its close request";
}
