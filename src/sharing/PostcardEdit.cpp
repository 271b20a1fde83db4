/*
 * Lets the user edit the greeting written on a photograph and saves the combined picture as a
 * JPEG. loadView builds a root view holding a navigation bar and a full-screen button. viewDidLoad
 * moves that button onto the photograph's image view, puts the text view inside it, fades
 * everything in and then raises the keyboard. While the user edits, the font is refitted to the
 * text, and the photograph slides up above the keyboard behind a snapshot for a moment. Done
 * stores the text in user defaults and the image in the caches folder before telling the delegate.
 * Delayed steps are named run-loop requests, which cancelPending drops all at once.
 */
#include "sharing/PostcardEdit.h"

#include <algorithm>
#include <cmath>

#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace {
// The rotation of the greeting on the photograph seen from behind: -20 degrees about (0, 1, 1).
constexpr double kBackViewAngle = -0.34906584;

plat::AffineTransform backViewTransform() {
    // The 3D rotation is flattened to the 2D affine transform that the text view takes.
    return plat::Transform3D::rotation(kBackViewAngle, 0, 1, 1).affine();
}
}  // namespace

PostcardEdit::PostcardEdit(std::string photographPath)
    : path_(std::move(photographPath)), alive_(std::make_shared<bool>(true)) {}

PostcardEdit::~PostcardEdit() {
    *alive_ = false;
    // Drops every delayed request keyed by this object, so none of them runs after destruction.
    cancelPending();
    if (textView_) {
        // The delegate is detached before the resign, so no editing callback reaches this object
        // while it is being destroyed.
        textView_->setDelegate(nullptr);
        if (textView_->isFirstResponder()) textView_->resignFirstResponder();
    }
}

// ---------------------------------------------------------------------------------------------
// Class operations

std::string PostcardEdit::getPostcardText() {
    // The stored text is used only when it is a non-empty string; otherwise the localized default
    // is returned.
    const plat::Value v = plat::UserDefaults::standard().objectForKey(kPostcardTextKey);
    if (v.isString() && !v.asString().empty()) return v.asString();
    return plat::localized("Merry Christmas");
}

std::string PostcardEdit::postcardDir() {
    return plat::joinPath(plat::Paths::caches(), "vqpct");
}

std::string PostcardEdit::getPostcardImagePath() {
    const std::string dir = postcardDir();
    // The directory is created on every call, so the returned path can be written directly.
    plat::createDirectories(dir);
    return plat::joinPath(dir, kPostcardFileName);
}

plat::Rect PostcardEdit::textViewFrame(bool tablet, bool ass) {
    // Four fixed frames, chosen by device and by whether the back view is shown.
    if (tablet) return ass ? plat::Rect(221, 705, 411, 169) : plat::Rect(30, 821, 712, 179);
    return ass ? plat::Rect(80, 323, 195, 95) : plat::Rect(10, 370, 300, 100);
}

std::string PostcardEdit::getTextFont(double size) {
    // A felt-tip marker where the system has one, the system's sans otherwise.
    return "Marker Felt,Comic Neue,DejaVu Sans " + std::to_string(static_cast<int>(size));
}

int PostcardEdit::fittingFontSize(const std::string& text, plat::Size frame, bool tablet,
                                  bool ass) {
    // The tablet back view gains 5 points in each dimension, and every other case loses 18; a
    // phone front frame of 300 x 100 becomes 282 x 82.
    const double grow = tablet && ass ? 5 : -18;
    const double w = frame.width + grow, h = frame.height + grow;
    const int largest = tablet ? 85 : 40;
    // The extra "A" makes an empty greeting measure as one line and not as zero height.
    const std::string measured = text + "A";
    auto height = [&](int size, double width) {
        // Measured heights are capped at 3000.
        return std::min(3000.0,
                        plat::Canvas::measureText(measured, getTextFont(size), width).height);
    };
    // The largest size is taken when it fits in 95% of the height at full width. Otherwise sizes
    // from 9 upward are tried at 95% of the width, and the last one that fits is kept; the result
    // is 8 when even 9 overflows.
    if (height(largest, w) <= 0.95 * h) return largest;
    int size = 8;
    for (int s = 9; s <= largest; ++s) {
        if (height(s, 0.95 * w) > 0.95 * h) break;
        size = s;
    }
    return size;
}

// ---------------------------------------------------------------------------------------------
// Building

std::unique_ptr<plat::View> PostcardEdit::loadView() {
    const plat::Size size = plat::Device::current().screenSize;
    auto root = std::make_unique<plat::View>(plat::Rect(0, 0, size.width, size.height));
    // The layout's two pieces: the bar with its buttons and the button over the photograph.
    auto bar = std::make_unique<plat::NavigationBar>(plat::Rect(0, 0, size.width, 44));
    bar->setTitle(plat::localized("Edit postcard"));
    plat::Button* cancel =
        bar->setLeftButton(plat::NavigationBar::makeButton(plat::localized("Cancel")));
    plat::Button* done =
        bar->setRightButton(plat::NavigationBar::makeButton(plat::localized("Done")));
    cancel->addTarget([this] { barButtonCancel(); });
    done->addTarget([this] { barButtonDone(); });
    navigationBar_ = root->addSubview(std::move(bar));
    // Tapping anywhere outside the text closes the keyboard; viewDidLoad later makes this button
    // the text view's container.
    auto button = std::make_unique<plat::Button>(plat::Rect(0, 0, size.width, size.height));
    button->addTarget([this] { closeKeyboard(); });
    closeKeyboardButton_ = root->addSubview(std::move(button));
    return root;
}

