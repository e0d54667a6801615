// File transfers from a source that mishandles the names and the files of
// its pages: it writes another name back into the application's record,
// saves a page over an earlier one, leaves a file cut short, one that claims
// a page its data cannot hold, a TIFF whose pages point at each other, a
// link or a named pipe in place of its file (before or after the road looked
// at it), turns a multi-page file into junk, or holds on to its file once
// the road has it (writes through a descriptor, rewrites it, links it). A
// page is announced only once its file decodes whole, under a name of the
// numbering, once, as the bytes checked; and whatever the source does, an
// insert-scan or a replace-scan keeps every earlier page with its bytes in
// its order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <sys/stat.h>

#include "ScanFixture.h"
#include "platform/core/Files.h"
#include "scan/core/ScanTexts.h"
#include "support/ImageFiles.h"

namespace {

using namespace scantest;
using dsmtest::Hex4;
using dsmtest::Matching;
namespace fs = std::filesystem;

class HostileFiles : public ScanFixture {
protected:
    // A scanner of its own for one case of a table: the earlier one closed
    // and taken out of the source folder; the scan folder emptied.
    void Fresh(const std::vector<std::string>& ini, const std::string& name) {
        if (app) {
            app->closeDSM();
            app.reset();
        }
        for (const auto& e : fs::directory_iterator(env.sources())) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(scanDir.path())) fs::remove_all(e.path());
        OpenScanner(ini, name);
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The entries of the scan folder a user sees (no hidden ones), sorted,
    // whatever they are.
    std::vector<std::string> Visible() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scanDir.path()))
            if (e.path().filename().string()[0] != '.') names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The hidden files the source was told to write and the road left
    // where they are.
    std::vector<std::string> LeftBySource() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scanDir.path()))
            if (e.path().filename().string().rfind(".scan-", 0) == 0) names.push_back(e.path().filename().string());
        return names;
    }
    // The numbered sequence: the files of the numbering from 000001 on, each
    // told by what it holds: "#k" for the scanner's page k (0-based over the
    // session), else its bytes. Numbers must follow each other without a
    // gap, every entry a regular file.
    std::vector<std::string> Sequence() {
        std::map<int, std::string> numbered;
        for (const auto& e : fs::directory_iterator(scanDir.path())) {
            const std::string name = e.path().filename().string();
            const int number = ScanNameNumber(FromUtf8(name));
            if (number < 0) continue;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(e.path()))) << name << " is no regular file";
            numbered[number] = name;
        }
        std::vector<std::string> held;
        int expect = 1;
        for (const auto& [number, name] : numbered) {
            EXPECT_EQ(number, expect++) << "a gap in the numbering before " << name;
            // A pipe is never opened (that would wait for a writer), nor a
            // link followed.
            if (!fs::is_regular_file(fs::symlink_status(ScanPath(name)))) {
                held.push_back("(no file)");
                continue;
            }
            const int page = PageOfJpeg(ScanPath(name));
            held.push_back(page >= 0 ? "#" + std::to_string(page) : Bytes(ScanPath(name)));
        }
        return held;
    }
    std::wstring Scanned(const std::string& name) const { return FromUtf8(ScanPath(name)); }
    // A scan's transfer loop (a plain scan unless `mode` says otherwise) for
    // a multi-page file, run as a scan runs it (the scan values never ask
    // for one); the source is left enabled.
    void TransferMultiPageFile(int mode = SCAN_APPEND) {
        ASSERT_EQ(app->setCapValue(ICAP_XFERMECH, TWSX_FILE, TWTY_UINT16), TWRC_SUCCESS);
        ASSERT_EQ(app->setCapValue(ICAP_IMAGEFILEFORMAT, TWFF_TIFFMULTI, TWTY_UINT16), TWRC_SUCCESS);
        ASSERT_TRUE(app->enableDS(nullptr, false));
        ASSERT_EQ(app->waitForMessage({MSG_XFERREADY}, std::chrono::seconds(10)), MSG_XFERREADY);
        app->m_DSMState = 6;
        g_scanMode = mode;
        BeginScanOutcome();
        InitScanFileNumber();
        transferFile(app.get(), TWFF_TIFFMULTI);
        g_scanMode = SCAN_IDLE;
    }
    // The road's log line for a failed file transfer, from `fragment` on.
    bool Logged(const std::string& fragment) {
        return LogText().find("app: File transfer failed: ") != std::string::npos &&
               LogText().find(fragment) != std::string::npos;
    }
};

}  // namespace

