/*
 * Runs the YouTube part of the share screen: an upload form, Google sign-in, the upload behind a
 * progress panel, and a finished panel that offers further sharing. Control moves from the form,
 * through the checks in shareVideo, to the progress panel and uploader, and ends in uploadFinished
 * or uploadFailed. A stopped or failed upload returns to the same form, kept off screen in
 * formHeld_ with its text. Panels are added to the host's panel view, reached through raw pointers
 * and taken off with dropPanel. Sign-in and alert callbacks hold a weak pointer to alive_, so they
 * do nothing once this object is gone.
 */
#include "sharing/YouTubeSharePath.h"

#include <algorithm>

#include "Classes/Grid/VQAppsGrid.h"
#include "platform/Application.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/View.h"
#include "platform/URLOpener.h"
#include "platform/ViewController.h"
#include "sharing/SharePathHost.h"
#include "sharing/ShareServices.h"
#include "sharing/SharingSessionData.h"
#include "sharing/SharingSettings.h"
#include "sharing/youtube/GoogleSignIn.h"
#include "sharing/youtube/YouTubePanels.h"

namespace {

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, "é" is bytes C3
// A9: C3 counts, A9 does not, so the length is 1.
std::size_t utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// For example, "  ab \n" gives a=2, b=3, so the result is "ab". An all-whitespace string gives "".
std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Removes a shown panel from the screen; it is destroyed on a later turn of the loop, so a
// panel may be removed from inside its own button's action.
template <class T>
void dropPanel(T*& panel) {
    if (!panel) return;
    // The posted closure holds the last owner, so the view outlives the action that is running
    // now.
    std::shared_ptr<plat::View> gone(panel->removeFromSuperview().release());
    panel = nullptr;
    plat::RunLoop::main().post([gone] {});
}

}  // namespace

YouTubeSharePath::YouTubeSharePath(SharePathHost& share)
    : share_(share), credentials_(UserCredentials::load()) {}

// Stops whatever may still call back: the upload and any sign-in in progress. Also turns the idle
// timer back on, because an upload keeps it off.
YouTubeSharePath::~YouTubeSharePath() {
    *alive_ = false;
    if (uploader_) uploader_->cancel();
    if (GoogleSignIn::shared().isSigningIn()) GoogleSignIn::shared().cancelSignIn();
    plat::Application::shared().setIdleTimerDisabled(false);
}

const char* YouTubeSharePath::notSetUpMessage() {
    // Users are told in one sentence; how to set it up is for builders (README, --help).
    return "Uploading to YouTube is not available in this version of Yulemimic.";
}

// Upload is available only when a Google client id is configured.
bool YouTubeSharePath::isAvailable() {
    return SharingSettings::current().google.isConfigured();
}

// The OK handler closes the share view only if this path still exists.
void YouTubeSharePath::showNotAvailable() {
    SharePathHost* share = &share_;
    plat::Application::shared().showAlert({plat::localized("YouTube"),
                                           plat::localized(notSetUpMessage()),
                                           {plat::localized("OK")},
                                           [share, alive = std::weak_ptr<bool>(alive_)](int) {
                                               if (alive.lock())
                                                   share->closeShareMainViewWithActionSheetBackOn();
                                           }});
}

const std::vector<std::string>& YouTubeSharePath::keywords() {
    static const std::vector<std::string> words = {
        "Yulemimic", "Santa",   "Santa Claus",   "Christmas", "talking Santa", "Velquin",
        "funny",     "cartoon", "funny cartoon", "animation", "ho ho ho"};
    return words;
}

plat::View* YouTubeSharePath::root() const {
    return &share_.panelHost();
}

void YouTubeSharePath::warn(const std::string& message) {
    plat::Application::shared().showAlert(
        {plat::localized("Warning"), message, {plat::localized("OK")}, nullptr});
}

// The form is either owned and off screen in formHeld_, or on screen and owned by the panel host,
// with form_ pointing to it.
void YouTubeSharePath::showYouTubeUpload() {
    if (!isAvailable()) {
        showNotAvailable();
        return;
    }
    // Built once, on the first call. Later calls reuse the same form, so typed text survives.
    if (!formHeld_ && !form_) {
        formHeld_ = std::make_unique<YouTubeUpload>();
        formHeld_->loadViewWithDelegate(
            {[this] { signIn(); }, [this] { shareVideo(); }, [this] { closeYouTubeUpload(); }});
    }
    // An empty title gets the localized default before the form goes back on screen.
    if (formHeld_) {
        if (formHeld_->titleView()->text().empty())
            formHeld_->titleView()->setText(plat::localized("Yulemimic"));
        form_ = root()->addSubview(std::move(formHeld_));
    }
    // Shows the current state at once, then again when the stored Google session has been
    // restored.
    refreshAccount();
    GoogleSignIn::shared().restoreSession([this, alive = std::weak_ptr<bool>(alive_)](bool) {
        if (alive.lock()) refreshAccount();
    });
}

