#include "Classes/Grid/VQAppsGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQGridDisplay.h"
#include "Classes/News/VQNews.h"
#include "Classes/Utils/VQCallLog.h"
#include "VQAnalitics/VQAnalitics.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace {

std::unique_ptr<VQAppsGrid>& gridSlot() {
    static std::unique_ptr<VQAppsGrid> shared;
    return shared;
}

std::unique_ptr<VQAppsGridInstalls>& installsSlot() {
    static std::unique_ptr<VQAppsGridInstalls> shared;
    return shared;
}

std::function<void(const plat::Value&)>& videoListsHandler() {
    static std::function<void(const plat::Value&)> handler;
    return handler;
}

double clockNow() {
    return plat::RunLoop::hasMain() ? plat::now() : 0;
}

constexpr const char* kAPNRegResp = "APNRegResp";
constexpr const char* kFirstRequest = "1st_req";
constexpr const char* kSecondRequest = "2nd_req";
constexpr double kMinSecondsBetweenChecks = 50;
constexpr std::size_t kMaxImageBytes = 4 * 1024 * 1024;

std::optional<std::string> stringValue(const plat::Dict& d, const char* key) {
    return VQJSONArrayExt::getStringFromJSONDict(d, key);
}

bool debugMode() {
    return VQNews::hasSharedNews() && VQNews::sharedNews()->debugMode();
}

// What the request layer's ping asks of the grid: the refresh interval of the installed grid
// (a day without one) and the library's debug mode.
VQHttpProxyHelper::PingPolicy gridPingPolicy() {
    VQHttpProxyHelper::PingPolicy policy;
    if (VQAppsGrid::hasSharedAppsGrid())
        policy.interval = VQAppsGrid::sharedAppsGrid()->appsGridRefreshInterval();
    policy.debugMode = debugMode();
    return policy;
}

