/*
 * Runs the Facebook part of a share. A YouTube link goes straight to the browser's Share dialog,
 * while a video or the postcard goes to shareFileOnFacebook behind a progress panel, with a
 * comment form first for videos. The three panel members point into the host's panel view and are
 * each replaced through dropPanel, so one of a kind is shown at a time. Pending callbacks are
 * guarded by alive_, which the destructor clears, and by attempt_, which a cancel or a new upload
 * advances. After a successful share, the path chooses between the like dialog, the rate dialog
 * and closing the screen.
 */
#include "sharing/FacebookSharePath.h"

#include "platform/Application.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/View.h"
#include "sharing/SharePathHost.h"
#include "sharing/ShareServices.h"
#include "sharing/SharingSettings.h"
#include "sharing/facebook/FacebookPanels.h"
#include "sharing/facebook/FacebookShare.h"

namespace {

// Detaches the panel and nulls the member. The detached view rides in a task posted to the main
// run loop, so it is destroyed on a later turn and not inside the current call, which may have
// come from one of that panel's own buttons.
template <class T>
void dropPanel(T*& panel) {
    if (!panel) return;
    std::shared_ptr<plat::View> gone(panel->removeFromSuperview().release());
    panel = nullptr;
    plat::RunLoop::main().post([gone] {});
}

}  // namespace

FacebookSharePath::FacebookSharePath(SharePathHost& share) : share_(share) {}

// Callbacks hold only a weak_ptr to this flag, so they see the path gone either through the false
// value or through the expired pointer.
FacebookSharePath::~FacebookSharePath() {
    *alive_ = false;
}

void FacebookSharePath::logout() {
    // Nothing is logged in any more; older versions' stored token is cleaned up.
    auto& defaults = plat::UserDefaults::standard();
    defaults.removeObject("facebook-accessToken");
    defaults.removeObject("facebook-expirationDate");
    defaults.synchronize();
}

// The two YouTube types go to the link dialog; every other type goes into the upload flow.
void FacebookSharePath::facebookLogin() {
    const auto type = share_.shareType();
    if (type == SharePathHost::kShareYouTube || type == SharePathHost::kShareYouTubeLinkOnFacebook)
        facebookStreamPublish();
    else
        showFacebookUpload();
}

void FacebookSharePath::facebookStreamPublish() {
    // A false return means the dialog could not be opened, and only an alert is shown.
    if (!openFacebookShareDialog(SharingSettings::current().facebook, share_.youtubeVideoUrl)) {
        plat::Application::shared().showAlert(
            {plat::localized("Error"),
             plat::localized("The web browser could not be opened for Facebook."),
             {plat::localized("OK")},
             nullptr});
    }
}

void FacebookSharePath::showFacebookUpload() {
    // A picture has no comment form and is saved at once.
    if (share_.isShareImageMode()) {
        uploadVideoToFacebook();
        return;
    }
    facebookShowUploadView();
}

void FacebookSharePath::facebookShowUploadView() {
    // Any earlier form is dropped first, so coming back after a cancel does not stack two forms.
    dropPanel(form_);
    auto form = std::make_unique<FacebookBeforeUploadView>();
    form->loadViewsWithDelegate(
        {[this] { uploadVideoToFacebook(); }, [this] { closeFacebookUploadView(); }});
    form->setParams(&share_.panelHost());
    // A comment kept from an earlier attempt is put back into the form.
    if (!share_.fbDescription.empty()) form->descriptionView()->setText(share_.fbDescription);
    form_ = share_.panelHost().addSubview(std::move(form));
}

void FacebookSharePath::closeFacebookUploadView() {
    dropPanel(form_);
    share_.closeModalDialog();
}

void FacebookSharePath::showFacebookBackground(const std::string& label) {
    dropPanel(progress_);
    // The panel starts at 0, and its cancel button calls cancelFacebookUpload.
    auto panel = std::make_unique<FacebookUpload>();
    panel->loadViewsWithDelegate([this] { cancelFacebookUpload(); });
    panel->facebookProgressLabel()->setText(label);
    panel->progressViewFacebookUpload()->setProgress(0);
    progress_ = share_.panelHost().addSubview(std::move(panel));
}

