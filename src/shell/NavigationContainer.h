#pragma once
// A navigation container with a root screen. The app never pushes a second screen; the
// container only frames the root screen's view and carries the bar settings.
#include <memory>

#include "shell/MainScreen.h"

class NavigationContainer : public Screen {
  public:
    // Takes the root screen's view into the container's own view (screen-sized).
    explicit NavigationContainer(MainScreen& root);

    plat::View& view() override { return *view_; }
    // Hands the container's view to the window.
    std::unique_ptr<plat::View> takeView() { return std::move(viewOwner_); }

    Screen* rootViewController() const { return root_; }
    Screen* topViewController() const { return root_; }

    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool h) { navigationBarHidden_ = h; }
    // 0 default, 1 black, 2 translucent black.
    int barStyle() const { return barStyle_; }
    void setBarStyle(int s) { barStyle_ = s; }
    const void* delegate() const { return nullptr; }

  private:
    MainScreen* root_;
    std::unique_ptr<plat::View> viewOwner_;
    plat::View* view_;
    bool navigationBarHidden_ = false;
    int barStyle_ = 0;
};
