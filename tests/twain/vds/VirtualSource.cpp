// A virtual TWAIN scanner for tests: a data source library ("*.ds") that
// produces synthetic pages (VdsPage.h) and speaks the protocol the scan road
// uses: identity, open and close, the capabilities it negotiates with their
// read-back, enable and disable, MSG_XFERREADY through the manager, image
// information, file, memory and native transfers, pending transfers, status
// and extended image information.
//
// Each copy of the library reads "<name>.ini" beside itself (key=value
// lines) whenever it is asked for its identity or opened:
//   product, manufacturer, family, version_info   identity texts
//   groups, protocol (e.g. 2.4)                   identity numbers
//   pages            pages per enable (default 3); duplex doubles them
//   width, height    page size in hundredths of an inch (default 50 x 40)
//   strict           1: every triplet out of its TWAIN state is refused
//                    with TWCC_SEQERROR (default 0: lenient, transfers are
//                    accepted before MSG_XFERREADY was sent)
//   notify           thread (default): MSG_XFERREADY comes from the
//                    source's own thread; sync: from inside MSG_ENABLEDS;
//                    none: never
//   notify_delay_ms  delay of the thread's notification (default 0)
//   notify_gate      a file: after its delay, the thread's notification
//                    waits until that file exists (a test lets the source
//                    get ready when it has seen what comes before)
//   page_delay_ms    time each page takes to feed, before its transfer
//                    starts (default 0: as fast as it can)
//   jam_page         the transfer of that page (1-based) fails with
//                    TWCC_PAPERJAM
//   cancel_page      the transfer of that page is cancelled (memory
//                    transfers after their first strip)
//   refuse_open      MSG_OPENDS fails; the value is the condition code
//   refuse_identity  1: MSG_GET of the identity fails
//   refuse_caps      capability ids (hex, comma separated) answered with
//                    TWCC_CAPUNSUPPORTED
//   throw_on         a DAT (hex) whose call throws an exception
//   mem_rows         rows of the preferred memory-transfer buffer (16)
//   short_containers capability containers are this many bytes shorter than
//                    what their fields claim (default 0)
//   endless          every image transfer call (file, native, memory)
//                    answers this return code and never ends the image; a
//                    memory transfer answering TWRC_SUCCESS (0) keeps sending
//                    strips of rows (default -1: off)
//   endless_limit    after this many endless answers in one enable the
//                    calls fail with TWCC_BUMMER, so that an application
//                    that never stops asking still ends (default 2000)
//   endless_pages    1: a feeder that never runs empty: every end of a page
//                    reports more pages pending (Count -1, not known) until
//                    endless_limit pages of one enable have gone, or the
//                    application resets the pending transfers
//   refuse_enable    MSG_ENABLEDS fails; the value is the condition code
//   undefined_length 1: the image information gives the length as -1 (a
//                    memory transfer still delivers the page's rows)
//   mem_compression  the compression (TWCP_) the image information and the
//                    memory-transfer strips claim (the rows stay raw);
//                    unset, they claim the negotiated ICAP_COMPRESSION, as a
//                    source that compresses its memory strips does
//   strip_compression the compression (TWCP_) the memory-transfer strips
//                    claim while the image information says what
//                    mem_compression gives (a source whose strips contradict
//                    the image it announced)
//   xfermech         the only transfer mechanism (TWSX_) the source offers:
//                    in force when it is opened, setting another is refused
//                    with TWCC_BADVALUE (default: all three, TWSX_NATIVE in
//                    force)
//   legacy           1: a TWAIN 1.x source: no DF_DS2 (protocol 1.9 unless
//                    set lower), no entry point; it takes the memory
//                    functions the program exports and keeps its
//                    notifications until the application asks for them
//                    with DAT_EVENT / MSG_PROCESSEVENT
//   barcode, book    texts reported through extended image information
//   log              a file each call is appended to, one line per call
// What a faulty source hands over (each off unless set):
//   dib_width, dib_height, dib_bits, dib_clr_used
//                    fields written into the header of a native transfer's
//                    image block over the page's own
//   dib_block        the size of that block in bytes (the image cut short,
//                    or followed by zeros)
//   file_name        a file transfer saves each page under this name, not
//                    the one it was given, and reports it when asked
//   file_write       what a file transfer writes: page (default), none,
//                    junk (the four bytes "II*\0") or jpeg (a JPEG page
//                    whatever the format)
//   mem_min, mem_preferred, mem_max
//                    the buffer sizes DAT_SETUPMEMXFER answers, in place of
//                    one row, mem_rows rows and the whole page
//   info_width, info_height
//                    the image size in pixels the image information claims
//                    (memory strips still carry the page's rows)
// What a source that mishandles its file transfers' names and files, or
// signals at odd moments, does (each off unless set):
//   fault_page       the page (1-based, counted over the enable) from which
//                    file_name, file_write, file_cut, rewrite_name and
//                    file_swap act;
//                    the pages before it are written as they should be
//                    (default 1)
//   rewrite_name     at MSG_SET of DAT_SETUPFILEXFER the source writes this
//                    name back into the application's record and saves the
//                    page under it
//   file_write       also: huge_tiff (a TIFF whose header claims 65535 x
//                    65535 pixels with 16 bytes of strip), loop_tiff (the
//                    page twice in one TIFF whose two directories point at
//                    each other)
//   file_cut         the file written is cut to its first this many bytes;
//                    a negative value cuts that many bytes off its end
//   file_swap        fifo: the file the page was written to is replaced by
//                    a named pipe (a later page that would be written there
//                    fails instead of waiting for a reader for ever);
//                    link:TARGET by a symbolic link to TARGET
//   swap_on          when the swap happens: endxfer (default) when the
//                    application ends the page, get when it asks for the
//                    file's name afterwards (DAT_SETUPFILEXFER / MSG_GET),
//                    next when it asks for the next page's image
//                    information
//   ready_again_ms   with its own interface shown, the source is ready again
//                    this many milliseconds after each batch, with another
//                    `pages` pages, until endless_limit pages of the enable
//                    have gone; only then it asks to be closed
//   close_in_transfer 1: with its own interface shown, the source asks to
//                    be closed (MSG_CLOSEDSREQ) from inside the call that
//                    ends its last page, before that call returns
//   close_then_ready with its own interface shown, from inside the call
//                    that ends this page of each batch (1-based), the source
//                    asks to be closed (MSG_CLOSEDSREQ) and then says it is
//                    ready (MSG_XFERREADY), before that call returns: with
//                    the rest of the batch, or after the batch's last page
//                    with another `pages` pages, until endless_limit pages
//                    of the enable have gone
//   multi_restart    1: each page of a multi-page file (TWFF_TIFFMULTI)
//                    starts the file afresh, so that it holds the last page
//                    only, however many were transferred
// What a source that holds on to the files of its file transfers does with
// them once the application has them (each off unless set; every page is
// written as it should be first, and none of them writes through a
// symbolic link, such as one file_swap put in the file's place):
//   file_copies      a folder: every file a file transfer writes is also
//                    copied there, as written, as "page-<n>" (n counts the
//                    pages of the session from 1; a multi-page file's copy
//                    after its last page holds them all), for tests that
//                    compare a page with what the source handed over
//   file_keep_fd     the source keeps a descriptor open on each page's file
//                    and writes junk over the file's first bytes through it
//                    (its size unchanged): thread: from a thread of its own
//                    started as the page's transfer is done, which writes
//                    once the application has asked for the page's name
//                    (DAT_SETUPFILEXFER / MSG_GET), the next page is written
//                    or the source is disabled, whichever comes first;
//                    imageinfo: at the next DAT_IMAGEINFO, or when the
//                    source is disabled. A multi-page file's descriptor is
//                    written through when the source is disabled (the
//                    application takes that file once its last page is in)
//   file_rewrite_same 1: when the application asks for a page's name
//                    (DAT_SETUPFILEXFER / MSG_GET) the source rewrites that
//                    file with as many bytes of junk as it holds and sets its
//                    access and modification times back (futimens): size and
//                    time are as they were (single-page files)
//   file_hardlink    a folder: when the application asks for a page's name
//                    the source makes a hard link to the page's file in that
//                    folder (same name), and when it is closed it writes
//                    junk over the file's first bytes through that link
//                    (single-page files)
// What a misbehaving memory or native source does (each off unless set):
//   mem_strips       the order of a memory page's strips: reverse (the
//                    bottom strip first), repeat_first (the first strip sent
//                    twice, the second never), skip_second (the second never
//                    sent), last_past_end (the last strip claims the rows
//                    after the image's end)
//   mem_columns, mem_x_offset
//                    the Columns and XOffset every strip claims (a strip
//                    narrower than the image, placed at an offset)
//   mem_stall_after  after this many rows of a page every strip comes
//                    empty (TWRC_SUCCESS, no rows) until endless_limit
//                    answers have gone
//   info_pixel_type, info_bits
//                    the pixel type (TWPT_) and bits per pixel the image
//                    information claims (the rows stay as the negotiated
//                    type renders them: grey levels serve as palette indices)
//   palette          what DAT_PALETTE8 answers: rgb, gray or cmy (the
//                    colours of vds::PaletteRed/Green/Blue, as the type
//                    stores them); unset, it is refused
//   palette_colors, palette_type
//                    the NumColors and PaletteType that palette claims
//   dib_planes, dib_size_image
//                    biPlanes and biSizeImage of a native image block
//   dib_top_down     1: the native image block's rows run from the top
//                    (a negative height)
//   native_free      a folder: once anything lies in it, the source's own
//                    thread frees the native image block it handed over
//                    (while the application writes it there; at the latest
//                    when the source is disabled)
//   native_unlock_extra 1: that thread unlocks the block once more than the
//                    source locked it before it frees it
//   native_keep_lock 1: the source locks each native image block it hands
//                    over and never unlocks it
// What a source that reaches into the application's own files does (off
// unless set):
//   swap_road_temp   the application writes a native or memory page under
//                    a temporary name of its own (".tsv" + its process id
//                    and a counter, eight lower-case hexadecimal digits
//                    each, + ".tmp") in road_folder before it names the
//                    page: the source moves that file away (to swap_road_away
//                    as "road-temp-<n>", n from 1, the first free) and puts
//                    in its place: junk (the 9 bytes "junk page"),
//                    link:TARGET (a symbolic link to TARGET) or fifo (a
//                    named pipe). Only the file of page fault_page (1-based
//                    over the enable) is swapped: a memory page's during the
//                    page's second strip (the application makes its file at
//                    the first), a native page's by the source's own thread
//                    once swap_road_gate exists
//   road_folder      the folder the application writes its native and
//                    memory pages in, where its temporary file is looked for
//   swap_road_away   the folder the application's file is moved to (the
//                    road folder unless set; the same file system)
//   swap_road_gate   a file: for each native page handed over, the source's
//                    thread waits until it exists, swaps the application's
//                    file (page fault_page's) and removes it again. A test
//                    makes it at the moment the application puts its file in
//                    place, then waits for it to go: the swap comes between
//                    the last write and the placement. Unset, no native
//                    page's file is swapped
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VdsFiles.h"
#include "VdsPage.h"
#include "twain/Twain.h"

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                                                     TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

namespace {

// -- configuration -----------------------------------------------------------

struct Config {
    std::string stem = "vds";
    std::string product;
    std::string manufacturer = "Tessavan";
    std::string family = "Virtual Scanner";
    std::string versionInfo = "1.0";
    TW_UINT32 groups = DG_CONTROL | DG_IMAGE | DF_DS2;
    int protocolMajor = 2;
    int protocolMinor = 4;
    int pages = 3;
    int widthHundredths = 50;
    int heightHundredths = 40;
    bool strict = false;
    std::string notify = "thread";
    int notifyDelayMs = 0;
    std::string notifyGate;
    int pageDelayMs = 0;
    int jamPage = 0;
    int cancelPage = 0;
    int refuseOpen = 0;
    bool refuseIdentity = false;
    std::vector<TW_UINT16> refusedCaps;
    int throwOn = -1;
    int memRows = 16;
    int shortContainers = 0;
    int endless = -1;
    int endlessLimit = 2000;
    bool endlessPages = false;
    int refuseEnable = 0;
    bool undefinedLength = false;
    int memCompression = -1;
    int stripCompression = -1;
    int xferMech = -1;
    bool legacy = false;
    std::string barcode;
    std::string book = "Virtual Book";
    std::string log;
    // What a faulty source hands over.
    std::optional<std::int64_t> dibWidth, dibHeight, dibBits, dibClrUsed, dibBlock;
    std::string fileName;
    std::string fileWrite = "page";
    std::optional<std::int64_t> memMin, memPreferred, memMax;
    std::optional<std::int64_t> infoWidth, infoHeight;
    // Names, files and signals.
    int faultPage = 1;
    std::string rewriteName;
    std::optional<std::int64_t> fileCut;
    std::string fileSwap;
    std::string swapOn = "endxfer";
    int readyAgainMs = -1;
    bool closeInTransfer = false;
    bool multiRestart = false;
    // What a source that holds on to its files does with them.
    std::string fileCopies;
    std::string fileKeepFd;
    bool fileRewriteSame = false;
    std::string fileHardlink;
    int closeThenReady = 0;
    // What a misbehaving memory or native source does.
    std::string memStrips;
    std::optional<std::int64_t> memColumns, memXOffset;
    int memStallAfter = -1;
    std::optional<std::int64_t> infoPixelType, infoBits;
    std::string palette;
    std::optional<std::int64_t> paletteColors, paletteType;
    std::optional<std::int64_t> dibPlanes, dibSizeImage;
    bool dibTopDown = false;
    std::string nativeFree;
    bool nativeUnlockExtra = false;
    bool nativeKeepLock = false;
    // What a source that reaches into the application's own files does.
    std::string swapRoadTemp;
    std::string roadFolder;
    std::string swapRoadAway;
    std::string swapRoadGate;
};

std::string LibraryPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DS_Entry), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    // Loaded through a descriptor, the library is known by it: the file the
    // descriptor stands for is where it lies.
    if (path.rfind("/proc/self/fd/", 0) == 0) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return {};
        path.assign(target, static_cast<std::size_t>(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
    }
    return path;
}

long ParseNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 0); }

Config ReadConfig() {
    Config config;
    const std::string path = LibraryPath();
    const std::size_t slash = path.rfind('/');
    std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".ds") == 0) stem.resize(stem.size() - 3);
    config.stem = stem;
    config.product = "Virtual " + stem;
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::ifstream in(folder + stem + ".ini");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "product") config.product = value;
        else if (key == "manufacturer") config.manufacturer = value;
        else if (key == "family") config.family = value;
        else if (key == "version_info") config.versionInfo = value;
        else if (key == "groups") config.groups = static_cast<TW_UINT32>(std::strtoul(value.c_str(), nullptr, 0));
        else if (key == "protocol") {
            config.protocolMajor = static_cast<int>(ParseNumber(value));
            const std::size_t dot = value.find('.');
            config.protocolMinor = dot == std::string::npos ? 0 : static_cast<int>(ParseNumber(value.substr(dot + 1)));
        } else if (key == "pages") config.pages = static_cast<int>(ParseNumber(value));
        else if (key == "width") config.widthHundredths = static_cast<int>(ParseNumber(value));
        else if (key == "height") config.heightHundredths = static_cast<int>(ParseNumber(value));
        else if (key == "strict") config.strict = ParseNumber(value) != 0;
        else if (key == "notify") config.notify = value;
        else if (key == "notify_delay_ms") config.notifyDelayMs = static_cast<int>(ParseNumber(value));
        else if (key == "notify_gate") config.notifyGate = value;
        else if (key == "page_delay_ms") config.pageDelayMs = static_cast<int>(ParseNumber(value));
        else if (key == "jam_page") config.jamPage = static_cast<int>(ParseNumber(value));
        else if (key == "cancel_page") config.cancelPage = static_cast<int>(ParseNumber(value));
        else if (key == "refuse_open") config.refuseOpen = static_cast<int>(ParseNumber(value));
        else if (key == "refuse_identity") config.refuseIdentity = ParseNumber(value) != 0;
        else if (key == "refuse_caps") {
            std::stringstream list(value);
            std::string item;
            while (std::getline(list, item, ','))
                if (!item.empty()) config.refusedCaps.push_back(static_cast<TW_UINT16>(std::strtoul(item.c_str(), nullptr, 16)));
        } else if (key == "throw_on") config.throwOn = static_cast<int>(std::strtol(value.c_str(), nullptr, 16));
        else if (key == "mem_rows") config.memRows = static_cast<int>(ParseNumber(value));
        else if (key == "short_containers") config.shortContainers = static_cast<int>(ParseNumber(value));
        else if (key == "endless") config.endless = static_cast<int>(ParseNumber(value));
        else if (key == "endless_limit") config.endlessLimit = static_cast<int>(ParseNumber(value));
        else if (key == "endless_pages") config.endlessPages = ParseNumber(value) != 0;
        else if (key == "refuse_enable") config.refuseEnable = static_cast<int>(ParseNumber(value));
        else if (key == "undefined_length") config.undefinedLength = ParseNumber(value) != 0;
        else if (key == "mem_compression") config.memCompression = static_cast<int>(ParseNumber(value));
        else if (key == "strip_compression") config.stripCompression = static_cast<int>(ParseNumber(value));
        else if (key == "xfermech") config.xferMech = static_cast<int>(ParseNumber(value));
        else if (key == "legacy") config.legacy = ParseNumber(value) != 0;
        else if (key == "barcode") config.barcode = value;
        else if (key == "book") config.book = value;
        else if (key == "log") config.log = value;
        else if (key == "dib_width") config.dibWidth = ParseNumber(value);
        else if (key == "dib_height") config.dibHeight = ParseNumber(value);
        else if (key == "dib_bits") config.dibBits = ParseNumber(value);
        else if (key == "dib_clr_used") config.dibClrUsed = ParseNumber(value);
        else if (key == "dib_block") config.dibBlock = ParseNumber(value);
        else if (key == "file_name") config.fileName = value;
        else if (key == "file_write") config.fileWrite = value;
        else if (key == "mem_min") config.memMin = ParseNumber(value);
        else if (key == "mem_preferred") config.memPreferred = ParseNumber(value);
        else if (key == "mem_max") config.memMax = ParseNumber(value);
        else if (key == "info_width") config.infoWidth = ParseNumber(value);
        else if (key == "info_height") config.infoHeight = ParseNumber(value);
        else if (key == "fault_page") config.faultPage = static_cast<int>(ParseNumber(value));
        else if (key == "rewrite_name") config.rewriteName = value;
        else if (key == "file_cut") config.fileCut = ParseNumber(value);
        else if (key == "file_swap") config.fileSwap = value;
        else if (key == "swap_on") config.swapOn = value;
        else if (key == "ready_again_ms") config.readyAgainMs = static_cast<int>(ParseNumber(value));
        else if (key == "close_in_transfer") config.closeInTransfer = ParseNumber(value) != 0;
        else if (key == "multi_restart") config.multiRestart = ParseNumber(value) != 0;
        else if (key == "file_copies") config.fileCopies = value;
        else if (key == "file_keep_fd") config.fileKeepFd = value;
        else if (key == "file_rewrite_same") config.fileRewriteSame = ParseNumber(value) != 0;
        else if (key == "file_hardlink") config.fileHardlink = value;
        else if (key == "close_then_ready") config.closeThenReady = static_cast<int>(ParseNumber(value));
        // What a misbehaving memory or native source does.
        else if (key == "mem_strips") config.memStrips = value;
        else if (key == "mem_columns") config.memColumns = ParseNumber(value);
        else if (key == "mem_x_offset") config.memXOffset = ParseNumber(value);
        else if (key == "mem_stall_after") config.memStallAfter = static_cast<int>(ParseNumber(value));
        else if (key == "info_pixel_type") config.infoPixelType = ParseNumber(value);
        else if (key == "info_bits") config.infoBits = ParseNumber(value);
        else if (key == "palette") config.palette = value;
        else if (key == "palette_colors") config.paletteColors = ParseNumber(value);
        else if (key == "palette_type") config.paletteType = ParseNumber(value);
        else if (key == "dib_planes") config.dibPlanes = ParseNumber(value);
        else if (key == "dib_size_image") config.dibSizeImage = ParseNumber(value);
        else if (key == "dib_top_down") config.dibTopDown = ParseNumber(value) != 0;
        else if (key == "native_free") config.nativeFree = value;
        else if (key == "native_unlock_extra") config.nativeUnlockExtra = ParseNumber(value) != 0;
        else if (key == "native_keep_lock") config.nativeKeepLock = ParseNumber(value) != 0;
        else if (key == "swap_road_temp") config.swapRoadTemp = value;
        else if (key == "road_folder") config.roadFolder = value;
        else if (key == "swap_road_away") config.swapRoadAway = value;
        else if (key == "swap_road_gate") config.swapRoadGate = value;
    }
    if (config.pages < 0) config.pages = 0;
    if (config.memRows < 1) config.memRows = 1;
    if (config.shortContainers < 0) config.shortContainers = 0;
    if (config.legacy) {
        config.groups &= ~DF_DS2;
        if (config.protocolMajor >= 2) {
            config.protocolMajor = 1;
            config.protocolMinor = 9;
        }
    }
    return config;
}

void CopyText(char* to, std::size_t size, const std::string& from) {
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(from.size(), size - 1));
}

// -- capabilities ------------------------------------------------------------

TW_FIX32 Fix(int whole) { return TW_FIX32{static_cast<TW_INT16>(whole), 0}; }

const int kResolutions[] = {75, 100, 150, 200, 300, 600};
const TW_UINT16 kMechanisms[] = {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY};
const TW_UINT16 kFormats[] = {TWFF_TIFF, TWFF_BMP, TWFF_JFIF, TWFF_TIFFMULTI};
const TW_UINT16 kCompressions[] = {TWCP_NONE, TWCP_PACKBITS, TWCP_GROUP4, TWCP_JPEG, TWCP_LZW, TWCP_ZIP};
const TW_UINT16 kUnits[] = {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS};
const TW_UINT16 kPixelTypes[] = {TWPT_BW, TWPT_GRAY, TWPT_RGB};
const TW_UINT16 kExtInfo[] = {TWEI_BARCODECOUNT, TWEI_DOCUMENTNUMBER, TWEI_PAGENUMBER, TWEI_PAGESIDE,
                              TWEI_FRAME, TWEI_PIXELFLAVOR, TWEI_BOOKNAME};
const TW_UINT16 kSupportedCaps[] = {CAP_SUPPORTEDCAPS, CAP_XFERCOUNT, CAP_AUTOSCAN, CAP_DUPLEXENABLED,
                                    ICAP_JPEGQUALITY, ICAP_XFERMECH, ICAP_IMAGEFILEFORMAT, ICAP_COMPRESSION,
                                    ICAP_UNITS, ICAP_PIXELTYPE, ICAP_BITDEPTH, ICAP_XRESOLUTION,
                                    ICAP_YRESOLUTION, ICAP_FRAMES, ICAP_SUPPORTEDEXTIMAGEINFO};

int DefaultDepth(TW_UINT16 pixelType) { return pixelType == TWPT_BW ? 1 : pixelType == TWPT_GRAY ? 8 : 24; }

struct Caps {
    TW_INT16 xferCount = -1;
    TW_BOOL autoScan = 0;
    TW_BOOL duplexEnabled = 0;
    TW_INT16 jpegQuality = 75;
    TW_UINT16 xferMech = TWSX_NATIVE;
    TW_UINT16 fileFormat = TWFF_TIFF;
    TW_UINT16 compression = TWCP_NONE;
    TW_UINT16 units = TWUN_INCHES;
    TW_UINT16 pixelType = TWPT_RGB;
    TW_UINT16 bitDepth = 24;
    int xres = 150;
    int yres = 150;
};

// -- the session ---------------------------------------------------------------

enum State { kClosed = 3, kOpen = 4, kEnabled = 5, kReady = 6, kTransferring = 7 };

struct Session {
    std::mutex lock;
    Config config;
    bool configRead = false;
    int state = kClosed;
    TW_UINT16 conditionCode = TWCC_SUCCESS;
    TW_ENTRYPOINT entry{};
    bool haveEntry = false;
    TW_IDENTITY app{};
    TW_IDENTITY self{};
    Caps caps;
    bool showUI = false;
    int pending = 0;         // images still to transfer in this enable
    int transferred = 0;     // pages transferred (or abandoned) in this enable
    int pageNumber = 0;      // 1-based number of the current page over the session
    bool pageDone = false;   // the current page was transferred (state 7)
    int memRowsSent = 0;     // rows of the current page sent by memory transfer
    int memStrips = 0;
    // The strips of the current memory page in the order they are sent:
    // the first row each holds, its rows, and the first row it claims.
    struct Strip {
        int y, rows, claimedY;
    };
    std::vector<Strip> memPlan;
    int endlessAnswers = 0;  // endless answers given in this enable
    std::string fileName;
    TW_UINT16 fileFormat = TWFF_TIFF;
    std::string lastMultiFile;  // the multi-page file pages are appended to
    std::string swapPending;    // a file to swap for a pipe or a link (file_swap)
    // A source that holds on to its files: the descriptor kept on the last
    // file (file_keep_fd=imageinfo, or a multi-page file's), the page file
    // acted on when the application asks for its name, the links made to
    // pages (file_hardlink).
    int keptFd = -1;
    std::string keptFile;
    std::string nameAsked;
    std::vector<std::string> links;
    // A TWAIN 1.x source's notification, kept for DAT_EVENT from `parkedAt`.
    TW_UINT16 parked = MSG_NULL;
    std::chrono::steady_clock::time_point parkedAt;

