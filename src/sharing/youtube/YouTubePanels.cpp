/*
 * Builds the three YouTube panels in code. Each is sized by share::panelSize() and laid out with
 * separate tablet and phone coordinates. Each panel's loadViewWithDelegate adds the shared
 * background, then its labels, fields and buttons, keeping raw pointers to the subviews it hands
 * to addSubview; the buttons only run the actions passed in. The form is also the delegate of its
 * title and description, so it can close the keyboard and, on phones, slide itself up or down as
 * editing starts and ends. Where a picture is missing, a panel falls back to fixed sizes or a
 * plain colour, or leaves that picture out.
 */
#include "sharing/youtube/YouTubePanels.h"

#include <cmath>

#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/Localization.h"

namespace {

// Every panel starts at the origin with the shared sharing-panel size.
plat::Rect panelFrame() {
    const plat::Size s = share::panelSize();
    return plat::Rect(0, 0, s.width, s.height);
}

// Centres the background picture in the panel, rounding the origin down to whole points. Without
// the picture, a translucent black plate covers the whole panel instead and does not take touches.
void addBackground(plat::View& panel) {
    const plat::Rect b = panel.bounds();
    if (plat::ImagePtr back =
            plat::Image::named(share::picture("shareBackgroundIpad.png", "shareBackground.png"))) {
        const plat::Size s = back->size();
        panel.addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(std::floor((b.width() - s.width) / 2),
                       std::floor((b.height() - s.height) / 2), s.width, s.height),
            back));
    } else {
        auto plate = std::make_unique<plat::View>(b);
        plate->setBackgroundColor(plat::Color{0, 0, 0, 0.6});
        plate->setUserInteractionEnabled(false);
        panel.addSubview(std::move(plate));
    }
}

// Centres the logo horizontally near the top (y 30 on tablets, 28 on phones). When the picture is
// missing, no logo is added and nothing else moves.
void addLogo(plat::View& panel) {
    const bool tablet = plat::Device::isTablet();
    if (plat::ImagePtr logo =
            plat::Image::named(share::picture("youtubeLogoIpad.png", "poweredByYouTube.png"))) {
        const plat::Size s = logo->size();
        panel.addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(std::floor((panel.bounds().width() - s.width) / 2), tablet ? 30 : 28,
                       s.width, s.height),
            logo));
    }
}

