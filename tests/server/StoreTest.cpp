// The store's behaviour, the same table of tests against each back end: SQLite (a file) and
// PostgreSQL (a throwaway cluster, see PostgresCluster.h). Then what only a shared PostgreSQL
// database has to show: migrations once however many servers start together, a database that
// restarts, and passwords that never reach a message.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "GridVisits.h"
#include "PostgresCluster.h"
#include "PostgresStore.h"
#include "ServerHarness.h"

namespace promo {
void PrintTo(const VideoCounts& c, std::ostream* os) {
    *os << "up " << c.up << ", down " << c.down << ", reports " << c.reports;
}
}  // namespace promo

using namespace promo;
using namespace promo::test;

namespace {

enum class StoreKind { Sqlite, Postgres };

void PrintTo(StoreKind kind, std::ostream* os) {
    *os << (kind == StoreKind::Sqlite ? "SQLite" : "PostgreSQL");
}

std::string seedText() {
    return readFile(YM_PROMO_SEED_FILE);
}

class StoreBackends : public ::testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        if (GetParam() == StoreKind::Postgres) {
            YM_REQUIRE_POSTGRES(cluster);
            pg = cluster;
            database = cluster->freshDatabase("store");
        } else {
            // Parameterised names carry a '/': the folder is named without it.
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '-');
            dir = freshDir("store-" + name);
            database = (dir / "db.sqlite").string();
        }
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::unique_ptr<Store> open() { return openStore(database, 4); }
    // Writes the schema version a newer server would leave.
    void markNewerSchema(int version) {
        if (pg) {
            pg->admin("INSERT INTO schema_version(version) VALUES(" + std::to_string(version) + ")",
                      database.substr(database.rfind('/') + 1));
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, ("PRAGMA user_version=" + std::to_string(version)).c_str(), nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    // The first value of a query, read beside the store (as text).
    std::string firstValue(const std::string& sql) {
        if (pg) return pg->admin(sql, database.substr(database.rfind('/') + 1));
        sqlite3* db = nullptr;
        sqlite3_stmt* q = nullptr;
        std::string out;
        if (sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW && sqlite3_column_text(q, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
    PostgresCluster* pg = nullptr;
    std::filesystem::path dir;
    std::string database;
};

std::string storeKindName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreBackends,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres), storeKindName);

TEST_P(StoreBackends, TheSchemaIsMadeOnceAndANewerOneIsRefused) {
    { EXPECT_EQ(open()->schemaVersion(), Store::kSchemaVersion); }
    {
        EXPECT_EQ(open()->schemaVersion(), Store::kSchemaVersion)
            << "opening again migrates nothing";
    }
    markNewerSchema(Store::kSchemaVersion + 7);
    try {
        open();
        ADD_FAILURE() << "a database of a newer server is opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("newer server"), std::string::npos) << e.what();
    }
}

TEST_P(StoreBackends, ADatabaseOfTheFirstSchemaIsMigratedWithItsVotes) {
    const SqlDialect dialect = pg ? SqlDialect::Postgres : SqlDialect::Sqlite;
    const std::string firstSchema = migrationSql(0, dialect) +
                                    "INSERT INTO video_counts VALUES('hohoho', 3, 2, 1);"
                                    "INSERT INTO votes VALUES('dev-1', 'hohoho', 1, 1, 5);";
    if (pg) {
        pg->admin(firstSchema +
                      "CREATE TABLE schema_version(version INTEGER PRIMARY KEY,"
                      " applied_at TIMESTAMPTZ NOT NULL DEFAULT now());"
                      "INSERT INTO schema_version(version) VALUES(1);",
                  database.substr(database.rfind('/') + 1));
    } else {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, (firstSchema + "PRAGMA user_version=1;").c_str(), nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto store = open();
    EXPECT_EQ(store->schemaVersion(), Store::kSchemaVersion);
    EXPECT_EQ(store->loadCounts()["hohoho"], (VideoCounts{3, 2, 1}));
    store->applyVotes("dev-1", {{"hohoho", -1, true}}, 6);
    store->applyVotes("dev-2", {{"hohoho", 1, false}}, 6);
    EXPECT_EQ(store->loadCounts()["hohoho"], (VideoCounts{3, 3, 1}));
}

TEST_P(StoreBackends, TheSeedIsLoadedWhenItChangedAndVotesStay) {
    auto store = open();
    const std::string seed = seedText();
    EXPECT_TRUE(store->importSeedIfChanged(seed));
    EXPECT_FALSE(store->importSeedIfChanged(seed)) << "the same seed is not loaded again";
    Catalogue expected = parseCatalogue(seed);
    Catalogue loaded = store->loadCatalogue();
    ASSERT_EQ(loaded.groups.size(), expected.groups.size());
    for (std::size_t g = 0; g < expected.groups.size(); ++g) {
        ASSERT_EQ(loaded.groups[g].apps.size(), expected.groups[g].apps.size());
        for (std::size_t a = 0; a < expected.groups[g].apps.size(); ++a) {
            auto &want = expected.groups[g].apps[a], &got = loaded.groups[g].apps[a];
            EXPECT_EQ(got.friendId, want.friendId);
            EXPECT_EQ(got.description, want.description);
            EXPECT_EQ(got.price, want.price) << "prices come back exactly";
            EXPECT_EQ(got.hidden, want.hidden);
            EXPECT_EQ(got.gridButton, want.gridButton);
        }
    }
    ASSERT_EQ(loaded.videos.size(), expected.videos.size());
    for (std::size_t v = 0; v < expected.videos.size(); ++v) {
        EXPECT_EQ(loaded.videos[v].videoId, expected.videos[v].videoId);
        EXPECT_EQ(loaded.videos[v].thumbsUp, expected.videos[v].thumbsUp);
    }
    EXPECT_EQ(loaded.news.timestamp, expected.news.timestamp);
    EXPECT_EQ(loaded.news.title, expected.news.title);
    EXPECT_EQ(loaded.settings, expected.settings);
    EXPECT_EQ(loaded.pages.size(), expected.pages.size());

    store->applyVotes("dev-1", {{expected.videos[0].videoId, 1, true}}, 5);
    std::string changed = seed;
    changed.insert(changed.rfind('}'), ",\"pages\": {}");
    ASSERT_NO_THROW(parseCatalogue(changed));
    EXPECT_TRUE(store->importSeedIfChanged(changed));
    EXPECT_TRUE(store->loadCatalogue().pages.empty());
    EXPECT_EQ(store->loadCounts()[expected.videos[0].videoId], (VideoCounts{1, 0, 1}));
    EXPECT_THROW(store->importSeedIfChanged("{\"groups\": []}"), std::runtime_error);
}

TEST_P(StoreBackends, AVoteCountsOncePerDeviceAndVideo) {
    auto store = open();
    struct Step {
        const char* did;
        std::vector<VoteRow> rows;
        VideoCounts hohoho, snowfall;  // totals afterwards
        std::size_t changed;           // videos whose totals the step changed
    } steps[] = {
        {"dev-1", {{"hohoho", 1, false}}, {1, 0, 0}, {}, 1},
        {"dev-1", {{"hohoho", 1, false}}, {1, 0, 0}, {}, 0},   // the same again
        {"dev-1", {{"hohoho", -1, false}}, {0, 1, 0}, {}, 1},  // a later vote replaces
        {"dev-1", {{"hohoho", 0, true}}, {0, 1, 1}, {}, 1},    // a report keeps the vote
        {"dev-1", {{"hohoho", 0, true}}, {0, 1, 1}, {}, 0},    // and counts once
        {"dev-2", {{"hohoho", 0, false}}, {0, 1, 1}, {}, 0},   // nothing said
        {"dev-2",
         {{"snowfall", 1, false}, {"hohoho", 1, false}, {"hohoho", -1, false}},
         {0, 2, 1},
         {1, 0, 0},
         2},  // a batch's rows apply in order
        {"dev-3", {{"snowfall", -1, true}}, {0, 2, 1}, {1, 1, 1}, 1},
    };
    int n = 0;
    for (auto& s : steps) {
        auto changed = store->applyVotes(s.did, s.rows, 100 + n);
        EXPECT_EQ(changed.size(), s.changed) << "step " << n;
        auto counts = store->loadCounts();
        EXPECT_EQ(counts["hohoho"], s.hohoho) << "step " << n;
        EXPECT_EQ(counts["snowfall"], s.snowfall) << "step " << n;
        for (auto& [video, total] : changed) EXPECT_EQ(total, counts[video]) << "step " << n;
        ++n;
    }
    EXPECT_EQ(store->countRows("votes"), 4);
    store.reset();
    auto again = open();
    EXPECT_EQ(again->loadCounts()["hohoho"], (VideoCounts{0, 2, 1})) << "totals are kept";
    again->applyVotes("dev-1", {{"hohoho", -1, true}}, 200);
    EXPECT_EQ(again->loadCounts()["hohoho"], (VideoCounts{0, 2, 1})) << "so are the votes";
}

TEST_P(StoreBackends, ConcurrentBatchesOfTheSameDevicesCountOnce) {
    auto store = open();
    constexpr int kDevices = 50;
    // Each device sends its batch from two threads at once, as after a lost answer; the rows
    // name the videos in different orders.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < kDevices; ++i)
        for (int copy = 0; copy < 2; ++copy)
            threads.emplace_back([&, i, copy] {
                std::vector<VoteRow> rows = {{"shivering", 1, false}, {"ticklebelly", -1, true}};
                if ((i + copy) % 2) std::swap(rows[0], rows[1]);
                try {
                    store->applyVotes("crowd-" + std::to_string(i), rows, 1);
                } catch (const std::exception&) {
                    ++failures;
                }
            });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    auto counts = store->loadCounts();
    EXPECT_EQ(counts["shivering"], (VideoCounts{kDevices, 0, 0}));
    EXPECT_EQ(counts["ticklebelly"], (VideoCounts{0, kDevices, kDevices}));
    EXPECT_EQ(store->countRows("votes"), 2 * kDevices);
}

TEST_P(StoreBackends, GridVisitsKeepTheDeviceAndItsLatestInstalledApps) {
    auto store = open();
    store->addSubscriber("tkn-yes", 1);
    store->addSubscriber("tkn-yes", 2);
    EXPECT_EQ(store->countRows("subscribers"), 1);
    auto visit = [&](int from, int count, const std::string& token = "tkn-no") {
        DeviceVisit v;
        v.did = "dev-many";
        v.appname = "vqyulemimic";
        v.now = 1;
        v.usageSeconds = 10;
        for (int i = from; i < from + count; ++i) v.installed.push_back("app" + std::to_string(i));
        return store->recordGridVisit(v, token);
    };
    DeviceState first = visit(0, 300);
    EXPECT_TRUE(first.firstVisit);
    EXPECT_FALSE(first.subscribed);
    EXPECT_TRUE(first.notStored.empty()) << first.notStored;
    EXPECT_FALSE(visit(1000, 300).firstVisit);
    visit(2000, 300);
    DeviceState kept = visit(0, 0, "tkn-yes");
    EXPECT_TRUE(kept.subscribed);
    EXPECT_EQ(kept.installed.size(), Store::kMaxInstalledKept);
    EXPECT_TRUE(kept.installed.count("app2299")) << "the latest visit's ids are kept";
    EXPECT_TRUE(kept.installed.count("app1000"));
    EXPECT_FALSE(kept.installed.count("app0")) << "the oldest are dropped";
    EXPECT_EQ(store->countRows("devices"), 1);
}

// Grid visits queued in front of the store: written only by a flush (the interval is an hour
// here), answered meanwhile from the queue.
GridVisits::Limits queuedForAnHour(std::size_t maxQueued = 4096) {
    GridVisits::Limits limits;
    limits.interval = std::chrono::hours(1);
    limits.flushAt = 100000;
    limits.maxQueued = maxQueued;
    return limits;
}

DeviceVisit gridVisit(const std::string& did, int from, int count, std::int64_t now = 1) {
    DeviceVisit v;
    v.did = did;
    v.appname = "vqyulemimic";
    v.now = now;
    v.usageSeconds = 10;
    for (int i = from; i < from + count; ++i) v.installed.push_back("app" + std::to_string(i));
    return v;
}

std::set<std::string> storedInstalled(Store& store, const std::string& did) {
    StoredDevice d = store.readDevice(did, "tkn-no", true);
    std::set<std::string> ids;
    std::size_t start = 0;
    while (d.known && start < d.installed.size()) {
        auto comma = d.installed.find(',', start);
        if (comma == std::string::npos) comma = d.installed.size();
        ids.insert(d.installed.substr(start, comma - start));
        start = comma + 1;
    }
    return ids;
}

TEST_P(StoreBackends, QueuedGridVisitsAreAnsweredFromTheQueueAndAllWrittenByAFlush) {
    auto store = open();
    store->addSubscriber("tkn-yes", 1);
    std::vector<std::string> errors;
    GridVisits visits(*store, queuedForAnHour(),
                      [&](const std::string& e) { errors.push_back(e); });
    constexpr int kDevices = 40;
    for (int d = 0; d < kDevices; ++d) {
        DeviceState s = visits.visit(gridVisit("dev-" + std::to_string(d), d, 2), "tkn-no");
        EXPECT_TRUE(s.firstVisit);
        EXPECT_TRUE(s.notStored.empty());
    }
    EXPECT_EQ(store->countRows("devices"), 0) << "nothing is written before the flush";
    EXPECT_EQ(visits.queued(), static_cast<std::size_t>(kDevices));
    DeviceState again = visits.visit(gridVisit("dev-7", 100, 1), "tkn-yes");
    EXPECT_FALSE(again.firstVisit) << "a queued device is known";
    EXPECT_TRUE(again.subscribed);
    EXPECT_EQ(again.installed, (std::set<std::string>{"app100", "app7", "app8"}));
    visits.flush();
    EXPECT_EQ(visits.queued(), 0u);
    EXPECT_EQ(store->countRows("devices"), kDevices);
    for (int d = 0; d < kDevices; ++d) {
        const std::string did = "dev-" + std::to_string(d);
        std::set<std::string> want = {"app" + std::to_string(d), "app" + std::to_string(d + 1)};
        if (d == 7) want.insert("app100");
        EXPECT_EQ(storedInstalled(*store, did), want) << did;
    }
    DeviceState written = visits.visit(gridVisit("dev-7", 0, 0), "tkn-no");
    EXPECT_FALSE(written.firstVisit) << "a written device is known";
    EXPECT_EQ(written.installed, (std::set<std::string>{"app100", "app7", "app8"}));
    // Written again, its list known without a read: its subscription is read still.
    visits.flush();
    store->addSubscriber("tkn-later", 2);
    DeviceState later = visits.visit(gridVisit("dev-7", 0, 0), "tkn-later");
    EXPECT_TRUE(later.subscribed);
    EXPECT_EQ(later.installed, (std::set<std::string>{"app100", "app7", "app8"}));
    EXPECT_TRUE(errors.empty());
}

TEST_P(StoreBackends, AWriteOfManyDevicesVisitsKeepsEachDevicesRowAndCounts) {
    auto store = open();
    // Sizes around the groups a write may split its rows into.
    for (int devices : {1, 7, 9, 64, 75, 200}) {
        const std::string prefix = "many" + std::to_string(devices) + "-";
        for (int round = 1; round <= 2; ++round) {
            std::vector<GridVisitRow> rows;
            for (int d = 0; d < devices; ++d) {
                GridVisitRow r;
                r.latest = gridVisit(prefix + std::to_string(d), d + round, 2, 100 * round + d);
                r.latest.model = "model" + std::to_string(d);
                r.firstSeen = 100 * round;
                r.visits = d + round;
                r.usageSeconds = 3 * d + round;
                rows.push_back(std::move(r));
            }
            store->recordGridVisits(rows);
        }
        for (int d = 0; d < devices; ++d) {
            const std::string did = prefix + std::to_string(d);
            // First seen in the first round, last in the second; visits and usage added up;
            // the latest fields and list.
            const std::string want = "100," + std::to_string(200 + d) + "," +
                                     std::to_string(6 * d + 3) + "," + std::to_string(2 * d + 3) +
                                     ",app" + std::to_string(d + 2) + ",app" +
                                     std::to_string(d + 3) + ",model" + std::to_string(d);
            EXPECT_EQ(firstValue("SELECT first_seen || ',' || last_seen || ',' ||"
                                 " usage_seconds || ',' || grid_requests ||"
                                 " ',' || installed || ',' || model FROM devices WHERE did = '" +
                                 did + "'"),
                      want)
                << did;
        }
    }
    EXPECT_EQ(store->countRows("devices"), 1 + 7 + 9 + 64 + 75 + 200);
}

TEST_P(StoreBackends, RepeatedQueuedVisitsCoalesceIntoOneRowWithTheLatestList) {
    auto store = open();
    GridVisits visits(*store, queuedForAnHour(), nullptr);
    visits.visit(gridVisit("dev-many", 0, 300), "tkn-no");
    visits.visit(gridVisit("dev-many", 1000, 300, 2), "tkn-no");
    DeviceState last = visits.visit(gridVisit("dev-many", 2000, 300, 3), "tkn-no");
    EXPECT_EQ(visits.queued(), 1u) << "one row per device";
    EXPECT_EQ(last.installed.size(), Store::kMaxInstalledKept);
    EXPECT_TRUE(last.installed.count("app2299")) << "the latest visit's ids are kept";
    EXPECT_TRUE(last.installed.count("app1000"));
    EXPECT_FALSE(last.installed.count("app0")) << "the oldest are dropped";
    visits.flush();
    EXPECT_EQ(store->countRows("devices"), 1);
    EXPECT_EQ(storedInstalled(*store, "dev-many"), last.installed);
    // The same visits written one by one leave the same list.
    auto direct = open();
    direct->recordGridVisit(gridVisit("dev-direct", 0, 300), "tkn-no");
    direct->recordGridVisit(gridVisit("dev-direct", 1000, 300, 2), "tkn-no");
    DeviceState one = direct->recordGridVisit(gridVisit("dev-direct", 2000, 300, 3), "tkn-no");
    EXPECT_EQ(one.installed, last.installed);
}

TEST_P(StoreBackends, AStopWritesWhatIsQueuedAndLaterVisitsAtOnce) {
    auto store = open();
    {
        GridVisits visits(*store, queuedForAnHour(), nullptr);
        for (int d = 0; d < 25; ++d) visits.visit(gridVisit("dev-" + std::to_string(d), 0, 3), "t");
        EXPECT_EQ(store->countRows("devices"), 0);
        visits.stop();
        EXPECT_EQ(store->countRows("devices"), 25) << "a stop writes the queue";
        visits.visit(gridVisit("dev-late", 0, 1), "t");
        EXPECT_EQ(store->countRows("devices"), 26) << "after a stop a visit is written at once";
        visits.visit(gridVisit("dev-later", 0, 1), "t");
    }
    EXPECT_EQ(store->countRows("devices"), 27);
    {
        GridVisits visits(*store, queuedForAnHour(), nullptr);
        visits.visit(gridVisit("dev-dropped-with-the-queue", 0, 1), "t");
    }
    EXPECT_EQ(store->countRows("devices"), 28) << "the destructor stops and writes too";
}

TEST_P(StoreBackends, AFullQueueHasNewDevicesWaitForTheWrite) {
    auto store = open();
    GridVisits visits(*store, queuedForAnHour(/*maxQueued=*/4), nullptr);
    std::size_t most = 0;
    for (int d = 0; d < 30; ++d) {
        visits.visit(gridVisit("dev-" + std::to_string(d), d, 1), "t");
        visits.visit(gridVisit("dev-" + std::to_string(d), d + 1, 1), "t");
        most = std::max(most, visits.queued());
    }
    EXPECT_LE(most, 4u) << "the queue stays bounded";
    // Reaching here at all: the writer emptied the full queue (its interval is an hour).
    visits.flush();
    EXPECT_EQ(store->countRows("devices"), 30);
    EXPECT_EQ(storedInstalled(*store, "dev-29"), (std::set<std::string>{"app29", "app30"}));
}

TEST_P(StoreBackends, UploadsAndAnalyticsAreStoredOnceAndCappedPerDevice) {
    auto store = open();
    UploadRegistration u;
    u.did = "dev-uploads";
    u.entry = "{\"kind\":\"youtube#video\"}";
    u.videoUrl = "https://video.example/first";
    EXPECT_EQ(store->registerUpload(u), Store::Registration::Registered);
    EXPECT_EQ(store->registerUpload(u), Store::Registration::AlreadyRegistered);
    EXPECT_EQ(store->uploadEntry(u.videoUrl).value_or(""), u.entry);
    EXPECT_FALSE(store->uploadEntry(u.videoUrl + "x"));
    Store::Registration last = Store::Registration::Registered;
    for (std::int64_t i = 1; i <= Store::kMaxUploadsPerDevice; ++i) {
        u.videoUrl = "https://video.example/" + std::to_string(i);
        last = store->registerUpload(u);
    }
    EXPECT_EQ(last, Store::Registration::DeviceFull);
    EXPECT_EQ(store->countRows("uploads"), Store::kMaxUploadsPerDevice);
    u.did = "dev-other";
    EXPECT_EQ(store->registerUpload(u), Store::Registration::Registered);

    AnalyticsBatch b;
    b.key = "k";
    b.appname = "a";
    b.did = "dev-chatty";
    b.events = {{1, 10, "Start", "{}"}, {2, 11, "Stop", "{\"why\":\"o'clock; --\"}"}};
    EXPECT_EQ(store->storeAnalytics(b), 2);
    b.events.push_back({3, 12, "Again", "{}"});
    EXPECT_EQ(store->storeAnalytics(b), 1) << "a re-sent event is not stored again";
    std::int64_t stored = 3;
    for (int batch = 0; batch < Store::kMaxEventsPerDevice / 100; ++batch) {
        b.events.clear();
        for (int i = 0; i < 100; ++i) b.events.push_back({1000 + batch * 100 + i, 1, "E", "{}"});
        stored += store->storeAnalytics(b);
    }
    EXPECT_EQ(stored, Store::kMaxEventsPerDevice) << "events past the cap are not stored";
    EXPECT_EQ(store->countRows("analytics_events"), Store::kMaxEventsPerDevice);
    EXPECT_THROW(store->countRows("meta; DROP TABLE votes"), std::invalid_argument);
}

TEST(PromoStoreChoice, DbNamesTheBackEndAndTheEnvironmentMayGiveIt) {
    auto dir = freshDir("store-choice");
    for (std::string database :
         {"sqlite:" + (dir / "a.sqlite").string(), (dir / "b.sqlite").string(),
          "sqlite://" + (dir / "c.sqlite").string()}) {
        auto store = openStore(database);
        EXPECT_FALSE(store->shared()) << database;
        EXPECT_EQ(store->schemaVersion(), Store::kSchemaVersion);
    }
    for (const char* file : {"a.sqlite", "b.sqlite", "c.sqlite"})
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    EXPECT_THROW(openStore("sqlite:"), std::runtime_error);

    struct Case {
        std::vector<const char*> args;
        std::map<std::string, std::string> env;
        std::string database;
        std::size_t warnings;
    } cases[] = {
        {{}, {}, "promo-server.sqlite", 0},
        {{}, {{"YM_PROMO_DB", "postgresql://promo@db/promo"}}, "postgresql://promo@db/promo", 0},
        {{"--db", "x.sqlite"}, {{"YM_PROMO_DB", "postgresql://promo@db/promo"}}, "x.sqlite", 0},
        {{"--db", "postgresql://promo:pw@db/promo"}, {}, "postgresql://promo:pw@db/promo", 1},
    };
    for (auto& c : cases) {
        std::vector<const char*> argv = {"yulemimic-promo-server"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = parseCommandLine(static_cast<int>(argv.size()), argv.data(), c.env);
        EXPECT_TRUE(r.run) << r.message;
        EXPECT_EQ(r.options.databasePath, c.database);
        EXPECT_EQ(r.warnings.size(), c.warnings) << c.database;
    }
    const char* tuned[] = {"s", "--db-connections", "4", "--counts-refresh", "0.25"};
    auto r = parseCommandLine(5, tuned, {});
    EXPECT_EQ(r.options.databaseConnections, 4);
    EXPECT_EQ(r.options.countsRefreshSeconds, 0.25);
    for (const char* bad : {"--db-connections", "--counts-refresh"}) {
        const char* argv[] = {"s", bad, "-1"};
        EXPECT_FALSE(parseCommandLine(3, argv, {}).run) << bad;
    }
    std::filesystem::remove_all(dir);
}

// --- PostgreSQL only ---------------------------------------------------------------------------

class PostgresOnly : public ::testing::Test {
  protected:
    void SetUp() override {
        YM_REQUIRE_POSTGRES(cluster);
        pg = cluster;
        database = cluster->freshDatabase("pgonly");
        dbName = database.substr(database.rfind('/') + 1);
    }
    PostgresCluster* pg = nullptr;
    std::string database, dbName;
};

TEST_F(PostgresOnly, ServersStartingTogetherMigrateOnce) {
    // The servers are held at the version table until all of them wait, then let go at once:
    // without one lock around the whole migration each would find version 0 and create the
    // tables again.
    pg->admin(
        "CREATE TABLE schema_version(version INTEGER PRIMARY KEY,"
        " applied_at TIMESTAMPTZ NOT NULL DEFAULT now())",
        dbName);
    PGconn* holder = PQconnectdb(pg->url(dbName).c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "BEGIN; LOCK TABLE schema_version IN ACCESS EXCLUSIVE MODE"));
    constexpr int kServers = 3;
    std::vector<std::thread> servers;
    std::atomic<int> opened{0};
    std::vector<std::string> errors(kServers);
    for (int i = 0; i < kServers; ++i)
        servers.emplace_back([&, i] {
            try {
                PostgresStore store(database, 1);
                if (store.schemaVersion() == Store::kSchemaVersion) ++opened;
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    std::string waiting;
    for (int i = 0; i < 3000 && waiting != std::to_string(kServers); ++i) {
        waiting = pg->admin(
            "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = '" +
            dbName + "'");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(waiting, std::to_string(kServers)) << "every server waits";
    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);
    for (auto& t : servers) t.join();
    EXPECT_EQ(opened, kServers) << errors[0] << errors[1] << errors[2];
    EXPECT_EQ(pg->admin("SELECT count(*) FROM schema_version", dbName),
              std::to_string(Store::kSchemaVersion));
}

TEST_F(PostgresOnly, OperationsGoOnAfterTheDatabaseRestarts) {
    constexpr int kThreads = 6, kConnections = 3;
    auto store = openStore(database, kConnections);
    // Devices voting from several threads at once, so that the pool holds several connections.
    auto crowd = [&](const std::string& prefix) {
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 10; ++i) {
                    try {
                        store->applyVotes(prefix + std::to_string(t) + "-" + std::to_string(i),
                                          {{"hohoho", 1, false}}, 1);
                    } catch (const std::exception&) {
                        ++failures;
                    }
                }
            });
        for (auto& t : threads) t.join();
        return failures.load();
    };
    EXPECT_EQ(crowd("before-"), 0);
    EXPECT_GT(std::stoi(pg->admin("SELECT count(*) FROM pg_stat_activity WHERE datname = '" +
                                  dbName + "'")),
              1)
        << "the pool holds more than one connection";
    pg->restart();
    // Every pooled connection was dropped; each is opened again when next used, and the
    // operation that found it dropped runs again.
    EXPECT_EQ(crowd("after-"), 0);
    EXPECT_NO_THROW(store->addSubscriber("tkn", 3));
    EXPECT_EQ(store->loadCounts()["hohoho"].up, 2 * kThreads * 10);
}

TEST_F(PostgresOnly, PasswordsNeverReachMessages) {
    const std::string secret = pg->password();
    struct Case {
        std::string url, redacted;
    } cases[] = {
        {"postgresql://promo:" + secret + "@db.example:5432/promo",
         "postgresql://promo:***@db.example:5432/promo"},
        {"postgres://promo:" + secret + "@db.example/promo?sslmode=require&password=" + secret,
         "postgres://promo:***@db.example/promo?sslmode=require&password=***"},
        {"postgresql://promo@db.example/promo", "postgresql://promo@db.example/promo"},
        {"promo.sqlite", "promo.sqlite"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(redactedDatabase(c.url), c.redacted);
        EXPECT_EQ(databaseHasPassword(c.url), c.redacted.find("***") != std::string::npos);
    }
    // A wrong password, a database that does not exist: the message names the database
    // without the password.
    std::string wrong = "postgresql://postgres:Wrong" + secret +
                        "@127.0.0.1:" + std::to_string(pg->port()) + "/" + dbName;
    std::string missing = "postgresql://postgres:" + secret +
                          "@127.0.0.1:" + std::to_string(pg->port()) + "/no_such_database";
    for (auto& url : {wrong, missing}) {
        try {
            openStore(url);
            ADD_FAILURE() << "opened " << redactedDatabase(url);
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            EXPECT_EQ(what.find(secret), std::string::npos) << what;
            EXPECT_NE(what.find("cannot connect to postgresql://postgres:***@127.0.0.1"),
                      std::string::npos)
                << what;
        }
    }
    EXPECT_EQ(openStore(database)->name().find(secret), std::string::npos);
}

}  // namespace
