#pragma once
// What the main screen needs from the rest of the application: the application delegate's flags,
// the promotion library's news, grid and analytics, and the modal screens opened from the
// controls (grid, gallery, about, news). The application shell installs its own implementation at
// launch; the default one answers neutrally (nothing to show, nothing pending), which is also
// what tests of the main screen run against.
#include <map>
#include <memory>
#include <string>

#include "platform/Image.h"
#include "platform/Localization.h"

class MimicorViewController;

class MainScreenServices {
  public:
    virtual ~MainScreenServices() = default;
    static MainScreenServices& shared();
    static void install(std::unique_ptr<MainScreenServices> services);

    // Application delegate.
    virtual bool isSingleSignOnStart() const { return false; }
    virtual void clearSingleSignOnStart() {}
    virtual void allowPushRegistration() {}  // the intro's hold on push registration is over
    virtual bool isMainScreenOnTop(const MimicorViewController&) const { return true; }
    virtual bool isModalScreenShown() const { return false; }

    // News.
    virtual bool hasPendingNewsToShow() const;
    virtual void showPendingNews(MimicorViewController& screen);
    virtual bool hasInAppNewsAlertToShow() const;

    // Grid and server settings.
    virtual plat::ImagePtr gridItemButtonImage() const { return nullptr; }
    virtual bool gridHasItemsToDisplay() const { return false; }
    virtual void showAppsGrid(MimicorViewController&) {}
    // The app grid screen is the screen on top.
    virtual bool isAppsGridOnTop() const { return false; }
    // Closes the open grid for a news splash, without the grid's usual resume of the main
    // screen; false (nothing done) while the grid is still appearing.
    virtual bool closeAppsGridForNews() { return true; }
    virtual std::string aboutFBLink() const { return "0"; }
    virtual std::string aboutTWLink() const { return "0"; }
    virtual void updateUsageTime(bool save);
    virtual void resetUsageTimeStartTime();

    // Gallery, about, newsletter.
    virtual bool isMediaListReady() const { return false; }
    // Each answers whether its screen opened (it resumes the main screen when it closes); without
    // one the main screen resumes at once.
    virtual bool showMedia(MimicorViewController&) { return false; }
    virtual bool showAbout(MimicorViewController&) { return false; }
    virtual bool userHasSubscribedToNewsletter(MimicorViewController&) { return true; }
    virtual bool didShowNewsletterAlert() const { return true; }

    // Analytics and texts.
    virtual void logEvent(const std::string& name, const std::map<std::string, std::string>& args);
    static std::string localized(const std::string& text) { return plat::localized(text); }
};
