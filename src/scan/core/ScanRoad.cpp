#include "scan/core/ScanRoad.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

#include "app/core/BatchEngine.h"
#include "app/core/FileTree.h"
#include "app/core/OutputRule.h"
#include "app/core/RunLayout.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDialogs.h"
#include "processing/processor/ImageProcessor.h"
#include "scan/core/ScanNaming.h"
#include "scan/core/ScanTexts.h"
#include "scan/core/TiffWriter.h"
#include "scan/core/TransferChecks.h"
#include "settings/PathHelpers.h"
#include "settings/ScanSetting.h"
#include "twain/Logger.h"
#include "twain/TwainMemory.h"
#include "twain/TwainNames.h"

int g_scanMode = SCAN_IDLE;
int g_scanRunCount = 0;
std::vector<std::wstring> g_scannedFiles;
int g_lastScannedIndex = -1;
std::mutex g_scannedFilesLock;
HWND g_scanDlg;

namespace {

std::atomic<long long> g_readyTimeoutMs{30000};
std::atomic<long long> g_stallLimitMs{10000};
// The clock a memory page's progress is measured by; the steady clock when
// empty (user-interface thread only).
std::function<std::chrono::steady_clock::time_point()> g_scanClock;

std::chrono::steady_clock::time_point ScanClockNow() {
    return g_scanClock ? g_scanClock() : std::chrono::steady_clock::now();
}
std::chrono::milliseconds MemoryStallLimit() { return std::chrono::milliseconds(g_stallLimitMs.load()); }

// The processing of the scan run in progress (user-interface thread only).
IScanProcessing* g_processingWhileScanning = nullptr;
// What reads the user's input during the scan run in progress.
const std::function<void()>* g_readUserInput = nullptr;
// What the scan in progress, or the last one, came to (user-interface
// thread only).
ScanOutcome g_outcome;
std::atomic<bool> g_stopRequested{false};

// Lets the processing run go on while the scan holds the thread.
void LetProcessingGoOn() {
    if (g_processingWhileScanning) g_processingWhileScanning->WhileScanning();
}

// Reads what the user did meanwhile; true when a stop was asked for.
bool StopAsked() {
    if (g_readUserInput && *g_readUserInput) (*g_readUserInput)();
    return ScanStopRequested();
}

// The processing side of a scan when there is no processing run to speak
// to: results still follow their pages.
class NoProcessing final : public IScanProcessing {
public:
    int RunState() const override { return 0; }
    void StartProcessing(int) override {}
};

IScanProcessing& ScanProcessing() {
    static NoProcessing none;
    return g_processingWhileScanning ? *g_processingWhileScanning : none;
}

// How long an insert or a replace waits for the processing of the files it
// is about to change.
constexpr std::chrono::minutes kSettleTimeout{2};

// The comparison image beside a result.
std::wstring ComparisonOf(const std::wstring& result) {
    return PathJoin(PathFolder(result), CImageProcessor::ComparisonName(PathFileName(result)));
}

// Removes the result `result` (and its comparison image): its page has
// changed.
void RemoveResult(const std::wstring& result) {
    if (result.empty()) return;
    for (const std::wstring& file : {result, ComparisonOf(result)})
        if (files::IsRegularFile(file)) files::Remove(file);
}

// The result of a page renamed from one scanned name to another follows it,
// with its comparison image. What lies at the new name belonged to a page
// that has moved on: it never stays beside a page it is not the result of.
// True when the page has its result at the new name now.
bool MoveResult(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) {
        RemoveResult(from);
        RemoveResult(to);
        return false;
    }
    const std::wstring fromCompare = ComparisonOf(from), toCompare = ComparisonOf(to);
    if (!files::IsRegularFile(fromCompare) || !files::Rename(fromCompare, toCompare))
        for (const std::wstring& file : {fromCompare, toCompare})
            if (files::IsRegularFile(file)) files::Remove(file);
    if (files::IsRegularFile(from) && files::Rename(from, to)) return true;
    RemoveResult(from);
    RemoveResult(to);
    return false;
}

// The renames of an insert: each result follows its page; a page that has
// no result at its new name is processed again.
void ResultsFollow(IScanProcessing& processing, const std::vector<ScanFileMove>& moves) {
    for (const ScanFileMove& m : moves) {
        if (MoveResult(processing.ResultPathOf(m.from), processing.ResultPathOf(m.to)))
            processing.ScanResultMoved(m.to);
        else
            processing.ScanFileChanged(m.to);
    }
}

// How often the road looks after processing while it waits for the source.
constexpr std::chrono::milliseconds kWaitSlice{20};

// Waits for one of `accepted` from the source up to the ready timeout,
// letting processing go on meanwhile; 0xFFFF when none came, or when the
// user asked to stop. The user's stop is read in every slice of the wait,
// also one in which the source's message came: a source that is ready
// again as soon as it can be is still stopped. A source that has no
// callback to send its messages through is asked for them in every slice.
TW_UINT16 WaitForSource(ScanTwainApp* app, std::initializer_list<TW_UINT16> accepted) {
    const auto deadline = std::chrono::steady_clock::now() + ScanReadyTimeout();
    for (;;) {
        if (!app->m_callbackRegistered) app->pollSourceEvent();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const TW_UINT16 message = app->waitForMessage(accepted, std::clamp(left, std::chrono::milliseconds(0), kWaitSlice));
        if (message == 0xFFFF) LetProcessingGoOn();
        if (StopAsked()) return 0xFFFF;
        if (message != 0xFFFF || left <= kWaitSlice) return message;
    }
}

// Appends a written file (of `pages` pages) to the scanned-file list and
// announces it.
void AnnounceFile(const std::wstring& path, int pages = 1) {
    {
        std::lock_guard guard(g_scannedFilesLock);
        g_scannedFiles.push_back(path);
        g_lastScannedIndex = static_cast<int>(g_scannedFiles.size()) - 1;
        PostMessage(g_scanDlg, WM_SCANNED_FILE, 0, 0);
    }
    g_outcome.pages += pages;
    ScanProcessing().ScanPageAnnounced(path);
    LetProcessingGoOn();
}

// The source drops the images still pending and is back in state 5 (a
// refusal is logged). A ready message it sent before is spent with them.
void ResetTransfers(ScanTwainApp* app) {
    TW_UINT16 ready = MSG_XFERREADY;
    app->m_DSMessage.compare_exchange_strong(ready, 0xFFFF);
    TW_PENDINGXFERS pending{};
    if (app->callDSMEntry(app->m_currentSource, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending) == TWRC_SUCCESS)
        return;
    app->readConditionCode(app->m_currentSource);
    CLogger::Instance().Error("failed to reset the pending transfers t=%d", g_scanRunCount);
}

// Disables the source at the end of a run. A source whose last message said
// it is ready (state 6: after the user's stop, or ready again as the run
// ended, also right after it asked to be closed) drops the images it holds
// first; it can be disabled only once it has.
void DisableAtEnd(ScanTwainApp* app) {
    if (app->m_DSMessage.load() == MSG_XFERREADY) ResetTransfers(app);
    app->disableSource();
    if (app->m_DSMState <= 4) return;
    // It got ready while it was being disabled: the same once more.
    if (app->waitForMessage({MSG_XFERREADY}, kWaitSlice) == MSG_XFERREADY) ResetTransfers(app);
    app->disableSource();
}