// Gives the x that centres a child of the given width, rounded down: a 320-point panel and a
// 195-point bar give floor(62.5) = 62.
double centredX(const plat::View& panel, double width) {
    return std::floor((panel.bounds().width() - width) / 2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

YouTubeUpload::YouTubeUpload() : plat::View(panelFrame()) {
    // Clear, so only the background picture or plate added on load shows.
    setBackgroundColor(plat::Color::clear());
}

// The title and description took this form as their delegate; clearing that first keeps them from
// calling back into a form being destroyed.
YouTubeUpload::~YouTubeUpload() {
    if (titleView_) titleView_->setDelegate(nullptr);
    if (descriptionView_) descriptionView_->setDelegate(nullptr);
}

// Sets the pointers that isLoaded() and showAccount() check, so those only work after this has
// run. The actions are stored so the button lambdas, which capture this, call whatever the path
// handed in; every button closes the keyboard before its action.
void YouTubeUpload::loadViewWithDelegate(Actions actions) {
    actions_ = std::move(actions);
    const bool tablet = plat::Device::isTablet();
    addBackground(*this);
    addLogo(*this);
    // Touching the panel outside the fields closes the keyboard.
    auto backdrop = std::make_unique<plat::Button>(bounds());
    backdrop->addTarget([this] { closeKeyboardVideo(); });
    addSubview(std::move(backdrop));

    // Adds a localized static label; the labels are not kept.
    auto label = [&](const char* text, plat::Rect r) {
        auto l = std::make_unique<ShareLabel>(r);
        l->setText(plat::localized(text));
        addSubview(std::move(l));
    };
    label("Account:", tablet ? plat::Rect(70, 146, 130, 20) : plat::Rect(24, 104, 100, 20));
    label("Title:", tablet ? plat::Rect(70, 236, 100, 20) : plat::Rect(24, 188, 100, 20));
    label("Description:", tablet ? plat::Rect(70, 314, 200, 20) : plat::Rect(24, 256, 200, 20));

    // The sign-in button and the account label take their size from the small text-field picture.
    // When the picture cannot be loaded, they use 230×31 on tablets and 164×31 on phones.
    const std::string fieldPicture =
        share::picture("shareSmallTextFieldIpad.png", "shareSmallTextField.png");
    plat::ImagePtr field = plat::Image::named(fieldPicture);
    const plat::Size fs = field ? field->size() : plat::Size{tablet ? 230.0 : 164.0, 31};
    const plat::Point accountAt = tablet ? plat::Point{242, 138} : plat::Point{132, 98};
    const plat::Point buttonAt = tablet ? plat::Point{242, 182} : plat::Point{132, 140};
    // The account name sits inside the field area, inset 4 points on each side.
    auto account = std::make_unique<ShareLabel>(
        plat::Rect(accountAt.x + 4, accountAt.y, fs.width - 8, fs.height));
    account->setFont(plat::boldSystemFont(tablet ? 16 : 13));
    // One line: a long account name shrinks a little, then ends in an ellipsis.
    account->setNumberOfLines(1);
    account->setMinimumFontSize(10);
    account->setLineBreakMode(plat::LineBreakMode::TruncateTail);
    accountView_ = addSubview(std::move(account));

    auto signIn =
        std::make_unique<plat::Button>(plat::Rect(buttonAt.x, buttonAt.y, fs.width, fs.height));
    signIn->setBackgroundImage(field);
    // Without the picture, a mostly opaque white fill keeps the button visible.
    if (!field) signIn->setBackgroundColor(plat::Color{1, 1, 1, 0.85});
    signIn->setTitleFont(plat::boldSystemFont(tablet ? 16 : 13));
    signIn->setTitleColor(plat::Color{0.2, 0.2, 0.2, 1});
    signIn->setTitleColor(plat::Color{0.5, 0.5, 0.5, 1}, plat::ControlState::Highlighted);
    // Lets long localized titles, such as the waiting text, shrink to the button's width.
    signIn->setTitleAdjustsFontSizeToFitWidth(true, 8);
    signIn->addTarget([this] {
        closeKeyboardVideo();
        if (actions_.signIn) actions_.signIn();
    });
    signInButton_ = addSubview(std::move(signIn));

    auto title = std::make_unique<ShareTextField>(
        share::picture("shareTitleTextFieldIpad.png", "shareTitleTextField.png"),
        tablet ? plat::Point{70, 264} : plat::Point{24, 214});
    title->setDelegate(this);
    titleView_ = addSubview(std::move(title));

    // The description's frame follows its background picture. Without the picture, a 400×100
    // (tablet) or 270×100 (phone) area is used and no background is drawn.
    const plat::Point descAt = tablet ? plat::Point{70, 344} : plat::Point{25, 283};
    plat::ImagePtr descBack = plat::Image::named(
        share::picture("shareDescriptionTextFieldIpad.png", "shareDescriptionTextField.png"));
    const plat::Size ds = descBack ? descBack->size() : plat::Size{tablet ? 400.0 : 270.0, 100};
    if (descBack)
        addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(descAt.x, descAt.y, ds.width, ds.height), descBack));
    auto description =
        std::make_unique<ShareTextView>(plat::Rect(descAt.x, descAt.y, ds.width, ds.height));
    description->setDelegate(this);
    descriptionView_ = addSubview(std::move(description));

    // The upload button keeps the size ShareButton gives it and is only moved, centred
    // horizontally.
    auto share = ShareButton::buttonWithText(plat::localized("Upload to YouTube"), {}, {0, 0});
    plat::Rect sf = share->frame();
    share->setFrame(
        plat::Rect(centredX(*this, sf.width()), tablet ? 516 : 402, sf.width(), sf.height()));
    share->addTarget([this] {
        closeKeyboardVideo();
        if (actions_.share) actions_.share();
    });
    shareButton_ = addSubview(std::move(share));

    auto close = ShareCloseButton::buttonWithParentFrame(frame());
    close->addTarget([this] {
        closeKeyboardVideo();
        if (actions_.close) actions_.close();
    });
    closeButton_ = addSubview(std::move(close));
    // Starts in the signed-out state: "Not signed in" and "Sign in with Google".
    showAccount({}, false);
}

