/*
 * Builds the panel shown during video conversion. The constructor sizes it by device class, and
 * loadViewWithIcon lays a background, an optional icon, a progress bar and a label out against
 * those bounds. It keeps pointers to the bar and the label so that the owner can update them
 * afterwards.
 */
#include "sharing/ConvertingVideoView.h"

#include <cmath>

#include "platform/Device.h"
#include "platform/Image.h"

ConvertingVideoView::ConvertingVideoView()
    : plat::View(plat::Device::isTablet() ? plat::Rect(0, 0, 540, 620)
                                          : plat::Rect(0, 0, 320, 480)) {}

void ConvertingVideoView::loadViewWithIcon(const std::string& iconName) {
    const bool tablet = plat::Device::isTablet();
    const plat::Rect b = bounds();
    setBackgroundColor(plat::Color::clear());
    // The picture is centred in the bounds, so a picture larger than the panel gets a negative
    // origin and overhangs equally on each side.
    if (plat::ImagePtr back =
            plat::Image::named(tablet ? "shareBackgroundIpad.png" : "shareBackground.png")) {
        const plat::Size s = back->size();
        auto view = std::make_unique<plat::ImageView>(
            plat::Rect((b.width() - s.width) / 2, (b.height() - s.height) / 2, s.width, s.height),
            back);
        addSubview(std::move(view));
    } else {
        // Without the picture a dark plate keeps the bar and the label readable.
        auto plate = std::make_unique<plat::View>(b);
        plate->setBackgroundColor(plat::Color{0, 0, 0, 0.6});
        plate->setUserInteractionEnabled(false);
        addSubview(std::move(plate));
    }
    if (plat::ImagePtr icon = plat::Image::named(iconName)) {
        const plat::Size s = icon->size();
        // The centre is floored so the icon starts on a whole point; on a phone, width 320 gives
        // cx 160, and a 64-wide icon then starts at x 128.
        const double cx = std::floor(b.width() / 2);
        addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(cx - s.width / 2, tablet ? 30 : 28, s.width, s.height), icon));
    }
    const plat::Size bar = tablet ? plat::Size{390, 81} : plat::Size{195, 41};
    // The bar is centred and floored. On a phone, (320 - 195) / 2 = 62.5 becomes 62 and (480 - 41)
    // / 2 = 219.5 becomes 219.
    const plat::Rect barFrame(std::floor((b.width() - bar.width) / 2),
                              std::floor((b.height() - bar.height) / 2), bar.width, bar.height);
    // The panel holds the bar itself; the returned pointer is kept only so the bar can be updated
    // later.
    progressViewConvert_ = addSubview(std::make_unique<VQProgressBar>(barFrame));
    // The 200-wide label is centred like the bar and fills the 30 points directly above the bar's
    // top edge.
    labelConvertingVideo_ = addSubview(std::make_unique<ShareLabel>(
        plat::Rect(std::floor((b.width() - 200) / 2), barFrame.minY() - 30, 200, 30)));
    labelConvertingVideo_->setTextAlignment(1);
}