// The stop sequence of a transfer loop: end the current transfer and reset
// the pending ones, so the source is back in state 5.
void StopTransfers(ScanTwainApp* app) {
    logAppMessage("app: Stop any transfer we may have started but could not finish...\n");
    TW_PENDINGXFERS pending{};
    app->callDSMEntry(app->m_currentSource, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (pending.Count != 0) ResetTransfers(app);
}

// Ends the current image; false when that failed. `more` receives the count
// of images still pending: 0 when the user asked to stop meanwhile, or the
// source asked to be closed (the source has dropped the others then).
bool EndTransfer(ScanTwainApp* app, TW_UINT16& more) {
    logAppMessage("app: Checking to see if there are more images to transfer...\n");
    TW_PENDINGXFERS pending{};
    if (app->callDSMEntry(app->m_currentSource, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) !=
        TWRC_SUCCESS) {
        ScanFailed(ScanFailure::EndFailed, app->readConditionCode(app->m_currentSource));
        CLogger::Instance().Error("failed to properly end the transfer %d, t=%d", 0, g_scanRunCount);
        more = 0;
        return false;
    }
    logAppMessage("app: Remaining images to transfer: %u\n", static_cast<unsigned>(pending.Count));
    more = pending.Count;
    if (more != 0 && StopAsked()) {
        // The stop ends the run even when the source will not drop them.
        logAppMessage("app: Stopped by the user, the remaining images are not transferred\n");
        ResetTransfers(app);
        g_outcome.stopped = true;
        more = 0;
    } else if (more != 0 && app->closeRequest() != 0xFFFF) {
        // Whatever it said after asking: the run ends as a finished one.
        logAppMessage("app: The source asked to be closed, the remaining images are not transferred\n");
        ResetTransfers(app);
        more = 0;
    }
    return true;
}

// Ends the current image; true when another one is pending.
bool NextImagePending(ScanTwainApp* app) {
    TW_UINT16 more = 0;
    return EndTransfer(app, more) && more != 0;
}

// The end of every transfer loop: what is still pending is ended and reset,
// and the source is back in state 5.
void FinishTransferLoop(ScanTwainApp* app, bool pending) {
    if (pending) StopTransfers(app);
    app->m_DSMState = 5;
    logAppMessage("app: DONE!\n");
}

// The folder of the native and memory transfers with a trailing separator;
// the scan folder when the object has none.
std::string SavePath(ScanTwainApp* app) {
    std::string path = app->m_saveFolder;
    if (path.empty()) path = ToUtf8(ScanSetting::scanFolder.get());
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// "<save path>FROM_SCANNER_%06d<kind>.<ext>" with the transfer count, moved
// on past names already taken so an earlier scan's file is never replaced.
std::string TransferFileName(ScanTwainApp* app, const char* tail) {
    char name[512];
    for (;;) {
        std::snprintf(name, sizeof name, "%sFROM_SCANNER_%06llu%s", SavePath(app).c_str(),
                      static_cast<unsigned long long>(app->m_transferCount), tail);
        if (!files::Exists(FromUtf8(name))) break;
        ++app->m_transferCount;
    }
    return name;
}

// An answer to an image transfer that neither ends the image nor stops the
// transfer (TWRC_SUCCESS, or a code the protocol does not have): asking
// again could go on for ever, so the transfer fails.
void UnexpectedAnswer(ScanTwainApp* app, TW_UINT16 rc, const char* mechanism) {
    logAppMessage("app: Unexpected answer %u to the %s transfer, transfer failed t=%d\n", rc, mechanism,
                  g_scanRunCount);
    ScanFailed(ScanFailure::UnexpectedAnswer, app->readConditionCode(app->m_currentSource));
}

// A page the transfer cannot take: the log line says why, the run's outcome
// names it (`kind`: what the source handed over is no image, or its file
// could not be written), and nothing is written or announced for it; the
// caller then stops the transfer (a native transfer whose page could not be
// saved goes on with the next page). Every page failure of the three
// transfers goes through here.
void FailPage(ScanTwainApp* /*app*/, const char* transfer, const std::string& why,
              ScanFailure kind = ScanFailure::PageRefused) {
    // Straight to the logger: the layer's sink cuts lines at 200 bytes, and
    // a reason may quote a path.
    CLogger::Instance().Info("app: %s failed: %s, t=%d", transfer, why.c_str(), g_scanRunCount);
    ScanFailed(kind);
}

// Puts a complete transfer file in place: the file takes `name`, or, when
// something took that name meanwhile, the next free one (nothing is ever
// replaced); the name then holds the very file written. False when it
// cannot (the file is given up, errno telling why).
bool PlaceTransferFile(ScanTwainApp* app, files::NewFile& file, std::string& name, const char* tail) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (file.PlaceAt(FromUtf8(name), false)) return true;
        if (errno != EEXIST) break;
        ++app->m_transferCount;
        name = TransferFileName(app, tail);
    }
    const int error = errno;
    file.Discard();
    errno = error;
    return false;
}

void OpenWithShell(ScanTwainApp* /*app*/, const std::string& file) {
    UserDialogs().ShellExecute(L"open", FromUtf8(file), L"");
}

bool ReadCurrent(ScanTwainApp* app, TW_UINT16 capability, TW_UINT32& value) {
    TW_CAPABILITY record{capability, TWON_DONTCARE16, nullptr};
    const bool ok = app->getCapability(record, MSG_GETCURRENT) == TWCC_SUCCESS && getCapabilityCurrent(record, value);
    if (record.hContainer) TwainAppFree(record.hContainer);
    return ok;
}

// Reads a capability back into the object's record; true when its current
// value equals `value`.
bool ReadBack(ScanTwainApp* app, TW_UINT16 capability, TW_UINT32 value, TW_UINT32 mask = 0xFFFFFFFFu) {
    TW_CAPABILITY* record = app->record(capability);
    if (!record) return false;
    TW_UINT32 current = 0;
    return app->getCapability(*record, MSG_GET) == TWCC_SUCCESS && getCapabilityCurrent(*record, current) &&
           (current & mask) == (value & mask);
}

void SetResolution(ScanTwainApp* app, TW_UINT16 capability, TW_UINT16 dpi) {
    const TW_FIX32 value{static_cast<TW_INT16>(dpi), 0};
    if (capability == ICAP_XRESOLUTION) app->setXResolution(value);
    else app->setResolutionValue(ICAP_YRESOLUTION, value);
    const bool x = ReadBack(app, ICAP_XRESOLUTION, TwainFix32Bits(value));
    ReadBack(app, ICAP_YRESOLUTION, TwainFix32Bits(value));
    if (x && app->record(ICAP_XRESOLUTION)->ConType == TWON_ENUMERATION)
        logAppMessage("Resolution successfully set!\n");
}

// One pass of transfers in the mechanism the source uses.
void TransferPass(ScanTwainApp* app) {
    logAppMessage("do 1\n");
    logAppMessage("m_pTwainAppForScan->m_DSMessage = %d\n", static_cast<int>(app->m_DSMessage.load()));
    logAppMessage("scan update image info\n");
    app->m_DSMState = 6;
    app->updateIMAGEINFO();
    logAppMessage("scan is start\n");
    TW_UINT32 mechanism = 0;
    if (!ReadCurrent(app, ICAP_XFERMECH, mechanism)) {
        CLogger::Instance().Error("Error: could not get the transfer mechanism t=%d", g_scanRunCount);
        ScanFailed(ScanFailure::NoTransferMechanism);
        StopTransfers(app);
        app->m_DSMState = 5;
    } else if ((mechanism & 0xFFFF) == TWSX_NATIVE) {
        transferNative(app);
    } else if ((mechanism & 0xFFFF) == TWSX_FILE) {
        TW_UINT32 format = 0;
        if (!ReadCurrent(app, ICAP_IMAGEFILEFORMAT, format)) format = 0;
        transferFile(app, static_cast<TW_UINT16>(format));
    } else if ((mechanism & 0xFFFF) == TWSX_MEMORY) {
        transferMemory(app);
    } else {
        ScanFailed(ScanFailure::UnknownMechanism);
        StopTransfers(app);
        app->m_DSMState = 5;
    }
}

}  // namespace

