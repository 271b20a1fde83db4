/*
 * Builds grid items and groups from the server's dictionaries and acts on them by opening the app,
 * its store page or a gift page. initWithDictionary reads each "appGroupItems" entry into an item.
 * It records, for each appClassId, whether a free or a paid member is installed or is this app. It
 * then hides items by VQAppsGridAppClass's rule and moves this app's class to the front before a
 * stable sort by position. Loosely typed server values go through the helpers below, which fall
 * back to empty or zero.
 */
#include "Classes/Grid/VQAppsGridItem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQGridDisplay.h"
#include "Classes/Utils/VQTextUtils.h"
#include "platform/Application.h"

namespace {

std::optional<std::string> stringValue(const plat::Dict& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.isString()) return std::nullopt;
    return it->second.asString();
}

// A number, or a string that starts with one (the server sends either).
double numberValue(const plat::Dict& d, const char* key) {
    // For example, "2.99 USD" gives 2.99. A missing key, a non-numeric string or an infinite or
    // NaN result gives 0.
    auto it = d.find(key);
    if (it == d.end()) return 0;
    const plat::Value& v = it->second;
    if (v.isNumber()) return v.asReal();
    if (v.isString()) {
        const std::string s = v.asString();
        char* end = nullptr;
        const double x = std::strtod(s.c_str(), &end);
        if (end != s.c_str() && std::isfinite(x)) return x;
    }
    return 0;
}

std::int32_t int32Value(const plat::Dict& d, const char* key) {
    const double x = numberValue(d, key);
    // Clamped before the cast, so a position such as 1e12 becomes 2147483647 instead of an
    // out-of-range conversion.
    return static_cast<std::int32_t>(std::clamp(x, -2147483648.0, 2147483647.0));
}

// Only the string "1" counts; a numeric 1 gives false.
bool isOne(const plat::Dict& d, const char* key) {
    auto s = stringValue(d, key);
    return s && *s == "1";
}

}  // namespace

VQAppsGridItem::VQAppsGridItem(const std::string& id) : appId(id), appDeviceURL(id + "://") {}

std::string VQAppsGridItem::getAppURLScheme() {
    return VQUtils::appURLScheme();
}

std::string VQAppsGridItem::getBundleID() {
    return VQUtils::appBundleID();
}

std::string VQAppsGridItem::getAppVersion() {
    return VQUtils::appVersion();
}

bool VQAppsGridItem::isThisAppItem() const {
    return appDeviceURL == getAppURLScheme() + "://";
}

bool VQAppsGridItem::isAppInstalled() const {
    return plat::Application::shared().canOpenURL(appDeviceURL);
}

bool VQAppsGridItem::isFreeApp() const {
    // Prices within 0.00001 of zero count as free, so a negative price counts as paid here.
    return std::fabs(price) < 0.00001f;
}

std::string VQAppsGridItem::getLongAppTitle() const {
    return description.empty() ? title : description;
}

bool VQAppsGridItem::openAppDeviceUrl() const {
    if (appDeviceURL.empty()) return false;
    return VQHttpProxyHelper::openUrl(appDeviceURL);
}

bool VQAppsGridItem::openAppStoreUrl() const {
    // Server addresses are opened only as web links (never a mailto: with an attachment ...).
    if (!appStoreURL || !VQTextUtils::isWebLink(*appStoreURL)) return false;
    return VQHttpProxyHelper::openUrl(*appStoreURL);
}

bool VQAppsGridItem::openAppStoreGiftUrl(const std::optional<std::string>& giftUrl) const {
    if (!giftUrl || !appStoreURL) return false;
    // Only the search for "id=" ignores case. The id itself is cut from the original text, up to
    // the next '&'. For example, a store link ending in "?ID=123&mt=8" gives "123", which replaces
    // the first "%@" in the gift template.
    std::string lower = *appStoreURL;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("id=");
    if (at == std::string::npos) return false;
    std::string id = appStoreURL->substr(at + 3);
    if (auto amp = id.find('&'); amp != std::string::npos) id.resize(amp);
    std::string url = *giftUrl;
    const auto slot = url.find("%@");
    if (slot == std::string::npos) return false;
    url.replace(slot, 2, id);
    if (!VQTextUtils::isWebLink(url)) return false;
    return VQHttpProxyHelper::openUrl(url);
}

void VQAppsGridItem::setIconURL(const std::string& url) {
    iconURL = VQGridDisplay::retinaImageUrl(url, true);
}