    // The notification thread.
    std::thread notifier;
    std::condition_variable wake;
    bool stopNotifier = false;
    // The thread that frees a native image block the source handed over.
    std::thread freer;
    bool stopFreer = false;
    // The thread that writes through a page's descriptor
    // (file_keep_fd=thread): it writes once `keeperGo` is set, or when it
    // is stopped.
    std::thread keeper;
    bool keeperGo = false;
    bool stopKeeper = false;
    // The thread that swaps the application's temporary file of a native
    // page (swap_road_temp), and whether the current memory page's was.
    std::thread roadSwapper;
    bool stopRoadSwapper = false;
    bool memRoadSwapped = false;

    ~Session() { StopNotifier(); }

    // Joins the notification thread, the freeing one, the one that writes
    // through a page's descriptor and the one that swaps the application's
    // file; the caller does not hold the lock.
    void StopNotifier() {
        {
            std::lock_guard guard(lock);
            stopNotifier = true;
            stopFreer = true;
            stopKeeper = true;
            stopRoadSwapper = true;
        }
        wake.notify_all();
        for (std::thread* t : {&notifier, &freer, &keeper, &roadSwapper})
            if (t->joinable() && t->get_id() != std::this_thread::get_id()) t->join();
        std::lock_guard guard(lock);
        stopNotifier = false;
        stopFreer = false;
        stopKeeper = false;
        stopRoadSwapper = false;
    }
};

Session& session() {
    static Session s;
    return s;
}

