/*
 * Answers grid visits and writes them in batches. A visit is answered from the device's pending
 * row (queued or being written), then from the ids remembered after recent writes, then from a
 * store read. The visit is then merged into one queued row per device. A writer thread drains the
 * queue every interval, or sooner at flushAt devices. writeQueued swaps the queue into writing_
 * under writeMutex_, writes outside the lock, and bumps written_ so that readers can tell their
 * store read may be stale. stop() joins the writer, switches visits to direct writes, then drains
 * what is left.
 */
#include "GridVisits.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace promo {

GridVisits::GridVisits(Store& store, Limits limits, Log log)
    : store_(store), limits_(limits), log_(std::move(log)) {
    // A cap of zero would never let a new device past the room_ wait, so it is raised to one.
    if (limits_.maxQueued == 0) limits_.maxQueued = 1;
    // Ids are remembered only when no other process writes devices to the store, since another
    // writer would make the remembered list stale.
    remember_ = !store_.shared();
    // With an interval of zero no thread starts and queueing_ stays false, so every visit takes
    // the direct store path.
    if (limits_.interval.count() > 0) {
        queueing_ = true;
        thread_ = std::thread([this] { writer(); });
    }
}

GridVisits::~GridVisits() {
    stop();
}

const GridVisitRow* GridVisits::pendingLocked(const std::string& did) const {
    if (auto it = queued_.find(did); it != queued_.end()) return &it->second;
    if (auto it = writing_.find(did); it != writing_.end()) return &it->second;
    return nullptr;
}

const std::vector<std::string>* GridVisits::rememberedLocked(const std::string& did) const {
    if (auto it = remembered_.find(did); it != remembered_.end()) return &it->second;
    if (auto it = rememberedBefore_.find(did); it != rememberedBefore_.end()) return &it->second;
    return nullptr;
}

void GridVisits::rememberLocked(GridVisitRow&& row) {
    // A rough size: 96 per entry plus the did, and 32 plus the length for each id. A 16-char did
    // with two 20-char ids counts 96+16+2*(32+20) = 216.
    std::size_t bytes = 96 + row.latest.did.size();
    for (auto& id : row.latest.installed) bytes += 32 + id.size();
    remembered_[row.latest.did] = std::move(row.latest.installed);
    rememberedBytes_ += bytes;
    // Past the budget the newer generation becomes the older one and the previous older one is
    // dropped. Lookups check both, so a device written within the last one or two generations is
    // still found.
    if (rememberedBytes_ > kRememberedBytes) {
        rememberedBefore_.swap(remembered_);
        remembered_.clear();
        rememberedBytes_ = 0;
    }
}

