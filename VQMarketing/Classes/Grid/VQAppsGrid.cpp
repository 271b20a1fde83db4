/*
 * Holds the grid's process-wide state behind one shared object. Answers enter through
 * updateAppsGridWithJSONDict, either from the cached file when items are first needed or from a
 * fresh reply. That call replaces the groups and drops the paged layout, which
 * updateGridItemsAccordingToOrientation rebuilds lazily on the next page query. Usage time lives
 * in members and is persisted as whole seconds in user defaults. Installing any shared grid also
 * installs gridPingPolicy, so the proxy ping follows the grid's refresh interval. ZedaVeveDizu
 * configures the grid's base URL and intervals and forwards video lists to a registered handler.
 */
#include "Classes/Grid/VQAppsGrid.h"

#include <cstdio>

#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQAppsGridContext.h"
#include "Classes/Grid/VQGridDisplay.h"
#include "Classes/News/VQNews.h"
#include "Classes/Utils/VQCallLog.h"
#include "VQAnalitics/VQAnalitics.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"

// The grid's model: the shared object, the last good answer kept and applied (the catalogue and
// the server's settings), the screen pages, the push token, the usage time and the grid
// screens' analytics, and the application's grid. Its requests are in VQAppsGridRequests.cpp,
// its pictures in VQAppsGridPictures.cpp, the installed applications in VQAppsGridInstalls.cpp.

