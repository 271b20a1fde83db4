#pragma once
// The app grid model and carrier of the promotion server's settings.
//
// Until the server protocol is connected the grid holds no groups, requests nothing and posts
// nothing; push notifications are off because no registration URL has been received.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Value.h"

// Posted (no object) whenever a grid update has finished.
inline constexpr const char* kVQGridHasBeenLoadedNotification = "VQGridHasBeenLoaded";

class VQAppsGridDelegate {
  public:
    virtual ~VQAppsGridDelegate() = default;
    // The grid-button image has arrived.
    virtual void gridIconIsAvailable() {}
};

class VQAppsGrid {
  public:
    VQAppsGrid();
    virtual ~VQAppsGrid();
    VQAppsGrid(const VQAppsGrid&) = delete;
    VQAppsGrid& operator=(const VQAppsGrid&) = delete;

    // The shared model (a plain VQAppsGrid is created when none is installed).
    static VQAppsGrid* sharedAppsGrid();
    static bool hasSharedAppsGrid();
    static void setSharedAppsGrid(std::unique_ptr<VQAppsGrid> grid);

    // The next check requests the grid again.
    static void invalidateLastCheckDate();
    // True only the first time it is asked in the life of the installation ("APNRegResp").
    static bool isFirstPushNotificationRegistrationResponse();

    // Called once at launch.
    virtual void startUpGridLoadSequence();
    bool arePushNotificationsEnabled() const { return pushNotificationsURL_.has_value(); }
    // Takes the platform's push token.
    void registerForPushWithProvider(const plat::Data& deviceToken);
    // Usage time: adds the time since the start to the current total; `save` stores it.
    void updateUsageTime(bool save);
    void resetUsageTimeStartTime();
    double usageTimeCurrent() const { return usageTimeCurrent_; }
    double usageTimePrevious() const { return usageTimePrevious_; }

    VQAppsGridDelegate* delegate() const { return delegate_; }
    void setDelegate(VQAppsGridDelegate* d) { delegate_ = d; }

    const std::string& appsGridBaseURL() const { return appsGridBaseURL_; }
    void setAppsGridBaseURL(std::string u) { appsGridBaseURL_ = std::move(u); }
    double appsGridRefreshInterval() const { return appsGridRefreshInterval_; }
    void setAppsGridRefreshInterval(double s) { appsGridRefreshInterval_ = s; }
    double pushTokenRefreshInterval() const { return pushTokenRefreshInterval_; }
    void setPushTokenRefreshInterval(double s) { pushTokenRefreshInterval_ = s; }
    bool videoSharingGalleryEnabled() const { return videoSharingGalleryEnabled_; }
    void setVideoSharingGalleryEnabled(bool e) { videoSharingGalleryEnabled_ = e; }
    const std::optional<std::string>& pushNotificationsURL() const { return pushNotificationsURL_; }
    void setPushNotificationsURL(std::optional<std::string> u) {
        pushNotificationsURL_ = std::move(u);
    }

  private:
    VQAppsGridDelegate* delegate_ = nullptr;  // not owned
    std::string appsGridBaseURL_;
    double appsGridRefreshInterval_ = 86400;
    double pushTokenRefreshInterval_ = 604800;
    bool videoSharingGalleryEnabled_ = false;
    std::optional<std::string> pushNotificationsURL_;
    double usageTimeStart_ = 0;
    double usageTimeCurrent_ = 0;
    double usageTimePrevious_ = 0;
};

// The application's grid.
class ZedaVeveDizu : public VQAppsGrid {
  public:
    // Creates and installs the application's grid when no shared grid exists; returns it.
    static VQAppsGrid* sharedZedaVeveDizu();
    // The display class: "1024" on a tablet, "960" on a phone with a scale-2 screen, "480"
    // on other phones.
    static std::string getDisplayResolutionStr();
};

// Which of the maker's applications are installed.
class VQAppsGridInstalls {
  public:
    virtual ~VQAppsGridInstalls() = default;
    static VQAppsGridInstalls* sharedInstalls();
    static bool hasSharedInstalls();
    static void setSharedInstalls(std::unique_ptr<VQAppsGridInstalls> installs);
    const std::set<std::string>& installedApps() const { return installedApps_; }

  protected:
    std::set<std::string> installedApps_;
};

// The application's installs object.
class AppsGridOffers : public VQAppsGridInstalls {
  public:
    static VQAppsGridInstalls* sharedOffers();
};
