// The settings page: one switch per user default, written when the user flips it; --settings
// and the ',' key open it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Device.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ViewController.h"
#include "platform/Window.h"
#include "shell/CommandLine.h"
#include "shell/SettingsViewController.h"

using namespace plat;

namespace {

// Each test gets a run loop on a virtual clock, a default device, a headless key window and an
// empty defaults file.
class SettingsPage : public ::testing::Test {
  protected:
    void SetUp() override {
        RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(1000.0)));
        Device::setCurrent(DeviceInfo{});
        // The process id in the file name keeps test processes running at the same time apart;
        // removing the file first means no default is set until a test writes one.
        file = std::filesystem::temp_directory_path() /
               ("ym_settings_" + std::to_string(::getpid()) + ".plist");
        std::filesystem::remove(file);
        UserDefaults::resetStandard(file.string());
        window = std::make_unique<Window>(WindowBackend::Headless, "settings");
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Whatever is still presented is dismissed without animation, and one pass of the run loop
        // lets that settle before the window and run loop are torn down.
        ViewController::screenHost().dismissViewController(false);
        RunLoop::main().runOnce(0);
        window.reset();
        RunLoop::uninstall();
        std::filesystem::remove(file);
    }
    // Taps a view at its centre: the local midpoint is converted to window coordinates and sent as
    // a Began then an Ended touch with touch id 1.
    void tapView(View* v) {
        Point p = v->convertToWindow({v->frame().width() / 2, v->frame().height() / 2});
        window->injectTouch(TouchPhase::Began, 1, p);
        window->injectTouch(TouchPhase::Ended, 1, p);
    }
    std::filesystem::path file;
    std::unique_ptr<Window> window;
};

}  // namespace

TEST_F(SettingsPage, ShowsEveryDefaultWithItsValueAndWritesFlips) {
    UserDefaults::standard().setBool("longer_silence_listen", true);
    bool closed = false;
    SettingsViewController* page = SettingsViewController::show([&] { closed = true; });
    ASSERT_NE(page, nullptr);
    // While the page is open, a second show returns null instead of opening another page.
    EXPECT_EQ(SettingsViewController::show(), nullptr);  // one at a time
    // Half a second of virtual time lets the page settle before its switches are looked up.
    RunLoop::main().advance(0.5);
    struct Row {
        const char* key;
        bool shown;
    };
    // Absent defaults show what the app assumes for them.
    const Row rows[] = {{"longer_silence_listen", true},
                        {"violence_enabled", true},
                        {"user_recorded_videos", true},
                        {"clear_login_data", false},
                        {"analytics_consent", false}};
    for (const Row& r : rows) {
        Switch* s = page->switchFor(r.key);
        ASSERT_NE(s, nullptr) << r.key;
        EXPECT_EQ(s->isOn(), r.shown) << r.key;
    }
    // violence_enabled goes from its assumed true to false, and longer_silence_listen from its
    // stored true to false.
    tapView(page->switchFor("violence_enabled"));
    tapView(page->switchFor("longer_silence_listen"));
    // The last rows lie below a phone's screen: the wheel brings them up.
    for (int i = 0; i < 10; ++i) window->injectScroll({160, 300}, 0, 3);
    tapView(page->switchFor("analytics_consent"));
    auto& d = UserDefaults::standard();
    EXPECT_FALSE(d.boolForKey("violence_enabled"));
    EXPECT_TRUE(d.boolForKey("analytics_consent"));
    EXPECT_FALSE(d.boolForKey("longer_silence_listen"));
    // clear_login_data was shown but never flipped, so it still has no stored key.
    EXPECT_FALSE(d.hasKey("clear_login_data"));
    // Done writes the file and closes the page.
    auto* bar = dynamic_cast<NavigationBar*>(page->view().subviews()[0]);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), "Settings");
    tapView(bar->rightButton());
    RunLoop::main().advance(0.5);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(SettingsViewController::isShown());
    // Reloading the standard defaults from the file shows that Done wrote the flips to disk, not
    // just to memory.
    UserDefaults::resetStandard(file.string());
    EXPECT_FALSE(UserDefaults::standard().boolForKey("violence_enabled"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey("analytics_consent"));
}

// --settings takes no value, so the "=1" form must fail; the usage text must list both the option
// and the ',' key.
TEST(SettingsCommandLine, OptionAndKeyAreDocumented) {
    std::string error;
    auto o = parseCommandLine({"--settings"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->settings);
    EXPECT_FALSE(parseCommandLine({"--settings=1"}, &error));
    EXPECT_THAT(usageText(), ::testing::HasSubstr("--settings"));
    EXPECT_THAT(usageText(), ::testing::ContainsRegex("\n  , +open the settings page"));
}