void Log(const Config& config, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(const Config& config, const char* format, ...) {
    if (config.log.empty()) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (std::FILE* f = std::fopen(config.log.c_str(), "a")) {
        std::fprintf(f, "%s %s\n", config.product.c_str(), line);
        std::fclose(f);
    }
}

int PageWidth(const Session& s) { return vds::PageSide(s.config.widthHundredths, s.caps.xres); }
int PageHeight(const Session& s) { return vds::PageSide(s.config.heightHundredths, s.caps.yres); }
int Depth(const Session& s) { return s.caps.bitDepth; }
int RowBytes(const Session& s) { return (Depth(s) * PageWidth(s) + 7) / 8; }
// Memory-transfer rows are padded to four bytes.
int PaddedRowBytes(const Session& s) { return (RowBytes(s) + 3) & ~3; }

// The current page, rows from the top.
vds::Raster RenderPage(const Session& s) {
    vds::Raster r;
    r.width = PageWidth(s);
    r.height = PageHeight(s);
    r.bitsPerPixel = Depth(s);
    r.dpiX = s.caps.xres;
    r.dpiY = s.caps.yres;
    r.rowBytes = RowBytes(s);
    r.pixels.assign(static_cast<std::size_t>(r.rowBytes) * r.height, 0);
    const int page = s.pageNumber;
    for (int y = 0; y < r.height; ++y) {
        std::uint8_t* row = r.pixels.data() + static_cast<std::size_t>(y) * r.rowBytes;
        for (int x = 0; x < r.width; ++x) {
            if (r.bitsPerPixel == 1) {
                if (vds::PageBit(page, x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else if (r.bitsPerPixel == 8) {
                row[x] = vds::PageGrey(page, x, y, r.width, r.height);
            } else {
                row[3 * x] = vds::PageRed(page, x, y, r.width, r.height);
                row[3 * x + 1] = vds::PageGreen(page, x, y, r.width, r.height);
                row[3 * x + 2] = vds::PageBlue(page, x, y, r.width, r.height);
            }
        }
    }
    return r;
}

// The page as a packed DIB: 40-byte header, palette, rows bottom-up (or,
// with a negative height, top-down) padded to four bytes, colour as B, G, R.
std::vector<std::uint8_t> MakeDib(const vds::Raster& r, bool topDown = false) {
    const int colours = r.bitsPerPixel == 1 ? 2 : r.bitsPerPixel == 8 ? 256 : 0;
    const int stride = ((r.bitsPerPixel * r.width + 31) / 32) * 4;
    std::vector<std::uint8_t> dib(40 + 4 * colours + static_cast<std::size_t>(stride) * r.height, 0);
    auto put32 = [&dib](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&dib](std::size_t at, std::uint16_t v) {
        dib[at] = static_cast<std::uint8_t>(v);
        dib[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(r.width));
    put32(8, static_cast<std::uint32_t>(topDown ? -r.height : r.height));
    put16(12, 1);
    put16(14, static_cast<std::uint16_t>(r.bitsPerPixel));
    put32(16, 0);
    put32(20, static_cast<std::uint32_t>(stride * r.height));
    put32(24, static_cast<std::uint32_t>(r.dpiX * 10000 / 254));
    put32(28, static_cast<std::uint32_t>(r.dpiY * 10000 / 254));
    put32(32, static_cast<std::uint32_t>(colours));
    put32(36, 0);
    for (int i = 0; i < colours; ++i) {
        const auto level = static_cast<std::uint8_t>(colours == 2 ? i * 255 : i);
        dib[40 + 4 * i] = dib[41 + 4 * i] = dib[42 + 4 * i] = level;
    }
    std::uint8_t* bits = dib.data() + 40 + 4 * colours;
    for (int y = 0; y < r.height; ++y) {
        const std::uint8_t* src = r.pixels.data() + static_cast<std::size_t>(y) * r.rowBytes;
        std::uint8_t* dst = bits + static_cast<std::size_t>(topDown ? y : r.height - 1 - y) * stride;
        if (r.bitsPerPixel == 24) {
            for (int x = 0; x < r.width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(r.rowBytes));
        }
    }
    return dib;
}

// The image block a faulty source hands over in place of `dib`: header
// fields overwritten, the block cut or padded to its configured size.
void ApplyDibFaults(const Config& config, std::vector<std::uint8_t>& dib) {
    auto put = [&dib](std::size_t at, std::size_t size, std::int64_t value) {
        for (std::size_t i = 0; i < size && at + i < dib.size(); ++i)
            dib[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    };
    if (config.dibWidth) put(4, 4, *config.dibWidth);
    if (config.dibHeight) put(8, 4, *config.dibHeight);
    if (config.dibBits) put(14, 2, *config.dibBits);
    if (config.dibClrUsed) put(32, 4, *config.dibClrUsed);
    if (config.dibPlanes) put(12, 2, *config.dibPlanes);
    if (config.dibSizeImage) put(20, 4, *config.dibSizeImage);
    if (config.dibBlock) dib.resize(static_cast<std::size_t>(std::max<std::int64_t>(*config.dibBlock, 1)), 0);
}

// -- helpers for replies -------------------------------------------------------

TW_UINT16 Fail(Session& s, TW_UINT16 code) {
    s.conditionCode = code;
    return TWRC_FAILURE;
}

bool StateIn(const Session& s, int low, int high) { return s.state >= low && s.state <= high; }

// A TWAIN 1.x source finds the memory functions (and the manager's entry)
// the program exports, by name.
bool FindProgramFunctions(TW_ENTRYPOINT& entry) {
    entry = TW_ENTRYPOINT{};
    entry.Size = sizeof entry;
    entry.DSM_Entry = reinterpret_cast<DSMENTRYPROC>(dlsym(RTLD_DEFAULT, "DSM_Entry"));
    entry.DSM_MemAllocate = reinterpret_cast<DSM_MEMALLOCATE>(dlsym(RTLD_DEFAULT, "DSM_MemAllocate"));
    entry.DSM_MemFree = reinterpret_cast<DSM_MEMFREE>(dlsym(RTLD_DEFAULT, "DSM_MemFree"));
    entry.DSM_MemLock = reinterpret_cast<DSM_MEMLOCK>(dlsym(RTLD_DEFAULT, "DSM_MemLock"));
    entry.DSM_MemUnlock = reinterpret_cast<DSM_MEMUNLOCK>(dlsym(RTLD_DEFAULT, "DSM_MemUnlock"));
    return entry.DSM_Entry && entry.DSM_MemAllocate && entry.DSM_MemFree && entry.DSM_MemLock &&
           entry.DSM_MemUnlock;
}

TW_HANDLE Allocate(Session& s, std::size_t size) {
    if (!s.haveEntry || !s.entry.DSM_MemAllocate) return nullptr;
    return s.entry.DSM_MemAllocate(static_cast<TW_UINT32>(size));
}

// A container handle: `body` bytes locked and filled by `fill`; with `cut`,
// a block that many bytes shorter (at least one byte) holding what fits.
template <class Fill>
TW_HANDLE MakeContainer(Session& s, std::size_t body, Fill fill, std::size_t cut = 0) {
    const std::size_t size = cut == 0 ? body : body > cut ? body - cut : 1;
    TW_HANDLE h = Allocate(s, size);
    if (!h) return nullptr;
    auto* p = static_cast<std::uint8_t*>(s.entry.DSM_MemLock(h));
    if (!p) {
        s.entry.DSM_MemFree(h);
        return nullptr;
    }
    if (size == body) {
        fill(p);
    } else {
        std::vector<std::uint8_t> whole(body, 0);
        fill(whole.data());
        std::memcpy(p, whole.data(), std::min(size, body));
    }
    s.entry.DSM_MemUnlock(h);
    return h;
}

// A capability container (short when the configuration says so).
template <class Fill>
TW_HANDLE CapContainer(Session& s, std::size_t body, Fill fill) {
    return MakeContainer(s, body, fill, static_cast<std::size_t>(s.config.shortContainers));
}

void PutItem(std::uint8_t* at, TW_UINT16 type, TW_UINT32 value) {
    switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8: *at = static_cast<std::uint8_t>(value); break;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    default: std::memcpy(at, &value, 4); break;
    }
}

TW_HANDLE OneValue(Session& s, TW_UINT16 type, TW_UINT32 value) {
    return CapContainer(s, sizeof(TW_ONEVALUE), [&](std::uint8_t* p) {
        auto* one = reinterpret_cast<TW_ONEVALUE*>(p);
        one->ItemType = type;
        one->Item = 0;
        PutItem(p + offsetof(TW_ONEVALUE, Item), type, value);
    });
}

TW_HANDLE Enumeration(Session& s, TW_UINT16 type, const std::vector<TW_UINT32>& items, TW_UINT32 current,
                      TW_UINT32 deflt) {
    const std::size_t size = twainItemSize(type);
    return CapContainer(s, offsetof(TW_ENUMERATION, ItemList) + size * items.size(), [&](std::uint8_t* p) {
        auto* e = reinterpret_cast<TW_ENUMERATION*>(p);
        e->ItemType = type;
        e->NumItems = static_cast<TW_UINT32>(items.size());
        e->CurrentIndex = current;
        e->DefaultIndex = deflt;
        for (std::size_t i = 0; i < items.size(); ++i)
            PutItem(p + offsetof(TW_ENUMERATION, ItemList) + i * size, type, items[i]);
    });
}

TW_HANDLE Array(Session& s, TW_UINT16 type, const std::vector<TW_UINT32>& items) {
    const std::size_t size = twainItemSize(type);
    return CapContainer(s, offsetof(TW_ARRAY, ItemList) + size * items.size(), [&](std::uint8_t* p) {
        auto* a = reinterpret_cast<TW_ARRAY*>(p);
        a->ItemType = type;
        a->NumItems = static_cast<TW_UINT32>(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            PutItem(p + offsetof(TW_ARRAY, ItemList) + i * size, type, items[i]);
    });
}

TW_HANDLE Range(Session& s, TW_UINT16 type, TW_UINT32 min, TW_UINT32 max, TW_UINT32 step, TW_UINT32 deflt,
                TW_UINT32 current) {
    return CapContainer(s, sizeof(TW_RANGE), [&](std::uint8_t* p) {
        auto* r = reinterpret_cast<TW_RANGE*>(p);
        r->ItemType = type;
        r->MinValue = min;
        r->MaxValue = max;
        r->StepSize = step;
        r->DefaultValue = deflt;
        r->CurrentValue = current;
    });
}

template <class T, std::size_t N>
std::vector<TW_UINT32> Values(const T (&list)[N]) {
    return std::vector<TW_UINT32>(std::begin(list), std::end(list));
}

template <class T, std::size_t N>
TW_UINT32 IndexOf(const T (&list)[N], TW_UINT32 value) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<TW_UINT32>(list[i]) == value) return static_cast<TW_UINT32>(i);
    return 0;
}

template <class T, std::size_t N>
bool Contains(const T (&list)[N], TW_UINT32 value) {
    for (const T& v : list)
        if (static_cast<TW_UINT32>(v) == value) return true;
    return false;
}

TW_FRAME PageFrame(const Session& s) {
    // The page in the current units.
    auto convert = [&s](int hundredths, int dpi) {
        double value = hundredths / 100.0;
        if (s.caps.units == TWUN_CENTIMETERS) value *= 2.54;
        if (s.caps.units == TWUN_PIXELS) value *= dpi;
        TW_FIX32 f;
        const auto scaled = static_cast<std::int32_t>(value * 65536.0 + 0.5);
        f.Whole = static_cast<TW_INT16>(scaled >> 16);
        f.Frac = static_cast<TW_UINT16>(scaled & 0xFFFF);
        return f;
    };
    return TW_FRAME{Fix(0), Fix(0), convert(s.config.widthHundredths, s.caps.xres),
                    convert(s.config.heightHundredths, s.caps.yres)};
}

// -- capability negotiation ------------------------------------------------------

bool KnownCap(TW_UINT16 cap) { return Contains(kSupportedCaps, cap); }

// The container MSG_GET answers with.
TW_HANDLE GetContainer(Session& s, TW_UINT16 cap, TW_UINT16& conType, bool currentOnly, bool defaultOnly) {
    const Caps defaults;
    const Caps& c = defaultOnly ? defaults : s.caps;
    const bool one = currentOnly || defaultOnly;
    auto enumeration = [&](TW_UINT16 type, const std::vector<TW_UINT32>& items, TW_UINT32 current,
                           TW_UINT32 deflt) -> TW_HANDLE {
        if (one) {
            conType = TWON_ONEVALUE;
            return OneValue(s, type, items[defaultOnly ? deflt : current]);
        }
        conType = TWON_ENUMERATION;
        return Enumeration(s, type, items, current, deflt);
    };
    auto onevalue = [&](TW_UINT16 type, TW_UINT32 value) {
        conType = TWON_ONEVALUE;
        return OneValue(s, type, value);
    };
    switch (cap) {
    case CAP_XFERCOUNT: return onevalue(TWTY_INT16, static_cast<TW_UINT16>(c.xferCount));
    case CAP_AUTOSCAN: return onevalue(TWTY_BOOL, c.autoScan);
    case CAP_DUPLEXENABLED: return onevalue(TWTY_BOOL, c.duplexEnabled);
    case ICAP_JPEGQUALITY:
        if (one) return onevalue(TWTY_INT16, static_cast<TW_UINT16>(c.jpegQuality));
        conType = TWON_RANGE;
        return Range(s, TWTY_INT16, 0, 100, 1, static_cast<TW_UINT32>(defaults.jpegQuality),
                     static_cast<TW_UINT32>(c.jpegQuality));
    case ICAP_XFERMECH:
        return enumeration(TWTY_UINT16, Values(kMechanisms), IndexOf(kMechanisms, c.xferMech),
                           IndexOf(kMechanisms, defaults.xferMech));
    case ICAP_IMAGEFILEFORMAT:
        return enumeration(TWTY_UINT16, Values(kFormats), IndexOf(kFormats, c.fileFormat),
                           IndexOf(kFormats, defaults.fileFormat));
    case ICAP_COMPRESSION:
        return enumeration(TWTY_UINT16, Values(kCompressions), IndexOf(kCompressions, c.compression),
                           IndexOf(kCompressions, defaults.compression));
    case ICAP_UNITS:
        return enumeration(TWTY_UINT16, Values(kUnits), IndexOf(kUnits, c.units), IndexOf(kUnits, defaults.units));
    case ICAP_PIXELTYPE:
        return enumeration(TWTY_UINT16, Values(kPixelTypes), IndexOf(kPixelTypes, c.pixelType),
                           IndexOf(kPixelTypes, defaults.pixelType));
    case ICAP_BITDEPTH:
        // One depth per pixel type.
        return enumeration(TWTY_UINT16, {static_cast<TW_UINT32>(DefaultDepth(c.pixelType))}, 0, 0);
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        std::vector<TW_UINT32> items;
        for (int r : kResolutions) items.push_back(TwainFix32Bits(Fix(r)));
        const int value = cap == ICAP_XRESOLUTION ? c.xres : c.yres;
        return enumeration(TWTY_FIX32, items, IndexOf(kResolutions, static_cast<TW_UINT32>(value)),
                           IndexOf(kResolutions, 150u));
    }
    case ICAP_FRAMES: {
        conType = TWON_ONEVALUE;
        const TW_FRAME frame = PageFrame(s);
        return CapContainer(s, 2 + sizeof(TW_FRAME), [&](std::uint8_t* p) {
            const TW_UINT16 type = TWTY_FRAME;
            std::memcpy(p, &type, 2);
            std::memcpy(p + 2, &frame, sizeof frame);
        });
    }
    case ICAP_SUPPORTEDEXTIMAGEINFO: conType = TWON_ARRAY; return Array(s, TWTY_UINT16, Values(kExtInfo));
    case CAP_SUPPORTEDCAPS: conType = TWON_ARRAY; return Array(s, TWTY_UINT16, Values(kSupportedCaps));
    default: return nullptr;
    }
}

bool IntegralType(TW_UINT16 type) { return type <= TWTY_BOOL; }

// Reads a one-value container sent with MSG_SET.
bool ReadOneValue(Session& s, TW_HANDLE h, TW_UINT16& type, TW_UINT32& value, std::string& text) {
    if (!s.haveEntry) return false;
    auto* p = static_cast<const std::uint8_t*>(s.entry.DSM_MemLock(h));
    if (!p) return false;
    const auto* one = reinterpret_cast<const TW_ONEVALUE*>(p);
    type = one->ItemType;
    value = 0;
    switch (type) {
    case TWTY_INT8: value = static_cast<TW_UINT32>(static_cast<std::int8_t>(p[2])); break;
    case TWTY_UINT8: value = p[2]; break;
    case TWTY_INT16: {
        std::int16_t v;
        std::memcpy(&v, p + 2, 2);
        value = static_cast<TW_UINT32>(static_cast<std::int32_t>(v));
        break;
    }
    case TWTY_UINT16:
    case TWTY_BOOL: {
        std::uint16_t v;
        std::memcpy(&v, p + 2, 2);
        value = v;
        break;
    }
    default: value = one->Item; break;
    }
    text = std::to_string(static_cast<std::int32_t>(value));
    if (type == TWTY_FIX32) {
        const TW_FIX32 f = TwainFix32FromBits(value);
        text = std::to_string(f.Whole) + "/" + std::to_string(f.Frac);
    }
    s.entry.DSM_MemUnlock(h);
    return true;
}

TW_UINT16 SetCap(Session& s, TW_CAPABILITY& capability, std::string& logged) {
    if (capability.ConType != TWON_ONEVALUE) return Fail(s, TWCC_BADVALUE);
    TW_UINT16 type = 0;
    TW_UINT32 value = 0;
    std::string text;
    if (!ReadOneValue(s, capability.hContainer, type, value, text)) return Fail(s, TWCC_BADVALUE);
    logged = " value=" + text;
    const auto signedValue = static_cast<std::int32_t>(value);

    auto wantType = [&](TW_UINT16 expected) {
        if (s.config.strict) return type == expected;
        return expected == TWTY_FIX32 ? type == TWTY_FIX32 : IntegralType(type);
    };
    switch (capability.Cap) {
    case CAP_XFERCOUNT:
        if (!wantType(TWTY_INT16) || (signedValue != -1 && signedValue < 1)) return Fail(s, TWCC_BADVALUE);
        s.caps.xferCount = static_cast<TW_INT16>(signedValue);
        return TWRC_SUCCESS;
    case CAP_AUTOSCAN:
    case CAP_DUPLEXENABLED:
        if (!wantType(TWTY_BOOL) || value > 1) return Fail(s, TWCC_BADVALUE);
        (capability.Cap == CAP_AUTOSCAN ? s.caps.autoScan : s.caps.duplexEnabled) = static_cast<TW_BOOL>(value);
        return TWRC_SUCCESS;
    case ICAP_JPEGQUALITY:
        if (!wantType(TWTY_INT16) || signedValue < 0 || signedValue > 100) return Fail(s, TWCC_BADVALUE);
        s.caps.jpegQuality = static_cast<TW_INT16>(signedValue);
        return TWRC_SUCCESS;
    case ICAP_XFERMECH:
        if (!wantType(TWTY_UINT16) || !Contains(kMechanisms, value)) return Fail(s, TWCC_BADVALUE);
        if (s.config.xferMech >= 0 && value != static_cast<TW_UINT32>(s.config.xferMech)) return Fail(s, TWCC_BADVALUE);
        s.caps.xferMech = static_cast<TW_UINT16>(value);
        return TWRC_SUCCESS;
    case ICAP_IMAGEFILEFORMAT:
        if (!wantType(TWTY_UINT16) || !Contains(kFormats, value)) return Fail(s, TWCC_BADVALUE);
        s.caps.fileFormat = static_cast<TW_UINT16>(value);
        return TWRC_SUCCESS;
    case ICAP_COMPRESSION:
        if (!wantType(TWTY_UINT16) || !Contains(kCompressions, value)) return Fail(s, TWCC_BADVALUE);
        s.caps.compression = static_cast<TW_UINT16>(value);
        return TWRC_SUCCESS;
    case ICAP_UNITS:
        if (!wantType(TWTY_UINT16) || !Contains(kUnits, value)) return Fail(s, TWCC_BADVALUE);
        s.caps.units = static_cast<TW_UINT16>(value);
        return TWRC_SUCCESS;
    case ICAP_PIXELTYPE:
        if (!wantType(TWTY_UINT16) || !Contains(kPixelTypes, value)) return Fail(s, TWCC_BADVALUE);
        s.caps.pixelType = static_cast<TW_UINT16>(value);
        // The depth follows the pixel type.
        s.caps.bitDepth = static_cast<TW_UINT16>(DefaultDepth(s.caps.pixelType));
        return TWRC_SUCCESS;
    case ICAP_BITDEPTH:
        // Only the depth of the current pixel type is possible.
        if (!wantType(TWTY_UINT16) || static_cast<int>(value) != DefaultDepth(s.caps.pixelType))
            return Fail(s, TWCC_BADVALUE);
        s.caps.bitDepth = static_cast<TW_UINT16>(value);
        return TWRC_SUCCESS;
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        if (!wantType(TWTY_FIX32)) return Fail(s, TWCC_BADVALUE);
        const TW_FIX32 f = TwainFix32FromBits(value);
        if (f.Frac != 0 || !Contains(kResolutions, static_cast<TW_UINT32>(f.Whole))) return Fail(s, TWCC_BADVALUE);
        (capability.Cap == ICAP_XRESOLUTION ? s.caps.xres : s.caps.yres) = f.Whole;
        return TWRC_SUCCESS;
    }
    default: return Fail(s, TWCC_CAPBADOPERATION);  // read-only
    }
}

void ResetCap(Session& s, TW_UINT16 cap) {
    const Caps d;
    switch (cap) {
    case CAP_XFERCOUNT: s.caps.xferCount = d.xferCount; break;
    case CAP_AUTOSCAN: s.caps.autoScan = d.autoScan; break;
    case CAP_DUPLEXENABLED: s.caps.duplexEnabled = d.duplexEnabled; break;
    case ICAP_JPEGQUALITY: s.caps.jpegQuality = d.jpegQuality; break;
    case ICAP_XFERMECH: s.caps.xferMech = d.xferMech; break;
    case ICAP_IMAGEFILEFORMAT: s.caps.fileFormat = d.fileFormat; break;
    case ICAP_COMPRESSION: s.caps.compression = d.compression; break;
    case ICAP_UNITS: s.caps.units = d.units; break;
    case ICAP_PIXELTYPE:
        s.caps.pixelType = d.pixelType;
        s.caps.bitDepth = d.bitDepth;
        break;
    case ICAP_BITDEPTH: s.caps.bitDepth = static_cast<TW_UINT16>(DefaultDepth(s.caps.pixelType)); break;
    case ICAP_XRESOLUTION: s.caps.xres = d.xres; break;
    case ICAP_YRESOLUTION: s.caps.yres = d.yres; break;
    default: break;
    }
}

TW_UINT16 Capability(Session& s, TW_UINT16 MSG, TW_CAPABILITY* capability, std::string& logged) {
    if (!capability) return Fail(s, TWCC_BADVALUE);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04x", capability->Cap);
    logged = std::string(" cap=") + hex;
    for (TW_UINT16 refused : s.config.refusedCaps)
        if (refused == capability->Cap) return Fail(s, TWCC_CAPUNSUPPORTED);
    if (!KnownCap(capability->Cap)) return Fail(s, TWCC_CAPUNSUPPORTED);
    if (!s.haveEntry) return Fail(s, TWCC_LOWMEMORY);
    switch (MSG) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
        if (s.state < kOpen) return Fail(s, TWCC_SEQERROR);
        TW_UINT16 conType = TWON_DONTCARE16;
        TW_HANDLE h = GetContainer(s, capability->Cap, conType, MSG == MSG_GETCURRENT, MSG == MSG_GETDEFAULT);
        if (!h) return Fail(s, TWCC_LOWMEMORY);
        capability->ConType = conType;
        capability->hContainer = h;
        return TWRC_SUCCESS;
    }
    case MSG_SET: {
        if (s.config.strict ? s.state != kOpen : s.state < kOpen) return Fail(s, TWCC_SEQERROR);
        std::string value;
        const TW_UINT16 rc = SetCap(s, *capability, value);
        logged += value;
        return rc;
    }
    case MSG_RESET: {
        if (s.config.strict ? s.state != kOpen : s.state < kOpen) return Fail(s, TWCC_SEQERROR);
        ResetCap(s, capability->Cap);
        TW_UINT16 conType = TWON_DONTCARE16;
        TW_HANDLE h = GetContainer(s, capability->Cap, conType, true, false);
        if (!h) return Fail(s, TWCC_LOWMEMORY);
        capability->ConType = conType;
        capability->hContainer = h;
        return TWRC_SUCCESS;
    }
    default: return Fail(s, TWCC_CAPBADOPERATION);
    }
}

