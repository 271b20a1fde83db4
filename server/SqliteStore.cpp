/*
 * Keeps the promotion server's data in one SQLite file, reached through two kinds of connection.
 * One writer connection, guarded by `mutex_`, does every write, migration and catalogue load
 * through cached prepared statements. A pool of read-only `Reader` connections lets device and
 * subscriber lookups run beside the writer; WAL mode lets those reads proceed while a write is
 * under way. `Statement` wraps each use of a prepared statement and `Transaction` wraps each group
 * of writes. Subscriber answers are cached per token, and the cache is emptied whenever the stored
 * subscribers' version changes.
 */
#include "SqliteStore.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

#include "Sha1.h"

namespace promo {

namespace {

// Throws with SQLite's last message for `db`, or "?" when there is no connection to ask.
[[noreturn]] void sqlFault(sqlite3* db, const std::string& what) {
    throw std::runtime_error("database: " + what + ": " + (db ? sqlite3_errmsg(db) : "?"));
}

}  // namespace

// One use of a cached prepared statement: binds in order, steps, resets when done.
struct SqliteStore::Statement {
    // The connection whose error message `sqlFault` reports.
    sqlite3* db;
    // Owned by a statement cache (the writer's `statements_` or a `Reader`'s map), never finalized
    // here.
    sqlite3_stmt* s;
    // The last bound parameter index. SQLite counts parameters from 1, so each `bind`
    // pre-increments, and binds must come in placeholder order.
    int n = 0;
    Statement(SqliteStore& store, const char* sql) : db(store.db_), s(store.prepare(sql)) {}
    Statement(sqlite3* connection, sqlite3_stmt* statement) : db(connection), s(statement) {}
    // Resetting lets the cached statement be used again and ends its read. Clearing the bindings
    // keeps one use's values out of the next.
    ~Statement() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    Statement& bind(const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so `v` may be destroyed before the
        // statement runs.
        sqlite3_bind_text(s, ++n, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(std::int64_t v) {
        sqlite3_bind_int64(s, ++n, v);
        return *this;
    }
    Statement& bind(int v) { return bind(static_cast<std::int64_t>(v)); }
    Statement& bind(bool v) { return bind(static_cast<std::int64_t>(v ? 1 : 0)); }
    Statement& bind(double v) {
        sqlite3_bind_double(s, ++n, v);
        return *this;
    }
    // True while there is a row.
    bool step() {
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // `sqlFault` never returns, so every other code (BUSY after the timeout, a constraint
        // failure) ends here as an exception.
        sqlFault(db, "step");
    }
    void run() {
        while (step()) {
        }
    }
    std::int64_t i64(int col) { return sqlite3_column_int64(s, col); }
    double real(int col) { return sqlite3_column_double(s, col); }
    // A NULL column gives an empty string. The text pointer is taken before its byte count, so the
    // count is for that text.
    std::string text(int col) {
        auto p = sqlite3_column_text(s, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
                 : std::string();
    }
};

namespace {

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transaction {
  public:
    // IMMEDIATE takes the write lock at once. A transaction that reads and then writes therefore
    // cannot find, at its first write, that another connection has begun writing meanwhile.
    explicit Transaction(sqlite3* db) : db_(db) { run("BEGIN IMMEDIATE"); }
    ~Transaction() {
        // Reached when an exception skipped `commit`. The ROLLBACK's result is ignored because a
        // destructor cannot throw.
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        run("COMMIT");
        done_ = true;
    }

  private:
    void run(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) sqlFault(db_, sql);
    }
    sqlite3* db_;
    bool done_ = false;
};

}  // namespace

// `path` is kept for the readers that `takeReader` opens later.
SqliteStore::SqliteStore(const std::string& path) : path_(path) {
    // SQLite's allocation statistics take one process-wide lock at every allocation of every
    // connection; nothing here reads them. Only possible before SQLite is first used: later the
    // call is refused and changes nothing.
    static std::once_flag noMemoryStatistics;
    std::call_once(noMemoryStatistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    // FULLMUTEX: several threads may reach this connection, although the methods below also
    // serialize it with `mutex_`.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // On failure SQLite may still hand back a connection; it is closed here so nothing leaks.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("database: cannot open " + path + ": " + msg);
    }
    try {
        // A writer that finds the file locked retries for up to 5000 ms before the call fails.
        sqlite3_busy_timeout(db_, 5000);
        // WAL lets the read-only readers read while this connection writes. Foreign keys are a
        // per-connection setting, so they must be turned on at each open.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=ON");
        migrate();
    } catch (...) {
        // A database that is refused (a newer schema, a damaged file) is closed whole: sqlite
        // keeps a connection open while any of its statements is.
        close();
        throw;
    }
}

// A read-only connection with its prepared statements, used by one thread at a time.
struct SqliteStore::Reader {
    // Opened read-only and without SQLite's own mutex; its owner must keep it to one thread at a
    // time.
    sqlite3* db = nullptr;
    // Keyed by the address of the SQL text, not its contents: callers must pass texts that live as
    // long as the reader, such as string literals.
    std::unordered_map<const char*, sqlite3_stmt*> statements;
    // Throws when the file cannot be opened. A fresh reader therefore needs the database to exist
    // already, which the writer's open ensures.
    explicit Reader(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("database: cannot open " + path + " to read: " + msg);
        }
        sqlite3_busy_timeout(db, 5000);
    }
    ~Reader() {
        for (auto& [sql, s] : statements) sqlite3_finalize(s);
        sqlite3_close(db);
    }
    // Prepared on first use and kept for the reader's lifetime; the returned `Statement` resets it
    // when done.
    Statement statement(const char* sql) {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
                SQLITE_OK)
                sqlFault(db, std::string("prepare ") + sql);
            it = statements.emplace(sql, s).first;
        }
        return Statement(db, it->second);
    }
};

