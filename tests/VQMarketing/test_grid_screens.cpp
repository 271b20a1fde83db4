// The app grid screens: the indicator's window of dots, paging arithmetic, backgrounds by group,
// lazy pages, the page change through the arrows, item actions (open, store, gift, tell a
// friend) and icons that arrive after their view moved on.
#include <gmock/gmock.h>

#include "Classes/Grid/page/VQAppsGridViewController.h"
#include "PromoTestSupport.h"
#include "platform/MailComposer.h"
#include "platform/URLOpener.h"
#include "platform/ViewController.h"
#include "platform/Window.h"

using namespace promo_test;
using ::testing::ElementsAre;

namespace {

// Builds one grid item as the server sends it. The title carries HTML markup so the escaping tests
// can follow it through, and the icon URL ends in "-57.png", the name the tell-a-friend mail later
// turns into "-114.png". Keys in extra are written after the defaults, so they replace them.
plat::Dict app(const std::string& id, int position, double price = 0, plat::Dict extra = {}) {
    plat::Dict d{{"friendId", id},
                 {"position", position},
                 {"title", id + " <b>title</b>"},
                 {"storeUrl", "https://store.example.test/app?id=" + id + "&mt=8"},
                 {"iconUrl", "https://img.example.test/" + id + "-57.png"},
                 {"price", price}};
    for (auto& [k, v] : extra) d[k] = v;
    return d;
}

// Builds a group of apps whose ids are the group id followed by from+i, with positions counting
// from 1. For example, group("b", 3) gives b0, b1 and b2 at positions 1, 2 and 3.
plat::Dict group(const std::string& id, int apps, int from = 0) {
    plat::Array items(static_cast<std::size_t>(apps));
    for (int i = 0; i < apps; ++i)
        items[std::size_t(i)] = plat::Value(app(id + std::to_string(from + i), i + 1));
    plat::Dict g;
    g["id"] = plat::Value(id);
    g["title"] = plat::Value(id + " apps");
    g["color"] = plat::Value("#123456");
    g["appGroupItems"] = plat::Value(std::move(items));
    return g;
}

// Counts how many times the grid screen reports that it closed, so tests can check that an action
// closes the grid exactly once.
class GridCloser : public VQAppsGridViewControllerDelegate {
  public:
    void appGridDidClose() override { ++closed; }
    int closed = 0;
};

class GridScreens : public PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        // The bundle path is saved here because the digit-strip test points it at a temporary
        // folder, and TearDown puts it back.
        oldBundle = plat::Paths::bundle();
        window = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "grid");
        window->makeKeyAndVisible();
        auto m = std::make_unique<plat::RecordingMailComposer>();
        // A raw pointer is kept before ownership moves into install, so tests can read the
        // composed mails and switch canSend.
        mail = m.get();
        plat::MailComposer::install(std::move(m));
        plat::URLOpener::install(std::make_unique<plat::RecordingURLOpener>());
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back(a);
        };
    }
    // TearDown undoes SetUp roughly in reverse order and calls the base TearDown last.
    void TearDown() override {
        if (plat::ViewController::screenHost().presentedViewController())
            plat::ViewController::screenHost().dismissViewController(false);
        // Lets the dismissal and any other pending loop work run while the window still exists.
        loop().advance(1);
        window.reset();
        plat::MailComposer::install(nullptr);
        plat::URLOpener::install(nullptr);
        plat::Paths::setBundle(oldBundle);
        PromoFixture::TearDown();
    }
    // Feeds a server answer straight into the shared grid without any HTTP request. Extra keys
    // such as giftUrl sit beside appGroups at the top level of the answer.
    void serve(plat::Array groups, plat::Dict extra = {}) {
        plat::Dict answer{{"appGroups", groups}};
        for (auto& [k, v] : extra) answer[k] = v;
        VQAppsGrid::sharedAppsGrid()->updateAppsGridWithJSONDict(answer, true);
    }
    // The screen host takes ownership of the controller, so the returned pointer stays usable only
    // until the grid is dismissed.
    VQAppsGridViewController* open() {
        auto c = std::make_unique<VQAppsGridViewController>();
        c->setDelegate(&closer);
        auto* raw = c.get();
        plat::ViewController::screenHost().presentViewController(std::move(c), true);
        // Advancing the loop by one second lets the presentation finish, which is why didAppear()
        // already holds when the test checks it.
        loop().advance(1);
        return raw;
    }
    // Sends a begin and an end touch at the view's centre, converted to window coordinates, and
    // then runs the loop so the action takes effect.
    void tap(plat::View* v) {
        ASSERT_NE(v, nullptr);
        const plat::Rect b = v->bounds();
        const plat::Point p = v->convertToWindow({b.midX(), b.midY()});
        window->injectTouch(plat::TouchPhase::Began, 3, p);
        window->injectTouch(plat::TouchPhase::Ended, 3, p);
        loop().advance(1);
    }
    // Collects the "group" argument of every GridPageShown event in recorded order, giving one
    // entry per page shown.
    std::vector<std::string> shownGroups() {
        std::vector<std::string> out;
        for (const auto& e : VQAnalitics::recordedEvents())
            if (e.name == "GridPageShown") out.push_back(e.args.at("group"));
        return out;
    }

    std::string oldBundle;
    std::unique_ptr<plat::Window> window;
    plat::RecordingMailComposer* mail = nullptr;
    std::vector<plat::Application::Alert> alerts;
    GridCloser closer;
};

