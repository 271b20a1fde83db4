// The gallery screen driven through the window as a user would: lists from the real promotion
// server, tabs, a video's page, votes, the report button's 3-second hold, removed videos, the
// thumbnail cache and its limit, hostile list entries, and what closing leaves behind.
#include <gtest/gtest.h>

#include "Classes/Dependencies/VQUtils.h"
#include "GalleryScreenFixture.h"
#include "gallery/MediaInfoTableViewCell.h"
#include "gallery/MediaListTableView.h"
#include "gallery/MediaPreviewViewController.h"
#include "gallery/MediaThumbnails.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/Window.h"

using namespace gallery_test;
using promo_test::spinUntil;

namespace {

// Adds one helper to the screen fixture so tests can compare lists by video id alone, checking
// both order and membership without comparing whole MediaInfo objects.
class GalleryScreen : public GalleryScreenFixture {
  protected:
    // Copies each entry's videoId in list order; the list pointer is dereferenced directly, so it
    // must not be null.
    static std::vector<std::string> ids(const MediaArrayPtr& list) {
        std::vector<std::string> out;
        for (auto& m : *list) out.push_back(m->videoId);
        return out;
    }
};

}  // namespace

// Loads the lists from the real server, opens the gallery, and checks the Top tab's rows, one
// cell's formatted texts, thumbnail caching, scrolling to the end, and the other two tabs.
TEST_F(GalleryScreen, ListsFromTheServerFillTheTabs) {
    RealServer server(dir + "/server");
    useHosts(server.base(), server.base());
    loadLists();
    ASSERT_TRUE(MediaList::sharedMediaList().isDataReady());
    auto* g = open();
    ASSERT_NE(g->mediaTableViewController(), nullptr);
    EXPECT_EQ(g->selectedTab(), 0);
    const auto top = MediaList::sharedMediaList().mediaArray()[0];
    // The Top tab shows every entry of the first list, and at least four are needed so that later
    // rows lie off screen for the scroll below.
    ASSERT_EQ(table(g).numberOfRows(), int(top->size()));
    ASSERT_GE(top->size(), 4u);
    EXPECT_EQ(cell(g, 0)->titleLabel()->text(), "Santa's snowball fight");
    EXPECT_EQ(cell(g, 0)->authorLabel()->text(), "northpole");
    EXPECT_EQ(cell(g, 0)->durationLabel()->text(), "00:31");
    EXPECT_EQ(cell(g, 0)->viewsLabel()->text(), "18,210 views");
    // 412 of 421 votes is 97.9 percent, yet the label reads 97%, so the percentage is cut down
    // rather than rounded.
    EXPECT_EQ(cell(g, 0)->ratingLabel()->text(), "97%");  // 412 up, 9 down
    // The thumbnails arrive from the server and are kept in the cache folder.
    ASSERT_TRUE(spinUntil([&] {
        // Each poll moves the fake loop on by 10 ms so the thumbnail downloads can complete; the
        // assertion fails if spinUntil returns false.
        loop().advance(0.01);
        return thumbnailsShown(g);
    }));
    EXPECT_GE(VQFileLib::folderFileCount(MediaThumbnails::folderPath()), 3u);

    // Scrolling pages through the list, reusing cells.
    const auto firstVisible = table(g).visibleRows();
    // The table must not fit on one screen, or reaching the last row by scrolling would prove
    // nothing about paging.
    EXPECT_LT(int(firstVisible.size()), table(g).numberOfRows());
    window->injectScroll({160, 300}, 0, 60);
    loop().advance(0.5);
    EXPECT_EQ(table(g).visibleRows().back(), table(g).numberOfRows() - 1);
    // Cells are either on screen or waiting in the reuse pool, so the two together cannot be empty
    // after a scroll.
    EXPECT_GT(table(g).reusePoolSize() + table(g).visibleRows().size(), 0u);
    auto* last = cell(g, table(g).numberOfRows() - 1);
    ASSERT_NE(last, nullptr);
    // The cell of the last row is bound to the list's last entry, so a reused cell shows that
    // row's data and not its previous one.
    EXPECT_EQ(last->mediaInfo()->videoId, top->back()->videoId);

    // The New tab.
    tapView(g->segmentedControl()->button(1));
    EXPECT_EQ(g->selectedTab(), 1);
    // The New tab shows the second server list in the same order.
    EXPECT_EQ(ids(table(g).tableData()), ids(MediaList::sharedMediaList().mediaArray()[1]));
    EXPECT_EQ(cell(g, 0)->titleLabel()->text(), "Cold Santa");
    // The user's list is empty so far.
    tapView(g->segmentedControl()->button(2));
    // The third tab is the user's own list, which has no entries before any vote.
    EXPECT_EQ(table(g).numberOfRows(), 0);
}