// The readers are closed first, each finalizing its own statements; then the writer closes.
SqliteStore::~SqliteStore() {
    {
        std::lock_guard lock(readersMutex_);
        readers_.clear();
    }
    close();
}

// Reuses an idle reader when one is pooled, else opens a new connection. The pool lock is held
// only for the pop, not for the open.
std::unique_ptr<SqliteStore::Reader> SqliteStore::takeReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!readers_.empty()) {
            auto r = std::move(readers_.back());
            readers_.pop_back();
            return r;
        }
    }
    return std::make_unique<Reader>(path_);
}

// At most 16 idle readers are kept; a 17th is destroyed here, closing its connection.
void SqliteStore::giveBack(std::unique_ptr<Reader> reader) {
    constexpr std::size_t kMaxIdleReaders = 16;
    std::lock_guard lock(readersMutex_);
    if (readers_.size() < kMaxIdleReaders) readers_.push_back(std::move(reader));
}

// Every cached statement is finalized before the close, because sqlite3_close refuses a connection
// that still has statements.
void SqliteStore::close() {
    for (auto& [sql, s] : statements_) sqlite3_finalize(s);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

// The writer's cache, keyed by pointer like the readers'. Callers hold `mutex_`, or are the
// constructor, which runs before any other thread can reach the store.
sqlite3_stmt* SqliteStore::prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
        sqlFault(db_, std::string("prepare ") + sql);
    statements_.emplace(sql, s);
    return s;
}

// Runs SQL that returns no rows, possibly several statements at once, as the migration texts may
// be.
void SqliteStore::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(std::string("database: ") + msg);
    }
}

// 0 for a database that never set `user_version`.
int SqliteStore::schemaVersion() {
    std::lock_guard lock(mutex_);
    Statement q(*this, "PRAGMA user_version");
    return q.step() ? static_cast<int>(q.i64(0)) : 0;
}

