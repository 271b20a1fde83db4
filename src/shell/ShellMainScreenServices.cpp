/*
 * Answers the main screen's questions from the app delegate and the shared promotion grid, and
 * presents the grid, about, newsletter and gallery screens over it. It keeps non-owning pointers
 * to the presented grid and about pages so it can check what is on top and close them; the
 * presenter owns the pages. One Adaptors object is the delegate for all three promotion screens.
 * When a promotion screen reports that it closed, Adaptors passes the close on to the screen
 * recorded at opening and then forgets that screen; for the grid and about closes it also clears
 * the matching page pointer. GalleryCloser does the same for the gallery.
 */
#include "shell/ShellMainScreenServices.h"

#include "Classes/AboutView/VelquinAboutViewController.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/Grid/page/VQAppsGridViewController.h"
#include "Classes/Newsletter/NewsletterController.h"
#include "character/MimicorViewController.h"
#include "gallery/MediaPreviewViewController.h"
#include "platform/Device.h"
#include "platform/ViewController.h"
#include "platform/Window.h"
#include "shell/MimicorAppDelegate.h"

// The promotion screens tell the main screen when they close.
struct ShellMainScreenServices::Adaptors : VQAppsGridViewControllerDelegate,
                                           VelquinAboutViewControllerDelegate,
                                           NewsletterHost {
    // Holds the services by reference. The services own this object through adaptors_, so it
    // cannot outlive them.
    explicit Adaptors(ShellMainScreenServices& s) : services(s) {}
    void appGridDidClose() override {
        services.grid_ = nullptr;
        // notifyGridClose is false when closeAppsGridForNews closed the grid, and then the main
        // screen is not told.
        if (gridScreen && notifyGridClose) gridScreen->appGridDidClose();
        gridScreen = nullptr;
    }
    void closeVelquinAbout() override {
        auto& host = plat::ViewController::screenHost();
        // Dismisses only while the about page is still the one presented, and animates only on a
        // tablet, as showAbout did when it presented the page.
        if (services.about_ && host.presentedViewController() == services.about_)
            host.dismissViewController(plat::Device::isTablet());
        services.about_ = nullptr;
        if (aboutScreen) aboutScreen->closeVelquinAbout();
        aboutScreen = nullptr;
    }
    void didCloseNewsletterSubscription() override {
        if (newsletterScreen) newsletterScreen->didCloseNewsletterSubscription();
        newsletterScreen = nullptr;
    }
    ShellMainScreenServices& services;
    // These are the screens to tell about each close. Each is cleared after its single call, so a
    // repeated close reaches nobody.
    MimicorViewController* gridScreen = nullptr;
    bool notifyGridClose = true;
    MimicorViewController* aboutScreen = nullptr;
    MimicorViewController* newsletterScreen = nullptr;
};

// Tells the main screen that the gallery closed.
struct ShellMainScreenServices::GalleryCloser : MediaPreviewDelegate {
    MimicorViewController* screen = nullptr;
    void closeMediaView() override {
        if (screen) screen->closeMediaView();
        screen = nullptr;
    }
};

ShellMainScreenServices::ShellMainScreenServices(MimicorAppDelegate& delegate)
    : delegate_(delegate),
      adaptors_(std::make_unique<Adaptors>(*this)),
      galleryCloser_(std::make_unique<GalleryCloser>()) {}

ShellMainScreenServices::~ShellMainScreenServices() = default;

bool ShellMainScreenServices::isSingleSignOnStart() const {
    return delegate_.isSingleSignOnStart();
}

void ShellMainScreenServices::clearSingleSignOnStart() {
    delegate_.setIsSingleSignOnStart(false);
}

SharingSessionData& ShellShareServices::sharingSession() {
    return delegate_.sharingSessionData();
}

bool ShellShareServices::isSingleSignOnStart() const {
    return delegate_.isSingleSignOnStart();
}

void ShellMainScreenServices::allowPushRegistration() {
    delegate_.setCanRegisterForPush(true);
    delegate_.registerForPushIfEnabled();
}

// True only when the delegate's top controller is the main screen, that main screen holds this
// very character screen, and nothing is presented over the host.
bool ShellMainScreenServices::isMainScreenOnTop(const MimicorViewController& screen) const {
    MainScreen* main = delegate_.viewController();
    return main && delegate_.topViewController() == main &&
           main->characterController() == &screen &&
           !plat::ViewController::screenHost().presentedViewController();
}

