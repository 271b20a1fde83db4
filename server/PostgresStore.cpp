/*
 * Keeps the server's data in PostgreSQL through libpq. The calling threads share a small pool of
 * connections. run borrows one and runs an operation on it; on a lost connection, a deadlock or a
 * serialisation failure it runs the operation again, unless its COMMIT was already sent, and then
 * gives the connection back. Each connection prepares a statement the first time a call site uses
 * it and remembers its name, and all parameters and results travel as text. The constructor opens
 * the first connection and brings the schema up to date under an advisory lock. The public
 * operations import the seed, load the catalogue and counts, and record visits, votes, uploads,
 * analytics and subscribers.
 */
#include "PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "Sha1.h"

namespace promo {

namespace {

// A failed statement or connection. `connectionLost`: the connection is gone (the database
// restarted or the network dropped it); `retryable`: a deadlock or serialisation failure.
struct PgError : std::runtime_error {
    bool connectionLost = false, retryable = false;
    using std::runtime_error::runtime_error;
};

// Drops the trailing newlines and spaces that libpq ends its messages with. A null message gives
// "".
std::string trimmed(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Every parameter is sent as text and converted by the server. A bool becomes "1" or "0", which
// PostgreSQL accepts as boolean input.
std::string toParam(const std::string& v) {
    return v;
}
std::string toParam(std::int64_t v) {
    return std::to_string(v);
}
std::string toParam(int v) {
    return std::to_string(v);
}
std::string toParam(bool v) {
    return v ? "1" : "0";
}

// One statement's result; rows and columns by index, text format.
class Result {
  public:
    // Owns the PGresult and clears it in its destructor. A moved-from Result holds null, and
    // PQclear ignores null. Copying is deleted so no result is cleared twice.
    explicit Result(PGresult* r) : r_(r) {}
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    ~Result() { PQclear(r_); }
    int rows() const { return PQntuples(r_); }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col),
                           static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }
    // A NULL field reads as an empty string, so i64 and real give 0 for it. Use null() to tell the
    // two apart.
    std::int64_t i64(int row, int col) const {
        return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10);
    }
    double real(int row, int col) const { return std::strtod(PQgetvalue(r_, row, col), nullptr); }
    bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    // Rows an INSERT, UPDATE or DELETE changed.
    std::int64_t affected() const { return std::strtoll(PQcmdTuples(r_), nullptr, 10); }

  private:
    PGresult* r_;
};

}  // namespace

class PostgresStore::Connection {
  public:
    explicit Connection(const std::string& url) : url_(url) { open(); }
    ~Connection() { PQfinish(pg_); }

    // Also true while pg_ is null, which open leaves after a failed connect.
    bool broken() const { return !pg_ || PQstatus(pg_) != CONNECTION_OK; }

    // Opens the connection again (after the database dropped it); throws when it cannot.
    void reopen() {
        // Prepared statements belong to the server session. The names kept for the old connection
        // are dropped, so each statement is prepared again on its first use.
        PQfinish(pg_);
        pg_ = nullptr;
        prepared_.clear();
        open();
    }

