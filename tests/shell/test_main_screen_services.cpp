// What the shell answers the main screen.
#include <gmock/gmock.h>

#include "Classes/AboutView/VelquinAboutViewController.h"
#include "Classes/Grid/page/VQAppsGridViewController.h"
#include "Classes/News/VQNewsViewController.h"
#include "character/MimicorViewController.h"
#include "platform/Application.h"
#include "platform/Json.h"
#include "platform/MailComposer.h"
#include "platform/PropertyList.h"
#include "platform/ViewController.h"
#include "platform/Window.h"
#include "shell/ShellMainScreenServices.h"
#include "shell_test_support.h"

using shelltest::ShellTest;

TEST_F(ShellTest, ServicesAnswerTheDelegatesFlags) {
    launch();
    ShellMainScreenServices services(*delegate);
    EXPECT_FALSE(services.isSingleSignOnStart());
    delegate->setIsSingleSignOnStart(true);
    EXPECT_TRUE(services.isSingleSignOnStart());
}

TEST_F(ShellTest, ServicesAllowPushRegistrationAfterTheIntro) {
    auto& app = plat::Application::shared();
    const int before = app.remoteNotificationRequests();
    launch();
    VQAppsGrid::sharedAppsGrid()->setPushNotificationsURL("http://127.0.0.1:1/push");
    ShellMainScreenServices services(*delegate);
    EXPECT_FALSE(delegate->canRegisterForPush());
    services.allowPushRegistration();
    EXPECT_TRUE(delegate->canRegisterForPush());
    EXPECT_EQ(app.remoteNotificationRequests(), before + 1);
    services.allowPushRegistration();
    EXPECT_EQ(app.remoteNotificationRequests(), before + 1);
}

TEST_F(ShellTest, ServicesTellWhetherTheMainScreenIsOnTop) {
    launch();
    MimicorViewController character;
    MimicorViewController other;
    // The services hold no screen of their own: this check passes only because the controller
    // given is the one the shell's screen holds, so `other` is never on top.
    screen->controller = &character;
    ShellMainScreenServices services(*delegate);
    EXPECT_TRUE(services.isMainScreenOnTop(character));
    EXPECT_FALSE(services.isMainScreenOnTop(other));
    EXPECT_FALSE(services.isModalScreenShown());

    struct Modal : Screen {
        plat::View v;
        plat::View& view() override { return v; }
    } about;
    // Anything set as presented over the shell's screen counts as a modal, and while it is there
    // even the held controller is no longer on top.
    screen->presented = &about;
    EXPECT_FALSE(services.isMainScreenOnTop(character));
    EXPECT_TRUE(services.isModalScreenShown());
}

namespace {

// The three items share one group "g", so the grid has something to display. The subscription
// email and the about link feed the about screen's newsletter and Facebook icons.
plat::Dict promoAnswer() {
    plat::Array items;
    for (const char* id : {"vqone", "vqtwo", "vqthree"})
        items.push_back(plat::Value(plat::Dict{{"friendId", id},
                                               {"title", id},
                                               {"position", 1},
                                               {"storeUrl", "https://store.example.test/?id=1"}}));
    plat::Dict group;
    group["id"] = plat::Value("g");
    group["appGroupItems"] = plat::Value(items);
    plat::Dict answer;
    answer["appGroups"] = plat::Value(plat::Array{plat::Value(group)});
    answer["subscriptionEmail"] = plat::Value("letters@maker.example.test");
    answer["aboutFBUrl"] = plat::Value("https://fb.example.test/%@");
    return answer;
}

}  // namespace

