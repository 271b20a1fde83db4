#pragma once
// The application's answers to the main screen: the delegate's flags and push registration,
// which screen is on top. Installed by the process entry once the delegate exists.
#include <memory>

#include "character/MainScreenServices.h"
#include "sharing/ShareServices.h"

class MimicorAppDelegate;
namespace plat {
class ViewController;
}

class ShellMainScreenServices : public MainScreenServices {
  public:
    explicit ShellMainScreenServices(MimicorAppDelegate& delegate);

    bool isSingleSignOnStart() const override;
    void clearSingleSignOnStart() override;
    // The intro is over: push registration is allowed from now on and asked for at once.
    void allowPushRegistration() override;
    bool isMainScreenOnTop(const MimicorViewController& screen) const override;
    bool isModalScreenShown() const override;
    // The grid button's picture from the promotion grid (none until it has arrived), and
    // whether the grid has something to show (more than one application).
    plat::ImagePtr gridItemButtonImage() const override;
    bool gridHasItemsToDisplay() const override;
    // The about links of the promotion grid ("0" when absent): the about button shows their
    // icons in turn.
    std::string aboutFBLink() const override;
    std::string aboutTWLink() const override;

    // The promotion screens: the app grid, the about screen and the newsletter invitation,
    // presented over the main screen, which they resume when they close.
    void showAppsGrid(MimicorViewController& screen) override;
    bool isAppsGridOnTop() const override;
    bool closeAppsGridForNews() override;
    bool showAbout(MimicorViewController& screen) override;
    bool userHasSubscribedToNewsletter(MimicorViewController& screen) override;
    bool didShowNewsletterAlert() const override;
    // The video gallery: offered once the promotion server's lists have videos; opened over
    // the main screen, which resumes when it closes.
    bool isMediaListReady() const override;
    bool showMedia(MimicorViewController& screen) override;

    ~ShellMainScreenServices() override;

  private:
    struct Adaptors;
    MimicorAppDelegate& delegate_;
    std::unique_ptr<Adaptors> adaptors_;
    plat::ViewController* grid_ = nullptr;   // owned by its presenter while shown
    plat::ViewController* about_ = nullptr;  // likewise
    struct GalleryCloser;
    std::unique_ptr<GalleryCloser> galleryCloser_;
};

// The application's answers to the share screens: the delegate's sharing session and flags.
class ShellShareServices : public ShareServices {
  public:
    explicit ShellShareServices(MimicorAppDelegate& delegate) : delegate_(delegate) {}
    SharingSessionData& sharingSession() override;
    bool isSingleSignOnStart() const override;

  private:
    MimicorAppDelegate& delegate_;
};