    // A statement with bound parameters, prepared on this connection at its first use.
    template <class... A>
    Result query(const char* sql, const A&... args) {
        // The extra empty string keeps both arrays non-empty when a statement has no parameters.
        // Only the first sizeof...(A) pointers are passed.
        const std::string values[] = {toParam(args)..., std::string()};
        const char* pointers[sizeof...(A) + 1];
        for (std::size_t i = 0; i < sizeof...(A); ++i) pointers[i] = values[i].c_str();
        // The cache is keyed by the address of the SQL text, so sql must be a string literal with
        // a lasting address. Two call sites with equal text are prepared under two names. Names
        // run s0, s1, … in order of first use on this connection.
        auto it = prepared_.find(sql);
        if (it == prepared_.end()) {
            std::string name = "s" + std::to_string(prepared_.size());
            // Parameter types are left for the server to infer from the statement. A failed
            // prepare throws before the name is stored, so it is tried again on the next call.
            check(PQprepare(pg_, name.c_str(), sql, static_cast<int>(sizeof...(A)), nullptr), sql);
            it = prepared_.emplace(sql, std::move(name)).first;
        }
        // The final 0 asks for text-format results, which Result reads.
        return check(PQexecPrepared(pg_, it->second.c_str(), static_cast<int>(sizeof...(A)),
                                    pointers, nullptr, nullptr, 0),
                     sql);
    }
    // A statement built at run time (a table name from a fixed list), values bound.
    Result queryOnce(const std::string& sql, const std::vector<std::string>& values) {
        // Sent unnamed and never cached, for SQL whose text changes from call to call. The
        // pointers stay valid because values outlives the call.
        std::vector<const char*> pointers;
        for (auto& v : values) pointers.push_back(v.c_str());
        return check(PQexecParams(pg_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  pointers.data(), nullptr, nullptr, 0),
                     sql.c_str());
    }
    // Statements without parameters (BEGIN, COMMIT, a migration's script).
    void script(const std::string& sql) { check(PQexec(pg_, sql.c_str()), sql.c_str()); }

    bool commitSent = false;  // the operation under way sent its COMMIT

  private:
    void open() {
        // The URL comes last so that what it says wins over these defaults.
        const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
        const char* values[] = {"10", "yulemimic-promo-server", url_.c_str(), nullptr};
        // The final 1 lets the dbname value be a whole connection URL or string, whose settings
        // are spread over the other keys.
        pg_ = PQconnectdbParams(keys, values, 1);
        // A failed connect is flagged connectionLost. The half-made PGconn is freed and pg_ set to
        // null, so broken() is true. The message names the database through redactedDatabase, not
        // the raw URL.
        if (!pg_ || PQstatus(pg_) != CONNECTION_OK) {
            PgError e("database: cannot connect to " + redactedDatabase(url_) + ": " +
                      trimmed(pg_ ? PQerrorMessage(pg_) : "out of memory"));
            e.connectionLost = true;
            PQfinish(pg_);
            pg_ = nullptr;
            throw e;
        }
        // Answers never depend on the session's settings; notices are not wanted on stderr.
        PQsetNoticeProcessor(
            pg_, [](void*, const char*) {}, nullptr);
    }

    // Wraps r at once so the result is cleared on the throwing path too. Any status other than a
    // command or rows result throws PgError. The message is the result's error, or the
    // connection's when the result has none, followed by the statement cut to 60 characters with
    // newlines turned into spaces, so it fits on one log line. connectionLost comes from the
    // connection status after the failure, and retryable is set for the two SQLSTATE codes that
    // mean a serialisation failure or a deadlock.
    Result check(PGresult* r, const char* sql) {
        Result result(r);
        auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string what = r ? trimmed(PQresultErrorMessage(r)) : "";
        if (what.empty()) what = trimmed(PQerrorMessage(pg_));
        std::string statement(sql);
        if (statement.size() > 60) statement = statement.substr(0, 60) + "...";
        for (char& ch : statement)
            if (ch == '\n') ch = ' ';
        PgError e("database: " + what + " (in " + statement + ")");
        e.connectionLost = PQstatus(pg_) != CONNECTION_OK;
        e.retryable = state && (std::string(state) == "40001" || std::string(state) == "40P01");
        throw e;
    }

    std::string url_;
    PGconn* pg_ = nullptr;
    // Maps the SQL text's address to the statement name prepared on this session.
    std::unordered_map<const char*, std::string> prepared_;
};

namespace {

using Connection = PostgresStore::Connection;

// BEGIN ... COMMIT, rolled back when left by an exception.
class Transaction {
  public:
    // BEGIN is sent by the constructor, so every Transaction that gets built has a transaction
    // open.
    explicit Transaction(Connection& c) : c_(c) { c_.script("BEGIN"); }
    ~Transaction() {
        // There is nothing to roll back after commit, and nothing can be sent on a connection that
        // is gone. A failing ROLLBACK is swallowed because the destructor may run while an
        // exception is already in flight.
        if (done_ || c_.broken()) return;
        try {
            c_.script("ROLLBACK");
        } catch (...) {
        }
    }
    void commit() {
        // commitSent and done_ are set before COMMIT goes out. A COMMIT that fails is then neither
        // rolled back here nor run again by run.
        c_.commitSent = true;
        done_ = true;
        c_.script("COMMIT");
    }