void FacebookSharePath::uploadVideoToFacebook() {
    const bool picture = share_.isShareImageMode();
    // The comment is copied into the host before the form goes, so a later cancel reopens the form
    // with the same text.
    if (!picture && form_) {
        share_.fbDescription = form_->descriptionView()->text();
        dropPanel(form_);
    }
    showFacebookBackground(plat::localized(picture ? "Saving image..." : "Saving video..."));
    const std::string path = picture ? share_.imagePath() : share_.videoPath();
    const std::string comment = share_.fbDescription;
    // Each save gets a fresh number, and the continue check compares it with attempt_. For
    // example, the first upload is attempt 1; a cancel raises attempt_ to 2, and the old save's
    // check then sees 1 != 2 and returns false.
    const int attempt = ++attempt_;
    auto alive = std::weak_ptr<bool>(alive_);
    shareFileOnFacebook(
        SharingSettings::current().facebook, path, picture, comment,
        [this, alive, attempt] {
            auto a = alive.lock();
            return a && *a && attempt == attempt_;  // not cancelled, screen still there
        },
        [this, alive, picture, comment](const FacebookFileShared& r) {
            // The bar is shown full just before the progress panel is removed.
            if (progress_) progress_->progressViewFacebookUpload()->setProgress(1);
            dropPanel(progress_);
            if (!r.error.empty()) {
                // The alert's callback captures the host and the weak flag instead of this, and it
                // closes the screen only while the flag is still owned.
                SharePathHost* share = &share_;
                plat::Application::shared().showAlert(
                    {plat::localized("Cannot save to Photos."),
                     r.error,
                     {plat::localized("OK")},
                     [share, alive](int) {
                         if (alive.lock()) share->closeShareMainViewWithActionSheetBackOn();
                     }});
                return;
            }
            share_.logSharedEvent("facebook");
            // The message is built from the saved file's path, whether a comment was given and
            // whether the page opened.
            const std::string text =
                facebookFileSharedText(r.savedPath, picture, !comment.empty(), r.pageOpened);
            // A picture ends with a share message carrying the Facebook badge, whose callback
            // continues in facebookUploadImageSuccess; a video gets the finished panel.
            if (picture) {
                share_.showShareMessage(text, "poweredByFacebook.png", [this, alive] {
                    if (alive.lock()) facebookUploadImageSuccess();
                });
                return;
            }
            showFacebookDidFinishUpload(text);
        });
}

void FacebookSharePath::cancelFacebookUpload() {
    // Raising attempt_ makes the running save's continue check fail.
    ++attempt_;  // a save still running is forgotten
    dropPanel(progress_);
    // A picture returns to the share menu; a video returns to the comment form, which still holds
    // the saved comment.
    if (share_.isShareImageMode())
        share_.closeShareMainViewWithActionSheetBackOn();
    else
        facebookShowUploadView();
}

// Shows the finished panel. The rate dialog is offered here at once only when no like prompt will
// follow on close and the user has not rated yet.
void FacebookSharePath::showFacebookDidFinishUpload(const std::string& text) {
    dropPanel(finished_);
    auto panel = std::make_unique<FacebookUploadFinished>();
    panel->loadViewsWithDelegate(plat::localized("Your video is ready for Facebook."), text,
                                 [this] { closeFacebookUploadFinish(); });
    finished_ = share_.panelHost().addSubview(std::move(panel));
    // The like prompt waits until the panel, which says where the video is, was read and closed.
    if (!likePromptAllowed() && !share_.userHasRated()) share_.showUserApplicationRateDialog();
}

void FacebookSharePath::closeFacebookUploadFinish() {
    dropPanel(finished_);
    // The like dialog closes the modal dialog whatever the answer.
    if (likePromptAllowed()) {
        SharePathHost* share = &share_;
        share_.showLikeDialog([share] { share->closeModalDialog(); });
        return;
    }
    share_.closeModalDialog();
}

void FacebookSharePath::facebookUploadImageSuccess() {
    if (likePromptAllowed()) {
        // Back to the share menu whatever the answer.
        SharePathHost* share = &share_;
        share_.showLikeDialog([share] { share->closeShareMainViewWithActionSheetBackOn(); });
    } else if (share_.userHasRated())
        share_.closeShareMainViewWithActionSheetBackOn();
    else
        share_.showUserApplicationRateDialog();
}

// The prompt is allowed unless the service's like link is exactly "0" or the like question was
// answered already.
bool FacebookSharePath::likePromptAllowed() const {
    return ShareServices::shared().fbLikeLink() != "0" && !share_.likeQuestionAnswered();
}