// The road keeps its own copy of the name it gives the source. A source
// that writes another name back into the record (an earlier page's, one of
// its own, one that climbs out of the scan folder and back) gets no page
// transferred to it: the earlier pages stay as they were, each announced
// once, and the run says why it ended. A source that saves a page over an
// earlier one without a word is found out by the name it reports: the page
// fails, and the earlier page is never announced again.
TEST_F(HostileFiles, TheNameASourceWritesBackIsNeverTakenForThePage) {
    const std::string folderName = fs::path(scanDir.path()).filename().string();
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        std::vector<std::string> sequence;
        std::string reason;
        std::string neverWritten;  // a name no file may have afterwards
    };
    const Case cases[] = {
        {"back_to_page_one_from_page_three",
         {"pages=4", "fault_page=3", "rewrite_name=" + ScanPath("000001.jpg")},
         {"#0", "#1"},
         "the source changed the page's file name to \"" + ScanPath("000001.jpg") + "\"",
         ""},
        {"a_name_of_its_own",
         {"pages=2", "rewrite_name=" + ScanPath("unnamed-page.jpg")},
         {},
         "the source changed the page's file name to \"" + ScanPath("unnamed-page.jpg") + "\"",
         "unnamed-page.jpg"},
        {"out_of_the_scan_folder_and_back",
         {"pages=2", "rewrite_name=" + ScanPath("../" + folderName + "/zz.jpg")},
         {},
         "the source changed the page's file name to \"" + ScanPath("../" + folderName + "/zz.jpg") + "\"",
         "zz.jpg"},
        {"over_page_one_without_a_word",
         {"pages=4", "fault_page=3", "file_name=" + ScanPath("000001.jpg")},
         {"#2", "#1"},  // the source wrote page 3 over page 1: the road cannot stop that, but tells it
         "the source saved the page as \"" + ScanPath("000001.jpg") + "\", not under the name it was given",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.ini, c.name);
        const std::size_t before = Announced().size();
        Scan();
        const std::vector<std::wstring> all = Announced();
        const std::vector<std::wstring> announced(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        std::vector<std::wstring> want;
        for (std::size_t i = 0; i < c.sequence.size(); ++i) want.push_back(Scanned("00000" + std::to_string(i + 1) + ".jpg"));
        EXPECT_EQ(announced, want) << "a page was announced that the road did not name, or announced twice";
        EXPECT_EQ(Sequence(), c.sequence);
        EXPECT_TRUE(Logged(c.reason)) << c.reason;
        if (!c.neverWritten.empty()) {
            EXPECT_FALSE(fs::exists(ScanPath(c.neverWritten)));
        }
        const ScanOutcome outcome = LastScanOutcome();
        EXPECT_EQ(outcome.failure, ScanFailure::PageRefused);
        EXPECT_EQ(outcome.pages, static_cast<int>(c.sequence.size()));
        EXPECT_EQ(app->m_DSMState, 4);
    }
}