// Walks one video's page from tap to close: play, switching rows, a sponsored prompt, voting up,
// and the close that sends the vote and saves the list.
TEST_F(GalleryScreen, AVideosPageVotesAndClosingReachTheServer) {
    RealServer server(dir + "/server");
    useHosts(server.base(), server.base());
    loadLists();
    auto* g = open();
    ASSERT_TRUE(spinUntil([&] {
        loop().advance(0.01);
        return thumbnailsShown(g);
    }));
    // A tap shows the video's page: its player with the thumbnail and a play mark.
    tapRow(g, 0);
    loop().advance(0.1);
    auto* c0 = cell(g, 0);
    ASSERT_TRUE(c0->isPlayerShown());
    EXPECT_EQ(table(g).selectedRow(), 0);
    EXPECT_FALSE(c0->likeButton()->isHidden());
    EXPECT_TRUE(c0->descriptionLabel()->isHidden());
    // The page offers exactly one media button, the play mark; tapping it records the player URL,
    // built from the server base and the video id, in the fixture's opened list.
    auto play = c0->videoView()->mediaButtons();
    ASSERT_EQ(play.size(), 1u);
    tapView(play[0]);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], server.base() + "/player/snowballfight");
    EXPECT_EQ(g->videosShown(), 1);

    // Another row: the first page stops.
    tapRow(g, 2);
    loop().advance(0.1);
    EXPECT_FALSE(cell(g, 0)->isPlayerShown());
    EXPECT_TRUE(cell(g, 2)->isPlayerShown());
    // Tapping the row that is already selected leaves its page open instead of toggling it shut.
    tapRow(g, 2);  // again: nothing changes
    EXPECT_TRUE(cell(g, 2)->isPlayerShown());

    // This one is sponsored: its prompt first; "NO" closes it and shows the vote buttons.
    auto* c2 = cell(g, 2);
    const std::string voted = c2->mediaInfo()->videoId;
    ASSERT_TRUE(c2->isPromoShown());
    EXPECT_EQ(c2->promoLabel()->text(), "Play Cookie Jar?");
    EXPECT_TRUE(c2->likeButton()->isHidden());
    EXPECT_TRUE(c2->titleLabel()->isHidden());
    tapView(c2->promoNoButton());
    EXPECT_FALSE(c2->isPromoShown());
    EXPECT_FALSE(c2->likeButton()->isHidden());
    EXPECT_FALSE(c2->titleLabel()->isHidden());
    // Declining the prompt opens nothing, so only the earlier play remains recorded.
    EXPECT_EQ(opened.size(), 1u);

    // Vote up: the buttons go, the rating counts the vote, the video joins the user's list.
    const std::string ratingBefore = c2->ratingLabel()->text();
    tapView(c2->likeButton());
    EXPECT_TRUE(c2->likeButton()->isHidden());
    EXPECT_FALSE(c2->descriptionLabel()->isHidden());
    EXPECT_EQ(ids(MyMediaList::sharedMyMediaList().myList()), std::vector<std::string>{voted});
    // Before the vote, 150 of 156 is 96.2 percent; after it, 151 of 157 is 96.2 percent, so both
    // labels read 96%.
    EXPECT_EQ(ratingBefore, "96%");               // 150 up, 6 down
    EXPECT_EQ(c2->ratingLabel()->text(), "96%");  // 151 of 157
    auto events = VQAnalitics::recordedEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (VQAnalyticsEvent{"VideoGalleryFlags", {{"flags", "up"}}}));

    // Closing sends the vote, saves the list and tells the delegate.
    tapView(g->closeButton());
    EXPECT_EQ(closer.closed, 1);
    events = VQAnalitics::recordedEvents();
    // One video shown falls in the 1-5 bucket, the same mapping TextsOfACell checks through
    // viewsBucket.
    EXPECT_EQ(events.back(), (VQAnalyticsEvent{"VideoGallery", {{"views", "1-5"}}}));
    ASSERT_TRUE(settle());
    loop().advance(0.5);
    // Half a second after the requests settle, the gallery has been dismissed and nothing is
    // presented over the screen host.
    EXPECT_EQ(plat::ViewController::screenHost().presentedViewController(), nullptr);
    EXPECT_EQ(server.votes(), 1);
    EXPECT_EQ(server.counts(voted).up, 1);
    // Dropping the shared list and reading it again shows the vote was saved to disk, and a dirty
    // row count of zero shows it was marked as sent.
    MyMediaList::resetShared();
    EXPECT_EQ(ids(MyMediaList::sharedMyMediaList().myList()), std::vector<std::string>{voted});
    EXPECT_EQ(MyMediaList::sharedMyMediaList().mediaReport().dirtyRowCount(), 0u);
}

