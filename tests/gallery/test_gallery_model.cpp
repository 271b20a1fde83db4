// The gallery's lists, the user's list file, and votes and reports sent to the promotion server
// (the real one, and servers that fail).
#include <gtest/gtest.h>

#include "Classes/Dependencies/VQURLUtils.h"
#include "GalleryFixture.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"

using namespace gallery_test;
using promo_test::spinUntil;

namespace {

// The shared media lists are reset before and after each test by GalleryFixture, so every test
// starts from first access with no lists loaded and no rows.
class GalleryModel : public GalleryFixture {};

// Video ids in list order. A null list gives an empty vector, so a list that was never built
// compares equal to an empty expectation.
std::vector<std::string> ids(const MediaArrayPtr& list) {
    std::vector<std::string> out;
    if (list)
        for (auto& m : *list) out.push_back(m->videoId);
    return out;
}

// Takes the entry by value and returns the changed copy, so the base entry can be nested in
// further with() and without() calls. Here it is used only on the dictionaries entry() makes.
plat::Value with(plat::Value v, const std::string& key, plat::Value value) {
    v.dict()[key] = std::move(value);
    return v;
}

// Same as with(), but the copy comes back with the key taken out.
plat::Value without(plat::Value v, const std::string& key) {
    v.dict().erase(key);
    return v;
}

}  // namespace

// Each case is parsed as a list of one, so the expected size is 1 when kept and 0 when skipped.
// The kept markup title and the kept dotted thumbnail path show the parser checks the fields'
// presence, type and address scheme, not their text.
TEST_F(GalleryModel, ServerEntriesAreReadAndInvalidOnesSkipped) {
    struct Case {
        const char* what;
        plat::Value entry;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"complete", entry("ok"), true},
        {"title of spaces", with(entry("a"), "title", " \n "), false},
        {"no videoUrl", without(entry("b"), "videoUrl"), false},
        {"no thumbnail", without(entry("c"), "thumbnailUrl"), false},
        {"blank id", with(entry("d"), "videoId", "  "), false},
        {"not an object", plat::Value("just text"), false},
        {"a list", plat::Array{entry("e")}, false},
        {"javascript: player", with(entry("f"), "videoUrl", "javascript:alert(1)"), false},
        {"file: thumbnail", with(entry("g"), "thumbnailUrl", "file:///etc/passwd"), false},
        {"title with markup", with(entry("h"), "title", "<script>alert(1)</script>"), true},
        {"dots in the thumbnail path",
         with(entry("i"), "thumbnailUrl", "http://127.0.0.1:9/../../etc/passwd"), true},
        {"title is a number", with(entry("j"), "title", 42), false},
    };
    // Parsing each case alone lets a failure name the one case through c.what.
    for (const auto& c : cases) {
        auto list = MediaList::parseList(plat::Array{c.entry});
        EXPECT_EQ(list->size(), c.kept ? 1u : 0u) << c.what;
    }
    // The server's order is kept.
    auto list = MediaList::parseList(plat::Array{entry("z"), plat::Value(3), entry("y")});
    // The number 3 between the two entries is dropped without breaking the list, and z stays
    // before y as the server sent them.
    EXPECT_EQ(ids(list), (std::vector<std::string>{"z", "y"}));
}

