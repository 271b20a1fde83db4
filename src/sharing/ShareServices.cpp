/*
 * Holds the process-wide ShareServices and the default answers. shared() creates the defaults on
 * first use unless install() has put another object in place, and install(nullptr) makes the next
 * shared() call create fresh defaults. A reference obtained from shared() ends with the object
 * when install() replaces it.
 */
#include "sharing/ShareServices.h"

#include "Classes/Grid/VQAppsGrid.h"
#include "VQAnalitics/VQAnalitics.h"
#include "platform/Reachability.h"
#include "sharing/SharingSessionData.h"

namespace {
std::unique_ptr<ShareServices>& installed() {
    static std::unique_ptr<ShareServices> s;
    return s;
}
}  // namespace

ShareServices& ShareServices::shared() {
    auto& s = installed();
    if (!s) s = std::make_unique<ShareServices>();
    return *s;
}

void ShareServices::install(std::unique_ptr<ShareServices> services) {
    installed() = std::move(services);
}

SharingSessionData& ShareServices::sharingSession() {
    // The default keeps a session of its own, created on first request.
    if (!ownSession_) ownSession_ = std::make_unique<SharingSessionData>();
    return *ownSession_;
}

bool ShareServices::hasInternetReachability() const {
    return plat::NetworkMonitor::shared().isReachable();
}

std::optional<std::string> ShareServices::promoHTML() const {
    if (!VQAppsGrid::hasSharedAppsGrid()) return std::nullopt;
    return VQAppsGrid::sharedAppsGrid()->promoHTML();
}

std::string ShareServices::fbLikeLink() const {
    if (!VQAppsGrid::hasSharedAppsGrid()) return {};
    return VQAppsGrid::sharedAppsGrid()->fbLikeLink();
}

void ShareServices::logEvent(const std::string& name,
                             const std::map<std::string, std::string>& args) {
    // Events without arguments use the name-only call.
    if (args.empty())
        VQAnalitics::event(name);
    else
        VQAnalitics::event(name, args);
}
