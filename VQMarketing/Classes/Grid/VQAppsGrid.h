#pragma once
// The app grid model and carrier of the promotion server's settings.
//
// One request to the promotion server returns the catalogue of the maker's applications (groups
// of items with icons, store links and prices) and the server's settings for the rest of the
// library (about links, newsletter and promotion texts, news, the gallery's video lists). The
// last good answer is cached in "Grid2.json"; icons and the grid-button picture are cached in
// the folder "GridCache". Everything runs on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Grid/VQAppsGridItem.h"
#include "platform/Image.h"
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

    static bool isIPad();
    static bool isRetinaDisplay();
    static std::string dataFilePath();        // "Grid2.json"
    static std::string imageCacheFilePath();  // "GridCache"
    // The next check requests the grid again.
    static void invalidateLastCheckDate();
    static std::string getFileLastUpdatedTime(const std::string& path);
    static std::string getGridLastTimeUpdatedStr();
    // True only the first time it is asked in the life of the installation ("APNRegResp").
    static bool isFirstPushNotificationRegistrationResponse();
    // The display adjustment of an image URL's last path component.
    static std::string getRetinaImageUrl(const std::string& url, bool isAppIcon);
    // The image cache: the cached picture, or none while it is fetched (with a callback given).
    static plat::ImagePtr getGridImage(const std::string& url,
                                       VQAsyncHttpRequest::Callback callback);
    // The cache file of a picture: named after the address without its scheme and host, so the
    // primary and the alternate host's copies of a picture are one file.
    static std::string cacheFileForImageURL(const std::string& url);
    // Removes pictures not used for kImageCacheMaxAge (a cache hit renews a file's date); runs
    // at launch.
    static void pruneImageCache();
    static constexpr double kImageCacheMaxAge = 30 * 86400;

    // Called once at launch.
    virtual void startUpGridLoadSequence();
    void updateGridItemsIfNeeded();
    // Sends a grid request with an optional tag ("1st_req", "2nd_req").
    void updateGridItems(const std::optional<std::string>& tag);
    bool updateAppsGridFromFile();
    void updateAppsGridWithJSONStr(const std::string& text, bool isCachedData);
    virtual void updateAppsGridWithJSONDict(const std::optional<plat::Dict>& dict,
                                            bool isCachedData);

    // The catalogue and its screen pages.
    const std::vector<VQAppsGridItemPtr>& getGridItems();
    std::optional<std::vector<VQAppsGridItemPtr>> getGridItemsForPage(int page);
    int getGroupCount();
    VQAppsGridGroupPtr appsGridGroupForPage(int page);
    int homeGroup();
    plat::ImagePtr getGridItemButtonImage();
    plat::ImagePtr getGridItemButtonImage(const std::vector<VQAppsGridItemPtr>& items);
    // The standard parameters (also used by the news request) and the push form of them.
    std::vector<std::pair<std::string, std::string>> genericUrlParameters() const;
    std::vector<std::pair<std::string, std::string>> genericPushParameters() const;

    bool arePushNotificationsEnabled() const { return pushNotificationsURL_.has_value(); }
    // Takes the platform's push token. This desktop has no push service, so nothing is sent.
    void registerForPushWithProvider(const plat::Data& deviceToken);

    // Usage time: adds the time since the start to the current total; `save` stores it.
    void updateUsageTime(bool save);
    void resetUsageTimeStartTime();
    double usageTimeCurrent() const { return usageTimeCurrent_; }
    double usageTimePrevious() const { return usageTimePrevious_; }
    // The "ut" value of the next request, in whole seconds.
    std::int64_t usageTimeToReport();

    // Analytics of the grid screens.
    void didClickOnGridItemWillOpenAppOnDevice(const VQAppsGridItem& item);
    void didClickOnGridItemWillOpenAppStorePage(const VQAppsGridItem& item);
    void didClickOnGridItemGiftIcon(const VQAppsGridItem& item);
    void didShowPage(int page);
    void didClickOnGridItemTellAFriendIcon();
    void didSendTellAFriendEMail();
    void didCloseGridView();

    VQAppsGridDelegate* delegate() const { return delegate_; }
    void setDelegate(VQAppsGridDelegate* d) { delegate_ = d; }

    // Configuration.
    const std::string& appsGridBaseURL() const { return appsGridBaseURL_; }
    void setAppsGridBaseURL(std::string u) { appsGridBaseURL_ = std::move(u); }
    double appsGridRefreshInterval() const { return appsGridRefreshInterval_; }
    void setAppsGridRefreshInterval(double s) { appsGridRefreshInterval_ = s; }
    double pushTokenRefreshInterval() const { return pushTokenRefreshInterval_; }
    void setPushTokenRefreshInterval(double s) { pushTokenRefreshInterval_ = s; }
    bool videoSharingGalleryEnabled() const { return videoSharingGalleryEnabled_; }
    void setVideoSharingGalleryEnabled(bool e) { videoSharingGalleryEnabled_ = e; }
    const std::optional<std::string>& countryCodeOverride() const { return countryCodeOverride_; }
    void setCountryCodeOverride(std::optional<std::string> c) {
        countryCodeOverride_ = std::move(c);
    }
    bool forceGridRefreshFlag() const { return forceGridRefreshFlag_; }
    void setForceGridRefreshFlag(bool f) { forceGridRefreshFlag_ = f; }
    bool landscapeMode() const { return landscapeMode_; }
    // The orientation the pages are computed for (the grid screens set it).
    void setLandscapeOrientation(bool landscape) { landscapeOrientation_ = landscape; }

    // State and the server's settings.
    bool gridUpdateInProgress() const { return gridUpdateInProgress_; }
    double lastDateCheck() const { return lastDateCheck_; }
    int gridRequestsCounter() const { return gridRequestsCounter_; }
    int gridRequestsCounterPerSession() const { return gridRequestsCounterPerSession_; }
    int gridRequestsMaxIdCompleted() const { return gridRequestsMaxIdCompleted_; }
    bool hasGroups() const { return appsGridGroups_.has_value(); }
    const std::vector<VQAppsGridGroupPtr>& appsGridGroups() const;
    const std::vector<std::string>& adProvidersList() const { return adProvidersList_; }
    const plat::Value& my_WAN_IP() const { return myWanIp_; }
    const std::string& fbLikeLink() const { return fbLikeLink_; }
    const std::string& aboutFBLink() const { return aboutFBLink_; }
    const std::string& aboutTWLink() const { return aboutTWLink_; }
    const std::optional<std::string>& appStoreGiftUrl() const { return appStoreGiftUrl_; }
    const std::optional<std::string>& pushNotificationsURL() const { return pushNotificationsURL_; }
    void setPushNotificationsURL(std::optional<std::string> u) {
        pushNotificationsURL_ = std::move(u);
    }
    const std::string& pushDeviceToken() const { return pushDeviceToken_; }
    const std::optional<std::string>& promoText() const { return promoText_; }
    const std::optional<std::string>& promoHTML() const { return promoHTML_; }
    bool firstInstall() const { return firstInstall_; }
    bool appCircleEnabled() const { return false; }
    bool tapJoyEnabled() const { return false; }
    const std::optional<std::string>& newsletterSubscriptionCode() const {
        return newsletterSubscriptionCode_;
    }
    const std::optional<std::string>& newsletterSubscriptionCodeToSend() const {
        return newsletterSubscriptionCodeToSend_;
    }
    void setNewsletterSubscriptionCodeToSend(std::optional<std::string> c) {
        newsletterSubscriptionCodeToSend_ = std::move(c);
    }
    const std::optional<std::string>& newsletterSubscribeEmail() const {
        return newsletterSubscribeEmail_;
    }
    const std::optional<std::string>& newsletterSubscribeSubject() const {
        return newsletterSubscribeSubject_;
    }
    const std::optional<std::string>& newsletterSubscribeBody() const {
        return newsletterSubscribeBody_;
    }
    const std::optional<std::string>& inAppNewsAlertURL() const { return inAppNewsAlertURL_; }
    const std::optional<std::string>& inAppNewsAlertText() const { return inAppNewsAlertText_; }
    bool didStartWithCachedGrid() const { return didStartWithCachedGrid_; }
    bool debugLogEnabled() const { return debugLogEnabled_; }
    void setDebugLogEnabled(bool e) { debugLogEnabled_ = e; }

  protected:
    // Hooks after an answer; `noCacheBefore` tells that no cached file existed before it.
    virtual void updateGridItemsCallbackSuccess(bool /*noCacheBefore*/) {}
    virtual void updateGridItemsCallbackFailed(bool /*noCacheBefore*/) {}

  private:
    void updateGridItemsCallback(VQAsyncHttpRequest& request);
    void iconLoadCallback(VQAsyncHttpRequest& request, bool isGridButton);
    void reportUsageTimeSucceeded();
    void reportUsageTimeFailed();
    void saveUsageTime();
    void updateGridItemsAccordingToOrientation();
    std::vector<VQAppsGridGroupPtr> prepareGridGroups(bool landscape) const;
    VQAsyncHttpRequest::Callback weakCallback(void (VQAppsGrid::*method)(VQAsyncHttpRequest&));

    std::shared_ptr<VQAppsGrid*> alive_;      // callbacks hold it weakly
    VQAppsGridDelegate* delegate_ = nullptr;  // not owned
    std::string appsGridBaseURL_;
    double appsGridRefreshInterval_ = 86400;
    double pushTokenRefreshInterval_ = 604800;
    bool videoSharingGalleryEnabled_ = false;
    std::optional<std::string> countryCodeOverride_;
    bool debugLogEnabled_ = false;

    double lastDateCheck_ = 0;
    bool gridUpdateInProgress_ = false;
    bool forceGridRefreshFlag_ = false;
    int gridRequestsCounterPerSession_ = 0;
    int gridRequestsCounter_ = 0;
    int gridRequestsMaxIdCompleted_ = 0;
    bool didStartWithCachedGrid_ = false;

    std::optional<std::vector<VQAppsGridGroupPtr>> appsGridGroups_;
    std::vector<VQAppsGridItemPtr> allGridItems_;
    std::optional<std::vector<VQAppsGridGroupPtr>> appsGridGroupsPreordered_;
    bool landscapeMode_ = false;
    bool landscapeOrientation_ = false;
    int homeGroup_ = 0;

    std::vector<std::string> adProvidersList_;
    plat::Value myWanIp_;
    std::string fbLikeLink_ = "0";
    std::string aboutFBLink_ = "0";
    std::string aboutTWLink_ = "0";
    std::optional<std::string> appStoreGiftUrl_;
    std::optional<std::string> pushNotificationsURL_;
    std::string pushDeviceToken_;
    std::optional<std::string> promoText_;
    std::optional<std::string> promoHTML_;
    bool firstInstall_ = false;
    std::optional<std::string> newsletterSubscriptionCodeToSend_;
    std::optional<std::string> newsletterSubscriptionCode_;
    std::optional<std::string> newsletterSubscribeEmail_;
    std::optional<std::string> newsletterSubscribeSubject_;
    std::optional<std::string> newsletterSubscribeBody_;
    std::optional<std::string> inAppNewsAlertURL_;
    std::optional<std::string> inAppNewsAlertText_;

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
    // Who takes the "videoLists" value of every applied answer (the gallery's shared list).
    static void setVideoListsHandler(std::function<void(const plat::Value&)> handler);

    void updateAppsGridWithJSONDict(const std::optional<plat::Dict>& dict,
                                    bool isCachedData) override;
};

// Which of the maker's applications are installed ("GridApps.json").
class VQAppsGridInstalls {
  public:
    VQAppsGridInstalls();
    virtual ~VQAppsGridInstalls() = default;
    static VQAppsGridInstalls* sharedInstalls();
    static bool hasSharedInstalls();
    static void setSharedInstalls(std::unique_ptr<VQAppsGridInstalls> installs);
    static std::string dataFilePath();

    const std::set<std::string>& installedApps() const { return installedApps_; }
    std::vector<std::string> getInstalledAppsArray() const;
    // Adds the applications the server says were installed and those the device can open; answers
    // whether the device has one the server did not know (the grid's requests then ask again
    // while the session is young).
    bool updateInstalledAppsFromDeviceAndWithGridApps(const std::vector<VQAppsGridItemPtr>& items);
    // The same with the shared grid's items (and its refresh); with the grid's requests.
    void updateInstalledAppsFromDeviceGrid();
    void loadInstalledApps();
    bool saveInstalledApps() const;

  protected:
    std::set<std::string> installedApps_;
};

// The application's installs object.
class AppsGridOffers : public VQAppsGridInstalls {
  public:
    static VQAppsGridInstalls* sharedOffers();
};
