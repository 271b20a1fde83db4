/*
 * Holds the one list of schema migrations for both back ends and the helpers they share.
 * migrationSql turns a migration's dialect marks into SQLite or PostgreSQL text, and seedRows
 * flattens a Catalogue into rows whose values follow each table's column order. KeptInstalledIds,
 * joinIds and splitIds keep a device's installed ids as one capped, comma-joined text. openStore
 * picks the back end from the --db text, and passwordSpans finds a connection string's password
 * for redactedDatabase and databaseHasPassword. The free functions keep no state between calls.
 */
#include "Store.h"

#include <stdexcept>

#include "PostgresStore.h"
#include "SqliteStore.h"

namespace promo {

namespace {

// Migrations in order, one list for every back end. Where the dialects differ the text says so
// with a mark that migrationSql replaces:
//   {INT}    a 64-bit integer column       SQLite INTEGER            PostgreSQL BIGINT
//   {REAL}   a floating point column       SQLite REAL               PostgreSQL DOUBLE PRECISION
//   {SERIAL} a key numbered by the database SQLite INTEGER PRIMARY KEY PostgreSQL BIGINT identity
//   {NOROWID} a table keyed by its primary key alone (SQLite WITHOUT ROWID; nothing there)
const char* const kMigrations[] = {
    R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE app_groups(id TEXT PRIMARY KEY, ord {INT} NOT NULL, title TEXT NOT NULL,
                        color TEXT NOT NULL);
CREATE TABLE apps(friend_id TEXT PRIMARY KEY, group_id TEXT NOT NULL REFERENCES app_groups(id),
                  ord {INT} NOT NULL, title TEXT NOT NULL, description TEXT NOT NULL,
                  store_id TEXT NOT NULL, app_class_id TEXT NOT NULL, color TEXT NOT NULL,
                  position {INT} NOT NULL, price {REAL} NOT NULL, hidden {INT} NOT NULL,
                  grid_button {INT} NOT NULL);
CREATE TABLE news(id {INT} PRIMARY KEY CHECK (id = 1), timestamp {INT} NOT NULL,
                  title TEXT NOT NULL, description TEXT NOT NULL, app_id TEXT NOT NULL,
                  url TEXT NOT NULL, ok_text TEXT NOT NULL, close_text TEXT NOT NULL,
                  picture TEXT NOT NULL, color TEXT NOT NULL);
CREATE TABLE videos(video_id TEXT PRIMARY KEY, ord {INT} NOT NULL, list TEXT NOT NULL,
                    title TEXT NOT NULL, description TEXT NOT NULL, author TEXT NOT NULL,
                    promo_url TEXT NOT NULL, promo_text TEXT NOT NULL, color TEXT NOT NULL,
                    duration {INT} NOT NULL, view_count {INT} NOT NULL,
                    thumbs_up {INT} NOT NULL, thumbs_down {INT} NOT NULL);
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE pages(name TEXT PRIMARY KEY, title TEXT NOT NULL, text TEXT NOT NULL);
CREATE TABLE devices(did TEXT PRIMARY KEY, appname TEXT NOT NULL, model TEXT NOT NULL,
                     os TEXT NOT NULL, lc TEXT NOT NULL, version TEXT NOT NULL,
                     first_seen {INT} NOT NULL, last_seen {INT} NOT NULL,
                     usage_seconds {INT} NOT NULL, grid_requests {INT} NOT NULL,
                     installed TEXT NOT NULL);
CREATE TABLE votes(did TEXT NOT NULL, video_id TEXT NOT NULL, vote {INT} NOT NULL,
                   flagged {INT} NOT NULL, updated_at {INT} NOT NULL,
                   PRIMARY KEY (did, video_id)){NOROWID};
CREATE TABLE video_counts(video_id TEXT PRIMARY KEY, up {INT} NOT NULL, down {INT} NOT NULL,
                          reports {INT} NOT NULL);
CREATE TABLE uploads(id {SERIAL}, video_url TEXT NOT NULL UNIQUE, did TEXT NOT NULL,
                     appname TEXT NOT NULL, device TEXT NOT NULL, lc TEXT NOT NULL,
                     version TEXT NOT NULL, model TEXT NOT NULL, entry TEXT NOT NULL,
                     created_at {INT} NOT NULL);
CREATE TABLE analytics_events(did TEXT NOT NULL, event_id {INT} NOT NULL, key TEXT NOT NULL,
                              appname TEXT NOT NULL, version TEXT NOT NULL, name TEXT NOT NULL,
                              ts {INT} NOT NULL, args TEXT NOT NULL,
                              received_at {INT} NOT NULL,
                              PRIMARY KEY (did, event_id)){NOROWID};
CREATE TABLE subscribers(token TEXT PRIMARY KEY, added_at {INT} NOT NULL);
)",
    // Counting a device's uploads and events for its caps reads them by device.
    R"(
CREATE INDEX uploads_by_device ON uploads(did);
)",
    // A video's totals in parts, each changed by some of the devices, added up when read: votes
    // for one video through many servers at once do not all wait for one row.
    R"(
CREATE TABLE video_count_parts(video_id TEXT NOT NULL, part {INT} NOT NULL, up {INT} NOT NULL,
                               down {INT} NOT NULL, reports {INT} NOT NULL,
                               PRIMARY KEY (video_id, part)){NOROWID};
INSERT INTO video_count_parts SELECT video_id, 0, up, down, reports FROM video_counts;
DROP TABLE video_counts;
CREATE VIEW video_counts AS SELECT video_id, sum(up) AS up, sum(down) AS down,
                                   sum(reports) AS reports
                            FROM video_count_parts GROUP BY video_id;
)",
    // A number that every change of the subscribers bumps (a trigger, so changes by any process
    // count): a server keeps the tokens it looked up and learns from it when to look again.
    R"(