namespace {

std::unique_ptr<VQAppsGrid>& gridSlot() {
    static std::unique_ptr<VQAppsGrid> shared;
    return shared;
}

std::function<void(const plat::Value&)>& videoListsHandler() {
    static std::function<void(const plat::Value&)> handler;
    return handler;
}

constexpr const char* kAPNRegResp = "APNRegResp";

std::optional<std::string> stringValue(const plat::Dict& d, const char* key) {
    return VQJSONArrayExt::getStringFromJSONDict(d, key);
}

// What the request layer's ping asks of the grid: the refresh interval of the installed grid
// (a day without one) and the library's debug mode.
VQHttpProxyHelper::PingPolicy gridPingPolicy() {
    VQHttpProxyHelper::PingPolicy policy;
    // hasSharedAppsGrid is checked first so that computing a ping policy never creates a grid as a
    // side effect.
    if (VQAppsGrid::hasSharedAppsGrid())
        policy.interval = VQAppsGrid::sharedAppsGrid()->appsGridRefreshInterval();
    policy.debugMode = vqgrid::debugMode();
    return policy;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared object

VQAppsGrid::VQAppsGrid()
    : alive_(std::make_shared<VQAppsGrid*>(this)), usageTimeStart_(vqgrid::clockNow()) {
    // Restores the usage counters that saveUsageTime wrote. didStartWithCachedGrid_ records
    // whether an earlier answer was already on disk when the grid was constructed.
    auto& defaults = plat::UserDefaults::standard();
    usageTimeCurrent_ = static_cast<double>(defaults.integerForKey("g_cut"));
    usageTimePrevious_ = static_cast<double>(defaults.integerForKey("g_put"));
    didStartWithCachedGrid_ = plat::fileExists(dataFilePath());
}

VQAppsGrid::~VQAppsGrid() {
    // Cancels delayed performs aimed at this object so that none of them runs against a destroyed
    // grid. This is skipped when there is no main run loop.
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
}

VQAppsGrid* VQAppsGrid::sharedAppsGrid() {
    // Creates a plain VQAppsGrid on first use. ZedaVeveDizu::sharedZedaVeveDizu must run before
    // any call here if the configured subclass is wanted.
    if (!gridSlot()) setSharedAppsGrid(std::make_unique<VQAppsGrid>());
    return gridSlot().get();
}

bool VQAppsGrid::hasSharedAppsGrid() {
    return gridSlot() != nullptr;
}

void VQAppsGrid::setSharedAppsGrid(std::unique_ptr<VQAppsGrid> grid) {
    // Replacing the slot destroys the previous grid, so raw pointers earlier returned by
    // sharedAppsGrid must not be kept across this call.
    gridSlot() = std::move(grid);
    // The request layer knows no grid: the grid tells it what its ping needs.
    VQHttpProxyHelper::setPingPolicy(&gridPingPolicy);
}

bool VQAppsGrid::isIPad() {
    return VQGridDisplay::isIPad();
}

bool VQAppsGrid::isRetinaDisplay() {
    return VQGridDisplay::isRetinaDisplay();
}

std::string VQAppsGrid::getRetinaImageUrl(const std::string& url, bool isAppIcon) {
    return VQGridDisplay::retinaImageUrl(url, isAppIcon);
}

// ---------------------------------------------------------------------------------------------
// The last good answer ("Grid2.json") and its date; applying an answer

std::string VQAppsGrid::dataFilePath() {
    return VQUtils::documentsPath("Grid2.json");
}

void VQAppsGrid::invalidateLastCheckDate() {
    VQCallLog::record("VQAppsGrid.invalidateLastCheckDate");
    // Only the file's date changes; its contents remain available as the cached answer.
    VQFileLib::setOldFileDate(dataFilePath());
}

std::string VQAppsGrid::getFileLastUpdatedTime(const std::string& path) {
    const auto date = VQFileLib::getFileModificationDate(path);
    // A missing file reports "0"; otherwise the date is printed as whole seconds, rounded by %.0f.
    if (!date) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", *date);
    return buf;
}

std::string VQAppsGrid::getGridLastTimeUpdatedStr() {
    return getFileLastUpdatedTime(dataFilePath());
}

bool VQAppsGrid::updateAppsGridFromFile() {
    const auto text = plat::readFile(dataFilePath());
    // An unreadable or empty file returns false and leaves the current grid untouched.
    if (!text || text->empty()) return false;
    updateAppsGridWithJSONStr(*text, true);
    return true;
}

void VQAppsGrid::updateAppsGridWithJSONStr(const std::string& text, bool isCachedData) {
    // Text that does not parse passes nullopt. That sets the groups to an empty list but keeps the
    // previous allGridItems_ and server settings.
    updateAppsGridWithJSONDict(plat::parseJsonObject(text), isCachedData);
}

void VQAppsGrid::updateAppsGridWithJSONDict(const std::optional<plat::Dict>& dict,
                                            bool isCachedData) {
    std::vector<VQAppsGridGroupPtr> groups;
    if (dict) {
        const plat::Dict& d = *dict;
        const std::string scheme = VQAppsGridItem::getAppURLScheme();
        std::vector<VQAppsGridItemPtr> items;
        // Non-dictionary elements are skipped. Every group's items, hidden ones included, are also
        // gathered in order into allGridItems_.
        for (const auto& element :
             VQJSONArrayExt::getArrayFromJSONDict(d, "appGroups").value_or(plat::Array{})) {
            if (!element.isDict()) continue;
            auto group = VQAppsGridGroup::initWithDictionary(element.asDict(), scheme);
            items.insert(items.end(), group->appsGridItems.begin(), group->appsGridItems.end());
            groups.push_back(std::move(group));
        }
        allGridItems_ = std::move(items);

        adProvidersList_.clear();
        for (const auto& p :
             VQJSONArrayExt::getArrayFromJSONDict(d, "adProviderPriority").value_or(plat::Array{}))
            if (p.isString()) adProvidersList_.push_back(p.asString());
        // "offersProvider" switches offer walls this application does not have.
        auto ip = d.find("ip");
        // A missing "ip" stores a null value instead of keeping the old one. Likewise each
        // optional field below is reset when its key is absent, while the three link fields fall
        // back to "0".
        myWanIp_ = ip == d.end() ? plat::Value() : ip->second;
        fbLikeLink_ = stringValue(d, "fbl").value_or("0");
        aboutFBLink_ = stringValue(d, "aboutFBUrl").value_or("0");
        aboutTWLink_ = stringValue(d, "aboutTWUrl").value_or("0");
        appStoreGiftUrl_ = stringValue(d, "giftUrl");
        pushNotificationsURL_ = stringValue(d, "pnp");
        promoText_ = stringValue(d, "promoText");
        promoHTML_ = stringValue(d, "promoRichText");
        // firstInstall_ changes only when the key is present, and any string other than "true"
        // sets it to false.
        if (auto first = stringValue(d, "firstInstall")) firstInstall_ = *first == "true";
        newsletterSubscribeBody_ = stringValue(d, "news_body");
        newsletterSubscribeSubject_ = stringValue(d, "news_subject");
        newsletterSubscriptionCode_ = stringValue(d, "subscribed");
        // Only the exact string "true" is kept; any other value is dropped.
        if (newsletterSubscriptionCode_ != "true") newsletterSubscriptionCode_.reset();
        newsletterSubscribeEmail_ = stringValue(d, "subscriptionEmail");
        inAppNewsAlertURL_ = stringValue(d, "promoVideoUrl");
        inAppNewsAlertText_ = stringValue(d, "promoVideoText");
        // News is processed only for fresh answers, so replaying the cached file does not handle
        // the same news again.
        if (!isCachedData) {
            auto news = d.find("news");
            if (news != d.end() && news->second.isDict())
                VQNews::sharedNews()->processNewsData(plat::droppingNulls(news->second).asDict());
        }
    }
    // Dropping the paged layout makes the next page query rebuild the pages and the home page from
    // the new groups.
    appsGridGroupsPreordered_.reset();
    appsGridGroups_ = std::move(groups);
}

// ---------------------------------------------------------------------------------------------
// Pages

const std::vector<VQAppsGridGroupPtr>& VQAppsGrid::appsGridGroups() const {
    // Before any answer has been applied, callers get this empty list.
    static const std::vector<VQAppsGridGroupPtr> none;
    return appsGridGroups_ ? *appsGridGroups_ : none;
}

std::vector<VQAppsGridGroupPtr> VQAppsGrid::prepareGridGroups(bool landscape) const {
    // Landscape phones get 8 items per page, every other layout 9.
    const std::size_t pageSize = landscape ? 8 : 9;
    std::vector<VQAppsGridGroupPtr> pages;
    for (const auto& group : appsGridGroups()) {
        // A group that fits on one page is kept whole, hidden items included. Only larger groups
        // are split, and they drop their hidden items; for example 20 visible items in portrait
        // give pages of 9, 9 and 2.
        if (group->appsGridItems.size() <= pageSize) {
            pages.push_back(group);
            continue;
        }
        std::vector<VQAppsGridItemPtr> page;
        for (const auto& item : group->appsGridItems) {
            if (item->isAppHidden) continue;
            page.push_back(item);
            if (page.size() == pageSize)
                pages.push_back(group->pageWithItems(std::move(page))), page.clear();
        }
        if (!page.empty()) pages.push_back(group->pageWithItems(std::move(page)));
    }
    return pages;
}

void VQAppsGrid::updateGridItemsAccordingToOrientation() {
    // Tablets never use the landscape layout.
    const bool landscape = !plat::Device::isTablet() && landscapeOrientation_;
    // Rebuilds only when no layout exists or the orientation has changed, so repeated page queries
    // reuse the same pages.
    if (appsGridGroupsPreordered_ && landscape == landscapeMode_) return;
    landscapeMode_ = landscape;
    appsGridGroupsPreordered_ = prepareGridGroups(landscape);
    const auto& pages = *appsGridGroupsPreordered_;
    auto findPage = [&](auto pred) -> int {
        for (std::size_t i = 0; i < pages.size(); ++i)
            for (const auto& item : pages[i]->appsGridItems)
                if (pred(*item)) return static_cast<int>(i);
        return -1;
    };
    // The home page is the first page holding this application's own item. If there is none, on an
    // iPad-class display that is not a tablet, the item whose appId is the URL scheme plus "ipad"
    // is tried; otherwise page 0 is used.
    homeGroup_ = findPage([](const VQAppsGridItem& item) { return item.isThisAppItem(); });
    if (homeGroup_ < 0 && isIPad() && !plat::Device::isTablet()) {
        const std::string ipadId = VQAppsGridItem::getAppURLScheme() + "ipad";
        homeGroup_ = findPage([&](const VQAppsGridItem& item) { return item.appId == ipadId; });
    }
    if (homeGroup_ < 0) homeGroup_ = 0;
}

const std::vector<VQAppsGridItemPtr>& VQAppsGrid::getGridItems() {
    // Loads the cached answer on first use. If there is none, the list stays empty and the file is
    // read again on every call.
    if (!appsGridGroups_) updateAppsGridFromFile();
    return allGridItems_;
}

std::optional<std::vector<VQAppsGridItemPtr>> VQAppsGrid::getGridItemsForPage(int page) {
    if (!appsGridGroups_) updateAppsGridFromFile();
    // A negative page returns every item, without paging.
    if (page < 0) return allGridItems_;
    updateGridItemsAccordingToOrientation();
    // A page past the end gives nullopt rather than an empty list.
    if (page >= static_cast<int>(appsGridGroupsPreordered_->size())) return std::nullopt;
    return (*appsGridGroupsPreordered_)[page]->appsGridItems;
}

int VQAppsGrid::getGroupCount() {
    // Unlike getGridItems, this does not load the cached file, so it reports 0 until an answer has
    // been applied.
    if (!appsGridGroups_) return 0;
    updateGridItemsAccordingToOrientation();
    return static_cast<int>(appsGridGroupsPreordered_->size());
}

VQAppsGridGroupPtr VQAppsGrid::appsGridGroupForPage(int page) {
    if (!appsGridGroups_ || page < 0) return nullptr;
    updateGridItemsAccordingToOrientation();
    if (page >= static_cast<int>(appsGridGroupsPreordered_->size())) return nullptr;
    return (*appsGridGroupsPreordered_)[page];
}

int VQAppsGrid::homeGroup() {
    if (!appsGridGroups_) return 0;
    updateGridItemsAccordingToOrientation();
    return homeGroup_;
}

// ---------------------------------------------------------------------------------------------
// Push (this desktop has no push service: the token is kept)

bool VQAppsGrid::isFirstPushNotificationRegistrationResponse() {
    auto& defaults = plat::UserDefaults::standard();
    // Returns true only once while the stored flag persists, because the flag is written and
    // synchronised before returning.
    if (defaults.boolForKey(kAPNRegResp)) return false;
    defaults.setBool(kAPNRegResp, true);
    defaults.synchronize();
    return true;
}

void VQAppsGrid::registerForPushWithProvider(const plat::Data& deviceToken) {
    VQCallLog::record("VQAppsGrid.registerForPushWithProvider");
    // This desktop has no push service to deliver to: the token is kept, nothing is registered.
    pushDeviceToken_ = stringWithHexBytes(deviceToken);
}

// ---------------------------------------------------------------------------------------------
// Usage time, analytics

void VQAppsGrid::updateUsageTime(bool save) {
    const double t = vqgrid::clockNow();
    // Adds the time since the start mark and then moves the mark, so consecutive calls never count
    // the same span twice.
    usageTimeCurrent_ += t - usageTimeStart_;
    usageTimeStart_ = t;
    if (save) saveUsageTime();
}

void VQAppsGrid::saveUsageTime() {
    auto& defaults = plat::UserDefaults::standard();
    // Stored as whole seconds, so fractions are lost at each save.
    defaults.setInteger("g_cut", static_cast<std::int64_t>(usageTimeCurrent_));
    defaults.setInteger("g_put", static_cast<std::int64_t>(usageTimePrevious_));
    defaults.synchronize();
}

void VQAppsGrid::resetUsageTimeStartTime() {
    usageTimeStart_ = vqgrid::clockNow();
}

std::int64_t VQAppsGrid::usageTimeToReport() {
    // An amount carried over from a failed report is sent again first; the current session's time
    // is reported only once that amount has been cleared.
    if (usageTimePrevious_ != 0) return static_cast<std::int64_t>(usageTimePrevious_);
    updateUsageTime(false);
    return static_cast<std::int64_t>(usageTimeCurrent_);
}

void VQAppsGrid::reportUsageTimeSucceeded() {
    usageTimePrevious_ = 0;
    usageTimeCurrent_ = 0;
    usageTimeStart_ = vqgrid::clockNow();
    saveUsageTime();
}

void VQAppsGrid::reportUsageTimeFailed() {
    // Moves the current amount into usageTimePrevious_ only when nothing is already pending there.
    // For example, a pending 300 stays 300 while current time keeps accumulating for a later
    // report.
    if (usageTimePrevious_ != 0) return;
    usageTimePrevious_ = usageTimeCurrent_;
    usageTimeCurrent_ = 0;
    usageTimeStart_ = vqgrid::clockNow();
    saveUsageTime();
}

void VQAppsGrid::didClickOnGridItemWillOpenAppOnDevice(const VQAppsGridItem& item) {
    VQAnalitics::event("GridIconClicked", {{"appName", item.appId + " on device"}});
}

void VQAppsGrid::didClickOnGridItemWillOpenAppStorePage(const VQAppsGridItem& item) {
    VQAnalitics::event("GridIconClicked", {{"appName", item.appId + " in store"}});
}

void VQAppsGrid::didClickOnGridItemGiftIcon(const VQAppsGridItem& item) {
    VQAnalitics::event("GridIconClicked", {{"GridGiftAnApp", item.appId}});
}

void VQAppsGrid::didShowPage(int page) {
    // Pages out of range send no event.
    if (auto group = appsGridGroupForPage(page))
        VQAnalitics::event("GridPageShown", {{"group", group->groupId}});
}

void VQAppsGrid::didClickOnGridItemTellAFriendIcon() {
    VQAnalitics::event("GridTellAFriend");
}

void VQAppsGrid::didSendTellAFriendEMail() {
    VQAnalitics::event("GridTellAFriendEmailSent");
}

void VQAppsGrid::didCloseGridView() {
    VQAnalitics::event("GridClose");
}

// ---------------------------------------------------------------------------------------------
// The application's grid

VQAppsGrid* ZedaVeveDizu::sharedZedaVeveDizu() {
    VQCallLog::record("ZedaVeveDizu.sharedZedaVeveDizu");
    // Configuration happens only when no grid exists yet; if sharedAppsGrid already created a
    // plain grid, that grid is returned unconfigured.
    if (!hasSharedAppsGrid()) {
        auto grid = std::make_unique<ZedaVeveDizu>();
        const bool tablet = plat::Device::isTablet() || isIPad();
        const bool debug = vqgrid::debugMode();
        std::string path = tablet ? "/rest/Chattercrew/v2/iPad" : "/rest/Chattercrew/v2/iPhone";
        if (debug) path += "-devel";
        // The base URL is built from the primary host as it is at this first call.
        grid->setAppsGridBaseURL(VQSettings::current().primaryHost + path + "/");
        // Debug mode uses 60-second intervals. Otherwise the grid refreshes every 86400 seconds (a
        // day) and the push token every 604800 seconds (a week).
        grid->setAppsGridRefreshInterval(debug ? 60 : 86400);
        grid->setPushTokenRefreshInterval(debug ? 60 : 604800);
        grid->setVideoSharingGalleryEnabled(true);
        setSharedAppsGrid(std::move(grid));
    }
    return sharedAppsGrid();
}

std::string ZedaVeveDizu::getDisplayResolutionStr() {
    VQCallLog::record("ZedaVeveDizu.getDisplayResolutionStr");
    // Tablets report "1024"; otherwise a scale of exactly 2.0 gives "960" and any other scale
    // "480".
    if (plat::Device::isTablet()) return "1024";
    return plat::Device::screenScale() == 2.0 ? "960" : "480";
}

void ZedaVeveDizu::setVideoListsHandler(std::function<void(const plat::Value&)> handler) {
    videoListsHandler() = std::move(handler);
}

void ZedaVeveDizu::updateAppsGridWithJSONDict(const std::optional<plat::Dict>& dict,
                                              bool isCachedData) {
    // The base update runs first, so the handler sees a grid that already holds the new answer.
    // Nothing is forwarded when the answer did not parse or no handler is set.
    VQAppsGrid::updateAppsGridWithJSONDict(dict, isCachedData);
    if (!dict || !videoListsHandler()) return;
    auto lists = dict->find("videoLists");
    // A missing "videoLists" key still calls the handler, with a null value.
    videoListsHandler()(lists == dict->end() ? plat::Value() : plat::droppingNulls(lists->second));
}