// Does nothing before loadViewWithDelegate. The button title depends on both arguments: signingIn
// wins; otherwise an empty name asks to sign in and any other name offers "Switch account".
void YouTubeUpload::showAccount(const std::string& accountName, bool signingIn) {
    if (!accountView_) return;
    accountView_->setText(accountName.empty() ? plat::localized("Not signed in") : accountName);
    if (signingIn)
        signInButton_->setTitle(plat::localized("Waiting for the browser..."));
    else
        signInButton_->setTitle(
            plat::localized(accountName.empty() ? "Sign in with Google" : "Switch account"));
}

// Either field may be the one being edited; resigning both covers whichever it is.
void YouTubeUpload::closeKeyboardVideo() {
    if (titleView_) titleView_->resignFirstResponder();
    if (descriptionView_) descriptionView_->resignFirstResponder();
}

// Tablets never move. Moving up is skipped when the form is already above its origin, and moving
// down when it is not, so lifts cannot stack. For example, a lift of 120 sets y to -120, and the
// end of editing animates it back to 0.
void YouTubeUpload::setViewMovedUp(bool up, const plat::View* field) {
    if (plat::Device::isTablet()) return;
    plat::Rect f = frame();
    if (up) {
        if (f.minY() < 0) return;
        // Only as far as the field needs to stay above the keyboard, which on a desktop covers
        // nothing: the form stays where it is.
        const double lift = field ? plat::liftAboveKeyboard(*field, 190) : 0;
        if (lift <= 0) return;
        f.origin.y = -lift;
        plat::View::animate(
            0.4, [this, f] { setFrame(f); }, {}, plat::AnimationCurve::EaseInOut, 0.2);
    } else {
        if (f.minY() >= 0) return;
        f.origin.y = 0;
        plat::View::animate(0.3, [this, f] { setFrame(f); });
    }
}

// Return in the title field ends its editing, closing the keyboard.
bool YouTubeUpload::textFieldShouldReturn(plat::TextField& f) {
    f.resignFirstResponder();
    return true;
}

// Beginning to edit either field lifts the form for that field; ending the edit lowers the form
// again.
void YouTubeUpload::textFieldDidBeginEditing(plat::TextField& f) {
    setViewMovedUp(true, &f);
}

void YouTubeUpload::textFieldDidEndEditing(plat::TextField&) {
    setViewMovedUp(false);
}

void YouTubeUpload::textViewDidBeginEditing(plat::TextView& v) {
    setViewMovedUp(true, &v);
}

void YouTubeUpload::textViewDidEndEditing(plat::TextView&) {
    setViewMovedUp(false);
}

// ---------------------------------------------------------------------------------------------

YouTubeUploadProgress::YouTubeUploadProgress() : plat::View(panelFrame()) {
    setBackgroundColor(plat::Color::clear());
}

// The bar's size depends on the device, and the bar is centred both ways. The label above it is 30
// points tall and ends where the bar starts. The stop function goes straight to the close button,
// and the logo is added last.
void YouTubeUploadProgress::loadViewWithDelegate(std::function<void()> stop) {
    const bool tablet = plat::Device::isTablet();
    addBackground(*this);
    const plat::Size bar = tablet ? plat::Size{390, 81} : plat::Size{195, 41};
    const plat::Rect barFrame(centredX(*this, bar.width),
                              std::floor((bounds().height() - bar.height) / 2), bar.width,
                              bar.height);
    progressView_ = addSubview(std::make_unique<VQProgressBar>(barFrame));
    auto label = std::make_unique<ShareLabel>(
        plat::Rect(centredX(*this, 200), barFrame.minY() - 30, 200, 30));
    label->setTextAlignment(1);
    label->setText(plat::localized("Uploading video..."));
    labelUpload_ = addSubview(std::move(label));
    auto close = ShareCloseButton::buttonWithParentFrame(frame());
    close->addTarget(std::move(stop));
    buttonStop_ = addSubview(std::move(close));
    addLogo(*this);
}