void postGridLoaded() {
    plat::NotificationCenter::defaultCenter().post(kVQGridHasBeenLoadedNotification);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared object and files

VQAppsGrid::VQAppsGrid()
    : alive_(std::make_shared<VQAppsGrid*>(this)), usageTimeStart_(clockNow()) {
    auto& defaults = plat::UserDefaults::standard();
    usageTimeCurrent_ = static_cast<double>(defaults.integerForKey("g_cut"));
    usageTimePrevious_ = static_cast<double>(defaults.integerForKey("g_put"));
    didStartWithCachedGrid_ = plat::fileExists(dataFilePath());
}

VQAppsGrid::~VQAppsGrid() {
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
}

VQAppsGrid* VQAppsGrid::sharedAppsGrid() {
    if (!gridSlot()) setSharedAppsGrid(std::make_unique<VQAppsGrid>());
    return gridSlot().get();
}

bool VQAppsGrid::hasSharedAppsGrid() {
    return gridSlot() != nullptr;
}

void VQAppsGrid::setSharedAppsGrid(std::unique_ptr<VQAppsGrid> grid) {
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

std::string VQAppsGrid::dataFilePath() {
    return VQUtils::documentsPath("Grid2.json");
}

std::string VQAppsGrid::imageCacheFilePath() {
    return VQUtils::documentsPath("GridCache");
}

void VQAppsGrid::invalidateLastCheckDate() {
    VQCallLog::record("VQAppsGrid.invalidateLastCheckDate");
    VQFileLib::setOldFileDate(dataFilePath());
}

std::string VQAppsGrid::getFileLastUpdatedTime(const std::string& path) {
    const auto date = VQFileLib::getFileModificationDate(path);
    if (!date) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", *date);
    return buf;
}

std::string VQAppsGrid::getGridLastTimeUpdatedStr() {
    return getFileLastUpdatedTime(dataFilePath());
}

bool VQAppsGrid::isFirstPushNotificationRegistrationResponse() {
    auto& defaults = plat::UserDefaults::standard();
    if (defaults.boolForKey(kAPNRegResp)) return false;
    defaults.setBool(kAPNRegResp, true);
    defaults.synchronize();
    return true;
}

std::string VQAppsGrid::getRetinaImageUrl(const std::string& url, bool isAppIcon) {
    return VQGridDisplay::retinaImageUrl(url, isAppIcon);
}

std::string VQAppsGrid::cacheFileForImageURL(const std::string& url) {
    // "http://host:port/img/a.png" and "https://other/img/a.png" are the same picture.
    std::string path = url;
    if (const auto scheme = url.find("://"); scheme != std::string::npos) {
        const auto slash = url.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string("/") : url.substr(slash);
    }
    return plat::joinPath(imageCacheFilePath(), VQUtils::cacheFileNameForURL(path));
}

void VQAppsGrid::pruneImageCache() {
    const std::string dir = imageCacheFilePath();
    const double now = plat::now();
    for (const std::string& name : plat::listDirectory(dir)) {
        const std::string file = plat::joinPath(dir, name);
        const auto date = plat::fileModificationDate(file);
        if (!date || now - *date > kImageCacheMaxAge) plat::removeItem(file);
    }
}

plat::ImagePtr VQAppsGrid::getGridImage(const std::string& url,
                                        VQAsyncHttpRequest::Callback callback) {
    if (url.empty()) return nullptr;
    const std::string file = cacheFileForImageURL(url);
    if (plat::fileExists(file)) {
        if (auto image = plat::Image::decodeFile(file)) {
            plat::setFileModificationDate(file, plat::now());  // in use: kept by the pruning
            return image;
        }
        plat::removeItem(file);  // damaged: fetched again below
    }
    plat::createDirectories(imageCacheFilePath());
    if (!callback) return nullptr;
    auto request = VQAsyncHttpRequest::initWithStringURL(url);
    request->setMaxResponseBytes(kMaxImageBytes);
    request->setCallback([file, callback = std::move(callback)](VQAsyncHttpRequest& r) {
        // Only a whole picture goes into the cache; anything else counts as a failed download.
        if (r.isHTTPSuccess() && r.receivedData() && plat::Image::decodeData(*r.receivedData())) {
            plat::createDirectories(plat::deletingLastPathComponent(file));
            plat::writeFileAtomically(file, *r.receivedData());
        } else if (r.isHTTPSuccess()) {
            r.setHttpStatus(-1);
        }
        callback(r);
    });
    VQAsyncHttpRequest::sendRequest(std::move(request));
    return nullptr;
}

VQAsyncHttpRequest::Callback VQAppsGrid::weakCallback(
    void (VQAppsGrid::*method)(VQAsyncHttpRequest&)) {
    std::weak_ptr<VQAppsGrid*> weak = alive_;
    return [weak, method](VQAsyncHttpRequest& r) {
        if (auto self = weak.lock()) ((*self)->*method)(r);
    };
}

// ---------------------------------------------------------------------------------------------
// Requests

void VQAppsGrid::startUpGridLoadSequence() {
    VQCallLog::record("VQAppsGrid.startUpGridLoadSequence");
    pruneImageCache();
    updateGridItemsIfNeeded();
    if (gridUpdateInProgress_) return;  // its answer posts the notification
    if (!appsGridGroups_) updateAppsGridFromFile();
    postGridLoaded();
}

void VQAppsGrid::updateGridItemsIfNeeded() {
    const double now = clockNow();
    const auto date = VQFileLib::getFileModificationDate(dataFilePath());
    const bool due = !date || std::fabs(now - *date) > appsGridRefreshInterval_;
    if (forceGridRefreshFlag_) {
        forceGridRefreshFlag_ = false;
        updateGridItems(std::nullopt);
        return;
    }
    if (std::fabs(now - lastDateCheck_) < kMinSecondsBetweenChecks || !due) {
        VQHttpProxyHelper::checkIfPrimaryAddressReachable();
        return;
    }
    updateGridItems(std::nullopt);
}

std::vector<std::pair<std::string, std::string>> VQAppsGrid::genericUrlParameters() const {
    const plat::DeviceInfo& device = plat::Device::current();
    std::vector<std::pair<std::string, std::string>> p{
        {"v", VQAppsGridItem::getAppVersion()},
        {"model", VQUIDeviceHardware::platform()},
        {"did", device.uniqueIdentifier},
        {"os", device.systemVersion},
        {"lc", VQLocalizationLib::getUserLanguageSetting()},
    };
    if (countryCodeOverride_) p.emplace_back("cc", *countryCodeOverride_);
    return p;
}

std::vector<std::pair<std::string, std::string>> VQAppsGrid::genericPushParameters() const {
    const plat::DeviceInfo& device = plat::Device::current();
    return {{"appname", VQAppsGridItem::getAppURLScheme()},
            {"did", device.uniqueIdentifier},
            {"lc", VQLocalizationLib::getUserLanguageSetting()},
            {"v", VQAppsGridItem::getAppVersion()},
            {"model", VQUIDeviceHardware::platform()}};
}

void VQAppsGrid::updateGridItems(const std::optional<std::string>& requestTag) {
    ++gridRequestsCounter_;
    ++gridRequestsCounterPerSession_;
    std::optional<std::string> tag = requestTag;
    if (!tag && gridRequestsCounterPerSession_ == 1) tag = kFirstRequest;
    const bool includeNews = tag == kFirstRequest || tag == kSecondRequest;

    auto params = genericUrlParameters();
    params.emplace_back("appname", VQAppsGridItem::getAppURLScheme());
    params.emplace_back("ut", std::to_string(usageTimeToReport()));
    params.emplace_back("last_update", getGridLastTimeUpdatedStr());
    params.emplace_back("vsg", videoSharingGalleryEnabled_ ? "true" : "false");
    if (includeNews) {
        const long long ts = debugMode() ? 0 : static_cast<long long>(VQNews::getNewsTimestamp());
        params.emplace_back("newsTs", std::to_string(ts));
    }
    const std::string url = appsGridBaseURL_ + "?" + VQURLUtils::createQueryStringFromPairs(params);
    lastDateCheck_ = clockNow();

    auto request = VQAsyncHttpRequest::initWithStringURL(url);
    request->setCallback(weakCallback(&VQAppsGrid::updateGridItemsCallback));
    request->setBase64Auth(std::nullopt);
    request->setTimeoutInterval(30);
    request->setAcceptEncodingGZip(true);
    request->setRequestIdStr(tag);
    request->setRequestId(gridRequestsCounter_);
    request->setHttpMethod("POST");

    // The ids came from the server: each is percent-encoded, the commas separate them.
    std::string ids;
    for (const auto& id : VQAppsGridInstalls::sharedInstalls()->getInstalledAppsArray()) {
        if (!ids.empty()) ids += ',';
        ids += VQURLUtils::URL_UTF8EncodedString(id);
    }
    gridUpdateInProgress_ = true;
    if (!VQAsyncHttpRequest::sendRequestWithBody(std::move(request), "ia=" + ids)) {
        gridUpdateInProgress_ = false;
        reportUsageTimeFailed();
    }
}

void VQAppsGrid::updateGridItemsCallback(VQAsyncHttpRequest& request) {
    const auto& tag = request.requestIdStr();
    const bool initial = tag == kFirstRequest || tag == kSecondRequest;
    bool ok = request.isHTTPSuccess();
    // Only an answer that is one JSON object counts: anything else leaves the cache alone.
    std::optional<plat::Dict> dict;
    if (ok) {
        dict = plat::parseJsonObject(request.receivedData().value_or(""));
        ok = dict.has_value();
    }
    if (initial && !ok) {
        if (VQHttpProxyHelper::isProxyFallbackActive()) {
            VQHttpProxyHelper::setProxyFallbackActive(false);
        } else {
            VQHttpProxyHelper::setLastPrimaryPingCheckToNow();
            VQHttpProxyHelper::setProxyFallbackActive(true);
        }
        if (tag == kFirstRequest) {
            updateGridItems(std::string(kSecondRequest));
            return;
        }
    }
    if (ok && request.requestId() > gridRequestsMaxIdCompleted_)
        gridRequestsMaxIdCompleted_ = request.requestId();
    if (request.requestId() < gridRequestsMaxIdCompleted_) return;  // a newer answer is applied

    gridUpdateInProgress_ = false;  // a request sent from here on sets it again
    const bool noCacheBefore = !plat::fileExists(dataFilePath());
    if (ok) {
        plat::writeFileAtomically(dataFilePath(), *request.receivedData());
        updateAppsGridWithJSONDict(dict, false);
        const auto items = allGridItems_;
        for (const auto& item : items)
            getGridImage(item->iconURL,
                         [weak = std::weak_ptr<VQAppsGrid*>(alive_)](VQAsyncHttpRequest& r) {
                             if (auto self = weak.lock()) (*self)->iconLoadCallback(r, false);
                         });
        getGridItemButtonImage(items);
        reportUsageTimeSucceeded();
        VQAppsGridInstalls::sharedInstalls()->updateInstalledAppsFromDeviceAndWithGridApps(items);
        updateGridItemsCallbackSuccess(noCacheBefore);
        VQHttpProxyHelper::checkIfPrimaryAddressReachable();
    } else {
        reportUsageTimeFailed();
        updateGridItemsCallbackFailed(noCacheBefore);
    }
    postGridLoaded();
}

void VQAppsGrid::iconLoadCallback(VQAsyncHttpRequest& request, bool isGridButton) {
    if (!isGridButton || !request.isHTTPSuccess()) return;
    std::weak_ptr<VQAppsGrid*> weak = alive_;
    plat::RunLoop::main().performAfterDelay(this, "gridIconIsAvailable", 0.01, [weak] {
        auto self = weak.lock();
        if (self && (*self)->delegate_) (*self)->delegate_->gridIconIsAvailable();
    });
}

// ---------------------------------------------------------------------------------------------
// Applying an answer

bool VQAppsGrid::updateAppsGridFromFile() {
    const auto text = plat::readFile(dataFilePath());
    if (!text || text->empty()) return false;
    updateAppsGridWithJSONStr(*text, true);
    return true;
}

void VQAppsGrid::updateAppsGridWithJSONStr(const std::string& text, bool isCachedData) {
    updateAppsGridWithJSONDict(plat::parseJsonObject(text), isCachedData);
}

void VQAppsGrid::updateAppsGridWithJSONDict(const std::optional<plat::Dict>& dict,
                                            bool isCachedData) {
    std::vector<VQAppsGridGroupPtr> groups;
    if (dict) {
        const plat::Dict& d = *dict;
        const std::string scheme = VQAppsGridItem::getAppURLScheme();
        std::vector<VQAppsGridItemPtr> items;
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
        myWanIp_ = ip == d.end() ? plat::Value() : ip->second;
        fbLikeLink_ = stringValue(d, "fbl").value_or("0");
        aboutFBLink_ = stringValue(d, "aboutFBUrl").value_or("0");
        aboutTWLink_ = stringValue(d, "aboutTWUrl").value_or("0");
        appStoreGiftUrl_ = stringValue(d, "giftUrl");
        pushNotificationsURL_ = stringValue(d, "pnp");
        promoText_ = stringValue(d, "promoText");
        promoHTML_ = stringValue(d, "promoRichText");
        if (auto first = stringValue(d, "firstInstall")) firstInstall_ = *first == "true";
        newsletterSubscribeBody_ = stringValue(d, "news_body");
        newsletterSubscribeSubject_ = stringValue(d, "news_subject");
        newsletterSubscriptionCode_ = stringValue(d, "subscribed");
        if (newsletterSubscriptionCode_ != "true") newsletterSubscriptionCode_.reset();
        newsletterSubscribeEmail_ = stringValue(d, "subscriptionEmail");
        inAppNewsAlertURL_ = stringValue(d, "promoVideoUrl");
        inAppNewsAlertText_ = stringValue(d, "promoVideoText");
        if (!isCachedData) {
            auto news = d.find("news");
            if (news != d.end() && news->second.isDict())
                VQNews::sharedNews()->processNewsData(plat::droppingNulls(news->second).asDict());
        }
    }
    appsGridGroupsPreordered_.reset();
    appsGridGroups_ = std::move(groups);
}

// ---------------------------------------------------------------------------------------------
// Pages

const std::vector<VQAppsGridGroupPtr>& VQAppsGrid::appsGridGroups() const {
    static const std::vector<VQAppsGridGroupPtr> none;
    return appsGridGroups_ ? *appsGridGroups_ : none;
}

std::vector<VQAppsGridGroupPtr> VQAppsGrid::prepareGridGroups(bool landscape) const {
    const std::size_t pageSize = landscape ? 8 : 9;
    std::vector<VQAppsGridGroupPtr> pages;
    for (const auto& group : appsGridGroups()) {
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
    const bool landscape = !plat::Device::isTablet() && landscapeOrientation_;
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
    homeGroup_ = findPage([](const VQAppsGridItem& item) { return item.isThisAppItem(); });
    if (homeGroup_ < 0 && isIPad() && !plat::Device::isTablet()) {
        const std::string ipadId = VQAppsGridItem::getAppURLScheme() + "ipad";
        homeGroup_ = findPage([&](const VQAppsGridItem& item) { return item.appId == ipadId; });
    }
    if (homeGroup_ < 0) homeGroup_ = 0;
}

const std::vector<VQAppsGridItemPtr>& VQAppsGrid::getGridItems() {
    if (!appsGridGroups_) updateAppsGridFromFile();
    return allGridItems_;
}

std::optional<std::vector<VQAppsGridItemPtr>> VQAppsGrid::getGridItemsForPage(int page) {
    if (!appsGridGroups_) updateAppsGridFromFile();
    if (page < 0) return allGridItems_;
    updateGridItemsAccordingToOrientation();
    if (page >= static_cast<int>(appsGridGroupsPreordered_->size())) return std::nullopt;
    return (*appsGridGroupsPreordered_)[page]->appsGridItems;
}

int VQAppsGrid::getGroupCount() {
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

plat::ImagePtr VQAppsGrid::getGridItemButtonImage() {
    const auto items = getGridItems();
    return getGridItemButtonImage(items);
}

plat::ImagePtr VQAppsGrid::getGridItemButtonImage(const std::vector<VQAppsGridItemPtr>& items) {
    VQAppsGridItemPtr chosen;
    for (const auto& item : items)
        if (item->isThisAppItem() && item->appGridButtonUrl) chosen = item;
    if (!chosen && isIPad() && !plat::Device::isTablet()) {
        const std::string ipadId = VQAppsGridItem::getAppURLScheme() + "ipad";
        for (const auto& item : items)
            if (!chosen && item->appId == ipadId && item->appGridButtonUrl) chosen = item;
    }
    for (const auto& item : items)
        if (!chosen && item->appGridButtonUrl) chosen = item;
    if (!chosen) return nullptr;
    const std::string url = getRetinaImageUrl(*chosen->appGridButtonUrl, false);
    return getGridImage(url, [weak = std::weak_ptr<VQAppsGrid*>(alive_)](VQAsyncHttpRequest& r) {
        if (auto self = weak.lock()) (*self)->iconLoadCallback(r, true);
    });
}

// ---------------------------------------------------------------------------------------------
// Push, usage time, analytics

void VQAppsGrid::registerForPushWithProvider(const plat::Data& deviceToken) {
    VQCallLog::record("VQAppsGrid.registerForPushWithProvider");
    // This desktop has no push service to deliver to: the token is kept, nothing is registered.
    pushDeviceToken_ = stringWithHexBytes(deviceToken);
}

void VQAppsGrid::updateUsageTime(bool save) {
    const double t = clockNow();
    usageTimeCurrent_ += t - usageTimeStart_;
    usageTimeStart_ = t;
    if (save) saveUsageTime();
}

void VQAppsGrid::saveUsageTime() {
    auto& defaults = plat::UserDefaults::standard();
    defaults.setInteger("g_cut", static_cast<std::int64_t>(usageTimeCurrent_));
    defaults.setInteger("g_put", static_cast<std::int64_t>(usageTimePrevious_));
    defaults.synchronize();
}

void VQAppsGrid::resetUsageTimeStartTime() {
    usageTimeStart_ = clockNow();
}

std::int64_t VQAppsGrid::usageTimeToReport() {
    if (usageTimePrevious_ != 0) return static_cast<std::int64_t>(usageTimePrevious_);
    updateUsageTime(false);
    return static_cast<std::int64_t>(usageTimeCurrent_);
}

void VQAppsGrid::reportUsageTimeSucceeded() {
    usageTimePrevious_ = 0;
    usageTimeCurrent_ = 0;
    usageTimeStart_ = clockNow();
    saveUsageTime();
}

void VQAppsGrid::reportUsageTimeFailed() {
    if (usageTimePrevious_ != 0) return;
    usageTimePrevious_ = usageTimeCurrent_;
    usageTimeCurrent_ = 0;
    usageTimeStart_ = clockNow();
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
    if (!hasSharedAppsGrid()) {
        auto grid = std::make_unique<ZedaVeveDizu>();
        const bool tablet = plat::Device::isTablet() || isIPad();
        const bool debug = debugMode();
        std::string path = tablet ? "/rest/Chattercrew/v2/iPad" : "/rest/Chattercrew/v2/iPhone";
        if (debug) path += "-devel";
        grid->setAppsGridBaseURL(VQSettings::current().primaryHost + path + "/");
        grid->setAppsGridRefreshInterval(debug ? 60 : 86400);
        grid->setPushTokenRefreshInterval(debug ? 60 : 604800);
        grid->setVideoSharingGalleryEnabled(true);
        setSharedAppsGrid(std::move(grid));
    }
    return sharedAppsGrid();
}

std::string ZedaVeveDizu::getDisplayResolutionStr() {
    VQCallLog::record("ZedaVeveDizu.getDisplayResolutionStr");
    if (plat::Device::isTablet()) return "1024";
    return plat::Device::screenScale() == 2.0 ? "960" : "480";
}

void ZedaVeveDizu::setVideoListsHandler(std::function<void(const plat::Value&)> handler) {
    videoListsHandler() = std::move(handler);
}

void ZedaVeveDizu::updateAppsGridWithJSONDict(const std::optional<plat::Dict>& dict,
                                              bool isCachedData) {
    VQAppsGrid::updateAppsGridWithJSONDict(dict, isCachedData);
    if (!dict || !videoListsHandler()) return;
    auto lists = dict->find("videoLists");
    videoListsHandler()(lists == dict->end() ? plat::Value() : plat::droppingNulls(lists->second));
}

// ---------------------------------------------------------------------------------------------
// Installed applications

VQAppsGridInstalls::VQAppsGridInstalls() {
    loadInstalledApps();
    installedApps_.insert(VQAppsGridItem::getAppURLScheme());
}

VQAppsGridInstalls* VQAppsGridInstalls::sharedInstalls() {
    auto& slot = installsSlot();
    if (!slot) slot = std::make_unique<VQAppsGridInstalls>();
    return slot.get();
}

bool VQAppsGridInstalls::hasSharedInstalls() {
    return installsSlot() != nullptr;
}

void VQAppsGridInstalls::setSharedInstalls(std::unique_ptr<VQAppsGridInstalls> installs) {
    installsSlot() = std::move(installs);
}

std::string VQAppsGridInstalls::dataFilePath() {
    return VQUtils::documentsPath("GridApps.json");
}

std::vector<std::string> VQAppsGridInstalls::getInstalledAppsArray() const {
    return {installedApps_.begin(), installedApps_.end()};
}

void VQAppsGridInstalls::loadInstalledApps() {
    const auto value = plat::readPropertyList(dataFilePath());
    if (!value) return;
    const plat::Value& ias = (*value)["ias"];
    if (!ias.isArray()) return;
    for (const auto& id : ias.asArray())
        if (id.isString() && !id.asString().empty()) installedApps_.insert(id.asString());
}

bool VQAppsGridInstalls::saveInstalledApps() const {
    plat::Array ids;
    for (const auto& id : installedApps_) ids.emplace_back(id);
    return plat::writePropertyList(dataFilePath(), plat::Value(plat::Dict{{"ias", ids}}),
                                   plat::PlistFormat::Xml);
}

void VQAppsGridInstalls::updateInstalledAppsFromDeviceAndWithGridApps(
    const std::vector<VQAppsGridItemPtr>& items) {
    const std::size_t before = installedApps_.size();
    for (const auto& item : items)
        if (item->wasAppInstalledOnDevice) installedApps_.insert(item->appId);
    const std::size_t fromServer = installedApps_.size();
    for (const auto& item : items)
        if (item->isAppInstalled()) installedApps_.insert(item->appId);
    if (installedApps_.size() > fromServer) {
        if (VQAppsGrid::hasSharedAppsGrid()) {
            VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
            if (grid->gridRequestsCounterPerSession() <= 3) {
                grid->setForceGridRefreshFlag(true);
                grid->updateGridItemsIfNeeded();
            }
        }
        saveInstalledApps();
    } else if (fromServer > before) {
        saveInstalledApps();
    }
}

void VQAppsGridInstalls::updateInstalledAppsFromDeviceGrid() {
    if (!VQAppsGrid::hasSharedAppsGrid()) return;
    updateInstalledAppsFromDeviceAndWithGridApps(VQAppsGrid::sharedAppsGrid()->getGridItems());
}

VQAppsGridInstalls* AppsGridOffers::sharedOffers() {
    VQCallLog::record("AppsGridOffers.sharedOffers");
    if (!hasSharedInstalls()) setSharedInstalls(std::make_unique<AppsGridOffers>());
    return sharedInstalls();
}