// A page is announced only once its file decodes whole: not a JPEG cut in
// its scan data, not a TIFF whose one strip of 16 bytes stands for a page of
// 65535 x 65535 pixels (refused before anything is decoded), not a TIFF
// whose two pages point at each other. The file checked is a regular file
// of the scan folder: a link to an earlier page or a named pipe in its
// place is refused; put there after the check, it changes nothing (the
// page is the bytes checked); and what the source does with its own names
// once a page is in place never reaches the page.
TEST_F(HostileFiles, APageIsAnnouncedOnlyOnceItsFileDecodesWhole) {
    struct Case {
        const char* name;
        int fileFormat;  // 0 Jpg, 1 Tif
        std::vector<std::string> ini;
        std::vector<std::string> sequence;
        std::string reason;  // empty: no page fails
    };
    const Case cases[] = {
        {"a_jpeg_cut_in_its_scan_data", 0, {"pages=2", "file_cut=-300"}, {}, "does not decode as a JPEG image"},
        {"a_huge_tiff_of_sixteen_bytes", 1, {"pages=2", "file_write=huge_tiff"}, {},
         "does not decode as a TIFF image: the data of page 1 is not all in the file ("},
        {"a_tiff_whose_pages_point_at_each_other", 1, {"pages=2", "file_write=loop_tiff"}, {},
         "does not decode as a TIFF image: its chain of pages ends in a link that leads nowhere or back"},
        {"a_link_to_page_one_before_the_check", 0,
         {"pages=3", "fault_page=2", "file_swap=link:" + ScanPath("000001.jpg")}, {"#0"}, "is a link, not a file"},
        {"a_pipe_before_the_check", 0, {"pages=2", "file_swap=fifo"}, {}, "is not a regular file"},
        // After the check the page is the bytes checked, whatever stands at
        // the source's name.
        {"a_pipe_after_the_check", 0, {"pages=2", "file_swap=fifo", "swap_on=get"}, {"#0", "#1"}, ""},
        {"a_link_to_page_one_after_the_check", 0,
         {"pages=3", "fault_page=2", "file_swap=link:" + ScanPath("000001.jpg"), "swap_on=get"}, {"#0", "#1", "#2"}, ""},
        {"a_pipe_where_a_page_was_once_announced", 0, {"pages=2", "file_swap=fifo", "swap_on=next"}, {"#0", "#1"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.ini, c.name);
        ScanSetting::fileFormat = c.fileFormat;
        const std::size_t before = Announced().size();
        Scan();
        const std::size_t announced = Announced().size() - before;
        EXPECT_EQ(Sequence(), c.sequence);
        EXPECT_EQ(announced, c.sequence.size());
        const ScanOutcome outcome = LastScanOutcome();
        EXPECT_EQ(outcome.pages, static_cast<int>(c.sequence.size()));
        if (c.reason.empty()) {
            EXPECT_EQ(outcome.failure, ScanFailure::None);
        } else {
            EXPECT_EQ(outcome.failure, ScanFailure::PageRefused);
            EXPECT_TRUE(Logged(c.reason)) << c.reason;
            // Nothing the source wrote is taken away: it stays where the
            // source was told to write it.
            EXPECT_EQ(LeftBySource().size(), 1u);
        }
        // Only files the road checked are in the folder a user sees.
        for (const std::string& name : Visible()) {
            const bool regular = fs::is_regular_file(fs::symlink_status(ScanPath(name)));
            EXPECT_TRUE(regular) << name;
            if (regular && c.fileFormat == 0) {
                EXPECT_TRUE(testimg::ReadJpeg(ScanPath(name)).ok) << name;
            }
        }
        EXPECT_EQ(app->m_DSMState, 4);
    }
}

// A multi-page TIFF file takes every page of the run and is announced once,
// when its last page is in and every page of it decodes, as many pages as
// were transferred; a source that turns the file into junk after its first
// page, or one whose file holds fewer pages than it transferred, leaves no
// page announced, and its file is kept where it wrote it.
TEST_F(HostileFiles, AMultiPageFileIsAnnouncedOnceWhenEveryPageDecodes) {
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        std::size_t pages;  // in the file announced; 0 none
        std::string reason;
    };
    const Case cases[] = {
        {"three_good_pages", {"pages=3", "strict=1"}, 3, ""},
        {"junk_after_page_one", {"pages=3", "fault_page=2", "file_write=junk"}, 0, "does not decode as a TIFF image"},
        {"fewer_pages_than_transfers", {"pages=3", "multi_restart=1"}, 0,
         "does not decode as a TIFF image: it holds 1 pages after 3 transfers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.ini, c.name);
        const std::size_t before = Announced().size();
        TransferMultiPageFile();
        EXPECT_EQ(app->m_DSMState, 5);
        app->disableSource();
        EXPECT_EQ(Matching(Calls(c.name), {"dat=" + Hex4(DAT_IMAGEFILEXFER), "rc=6"}).size(), 3u);
        if (c.pages == 0) {
            EXPECT_EQ(Announced().size(), before);
            EXPECT_TRUE(Visible().empty());
            EXPECT_TRUE(Logged(c.reason)) << c.reason;
            EXPECT_EQ(LeftBySource().size(), 1u);
        } else {
            EXPECT_EQ(Announced().size() - before, 1u);
            EXPECT_EQ(Visible(), std::vector<std::string>{"000001.tif"});
            EXPECT_EQ(testimg::ReadTiff(ScanPath("000001.tif")).size(), c.pages);
        }
    }
}

// With its own interface shown, a source whose page is refused in each of
// two batches: both files stay where it wrote them, and the state line
// names the first one kept.
TEST_F(HostileFiles, TheStateLineNamesTheFirstFileKept) {
    Fresh({"pages=1", "file_write=junk", "ready_again_ms=0", "endless_limit=2"}, "refused_twice");
    g_useDriverUI = 1;
    Scan();
    g_useDriverUI = 0;
    // The names the road gives count up: the first given sorts first.
    std::vector<std::string> kept = LeftBySource();
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), 2u) << "the source's second batch never came";
    const std::vector<std::string> given = Matching(Calls("refused_twice"), {"dat=" + Hex4(DAT_IMAGEFILEXFER)});
    ASSERT_FALSE(given.empty());
    EXPECT_NE(given.front().find(kept.front()), std::string::npos) << "the first file written is " << given.front();
    const ScanOutcome outcome = LastScanOutcome();
    EXPECT_EQ(outcome.failure, ScanFailure::PageRefused);
    EXPECT_EQ(outcome.pages, 0);
    EXPECT_EQ(outcome.keptFile, Scanned(kept.front()));
    EXPECT_EQ(ScanOutcomeText(outcome),
              L"扫描失败: 扫描仪送来的图像无效; 原文件保留在扫描目录: " + FromUtf8(kept.front()));
}

