// Drives the built-in data source manager with random triplets and random
// record contents against copies of the virtual scanner (one lenient, one
// strict with a notification thread and a paper jam, and hostile ones: short
// capability containers, images that never end, a TWAIN 1.x source, and one
// whose faults the input sets before each run of the transfer loops: the
// header of its native image block and the block's size, the file a file
// transfer leaves and the name it reports, the memory buffer sizes and the
// image size it claims, the order and offsets of its memory strips, a page
// that stops sending rows, the pixel type, depth and palette it claims, a
// native block its own thread frees while the road writes it (after an
// unlock too many, even) or that it keeps locked for ever, the road's own
// temporary file of a native or memory page moved away with junk, a link or
// a pipe put at its name before the road names the page, a name it
// writes back into the application's record, files cut short, claiming
// pages their data cannot hold or whose pages point at each other, a link
// or a pipe in place of its file, a file it keeps hold of once the road has
// it (a descriptor written through, a rewrite of as many bytes with its
// times set back, a hard link written through), and with its own interface shown, a
// source ready again at once or asking to be closed during a transfer, then
// ready all the same).
// Some runs of the transfer loops are insert-scans or replace-scans over
// numbered pages, or whole scan runs with the source's own interface; after
// each, every earlier page (known by its identity: a source may write into a
// file it reaches itself) must still be there, in its order, and every
// other numbered file must be a page the road announced; every native or
// memory page announced must be a regular file of one name that is no
// source's junk, and the road's file a source moved away must be empty. Every
// pointer handed over points to a buffer of the record's size; handles are
// the fuzzer's own or ones the scanner returned, and every capability
// container is read back through the application layer's checked reader.
// Some steps run the scan road's transfer loops on a source instead. After
// each input everything is closed: no manager may be left and every memory
// handle must be freed.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "scan/core/ScanNaming.h"
#include "scan/core/ScanRoad.h"
#include "scan/core/TwainApp.h"
#include "settings/ScanSetting.h"
#include "platform/core/Files.h"
#include "platform/core/Strings.h"
#include "twain/DsmProbe.h"
#include "twain/Logger.h"
#include "twain/TwainMemory.h"
#include "twain/dsm/Dsm.h"
#include "twain/dsm/DsmSelect.h"

namespace {

namespace fs = std::filesystem;

std::string g_folder;

// Reads the input as a sequence of small decisions; zeros after the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool More() const { return pos_ < size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(U16() | static_cast<std::uint32_t>(U16()) << 16); }
    void Fill(void* to, std::size_t n) {
        auto* p = static_cast<std::uint8_t*>(to);
        for (std::size_t i = 0; i < n; ++i) p[i] = Byte();
    }
    template <class T>
    T Pick(std::initializer_list<T> list) {
        const std::size_t i = Byte() % list.size();
        return *(list.begin() + i);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

TW_UINT16 FuzzCallback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) { return TWRC_SUCCESS; }

const TW_UINT16 kDats[] = {DAT_NULL,          DAT_CAPABILITY,     DAT_EVENT,          DAT_IDENTITY,
                           DAT_PARENT,        DAT_PENDINGXFERS,   DAT_SETUPMEMXFER,   DAT_SETUPFILEXFER,
                           DAT_STATUS,        DAT_USERINTERFACE,  DAT_TWUNKIDENTITY,  DAT_CALLBACK,
                           DAT_CALLBACK2,     DAT_IMAGEINFO,      DAT_IMAGEMEMXFER,   DAT_IMAGENATIVEXFER,
                           DAT_IMAGEFILEXFER, DAT_EXTIMAGEINFO,   DAT_ENTRYPOINT,     DAT_PALETTE8};
const TW_UINT16 kMsgs[] = {MSG_NULL,        MSG_GET,         MSG_GETCURRENT,     MSG_GETDEFAULT,  MSG_GETFIRST,
                           MSG_GETNEXT,     MSG_SET,         MSG_RESET,          MSG_XFERREADY,   MSG_CLOSEDSREQ,
                           MSG_CLOSEDSOK,   MSG_DEVICEEVENT, MSG_CHECKSTATUS,    MSG_OPENDSM,     MSG_CLOSEDSM,
                           MSG_OPENDS,      MSG_CLOSEDS,     MSG_USERSELECT,     MSG_DISABLEDS,   MSG_ENABLEDS,
                           MSG_ENABLEDSUIONLY, MSG_PROCESSEVENT, MSG_ENDXFER, MSG_REGISTER_CALLBACK,
                           MSG_INVOKE_CALLBACK};
const TW_UINT16 kCaps[] = {CAP_XFERCOUNT,     CAP_AUTOSCAN,      CAP_DUPLEXENABLED, ICAP_JPEGQUALITY,
                           ICAP_XFERMECH,     ICAP_IMAGEFILEFORMAT, ICAP_COMPRESSION, ICAP_UNITS,
                           ICAP_PIXELTYPE,    ICAP_BITDEPTH,     ICAP_XRESOLUTION,  ICAP_YRESOLUTION,
                           ICAP_FRAMES,       CAP_SUPPORTEDCAPS, ICAP_SUPPORTEDEXTIMAGEINFO, CAP_DUPLEX};
const TW_UINT16 kInfoIds[] = {TWEI_BARCODECOUNT, TWEI_BARCODETYPE, TWEI_BARCODETEXTLENGTH, TWEI_BARCODETEXT,
                              TWEI_BARCODEX,     TWEI_PAGENUMBER,  TWEI_BOOKNAME,          TWEI_FRAME,
                              TWEI_PAGESIDE,     TWEI_MAGDATA};

// One input's world: the applications the fuzzer plays, identities that
// were admitted, and the handles the fuzzer must free.
struct Session {
    TW_IDENTITY apps[2] = {dsmtest::AppIdentity("Fuzz App One"), dsmtest::AppIdentity("Fuzz App Two")};
    std::vector<TW_IDENTITY> admitted;  // every identity the manager admitted
    std::vector<TW_HANDLE> handles;     // handles to free at the end
    // Native image blocks handed over: taken over at the end, as the road
    // takes them (whatever lock the source kept).
    std::vector<TW_HANDLE> images;