// integerValue truncates numbers (3.9 gives 3) and reads text from its leading sign and digits
// after spaces (" 42 views" gives 42). Text without digits, null and arrays give 0. Values above
// the int32 range clamp to 2147483647, as 1<<40 = 1099511627776 and the twenty-digit string both
// do.
TEST_F(GalleryModel, IntegersComeFromNumbersOrText) {
    struct Case {
        plat::Value in;
        std::int32_t out;
    };
    const std::vector<Case> cases = {{plat::Value(12), 12},
                                     {plat::Value(3.9), 3},
                                     {plat::Value(" 42 views"), 42},
                                     {plat::Value("-7"), -7},
                                     {plat::Value("views"), 0},
                                     {plat::Value(), 0},
                                     {plat::Value(std::int64_t{1} << 40), 2147483647},
                                     {plat::Value("99999999999999999999"), 2147483647},
                                     {plat::Value(plat::Array{}), 0}};
    for (const auto& c : cases) EXPECT_EQ(gallery::integerValue(c.in), c.out) << c.in;
    // With "1,5" the reading stops at the comma and gives 1. A missing duration gives 0 rather
    // than skipping the entry. thumbsUpCount from the server lands in thumbsUp.
    auto info = MediaInfo::fromServer(with(without(entry("a"), "duration"), "viewCount", "1,5"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->duration, 0);
    EXPECT_EQ(info->viewCount, 1);
    EXPECT_EQ(info->thumbsUp, 3);
}

// A promotion address is kept only with a web scheme. The javascript: one leaves promoUrl empty
// while the rest of the entry is still read.
TEST_F(GalleryModel, PromotionAddressesMustBeWebAddresses) {
    auto good = MediaInfo::fromServer(
        with(with(entry("a"), "promoUrl", "https://example.org/x"), "promoText", "Play?"));
    EXPECT_EQ(good->promoUrl, "https://example.org/x");
    auto bad = MediaInfo::fromServer(with(entry("a"), "promoUrl", "javascript:alert(1)"));
    EXPECT_FALSE(bad->promoUrl);
}

// The lists are not ready until a grid answer has been applied. Index 0 is the top list, 1 the new
// list and 2 the user's list.
TEST_F(GalleryModel, ListsAreRebuiltFromTheGridAnswer) {
    auto& lists = MediaList::sharedMediaList();
    EXPECT_FALSE(lists.isDataReady());
    lists.updateListWithJson(plat::Dict{{"topList", plat::Array{entry("t1"), entry("t2")}},
                                        {"newList", entry("n1")}});  // one object: a list of one
    EXPECT_TRUE(lists.isDataReady());
    EXPECT_EQ(ids(lists.mediaArray()[0]), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(ids(lists.mediaArray()[1]), (std::vector<std::string>{"n1"}));
    // The user's list is the very list the user's list object holds.
    EXPECT_EQ(lists.mediaArray()[2], MyMediaList::sharedMyMediaList().myList());

    // A reported video never comes back.
    MyMediaList::sharedMyMediaList().updateMedia(video("t2"), false, false, true);
    lists.removeMedia("t2");
    EXPECT_EQ(ids(lists.mediaArray()[0]), (std::vector<std::string>{"t1"}));
    lists.updateListWithJson(plat::Dict{{"topList", plat::Array{entry("t1"), entry("t2")}},
                                        {"newList", plat::Array{entry("t2")}}});
    EXPECT_EQ(ids(lists.mediaArray()[0]), (std::vector<std::string>{"t1"}));
    // The only new entry was the reported t2, so the new list comes back empty rather than null.
    EXPECT_TRUE(lists.mediaArray()[1]->empty());

    // No lists (or not an object): empty lists, nothing to offer.
    for (const plat::Value& v : {plat::Value(), plat::Value("x"), plat::Value(plat::Dict{})}) {
        lists.updateListWithJson(v);
        EXPECT_FALSE(lists.isDataReady());
        EXPECT_TRUE(lists.mediaArray()[0]->empty());
    }
}

// The three flags passed to updateMedia are up, down and report. Each vote call posts a thumbed
// notification, even a repeat or a down on a video not in the list.
TEST_F(GalleryModel, VotesShapeTheUsersList) {
    auto& my = MyMediaList::sharedMyMediaList();
    std::vector<std::string> thumbed;
    auto obs = plat::NotificationCenter::defaultCenter().observe(
        kMediaThumbedNotification, [&](const plat::Notification& n) {
            thumbed.push_back(std::any_cast<MediaInfoPtr>(n.object)->videoId);
        });
    my.updateMedia(video("a"), true, false, false);
    my.updateMedia(video("b"), true, false, false);
    // New likes go to the front, so a then b gives b, a. Liking a again neither duplicates it nor
    // moves it.
    my.updateMedia(video("a"), true, false, false);  // twice: one copy, where it was
    EXPECT_EQ(ids(my.myList()), (std::vector<std::string>{"b", "a"}));
    // A down on a video not in the list leaves the list alone, but it still makes a report row and
    // a notification.
    my.updateMedia(video("c"), false, true, false);  // down on one not in the list
    EXPECT_EQ(ids(my.myList()), (std::vector<std::string>{"b", "a"}));
    my.updateMedia(video("b"), false, true, false);
    EXPECT_EQ(ids(my.myList()), (std::vector<std::string>{"a"}));
    // The report call is the sixth update but adds nothing to thumbed, which holds five ids: a
    // report posts no thumbed notification.
    my.updateMedia(video("a"), false, false, true);  // a report takes it out too
    EXPECT_TRUE(my.myList()->empty());
    EXPECT_EQ(thumbed, (std::vector<std::string>{"a", "b", "a", "c", "b"}));

    // Up then down on one video: one row, down.
    const auto* row = my.mediaReport().rowFor("b");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->thumbUp());
    EXPECT_TRUE(row->thumbDown());
    // There are three rows, one each for a, b and c. Only a was reported, so only a is in the
    // flagged set.
    EXPECT_EQ(my.mediaReport().mediaReportRows().size(), 3u);
    EXPECT_EQ(my.mediaReport().flaggedMedia(), (std::set<std::string>{"a"}));
    // The body holds one object per row under eventReports, with keys in alphabetical order and
    // the votes written as 0 or 1.
    EXPECT_EQ(MediaReport::bodyFor({row}),
              R"({"eventReports":[{"down":1,"flag":0,"up":0,"videoId":"b"}]})");
}

// The report on "bad" removes it from the list, but its row keeps the earlier up along with the
// report.
TEST_F(GalleryModel, TheUsersListSurvivesARestartInItsFile) {
    auto& my = MyMediaList::sharedMyMediaList();
    my.updateMedia(video("liked"), true, false, false);
    my.updateMedia(video("bad"), true, false, false);
    my.updateMedia(video("bad"), false, false, true);  // reported after a vote up
    ASSERT_TRUE(MyMediaList::save(my));

    // The stored form: class names and keys other readers rely on; "f" = up | dirty | flag.
    auto archive = plat::KeyedUnarchiver::fromFile(MyMediaList::filePath());
    ASSERT_TRUE(archive);
    auto root = archive->decodeObject("kMediaList");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->className(), "MyMediaList");
    auto items = root->decodeObjects("ml");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].className(), "MediaInfo");
    EXPECT_EQ(items[0].decodeString("kmediaUrl"), "http://127.0.0.1:9/player/liked");
    EXPECT_EQ(items[0].decodeInt("kduration"), 75);
    auto report = root->decodeObject("mr");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->className(), "MediaReport");
    auto rows = report->decodeObjects("mr");
    // Both rows are stored, and the list item order gives "liked" first and "bad" second. The rows
    // are written in the same order.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].className(), "MediaReportRow");
    EXPECT_EQ(rows[1].decodeString("videoid"), "bad");
    // 14 is 8+4+2, three set bits for up, dirty and flag as the comment above names them. The 1
    // bit stays clear.
    EXPECT_EQ(rows[1].decodeInt("f"), 14);

    // After the reset the next sharedMyMediaList reads the file again, so what follows checks the
    // saved state, not the object in memory.
    MyMediaList::resetShared();
    auto& again = MyMediaList::sharedMyMediaList();
    EXPECT_EQ(ids(again.myList()), (std::vector<std::string>{"liked"}));
    // The whole MediaInfo is compared, so every field stored under its key must come back equal.
    EXPECT_EQ(*again.myList()->front(), *video("liked"));
    EXPECT_EQ(again.mediaReport().flaggedMedia(), (std::set<std::string>{"bad"}));
    // Neither row was sent, so both are still dirty after the reload.
    EXPECT_EQ(again.mediaReport().dirtyRowCount(), 2u);
}