TEST(PageIndicator, WindowOfDots) {
    struct Case {
        int pages, current, first;
    };
    // With 20 pages the indicator shows 11 dots, centred on the current page and clamped at both
    // ends. Page 10 starts the dots at 5 (10−5), page 14 at 9, and pages 15 to 19 stay at 9,
    // because 20−11 = 9. With 8 or 11 pages every dot fits, so the dots start at 0.
    for (const Case c : {Case{20, 3, 0}, Case{20, 10, 5}, Case{20, 17, 9}, Case{20, 19, 9},
                         Case{20, 14, 9}, Case{20, 15, 9}, Case{8, 7, 0}, Case{11, 9, 0}})
        EXPECT_EQ(VQPageControl::firstShownPage(c.pages, c.current), c.first)
            << c.pages << " " << c.current;
}

TEST(PageIndicator, ScrollOffsetToPage) {
    // Pages are 282 wide and an offset rounds to the nearest page, with the halfway point going
    // up. Offset 140/282 is about 0.496, so it maps to page 0. Offset 141 is exactly 0.5, so it
    // maps to page 1. Offset 423 is 1.5, so it maps to page 2.
    const std::pair<double, int> cases[] = {{0, 0},   {140, 0}, {141, 1}, {282, 1},
                                            {422, 1}, {423, 2}, {564, 2}};
    for (auto [offset, page] : cases)
        EXPECT_EQ(VQAppsGridViewController::pageForOffset(offset, 282), page) << offset;
}

TEST(PageIndicator, BackgroundsByGroupOrdinal) {
    EXPECT_EQ(VQAppsGridViewController::backgroundImageName(0, false, false),
              "grid-bg-default.png");
    EXPECT_EQ(VQAppsGridViewController::backgroundImageName(1, false, false), "grid-bg-blue.png");
    EXPECT_EQ(VQAppsGridViewController::backgroundImageName(2, false, false), "grid-bg-red.png");
    // Group ordinal 3 maps to blue again, the same as ordinal 1. The third argument adds the
    // "-landscape" suffix.
    EXPECT_EQ(VQAppsGridViewController::backgroundImageName(3, false, true),
              "grid-bg-blue-landscape.png");
    // The second argument selects the iPad name, which adds an "ipad-" prefix and a .jpg
    // extension.
    EXPECT_EQ(VQAppsGridViewController::backgroundImageName(2, true, false),
              "ipad-grid-bg-red.jpg");
}

