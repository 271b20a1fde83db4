#include "sharing/ShareWidgets.h"

#include <algorithm>
#include <cmath>

#include "platform/Device.h"
#include "platform/Image.h"

ShareLabel::ShareLabel(plat::Rect frame) : plat::Label(frame) {
    setFont("Sans Bold 18");
    setTextColor(plat::Color::white());
    setBackgroundColor(plat::Color::clear());
    setShadowColor(plat::Color(0, 0, 0, 0.8));
    setShadowOffset(plat::Size{0, 1});
    setShadowBlur(3);
    setAdjustsFontSizeToFitWidth(true);
    setUserInteractionEnabled(false);
}

VQProgressBar::VQProgressBar(plat::Rect frame)
    : plat::View(frame), isIpad_(plat::Device::isTablet()) {
    setUserInteractionEnabled(false);
    plat::ImagePtr back = plat::Image::named(isIpad_ ? "pb-layer1Ipad.png" : "pb-layer1.png");
    fill_ = plat::Image::named(isIpad_ ? "pb-layer2Ipad.png" : "pb-layer2.png");
    layerBackground_ = addSubview(std::make_unique<plat::ImageView>(bounds(), back));
    layerProgress_ = addSubview(std::make_unique<plat::ImageView>());
    setProgress(0);
}

void VQProgressBar::setProgress(float p) {
    if (!(p >= 0.0f && p <= 1.0f)) return;
    progress_ = p;
    // The fill shows from the left edge of the inner area as far as the progress goes.
    const plat::Point inset = isIpad_ ? plat::Point{26, 24} : plat::Point{13, 12};
    const double inner = std::max(0.0, frame().width() - 2 * inset.x);
    const double height = std::max(0.0, frame().height() - 2 * inset.y);
    layerProgress_->setFrame(plat::Rect(inset.x, inset.y, std::floor(inner * p), height));
    layerProgress_->setImage(fill_);
    setNeedsDisplay();
}

void VQProgressBar::draw(plat::Canvas& c) const {
    if (layerBackground_->image() && fill_) return;  // the pictures draw the bar
    const plat::Rect b = drawingBounds();
    const double inset = std::min(b.height() / 4, isIpad_ ? 12.0 : 6.0);
    const plat::Rect track(inset, inset, b.width() - 2 * inset, b.height() - 2 * inset);
    c.fillRoundedRect(track, track.height() / 2, plat::Color(1, 1, 1, 0.35));
    c.strokeRect(track, plat::Color(1, 1, 1, 0.9), 2);
    const plat::Rect filled(track.minX() + 3, track.minY() + 3,
                            std::max(0.0, (track.width() - 6) * progress_), track.height() - 6);
    if (filled.width() > 0)
        c.fillRoundedRect(filled, filled.height() / 2, plat::Color(0.85, 0.1, 0.1, 1));
}