// Called from the constructor without `mutex_`, since no other thread can reach the store yet.
void SqliteStore::migrate() {
    int version = 0;
    {
        Statement q(*this, "PRAGMA user_version");
        if (q.step()) version = static_cast<int>(q.i64(0));
    }
    constexpr int known = kSchemaVersion;
    // A file migrated by a newer server is refused rather than used with a schema this code does
    // not know.
    if (version > known)
        throw std::runtime_error("database: made by a newer server (schema " +
                                 std::to_string(version) + ")");
    // Each step commits together with its new `user_version`, so a failure keeps the steps already
    // done. For example, from version 2 with `kSchemaVersion` 4, migrations 2 and 3 run and set
    // the version to 3, then to 4.
    for (int v = version; v < known; ++v) {
        Transaction t(db_);
        exec(migrationSql(v, SqlDialect::Sqlite).c_str());
        exec(("PRAGMA user_version=" + std::to_string(v + 1)).c_str());
        t.commit();
    }
}

// Returns false, doing nothing, when the seed text's SHA-1 equals the digest stored with the last
// import.
bool SqliteStore::importSeedIfChanged(const std::string& seedText) {
    std::lock_guard lock(mutex_);
    std::string digest = sha1Hex(seedText);
    {
        Statement q(*this, "SELECT value FROM meta WHERE key='seed_digest'");
        if (q.step() && q.text(0) == digest) return false;
    }
    // Parsed before the transaction opens, so nothing is deleted until the whole text has been
    // read.
    Catalogue c = parseCatalogue(seedText);
    Transaction t(db_);
    // The catalogue is replaced whole. The deletes and the inserts share one transaction, so a
    // reader sees either the old catalogue or the new one.
    for (const char* table : kCatalogueTables) exec(("DELETE FROM " + std::string(table)).c_str());
    for (auto& row : seedRows(c)) {
        std::string sql = std::string("INSERT INTO ") + row.table + " VALUES(";
        for (std::size_t i = 0; i < row.values.size(); ++i) sql += i ? ",?" : "?";
        sql += ")";
        // Row shapes differ by table, so each insert is prepared for its own row and finalized,
        // not cached.
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            sqlFault(db_, "prepare " + sql);
        int n = 0;
        for (auto& v : row.values) {
            ++n;
            if (v.kind == SeedValue::Int)
                sqlite3_bind_int64(s, n, v.i);
            else if (v.kind == SeedValue::Real)
                sqlite3_bind_double(s, n, v.r);
            else
                sqlite3_bind_text(s, n, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
        }
        int rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) sqlFault(db_, "insert into " + std::string(row.table));
    }
    // The digest is written inside the same transaction, so it is only recorded once the import
    // has committed.
    Statement(*this, "INSERT OR REPLACE INTO meta VALUES('seed_digest',?)").bind(digest).run();
    t.commit();
    return true;
}

