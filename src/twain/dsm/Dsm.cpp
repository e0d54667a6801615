/*
 * Implements the TWAIN data source manager behind DSM_Entry. Each call takes a process-wide
 * recursive lock and creates the single CDsm on a DG_CONTROL/DAT_PARENT/MSG_OPENDSM triplet.
 * Dispatch then routes the call by DAT: the manager either answers it from its application table
 * or forwards it to the entry point of a loaded source. Calls out to a source, an application
 * callback or the selection chooser go through DsmCallOut, which releases the lock while they run.
 * The manager can be destroyed meanwhile, so each such site first copies the identities it needs
 * and a generation number, then checks Alive before touching members again. Failures are stored as
 * condition codes, per application or manager-wide, and DAT_STATUS reads them back; the four
 * memory functions check for null or zero input and then delegate to TwainMem*.
 */
#include "twain/dsm/Dsm.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/core/Messages.h"
#include "platform/core/UserDialogs.h"
#include "twain/TwainMemory.h"
#include "twain/TwainNames.h"
#include "twain/dsm/DsmApps.h"
#include "twain/dsm/DsmInternal.h"
#include "twain/dsm/DsmLibrary.h"
#include "twain/dsm/DsmLog.h"
#include "twain/dsm/DsmSelect.h"
#include "twain/dsm/DsmSettings.h"

namespace {

// Module tag passed to every trace and error call in this file, so its log lines can be told apart
// from those tagged "apps".
constexpr const char* kModule = "dsm";
// NotifyApp posts this empty message to the application's window when no callback is registered.
// The window's loop then runs, and the parked message can be fetched through
// DAT_EVENT/MSG_PROCESSEVENT.
constexpr UINT WM_NULL = 0x0000;
// Caption of the message boxes shown when the manager or its parts cannot be allocated.
const std::wstring kCaption = L"TWAIN Data Source Manager";

// The nesting-guard thresholds (protocol 2.1 and 2.2).
constexpr int kGuardProcessingAbove = 201;
// Forward compares the application's protocol value against both thresholds with a strict "greater
// than". The callback guard therefore covers a strictly smaller set of applications than the
// processing guard.
constexpr int kGuardCallbackAbove = 202;

// Copies a whole TW_IDENTITY into an untyped destination, which is usually application memory
// reached through pData; the destination must hold at least sizeof(TW_IDENTITY) bytes.
void CopyIdentity(void* to, const TW_IDENTITY& from) { std::memcpy(to, &from, sizeof from); }

// The manager object: the application table, the default source, the
// enumeration iterator and the log.
class CDsm {
public:
    // Construction cannot fail by itself. Create must be called and checked before the object is
    // used, which DSM_Entry does before publishing it in g_dsm.
    CDsm() = default;

    // Allocates the log without throwing and registers it globally before the application-table
    // check, so that later failures can be logged. On a table failure the global pointer is
    // cleared again and false makes DSM_Entry discard the object.
    bool Create() {
        m_log.reset(new (std::nothrow) CDsmLog);
        if (!m_log) {
            MessageBoxW(L"Failed to new CDsmLog!!!", kCaption, MB_OK);
            return false;
        }
        SetDsmLog(m_log.get());
        if (!m_apps.Valid()) {
            MessageBoxW(L"Failed to new CDsmApps!!!", kCaption, MB_OK);
            SetDsmLog(nullptr);
            return false;
        }
        DSM_TRACE(kModule, "%s", "************************************************");
        DSM_TRACE(kModule, "%s", "Archive Imaging Group");
        DSM_TRACE(kModule, "%s", "TWAIN 32 Source Manager (Image Acquisition Interface)");
        DSM_TRACE(kModule, "version: %s", "2, 4, 3, 0");
        return true;
    }

    // Clears the global log pointer in the destructor body, which runs before m_log's destructor
    // frees the log, so the global is unset by the time the log is freed.
    ~CDsm() { SetDsmLog(nullptr); }

    TW_UINT16 Dispatch(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                       TW_MEMREF pData);
    // DSM_Entry reads this after a successful MSG_CLOSEDSM to decide whether the manager itself
    // may be destroyed.
    int HighestAppState() const { return m_apps.HighestAppState(); }

private:
    bool LogCall(const TW_IDENTITY* origin, const TW_IDENTITY* dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                 TW_MEMREF pData);
    void LogResult(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData, TW_UINT16 rc);

    // Records the code against the given application and returns TWRC_FAILURE, so a handler can
    // end with a single `return Fail(...)`.
    TW_UINT16 Fail(const TW_IDENTITY* app, TW_UINT16 code) {
        m_apps.SetConditionCode(app, code);
        return TWRC_FAILURE;
    }
    // Used where the application/source pair failed CheckIds, so the code is stored manager-wide
    // rather than under an application identity.
    TW_UINT16 FailManagerWide(TW_UINT16 code) {
        m_apps.SetManagerConditionCode(code);
        return TWRC_FAILURE;
    }

