#include <memory>

#include "platform/Device.h"
#include "shell/MainScreen.h"

namespace {

// Stands in for the character's screen until it is wired in here: a screen-sized view.
class PlaceholderMainScreen : public MainScreen {
  public:
    PlaceholderMainScreen()
        : owner_(
              std::make_unique<plat::View>(plat::Rect{{0, 0}, plat::Device::current().screenSize})),
          view_(owner_.get()) {
        view_->setBackgroundColor(plat::Color{0.1, 0.2, 0.45, 1});
    }
    plat::View& view() override { return *view_; }
    std::unique_ptr<plat::View> takeView() override { return std::move(owner_); }
    void setDidStartViaOpenURL(bool) override {}
    void VelquinNewsNewSplashScreenReady() override {}

  private:
    std::unique_ptr<plat::View> owner_;
    plat::View* view_;
};

}  // namespace

std::unique_ptr<MainScreen> makeMainScreen(const std::string&) {
    return std::make_unique<PlaceholderMainScreen>();
}
