#include "sharing/ShareMainView.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/Grid/VQAppsGridItem.h"
#include "animation/SoundAnimation.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PhotoLibrary.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "recording/AnimRecording.h"
#include "sharing/ConvertingVideoView.h"
#include "sharing/FacebookSharePath.h"
#include "sharing/MakeVideoController.h"
#include "sharing/PostcardEdit.h"
#include "sharing/ShareServices.h"
#include "sharing/ShareText.h"
#include "sharing/ShareWidgets.h"
#include "sharing/SharingSessionData.h"
#include "sharing/YouTubeSharePath.h"
#include "sharing/youtube/GoogleSignIn.h"

const char* ShareMainView::kConvertFailedTitle = "Video converting failed";
const char* ShareMainView::kConvertFailedMessage =
    "Please ensure you have enough space left on the device to make a video (20MB+).";

namespace {

constexpr const char* kPropertiesFile = "properties.plist";
constexpr const char* kRateCountKey = "didUserRateApp";
constexpr const char* kRateDateKey = "didUserRateAppDateAtDate";
constexpr const char* kAppName = "Yulemimic";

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

ShareMainView::ShareMainView()
    : videoPath_(AnimRecording::sharedRecording().videoRecordingPath()),
      alive_(std::make_shared<bool>(true)) {}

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
    if (plat::ImagePtr back =
            plat::Image::named(share::picture("shareBackgroundIpad.png", "shareBackground.png"))) {
        const plat::Size s = back->size();
        root->addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(std::floor((size.width - s.width) / 2),
                       std::floor((size.height - s.height) / 2), s.width, s.height),
            back));
    }
    youtube_ = std::make_unique<YouTubeSharePath>(*this);
    facebook_ = std::make_unique<FacebookSharePath>(*this);
    return root;
}

void ShareMainView::viewDidLoad() {
    SharingSessionData& s = session();
    isSingleSignOn_ = shareType_ == kShareResumeLogin;
    if (isSingleSignOn_) {
        shareType_ = s.shareType();
        if (s.videoPath()) videoPath_ = *s.videoPath();
        imagePath_ = s.imagePath().value_or("");
        ytTitle = s.ytTitle().value_or("");
        ytDescription = s.ytDescription().value_or("");
        youtubeVideoUrl = s.youtubeVideoUrl().value_or("");
        youtubeVideoSwfUrl = s.youtubeVideoSwfUrl().value_or("");
        youtubeVideoThumbUrl = s.youtubeVideoThumbUrl().value_or("");
    } else {
        s.setShareType(shareType_);
        s.setIsSingleSignOnActive(false);
    }
    if (isShareImageMode()) {
        after("shareImageStart", 0.1, [this] { shareImageStart(); });
    } else if (shareType_ == kShareYouTubeLinkOnFacebook) {
        youtube_->justShowYouTubeFinished();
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
    plat::Application::shared().setIdleTimerDisabled(true);
    showSavingToPhotos();
    if (session().isSingleSignOnActive()) {
        // Converted before the login left the application.
        doneConvertingVideo(true);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    converter_ = std::make_unique<MakeVideoController>([this, alive](float p) {
        if (!alive.expired() && *alive.lock()) updateConvertProgress(p);
    });
    const bool started = converter_->start([this, alive](bool ok, const std::string&) {
        if (alive.expired() || !*alive.lock()) return;
        after("doneConvertingVideo", 0.3, [this, ok] { doneConvertingVideo(ok); });
    });
    if (!started) doneConvertingVideo(false);
}

void ShareMainView::showSavingToPhotos() {
    removeConvertingPanel();
    convertingHeld_ = std::make_unique<ConvertingVideoView>();
    convertingVideoView_ = convertingHeld_.get();
    convertingVideoView_->loadViewWithIcon(progressIconForType());
    const plat::Rect vb = view().bounds();
    const plat::Rect pb = convertingVideoView_->bounds();
    convertingVideoView_->setFrame(plat::Rect(std::floor((vb.width() - pb.width()) / 2),
                                              std::floor((vb.height() - pb.height()) / 2),
                                              pb.width(), pb.height()));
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
    if (!convertingViewShown_ && convertingHeld_) {
        view().addSubview(std::move(convertingHeld_));
        convertingViewShown_ = true;
    }
    convertingVideoView_->progressViewConvert()->setProgress(progress);
}

void ShareMainView::removeConvertingPanel() {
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
        if (error.empty())
            doneSavingToPhotos();
        else
            errorSavingToPhotos(error);
    };
    plat::PhotoLibrary& library = plat::PhotoLibrary::shared();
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
        message_ = nullptr;
        if (convertingVideoView_) convertingVideoView_->setHidden(false);
        if (action) action();
    });
    const plat::Rect vb = view().bounds();
    const plat::Rect pb = panel->bounds();
    panel->setFrame(plat::Rect(std::floor((vb.width() - pb.width()) / 2),
                               std::floor((vb.height() - pb.height()) / 2), pb.width(),
                               pb.height()));
    message_ = view().addSubview(std::move(panel));
    return message_;
}

