// The scan road: what happens between a press of a scan button and the
// moment the last page of that press lies on disk. The capabilities of the
// open source are set from ScanSetting (pixel type before bit depth), the
// source is enabled, the batch engine is started in scan-and-process mode
// when it is idle, the road waits for the source to say it is ready, every
// page is transferred and checked, and takes its name from the scan naming
// (a file transfer's source writes under a fresh hidden name the road
// gives; once what it wrote decodes whole, the page is written from the
// bytes checked into a file of the road's own under its name, and the
// source's file goes), each path is appended to the scanned-file list and
// announced to the scan window with WM_SCANNED_FILE, the source is
// disabled and WM_SCAN_ENDED is posted.
//
// Everything runs on the user-interface thread inside the button's handler.
// Between pages and while it waits for the source the road lets the batch
// engine's run go on (the workers' messages to the main window and the
// run's rescan of the scan folder) and lets the user ask to stop (Esc, the
// scan window's close box); it dispatches no other message, so no command
// of the scan window (a second scan, closing it) runs in the middle of a
// scan. A stop asked for ends the run after the page being transferred:
// the pages still pending are reset and the run ends as a finished one. A
// memory transfer reads the stop between the strips of a page too, and
// cuts that page (it leaves no file). A source that asks to be closed ends
// the run after the page being transferred in the same way, whatever it
// says after that, and the run is a finished one, not a stopped one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Messages.h"
#include "scan/core/TwainApp.h"

class CBatchEngine;

enum ScanMode { SCAN_IDLE = 0, SCAN_APPEND = 1, SCAN_INSERT = 2, SCAN_REPLACE = 3 };

constexpr UINT WM_SCANNED_FILE = WM_USER + 1;
constexpr UINT WM_SCAN_ENDED = WM_USER + 2;

extern int g_scanMode;
extern int g_scanRunCount;
// Every file a transfer completed in this process, in order; the newest at
// g_lastScannedIndex. Both are changed under g_scannedFilesLock.
extern std::vector<std::wstring> g_scannedFiles;
extern int g_lastScannedIndex;
extern std::mutex g_scannedFilesLock;
// The live scan window: the target of WM_SCANNED_FILE and WM_SCAN_ENDED.
extern HWND g_scanDlg;

// What the road needs of the batch engine.
class IScanProcessing {
public:
    virtual ~IScanProcessing() = default;
    virtual int RunState() const = 0;
    // Starts a run of `runType` (4: scan-and-process).
    virtual void StartProcessing(int runType) = 0;
    // Called by the road between pages and while it waits for the source:
    // lets the run do what it would do if the thread were free.
    virtual void WhileScanning() {}

    // An insert-scan or a replace-scan is about to rename or rewrite these
    // scanned files: processing that already holds their present content
    // finishes first. False when it did not finish in time (the files are
    // then left as they are).
    virtual bool SettleScanFiles(const std::vector<std::wstring>& /*paths*/) { return true; }
    // Where the result of a scanned file lies (its processed counterpart).
    virtual std::wstring ResultPathOf(const std::wstring& scanned) const;
    // A scanned file has new content and no result: it is processed again.
    virtual void ScanFileChanged(const std::wstring& /*path*/) {}
    // A scanned file was renamed to `path` and its result went with it: the
    // page under its new name is processed.
    virtual void ScanResultMoved(const std::wstring& /*path*/) {}
    // A scan starts (its source is about to be enabled) and ends: whatever
    // appears in the scan folder in between is the scan's.
    virtual void ScanBegins() {}
    virtual void ScanEnds() {}
    // The file `path` was announced as a scanned page.
    virtual void ScanPageAnnounced(const std::wstring& /*path*/) {}
};

// The batch engine as the road sees it. Its scan-and-process run takes up
// the pages the road announced and the files that were in the scan folder
// before a scan began, never what else appeared there while a scan went on
// (a page the road refused, a file a source wrote beside its page), unless
// that file changes afterwards.
class BatchScanProcessing final : public IScanProcessing {
public:
    explicit BatchScanProcessing(CBatchEngine& engine);
    int RunState() const override;
    void StartProcessing(int runType) override;
    // Handles the workers' messages already queued for the engine's window;
    // once a second, the rescan the main window's timer would do.
    void WhileScanning() override;
    bool SettleScanFiles(const std::vector<std::wstring>& paths) override;
    std::wstring ResultPathOf(const std::wstring& scanned) const override;
    void ScanFileChanged(const std::wstring& path) override;
    void ScanResultMoved(const std::wstring& path) override;
    void ScanBegins() override;
    void ScanEnds() override;
    void ScanPageAnnounced(const std::wstring& path) override;

private:
    CBatchEngine& engine_;
    std::chrono::steady_clock::time_point lastRescan_ = std::chrono::steady_clock::now();
};