CREATE TABLE subscribers_version(id {INT} PRIMARY KEY CHECK (id = 1), version {INT} NOT NULL);
INSERT INTO subscribers_version VALUES(1, 0);
{SUBSCRIBERS_TRIGGER}
)",
};

// The trigger of the subscribers' version, per dialect.
const char* const kSubscribersTriggerSqlite = R"(
CREATE TRIGGER subscribers_added AFTER INSERT ON subscribers
BEGIN UPDATE subscribers_version SET version = version + 1; END;
CREATE TRIGGER subscribers_changed AFTER UPDATE ON subscribers
BEGIN UPDATE subscribers_version SET version = version + 1; END;
CREATE TRIGGER subscribers_removed AFTER DELETE ON subscribers
BEGIN UPDATE subscribers_version SET version = version + 1; END;
)";
// PostgreSQL's trigger runs FOR EACH STATEMENT, so a multi-row insert bumps the version once, and
// TRUNCATE bumps it too; SQLite's three triggers run per row. Either way every change moves the
// version, which is all a reader compares.
const char* const kSubscribersTriggerPostgres = R"(
CREATE FUNCTION subscribers_bump_version() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN UPDATE subscribers_version SET version = version + 1; RETURN NULL; END $$;
CREATE TRIGGER subscribers_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON subscribers
FOR EACH STATEMENT EXECUTE FUNCTION subscribers_bump_version();
)";

void replaceAll(std::string& text, const std::string& mark, const std::string& with) {
    // The search resumes after the inserted text, so replacement text is never scanned again; for
    // example, "{INT}" becoming "INTEGER" continues after "INTEGER". With an empty replacement
    // ({NOROWID} on PostgreSQL) it resumes at the same spot.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
        text.replace(at, mark.size(), with);
}

}  // namespace

// Adding a migration without raising Store::kSchemaVersion, or the reverse, stops the build here.
static_assert(std::size(kMigrations) == Store::kSchemaVersion);

std::string migrationSql(int index, SqlDialect dialect) {
    // Valid indexes are 0 to kSchemaVersion-1 (0..3 with four migrations).
    if (index < 0 || index >= Store::kSchemaVersion)
        throw std::out_of_range("no migration " + std::to_string(index));
    std::string sql = kMigrations[index];
    const bool pg = dialect == SqlDialect::Postgres;
    replaceAll(sql, "{INT}", pg ? "BIGINT" : "INTEGER");
    replaceAll(sql, "{REAL}", pg ? "DOUBLE PRECISION" : "REAL");
    replaceAll(sql, "{SERIAL}",
               pg ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY");
    replaceAll(sql, "{NOROWID}", pg ? "" : " WITHOUT ROWID");
    // The trigger texts contain no marks, so inserting them last leaves nothing unreplaced.
    replaceAll(sql, "{SUBSCRIBERS_TRIGGER}",
               pg ? kSubscribersTriggerPostgres : kSubscribersTriggerSqlite);
    return sql;
}

void Store::checkCountedTable(const std::string& table) {
    static const std::set<std::string> tables = {
        "devices", "votes", "uploads", "analytics_events", "subscribers", "videos", "apps"};
    // Only these seven names pass; any other name throws std::invalid_argument before a count is
    // attempted.
    if (!tables.count(table)) throw std::invalid_argument("unknown table " + table);
}

// apps comes before app_groups because apps.group_id references app_groups(id), so emptying in
// this order never leaves an app pointing at a missing group.
const char* const kCatalogueTables[6] = {"apps",   "app_groups", "news",
                                         "videos", "settings",   "pages"};

std::vector<SeedRow> seedRows(const Catalogue& c) {
    std::vector<SeedRow> rows;
    // Each ord is the item's position in its list from 0; app ord restarts in each group. For
    // example, group A with two apps and group B with one give groups 0,1 and apps 0,1 then 0.
    int gord = 0;
    for (auto& g : c.groups) {
        rows.push_back({"app_groups", {g.id, gord++, g.title, g.color}});
        int aord = 0;
        for (auto& a : g.apps)
            rows.push_back({"apps",
                            {a.friendId, g.id, aord++, a.title, a.description, a.storeId,
                             a.appClassId, a.color, a.position, a.price, a.hidden, a.gridButton}});
    }
    // The news row is written only when its timestamp is positive, always with id 1, the only id
    // the table's CHECK accepts.
    if (auto& n = c.news; n.timestamp > 0)
        rows.push_back({"news",
                        {1, n.timestamp, n.title, n.description, n.appId, n.url, n.okButtonText,
                         n.closeButtonText, n.picture, n.color}});
    int vord = 0;
    for (auto& v : c.videos)
        rows.push_back({"videos",
                        {v.videoId, vord++, v.list, v.title, v.description, v.author, v.promoUrl,
                         v.promoText, v.color, v.duration, v.viewCount, v.thumbsUp, v.thumbsDown}});
    // Each setting is stored as its dump() text, so a value keeps its JSON form.
    for (auto& [k, v] : c.settings.items()) rows.push_back({"settings", {k, v.dump()}});
    for (auto& [name, p] : c.pages) rows.push_back({"pages", {name, p.title, p.text}});
    return rows;
}

void KeptInstalledIds::add(const std::string& id) {
    // Ids are skipped when empty, already in seen_ (including ids the caller put there), or once
    // 500 are kept; ids added first win the places.
    if (kept_.size() < Store::kMaxInstalledKept && !id.empty() && seen_.insert(id).second)
        kept_.push_back(id);
}

void KeptInstalledIds::add(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        // Stops early so a long list is not walked after the cap is reached.
        if (kept_.size() >= Store::kMaxInstalledKept) break;
        add(id);
    }
}

