// The about screen: which icons show and where, the page's links (opened outside, the page
// stays), the icons' actions with their server links, and the text helpers behind them.
#include <gmock/gmock.h>

#include "Classes/AboutView/VelquinAboutViewController.h"
#include "Classes/Utils/VQTextUtils.h"
#include "PromoTestSupport.h"
#include "platform/MailComposer.h"
#include "platform/ViewController.h"
#include "platform/Window.h"

using namespace promo_test;
using ::testing::ElementsAre;

namespace {

// Counts how often the about screen asks its delegate to close.
class Closer : public VelquinAboutViewControllerDelegate {
  public:
    void closeVelquinAbout() override { ++closed; }
    int closed = 0;
};

// Serves a small about.html from a temporary bundle and shows the controller in a headless window,
// recording alerts and mail.
class About : public PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        // The previous bundle path is saved so that TearDown can restore it for later tests.
        oldBundle = plat::Paths::bundle();
        bundle = dir + "/bundle";
        plat::createDirectories(bundle);
        plat::Paths::setBundle(bundle);
        // The link is a block 40 pixels high, so it has an area that a synthetic tap can hit.
        plat::writeFileAtomically(
            bundle + "/about.html",
            "<html><body style='margin:0'><p id='who'>Made by Velquin</p>"
            "<p><a id='web' href='https://maker.example.test/about' style='display:block;"
            "height:40px'>Our site</a></p></body></html>");
        window = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "about");
        window->makeKeyAndVisible();
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back(a);
        };
        // The recording mail composer means no real mail interface is needed for the newsletter
        // action.
        plat::MailComposer::install(std::make_unique<plat::RecordingMailComposer>());
    }
    // Any presented controller is dismissed and the loop is advanced before the window is
    // destroyed, so the dismissal completes while its views still exist.
    void TearDown() override {
        if (plat::ViewController::screenHost().presentedViewController())
            plat::ViewController::screenHost().dismissViewController(false);
        loop().advance(1);
        window.reset();
        plat::MailComposer::install(nullptr);
        plat::Paths::setBundle(oldBundle);
        NewsletterController::resetShared();
        PromoFixture::TearDown();
    }
    // Feeds the server dictionary into the shared grid, then presents the controller without
    // animation and lets half a second pass for layout and loading. The returned pointer belongs
    // to the screen host and stays valid only until dismissal.
    VelquinAboutViewController* open(const plat::Dict& server) {
        VQAppsGrid::sharedAppsGrid()->updateAppsGridWithJSONDict(server, true);
        auto c = std::make_unique<VelquinAboutViewController>();
        c->setDelegate(&closer);
        auto* raw = c.get();
        plat::ViewController::screenHost().presentViewController(std::move(c), false);
        loop().advance(0.5);
        return raw;
    }
    // A touch begins and ends at the same point with the same touch id 5, which the window treats
    // as a single tap.
    void tap(plat::Point windowPoint) {
        window->injectTouch(plat::TouchPhase::Began, 5, windowPoint);
        window->injectTouch(plat::TouchPhase::Ended, 5, windowPoint);
        loop().advance(0.5);
    }
    // Taps the centre of the view, converted from its own bounds to window coordinates.
    void tap(plat::View* v) {
        const plat::Rect b = v->bounds();
        tap(v->convertToWindow({b.midX(), b.midY()}));
    }
    std::vector<std::string> iconNames(VelquinAboutViewController* c) {
        std::vector<std::string> out;
        for (auto& [n, b] : c->icons()) out.push_back(n);
        return out;
    }

    std::string bundle;
    std::string oldBundle;
    std::unique_ptr<plat::Window> window;
    Closer closer;
    std::vector<plat::Application::Alert> alerts;
};

// An icon appears only for each link the server sends. A lone icon sits at x 27; with three, each
// step is 50 points (27, 77, 127) at the same y of 387, and each icon is 40 by 40.
TEST_F(About, IconsFollowTheServersLinks) {
    auto* c = open({{"subscriptionEmail", "letters@maker.example.test"}});
    ASSERT_THAT(iconNames(c), ElementsAre("newsletter"));
    EXPECT_EQ(c->icons()[0].second->frame(), plat::Rect(27, 387, 40, 40));
    plat::ViewController::screenHost().dismissViewController(false);
    loop().advance(1);

    c = open({{"aboutFBUrl", "https://fb.example.test/%@"},
              {"aboutTWUrl", "https://tw.example.test/velquin"},
              {"subscriptionEmail", "letters@maker.example.test"}});
    ASSERT_THAT(iconNames(c), ElementsAre("facebook", "twitter", "newsletter"));
    EXPECT_EQ(c->icons()[1].second->frame(), plat::Rect(77, 387, 40, 40));
    EXPECT_EQ(c->icons()[2].second->frame(), plat::Rect(127, 387, 40, 40));
    plat::ViewController::screenHost().dismissViewController(false);
    loop().advance(1);

    // With an empty dictionary there are no icons, but the close button is still there.
    c = open({});
    EXPECT_TRUE(c->icons().empty());
    EXPECT_NE(c->closeButton(), nullptr);
}