// Checks that a release before three seconds shows a hint, that a full hold asks for confirmation,
// and that only YES removes the video and sends a report when the gallery closes.
TEST_F(GalleryScreen, TheReportButtonMustBeHeldForThreeSeconds) {
    RealServer server(dir + "/server");
    useHosts(server.base(), server.base());
    loadLists();
    auto* g = open();
    tapRow(g, 1);
    loop().advance(0.1);
    auto* c = cell(g, 1);
    const std::string id = c->mediaInfo()->videoId;
    // Injected touches are in window coordinates, so the flag button's centre is converted from
    // its own bounds.
    const plat::Point flag = c->flagButton()->convertToWindow(
        {c->flagButton()->bounds().midX(), c->flagButton()->bounds().midY()});

    // Let go after 2.9 s: the hint.
    window->injectTouch(plat::TouchPhase::Began, 3, flag);
    loop().advance(2.9);
    window->injectTouch(plat::TouchPhase::Ended, 3, flag);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message,
              "Hold the button for 3 seconds to report this video as inappropriate.");
    // A further second passes with no new alert, so releasing the touch stopped the hold timer.
    loop().advance(1);
    EXPECT_EQ(alerts.size(), 1u);

    // Held 3 s: the question, without letting go; "NO" changes nothing.
    window->injectTouch(plat::TouchPhase::Began, 3, flag);
    loop().advance(3.0);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, "Do you want to report this video as inappropriate?");
    EXPECT_EQ(alerts[1].buttons, (std::vector<std::string>{"NO", "YES"}));
    window->injectTouch(plat::TouchPhase::Ended, 3, flag);
    EXPECT_EQ(alerts.size(), 2u);  // letting go after the question shows no hint
    // onDismiss takes the index of the pressed button, so 0 is NO and 1 is YES.
    alerts[1].onDismiss(0);
    EXPECT_EQ(table(g).tableData()->size(), 5u);

    // "YES": gone from every list, at once and after later updates.
    window->injectTouch(plat::TouchPhase::Began, 3, flag);
    loop().advance(3.0);
    window->injectTouch(plat::TouchPhase::Ended, 3, flag);
    ASSERT_EQ(alerts.size(), 3u);
    alerts[2].onDismiss(1);
    EXPECT_EQ(table(g).numberOfRows(), 4);
    for (auto& m : *table(g).tableData()) EXPECT_NE(m->videoId, id);
    EXPECT_EQ(VQAnalitics::recordedEvents().back(),
              (VQAnalyticsEvent{"VideoGalleryFlags", {{"flags", "offensive"}}}));
    // A later grid update (the cached answer applied again).
    auto cachedGrid = plat::parseJsonObject(*plat::readFile(VQAppsGrid::dataFilePath()));
    ASSERT_TRUE(cachedGrid);
    MediaList::sharedMediaList().updateListWithJson((*cachedGrid)["videoLists"]);
    // The second list must be non-empty, or the loop below would pass without checking anything.
    EXPECT_FALSE(MediaList::sharedMediaList().mediaArray()[1]->empty());
    for (auto& list : MediaList::sharedMediaList().mediaArray())
        for (auto& m : *list) EXPECT_NE(m->videoId, id);

    tapView(g->closeButton());
    ASSERT_TRUE(settle());
    // The report is sent only when the gallery closes, once for this video.
    EXPECT_EQ(server.counts(id).reports, 1);
}