// ---------------------------------------------------------------------------------------------

YouTubeUploadFinished::YouTubeUploadFinished() : plat::View(panelFrame()) {
    setBackgroundColor(plat::Color::clear());
}

// Maps YouTube's privacyStatus to a sentence. Any other value, including empty, gives an empty
// string, which hides the privacy label.
std::string YouTubeUploadFinished::privacyText(const std::string& privacyStatus) {
    if (privacyStatus == "public") return plat::localized("Everyone can watch it.");
    if (privacyStatus == "unlisted")
        return plat::localized("It is unlisted: people with the link can watch it.");
    if (privacyStatus == "private")
        return plat::localized(
            "It is private: only you can watch it until you make it public on YouTube.");
    return {};
}

// The portrait plate is optional. The title takes one wide line on tablets and two narrow lines on
// phones. The Facebook and mail buttons are centred one above the other and run the given actions
// directly.
void YouTubeUploadFinished::loadViewWithDelegate(Actions actions,
                                                 const std::string& privacyStatus) {
    const bool tablet = plat::Device::isTablet();
    addBackground(*this);
    if (plat::ImagePtr plate = plat::Image::named(
            share::picture("share-background-portraitIpad.png", "share-background-portrait.png"))) {
        const plat::Size s = plate->size();
        addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(centredX(*this, s.width), 240, s.width, s.height), plate));
    }
    const plat::Size titleSize = tablet ? plat::Size{500, 40} : plat::Size{220, 80};
    auto title = std::make_unique<ShareLabel>(
        plat::Rect(centredX(*this, titleSize.width), 140, titleSize.width, titleSize.height));
    title->setTextAlignment(1);
    title->setNumberOfLines(tablet ? 1 : 2);
    title->setText(plat::localized("Your video was uploaded to YouTube."));
    labelFinished_ = addSubview(std::move(title));

    const double shareWidth = tablet ? 500 : 400;
    auto shareLabel = std::make_unique<VQBorderLabel>(
        plat::Rect(centredX(*this, shareWidth), 220, shareWidth, 40));
    shareLabel->setText(plat::localized("Share link:"));
    labelShare_ = addSubview(std::move(shareLabel));

    auto facebook = ShareButton::buttonWithText(
        plat::localized("Facebook"), share::picture("facebookIconIpad.png", "facebookIcon.png"),
        {0, 0});
    plat::Rect ff = facebook->frame();
    facebook->setFrame(
        plat::Rect(centredX(*this, ff.width()), tablet ? 320 : 270, ff.width(), ff.height()));
    facebook->addTarget(actions.facebook);
    buttonFacebook_ = addSubview(std::move(facebook));

    auto mail = ShareButton::buttonWithText(
        plat::localized("Mail"), share::picture("mailIconIpad.png", "mailIcon.png"), {0, 0});
    plat::Rect mf = mail->frame();
    mail->setFrame(
        plat::Rect(centredX(*this, mf.width()), tablet ? 420 : 330, mf.width(), mf.height()));
    mail->addTarget(actions.mail);
    buttonMail_ = addSubview(std::move(mail));

    const std::string privacy = privacyText(privacyStatus);
    // On the plate, under the buttons.
    const double privacyWidth = tablet ? 380 : 280;
    auto privacyLabel = std::make_unique<ShareLabel>(
        plat::Rect(centredX(*this, privacyWidth), tablet ? 494 : 392, privacyWidth, 50));
    privacyLabel->setFont(plat::boldSystemFont(tablet ? 18 : 14));
    privacyLabel->setTextAlignment(1);
    privacyLabel->setNumberOfLines(2);
    privacyLabel->setText(privacy);
    // Hidden rather than left out, so labelPrivacy() still returns a label when the status is
    // unknown.
    privacyLabel->setHidden(privacy.empty());
    labelPrivacy_ = addSubview(std::move(privacyLabel));

    // The close button and the logo come last.
    auto close = ShareCloseButton::buttonWithParentFrame(frame());
    close->addTarget(actions.close);
    buttonClose_ = addSubview(std::move(close));
    addLogo(*this);
}