// With no file, first access gives an empty list. A file that is not a property list gives the
// same empty list, with no report rows either.
TEST_F(GalleryModel, ADamagedOrMissingFileGivesAnEmptyList) {
    EXPECT_TRUE(MyMediaList::sharedMyMediaList().myList()->empty());
    MyMediaList::resetShared();
    ASSERT_TRUE(plat::writeFileAtomically(MyMediaList::filePath(), "not a property list"));
    EXPECT_TRUE(MyMediaList::sharedMyMediaList().myList()->empty());
    EXPECT_EQ(MyMediaList::sharedMyMediaList().mediaReport().mediaReportRows().size(), 0u);
}

TEST_F(GalleryModel, UnsentVotesAreSavedWhenTheAppQuits) {
    MyMediaList::sharedMyMediaList().updateMedia(video("a"), true, false, false);
    // The app-will-terminate notification is what writes the unsent row to the file before the
    // reset drops the object.
    plat::NotificationCenter::defaultCenter().post(plat::kAppWillTerminate);
    MyMediaList::resetShared();
    EXPECT_EQ(MyMediaList::sharedMyMediaList().mediaReport().dirtyRowCount(), 1u);
    EXPECT_EQ(ids(MyMediaList::sharedMyMediaList().myList()), (std::vector<std::string>{"a"}));
}

