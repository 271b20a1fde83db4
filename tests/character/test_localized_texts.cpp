// The main screen's texts go through the localisation table.
#include <gtest/gtest.h>

#include "SantaHarness.h"
#include "platform/Application.h"
#include "platform/Localization.h"

using santa_test::SantaHarness;

namespace {

TEST(MainScreenTexts, TheMicrophoneAlertIsLookedUpInTheTable) {
    // Installs a table mapping the English alert text and its button title to other strings. The
    // screen shows its microphone alert while the harness builds it, so the recorded alert proves
    // both lookups.
    plat::Localization::setTables(
        {{{"Plug in your microphone...", "Bitte ein Mikrofon anschliessen."}, {"OK", "Gut"}}});
    const std::size_t before = plat::Application::shared().shownAlerts().size();
    {
        SantaHarness h;
        const auto& alerts = plat::Application::shared().shownAlerts();
        ASSERT_EQ(alerts.size(), before + 1);
        EXPECT_EQ(alerts.back().message, "Bitte ein Mikrofon anschliessen.");
        EXPECT_EQ(alerts.back().buttons, std::vector<std::string>{"Gut"});
    }
    // An empty table is installed again so later tests see the untranslated texts.
    plat::Localization::setTables({});
}

}  // namespace