// -- notifications -------------------------------------------------------------

// Sends `message` to the application through the manager. Called without the
// session lock.
TW_UINT16 Notify(Session& s, TW_UINT16 message) {
    TW_ENTRYPOINT entry;
    TW_IDENTITY self;
    TW_IDENTITY app;
    Config config;
    {
        std::lock_guard guard(s.lock);
        if (!s.haveEntry || !s.entry.DSM_Entry) return TWRC_FAILURE;
        entry = s.entry;
        self = s.self;
        app = s.app;
        config = s.config;
    }
    const TW_UINT16 rc = entry.DSM_Entry(&self, &app, DG_CONTROL, DAT_NULL, message, nullptr);
    Log(config, "notify msg=0x%04x rc=%u", message, rc);
    return rc;
}

// Stops one of the source's threads through its flag and joins it, the
// session lock (held by the caller) released meanwhile.
void StopThread(Session& s, std::thread& thread, bool& stop) {
    if (!thread.joinable()) return;
    stop = true;
    s.wake.notify_all();
    s.lock.unlock();
    thread.join();
    s.lock.lock();
    stop = false;
}

// Starts the thread that tells the application, after `delayMs` (the
// configured delay unless given), that `message` holds: MSG_XFERREADY moves
// the source to state 6 first (unless the application already began
// transferring).
void NotifyLater(Session& s, TW_UINT16 message, int delayMs = -1) {
    const int delay = delayMs >= 0 ? delayMs : s.config.notifyDelayMs;
    if (s.config.legacy) {
        // A TWAIN 1.x source keeps it for the application's DAT_EVENT.
        s.parked = message;
        s.parkedAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        return;
    }
    // One notification at a time: the previous one has been sent or given
    // up by now, or is given up here.
    StopThread(s, s.notifier, s.stopNotifier);
    const std::string gate = s.config.notifyGate;
    s.notifier = std::thread([&s, message, delay, gate] {
        {
            std::unique_lock guard(s.lock);
            s.wake.wait_for(guard, std::chrono::milliseconds(delay), [&s] { return s.stopNotifier; });
            // Looked at every few milliseconds until it exists, or until the
            // notification is given up.
            while (!s.stopNotifier && !gate.empty() && ::access(gate.c_str(), F_OK) != 0)
                s.wake.wait_for(guard, std::chrono::milliseconds(2), [&s] { return s.stopNotifier; });
            if (s.stopNotifier) return;
            if (message == MSG_XFERREADY) {
                if (s.state != kEnabled || s.pending == 0) return;
                s.state = kReady;
            }
        }
        Notify(s, message);
    });
}

// -- transfers -------------------------------------------------------------------

bool TransferAllowed(Session& s) {
    if (s.config.strict) return s.state == kReady;
    if (s.state == kEnabled && s.pending > 0) s.state = kReady;
    return s.state == kReady;
}

// The time the page takes to feed.
void FeedPage(const Session& s) {
    if (s.config.pageDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.config.pageDelayMs));
}

// The current page's number (1-based over this enable) and fault checks.
// Returns TWRC_SUCCESS to go on, or the reply to give.
TW_UINT16 PageFaults(Session& s, int page) {
    FeedPage(s);
    if (s.config.jamPage == page) return Fail(s, TWCC_PAPERJAM);
    if (s.config.cancelPage == page) {
        s.state = kTransferring;
        s.pageDone = true;
        return TWRC_CANCEL;
    }
    return TWRC_SUCCESS;
}

// The compression the image information and the memory strips claim.
TW_UINT16 MemoryCompression(const Session& s) {
    if (s.config.memCompression >= 0) return static_cast<TW_UINT16>(s.config.memCompression);
    return s.caps.xferMech == TWSX_MEMORY ? s.caps.compression : static_cast<TW_UINT16>(TWCP_NONE);
}

void SwapFile(Session& s);
void WriteThroughKept(Session& s);

TW_UINT16 ImageInfo(Session& s, TW_IMAGEINFO* info) {
    if (!info) return Fail(s, TWCC_BADVALUE);
    if (s.config.swapOn == "next") SwapFile(s);
    if (s.config.fileKeepFd == "imageinfo" && s.fileFormat != TWFF_TIFFMULTI) WriteThroughKept(s);
    if (s.config.strict ? !StateIn(s, kReady, kTransferring) : !(StateIn(s, kReady, kTransferring) || TransferAllowed(s)))
        return Fail(s, TWCC_SEQERROR);
    std::memset(info, 0, sizeof *info);
    info->XResolution = Fix(s.caps.xres);
    info->YResolution = Fix(s.caps.yres);
    info->ImageWidth = PageWidth(s);
    info->ImageLength = s.config.undefinedLength ? -1 : PageHeight(s);
    if (s.config.infoWidth) info->ImageWidth = static_cast<TW_INT32>(*s.config.infoWidth);
    if (s.config.infoHeight) info->ImageLength = static_cast<TW_INT32>(*s.config.infoHeight);
    info->SamplesPerPixel = static_cast<TW_INT16>(s.caps.pixelType == TWPT_RGB ? 3 : 1);
    for (int i = 0; i < info->SamplesPerPixel; ++i)
        info->BitsPerSample[i] = static_cast<TW_INT16>(s.caps.bitDepth == 24 ? 8 : s.caps.bitDepth);
    info->BitsPerPixel = static_cast<TW_INT16>(s.caps.bitDepth);
    if (s.config.infoBits) info->BitsPerPixel = static_cast<TW_INT16>(*s.config.infoBits);
    info->Planar = 0;
    info->PixelType = static_cast<TW_INT16>(s.caps.pixelType);
    if (s.config.infoPixelType) info->PixelType = static_cast<TW_INT16>(*s.config.infoPixelType);
    info->Compression = MemoryCompression(s);
    return TWRC_SUCCESS;
}

// A source that never ends an image: every transfer call answers the
// configured code, and the source stays ready for the next call (`state`:
// ready for file and native transfers, transferring in a memory transfer).
bool Endless(const Session& s) { return s.config.endless >= 0; }
TW_UINT16 EndlessAnswer(Session& s, int state = kReady) {
    if (++s.endlessAnswers > s.config.endlessLimit) return Fail(s, TWCC_BUMMER);
    s.state = state;
    s.pageDone = false;
    return static_cast<TW_UINT16>(s.config.endless);
}

// Whether the file faults act on `page` (1-based over the enable).
bool FaultyPage(const Session& s, int page) { return page >= s.config.faultPage; }

// A TIFF whose one directory claims a page of 65535 x 65535 pixels at one
// bit, uncompressed, in one strip of which only 16 bytes are there.
bool WriteHugeTiff(const std::string& path) {
    std::vector<std::uint8_t> file{'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&file](std::uint32_t v) { file.insert(file.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const std::uint32_t entries = 8, data = 8 + 2 + entries * 12 + 4;
    const std::uint32_t tags[][3] = {{256, 4, 65535}, {257, 4, 65535}, {258, 3, 1},   {259, 3, 1},
                                     {262, 3, 1},     {273, 4, data},  {278, 4, 65535}, {279, 4, 16}};
    put16(entries);
    for (const auto& t : tags) {
        put16(t[0]);
        put16(t[1]);
        put32(1);
        put32(t[2]);  // a SHORT value in the first two bytes, little-endian
    }
    put32(0);
    file.resize(file.size() + 16, 0x55);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size())));
}

// The page written twice into one TIFF whose second directory points back
// at the first.
bool WriteLoopTiff(const std::string& path, const vds::Raster& page, int compression, std::string& error) {
    if (!vds::WriteTiff(path, page, compression, 75, false, error) || !vds::WriteTiff(path, page, compression, 75, true, error))
        return false;
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    auto read32 = [&f](std::uint32_t at) {
        std::uint8_t b[4] = {};
        f.seekg(at);
        f.read(reinterpret_cast<char*>(b), 4);
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    };
    auto read16 = [&f](std::uint32_t at) {
        std::uint8_t b[2] = {};
        f.seekg(at);
        f.read(reinterpret_cast<char*>(b), 2);
        return static_cast<std::uint32_t>(b[0] | b[1] << 8);
    };
    const std::uint32_t first = read32(4);
    const std::uint32_t second = read32(first + 2 + 12 * read16(first));
    const std::uint32_t link = second + 2 + 12 * read16(second);
    const std::uint8_t back[4] = {std::uint8_t(first), std::uint8_t(first >> 8), std::uint8_t(first >> 16),
                                  std::uint8_t(first >> 24)};
    f.seekp(link);
    f.write(reinterpret_cast<const char*>(back), 4);
    if (!f || second == 0) error = "cannot link the directories of " + path;
    return static_cast<bool>(f) && second != 0;
}

// Replaces the file a page was written to by a named pipe or a symbolic
// link (file_swap), once.
void SwapFile(Session& s) {
    if (s.swapPending.empty()) return;
    const std::string path = s.swapPending;
    s.swapPending.clear();
    ::unlink(path.c_str());
    if (s.config.fileSwap == "fifo") ::mkfifo(path.c_str(), 0644);
    else if (s.config.fileSwap.rfind("link:", 0) == 0) ::symlink(s.config.fileSwap.substr(5).c_str(), path.c_str());
    Log(s.config, "swapped %s for %s", path.c_str(), s.config.fileSwap.c_str());
}

// Writes junk over the first bytes (64 at most) of the file open as `fd`,
// its size unchanged.
void JunkThrough(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return;
    const std::string junk(static_cast<std::size_t>(std::min<off_t>(st.st_size, 64)), 'J');
    if (::pwrite(fd, junk.data(), junk.size(), 0) < 0) return;
}

// Writes junk through the descriptor the source kept (file_keep_fd) and
// closes it. Called with the lock held.
void WriteThroughKept(Session& s) {
    if (s.keptFd < 0) return;
    JunkThrough(s.keptFd);
    ::close(s.keptFd);
    Log(s.config, "wrote junk through the descriptor of %s", s.keptFile.c_str());
    s.keptFd = -1;
    s.keptFile.clear();
}

// Rewrites the file `path` with as many bytes of junk as it holds and sets
// its access and modification times back (file_rewrite_same).
void RewriteSameSize(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    if (::fstat(fd, &st) == 0) {
        const std::string junk(4096, 'J');
        for (off_t at = 0; at < st.st_size;) {
            const auto n = static_cast<std::size_t>(std::min<off_t>(st.st_size - at, static_cast<off_t>(junk.size())));
            if (::pwrite(fd, junk.data(), n, at) <= 0) break;
            at += static_cast<off_t>(n);
        }
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(fd, times);
    }
    ::close(fd);
}

