/*
 * Builds the three Facebook panels: the comment form, the progress panel and the result panel.
 * Each is sized to the shared panel size and drawn over a background picture, or over a
 * translucent black plate when that picture is missing, with the Facebook badge near the top.
 * Construction sets only the frame and a clear colour. loadViewsWithDelegate must run afterwards
 * to add the subviews and keep raw pointers to them. The comment form forwards its button taps to
 * the Actions callbacks after dismissing the keyboard. On phones it lifts the host-supplied view
 * while the comment is edited and drops it back when editing ends.
 */
#include "sharing/facebook/FacebookPanels.h"

#include <cmath>

#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/Localization.h"

namespace {

// A rectangle at the origin with the shared panel size, used as the starting frame of each panel
// in this file.
plat::Rect panelFrame() {
    const plat::Size s = share::panelSize();
    return plat::Rect(0, 0, s.width, s.height);
}

// Left edge that centres a child of the given width, rounded down to a whole point. A 768-wide
// panel and a 400-wide child give floor(368 / 2) = 184. A child wider than the panel gets a
// negative x.
double centredX(const plat::View& panel, double width) {
    return std::floor((panel.bounds().width() - width) / 2);
}

// Called first in every loadViewsWithDelegate so that later subviews draw above it. The picture is
// centred both ways. Without it, a full-size plate at 60% black that ignores touches takes its
// place.
void addBackground(plat::View& panel) {
    const plat::Rect b = panel.bounds();
    if (plat::ImagePtr back =
            plat::Image::named(share::picture("shareBackgroundIpad.png", "shareBackground.png"))) {
        const plat::Size s = back->size();
        panel.addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(centredX(panel, s.width), std::floor((b.height() - s.height) / 2), s.width,
                       s.height),
            back));
    } else {
        auto plate = std::make_unique<plat::View>(b);
        plate->setBackgroundColor(plat::Color{0, 0, 0, 0.6});
        plate->setUserInteractionEnabled(false);
        panel.addSubview(std::move(plate));
    }
}

// The badge is added at y = 60 only when its picture loads; otherwise the panel has no logo and
// nothing else moves.
void addLogo(plat::View& panel) {
    if (plat::ImagePtr logo = plat::Image::named(
            share::picture("poweredByFBLogoIpad.png", "poweredByFacebook.png"))) {
        const plat::Size s = logo->size();
        panel.addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(centredX(panel, s.width), 60, s.width, s.height), logo));
    }
}

}  // namespace

FacebookBeforeUploadView::FacebookBeforeUploadView() : plat::View(panelFrame()) {
    setBackgroundColor(plat::Color::clear());
}

// Clears the text view's delegate pointer to this panel before the panel goes away.
FacebookBeforeUploadView::~FacebookBeforeUploadView() {
    if (descriptionView_) descriptionView_->setDelegate(nullptr);
}

void FacebookBeforeUploadView::loadViewsWithDelegate(Actions actions) {
    actions_ = std::move(actions);
    const bool tablet = plat::Device::isTablet();
    addBackground(*this);
    // The full-size backdrop button is added after the background but before every other control.
    // A tap on empty panel space therefore dismisses the keyboard, while the controls above it
    // still get their own taps.
    auto backdrop = std::make_unique<plat::Button>(bounds());
    backdrop->addTarget([this] { closeKeyboard(); });
    addSubview(std::move(backdrop));
    addLogo(*this);

    plat::ImagePtr back = plat::Image::named(
        share::picture("shareDescriptionTextFieldIpad.png", "shareDescriptionTextField.png"));
    // The comment box takes its size from its background picture. Without the picture it falls
    // back to 400 x 100 on tablets and 270 x 100 on phones.
    const plat::Size ds = back ? back->size() : plat::Size{tablet ? 400.0 : 270.0, 100};
    // The box is centred horizontally and vertically on y = 330 (tablet) or 220 (phone). For
    // example, a 100-high box on a phone has its top at 170.
    const plat::Rect area(centredX(*this, ds.width), (tablet ? 330 : 220) - ds.height / 2, ds.width,
                          ds.height);
    if (back) addSubview(std::make_unique<plat::ImageView>(area, back));
    auto text = std::make_unique<ShareTextView>(area);
    text->setDelegate(this);
    descriptionView_ = addSubview(std::move(text));
    // The prompt label sits 25 points above the box, left-aligned with it.
    auto label = std::make_unique<ShareLabel>(plat::Rect(area.minX(), area.minY() - 25, 200, 20));
    label->setText(plat::localized("Add your comment:"));
    labelDescription_ = addSubview(std::move(label));

    auto share = ShareButton::buttonWithText(plat::localized("Upload to Facebook"), {}, {0, 0});
    const plat::Rect sf = share->frame();
    share->setFrame(
        plat::Rect(centredX(*this, sf.width()), tablet ? 430 : 300, sf.width(), sf.height()));
    // The keyboard is closed before the upload action runs, so editing of the comment has ended
    // first; an empty action is skipped.
    share->addTarget([this] {
        closeKeyboard();
        if (actions_.upload) actions_.upload();
    });
    shareButton_ = addSubview(std::move(share));
    auto close = ShareCloseButton::buttonWithParentFrame(frame());
    close->addTarget([this] {
        closeKeyboard();
        if (actions_.close) actions_.close();
    });
    closeButton_ = addSubview(std::move(close));
}

