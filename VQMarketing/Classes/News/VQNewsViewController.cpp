/*
 * Builds the news splash's view from a fixed layout table chosen by device and orientation, fills
 * it with the item's picture and texts, and forwards button taps to the delegate. The constructor
 * hides the status bar on a phone and remembers that it did. loadView takes the layout, gives a
 * phone the full-screen size and, in portrait, moves the card's parts down so the card is centred.
 * The three click methods share one closing_ flag, so only the first tap on any button reaches the
 * delegate.
 */
#include "Classes/News/VQNewsViewController.h"

#include <cmath>

#include "platform/Application.h"
#include "platform/Device.h"

namespace {

// The callers below check for a null image and fall back to fixed sizes.
plat::ImagePtr libraryImage(const std::string& name) {
    return plat::Image::named("VQResources.bundle/images/" + name);
}

}  // namespace

VQNewsViewController::VQNewsViewController(VQNewsItem item, VQNewsViewControllerDelegate& delegate)
    : item_(std::move(item)), delegate_(delegate) {
    isIpad_ = plat::Device::isTablet();
    landscape_ = false;  // this application runs in portrait only
    auto& app = plat::Application::shared();
    // hidStatusBar_ becomes true only when this splash hid the bar itself; on a tablet, or with
    // the bar already hidden, it stays false.
    if (!isIpad_ && !app.isStatusBarHidden()) {
        app.setStatusBarHidden(true);
        hidStatusBar_ = true;
    }
}

VQNewsViewController::~VQNewsViewController() = default;

plat::Rect VQNewsViewController::getBtnImageSmallRect() {
    return {0, 0, 194, 194};
}

// Values follow Layout's field order. For example, the tablet's actionLeft of -1 centres the
// action button, while landscape's 245 and 228 place it at x 245 with a width of 228.
VQNewsViewController::Layout VQNewsViewController::layoutFor(bool tablet, bool landscape) {
    if (tablet)
        return {{540, 620},
                "splash-advert-form.png",
                "splash-advert-new.png",
                {420, 267, 75, 75},
                {49, 42, 194, 194},
                {40, 281, 381, 47},
                36,
                {40, 346, 460, 95},
                470,
                -1,
                0,
                15,
                "Yes.png",
                "vqnewsCloseIpad.png"};
    if (landscape)
        return {{480, 320},
                "New-Splash-LANDSCAPE.png",
                "wealth-splash-new.png",
                {248, 25, 44, 44},
                {27, 100, 194, 194},
                {27, 33, 223, 33},
                24,
                {251, 100, 205, 120},
                224,
                245,
                228,
                10,
                "YesL.png",
                "vqnewsClose.png"};
    return {{320, 480},
            "wealth-splash-background.png",
            "wealth-splash-new.png",
            {258, 235, 44, 44},
            {26, 24, 194, 194},
            {25, 242, 231, 35},
            24,
            {18, 272, 270, 73},
            355,
            -1,
            0,
            10,
            "Yes.png",
            "vqnewsClose.png"};
}

