/*
 * Runs one share from start to end. viewDidLoad either restores a share interrupted by a login
 * from the session data or records the new share type there. It then starts an image share, the
 * YouTube-link post, the not-available notice or the video conversion. The conversion's result
 * goes through doneConvertingVideo and hideSavingToPhotos to the library, mail or a share path,
 * and every outcome ends in closeShareMainViewWithActionSheetBackOn or closeModalDialog.
 * convertingHeld_ owns the conversion panel until it is added to the view, and
 * convertingVideoView_ points at it in either place. Callbacks that can outlive the screen check
 * alive_ through a weak pointer, and delayed steps go through after so cancelPending can drop
 * them.
 */
#include "sharing/ShareMainView.h"

#include <atomic>
#include <cmath>

#include "animation/SoundAnimation.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Localization.h"
#include "platform/Paths.h"
#include "platform/PhotoLibrary.h"
#include "recording/AnimRecording.h"
#include "sharing/ConvertingVideoView.h"
#include "sharing/FacebookSharePath.h"
#include "sharing/MakeVideoController.h"
#include "sharing/PostcardEdit.h"
#include "sharing/ShareServices.h"
#include "sharing/ShareWidgets.h"
#include "sharing/SharingSessionData.h"
#include "sharing/YouTubeSharePath.h"
#include "sharing/youtube/GoogleSignIn.h"

// The share screen's flow: building it and starting a share, converting the recording, the
// photo library, ending, and the glue to the YouTube and Facebook paths. Its mails are in
// ShareMainViewMail.cpp, the rate and like prompts in ShareMainViewPrompts.cpp, the upload's
// registration with the promotion server in ShareMainViewRegistration.cpp.

const char* ShareMainView::kConvertFailedTitle = "Video converting failed";
const char* ShareMainView::kConvertFailedMessage =
    "Please ensure you have enough space left on the device to make a video (20MB+).";

namespace {

// Counts calls to logoutFromAllSites across all screens; being atomic, a read always sees a whole
// value.
std::atomic<int> logouts{0};

bool tablet() {
    return plat::Device::isTablet();
}

std::string L(const std::string& s) {
    return plat::localized(s);
}

SharingSessionData& session() {
    return ShareServices::shared().sharingSession();
}

}  // namespace

// alive_ is the flag the asynchronous callbacks check through weak pointers.
ShareMainView::ShareMainView()
    : videoPath_(AnimRecording::sharedRecording().videoRecordingPath()),
      alive_(std::make_shared<bool>(true)) {}

// The flag is cleared first, so a callback arriving during the rest of the teardown returns at
// once.
ShareMainView::~ShareMainView() {
    *alive_ = false;
    cancelPending();
    converter_.reset();  // waits for the conversion's thread
}

// ---------------------------------------------------------------------------------------------
// Building and starting

std::unique_ptr<plat::View> ShareMainView::loadView() {
    const plat::Size size = share::panelSize();
    auto root = std::make_unique<plat::View>(plat::Rect(0, 0, size.width, size.height));
    root->setBackgroundColor(plat::Color::clear());
    if (!tablet()) {
        // The character's start picture behind everything, as if the panel lay over him.
        if (plat::ImagePtr start = SoundAnimation::animationStartImage())
            root->addSubview(std::make_unique<plat::ImageView>(root->bounds(), start));
    }
    // The panel picture is centered and floored to whole points: a 300-point-wide picture on a
    // 320-point panel starts at x 10.
    if (plat::ImagePtr back =
            plat::Image::named(share::picture("shareBackgroundIpad.png", "shareBackground.png"))) {
        const plat::Size s = back->size();
        root->addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(std::floor((size.width - s.width) / 2),
                       std::floor((size.height - s.height) / 2), s.width, s.height),
            back));
    }
    // The paths are made here so they exist when viewDidLoad and the later steps call into them.
    youtube_ = std::make_unique<YouTubeSharePath>(*this);
    facebook_ = std::make_unique<FacebookSharePath>(*this);
    return root;
}