// ---------------------------------------------------------------------------------------------
// Sending

TEST_F(GalleryModel, AVoteAndAReportReachTheServerOnceAcrossARestart) {
    // The server directory is kept across both RealServer instances, so the second one reopens the
    // same database.
    const std::string serverDir = dir + "/server";
    auto& my = MyMediaList::sharedMyMediaList();
    {
        // The server is down when the gallery first sends: the rows stay unsent.
        useHosts("http://127.0.0.1:" + std::to_string(promo_test::refusedPort()),
                 "http://127.0.0.1:" + std::to_string(promo_test::refusedPort()));
        my.updateMedia(video("snowballfight"), true, false, false);
        my.updateMedia(video("shivering"), false, false, true);
        my.sendData();
        ASSERT_TRUE(settle());
        EXPECT_EQ(my.mediaReport().dirtyRowCount(), 2u);
    }
    {
        RealServer server(serverDir);
        useHosts(server.base(), server.base());
        my.sendData();
        ASSERT_TRUE(settle());
        // Each row taken by the server is cleared. votes() counts rows in the server's votes
        // table: one per video here.
        EXPECT_EQ(my.mediaReport().dirtyRowCount(), 0u);
        EXPECT_EQ(server.votes(), 2);
        EXPECT_EQ(server.counts("snowballfight").up, 1);
        EXPECT_EQ(server.counts("shivering").reports, 1);
    }
    // Taken rows were written down at once: a restarted app and server send nothing again.
    MyMediaList::resetShared();
    RealServer restarted(serverDir);
    useHosts(restarted.base(), restarted.base());
    auto& again = MyMediaList::sharedMyMediaList();
    // Clean rows were saved as sent, so the reloaded report has nothing dirty.
    EXPECT_EQ(again.mediaReport().dirtyRowCount(), 0u);
    again.sendData();
    // Checked with no settle: with nothing dirty, sendData starts no request at all.
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
    EXPECT_EQ(restarted.votes(), 2);
    EXPECT_EQ(restarted.counts("snowballfight").up, 1);
    EXPECT_EQ(restarted.counts("shivering").reports, 1);
    // A later change of vote goes out and replaces the earlier one.
    again.updateMedia(video("snowballfight"), false, true, false);
    again.sendData();
    ASSERT_TRUE(settle());
    // Still two vote rows: the new down replaced the stored up for snowballfight, so up falls to 0
    // and down rises to 1.
    EXPECT_EQ(restarted.votes(), 2);
    EXPECT_EQ(restarted.counts("snowballfight").up, 0);
    EXPECT_EQ(restarted.counts("snowballfight").down, 1);
}

TEST_F(GalleryModel, TheServerChecksTheSignatureTheGallerySends) {
    RealServer server(dir + "/server");
    useHosts(server.base(), server.base());
    VQSettings s = VQSettings::current();
    // A wrong signing constant makes the signature fail the server's check.
    s.reportSigningConstant = "wrongconst1";
    VQSettings::setCurrent(s);
    auto& my = MyMediaList::sharedMyMediaList();
    my.updateMedia(video("hohoho"), true, false, false);
    my.sendData();
    ASSERT_TRUE(settle());
    // The server refuses the batch, so nothing is stored and the row stays dirty for a later try.
    EXPECT_EQ(server.votes(), 0);  // 403: not taken, kept
    EXPECT_EQ(my.mediaReport().dirtyRowCount(), 1u);
}