// The result of `scanned` under `resultsRoot`, the results of the source
// folder `source`; empty when `scanned` does not lie below `source` or the
// root is not one of the program's result folders (nothing else is ever
// moved or removed as a result).
static std::wstring ScanResultPath(const std::wstring& scanned, std::wstring source, const std::wstring& resultsRoot) {
    while (source.size() > 1 && source.back() == L'/') source.pop_back();
    if (source.empty() || scanned.size() <= source.size() + 1 || scanned.compare(0, source.size(), source) != 0 ||
        scanned[source.size()] != L'/')
        return {};
    const std::wstring root = files::CanonicalPath(resultsRoot);
    const std::wstring sourceRoot = files::CanonicalPath(source);
    if (root.empty() || files::IsSameOrBelow(root, sourceRoot) || files::IsSameOrBelow(sourceRoot, root) ||
        !IsResultsFolder(resultsRoot))
        return {};
    return PathJoin(resultsRoot, scanned.substr(source.size() + 1));
}

std::wstring IScanProcessing::ResultPathOf(const std::wstring& scanned) const {
    std::wstring scanFolder = ScanSetting::scanFolder.get();
    while (scanFolder.size() > 1 && scanFolder.back() == L'/') scanFolder.pop_back();
    return ScanResultPath(scanned, scanFolder, PathJoin(ScanSetting::processedFolder.get(), FolderName(scanFolder)));
}

namespace {

// What the scans of this process left in the scan folder besides their
// pages (user-interface thread only). While a scan goes on, a file the scan
// folder did not hold when it began may be processed only once it is a
// page (announced, or a page an insert renamed); when the scan ends, every
// other file that appeared meanwhile is set aside as it is then, and stays
// aside until it changes.
class ScanFolderLedger {
public:
    void Begin() {
        scanning_ = true;
        pages_.clear();
        before_ = Files();
    }
    void Page(const std::wstring& path) {
        if (scanning_) pages_.insert(path);
    }
    void End() {
        if (!scanning_) return;
        for (const std::wstring& path : Files()) {
            files::FileStamp stamp;
            if (!before_.count(path) && !pages_.count(path) && files::GetFileStamp(path, stamp)) aside_[path] = stamp;
        }
        scanning_ = false;
        before_.clear();
        pages_.clear();
    }
    bool MayProcess(const std::wstring& path) {
        if (const auto it = aside_.find(path); it != aside_.end()) {
            files::FileStamp now;
            if (files::GetFileStamp(path, now) && now == it->second) return false;
            aside_.erase(it);  // it changed: a file of its own now
        }
        return !scanning_ || before_.count(path) || pages_.count(path);
    }

private:
    // The files of the scan folder's tree, as a scan-and-process run would
    // name them.
    static std::unordered_set<std::wstring> Files() {
        std::unordered_set<std::wstring> found;
        const std::wstring source = NormaliseSourceFolder(ScanSetting::scanFolder.get());
        CFileTree tree;
        if (source.empty() || !BuildRunTree(tree, source)) return found;
        // Every file of the tree that passes the folder rules, results or no.
        for (const QueuedFile& file : CollectRunFiles(
                 tree, true, true, RunLayout{true, ScanSetting::processedFolder.get(), source, FolderName(source)}))
            found.insert(file.fullPath);
        return found;
    }

    bool scanning_ = false;
    std::unordered_set<std::wstring> before_;
    std::unordered_set<std::wstring> pages_;
    std::unordered_map<std::wstring, files::FileStamp> aside_;
};

ScanFolderLedger& Ledger() {
    static ScanFolderLedger ledger;
    return ledger;
}

}  // namespace

BatchScanProcessing::BatchScanProcessing(CBatchEngine& engine) : engine_(engine) {
    engine_.SetScanFileFilter([](const std::wstring& path) { return Ledger().MayProcess(path); });
}

void BatchScanProcessing::ScanBegins() { Ledger().Begin(); }
void BatchScanProcessing::ScanEnds() { Ledger().End(); }
void BatchScanProcessing::ScanPageAnnounced(const std::wstring& path) { Ledger().Page(path); }

int BatchScanProcessing::RunState() const { return engine_.RunState(); }

bool BatchScanProcessing::SettleScanFiles(const std::vector<std::wstring>& paths) {
    return engine_.FinishWorkOn(paths, kSettleTimeout);
}

std::wstring BatchScanProcessing::ResultPathOf(const std::wstring& scanned) const {
    std::wstring source, resultsRoot;
    if (engine_.ScanRunFolders(source, resultsRoot)) return ScanResultPath(scanned, source, resultsRoot);
    return IScanProcessing::ResultPathOf(scanned);
}

void BatchScanProcessing::ScanFileChanged(const std::wstring& path) {
    Ledger().Page(path);
    engine_.ProcessAgain(path);
}
void BatchScanProcessing::ScanResultMoved(const std::wstring& path) {
    Ledger().Page(path);
    engine_.TakeProcessedPage(path);
}
void BatchScanProcessing::StartProcessing(int runType) { engine_.StartProcessing(runType); }

void BatchScanProcessing::WhileScanning() {
    engine_.HandleWorkerMessages();
    // The main window's one-second rescan cannot fire while the scan holds
    // the thread; it is done here at the same pace.
    const auto now = std::chrono::steady_clock::now();
    if (engine_.AutoMode() != AUTO_MODE_OFF && now - lastRescan_ >= std::chrono::seconds(1)) {
        lastRescan_ = now;
        engine_.OnAutoDetectTick();
    }
}

void SetScanReadyTimeout(std::chrono::milliseconds timeout) { g_readyTimeoutMs = timeout.count(); }
std::chrono::milliseconds ScanReadyTimeout() { return std::chrono::milliseconds(g_readyTimeoutMs.load()); }
void SetMemoryStallLimit(std::chrono::milliseconds limit) { g_stallLimitMs = limit.count(); }
void SetScanClock(std::function<std::chrono::steady_clock::time_point()> clock) { g_scanClock = std::move(clock); }

std::vector<std::wstring> ScanCompressionList(int fileFormat) {
    if (fileFormat == 1) return {L"LZW(无损)", L"ZIP", L"RLE", L"JPEG"};
    return {L"JPEG", L"JPEG-2000"};
}

TW_UINT16 ScanCompressionValue(int fileFormat, int index) {
    if (fileFormat == 1) {
        static const TW_UINT16 tif[] = {TWCP_LZW, TWCP_ZIP, TWCP_PACKBITS, TWCP_JPEG};
        return tif[index >= 0 && index < 4 ? index : 0];
    }
    return index == 1 ? TWCP_JPEG2000 : TWCP_JPEG;
}