void VQAppsGridItem::setIconImage(plat::ImagePtr image) {
    // On a retina screen, a scale-1 image wider or taller than 100 pixels is marked as scale 2,
    // which halves its size in points. Smaller icons keep scale 1.
    if (image && VQUtils::isRetinaDisplay() && image->scale() == 1.0 &&
        (image->pixelWidth() > 100 || image->pixelHeight() > 100))
        image = image->withScale(2.0);
    iconImage = std::move(image);
}

void VQAppsGridItem::setGiftIconEnabled(bool enabled) {
    // A negative price never gets the gift icon.
    giftIconEnabled = enabled && price >= 0;
}

bool VQAppsGridAppClass::shouldShowAppInGrid(const VQAppsGridItem& item) const {
    // A free item is hidden once a paid member of its class is installed. In this app's class a
    // paid item shows when any member is installed; elsewhere it shows only when a paid member is.
    if (item.isFreeApp()) return !paidAppInstalled;
    if (thisAppClass) return freeAppInstalled || paidAppInstalled;
    return paidAppInstalled;
}

std::shared_ptr<VQAppsGridGroup> VQAppsGridGroup::initWithDictionary(const plat::Dict& dict,
                                                                     const std::string& thisApp) {
    auto group = std::make_shared<VQAppsGridGroup>();
    group->groupId = stringValue(dict, "id").value_or("");
    group->title = stringValue(dict, "title").value_or("");
    group->color = stringValue(dict, "color").value_or("");

    std::map<std::string, VQAppsGridAppClass> classes;
    std::map<const VQAppsGridItem*, std::string> classOf;
    for (const auto& element :
         VQJSONArrayExt::getArrayFromJSONDict(dict, "appGroupItems").value_or(plat::Array{})) {
        if (!element.isDict()) continue;
        const plat::Dict& d = element.asDict();
        auto friendId = stringValue(d, "friendId");
        if (!friendId || friendId->empty()) continue;
        auto item = VQAppsGridItem::initWithAppId(*friendId);
        item->positionInGrid = int32Value(d, "position");
        item->title = stringValue(d, "title").value_or("");
        item->description = stringValue(d, "description").value_or("");
        item->appStoreURL = stringValue(d, "storeUrl");
        item->setIconURL(stringValue(d, "iconUrl").value_or(""));
        item->appGridButtonUrl = stringValue(d, "gridButtonUrl");
        item->price = static_cast<float>(numberValue(d, "price"));
        item->wasAppInstalledOnDevice = isOne(d, "ia");
        item->isAppHidden = isOne(d, "hidden");
        item->appClassId = stringValue(d, "appClassId");
        // This application's own entry goes to -100 so it sorts first. The gift call comes after
        // the price is read, because it checks the price.
        if (*friendId == thisApp) {
            item->positionInGrid = -100;
            item->setGiftIconEnabled(true);
        }
        if (item->appClassId) {
            VQAppsGridAppClass& cls = classes[*item->appClassId];
            // This app's own item counts as installed even if the platform cannot open its scheme.
            const bool installed = item->isAppInstalled() || item->isThisAppItem();
            if (item->isFreeApp())
                cls.freeAppInstalled = cls.freeAppInstalled || installed;
            else
                cls.paidAppInstalled = cls.paidAppInstalled || installed;
            if (item->isThisAppItem()) cls.thisAppClass = true;
            classOf[item.get()] = *item->appClassId;
        }
        group->appsGridItems.push_back(std::move(item));
    }
    // This second pass runs only after every class is complete. Items the server already hid and
    // items without a class are left as they are.
    for (auto& item : group->appsGridItems) {
        auto c = classOf.find(item.get());
        if (item->isAppHidden || c == classOf.end()) continue;
        const VQAppsGridAppClass& cls = classes[c->second];
        item->isAppHidden = !cls.shouldShowAppInGrid(*item);
        // Other members of this app's class move to -99, just after this app's -100, unless the
        // server already placed them lower.
        if (cls.thisAppClass && item->positionInGrid >= -99) item->positionInGrid = -99;
    }
    // A stable sort keeps the server's order among items with equal positions.
    std::stable_sort(group->appsGridItems.begin(), group->appsGridItems.end(),
                     [](const VQAppsGridItemPtr& a, const VQAppsGridItemPtr& b) {
                         return VQAppsGridItem::comparePositions(*a, *b);
                     });
    return group;
}

std::shared_ptr<VQAppsGridGroup> VQAppsGridGroup::pageWithItems(
    std::vector<VQAppsGridItemPtr> items) const {
    auto page = std::make_shared<VQAppsGridGroup>();
    page->groupId = groupId;
    page->title = title;
    page->color = color;
    page->appsGridItems = std::move(items);
    return page;
}