void ShareMainView::viewDidLoad() {
    SharingSessionData& s = session();
    // This is read before shareType_ is replaced below. A resumed share is marked by the type
    // kShareResumeLogin, which the session's stored type then overwrites.
    isSingleSignOn_ = shareType_ == kShareResumeLogin;
    if (isSingleSignOn_) {
        shareType_ = s.shareType();
        // The recorder's video path stays unless the session holds one; missing texts become
        // empty.
        if (s.videoPath()) videoPath_ = *s.videoPath();
        imagePath_ = s.imagePath().value_or("");
        ytTitle = s.ytTitle().value_or("");
        ytDescription = s.ytDescription().value_or("");
        youtubeVideoUrl = s.youtubeVideoUrl().value_or("");
        youtubeVideoSwfUrl = s.youtubeVideoSwfUrl().value_or("");
        youtubeVideoThumbUrl = s.youtubeVideoThumbUrl().value_or("");
    } else {
        // A fresh share stores its type and clears the sign-on flag, so the session describes this
        // share.
        s.setShareType(shareType_);
        s.setIsSingleSignOnActive(false);
    }
    if (isShareImageMode()) {
        // Image shares start 0.1 s later through after, so closing the screen can cancel them.
        after("shareImageStart", 0.1, [this] { shareImageStart(); });
    } else if (shareType_ == kShareYouTubeLinkOnFacebook) {
        youtube_->justShowYouTubeFinished();
        // On a tablet the post waits half a second; a phone posts at once.
        if (tablet())
            after("facebookStreamPublish", 0.5, [this] { facebook_->facebookStreamPublish(); });
        else
            facebook_->facebookStreamPublish();
    } else if (shareType_ == kShareYouTube && !YouTubeSharePath::isAvailable()) {
        youtube_->showNotAvailable();  // nothing is converted for a share that cannot happen
    } else {
        convertAndSave();
    }
}

void ShareMainView::shareImageStart() {
    // The postcard's file and text become the share's picture and Facebook description, and the
    // path also goes to the session. Share types other than the three image targets do nothing
    // here.
    imagePath_ = PostcardEdit::getPostcardImagePath();
    fbDescription = PostcardEdit::getPostcardText();
    session().setImagePath(imagePath_);
    switch (shareType_) {
        case kShareFacebookImage:
            facebook_->showFacebookUpload();
            break;
        case kShareMailImage:
            showSendMailWithAttachment();
            break;
        case kShareLibraryImage:
            saveToPhotos();
            break;
        default:
            break;
    }
}

void ShareMainView::shareLinkOnFacebook() {
    if (facebook_) facebook_->facebookStreamPublish();
}

// ---------------------------------------------------------------------------------------------
// Converting the recording

std::string ShareMainView::progressIconForType() const {
    switch (shareType_) {
        case kShareYouTube:
            return share::picture("youtubeLogoIpad.png", "poweredByYouTube.png");
        case kShareFacebookVideo:
            return share::picture("poweredByFBLogoIpad.png", "poweredByFacebook.png");
        case kShareLibraryVideo:
            return share::picture("PhotoProgressIconIpad.png", "PhotoProgressIcon.png");
        default:
            return share::picture("MainProgressIconIpad.png", "MainProgressIcon.png");
    }
}

