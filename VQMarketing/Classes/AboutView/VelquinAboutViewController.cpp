/*
 * Builds the about screen each time its view loads: a tinted background picture, the maker's page
 * read from the bundle into a web view, a row of icons for whichever of Facebook, Twitter and the
 * newsletter the app grid supplies, and a close button. Whether the device is a tablet is read
 * once at construction, and that choice picks every picture, position and presentation style. Each
 * icon tap logs an analytics event, then either opens a link through the proxy helper or shows the
 * newsletter dialog. The close button logs and asks the delegate to dismiss the screen.
 */
#include "Classes/AboutView/VelquinAboutViewController.h"

#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/Utils/VQTextUtils.h"
#include "VQAnalitics/VQAnalitics.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/URLOpener.h"

namespace {

// Prefixes the library's resource bundle folder, so callers pass only the file name.
plat::ImagePtr libraryImage(const std::string& name) {
    return plat::Image::named("VQResources.bundle/images/" + name);
}

}  // namespace

VelquinAboutViewController::VelquinAboutViewController() {
    isIpad_ = plat::Device::isTablet();
    // loadView sizes the root view from this style, so the style must be set here before the view
    // loads.
    setModalPresentationStyle(isIpad_ ? plat::ModalPresentationStyle::FormSheet
                                      : plat::ModalPresentationStyle::FullScreen);
    setModalTransitionStyle(isIpad_ ? plat::ModalTransitionStyle::FlipHorizontal
                                    : plat::ModalTransitionStyle::CrossDissolve);
}

std::unique_ptr<plat::View> VelquinAboutViewController::loadView() {
    const plat::Size size = plat::ViewController::presentedSize(modalPresentationStyle());
    auto root = std::make_unique<plat::View>(plat::Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(plat::Color::clear());

    auto bg = std::make_unique<plat::ImageView>(
        root->bounds(), libraryImage(isIpad_ ? "ipad-grid-bg-default.jpg" : "grid-bg-default.png"));
    bg->setContentMode(plat::ContentMode::ScaleToFill);
    bg->setAlpha(0.95);
    root->addSubview(std::move(bg));

    // The icons, each only when the server gave what it needs, left to right.
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    struct Icon {
        const char* name;
        bool shown;
        const char* tablet;
        const char* phone;
        void (VelquinAboutViewController::*action)();
    };
    // An icon appears only when its link is not the string "0" or a newsletter address is present;
    // a hidden icon leaves no gap.
    const Icon all[] = {
        {"facebook", grid->aboutFBLink() != "0", "facebook50.png", "facebook40.png",
         &VelquinAboutViewController::touchFacebook},
        {"twitter", grid->aboutTWLink() != "0", "twitter50.png", "twitter40.png",
         &VelquinAboutViewController::touchTwitter},
        {"newsletter", grid->newsletterSubscribeEmail().has_value(), "mail50.png", "mail40.png",
         &VelquinAboutViewController::touchNewsletter},
    };
    const double side = isIpad_ ? 50 : 40;
    const double gap = isIpad_ ? 22 : 10;
    // Shown icons are packed left to right: on a phone at x = 27, 77, 127 (side 40, gap 10); on a
    // tablet at 22, 94, 166 (side 50, gap 22).
    double x = isIpad_ ? 22 : 27;
    const double y = isIpad_ ? 515 : 387;
    for (const Icon& icon : all) {
        if (!icon.shown) continue;
        auto b = std::make_unique<plat::Button>(plat::Rect{x, y, side, side});
        b->setImage(libraryImage(isIpad_ ? icon.tablet : icon.phone));
        b->setExclusiveTouch(true);
        b->addTarget([this, action = icon.action] { (this->*action)(); });
        // The name is kept with the button so controlNamed can find it later.
        icons_.emplace_back(icon.name, root->addSubview(std::move(b)));
        x += side + gap;
    }

    // On a phone the page is inset 20 at the sides and 25 at the top, and ends 103 above the
    // bottom, where the icon row sits; on a tablet it fills all but the bottom 125.
    const plat::Rect webFrame =
        isIpad_ ? plat::Rect{0, 0, size.width, size.height - 125}
                : plat::Rect{20, 25, size.width - 40, size.height - 25 - 25 - 78};
    auto web = std::make_unique<plat::WebView>(webFrame);
    web->setBackgroundColor(plat::Color::clear());
    web->setWebDelegate(this);
    webView_ = root->addSubview(std::move(web));
    const std::string page = plat::Paths::bundlePath("about.html");
    if (auto html = plat::readFile(page)) webView_->loadHTMLString(*html, plat::Paths::bundle());
    // Without the page the view stays empty.

    const plat::ImagePtr closeImage = libraryImage(isIpad_ ? "ipad-close.png" : "close.png");
    // A missing close picture still gets a 40 by 40 tappable area.
    const plat::Size c = closeImage ? closeImage->size() : plat::Size{40, 40};
    auto close = std::make_unique<plat::Button>(
        isIpad_ ? plat::Rect{size.width - c.width, 0, c.width, c.height}
                : plat::Rect{size.width - 5 - c.width, 10, c.width, c.height});
    close->setImage(closeImage);
    close->setExclusiveTouch(true);
    close->addTarget([this] { closeView(); });
    closeButton_ = root->addSubview(std::move(close));
    return root;
}

void VelquinAboutViewController::logTouchEvent(const std::string& clicked) {
    VQAnalitics::event("AboutScreen", {{"clicked", clicked}});
}

std::string VelquinAboutViewController::facebookURL() {
    return VQTextUtils::substitutePlaceholder(VQAppsGrid::sharedAppsGrid()->aboutFBLink(),
                                              kFacebookPageId);
}

void VelquinAboutViewController::touchFacebook() {
    logTouchEvent("facebookIcon");
    const std::string url = facebookURL();
    if (VQTextUtils::isWebLink(url)) VQHttpProxyHelper::openUrl(url);
}

void VelquinAboutViewController::touchTwitter() {
    logTouchEvent("twitterIcon");
    const std::string url = VQAppsGrid::sharedAppsGrid()->aboutTWLink();
    if (VQTextUtils::isWebLink(url)) VQHttpProxyHelper::openUrl(url);
}

void VelquinAboutViewController::touchNewsletter() {
    logTouchEvent("subscribeToNewsletterIcon");
    NewsletterController::sharedNewsletter().showNewsletterSubscribeDialog(this, -1);
}

void VelquinAboutViewController::closeView() {
    logTouchEvent("close");
    if (delegate_) delegate_->closeVelquinAbout();
}

bool VelquinAboutViewController::webViewShouldStartLoad(plat::WebView&, const std::string& url,
                                                        plat::NavigationType type) {
    // Only tapped links are intercepted, so loading the bundled page itself passes. A tapped link
    // never loads inside the view, and only web and mailto links go on to the platform.
    if (type != plat::NavigationType::LinkClicked) return true;
    if (VQTextUtils::isWebLink(url) || plat::URLOpener::schemeOf(url) == "mailto")
        plat::Application::shared().openURL(url);
    return false;
}

plat::Button* VelquinAboutViewController::controlNamed(const std::string& name) {
    if (name == "close") return closeButton_;
    for (auto& [n, b] : icons_)
        if (n == name) return b;
    return nullptr;
}