TEST_F(GalleryScreen, RemovingARowKeepsTheSelectedVideo) {
    // Four local entries, a to d, give exact control over the row positions.
    plat::Array top;
    for (const char* id : {"a", "b", "c", "d"})
        top.push_back(entry(id, std::string("Video ") + id));
    MediaList::sharedMediaList().updateListWithJson(plat::Dict{{"topList", top}});
    auto* g = open();
    tapRow(g, 2);
    loop().advance(0.1);
    ASSERT_EQ(table(g).selectedRow(), 2);
    // A thumbnail answered 404 for "a" (as the picture requests do).
    postVideoNotification(kMediaUnaccessibleNotification, "a");
    EXPECT_EQ(table(g).selectedRow(), 1);
    EXPECT_EQ(cell(g, 1)->mediaInfo()->videoId, "c");
    EXPECT_TRUE(cell(g, 1)->isPlayerShown());
    EXPECT_EQ(ids(MediaList::sharedMediaList().mediaArray()[0]),
              (std::vector<std::string>{"b", "c", "d"}));
}

// A thumbnail request that gets no picture from the server removes that entry from the list, while
// a sibling with a served picture stays.
TEST_F(GalleryScreen, AThumbnailTheServerDoesNotHaveRemovesTheVideo) {
    RealServer server(dir + "/server");
    useHosts(server.base(), server.base());
    plat::Value missing = entry("snowballfight", "Gone");
    missing.dict()["thumbnailUrl"] = server.base() + "/rest/Chattercrew/v1/pictures/nope.png";
    plat::Value present = entry("hohoho", "Here");
    present.dict()["thumbnailUrl"] =
        server.base() + "/rest/Chattercrew/v1/pictures/hohoho-thumb.png";
    MediaList::sharedMediaList().updateListWithJson(
        plat::Dict{{"topList", plat::Array{missing, present}}});
    auto* g = open();
    // Waits until the failed picture has removed its row and the remaining row's thumbnail is
    // shown.
    ASSERT_TRUE(spinUntil([&] {
        loop().advance(0.01);
        return table(g).numberOfRows() == 1 && thumbnailsShown(g);
    }));
    EXPECT_EQ(cell(g, 0)->mediaInfo()->videoId, "hohoho");
}

