// The web view: layout of a small page, pictures beside the page, the link decision, media
// posters, and the settings-free parts of URL resolution.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/RunLoop.h"
#include "platform/WebView.h"
#include "platform/Window.h"

using namespace plat;

namespace {

// Fixture that also acts as the web view's delegate. It records each URL the view asks about in
// asked and counts finished and failed loads. Tests set allow to refuse or permit navigation. Each
// test gets its own scratch directory and a fresh run loop on a virtual clock.
class WebViewTest : public ::testing::Test, public WebViewDelegate {
  protected:
    void SetUp() override {
        // With a virtual clock, deferred work such as the finished-load callback runs only when a
        // test calls runOnce or advance, so the order of events stays fixed.
        RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(1000.0)));
        Device::setCurrent(DeviceInfo{});
        window = std::make_unique<Window>(WindowBackend::Headless, "web");
        window->makeKeyAndVisible();
        // The directory name joins the process id and the test's name, so separate processes and
        // successive tests never share files; TearDown deletes it.
        dir = std::filesystem::temp_directory_path() /
              ("ym_web_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // Links that leave the view are recorded here instead of being opened; returning true
        // reports each open as handled.
        Application::shared().openURLHandler = [this](const std::string& u) {
            opened.push_back(u);
            return true;
        };
    }
    void TearDown() override {
        // The handler captures this, so it is cleared before the fixture is destroyed; the window
        // is released before the run loop it was created under is uninstalled.
        Application::shared().openURLHandler = nullptr;
        window.reset();
        RunLoop::uninstall();
        std::filesystem::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
    }
    // A tap is a begin and an end at one point with touch id 1, followed by one run-loop turn so
    // that work the tap schedules, such as opening a link, has run before the test checks.
    void tap(Point p) {
        window->injectTouch(TouchPhase::Began, 1, p);
        window->injectTouch(TouchPhase::Ended, 1, p);
        RunLoop::main().runOnce(0);
    }
    // Records the URL, suffixed with " (link)" for a clicked link, and answers with allow.
    bool webViewShouldStartLoad(WebView&, const std::string& url, NavigationType t) override {
        asked.push_back(url + (t == NavigationType::LinkClicked ? " (link)" : ""));
        return allow;
    }
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void webViewDidFailLoad(WebView&, const std::string&) override { ++failed; }

    std::unique_ptr<Window> window;
    std::filesystem::path dir;
    std::vector<std::string> opened, asked;
    bool allow = true;
    int finished = 0, failed = 0;
};

// The page under test. The body margin of 10 sets the content insets. One link is a relative local
// page and the other a web address. The image and the embed carry explicit sizes that layout has
// to keep.
const char* kPage = R"(<html><head><title>About Velquin</title></head>
<body style="margin:10px">
<h1 id="head">Velquin</h1>
<p id="para">We make <b>cartoon</b> apps. Read the <a id="news" href="news.html">news</a> or
visit <a id="site" href="http://velquin.example/">our site</a>.</p>
<img id="pic" src="logo.png" width="40" height="30">
<embed id="video" src="http://www.youtube.com/v/abc123?fs=1" width="200" height="150">
</body></html>)";

}  // namespace