// What a source that holds on to its files does once a page's file is
// written (file_copies, file_keep_fd, and for file_rewrite_same and
// file_hardlink the file to act on when the application asks for its
// name). Called with the lock held.
void HoldOnToFile(Session& s) {
    const std::string path = s.fileName;
    const bool multi = s.fileFormat == TWFF_TIFFMULTI;
    if (!s.config.fileCopies.empty()) {
        std::error_code ec;
        std::filesystem::copy_file(path, s.config.fileCopies + "/page-" + std::to_string(s.pageNumber + 1),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    if (!s.config.fileKeepFd.empty()) {
        if (multi || s.config.fileKeepFd == "imageinfo") {
            // A multi-page file keeps one descriptor until the source is
            // disabled.
            if (!multi || s.keptFile != path) {
                WriteThroughKept(s);
                s.keptFd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                s.keptFile = path;
            }
        } else if (s.config.fileKeepFd == "thread") {
            StopThread(s, s.keeper, s.stopKeeper);
            const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                s.keeperGo = false;
                s.keeper = std::thread([&s, fd, path, config = s.config] {
                    {
                        std::unique_lock guard(s.lock);
                        s.wake.wait(guard, [&s] { return s.keeperGo || s.stopKeeper; });
                    }
                    JunkThrough(fd);
                    ::close(fd);
                    Log(config, "wrote junk through the descriptor of %s from a thread", path.c_str());
                });
            }
        }
    }
    if (!multi) s.nameAsked = path;
}

// The application asked for the name of the page just transferred: a
// source that holds on to its files acts on that file now.
void NameAsked(Session& s) {
    s.keeperGo = true;
    s.wake.notify_all();
    const std::string path = s.nameAsked;
    s.nameAsked.clear();
    if (path.empty()) return;
    if (s.config.fileRewriteSame) {
        RewriteSameSize(path);
        Log(s.config, "rewrote %s with junk of its size, its times set back", path.c_str());
    }
    if (!s.config.fileHardlink.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string link = s.config.fileHardlink + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
        ::unlink(link.c_str());
        if (::link(path.c_str(), link.c_str()) == 0) s.links.push_back(link);
        Log(s.config, "linked %s to %s", path.c_str(), link.c_str());
    }
}

// A source that holds on to its files is closed: it writes junk through
// the links it made to them.
void WriteThroughLinks(Session& s) {
    for (const std::string& link : s.links) {
        const int fd = ::open(link.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        JunkThrough(fd);
        ::close(fd);
        Log(s.config, "wrote junk through the link %s", link.c_str());
    }
    s.links.clear();
}

TW_UINT16 FileTransfer(Session& s, std::string& logged) {
    if (!TransferAllowed(s) || (s.config.strict && s.caps.xferMech != TWSX_FILE)) return Fail(s, TWCC_SEQERROR);
    if (Endless(s)) return EndlessAnswer(s);
    const int page = s.transferred + 1;
    if (const TW_UINT16 rc = PageFaults(s, page); rc != TWRC_SUCCESS) return rc;
    const vds::Raster raster = RenderPage(s);
    std::string error;
    bool ok = false;
    const bool faulty = FaultyPage(s, page);
    const std::string write = faulty ? s.config.fileWrite : "page";
    // A pipe in the page's place (one of its own swaps) would hold the source
    // for ever, as it would a real one, and the program with it: the write
    // fails instead.
    struct stat there {};
    if (write != "none" && ::stat(s.fileName.c_str(), &there) == 0 && S_ISFIFO(there.st_mode)) {
        logged = " file=" + s.fileName + " error=a pipe";
        return Fail(s, TWCC_FILEWRITEERROR);
    }
    if (write == "none") {
        ok = true;
    } else if (write == "junk") {
        std::ofstream junk(s.fileName, std::ios::binary);
        ok = static_cast<bool>(junk.write("II*\0", 4));
    } else if (write == "huge_tiff") {
        ok = WriteHugeTiff(s.fileName);
    } else if (write == "loop_tiff") {
        ok = WriteLoopTiff(s.fileName, raster, s.caps.compression, error);
    } else if (write == "jpeg") {
        ok = vds::WriteJpeg(s.fileName, raster, s.caps.jpegQuality, error);
    } else switch (s.fileFormat) {
    case TWFF_JFIF: ok = vds::WriteJpeg(s.fileName, raster, s.caps.jpegQuality, error); break;
    case TWFF_BMP: ok = vds::WriteBmp(s.fileName, MakeDib(raster), error); break;
    case TWFF_TIFF:
    case TWFF_TIFFMULTI: {
        const bool append = s.fileFormat == TWFF_TIFFMULTI && s.fileName == s.lastMultiFile && !s.config.multiRestart;
        ok = vds::WriteTiff(s.fileName, raster, s.caps.compression, s.caps.jpegQuality, append, error);
        if (ok && s.fileFormat == TWFF_TIFFMULTI) s.lastMultiFile = s.fileName;
        break;
    }
    default: error = "unsupported format"; break;
    }
    if (ok && faulty && s.config.fileCut && write != "none") {
        struct stat st{};
        const std::int64_t cut = *s.config.fileCut;
        const std::int64_t keep = cut >= 0 ? cut : (::stat(s.fileName.c_str(), &st) == 0 ? st.st_size + cut : 0);
        if (::truncate(s.fileName.c_str(), std::max<std::int64_t>(keep, 0)) != 0) error = "cannot cut " + s.fileName, ok = false;
    }
    // Only a file it wrote is swapped (a name it was never given may be
    // relative: nothing goes there).
    if (ok && faulty && !s.config.fileSwap.empty() && write != "none") s.swapPending = s.fileName;
    if (ok && write != "none") HoldOnToFile(s);
    logged = " file=" + s.fileName;
    if (!ok) {
        logged += " error=" + error;
        return Fail(s, TWCC_FILEWRITEERROR);
    }
    s.state = kTransferring;
    s.pageDone = true;
    return TWRC_XFERDONE;
}

// True when anything lies in `folder`.
bool FolderHasEntries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            found = true;
            break;
        }
    ::closedir(dir);
    return found;
}

// A source that frees what it handed over: its own thread frees `handle`
// once anything lies in the configured folder (the application writing the
// image there), unless the source is disabled before anything does (unlocking
// it once more than it locked it first, when so configured). Called with the
// lock held.
void FreeLater(Session& s, TW_HANDLE handle) {
    StopThread(s, s.freer, s.stopFreer);
    const TW_ENTRYPOINT entry = s.entry;
    const Config config = s.config;
    s.freer = std::thread([&s, entry, config, handle] {
        for (bool stop = false; !FolderHasEntries(config.nativeFree);) {
            if (stop) return;
            std::unique_lock guard(s.lock);
            stop = s.wake.wait_for(guard, std::chrono::microseconds(50), [&s] { return s.stopFreer; });
        }
        if (config.nativeUnlockExtra) entry.DSM_MemUnlock(handle);
        entry.DSM_MemFree(handle);
        Log(config, "native block freed%s", config.nativeUnlockExtra ? " after one unlock too many" : "");
    });
}

