#pragma once
// The server's state: the catalogue loaded from the seed, the devices that asked for the grid,
// votes and reports per device and video with their totals, registered uploads, analytics events
// and newsletter subscribers. Two back ends with one schema and one list of migrations:
// `SqliteStore` (one file, one process; the default) and `PostgresStore` (one database shared by
// any number of server processes on any number of machines). `openStore` picks one from --db.
// Every operation is one transaction; a device's vote and report per video count once, whatever
// runs at the same time, and the totals change in the same transaction as the votes.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Catalogue.h"

namespace promo {

struct VideoCounts {
    std::int64_t up = 0, down = 0, reports = 0;  // from devices, on top of the seed's counts
    bool operator==(const VideoCounts&) const = default;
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

// What a device left before a grid visit, as read from the store.
struct StoredDevice {
    bool known = false;
    std::string installed;  // ids joined with ','
    bool subscribed = false;
};

// A device's grid visits since the last write, coalesced into one row: the latest visit's
// fields and installed list, the first and last time, the visits and their usage added up.
struct GridVisitRow {
    DeviceVisit latest;  // its `installed` is the list kept (at most Store::kMaxInstalledKept)
    std::int64_t firstSeen = 0;
    std::int64_t visits = 0;
    std::int64_t usageSeconds = 0;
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
    // Rows one device may leave: installed app ids kept, analytics events, upload registrations.
    static constexpr std::size_t kMaxInstalledKept = 500;
    static constexpr std::int64_t kMaxEventsPerDevice = 10000;
    static constexpr std::int64_t kMaxUploadsPerDevice = 1000;

    // The schema version this server makes (the number of migrations).
    static constexpr int kSchemaVersion = 4;
    // Parts a video's totals are kept in (video_count_parts; the view video_counts adds them).
    static constexpr int kCountParts = 16;

    virtual ~Store() = default;

    // Replaces the catalogue with the seed when the seed's text changed since it was last
    // loaded; votes and other state stay. Throws on a bad seed. Answers whether it loaded.
    virtual bool importSeedIfChanged(const std::string& seedText) = 0;
    virtual Catalogue loadCatalogue() = 0;
    virtual std::unordered_map<std::string, VideoCounts> loadCounts() = 0;
    virtual int schemaVersion() = 0;

    virtual DeviceState recordGridVisit(const DeviceVisit& visit,
                                        const std::string& subscriberToken) = 0;
    // Reads what recordGridVisit reads, writing nothing; with `withDevice` false only whether
    // the token is a subscriber's.
    virtual StoredDevice readDevice(const std::string& did, const std::string& subscriberToken,
                                    bool withDevice) = 0;
    // Writes grid visits (one row per device, no device twice) in one transaction; throws
    // std::runtime_error when it cannot (nothing is then written).
    virtual void recordGridVisits(const std::vector<GridVisitRow>& rows) = 0;
    // Applies one device's rows; answers the new totals of the videos that changed.
    virtual std::map<std::string, VideoCounts> applyVotes(const std::string& did,
                                                          const std::vector<VoteRow>& rows,
                                                          std::int64_t now) = 0;
    enum class Registration { Registered, AlreadyRegistered, DeviceFull };
    // Registered when new; AlreadyRegistered when the video URL was registered before;
    // DeviceFull when the device has kMaxUploadsPerDevice registrations already.
    virtual Registration registerUpload(const UploadRegistration& upload) = 0;
    // The entry registered with a video's link (the video resource the app sent), if any.
    virtual std::optional<std::string> uploadEntry(const std::string& videoUrl) = 0;
    // Stores the events not stored before (by device and event id) while the device has fewer
    // than kMaxEventsPerDevice; answers how many were stored.
    virtual int storeAnalytics(const AnalyticsBatch& batch) = 0;
    virtual void addSubscriber(const std::string& token, std::int64_t now) = 0;

    // Rows of one of the tables devices fill (devices, votes, uploads, analytics_events,
    // subscribers) or of the catalogue's videos and apps.
    virtual std::int64_t countRows(const std::string& table) = 0;

    // True when other processes may change the database too (the vote totals then change
    // without this process knowing: read them again now and then).
    virtual bool shared() const = 0;
    // The database for messages: a file, or a connection string without its password.
    virtual std::string name() const = 0;

  protected:
    static void checkCountedTable(const std::string& table);
};

// SQL dialects of the migrations.
enum class SqlDialect { Sqlite, Postgres };
// Migration `index` (0-based) in `dialect`; there are Store::kSchemaVersion of them.
std::string migrationSql(int index, SqlDialect dialect);

// The seed's rows, table by table, in the columns' order (the same for every back end).
struct SeedValue {
    enum Kind { Int, Real, Text } kind;
    std::int64_t i = 0;
    double r = 0;
    std::string s;
    SeedValue(std::int64_t v) : kind(Int), i(v) {}
    SeedValue(int v) : kind(Int), i(v) {}
    SeedValue(bool v) : kind(Int), i(v ? 1 : 0) {}
    SeedValue(double v) : kind(Real), r(v) {}
    SeedValue(std::string v) : kind(Text), s(std::move(v)) {}
    SeedValue(const char* v) : kind(Text), s(v) {}
};
struct SeedRow {
    const char* table;
    std::vector<SeedValue> values;
};
// The catalogue tables emptied before a seed is loaded, children first.
extern const char* const kCatalogueTables[6];
std::vector<SeedRow> seedRows(const Catalogue& catalogue);

// A device's installed app ids as the store keeps them: the ids added first (this visit's), then
// the ones stored before, each once, at most Store::kMaxInstalledKept, so a device cannot grow its
// row by sending new ids visit after visit. `seen` receives every id kept.
class KeptInstalledIds {
  public:
    explicit KeptInstalledIds(std::set<std::string>& seen) : seen_(seen) {}
    void add(const std::string& id);
    void add(const std::vector<std::string>& ids);
    // Ids joined with ',' as the devices table stores them.
    void addJoined(const std::string& list);
    std::vector<std::string>& ids() { return kept_; }

  private:
    std::set<std::string>& seen_;
    std::vector<std::string> kept_;
};
// Ids joined with ',' (the devices table's form); splitIds reverses it.
std::string joinIds(const std::vector<std::string>& ids);
std::vector<std::string> splitIds(const std::string& list);

// --db: "postgresql://..." or "postgres://..." opens a PostgresStore (with up to `connections`
// connections at once); "sqlite:PATH" or any other text a SqliteStore on that file. Throws
// std::runtime_error (never with a password in its text) when the database cannot be opened.
std::unique_ptr<Store> openStore(const std::string& database, int connections = 8);
bool isPostgresUrl(const std::string& database);
// The connection string with its password (user:PASSWORD@, password=...) replaced by "***".
std::string redactedDatabase(const std::string& database);
// True when the connection string carries a password.
bool databaseHasPassword(const std::string& database);

}  // namespace promo