void ApplyScanCapabilities(ScanTwainApp* app) {
    if (!app || app->m_DSMState < 3) return;
    WriteSavePathRegistry();
    CreateFolderPath(ScanSetting::scanFolder.get());
    SetResolution(app, ICAP_XRESOLUTION, ScanSetting::dpi.load());
    SetResolution(app, ICAP_YRESOLUTION, ScanSetting::dpi.load());
    // The pixel type first: a source offers the depths of its current type.
    const TW_UINT16 pixelType = ScanSetting::pixelType.load();
    app->setCapValue(ICAP_PIXELTYPE, pixelType, TWTY_UINT16);
    if (ReadBack(app, ICAP_PIXELTYPE, pixelType, 0xFFFF) && app->record(ICAP_PIXELTYPE)->ConType == TWON_ENUMERATION)
        logAppMessage("Capability successfully set!\n");
    const TW_UINT16 depth = ScanSetting::bitDepth.load();
    app->setCapValue(ICAP_BITDEPTH, depth, TWTY_UINT16);
    if (ReadBack(app, ICAP_BITDEPTH, depth, 0xFFFF)) logAppMessage("BitDepth successfully set!\n");
    app->setCapValue(ICAP_XFERMECH, TWSX_FILE, TWTY_UINT16);
    if (ReadBack(app, ICAP_XFERMECH, TWSX_FILE, 0xFFFF)) logAppMessage("XferMech successfully set!\n");
    const int duplex = ScanSetting::duplex.load() ? 1 : 0;
    app->setCapValue(CAP_DUPLEXENABLED, static_cast<TW_UINT32>(duplex), TWTY_BOOL);
    if (ReadBack(app, CAP_DUPLEXENABLED, static_cast<TW_UINT32>(duplex), 0xFFFF))
        logAppMessage("Capability successfully set!\n");
    const int fileFormat = ScanSetting::fileFormat.load() == 1 ? 1 : 0;
    const TW_UINT16 format = fileFormat == 0 ? TWFF_JFIF : TWFF_TIFF;
    app->setCapValue(ICAP_IMAGEFILEFORMAT, format, TWTY_UINT16);
    if (ReadBack(app, ICAP_IMAGEFILEFORMAT, format, 0xFFFF)) logAppMessage("ImageFileFormat successfully set!\n");
    TW_UINT16 compression = ScanCompressionValue(fileFormat, ScanSetting::compression.load());
    // A source that keeps the memory transfer is asked for raw rows: its
    // strips become an uncompressed TIFF, which compressed strips cannot.
    if (TW_UINT32 mechanism = 0; ReadCurrent(app, ICAP_XFERMECH, mechanism) && (mechanism & 0xFFFF) == TWSX_MEMORY)
        compression = TWCP_NONE;
    app->setCapValue(ICAP_COMPRESSION, compression, TWTY_UINT16);
    if (ReadBack(app, ICAP_COMPRESSION, compression, 0xFFFF)) logAppMessage("Compression successfully set!\n");
    const TW_UINT16 quality = ScanSetting::jpegQuality.load();
    app->setCapValue(ICAP_JPEGQUALITY, quality, TWTY_INT16);
    ReadBack(app, ICAP_JPEGQUALITY, quality, 0xFFFF);
}

const ScanOutcome& LastScanOutcome() { return g_outcome; }

void BeginScanOutcome() {
    g_outcome = ScanOutcome{};
    g_stopRequested = false;
}

void ScanFailed(ScanFailure kind, TW_UINT16 conditionCode) {
    if (g_outcome.failure != ScanFailure::None) return;
    g_outcome.failure = kind;
    g_outcome.conditionCode = conditionCode;
}

void RequestScanStop() { g_stopRequested = true; }
bool ScanStopRequested() { return g_stopRequested.load(); }

void RunScan(ScanTwainApp* app, IScanProcessing* processing, void* parentWindow,
             const std::function<void()>& readUserInput) {
    BeginScanOutcome();
    if (!processing) {
        g_scanMode = SCAN_IDLE;
        CLogger::Instance().Error("error no wnd");
        return;
    }
    if (!app) {
        g_scanMode = SCAN_IDLE;
        ScanFailed(ScanFailure::NoScanner);
        PostMessage(g_scanDlg, WM_SCAN_ENDED, 0, 0);
        CLogger::Instance().Error("error no scan object");
        return;
    }
    ++g_scanRunCount;
    struct WhileScanning {
        WhileScanning(IScanProcessing* p, const std::function<void()>* input) {
            g_processingWhileScanning = p;
            g_readUserInput = input;
        }
        ~WhileScanning() {
            g_processingWhileScanning = nullptr;
            g_readUserInput = nullptr;
        }
    } whileScanning(processing, &readUserInput);
    ApplyScanCapabilities(app);
    InitScanFileNumber();
    processing->ScanBegins();
    CLogger::Instance().Info("scan->m-dsmstate = %d", app->m_DSMState);
    if (app->m_DSMState > 4) {
        CLogger::Instance().Error("already enabled");
        ScanFailed(ScanFailure::AlreadyEnabled);
    } else {
        app->clearMessages();
        app->m_lastConditionCode = 0;
        const bool showUI = g_useDriverUI.load() != 0;
        if (!app->enableDS(parentWindow, showUI)) {
            CLogger::Instance().Error("enableDS failed");
            ScanFailed(app->m_DSMState < 4 ? ScanFailure::SourceNotOpen : ScanFailure::EnableFailed,
                       app->m_lastConditionCode);
        } else {
            CLogger::Instance().Info("before proc");
            if (processing->RunState() == 0) {
                CLogger::Instance().Info("before proc1");
                processing->StartProcessing(4);
            }
            // A pass starts when the source says it is ready; with its own
            // interface shown, passes go on until it asks to be closed (a
            // request kept whatever it says after it). The user's stop is
            // read between the passes and while the road waits, whatever
            // the source signals.
            for (;;) {
                const TW_UINT16 message = WaitForSource(app, {MSG_XFERREADY, MSG_CLOSEDSREQ, MSG_CLOSEDSOK});
                if (ScanStopRequested()) {
                    g_outcome.stopped = true;
                    break;
                }
                if (message != MSG_XFERREADY) {
                    if (message == 0xFFFF) {
                        CLogger::Instance().Error("the source did not get ready t=%d", g_scanRunCount);
                        ScanFailed(ScanFailure::NotReady);
                    }
                    break;
                }
                // The ready message is taken here: what the source says
                // during the pass (ready again, or asking to be closed) is
                // kept for the next wait.
                TW_UINT16 ready = MSG_XFERREADY;
                app->m_DSMessage.compare_exchange_strong(ready, 0xFFFF);
                TransferPass(app);
                if (!showUI) break;
                if (StopAsked()) {
                    g_outcome.stopped = true;
                    break;
                }
            }
            CLogger::Instance().Info("scan is down");
            DisableAtEnd(app);
        }
    }
    processing->ScanEnds();
    g_scanMode = SCAN_IDLE;
    PostMessage(g_scanDlg, WM_SCAN_ENDED, 0, 0);
}

