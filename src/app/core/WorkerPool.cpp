/*
 * Runs a run's files on worker threads that share one mutex-guarded item list with the host. Start
 * fills items_ from the host's queue and spawns batch or auto workers. Each worker takes the
 * lowest pending index under the lock, notes its rounds, and hands the item with a fresh processor
 * to the host's per-file road. It then blocks in WaitForItem until a done mark raises rounds, the
 * list shrinks below the index, or Abandon fires. Every state change notifies changed_, the one
 * condition variable that waiting and idle workers sleep on; done_ tracks the number of done items
 * so CountDone and AllDone need no scan.
 */
#include "app/core/WorkerPool.h"

#include <algorithm>
#include <chrono>

#include "platform/core/System.h"

CWorkerPool::CWorkerPool(IWorkerHost& host) : host_(host) {}

// Abandon comes first so workers blocked in WaitForItem or idling for new items wake and leave
// before the join waits on them.
CWorkerPool::~CWorkerPool() {
    Abandon();
    JoinThreads();
}

void CWorkerPool::Start(int requested) {
    // E.g. 8 requested on 4 processors gives 4; 0 or a negative request gives 1.
    const int count = std::max(1, std::min(requested, GetProcessorCount()));
    // The previous run's threads are joined before items_ and the counters are reset.
    JoinThreads();
    ended_ = 0;
    // With no window no thread starts, and threadCount_ and live_ keep their earlier values.
    if (!host_.WindowAlive()) return;
    std::vector<std::wstring> paths = host_.QueuedPaths();
    {
        std::lock_guard lock(lock_);
        items_.clear();
        items_.reserve(paths.size());
        for (auto& p : paths) items_.push_back(WorkItem{std::move(p), WorkItem::kPending});
        done_ = 0;
        abandoned_ = false;
    }
    const bool autoMode = host_.AutoMode() != 0;
    // Only a batch run takes file after file at full speed; auto-mode
    // workers may wait for new files for hours, holding nothing meanwhile.
    if (!autoMode) {
        std::lock_guard lock(lock_);
        // Created only when none is held; StopKeepingFreed drops it when a worker finds the queue
        // empty or when the threads are joined.
        if (!keepFreed_) keepFreed_ = std::make_unique<freedmem::KeepWhileAlive>();
    }
    threadCount_ = count;
    live_ = count;
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (autoMode)
            threads_.emplace_back(&CWorkerPool::AutoWorker, this);
        else
            threads_.emplace_back(&CWorkerPool::BatchWorker, this);
    }
}

int CWorkerPool::CountDone() const {
    std::lock_guard lock(lock_);
    return done_;
}

bool CWorkerPool::AllDone() const {
    std::lock_guard lock(lock_);
    return done_ == static_cast<int>(items_.size());
}

void CWorkerPool::SetDoneLocked(WorkItem& item) {
    // Already done: neither rounds nor done_ move, so a second mark counts nothing and releases no
    // waiter.
    if (item.state == WorkItem::kDone) return;
    item.state = WorkItem::kDone;
    // Raising rounds is what releases the worker waiting in WaitForItem for this item.
    ++item.rounds;
    ++done_;
}

void CWorkerPool::MarkDone(const std::wstring& path) {
    {
        std::lock_guard lock(lock_);
        auto it = std::find_if(items_.begin(), items_.end(), [&](const WorkItem& w) { return w.path == path; });
        if (it == items_.end()) return;
        SetDoneLocked(*it);
    }
    changed_.notify_all();
}

bool CWorkerPool::MarkDoneAt(int index) {
    {
        std::lock_guard lock(lock_);
        if (index < 0 || index >= static_cast<int>(items_.size())) return false;
        SetDoneLocked(items_[static_cast<std::size_t>(index)]);
    }
    changed_.notify_all();
    return true;
}

void CWorkerPool::AppendItems(std::vector<WorkItem> items) {
    if (items.empty()) return;
    {
        std::lock_guard lock(lock_);
        for (auto& w : items) {
            // Items that arrive already done are counted, so AllDone stays in step with items_.
            if (w.state == WorkItem::kDone) ++done_;
            items_.push_back(std::move(w));
        }
    }
    changed_.notify_all();
}

bool CWorkerPool::Requeue(const std::wstring& path) {
    {
        std::lock_guard lock(lock_);
        WorkItem* last = nullptr;
        // Every item with the path is checked: one that is pending or taken refuses the whole
        // call; otherwise only the last match reopens and done_ drops by one.
        for (WorkItem& w : items_) {
            if (w.path != path) continue;
            if (w.state != WorkItem::kDone) return false;
            last = &w;
        }
        if (!last) return false;
        last->state = WorkItem::kPending;
        --done_;
    }
    changed_.notify_all();
    return true;
}

bool CWorkerPool::HasItem(const std::wstring& path) const {
    std::lock_guard lock(lock_);
    for (const WorkItem& w : items_)
        if (w.path == path) return true;
    return false;
}

void CWorkerPool::DropPending() {
    {
        std::lock_guard lock(lock_);
        // Workers take the lowest pending index, so the pending items are the
        // end of the list (but for items taken up again); items before them
        // keep their indices.
        while (!items_.empty() && items_.back().state == WorkItem::kPending) items_.pop_back();
        // Pending items left among done or taken ones cannot be removed without shifting indices,
        // so they are closed as done, which also raises their rounds.
        for (WorkItem& w : items_)
            if (w.state == WorkItem::kPending) SetDoneLocked(w);
    }
    changed_.notify_all();
}

