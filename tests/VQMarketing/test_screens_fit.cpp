// The promotion library's screens fit in every device class: the app grid with long titles, the
// news splash, the about screen and the newsletter's questions. Nothing sticks out of its
// container or the window, and no text is cut where it must be read in full.
#include <gtest/gtest.h>

#include <set>

#include "Classes/AboutView/VelquinAboutViewController.h"
#include "Classes/Grid/page/VQAppsGridViewController.h"
#include "Classes/News/VQNews.h"
#include "Classes/News/VQNewsViewController.h"
#include "PromoTestSupport.h"
#include "platform/AlertView.h"
#include "platform/LayoutCheck.h"
#include "platform/MailComposer.h"
#include "platform/URLOpener.h"
#include "platform/ViewController.h"
#include "platform/Window.h"
#include "support/DeviceClasses.h"

using namespace promo_test;

namespace {

// Runs once per device class. The class is configured before the window is created, so the window
// and every screen presented later are built under it.
class PromoScreensFit : public PromoFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        plat::Device::configureClass(GetParam());
        window = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "fit");
        window->makeKeyAndVisible();
        // Mail, URL opening and alerts are replaced by recorders, so screens that use them can run
        // headlessly. Alerts are collected instead of shown.
        plat::MailComposer::install(std::make_unique<plat::RecordingMailComposer>());
        plat::URLOpener::install(std::make_unique<plat::RecordingURLOpener>());
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back(a);
        };
    }
    // Any presented screen is dismissed first, and the loop advances 1 s before the window is
    // dropped and the recorders are removed. alertPresenter captures `this`, so it is cleared
    // before the fixture goes away.
    void TearDown() override {
        if (plat::ViewController::screenHost().presentedViewController())
            plat::ViewController::screenHost().dismissViewController(false);
        loop().advance(1);
        window.reset();
        plat::MailComposer::install(nullptr);
        plat::URLOpener::install(nullptr);
        plat::Application::shared().alertPresenter = nullptr;
        PromoFixture::TearDown();
    }
    // Presenting without animation and advancing the loop 1 s lets layout settle before
    // checkLayout runs.
    void present(std::unique_ptr<plat::ViewController> c) {
        plat::ViewController::screenHost().presentViewController(std::move(c), false);
        loop().advance(1);
    }
    void dismiss() {
        plat::ViewController::screenHost().dismissViewController(false);
        loop().advance(1);
    }
    // Each fault is prefixed with its screen name. A set removes repeats, so report() lists each
    // fault once, in sorted order.
    void checkWindow(const std::string& screen) {
        for (const plat::LayoutFault& f : plat::checkLayout(window->rootView()))
            faults.insert(screen + ": " + f.path + ": " + f.problem);
    }
    std::string report() const {
        std::string s;
        for (const std::string& f : faults) s += f + "\n";
        return s;
    }

    std::unique_ptr<plat::Window> window;
    std::vector<plat::Application::Alert> alerts;
    std::set<std::string> faults;
};

// One grid entry. Its friendId and store URL come from the position, so position 3 gives "app3"
// and "id=3".
plat::Dict app(const std::string& title, int position) {
    return plat::Dict{{"friendId", "app" + std::to_string(position)},
                      {"position", position},
                      {"title", title},
                      {"storeUrl", "https://store.example.test/app?id=" + std::to_string(position)},
                      {"price", 0.0}};
}

// Nine apps of very different title lengths go in one group with a long heading, so cells must
// shrink or wrap titles without overflowing.
TEST_P(PromoScreensFit, TheAppGridWithLongTitles) {
    const std::vector<std::string> titles = {
        "Carol Karaoke", "Advent Calendar",     "Snow Globe",       "Reindeer Racing Championship",
        "Elf Workshop",  "Gingerbread Builder", "Jingle Bell Band", "Winter Wonderland Postcards",
        "Sled"};
    plat::Array items;
    for (std::size_t i = 0; i < titles.size(); ++i)
        items.push_back(plat::Value(app(titles[i], int(i) + 1)));
    plat::Dict group{{"id", "xmas"},
                     {"title", "Christmas apps from the makers of Yulemimic"},
                     {"color", "#1f5130"},
                     {"appGroupItems", plat::Value(std::move(items))}};
    plat::Array groups;
    groups.push_back(plat::Value(std::move(group)));
    plat::Dict answer;
    answer["appGroups"] = plat::Value(std::move(groups));
    VQAppsGrid::sharedAppsGrid()->updateAppsGridWithJSONDict(answer, true);
    present(std::make_unique<VQAppsGridViewController>());
    checkWindow("app grid");
    EXPECT_TRUE(faults.empty()) << report();
}

// A 388 x 388 picture at scale 2.0. The dynamic_cast confirms that the splash is what is actually
// on screen before the window is checked.
TEST_P(PromoScreensFit, TheNewsSplash) {
    VQNewsItem item;
    item.newsTitle = "Snow Globe: shake it and watch the snow fall";
    item.newsDescription =
        "Our new app is out: shake your phone and the snow falls in the globe, with music and "
        "twelve winter scenes to collect.";
    item.newsActionButtonText = "Get it now";
    auto picture = std::make_shared<plat::Image>(388, 388, 2.0);
    item.newsUIImage = picture;
    present(std::make_unique<VQNewsViewController>(item, *VQNews::sharedNews()));
    auto* splash = dynamic_cast<VQNewsViewController*>(
        plat::ViewController::screenHost().presentedViewController());
    ASSERT_NE(splash, nullptr);
    checkWindow("news splash");
    EXPECT_TRUE(faults.empty()) << report();
}

// The about screen is set up through the grid's data. Both newsletter alert texts are then checked
// in a two-button panel sized to the window's root bounds.
TEST_P(PromoScreensFit, TheAboutScreenAndTheNewsletterQuestions) {
    VQAppsGrid::sharedAppsGrid()->updateAppsGridWithJSONDict(
        plat::Dict{{"aboutFBUrl", "https://fb.example.test/%@"},
                   {"aboutTWUrl", "https://tw.example.test/velquin"},
                   {"subscriptionEmail", "letters@maker.example.test"}},
        true);
    present(std::make_unique<VelquinAboutViewController>());
    checkWindow("about");
    dismiss();

    const plat::Size screen = window->rootView().bounds().size;
    for (const char* message : {"Subscribe to Chattercrew Newsletter?",
                                "Cannot send email, your email client is not configured."}) {
        plat::AlertPanel panel(screen, {"Info", message, {"NO", "YES"}, {}});
        for (const plat::LayoutFault& f : plat::checkLayout(panel))
            faults.insert(std::string("alert '") + message + "': " + f.path + ": " + f.problem);
    }
    EXPECT_TRUE(faults.empty()) << report();
}

// One instantiation per device class, named by DeviceClassName so a failure shows which class
// broke.
INSTANTIATE_TEST_SUITE_P(Devices, PromoScreensFit, testsupport::deviceClasses(),
                         testsupport::DeviceClassName());

}  // namespace