TEST_F(GalleryScreen, HostileEntriesAreShownAsTextOrSkipped) {
    promo_test::LocalServer pictures;
    int pictureRequests = 0;
    // Any path on the local picture server answers with the same 8 by 8 PNG, so only the code's
    // own checks decide what is kept.
    const std::string png = [] {
        plat::Image img(8, 8);
        return img.pngData();
    }();
    pictures.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        pictures.record(req);
        ++pictureRequests;
        res.set_content(png, "image/png");
    });
    // Server strings carry markup, a broken-out player URL and a climbing thumbnail path, and all
    // of these must stay inert text.
    plat::Value script = entry("s1", "<script>alert('x')</script><b>bold</b>");
    script.dict()["description"] = "</div><iframe src=\"javascript:alert(1)\">";
    script.dict()["videoUrl"] = "http://127.0.0.1:9/player/s1\"><script>x()</script>";
    script.dict()["thumbnailUrl"] = pictures.base() + "/../../../../tmp/evil.png";
    plat::Value jsPlayer = entry("s2");
    jsPlayer.dict()["videoUrl"] = "javascript:alert(document.cookie)";
    plat::Value dataThumb = entry("s3");
    dataThumb.dict()["thumbnailUrl"] = "data:image/png;base64,AAAA";
    // Of the four entries only s1 remains; the javascript player URL, the data thumbnail and the
    // bare number 7 are all skipped.
    MediaList::sharedMediaList().updateListWithJson(
        plat::Dict{{"topList", plat::Array{script, jsPlayer, dataThumb, plat::Value(7)}}});
    auto* g = open();
    ASSERT_EQ(table(g).numberOfRows(), 1);
    auto* c = cell(g, 0);
    // The labels show the markup literally, character for character.
    EXPECT_EQ(c->titleLabel()->text(), "<script>alert('x')</script><b>bold</b>");
    EXPECT_EQ(c->descriptionLabel()->text(), "</div><iframe src=\"javascript:alert(1)\">");
    ASSERT_TRUE(spinUntil([&] {
        loop().advance(0.01);
        return c->imageView()->image() != nullptr;
    }));
    // The picture went into the cache folder under a name of its own, nowhere else.
    const std::string cached = MediaThumbnails::cachePath(script["thumbnailUrl"].asString());
    EXPECT_EQ(plat::deletingLastPathComponent(cached), MediaThumbnails::folderPath());
    EXPECT_TRUE(plat::fileExists(cached));
    EXPECT_EQ(plat::listDirectory(MediaThumbnails::folderPath()).size(), 1u);

    // The page escapes every server string: the player is the only element it makes.
    tapRow(g, 0);
    loop().advance(0.1);
    ASSERT_TRUE(c->isPlayerShown());
    // The page is rebuilt from the cell's media info and the cached picture path so its HTML can
    // be inspected directly.
    const std::string page = MediaInfoTableViewCell::playerPage(*c->mediaInfo(), 100, cached);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(page.find("&quot;&gt;"), std::string::npos);
    auto play = c->videoView()->mediaButtons();
    ASSERT_EQ(play.size(), 1u);
    // The injected x() call from the player URL does not reach the rendered document's text.
    EXPECT_TRUE(c->videoView()->documentText().find("x()") == std::string::npos);
}

TEST_F(GalleryScreen, OpeningWithAnOversizedCacheEmptiesIt) {
    const std::string folder = MediaThumbnails::folderPath();
    ASSERT_TRUE(plat::createDirectories(folder));
    // A 12 MiB file in the cache makes opening the gallery empty the folder while keeping the
    // folder itself.
    ASSERT_TRUE(plat::writeFileAtomically(plat::joinPath(folder, "big"),
                                          std::string(12 * 1024 * 1024, 'x')));
    open();
    EXPECT_TRUE(plat::isDirectory(folder));
    EXPECT_EQ(VQFileLib::folderSize(folder), 0u);

    // A cache near its limit makes room, oldest first, for a new picture.
    const std::string png = plat::Image(16, 16).pngData();
    // Five 2 MiB files get modification times 1000 to 1004, so old0 is the oldest; saving one more
    // picture must evict from old0 onward until the folder is within kLimitBytes, and old4
    // survives.
    for (int i = 0; i < 5; ++i) {
        const std::string name = plat::joinPath(folder, "old" + std::to_string(i));
        ASSERT_TRUE(plat::writeFileAtomically(name, std::string(2 * 1024 * 1024, 'x')));
        plat::setFileModificationDate(name, 1000.0 + i);
    }
    ASSERT_TRUE(MediaThumbnails::saveIcon("http://127.0.0.1:9/x/new.png", png));
    EXPECT_LE(VQFileLib::folderSize(folder), MediaThumbnails::kLimitBytes);
    EXPECT_FALSE(plat::fileExists(plat::joinPath(folder, "old0")));
    EXPECT_TRUE(plat::fileExists(plat::joinPath(folder, "old4")));
    // Something that is not a picture is not kept.
    EXPECT_FALSE(MediaThumbnails::saveIcon("http://127.0.0.1:9/x/bad.png", "<html>"));
}