  private:
    Connection& c_;
    bool done_ = false;
};

std::string seedParam(const SeedValue& v) {
    if (v.kind == SeedValue::Int) return std::to_string(v.i);
    if (v.kind == SeedValue::Text) return v.s;
    char buf[64];
    // Seventeen significant digits are enough for a double to read back as the same value.
    std::snprintf(buf, sizeof buf, "%.17g", v.r);
    return buf;
}

}  // namespace

PostgresStore::PostgresStore(const std::string& url, int connections)
    : url_(url), maxConnections_(std::max(1, connections)) {
    auto first = std::make_unique<Connection>(url_);
    migrate(*first);
    open_ = 1;
    idle_.push_back(std::move(first));
}

PostgresStore::~PostgresStore() = default;

std::unique_ptr<Connection> PostgresStore::borrow() {
    std::unique_ptr<Connection> c;
    {
        std::unique_lock lock(poolMutex_);
        // Waits until a connection is idle or there is room for another. ++open_ reserves the slot
        // under the lock, and the connect happens outside it, so other threads are not held while
        // it waits out its timeout.
        poolFree_.wait(lock, [&] { return !idle_.empty() || open_ < maxConnections_; });
        if (!idle_.empty()) {
            c = std::move(idle_.back());
            idle_.pop_back();
        } else {
            ++open_;
        }
    }
    // If reopen fails, the still-broken connection goes back to the pool, and the next borrower
    // tries reopen again. If a new connect fails, the reserved slot is released and one waiter is
    // woken.
    try {
        if (!c)
            c = std::make_unique<Connection>(url_);
        else if (c->broken())
            c->reopen();
    } catch (...) {
        if (c) {
            giveBack(std::move(c));
        } else {
            std::lock_guard lock(poolMutex_);
            --open_;
            poolFree_.notify_one();
        }
        throw;
    }
    return c;
}

// Idle connections are a stack: the last one returned is handed out next.
void PostgresStore::giveBack(std::unique_ptr<Connection> c) {
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(c));
    poolFree_.notify_one();
}

template <class Op>
auto PostgresStore::run(Op&& op) {
    // The lease gives the connection back on every way out of run: a returned value, a rethrown
    // error, or an exception from reopen.
    struct Lease {
        PostgresStore& store;
        std::unique_ptr<Connection> c;
        ~Lease() { store.giveBack(std::move(c)); }
    } lease{*this, borrow()};
    // At most three attempts. With a deadlock on the first two attempts, the third attempt's
    // result is returned; a third deadlock is thrown. Exceptions other than PgError are never
    // retried. commitSent is cleared before each attempt so the operation marks it afresh.
    for (int attempt = 1;; ++attempt) {
        try {
            lease.c->commitSent = false;
            return op(*lease.c);
        } catch (const PgError& e) {
            // A connection lost, a deadlock or a serialisation failure before COMMIT left nothing
            // behind: the connection is opened again (when lost) and the operation run again.
            // After COMMIT was sent nobody knows whether it counted: not run again.
            const bool again = !lease.c->commitSent && (e.connectionLost || e.retryable);
            if (!again || attempt >= 3) throw;
            if (e.connectionLost) lease.c->reopen();
        }
    }
}