    TW_UINT16 Forward(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                      TW_MEMREF pData);
    TW_UINT16 NotifyApp(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT16 MSG);
    TW_UINT16 ProcessEvent(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                           TW_MEMREF pData);
    TW_UINT16 StatusRequest(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT32 DG, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 TwunkRequest(pTW_IDENTITY app, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 CallbackRequest(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 EntryPointRequest(pTW_IDENTITY app, TW_UINT16 MSG, TW_MEMREF pData);

    // The checks a request about one source starts with: a null application,
    // one not in the table (`outOfRange` logged with its id, code
    // `outOfRangeCode`), one not in state 3 (`notOpen` logged when given)
    // and a null identity. TWRC_SUCCESS to go on, else the failure.
    struct SourceRequest {
        const char* outOfRange;
        TW_UINT16 outOfRangeCode;
        const char* notOpen;
        bool logNullIdentity;
    };
    TW_UINT16 CheckSourceRequest(pTW_IDENTITY app, pTW_IDENTITY identity, const SourceRequest& request);

    TW_UINT16 IdentityRequest(pTW_IDENTITY app, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 FindDefaultSource(pTW_IDENTITY app, pTW_IDENTITY identity);
    TW_UINT16 FindSourceByName(pTW_IDENTITY app, pTW_IDENTITY identity);
    TW_UINT16 StoreDefaultSource(pTW_IDENTITY app, pTW_IDENTITY identity);
    TW_UINT16 OpenSource(pTW_IDENTITY app, pTW_IDENTITY identity);
    TW_UINT16 CloseSource(pTW_IDENTITY app, pTW_IDENTITY identity);
    TW_UINT16 UserSelect(pTW_IDENTITY app, pTW_IDENTITY identity);

    // Unloads source `index` of the application outside the lock.
    void UnloadSource(const TW_IDENTITY* app, TW_UINT32 index) { m_apps.ReleaseSource(app, index); }

    // Table of applications, their states and condition codes, their loaded sources and the
    // per-source callback records; every lookup below is keyed by an application identity.
    CDsmApps m_apps;
    // Path of the stored default source as last read by FindDefaultSource; it is cleared at the
    // start of each such call. UserSelect compares it with each source's path to preselect a list
    // entry.
    std::string m_defaultPath;
    // One-based position of the MSG_GETFIRST/MSG_GETNEXT enumeration, with 0 meaning not started
    // or finished. A single member serves every application.
    int m_iterator = 0;
    std::unique_ptr<CDsmLog> m_log;
};

// The process-wide state: the manager (while one exists) and the lock that
// guards it. Each manager gets a new generation number, so code that ran a
// call out can tell whether the manager it started with still exists.
std::recursive_mutex g_lock;
// Null until a MSG_OPENDSM succeeds, and reset by DSM_Entry after a qualifying MSG_CLOSEDSM; every
// access happens under g_lock.
std::unique_ptr<CDsm> g_dsm;
// Incremented each time a manager is created and never reset, so two managers never share a
// number.
std::uint64_t g_generation = 0;

// The lock held by this thread's innermost DSM_Entry call.
thread_local std::unique_lock<std::recursive_mutex>* t_lock = nullptr;

// Checks the generation as well as the pointer, because a new manager can be allocated at a
// destroyed one's address. Example: manager at address X with generation 1 is destroyed during a
// call-out, a new one lands at X with generation 2; the pointers match, 1 != 2, so this returns
// false.
bool Alive(const CDsm* dsm, std::uint64_t generation) {
    return g_dsm.get() == dsm && g_generation == generation;
}

// Runs a source entry point with the lock released and turns any exception into threw = true, with
// rc left at TWRC_FAILURE. Callers pass a local copy of the stored application identity, so the
// source receives no pointer into the table while the table is unlocked.
TW_UINT16 CallSource(DSENTRYPROC entry, TW_IDENTITY& app, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                     TW_MEMREF pData, bool& threw) {
    TW_UINT16 rc = TWRC_FAILURE;
    threw = false;
    DsmCallOut([&] {
        try {
            rc = entry(&app, DG, DAT, MSG, pData);
        } catch (...) {
            threw = true;
        }
    });
    return rc;
}

}  // namespace

// Releases only the innermost DSM_Entry frame's hold on the recursive mutex. Levels held by outer
// DSM_Entry frames on the same thread stay held. On an exception the lock is taken back before
// rethrowing, so the owning unique_lock still owns it when it unwinds.
void DsmCallOut(const std::function<void()>& call) {
    std::unique_lock<std::recursive_mutex>* lock = t_lock;
    if (lock && lock->owns_lock()) {
        lock->unlock();
        try {
            call();
        } catch (...) {
            lock->lock();
            throw;
        }
        lock->lock();
    } else {
        // No DSM_Entry frame on this thread holds the lock, so there is nothing to release and the
        // call runs directly.
        call();
    }
}

// A null module is ignored. Closing a library can run code in it, so the close runs with the lock
// released; a non-zero result from DsmCloseLibrary is logged as an unload failure.
void DsmUnloadLibrary(void* module) {
    if (!module) return;
    int result = 0;
    DsmCallOut([&] { result = DsmCloseLibrary(module); });
    if (result != 0) DSM_ERROR("apps", "failed to unload datasource");
}

// Memory functions ------------------------------------------------------------

TW_HANDLE DSM_MemAllocate(TW_UINT32 size) {
    // A zero-byte request is refused with null instead of being passed to the allocator. The
    // caller sees null both here and when allocation fails.
    if (size == 0) {
        DSM_ERROR(kModule, "_bytes is zero...");
        return nullptr;
    }
    TW_HANDLE handle = TwainMemAllocate(size);
    if (!handle) {
        DSM_ERROR(kModule, "DSM_MemAllocate failed to allocate %ld bytes...", static_cast<long>(size));
    }
    return handle;
}

// Null handles are logged and ignored; none of the four memory functions take g_lock.
void DSM_MemFree(TW_HANDLE handle) {
    if (!handle) {
        DSM_ERROR(kModule, "ignoring attempt to free null handle...");
        return;
    }
    TwainMemFree(handle);
}

// A null handle yields a null pointer rather than a call into TwainMemLock.
TW_MEMREF DSM_MemLock(TW_HANDLE handle) {
    if (!handle) {
        DSM_ERROR(kModule, "attempting to lock null handle...");
        return nullptr;
    }
    return TwainMemLock(handle);
}

void DSM_MemUnlock(TW_HANDLE handle) {
    if (!handle) {
        DSM_ERROR(kModule, "attempting to unlock null handle...");
        return;
    }
    TwainMemUnlock(handle);
}

// DSM_Entry -------------------------------------------------------------------

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT,
                               TW_UINT16 MSG, TW_MEMREF pData) {
    // Rejected before taking the lock; with no origin there is no application to attach a
    // condition code to.
    if (!pOrigin) return TWRC_FAILURE;

    std::unique_lock<std::recursive_mutex> lock(g_lock);
    std::unique_lock<std::recursive_mutex>* outer = t_lock;
    // Publishes this frame's lock for DsmCallOut. Restore puts the outer frame's pointer back on
    // every return path, so a nested DSM_Entry made during a call-out leaves its caller's lock
    // visible again.
    t_lock = &lock;
    struct Restore {
        std::unique_lock<std::recursive_mutex>* outer;
        ~Restore() { t_lock = outer; }
    } restore{outer};

    if (!g_dsm) {
        // Only the open triplet creates a manager; g_dsm and the generation are set only after
        // Create succeeds.
        if (DG == DG_CONTROL && DAT == DAT_PARENT && MSG == MSG_OPENDSM) {
            std::unique_ptr<CDsm> dsm(new (std::nothrow) CDsm);
            if (!dsm || !dsm->Create()) {
                if (!dsm) MessageBoxW(L"Failed to new CDsm!!!", kCaption, MB_OK);
                return TWRC_FAILURE;
            }
            g_dsm = std::move(dsm);
            ++g_generation;
        } else {
            // Without a manager, a status query still succeeds and reports TWCC_BUMMER, so an
            // application can read a condition code after its open failed; every other triplet
            // fails.
            if (DG == DG_CONTROL && DAT == DAT_STATUS && (MSG == MSG_GET || MSG == MSG_CHECKSTATUS) && pData) {
                auto* status = static_cast<TW_STATUS*>(pData);
                status->ConditionCode = TWCC_BUMMER;
                status->Data = 0;
                return TWRC_SUCCESS;
            }
            return TWRC_FAILURE;
        }
    }

    CDsm* dsm = g_dsm.get();
    // Snapshot taken because Dispatch may release the lock, and another thread can destroy or
    // replace the manager while it is released.
    const std::uint64_t generation = g_generation;
    const TW_UINT16 rc = dsm->Dispatch(pOrigin, pDest, DG, DAT, MSG, pData);
    // The manager is destroyed only after a successful close, only if the manager that handled the
    // call still exists, and only if HighestAppState no longer reports 3 (the state
    // CheckSourceRequest requires for an open application).
    if (rc == TWRC_SUCCESS && DG == DG_CONTROL && DAT == DAT_PARENT && MSG == MSG_CLOSEDSM &&
        Alive(dsm, generation) && dsm->HighestAppState() != 3) {
        g_dsm.reset();
    }
    return rc;
}

// Dispatch --------------------------------------------------------------------

TW_UINT16 CDsm::Dispatch(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                         TW_MEMREF pData) {
    pTW_IDENTITY app = pOrigin;
    pTW_IDENTITY source = pDest;
    // For DAT_NULL and MSG_INVOKE_CALLBACK the caller is the source, so origin and destination are
    // swapped and every handler receives (application, source) in that order.
    if (DAT == DAT_NULL || ((DAT == DAT_CALLBACK || DAT == DAT_CALLBACK2) && MSG == MSG_INVOKE_CALLBACK)) {
        app = pDest;
        source = pOrigin;
    }

    // LogCall reports whether it wrote an entry and indented; that flag, together with the
    // generation, decides whether LogResult may run and undo the indent.
    const bool logged = LogCall(pOrigin, pDest, DG, DAT, MSG, pData);
    const std::uint64_t generation = g_generation;

    TW_UINT16 rc = TWRC_FAILURE;
    switch (DAT) {
    case DAT_NULL: rc = NotifyApp(app, source, MSG); break;
    case DAT_EVENT:
        rc = MSG == MSG_PROCESSEVENT ? ProcessEvent(app, source, DG, DAT, MSG, pData)
                                     : Forward(app, source, DG, DAT, MSG, pData);
        break;
    case DAT_IDENTITY:
        // An identity request naming a destination is forwarded to that source. Without one, or
        // for MSG_CLOSEDS, the manager handles it, so that closing goes through CloseSource and
        // unloads the source.
        if (pDest && MSG != MSG_CLOSEDS)
            rc = Forward(app, source, DG, DAT, MSG, pData);
        else
            rc = IdentityRequest(app, MSG, pData);
        break;
    case DAT_PARENT:
        if (!app) {
            DSM_ERROR(kModule, "_pAppId is null");
            rc = Fail(app, TWCC_BADVALUE);
        } else if (DG != DG_CONTROL) {
            // Opening and closing the manager are control triplets only: a
            // close in another group would dismiss the application and keep
            // the manager alive with nobody left to close it.
            DSM_ERROR(kModule, "protocol error");
            rc = Fail(app, TWCC_BADPROTOCOL);
        } else if (MSG == MSG_OPENDSM) {
            // Admitting and dismissing applications is left to the table; whether the manager
            // object is then destroyed is decided afterwards in DSM_Entry.
            rc = m_apps.AdmitApp(app, pData);
        } else if (MSG == MSG_CLOSEDSM) {
            rc = m_apps.DismissApp(app);
        } else {
            rc = Fail(app, TWCC_BADPROTOCOL);
        }
        break;
    case DAT_STATUS: rc = StatusRequest(app, source, DG, MSG, pData); break;
    case DAT_TWUNKIDENTITY: rc = TwunkRequest(app, MSG, pData); break;
    case DAT_CALLBACK:
    case DAT_CALLBACK2: rc = CallbackRequest(app, source, DAT, MSG, pData); break;
    case DAT_ENTRYPOINT: rc = EntryPointRequest(app, MSG, pData); break;
    // Every triplet not handled above goes to the source named by the destination.
    default: rc = Forward(app, source, DG, DAT, MSG, pData); break;
    }

    // Skipped when nothing was logged, so the indent stays balanced, and skipped when the manager
    // died during the call, since its members may no longer exist.
    if (logged && Alive(this, generation)) LogResult(DG, DAT, MSG, pData, rc);
    return rc;
}

bool CDsm::LogCall(const TW_IDENTITY* origin, const TW_IDENTITY* dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                   TW_MEMREF pData) {
    // DG_CONTROL/DAT_EVENT calls are neither logged nor followed by a result line, because false
    // also suppresses LogResult.
    if (!DsmLogEnabled()) return false;
    if (DG == DG_CONTROL && DAT == DAT_EVENT) return false;

    std::string capability;
    if (DG == DG_CONTROL && DAT == DAT_CAPABILITY && pData) {
        const auto* cap = static_cast<const TW_CAPABILITY*>(pData);
        capability = twainCapName(cap->Cap);
        // For MSG_SET the application supplies the container, so its type is appended to the
        // capability name; for gets it is known only afterwards and LogResult appends it.
        if (MSG == MSG_SET) capability += twainConTypeName(cap->ConType);
    }
    // Prints at most 32 characters of each product name; "DSM" stands in for a null identity.
    DSM_TRACE(kModule, "%.32s -> %.32s", origin ? origin->ProductName : "DSM", dest ? dest->ProductName : "DSM");
    if (!capability.empty())
        DSM_TRACE(kModule, "%s/%s/%s/%s", twainDgName(DG).c_str(), twainDatName(DAT).c_str(),
                  twainMsgName(MSG).c_str(), capability.c_str());
    else
        DSM_TRACE(kModule, "%s/%s/%s", twainDgName(DG).c_str(), twainDatName(DAT).c_str(), twainMsgName(MSG).c_str());
    // Matched by DsmLogIndent(-1) in LogResult, so nested calls made during this one are indented
    // under it.
    DsmLogIndent(1);
    return true;
}

void CDsm::LogResult(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData, TW_UINT16 rc) {
    std::string text = twainRcName(rc);
    // Details are added only for successful DG_CONTROL calls that have data.
    if (rc == TWRC_SUCCESS && DG == DG_CONTROL && pData) {
        if (DAT == DAT_CAPABILITY &&
            (MSG == MSG_GET || MSG == MSG_GETCURRENT || MSG == MSG_GETDEFAULT || MSG == MSG_RESET)) {
            text += twainConTypeName(static_cast<const TW_CAPABILITY*>(pData)->ConType);
        } else if (DAT == DAT_PENDINGXFERS) {
            const TW_UINT16 count = static_cast<const TW_PENDINGXFERS*>(pData)->Count;
            char piece[32];
            // TWAIN uses 0xFFFF to mean an unknown number of pending transfers, so it is printed
            // as -1; for example, Count 65535 gives " Count = -1" and Count 3 gives " Count = 3".
            std::snprintf(piece, sizeof piece, " Count = %d", count == 0xFFFF ? -1 : static_cast<int>(count));
            text += piece;
        } else if (DAT == DAT_STATUS) {
            text.append(" ").append(twainCcName(static_cast<const TW_STATUS*>(pData)->ConditionCode));
        }
    }
    text += "\n";
    // Outdented before printing, so the result line lines up with its call line.
    DsmLogIndent(-1);
    DSM_TRACE(kModule, "%s", text.c_str());
}

// Calls passed to a source ----------------------------------------------------

TW_UINT16 CDsm::Forward(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                        TW_MEMREF pData) {
    // The application must be in state 3 before anything reaches a source.
    if (m_apps.AppState(app) != 3) {
        DSM_ERROR(kModule, "DS is not open");
        return Fail(app, TWCC_SEQERROR);
    }
    // An identity that fails CheckIds cannot be trusted as a key, so the code is recorded
    // manager-wide.
    if (!m_apps.CheckIds(app, source)) {
        DSM_ERROR(kModule, "Bad TW_IDENTITY");
        return FailManagerWide(TWCC_BADPROTOCOL);
    }
    const TW_UINT32 sourceId = source->Id;
    // A null entry means the source is not loaded for this application.
    const DSENTRYPROC entry = m_apps.DsGetEntryProc(app, sourceId);
    if (!entry) {
        DSM_ERROR(kModule, "Unable to find driver, check your AppId and DsId values...");
        DSM_ERROR(kModule, "DS_Entry is null...%ld", static_cast<long>(app->Id));
        return Fail(app, TWCC_OPERATIONERROR);
    }

    // Copied while locked; the source receives this copy instead of a pointer into the table.
    TW_IDENTITY appIdentity = *m_apps.AppIdentity(app);
    const int protocol = DsmProtocolValue(appIdentity);
    // Detects re-entry: the source is still handling an earlier message for this application, or
    // the application is inside a callback from this source. Each check applies only above its
    // protocol threshold.
    const bool nested = (protocol > kGuardProcessingAbove && m_apps.DsIsProcessingMessage(app, sourceId)) ||
                        (protocol > kGuardCallbackAbove && m_apps.DsIsAppProcessingCallback(app, sourceId));
    if (nested) {
        // A nested MSG_PROCESSEVENT is answered as "not a source event" with TWMessage set to
        // MSG_NULL, so the application's loop handles the message itself instead of seeing an
        // error.
        if (DAT == DAT_EVENT && MSG == MSG_PROCESSEVENT) {
            DSM_ERROR(kModule, "Nested DAT_EVENT / MSG_PROCESSEVENT Ignored");
            if (pData) static_cast<TW_EVENT*>(pData)->TWMessage = MSG_NULL;
            return TWRC_NOTDSEVENT;
        }
        DSM_ERROR(kModule, "Nested calls back to the DS.  Returning Failure.");
        return Fail(app, TWCC_SEQERROR);
    }

    // The condition code after the call is keyed on this copy, taken before the lock is released,
    // rather than on the caller's `app` pointer.
    const TW_IDENTITY appKey = *app;
    const std::uint64_t generation = g_generation;
    bool threw = false;
    TW_UINT16 rc;
    {
        // Kept alive only for the duration of the call. The flag is false here and true for
        // application callbacks in NotifyApp, matching the two re-entry checks above.
        const DsmCallOnThread underWay(&m_apps, app->Id, sourceId, false);
        rc = CallSource(entry, appIdentity, DG, DAT, MSG, pData, threw);
    }
    // If the manager is gone, its members cannot be touched: the source's result is returned as
    // is, and an exception becomes a plain failure.
    if (!Alive(this, generation)) return threw ? TWRC_FAILURE : rc;
    if (threw) {
        DSM_ERROR(kModule, "Exception caught while DS was processing message.  Returning Failure.");
        return Fail(&appKey, TWCC_BUMMER);
    }
    return rc;
}

TW_UINT16 CDsm::ProcessEvent(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                             TW_MEMREF pData) {
    if (!m_apps.CheckIds(app, source)) {
        DSM_ERROR(kModule, "Bad TW_IDENTITY");
        return FailManagerWide(TWCC_BADPROTOCOL);
    }
    if (!pData) {
        DSM_ERROR(kModule, "Invalid data");
        return Fail(app, TWCC_BADVALUE);
    }
    // A notification parked by NotifyApp is delivered here without calling the source. For
    // example, MSG_XFERREADY parked earlier comes back as TWMessage = MSG_XFERREADY with
    // TWRC_DSEVENT, and the record is then emptied.
    if (m_apps.DsCallbackIsWaiting(app, source->Id)) {
        DsmSourceEntry* record = m_apps.DsCallbackGet(app, source->Id);
        static_cast<TW_EVENT*>(pData)->TWMessage = record->callbackMessage;
        if (const TW_IDENTITY* stored = m_apps.AppIdentity(app))
            DSM_TRACE(kModule, "%.32s retrieving DAT_EVENT / %s\n", stored->ProductName,
                      twainMsgName(record->callbackMessage).c_str());
        record->callbackMessage = MSG_NULL;
        record->waiting = false;
        return TWRC_DSEVENT;
    }
    // Nothing parked, so the event goes to the source, which decides whether the message is its
    // own.
    return Forward(app, source, DG, DAT, MSG, pData);
}

// Notifications from a source ---------------------------------------------------

TW_UINT16 CDsm::NotifyApp(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT16 MSG) {
    if (!m_apps.CheckIds(app, source)) {
        DSM_ERROR(kModule, "bad _pAppId or _pDsId...");
        return TWRC_FAILURE;
    }
    // Only these four notifications may pass from a source to an application; anything else is a
    // protocol error.
    if (MSG != MSG_XFERREADY && MSG != MSG_CLOSEDSREQ && MSG != MSG_CLOSEDSOK && MSG != MSG_DEVICEEVENT)
        return Fail(app, TWCC_BADPROTOCOL);

    const TW_UINT32 sourceId = source->Id;
    DsmSourceEntry* record = m_apps.DsCallbackGet(app, sourceId);
    TW_IDENTITY* stored = m_apps.AppIdentity(app);
    if (!record || !stored) return TWRC_FAILURE;

    if (record->callbackProc) {
        const auto callback = reinterpret_cast<TWAINCALLBACKPROC>(record->callbackProc);
        // Copies of both identities and the reference value are taken before the lock is released.
        // The callback receives the source as origin and the application as destination.
        TW_IDENTITY origin = record->identity;
        TW_IDENTITY destination = *stored;
        const auto refCon = reinterpret_cast<TW_MEMREF>(record->callbackRefCon);
        const TW_IDENTITY appKey = *app;
        const std::uint64_t generation = g_generation;
        TW_UINT16 rc = TWRC_FAILURE;
        bool threw = false;
        {
            const DsmCallOnThread underWay(&m_apps, app->Id, sourceId, true);
            DsmCallOut([&] {
                try {
                    rc = callback(&origin, &destination, DG_CONTROL, DAT_NULL, MSG, refCon);
                } catch (...) {
                    threw = true;
                }
            });
        }
        // Same rule as in Forward: after the manager is gone, only the raw result or a plain
        // failure is returned.
        if (!Alive(this, generation)) return threw ? TWRC_FAILURE : rc;
        if (threw) {
            DSM_ERROR(kModule, "Exception caught while App was processing message.  Returning Failure.");
            return Fail(&appKey, TWCC_BUMMER);
        }
        return rc;
    }

    // No callback: the message waits for the application's DAT_EVENT.
    if (record->waiting)
        DSM_ERROR(kModule, "%.32s NEVER retrieved DAT_EVENT / %s\n", stored->ProductName,
                  twainMsgName(record->callbackMessage).c_str());
    record->callbackMessage = MSG;
    record->waiting = true;
    // The window is optional; without one the message simply waits for the next MSG_PROCESSEVENT.
    if (TW_HANDLE window = m_apps.AppWindow(app)) {
        const HWND hwnd(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window)));
        if (!PostMessage(hwnd, WM_NULL, 0, 0)) DSM_ERROR(kModule, "PostMessage failed...");
    }
    return TWRC_SUCCESS;
}

// Requests the manager answers itself --------------------------------------------

TW_UINT16 CDsm::StatusRequest(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT32 DG, TW_UINT16 MSG,
                              TW_MEMREF pData) {
    // MSG_CHECKSTATUS is treated exactly like MSG_GET, both when forwarding and when answering.
    if (MSG == MSG_CHECKSTATUS) {
        DSM_TRACE(kModule, "MSG_CHECKSTATUS is Depreciated using MSG_GET");
        MSG = MSG_GET;
    }
    // A status request naming a loaded source of an application in state 3 is answered by that
    // source. Otherwise the manager reports the code recorded for the application.
    if (source && m_apps.AppState(app) == 3 && m_apps.CheckIds(app, source) &&
        m_apps.DsGetEntryProc(app, source->Id))
        return Forward(app, source, DG, DAT_STATUS, MSG, pData);
    if (MSG != MSG_GET) return Fail(app, TWCC_BADPROTOCOL);
    if (!pData) {
        DSM_ERROR(kModule, "Invalid data");
        return Fail(app, TWCC_BADVALUE);
    }
    auto* status = static_cast<TW_STATUS*>(pData);
    // Reports the code that Fail stored for this application; Data is always zero in the manager's
    // own answer.
    status->ConditionCode = m_apps.TakeConditionCode(app);
    status->Data = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 CDsm::TwunkRequest(pTW_IDENTITY app, TW_UINT16 MSG, TW_MEMREF pData) {
    if (!m_apps.FindApp(app)) {
        DSM_ERROR(kModule, "_pAppId is null");
        return Fail(app, TWCC_BADVALUE);
    }
    if (MSG != MSG_GET) {
        DSM_ERROR(kModule, "protocol error");
        return Fail(app, TWCC_BADPROTOCOL);
    }
    if (m_apps.AppState(app) != 3) return Fail(app, TWCC_SEQERROR);
    if (!pData) {
        DSM_ERROR(kModule, "_pTwunkId is null");
        return Fail(app, TWCC_BADVALUE);
    }
    auto* twunk = static_cast<TW_TWUNKIDENTITY*>(pData);
    // The identity inside the structure must belong to this application, and its path must be
    // known; both failures are recorded manager-wide.
    if (!m_apps.CheckIds(app, &twunk->identity)) return FailManagerWide(TWCC_BADVALUE);
    const std::string* path = m_apps.DsGetPath(app, twunk->identity.Id);
    if (!path) return FailManagerWide(TWCC_BADVALUE);
    // The path field holds 255 characters and the terminator.
    const std::size_t length = std::min(path->size(), sizeof twunk->dsPath - 1);
    std::memcpy(twunk->dsPath, path->data(), length);
    twunk->dsPath[length] = '\0';
    return TWRC_SUCCESS;
}

TW_UINT16 CDsm::CallbackRequest(pTW_IDENTITY app, pTW_IDENTITY source, TW_UINT16 DAT, TW_UINT16 MSG,
                                TW_MEMREF pData) {
    // Stores the procedure, reference value and message in the source's record and clears the
    // waiting flag. A message parked earlier is therefore no longer delivered through
    // MSG_PROCESSEVENT.
    if (MSG == MSG_REGISTER_CALLBACK) {
        if (!m_apps.CheckIds(app, source)) return FailManagerWide(TWCC_BADPROTOCOL);
        if (!pData) {
            DSM_ERROR(kModule, "Invalid data");
            return FailManagerWide(TWCC_BADVALUE);
        }
        DsmSourceEntry* record = m_apps.DsCallbackGet(app, source->Id);
        if (!record) return FailManagerWide(TWCC_BADPROTOCOL);
        // The two structures are read through their own types, even though the same three fields
        // are copied from each.
        if (DAT == DAT_CALLBACK2) {
            const auto* callback = static_cast<const TW_CALLBACK2*>(pData);
            record->callbackProc = callback->CallBackProc;
            record->callbackRefCon = callback->RefCon;
            record->callbackMessage = callback->Message;
        } else {
            const auto* callback = static_cast<const TW_CALLBACK*>(pData);
            record->callbackProc = callback->CallBackProc;
            record->callbackRefCon = callback->RefCon;
            record->callbackMessage = callback->Message;
        }
        record->waiting = false;
        return TWRC_SUCCESS;
    }
    // Dispatch already swapped the identities for this message, so the source's request goes
    // through NotifyApp like a DAT_NULL notification carrying the structure's message.
    if (MSG == MSG_INVOKE_CALLBACK) {
        DSM_TRACE(kModule, "MSG_INVOKE_CALLBACK is deprecated - use DAT_NULL");
        if (!m_apps.CheckIds(app, source)) return FailManagerWide(TWCC_BADPROTOCOL);
        if (!pData) {
            DSM_ERROR(kModule, "Invalid data");
            return FailManagerWide(TWCC_BADVALUE);
        }
        const TW_UINT16 message = DAT == DAT_CALLBACK2 ? static_cast<const TW_CALLBACK2*>(pData)->Message
                                                       : static_cast<const TW_CALLBACK*>(pData)->Message;
        return NotifyApp(app, source, message);
    }
    // Any other message on a callback triplet is a protocol error.
    return FailManagerWide(TWCC_BADPROTOCOL);
}

TW_UINT16 CDsm::EntryPointRequest(pTW_IDENTITY app, TW_UINT16 MSG, TW_MEMREF pData) {
    if (!app) {
        DSM_ERROR(kModule, "_pAppId is null");
        return Fail(app, TWCC_BADVALUE);
    }
    if (MSG != MSG_GET) {
        DSM_ERROR(kModule, "protocol error");
        return Fail(app, TWCC_BADPROTOCOL);
    }
    if (!pData) {
        DSM_ERROR(kModule, "_pEntrypoint is null");
        return Fail(app, TWCC_BADVALUE);
    }
    auto* entryPoint = static_cast<TW_ENTRYPOINT*>(pData);
    // A zero size gets its own message before the DF_APP2 check, because it usually means the
    // field was never filled in.
    if (entryPoint->Size == 0) {
        DSM_ERROR(kModule, "_pEntrypoint is zero, it needs to be set to the size of TW_ENTRYPOINT...");
        return Fail(app, TWCC_BADVALUE);
    }
    // Only applications that advertise DF_APP2 in SupportedGroups may request the entry points.
    if ((app->SupportedGroups & DF_APP2) == 0) {
        DSM_ERROR(kModule, "_pAppId->SupportedGroups must include the DF_APP2 flag to make this call...");
        return Fail(app, TWCC_BADPROTOCOL);
    }
    constexpr long kSize = static_cast<long>(sizeof(TW_ENTRYPOINT));
    // The size must equal sizeof(TW_ENTRYPOINT) exactly; smaller and larger values are rejected
    // with separate messages.
    if (entryPoint->Size < sizeof(TW_ENTRYPOINT)) {
        DSM_ERROR(kModule, "_pEntrypoint->Size minimum is %ld, we got %ld...", kSize,
                  static_cast<long>(entryPoint->Size));
        return Fail(app, TWCC_BADVALUE);
    }
    if (entryPoint->Size > sizeof(TW_ENTRYPOINT)) {
        DSM_ERROR(kModule, "_pEntrypoint->Size cannot be larger than %ld, we got %ld...", kSize,
                  static_cast<long>(entryPoint->Size));
        return Fail(app, TWCC_BADVALUE);
    }
    // The application receives this manager's own DSM_Entry and memory functions.
    entryPoint->DSM_Entry = DSM_Entry;
    entryPoint->DSM_MemAllocate = DSM_MemAllocate;
    entryPoint->DSM_MemFree = DSM_MemFree;
    entryPoint->DSM_MemLock = DSM_MemLock;
    entryPoint->DSM_MemUnlock = DSM_MemUnlock;
    return TWRC_SUCCESS;
}

// DAT_IDENTITY requests to the manager ------------------------------------------

TW_UINT16 CDsm::CheckSourceRequest(pTW_IDENTITY app, pTW_IDENTITY identity, const SourceRequest& request) {
    // The checks run in a fixed order and the first failure is returned, so a null application is
    // reported before an unknown one, before a wrong state and before a missing identity.
    if (!app) {
        DSM_ERROR(kModule, "_pAppId is null");
        return Fail(app, TWCC_BADVALUE);
    }
    if (!m_apps.FindApp(app)) {
        DSM_ERROR(kModule, request.outOfRange, static_cast<int>(app->Id));
        return Fail(app, request.outOfRangeCode);
    }
    if (m_apps.AppState(app) != 3) {
        if (request.notOpen) DSM_ERROR(kModule, "%s", request.notOpen);
        return Fail(app, TWCC_SEQERROR);
    }
    if (!identity) {
        if (request.logNullIdentity) DSM_ERROR(kModule, "_pDsId is null");
        return Fail(app, TWCC_BADDEST);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 CDsm::IdentityRequest(pTW_IDENTITY app, TW_UINT16 MSG, TW_MEMREF pData) {
    if (!m_apps.FindApp(app)) {
        DSM_ERROR(kModule, "_pAppId is null");
        return Fail(app, TWCC_BADVALUE);
    }
    // Every manager-handled identity request requires the application to be in state 3.
    if (m_apps.AppState(app) != 3) return Fail(app, TWCC_SEQERROR);
    auto* identity = static_cast<pTW_IDENTITY>(pData);
    switch (MSG) {
    case MSG_GETDEFAULT: return FindDefaultSource(app, identity);
    case MSG_GETFIRST: {
        if (!identity) {
            DSM_ERROR(kModule, "bad _pAppId or _pDsId...");
            return Fail(app, TWCC_BADVALUE);
        }
        // The iterator is reset even when the list is empty. With two sources: GETFIRST gives 1,
        // GETNEXT gives 2, the next GETNEXT reaches 3 > 2, resets to 0 and returns TWRC_ENDOFLIST;
        // a further GETNEXT then fails with TWCC_SEQERROR.
        m_iterator = 1;
        // Sources are numbered from 1, so the first identity is at index 1.
        if (m_apps.SourceCount(app) == 0) return TWRC_ENDOFLIST;
        CopyIdentity(identity, *m_apps.DsGetIdentity(app, 1));
        return TWRC_SUCCESS;
    }
    case MSG_GETNEXT: {
        if (!identity) return Fail(app, TWCC_BADDEST);
        if (m_iterator == 0) return Fail(app, TWCC_SEQERROR);
        ++m_iterator;
        if (m_iterator > m_apps.SourceCount(app)) {
            m_iterator = 0;
            return TWRC_ENDOFLIST;
        }
        CopyIdentity(identity, *m_apps.DsGetIdentity(app, static_cast<TW_UINT32>(m_iterator)));
        return TWRC_SUCCESS;
    }
    case MSG_SET: return StoreDefaultSource(app, identity);
    case MSG_OPENDS: return OpenSource(app, identity);
    case MSG_CLOSEDS: return CloseSource(app, identity);
    case MSG_USERSELECT: return UserSelect(app, identity);
    default: return Fail(app, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CDsm::FindDefaultSource(pTW_IDENTITY app, pTW_IDENTITY identity) {
    if (!m_apps.FindApp(app) || !identity) {
        DSM_ERROR(kModule, "bad _pAppId or _pDsId...");
        return Fail(app, TWCC_BADDEST);
    }
    const TW_UINT16 count = m_apps.SourceCount(app);
    // With no sources there is no default; this failure code is what OpenSource returns for an
    // unnamed, zero-Id request.
    if (count == 0) return Fail(app, TWCC_NODS);
    // A non-zero Id is only warned about; the identity is overwritten below either way.
    if (identity->Id != 0)
        DSM_ERROR(kModule,
                  "Please make sure your TW_IDENTITY.Id for your driver (the destination) is zeroed out before "
                  "making this call...");
    // The first source is the fallback, so success returns source 1 when no default is stored or
    // none matches. The stored path stays in m_defaultPath even when it matches no source.
    m_defaultPath.clear();
    CopyIdentity(identity, *m_apps.DsGetIdentity(app, 1));
    std::string stored;
    // Failing to read a stored default still counts as success with the first source.
    if (!DsmReadDefaultSource(stored)) return TWRC_SUCCESS;
    m_defaultPath = stored;
    for (TW_UINT32 index = 1; index <= count; ++index) {
        const std::string* path = m_apps.DsGetPath(app, index);
        if (path && *path == m_defaultPath) {
            CopyIdentity(identity, *m_apps.DsGetIdentity(app, index));
            break;
        }
    }
    return TWRC_SUCCESS;
}

// Sets no condition code; each caller decides what a failure means.
TW_UINT16 CDsm::FindSourceByName(pTW_IDENTITY app, pTW_IDENTITY identity) {
    if (!m_apps.FindApp(app) || !identity) {
        DSM_ERROR(kModule, "bad _pAppId or _pDsId...");
        return TWRC_FAILURE;
    }
    if (identity->ProductName[0] == '\0') return TWRC_FAILURE;
    const TW_UINT16 count = m_apps.SourceCount(app);
    for (TW_UINT32 index = 1; index <= count; ++index) {
        const TW_IDENTITY* candidate = m_apps.DsGetIdentity(app, index);
        // Compares at most sizeof(TW_STR32) characters, and the first source with a matching name
        // wins.
        if (candidate && std::strncmp(candidate->ProductName, identity->ProductName, sizeof(TW_STR32)) == 0) {
            CopyIdentity(identity, *candidate);
            return TWRC_SUCCESS;
        }
    }
    return TWRC_FAILURE;
}

TW_UINT16 CDsm::StoreDefaultSource(pTW_IDENTITY app, pTW_IDENTITY identity) {
    if (const TW_UINT16 rc = CheckSourceRequest(app, identity, {"_pAppId.Id is out of range...%d", TWCC_BADVALUE,
                                                                nullptr, true});
        rc != TWRC_SUCCESS)
        return rc;
    // Accepts Ids from 1 to kDsmMaxSources - 1; the source must also be within the application's
    // count and have a non-empty path.
    if (identity->Id < 1 || identity->Id >= static_cast<TW_UINT32>(kDsmMaxSources)) {
        DSM_ERROR(kModule, "Id is out of range 0 - 49...");
        return Fail(app, TWCC_BADVALUE);
    }
    const std::string* path = m_apps.DsGetPath(app, identity->Id);
    if (identity->Id > m_apps.SourceCount(app) || !path || path->empty()) {
        DSM_ERROR(kModule, "DS is not valid");
        return Fail(app, TWCC_BADVALUE);
    }
    // The default is saved as the source's path, not its name; FindDefaultSource and UserSelect
    // match paths against it.
    if (!DsmWriteDefaultSource(*path)) {
        DSM_ERROR(kModule, "Failed to save default DS to registry");
        return Fail(app, TWCC_BUMMER);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 CDsm::OpenSource(pTW_IDENTITY app, pTW_IDENTITY identity) {
    if (const TW_UINT16 rc = CheckSourceRequest(app, identity, {"id is out of range...%d", TWCC_MAXCONNECTIONS,
                                                                "DSM must be open before opening DS", true});
        rc != TWRC_SUCCESS)
        return rc;
    // Id 0 means "resolve first": by product name when one is given, otherwise the default or
    // first source. A failed default lookup keeps the code FindDefaultSource already recorded.
    if (identity->Id == 0) {
        if (identity->ProductName[0] != '\0') {
            if (FindSourceByName(app, identity) != TWRC_SUCCESS) return Fail(app, TWCC_NODS);
        } else {
            const TW_UINT16 rc = FindDefaultSource(app, identity);
            if (rc != TWRC_SUCCESS) return rc;
        }
    }
    const TW_UINT32 index = identity->Id;
    // A source that already has an entry point is open; loading it again would unload it under its
    // current session.
    if (index < static_cast<TW_UINT32>(kDsmMaxSources) && index <= m_apps.SourceCount(app) &&
        m_apps.DsGetEntryProc(app, index)) {
        // Opening it again would unload the source under the open session.
        DSM_ERROR(kModule, "DS is already open");
        return Fail(app, TWCC_SEQERROR);
    }

    const TW_UINT16 loaded = m_apps.LoadDS(app, index);
    if (loaded != TWRC_SUCCESS) return Fail(app, TWCC_NODS);
    DSENTRYPROC entry = m_apps.DsGetEntryProc(app, index);
    // After a successful load without an entry point, the load's result is returned and no open is
    // sent.
    if (!entry) return loaded;

    // Copies taken while locked; the source may run arbitrary code through up to three call-outs
    // below.
    const TW_IDENTITY appKey = *app;
    const std::uint64_t generation = g_generation;
    TW_IDENTITY appIdentity = *m_apps.AppIdentity(app);
    const TW_IDENTITY sourceIdentity = *m_apps.DsGetIdentity(app, index);
    bool threw = false;

    // Sources advertising DF_DS2 first receive the manager's entry points through
    // DAT_ENTRYPOINT/MSG_SET. A refusal or exception unloads the source and records
    // TWCC_OPERATIONERROR.
    if (sourceIdentity.SupportedGroups & DF_DS2) {
        TW_ENTRYPOINT entryPoint{};
        entryPoint.Size = sizeof entryPoint;
        entryPoint.DSM_Entry = DSM_Entry;
        entryPoint.DSM_MemAllocate = DSM_MemAllocate;
        entryPoint.DSM_MemFree = DSM_MemFree;
        entryPoint.DSM_MemLock = DSM_MemLock;
        entryPoint.DSM_MemUnlock = DSM_MemUnlock;
        const TW_UINT16 rc = CallSource(entry, appIdentity, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entryPoint, threw);
        if (!Alive(this, generation)) return TWRC_FAILURE;
        if (rc != TWRC_SUCCESS || threw) {
            DSM_ERROR(kModule, "DAT_ENTRYPOINT failed...");
            m_apps.SetConditionCode(&appKey, TWCC_OPERATIONERROR);
            UnloadSource(&appKey, index);
            return TWRC_FAILURE;
        }
    }

    const TW_UINT16 rc = CallSource(entry, appIdentity, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, identity, threw);
    if (!Alive(this, generation)) return threw ? TWRC_FAILURE : rc;
    // A successful open leaves the source loaded, with its entry point recorded in the table.
    if (rc == TWRC_SUCCESS && !threw) return TWRC_SUCCESS;

    DSM_ERROR(kModule, "MSG_OPENDS failed...");
    TW_STATUS status{};
    bool statusThrew = false;
    // On failure the source is asked for its own status while it is still loaded, and that code is
    // recorded. TWCC_NODS is used if the status query itself fails.
    const TW_UINT16 statusRc = CallSource(entry, appIdentity, DG_CONTROL, DAT_STATUS, MSG_GET, &status, statusThrew);
    if (!Alive(this, generation)) return TWRC_FAILURE;
    m_apps.SetConditionCode(&appKey,
                            statusRc == TWRC_SUCCESS && !statusThrew ? status.ConditionCode : TWCC_NODS);
    UnloadSource(&appKey, index);
    return TWRC_FAILURE;
}

TW_UINT16 CDsm::CloseSource(pTW_IDENTITY app, pTW_IDENTITY identity) {
    if (const TW_UINT16 rc =
            CheckSourceRequest(app, identity, {"id out of range...%d", TWCC_BADVALUE, nullptr, true});
        rc != TWRC_SUCCESS)
        return rc;
    const TW_UINT32 index = identity->Id;
    // An Id out of range, or a source that is not loaded, counts as already closed and succeeds.
    if (index >= static_cast<TW_UINT32>(kDsmMaxSources) || index > m_apps.SourceCount(app)) return TWRC_SUCCESS;
    const DSENTRYPROC entry = m_apps.DsGetEntryProc(app, index);
    if (!entry) return TWRC_SUCCESS;

    const TW_IDENTITY appKey = *app;
    const std::uint64_t generation = g_generation;
    TW_IDENTITY appIdentity = *m_apps.AppIdentity(app);
    bool threw = false;
    const TW_UINT16 rc = CallSource(entry, appIdentity, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, identity, threw);
    if (!Alive(this, generation)) return threw ? TWRC_FAILURE : rc;
    // A source that refuses to close stays loaded, and the application gets TWCC_OPERATIONERROR.
    if (rc != TWRC_SUCCESS || threw) return Fail(&appKey, TWCC_OPERATIONERROR);

    // The source is gone: its callback and any parked message go with it.
    if (m_apps.FindApp(&appKey)) {
        if (DsmSourceEntry* record = m_apps.DsCallbackGet(&appKey, index)) {
            record->callbackProc = nullptr;
            record->callbackRefCon = 0;
            record->callbackMessage = MSG_NULL;
            record->waiting = false;
        }
        UnloadSource(&appKey, index);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 CDsm::UserSelect(pTW_IDENTITY app, pTW_IDENTITY identity) {
    if (const TW_UINT16 rc =
            CheckSourceRequest(app, identity, {"_pAppId.Id is out of range", TWCC_BADVALUE, nullptr, false});
        rc != TWRC_SUCCESS)
        return rc;

    // The Id is cleared so FindDefaultSource does not warn. Its result, TWCC_NODS failure when
    // there are no sources, is what a successful selection returns at the end.
    identity->Id = 0;
    if (identity->ProductName[0] != '\0') FindSourceByName(app, identity);
    const TW_UINT16 found = FindDefaultSource(app, identity);

    DsmSelectRequest request;
    request.window = m_apps.AppWindow(app);
    // Dialog texts follow the language in the application's stored identity.
    request.texts = &DsmSelectTextFor(m_apps.AppIdentity(app)->Version.Language);
    const TW_UINT16 count = m_apps.SourceCount(app);
    // The list stops at the first source without a product name. The entry whose path equals
    // m_defaultPath is preselected by its position in the list.
    for (TW_UINT32 index = 1; index <= count; ++index) {
        const TW_IDENTITY* source = m_apps.DsGetIdentity(app, index);
        if (!source || source->ProductName[0] == '\0') break;
        if (!m_defaultPath.empty() && *m_apps.DsGetPath(app, index) == m_defaultPath)
            request.selected = static_cast<int>(request.sources.size());
        request.sources.emplace_back(std::string(source->ProductName, strnlen(source->ProductName, 34)), index);
    }

    const DsmSelectChooser chooser = DsmGetSelectChooser();
    const TW_IDENTITY appKey = *app;
    const std::uint64_t generation = g_generation;
    int result = -1;
    TW_UINT32 chosen = 0;
    // The chooser runs with the lock released. With no chooser, result stays -1 and the
    // dialog-failure branch is taken.
    if (chooser) DsmCallOut([&] { result = chooser(request, chosen); });
    if (!Alive(this, generation)) return TWRC_FAILURE;

    // A chooser result of 2 is a cancel and 1 a choice; any other value counts as a dialog failure
    // with TWCC_BUMMER.
    if (result == 2) return TWRC_CANCEL;
    if (result != 1) {
        MessageBoxW(L"Dialog failed!", L"Error", MB_OK);
        return Fail(&appKey, TWCC_BUMMER);
    }
    if (chosen == 0) {
        DSM_ERROR(kModule, "We came out of the Select Dialog with a null...");
        return Fail(&appKey, TWCC_OPERATIONERROR);
    }
    // The chosen Id must be below kDsmMaxSources and within the application's current source
    // count, which may have changed while the dialog was open.
    if (chosen >= static_cast<TW_UINT32>(kDsmMaxSources) || chosen > m_apps.SourceCount(&appKey)) {
        DSM_ERROR(kModule, "Id is out of range 0 - 49...");
        return Fail(&appKey, TWCC_BUMMER);
    }
    CopyIdentity(identity, *m_apps.DsGetIdentity(&appKey, chosen));
    // The choice becomes the new stored default. A failed write only records TWCC_BUMMER, and the
    // call still returns `found`.
    if (!DsmWriteDefaultSource(*m_apps.DsGetPath(&appKey, chosen))) {
        DSM_ERROR(kModule, "Failed to save default DS to registry");
        m_apps.SetConditionCode(&appKey, TWCC_BUMMER);
    }
    return found;
}
