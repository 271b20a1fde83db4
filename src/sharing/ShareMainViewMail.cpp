/*
 * Builds the share screen's mails and reacts to the mail program's answer.
 * showSendMailWithAttachment attaches the postcard picture or the converted video, and
 * showSendMail mails only the link of an uploaded video. Both add the promotion grid's sanitized
 * rich text and pass the composer's result to mailComposeControllerDidFinish. That handler shows a
 * message or an alert and schedules sendMailDismiss, and a message's close action leads to
 * mailComposeSentOrSaved. Composer callbacks hold a weak pointer to alive_ and do nothing once the
 * view is gone or its flag reads false.
 */
#include <cstdio>

#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/MailComposer.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareServices.h"
#include "sharing/ShareText.h"
#include "sharing/ShareWidgets.h"

// The share screen's mails: the video or the postcard as an attachment, the link of an uploaded
// video, and what the mail program answered.

namespace {

constexpr const char* kAppName = "Yulemimic";

std::string L(const std::string& s) {
    return plat::localized(s);
}

}  // namespace

void ShareMainView::showSendMailWithAttachment() {
    plat::MailComposer& composer = plat::MailComposer::shared();
    // Without a configured mail account the screen shows the error and closes back to the action
    // sheet, and no message is built.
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
        // The size paragraph is in whole kilobytes by integer division, so 2,560,000 bytes gives
        // 2500 kB; it comes before the promotion text in the body.
        const std::optional<std::uint64_t> bytes = plat::fileSize(videoPath_);
        if (bytes) {
            char size[64];
            std::snprintf(size, sizeof size, "<p>Video size: %llu kB</p>",
                          static_cast<unsigned long long>(*bytes / 1024));
            message.body = size + promoText;
        }
        // Only the extension "mp4" gives the MP4 type and file name; any other extension, an empty
        // one included, is sent as AVI.
        const bool mp4 = plat::pathExtension(videoPath_) == "mp4";
        message.attachment = plat::MailAttachment{videoPath_,
                                                  {},
                                                  mp4 ? "video/mp4" : "video/x-msvideo",
                                                  std::string(kAppName) + (mp4 ? ".mp4" : ".avi")};
    }
    // The callbacks capture this, so they check the weak alive_ flag before touching the view; the
    // composer opens 0.3 seconds later through after().
    std::weak_ptr<bool> alive = alive_;
    after("presentMail", 0.3, [this, alive, message = std::move(message)]() mutable {
        plat::MailComposer::shared().compose(
            std::move(message), [this, alive](plat::MailResult result, const std::string& error) {
                if (alive.expired() || !*alive.lock()) return;
                mailComposeControllerDidFinish(result, error);
            });
    });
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
    // Both YouTube share types mail the YouTube title and link; every other type uses the
    // application name and the Facebook link.
    const bool youtube = shareType_ == kShareYouTube || shareType_ == kShareYouTubeLinkOnFacebook;
    plat::MailMessage message;
    message.subject = youtube ? ytTitle : std::string(kAppName);
    const std::string link = youtube ? youtubeVideoUrl : facebookVideoUrl;
    const std::optional<std::string> promo = ShareServices::shared().promoHTML();
    // linkParagraph answers empty for anything that is not a web link, so a bad link leaves only
    // the promotion text in the body.
    message.body = share::linkParagraph(link) + (promo ? share::sanitizedPromoHTML(*promo) : "");
    message.bodyIsHTML = true;
    std::weak_ptr<bool> alive = alive_;
    // Unlike the attachment mail, this composer opens at once, without a delay.
    composer.compose(std::move(message),
                     [this, alive](plat::MailResult result, const std::string& error) {
                         if (alive.expired() || !*alive.lock()) return;
                         mailComposeControllerDidFinish(result, error);
                     });
}

void ShareMainView::mailComposeControllerDidFinish(plat::MailResult result,
                                                   const std::string& error) {
    const std::string icon = share::picture("MainProgressIconIpad.png", "MainProgressIcon.png");
    // Saved, HandedOver and Sent all show a message whose close runs mailComposeSentOrSaved, and
    // only Sent logs a share. These three and Failed schedule sendMailDismiss(false), while
    // Cancelled and any other result schedule sendMailDismiss(true).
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

// Only a true argument with a mail share type returns to the share menu; with false it does
// nothing.
void ShareMainView::sendMailDismiss(bool sheetBack) {
    // The user's mail program has the message; there is no composer screen here to dismiss.
    if (sheetBack && (shareType_ == kShareMailVideo || shareType_ == kShareMailImage))
        closeShareMainViewWithActionSheetBackOn();
}

// Runs after a sent, saved or handed-over mail. A user who has not rated is asked to, and that
// dialog's answer also closes mail shares; otherwise mail shares return straight to the share
// menu.
void ShareMainView::mailComposeSentOrSaved() {
    if (!hasUserRatedApplication())
        showUserApplicationRateDialog();
    else if (shareType_ == kShareMailVideo || shareType_ == kShareMailImage)
        closeShareMainViewWithActionSheetBackOn();
}