// The whole migration is one transaction, and the advisory lock taken inside it is held until that
// transaction ends. With stored version 2 and kSchemaVersion 4, migrationSql(2) and
// migrationSql(3) run and versions 3 and 4 are recorded. A failing step rolls back every step.
void PostgresStore::migrate(Connection& c) {
    Transaction t(c);
    // Every server starting at once waits here; the first migrates, the others find it done.
    c.query("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
    c.script(
        "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER PRIMARY KEY,"
        " applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
    // An empty schema_version table reads as version 0, so every migration runs.
    int version =
        static_cast<int>(c.query("SELECT coalesce(max(version), 0) FROM schema_version").i64(0, 0));
    if (version > kSchemaVersion)
        throw std::runtime_error("database: made by a newer server (schema " +
                                 std::to_string(version) + ")");
    for (int v = version; v < kSchemaVersion; ++v) {
        c.script(migrationSql(v, SqlDialect::Postgres));
        c.query("INSERT INTO schema_version(version) VALUES($1)", v + 1);
    }
    t.commit();
}

int PostgresStore::schemaVersion() {
    return run([&](Connection& c) {
        return static_cast<int>(
            c.query("SELECT coalesce(max(version), 0) FROM schema_version").i64(0, 0));
    });
}

bool PostgresStore::importSeedIfChanged(const std::string& seedText) {
    // The digest and the parse are done before run. A seed that does not parse throws without
    // touching the database, and a retried attempt reuses both.
    std::string digest = sha1Hex(seedText);
    Catalogue catalogue = parseCatalogue(seedText);
    return run([&](Connection& c) {
        Transaction t(c);
        // Servers starting together with a new seed load it once, one after the other.
        c.query("SELECT pg_advisory_xact_lock($1)", kSeedLock);
        Result q = c.query("SELECT value FROM meta WHERE key='seed_digest'");
        // With an unchanged seed the function returns false; the Transaction then rolls back,
        // which releases the lock.
        if (q.rows() > 0 && q.text(0, 0) == digest) return false;
        // The catalogue tables are emptied and refilled in one transaction, so other sessions see
        // either the old catalogue or the new one.
        for (const char* table : kCatalogueTables) c.script("DELETE FROM " + std::string(table));
        for (auto& row : seedRows(catalogue)) {
            // Placeholders are numbered as values are added: a row of three values builds
            // VALUES($1,$2,$3).
            std::string sql = std::string("INSERT INTO ") + row.table + " VALUES(";
            std::vector<std::string> values;
            for (auto& v : row.values) {
                values.push_back(seedParam(v));
                sql += (values.size() > 1 ? ",$" : "$") + std::to_string(values.size());
            }
            c.queryOnce(sql + ")", values);
        }
        // The digest is written last, in the same transaction. A failed import leaves the old
        // digest, so the import is tried again at the next start.
        c.query(
            "INSERT INTO meta VALUES('seed_digest', $1) ON CONFLICT (key) DO UPDATE SET"
            " value = excluded.value",
            digest);
        t.commit();
        return true;
    });
}

Catalogue PostgresStore::loadCatalogue() {
    return run([&](Connection& c) {
        Catalogue cat;
        Transaction t(c);  // one snapshot for the whole catalogue
        Result groups = c.query("SELECT id, title, color FROM app_groups ORDER BY ord");
        for (int i = 0; i < groups.rows(); ++i)
            cat.groups.push_back({groups.text(i, 0), groups.text(i, 1), groups.text(i, 2), {}});
        for (auto& g : cat.groups) {
            Result q = c.query(
                "SELECT friend_id, title, description, store_id, app_class_id, color, position,"
                " price, hidden, grid_button FROM apps WHERE group_id=$1 ORDER BY ord",
                g.id);
            for (int i = 0; i < q.rows(); ++i) {
                CatalogueApp a;
                a.friendId = q.text(i, 0);
                a.title = q.text(i, 1);
                a.description = q.text(i, 2);
                a.storeId = q.text(i, 3);
                a.appClassId = q.text(i, 4);
                a.color = q.text(i, 5);
                a.position = static_cast<int>(q.i64(i, 6));
                a.price = q.real(i, 7);
                // hidden and grid_button are read as integers, and any non-zero value counts as
                // true.
                a.hidden = q.i64(i, 8) != 0;
                a.gridButton = q.i64(i, 9) != 0;
                g.apps.push_back(std::move(a));
            }
        }
        {
            Result q = c.query(
                "SELECT timestamp, title, description, app_id, url, ok_text, close_text,"
                " picture, color FROM news WHERE id=1");
            // Only the row with id 1 is the news. Without that row, cat.news keeps its default
            // values.
            if (q.rows() > 0) {
                auto& n = cat.news;
                n.timestamp = q.i64(0, 0);
                n.title = q.text(0, 1);
                n.description = q.text(0, 2);
                n.appId = q.text(0, 3);
                n.url = q.text(0, 4);
                n.okButtonText = q.text(0, 5);
                n.closeButtonText = q.text(0, 6);
                n.picture = q.text(0, 7);
                n.color = q.text(0, 8);
            }
        }
        {
            Result q = c.query(
                "SELECT video_id, list, title, description, author, promo_url, promo_text,"
                " color, duration, view_count, thumbs_up, thumbs_down FROM videos ORDER BY ord");
            for (int i = 0; i < q.rows(); ++i) {
                CatalogueVideo v;
                v.videoId = q.text(i, 0);
                v.list = q.text(i, 1);
                v.title = q.text(i, 2);
                v.description = q.text(i, 3);
                v.author = q.text(i, 4);
                v.promoUrl = q.text(i, 5);
                v.promoText = q.text(i, 6);
                v.color = q.text(i, 7);
                v.duration = static_cast<int>(q.i64(i, 8));
                v.viewCount = static_cast<int>(q.i64(i, 9));
                v.thumbsUp = static_cast<int>(q.i64(i, 10));
                v.thumbsDown = static_cast<int>(q.i64(i, 11));
                cat.videos.push_back(std::move(v));
            }
        }
        {
            Result q = c.query("SELECT key, value FROM settings ORDER BY key");
            for (int i = 0; i < q.rows(); ++i)
                cat.settings[q.text(i, 0)] = nlohmann::json::parse(q.text(i, 1), nullptr, false);
        }
        {
            Result q = c.query("SELECT name, title, text FROM pages");
            for (int i = 0; i < q.rows(); ++i)
                cat.pages[q.text(i, 0)] = {q.text(i, 1), q.text(i, 2)};
        }
        t.commit();
        // index runs on the finished catalogue, after the transaction has ended.
        cat.index();
        return cat;
    });
}

std::unordered_map<std::string, VideoCounts> PostgresStore::loadCounts() {
    return run([&](Connection& c) {
        std::unordered_map<std::string, VideoCounts> out;
        // A video without a totals row is absent from the map.
        Result q = c.query("SELECT video_id, up, down, reports FROM video_counts");
        for (int i = 0; i < q.rows(); ++i)
            out[q.text(i, 0)] = {q.i64(i, 1), q.i64(i, 2), q.i64(i, 3)};
        return out;
    });
}

DeviceState PostgresStore::recordGridVisit(const DeviceVisit& v,
                                           const std::string& subscriberToken) {
    return run([&](Connection& c) {
        DeviceState state;
        KeptInstalledIds keep(state.installed);
        keep.add(v.installed);
        std::vector<std::string>& kept = keep.ids();
        // Two statements, no transaction around them: the grid is the busiest request. Two
        // visits of one device at once may each keep their own list; either is the device's.
        Result q = c.query(
            "SELECT (SELECT installed FROM devices WHERE did=$1),"
            " EXISTS (SELECT 1 FROM subscribers WHERE token=$2)",
            v.did, subscriberToken);
        // The scalar subquery is NULL when the device has no row, or when its installed column is
        // NULL; either counts as a first visit. In text format EXISTS comes back as "t" or "f".
        state.firstVisit = q.null(0, 0);
        state.subscribed = q.text(0, 1) == "t";
        if (!state.firstVisit) keep.addJoined(q.text(0, 0));
        // The visit is bookkeeping: when it cannot be written the device is answered from what
        // is stored. The statement commits by itself: not run again once sent.
        try {
            // commitSent is set before the write, so run repeats nothing once it has gone out. A
            // deadlock or serialisation failure is rethrown to the caller. Any other failure is
            // kept in notStored, and the state built above is still returned. A new row gets v.now
            // in two columns and a request count of 1. An existing row adds the usage and one
            // request, and its installed list is replaced by joinIds(kept).
            c.commitSent = true;
            c.query(
                "INSERT INTO devices VALUES($1,$2,$3,$4,$5,$6,$7,$7,$8,1,$9) ON CONFLICT (did) DO"
                " UPDATE SET appname=excluded.appname, model=excluded.model, os=excluded.os,"
                " lc=excluded.lc, version=excluded.version, last_seen=excluded.last_seen,"
                " usage_seconds=devices.usage_seconds+excluded.usage_seconds,"
                " grid_requests=devices.grid_requests+1, installed=excluded.installed",
                v.did, v.appname, v.model, v.os, v.lc, v.version, v.now, v.usageSeconds,
                joinIds(kept));
        } catch (const PgError& e) {
            if (e.retryable) throw;
            state.notStored = e.what();
        }
        return state;
    });
}

StoredDevice PostgresStore::readDevice(const std::string& did, const std::string& subscriberToken,
                                       bool withDevice) {
    return run([&](Connection& c) {
        StoredDevice out;
        // Without the device, only the subscription is looked up; known and installed keep their
        // defaults.
        if (!withDevice) {
            out.subscribed =
                c.query("SELECT EXISTS (SELECT 1 FROM subscribers WHERE token=$1)", subscriberToken)
                    .text(0, 0) == "t";
            return out;
        }
        Result q = c.query(
            "SELECT (SELECT installed FROM devices WHERE did=$1),"
            " EXISTS (SELECT 1 FROM subscribers WHERE token=$2)",
            did, subscriberToken);
        // known is the reverse of recordGridVisit's firstVisit test: a stored, non-NULL installed
        // list.
        out.known = !q.null(0, 0);
        if (out.known) out.installed = q.text(0, 0);
        out.subscribed = q.text(0, 1) == "t";
        return out;
    });
}

void PostgresStore::recordGridVisits(const std::vector<GridVisitRow>& rows) {
    if (rows.empty()) return;
    // In the order of their devices, so that servers writing the same devices at once lock
    // their rows in one order; a few hundred rows per statement (one round trip each).
    std::vector<const GridVisitRow*> sorted;
    // Sorting pointers keeps the rows where they are; only the order is built.
    for (auto& r : rows) sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), [](const GridVisitRow* a, const GridVisitRow* b) {
        return a->latest.did < b->latest.did;
    });
    // 500 rows of 11 columns make at most 5500 parameters per statement; a final shorter chunk
    // takes the rest.
    constexpr std::size_t kRowsPerStatement = 500, kColumns = 11;
    run([&](Connection& c) {
        Transaction t(c);
        for (std::size_t from = 0; from < sorted.size(); from += kRowsPerStatement) {
            const std::size_t to = std::min(sorted.size(), from + kRowsPerStatement);
            std::string sql = "INSERT INTO devices VALUES";
            std::vector<std::string> values;
            values.reserve((to - from) * kColumns);
            for (std::size_t i = from; i < to; ++i) {
                // Placeholders keep counting across rows, so the second row starts at $12. Columns
                // 6 to 9 hold the four numbers pushed below, and each carries a bigint cast in the
                // SQL.
                sql += i == from ? "(" : ",(";
                for (std::size_t col = 0; col < kColumns; ++col) {
                    sql += (col ? ",$" : "$") + std::to_string(values.size() + col + 1);
                    if (col >= 6 && col <= 9) sql += "::bigint";
                }
                sql += ")";
                const GridVisitRow& r = *sorted[i];
                const DeviceVisit& v = r.latest;
                for (auto* text : {&v.did, &v.appname, &v.model, &v.os, &v.lc, &v.version})
                    values.push_back(*text);
                values.push_back(std::to_string(r.firstSeen));
                values.push_back(std::to_string(v.now));
                values.push_back(std::to_string(r.usageSeconds));
                values.push_back(std::to_string(r.visits));
                values.push_back(joinIds(v.installed));
            }
            sql +=
                " ON CONFLICT (did) DO UPDATE SET appname=excluded.appname, model=excluded.model,"
                " os=excluded.os, lc=excluded.lc, version=excluded.version,"
                " last_seen=excluded.last_seen,"
                " usage_seconds=devices.usage_seconds+excluded.usage_seconds,"
                " grid_requests=devices.grid_requests+excluded.grid_requests,"
                " installed=excluded.installed";
            // All chunks share one transaction, so a failure writes none of the batch.
            c.queryOnce(sql, values);
        }
        t.commit();
    });
}