std::unique_ptr<plat::View> VQNewsViewController::loadView() {
    Layout l = layoutFor(isIpad_, landscape_);
    if (!isIpad_) {
        // On a phone the table's view size only seeds the rectangles; the real width and height
        // come from the full-screen presentation.
        l.view = plat::ViewController::presentedSize(plat::ModalPresentationStyle::FullScreen);
        if (!landscape_) {
            // The phone's card (kPhoneCardHeight high) is drawn in the middle of its picture:
            // everything on it moves down with it.
            const double dy = std::floor((l.view.height - kPhoneCardHeight) / 2);
            for (plat::Rect* r : {&l.overlayFrame, &l.picture, &l.title, &l.description})
                r->origin.y += dy;
            l.actionTop += dy;
            closeTop_ = dy;
        }
    }
    auto root = std::make_unique<plat::View>(plat::Rect{0, 0, l.view.width, l.view.height});
    root->setBackgroundColor(plat::Color::clear());

    // The subviews are added in this order: background, picture, overlay, title, text, action and
    // close.
    auto bg = std::make_unique<plat::ImageView>(root->bounds(), libraryImage(l.background));
    bg->setContentMode(plat::ContentMode::ScaleToFill);
    root->addSubview(std::move(bg));

    // The news picture, rounded; hidden without a picture.
    auto icon = std::make_unique<plat::Button>(l.picture);
    icon->setBackgroundImage(item_.newsUIImage);
    icon->setBackgroundContentMode(plat::ContentMode::ScaleAspectFill);
    icon->setCornerRadius(25);
    icon->setClipsToBounds(true);
    // A null newsUIImage hides the picture button.
    icon->setHidden(!item_.newsUIImage);
    icon->addTarget([this] { clickIconButton(); });
    // The root view takes ownership; the kept pointer is only a handle to the button.
    iconButton_ = root->addSubview(std::move(icon));

    root->addSubview(std::make_unique<plat::ImageView>(l.overlayFrame, libraryImage(l.overlay)));

    auto title = std::make_unique<plat::Label>(l.title);
    // A missing title or description shows as an empty label.
    title->setText(item_.newsTitle.value_or(std::string()));
    title->setFont(plat::boldSystemFont(l.titleFontSize));
    // A long title takes a second line (at a smaller size) rather than being cut.
    title->setNumberOfLines(2);
    title->setAdjustsFontSizeToFitWidth(true);
    title->setMinimumFontSize(10);
    title->setTextColor({24 / 255.0, 64 / 255.0, 96 / 255.0, 1});
    title->setShadowColor(plat::Color::white());
    title->setShadowOffset({1, 1});
    titleLabel_ = root->addSubview(std::move(title));

    auto text = std::make_unique<plat::Label>(l.description);
    text->setText(item_.newsDescription.value_or(std::string()));
    text->setFont(plat::systemFont(17));
    text->setNumberOfLines(0);
    text->setAdjustsFontSizeToFitWidth(true);
    text->setMinimumFontSize(11);
    text->setTextColor(plat::Color::black());
    descriptionLabel_ = root->addSubview(std::move(text));

    const plat::ImagePtr yes = libraryImage(l.actionPicture);
    // Example: with actionWidth 0, actionLeft -1 and no "Yes.png", the button is 200 by 44 and, in
    // a 320-point-wide view, starts at x (320 - 200) / 2 = 60.
    const plat::Size yesSize = yes ? yes->size() : plat::Size{200, 44};
    const double width = l.actionWidth > 0 ? l.actionWidth : yesSize.width;
    const double left = l.actionLeft >= 0 ? l.actionLeft : (l.view.width - width) / 2;
    auto action =
        std::make_unique<plat::Button>(plat::Rect{left, l.actionTop, width, yesSize.height});
    action->setBackgroundImage(yes);
    action->setTitle(item_.newsActionButtonText);
    action->setTitleFont(plat::boldSystemFont(14));
    action->setTitleColor(plat::Color::white());
    action->setTitleShadowColor({0, 0, 0, 0.5});
    action->setTitleShadowOffset({0, -1});
    action->addTarget([this] { clickActionButton(); });
    actionButton_ = root->addSubview(std::move(action));

    const plat::ImagePtr closeImage = libraryImage(l.closePicture);
    const plat::Size closeSize = closeImage ? closeImage->size() : plat::Size{30, 30};
    // Example: on a tablet (540 wide, margin 15) with the 30-point fallback, the close button is
    // at x 540 - 15 - 30 = 495 and y 15.
    auto close = std::make_unique<plat::Button>(
        plat::Rect{l.view.width - l.closeMargin - closeSize.width, closeTop_ + l.closeMargin,
                   closeSize.width, closeSize.height});
    close->setImage(closeImage);
    // Without its picture the close button shows "X", so it can still be seen and tapped.
    if (!closeImage) close->setTitle("X");
    close->addTarget([this] { clickCloseButton(); });
    closeButton_ = root->addSubview(std::move(close));
    return root;
}

void VQNewsViewController::clickActionButton() {
    // closing_ is never reset, so each splash sends the delegate at most one button call in total.
    if (closing_) return;
    closing_ = true;
    delegate_.didClickOnNewsActionButton(item_);
}

void VQNewsViewController::clickIconButton() {
    if (closing_) return;
    closing_ = true;
    delegate_.didClickOnNewsImageButton(item_);
}

void VQNewsViewController::clickCloseButton() {
    if (closing_) return;
    closing_ = true;
    delegate_.didClickOnNewsCloseButton(item_);
}

// An unknown name gives nullptr.
plat::Button* VQNewsViewController::controlNamed(const std::string& name) {
    if (name == "close") return closeButton_;
    if (name == "action") return actionButton_;
    if (name == "picture") return iconButton_;
    return nullptr;
}