TEST_F(WebViewTest, LaysOutASmallPageAndReportsTheFinishedLoad) {
    Image logo(80, 60, 2);
    // Written into the scratch directory so the relative src resolves against the base directory
    // passed to loadHTMLString.
    logo.writePNG((dir / "logo.png").string());
    auto* web = window->rootView().addSubview(std::make_unique<WebView>(Rect(20, 25, 280, 300)));
    web->setWebDelegate(this);
    web->loadHTMLString(kPage, dir.string());
    EXPECT_EQ(finished, 0);  // a load finishes on a later turn
    RunLoop::main().runOnce(0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(web->title(), "About Velquin");
    Rect head = web->elementRect("#head");
    Rect para = web->elementRect("#para");
    Rect pic = web->elementRect("#pic");
    Rect video = web->elementRect("#video");
    EXPECT_EQ(head.minX(), 10);
    // The view is 280 wide, and a 10-point margin on each side leaves 280 - 2 * 10 = 260, starting
    // at x 10.
    EXPECT_EQ(head.width(), 260);  // the body's width inside its margins
    EXPECT_GT(head.height(), 30);  // 2em of 16 px
    EXPECT_GT(para.minY(), head.maxY());
    EXPECT_GT(para.height(), 30);  // wraps at 260 points: two lines at least
    EXPECT_EQ(pic.width(), 40);
    EXPECT_EQ(pic.height(), 30);
    EXPECT_EQ(video.width(), 200);
    EXPECT_GE(web->documentHeight(), video.maxY());
    EXPECT_NE(web->documentText().find("We make cartoon apps."), std::string::npos);
    // Drawn: the heading's text is dark ink near its top-left corner.
    const Image& fb = window->render();
    // The view sits at (20, 25) in the window, and the framebuffer has two pixels per point, so
    // content point (x, y) is pixel ((20 + x) * 2, (25 + y) * 2). The scan covers the heading's
    // rows and its first 50 points; any red channel under 0.3 counts as ink.
    bool ink = false;
    for (int y = int((25 + head.minY()) * 2); y < int((25 + head.maxY()) * 2); ++y)
        for (int x = int((20 + 10) * 2); x < int((20 + 60) * 2); ++x)
            if (fb.pixel(x, y).r < 0.3) ink = true;
    EXPECT_TRUE(ink);
}

TEST_F(WebViewTest, AsksItsDelegateBeforeFollowingALinkAndOpensOtherLinksOutside) {
    write("about.html", kPage);
    write("news.html", "<html><head><title>News</title></head><body><p>New app!</p></body></html>");
    auto* web = window->rootView().addSubview(std::make_unique<WebView>(Rect(0, 0, 320, 480)));
    web->setWebDelegate(this);
    web->loadFile((dir / "about.html").string());
    RunLoop::main().runOnce(0);
    ASSERT_EQ(web->title(), "About Velquin");

    // Refused: the page stays, nothing opens.
    allow = false;
    // The link's centre comes from layout, so the tap lands on the anchor whatever the font
    // metrics.
    Rect news = web->elementRect("#news");
    tap({news.midX(), news.midY()});
    ASSERT_EQ(asked.size(), 1u);
    // The relative href reaches the delegate already resolved against the loaded file's directory.
    EXPECT_EQ(asked[0], (dir / "news.html").string() + " (link)");
    EXPECT_EQ(web->title(), "About Velquin");
    EXPECT_TRUE(opened.empty());

    // Allowed: a web link goes to the browser, a local one loads in the view.
    allow = true;
    // The delegate approves the web link, but the view hands it to the application's opener; the
    // unchanged title shows that the page stayed.
    Rect site = web->elementRect("#site");
    tap({site.midX(), site.midY()});
    EXPECT_EQ(opened, (std::vector<std::string>{"http://velquin.example/"}));
    EXPECT_EQ(web->title(), "About Velquin");
    // The local link loads inside the view, but its load finishes only on the next turn, so
    // runOnce follows before finished rises from 1 to 2.
    tap({news.midX(), news.midY()});
    RunLoop::main().runOnce(0);
    EXPECT_EQ(web->title(), "News");
    EXPECT_EQ(finished, 2);
    // A tap on text that is no link asks nothing.
    asked.clear();
    tap({200, 40});
    EXPECT_TRUE(asked.empty());
    // A missing page fails the load.
    web->loadFile((dir / "missing.html").string());
    // Checked with no run-loop turn: a missing file fails at once, while a successful load
    // finishes on a later turn.
    EXPECT_EQ(failed, 1);
}

TEST_F(WebViewTest, VideoEmbedsShowAPosterThatOpensTheVideoPageOutside) {
    auto* web = window->rootView().addSubview(std::make_unique<WebView>(Rect(10, 10, 300, 300)));
    // The red page background shows whether the poster covers the embed. The param and the embed
    // name the same movie, and exactly one button is expected for the object.
    web->loadHTMLString(
        "<html><body style='margin:0;background:red'><object width='100' height='100'>"
        "<param name='movie' value='http://www.youtube.com/v/XyZ_9?autoplay=1'>"
        "<embed src='http://www.youtube.com/v/XyZ_9?autoplay=1' "
        "type='application/x-shockwave-flash'"
        " width='100' height='100'></object></body></html>",
        "http://velquin.example/");
    // No run-loop turn is needed: media buttons and their frames exist right after loadHTMLString
    // returns.
    auto buttons = web->mediaButtons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->frame().width(), 100);
    const Image& fb = window->render();
    Rect f = buttons[0]->frame();
    // Samples 5 points inside the poster's top-left corner. It converts from content to window
    // pixels by adding the view origin (10, 10) and doubling for the two-pixels-per-point
    // framebuffer.
    Color poster = fb.pixel(int((10 + f.minX() + 5) * 2), int((10 + f.minY() + 5) * 2));
    EXPECT_LT(poster.r, 0.2);  // dark poster over the red page
    tap({10 + f.midX(), 10 + f.midY()});
    // The embed's player URL, with its query, becomes the public watch page over https with the
    // same video id.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://www.youtube.com/watch?v=XyZ_9"}));
    // Firing the action directly opens the page a second time, so the button's action and the tap
    // lead to the same opener.
    buttons[0]->sendActions(ControlEvent::TouchUpInside);  // as a screen presses it
    EXPECT_EQ(opened.size(), 2u);
}

TEST(WebViewURLs, ResolvesLinksAgainstTheBase) {
    // A bare view with no window is enough, because resolution depends only on the base given with
    // each load.
    WebView w;
    struct Case {
        std::string base, href, want;
    };
    // A base ending in a slash is a directory; otherwise its last segment is dropped. ".." climbs
    // one segment and a fragment is kept. A rooted href keeps the scheme and host. An href with
    // its own scheme comes back unchanged. A scheme-relative href on a plain path base gets https.
    const Case cases[] = {
        {"/bundle/about/", "news.html", "/bundle/about/news.html"},
        {"/bundle/about/index.html", "img/a.png", "/bundle/about/img/a.png"},
        {"/bundle/about/index.html", "../x.html#top", "/bundle/x.html#top"},
        {"file:///b/page.html", "other.html", "file:///b/other.html"},
        {"http://host.example/a/b.html", "c.html?q=1", "http://host.example/a/c.html?q=1"},
        {"http://host.example/a/b.html", "/root.html", "http://host.example/root.html"},
        {"http://host.example/a/", "mailto:x@y.example", "mailto:x@y.example"},
        {"/b/page.html", "//cdn.example/x.png", "https://cdn.example/x.png"},
    };
    for (const Case& c : cases) {
        w.loadHTMLString("<html></html>", c.base);
        EXPECT_EQ(w.resolveURL(c.href), c.want) << c.base << " + " << c.href;
    }
    // mediaPageURL rewrites a recognised embed URL to its watch page and returns any other URL
    // unchanged.
    EXPECT_EQ(WebView::mediaPageURL("http://www.youtube.com/embed/Q1w?rel=0"),
              "https://www.youtube.com/watch?v=Q1w");
    EXPECT_EQ(WebView::mediaPageURL("http://example.org/clip.mp4"), "http://example.org/clip.mp4");
}