// Returns "" when the fields are acceptable, otherwise the first problem found. Angle brackets are
// checked first, then the trimmed title length in characters, then the description length in
// bytes.
std::string YouTubeSharePath::formProblem(const std::string& title,
                                          const std::string& description) {
    if (title.find_first_of("<>") != std::string::npos ||
        description.find_first_of("<>") != std::string::npos)
        return plat::localized(
            "YouTube does not accept the signs < and > in a title or "
            "description. Please remove them.");
    if (utf8Length(trimmed(title)) > kMaxTitleCharacters)
        return plat::localized("The title is too long for YouTube: at most 100 characters.");
    if (description.size() > kMaxDescriptionBytes)
        return plat::localized("The description is too long for YouTube. Please shorten it.");
    return {};
}

// Appends the promo text, with '<' and '>' removed and whitespace trimmed, after a blank line. For
// example, "Hi" and " More <apps> " give "Hi\n\nMore apps".
std::string YouTubeSharePath::joinedDescription(const std::string& description,
                                                const std::string& promo) {
    std::string extra;
    for (char c : promo)
        if (c != '<' && c != '>') extra += c;
    extra = trimmed(extra);
    if (extra.empty()) return description;
    // With no description, the promo is used alone only if it fits; otherwise the description
    // stays empty.
    if (description.empty()) return extra.size() <= kMaxDescriptionBytes ? extra : std::string();
    const std::string joined = description + "\n\n" + extra;
    // If the combined text is over the limit, the promo is dropped and the user's text is kept
    // whole.
    return joined.size() <= kMaxDescriptionBytes ? joined : description;
}

// Works on whichever form exists, whether shown or held off screen.
void YouTubeSharePath::refreshAccount() {
    YouTubeUpload* form = form_ ? form_ : formHeld_.get();
    if (!form) return;
    auto& google = GoogleSignIn::shared();
    std::string name;
    // Without a session the name stays empty. With one it falls back from the account name to the
    // saved username, then to a generic "Signed in".
    if (google.hasSession()) {
        name = !google.accountName().empty() ? google.accountName() : credentials_.username;
        if (name.empty()) name = plat::localized("Signed in");
    }
    form->showAccount(name, google.isSigningIn());
}

// Passes whether a session already exists, so signing in again acts as switching accounts.
void YouTubeSharePath::signIn() {
    auto& google = GoogleSignIn::shared();
    const bool switching = google.hasSession();
    google.signIn(switching, [this, alive = std::weak_ptr<bool>(alive_)](GoogleSignIn::Result r) {
        if (!alive.lock()) return;
        // A signed-in account name is saved. A failure shows its error. Any other outcome only
        // refreshes the form.
        if (r.outcome == GoogleSignIn::Outcome::SignedIn) {
            credentials_.username = r.accountName;
            credentials_.save();
        } else if (r.outcome == GoogleSignIn::Outcome::Failed) {
            plat::Application::shared().showAlert(
                {plat::localized("Error"), r.error, {plat::localized("OK")}, nullptr});
        }
        refreshAccount();
    });
    // Refreshes at once so the form shows that sign-in is in progress.
    refreshAccount();
}

// Checks run in order: session, non-blank title, then formProblem. Any failure warns and leaves
// the form on screen.
void YouTubeSharePath::shareVideo() {
    if (!form_) return;
    form_->closeKeyboardVideo();
    auto& google = GoogleSignIn::shared();
    if (!google.hasSession()) {
        warn(plat::localized("Sign in with Google first."));
        closeUploadToYouTubeOnErrorView();
        return;
    }
    if (trimmed(form_->titleView()->text()).empty()) {
        warn(plat::localized("Enter video title"));
        closeUploadToYouTubeOnErrorView();
        return;
    }
    if (const std::string problem =
            formProblem(form_->titleView()->text(), form_->descriptionView()->text());
        !problem.empty()) {
        warn(problem);
        closeUploadToYouTubeOnErrorView();
        return;
    }
    // The saved username follows the signed-in account when one is known.
    if (!google.accountName().empty()) credentials_.username = google.accountName();
    credentials_.save();
    showYouTubeUploadProgress();
}

void YouTubeSharePath::closeYouTubeUpload() {
    if (GoogleSignIn::shared().isSigningIn()) GoogleSignIn::shared().cancelSignIn();
    dropPanel(form_);
    share_.closeShareMainViewWithActionSheetBackOn();
}