// Builds the whole catalogue through the writer connection under `mutex_`.
Catalogue SqliteStore::loadCatalogue() {
    std::lock_guard lock(mutex_);
    Catalogue c;
    {
        Statement q(*this, "SELECT id, title, color FROM app_groups ORDER BY ord");
        while (q.step()) c.groups.push_back({q.text(0), q.text(1), q.text(2), {}});
    }
    // One query per group, each returning that group's apps in `ord` order.
    for (auto& g : c.groups) {
        Statement q(*this,
                    "SELECT friend_id, title, description, store_id, app_class_id, color, position,"
                    " price, hidden, grid_button FROM apps WHERE group_id=? ORDER BY ord");
        q.bind(g.id);
        while (q.step()) {
            CatalogueApp a;
            a.friendId = q.text(0);
            a.title = q.text(1);
            a.description = q.text(2);
            a.storeId = q.text(3);
            a.appClassId = q.text(4);
            a.color = q.text(5);
            a.position = static_cast<int>(q.i64(6));
            a.price = q.real(7);
            a.hidden = q.i64(8) != 0;
            a.gridButton = q.i64(9) != 0;
            g.apps.push_back(std::move(a));
        }
    }
    {
        Statement q(*this,
                    "SELECT timestamp, title, description, app_id, url, ok_text, close_text,"
                    " picture, color FROM news WHERE id=1");
        // Only the row with id 1 is read; without it `c.news` keeps its defaults.
        if (q.step()) {
            auto& n = c.news;
            n.timestamp = q.i64(0);
            n.title = q.text(1);
            n.description = q.text(2);
            n.appId = q.text(3);
            n.url = q.text(4);
            n.okButtonText = q.text(5);
            n.closeButtonText = q.text(6);
            n.picture = q.text(7);
            n.color = q.text(8);
        }
    }
    {
        Statement q(
            *this,
            "SELECT video_id, list, title, description, author, promo_url, promo_text,"
            " color, duration, view_count, thumbs_up, thumbs_down FROM videos ORDER BY ord");
        while (q.step()) {
            CatalogueVideo v;
            v.videoId = q.text(0);
            v.list = q.text(1);
            v.title = q.text(2);
            v.description = q.text(3);
            v.author = q.text(4);
            v.promoUrl = q.text(5);
            v.promoText = q.text(6);
            v.color = q.text(7);
            v.duration = static_cast<int>(q.i64(8));
            v.viewCount = static_cast<int>(q.i64(9));
            v.thumbsUp = static_cast<int>(q.i64(10));
            v.thumbsDown = static_cast<int>(q.i64(11));
            c.videos.push_back(std::move(v));
        }
    }
    {
        Statement q(*this, "SELECT key, value FROM settings ORDER BY key");
        while (q.step()) c.settings[q.text(0)] = nlohmann::json::parse(q.text(1), nullptr, false);
    }
    {
        Statement q(*this, "SELECT name, title, text FROM pages");
        while (q.step()) c.pages[q.text(0)] = {q.text(1), q.text(2)};
    }
    // The catalogue is indexed before it is returned.
    c.index();
    return c;
}

std::unordered_map<std::string, VideoCounts> SqliteStore::loadCounts() {
    std::lock_guard lock(mutex_);
    std::unordered_map<std::string, VideoCounts> out;
    Statement q(*this, "SELECT video_id, up, down, reports FROM video_counts");
    while (q.step()) out[q.text(0)] = {q.i64(1), q.i64(2), q.i64(3)};
    return out;
}

// Writes one visit at once, inside a transaction that also reads the device's stored ids and
// whether the token is a subscriber.
DeviceState SqliteStore::recordGridVisit(const DeviceVisit& v, const std::string& subscriberToken) {
    std::lock_guard lock(mutex_);
    DeviceState state;
    Transaction t(db_);
    bool known = false;
    // This visit's ids first, then the ones stored before, each once, at most kMaxInstalledKept:
    // a device cannot grow its row by sending new ids visit after visit.
    KeptInstalledIds keep(state.installed);
    keep.add(v.installed);
    {
        Statement q(*this, "SELECT installed FROM devices WHERE did=?");
        q.bind(v.did);
        if (q.step()) {
            known = true;
            keep.addJoined(q.text(0));
        }
    }
    std::vector<std::string>& kept = keep.ids();
    // True only when the devices table had no row for this device id.
    state.firstVisit = !known;
    {
        Statement q(*this, "SELECT 1 FROM subscribers WHERE token=?");
        q.bind(subscriberToken);
        state.subscribed = q.step();
    }
    // The visit is bookkeeping: when it cannot be written (a full disk) the device is answered
    // from what is stored, and the transaction is rolled back.
    try {
        recordVisitLocked(v, kept);
        t.commit();
    } catch (const std::runtime_error& e) {
        // Only the write is tolerated. A failure in the reads above still propagates, and `t`
        // rolls back when this method returns without a commit.
        state.notStored = e.what();
    }
    return state;
}

