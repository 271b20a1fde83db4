#include "Classes/Grid/VQAppsGrid.h"

#include "Classes/Dependencies/VQFunNetwork.h"
#include "Classes/Utils/VQCallLog.h"
#include "platform/Clock.h"
#include "platform/Device.h"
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

double clockNow() {
    return plat::RunLoop::hasMain() ? plat::now() : 0;
}

constexpr const char* kAPNRegResp = "APNRegResp";

}  // namespace

VQAppsGrid::VQAppsGrid() : usageTimeStart_(clockNow()) {
    auto& defaults = plat::UserDefaults::standard();
    usageTimeCurrent_ = static_cast<double>(defaults.integerForKey("g_cut"));
    usageTimePrevious_ = static_cast<double>(defaults.integerForKey("g_put"));
}

VQAppsGrid::~VQAppsGrid() = default;

VQAppsGrid* VQAppsGrid::sharedAppsGrid() {
    auto& slot = gridSlot();
    if (!slot) slot = std::make_unique<VQAppsGrid>();
    return slot.get();
}

bool VQAppsGrid::hasSharedAppsGrid() {
    return gridSlot() != nullptr;
}

void VQAppsGrid::setSharedAppsGrid(std::unique_ptr<VQAppsGrid> grid) {
    gridSlot() = std::move(grid);
}

void VQAppsGrid::invalidateLastCheckDate() {
    VQCallLog::record("VQAppsGrid.invalidateLastCheckDate");
}

bool VQAppsGrid::isFirstPushNotificationRegistrationResponse() {
    auto& defaults = plat::UserDefaults::standard();
    if (defaults.boolForKey(kAPNRegResp)) return false;
    defaults.setBool(kAPNRegResp, true);
    defaults.synchronize();
    return true;
}

void VQAppsGrid::startUpGridLoadSequence() {
    // No server yet: nothing is requested, so nothing arrives and nothing is posted.
    VQCallLog::record("VQAppsGrid.startUpGridLoadSequence");
}

void VQAppsGrid::registerForPushWithProvider(const plat::Data&) {
    VQCallLog::record("VQAppsGrid.registerForPushWithProvider");
}

void VQAppsGrid::updateUsageTime(bool save) {
    const double t = clockNow();
    usageTimeCurrent_ += t - usageTimeStart_;
    usageTimeStart_ = t;
    if (save) {
        auto& defaults = plat::UserDefaults::standard();
        defaults.setInteger("g_cut", static_cast<std::int64_t>(usageTimeCurrent_));
        defaults.setInteger("g_put", static_cast<std::int64_t>(usageTimePrevious_));
        defaults.synchronize();
    }
}

void VQAppsGrid::resetUsageTimeStartTime() {
    usageTimeStart_ = clockNow();
}

VQAppsGrid* ZedaVeveDizu::sharedZedaVeveDizu() {
    VQCallLog::record("ZedaVeveDizu.sharedZedaVeveDizu");
    if (!hasSharedAppsGrid()) {
        auto grid = std::make_unique<ZedaVeveDizu>();
        const bool tablet = plat::Device::isTablet();
        grid->setAppsGridBaseURL(
            VQFunNetwork::serverBaseURL() +
            (tablet ? "/rest/Chattercrew/v2/iPad/" : "/rest/Chattercrew/v2/iPhone/"));
        grid->setAppsGridRefreshInterval(86400);
        grid->setPushTokenRefreshInterval(604800);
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

VQAppsGridInstalls* AppsGridOffers::sharedOffers() {
    VQCallLog::record("AppsGridOffers.sharedOffers");
    if (!hasSharedInstalls()) setSharedInstalls(std::make_unique<AppsGridOffers>());
    return sharedInstalls();
}
