#pragma once
// Grid visits written in groups: the grid is the busiest request and a visit is bookkeeping (the
// device's last fields, its installed apps, its visit count and usage), so the request does not
// wait for a write of its own. A visit is answered from the device's queued visit when it has
// one (else from the store, read only) and queued, one row per device: a device's repeated
// visits coalesce into one row holding the latest list and fields with the counts added up. One
// writer thread writes the queue in one transaction every `interval`, or sooner once
// `flushAt` devices wait. The queue is bounded: at `maxQueued` devices a new device's visit
// waits for the write under way. stop() writes what is queued; afterwards, and with an
// interval of 0, each visit is written at once. A write that fails (a full disk, the database
// gone) loses those visits and is reported to `log`; at most one interval of visits is lost
// when the process dies without stopping.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Store.h"

namespace promo {

class GridVisits {
  public:
    struct Limits {
        std::chrono::milliseconds interval{50};  // 0: no queue, each visit written at once
        std::size_t flushAt = 512;               // devices queued that wake the writer early
        std::size_t maxQueued = 4096;            // devices queued at most
    };
    using Log = std::function<void(const std::string&)>;

    GridVisits(Store& store, Limits limits, Log log);
    ~GridVisits();  // stop()
    GridVisits(const GridVisits&) = delete;
    GridVisits& operator=(const GridVisits&) = delete;

    // Answers what Store::recordGridVisit answers for this visit, and queues it.
    DeviceState visit(const DeviceVisit& visit, const std::string& subscriberToken);
    // Writes what is queued now; returns once it is written (or reported lost).
    void flush();
    // Writes what is queued and ends the writer; later visits are written at once.
    void stop();
    // Devices with visits queued and not yet being written.
    std::size_t queued();

  private:
    void writer();
    void writeQueued();
    // The device's queued or in-flight row, under mutex_; nullptr when it has none.
    const GridVisitRow* pendingLocked(const std::string& did) const;
    // The ids kept for a device this process wrote lately, under mutex_; nullptr when unknown.
    const std::vector<std::string>* rememberedLocked(const std::string& did) const;
    void rememberLocked(GridVisitRow&& row);

    Store& store_;
    Limits limits_;
    Log log_;
    std::mutex writeMutex_;  // one write at a time: writing_ is one batch
    std::mutex mutex_;
    std::condition_variable wake_, room_;
    std::unordered_map<std::string, GridVisitRow> queued_, writing_;
    std::uint64_t written_ = 0;  // batches done (a device read from the store before may be stale)
    bool queueing_ = false, stopping_ = false;
    // With a store no other process writes devices to: the kept ids of the devices written
    // lately, so a returning device's row is not read again. Two generations; the newer one is
    // started afresh once it holds about kRememberedBytes.
    static constexpr std::size_t kRememberedBytes = 8 << 20;
    bool remember_ = false;
    std::unordered_map<std::string, std::vector<std::string>> remembered_, rememberedBefore_;
    std::size_t rememberedBytes_ = 0;
    std::thread thread_;
};

}  // namespace promo
