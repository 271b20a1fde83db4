#pragma once
// The store in one SQLite file (WAL), the embedded default: one server process owns it.
// Writes are serialised by a lock, so concurrent requests never lose a count; the reads of a
// grid visit go through read-only connections of their own, which a write under way does not
// hold up (WAL: a reader sees the last commit). Whether a newsletter token is a subscriber's is
// remembered per token while the subscribers' version (a row a trigger bumps at every change, by
// any process) stays the same; the version is read again at most kSubscribersRecheck after it
// was last read, so a subscriber added by another process is seen within that time (at once when
// added through this store).
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace promo {

class SqliteStore final : public Store {
  public:
    // Opens (creating) the database and migrates it (PRAGMA user_version counts the migrations
    // applied); throws std::runtime_error when it cannot.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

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
    bool shared() const override { return false; }
    std::string name() const override { return path_; }

    // How long a remembered subscription may go without reading the subscribers' version again.
    static constexpr std::chrono::milliseconds kSubscribersRecheck{100};

  private:
    struct Statement;
    struct Reader;
    std::unique_ptr<Reader> takeReader();
    void giveBack(std::unique_ptr<Reader> reader);
    sqlite3_stmt* prepare(const char* sql);
    // The device's row after a grid visit (inside recordGridVisit's transaction).
    void recordVisitLocked(const DeviceVisit& visit, const std::vector<std::string>& installed);
    // Whether the token is a subscriber's: remembered, or read through `reader`.
    bool isSubscriber(Reader& reader, const std::string& token);
    void exec(const char* sql);
    void migrate();
    void close();  // finalizes the statements, then closes the connection

    std::string path_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Reader>> readers_;  // idle
    // Tokens looked up since the subscribers' version last changed, with their answer.
    std::mutex subscribersMutex_;
    std::int64_t subscribersVersion_ = -1;
    std::chrono::steady_clock::time_point subscribersReadAt_{};
    std::unordered_map<std::string, bool> subscriberTokens_;
};

}  // namespace promo