// Needs `mutex_` held and a transaction open, as `recordGridVisit` provides.
void SqliteStore::recordVisitLocked(const DeviceVisit& v,
                                    const std::vector<std::string>& installed) {
    // A new device gets `now` as both first and last seen, and a grid request count of 1. A known
    // one keeps its first-seen value, adds to its usage, counts one more request and has its
    // installed ids replaced.
    Statement(*this,
              "INSERT INTO devices VALUES(?,?,?,?,?,?,?,?,?,1,?) ON CONFLICT(did) DO UPDATE SET"
              " appname=excluded.appname, model=excluded.model, os=excluded.os, lc=excluded.lc,"
              " version=excluded.version, last_seen=excluded.last_seen,"
              " usage_seconds=usage_seconds+excluded.usage_seconds,"
              " grid_requests=grid_requests+1, installed=excluded.installed")
        .bind(v.did)
        .bind(v.appname)
        .bind(v.model)
        .bind(v.os)
        .bind(v.lc)
        .bind(v.version)
        .bind(v.now)
        .bind(v.now)
        .bind(v.usageSeconds)
        .bind(joinIds(installed))
        .run();
}

// Caches token answers for the current subscribers' version. `mutex_` is not needed: all reads go
// through the caller's reader.
bool SqliteStore::isSubscriber(Reader& reader, const std::string& token) {
    constexpr std::size_t kMaxTokens = 1 << 16;  // tokens come from requests: a bounded memory
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(subscribersMutex_);
    // At most once per `kSubscribersRecheck`, the stored version is compared with the remembered
    // one, and a change empties the cache. The lock is dropped around the query so other threads
    // are not held up by the database.
    if (now - subscribersReadAt_ >= kSubscribersRecheck) {
        lock.unlock();
        Statement q = reader.statement("SELECT version FROM subscribers_version");
        // -1 when the version row is missing.
        std::int64_t version = q.step() ? q.i64(0) : -1;
        lock.lock();
        if (version != subscribersVersion_) {
            subscriberTokens_.clear();
            subscribersVersion_ = version;
        }
        subscribersReadAt_ = now;
    }
    // A hit answers from memory without touching the database.
    if (auto it = subscriberTokens_.find(token); it != subscriberTokens_.end()) return it->second;
    lock.unlock();
    // The answer and the version it belongs to, of one commit.
    Statement q = reader.statement(
        "SELECT (SELECT version FROM subscribers_version),"
        " EXISTS(SELECT 1 FROM subscribers WHERE token=?)");
    q.bind(token);
    if (!q.step()) sqlFault(reader.db, "no subscribers' version");
    const std::int64_t version = q.i64(0);
    const bool subscribed = q.i64(1) != 0;
    lock.lock();
    // A version older than the remembered one means another thread has already seen a newer
    // commit. Its answer is returned but not cached.
    if (version > subscribersVersion_) {
        // Newer than the one remembered: what was remembered may be out of date.
        subscriberTokens_.clear();
        subscribersVersion_ = version;
        subscribersReadAt_ = now;
    }
    if (version == subscribersVersion_) {
        // The cache is bounded by emptying it whole at 65536 tokens, not by evicting single
        // entries.
        if (subscriberTokens_.size() >= kMaxTokens) subscriberTokens_.clear();
        subscriberTokens_.emplace(token, subscribed);
    }
    return subscribed;
}

StoredDevice SqliteStore::readDevice(const std::string& did, const std::string& subscriberToken,
                                     bool withDevice) {
    // Runs on a pooled reader, so it does not wait for `mutex_`.
    auto reader = takeReader();
    StoredDevice out;
    if (withDevice) {
        Statement q = reader->statement("SELECT installed FROM devices WHERE did=?");
        q.bind(did);
        if (q.step()) {
            out.known = true;
            out.installed = q.text(0);
        }
    }
    out.subscribed = isSubscriber(*reader, subscriberToken);
    giveBack(std::move(reader));
    return out;
}

