/*
 * Keeps the set of installed application ids, read from the "ias" array of the property list at
 * dataFilePath() and written back as XML. The constructor loads the file and then adds this
 * application's own URL scheme, so the set always holds it. One shared instance lives in a
 * function-local slot. sharedInstalls creates a plain object on first use.
 * AppsGridOffers::sharedOffers puts in its subclass only while the slot is still empty.
 */
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/Utils/VQCallLog.h"
#include "platform/PropertyList.h"

// Which of the maker's applications are installed ("GridApps.json").

namespace {

std::unique_ptr<VQAppsGridInstalls>& installsSlot() {
    static std::unique_ptr<VQAppsGridInstalls> shared;
    return shared;
}

}  // namespace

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
    // Entries that are not strings, or are empty strings, are skipped. Ids that appear twice
    // collapse into one, since the set keeps each id once.
    for (const auto& id : ias.asArray())
        if (id.isString() && !id.asString().empty()) installedApps_.insert(id.asString());
}

bool VQAppsGridInstalls::saveInstalledApps() const {
    plat::Array ids;
    for (const auto& id : installedApps_) ids.emplace_back(id);
    return plat::writePropertyList(dataFilePath(), plat::Value(plat::Dict{{"ias", ids}}),
                                   plat::PlistFormat::Xml);
}

bool VQAppsGridInstalls::updateInstalledAppsFromDeviceAndWithGridApps(
    const std::vector<VQAppsGridItemPtr>& items) {
    // Counting the set after each pass tells the two sources apart. For example, the set holds 3
    // before, the server's "ia" flags make it 4, and the device adds none. The file is then saved,
    // but the result is false because the device added nothing new.
    const std::size_t before = installedApps_.size();
    for (const auto& item : items)
        if (item->wasAppInstalledOnDevice) installedApps_.insert(item->appId);
    const std::size_t fromServer = installedApps_.size();
    for (const auto& item : items)
        if (item->isAppInstalled()) installedApps_.insert(item->appId);
    if (installedApps_.size() > fromServer || fromServer > before) saveInstalledApps();
    return installedApps_.size() > fromServer;
}

VQAppsGridInstalls* AppsGridOffers::sharedOffers() {
    VQCallLog::record("AppsGridOffers.sharedOffers");
    // If a plain VQAppsGridInstalls was already created, that object stays and is returned, not an
    // AppsGridOffers.
    if (!hasSharedInstalls()) setSharedInstalls(std::make_unique<AppsGridOffers>());
    return sharedInstalls();
}