TEST_F(GridScreens, TwentyPagesShowElevenDotsThatCannotBeTapped) {
    plat::Array groups(20);
    for (int g = 0; g < 20; ++g)
        groups[std::size_t(g)] = plat::Value(group("g" + std::to_string(g) + "_", 2));
    serve(groups);
    VQAppsGridViewController* grid = open();
    EXPECT_EQ(grid->numberOfPages(), 20);
    // Only 11 dots are made for the 20 pages, as traced in WindowOfDots.
    EXPECT_EQ(grid->pageControl()->dots().size(), 11u);
    EXPECT_FALSE(grid->pageControl()->dotsTappable());
    EXPECT_FALSE(grid->pageControl()->dots()[0]->isUserInteractionEnabled());
}

TEST_F(GridScreens, PagesAreBuiltLazilyAndTheArrowsPage) {
    // One page of "a" (single-page group), two of "b" (12 apps), one of "c".
    serve({group("a", 4), group("b", 12), group("c", 3)});
    // There are items to show because every app differs from this app's own id.
    EXPECT_TRUE(VQAppsGridViewController::hasItemsToDisplay());
    VQAppsGridViewController* grid = open();
    // The groups give 4 pages: a has 4 apps on one page, b has 12 apps split 9 + 3, and c has 3
    // apps on one page.
    ASSERT_EQ(grid->numberOfPages(), 4);
    EXPECT_TRUE(grid->didAppear());
    EXPECT_EQ(grid->currentPage(), 0);
    // Only the current page and the page after it are built on opening.
    EXPECT_TRUE(grid->isPageLoaded(0));
    EXPECT_TRUE(grid->isPageLoaded(1));
    EXPECT_FALSE(grid->isPageLoaded(2));
    EXPECT_EQ(grid->backgroundName(), "grid-bg-default.png");
    EXPECT_TRUE(grid->pageControl()->backButton()->isHidden());
    // A page has fixed slots, so 4 items still get two rows of three views.
    EXPECT_EQ(grid->pageView(0)->itemViews().size(), 6u);  // two rows of three
    EXPECT_EQ(grid->pageView(0)->rowCount(), 2);
    EXPECT_EQ(grid->pageView(1)->gridItems().size(), 9u);

    tap(grid->controlNamed("next"));
    EXPECT_EQ(grid->currentPage(), 1);
    // Turning to page 1 builds its neighbour, page 2.
    EXPECT_TRUE(grid->isPageLoaded(2));
    EXPECT_EQ(grid->scrollView()->contentOffset().x, 282);
    EXPECT_EQ(grid->backgroundName(), "grid-bg-blue.png");
    // The pages of group b are 1 and 2, and the indicator marks them as that group's range.
    EXPECT_EQ(grid->pageControl()->groupStart(), 1);
    EXPECT_EQ(grid->pageControl()->groupEnd(), 2);
    tap(grid->controlNamed("next"));
    tap(grid->controlNamed("next"));
    EXPECT_EQ(grid->currentPage(), 3);
    EXPECT_EQ(grid->backgroundName(), "grid-bg-red.png");
    EXPECT_TRUE(grid->pageControl()->forwardButton()->isHidden());
    // One event is recorded per page shown, and both pages of b report group b.
    EXPECT_THAT(shownGroups(), ElementsAre("a", "b", "b", "c"));

    // A memory warning keeps only the current page and its neighbour.
    plat::Application::shared().memoryWarning();
    // The grid is on page 3, so after the warning only pages 2 and 3 remain.
    EXPECT_FALSE(grid->isPageLoaded(0));
    EXPECT_FALSE(grid->isPageLoaded(1));
    EXPECT_TRUE(grid->isPageLoaded(2));
    EXPECT_TRUE(grid->isPageLoaded(3));

    // A dot takes the grid to its page.
    tap(grid->pageControl()->dots()[0]);
    EXPECT_EQ(grid->currentPage(), 0);
    // Jumping to page 0 builds it again.
    EXPECT_TRUE(grid->isPageLoaded(0));

    tap(grid->closeButton());
    EXPECT_EQ(closer.closed, 1);
    EXPECT_EQ(plat::ViewController::screenHost().presentedViewController(), nullptr);
    EXPECT_EQ(VQAnalitics::recordedEvents().back().name, "GridClose");
}