namespace {

// The upsert of `rows` devices' grid visits in one statement.
std::string gridVisitsUpsert(int rows) {
    std::string sql = "INSERT INTO devices VALUES";
    for (int i = 0; i < rows; ++i)
        sql += i ? ",(?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?)";
    return sql +
           " ON CONFLICT(did) DO UPDATE"
           " SET appname=excluded.appname, model=excluded.model, os=excluded.os,"
           " lc=excluded.lc, version=excluded.version, last_seen=excluded.last_seen,"
           " usage_seconds=usage_seconds+excluded.usage_seconds,"
           " grid_requests=grid_requests+excluded.grid_requests,"
           " installed=excluded.installed";
}

}  // namespace

// Writes a batch of queued visits in one transaction.
void SqliteStore::recordGridVisits(const std::vector<GridVisitRow>& rows) {
    if (rows.empty()) return;
    // Rows go in statements of 64, 8 or 1 devices (each prepared once), not one statement each.
    static const std::pair<std::size_t, std::string> upserts[] = {
        {64, gridVisitsUpsert(64)}, {8, gridVisitsUpsert(8)}, {1, gridVisitsUpsert(1)}};
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    std::size_t next = 0;
    for (const auto& [per, sql] : upserts) {
        // Largest sizes first. For example, 75 rows run as one 64-row statement (next 64), one
        // 8-row statement (next 72) and three single rows.
        for (; rows.size() - next >= per; next += per) {
            Statement q(*this, sql.c_str());
            for (std::size_t i = next; i < next + per; ++i) {
                const GridVisitRow& r = rows[i];
                const DeviceVisit& v = r.latest;
                q.bind(v.did)
                    .bind(v.appname)
                    .bind(v.model)
                    .bind(v.os)
                    .bind(v.lc)
                    .bind(v.version)
                    .bind(r.firstSeen)
                    .bind(v.now)
                    .bind(r.usageSeconds)
                    .bind(r.visits)
                    .bind(joinIds(v.installed));
            }
            q.run();
        }
    }
    t.commit();
}

// Applies one device's votes and returns the new totals of only the videos whose vote or flag
// changed.
std::map<std::string, VideoCounts> SqliteStore::applyVotes(const std::string& did,
                                                           const std::vector<VoteRow>& rows,
                                                           std::int64_t now) {
    std::lock_guard lock(mutex_);
    std::map<std::string, VideoCounts> changed;
    Transaction t(db_);
    for (auto& row : rows) {
        int oldVote = 0;
        bool oldFlag = false;
        {
            Statement q(*this, "SELECT vote, flagged FROM votes WHERE did=? AND video_id=?");
            q.bind(did).bind(row.videoId);
            if (q.step()) {
                oldVote = static_cast<int>(q.i64(0));
                oldFlag = q.i64(1) != 0;
            }
        }
        // A vote of 0 keeps the earlier vote, and a flag once set stays set.
        int newVote = row.vote != 0 ? row.vote : oldVote;
        bool newFlag = oldFlag || row.flag;
        if (newVote == oldVote && newFlag == oldFlag) continue;
        Statement(*this, "INSERT OR REPLACE INTO votes VALUES(?,?,?,?,?)")
            .bind(did)
            .bind(row.videoId)
            .bind(newVote)
            .bind(newFlag)
            .bind(now)
            .run();
        // Totals change by the difference between the new vote and the old one. For example, old 1
        // and new -1 give up -1 and down +1; an unchanged vote gives 0 for both.
        std::int64_t up = (newVote == 1) - (oldVote == 1);
        std::int64_t down = (newVote == -1) - (oldVote == -1);
        std::int64_t reports = static_cast<int>(newFlag) - static_cast<int>(oldFlag);
        // One process alone: one part is enough.
        Statement(*this,
                  "INSERT INTO video_count_parts VALUES(?,0,?,?,?) ON CONFLICT(video_id, part) DO"
                  " UPDATE SET up=up+excluded.up, down=down+excluded.down,"
                  " reports=reports+excluded.reports")
            .bind(row.videoId)
            .bind(up)
            .bind(down)
            .bind(reports)
            .run();
        // Read back within the same transaction, so the returned totals include this change.
        Statement q(*this, "SELECT up, down, reports FROM video_counts WHERE video_id=?");
        q.bind(row.videoId);
        if (q.step()) changed[row.videoId] = {q.i64(0), q.i64(1), q.i64(2)};
    }
    t.commit();
    return changed;
}

