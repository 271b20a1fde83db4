#include "shell/ShellMainScreenServices.h"

#include "Classes/Grid/VQAppsGrid.h"
#include "shell/MimicorAppDelegate.h"

bool ShellMainScreenServices::isSingleSignOnStart() const {
    return delegate_.isSingleSignOnStart();
}

void ShellMainScreenServices::allowPushRegistration() {
    delegate_.setCanRegisterForPush(true);
    delegate_.registerForPushIfEnabled();
}

bool ShellMainScreenServices::isMainScreenOnTop(const MimicorViewController& screen) const {
    MainScreen* main = delegate_.viewController();
    return main && delegate_.topViewController() == main && main->characterController() == &screen;
}

bool ShellMainScreenServices::isModalScreenShown() const {
    MainScreen* main = delegate_.viewController();
    return main && delegate_.topViewController() != main;
}

plat::ImagePtr ShellMainScreenServices::gridItemButtonImage() const {
    if (!VQAppsGrid::hasSharedAppsGrid()) return nullptr;
    return VQAppsGrid::sharedAppsGrid()->getGridItemButtonImage();
}

bool ShellMainScreenServices::gridHasItemsToDisplay() const {
    return VQAppsGrid::hasSharedAppsGrid() &&
           VQAppsGrid::sharedAppsGrid()->getGridItems().size() > 1;
}
