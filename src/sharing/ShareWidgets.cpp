/*
 * Builds the share screens' common widgets, each styled for tablet or phone from bundled pictures,
 * with fixed sizes when a picture is missing. panelSize and picture choose between the tablet and
 * phone values, and the labels, buttons and text fields only set their look. ShareMessage
 * assembles a panel of background, icon, text and close button and runs its close action when it
 * closes. VQProgressBar shows progress by cropping and masking its fill picture, or draws a plain
 * bar when those pictures are absent.
 */
#include "sharing/ShareWidgets.h"

#include <algorithm>
#include <cmath>

#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"

namespace share {

plat::Size panelSize() {
    // Tablet panels are 540 by 620 and phone panels 320 by 480.
    return plat::Device::isTablet() ? plat::Size{540, 620} : plat::Size{320, 480};
}

std::string picture(const std::string& tabletName, const std::string& phoneName) {
    return plat::Device::isTablet() ? tabletName : phoneName;
}

}  // namespace share

// ---------------------------------------------------------------------------------------------

ShareLabel::ShareLabel(plat::Rect frame) : plat::Label(frame) {
    setFont(plat::boldSystemFont(18));
    setTextColor(plat::Color::white());
    setBackgroundColor(plat::Color::clear());
    setShadowColor(plat::Color{0, 0, 0, 0.8});
    setShadowOffset(plat::Size{0, 1});
    setShadowBlur(3);
    setAdjustsFontSizeToFitWidth(true);
    // The label never takes touches, so taps go to whatever lies under it.
    setUserInteractionEnabled(false);
}

VQBorderLabel::VQBorderLabel(plat::Rect frame) : plat::Label(frame) {
    setFont(plat::boldSystemFont(32));
    setTextColor(plat::Color::white());
    setTextAlignment(1);
    setBackgroundColor(plat::Color::clear());
    setShadowColor(plat::Color::clear());
    setOutline(outlineColour(), 5);
    setNumberOfLines(1);
    setUserInteractionEnabled(false);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<ShareButton> ShareButton::buttonWithText(const std::string& text,
                                                         const std::string& iconName,
                                                         plat::Point origin) {
    const bool tablet = plat::Device::isTablet();
    std::unique_ptr<ShareButton> b(new ShareButton());
    plat::ImagePtr back =
        plat::Image::named(share::picture("shareButtonIpad.png", "shareButton.png"));
    // The button takes the background picture's size, or 332 by 70 on tablets and 244 by 52 on
    // phones.
    const plat::Size size =
        back ? back->size() : (tablet ? plat::Size{332, 70} : plat::Size{244, 52});
    b->setFrame(plat::Rect(origin.x, origin.y, size.width, size.height));
    b->setBackgroundImage(back);
    if (plat::ImagePtr icon = iconName.empty() ? nullptr : plat::Image::named(iconName)) {
        const plat::Size is = icon->size();
        auto view = std::make_unique<plat::ImageView>(
            plat::Rect(10, (size.height - is.height) / 2, is.width, is.height), icon);
        view->setUserInteractionEnabled(false);
        b->icon_ = b->addSubview(std::move(view));
        // Equal insets on both sides keep the title centred while keeping it clear of the icon.
        b->setTitleEdgeInsets({0, is.width + 10, 0, is.width + 10});
    }
    b->setTitle(text);
    b->setTitleFont(plat::boldSystemFont(tablet ? 24 : 18));
    b->setTitleColor(plat::Color::black());
    b->setTitleAdjustsFontSizeToFitWidth(true, 8);
    b->setTitleShadowColor(plat::Color::white());
    b->setTitleShadowColor(plat::Color{0.33, 0.33, 0.33, 1}, plat::ControlState::Highlighted);
    b->setTitleShadowOffset(plat::Size{0, 1});
    return b;
}

std::unique_ptr<ShareCloseButton> ShareCloseButton::buttonWithParentFrame(plat::Rect parent) {
    const bool tablet = plat::Device::isTablet();
    std::unique_ptr<ShareCloseButton> b(new ShareCloseButton());
    plat::ImagePtr back =
        plat::Image::named(share::picture("mediaCloseIpad.png", "mediaClose.png"));
    const plat::Size size =
        back ? back->size() : (tablet ? plat::Size{50, 50} : plat::Size{40, 40});
    // Inside the panel's corner, clear of its edges, so the whole mark shows.
    const double inset = tablet ? 6 : 4;
    // The button goes in the parent's top right corner: a 40 by 40 phone button in a 320-wide
    // parent at x 0 lands at x 276, y 4.
    b->setFrame(plat::Rect(parent.minX() + parent.width() - size.width - inset, inset, size.width,
                           size.height));
    b->setBackgroundImage(back);
    if (!back) b->setTitle("X");  // still something to press without the picture
    return b;
}

// ---------------------------------------------------------------------------------------------

ShareMessage::ShareMessage() {
    const plat::Size s = share::panelSize();
    setFrame(plat::Rect(0, 0, s.width, s.height));
    setBackgroundColor(plat::Color::clear());
}

void ShareMessage::loadViewsWithText(const std::string& text, const std::string& iconName,
                                     std::function<void()> closeAction) {
    const bool tablet = plat::Device::isTablet();
    const plat::Rect b = bounds();
    // The close action is kept until close() runs it.
    selector_ = std::move(closeAction);
    // The background is centred in the panel, with its offsets floored to whole points.
    if (plat::ImagePtr back =
            plat::Image::named(share::picture("shareBackgroundIpad.png", "shareBackground.png"))) {
        const plat::Size s = back->size();
        addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(std::floor((b.width() - s.width) / 2),
                       std::floor((b.height() - s.height) / 2), s.width, s.height),
            back));
    }
    if (plat::ImagePtr icon = iconName.empty() ? nullptr : plat::Image::named(iconName)) {
        const plat::Size s = icon->size();
        icon_ = addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(std::floor((b.width() - s.width) / 2), tablet ? 30 : 28, s.width, s.height),
            icon));
    }
    // The text below the icon (or below the close button), shrinking to fit what is left.
    const double top = icon_ ? icon_->frame().maxY() + 10 : (tablet ? 62 : 50);
    auto label =
        std::make_unique<ShareLabel>(plat::Rect(25, top, b.width() - 50, b.height() - 25 - top));
    label->setFont(plat::boldSystemFont(22));
    label->setTextAlignment(1);
    label->setNumberOfLines(0);
    label->setText(text);
    label_ = addSubview(std::move(label));
    // The close button is placed from the panel's frame and calls close() through its capture of
    // this.
    auto close = ShareCloseButton::buttonWithParentFrame(frame());
    close->addTarget([this] { this->close(); });
    close_ = addSubview(std::move(close));
}