// Each group fills exactly one page of nine, giving three pages.
TEST_F(GridScreens, DraggingTurnsThePageAndLoadsTheNext) {
    serve({group("a", 9), group("b", 9), group("c", 9)});
    VQAppsGridViewController* grid = open();
    ASSERT_EQ(grid->numberOfPages(), 3);
    EXPECT_FALSE(grid->isPageLoaded(2));
    // A finger drags the page to the left, starting on an icon, and lets go.
    plat::Point p = grid->scrollView()->convertToWindow({250, 200});
    window->injectTouch(plat::TouchPhase::Began, 4, p);
    // The drag moves 20 × 10 = 200 points to the left. That is more than half of the 282-wide
    // page, so the grid settles on page 1.
    for (int i = 0; i < 20; ++i) {
        loop().advance(0.01);
        p.x -= 10;
        window->injectTouch(plat::TouchPhase::Moved, 4, p);
    }
    window->injectTouch(plat::TouchPhase::Ended, 4, p);
    loop().advance(2);
    EXPECT_EQ(grid->currentPage(), 1);
    EXPECT_EQ(grid->scrollView()->contentOffset().x, 282);
    EXPECT_TRUE(grid->isPageLoaded(2));
    EXPECT_EQ(grid->pageControl()->currentPage(), 1);
    EXPECT_TRUE(opened.empty()) << "the drag did not tap the icon it started on";
}

TEST_F(GridScreens, IconOpensTheWebPageOrTheInstalledAppAndCloses) {
    plat::URLOpener::shared().addOwnScheme("b1");  // "b1" counts as installed
    serve({group("b", 3)});
    VQAppsGridViewController* grid = open();
    auto views = grid->pageView(0)->itemViews();
    ASSERT_EQ(views.size(), 3u);
    // The check mark of b0, which is not installed, is expected to be hidden.
    EXPECT_FALSE(views[0]->imgCheck()->isHidden() == false);
    EXPECT_FALSE(views[1]->imgCheck()->isHidden());  // installed
    tap(views[0]->iconButton());
    // An item that is not installed opens its store URL, and the grid closes.
    EXPECT_THAT(opened, ElementsAre("https://store.example.test/app?id=b0&mt=8"));
    EXPECT_EQ(closer.closed, 1);
    const auto events = VQAnalitics::recordedEvents();
    bool inStore = false;
    for (const auto& e : events)
        inStore = inStore || (e.name == "GridIconClicked" && e.args.count("appName") &&
                              e.args.at("appName") == "b0 in store");
    EXPECT_TRUE(inStore);

    grid = open();
    tap(grid->pageView(0)->itemViews()[1]->iconButton());
    EXPECT_THAT(opened, ElementsAre("https://store.example.test/app?id=b0&mt=8", "b1://"));
}

