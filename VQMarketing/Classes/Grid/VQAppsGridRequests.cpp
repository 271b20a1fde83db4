/*
 * Drives the grid's HTTP refresh. startUpGridLoadSequence prunes the picture cache and asks for
 * the grid if it is due; with no request pending, it loads the saved file and posts
 * kVQGridHasBeenLoadedNotification at once. updateGridItems builds a POST with device, usage and
 * installed-app parameters, tags the session's first request "1st_req" and sets
 * gridUpdateInProgress_. The callback parses the answer. When an initial request fails, it toggles
 * the proxy fallback and retries once as "2nd_req". It drops answers older than the newest
 * success; on success it stores the JSON, fetches pictures and reports usage. It posts the
 * notification unless it retries or drops the answer.
 */
#include <cmath>

#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/Grid/VQAppsGridContext.h"
#include "Classes/News/VQNews.h"
#include "Classes/Utils/VQCallLog.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

// The grid's requests: the load sequence at launch, the refresh rules, the grid request and its
// answer (with the switch to the alternate host).

namespace {

constexpr const char* kFirstRequest = "1st_req";
constexpr const char* kSecondRequest = "2nd_req";
// The minimum spacing, in seconds, between the throttled checks of updateGridItemsIfNeeded,
// measured from lastDateCheck_.
constexpr double kMinSecondsBetweenChecks = 50;

// The device has an application the server did not know of: early in a session the grid is
// asked for again (the server then counts it as installed).
void refreshForAppsNewOnDevice() {
    if (!VQAppsGrid::hasSharedAppsGrid()) return;
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    // Once more than three grid requests have gone out this session, no extra refresh is forced.
    if (grid->gridRequestsCounterPerSession() > 3) return;
    grid->setForceGridRefreshFlag(true);
    // The force flag makes the next check skip both the spacing and the age test.
    grid->updateGridItemsIfNeeded();
}

void postGridLoaded() {
    plat::NotificationCenter::defaultCenter().post(kVQGridHasBeenLoadedNotification);
}

}  // namespace

VQAsyncHttpRequest::Callback VQAppsGrid::weakCallback(
    void (VQAppsGrid::*method)(VQAsyncHttpRequest&)) {
    // The lambda holds alive_ only weakly, so a pending request neither keeps the grid alive nor
    // calls into one that is gone.
    std::weak_ptr<VQAppsGrid*> weak = alive_;
    return [weak, method](VQAsyncHttpRequest& r) {
        if (auto self = weak.lock()) ((*self)->*method)(r);
    };
}

void VQAppsGrid::startUpGridLoadSequence() {
    VQCallLog::record("VQAppsGrid.startUpGridLoadSequence");
    pruneImageCache();
    updateGridItemsIfNeeded();
    if (gridUpdateInProgress_) return;  // its answer posts the notification
    // With no request pending, the saved data file fills the groups if none are in memory yet, and
    // the notification goes out right away.
    if (!appsGridGroups_) updateAppsGridFromFile();
    postGridLoaded();
}