// Swaps the form for the progress panel, builds the metadata and starts the upload.
void YouTubeSharePath::showYouTubeUploadProgress() {
    auto progress = std::make_unique<YouTubeUploadProgress>();
    progress->loadViewWithDelegate([this] { stopUploadClicked(); });
    // Copied before the form leaves the screen; uploadFinished stores these copies in the session.
    share_.ytTitle = form_->titleView()->text();
    share_.ytDescription = form_->descriptionView()->text();
    // The form is kept, with what was typed, for a stopped or failed upload.
    formHeld_.reset(static_cast<YouTubeUpload*>(form_->removeFromSuperview().release()));
    form_ = nullptr;
    progress_ = root()->addSubview(std::move(progress));
    progress_->progressView()->setProgress(0);

    // Turned back on by every end: stop, failure, finish and the destructor.
    plat::Application::shared().setIdleTimerDisabled(true);
    YouTubeVideoMetadata meta;
    meta.title = trimmed(share_.ytTitle);
    std::string promo;
    // The promo text is used only when the shared apps grid exists. Its newlines become spaces
    // before joining.
    if (VQAppsGrid::hasSharedAppsGrid())
        promo = VQAppsGrid::sharedAppsGrid()->promoText().value_or("");
    std::replace(promo.begin(), promo.end(), '\n', ' ');
    meta.description = joinedDescription(share_.ytDescription, promo);
    meta.tags = keywords();  // category "1" (Film & Animation) is the default
    meta.privacyStatus = SharingSettings::current().google.privacyStatus;
    uploader_ = std::make_unique<YouTubeUploader>(GoogleSignIn::shared());
    uploader_->start(share_.videoPath(), meta,
                     {[this](std::int64_t sent, std::int64_t total) {
                          // Skips reports with total 0, which would divide by zero. For example,
                          // sent 512 of 2048 sets 0.25.
                          if (progress_ && total > 0)
                              progress_->progressView()->setProgress(static_cast<float>(sent) /
                                                                     static_cast<float>(total));
                      },
                      [this](YouTubeUploadResult r) { uploadFinished(r); },
                      [this](YouTubeError e) { uploadFailed(e); }});
}

// Cancels the upload, removes the progress panel and puts the held form back.
void YouTubeSharePath::stopUploadClicked() {
    plat::Application::shared().setIdleTimerDisabled(false);
    if (uploader_) uploader_->cancel();
    hideUploadProgress();
    showYouTubeUpload();
}

void YouTubeSharePath::hideUploadProgress() {
    dropPanel(progress_);
}

void YouTubeSharePath::closeUploadToYouTubeOnErrorView() {
    plat::Application::shared().setIdleTimerDisabled(false);
    hideUploadProgress();
}

void YouTubeSharePath::uploadFailed(const YouTubeError& error) {
    plat::Application::shared().setIdleTimerDisabled(false);
    const YouTubeErrorText text = describeYouTubeError(error);
    std::vector<std::string> buttons = {plat::localized("OK")};
    // Button index 1 exists only when the second button is added, so only then can the channel
    // link be opened.
    if (text.offersLinkAccount) buttons.push_back(plat::localized("Link my account"));
    plat::Application::shared().showAlert(
        {plat::localized("Error"), text.message, buttons, [](int index) {
             if (index == 1) plat::URLOpener::shared().openURL(kYouTubeCreateChannelURL);
         }});
    closeUploadToYouTubeOnErrorView();
    showYouTubeUpload();
}

// Stores the links on the share host and in the session; each session setter that changes a value
// fires the session's change handler.
void YouTubeSharePath::uploadFinished(const YouTubeUploadResult& result) {
    plat::Application::shared().setIdleTimerDisabled(false);
    share_.youtubeVideoUrl = result.watchUrl;
    // For example, an embed link ".../embed/abc" is stored as ".../embed/abc?autoplay=1".
    share_.youtubeVideoSwfUrl = result.embedUrl + "?autoplay=1";
    share_.youtubeVideoThumbUrl = result.thumbnailUrl;
    privacyStatus_ = result.privacyStatus;
    SharingSessionData& session = ShareServices::shared().sharingSession();
    session.setYtTitle(share_.ytTitle);
    session.setYtDescription(share_.ytDescription);
    session.setYoutubeVideoUrl(share_.youtubeVideoUrl);
    session.setYoutubeVideoSwfUrl(share_.youtubeVideoSwfUrl);
    session.setYoutubeVideoThumbUrl(share_.youtubeVideoThumbUrl);
    share_.registerUpload(result.watchUrl, result.resourceJson);
    hideUploadProgress();
    justShowYouTubeFinished();
    // The rating request follows the finished panel, and only for a user who has not rated yet.
    if (!share_.userHasRated()) share_.showUserApplicationRateDialog();
}

// Drops any earlier finished panel first, so only one is ever shown.
void YouTubeSharePath::justShowYouTubeFinished() {
    dropPanel(finished_);
    auto panel = std::make_unique<YouTubeUploadFinished>();
    panel->loadViewWithDelegate({[this] { shareToFacebook(); }, [this] { share_.showSendMail(); },
                                 [this] { closeUploadYouTubeFinished(); }},
                                privacyStatus_);
    finished_ = root()->addSubview(std::move(panel));
}

void YouTubeSharePath::shareToFacebook() {
    share_.shareLinkOnFacebook();
}

// Logs the share as "youtube" before closing the modal dialog.
void YouTubeSharePath::closeUploadYouTubeFinished() {
    share_.logSharedEvent("youtube");
    dropPanel(finished_);
    share_.closeModalDialog();
}
