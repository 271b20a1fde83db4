#pragma once
// The server's state in one SQLite database (WAL): the catalogue loaded from the seed, the
// devices that asked for the grid, votes and reports per device and video with their totals,
// registered uploads, analytics events and newsletter subscribers. The schema is created and
// migrated when the store opens. Every operation is one transaction; operations are serialised
// by a lock, so concurrent requests never lose a count.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Catalogue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace promo {

struct VideoCounts {
    std::int64_t up = 0, down = 0, reports = 0;  // from devices, on top of the seed's counts
};

struct DeviceVisit {
    std::string did, appname, model, os, lc, version;
    std::int64_t usageSeconds = 0;
    std::vector<std::string> installed;
    std::int64_t now = 0;
};

struct DeviceState {
    bool firstVisit = false;
    // What this device reported lately: this visit's ids, then earlier ones, at most
    // Store::kMaxInstalledKept.
    std::set<std::string> installed;
    bool subscribed = false;
    // Why the visit itself could not be stored (a full disk); empty when it was. The state above
    // is then what was stored before, with this visit's installed list added.
    std::string notStored;
};

struct VoteRow {
    std::string videoId;
    int vote = 0;  // +1 up, -1 down, 0 leaves the device's vote as it is
    bool flag = false;
};

struct UploadRegistration {
    std::string videoUrl, did, appname, device, lc, version, model, entry;
    std::int64_t now = 0;
};

struct AnalyticsEvent {
    std::int64_t id = 0, ts = 0;
    std::string name, argsJson;
};

struct AnalyticsBatch {
    std::string key, appname, version, did;
    std::vector<AnalyticsEvent> events;
    std::int64_t now = 0;
};

class Store {
  public:
    static constexpr int kSchemaVersion = 1;
    // Rows one device may leave: installed app ids kept, analytics events, upload registrations.
    static constexpr std::size_t kMaxInstalledKept = 500;
    static constexpr std::int64_t kMaxEventsPerDevice = 10000;
    static constexpr std::int64_t kMaxUploadsPerDevice = 1000;

    // Opens (creating) the database; throws std::runtime_error when it cannot.
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Replaces the catalogue with the seed when the seed's text changed since it was last
    // loaded; votes and other state stay. Throws on a bad seed. Answers whether it loaded.
    bool importSeedIfChanged(const std::string& seedText);
    Catalogue loadCatalogue();
    std::unordered_map<std::string, VideoCounts> loadCounts();
    int schemaVersion();

    DeviceState recordGridVisit(const DeviceVisit& visit, const std::string& subscriberToken);
    // Applies one device's rows; answers the new totals of the videos that changed.
    std::map<std::string, VideoCounts> applyVotes(const std::string& did,
                                                  const std::vector<VoteRow>& rows,
                                                  std::int64_t now);
    enum class Registration { Registered, AlreadyRegistered, DeviceFull };
    // Registered when new; AlreadyRegistered when the video URL was registered before;
    // DeviceFull when the device has kMaxUploadsPerDevice registrations already.
    Registration registerUpload(const UploadRegistration& upload);
    // The entry registered with a video's link (the video resource the app sent), if any.
    std::optional<std::string> uploadEntry(const std::string& videoUrl);
    // Stores the events not stored before (by device and event id) while the device has fewer
    // than kMaxEventsPerDevice; answers how many were stored.
    int storeAnalytics(const AnalyticsBatch& batch);
    void addSubscriber(const std::string& token, std::int64_t now);

    std::int64_t countRows(const std::string& table);

  private:
    struct Statement;
    sqlite3_stmt* prepare(const char* sql);
    // The device's row after a grid visit (inside recordGridVisit's transaction).
    void recordVisitLocked(const DeviceVisit& visit, const std::vector<std::string>& installed);
    void exec(const char* sql);
    void migrate();
    void close();  // finalizes the statements, then closes the connection

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace promo
