#pragma once
// The application's answers to the main screen: the delegate's flags and push registration,
// which screen is on top. Installed by the process entry once the delegate exists.
#include "character/MainScreenServices.h"

class MimicorAppDelegate;

class ShellMainScreenServices : public MainScreenServices {
  public:
    explicit ShellMainScreenServices(MimicorAppDelegate& delegate) : delegate_(delegate) {}

    bool isSingleSignOnStart() const override;
    // The intro is over: push registration is allowed from now on and asked for at once.
    void allowPushRegistration() override;
    bool isMainScreenOnTop(const MimicorViewController& screen) const override;
    bool isModalScreenShown() const override;
    // The grid button's picture from the promotion grid (none until it has arrived), and
    // whether the grid has something to show (more than one application).
    plat::ImagePtr gridItemButtonImage() const override;
    bool gridHasItemsToDisplay() const override;

  private:
    MimicorAppDelegate& delegate_;
};
