#include "Classes/News/VQNews.h"

#include "Classes/Utils/VQCallLog.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace {

std::unique_ptr<VQNews>& sharedSlot() {
    static std::unique_ptr<VQNews> shared;
    return shared;
}

double clockNow() {
    return plat::RunLoop::hasMain() ? plat::now() : 0;
}

}  // namespace

VQNews::VQNews() {
    resetNewsDisplayState();
}

VQNews::~VQNews() = default;

VQNews* VQNews::sharedNews() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<VQNews>();
    return slot.get();
}

bool VQNews::hasSharedNews() {
    return sharedSlot() != nullptr;
}

void VQNews::setSharedNews(std::unique_ptr<VQNews> news) {
    sharedSlot() = std::move(news);
}

double VQNews::getNewsTimestamp() {
    return 0;
}

void VQNews::invalidateLastCheckDate() {
    VQCallLog::record("VQNews.invalidateLastCheckDate");
}

void VQNews::checkForNewsIfNeeded(VQNewsDelegate* delegate) {
    VQCallLog::record("VQNews.checkForNewsIfNeeded");
    delegate_ = delegate;
    newsCheckStart_ = clockNow();
}

void VQNews::processNewsData(const plat::Dict&) {}

bool VQNews::hasPendingNewsToShow() {
    VQCallLog::record("VQNews.hasPendingNewsToShow");
    return false;
}

void VQNews::showPendingNews(plat::View* presentingView) {
    VQCallLog::record("VQNews.showPendingNews");
    if (!loadedNewsItem_) return;
    parentView_ = presentingView;
}

void VQNews::resetNewsDisplayState() {
    didShowNewsDialog_ = false;
    lastGridFileUpdated_ = 0;
}

bool VQNews::checkIfInAppNewsAlertToShow() {
    return false;
}

void VQNews::setWaitLongerAtStartup(bool w) {
    VQCallLog::record(std::string("VQNews.setWaitLongerAtStartup:") + (w ? "YES" : "NO"));
    waitLongerAtStartup_ = w;
}

VQNews* VelquinNews::sharedNews() {
    VQCallLog::record("VelquinNews.sharedNews");
    if (!hasSharedNews()) setSharedNews(std::make_unique<VelquinNews>());
    return VQNews::sharedNews();
}
