// The main screen and the promotion library, reached through MainScreenServices: the news splash
// when it is ready, its closing, and the grid's arrival.
#include "character/MainScreenServices.h"
#include "character/MimicorViewController.h"
#include "recording/AnimRecording.h"

// ---------------------------------------------------------------------------------------------
// News

void MimicorViewController::VelquinNewsNewSplashScreenReady() {
    if (AnimRecording::sharedRecording().isRecording()) return;
    if (animIntro_ && currAnimation_ == animIntro_.get() && !animIntro_->animationPaused()) return;
    auto& services = MainScreenServices::shared();
    const bool gridOnTop = gridShown_ && services.isAppsGridOnTop();
    if (!services.isMainScreenOnTop(*this) && !gridOnTop) return;
    if (!services.hasPendingNewsToShow()) return;
    cancelPendingGridAnimation();
    if (gridOnTop) {
        // The grid makes way for the news; while it is still appearing, ask again shortly.
        if (!services.closeAppsGridForNews()) {
            performAfterDelay(
                "VelquinNewsNewSplashScreenReady", 0.5,
                [this] { VelquinNewsNewSplashScreenReady(); }, true);
            return;
        }
        gridShown_ = false;
    }
    if (!animationsPaused_) pauseAnimations(false);
    services.showPendingNews(*this);
}

void MimicorViewController::VelquinNewsDidClose() {
    initViews();
    if (animationsPaused_) resumeAnimations();
}

void MimicorViewController::gridHasBeenLoaded() {
    showBtnMediaPreview(!basicControlsHidden_);
}