// The grid and the about screen are shown over the main screen and hand it back when they
// close; the news may close the grid without the grid's own resume.
TEST_F(ShellTest, ServicesShowThePromotionScreens) {
    launch();
    // Feeding the answer straight to the shared grid fills it without any network fetch, before
    // the services are asked whether it has items.
    VQAppsGrid::sharedAppsGrid()->updateAppsGridWithJSONDict(promoAnswer(), true);
    MimicorViewController character;
    screen->controller = &character;
    ShellMainScreenServices services(*delegate);
    EXPECT_TRUE(services.gridHasItemsToDisplay());
    EXPECT_EQ(services.aboutFBLink(), "https://fb.example.test/%@");
    auto& host = plat::ViewController::screenHost();

    services.showAppsGrid(character);
    ASSERT_NE(dynamic_cast<VQAppsGridViewController*>(host.presentedViewController()), nullptr);
    EXPECT_TRUE(services.isAppsGridOnTop());
    EXPECT_TRUE(services.isModalScreenShown());
    EXPECT_FALSE(services.isMainScreenOnTop(character));
    // Here the grid is open, so this answers true. The dismissal finishes only when the run loop
    // advances, which is why the host is checked after `advance(1)`.
    EXPECT_TRUE(services.closeAppsGridForNews());
    plat::RunLoop::main().advance(1);
    EXPECT_EQ(host.presentedViewController(), nullptr);
    EXPECT_FALSE(services.isAppsGridOnTop());
    EXPECT_TRUE(services.isMainScreenOnTop(character));

    // The animations are paused by hand first, so the final check can show that closing the about
    // screen is what resumes them.
    character.pauseAnimations();
    services.showAbout(character);
    auto* about = dynamic_cast<VelquinAboutViewController*>(host.presentedViewController());
    ASSERT_NE(about, nullptr);
    ASSERT_EQ(about->icons().size(), 2u);  // Facebook and the newsletter
    // The close control is tapped as a user would, so the about screen's own closing path runs,
    // including handing the main screen back.
    about->controlNamed("close")->simulateTap();
    plat::RunLoop::main().advance(1);
    EXPECT_EQ(host.presentedViewController(), nullptr);
    EXPECT_FALSE(character.animationsPaused());  // resumed by closing the about screen
}

// News whose picture arrives while the grid is open: the main screen closes the grid (without
// the grid's own resume) and the splash comes up over it.
TEST_F(ShellTest, NewsReadyWhileTheGridIsOpenReplacesTheGrid) {
    // The grid data, the splash picture and the splash list are written before launch, so the app
    // finds news already stored and needs no fetch to raise the splash.
    plat::createDirectories(plat::Paths::documents());
    ASSERT_TRUE(plat::writeFileAtomically(VQAppsGrid::dataFilePath(),
                                          plat::toJson(plat::Value(promoAnswer()))));
    ASSERT_TRUE(
        plat::writeFileAtomically(VQNews::splashImagePath(), plat::Image(194, 194).pngData()));
    ASSERT_TRUE(plat::writePropertyList(
        VQNews::splashFilePath(),
        plat::Value(plat::Dict{{"title", "Snow"}, {"timestamp", "5"}, {"appId", "vqsnow"}})));
    launch();
    MimicorViewController character;
    screen->controller = &character;
    // The character reaches the services only through the shared instance, so the shell's services
    // are installed here. Installing nullptr at the end removes them for the tests that follow.
    MainScreenServices::install(std::make_unique<ShellMainScreenServices>(*delegate));
    auto& services = MainScreenServices::shared();
    auto& host = plat::ViewController::screenHost();

    // Opening the grid from the character pauses its animations. The pause must survive the grid
    // being closed for the news.
    character.showAppsGrid();
    ASSERT_TRUE(services.isAppsGridOnTop());
    EXPECT_TRUE(character.animationsPaused());
    // The splash is presented on a later turn of the run loop, in the grid's place. The grid is
    // closed without resuming the character, which stays paused under the splash.
    character.VelquinNewsNewSplashScreenReady();
    plat::RunLoop::main().advance(1);
    auto* splash = dynamic_cast<VQNewsViewController*>(host.presentedViewController());
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(services.isAppsGridOnTop());
    EXPECT_TRUE(character.animationsPaused());  // the grid's closing did not resume the screen
    EXPECT_EQ(splash->titleLabel()->text(), "Snow");
    host.dismissViewController(false);
    plat::RunLoop::main().advance(1);
    MainScreenServices::install(nullptr);
}

