// The shell's own screens fit in every device class: the widget gallery at every step of its
// tour (fields, paging, the table, an alert, a sheet) and the settings page. Nothing sticks out
// of its container or the window, and no text is cut where it must be read in full.
#include <gtest/gtest.h>

#include <set>

#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/LayoutCheck.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ViewController.h"
#include "platform/Window.h"
#include "shell/SettingsViewController.h"
#include "shell/WidgetGallery.h"
#include "support/DeviceClasses.h"

namespace {

class ShellScreensFit : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(1000.0)));
        plat::Device::configureClass(GetParam());
        plat::Paths::setBundle(YM_BUNDLE_DIR);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dataDir = plat::joinPath(std::string(YM_TEST_DATA_DIR) + "/shell", name);
        plat::removeItem(dataDir);
        plat::Paths::configureDataDir(dataDir);
        plat::UserDefaults::resetStandard(plat::joinPath(dataDir, "defaults.plist"));
        window = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "fit");
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (plat::ViewController::screenHost().presentedViewController())
            plat::ViewController::screenHost().dismissViewController(false);
        plat::RunLoop::main().advance(1);
        window.reset();
        plat::Device::configureClass("phone-hd");
        plat::RunLoop::uninstall();
    }
    void checkWindow(const std::string& screen) {
        for (const plat::LayoutFault& f : plat::checkLayout(window->rootView()))
            faults.insert(screen + ": " + f.path + ": " + f.problem);
    }
    std::string report() const {
        std::string s;
        for (const std::string& f : faults) s += f + "\n";
        return s;
    }

    std::string dataDir;
    std::unique_ptr<plat::Window> window;
    std::set<std::string> faults;
};

TEST_P(ShellScreensFit, TheWidgetGalleryAtEveryStepOfItsTour) {
    plat::ViewController* gallery = WidgetGallery::show();
    ASSERT_NE(gallery, nullptr);
    bool done = false;
    WidgetGallery::tour(*gallery, [&] { done = true; });
    // Looked at every quarter of a second, animations included.
    for (int i = 0; i < 400 && !done; ++i) {
        plat::RunLoop::main().advance(0.25);
        checkWindow("widget gallery");
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(faults.empty()) << report();
}

TEST_P(ShellScreensFit, TheSettingsPage) {
    ASSERT_NE(SettingsViewController::show(), nullptr);
    plat::RunLoop::main().advance(1);
    checkWindow("settings");
    EXPECT_TRUE(faults.empty()) << report();
}

INSTANTIATE_TEST_SUITE_P(Devices, ShellScreensFit, testsupport::deviceClasses(),
                         testsupport::DeviceClassName());

}  // namespace
