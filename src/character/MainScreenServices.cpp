/*
 * Holds the single services object for the process, created with the default behaviour on the
 * first call to shared(). install() replaces it, and a null argument puts a new default back. The
 * default news, usage-time and analytics calls pass straight through to the library singletons.
 */
#include "character/MainScreenServices.h"

#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/News/VQNews.h"
#include "VQAnalitics/VQAnalitics.h"
#include "platform/ViewController.h"

namespace {
std::unique_ptr<MainScreenServices>& instance() {
    static std::unique_ptr<MainScreenServices> services = std::make_unique<MainScreenServices>();
    return services;
}
}  // namespace

MainScreenServices& MainScreenServices::shared() {
    return *instance();
}

void MainScreenServices::install(std::unique_ptr<MainScreenServices> services) {
    instance() = services ? std::move(services) : std::make_unique<MainScreenServices>();
}

bool MainScreenServices::hasPendingNewsToShow() const {
    return VelquinNews::sharedNews()->hasPendingNewsToShow();
}

void MainScreenServices::showPendingNews(MimicorViewController& screen) {
    (void)screen;
    // The screen argument goes unused; the news is shown on the platform's screen host.
    VelquinNews::sharedNews()->showPendingNews(&plat::ViewController::screenHost());
}

bool MainScreenServices::hasInAppNewsAlertToShow() const {
    return VelquinNews::sharedNews()->checkIfInAppNewsAlertToShow();
}

void MainScreenServices::updateUsageTime(bool save) {
    ZedaVeveDizu::sharedZedaVeveDizu()->updateUsageTime(save);
}

void MainScreenServices::resetUsageTimeStartTime() {
    ZedaVeveDizu::sharedZedaVeveDizu()->resetUsageTimeStartTime();
}

void MainScreenServices::logEvent(const std::string& name,
                                  const std::map<std::string, std::string>& args) {
    // With no arguments, the event is logged through the overload that takes only a name.
    if (args.empty())
        VQAnalitics::event(name);
    else
        VQAnalitics::event(name, args);
}