std::map<std::string, VideoCounts> PostgresStore::applyVotes(const std::string& did,
                                                             const std::vector<VoteRow>& rows,
                                                             std::int64_t now) {
    // Rows in the order of their videos (a video's own rows keep their order), so transactions
    // of different devices lock the same totals in the same order and never deadlock.
    std::vector<VoteRow> sorted = rows;
    // The sort is stable, so two rows for one video are still applied in the order they were sent.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VoteRow& a, const VoteRow& b) { return a.videoId < b.videoId; });
    // The device's part: FNV-1a of its id (any part would keep the sums right).
    std::uint32_t hash = 2166136261u;
    for (unsigned char ch : did) hash = (hash ^ ch) * 16777619u;
    // The part depends only on the device id, so all of one device's votes land on the same part
    // row of a video.
    const int part = static_cast<int>(hash % kCountParts);
    return run([&](Connection& c) {
        std::map<std::string, VideoCounts> changed;
        Transaction t(c);
        for (auto& row : sorted) {
            // A row with no vote and no flag changes nothing and is skipped.
            if (row.vote == 0 && !row.flag) continue;
            int oldVote = 0, newVote = row.vote;
            bool oldFlag = false, newFlag = row.flag;
            // The device's first word on this video is its row; any later one changes that row
            // under its lock, so a vote sent twice at once through two servers counts once.
            Result inserted = c.query(
                "INSERT INTO votes VALUES($1,$2,$3,$4,$5) ON CONFLICT (did, video_id) DO NOTHING",
                did, row.videoId, row.vote, row.flag, now);
            // When the insert adds a row, this is the first word: the old vote is 0 with no flag,
            // and the deltas are the row's own values. Otherwise the stored row is locked and
            // merged: a vote of 0 keeps the old vote, and a flag once set stays set. When nothing
            // changes, nothing is counted.
            if (inserted.affected() == 0) {
                Result q = c.query(
                    "SELECT vote, flagged FROM votes WHERE did=$1 AND video_id=$2 FOR UPDATE", did,
                    row.videoId);
                if (q.rows() > 0) {
                    oldVote = static_cast<int>(q.i64(0, 0));
                    oldFlag = q.i64(0, 1) != 0;
                }
                newVote = row.vote != 0 ? row.vote : oldVote;
                newFlag = oldFlag || row.flag;
                if (newVote == oldVote && newFlag == oldFlag) continue;
                c.query(
                    "UPDATE votes SET vote=$3, flagged=$4, updated_at=$5 WHERE did=$1 AND"
                    " video_id=$2",
                    did, row.videoId, newVote, newFlag, now);
            }
            // Deltas run from old to new: a vote changed from 1 to −1 gives up −1 and down +1.
            // reports is only ever 0 or 1, because a flag is never cleared.
            std::int64_t up = (newVote == 1) - (oldVote == 1);
            std::int64_t down = (newVote == -1) - (oldVote == -1);
            std::int64_t reports = static_cast<int>(newFlag) - static_cast<int>(oldFlag);
            // The device's part of the video's totals, locked until COMMIT; devices of other
            // parts vote on the same video meanwhile.
            c.query(
                "INSERT INTO video_count_parts VALUES($1,$2,$3,$4,$5) ON CONFLICT (video_id, part)"
                " DO UPDATE SET up=video_count_parts.up+excluded.up,"
                " down=video_count_parts.down+excluded.down,"
                " reports=video_count_parts.reports+excluded.reports",
                row.videoId, part, up, down, reports);
            // Totals read inside the transaction include this transaction's own changes. A video
            // with no totals row is left out of the returned map.
            Result total = c.query("SELECT up, down, reports FROM video_counts WHERE video_id=$1",
                                   row.videoId);
            if (total.rows() > 0)
                changed[row.videoId] = {total.i64(0, 0), total.i64(0, 1), total.i64(0, 2)};
        }
        t.commit();
        return changed;
    });
}