// ---------------------------------------------------------------------------------------------
// Mail

void ShareMainView::showSendMailWithAttachment() {
    plat::MailComposer& composer = plat::MailComposer::shared();
    if (!composer.canSendMail()) {
        closeWithActionSheetAfterAlert(
            L("Error"), L("Cannot send email, your email client is not configured."));
        return;
    }
    plat::MailMessage message;
    message.bodyIsHTML = true;
    const std::optional<std::string> promo = ShareServices::shared().promoHTML();
    const std::string promoText = promo ? share::sanitizedPromoHTML(*promo) : std::string();
    if (isShareImageMode()) {
        message.subject = std::string(kAppName) + " " + L("postcard");
        message.attachment =
            plat::MailAttachment{imagePath_, {}, "image/jpeg", std::string(kAppName) + ".jpg"};
        message.body = promoText;
    } else {
        message.subject = L("Yulemimic video");
        const std::optional<std::uint64_t> bytes = plat::fileSize(videoPath_);
        if (bytes) {
            char size[64];
            std::snprintf(size, sizeof size, "<p>Video size: %llu kB</p>",
                          static_cast<unsigned long long>(*bytes / 1024));
            message.body = size + promoText;
        }
        const bool mp4 = plat::pathExtension(videoPath_) == "mp4";
        message.attachment = plat::MailAttachment{videoPath_,
                                                  {},
                                                  mp4 ? "video/mp4" : "video/x-msvideo",
                                                  std::string(kAppName) + (mp4 ? ".mp4" : ".avi")};
    }
    std::weak_ptr<bool> alive = alive_;
    after("presentMail", 0.3, [this, alive, message = std::move(message)]() mutable {
        plat::MailComposer::shared().compose(
            std::move(message), [this, alive](plat::MailResult result, const std::string& error) {
                if (alive.expired() || !*alive.lock()) return;
                mailComposeControllerDidFinish(result, error);
            });
    });
}

void ShareMainView::shareLinkOnFacebook() {
    if (facebook_) facebook_->facebookStreamPublish();
}

void ShareMainView::showSendMail() {
    plat::MailComposer& composer = plat::MailComposer::shared();
    if (!composer.canSendMail()) {
        plat::Application::shared().showAlert(
            {L("Error"),
             L("Cannot send email, your email client is not configured."),
             {L("OK")},
             nullptr});
        return;
    }
    const bool youtube = shareType_ == kShareYouTube || shareType_ == kShareYouTubeLinkOnFacebook;
    plat::MailMessage message;
    message.subject = youtube ? ytTitle : std::string(kAppName);
    const std::string link = youtube ? youtubeVideoUrl : facebookVideoUrl;
    const std::optional<std::string> promo = ShareServices::shared().promoHTML();
    message.body = share::linkParagraph(link) + (promo ? share::sanitizedPromoHTML(*promo) : "");
    message.bodyIsHTML = true;
    std::weak_ptr<bool> alive = alive_;
    composer.compose(std::move(message),
                     [this, alive](plat::MailResult result, const std::string& error) {
                         if (alive.expired() || !*alive.lock()) return;
                         mailComposeControllerDidFinish(result, error);
                     });
}

void ShareMainView::mailComposeControllerDidFinish(plat::MailResult result,
                                                   const std::string& error) {
    const std::string icon = share::picture("MainProgressIconIpad.png", "MainProgressIcon.png");
    switch (result) {
        case plat::MailResult::Saved:
            showShareMessage(plat::MailComposer::resultMessage(result, error), icon,
                             [this] { mailComposeSentOrSaved(); });
            after("sendMailDismissMailDialogNoSheet", 0.5, [this] { sendMailDismiss(false); });
            break;
        case plat::MailResult::HandedOver:
            // The mail program has it; whether it is sent is up to the user, so no share counts.
            showShareMessage(plat::MailComposer::resultMessage(result, error), icon,
                             [this] { mailComposeSentOrSaved(); });
            after("sendMailDismissMailDialogNoSheet", 0.5, [this] { sendMailDismiss(false); });
            break;
        case plat::MailResult::Sent:
            logSharedEvent("email");
            showShareMessage(plat::MailComposer::resultMessage(result, error), icon,
                             [this] { mailComposeSentOrSaved(); });
            after("sendMailDismissMailDialogNoSheet", 0.5, [this] { sendMailDismiss(false); });
            break;
        case plat::MailResult::Failed: {
            closeWithActionSheetAfterAlert(L("Error"),
                                           plat::MailComposer::resultMessage(result, error));
            after("sendMailDismissMailDialogNoSheet", 0.5, [this] { sendMailDismiss(false); });
            break;
        }
        case plat::MailResult::Cancelled:
        default:
            after("sendMailDismissMailDialog", 0.5, [this] { sendMailDismiss(true); });
            break;
    }
}