namespace {

// A name in `folder` that nothing has, for the file a source writes a page
// to: hidden (no run and no tree takes it for a page), never a name of the
// numbering, with `extension`.
std::wstring FreshScanName(const std::wstring& folder, const wchar_t* extension) {
    static unsigned counter = 0;
    for (;;) {
        wchar_t name[64];
        std::swprintf(name, 64, L".scan-%08x%08x%ls", static_cast<unsigned>(::getpid()), counter++, extension);
        const std::wstring path = PathJoin(folder, name);
        if (ScanNameNumber(name) < 0 && !files::NameTaken(path)) return path;
    }
}

// One file of a file transfer. The source is told a fresh name of the
// target folder that no file has (`fresh`), never the name of a page, and
// the road keeps its own copy of it: the source may write back into its
// record what it likes. Once the file is checked, the page is written from
// the bytes checked into its place in the numbered sequence: the next
// number of a plain scan, the number of an insert (the later pages moving
// up just before it lands), or the name of the page a replace-scan
// replaces.
struct FilePage {
    std::wstring fresh;
    std::wstring name;      // plain and replace scans: its name in the sequence
    int insertNumber = -1;  // an insert: the number it takes
    bool replaces = false;  // a replace: it takes the place of what `name` names
    int pages = 0;          // the pages its file holds (a multi-page file)
};

// Plans the next file by g_scanMode; false when its names do not fit (or
// the typed names would leave the scan folder).
bool PlanFilePage(FilePage& page, TW_UINT16 format) {
    page = FilePage{};
    if (!ScanNameRefusal().empty()) return false;
    const wchar_t* extension = ScanTransferExtension(format);
    if (g_scanMode == SCAN_INSERT && format != TWFF_TIFFMULTI) {
        // The first page of a run takes the number of the selected file,
        // each further page the number after the page before it; once a
        // page could not be inserted, the rest follow it at the end.
        if (g_insertNumber == -1) {
            std::vector<ScanFileRecord> list;
            std::wstring selected;
            const int number = FindInsertPosition(list, selected);
            if (number >= 0 && !selected.empty()) g_insertNumber = number;
        }
        page.insertNumber = std::max(g_insertNumber, -1);
    } else if (g_scanMode == SCAN_REPLACE && g_replaceNumber != -1) {
        if (!ScanSubFolder().empty()) CreateFolderPath(ScanTargetFolder());
        page.name = ScanFileNameFor(g_replaceNumber, extension);
        page.replaces = true;
        ++g_replaceNumber;
    }
    if (page.insertNumber < 0 && !page.replaces) {
        char buffer[256];
        if (!NextScanFileName(buffer, format)) return false;
        page.name = FromUtf8(buffer);
    }
    page.fresh = FreshScanName(ScanTargetFolder(), extension);
    return ToUtf8(page.fresh).size() < sizeof(TW_SETUPFILEXFER::FileName);
}

// Frees the number `number` for an inserted page: the pages from it upwards
// move up by one, once their processing has ended. The page's name, or
// empty when the number could not be freed (the page is then appended).
// `moved` receives the renames that stand: the caller puts them back when
// the page cannot take the name after all, and the results follow those
// that stay.
std::wstring MakeRoomForInsert(int number, const wchar_t* extension, std::vector<ScanFileMove>& moved) {
    moved.clear();
    const std::vector<ScanFileRecord> list = ScanFilesFrom(number);
    std::vector<std::wstring> paths;
    for (const ScanFileRecord& r : list) paths.push_back(PathJoin(r.folder, r.name));
    if (!ScanProcessing().SettleScanFiles(paths)) {
        CLogger::Instance().Error("processing of the files to move did not end, the page is appended t=%d", g_scanRunCount);
        return {};
    }
    if (!ShiftScanFilesUp(list, number, &moved)) {
        CLogger::Instance().Error("the files from number %d could not move up (%s), the page is appended t=%d", number,
                                  std::strerror(errno), g_scanRunCount);
        return {};
    }
    return ScanFileNameFor(number, extension);
}

// True when a file of the target folder other than `name` carries the
// number `name` carries (a page of that number in another format).
bool NumberHasOtherFile(const std::wstring& name) {
    const int number = ScanNameNumber(PathFileName(name));
    if (number < 0) return false;
    for (const ScanFileRecord& r : ScanFilesFrom(number))
        if (r.number == number && PathJoin(r.folder, r.name) != name) return true;
    return false;
}

// A file a source wrote that did not become a page stays where it was
// written, under its hidden name (no run takes it for a page); the run's
// outcome names the first one for the scan window.
void KeepSourceFile(const std::wstring& fresh) {
    if (!files::IsPlainFile(fresh)) return;
    CLogger::Instance().Info("app: the file the source wrote is kept as \"%s\", t=%d", ToUtf8(fresh).c_str(),
                             g_scanRunCount);
    if (g_outcome.keptFile.empty()) g_outcome.keptFile = fresh;
}

// Writes a checked page into the numbered sequence from the bytes its check
// read (through a temporary file of the road's own, never over anything but
// the page a replace-scan replaces) and announces it with the pages it
// holds; the file the source wrote then goes, whatever the source still
// does with it. An insert whose number cannot be freed or taken puts back
// what moved for it, and the page and the rest of the run are appended.
// False (the page failed, with its reason) when the page cannot be
// written: the source's file is then kept where it was written.
bool LandFilePage(ScanTwainApp* app, const FilePage& page, const std::vector<std::uint8_t>& bytes, TW_UINT16 format) {
    const wchar_t* extension = ScanTransferExtension(format);
    const auto write = [&bytes](const std::wstring& to, bool replace) {
        return replace ? files::WriteAllAtomic(to, bytes.data(), bytes.size())
                       : files::WriteAllNoReplace(to, bytes.data(), bytes.size());
    };
    IScanProcessing& processing = ScanProcessing();
    std::wstring name = page.name;
    bool replace = false;
    std::vector<ScanFileMove> moved;
    if (page.insertNumber >= 0) {
        name = MakeRoomForInsert(page.insertNumber, extension, moved);
    } else if (page.replaces && files::NameTaken(name)) {
        replace = processing.SettleScanFiles({name});
        if (replace) {
            RemoveResult(processing.ResultPathOf(name));
        } else {
            CLogger::Instance().Error("processing of the file to replace did not end, the page is appended t=%d",
                                      g_scanRunCount);
            name.clear();
        }
    } else if (page.replaces && NumberHasOtherFile(name)) {
        // The page of that number is a file of another format: a file beside
        // it would be a second page of one number, not a replacement.
        CLogger::Instance().Error("the page to replace is a file of another format, the page is appended t=%d",
                                  g_scanRunCount);
        name.clear();
    }
    bool placed = !name.empty() && write(name, replace);
    const bool inserted = placed && page.insertNumber >= 0;
    const bool replaced = placed && page.replaces;
    // Once a page could not replace its page, the rest of the run follows
    // it at the end, in the order scanned.
    if (page.replaces && !placed) g_replaceNumber = -1;
    if (page.insertNumber >= 0 && !placed) {
        // The number taken meanwhile: the pages go back under their own
        // numbers where they can, and the run goes on at the end.
        if (!name.empty())
            CLogger::Instance().Error("the page could not take number %d (%s), it is appended t=%d", page.insertNumber,
                                      std::strerror(errno), g_scanRunCount);
        if (!PutBackScanFiles(moved))
            CLogger::Instance().Error("%d files moved for an insert could not be put back t=%d",
                                      static_cast<int>(moved.size()), g_scanRunCount);
        g_insertNumber = -2;
    }
    ResultsFollow(processing, moved);
    // A name taken meanwhile, or a number that could not be freed: the page
    // is appended, never over anything.
    for (int attempt = 0; !placed && attempt < 100; ++attempt) {
        char buffer[256];
        if (!NextScanFileName(buffer, format)) break;
        name = FromUtf8(buffer);
        placed = write(name, false);
        // The next number only for a name taken: EEXIST with nothing there
        // is the write's own failure (every temporary name taken).
        if (!placed && !files::FailedForTakenName(name)) break;
    }
    if (!placed) {
        FailPage(app, "File transfer",
                 "the page of \"" + ToUtf8(page.fresh) + "\" could not be saved (" + ToUtf8(files::LastErrorText()) + ")",
                 ScanFailure::PageNotSaved);
        KeepSourceFile(page.fresh);
        return false;
    }
    if (inserted) {
        ++g_insertNumber;
        RemoveResult(processing.ResultPathOf(name));
    } else if (g_scanMode == SCAN_INSERT) {
        g_outcome.appended += std::max(page.pages, 1);
    } else if (g_scanMode == SCAN_REPLACE && !replaced) {
        g_outcome.notReplaced += std::max(page.pages, 1);
    }
    if (page.insertNumber >= 0 || page.replaces) processing.ScanFileChanged(name);
    // The page is the road's own file now; what the source wrote is not
    // needed (a descriptor it keeps, or a link it made, reaches that file
    // only).
    if (!files::Remove(page.fresh))
        CLogger::Instance().Error("the file the source wrote, \"%s\", could not be removed (%s) t=%d",
                                  ToUtf8(page.fresh).c_str(), std::strerror(errno), g_scanRunCount);
    logAppMessage("app: File \"%s\" saved...\n", ToUtf8(name).c_str());
    AnnounceFile(name, std::max(page.pages, 1));
    return true;
}

// Checks a file the source wrote and puts its page in place; false when the
// page failed.
bool TakeFilePage(ScanTwainApp* app, const FilePage& page, int pages, TW_UINT16 format) {
    std::vector<std::uint8_t> bytes;
    if (const std::string refusal = CheckTransferredFile(ToUtf8(page.fresh), pages, bytes); !refusal.empty()) {
        FailPage(app, "File transfer", refusal);
        KeepSourceFile(page.fresh);
        return false;
    }
    return LandFilePage(app, page, bytes, format);
}

}  // namespace

