#pragma once
// The store in a PostgreSQL database (libpq), shared by any number of server processes on any
// number of machines. Votes and reports are rows keyed by device and video (inserted with
// ON CONFLICT DO NOTHING, changed under a row lock) and the totals change in the same transaction,
// so each device counts once per video whichever server it reached. Migrations and seed loads
// run under a transaction-scoped advisory lock: once, however many servers start together; the
// schema_version table records them. A small pool of connections, each used by one request at a
// time; a connection the database dropped (a restart) is opened again, and an operation that
// had not committed is run again on it. Every value is a bound parameter.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "Store.h"

namespace promo {

class PostgresStore final : public Store {
  public:
    // Advisory lock keys (pg_advisory_xact_lock): migrations, the seed, and (two-key form, with
    // hashtext(did)) one device's capped rows.
    static constexpr std::int64_t kMigrationLock = 0x796d70726f6d6f01;
    static constexpr std::int64_t kSeedLock = 0x796d70726f6d6f02;
    static constexpr int kDeviceLockClass = 0x796d7001;

    // `url`: postgresql://[user[:password]@]host[:port]/dbname[?param=value...] (libpq also reads
    // PGPASSWORD, PGPASSFILE (~/.pgpass) and the other PG* variables). Connects, migrates; throws
    // std::runtime_error without the password in its text when it cannot.
    PostgresStore(const std::string& url, int connections);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    bool importSeedIfChanged(const std::string& seedText) override;
    Catalogue loadCatalogue() override;
    std::unordered_map<std::string, VideoCounts> loadCounts() override;
    int schemaVersion() override;
    DeviceState recordGridVisit(const DeviceVisit& visit,
                                const std::string& subscriberToken) override;
    StoredDevice readDevice(const std::string& did, const std::string& subscriberToken,
                            bool withDevice) override;
    void recordGridVisits(const std::vector<GridVisitRow>& rows) override;
    std::map<std::string, VideoCounts> applyVotes(const std::string& did,
                                                  const std::vector<VoteRow>& rows,
                                                  std::int64_t now) override;
    Registration registerUpload(const UploadRegistration& upload) override;
    std::optional<std::string> uploadEntry(const std::string& videoUrl) override;
    int storeAnalytics(const AnalyticsBatch& batch) override;
    void addSubscriber(const std::string& token, std::int64_t now) override;
    std::int64_t countRows(const std::string& table) override;
    bool shared() const override { return true; }
    std::string name() const override { return redactedDatabase(url_); }

    class Connection;

  private:
    std::unique_ptr<Connection> borrow();
    void giveBack(std::unique_ptr<Connection> c);
    // Runs `op` on a pooled connection in the way described above.
    template <class Op>
    auto run(Op&& op);
    void migrate(Connection& c);

    std::string url_;
    int maxConnections_;
    std::mutex poolMutex_;
    std::condition_variable poolFree_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0;
};

}  // namespace promo