TEST_F(GalleryScreen, TextsOfACell) {
    struct Duration {
        int seconds;
        const char* text;
    };
    // Zero seconds gives an empty text, anything under an hour gives mm:ss, and 3600 or more gives
    // hh:mm:ss; for example, 3725 is 1 h, 2 min and 5 s, shown as 01:02:05.
    for (auto d : std::vector<Duration>{{0, ""},
                                        {5, "00:05"},
                                        {59, "00:59"},
                                        {60, "01:00"},
                                        {125, "02:05"},
                                        {3605, "01:00:05"},
                                        {3725, "01:02:05"}})
        EXPECT_EQ(MediaInfoTableViewCell::durationText(d.seconds), d.text) << d.seconds;
    // Zero views gives an empty text, and counts are grouped by thousands with commas.
    EXPECT_EQ(MediaInfoTableViewCell::viewsText(0), "");
    EXPECT_EQ(MediaInfoTableViewCell::viewsText(999), "999 views");
    EXPECT_EQ(MediaInfoTableViewCell::viewsText(1234567), "1,234,567 views");

    // 3 up and 1 down, and the user voted up: 4 of 5.
    MediaInfo m = *video("r");
    m.thumbsUp = 3;
    m.thumbsDown = 1;
    EXPECT_EQ(MediaInfoTableViewCell::ratingText(m), "75%");
    MyMediaList::sharedMyMediaList().updateMedia(std::make_shared<MediaInfo>(m), true, false,
                                                 false);
    EXPECT_EQ(MediaInfoTableViewCell::ratingText(m), "80%");
    // Once the server has the vote, its totals count it: 4 up (one of them the user's), 1 down.
    MyMediaList::sharedMyMediaList().mediaReport().mediaReportMap().at("r")->updateSentData();
    m.thumbsUp = 4;
    EXPECT_EQ(MediaInfoTableViewCell::ratingText(m), "80%");
    m.thumbsUp = 3;
    EXPECT_EQ(MediaInfoTableViewCell::ratingText(m), "75%");
    // With no votes at all, and no vote by the user for this id, the rating text is empty.
    m.thumbsUp = m.thumbsDown = 0;
    m.videoId = "none";
    EXPECT_EQ(MediaInfoTableViewCell::ratingText(m), "");

    struct Bucket {
        int shown;
        const char* bucket;
    };
    // Each bucket includes its lower bound and excludes its upper one: 4 falls in "1-5", 5 in
    // "5-15", 49 in "15-50", and 50 or more in ">50".
    for (auto b : std::vector<Bucket>{{0, "0"},
                                      {1, "1-5"},
                                      {4, "1-5"},
                                      {5, "5-15"},
                                      {14, "5-15"},
                                      {15, "15-50"},
                                      {49, "15-50"},
                                      {50, ">50"},
                                      {300, ">50"}})
        EXPECT_EQ(MediaPreviewViewController::viewsBucket(b.shown), b.bucket) << b.shown;
}