// Something counts as shown when the delegate's top controller is not the main screen, or when
// anything is presented on the host. With no main screen, only the second test counts.
bool ShellMainScreenServices::isModalScreenShown() const {
    MainScreen* main = delegate_.viewController();
    return (main && delegate_.topViewController() != main) ||
           plat::ViewController::screenHost().presentedViewController();
}

plat::ImagePtr ShellMainScreenServices::gridItemButtonImage() const {
    // Returns null until the shared grid exists.
    if (!VQAppsGrid::hasSharedAppsGrid()) return nullptr;
    return VQAppsGrid::sharedAppsGrid()->getGridItemButtonImage();
}

bool ShellMainScreenServices::gridHasItemsToDisplay() const {
    // A grid with a single item does not count as having something to show.
    return VQAppsGrid::hasSharedAppsGrid() &&
           VQAppsGrid::sharedAppsGrid()->getGridItems().size() > 1;
}

std::string ShellMainScreenServices::aboutFBLink() const {
    return VQAppsGrid::hasSharedAppsGrid() ? VQAppsGrid::sharedAppsGrid()->aboutFBLink() : "0";
}

std::string ShellMainScreenServices::aboutTWLink() const {
    return VQAppsGrid::hasSharedAppsGrid() ? VQAppsGrid::sharedAppsGrid()->aboutTWLink() : "0";
}

void ShellMainScreenServices::showAppsGrid(MimicorViewController& screen) {
    auto& host = plat::ViewController::screenHost();
    // On a phone the grid lies over a picture of the screen it came from.
    plat::ImagePtr parent;
    // The snapshot is taken before presenting, so it pictures the screen the grid opens from.
    if (!plat::Device::isTablet() && plat::Window::main())
        parent = plat::Window::main()->rootView().renderToImage();
    auto grid = std::make_unique<VQAppsGridViewController>(parent);
    grid->setDelegate(adaptors_.get());
    adaptors_->gridScreen = &screen;
    // Set again on every open, because closeAppsGridForNews may have turned it off.
    adaptors_->notifyGridClose = true;
    grid_ = host.presentViewController(std::move(grid), true);
}

bool ShellMainScreenServices::isAppsGridOnTop() const {
    return grid_ && plat::ViewController::screenHost().presentedViewController() == grid_ &&
           !grid_->presentedViewController();
}

bool ShellMainScreenServices::closeAppsGridForNews() {
    // With no grid on top there is nothing to close, so the news may go ahead.
    if (!isAppsGridOnTop()) return true;
    auto* grid = static_cast<VQAppsGridViewController*>(grid_);
    // A grid that has not finished appearing is left alone, and false reports that it is still in
    // the way.
    if (!grid->didAppear()) return false;
    adaptors_->notifyGridClose = false;  // the news takes over the paused screen
    grid->closeGridViewAnimated(false);
    grid_ = nullptr;
    return true;
}

bool ShellMainScreenServices::showAbout(MimicorViewController& screen) {
    auto about = std::make_unique<VelquinAboutViewController>();
    about->setDelegate(adaptors_.get());
    adaptors_->aboutScreen = &screen;
    // A tablet flips the form sheet in; a phone lays the page straight over the screen.
    about_ = plat::ViewController::screenHost().presentViewController(std::move(about),
                                                                      plat::Device::isTablet());
    return true;
}

bool ShellMainScreenServices::userHasSubscribedToNewsletter(MimicorViewController& screen) {
    // The screen is recorded before asking, because the check may open the invitation, which
    // reports its close through the adaptors. When the user has already subscribed nothing will
    // close, so the record is dropped.
    adaptors_->newsletterScreen = &screen;
    const bool subscribed =
        NewsletterController::sharedNewsletter().checkIfUserHasSubscribedToNewsletter(
            adaptors_.get());
    if (subscribed) adaptors_->newsletterScreen = nullptr;
    return subscribed;
}

bool ShellMainScreenServices::didShowNewsletterAlert() const {
    return NewsletterController::sharedNewsletter().didShowNewsletterAlert();
}

bool ShellMainScreenServices::isMediaListReady() const {
    return MediaList::sharedMediaList().isDataReady();
}

bool ShellMainScreenServices::showMedia(MimicorViewController& screen) {
    // No pointer to the gallery is kept; only the closer knows which screen to resume.
    galleryCloser_->screen = &screen;
    plat::ViewController::screenHost().presentViewController(
        std::make_unique<MediaPreviewViewController>(galleryCloser_.get()), true);
    return true;
}