TEST_F(About, APageLinkOpensOutsideAndThePageStays) {
    auto* c = open({});
    ASSERT_TRUE(loop().hasMain());
    loop().advance(0.5);  // the page has loaded
    EXPECT_THAT(c->webView()->documentText(), testing::HasSubstr("Made by Velquin"));
    const plat::Rect link = c->webView()->elementRect("#web");
    ASSERT_GT(link.width(), 0);
    tap(c->webView()->convertToWindow({link.midX(), link.midY()}));
    EXPECT_THAT(opened, ElementsAre("https://maker.example.test/about"));
    EXPECT_THAT(c->webView()->documentText(), testing::HasSubstr("Made by Velquin"));
    // Other loads go ahead; only web and mail links are ever handed out.
    EXPECT_TRUE(
        c->webViewShouldStartLoad(*c->webView(), "file:///x.html", plat::NavigationType::Other));
    // A clicked link to a file URL is refused and is not handed to the open handler, so `opened`
    // still holds one entry.
    EXPECT_FALSE(c->webViewShouldStartLoad(*c->webView(), "file:///etc/passwd",
                                           plat::NavigationType::LinkClicked));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(About, IconActionsAndClose) {
    // The first link holds the %@ placeholder followed by other format-like sequences, to show
    // which of them get replaced.
    auto* c = open({{"aboutFBUrl", "https://fb.example.test/page?id=%@&x=%d%s%@"},
                    {"aboutTWUrl", "https://tw.example.test/velquin"},
                    {"subscriptionEmail", "letters@maker.example.test"}});
    tap(c->controlNamed("facebook"));
    tap(c->controlNamed("twitter"));
    // The placeholder is filled once, by plain substitution: nothing else is read as a format.
    EXPECT_THAT(opened, ElementsAre("https://fb.example.test/page?id=Velquin&x=%d%s%@",
                                    "https://tw.example.test/velquin"));
    // The newsletter icon shows the invitation alert. Dismissing it with index 0 answers with the
    // first button, which lets the close tap follow.
    tap(c->controlNamed("newsletter"));
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back().tag, NewsletterController::kInvitationTag);
    alerts.back().onDismiss(0);
    tap(c->closeButton());
    EXPECT_EQ(closer.closed, 1);
    // Every icon tap and the close are recorded as AboutScreen events, in the order they happened.
    std::vector<std::string> clicked;
    for (const auto& e : VQAnalitics::recordedEvents())
        if (e.name == "AboutScreen") clicked.push_back(e.args.at("clicked"));
    EXPECT_THAT(clicked,
                ElementsAre("facebookIcon", "twitterIcon", "subscribeToNewsletterIcon", "close"));
    // The newsletter request made from the about screen is tagged with the subscribeMenu value "no
    // about".
    bool about = false;
    for (const auto& e : VQAnalitics::recordedEvents())
        about = about ||
                (e.name == "SubscribeToNewsletter" && e.args.at("subscribeMenu") == "no about");
    EXPECT_TRUE(about);
}

TEST(TextUtils, PlaceholdersEscapesAndLinks) {
    // Only the first %@ is replaced; a second one and %d or %s are left as they are.
    EXPECT_EQ(VQTextUtils::substitutePlaceholder("a%@b%@", "X"), "aXb%@");
    EXPECT_EQ(VQTextUtils::substitutePlaceholder("100%d %s", "X"), "100%d %s");
    EXPECT_EQ(VQTextUtils::escapeHTML("<a href=\"x\">T&C's</a>"),
              "&lt;a href=&quot;x&quot;&gt;T&amp;C&#39;s&lt;/a&gt;");
    // A web link must have an http or https scheme, in any letter case, and a non-empty host. A
    // user name or port is allowed, while spaces, the character 0x7f and a 4114-character address
    // are rejected.
    const std::pair<std::string, bool> links[] = {
        {"https://a.example/x", true},
        {"HTTP://a.example", true},
        {"http://me@a.example:8080/x?q#f", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https:///nohost", false},
        {"https://?q", false},
        {"https://#f", false},
        {"http://me@/x", false},  // a user name but no host
        {"http://:8080/x", false},
        {"https://a b", false},
        {"https://a.example/\x7f", false},
        {"mailto:x@y.z", false},
        {"ftp://a.example", false},
        {"https://a.example/" + std::string(4096, 'x'), false}};
    for (auto [url, ok] : links) EXPECT_EQ(VQTextUtils::isWebLink(url), ok) << url;
}

}  // namespace