void FacebookBeforeUploadView::closeKeyboard() {
    if (descriptionView_) descriptionView_->resignFirstResponder();
}

void FacebookBeforeUploadView::textViewDidBeginEditing(plat::TextView& tv) {
    // Acts on phones only, and only when setParams supplied a view that is not already moved up
    // (its y is not negative). A lift of zero or less leaves the view in place. Otherwise its y
    // becomes minus the lift, animated over 0.4 s after a 0.2 s delay.
    if (plat::Device::isTablet() || !shifted_) return;
    plat::Rect f = shifted_->frame();
    if (f.minY() < 0) return;
    // Only as far as the comment needs to stay above the keyboard (none on a desktop).
    const double lift = plat::liftAboveKeyboard(tv, 90);
    if (lift <= 0) return;
    f.origin.y = -lift;
    // The pointer and the target frame are captured by value, so the animation block reads no
    // members of this panel.
    plat::View* v = shifted_;
    plat::View::animate(
        0.4, [v, f] { v->setFrame(f); }, {}, plat::AnimationCurve::EaseInOut, 0.2);
}

void FacebookBeforeUploadView::textViewDidEndEditing(plat::TextView&) {
    // Undoes the lift. On phones, when the view is still above y = 0, it slides back to y = 0 over
    // 0.3 s.
    if (plat::Device::isTablet() || !shifted_) return;
    plat::Rect f = shifted_->frame();
    if (f.minY() >= 0) return;
    f.origin.y = 0;
    plat::View* v = shifted_;
    plat::View::animate(0.3, [v, f] { v->setFrame(f); });
}

// ---------------------------------------------------------------------------------------------

FacebookUpload::FacebookUpload() : plat::View(panelFrame()) {
    setBackgroundColor(plat::Color::clear());
}

void FacebookUpload::loadViewsWithDelegate(std::function<void()> cancel) {
    const bool tablet = plat::Device::isTablet();
    addBackground(*this);
    // The progress bar is 390 x 81 on tablets and 195 x 41 on phones, centred both ways in the
    // panel.
    const plat::Size bar = tablet ? plat::Size{390, 81} : plat::Size{195, 41};
    const plat::Rect barFrame(centredX(*this, bar.width),
                              std::floor((bounds().height() - bar.height) / 2), bar.width,
                              bar.height);
    bar_ = addSubview(std::make_unique<VQProgressBar>(barFrame));
    // A 300-wide status label sits directly above the bar.
    auto label = std::make_unique<ShareLabel>(
        plat::Rect(centredX(*this, 300), barFrame.minY() - 20, 300, 20));
    label->setTextAlignment(1);
    label->setText(plat::localized("Working..."));
    label_ = addSubview(std::move(label));
    auto close = ShareCloseButton::buttonWithParentFrame(frame());
    // The close button runs the cancel callback directly; this panel keeps no copy of it.
    close->addTarget(std::move(cancel));
    cancel_ = addSubview(std::move(close));
    addLogo(*this);
}

// ---------------------------------------------------------------------------------------------

FacebookUploadFinished::FacebookUploadFinished() : plat::View(panelFrame()) {
    setBackgroundColor(plat::Color::clear());
}

void FacebookUploadFinished::loadViewsWithDelegate(const std::string& title,
                                                   const std::string& text,
                                                   std::function<void()> close) {
    const bool tablet = plat::Device::isTablet();
    addBackground(*this);
    // Under the Facebook badge (at 60, its picture 90 / 150 points high).
    const plat::Size ts = tablet ? plat::Size{400, 40} : plat::Size{240, 60};
    auto t = std::make_unique<ShareLabel>(
        plat::Rect(centredX(*this, ts.width), tablet ? 215 : 140, ts.width, ts.height));
    t->setTextAlignment(1);
    // The phone title may wrap over three lines in its 60-point-high label; the tablet title stays
    // on one line in 40 points.
    t->setNumberOfLines(tablet ? 1 : 3);
    t->setText(title);
    labelTitle_ = addSubview(std::move(t));
    const double w = tablet ? 440 : 270;
    // The body starts at 265 (tablet) or 210 (phone), below the title's frame, in a box 300 or 220
    // points high. Automatic fitting to width is turned off so that the bold 18 or 14 point font
    // keeps its size.
    auto body = std::make_unique<ShareLabel>(
        plat::Rect(centredX(*this, w), tablet ? 265 : 210, w, tablet ? 300 : 220));
    body->setFont(plat::boldSystemFont(tablet ? 18 : 14));
    body->setTextAlignment(1);
    body->setNumberOfLines(0);
    body->setAdjustsFontSizeToFitWidth(false);
    body->setText(text);
    labelText_ = addSubview(std::move(body));
    auto closeButton = ShareCloseButton::buttonWithParentFrame(frame());
    closeButton->addTarget(std::move(close));
    buttonClose_ = addSubview(std::move(closeButton));
    addLogo(*this);
}