    void Keep(TW_HANDLE h) {
        if (h) handles.push_back(h);
    }
};

// A source identity as the manager lists it for `app` (id 1 or 2), or a
// random one.
TW_IDENTITY SourceFor(Reader& in, TW_IDENTITY& app) {
    TW_IDENTITY id{};
    TW_IDENTITY listed{};
    const TW_UINT16 msg = in.Byte() & 1 ? MSG_GETNEXT : MSG_GETFIRST;
    if ((in.Byte() & 3) != 0 && DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &listed) == TWRC_SUCCESS) {
        id = listed;
        if (msg == MSG_GETNEXT && DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &listed) == TWRC_SUCCESS)
            id = listed;
        return id;
    }
    in.Fill(&id, sizeof id);
    id.Id %= 64;
    return id;
}

std::string OutFile(Reader& in) { return g_folder + "/out/f" + std::to_string(in.Byte() % 4) + ".img"; }

// One triplet with a record built for its DAT.
void RandomCall(Reader& in, Session& s) {
    TW_IDENTITY& app = s.apps[in.Byte() & 1];
    TW_IDENTITY randomOrigin{};
    pTW_IDENTITY origin = &app;
    const std::uint8_t originKind = in.Byte() % 8;
    if (originKind == 0) {
        in.Fill(&randomOrigin, sizeof randomOrigin);
        randomOrigin.Id %= 8;
        origin = &randomOrigin;
    }
    TW_IDENTITY dest{};
    const std::uint8_t destKind = in.Byte() % 3;
    if (destKind > 0) dest = SourceFor(in, app);
    pTW_IDENTITY destPtr = destKind == 0 ? nullptr : &dest;

    const std::uint8_t dgKind = in.Byte() % 8;
    const TW_UINT32 dg = dgKind < 5 ? DG_CONTROL : dgKind < 7 ? DG_IMAGE : in.U32();
    const std::uint8_t datKind = in.Byte();
    const TW_UINT16 dat = datKind < 240 ? kDats[datKind % std::size(kDats)] : in.U16();
    const std::uint8_t msgKind = in.Byte();
    const TW_UINT16 msg = msgKind < 240 ? kMsgs[msgKind % std::size(kMsgs)] : in.U16();
    const bool nullData = in.Byte() % 16 == 0;

    // A DAT_NULL or an invoked callback can come from a source instead.
    if ((dat == DAT_NULL || msg == MSG_INVOKE_CALLBACK) && in.Byte() % 2) {
        TW_IDENTITY source = SourceFor(in, app);
        // A record of either callback form (the larger one's size).
        TW_CALLBACK2 callback{};
        in.Fill(&callback, sizeof callback);
        callback.CallBackProc = nullptr;
        DSM_Entry(&source, &app, dg, dat, msg, nullData ? nullptr : &callback);
        return;
    }

    std::vector<std::uint8_t> record;
    TW_HANDLE native = nullptr;
    TW_HANDLE ownContainer = nullptr;
    std::vector<std::uint8_t> memory;
    TW_MEMREF data = nullptr;
    auto make = [&](std::size_t size) {
        record.assign(size, 0);
        in.Fill(record.data(), size);
        data = record.data();
    };
    switch (dat) {
    case DAT_CAPABILITY: {
        make(sizeof(TW_CAPABILITY));
        auto* cap = reinterpret_cast<TW_CAPABILITY*>(record.data());
        if (in.Byte() % 8) cap->Cap = kCaps[in.Byte() % std::size(kCaps)];
        cap->hContainer = nullptr;
        if (msg == MSG_SET || in.Byte() % 4 == 0) {
            const TW_UINT32 size = 6 + in.Byte() % 40;
            ownContainer = TwainMemAllocate(size);
            in.Fill(TwainMemLock(ownContainer), size);
            TwainMemUnlock(ownContainer);
            cap->hContainer = ownContainer;
            if (in.Byte() % 2) cap->ConType = TWON_ONEVALUE;
        }
        break;
    }
    case DAT_NULL:
    case DAT_IMAGEFILEXFER: data = nullptr; break;
    case DAT_IDENTITY:
        make(sizeof(TW_IDENTITY));
        if (in.Byte() % 2) {
            const TW_IDENTITY listed = SourceFor(in, app);
            std::memcpy(record.data(), &listed, sizeof listed);
        }
        break;
    case DAT_PARENT: make(sizeof(TW_HANDLE)); break;
    case DAT_EVENT: {
        make(sizeof(TW_EVENT));
        memory.assign(64, 0);
        reinterpret_cast<TW_EVENT*>(record.data())->pEvent = memory.data();
        break;
    }
    case DAT_PENDINGXFERS: make(sizeof(TW_PENDINGXFERS)); break;
    case DAT_SETUPMEMXFER: make(sizeof(TW_SETUPMEMXFER)); break;
    case DAT_SETUPFILEXFER: {
        make(sizeof(TW_SETUPFILEXFER));
        auto* setup = reinterpret_cast<TW_SETUPFILEXFER*>(record.data());
        const std::string name = OutFile(in);
        std::memset(setup->FileName, 0, sizeof setup->FileName);
        std::memcpy(setup->FileName, name.data(), std::min(name.size(), sizeof setup->FileName - 1));
        if (in.Byte() % 2) setup->Format = in.Pick<TW_UINT16>({TWFF_TIFF, TWFF_BMP, TWFF_JFIF, TWFF_TIFFMULTI});
        break;
    }
    case DAT_STATUS: make(sizeof(TW_STATUS)); break;
    case DAT_USERINTERFACE: make(sizeof(TW_USERINTERFACE)); break;
    case DAT_TWUNKIDENTITY: {
        make(sizeof(TW_TWUNKIDENTITY));
        if (in.Byte() % 2) {
            const TW_IDENTITY listed = SourceFor(in, app);
            std::memcpy(record.data(), &listed, sizeof listed);
        }
        break;
    }
    case DAT_CALLBACK:
    case DAT_CALLBACK2: {
        make(dat == DAT_CALLBACK ? sizeof(TW_CALLBACK) : sizeof(TW_CALLBACK2));
        TW_MEMREF proc = in.Byte() % 4 ? reinterpret_cast<TW_MEMREF>(&FuzzCallback) : nullptr;
        std::memcpy(record.data(), &proc, sizeof proc);
        break;
    }
    case DAT_ENTRYPOINT: {
        make(sizeof(TW_ENTRYPOINT));
        const TW_UINT32 size = in.Pick<TW_UINT32>(
            {0, 24, static_cast<TW_UINT32>(sizeof(TW_ENTRYPOINT)), static_cast<TW_UINT32>(sizeof(TW_ENTRYPOINT) + 1),
             static_cast<TW_UINT32>(sizeof(TW_ENTRYPOINT))});
        std::memcpy(record.data(), &size, sizeof size);
        break;
    }
    case DAT_IMAGEINFO: make(sizeof(TW_IMAGEINFO)); break;
    case DAT_PALETTE8: make(sizeof(TW_PALETTE8)); break;
    case DAT_IMAGEMEMXFER: {
        make(sizeof(TW_IMAGEMEMXFER));
        auto* xfer = reinterpret_cast<TW_IMAGEMEMXFER*>(record.data());
        memory.assign(1 + in.U16() % 8192, 0);
        xfer->Memory.TheMem = memory.data();
        if (xfer->Memory.Length > memory.size()) xfer->Memory.Length = static_cast<TW_UINT32>(memory.size());
        if (in.Byte() % 4) xfer->Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        break;
    }
    case DAT_IMAGENATIVEXFER: data = &native; break;
    case DAT_EXTIMAGEINFO: {
        const std::size_t count = in.Byte() % 6;
        record.assign(TwainExtImageInfoSize(count == 0 ? 1 : count), 0);
        auto* ext = reinterpret_cast<TW_EXTIMAGEINFO*>(record.data());
        ext->NumInfos = static_cast<TW_UINT32>(count);
        for (std::size_t i = 0; i < count; ++i) {
            in.Fill(&ext->Info[i], sizeof(TW_INFO));
            ext->Info[i].InfoID = kInfoIds[in.Byte() % std::size(kInfoIds)];
            ext->Info[i].Item = 0;
        }
        data = record.data();
        break;
    }
    default: make(64); break;
    }
    if (nullData && dat != DAT_IMAGENATIVEXFER) data = nullptr;

    const TW_UINT16 rc = DSM_Entry(origin, destPtr, dg, dat, msg, data);

    // Whatever container the record holds now (the fuzzer's own, or one the
    // source answered with) is read as the scan road reads it.
    if (dat == DAT_CAPABILITY && data) {
        TW_UINT32 current = 0;
        getCapabilityCurrent(*reinterpret_cast<TW_CAPABILITY*>(record.data()), current);
    }

    // Every admission is closed at the end, also a second one of the same
    // identity record (with another window) that took a new id.
    if (dat == DAT_PARENT && msg == MSG_OPENDSM && rc == TWRC_SUCCESS) s.admitted.push_back(*origin);
    if (dat == DAT_CAPABILITY && data && rc == TWRC_SUCCESS) {
        const TW_HANDLE got = reinterpret_cast<TW_CAPABILITY*>(record.data())->hContainer;
        if (got && got != ownContainer) s.Keep(got);
    }
    s.Keep(ownContainer);
    if (dat == DAT_IMAGENATIVEXFER) s.images.push_back(native);
    if (dat == DAT_EXTIMAGEINFO && data && rc == TWRC_SUCCESS) {
        auto* ext = reinterpret_cast<TW_EXTIMAGEINFO*>(record.data());
        for (TW_UINT32 i = 0; i < ext->NumInfos; ++i) {
            const TW_INFO& info = ext->Info[i];
            if (info.ReturnCode != TWRC_SUCCESS) continue;
            const bool inHandle = info.ItemType == TWTY_HANDLE || info.ItemType == TWTY_FRAME ||
                                  (info.ItemType >= TWTY_STR32 && info.ItemType <= TWTY_STR1024) ||
                                  twainItemSize(info.ItemType) * info.NumItems > kTwainInfoInlineBytes;
            if (inHandle) s.Keep(reinterpret_cast<TW_HANDLE>(info.Item));
        }
    }
}