TEST_F(GalleryModel, FailingServersKeepTheRows) {
    promo_test::LocalServer failing;
    // Every post is recorded and answered with 500 and a JSON error.
    failing.server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        failing.record(req);
        res.status = 500;
        res.set_content("{\"error\":\"internal error\"}", "application/json");
    });
    GarbageServer garbage;
    auto& my = MyMediaList::sharedMyMediaList();
    my.updateMedia(video("a"), true, false, false);
    my.updateMedia(video("b"), false, false, true);

    useHosts(failing.base(), failing.base());
    my.sendData();
    ASSERT_TRUE(settle());
    ASSERT_GE(failing.count(), 1u);
    // A 500 answer keeps both rows dirty.
    EXPECT_EQ(my.mediaReport().dirtyRowCount(), 2u);

    useHosts(garbage.base(), garbage.base());
    my.sendData();
    ASSERT_TRUE(settle());
    // The garbage server's bytes do not parse as a reply, and that too keeps both rows.
    EXPECT_GE(garbage.served.load(), 1);
    EXPECT_EQ(my.mediaReport().dirtyRowCount(), 2u);

    // What was sent is what the server's rules ask for.
    const promo_test::Seen seen = failing.requests().front();
    EXPECT_EQ(seen.path, "/rest/Chattercrew/v1/video/report-event/YouTube/");
    EXPECT_EQ(seen.method, "POST");
    const std::string did = seen.param("did"), ts = seen.param("timestamp");
    EXPECT_EQ(did, "device-1234");
    // The signature is the SHA-1 of "YouTube", the device id, the timestamp, the exact body and
    // the default signing constant, joined in that order.
    EXPECT_EQ(seen.param("sig"),
              VQURLUtils::sha1StringWithString("YouTube" + did + ts + seen.body +
                                               VQSettings::defaults().reportSigningConstant));
    auto body = plat::parseJsonObject(seen.body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["eventReports"].asArray().size(), 2u);
}

TEST_F(GalleryModel, ARowChangedWhileItsBatchIsOnTheWayStaysUnsent) {
    promo_test::LocalServer slow;
    // Each post blocks at the gate until openGate, which keeps the first batch in flight while the
    // test changes a row.
    slow.server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        slow.record(req);
        slow.waitAtGate();
        res.set_content("{\"accepted\":2}", "application/json");
    });
    useHosts(slow.base(), slow.base());
    auto& my = MyMediaList::sharedMyMediaList();
    my.updateMedia(video("a"), true, false, false);
    my.updateMedia(video("b"), true, false, false);
    my.sendData();
    // Waiting until the server has the first request makes sure the change below happens after the
    // batch took its rows.
    ASSERT_TRUE(spinUntil([&] { return slow.count() == 1; }));
    my.updateMedia(video("a"), false, true, false);  // changed while the batch is on the way
    my.sendData();                                   // waits for the batch in flight
    // A send while a batch is in flight starts no second request. The report stays in its sending
    // state.
    EXPECT_TRUE(my.mediaReport().isSending());
    slow.openGate();
    ASSERT_TRUE(spinUntil([&] { return slow.count() == 2; }));
    ASSERT_TRUE(settle());
    auto requests = slow.requests();
    auto second = plat::parseJsonObject(requests[1].body);
    ASSERT_TRUE(second);
    // b was cleared by the first answer. a was changed after its batch left, so it stays dirty,
    // and the follow-up batch carries only a, now down.
    ASSERT_EQ((*second)["eventReports"].asArray().size(), 1u);
    EXPECT_EQ((*second)["eventReports"].asArray()[0]["videoId"].asString(), "a");
    EXPECT_EQ((*second)["eventReports"].asArray()[0]["down"].asInt(), 1);
    EXPECT_EQ(my.mediaReport().dirtyRowCount(), 0u);
}