TEST_F(GridScreens, GiftButtonGivesAPaidAppAndRecommendsAFreeOne) {
    // An item whose id equals this app's URL scheme is treated as this app, and its view gets the
    // gift button.
    const std::string self = VQAppsGridItem::getAppURLScheme();
    serve({plat::Dict{{"id", "mine"},
                      {"title", "Mine"},
                      {"appGroupItems", plat::Array{app(self, 1, 0.99), app("other", 2)}}}},
          {{"giftUrl", "https://store.example.test/gift?app=%@&fmt=%d"}});
    VQAppsGridViewController* grid = open();
    VQAppsGridItemView* mine = grid->pageView(0)->itemViews()[0];
    ASSERT_EQ(mine->gridItem()->appId, self);
    ASSERT_NE(mine->giftButton(), nullptr);
    tap(mine->giftButton());
    // At a price of 0.99 the gift URL is opened with only the %@ placeholder filled in by the app
    // id, and no mail is composed.
    EXPECT_THAT(opened, ElementsAre("https://store.example.test/gift?app=" + self + "&fmt=%d"));
    EXPECT_TRUE(mail->composed.empty());

    // The free edition: a tell-a-friend mail with every server text escaped.
    serve({plat::Dict{{"id", "mine"},
                      {"title", "Mine"},
                      {"appGroupItems", plat::Array{app(self, 1, 0.0), app("other", 2)}}}});
    grid = open();
    tap(grid->pageView(0)->itemViews()[0]->giftButton());
    ASSERT_EQ(mail->composed.size(), 1u);
    const auto& m = mail->composed[0];
    EXPECT_TRUE(m.bodyIsHTML);
    // The subject keeps the raw title markup, while the body escapes it as &lt; and &gt;, escapes
    // the & in the store URL as &amp;, and uses the -114 icon.
    EXPECT_EQ(m.subject, "Check out " + self + " <b>title</b>");
    EXPECT_EQ(m.body, "<p><img src=\"https://img.example.test/" + self + "-114.png\">" + self +
                          " &lt;b&gt;title&lt;/b&gt;</p><p><a href=\"https://store.example.test/"
                          "app?id=" +
                          self + "&amp;mt=8\">https://store.example.test/app?id=" + self +
                          "&amp;mt=8</a></p>");
    // The alert with the mail result is expected after half a second, along with the sent event.
    loop().advance(0.5);
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back().title, "Info");
    bool sent = false;
    for (const auto& e : VQAnalitics::recordedEvents())
        sent = sent || e.name == "GridTellAFriendEmailSent";
    EXPECT_TRUE(sent);

    // Without a mail program the user is told so.
    mail->canSend = false;
    tap(grid->pageView(0)->itemViews()[0]->giftButton());
    // Tapping the button again after canSend is cleared brings an alert in place of a mail.
    EXPECT_EQ(alerts.back().message, "Cannot send email, you do not have configured mail client");
}

// A grid whose only item is this app has nothing to display.
TEST_F(GridScreens, OnlyThisAppIsNothingToShow) {
    serve({plat::Dict{{"id", "mine"},
                      {"appGroupItems", plat::Array{app(VQAppsGridItem::getAppURLScheme(), 1)}}}});
    EXPECT_FALSE(VQAppsGridViewController::hasItemsToDisplay());
}

TEST_F(GridScreens, AnIconArrivingAfterTheViewMovedOnIsNotShown) {
    LocalServer icons;
    // Each icon request is logged and then held at the gate, so both requests are in flight before
    // either one is answered.
    icons.server.Get("/img/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
        icons.record(req);
        icons.waitAtGate();
        res.set_content(plat::Image(114, 114).pngData(), "image/png");
    });
    auto a = std::make_shared<VQAppsGridItem>("a");
    a->iconURL = icons.base() + "/img/a-114.png";
    auto b = std::make_shared<VQAppsGridItem>("b");
    b->iconURL = icons.base() + "/img/b-114.png";
    VQAppsGridItemView view({0, 0, 94, 96}, false);
    view.setGridItem(a);
    ASSERT_TRUE(spinUntil([&] { return icons.count() == 1; }));
    view.setGridItem(b);  // reused for another item before a's icon came
    ASSERT_TRUE(spinUntil([&] { return icons.count() == 2; }));
    icons.openGate();
    ASSERT_TRUE(spinUntil([&] { return VQAsyncHttpRequest::registeredCount() == 0; }));
    // Runs loop work that is still queued after the requests finish.
    loop().runOnce(0);
    // a's icon came for a view that had already moved on to b, so the icon is not stored on a and
    // the view shows b's image.
    EXPECT_EQ(a->iconImage, nullptr);
    ASSERT_NE(b->iconImage, nullptr);  // b's own icon is shown
    EXPECT_EQ(view.iconButton()->backgroundImage(), b->iconImage);
}

