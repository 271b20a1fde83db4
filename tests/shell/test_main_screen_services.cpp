// What the shell answers the main screen.
#include <gmock/gmock.h>

#include "character/MimicorViewController.h"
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
    screen->controller = &character;
    ShellMainScreenServices services(*delegate);
    EXPECT_TRUE(services.isMainScreenOnTop(character));
    EXPECT_FALSE(services.isMainScreenOnTop(other));
    EXPECT_FALSE(services.isModalScreenShown());

    struct Modal : Screen {
        plat::View v;
        plat::View& view() override { return v; }
    } about;
    screen->presented = &about;
    EXPECT_FALSE(services.isMainScreenOnTop(character));
    EXPECT_TRUE(services.isModalScreenShown());
}