TEST_F(GalleryModel, ARowTheServerCanNeverTakeDoesNotHoldBackTheOthers) {
    RealServer server(dir + "/server");
    useHosts(server.base(), server.base());
    auto& my = MyMediaList::sharedMyMediaList();
    // A stored row with an id the server refuses (from an older list), and a good vote.
    my.mediaReport().updateMedia("old.video", true, false, false);
    my.updateMedia(video("snowballfight"), true, false, false);
    my.sendData();
    ASSERT_TRUE(settle());
    // The real server takes the good vote even though the same send included the id it refuses.
    EXPECT_EQ(server.votes(), 1);
    EXPECT_EQ(server.counts("snowballfight").up, 1);
    EXPECT_EQ(my.mediaReport().dirtyRowCount(), 0u);
    // The refused row is removed outright, so later sends do not carry it again.
    EXPECT_EQ(my.mediaReport().rowFor("old.video"), nullptr);  // dropped, not sent for ever

    // A batch the server refuses as malformed is dropped too, once.
    promo_test::LocalServer refusing;
    refusing.server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        refusing.record(req);
        res.status = 400;
        res.set_content("{\"error\":\"a report needs a valid videoId\"}", "application/json");
    });
    useHosts(refusing.base(), refusing.base());
    my.updateMedia(video("hohoho"), false, true, false);
    my.sendData();
    ASSERT_TRUE(settle());
    // After the 400 the row is no longer dirty, so this send makes no request and the refusing
    // server counts just one.
    my.sendData();  // the gallery closes: nothing is sent again
    ASSERT_TRUE(settle());
    EXPECT_EQ(refusing.count(), 1u);
    EXPECT_EQ(my.mediaReport().dirtyRowCount(), 0u);
}

TEST_F(GalleryModel, ARefusedSignatureKeepsTheRowsAndWaitsLongerEachTime) {
    RealServer server(dir + "/server");
    useHosts(server.base(), server.base());
    VQSettings s = VQSettings::current();
    s.reportSigningConstant = "wrongconst1";
    VQSettings::setCurrent(s);
    auto& my = MyMediaList::sharedMyMediaList();
    my.updateMedia(video("hohoho"), true, false, false);
    int sent = 0;
    // sendAndCount adds 1 when sendData has registered a new request and 0 otherwise, then waits
    // until no request is left.
    auto sendAndCount = [&] {
        const auto before = VQAsyncHttpRequest::registeredCount();
        my.sendData();
        sent += VQAsyncHttpRequest::registeredCount() > before;
        ASSERT_TRUE(settle());
    };
    sendAndCount();
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(my.mediaReport().dirtyRowCount(), 1u);  // kept
    // Opening and closing the gallery again and again sends nothing meanwhile.
    for (int i = 0; i < 5; ++i) sendAndCount();
    EXPECT_EQ(sent, 1);
    // After more than kFirstBackoff seconds on the virtual clock, one more attempt goes out and is
    // refused again.
    loop().advance(MediaReport::kFirstBackoff + 1);
    sendAndCount();
    EXPECT_EQ(sent, 2);
    // The wait is now 2×kFirstBackoff. One advance of kFirstBackoff+1 falls short; the next one
    // below brings the total to 2×kFirstBackoff+2.
    loop().advance(MediaReport::kFirstBackoff + 1);  // the wait has doubled
    sendAndCount();
    EXPECT_EQ(sent, 2);
    loop().advance(MediaReport::kFirstBackoff + 1);
    // With the right constant the row goes through.
    VQSettings::setCurrent(VQSettings::defaults());
    useHosts(server.base(), server.base());
    sendAndCount();
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(my.mediaReport().dirtyRowCount(), 0u);
    EXPECT_EQ(server.votes(), 1);
}

// With no vote made, sendData neither starts a request nor enters the sending state.
TEST_F(GalleryModel, NothingIsSentWhenNothingChanged) {
    MyMediaList::sharedMyMediaList().sendData();
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
    EXPECT_FALSE(MyMediaList::sharedMyMediaList().mediaReport().isSending());
}