TEST_F(GridScreens, NumbersAreComposedFromTheDigitStrip) {
    plat::Paths::setBundle(dir + "/bundle");
    // Without the strip image in the bundle, no number can be drawn.
    VQCustomNumbers none(false);  // no strip: nothing to draw
    EXPECT_EQ(none.imageForNumber(3), nullptr);

    // A strip of ten 18x28 glyphs every 50 pixels: 1..9, then 0; cell k is filled with red k*20.
    plat::Image strip(18, 500);
    {
        plat::Canvas c(strip);
        // Digits 1 to 9 sit in cells 0 to 8 and digit 0 sits in cell 9. Each cell is 28 pixels
        // tall inside a 50-pixel step.
        for (int k = 0; k < 10; ++k) c.fillRect({0, 50.0 * k, 18, 28}, {k * 20 / 255.0, 0, 0, 1});
    }
    const std::string images = dir + "/bundle/VQResources.bundle/images";
    plat::createDirectories(images);
    ASSERT_TRUE(strip.writePNG(images + "/percents-forRaising.png"));
    VQCustomNumbers numbers(false);
    // Reads the red channel at row 10 and rounds it back to a 0–255 value.
    auto red = [](const plat::ImagePtr& img, int x) {
        return int(img->pixel(x, 10).r * 255 + 0.5);
    };
    plat::ImagePtr twelve = numbers.imageForNumber(12);
    ASSERT_NE(twelve, nullptr);
    // Each extra digit adds 9 to the width. For 12 that gives 18 + 9 = 27, with the second glyph
    // starting at x = 9.
    EXPECT_EQ(twelve->size().width, 18 + 9);  // the second digit overlaps the first by 9
    EXPECT_EQ(twelve->size().height, 28);
    EXPECT_EQ(red(twelve, 3), 0);    // "1": the first cell
    EXPECT_EQ(red(twelve, 20), 20);  // "2": the second
    plat::ImagePtr ten = numbers.imageForNumber(10);
    // For 10, x = 20 falls in the second glyph, which is "0" from cell 9, whose red is 9 × 20 =
    // 180.
    EXPECT_EQ(red(ten, 20), 180);                   // "0" is the last cell
    EXPECT_EQ(numbers.imageForNumber(12), twelve);  // cached by its text
    // The cache holds the images for "12" and "10".
    EXPECT_EQ(numbers.cachedCount(), 2u);
    // One million has seven digits, so its width is 18 + 6 × 9 = 72. The next number above it
    // returns null.
    EXPECT_EQ(numbers.imageForNumber(1000000)->size().width, 18 + 6 * 9);
    EXPECT_EQ(numbers.imageForNumber(1000001), nullptr);

    // A scale-2 strip (used on this scale-2 screen) is cut and composed at double size.
    plat::Image strip2(36, 1000, 2.0);
    {
        plat::Canvas c(strip2);  // in points
        for (int k = 0; k < 10; ++k) c.fillRect({0, 50.0 * k, 18, 28}, {k * 20 / 255.0, 0, 0, 1});
    }
    ASSERT_TRUE(strip2.writePNG(images + "/percents-forRaising@2x.png"));
    VQCustomNumbers sharp(false);
    plat::ImagePtr twelve2 = sharp.imageForNumber(12);
    ASSERT_NE(twelve2, nullptr);
    EXPECT_EQ(twelve2->scale(), 2.0);
    EXPECT_EQ(twelve2->size().width, 27);
    // The composed number is 27 points wide, which at scale 2 is 54 pixels.
    EXPECT_EQ(twelve2->pixelWidth(), 54);
    EXPECT_EQ(red(twelve2, 6), 0);
    // Pixel 40 lies past pixel 18, where the second digit starts, so it reads cell 1.
    EXPECT_EQ(red(twelve2, 40), 20);  // the second digit, 9 points (18 pixels) in
}

}  // namespace
