/*
 * Builds the share menu's view and passes its taps on. loadView lays out a background, an optional
 * plate picture, the "Share to:" label, the close button and a column of share buttons, and keeps
 * a pointer to each. Each button's target calls buttonSelected with its tag, which goes to the
 * delegate. Which buttons exist and where they sit depend on three facts read once: tablet or
 * phone (fixed in the constructor), image mode (asked of the delegate in loadView) and whether the
 * recorder makes MP4 videos. buttonWithTag maps a tag back to the stored pointer.
 */
#include "sharing/Preshare.h"

#include <algorithm>
#include <cmath>

#include "animation/SoundAnimation.h"
#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/Localization.h"
#include "recording/AnimRecording.h"

Preshare::Preshare(PreshareDelegate* delegate)
    : delegate_(delegate), isIpad_(plat::Device::isTablet()) {}

std::unique_ptr<plat::View> Preshare::loadView() {
    const bool imageMode = delegate_ && delegate_->actionSheetImageMode();
    const bool mp4 = AnimRecording::sharedRecording().isFFmpegVideo();
    // A tablet gets a fixed 540 by 620 point panel; a phone takes the full-screen presented size.
    const plat::Size size =
        isIpad_ ? plat::Size{540, 620}
                : plat::ViewController::presentedSize(plat::ModalPresentationStyle::FullScreen);
    auto root = std::make_unique<plat::View>(plat::Rect(0, 0, size.width, size.height));
    root->setBackgroundColor(plat::Color::clear());
    const double width = size.width;
    if (!isIpad_) {
        // Only the phone puts the character's start picture behind the menu.
        if (plat::ImagePtr start = SoundAnimation::animationStartImage())
            root->addSubview(std::make_unique<plat::ImageView>(root->bounds(), start));
    }

    // The pictures under the buttons.
    plat::ImagePtr back =
        plat::Image::named(isIpad_ ? "shareBackgroundIpad.png" : "shareBackground.png");
    // The background keeps its picture's own size, or the view's size when the picture is missing.
    const plat::Size bs = back ? back->size() : size;
    background_ = root->addSubview(
        std::make_unique<plat::ImageView>(plat::Rect(0, 0, bs.width, bs.height), back));
    plat::ImageView* plateView = nullptr;
    if (plat::ImagePtr plate = plat::Image::named(isIpad_ ? "share-background-portraitIpad.png"
                                                          : "share-background-portrait.png")) {
        const plat::Size ps = plate->size();
        // The plate's top sits above the first button row by 30 points on a phone and 45 on a
        // tablet, for example 170 against 200 on a phone showing video.
        const double top = isIpad_ ? (imageMode ? 175 : 205) : (imageMode ? 140 : 170);
        plateView = root->addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(std::floor((width - ps.width) / 2), top, ps.width, ps.height), plate));
    }

    const double W = isIpad_ ? 332 : 244;
    const double S = isIpad_ ? 84 : 64;
    // M is the y of the next button row and moves down by the spacing S as rows are taken: on a
    // phone showing video with MP4, Photos lands at 200, Mail at 264, Facebook at 328 and YouTube
    // at 392.
    double M = isIpad_ ? (imageMode ? 220 : 250) : (imageMode ? 170 : 200);
    // x centers a column W points wide.
    const double x = (width - W) / 2;
    const double firstRow = M;

    auto label =
        std::make_unique<VQBorderLabel>(plat::Rect(0, firstRow - (isIpad_ ? 70 : 55), width, 50));
    label->setText(plat::localized("Share to:"));
    label_ = root->addSubview(std::move(label));

    plat::ImagePtr closePicture =
        plat::Image::named(isIpad_ ? "mediaCloseIpad.png" : "mediaClose.png");
    const plat::Size cs = closePicture ? closePicture->size() : plat::Size{40, 40};
    auto close =
        std::make_unique<plat::Button>(plat::Rect(width - cs.width, 0, cs.width, cs.height));
    close->setBackgroundImage(closePicture);
    close->setTag(kClose);
    close->addTarget([this] { buttonSelected(kClose); });
    btnClose_ = root->addSubview(std::move(close));

    auto add = [&](const char* title, const char* tabletIcon, const char* phoneIcon, double y,
                   int tag) {
        auto b = ShareButton::buttonWithText(plat::localized(title),
                                             isIpad_ ? tabletIcon : phoneIcon, {x, y});
        b->setTag(tag);
        b->addTarget([this, tag] { buttonSelected(tag); });
        return root->addSubview(std::move(b));
    };
    // Play stays at y 80, apart from the column, and is left out in image mode, where btnPlay_
    // stays null.
    if (!imageMode) btnPlay_ = add("Play", "playIconIpad.png", "playIcon.png", 80, kPlay);
    if (mp4) {
        btnSharePhotos_ = add("Photos", "photosIconIpad.png", "photoIcon.png", M, kPhotos);
        M += S;
    }
    btnShareMail_ = add("Mail", "mailIconIpad.png", "mailIcon.png", M, kMail);
    btnShareFacebook_ =
        add("Facebook", "facebookIconIpad.png", "facebookIcon.png", M + S, kFacebook);
    if (!imageMode)
        btnShareYoutube_ =
            add("YouTube", "youtubeIconIpad.png", "youtubeIcon.png", M + 2 * S, kYouTube);
    if (plateView) {
        // The plate grows down to hold the last button, with the margin it has above the first
        // where the panel picture has room for it, and never past the panel's inner edge.
        plat::Button* last = btnShareYoutube_ ? btnShareYoutube_ : btnShareFacebook_;
        plat::Rect pf = plateView->frame();
        // The panel picture's inner border runs 6.6 % of its width in from its edges.
        const double panelInset = background_->frame().width() * 0.066;
        const double room = background_->frame().maxY() - panelInset - last->frame().maxY();
        // The margin is the plate's gap above the first row, cut to the room left below the last
        // button and never negative.
        const double margin = std::max(0.0, std::min(firstRow - pf.minY(), room));
        pf.size.height = std::max(pf.height(), last->frame().maxY() + margin - pf.minY());
        // The cap is the larger of the last button's bottom and the panel's inner edge, so the
        // plate still reaches the last button when that lies below the edge.
        pf.size.height = std::min(
            pf.height(),
            std::max(last->frame().maxY(), background_->frame().maxY() - panelInset) - pf.minY());
        plateView->setFrame(pf);
    }
    return root;
}

plat::Button* Preshare::buttonWithTag(int tag) const {
    switch (tag) {
        case kClose:
            return btnClose_;
        case kPlay:
            return btnPlay_;
        case kPhotos:
            return btnSharePhotos_;
        case kMail:
            return btnShareMail_;
        case kFacebook:
            return btnShareFacebook_;
        case kYouTube:
            return btnShareYoutube_;
        default:
            // Unknown tags give null, as do tags whose button this mode did not create.
            return nullptr;
    }
}

void Preshare::buttonSelected(int tag) {
    // Without a delegate a tap does nothing.
    if (delegate_) delegate_->preshareSelectedButton(tag);
}