// How long a transfer pass waits for the source's MSG_XFERREADY (30 s
// unless set; tests shorten it).
void SetScanReadyTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds ScanReadyTimeout();
// What a memory page's progress is measured by: the longest it may go
// without new rows (10 s unless set) and the clock (the steady clock unless
// set; null sets it back; tests set their own).
void SetMemoryStallLimit(std::chrono::milliseconds limit);
void SetScanClock(std::function<std::chrono::steady_clock::time_point()> clock);

// The ICAP_COMPRESSION value of entry `index` of the compression list of
// `fileFormat` (0 Jpg: JPEG, JPEG 2000; 1 Tif: LZW, ZIP, PackBits, JPEG).
TW_UINT16 ScanCompressionValue(int fileFormat, int index);
// The entries of that list.
std::vector<std::wstring> ScanCompressionList(int fileFormat);

// Why a scan ended without its pages, or without all of them.
enum class ScanFailure {
    None,
    NoScanner,             // no scanning object
    SourceNotOpen,         // its source could not be opened
    AlreadyEnabled,        // the source was already scanning
    EnableFailed,          // the source refused to start
    NotReady,              // the source did not get ready
    NoTransferMechanism,   // the transfer mechanism could not be read
    UnknownMechanism,      // one the road does not know
    ImageInfoFailed,       // the image information could not be read
    NameTooLong,           // the page's file name does not fit
    SetupFailed,           // the source refused the transfer's setup
    TransferFailed,        // the transfer failed (TWRC_FAILURE)
    TransferCancelled,     // the source cancelled it (TWRC_CANCEL)
    UnexpectedAnswer,      // an answer that neither ends nor stops it
    EndFailed,             // the end of the image failed
    PageNotSaved,          // the page arrived but could not be written
    PageRefused,           // what the source handed over is no image
};

// What the scan in progress, or the last one, came to.
struct ScanOutcome {
    int pages = 0;                              // pages written and announced
    ScanFailure failure = ScanFailure::None;    // the first failure of the run
    TW_UINT16 conditionCode = 0;                // the source's, with it (0 none)
    bool stopped = false;                       // ended by the user's stop
    int appended = 0;                           // pages of an insert-scan appended instead
    int notReplaced = 0;                        // pages of a replace-scan appended instead
    // The first file a source wrote that was not taken as a page (refused,
    // or the page could not be saved): kept where the source wrote it,
    // under its hidden name. Empty for none.
    std::wstring keptFile;
};
const ScanOutcome& LastScanOutcome();
// Starts a run's outcome afresh, with no stop asked for: what RunScan does
// first. A caller that runs the transfer loops itself (without RunScan)
// calls it before them, or the run it reads carries what an earlier run
// came to.
void BeginScanOutcome();

// Records why the scan in progress lost a page or ends without its pages,
// with the source's condition code when one was read (the first failure of
// a run is the one kept). Every failure point of the road calls it:
//     ScanFailed(ScanFailure::TransferFailed, app->readConditionCode(app->m_currentSource));
void ScanFailed(ScanFailure kind, TW_UINT16 conditionCode = 0);

// The user's stop of the scan in progress (Esc, the scan window's close
// box). The road takes it between pages and while it waits for the source:
// the pages still pending are reset (DAT_PENDINGXFERS / MSG_RESET) after the
// page being transferred, which is kept, and the run ends as a finished one.
// Cleared when a run starts.
void RequestScanStop();
bool ScanStopRequested();

// One scan run with the current g_scanMode. `processing` null means there
// is no main window. `readUserInput`, when given, is called between pages
// and while the road waits for the source: it reads what the user did
// meanwhile, and a stop asked for comes back through RequestScanStop.
void RunScan(ScanTwainApp* app, IScanProcessing* processing, void* parentWindow = nullptr,
             const std::function<void()>& readUserInput = {});
void ApplyScanCapabilities(ScanTwainApp* app);
// The transfer loops; each leaves the object's state at 5.
void transferFile(ScanTwainApp* app, TW_UINT16 format);
void transferNative(ScanTwainApp* app);
void transferMemory(ScanTwainApp* app);