void PostcardEdit::viewDidLoad() {
    plat::View& root = view();
    const bool tablet = plat::Device::isTablet();
    lastFontSize_ = 0;
    // The bar stays hidden until the fade-in ends.
    navigationBar_->setHidden(true);
    postcardText_ = getPostcardText();

    auto tv = std::make_unique<plat::TextView>();
    tv->setEditable(true);
    tv->setTextAlignment(1);
    tv->setBackgroundColor(plat::Color::clear());
    tv->setDelegate(this);
    tv->setText(postcardText_);
    textView_ = tv.get();
    // The text view has no frame yet, but fitting reads the fixed frames from textViewFrame, so it
    // does not need one.
    adjustTextFontSize();

    // The photograph, drawn at the screen's size whatever its pixel size.
    photograph_ = plat::Image::decodeFile(path_);
    // The scale is the pixel width per point of the root; a 1280-pixel photograph on a 320-point
    // screen gets scale 4 and is drawn 320 points wide.
    if (photograph_ && photograph_->pixelWidth() > 0)
        photograph_ = photograph_->withScale(photograph_->pixelWidth() / root.bounds().width());
    auto background = std::make_unique<plat::ImageView>(root.bounds(), photograph_);
    background->setUserInteractionEnabled(true);
    backgroundImage_ = root.addSubview(std::move(background));
    // The button, and the text view inside it, become children of the image view, so they move
    // with the photograph when it slides up.
    std::unique_ptr<plat::View> button = closeKeyboardButton_->removeFromSuperview();
    backgroundImage_->addSubview(std::move(button));
    closeKeyboardButton_->addSubview(std::move(tv));
    // The bar is raised again above the image view that was just added.
    root.bringSubviewToFront(navigationBar_);

    const plat::Rect frame = textViewFrame(tablet, showingSantasAss_);
    textView_->setFrame(frame);
    if (showingSantasAss_) {
        // With the anchor at (0, 0), the back-view rotation turns about the text's top-left
        // corner.
        textView_->setAnchorPoint({0, 0});
        textView_->setTransform(backViewTransform());
    }
    textView_->setTextColor(plat::Color::black());

    if (delegate_) {
        const std::string flash = plat::Paths::bundlePath("SoundsSanta/camera_flash.wav");
        if (plat::fileExists(flash)) delegate_->animationPlaySound(flash);
    }
    root.setBackgroundColor(plat::Color::white());

    backgroundImage_->setAlpha(0);
    textView_->setAlpha(0);
    std::weak_ptr<bool> alive = alive_;
    // After a two-second fade, and only if the editor still exists, the bar appears. A second
    // later the keyboard opens, and 0.01 seconds after that the caret is placed.
    plat::View::animate(
        2.0,
        [this] {
            backgroundImage_->setAlpha(1);
            textView_->setAlpha(1);
        },
        [this, alive](bool) {
            if (alive.expired() || !*alive.lock()) return;
            navigationBar_->setHidden(false);
            after("showKeyboard", 1.0, [this] {
                textView_->becomeFirstResponder();
                after("caretToEnd", 0.01, [this] {
                    const std::size_t n = textView_->text().size();
                    // The selection runs from n to n, which puts the caret after the last
                    // character, counted in bytes of the string.
                    textView_->setSelection(n, n);
                });
            });
        });
}

void PostcardEdit::adjustTextFontSize() {
    if (!textView_) return;
    const plat::Size frame = textViewFrame(plat::Device::isTablet(), showingSantasAss_).size;
    const int size =
        fittingFontSize(textView_->text(), frame, plat::Device::isTablet(), showingSantasAss_);
    // The font is replaced only when the fitted size changes.
    if (size != lastFontSize_) {
        lastFontSize_ = size;
        textView_->setFont(getTextFont(size));
    }
}

// ---------------------------------------------------------------------------------------------
// Editing and the keyboard

void PostcardEdit::textViewDidChange(plat::TextView& tv) {
    postcardText_ = tv.text();
    adjustTextFontSize();
    // Scrolling back to the top keeps the first line of the greeting in view after each edit.
    tv.scrollToTop();
}

void PostcardEdit::textViewDidBeginEditing(plat::TextView& tv) {
    if (tv.frame().minY() >= 0) setViewMovedUp(true);
}

void PostcardEdit::textViewDidEndEditing(plat::TextView& tv) {
    tv.scrollToTop();
    setViewMovedUp(false);
}