// The newsletter asked for from the about screen, and the about screen closed while the mail
// program is still starting: the flow no longer points at the closed screen, and the mail's
// answer, when it comes, reaches nobody that is gone. Driven by touches through the window.
TEST_F(ShellTest, ClosingTheAboutScreenDuringTheNewsletterMailLeavesNothingPointingAtIt) {
    launch();
    VQAppsGrid::sharedAppsGrid()->updateAppsGridWithJSONDict(promoAnswer(), true);
    // This composer accepts every message but keeps its completion instead of calling it, so the
    // test decides when, and whether, the mail program answers.
    struct HeldMail : plat::MailComposer {
        std::vector<Completion> held;
        bool canSendMail() const override { return true; }
        void compose(plat::MailMessage, Completion done) override {
            held.push_back(std::move(done));
        }
    };
    auto mail = std::make_unique<HeldMail>();
    HeldMail* composer = mail.get();
    plat::MailComposer::install(std::move(mail));
    std::vector<plat::Application::Alert> alerts;
    // Alerts are collected instead of shown. The test answers each one itself by calling its
    // `onDismiss` with the index of the chosen button.
    plat::Application::shared().alertPresenter = [&](const plat::Application::Alert& a) {
        alerts.push_back(a);
    };
    plat::Window window(plat::WindowBackend::Headless, "about");
    window.makeKeyAndVisible();
    // A tap is a began and an ended touch with the same touch id at the centre of the view in
    // window coordinates. Half a second of run loop then lets the control react.
    auto tap = [&](plat::View* v) {
        ASSERT_NE(v, nullptr);
        const plat::Rect b = v->bounds();
        const plat::Point p = v->convertToWindow({b.midX(), b.midY()});
        window.injectTouch(plat::TouchPhase::Began, 9, p);
        window.injectTouch(plat::TouchPhase::Ended, 9, p);
        plat::RunLoop::main().advance(0.5);
    };

    MimicorViewController character;
    screen->controller = &character;
    ShellMainScreenServices services(*delegate);
    auto& host = plat::ViewController::screenHost();
    services.showAbout(character);
    plat::RunLoop::main().advance(0.5);
    auto* about = dynamic_cast<VelquinAboutViewController*>(host.presentedViewController());
    ASSERT_NE(about, nullptr);
    tap(about->controlNamed("newsletter"));
    ASSERT_FALSE(alerts.empty());
    ASSERT_EQ(alerts.back().tag, NewsletterController::kInvitationTag);
    // Button 1 accepts the invitation. After a short advance, exactly one message is waiting in
    // the composer and the newsletter flow counts as running.
    alerts.back().onDismiss(1);  // "YES": the mail program starts
    plat::RunLoop::main().advance(0.1);
    ASSERT_EQ(composer->held.size(), 1u);
    EXPECT_TRUE(NewsletterController::sharedNewsletter().isFlowRunning());

    // The about screen is closed while the mail is still held. Its closing must end the flow at
    // once rather than wait for the mail's answer.
    tap(about->controlNamed("close"));
    plat::RunLoop::main().advance(1);
    ASSERT_EQ(host.presentedViewController(), nullptr);  // the about screen is gone
    EXPECT_FALSE(NewsletterController::sharedNewsletter().isFlowRunning());

    // The mail program answers; the result is shown and the flow ends without the old screen.
    composer->held[0](plat::MailResult::HandedOver, {});
    plat::RunLoop::main().advance(0.1);
    ASSERT_EQ(alerts.back().tag, NewsletterController::kResultTag);
    alerts.back().onDismiss(0);
    plat::RunLoop::main().advance(1);
    EXPECT_FALSE(NewsletterController::sharedNewsletter().isFlowRunning());
    // Both the alert presenter and the mail composer are shared by the whole process, so they are
    // reset before the next test runs.
    plat::Application::shared().alertPresenter = nullptr;
    plat::MailComposer::install(nullptr);
}