void ShareMainView::sendMailDismiss(bool sheetBack) {
    // The user's mail program has the message; there is no composer screen here to dismiss.
    if (sheetBack && (shareType_ == kShareMailVideo || shareType_ == kShareMailImage))
        closeShareMainViewWithActionSheetBackOn();
}

void ShareMainView::mailComposeSentOrSaved() {
    if (!hasUserRatedApplication())
        showUserApplicationRateDialog();
    else if (shareType_ == kShareMailVideo || shareType_ == kShareMailImage)
        closeShareMainViewWithActionSheetBackOn();
}

// ---------------------------------------------------------------------------------------------
// Ending

void ShareMainView::cancelModalDialog() {
    cancelPending();
    dismissViewController(false);
}

void ShareMainView::closeShareMainViewWithActionSheetBackOn() {
    if (closed_) return;
    closed_ = true;
    ShareMainViewDelegate* d = delegate_;
    cancelModalDialog();
    if (!d) return;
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
    AnimRecording::deleteFilesForVideoEncoding();
}

void ShareMainView::after(const char* name, double delay, std::function<void()> fn) {
    plat::RunLoop::main().performAfterDelay(this, name, delay, std::move(fn));
}

void ShareMainView::cancelPending() {
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
}

// ---------------------------------------------------------------------------------------------
// Rate and like prompts

bool ShareMainView::hasUserRatedApplication() {
    const std::optional<plat::Value> v =
        plat::readPropertyList(plat::Paths::documentsPath(kPropertiesFile));
    if (!v || !v->isDict() || !v->contains(kRateCountKey)) return false;
    if ((*v)[kRateCountKey].asInt() > 2) return true;
    const plat::Value& date = (*v)[kRateDateKey];
    if (date.isDate() && plat::now() < date.asDate().secondsSinceReference + 57600) return true;
    return false;
}

void ShareMainView::userWasAskedToRateApplication(bool rated) {
    const std::string path = plat::Paths::documentsPath(kPropertiesFile);
    plat::Dict d;
    if (const std::optional<plat::Value> v = plat::readPropertyList(path); v && v->isDict())
        d = v->asDict();
    std::int64_t count = 1;
    if (auto it = d.find(kRateCountKey); it != d.end()) count = it->second.asInt() + 1;
    if (rated) count = 3;
    d[kRateCountKey] = plat::Value(count);
    d[kRateDateKey] = plat::Value(plat::Date{plat::now()});
    if (!plat::writePropertyList(path, plat::Value(d))) plat::reportProblem("cannot write " + path);
}

std::string ShareMainView::rateAddress() {
    const std::string id = tablet() ? kAppStoreIdTablet : kAppStoreIdPhone;
    return VQSettings::current().primaryHost +
           "/pages/rate?type=Purple+Software&id=" + VQURLUtils::URL_UTF8EncodedString(id);
}

std::string ShareMainView::likeAddress() {
    std::string link = ShareServices::shared().fbLikeLink();
    if (link.empty() || link == "0")
        return "https://www.facebook.com/" + VQURLUtils::URL_UTF8EncodedString(kFacebookPageId);
    return share::fillLinkTemplate(link, kFacebookPageId);
}

void ShareMainView::showUserApplicationRateDialog() {
    std::weak_ptr<bool> alive = alive_;
    plat::Application::shared().showAlert({L("Like This App?"),
                                           L("Please rate it in the App Store!"),
                                           {L("No thanks"), L("Rate It!")},
                                           [this, alive](int button) {
                                               const bool rate = button == 1;
                                               ShareServices::shared().logEvent(
                                                   "RateAppOnAppStore",
                                                   {{"userWillRate", rate ? "yes" : "no"}});
                                               userWasAskedToRateApplication(rate);
                                               if (rate) VQHttpProxyHelper::openUrl(rateAddress());
                                               if (alive.expired() || !*alive.lock()) return;
                                               switch (shareType_) {
                                                   case kShareMailVideo:
                                                   case kShareLibraryVideo:
                                                   case kShareFacebookImage:
                                                   case kShareMailImage:
                                                   case kShareLibraryImage:
                                                       closeShareMainViewWithActionSheetBackOn();
                                                       break;
                                                   default:
                                                       break;  // the result panel stays
                                               }
                                           }});
}

bool ShareMainView::fanQuestionAnswered() {
    return plat::UserDefaults::standard().boolForKey(kFanAnsweredKey);
}