// A whole scan on one source, with the mechanism and pixel type the input
// picks, so that inputs reach the transfers quickly.
void ScanBurst(Reader& in, Session& s) {
    TW_IDENTITY& app = s.apps[in.Byte() & 1];
    TW_IDENTITY source = SourceFor(in, app);
    DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    TW_CALLBACK callback{reinterpret_cast<TW_MEMREF>(&FuzzCallback), 0, 0};
    DSM_Entry(&app, &source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback);
    auto set = [&](TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value) {
        TW_CAPABILITY c{cap, TWON_ONEVALUE, TwainMemAllocate(sizeof(TW_ONEVALUE))};
        auto* one = static_cast<TW_ONEVALUE*>(TwainMemLock(c.hContainer));
        one->ItemType = type;
        one->Item = value;
        TwainMemUnlock(c.hContainer);
        DSM_Entry(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        TwainMemFree(c.hContainer);
    };
    const TW_UINT16 mech = in.Byte() % 3;
    const TW_UINT16 pixelType = in.Byte() % 3;
    set(ICAP_PIXELTYPE, TWTY_UINT16, pixelType);
    set(ICAP_XFERMECH, TWTY_UINT16, mech);
    set(ICAP_XRESOLUTION, TWTY_FIX32, TwainFix32Bits(TW_FIX32{static_cast<TW_INT16>(in.Pick<int>({75, 150, 600})), 0}));
    TW_USERINTERFACE ui{static_cast<TW_BOOL>(in.Byte() % 2), 1, nullptr};
    DSM_Entry(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    for (int page = 0; page < 4; ++page) {
        TW_IMAGEINFO info{};
        DSM_Entry(&app, &source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        if (mech == TWSX_FILE) {
            TW_SETUPFILEXFER setup{};
            const std::string name = OutFile(in);
            std::strncpy(setup.FileName, name.c_str(), sizeof setup.FileName - 1);
            setup.Format = in.Pick<TW_UINT16>({TWFF_TIFF, TWFF_BMP, TWFF_JFIF, TWFF_TIFFMULTI});
            DSM_Entry(&app, &source, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
            DSM_Entry(&app, &source, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        } else if (mech == TWSX_NATIVE) {
            TW_HANDLE dib = nullptr;
            DSM_Entry(&app, &source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
            s.images.push_back(dib);
        } else {
            std::vector<std::uint8_t> buffer(64 + in.Byte() * 16);
            for (int strip = 0; strip < 200; ++strip) {
                TW_IMAGEMEMXFER xfer{};
                xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                xfer.Memory.Length = static_cast<TW_UINT32>(buffer.size());
                xfer.Memory.TheMem = buffer.data();
                if (DSM_Entry(&app, &source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer) != TWRC_SUCCESS) break;
            }
        }
        TW_PENDINGXFERS pending{};
        DSM_Entry(&app, &source, DG_CONTROL, DAT_PENDINGXFERS, in.Byte() % 8 ? MSG_ENDXFER : MSG_RESET, &pending);
    }
    if (in.Byte() % 2) {
        DSM_Entry(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
    }
}

// The gate the hostile source's thread waits at before it swaps the road's
// file of a native page: opened as the road is about to place the page.
std::string RoadGate() { return g_folder + "/out/gate"; }

// The native and memory pages a run of the road announced are its own
// files: each a regular file of one name, none the junk a source put at a
// temporary name; and a file a source moved away from a temporary name
// ("road-temp-<n>") holds nothing.
void CheckRoadPages() {
    std::vector<std::wstring> announced;
    {
        std::lock_guard guard(g_scannedFilesLock);
        announced = g_scannedFiles;
    }
    for (const std::wstring& path : announced) {
        const std::string name = ToUtf8(path);
        if (name.find("/FROM_SCANNER_") == std::string::npos) continue;
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size == 9) {
            std::fprintf(stderr, "%s was announced but is not the road's own file\n", name.c_str());
            std::abort();
        }
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(g_folder + "/out", ec)) {
        if (e.path().filename().string().rfind("road-temp-", 0) != 0) continue;
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size != 0) {
            std::fprintf(stderr, "%s, the road's file a source moved away, still holds %lld bytes\n",
                         e.path().c_str(), static_cast<long long>(st.st_size));
            std::abort();
        }
    }
}

// The faults of the source "Hostile" for one run of the transfer loops, as
// the input picks them; it reads them when it is opened.
// Returns whether the source swaps the road's file of a page.
bool WriteHostile(Reader& in) {
    std::string ini = "product=Hostile\nnotify=sync\npages=2\nwidth=10\nheight=8\nmem_rows=3\nendless_limit=300\n";
    auto line = [&ini](const char* key, long long value) { ini += std::string(key) + "=" + std::to_string(value) + "\n"; };
    const std::uint8_t native = in.Byte();
    if (native & 1) line("dib_width", static_cast<std::int32_t>(in.U32()));
    if (native & 2) line("dib_height", static_cast<std::int32_t>(in.U32()));
    if (native & 4) line("dib_bits", in.U16());
    if (native & 8) line("dib_clr_used", in.U32());
    if (native & 16) line("dib_block", 1 + in.U16() % 8192);
    const std::uint8_t memory = in.Byte();
    if (memory & 1) line("mem_min", in.U32());
    if (memory & 2) line("mem_preferred", in.U32());
    if (memory & 4) line("mem_max", in.U32());
    if (memory & 8) line("info_width", static_cast<std::int32_t>(in.U32()));
    if (memory & 16) line("info_height", static_cast<std::int32_t>(in.U32()));
    if (memory & 32) line("undefined_length", 1);
    // The road's temporary file of page fault_page moved away, junk, a link
    // or a pipe put at its name (a native page's at the gate the road's
    // placement opens, see RoadBurst).
    const bool swapsRoadFile = (memory & 64) != 0;
    if (swapsRoadFile) {
        static const char* const kSwaps[] = {"junk", "fifo", "link:"};
        const char* swap = kSwaps[in.Byte() % 3];
        ini += std::string("swap_road_temp=") + swap +
               (std::strcmp(swap, "link:") == 0 ? g_folder + "/scan/000001.jpg" : std::string()) + "\n";
        ini += "road_folder=" + g_folder + "/scan\nswap_road_away=" + g_folder + "/out\nswap_road_gate=" + RoadGate() +
               "\n";
    }
    // What a misbehaving memory or native source does: strips out of
    // order, twice, missing, outside or narrower than the image, a page
    // that stops sending rows, pixel types and palettes the image
    // information claims, odd native headers, a block freed by the source's
    // own thread while the road writes it.
    const std::uint8_t strips = in.Byte();
    static const char* const kOrders[] = {"reverse", "repeat_first", "skip_second", "last_past_end"};
    if (strips & 1) ini += std::string("mem_strips=") + kOrders[in.Byte() % 4] + "\n";
    if (strips & 2) line("mem_columns", in.Byte() % 24);
    if (strips & 4) line("mem_x_offset", in.Byte() % 24);
    if (strips & 8) line("mem_stall_after", in.Byte() % 12);
    if (strips & 16) ini += "native_free=" + g_folder + "/scan\n";
    // A block its source frees while it keeps it locked stays the source's
    // as long as the program runs (a locked block goes at its last unlock):
    // the check that every block is freed would fail on the source alone, so
    // such a source also unlocks the block as it frees it.
    if (native & 32) line("native_keep_lock", 1);
    if ((native & 64) || ((native & 32) && (strips & 16))) line("native_unlock_extra", 1);
    if (strips & 32) line("dib_top_down", 1);
    if (strips & 64) line("dib_planes", in.Byte() % 3);
    if (strips & 128) line("dib_size_image", in.U32());
    const std::uint8_t kind = in.Byte();
    static const char* const kPalettes[] = {"rgb", "gray", "cmy", "none"};
    // A palette image (with a palette, mostly) half the times a pixel type
    // is claimed.
    const bool paletteImage = (kind & 1) && (kind & 32);
    if (kind & 1) line("info_pixel_type", paletteImage ? TWPT_PALETTE : in.Byte() % 7);
    if (kind & 2) line("info_bits", in.Pick<int>({1, 4, 8, 16, 24, 48}));
    if (paletteImage || (kind & 4)) ini += std::string("palette=") + kPalettes[in.Byte() % 4] + "\n";
    if (kind & 8) line("palette_colors", in.U16() % 600);
    if (kind & 16) line("palette_type", in.Byte() % 4);
    const std::uint8_t file = in.Byte();
    static const char* const kWrites[] = {"page", "none", "junk", "jpeg", "huge_tiff", "loop_tiff", "page", "junk"};
    const char* write = kWrites[(file & 3) | ((file >> 4) & 4)];
    switch ((file >> 2) & 3) {
    case 1: ini += "file_name=" + g_folder + "/out/elsewhere.jpg\n"; break;
    case 2: ini += "file_name=" + g_folder + "/scan/other.tif\n"; break;
    // A name never given (relative): nothing is written under it.
    case 3: ini += "file_name=" + std::string(255, 'A') + "\n"; write = "none"; break;
    default: break;
    }
    ini += std::string("file_write=") + write + "\n";
    // Names, files and signals.
    const std::uint8_t names = in.Byte();
    if (names & 1) line("fault_page", 1 + in.Byte() % 3);
    if (names & 2) {
        static const char* const kRewrites[] = {"/scan/000001.jpg", "/scan/unnamed-page.jpg", "/scan/../scan/zz.jpg",
                                                "/out/rewritten.jpg"};
        ini += "rewrite_name=" + g_folder + kRewrites[in.Byte() % 4] + "\n";
    }
    if (names & 4) line("file_cut", in.Byte() & 1 ? in.U16() % 2048 : -(1 + in.U16() % 512));
    if (names & 8) ini += std::string("file_swap=") + (in.Byte() & 1 ? "fifo" : "link:" + g_folder + "/scan/000001.jpg") + "\n";
    if (names & 16) ini += std::string("swap_on=") + in.Pick<const char*>({"endxfer", "get", "next"}) + "\n";
    if (names & 32) {
        line("ready_again_ms", in.Byte() % 4);
        line("endless_limit", 1 + in.Byte() % 8);
    }
    if (names & 64) line("close_in_transfer", 1);
    if (names & 128) line("close_then_ready", 1 + in.Byte() % 2);
    // A source that holds on to its files once the road has them.
    if (file & 128) {
        const std::uint8_t holds = in.Byte();
        if (holds & 1) ini += std::string("file_keep_fd=") + (holds & 2 ? "thread" : "imageinfo") + "\n";
        if (holds & 4) line("file_rewrite_same", 1);
        if (holds & 8) ini += "file_hardlink=" + g_folder + "/out\n";
        if (holds & 16) line("multi_restart", 1);
    }
    std::ofstream(g_folder + "/sources/zz/hostile.ini") << ini;
    return swapsRoadFile;
}

// The processing side of a whole scan run: none.
class NoProcessing final : public IScanProcessing {
public:
    int RunState() const override { return 1; }
    void StartProcessing(int) override {}
};

// The pages "page 1" to "page 3" a run of the road starts from, known by
// their identity (device and inode) rather than by their bytes: a source may
// write into any file it reaches itself (through a link of its own, over the
// page it links to), which no road can prevent; what the road promises is
// where the pages stand. Each is held open until the check, so that its
// inode cannot pass to another file when a replace-scan removes it.
class EarlierPages {
public:
    EarlierPages() {
        for (int n = 1; n <= 3; ++n) {
            const std::string path = g_folder + "/scan/00000" + std::to_string(n) + ".jpg";
            std::ofstream(path) << "page " << n;
            struct stat st {};
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
            open_.push_back(fd);
            ids_.push_back(files::IdOf(st));
        }
    }
    ~EarlierPages() {
        for (const int fd : open_) ::close(fd);
    }
    EarlierPages(const EarlierPages&) = delete;
    EarlierPages& operator=(const EarlierPages&) = delete;

    // After a run (a plain scan, an insert-scan or a replace-scan): every
    // earlier page still stands under a numbered name, in its order (a
    // replace may have replaced it by a page the road announced), and every
    // other numbered regular file (a pipe is never opened) is a page the
    // road announced.
    void Check(int mode) const {
        std::vector<std::wstring> announced;
        {
            std::lock_guard guard(g_scannedFilesLock);
            announced = g_scannedFiles;
        }
        const auto wasAnnounced = [&](const std::string& name) {
            const std::wstring path = FromUtf8(g_folder + "/scan/" + name);
            return std::find(announced.begin(), announced.end(), path) != announced.end();
        };
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(g_folder + "/scan", ec))
            if (ScanNameNumber(FromUtf8(e.path().filename().string())) >= 0) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<int> earlier;
        for (const std::string& name : names) {
            struct stat st {};
            if (::lstat((g_folder + "/scan/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const auto page = std::find(ids_.begin(), ids_.end(), files::IdOf(st));
            if (page != ids_.end()) {
                earlier.push_back(static_cast<int>(page - ids_.begin()) + 1);
            } else if (!wasAnnounced(name)) {
                std::fprintf(stderr, "%s is in the numbered pages but was never announced\n", name.c_str());
                std::abort();
            }
        }
        std::vector<int> want;
        for (int n = 1; n <= 3; ++n) {
            // A replace-scan from page 2 replaces pages by pages it announced.
            const bool replaced = mode == SCAN_REPLACE && n >= 2 && wasAnnounced("00000" + std::to_string(n) + ".jpg");
            if (!replaced) want.push_back(n);
        }
        if (earlier != want) {
            std::fprintf(stderr, "earlier pages lost or out of order:");
            for (const int page : earlier) std::fprintf(stderr, " [page %d]", page);
            std::fprintf(stderr, "\n");
            std::abort();
        }
    }

private:
    std::vector<int> open_;
    std::vector<files::FileId> ids_;
};

// The scan road's transfer loops on one source the input picks (the hostile
// ones among them, "Hostile" every other time), with the mechanism and pixel
// type it picks, as a plain scan, an insert-scan or a replace-scan over three
// numbered pages; or a whole scan run on that source with its own interface
// shown, stopped by the user after a few looks.
void RoadBurst(Reader& in) {
    const bool swapsRoadFile = WriteHostile(in);
    const int mode = in.Pick<int>({SCAN_APPEND, SCAN_INSERT, SCAN_REPLACE});
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(g_folder + "/scan", ec)) fs::remove_all(e.path(), ec);
    for (const auto& e : fs::directory_iterator(g_folder + "/out", ec))
        if (e.path().filename().string().rfind("road-temp-", 0) == 0) fs::remove(e.path(), ec);
    fs::remove(RoadGate(), ec);
    const EarlierPages earlierPages;
    SetScanSelectionProvider([] { return FromUtf8(g_folder + "/scan/000002.jpg"); });
    const bool wholeRun = in.Byte() % 4 == 0;
    const int looks = 1 + in.Byte() % 16;
    ScanTwainApp app(nullptr);
    app.openDSM();
    bool hostile = false;
    if (!app.m_sourceList.empty()) {
        const TW_IDENTITY* source = &app.m_sourceList[in.Byte() % app.m_sourceList.size()];
        if (in.Byte() % 2)
            for (const TW_IDENTITY& s : app.m_sourceList)
                if (std::string(s.ProductName) == "Hostile") source = &s;
        hostile = std::string(source->ProductName) == "Hostile";
        app.openSource(static_cast<int>(source->Id));
    }
    if (app.m_DSMState == 4 && wholeRun) {
        NoProcessing none;
        int looked = 0;
        g_useDriverUI = 1;
        g_scanMode = mode;
        g_replaceNumber = mode == SCAN_REPLACE ? GetReplaceNumber() : -1;
        RunScan(&app, &none, nullptr, [&] {
            if (++looked >= looks) RequestScanStop();
        });
        g_useDriverUI = 0;
        earlierPages.Check(mode);
        CheckRoadPages();
    } else if (app.m_DSMState == 4) {
        TW_UINT32 value = 0;
        for (const TW_CAPABILITY& c : app.m_caps) getCapabilityCurrent(c, value);
        const TW_UINT16 mechanism = in.Byte() % 3;
        app.setCapValue(ICAP_PIXELTYPE, in.Byte() % 3, TWTY_UINT16);
        app.setCapValue(ICAP_XFERMECH, mechanism, TWTY_UINT16);
        const TW_UINT16 format = in.Pick<TW_UINT16>({TWFF_TIFF, TWFF_BMP, TWFF_JFIF, TWFF_TIFFMULTI});
        app.setCapValue(ICAP_IMAGEFILEFORMAT, format, TWTY_UINT16);
        if (app.enableDS(nullptr, false)) {
            if (!app.m_callbackRegistered) app.pollSourceEvent();
            if (app.waitForMessage({MSG_XFERREADY}, std::chrono::milliseconds(200)) == MSG_XFERREADY) {
                app.m_DSMState = 6;
                g_scanMode = mode;
                g_replaceNumber = mode == SCAN_REPLACE ? GetReplaceNumber() : -1;
                BeginScanOutcome();
                InitScanFileNumber();
                // A native page's placement opens the gate of a source that
                // swaps the road's files and waits (a second at most) for
                // the source's thread to have swapped and shut it; the
                // thread of a page that is not swapped shuts it too.
                if (hostile && swapsRoadFile && mechanism == TWSX_NATIVE) {
                    files::SetBeforeRenameForTests([](const std::wstring& to) {
                        if (ToUtf8(to).find("/scan/FROM_SCANNER_") == std::string::npos) return;
                        std::ofstream(RoadGate()) << "go";
                        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                        while (::access(RoadGate().c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
                            std::this_thread::sleep_for(std::chrono::microseconds(100));
                        ::unlink(RoadGate().c_str());
                    });
                }
                if (mechanism == TWSX_FILE) transferFile(&app, format);
                else if (mechanism == TWSX_NATIVE) transferNative(&app);
                else transferMemory(&app);
                files::SetBeforeRenameForTests(nullptr);
                g_scanMode = SCAN_IDLE;
                earlierPages.Check(mode);
                CheckRoadPages();
            }
            app.disableSource();
        }
    }
    app.closeDSM();
    SetScanSelectionProvider(nullptr);
    std::lock_guard guard(g_scannedFilesLock);
    g_scannedFiles.clear();
    g_lastScannedIndex = -1;
}

void CloseApp(TW_IDENTITY& app) {
    // Leave the sources open now and then: closing the manager shuts them
    // down itself.
    DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
}

void WriteSource(const std::string& folder, const std::string& name, const std::string& ini) {
    fs::create_directories(folder);
    fs::copy_file(TESSAVAN_FUZZ_VDS_PATH, folder + "/" + name + ".ds", fs::copy_options::overwrite_existing);
    std::ofstream(folder + "/" + name + ".ini") << ini;
}

void RemoveFolder() {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char base[] = "/tmp/tessavan-fuzz-dsm-XXXXXX";
    if (!mkdtemp(base)) std::abort();
    g_folder = base;
    std::atexit(RemoveFolder);
    WriteSource(g_folder + "/sources", "lenient",
                "product=Lenient\nnotify=sync\npages=2\nwidth=10\nheight=8\nmem_rows=3\nbarcode=FUZZ42\n");
    WriteSource(g_folder + "/sources/sub", "strict",
                "product=Strict\nstrict=1\nnotify=thread\npages=3\nwidth=9\nheight=7\njam_page=2\n");
    // Hostile sources (ids 3 to 7, after the two above).
    const std::string small = "notify=sync\npages=2\nwidth=10\nheight=8\nmem_rows=3\n";
    WriteSource(g_folder + "/sources/zz", "endless", "product=Endless\nendless=0\nendless_limit=300\n" + small);
    WriteSource(g_folder + "/sources/zz", "legacy", "product=Legacy\nlegacy=1\nundefined_length=1\n" + small);
    WriteSource(g_folder + "/sources/zz", "short", "product=Short\nshort_containers=2\n" + small);
    WriteSource(g_folder + "/sources/zz", "unknown", "product=Unknown\nendless=77\nendless_limit=300\n" + small);
    WriteSource(g_folder + "/sources/zz", "hostile", "product=Hostile\n" + small);
    // Keep both libraries mapped between inputs: loading a sanitized library
    // costs ten times what an input does. The manager still loads and
    // unloads them as always (reference counts), and closes every source it
    // opened, which gives the scanner a fresh session each input.
    for (const char* path : {"/sources/lenient.ds", "/sources/sub/strict.ds", "/sources/zz/endless.ds",
                             "/sources/zz/legacy.ds", "/sources/zz/short.ds", "/sources/zz/unknown.ds",
                             "/sources/zz/hostile.ds"})
        if (!dlopen((g_folder + path).c_str(), RTLD_NOW | RTLD_NODELETE)) std::abort();
    fs::create_directories(g_folder + "/out");
    fs::create_directories(g_folder + "/config");
    // The road's pages go into the scan folder; its log lines nowhere.
    fs::create_directories(g_folder + "/scan");
    ScanSetting::scanFolder = FromUtf8(g_folder + "/scan");
    ScanSetting::processedFolder = FromUtf8(g_folder + "/processed");
    SetScanReadyTimeout(std::chrono::milliseconds(200));
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    CLogger::Instance().SetConsoleForTesting(quiet);
    setenv("TESSAVAN_TWAIN_SOURCES", (g_folder + "/sources").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_folder + "/config").c_str(), 1);
    unsetenv("DSM_LOG");
    unsetenv("DSM_USEAPPID");
    // The selection "dialog": confirms the first source, cancels, or cannot
    // be shown, by turns.
    DsmSetSelectChooser([](const DsmSelectRequest& request, TW_UINT32& chosen) {
        static unsigned turn = 0;
        ++turn;
        chosen = request.sources.empty() ? 0 : request.sources.front().second;
        return turn % 3 == 0 ? 2 : turn % 3 == 1 ? 1 : -1;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t handlesBefore = TwainMemLiveCount();
    Reader in(data, size);
    Session s;
    for (TW_IDENTITY& app : s.apps) {
        TW_HANDLE window = nullptr;
        if (DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window) == TWRC_SUCCESS)
            s.admitted.push_back(app);
    }
    for (int step = 0; step < 64 && in.More(); ++step) {
        const std::uint8_t kind = in.Byte() % 8;
        if (kind == 0)
            ScanBurst(in, s);
        else if (kind == 1)
            RoadBurst(in);
        else
            RandomCall(in, s);
    }
    for (TW_IDENTITY& admitted : s.admitted) CloseApp(admitted);
    for (TW_HANDLE h : s.handles) TwainMemFree(h);
    for (TW_HANDLE h : s.images) TwainMemTakeOver(h);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(g_folder + "/scan", ec)) fs::remove_all(e.path(), ec);
    if (!dsmtest::ManagerGone()) {
        std::fprintf(stderr, "a manager is left after every application closed it\n");
        std::abort();
    }
    if (TwainMemLiveCount() != handlesBefore) {
        std::fprintf(stderr, "%zu memory handles leaked\n", TwainMemLiveCount() - handlesBefore);
        std::abort();
    }
    return 0;
}