// An insert-scan of a multi-page TIFF appends the file after the last page
// (its pages cannot take one number), and the state line counts every page
// of it as not inserted.
TEST_F(HostileFiles, AMultiPageFileOfAnInsertScanIsAppendedWithEveryPageCounted) {
    Fresh({"pages=3"}, "multi_page_insert");
    std::ofstream(ScanPath("000001.jpg")) << "old1";
    std::ofstream(ScanPath("000002.jpg")) << "old2";
    selected = L"000002.jpg";
    TransferMultiPageFile(SCAN_INSERT);
    app->disableSource();
    EXPECT_EQ(Visible(), (std::vector<std::string>{"000001.jpg", "000002.jpg", "000003.tif"}));
    EXPECT_EQ(Bytes(ScanPath("000001.jpg")), "old1");
    EXPECT_EQ(Bytes(ScanPath("000002.jpg")), "old2");
    EXPECT_EQ(testimg::ReadTiff(ScanPath("000003.tif")).size(), 3u);
    const ScanOutcome outcome = LastScanOutcome();
    EXPECT_EQ(outcome.failure, ScanFailure::None);
    EXPECT_EQ(outcome.pages, 3);
    EXPECT_EQ(outcome.appended, 3);
    EXPECT_EQ(ScanOutcomeText(outcome), L"3 张未能插入, 已追加在末尾");
}