void PostcardEdit::setViewMovedUp(bool up) {
    plat::Rect f = backgroundImage_->frame();
    if (up) {
        // Only as far as the greeting needs to stay above the keyboard: a desktop keyboard
        // covers nothing, so the picture stays where it is.
        const double screenHeight = view().bounds().height();
        const plat::Rect text = textViewFrame(plat::Device::isTablet(), showingSantasAss_);
        // The lift is how far the text's bottom, plus 8, reaches below the keyboard's top, capped
        // at 230 or 200. For example, with the phone front frame (maxY 470), a 480 screen and a
        // 216 keyboard, 478 - 264 = 214.
        const double lift =
            std::min(showingSantasAss_ ? 200.0 : 230.0,
                     std::max(0.0, text.maxY() + 8 - (screenHeight - plat::keyboardHeight())));
        if (lift <= 0) return;
        // During the slide, a snapshot with the greeting drawn into it replaces the live text
        // view, which returns after one second.
        switchScreenWithImage();
        after("restoreScreen", 1.0, [this] { restoreScreen(); });
        f.origin.y = -lift;
    } else {
        // Going down does nothing when the picture is already at the top.
        if (f.minY() >= 0) return;
        f.origin.y = 0;
    }
    plat::View::animate(0.3, [this, f] { backgroundImage_->setFrame(f); });
}

void PostcardEdit::switchScreenWithImage() {
    // The snapshot is taken before the text view is hidden, so it still contains the greeting.
    plat::ImagePtr composed = screenAsImage();
    textView_->setHidden(true);
    backgroundImage_->setImage(composed);
    navigationBar_->setHidden(false);
    view().bringSubviewToFront(navigationBar_);
}

void PostcardEdit::restoreScreen() {
    textView_->setHidden(false);
    backgroundImage_->setImage(photograph_);
    view().bringSubviewToFront(navigationBar_);
    textView_->scrollToTop();
}

bool PostcardEdit::isKeyboardOpen() const {
    // The keyboard counts as open exactly when the picture is lifted.
    return backgroundImage_ && backgroundImage_->frame().minY() < 0;
}

void PostcardEdit::closeKeyboard() {
    if (!isKeyboardOpen() && !(textView_ && textView_->isFirstResponder())) return;
    textView_->scrollToTop();
    textView_->resignFirstResponder();
}

// ---------------------------------------------------------------------------------------------
// Composing and saving

plat::ImagePtr PostcardEdit::screenAsImage() const {
    const plat::Size size = backgroundImage_->bounds().size;
    // The image is sized in device pixels; 320 x 480 points at scale 2 give 640 x 960.
    const double scale = plat::Device::screenScale();
    auto image =
        std::make_shared<plat::Image>(static_cast<int>(std::lround(size.width * scale)),
                                      static_cast<int>(std::lround(size.height * scale)), scale);
    plat::Canvas c(*image);
    c.clear(plat::Color::white());
    if (plat::ImagePtr shown = backgroundImage_->image())
        c.drawImage(*shown, plat::Rect(0, 0, size.width, size.height));
    // The text view draws itself at its frame, turned about its anchor for the back view.
    const bool hidden = textView_->isHidden();
    textView_->setHidden(false);
    c.save();
    // The text view's frame is relative to the button, so the canvas is moved by the button's
    // origin first.
    const plat::Point origin = closeKeyboardButton_->frame().origin;
    c.translate(origin.x, origin.y);
    textView_->render(c);
    c.restore();
    textView_->setHidden(hidden);
    return image;
}

void PostcardEdit::barButtonDone() {
    navigationBar_->setHidden(true);
    // Pending delayed steps are cancelled so none of them runs during or after the save.
    cancelPending();
    closeKeyboard();
    textView_->setNeedsDisplay();
    // The save waits half a second, longer than the 0.3-second frame animation that setViewMovedUp
    // uses.
    after("saveAndClose", 0.5, [this] { saveAndClose(); });
}

void PostcardEdit::saveAndClose() {
    auto& defaults = plat::UserDefaults::standard();
    defaults.setString(kPostcardTextKey, postcardText_);
    defaults.synchronize();
    const plat::ImagePtr composed = screenAsImage();
    const std::string path = getPostcardImagePath();
    const std::string jpeg = composed->jpegData(0.95);
    std::string why;
    // Success needs non-empty JPEG data and a completed atomic write; on failure the problem is
    // reported, but the delegate is still told to hide.
    isSuccess_ = !jpeg.empty() && plat::writeFileAtomically(path, jpeg, &why);
    if (!isSuccess_) plat::reportProblem("cannot write the postcard " + path + ": " + why);
    if (delegate_) delegate_->hidePostcardView();
}

void PostcardEdit::barButtonCancel() {
    navigationBar_->setHidden(true);
    cancelPending();
    // A cancel marks the edit as failed and hides the view after 0.2 seconds.
    isSuccess_ = false;
    after("hidePostcardView", 0.2, [this] {
        if (delegate_) delegate_->hidePostcardView();
    });
}

void PostcardEdit::after(const char* name, double delay, std::function<void()> fn) {
    // Each request is keyed by this object and a name, which lets cancelPending drop them all
    // together.
    plat::RunLoop::main().performAfterDelay(this, name, delay, std::move(fn));
}

void PostcardEdit::cancelPending() {
    // The cancel is skipped when no main run loop exists.
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
}