std::vector<WorkItem> CWorkerPool::Items() const {
    std::lock_guard lock(lock_);
    return items_;
}

std::size_t CWorkerPool::ItemCount() const {
    std::lock_guard lock(lock_);
    return items_.size();
}

std::wstring CWorkerPool::ItemPath(int index) const {
    std::lock_guard lock(lock_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return {};
    return items_[static_cast<std::size_t>(index)].path;
}

void CWorkerPool::Wake() {
    { std::lock_guard lock(lock_); }
    changed_.notify_all();
}

void CWorkerPool::Abandon() {
    {
        std::lock_guard lock(lock_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

void CWorkerPool::JoinThreads() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    StopKeepingFreed();
}

void CWorkerPool::StopKeepingFreed() {
    std::unique_ptr<freedmem::KeepWhileAlive> keeper;
    {
        std::lock_guard lock(lock_);
        keeper = std::move(keepFreed_);
    }
    // Given back outside the lock: the other workers go on meanwhile.
    keeper.reset();
}

int CWorkerPool::TakePendingLocked(bool autoWorker) {
    // Checked on every take, so Abandon or a closing program stops both kinds of worker at their
    // next item.
    if (abandoned_ || host_.StopTaking()) return -1;
    // An auto worker stops taking once auto mode is off, even with items still pending.
    if (autoWorker && host_.AutoMode() == 0) return -1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].state == WorkItem::kPending) {
            items_[i].state = WorkItem::kTaken;
            return static_cast<int>(i);
        }
    }
    return -1;
}

unsigned CWorkerPool::RoundsLocked(int index) const {
    // The -1 of a failed take maps to 0, so callers read rounds without checking first.
    if (index < 0 || index >= static_cast<int>(items_.size())) return 0;
    return items_[static_cast<std::size_t>(index)].rounds;
}

void CWorkerPool::WaitForItem(int index, unsigned rounds) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] {
        // An index past the end covers a list that has shrunk; the predicate is rechecked on every
        // wake, spurious ones included.
        return abandoned_ || index >= static_cast<int>(items_.size()) ||
               items_[static_cast<std::size_t>(index)].rounds > rounds;
    });
}

RunProcessorPtr CWorkerPool::NewProcessor() {
    RunProcessorPtr p = host_.CreateProcessor();
    // runType is read at creation, so a change reaches only processors made afterwards.
    if (p) p->SetRun(runType.load(), lowClip, highClip);
    return p;
}

void CWorkerPool::ThreadExit() {
    {
        std::lock_guard lock(lock_);
        --live_;
    }
    changed_.notify_all();
    // Called after the lock is released and the notify sent.
    host_.WorkerExited();
}

int CWorkerPool::BatchWorker(CWorkerPool* pool) {
    if (!pool->host_.WindowAlive()) {
        pool->ThreadExit();
        return 0;
    }
    for (;;) {
        int index;
        unsigned rounds;
        {
            std::lock_guard lock(pool->lock_);
            index = pool->TakePendingLocked(false);
            rounds = pool->RoundsLocked(index);
        }
        if (index < 0) {
            // Nothing left to take: no worker of this run needs its freed
            // memory again; from here on it goes back as it is freed.
            pool->StopKeepingFreed();
            // This thread's own heap goes back too before it leaves.
            freedmem::GiveBackThisThreadsHeap();
            break;
        }
        RunProcessorPtr processor = pool->NewProcessor();
        pool->host_.ProcessQueuedFile(index, std::move(processor));
        // Blocks until the item's rounds pass the value read at take time, so each worker has at
        // most one file in flight.
        pool->WaitForItem(index, rounds);
    }
    pool->ThreadExit();
    return 0;
}

int CWorkerPool::AutoWorker(CWorkerPool* pool) {
    if (!pool->host_.WindowAlive()) {
        pool->ThreadExit();
        return 0;
    }
    // AutoMode is read at each turn without the pool lock; dropping it to 0 ends the loop after
    // the current file.
    while (pool->host_.AutoMode() != 0) {
        int index;
        unsigned rounds;
        std::wstring path;
        {
            std::unique_lock lock(pool->lock_);
            index = pool->TakePendingLocked(true);
            rounds = pool->RoundsLocked(index);
            if (index < 0) {
                // Only an abandon or a closing program makes the worker leave; an empty queue in
                // auto mode means waiting.
                if (pool->abandoned_ || pool->host_.StopTaking()) break;
                // Nothing pending: look again in 100 ms, or as soon as items
                // arrive or the run is stopped.
                pool->changed_.wait_for(lock, std::chrono::milliseconds(100));
                continue;
            }
            // The path is copied under the lock, since AppendItems may reallocate items_ once the
            // lock is dropped.
            path = pool->items_[static_cast<std::size_t>(index)].path;
        }
        RunProcessorPtr processor = pool->NewProcessor();
        pool->host_.ProcessAutoFile(index, path, std::move(processor));
        pool->WaitForItem(index, rounds);
    }
    // The worker whose increment reaches the started count reports the end: with 4 workers, the
    // fourth to finish calls WorkersEnded.
    if (pool->ended_.fetch_add(1) + 1 >= pool->threadCount_.load()) pool->host_.WorkersEnded();
    pool->ThreadExit();
    return 0;
}