// An insert-scan or a replace-scan whose page is refused, whichever way
// the source fails it (junk, no file, a file under another name, a memory
// strip or a native image the road cannot take): every earlier page is
// still there with its bytes, in its order; a refused page leaves no file
// in the numbered sequence, and a replace whose new page is refused keeps
// the old page.
TEST_F(HostileFiles, InsertAndReplaceWithARefusedPageKeepEveryEarlierPage) {
    const std::string memory = "xfermech=" + std::to_string(TWSX_MEMORY);
    const std::string native = "xfermech=" + std::to_string(TWSX_NATIVE);
    const std::string refusedStrips =
        "strip_compression=" + std::to_string(TWCP_GROUP4);
    struct Case {
        const char* name;
        int mode;
        std::vector<std::string> ini;
        std::vector<std::string> sequence;
        std::size_t leftBySource;  // hidden files the source was told to write
    };
    const std::vector<std::string> untouched{"old1", "old2", "old3", "old4", "old5"};
    const Case cases[] = {
        {"insert_second_page_junk", SCAN_INSERT, {"pages=2", "fault_page=2", "file_write=junk"},
         {"old1", "#0", "old2", "old3", "old4", "old5"}, 1},
        {"insert_second_page_never_written", SCAN_INSERT, {"pages=2", "fault_page=2", "file_write=none"},
         {"old1", "#0", "old2", "old3", "old4", "old5"}, 0},
        {"insert_second_page_elsewhere", SCAN_INSERT, {"pages=2", "fault_page=2", "file_name=" + ScanPath("elsewhere.jpg")},
         {"old1", "#0", "old2", "old3", "old4", "old5"}, 0},
        {"insert_first_page_junk", SCAN_INSERT, {"pages=2", "file_write=junk"}, untouched, 1},
        {"insert_memory_strips_refused", SCAN_INSERT,
         {"pages=2", memory, "mem_compression=" + std::to_string(TWCP_NONE), refusedStrips}, untouched, 0},
        {"insert_native_image_refused", SCAN_INSERT, {"pages=2", native, "dib_bits=7"}, untouched, 0},
        {"replace_second_page_junk", SCAN_REPLACE, {"pages=2", "fault_page=2", "file_write=junk"},
         {"old1", "#0", "old3", "old4", "old5"}, 1},
        {"replace_second_page_never_written", SCAN_REPLACE, {"pages=2", "fault_page=2", "file_write=none"},
         {"old1", "#0", "old3", "old4", "old5"}, 0},
        {"replace_first_page_junk", SCAN_REPLACE, {"pages=2", "file_write=junk"}, untouched, 1},
        {"replace_memory_strips_refused", SCAN_REPLACE,
         {"pages=2", memory, "mem_compression=" + std::to_string(TWCP_NONE), refusedStrips}, untouched, 0},
        {"replace_native_image_refused", SCAN_REPLACE, {"pages=2", native, "dib_bits=7"}, untouched, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.ini, c.name);
        for (int n = 1; n <= 5; ++n) std::ofstream(ScanPath("00000" + std::to_string(n) + ".jpg")) << "old" << n;
        selected = L"000002.jpg";
        Scan(c.mode);
        EXPECT_EQ(Sequence(), c.sequence);
        EXPECT_EQ(LeftBySource().size(), c.leftBySource);
        const ScanOutcome outcome = LastScanOutcome();
        EXPECT_NE(outcome.failure, ScanFailure::None);
        EXPECT_EQ(outcome.pages, c.sequence == untouched ? 0 : 1);
        EXPECT_EQ(app->m_DSMState, 4);
    }
}

namespace {

// A source that holds on to the files of its pages once the road has them.
class SourceHoldsItsFiles : public HostileFiles {
protected:
    // Runs one case: a plain scan (Jpg pages, or one multi-page TIFF),
    // then the source closed; `check` is called after the scan and again
    // after the close.
    void ScanWith(const std::vector<std::string>& ini, const std::string& name, bool multiPage,
                  const std::function<void(const char* when)>& check) {
        for (const auto& e : fs::directory_iterator(copies.path())) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(links.path())) fs::remove(e.path());
        std::vector<std::string> all = ini;
        all.push_back("file_copies=" + copies.path());
        Fresh(all, name);
        if (!multiPage) {
            Scan();
        } else {
            TransferMultiPageFile();
            app->disableSource();
        }
        check("at the end of the scan");
        app->closeDSM();
        app.reset();
        check("after the source was closed");
    }
    // The copy the source made of its page `page` (1-based), as it wrote it.
    std::string Copy(int page) const { return Bytes(copies.path() + "/page-" + std::to_string(page)); }

    testdata::TempDir copies;
    testdata::TempDir links;
};

}  // namespace