// Whether `name` has the form of the application's temporary names (".tsv",
// eight lower-case hexadecimal digits of the process id, eight of a
// counter, ".tmp") for this process; `counter` receives the counter.
bool RoadTemporaryName(const std::string& name, unsigned long& counter) {
    if (name.size() != 24 || name.compare(0, 4, ".tsv") != 0 || name.compare(20, 4, ".tmp") != 0) return false;
    for (std::size_t i = 4; i < 20; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    if (std::strtoul(name.substr(4, 8).c_str(), nullptr, 16) != static_cast<unsigned long>(::getpid())) return false;
    counter = std::strtoul(name.substr(12, 8).c_str(), nullptr, 16);
    return true;
}

// The application's newest temporary file in `folder` (a regular file
// under one of its temporary names, the highest counter); empty for none.
std::string RoadTemporaryFile(const std::string& folder) {
    std::string found;
    unsigned long highest = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* e = ::readdir(dir)) {
        unsigned long counter = 0;
        struct stat st {};
        const std::string path = folder + "/" + e->d_name;
        if (!RoadTemporaryName(e->d_name, counter) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (found.empty() || counter > highest) {
            found = path;
            highest = counter;
        }
    }
    ::closedir(dir);
    return found;
}

// Moves the application's temporary file in the road folder away and puts
// what swap_road_temp says at its name; a line in the log says what was
// done. Called with or without the lock: it reads the configuration only.
void SwapRoadTemporary(const Config& config) {
    const std::string file = RoadTemporaryFile(config.roadFolder);
    if (file.empty()) {
        Log(config, "road temporary file not found in %s", config.roadFolder.c_str());
        return;
    }
    const std::string folder = config.swapRoadAway.empty() ? config.roadFolder : config.swapRoadAway;
    std::string away;
    struct stat st {};
    for (int n = 1; away.empty() || ::lstat(away.c_str(), &st) == 0; ++n) away = folder + "/road-temp-" + std::to_string(n);
    if (::rename(file.c_str(), away.c_str()) != 0) {
        Log(config, "road temporary file %s not moved: %s", file.c_str(), std::strerror(errno));
        return;
    }
    bool put = false;
    if (config.swapRoadTemp == "junk") {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        put = fd >= 0 && ::write(fd, "junk page", 9) == 9;
        if (fd >= 0) ::close(fd);
    } else if (config.swapRoadTemp == "fifo") {
        put = ::mkfifo(file.c_str(), 0644) == 0;
    } else if (config.swapRoadTemp.rfind("link:", 0) == 0) {
        put = ::symlink(config.swapRoadTemp.substr(5).c_str(), file.c_str()) == 0;
    }
    Log(config, "road temporary file %s moved to %s, %s %s", file.c_str(), away.c_str(), config.swapRoadTemp.c_str(),
        put ? "put in its place" : "not put in its place");
}

// For a native page just handed over: the source's own thread waits until
// the gate exists, swaps the application's temporary file when the page is
// page fault_page (`faulty`), and removes the gate again. Given up when the
// source is disabled or the next page is handed over. Called with the lock
// held.
void SwapRoadLater(Session& s, bool faulty) {
    StopThread(s, s.roadSwapper, s.stopRoadSwapper);
    const Config config = s.config;
    s.roadSwapper = std::thread([&s, config, faulty] {
        for (bool stop = false; ::access(config.swapRoadGate.c_str(), F_OK) != 0;) {
            if (stop) return;
            std::unique_lock guard(s.lock);
            stop = s.wake.wait_for(guard, std::chrono::microseconds(50), [&s] { return s.stopRoadSwapper; });
        }
        if (faulty) SwapRoadTemporary(config);
        ::unlink(config.swapRoadGate.c_str());
    });
}

TW_UINT16 NativeTransfer(Session& s, TW_HANDLE* out) {
    if (!out) return Fail(s, TWCC_BADVALUE);
    if (!TransferAllowed(s) || (s.config.strict && s.caps.xferMech != TWSX_NATIVE)) return Fail(s, TWCC_SEQERROR);
    *out = nullptr;
    if (Endless(s)) return EndlessAnswer(s);
    const int page = s.transferred + 1;
    if (const TW_UINT16 rc = PageFaults(s, page); rc != TWRC_SUCCESS) return rc;
    std::vector<std::uint8_t> dib = MakeDib(RenderPage(s), s.config.dibTopDown);
    ApplyDibFaults(s.config, dib);
    TW_HANDLE h = MakeContainer(s, dib.size(), [&](std::uint8_t* p) { std::memcpy(p, dib.data(), dib.size()); });
    if (!h) return Fail(s, TWCC_LOWMEMORY);
    *out = h;
    if (s.config.nativeKeepLock) s.entry.DSM_MemLock(h);
    if (!s.config.nativeFree.empty()) FreeLater(s, h);
    if (!s.config.swapRoadTemp.empty() && !s.config.swapRoadGate.empty()) SwapRoadLater(s, page == s.config.faultPage);
    s.state = kTransferring;
    s.pageDone = true;
    return TWRC_XFERDONE;
}

// The strips of a memory page of `height` rows whose buffer holds `fit`
// rows: the preferred height, one row less, two rows less, again, in the
// order and with the offsets a misbehaving source sends them.
std::vector<Session::Strip> PlanStrips(const Config& config, int height, int fit) {
    std::vector<Session::Strip> plan;
    for (int y = 0, k = 0; y < height; ++k) {
        const int rows = std::min({fit, std::max(1, config.memRows - k % 3), height - y});
        plan.push_back({y, rows, y});
        y += rows;
    }
    if (config.memStrips == "reverse") {
        std::reverse(plan.begin(), plan.end());
    } else if (config.memStrips == "repeat_first" && plan.size() > 1) {
        plan[1] = plan[0];
    } else if (config.memStrips == "skip_second" && plan.size() > 1) {
        plan.erase(plan.begin() + 1);
    } else if (config.memStrips == "last_past_end") {
        plan.back().claimedY = height;
    }
    return plan;
}

TW_UINT16 MemoryTransfer(Session& s, TW_IMAGEMEMXFER* xfer) {
    if (!xfer) return Fail(s, TWCC_BADVALUE);
    const bool allowed = s.state == kTransferring ? !s.pageDone : TransferAllowed(s);
    if (!allowed || (s.config.strict && s.caps.xferMech != TWSX_MEMORY)) return Fail(s, TWCC_SEQERROR);
    const int page = s.transferred + 1;
    if (s.state == kReady) {
        FeedPage(s);
        if (s.config.jamPage == page) return Fail(s, TWCC_PAPERJAM);
        s.memRowsSent = 0;
        s.memStrips = 0;
        s.memPlan.clear();
        s.memRoadSwapped = false;
    }
    // The application made its file at the page's first strip.
    if (!s.config.swapRoadTemp.empty() && page == s.config.faultPage && s.memStrips >= 1 && !s.memRoadSwapped) {
        s.memRoadSwapped = true;
        SwapRoadTemporary(s.config);
    }
    if (s.config.cancelPage == page && s.memStrips >= 1) {
        s.state = kTransferring;
        s.pageDone = true;
        return TWRC_CANCEL;
    }

    const int stride = PaddedRowBytes(s);
    std::uint8_t* memory = nullptr;
    bool locked = false;
    if (xfer->Memory.Flags & TWMF_POINTER) {
        memory = static_cast<std::uint8_t*>(xfer->Memory.TheMem);
    } else if (s.haveEntry) {
        memory = static_cast<std::uint8_t*>(s.entry.DSM_MemLock(xfer->Memory.TheMem));
        locked = memory != nullptr;
    }
    if (!memory || xfer->Memory.Length < static_cast<TW_UINT32>(stride)) {
        if (locked) s.entry.DSM_MemUnlock(xfer->Memory.TheMem);
        return Fail(s, TWCC_BADVALUE);
    }
    const vds::Raster raster = RenderPage(s);
    const int fit = static_cast<int>(xfer->Memory.Length / static_cast<TW_UINT32>(stride));
    const bool endless = Endless(s);
    // A stalled source sends empty strips once it has sent its rows.
    const bool stalled = !endless && s.config.memStallAfter >= 0 && s.memRowsSent >= s.config.memStallAfter;
    if (!endless && !stalled && s.memPlan.empty() && s.memStrips == 0)
        s.memPlan = PlanStrips(s.config, raster.height, fit);
    // An endless source answering success goes on past the page's last row
    // (its rows over again, strips of uneven heights); other endless answers
    // bring no rows.
    Session::Strip strip{s.memRowsSent, 0, s.memRowsSent};
    if (endless) {
        if (s.config.endless == TWRC_SUCCESS && raster.height > 0)
            strip.rows = std::min(fit, std::max(1, s.config.memRows - s.memStrips % 3));
    } else if (!stalled && !s.memPlan.empty()) {
        strip = s.memPlan.front();
        s.memPlan.erase(s.memPlan.begin());
        // Never more than the buffer holds (a buffer smaller than the first).
        strip.rows = std::min(strip.rows, fit);
    }
    for (int r = 0; r < strip.rows; ++r) {
        std::memset(memory + static_cast<std::size_t>(r) * stride, 0, static_cast<std::size_t>(stride));
        std::memcpy(memory + static_cast<std::size_t>(r) * stride,
                    raster.pixels.data() + static_cast<std::size_t>((strip.y + r) % raster.height) * raster.rowBytes,
                    static_cast<std::size_t>(raster.rowBytes));
    }
    if (locked) s.entry.DSM_MemUnlock(xfer->Memory.TheMem);
    xfer->Compression = s.config.stripCompression >= 0 ? static_cast<TW_UINT16>(s.config.stripCompression)
                                                       : MemoryCompression(s);
    xfer->BytesPerRow = static_cast<TW_UINT32>(stride);
    xfer->Columns = static_cast<TW_UINT32>(s.config.memColumns ? *s.config.memColumns : raster.width);
    xfer->Rows = static_cast<TW_UINT32>(strip.rows);
    xfer->XOffset = static_cast<TW_UINT32>(s.config.memXOffset ? *s.config.memXOffset : 0);
    xfer->YOffset = static_cast<TW_UINT32>(strip.claimedY);
    xfer->BytesWritten = static_cast<TW_UINT32>(strip.rows * stride);
    s.memRowsSent += strip.rows;
    ++s.memStrips;
    s.state = kTransferring;
    if (endless) return EndlessAnswer(s, kTransferring);
    if (stalled) {
        if (++s.endlessAnswers > s.config.endlessLimit) return Fail(s, TWCC_BUMMER);
        return TWRC_SUCCESS;
    }
    if (s.memPlan.empty() && s.config.memStallAfter < 0) {
        s.pageDone = true;
        return TWRC_XFERDONE;
    }
    if (s.memPlan.empty() && s.memRowsSent < s.config.memStallAfter) {
        // Stalls only after its rows: a page shorter than that ends.
        s.pageDone = true;
        return TWRC_XFERDONE;
    }
    return TWRC_SUCCESS;
}

// What DAT_PALETTE8 answers: the scanner's palette as the configured type
// stores it.
TW_UINT16 Palette8(Session& s, TW_PALETTE8* palette) {
    if (!palette) return Fail(s, TWCC_BADVALUE);
    if (s.config.strict ? !StateIn(s, kOpen, kReady) : s.state < kOpen) return Fail(s, TWCC_SEQERROR);
    const std::string& kind = s.config.palette;
    if (kind != "rgb" && kind != "gray" && kind != "cmy") return Fail(s, TWCC_BADPROTOCOL);
    std::memset(palette, 0, sizeof *palette);
    palette->NumColors = static_cast<TW_UINT16>(s.config.paletteColors ? *s.config.paletteColors : 256);
    palette->PaletteType = static_cast<TW_UINT16>(
        s.config.paletteType ? *s.config.paletteType : kind == "gray" ? TWPA_GRAY : kind == "cmy" ? TWPA_CMY : TWPA_RGB);
    for (int i = 0; i < 256; ++i) {
        TW_ELEMENT8& e = palette->Colors[i];
        e.Index = static_cast<TW_UINT8>(i);
        if (kind == "gray") {
            e.Channel1 = e.Channel2 = e.Channel3 = static_cast<TW_UINT8>(i);
            continue;
        }
        e.Channel1 = vds::PaletteRed(i);
        e.Channel2 = vds::PaletteGreen(i);
        e.Channel3 = vds::PaletteBlue(i);
        if (kind == "cmy") {
            e.Channel1 = static_cast<TW_UINT8>(255 - e.Channel1);
            e.Channel2 = static_cast<TW_UINT8>(255 - e.Channel2);
            e.Channel3 = static_cast<TW_UINT8>(255 - e.Channel3);
        }
    }
    return TWRC_SUCCESS;
}

// The pending count the source reports: -1 (not known) for a feeder that
// never runs empty.
// The pages of one batch of the feeder (both sides of each sheet with
// duplex on).
int BatchPages(const Session& s) { return s.config.pages * (s.caps.duplexEnabled ? 2 : 1); }

TW_UINT16 PendingCount(const Session& s) {
    if (s.config.endlessPages && s.pending > 0) return 0xFFFF;
    return static_cast<TW_UINT16>(s.pending);
}

TW_UINT16 EndTransfer(Session& s, TW_PENDINGXFERS* pending) {
    if (!pending) return Fail(s, TWCC_BADVALUE);
    if (s.config.strict ? !StateIn(s, kReady, kTransferring) : s.state < kEnabled) return Fail(s, TWCC_SEQERROR);
    if (s.pending > 0) {
        ++s.transferred;
        ++s.pageNumber;
        // An endless feeder runs empty only at the limit.
        if (!s.config.endlessPages) --s.pending;
        else if (s.transferred >= s.config.endlessLimit) s.pending = 0;
    }
    s.pageDone = false;
    s.memRowsSent = 0;
    s.memStrips = 0;
    if (s.config.swapOn == "endxfer") SwapFile(s);
    s.memPlan.clear();
    pending->Count = PendingCount(s);
    pending->EOJ = 0;
    const int batch = BatchPages(s);
    if (s.showUI && s.config.closeThenReady > 0 && batch - s.pending == s.config.closeThenReady) {
        // Asks to be closed, then is ready all the same, within this call.
        s.state = s.pending > 0 ? kReady : kEnabled;
        s.lock.unlock();
        Notify(s, MSG_CLOSEDSREQ);
        s.lock.lock();
        if (s.pending == 0 && s.transferred < s.config.endlessLimit) s.pending = batch;
        if (s.pending == 0) return TWRC_SUCCESS;
        s.state = kReady;
        s.lock.unlock();
        Notify(s, MSG_XFERREADY);
        s.lock.lock();
        return TWRC_SUCCESS;
    }
    if (s.pending > 0) {
        s.state = kReady;
    } else {
        s.state = kEnabled;
        // With its own interface shown, the user "closes" it when the batch
        // is done; or starts another batch.
        if (s.showUI && s.config.readyAgainMs >= 0 && s.transferred < s.config.endlessLimit) {
            s.pending = BatchPages(s);
            NotifyLater(s, MSG_XFERREADY, s.config.readyAgainMs);
        } else if (s.showUI && s.config.closeInTransfer) {
            s.lock.unlock();
            Notify(s, MSG_CLOSEDSREQ);
            s.lock.lock();
        } else if (s.showUI) {
            NotifyLater(s, MSG_CLOSEDSREQ);
        }
    }
    return TWRC_SUCCESS;
}

TW_UINT16 ResetTransfers(Session& s, TW_PENDINGXFERS* pending) {
    if (!pending) return Fail(s, TWCC_BADVALUE);
    if (s.config.strict ? s.state != kReady : s.state < kEnabled) return Fail(s, TWCC_SEQERROR);
    s.pending = 0;
    s.pageDone = false;
    pending->Count = 0;
    pending->EOJ = 0;
    s.state = kEnabled;
    return TWRC_SUCCESS;
}

// Fills one requested extended-information entry for the current page.
void FillInfo(Session& s, TW_INFO& info, int& barcodeSeen) {
    auto inlineValue = [&info](TW_UINT16 type, TW_UINT32 value) {
        info.ItemType = type;
        info.NumItems = 1;
        info.ReturnCode = TWRC_SUCCESS;
        info.Item = 0;
        PutItem(reinterpret_cast<std::uint8_t*>(&info.Item), type, value);
    };
    auto handleValue = [&](TW_UINT16 type, const void* data, std::size_t size) {
        TW_HANDLE h = MakeContainer(s, size, [&](std::uint8_t* p) { std::memcpy(p, data, size); });
        if (!h) {
            info.ReturnCode = TWRC_DATANOTAVAILABLE;
            return;
        }
        info.ItemType = type;
        info.NumItems = 1;
        info.ReturnCode = TWRC_SUCCESS;
        info.Item = reinterpret_cast<TW_UINTPTR>(h);
    };
    const bool barcode = !s.config.barcode.empty();
    switch (info.InfoID) {
    case TWEI_BARCODECOUNT: inlineValue(TWTY_UINT32, barcode ? 1 : 0); return;
    case TWEI_DOCUMENTNUMBER: inlineValue(TWTY_UINT32, 1); return;
    case TWEI_PAGENUMBER: inlineValue(TWTY_UINT32, static_cast<TW_UINT32>(s.pageNumber + 1)); return;
    case TWEI_PAGESIDE: inlineValue(TWTY_UINT16, 1); return;
    case TWEI_PIXELFLAVOR: inlineValue(TWTY_UINT16, TWPF_CHOCOLATE); return;
    case TWEI_FRAME: {
        const TW_FRAME frame = PageFrame(s);
        handleValue(TWTY_FRAME, &frame, sizeof frame);
        return;
    }
    case TWEI_BOOKNAME: {
        char text[sizeof(TW_STR255)] = {};
        CopyText(text, sizeof text, s.config.book);
        handleValue(TWTY_STR255, text, sizeof text);
        return;
    }
    default: break;
    }
    if (barcode && barcodeSeen < 7) {
        switch (info.InfoID) {
        case TWEI_BARCODETYPE: inlineValue(TWTY_UINT32, 2); ++barcodeSeen; return;
        case TWEI_BARCODETEXTLENGTH:
            inlineValue(TWTY_UINT32, static_cast<TW_UINT32>(s.config.barcode.size()));
            ++barcodeSeen;
            return;
        case TWEI_BARCODETEXT:
            handleValue(TWTY_HANDLE, s.config.barcode.data(), s.config.barcode.size());
            ++barcodeSeen;
            return;
        case TWEI_BARCODEX: inlineValue(TWTY_UINT32, 10); ++barcodeSeen; return;
        case TWEI_BARCODEY: inlineValue(TWTY_UINT32, 20); ++barcodeSeen; return;
        case TWEI_BARCODEROTATION: inlineValue(TWTY_UINT32, TWBCOR_ROT0); ++barcodeSeen; return;
        case TWEI_BARCODECONFIDENCE: inlineValue(TWTY_UINT32, 100); ++barcodeSeen; return;
        default: break;
        }
    }
    info.ItemType = 0;
    info.NumItems = 0;
    info.Item = 0;
    info.ReturnCode = TWRC_INFONOTSUPPORTED;
}

TW_UINT16 ExtImageInfo(Session& s, TW_EXTIMAGEINFO* ext) {
    if (!ext) return Fail(s, TWCC_BADVALUE);
    if (s.config.strict ? s.state != kTransferring : !StateIn(s, kReady, kTransferring)) return Fail(s, TWCC_SEQERROR);
    if (ext->NumInfos > 1000) return Fail(s, TWCC_BADVALUE);
    int barcodeSeen = 0;
    for (TW_UINT32 i = 0; i < ext->NumInfos; ++i) FillInfo(s, ext->Info[i], barcodeSeen);
    return TWRC_SUCCESS;
}

// -- the entry ---------------------------------------------------------------------

TW_UINT16 Control(Session& s, pTW_IDENTITY origin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData,
                  std::string& logged) {
    switch (DAT) {
    case DAT_IDENTITY:
        if (MSG == MSG_GET) {
            if (!pData) return Fail(s, TWCC_BADVALUE);
            if (s.state == kClosed) s.config = ReadConfig();
            logged = origin ? std::string(" origin=") + std::string(origin->ProductName, strnlen(origin->ProductName, 34))
                            : std::string(" origin=null");
            if (s.config.refuseIdentity) return Fail(s, TWCC_BUMMER);
            auto* id = static_cast<pTW_IDENTITY>(pData);
            const TW_UINT32 keep = id->Id;
            std::memset(id, 0, sizeof *id);
            id->Id = keep;
            id->Version.MajorNum = 1;
            id->Version.MinorNum = 0;
            id->Version.Language = TWLG_ENGLISH;
            id->Version.Country = TWCY_CANADA;
            CopyText(id->Version.Info, sizeof id->Version.Info, s.config.versionInfo);
            id->ProtocolMajor = static_cast<TW_UINT16>(s.config.protocolMajor);
            id->ProtocolMinor = static_cast<TW_UINT16>(s.config.protocolMinor);
            id->SupportedGroups = s.config.groups;
            CopyText(id->Manufacturer, sizeof id->Manufacturer, s.config.manufacturer);
            CopyText(id->ProductFamily, sizeof id->ProductFamily, s.config.family);
            CopyText(id->ProductName, sizeof id->ProductName, s.config.product);
            return TWRC_SUCCESS;
        }
        if (MSG == MSG_OPENDS) {
            if (s.state != kClosed) return Fail(s, TWCC_MAXCONNECTIONS);
            const bool keepEntry = s.haveEntry;
            s.config = ReadConfig();
            if (s.config.refuseOpen) return Fail(s, static_cast<TW_UINT16>(s.config.refuseOpen));
            if (s.config.strict && (s.config.groups & DF_DS2) && !keepEntry) return Fail(s, TWCC_SEQERROR);
            if (!origin || !pData) return Fail(s, TWCC_BADVALUE);
            if (s.config.legacy && !keepEntry) s.haveEntry = FindProgramFunctions(s.entry);
            s.app = *origin;
            s.self = *static_cast<pTW_IDENTITY>(pData);
            s.parked = MSG_NULL;
            s.caps = Caps{};
            if (s.config.xferMech >= 0) s.caps.xferMech = static_cast<TW_UINT16>(s.config.xferMech);
            s.state = kOpen;
            s.pageNumber = 0;
            s.fileName = "TWAIN.TMP";
            s.fileFormat = TWFF_TIFF;
            s.lastMultiFile.clear();
            return TWRC_SUCCESS;
        }
        if (MSG == MSG_CLOSEDS) {
            if (s.config.strict ? s.state != kOpen : s.state < kOpen) return Fail(s, TWCC_SEQERROR);
            s.lock.unlock();
            s.StopNotifier();
            s.lock.lock();
            WriteThroughKept(s);
            WriteThroughLinks(s);
            s.state = kClosed;
            s.haveEntry = false;
            s.pending = 0;
            return TWRC_SUCCESS;
        }
        return Fail(s, TWCC_BADPROTOCOL);
    case DAT_ENTRYPOINT: {
        if (MSG != MSG_SET || !pData) return Fail(s, TWCC_BADPROTOCOL);
        const auto* entry = static_cast<const TW_ENTRYPOINT*>(pData);
        if (entry->Size != sizeof(TW_ENTRYPOINT)) return Fail(s, TWCC_BADVALUE);
        if (s.state != kClosed) return Fail(s, TWCC_SEQERROR);
        s.entry = *entry;
        s.haveEntry = true;
        return TWRC_SUCCESS;
    }
    case DAT_STATUS: {
        if (MSG != MSG_GET || !pData) return Fail(s, TWCC_BADPROTOCOL);
        auto* status = static_cast<TW_STATUS*>(pData);
        status->ConditionCode = s.conditionCode;
        status->Data = 0;
        s.conditionCode = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    case DAT_CAPABILITY: return Capability(s, MSG, static_cast<TW_CAPABILITY*>(pData), logged);
    case DAT_USERINTERFACE: {
        auto* ui = static_cast<TW_USERINTERFACE*>(pData);
        if (MSG == MSG_ENABLEDS || MSG == MSG_ENABLEDSUIONLY) {
            if (!ui) return Fail(s, TWCC_BADVALUE);
            if (s.state != kOpen) return Fail(s, TWCC_SEQERROR);
            if (s.config.refuseEnable) return Fail(s, static_cast<TW_UINT16>(s.config.refuseEnable));
            s.state = kEnabled;
            s.transferred = 0;
            s.endlessAnswers = 0;
            if (MSG == MSG_ENABLEDSUIONLY) {
                s.showUI = true;
                s.pending = 0;
                NotifyLater(s, MSG_CLOSEDSOK);
                return TWRC_SUCCESS;
            }
            s.showUI = ui->ShowUI != 0;
            s.lastMultiFile.clear();
            const int sheets = BatchPages(s);
            s.pending = s.caps.xferCount == -1 ? sheets : std::min<int>(sheets, s.caps.xferCount);
            logged = " pages=" + std::to_string(s.pending);
            if (s.pending == 0) return TWRC_SUCCESS;
            if (s.config.notify == "sync" && s.config.legacy) {
                s.state = kReady;
                s.parked = MSG_XFERREADY;
                s.parkedAt = std::chrono::steady_clock::now();
            } else if (s.config.notify == "sync") {
                s.state = kReady;
                s.lock.unlock();
                Notify(s, MSG_XFERREADY);
                s.lock.lock();
            } else if (s.config.notify != "none") {
                NotifyLater(s, MSG_XFERREADY);
            }
            return TWRC_SUCCESS;
        }
        if (MSG == MSG_DISABLEDS) {
            if (!ui) return Fail(s, TWCC_BADVALUE);
            if (s.config.strict ? s.state != kEnabled : s.state < kEnabled) return Fail(s, TWCC_SEQERROR);
            s.lock.unlock();
            s.StopNotifier();
            s.lock.lock();
            WriteThroughKept(s);
            s.state = kOpen;
            s.pending = 0;
            s.pageDone = false;
            s.parked = MSG_NULL;
            return TWRC_SUCCESS;
        }
        return Fail(s, TWCC_BADPROTOCOL);
    }
    case DAT_PENDINGXFERS: {
        auto* pending = static_cast<TW_PENDINGXFERS*>(pData);
        if (MSG == MSG_ENDXFER) return EndTransfer(s, pending);
        if (MSG == MSG_RESET) return ResetTransfers(s, pending);
        if (MSG == MSG_GET) {
            if (!pending) return Fail(s, TWCC_BADVALUE);
            if (s.state < kOpen) return Fail(s, TWCC_SEQERROR);
            pending->Count = PendingCount(s);
            pending->EOJ = 0;
            return TWRC_SUCCESS;
        }
        return Fail(s, TWCC_BADPROTOCOL);
    }
    case DAT_SETUPFILEXFER: {
        auto* setup = static_cast<TW_SETUPFILEXFER*>(pData);
        if (!setup) return Fail(s, TWCC_BADVALUE);
        if (s.config.strict ? !StateIn(s, kOpen, kReady) : s.state < kOpen) return Fail(s, TWCC_SEQERROR);
        if (MSG == MSG_GET || MSG == MSG_GETDEFAULT || MSG == MSG_RESET) {
            if (MSG == MSG_RESET) {
                s.fileName = "TWAIN.TMP";
                s.fileFormat = TWFF_TIFF;
            }
            if (MSG == MSG_GET && s.config.swapOn == "get") SwapFile(s);
            if (MSG == MSG_GET) NameAsked(s);
            const bool deflt = MSG == MSG_GETDEFAULT;
            CopyText(setup->FileName, sizeof setup->FileName, deflt ? std::string("TWAIN.TMP") : s.fileName);
            setup->Format = deflt ? TWFF_TIFF : s.fileFormat;
            setup->VRefNum = 0;
            return TWRC_SUCCESS;
        }
        if (MSG == MSG_SET) {
            const std::string name(setup->FileName, strnlen(setup->FileName, sizeof setup->FileName));
            logged = " file=" + name;
            if (name.empty() || !Contains(kFormats, setup->Format)) return Fail(s, TWCC_BADVALUE);
            const bool faulty = FaultyPage(s, s.transferred + 1);
            s.fileName = s.config.fileName.empty() || !faulty ? name : s.config.fileName;
            if (faulty && !s.config.rewriteName.empty()) {
                // Written back into the application's own record.
                CopyText(setup->FileName, sizeof setup->FileName, s.config.rewriteName);
                s.fileName = s.config.rewriteName;
            }
            s.fileFormat = setup->Format;
            return TWRC_SUCCESS;
        }
        return Fail(s, TWCC_BADPROTOCOL);
    }
    case DAT_SETUPMEMXFER: {
        if (MSG != MSG_GET) return Fail(s, TWCC_BADPROTOCOL);
        auto* setup = static_cast<TW_SETUPMEMXFER*>(pData);
        if (!setup) return Fail(s, TWCC_BADVALUE);
        if (s.config.strict ? !StateIn(s, kOpen, kReady) : s.state < kOpen) return Fail(s, TWCC_SEQERROR);
        const auto stride = static_cast<TW_UINT32>(PaddedRowBytes(s));
        setup->MinBufSize = stride;
        setup->MaxBufSize = stride * static_cast<TW_UINT32>(PageHeight(s));
        setup->Preferred = stride * static_cast<TW_UINT32>(s.config.memRows);
        if (s.config.memMin) setup->MinBufSize = static_cast<TW_UINT32>(*s.config.memMin);
        if (s.config.memPreferred) setup->Preferred = static_cast<TW_UINT32>(*s.config.memPreferred);
        if (s.config.memMax) setup->MaxBufSize = static_cast<TW_UINT32>(*s.config.memMax);
        return TWRC_SUCCESS;
    }
    case DAT_EVENT: {
        if (MSG != MSG_PROCESSEVENT || !pData) return Fail(s, TWCC_BADPROTOCOL);
        auto* event = static_cast<TW_EVENT*>(pData);
        event->TWMessage = MSG_NULL;
        if (!s.config.legacy || s.parked == MSG_NULL || std::chrono::steady_clock::now() < s.parkedAt)
            return TWRC_NOTDSEVENT;
        const TW_UINT16 message = s.parked;
        s.parked = MSG_NULL;
        if (message == MSG_XFERREADY) {
            // Ready only while images are waiting (as the notification
            // thread decides).
            if (s.state != kReady && (s.state != kEnabled || s.pending == 0)) return TWRC_NOTDSEVENT;
            s.state = kReady;
        }
        event->TWMessage = message;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04x", message);
        logged = std::string(" event=") + hex;
        return TWRC_DSEVENT;
    }
    default: return Fail(s, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 Image(Session& s, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData, std::string& logged) {
    if (MSG != MSG_GET) return Fail(s, TWCC_BADPROTOCOL);
    switch (DAT) {
    case DAT_IMAGEINFO: return ImageInfo(s, static_cast<TW_IMAGEINFO*>(pData));
    case DAT_IMAGEFILEXFER: return FileTransfer(s, logged);
    case DAT_IMAGENATIVEXFER: return NativeTransfer(s, static_cast<TW_HANDLE*>(pData));
    case DAT_IMAGEMEMXFER:
        if (pData) logged = " length=" + std::to_string(static_cast<TW_IMAGEMEMXFER*>(pData)->Memory.Length);
        return MemoryTransfer(s, static_cast<TW_IMAGEMEMXFER*>(pData));
    case DAT_EXTIMAGEINFO: return ExtImageInfo(s, static_cast<TW_EXTIMAGEINFO*>(pData));
    case DAT_PALETTE8: return Palette8(s, static_cast<TW_PALETTE8*>(pData));
    default: return Fail(s, TWCC_BADPROTOCOL);
    }
}

}  // namespace

extern "C" TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    Session& s = session();
    std::unique_lock guard(s.lock);
    if (!s.configRead) {
        s.config = ReadConfig();
        s.configRead = true;
    }
    if (s.state == kClosed && !(DAT == DAT_IDENTITY || DAT == DAT_ENTRYPOINT || DAT == DAT_STATUS)) {
        s.conditionCode = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    if (s.config.throwOn == DAT) throw std::runtime_error("virtual scanner: injected failure");
    const int before = s.state;
    std::string logged;
    TW_UINT16 rc = TWRC_FAILURE;
    if (DG == DG_CONTROL)
        rc = Control(s, pOrigin, DAT, MSG, pData, logged);
    else if (DG == DG_IMAGE)
        rc = Image(s, DAT, MSG, pData, logged);
    else
        rc = Fail(s, TWCC_BADPROTOCOL);
    Log(s.config, "dg=0x%x dat=0x%04x msg=0x%04x rc=%u cc=%u state=%d->%d%s", DG, DAT, MSG, rc,
        rc == TWRC_FAILURE ? s.conditionCode : 0, before, s.state, logged.c_str());
    return rc;
}
