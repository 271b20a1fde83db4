#pragma once
// The settings page: one switch per user default the app reads (listening, slaps and kicks, the
// gallery button, forgetting sharing logins, usage statistics). Opened with the "," key or
// --settings; every switch writes its default at once.
#include <functional>
#include <string>
#include <vector>

#include "platform/ViewController.h"

class SettingsViewController : public plat::ViewController {
  public:
    struct Item {
        const char* key;
        const char* title;
        const char* detail;
        bool absentMeans;  // the value used while the default is not set
    };
    // The rows, top to bottom.
    static const std::vector<Item>& items();
    // The analytics consent default (absent means no consent).
    static constexpr const char* kAnalyticsConsentKey = "analytics_consent";
    // The value a setting has now (its default when absent).
    static bool currentValue(const Item& item);

    SettingsViewController();
    ~SettingsViewController() override;
    // Told when the page is closed with Done (after the defaults are written).
    std::function<void()> onClose;
    // The switch of a row (tests drive it through the window).
    plat::Switch* switchFor(const std::string& key) const;

    // Presents the page over the screen (form sheet on tablets); nothing when one is open.
    static SettingsViewController* show(std::function<void()> onClose = {});
    static bool isShown();

  protected:
    std::unique_ptr<plat::View> loadView() override;

  private:
    std::vector<std::pair<std::string, plat::Switch*>> switches_;
};