void ShareMainView::showLikeDialog(std::function<void()> then) {
    std::weak_ptr<bool> alive = alive_;
    plat::Application::shared().showAlert({L("Yulemimic"),
                                           L("Become a fan on Facebook?"),
                                           {L("NO"), L("YES")},
                                           [this, alive, then = std::move(then)](int button) {
                                               const bool like = button == 1;
                                               ShareServices::shared().logEvent(
                                                   "FacebookLike",
                                                   {{"userWillLike", like ? "yes" : "no"}});
                                               // Either answer stands for the fan check: the
                                               // question is not asked again.
                                               auto& defaults = plat::UserDefaults::standard();
                                               defaults.setBool(kFanAnsweredKey, true);
                                               defaults.synchronize();
                                               if (like) VQHttpProxyHelper::openUrl(likeAddress());
                                               if (alive.expired() || !*alive.lock()) return;
                                               if (then)
                                                   then();
                                               else if (isShareImageMode())
                                                   closeShareMainViewWithActionSheetBackOn();
                                           }});
}

void ShareMainView::logSharedEvent(const std::string& word) {
    ShareServices::shared().logEvent("ShareMenuCompleted",
                                     {{isShareImageMode() ? "image" : "video", word}});
}

// ---------------------------------------------------------------------------------------------
// Registering an uploaded video with the promotion server

std::string ShareMainView::registrationSignature(
    const std::string& deviceWord, const std::string& appname, const std::string& videoUrl,
    const std::string& did, const std::string& lc, const std::string& v, const std::string& model,
    const std::string& addOns, const std::string& signingConstant) {
    return VQURLUtils::sha1StringWithString("YouTube" + deviceWord + appname + videoUrl + did + lc +
                                            v + model + addOns + signingConstant);
}

std::string ShareMainView::registrationURL(const std::string& videoUrl) {
    std::map<std::string, std::string> p;
    if (VQAppsGrid::hasSharedAppsGrid()) {
        for (const auto& [k, v] : VQAppsGrid::sharedAppsGrid()->genericPushParameters()) p[k] = v;
    } else {
        p["appname"] = VQAppsGridItem::getAppURLScheme();
        p["did"] = plat::Device::current().uniqueIdentifier;
        p["lc"] = VQLocalizationLib::getUserLanguageSetting();
        p["v"] = VQAppsGridItem::getAppVersion();
        p["model"] = VQUIDeviceHardware::platform();
    }
    const std::string device = tablet() ? "iPad" : "iPhone";
    const std::string addOns;
    const std::string sig =
        registrationSignature(device, p["appname"], videoUrl, p["did"], p["lc"], p["v"], p["model"],
                              addOns, VQSettings::current().registrationSigningConstant);
    const std::string base =
        VQSettings::current().primaryHost + "/rest/Chattercrew/v1/video/register-upload/YouTube/" +
        device + "/" + VQURLUtils::URL_UTF8EncodedString(VQAppsGridItem::getAppURLScheme()) + "/";
    return VQURLUtils::urlStringWithParameters(
        base, VQURLUtils::createQueryStringFromPairs({{"videoUrl", videoUrl},
                                                      {"did", p["did"]},
                                                      {"lc", p["lc"]},
                                                      {"v", p["v"]},
                                                      {"model", p["model"]},
                                                      {"addOns", addOns},
                                                      {"sig", sig}}));
}

void ShareMainView::registerUploadedVideo(const std::string& videoUrl, const std::string& entry,
                                          std::function<void(int status)> done) {
    auto request = VQAsyncHttpRequest::initWithURL(registrationURL(videoUrl), "POST", true);
    request->setIsContentTypeJSON(false);
    auto heard = std::make_shared<std::function<void(int)>>(std::move(done));
    request->setCallback([heard](VQAsyncHttpRequest& r) {
        // Chatter only: the status and the address without its query (no device id).
        const std::string url = r.urlStr().substr(0, r.urlStr().find('?'));
        std::fprintf(stderr, "asyncGAERequestFinished: %d %s\n", r.httpStatus(), url.c_str());
        if (*heard) (*heard)(r.httpStatus());
    });
    if (!VQAsyncHttpRequest::sendRequestWithBody(std::move(request), entry) && *heard) (*heard)(0);
}

// ---------------------------------------------------------------------------------------------
// Logins

void ShareMainView::logoutFromAllSites() {
    ++logouts;
    plat::removeItem(plat::Paths::documentsPath("kCredentialsFilename"));
    // The YouTube sign-in: revoked at Google and deleted from the keyring.
    GoogleSignIn::forgetStoredSession();
    FacebookSharePath::logout();
}

int ShareMainView::logoutCount() {
    return logouts.load();
}