// The URL check comes first, so an upload sent again from a full device answers AlreadyRegistered
// rather than DeviceFull.
Store::Registration SqliteStore::registerUpload(const UploadRegistration& u) {
    std::lock_guard lock(mutex_);
    {
        Statement q(*this, "SELECT 1 FROM uploads WHERE video_url=?");
        q.bind(u.videoUrl);
        if (q.step()) return Store::Registration::AlreadyRegistered;
    }
    {
        Statement q(*this, "SELECT count(*) FROM uploads WHERE did=?");
        q.bind(u.did);
        if (q.step() && q.i64(0) >= kMaxUploadsPerDevice) return Store::Registration::DeviceFull;
    }
    // OR IGNORE plus the change count below covers a conflict that the SELECT above did not find.
    Statement s(*this,
                "INSERT OR IGNORE INTO uploads(video_url, did, appname, device, lc, version,"
                " model, entry, created_at) VALUES(?,?,?,?,?,?,?,?,?)");
    s.bind(u.videoUrl)
        .bind(u.did)
        .bind(u.appname)
        .bind(u.device)
        .bind(u.lc)
        .bind(u.version)
        .bind(u.model)
        .bind(u.entry)
        .bind(u.now)
        .run();
    return sqlite3_changes(db_) > 0 ? Store::Registration::Registered
                                    : Store::Registration::AlreadyRegistered;
}

// Empty when no upload has this URL.
std::optional<std::string> SqliteStore::uploadEntry(const std::string& videoUrl) {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT entry FROM uploads WHERE video_url = ? LIMIT 1");
    s.bind(videoUrl);
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

// Returns how many events were actually inserted.
int SqliteStore::storeAnalytics(const AnalyticsBatch& b) {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    std::int64_t held = 0;
    {
        Statement q(*this, "SELECT count(*) FROM analytics_events WHERE did=?");
        q.bind(b.did);
        if (q.step()) held = q.i64(0);
    }
    int stored = 0;
    for (auto& e : b.events) {
        // Events already held count against the per-device limit. With two places left, only the
        // first two new events of a batch can be stored.
        if (held + stored >= kMaxEventsPerDevice) break;
        Statement(*this, "INSERT OR IGNORE INTO analytics_events VALUES(?,?,?,?,?,?,?,?,?)")
            .bind(b.did)
            .bind(e.id)
            .bind(b.key)
            .bind(b.appname)
            .bind(b.version)
            .bind(e.name)
            .bind(e.ts)
            .bind(e.argsJson)
            .bind(b.now)
            .run();
        // An event ignored as a duplicate stores nothing and takes no place.
        stored += sqlite3_changes(db_) > 0 ? 1 : 0;
    }
    t.commit();
    return stored;
}

// A token already present is left as it was.
void SqliteStore::addSubscriber(const std::string& token, std::int64_t now) {
    std::lock_guard lock(mutex_);
    Statement(*this, "INSERT OR IGNORE INTO subscribers VALUES(?,?)").bind(token).bind(now).run();
    // Seen by this process's next grid visit, not after the recheck interval.
    std::lock_guard subscribers(subscribersMutex_);
    // A zero time makes the next `isSubscriber` recheck the version at once.
    subscribersReadAt_ = {};
}

std::int64_t SqliteStore::countRows(const std::string& table) {
    // Checked first, because the table name goes into the SQL text and cannot be a bound
    // parameter.
    checkCountedTable(table);
    std::lock_guard lock(mutex_);
    sqlite3_stmt* s = nullptr;
    std::string sql = "SELECT count(*) FROM " + table;
    // The text varies with the table, so the statement is prepared for this call and finalized,
    // not cached.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) sqlFault(db_, sql);
    std::int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    return n;
}

}  // namespace promo