void ShareMainView::convertAndSave() {
    // The idle timer stays off during conversion; doneConvertingVideo turns it back on, also on
    // the single sign-on shortcut.
    plat::Application::shared().setIdleTimerDisabled(true);
    showSavingToPhotos();
    if (session().isSingleSignOnActive()) {
        // Converted before the login left the application.
        doneConvertingVideo(true);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // Progress reports are dropped once the screen is gone.
    converter_ = std::make_unique<MakeVideoController>([this, alive](float p) {
        if (!alive.expired() && *alive.lock()) updateConvertProgress(p);
    });
    const bool started = converter_->start([this, alive](bool ok, const std::string&) {
        if (alive.expired() || !*alive.lock()) return;
        // The result is handled 0.3 s later through after, so closing the screen can still cancel
        // it.
        after("doneConvertingVideo", 0.3, [this, ok] { doneConvertingVideo(ok); });
    });
    // A converter that cannot start goes straight to the failure message.
    if (!started) doneConvertingVideo(false);
}

void ShareMainView::showSavingToPhotos() {
    removeConvertingPanel();
    // The new panel is held here, off screen. Only a library video share shows it at once; other
    // shares add it when the first progress report arrives.
    convertingHeld_ = std::make_unique<ConvertingVideoView>();
    convertingVideoView_ = convertingHeld_.get();
    convertingVideoView_->loadViewWithIcon(progressIconForType());
    const plat::Rect vb = view().bounds();
    const plat::Rect pb = convertingVideoView_->bounds();
    convertingVideoView_->setFrame(plat::Rect(std::floor((vb.width() - pb.width()) / 2),
                                              std::floor((vb.height() - pb.height()) / 2),
                                              pb.width(), pb.height()));
    // An already processed video whose file exists leaves the panel held and off screen, with its
    // progress and label untouched.
    if (AnimRecording::sharedRecording().isVideoProcessed() && plat::fileExists(videoPath_)) return;
    convertingVideoView_->progressViewConvert()->setProgress(0);
    convertingVideoView_->labelConvertingVideo()->setText(L("Converting video..."));
    if (shareType_ == kShareLibraryVideo) {
        view().addSubview(std::move(convertingHeld_));
        convertingViewShown_ = true;
    }
}

void ShareMainView::updateConvertProgress(float progress) {
    if (!convertingVideoView_) return;
    // The first report moves the panel from convertingHeld_ into the view.
    if (!convertingViewShown_ && convertingHeld_) {
        view().addSubview(std::move(convertingHeld_));
        convertingViewShown_ = true;
    }
    convertingVideoView_->progressViewConvert()->setProgress(progress);
}

void ShareMainView::removeConvertingPanel() {
    // Only a panel in the view is taken out of it; a held one is freed by the reset below.
    if (convertingViewShown_ && convertingVideoView_) {
        std::shared_ptr<plat::View> gone = convertingVideoView_->removeFromSuperview();
        // Destroyed on the next turn: a progress report may still be on its way up the stack.
        plat::RunLoop::main().post([gone] {});
    }
    convertingHeld_.reset();
    convertingVideoView_ = nullptr;
    convertingViewShown_ = false;
}

void ShareMainView::doneConvertingVideo(bool converted) {
    plat::Application::shared().setIdleTimerDisabled(false);
    // The session keeps the path whether or not the conversion worked.
    session().setVideoPath(videoPath_);
    // Only a conversion that succeeded as a whole counts; a file alone may be half-written.
    if (converted && plat::fileExists(videoPath_))
        hideSavingToPhotos();
    else
        showVideoConvertFailedMsg();
}

void ShareMainView::hideSavingToPhotos() {
    if (shareType_ == kShareLibraryVideo) {
        saveToPhotos();  // the panel stays until the library answers
        return;
    }
    removeConvertingPanel();
    switch (shareType_) {
        case kShareFacebookVideo:
            facebook_->showFacebookUpload();
            break;
        case kShareYouTube:
            youtube_->showYouTubeUpload();
            break;
        default:
            showSendMailWithAttachment();
            break;
    }
}

void ShareMainView::showVideoConvertFailedMsg() {
    removeConvertingPanel();
    closeWithActionSheetAfterAlert(L(kConvertFailedTitle), L(kConvertFailedMessage));
}

void ShareMainView::closeWithActionSheetAfterAlert(const std::string& title,
                                                   const std::string& message) {
    std::weak_ptr<bool> alive = alive_;
    // Tapping OK returns to the share menu, unless the screen was destroyed first.
    plat::Application::shared().showAlert({title, message, {L("OK")}, [this, alive](int) {
                                               if (alive.expired() || !*alive.lock()) return;
                                               closeShareMainViewWithActionSheetBackOn();
                                           }});
}

// ---------------------------------------------------------------------------------------------
// The photo library

void ShareMainView::saveToPhotos() {
    std::weak_ptr<bool> alive = alive_;
    auto done = [this, alive](const std::string&, const std::string& error) {
        if (alive.expired() || !*alive.lock()) return;
        // An empty error text means the library saved the item.
        if (error.empty())
            doneSavingToPhotos();
        else
            errorSavingToPhotos(error);
    };
    plat::PhotoLibrary& library = plat::PhotoLibrary::shared();
    // Image shares save the postcard file, which must decode; video shares must first pass the
    // library's compatibility check. Either failure goes to the error alert without calling the
    // library.
    if (isShareImageMode()) {
        plat::ImagePtr image = plat::Image::decodeFile(imagePath_);
        if (!image) {
            errorSavingToPhotos(L("Cannot read converted photo!"));
            return;
        }
        library.saveImage(image, done);
        return;
    }
    if (!library.isVideoCompatible(videoPath_)) {
        errorSavingToPhotos(L("Converted video is not compatible with photos album!"));
        return;
    }
    library.saveVideo(videoPath_, done);
}

void ShareMainView::doneSavingToPhotos() {
    logSharedEvent("library");
    showShareMessage(L(isShareImageMode() ? "Your image was saved to Photos."
                                          : "Your video was saved to Photos."),
                     share::picture("PhotoProgressIconIpad.png", "PhotoProgressIcon.png"),
                     [this] { librarySaveSuccess(); });
}

// After the panel is removed, a user who has already rated goes back to the menu, and any other
// user gets the rate prompt.
void ShareMainView::librarySaveSuccess() {
    removeConvertingPanel();
    if (hasUserRatedApplication())
        closeShareMainViewWithActionSheetBackOn();
    else
        showUserApplicationRateDialog();
}

void ShareMainView::errorSavingToPhotos(const std::string& message) {
    std::weak_ptr<bool> alive = alive_;
    plat::Application::shared().showAlert(
        {L("Cannot save to Photos."), message, {L("OK")}, [this, alive](int) {
             if (alive.expired() || !*alive.lock()) return;
             // OK removes any conversion panel before returning to the menu.
             removeConvertingPanel();
             closeShareMainViewWithActionSheetBackOn();
         }});
}

ShareMessage* ShareMainView::showShareMessage(const std::string& text, const std::string& icon,
                                              std::function<void()> closeAction) {
    auto panel = std::make_unique<ShareMessage>();
    std::weak_ptr<bool> alive = alive_;
    // The message covers the conversion panel: it would show through the message's picture.
    if (convertingVideoView_) convertingVideoView_->setHidden(true);
    panel->loadViewsWithText(text, icon, [this, alive, action = std::move(closeAction)] {
        if (alive.expired() || !*alive.lock()) return;
        // Closing clears message_ and shows the conversion panel again before the close action
        // runs.
        message_ = nullptr;
        if (convertingVideoView_) convertingVideoView_->setHidden(false);
        if (action) action();
    });
    const plat::Rect vb = view().bounds();
    const plat::Rect pb = panel->bounds();
    panel->setFrame(plat::Rect(std::floor((vb.width() - pb.width()) / 2),
                               std::floor((vb.height() - pb.height()) / 2), pb.width(),
                               pb.height()));
    // The view owns the panel; message_ only points at it.
    message_ = view().addSubview(std::move(panel));
    return message_;
}

// ---------------------------------------------------------------------------------------------
// Ending

void ShareMainView::cancelModalDialog() {
    // Pending delayed steps are dropped before the dismissal, so none of them runs on a closed
    // screen.
    cancelPending();
    dismissViewController(false);
}

void ShareMainView::closeShareMainViewWithActionSheetBackOn() {
    // closed_ lets only the first of the two endings act; any later call, from either one,
    // returns.
    if (closed_) return;
    closed_ = true;
    // The delegate is read into a local before the dismissal and used after it.
    ShareMainViewDelegate* d = delegate_;
    cancelModalDialog();
    if (!d) return;
    // A tablet shows the menu on the next run-loop turn; a phone shows it at once.
    if (tablet())
        plat::RunLoop::main().post([d] { d->showActionSheetIpadOnMainThread(); });
    else
        d->showActionSheet();
}

void ShareMainView::closeModalDialog() {
    if (closed_) return;
    closed_ = true;
    ShareMainViewDelegate* d = delegate_;
    cancelModalDialog();
    if (d) d->shareMainViewDidClose();
    // Only this ending deletes the encoding files; returning to the menu keeps them for another
    // share.
    AnimRecording::deleteFilesForVideoEncoding();
}

void ShareMainView::after(const char* name, double delay, std::function<void()> fn) {
    // Delayed calls are registered under this screen, which is the key cancelPending cancels by.
    plat::RunLoop::main().performAfterDelay(this, name, delay, std::move(fn));
}

void ShareMainView::cancelPending() {
    // Without a main run loop there is nothing to cancel.
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
}

// ---------------------------------------------------------------------------------------------
// Logins

void ShareMainView::logoutFromAllSites() {
    ++logouts;
    // Each call bumps the counter, then removes the credentials file from the documents folder.
    plat::removeItem(plat::Paths::documentsPath("kCredentialsFilename"));
    // The YouTube sign-in: revoked at Google and deleted from the keyring.
    GoogleSignIn::forgetStoredSession();
    FacebookSharePath::logout();
}

int ShareMainView::logoutCount() {
    return logouts.load();
}