void KeptInstalledIds::addJoined(const std::string& list) {
    std::size_t start = 0;
    // Empty pieces such as those in "a,,b" are dropped by add; a trailing comma ends the loop,
    // since start then equals the size.
    while (start < list.size() && kept_.size() < Store::kMaxInstalledKept) {
        auto comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        add(list.substr(start, comma - start));
        start = comma + 1;
    }
}

// An empty vector gives "". For ids that are non-empty and free of commas, splitIds gives them
// back; {"a","b"} becomes "a,b" and then {"a","b"} again.
std::string joinIds(const std::vector<std::string>& ids) {
    std::string out;
    for (auto& id : ids) {
        if (!out.empty()) out += ',';
        out += id;
    }
    return out;
}

// "" gives no ids, "a," gives {"a"}, and "a,,b" keeps the empty middle piece: {"a","","b"}.
std::vector<std::string> splitIds(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < list.size()) {
        auto comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        out.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

bool isPostgresUrl(const std::string& database) {
    // The prefix match is case-sensitive; any other text, including "sqlite:" forms, is treated as
    // a SQLite path.
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

namespace {

// Where the password of a connection URL is: [begin, end) of its text, or npos.
std::vector<std::pair<std::size_t, std::size_t>> passwordSpans(const std::string& url) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return spans;
    std::size_t authority = scheme + 3;
    std::size_t authorityEnd = url.find_first_of("/?", authority);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    // The last '@' in the authority is taken, so a password that itself contains '@' is covered up
    // to the final one.
    auto at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at != std::string::npos && at >= authority) {
        auto colon = url.find(':', authority);
        if (colon != std::string::npos && colon < at) spans.push_back({colon + 1, at});
    }
    auto query = url.find('?', authority);
    // Each '?' or '&' starts a parameter; only an exact lowercase "password=" prefix counts. For
    // "?sslmode=x&password=s" the span covers "s".
    while (query != std::string::npos && query < url.size()) {
        std::size_t start = query + 1;
        std::size_t end = url.find('&', start);
        if (end == std::string::npos) end = url.size();
        if (url.compare(start, 9, "password=") == 0) spans.push_back({start + 9, end});
        query = end < url.size() ? end : std::string::npos;
    }
    return spans;
}

}  // namespace

std::string redactedDatabase(const std::string& database) {
    if (!isPostgresUrl(database)) return database;
    std::string out = database;
    auto spans = passwordSpans(database);
    // Spans come in ascending order, so replacing from the last one keeps earlier offsets valid
    // while "***" changes the length. An empty password (u:@h) still gets "***" inserted.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        out.replace(it->first, it->second - it->first, "***");
    return out;
}

bool databaseHasPassword(const std::string& database) {
    if (!isPostgresUrl(database)) return false;
    for (auto& [begin, end] : passwordSpans(database))
        if (end > begin) return true;
    return false;
}

std::unique_ptr<Store> openStore(const std::string& database, int connections) {
    if (isPostgresUrl(database)) return std::make_unique<PostgresStore>(database, connections);
    std::string path = database;
    if (path.starts_with("sqlite://"))
        path = path.substr(9);
    else if (path.starts_with("sqlite:"))
        path = path.substr(7);
    // Both an empty --db and a bare "sqlite:" end up here.
    if (path.empty()) throw std::runtime_error("database: --db names no file");
    return std::make_unique<SqliteStore>(path);
}

}  // namespace promo
