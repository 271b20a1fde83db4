#pragma once
// The app grid's entries: one item per application of the maker, groups of items as the server
// sends them, and the free/paid class of an application while a group is built.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Value.h"

class VQAppsGridItem {
  public:
    explicit VQAppsGridItem(const std::string& appId);  // initWithAppId:
    static std::shared_ptr<VQAppsGridItem> initWithAppId(const std::string& appId) {
        return std::make_shared<VQAppsGridItem>(appId);
    }

    // This application's identity, from the application's information dictionary.
    static std::string getAppURLScheme();
    static std::string getBundleID();
    static std::string getAppVersion();

    bool isThisAppItem() const;
    bool isAppInstalled() const;  // the platform can open appDeviceURL
    bool isFreeApp() const;
    std::string getLongAppTitle() const;
    bool openAppDeviceUrl() const;
    bool openAppStoreUrl() const;
    bool openAppStoreGiftUrl(const std::optional<std::string>& appStoreGiftUrl) const;
    static bool comparePositions(const VQAppsGridItem& a, const VQAppsGridItem& b) {
        return a.positionInGrid < b.positionInGrid;
    }
    void setIconURL(const std::string& url);  // adjusted for the display
    void setIconImage(plat::ImagePtr image);
    void setGiftIconEnabled(bool enabled);

    std::optional<std::string> appClassId;
    std::string appId;
    std::optional<std::string> appStoreURL;
    std::string appDeviceURL;
    std::optional<std::string> appGridButtonUrl;
    std::string iconURL;
    plat::ImagePtr iconImage;
    float price = 0;
    std::int32_t positionInGrid = 0;
    std::string title;
    std::string description;
    bool giftIconEnabled = false;
    bool wasAppInstalledOnDevice = false;
    bool isAppHidden = false;
};

using VQAppsGridItemPtr = std::shared_ptr<VQAppsGridItem>;

struct VQAppsGridAppClass {
    bool thisAppClass = false;
    bool freeAppInstalled = false;
    bool paidAppInstalled = false;
    // The class rule: is this item shown in the grid?
    bool shouldShowAppInGrid(const VQAppsGridItem& item) const;
};

class VQAppsGridGroup {
  public:
    VQAppsGridGroup() = default;
    // Builds a group from one element of "appGroups"; thisAppUrl is this application's scheme.
    static std::shared_ptr<VQAppsGridGroup> initWithDictionary(const plat::Dict& dict,
                                                               const std::string& thisAppUrl);
    // A copy with the same id, title and colour and the given items (a screen page).
    std::shared_ptr<VQAppsGridGroup> pageWithItems(std::vector<VQAppsGridItemPtr> items) const;

    std::string groupId;
    std::string title;
    std::string color;
    std::vector<VQAppsGridItemPtr> appsGridItems;  // sorted by position
};

using VQAppsGridGroupPtr = std::shared_ptr<VQAppsGridGroup>;