void ShareMessage::close() {
    // The action is moved out first, so a second close() while it runs finds nothing to call.
    std::function<void()> action = std::move(selector_);
    selector_ = nullptr;
    // The panel goes first; it is destroyed once this call has returned.
    std::shared_ptr<plat::View> self = removeFromSuperview();
    if (action) action();
    // The posted task holds a reference until the run loop runs it and drops it, so the panel is
    // not destroyed inside this call or the button tap that led to it.
    if (self) plat::RunLoop::main().post([self] {});
}

// ---------------------------------------------------------------------------------------------

ShareTextField::ShareTextField(const std::string& imageName, plat::Point origin) {
    plat::ImagePtr img = plat::Image::named(imageName);
    // Without the picture the field is 200 by 31.
    const plat::Size s = img ? img->size() : plat::Size{200, 31};
    setFrame(plat::Rect(origin.x, origin.y, s.width, s.height));
    setBackground(img);
    setFont(plat::systemFont(16));
    setTextColor(textColour());
    setTextInsets({0, 10, 0, 10});
}

ShareTextView::ShareTextView(plat::Rect frame) : plat::TextView(frame) {
    setFont(plat::systemFont(16));
    setTextColor(ShareTextField::textColour());
    setBackgroundColor(plat::Color::clear());
}

// ---------------------------------------------------------------------------------------------

VQProgressBar::VQProgressBar(plat::Rect frame)
    : plat::View(frame), isIpad_(plat::Device::isTablet()) {
    setUserInteractionEnabled(false);
    plat::ImagePtr back = plat::Image::named(isIpad_ ? "pb-layer1Ipad.png" : "pb-layer1.png");
    fill_ = plat::Image::named(isIpad_ ? "pb-layer2Ipad.png" : "pb-layer2.png");
    mask_ = plat::Image::named(isIpad_ ? "pb-maskIpad.png" : "pb-mask.png");
    layerBackground_ = addSubview(std::make_unique<plat::ImageView>(bounds(), back));
    layerProgress_ = addSubview(std::make_unique<plat::ImageView>());
}

void VQProgressBar::setProgress(float p) {
    // Values outside 0 to 1 are ignored, and the negated test also turns away NaN.
    if (!(p >= 0.0f && p <= 1.0f)) return;
    progress_ = p;
    setNeedsDisplay();
    // progress_ and the redraw request are set before this check, so draw() follows the value when
    // the pictures are missing.
    if (!fill_ || !mask_) return;  // draw() shows the plain bar
    const plat::Size m = mask_->size();
    const double mw = m.width, mh = m.height;
    // k is 2 for pictures of scale 2 or more, so the crop's offset and size are doubled with them.
    const int k = fill_->scale() >= 2 ? 2 : 1;
    // The crop window keeps the mask's width and slides along the fill. For a 200-wide mask at
    // scale 1, p 0.25 gives x 150, p 1 gives 0 and p 0 gives 200.
    const int x = k * static_cast<int>(mw - std::floor(mw * p));
    lastCutX_ = x;
    plat::ImagePtr cut = fill_->cropped(x, 0, k * static_cast<int>(mw), k * static_cast<int>(mh));
    plat::ImagePtr shown = cut->masked(*mask_);
    // The masked strip is placed at a fixed offset inside the background: 26,24 on tablets and
    // 13,12 on phones.
    const plat::Point at = isIpad_ ? plat::Point{26, 24} : plat::Point{13, 12};
    const plat::Size s = shown->size();
    layerProgress_->setFrame(plat::Rect(at.x, at.y, s.width, s.height));
    layerProgress_->setImage(shown);
}

void VQProgressBar::draw(plat::Canvas& c) const {
    // Nothing is drawn here when the background, fill and mask pictures all exist.
    if (layerBackground_->image() && fill_ && mask_) return;  // the pictures draw the bar
    const plat::Rect b = drawingBounds();
    // Example: a 200 by 24 phone bar gets inset 6 and a 188 by 12 track, and at progress 0.5 a red
    // fill 91 wide, inset 3 inside the track.
    const double inset = std::min(b.height() / 4, isIpad_ ? 12.0 : 6.0);
    const plat::Rect track(inset, inset, b.width() - 2 * inset, b.height() - 2 * inset);
    c.fillRoundedRect(track, track.height() / 2, plat::Color{1, 1, 1, 0.35});
    c.strokeRect(track, plat::Color{1, 1, 1, 0.9}, 2);
    const plat::Rect filled(track.minX() + 3, track.minY() + 3,
                            std::max(0.0, (track.width() - 6) * progress_), track.height() - 6);
    if (filled.width() > 0)
        c.fillRoundedRect(filled, filled.height() / 2, plat::Color{0.85, 0.1, 0.1, 1});
}