void VQAppsGrid::updateGridItemsIfNeeded() {
    const double now = vqgrid::clockNow();
    const auto date = VQFileLib::getFileModificationDate(dataFilePath());
    // Due when there is no data file or its age is beyond appsGridRefreshInterval_. Because of
    // fabs, a date that far in the future also counts. With an interval of 3600 s, a file written
    // 4000 s ago is due.
    const bool due = !date || std::fabs(now - *date) > appsGridRefreshInterval_;
    // The force flag is consumed before the throttle, so a forced refresh sends even 10 s after
    // the last check.
    if (forceGridRefreshFlag_) {
        forceGridRefreshFlag_ = false;
        updateGridItems(std::nullopt);
        return;
    }
    // Too soon after the last request, or not due: nothing is sent, and only the primary address's
    // reachability is checked. For example, a due file with the last check 30 s ago is skipped.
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
    // The country code is added only when an override is set.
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
    // Both counters rise before tagging. The first call of a session therefore sees 1 and becomes
    // "1st_req", unless the caller passed its own tag.
    ++gridRequestsCounter_;
    ++gridRequestsCounterPerSession_;
    std::optional<std::string> tag = requestTag;
    if (!tag && gridRequestsCounterPerSession_ == 1) tag = kFirstRequest;
    // Only the two initial requests carry newsTs, and in debug mode it is sent as 0.
    const bool includeNews = tag == kFirstRequest || tag == kSecondRequest;

    auto params = genericUrlParameters();
    params.emplace_back("appname", VQAppsGridItem::getAppURLScheme());
    params.emplace_back("ut", std::to_string(usageTimeToReport()));
    params.emplace_back("last_update", getGridLastTimeUpdatedStr());
    params.emplace_back("vsg", videoSharingGalleryEnabled_ ? "true" : "false");
    if (includeNews) {
        const long long ts =
            vqgrid::debugMode() ? 0 : static_cast<long long>(VQNews::getNewsTimestamp());
        params.emplace_back("newsTs", std::to_string(ts));
    }
    const std::string url = appsGridBaseURL_ + "?" + VQURLUtils::createQueryStringFromPairs(params);
    // Set when the request is built, so the 50 s spacing runs from the last send attempt, whatever
    // its result.
    lastDateCheck_ = vqgrid::clockNow();

    auto request = VQAsyncHttpRequest::initWithStringURL(url);
    request->setCallback(weakCallback(&VQAppsGrid::updateGridItemsCallback));
    request->setBase64Auth(std::nullopt);
    request->setTimeoutInterval(30);
    request->setAcceptEncodingGZip(true);
    request->setRequestIdStr(tag);
    // Ids rise with gridRequestsCounter_. The callback compares them to tell a stale answer from a
    // newer one.
    request->setRequestId(gridRequestsCounter_);
    request->setHttpMethod("POST");

    // The ids came from the server: each is percent-encoded, the commas separate them.
    std::string ids;
    for (const auto& id : VQAppsGridInstalls::sharedInstalls()->getInstalledAppsArray()) {
        if (!ids.empty()) ids += ',';
        ids += VQURLUtils::URL_UTF8EncodedString(id);
    }
    // Set before sending so that startUpGridLoadSequence sees a pending request. If sending fails
    // at once, it is cleared again and the usage report counts as failed.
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
    // A failed initial request flips the proxy fallback: off if it was on, otherwise on, with the
    // primary ping time recorded. A failed "1st_req" then retries once as "2nd_req" under the new
    // setting. A failed "2nd_req" goes on to the failure path below.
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
    // Only successes raise the mark. If answer 5 succeeded and answer 4 arrives later, 4 is
    // dropped. A failed answer 6 still goes through and is handled as a failure.
    if (ok && request.requestId() > gridRequestsMaxIdCompleted_)
        gridRequestsMaxIdCompleted_ = request.requestId();
    if (request.requestId() < gridRequestsMaxIdCompleted_) return;  // a newer answer is applied

    gridUpdateInProgress_ = false;  // a request sent from here on sets it again
    // Checked before the write below, so the success and failure handlers know whether any grid
    // data existed before this answer.
    const bool noCacheBefore = !plat::fileExists(dataFilePath());
    if (ok) {
        plat::writeFileAtomically(dataFilePath(), *request.receivedData());
        updateAppsGridWithJSONDict(dict, false);
        // The loops below run over a copy of allGridItems_, taken after the new JSON is applied.
        const auto items = allGridItems_;
        // Cached icons return at once and are not used here, while missing ones start downloads.
        // The false flag makes iconLoadCallback ignore them.
        for (const auto& item : items)
            getGridImage(item->iconURL,
                         [weak = std::weak_ptr<VQAppsGrid*>(alive_)](VQAsyncHttpRequest& r) {
                             if (auto self = weak.lock()) (*self)->iconLoadCallback(r, false);
                         });
        getGridItemButtonImage(items);
        reportUsageTimeSucceeded();
        // When the installs update reports true, refreshForAppsNewOnDevice may send one more
        // request, within its session limit.
        if (VQAppsGridInstalls::sharedInstalls()->updateInstalledAppsFromDeviceAndWithGridApps(
                items))
            refreshForAppsNewOnDevice();
        updateGridItemsCallbackSuccess(noCacheBefore);
        VQHttpProxyHelper::checkIfPrimaryAddressReachable();
    } else {
        reportUsageTimeFailed();
        updateGridItemsCallbackFailed(noCacheBefore);
    }
    postGridLoaded();
}

// ---------------------------------------------------------------------------------------------
// Installed applications, as the grid's requests report them

void VQAppsGridInstalls::updateInstalledAppsFromDeviceGrid() {
    // Before a shared grid exists this does nothing. Otherwise it checks the device's installs
    // against the current grid items; a true result leads to the session-limited forced refresh.
    if (!VQAppsGrid::hasSharedAppsGrid()) return;
    if (updateInstalledAppsFromDeviceAndWithGridApps(VQAppsGrid::sharedAppsGrid()->getGridItems()))
        refreshForAppsNewOnDevice();
}
