// A device's upload registrations are counted for its cap at every registration: the count reads
// that device's rows through an index, not the whole table, and the cap holds among many devices.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "PostgresCluster.h"
#include "ServerHarness.h"

using namespace promo;
using namespace promo::test;

namespace {

// Fills the store with other devices' registrations, then fills one device to its cap.
void expectCapHolds(Store& store) {
    UploadRegistration u;
    u.appname = "vqyulemimic";
    for (int d = 0; d < 20; ++d) {
        u.did = "dev-other-" + std::to_string(d);
        for (int i = 0; i < 50; ++i) {
            u.videoUrl = "https://video.example/" + u.did + "/" + std::to_string(i);
            ASSERT_EQ(store.registerUpload(u), Store::Registration::Registered);
        }
    }
    u.did = "dev-full";
    for (std::int64_t i = 0; i < Store::kMaxUploadsPerDevice; ++i) {
        u.videoUrl = "https://video.example/full/" + std::to_string(i);
        ASSERT_EQ(store.registerUpload(u), Store::Registration::Registered) << i;
    }
    u.videoUrl = "https://video.example/full/one-more";
    EXPECT_EQ(store.registerUpload(u), Store::Registration::DeviceFull);
    u.videoUrl = "https://video.example/full/0";
    EXPECT_EQ(store.registerUpload(u), Store::Registration::AlreadyRegistered);
    u.did = "dev-other-0";
    u.videoUrl = "https://video.example/other/new";
    EXPECT_EQ(store.registerUpload(u), Store::Registration::Registered);
    EXPECT_EQ(store.countRows("uploads"), 20 * 50 + Store::kMaxUploadsPerDevice + 1);
}

TEST(PromoUploadCap, OnSqliteTheCountReadsOneDevicesRowsByIndex) {
    auto dir = freshDir("upload-cap");
    const std::string path = (dir / "db.sqlite").string();
    {
        auto store = openStore(path, 1);
        expectCapHolds(*store);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN SELECT count(*) FROM uploads WHERE did=?",
                                 -1, &s, nullptr),
              SQLITE_OK);
    std::string plan;
    while (sqlite3_step(s) == SQLITE_ROW)
        plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3)) + std::string("\n");
    sqlite3_finalize(s);
    sqlite3_close(db);
    EXPECT_NE(plan.find("SEARCH uploads USING"), std::string::npos) << plan;
    EXPECT_NE(plan.find("INDEX"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN uploads"), std::string::npos) << plan;
    std::filesystem::remove_all(dir);
}

TEST(PromoUploadCap, OnPostgresqlTheCountReadsOneDevicesRowsByIndex) {
    YM_REQUIRE_POSTGRES(cluster);
    const std::string url = cluster->freshDatabase("uploadcap");
    {
        auto store = openStore(url, 2);
        expectCapHolds(*store);
    }
    const std::string db = url.substr(url.rfind('/') + 1);
    // An index that begins with the device column serves the count.
    EXPECT_NE(cluster->admin("SELECT count(*) FROM pg_indexes WHERE tablename='uploads' AND "
                             "indexdef LIKE '%(did%'",
                             db),
              "0");
}

}  // namespace
