/*
 * Wraps the YulemimicViewController character controller as the application's MainScreen. The
 * constructor creates the controller and calls initWithNibName at once. Every screen and
 * news-delegate call is passed straight through to the controller. loadViewIfNeeded makes sure
 * viewDidLoad runs only once. makeMainScreen ignores the nib name it is given.
 */
#include <memory>

#include "character/YulemimicViewController.h"
#include "shell/MainScreen.h"

namespace {

// The Santa character's controller as the application's main screen.
class CharacterMainScreen : public MainScreen {
  public:
    CharacterMainScreen() : controller_(std::make_unique<YulemimicViewController>()) {
        controller_->initWithNibName();
    }
    void loadViewIfNeeded() override {
        // The flag is set before viewDidLoad runs, so a second call, even one made from within
        // viewDidLoad, does nothing.
        if (loaded_) return;
        loaded_ = true;
        controller_->viewDidLoad();
    }
    plat::View& view() override { return controller_->view(); }
    std::unique_ptr<plat::View> takeView() override { return controller_->takeView(); }
    void setDidStartViaOpenURL(bool b) override { controller_->setDidStartViaOpenURL(b); }
    void gridHasBeenLoaded() override { controller_->gridHasBeenLoaded(); }
    void VelquinNewsNewSplashScreenReady() override {
        controller_->VelquinNewsNewSplashScreenReady();
    }
    void VelquinNewsDidClose() override { controller_->VelquinNewsDidClose(); }
    void didCloseNewsAlert() override { controller_->didCloseNewsAlert(); }
    MimicorViewController* characterController() override { return controller_.get(); }

  private:
    std::unique_ptr<YulemimicViewController> controller_;
    bool loaded_ = false;
};

}  // namespace

// The nib name is unused; the same screen type is built for every device class.
std::unique_ptr<MainScreen> makeMainScreen(const std::string& /*nibName*/) {
    // The controller picks its tablet or phone layout from the device class itself.
    return std::make_unique<CharacterMainScreen>();
}