Store::Registration PostgresStore::registerUpload(const UploadRegistration& u) {
    return run([&](Connection& c) {
        Transaction t(c);
        // One device's registrations are counted and added one server at a time.
        c.query("SELECT pg_advisory_xact_lock($1, hashtext($2))", kDeviceLockClass, u.did);
        // A URL that any device has registered returns AlreadyRegistered. A device that holds
        // kMaxUploadsPerDevice returns DeviceFull. Both leave through the Transaction's ROLLBACK.
        if (c.query("SELECT 1 FROM uploads WHERE video_url=$1", u.videoUrl).rows() > 0)
            return Registration::AlreadyRegistered;
        if (c.query("SELECT count(*) FROM uploads WHERE did=$1", u.did).i64(0, 0) >=
            kMaxUploadsPerDevice)
            return Registration::DeviceFull;
        // ON CONFLICT catches the same URL committed by another device after the check above,
        // which the per-device lock does not cover. No row affected then reports
        // AlreadyRegistered.
        Result r = c.query(
            "INSERT INTO uploads(video_url, did, appname, device, lc, version, model, entry,"
            " created_at) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9) ON CONFLICT (video_url) DO NOTHING",
            u.videoUrl, u.did, u.appname, u.device, u.lc, u.version, u.model, u.entry, u.now);
        t.commit();
        return r.affected() > 0 ? Registration::Registered : Registration::AlreadyRegistered;
    });
}

