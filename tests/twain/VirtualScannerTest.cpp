// What the virtual scanner offers the scan road's tests beyond a plain scan:
// a strict mode that refuses triplets out of their TWAIN state, injected
// faults (paper jam, cancel, refusals), the page count, capability rules and
// the notifications of its own interface. Driven through the manager.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "DsmTestSupport.h"
#include "twain/TwainMemory.h"
#include "twain/dsm/Dsm.h"
#include "vds/VdsPage.h"

namespace {

using namespace dsmtest;

// Each test builds a virtual source from its ini lines and opens it through the manager. It also
// registers a callback, so the test can wait on any notification the source sends.
class VirtualScanner : public DsmTest {
protected:
    // Opens the manager and the scanner `name` configured with `ini`.
    TW_IDENTITY Open(const std::string& name, const std::vector<std::string>& ini) {
        std::vector<std::string> lines = ini;
        // Appended last, so it overrides any product line in `ini`: the source assigns each key as
        // it reads it. The source is then looked up under this same name.
        lines.push_back("product=" + name);
        env.AddVirtualSource("", name, lines);
        EXPECT_EQ(app.Open(), TWRC_SUCCESS);
        TW_IDENTITY source = *app.SourceNamed(name);
        EXPECT_EQ(app.OpenSource(source), TWRC_SUCCESS);
        // Registered before any enable, because with notify=sync the source sends MSG_XFERREADY
        // from inside MSG_ENABLEDS, before Enable returns.
        EXPECT_EQ(app.RegisterCallback(source, NotificationLog::Callback), TWRC_SUCCESS);
        return source;
    }
    void Close(TW_IDENTITY& source) {
        EXPECT_EQ(app.CloseSource(source), TWRC_SUCCESS);
        EXPECT_EQ(app.Close(), TWRC_SUCCESS);
    }
    TW_UINT16 Info(TW_IDENTITY& source) {
        TW_IMAGEINFO info{};
        // Only the return code matters here; the filled information is dropped.
        return app.Call(&source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    }
    TW_UINT16 Pending(TW_IDENTITY& source, TW_UINT16 msg, int& count) {
        TW_PENDINGXFERS pending{};
        const TW_UINT16 rc = app.Call(&source, DG_CONTROL, DAT_PENDINGXFERS, msg, &pending);
        count = pending.Count;
        return rc;
    }
    TW_UINT16 Native(TW_IDENTITY& source) {
        TW_HANDLE dib = nullptr;
        const TW_UINT16 rc = app.Call(&source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        // The source allocates the image block through the manager's memory functions and hands it
        // over. It is freed here because the tests check only the return code.
        if (dib) DSM_MemFree(dib);
        return rc;
    }

    TestApp app{"Scanner Tester"};
    NotificationLog notifications;
};

TEST_F(VirtualScanner, StrictModeRefusesTripletsOutOfTheirState) {
    // The scanner gets ready only once the test has seen it refuse what
    // comes before.
    const std::string ready = env.root() + "/strict-ready";
    // The source's notification thread polls every 2 ms until the gate file exists. Until then the
    // source stays in state 5.
    TW_IDENTITY s = Open("Strict", {"strict=1", "notify=thread", "notify_gate=" + ready});
    // A strict source gives image information only in states 6 and 7, and it is still in state 4
    // here.
    EXPECT_EQ(Info(s), TWRC_FAILURE) << "no image information before enabling";
    // Reading the status clears the source's condition code, so each check sees only the latest
    // failure.
    EXPECT_EQ(app.Status(&s), TWCC_SEQERROR);
    ASSERT_EQ(app.SetCap(s, ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
    // Item types must match exactly in strict mode.
    EXPECT_EQ(app.SetCap(s, ICAP_XFERMECH, TWTY_UINT32, TWSX_FILE), TWRC_FAILURE);
    // Strict mode wants exactly TWTY_UINT16; a lenient source would accept any integral item type.
    EXPECT_EQ(app.Status(&s), TWCC_BADVALUE);

    ASSERT_EQ(app.Enable(s), TWRC_SUCCESS);
    // Not ready yet: a transfer pass that does not wait for MSG_XFERREADY is
    // refused, and capabilities can no longer be set.
    EXPECT_EQ(Info(s), TWRC_FAILURE);
    EXPECT_EQ(app.Status(&s), TWCC_SEQERROR);
    // A strict MSG_SET is accepted only in state 4.
    EXPECT_EQ(app.SetCap(s, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_FAILURE);
    EXPECT_EQ(app.Status(&s), TWCC_SEQERROR);

    // Creating the file opens the gate. The thread moves the source to state 6, then sends
    // MSG_XFERREADY.
    std::ofstream(ready).put('\n');
    ASSERT_TRUE(notifications.WaitFor(MSG_XFERREADY));
    EXPECT_EQ(Info(s), TWRC_SUCCESS);
    EXPECT_EQ(Native(s), TWRC_FAILURE) << "the negotiated mechanism is the file transfer";
    EXPECT_EQ(app.Status(&s), TWCC_SEQERROR);
    // A strict MSG_DISABLEDS is allowed only from state 5, and the source is in state 6.
    EXPECT_EQ(app.Disable(s), TWRC_FAILURE) << "disabling with transfers pending";
    int count = -1;
    // A strict reset is allowed only in state 6. It drops every pending image and returns to state
    // 5, which lets the disable below pass.
    EXPECT_EQ(Pending(s, MSG_RESET, count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(app.Disable(s), TWRC_SUCCESS);
    Close(s);
}

TEST_F(VirtualScanner, LenientModeTransfersWithoutWaiting) {
    // The 5-second delay keeps the notification from arriving during the test. A lenient source
    // moves itself from state 5 to 6 at the first image call while images are pending.
    TW_IDENTITY s = Open("Lenient", {"notify=thread", "notify_delay_ms=5000"});
    ASSERT_EQ(app.Enable(s), TWRC_SUCCESS);
    EXPECT_EQ(Info(s), TWRC_SUCCESS);
    EXPECT_EQ(Native(s), TWRC_XFERDONE);
    int count = -1;
    EXPECT_EQ(Pending(s, MSG_ENDXFER, count), TWRC_SUCCESS);
    // Three pages by default, one of them ended.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Pending(s, MSG_RESET, count), TWRC_SUCCESS);
    // Disabling raises the notification thread's stop flag and wakes it before its delay runs out,
    // so it returns without sending anything.
    EXPECT_EQ(app.Disable(s), TWRC_SUCCESS);
    // The scanner never announced the pages that were already being taken.
    EXPECT_TRUE(notifications.Messages().empty());
    Close(s);
}

TEST_F(VirtualScanner, PaperJamOnThePageConfigured) {
    // With notify=sync the source is already in state 6 when Enable returns.
    TW_IDENTITY s = Open("Jam", {"jam_page=2", "notify=sync"});
    ASSERT_EQ(app.Enable(s), TWRC_SUCCESS);
    ASSERT_TRUE(notifications.WaitFor(MSG_XFERREADY));
    EXPECT_EQ(Native(s), TWRC_XFERDONE);
    int count = -1;
    ASSERT_EQ(Pending(s, MSG_ENDXFER, count), TWRC_SUCCESS);
    EXPECT_EQ(count, 2);
    // The page number is transferred + 1 = 2, which matches jam_page. The failure leaves the
    // source in state 6.
    EXPECT_EQ(Native(s), TWRC_FAILURE);
    EXPECT_EQ(app.Status(&s), TWCC_PAPERJAM);
    // The stop sequence: end this transfer, reset the rest.
    ASSERT_EQ(Pending(s, MSG_ENDXFER, count), TWRC_SUCCESS);
    // The jammed page counts as ended: 3, then 2, then 1.
    EXPECT_EQ(count, 1);
    ASSERT_EQ(Pending(s, MSG_RESET, count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(app.Disable(s), TWRC_SUCCESS);
    Close(s);
}

// A feeder that never runs empty reports more pages (-1: not known) after
// every page, until its limit or a reset; a refused enable leaves it open.
TEST_F(VirtualScanner, EndlessFeederAndRefusedEnable) {
    TW_IDENTITY s = Open("Endless", {"endless_pages=1", "endless_limit=4", "notify=sync", "strict=1"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(app.Enable(s), TWRC_SUCCESS);
        ASSERT_TRUE(notifications.WaitFor(MSG_XFERREADY));
        int count = -1;
        EXPECT_EQ(Pending(s, MSG_GET, count), TWRC_SUCCESS);
        // The count is the TW_UINT16 0xFFFF, which the int holds as 65535, not -1.
        EXPECT_EQ(count, 0xFFFF);
        // Round 0 runs to endless_limit=4: at the fourth end, transferred reaches the limit, so
        // pending drops to 0 and the state to 5. Enable resets transferred to 0, so in round 1 the
        // limit counts afresh and the test stops after two pages.
        const int pages = round == 0 ? 4 : 2;
        for (int page = 1; page <= pages; ++page) {
            EXPECT_EQ(Native(s), TWRC_XFERDONE);
            ASSERT_EQ(Pending(s, MSG_ENDXFER, count), TWRC_SUCCESS);
            // The limit, in the first round; a reset after two pages in the second.
            EXPECT_EQ(count, page == 4 ? 0 : 0xFFFF) << page;
        }
        if (round == 1) {
            // A strict reset needs state 6, which is where the second end left the source.
            ASSERT_EQ(Pending(s, MSG_RESET, count), TWRC_SUCCESS);
            EXPECT_EQ(count, 0);
        }
        EXPECT_EQ(app.Disable(s), TWRC_SUCCESS);
    }
    Close(s);

    // The refuse_enable value becomes the condition code, and the source stays in state 4.
    TW_IDENTITY offline = Open("Offline", {"refuse_enable=23"});
    EXPECT_EQ(app.Enable(offline), TWRC_FAILURE);
    EXPECT_EQ(app.Status(&offline), TWCC_CHECKDEVICEONLINE);
    // A lenient disable still needs state 5 or higher.
    EXPECT_EQ(app.Disable(offline), TWRC_FAILURE) << "it was never enabled";
    Close(offline);
}

TEST_F(VirtualScanner, CancelInTheMiddleOfAMemoryTransfer) {
    // Grey pages at the default 150 dpi are 75 x 60 pixels. Each row is 75 bytes, padded to 76, so
    // the preferred buffer is 4 x 76 = 304 bytes.
    TW_IDENTITY s = Open("Cancel", {"cancel_page=2", "notify=sync", "mem_rows=4"});
    ASSERT_EQ(app.SetCap(s, ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_EQ(app.SetCap(s, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    ASSERT_EQ(app.Enable(s), TWRC_SUCCESS);
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(app.Call(&s, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    std::vector<std::uint8_t> buffer(setup.Preferred);
    auto strip = [&](TW_IMAGEMEMXFER& xfer) {
        // Cleared on each call, so the fields read afterwards belong only to this strip.
        xfer = TW_IMAGEMEMXFER{};
        // With an application-owned pointer, the source writes the rows straight into `buffer`.
        xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        xfer.Memory.Length = setup.Preferred;
        xfer.Memory.TheMem = buffer.data();
        return app.Call(&s, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
    };
    TW_IMAGEMEMXFER xfer{};
    // Page 1 whole.
    TW_UINT16 rc;
    int strips = 0;
    while ((rc = strip(xfer)) == TWRC_SUCCESS) ++strips;
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_GT(strips, 2);
    int count = -1;
    ASSERT_EQ(Pending(s, MSG_ENDXFER, count), TWRC_SUCCESS);
    // Page 2: one strip, then the cancel.
    EXPECT_EQ(strip(xfer), TWRC_SUCCESS);
    EXPECT_EQ(strip(xfer), TWRC_CANCEL);
    // After a cancel the source is in state 7 with the page done, so asking for another strip is a
    // sequence error.
    EXPECT_EQ(strip(xfer), TWRC_FAILURE) << "nothing more of a cancelled page";
    ASSERT_EQ(Pending(s, MSG_ENDXFER, count), TWRC_SUCCESS);
    EXPECT_EQ(count, 1);
    // Page 3 comes whole and is the third page of the session.
    while ((rc = strip(xfer)) == TWRC_SUCCESS) {
    }
    ASSERT_EQ(rc, TWRC_XFERDONE);
    const int width = static_cast<int>(xfer.Columns);
    // The last strip starts at row 58 and holds 2 rows, so YOffset + Rows = 60, the page height.
    const int height = static_cast<int>(xfer.YOffset + xfer.Rows);
    // This reads the last pixel of the strip's last row: 1 x 76 + 74 = 150. The source renders by
    // pageNumber, which counts ended pages from 0, so the third page is number 2.
    EXPECT_EQ(buffer[(+xfer.Rows - 1) * +xfer.BytesPerRow + width - 1], vds::PageGrey(2, width - 1, height - 1, width, height));
    ASSERT_EQ(Pending(s, MSG_ENDXFER, count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(app.Disable(s), TWRC_SUCCESS);
    Close(s);
}

TEST_F(VirtualScanner, CancelledFileTransferWritesNothing) {
    // A cancelled file page returns before anything is rendered or written.
    TW_IDENTITY s = Open("CancelFile", {"cancel_page=1", "notify=sync"});
    ASSERT_EQ(app.SetCap(s, ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
    ASSERT_EQ(app.Enable(s), TWRC_SUCCESS);
    TW_SETUPFILEXFER setup{};
    const std::string name = env.root() + "/cancelled.tif";
    // The copy is bounded to size - 1 in a zeroed record, so the name stays terminated.
    std::strncpy(setup.FileName, name.c_str(), sizeof setup.FileName - 1);
    setup.Format = TWFF_TIFF;
    ASSERT_EQ(app.Call(&s, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    // The file transfer reads no data; the name and format come from MSG_SET.
    EXPECT_EQ(app.Call(&s, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_CANCEL);
    EXPECT_FALSE(std::filesystem::exists(name));
    int count = -1;
    ASSERT_EQ(Pending(s, MSG_ENDXFER, count), TWRC_SUCCESS);
    // The cancelled page counts as ended: 3 becomes 2.
    EXPECT_EQ(count, 2);
    // A file that cannot be written is a failure with its own code.
    std::strncpy(setup.FileName, (env.root() + "/no such folder/x.tif").c_str(), sizeof setup.FileName - 1);
    ASSERT_EQ(app.Call(&s, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    // The failure leaves the source in state 6, from which the reset below is allowed.
    EXPECT_EQ(app.Call(&s, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.Status(&s), TWCC_FILEWRITEERROR);
    ASSERT_EQ(Pending(s, MSG_RESET, count), TWRC_SUCCESS);
    EXPECT_EQ(app.Disable(s), TWRC_SUCCESS);
    Close(s);
}

TEST_F(VirtualScanner, PageCountFollowsTransferCountAndDuplex) {
    struct Case {
        int xferCount;
        int duplex;
        int pages;
    };
    // There are 3 sheets by default, doubled with duplex. A set transfer count caps that number,
    // for example min(6, 5) = 5, and -1 takes all.
    const Case cases[] = {{-1, 0, 3}, {2, 0, 2}, {-1, 1, 6}, {5, 1, 5}};
    // With no MSG_XFERREADY the source stays in state 5, and the pending count can be read from
    // state 4 up.
    TW_IDENTITY s = Open("Counter", {"notify=none"});
    for (const Case& c : cases) {
        // -1 travels as 0xFFFF, and the source sign-extends TWTY_INT16 back to -1. Capabilities
        // persist across enables until the source is reopened, so each case sets both.
        ASSERT_EQ(app.SetCap(s, CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT16>(c.xferCount)), TWRC_SUCCESS);
        ASSERT_EQ(app.SetCap(s, CAP_DUPLEXENABLED, TWTY_BOOL, static_cast<TW_UINT32>(c.duplex)), TWRC_SUCCESS);
        ASSERT_EQ(app.Enable(s), TWRC_SUCCESS);
        int count = -1;
        EXPECT_EQ(Pending(s, MSG_GET, count), TWRC_SUCCESS);
        EXPECT_EQ(count, c.pages) << c.xferCount << "/" << c.duplex;
        EXPECT_EQ(app.Disable(s), TWRC_SUCCESS);
    }
    // Only -1, or a count of 1 or more, is accepted.
    EXPECT_EQ(app.SetCap(s, CAP_XFERCOUNT, TWTY_INT16, 0), TWRC_FAILURE);
    EXPECT_EQ(app.Status(&s), TWCC_BADVALUE);
    Close(s);
}

TEST_F(VirtualScanner, CapabilityRules) {
    // The list is read as hexadecimal ids, and they are refused before any other check.
    TW_IDENTITY s = Open("Rules", {"refuse_caps=1013"});
    struct Case {
        TW_UINT16 cap, type;
        TW_UINT32 value;
        TW_UINT16 code;  // 0: accepted
    };
    // Order matters: the depth is checked against grey's 8 bits, and the last case sets RGB, whose
    // depth of 24 is read back below.
    const Case cases[] = {
        {CAP_DUPLEXENABLED, TWTY_BOOL, 1, TWCC_CAPUNSUPPORTED},     // refused by configuration
        {0x1101, TWTY_UINT16, 1, TWCC_CAPUNSUPPORTED},              // not a capability it has
        {CAP_SUPPORTEDCAPS, TWTY_UINT16, 1, TWCC_CAPBADOPERATION},  // read only
        {ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY, 0},
        {ICAP_BITDEPTH, TWTY_UINT16, 24, TWCC_BADVALUE},            // grey pages have 8 bits
        {ICAP_BITDEPTH, TWTY_UINT16, 8, 0},
        {ICAP_XRESOLUTION, TWTY_FIX32, TwainFix32Bits(TW_FIX32{123, 0}), TWCC_BADVALUE},
        {ICAP_XRESOLUTION, TWTY_FIX32, TwainFix32Bits(TW_FIX32{300, 0x8000}), TWCC_BADVALUE},
        {ICAP_JPEGQUALITY, TWTY_INT16, 101, TWCC_BADVALUE},
        {ICAP_COMPRESSION, TWTY_UINT16, TWCP_JPEG2000, TWCC_BADVALUE},
        {ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app.SetCap(s, c.cap, c.type, c.value), c.code ? TWRC_FAILURE : TWRC_SUCCESS) << c.cap;
        // After a success the status is TWCC_SUCCESS, because the previous status read cleared the
        // code.
        EXPECT_EQ(app.Status(&s), c.code) << c.cap;
    }
    // Setting the pixel type brought the depth along.
    TW_UINT32 value = 0;
    TW_UINT16 conType = 0;
    ASSERT_EQ(app.GetCap(s, ICAP_BITDEPTH, MSG_GETCURRENT, value, conType), TWRC_SUCCESS);
    EXPECT_EQ(value & 0xFFFF, 24u);
    EXPECT_EQ(conType, TWON_ONEVALUE);
    ASSERT_EQ(app.GetCap(s, ICAP_JPEGQUALITY, MSG_GET, value, conType), TWRC_SUCCESS);
    // A range from 0 to 100 in steps of 1.
    EXPECT_EQ(conType, TWON_RANGE);
    // A reset gives the default back.
    ASSERT_EQ(app.GetCap(s, ICAP_XRESOLUTION, MSG_RESET, value, conType), TWRC_SUCCESS);
    EXPECT_EQ(TwainFix32FromBits(value).Whole, 150);
    // The list of capabilities and of extended information ids.
    for (TW_UINT16 cap : {CAP_SUPPORTEDCAPS, ICAP_SUPPORTEDEXTIMAGEINFO}) {
        TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
        ASSERT_EQ(app.Call(&s, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability), TWRC_SUCCESS);
        EXPECT_EQ(capability.ConType, TWON_ARRAY);
        const auto* array = static_cast<const TW_ARRAY*>(DSM_MemLock(capability.hContainer));
        EXPECT_EQ(array->ItemType, TWTY_UINT16);
        std::vector<TW_UINT16> items(array->NumItems);
        std::memcpy(items.data(), array->ItemList, items.size() * 2);
        DSM_MemUnlock(capability.hContainer);
        // The container is the caller's to free.
        DSM_MemFree(capability.hContainer);
        const TW_UINT16 expected = cap == CAP_SUPPORTEDCAPS ? ICAP_XRESOLUTION : TWEI_PAGENUMBER;
        EXPECT_NE(std::find(items.begin(), items.end(), expected), items.end());
    }
    Close(s);
}

TEST_F(VirtualScanner, OwnInterfaceAsksToBeClosed) {
    TW_IDENTITY s = Open("Dialog", {"pages=1", "notify=sync"});
    ASSERT_EQ(app.Enable(s, true), TWRC_SUCCESS);
    ASSERT_TRUE(notifications.WaitFor(MSG_XFERREADY));
    EXPECT_EQ(Native(s), TWRC_XFERDONE);
    int count = -1;
    ASSERT_EQ(Pending(s, MSG_ENDXFER, count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    // The user "closes" the scanner's interface once the batch is done.
    ASSERT_TRUE(notifications.WaitFor(MSG_CLOSEDSREQ));
    EXPECT_EQ(app.Disable(s), TWRC_SUCCESS);
    // The interface alone, for settings: it answers with MSG_CLOSEDSOK.
    TW_USERINTERFACE ui{1, 1, nullptr};
    // Accepted from state 4. It moves the source to state 5 with nothing pending and queues
    // MSG_CLOSEDSOK on its thread.
    ASSERT_EQ(app.Call(&s, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_SUCCESS);
    ASSERT_TRUE(notifications.WaitFor(MSG_CLOSEDSOK));
    EXPECT_EQ(app.Disable(s), TWRC_SUCCESS);
    Close(s);
}

}  // namespace