// A page announced is the bytes the road checked, in a file of the road's
// own that no source holds, writes or links: a source that keeps a
// descriptor on its file and writes through it (from a thread of its own as
// soon as the road asked for the page's name, or at the next page's image
// information and when disabled), one that rewrites its file with as many
// bytes and sets its times back between the check and the page taking its
// number, one that links its file elsewhere and writes through the link
// when it is closed: every page announced still decodes, byte for byte
// what the source handed over, after the scan and after the source was
// closed. The source's own file is not kept under the name the road gave
// it. A multi-page TIFF goes the same way.
TEST_F(SourceHoldsItsFiles, AnAnnouncedPageStaysAsAnnounced) {
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        bool multiPage;
    };
    const Case cases[] = {
        {"descriptor_written_from_a_thread", {"file_keep_fd=thread"}, false},
        {"descriptor_written_at_the_next_image_information", {"file_keep_fd=imageinfo"}, false},
        {"rewritten_with_as_many_bytes_times_set_back", {"file_rewrite_same=1"}, false},
        {"hard_linked_and_written_through_the_link", {"file_hardlink=" + links.path()}, false},
        {"multi_page_descriptor_written_from_a_thread", {"file_keep_fd=thread"}, true},
        {"multi_page_descriptor_written_when_disabled", {"file_keep_fd=imageinfo"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ini = c.ini;
        ini.push_back("pages=3");
        const std::size_t before = Announced().size();
        ScanWith(ini, c.name, c.multiPage, [&](const char* when) {
            SCOPED_TRACE(when);
            const std::vector<std::wstring> all = Announced();
            const std::vector<std::wstring> announced(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            if (!c.multiPage) {
                ASSERT_EQ(announced.size(), 3u);
                EXPECT_EQ(LastScanOutcome().failure, ScanFailure::None);
                for (int page = 1; page <= 3; ++page) {
                    const std::string path = ToUtf8(announced[static_cast<std::size_t>(page - 1)]);
                    EXPECT_EQ(path, ScanPath("00000" + std::to_string(page) + ".jpg"));
                    EXPECT_TRUE(Bytes(path) == Copy(page)) << path << " is not the page the source handed over";
                    EXPECT_EQ(PageOfJpeg(path), page - 1) << path << " does not decode as its page";
                }
            } else {
                ASSERT_EQ(announced.size(), 1u);
                const std::string path = ToUtf8(announced[0]);
                EXPECT_EQ(path, ScanPath("000001.tif"));
                EXPECT_TRUE(Bytes(path) == Copy(3)) << path << " is not the file the source handed over";
                EXPECT_EQ(testimg::ReadTiff(path).size(), 3u) << path << " does not decode as its three pages";
            }
            // The files the source wrote are not kept: every page is the
            // road's own copy.
            EXPECT_TRUE(LeftBySource().empty()) << LeftBySource().front();
        });
    }
}

// A multi-page TIFF refused for its last page (cut short) is kept whole
// where the source wrote it, the good pages with it, under its hidden name
// (no run takes it for a page), and the scan window's state line says
// where.
TEST_F(SourceHoldsItsFiles, ARefusedMultiPageFileIsKeptWithEveryPageAndTheWindowSaysWhere) {
    const std::size_t before = Announced().size();
    ScanWith({"pages=3", "fault_page=3", "file_cut=-200"}, "cut_last_page", true, [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(Announced().size(), before);
        ASSERT_EQ(LeftBySource().size(), 1u);
        const std::string kept = ScanPath(LeftBySource().front());
        EXPECT_TRUE(Bytes(kept) == Copy(3)) << "the file kept is not all the source wrote";
        const ScanOutcome outcome = LastScanOutcome();
        EXPECT_EQ(outcome.failure, ScanFailure::PageRefused);
        EXPECT_EQ(outcome.keptFile, FromUtf8(kept));
        EXPECT_EQ(ScanOutcomeText(outcome),
                  L"扫描失败: 扫描仪送来的图像无效; 原文件保留在扫描目录: " + FromUtf8(LeftBySource().front()));
    });
}

// An insert-scan whose room cannot be made as the page lands: a later
// number taken by another file while the pages move up (number 5 has
// 000005.jpg and 000005.tif, and 000006.tif appears), also when the
// selected page has another extension than the scan's (its number has no
// file of the scan's extension: a page written there would stand beside
// it), the freed number taken just before the page takes it, or a page
// that cannot be written at all (a full disk). The pages that moved are
// put back where they can be (in reverse order), so every earlier page
// stands under one number in the user's order; nothing that appeared is
// replaced or moved; the scan's pages are appended, in the order scanned
// (or, when none can be written, the source's file is kept); and the scan
// window's state line says so, one page as well as two.
TEST_F(HostileFiles, AnInsertThatCannotMakeRoomAppendsAndKeepsTheEarlierPagesInOrder) {
    const std::map<std::string, std::string> earlier{{"000001.jpg", "old1"}, {"000002.jpg", "old2"},
                                                     {"000003.jpg", "old3"}, {"000004.jpg", "old4"},
                                                     {"000005.jpg", "old5"}, {"000005.tif", "old5 tif"}};
    std::map<std::string, std::string> earlierTif = earlier;
    earlierTif.erase("000002.jpg");
    earlierTif["000002.tif"] = "old2 tif";
    struct Case {
        const char* name;
        std::string appearsAt;  // the file that appears as the road renames to it; empty: the disk is full
        std::map<std::string, std::string> files;  // afterwards: name, what it holds
        std::wstring text;  // the state line, before the kept file's place
        int pages;
        std::map<std::string, std::string> before;  // the earlier pages
        std::wstring selected;
    };
    const Case cases[] = {
        {"a_later_number_taken_during_the_shift",
         "000006.jpg",
         {{"000001.jpg", "old1"}, {"000002.jpg", "old2"}, {"000003.jpg", "old3"}, {"000004.jpg", "old4"},
          {"000005.jpg", "old5"}, {"000005.tif", "old5 tif"}, {"000006.tif", "appeared"},
          {"000006.jpg", "#0"}, {"000007.jpg", "#1"}},
         L"2 张未能插入, 已追加在末尾",
         2,
         earlier,
         L"000002.jpg"},
        {"a_later_number_taken_during_the_shift_from_a_page_of_another_extension",
         "000006.jpg",
         {{"000001.jpg", "old1"}, {"000002.tif", "old2 tif"}, {"000003.jpg", "old3"}, {"000004.jpg", "old4"},
          {"000005.jpg", "old5"}, {"000005.tif", "old5 tif"}, {"000006.tif", "appeared"}, {"000006.jpg", "#0"}},
         L"1 张未能插入, 已追加在末尾",
         1,
         earlierTif,
         L"000002.tif"},
        {"the_freed_number_taken_before_the_page_lands",
         "000002.jpg",
         {{"000001.jpg", "old1"}, {"000002.jpg", "appeared"}, {"000003.jpg", "old2"}, {"000004.jpg", "old3"},
          {"000005.jpg", "old4"}, {"000006.jpg", "old5"}, {"000006.tif", "old5 tif"},
          {"000007.jpg", "#0"}, {"000008.jpg", "#1"}},
         L"2 张未能插入, 已追加在末尾",
         2,
         earlier,
         L"000002.jpg"},
        {"no_page_can_be_written", "", earlier, L"扫描失败: 图像无法保存", 2, earlier, L"000002.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh({"pages=" + std::to_string(c.pages)}, c.name);
        for (const auto& [name, text] : c.before) std::ofstream(ScanPath(name)) << text;
        // What appears: where the insert's first rename to that name is about
        // to happen, another file (a 000006.tif beside it, or the name itself).
        const std::string target = ScanPath(c.appearsAt);
        const std::string appears = ScanPath(c.appearsAt == "000006.jpg" ? "000006.tif" : c.appearsAt);
        bool appeared = false;
        files::SetBeforeRenameForTests([&](const std::wstring& to) {
            if (appeared || c.appearsAt.empty() || ToUtf8(to) != target) return;
            appeared = true;
            std::ofstream(appears) << "appeared";
        });
        if (c.appearsAt.empty()) files::SetFullDiskFolderForTests(FromUtf8(scanDir.path()));
        selected = c.selected;
        Scan(SCAN_INSERT);
        files::SetBeforeRenameForTests(nullptr);
        files::SetFullDiskFolderForTests(L"");
        EXPECT_EQ(appeared, !c.appearsAt.empty());
        std::map<std::string, std::string> held;
        for (const std::string& name : Visible()) {
            const int page = PageOfJpeg(ScanPath(name));
            held[name] = page >= 0 ? "#" + std::to_string(page) : Bytes(ScanPath(name));
        }
        EXPECT_EQ(held, c.files);
        const ScanOutcome outcome = LastScanOutcome();
        const bool written = !c.appearsAt.empty();
        EXPECT_EQ(outcome.pages, written ? c.pages : 0);
        EXPECT_EQ(outcome.failure, written ? ScanFailure::None : ScanFailure::PageNotSaved);
        EXPECT_EQ(outcome.appended, written ? c.pages : 0);
        EXPECT_EQ(LeftBySource().size(), written ? 0u : 1u);
        const std::wstring kept = written || LeftBySource().empty() ? L"" : Scanned(LeftBySource().front());
        EXPECT_EQ(outcome.keptFile, kept);
        EXPECT_EQ(ScanOutcomeText(outcome),
                  c.text + (kept.empty() ? L"" : L"; 原文件保留在扫描目录: " + FromUtf8(LeftBySource().front())));
        if (written) {
            // The last page scanned is the last announced.
            std::string last;
            for (const auto& [name, text] : c.files)
                if (text == "#" + std::to_string(c.pages - 1)) last = name;
            EXPECT_EQ(Announced().back(), Scanned(last));
        }
    }
}