std::optional<std::string> PostgresStore::uploadEntry(const std::string& videoUrl) {
    return run([&](Connection& c) -> std::optional<std::string> {
        Result q = c.query("SELECT entry FROM uploads WHERE video_url=$1 LIMIT 1", videoUrl);
        if (q.rows() == 0) return std::nullopt;
        return q.text(0, 0);
    });
}

int PostgresStore::storeAnalytics(const AnalyticsBatch& b) {
    return run([&](Connection& c) {
        Transaction t(c);
        // The lock class is one above the uploads' class, so a device's analytics and uploads do
        // not wait for each other.
        c.query("SELECT pg_advisory_xact_lock($1, hashtext($2))", kDeviceLockClass + 1, b.did);
        std::int64_t held =
            c.query("SELECT count(*) FROM analytics_events WHERE did=$1", b.did).i64(0, 0);
        int stored = 0;
        for (auto& e : b.events) {
            // Stops once the stored events plus those added now reach kMaxEventsPerDevice. Events
            // already stored under their id are skipped without counting, so the returned number
            // is the rows actually inserted.
            if (held + stored >= kMaxEventsPerDevice) break;
            Result r = c.query(
                "INSERT INTO analytics_events VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9)"
                " ON CONFLICT (did, event_id) DO NOTHING",
                b.did, e.id, b.key, b.appname, b.version, e.name, e.ts, e.argsJson, b.now);
            stored += r.affected() > 0 ? 1 : 0;
        }
        t.commit();
        return stored;
    });
}

void PostgresStore::addSubscriber(const std::string& token, std::int64_t now) {
    run([&](Connection& c) {
        // One statement, committed on its own. commitSent stays false, so a lost connection runs
        // it again, and ON CONFLICT makes a repeat, or a token already known, change nothing.
        c.query("INSERT INTO subscribers VALUES($1,$2) ON CONFLICT (token) DO NOTHING", token, now);
        return 0;
    });
}

std::int64_t PostgresStore::countRows(const std::string& table) {
    // The table name is joined into the SQL text, so checkCountedTable is called on it before the
    // query is built.
    checkCountedTable(table);
    return run(
        [&](Connection& c) { return c.queryOnce("SELECT count(*) FROM " + table, {}).i64(0, 0); });
}

}  // namespace promo