DeviceState GridVisits::visit(const DeviceVisit& v, const std::string& subscriberToken) {
    std::unique_lock lock(mutex_);
    if (!queueing_) {
        lock.unlock();
        return store_.recordGridVisit(v, subscriberToken);
    }
    // What the device left: its pending row, else what the store holds. A row written between
    // reading the store and looking again makes the read stale: read again.
    std::vector<std::string> before;
    bool known = false, subscribed = false;
    for (;;) {
        const GridVisitRow* row = pendingLocked(v.did);
        // The order is the pending row first, then the remembered ids, else nullptr, which falls
        // through to a full store read.
        const std::vector<std::string>* remembered = row         ? &row->latest.installed
                                                     : remember_ ? rememberedLocked(v.did)
                                                                 : nullptr;
        if (remembered) {
            before = *remembered;
            known = true;
            lock.unlock();
            // The subscription is not kept in any row, so it is still read from the store, outside
            // the lock.
            subscribed = store_.readDevice(v.did, subscriberToken, false).subscribed;
            lock.lock();
            break;
        }
        // If a batch finishes or a row for this device appears while the store is read unlocked,
        // the read may predate that write, so the loop starts over.
        const std::uint64_t written = written_;
        lock.unlock();
        StoredDevice stored = store_.readDevice(v.did, subscriberToken, true);
        lock.lock();
        if (pendingLocked(v.did) || written != written_) continue;
        known = stored.known;
        subscribed = stored.subscribed;
        before = splitIds(stored.installed);
        break;
    }

    // This visit's ids first, then the ones kept before, each once, at most kMaxInstalledKept.
    DeviceState state;
    state.firstVisit = !known;
    state.subscribed = subscribed;
    KeptInstalledIds keep(state.installed);
    keep.add(v.installed);
    keep.add(before);
    std::vector<std::string>& kept = keep.ids();

    // Queue it; a new device waits while the queue is full (the writer is emptying it).
    if (queued_.size() >= limits_.maxQueued) wake_.notify_one();
    room_.wait(lock, [&] {
        // An already queued device passes even when the queue is full, because it merges into its
        // existing row and does not add one.
        return !queueing_ || queued_.size() < limits_.maxQueued || queued_.count(v.did);
    });
    GridVisitRow row;
    row.latest = v;
    row.latest.installed = std::move(kept);
    row.firstSeen = v.now;
    row.visits = 1;
    row.usageSeconds = v.usageSeconds;
    if (!queueing_) {
        // Stopped meanwhile: written now (the list computed above is the one to keep).
        lock.unlock();
        try {
            store_.recordGridVisits({row});
        } catch (const std::runtime_error& e) {
            state.notStored = e.what();
        }
        return state;
    }
    // A repeat visit keeps the first row's firstSeen. It adds the counts, so usages of 30 and 45
    // give visits 2 and usageSeconds 75, and it takes the latest fields and list.
    auto [it, added] = queued_.try_emplace(v.did, std::move(row));
    if (!added) {
        GridVisitRow& r = it->second;
        r.visits += 1;
        r.usageSeconds += v.usageSeconds;
        r.latest = std::move(row.latest);
    }
    if (queued_.size() >= limits_.flushAt) wake_.notify_one();
    return state;
}

void GridVisits::writeQueued() {
    // The writer thread, flush() and stop() all come through here. The lock keeps writing_ to a
    // single batch.
    std::lock_guard writing(writeMutex_);
    std::vector<GridVisitRow> rows;
    {
        std::lock_guard lock(mutex_);
        if (queued_.empty()) return;
        // writing_ is empty here, because it is cleared at the end of the previous write under the
        // same writeMutex_.
        writing_.swap(queued_);
    }
    // The queue is empty now, so new devices blocked in visit() may proceed.
    room_.notify_all();
    // writing_ changes only here (one writer at a time): it is read without the lock, as
    // visits read it beside.
    rows.reserve(writing_.size());
    // Rows are copied, because visits still read writing_ through pendingLocked until it is
    // cleared below.
    for (auto& [did, row] : writing_) rows.push_back(row);
    std::string error;
    try {
        store_.recordGridVisits(rows);
    } catch (const std::exception& e) {
        error = e.what();
    }
    {
        std::lock_guard lock(mutex_);
        // Ids are remembered only after a successful write. After a failure the next visit reads
        // the store again.
        if (remember_ && error.empty())
            for (auto& row : rows) rememberLocked(std::move(row));
        writing_.clear();
        ++written_;
    }
    if (!error.empty() && log_)
        log_(std::to_string(rows.size()) + " devices' grid visits were not stored: " + error);
}

void GridVisits::writer() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, limits_.interval, [this] {
            // Taking the smaller of the two limits matters when flushAt exceeds maxQueued, since
            // the queue could then never reach flushAt.
            return stopping_ || queued_.size() >= std::min(limits_.flushAt, limits_.maxQueued);
        });
        if (stopping_) break;
        lock.unlock();
        writeQueued();
        lock.lock();
    }
}

void GridVisits::flush() {
    writeQueued();
}

void GridVisits::stop() {
    {
        std::lock_guard lock(mutex_);
        // Returns when there is no queue, including a second stop() call.
        if (!queueing_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    // The writer is joined before queueing_ is cleared, so no batch is still in flight when visits
    // switch to direct writes.
    if (thread_.joinable()) thread_.join();
    {
        // From here on visits are written at once; those queued are written below.
        std::lock_guard lock(mutex_);
        queueing_ = false;
    }
    // Visits waiting for room see queueing_ false and write their own row directly.
    room_.notify_all();
    writeQueued();
}

std::size_t GridVisits::queued() {
    std::lock_guard lock(mutex_);
    return queued_.size();
}

}  // namespace promo
