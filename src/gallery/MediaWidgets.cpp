/*
 * Builds the gallery's controls from bundle pictures that differ between tablets and other
 * devices, with fixed fallback sizes when a picture is missing. VQMediaSegmentedControl lays out
 * three picture buttons side by side and keeps exactly one selected, calling its single change
 * handler on each touch-down. MediaActivityView draws a static ring of fading ticks and is shown
 * or hidden by its owner. HoldProgressView animates a red fill across a rounded bar, and
 * progress() reads how far the fill has got on screen.
 */
#include "gallery/MediaWidgets.h"

#include <cmath>

#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/Localization.h"

namespace gallery {

bool isTablet() {
    return plat::Device::isTablet();
}

std::string pictureName(const std::string& name) {
    // For example, "mediaOkButton" becomes "mediaOkButtonIpad.png" on a tablet and
    // "mediaOkButton.png" otherwise.
    return name + (isTablet() ? "Ipad.png" : ".png");
}

plat::ImagePtr devicePicture(const std::string& name) {
    return plat::Image::named(pictureName(name));
}

}  // namespace gallery

std::unique_ptr<plat::Button> MediaButton::customMediaButtonAtPosition(plat::Point p) {
    plat::ImagePtr picture = gallery::devicePicture("mediaOkButton");
    // A missing picture still gives a 90 x 36 button.
    plat::Size size = picture ? picture->size() : plat::Size{90, 36};
    auto b = std::make_unique<plat::Button>(plat::Rect(p.x, p.y, size.width, size.height));
    b->setBackgroundImage(picture);
    b->setBackgroundImage(picture, plat::ControlState::Highlighted);
    b->setTitleColor(plat::Color::black());
    return b;
}

VQMediaSegmentedControl::VQMediaSegmentedControl(plat::Point origin) {
    const bool tablet = gallery::isTablet();
    double x = 0, height = 0;
    // The buttons are placed left to right, each at the sum of the earlier widths. With three
    // 70-wide pictures they sit at x = 0, 70 and 140, and the frame is 210 wide and as tall as the
    // tallest picture.
    for (int i = 0; i < 3; ++i) {
        const std::string n = "media-button-" + std::to_string(i + 1);
        plat::ImagePtr normal = gallery::devicePicture(n);
        plat::ImagePtr pressed = gallery::devicePicture(n + "-press");
        plat::Size size = normal ? normal->size() : plat::Size{70, 40};
        auto b = std::make_unique<plat::Button>(plat::Rect(x, 0, size.width, size.height));
        b->setBackgroundImage(normal);
        b->setBackgroundImage(pressed, plat::ControlState::Selected);
        b->setBackgroundImage(pressed, plat::ControlState::Highlighted);
        // Only the first two tabs get titles; the third shows its picture alone.
        if (i < 2) {
            b->setTitle(plat::localized(i == 0 ? "Top" : "New"));
            b->setTitleFont(tablet ? "Sans Bold 32" : "Sans Bold 16");
            b->setTitleColor(plat::Color{0.5, 0.5, 0.5, 1});
            b->setTitleColor(plat::Color::white(), plat::ControlState::Selected);
            b->setTitleColor(plat::Color::white(), plat::ControlState::Highlighted);
            b->setTitleAdjustsFontSizeToFitWidth(true, 8);
        }
        b->setTag(i);
        // Selection follows touch-down, so the tab changes as soon as the finger lands.
        b->addTarget([this, i] { setSelectedIndex(i); }, plat::ControlEvent::TouchDown);
        buttons_[i] = addSubview(std::move(b));
        x += size.width;
        height = std::max(height, size.height);
    }
    setFrame(plat::Rect(origin.x, origin.y, x, height));
    // The first tab is selected directly, not through setSelectedIndex, so the change handler is
    // not called during construction.
    buttons_[0]->setSelected(true);
}

void VQMediaSegmentedControl::setSelectedIndex(int index) {
    // Out-of-range indexes are ignored. Selecting the already selected tab still calls the
    // handler.
    if (index < 0 || index > 2) return;
    selected_ = index;
    for (int i = 0; i < 3; ++i) buttons_[i]->setSelected(i == index);
    if (onChange_) onChange_();
}

MediaActivityView::MediaActivityView(plat::Rect frame) : View(frame) {
    // Starts hidden; startAnimating only unhides it.
    setUserInteractionEnabled(false);
    setHidden(true);
}

void MediaActivityView::draw(plat::Canvas& c) const {
    const plat::Rect b = drawingBounds();
    const double cx = b.width() / 2, cy = b.height() / 2;
    const double r = std::min(cx, cy);
    for (int k = 0; k < 12; ++k) {
        // Twelve ticks at 30-degree steps, clockwise from the top: k = 3 gives a = pi/2, which
        // places the tick at (cx + 0.7r, cy), to the right of the centre.
        const double a = k * M_PI / 6;
        const double x = cx + std::sin(a) * r * 0.7, y = cy - std::cos(a) * r * 0.7;
        // Opacity rises from 0.25 at k = 0 to 1.0 at k = 11.
        const double alpha = 0.25 + 0.75 * (k / 11.0);
        // A 0.18r square with corner radius 0.09r draws as a dot.
        c.fillRoundedRect(plat::Rect(x - r * 0.09, y - r * 0.09, r * 0.18, r * 0.18), r * 0.09,
                          plat::Color{1, 1, 1, alpha});
    }
}

HoldProgressView::HoldProgressView(plat::Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(plat::Color{0, 0, 0, 0.25});
    // A radius of half the height rounds both ends; clipping keeps the fill inside that shape.
    setCornerRadius(frame.height() / 2);
    setClipsToBounds(true);
    auto fill = std::make_unique<plat::View>(plat::Rect(0, 0, 0, frame.height()));
    fill->setBackgroundColor(plat::Color{0.85, 0.12, 0.12, 1});
    fill->setUserInteractionEnabled(false);
    fill_ = addSubview(std::move(fill));
    setHidden(true);
}

void HoldProgressView::start(double seconds) {
    const plat::Rect b = bounds();
    // Resetting to zero width first means each start fills from empty, even if a previous fill was
    // under way.
    fill_->setFrame(plat::Rect(0, 0, 0, b.height()));
    setHidden(false);
    plat::View* fill = fill_;
    plat::View::animate(
        seconds, [fill, b] { fill->setFrame(plat::Rect(0, 0, b.width(), b.height())); }, {},
        plat::AnimationCurve::Linear);
}

void HoldProgressView::stop() {
    fill_->setFrame(plat::Rect(0, 0, 0, bounds().height()));
    setHidden(true);
}

double HoldProgressView::progress() const {
    const double w = bounds().width();
    // The presentation frame gives the width now on screen, in the middle of the animation. For
    // example, a 200-wide bar with a 50-wide fill gives 0.25. A zero-width bar reports 0.
    return w > 0 ? fill_->presentationFrame().width() / w : 0;
}