void transferFile(ScanTwainApp* app, TW_UINT16 format) {
    logAppMessage("app: Starting a TWSX_FILE transfer...\n");
    // A multi-page file takes every page of the run (a replace-scan gives
    // each page a number of its own); it is checked and put in place once
    // its last page is in.
    const bool oneFile = format == TWFF_TIFFMULTI && g_scanMode != SCAN_REPLACE;
    bool pending = true;
    FilePage page;
    for (;;) {
        ++app->m_transferCount;
        if (!app->updateIMAGEINFO()) {
            CLogger::Instance().Error("updateIMAGEINFO failed 1 t=%d", g_scanRunCount);
            ScanFailed(ScanFailure::ImageInfoFailed, app->m_lastConditionCode);
            break;
        }
        if ((!oneFile || page.fresh.empty()) && !PlanFilePage(page, format)) {
            CLogger::Instance().Error("the file name does not fit, t=%d", g_scanRunCount);
            ScanFailed(ScanFailure::NameTooLong);
            break;
        }
        const std::string asked = ToUtf8(page.fresh);
        // The source is handed a record of its own: what it writes into it
        // never becomes the page's name.
        TW_SETUPFILEXFER setup;
        std::memset(&setup, 0, sizeof setup);
        setup.Format = format;
        std::memcpy(setup.FileName, asked.data(), asked.size());
        logAppMessage("app: Sending file transfer details...\n");
        TW_UINT16 rc = app->callDSMEntry(app->m_currentSource, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
        if (rc != TWRC_SUCCESS) {
            ScanFailed(ScanFailure::SetupFailed, app->readConditionCode(app->m_currentSource));
            CLogger::Instance().Error("Error while trying to setup the file transfer %d, t=%d", rc, g_scanRunCount);
            break;
        }
        // A source that rewrote the name would save the page elsewhere (over
        // an earlier page, even): no page is transferred to it.
        if (const std::string changed(setup.FileName, strnlen(setup.FileName, sizeof setup.FileName));
            !CheckReportedName(asked, changed).empty()) {
            FailPage(app, "File transfer", "the source changed the page's file name to \"" + changed + "\"");
            break;
        }
        logAppMessage("app: Starting file transfer...\n");
        rc = app->callDSMEntry(app->m_currentSource, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        if (rc == TWRC_XFERDONE) {
            TW_UINT16 more = 0;
            const bool ended = EndTransfer(app, more);
            // The file is read and checked first: the page is the bytes
            // read, whatever the source answers or does with its file
            // afterwards.
            std::vector<std::uint8_t> bytes;
            std::string refusal = oneFile ? std::string() : CheckTransferredFile(asked, 0, bytes);
            // The name the source says it used, asked in the states where a
            // source answers it (5 or 6).
            TW_SETUPFILEXFER used;
            std::memset(&used, 0, sizeof used);
            std::string usedName;
            if (ended && app->callDSMEntry(app->m_currentSource, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &used) ==
                             TWRC_SUCCESS)
                usedName.assign(used.FileName, strnlen(used.FileName, sizeof used.FileName));
            // A page saved elsewhere is told as such, whatever is (or is
            // not) under the name it was given.
            if (std::string elsewhere = CheckReportedName(asked, usedName); !elsewhere.empty()) refusal = elsewhere;
            bool taken = refusal.empty();
            if (!taken) {
                FailPage(app, "File transfer", refusal);
                KeepSourceFile(page.fresh);
            } else if (oneFile) {
                ++page.pages;
            } else {
                taken = LandFilePage(app, page, bytes, format);
            }
            if (!taken || !ended || more == 0) {
                pending = ended && more != 0;
                break;
            }
            continue;
        }
        if (rc == TWRC_CANCEL) {
            CLogger::Instance().Error("Canceled transfer image TWRC_CANCEL t=%d", g_scanRunCount);
            ScanFailed(ScanFailure::TransferCancelled, app->readConditionCode(app->m_currentSource));
            break;
        }
        if (rc == TWRC_FAILURE) {
            CLogger::Instance().Error("Failed to transfer image TWRC_FAILURE t=%d", g_scanRunCount);
            ScanFailed(ScanFailure::TransferFailed, app->readConditionCode(app->m_currentSource));
            break;
        }
        UnexpectedAnswer(app, rc, "file");
        break;
    }
    FinishTransferLoop(app, pending);
    // The pages of a multi-page file, all of them, once the source is done
    // with it.
    if (oneFile && page.pages > 0) TakeFilePage(app, page, page.pages, format);
}

void transferNative(ScanTwainApp* app) {
    logAppMessage("app: Starting a TWSX_NATIVE transfer...\n");
    bool pending = true;
    for (;;) {
        ++app->m_transferCount;
        if (!app->updateIMAGEINFO()) {
            ScanFailed(ScanFailure::ImageInfoFailed, app->m_lastConditionCode);
            break;
        }
        logAppMessage("app: Starting the transfer...\n");
        TW_HANDLE dib = nullptr;
        const TW_UINT16 rc = app->callDSMEntry(app->m_currentSource, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        if (rc == TWRC_CANCEL || rc == TWRC_FAILURE) {
            ScanFailed(rc == TWRC_CANCEL ? ScanFailure::TransferCancelled : ScanFailure::TransferFailed,
                       app->readConditionCode(app->m_currentSource));
            break;
        }
        if (rc != TWRC_XFERDONE) {
            UnexpectedAnswer(app, rc, "native");
            break;
        }
        // The image handed over is the road's from here on: its block is
        // taken over at once, so nothing the source does with its handle
        // afterwards (an unlock too many, a free, a lock it keeps) reaches
        // what is read here, and the road frees it once the page is written.
        // A source that took its block back before leaves a handle that
        // cannot be taken: the transfer failed.
        TwainMemBlock block = TwainMemTakeOver(dib);
        const std::uint8_t* p = block.data.get();
        if (!p) {
            ScanFailed(ScanFailure::TransferFailed, app->readConditionCode(app->m_currentSource));
            CLogger::Instance().Error("App: Unable to take the image memory over, transfer failed");
            break;
        }
        // The image header is checked against the block before anything is
        // written: a header that does not describe the block is no page.
        NativeDibLayout layout;
        if (const std::string refusal = CheckNativeDib(p, block.size, layout); !refusal.empty()) {
            FailPage(app, "Native transfer", refusal);
            break;
        }
        std::string name = TransferFileName(app, "N.bmp");
        // Written into a file of the road's own (created here: nothing a
        // source put at a temporary name is written through) and put in
        // place from its descriptor when complete.
        files::NewFile file;
        // The call that failed and its error, for the message.
        const char* failed = nullptr;
        int error = 0;
        const auto fails = [&failed, &error](const char* call) {
            if (failed) return;
            failed = call;
            error = errno;
        };
        if (!file.Create(FromUtf8(name))) fails("open");
        if (file.IsOpen() && !WriteNativeBmp(file.Stream(), p, layout)) fails("fwrite");
        if (file.IsOpen() && !file.CloseStream()) fails("fclose");
        block.data.reset();
        if (!failed && PlaceTransferFile(app, file, name, "N.bmp")) {
            logAppMessage("app: File \"%s\" saved...\n", name.c_str());
            AnnounceFile(FromUtf8(name));
            OpenWithShell(app, name);
        } else {
            // The page is lost; the transfer goes on with the next one.
            const bool written = !failed;
            fails("place");
            file.Discard();
            FailPage(app, "Native transfer",
                     std::string(written ? "the file could not be put in place (" : "the file could not be written (") +
                         name + "): " + failed + ": " + std::strerror(error),
                     ScanFailure::PageNotSaved);
        }
        app->readExtImageInfo();
        if (!NextImagePending(app)) {
            pending = false;
            break;
        }
    }
    FinishTransferLoop(app, pending);
}

namespace {

// One image of a memory transfer: its strips checked and each written at
// the rows its offsets name, into a TIFF file under a temporary name (rows
// are written at their places as they come, so strips in any order need
// nothing held). A page that would not decode as the file says is failed
// instead of written: an image beyond the limits or of a kind the file
// cannot hold, compressed strips, strips outside the image, over rows
// already sent or narrower than the image, rows outside the buffer, a page
// cut short or with rows never sent, a page that stopped sending rows.
class MemoryPage {
public:
    MemoryPage(ScanTwainApp* app, const TW_IMAGEINFO& info, std::string name)
        : app_(app), info_(info), name_(std::move(name)) {}
    ~MemoryPage() {
        // A page that was not put in place leaves nothing behind.
        writer_.reset();
        file_.Discard();
    }

    // False (with a log line) when the image cannot be written as a TIFF of
    // this kind, its palette cannot be had, or no buffer the source accepts
    // suits it; before any strip is asked for.
    bool Check(const TW_SETUPMEMXFER& setup) {
        if (std::string why = CheckMemoryImage(info_, rowLength_, maxRows_); !why.empty()) return Fail(why);
        if (info_.PixelType == TWPT_PALETTE) {
            TW_PALETTE8 palette;
            std::memset(&palette, 0, sizeof palette);
            if (app_->callDSMEntry(app_->m_currentSource, DG_IMAGE, DAT_PALETTE8, MSG_GET, &palette) != TWRC_SUCCESS) {
                app_->readConditionCode(app_->m_currentSource);
                return Fail("the source gives no palette for its palette image");
            }
            if (std::string why = CheckPalette8(palette, info_.BitsPerPixel, colourMap_); !why.empty()) return Fail(why);
        }
        std::string why;
        bufferSize_ = MemoryBufferSize(setup, rowLength_, maxRows_, why);
        if (bufferSize_ == 0) return Fail(why);
        sent_.assign(maxRows_, false);
        lastRows_ = ScanClockNow();
        return true;
    }
    TW_UINT32 bufferSize() const { return bufferSize_; }

    // Takes one strip the source answered with `rc`; false when the page is
    // over (saved() tells whether it was saved).
    bool Strip(TW_UINT16 rc, const TW_IMAGEMEMXFER& xfer, const std::uint8_t* memory) {
        stripBytes_ = 0;
        if (rc == TWRC_FAILURE || rc == TWRC_CANCEL) {
            ScanFailed(rc == TWRC_CANCEL ? ScanFailure::TransferCancelled : ScanFailure::TransferFailed,
                       app_->readConditionCode(app_->m_currentSource));
            return false;
        }
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
            UnexpectedAnswer(app_, rc, "memory");
            return false;
        }
        const auto now = ScanClockNow();
        // What the source says it filled, for the buffer to be cleared.
        // (The record is packed: its fields are copied, never referred to.)
        if (const TW_UINT32 written = xfer.BytesWritten; written != TWON_DONTCARE32)
            stripBytes_ = std::min(written, bufferSize_);
        if (++strips_ > maxRows_ + kSpareStrips)
            return FailUnending(FormatText("the source sent %u strips without ending the image", strips_ - 1));
        if (xfer.Compression != TWCP_NONE && xfer.Compression != TWON_DONTCARE16)
            return Fail("the source sent a compressed strip (compression %u)", xfer.Compression);
        if (!writer_) {
            app_->m_DSMState = 7;
            // The file is created here under a temporary name of its own
            // (nothing a source put at such a name is written through) and
            // written through its own descriptor, whatever becomes of the
            // name meanwhile.
            if (!file_.Create(FromUtf8(name_))) return FailNotSaved("the file could not be written");
            // A length not known yet is written when the image is complete.
            const std::uint32_t height = info_.ImageLength > 0 ? static_cast<std::uint32_t>(info_.ImageLength) : 0;
            writer_ = std::make_unique<CTiffWriter>(file_.DescriptorPath(),
                                                    static_cast<std::uint32_t>(info_.ImageWidth), height,
                                                    info_.BitsPerPixel, rowLength_);
            writer_->setXResolution(static_cast<std::uint32_t>(info_.XResolution.Whole), 1);
            writer_->setYResolution(static_cast<std::uint32_t>(info_.YResolution.Whole), 1);
            if (!colourMap_.empty()) writer_->setColourMap(colourMap_);
            if (!writer_->writeImageHeader()) return FailNotSaved("the file could not be written");
        }
        const std::uint64_t rows = xfer.Rows;
        if (rows > 0) {
            if (!Place(xfer, memory)) return false;
            lastRows_ = now;
        } else if (rc == TWRC_SUCCESS && now - lastRows_ >= MemoryStallLimit()) {
            // A page is bounded by its progress, however slowly the source
            // answers.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(MemoryStallLimit()).count();
            return FailUnending(
                FormatText("no new rows came for %lld s (%u strips)", static_cast<long long>(seconds), strips_));
        }
        if (rc == TWRC_SUCCESS) return true;

        // The image is complete: every row of it was sent.
        const std::uint32_t height = info_.ImageLength > 0 ? maxRows_ : endRow_;
        if (rowsWritten_ == 0) return Fail("the image ended without rows");
        if (rowsWritten_ != height) {
            const auto first = static_cast<std::uint32_t>(std::find(sent_.begin(), sent_.end(), false) - sent_.begin());
            return Fail("the image ended with %u of its %u rows never sent (the first: row %u)", height - rowsWritten_,
                        height, first);
        }
        if (info_.ImageLength <= 0) {
            writer_->setHeight(height);
            if (!writer_->writeImageHeader()) return FailNotSaved("the file could not be written");
        }
        const bool closed = writer_->close();
        writer_.reset();
        if (!file_.CloseStream()) return FailNotSaved("the file could not be written");
        if (!closed) return FailNotSaved("the file could not be written");
        if (!PlaceTransferFile(app_, file_, name_, "M.tif"))
            return FailNotSaved("the file could not be put in place");
        saved_ = true;
        return false;
    }
    // The bytes at the start of the buffer the last strip took (as far as
    // the source said, and the rows read), never more than the buffer.
    TW_UINT32 stripBytes() const { return stripBytes_; }

    bool saved() const { return saved_; }
    const std::string& name() const { return name_; }

private:
    // Strips beyond one a row that a source may send (empty ones): a fast
    // source that stops sending rows ends here before the stall limit.
    static constexpr std::uint32_t kSpareStrips = 64;

    // Writes the rows of a strip where its offsets say; false (the page
    // failed) for a strip the image cannot take. An offset the source left
    // as "don't care" means the strip follows the one before it, a column
    // count left so the whole width.
    bool Place(const TW_IMAGEMEMXFER& xfer, const std::uint8_t* memory) {
        const std::uint64_t rows = xfer.Rows;
        const auto width = static_cast<std::uint64_t>(info_.ImageWidth);
        const std::uint64_t x = xfer.XOffset == TWON_DONTCARE32 ? 0 : xfer.XOffset;
        const std::uint64_t columns = xfer.Columns == TWON_DONTCARE32 ? width : xfer.Columns;
        if (x + columns > width)
            return Fail("the strip's columns %llu to %llu lie outside the image (%llu columns)", Ull(x),
                        Ull(x + columns - 1), Ull(width));
        // One strip of the file holds whole rows: a part of a row cannot be
        // placed.
        if (x != 0 || columns != width)
            return Fail("a strip of columns %llu to %llu is narrower than the image (%llu columns): not supported",
                        Ull(x), Ull(x + columns - 1), Ull(width));
        const std::uint64_t y = xfer.YOffset == TWON_DONTCARE32 ? nextRow_ : xfer.YOffset;
        if (y >= maxRows_ || rows > maxRows_ - y)
            return Fail(info_.ImageLength > 0 ? "the strip's rows %llu to %llu lie outside the image (%u rows)"
                                              : "the strip's rows %llu to %llu lie outside the largest image (%u rows)",
                        Ull(y), Ull(y + rows - 1), maxRows_);
        // Each row whole inside the buffer, rows apart by at least a row.
        const std::uint64_t end = (rows - 1) * xfer.BytesPerRow + rowLength_;
        if (xfer.BytesPerRow < rowLength_ || end > bufferSize_)
            return Fail("the strip's rows do not lie in the buffer (%u bytes a row)", xfer.BytesPerRow);
        stripBytes_ = std::max(stripBytes_, static_cast<TW_UINT32>(end));
        for (std::uint64_t r = 0; r < rows; ++r)
            if (sent_[y + r])
                return Fail("the strip's rows %llu to %llu overlap rows already sent", Ull(y), Ull(y + rows - 1));
        for (std::uint64_t r = 0; r < rows; ++r)
            if (!writer_->writeRowAt(static_cast<std::uint32_t>(y + r), memory + r * xfer.BytesPerRow))
                return FailNotSaved("the file could not be written");
        std::fill(sent_.begin() + static_cast<std::ptrdiff_t>(y), sent_.begin() + static_cast<std::ptrdiff_t>(y + rows),
                  true);
        rowsWritten_ += static_cast<std::uint32_t>(rows);
        nextRow_ = static_cast<std::uint32_t>(y + rows);
        endRow_ = std::max(endRow_, nextRow_);
        return true;
    }
    static unsigned long long Ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

    template <class... Args>
    bool Fail(const char* format, Args... args) {
        char text[200];
        if constexpr (sizeof...(Args) == 0)
            std::snprintf(text, sizeof text, "%s", format);
        else
            std::snprintf(text, sizeof text, format, args...);
        return Fail(std::string(text));
    }
    // The page arrived but its file could not be written (`what`, then the
    // file's name).
    bool FailNotSaved(const char* what) {
        FailPage(app_, "Memory transfer", std::string(what) + " (" + name_ + ")", ScanFailure::PageNotSaved);
        return false;
    }
    bool Fail(const std::string& why) {
        FailPage(app_, "Memory transfer", why);
        return false;
    }
    // A page that does not come to its end: its transfer failed.
    bool FailUnending(const std::string& why) {
        FailPage(app_, "Memory transfer", why, ScanFailure::TransferFailed);
        return false;
    }

    ScanTwainApp* app_;
    TW_IMAGEINFO info_;
    std::string name_;
    // The page's file, written through its descriptor until it is put in
    // place.
    files::NewFile file_;
    std::unique_ptr<CTiffWriter> writer_;
    std::vector<std::uint16_t> colourMap_;
    std::uint32_t rowLength_ = 0;
    std::uint32_t maxRows_ = 0;
    // The rows sent so far, one flag a row (at most 65535).
    std::vector<bool> sent_;
    std::uint32_t rowsWritten_ = 0;
    std::uint32_t nextRow_ = 0;  // the row after the last strip's
    std::uint32_t endRow_ = 0;   // the row after the lowest row sent
    std::uint32_t strips_ = 0;
    std::chrono::steady_clock::time_point lastRows_;  // when rows came last
    TW_UINT32 bufferSize_ = 0;
    TW_UINT32 stripBytes_ = 0;
    bool saved_ = false;
};

}  // namespace

void transferMemory(ScanTwainApp* app) {
    logAppMessage("app: Starting a TWSX_MEMORY transfer...\n");
    bool pending = true;
    for (;;) {
        ++app->m_transferCount;
        if (!app->updateIMAGEINFO()) {
            ScanFailed(ScanFailure::ImageInfoFailed, app->m_lastConditionCode);
            break;
        }
        const TW_IMAGEINFO info = app->m_pendingImageInfo;
        logAppMessage("app: getting the buffer sizes...\n");
        TW_SETUPMEMXFER setup{};
        if (app->callDSMEntry(app->m_currentSource, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) {
            ScanFailed(ScanFailure::SetupFailed, app->readConditionCode(app->m_currentSource));
            break;
        }
        MemoryPage page(app, info, TransferFileName(app, "M.tif"));
        if (!page.Check(setup)) break;
        TW_HANDLE buffer = TwainAppAllocate(page.bufferSize());
        auto* memory = buffer ? static_cast<std::uint8_t*>(TwainAppLock(buffer)) : nullptr;
        if (!memory) {
            if (buffer) TwainAppFree(buffer);
            ScanFailed(ScanFailure::TransferFailed, app->readConditionCode(app->m_currentSource));
            break;
        }
        TW_IMAGEMEMXFER templ{};
        templ.Compression = TWON_DONTCARE16;
        templ.BytesPerRow = templ.Columns = templ.Rows = templ.XOffset = templ.YOffset = templ.BytesWritten =
            TWON_DONTCARE32;
        templ.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        templ.Memory.Length = page.bufferSize();
        templ.Memory.TheMem = memory;
        logAppMessage("app: starting the memory transfer...\n");
        // The buffer starts cleared; after each strip what it took is
        // cleared again, and never more.
        for (;;) {
            TW_IMAGEMEMXFER xfer = templ;
            const TW_UINT16 rc = app->callDSMEntry(app->m_currentSource, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            const bool more = page.Strip(rc, xfer, memory);
            std::memset(memory, 0, page.stripBytes());
            if (!more) break;
            // The user's stop is read between strips: the page in transfer
            // is cut (no file), the pending ones are reset.
            if (StopAsked()) {
                logAppMessage("app: Stopped by the user, the image in transfer is given up\n");
                g_outcome.stopped = true;
                break;
            }
        }
        TwainAppUnlock(buffer);
        TwainAppFree(buffer);
        if (!page.saved()) break;
        logAppMessage("app: File \"%s\" saved...\n", page.name().c_str());
        AnnounceFile(FromUtf8(page.name()));
        OpenWithShell(app, page.name());
        app->readExtImageInfo();
        if (!NextImagePending(app)) {
            pending = false;
            break;
        }
    }
    FinishTransferLoop(app, pending);
}
