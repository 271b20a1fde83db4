#pragma once
// The YouTube path of the share screen: share type 1 (upload the converted video) and the
// YouTube result panel shown again for a link post (type 9).
//
// ShareMainView creates one per share in loadView and calls the operations below. The path owns
// its panels and the running upload, signs in through GoogleSignIn (the browser and a loopback
// answer), uploads with YouTubeUploader and ends the share through the screen's
// closeShareMainViewWithActionSheetBackOn / closeModalDialog.
#include <memory>
#include <string>

#include "sharing/youtube/UserCredentials.h"
#include "sharing/youtube/YouTubeUploader.h"

class SharePathHost;
class YouTubeUpload;
class YouTubeUploadProgress;
class YouTubeUploadFinished;
namespace plat {
class View;
}

class YouTubeSharePath {
  public:
    explicit YouTubeSharePath(SharePathHost& share);
    virtual ~YouTubeSharePath();
    YouTubeSharePath(const YouTubeSharePath&) = delete;
    YouTubeSharePath& operator=(const YouTubeSharePath&) = delete;

    // The video at the screen's videoPath() is converted: show the upload form (or, in a build
    // without a Google client, say so and go back to the menu).
    virtual void showYouTubeUpload();
    // Resuming a link post (type 9): show the result panel of the upload that was made.
    virtual void justShowYouTubeFinished();

    // The form's buttons.
    void signIn();
    void shareVideo();
    void closeYouTubeUpload();
    // The progress panel's stop button.
    void stopUploadClicked();
    // The result panel's buttons.
    void shareToFacebook();
    void closeUploadYouTubeFinished();

    // YouTube's limits on what the form sends: the title in characters, the description in
    // bytes; neither may contain '<' or '>'.
    static constexpr std::size_t kMaxTitleCharacters = 100;
    static constexpr std::size_t kMaxDescriptionBytes = 5000;
    // What is wrong with the typed title and description, as a sentence for the user; empty when
    // YouTube takes them.
    static std::string formProblem(const std::string& title, const std::string& description);
    // The description YouTube gets: the user's text, a blank line, the promotion text (left out
    // when it would break the limit; its '<' and '>' are dropped).
    static std::string joinedDescription(const std::string& description, const std::string& promo);

    // The keywords every upload carries as tags.
    static const std::vector<std::string>& keywords();
    // Whether this build can upload (it has a Google client id); when not, the share says so in
    // one sentence, before anything is converted, and goes back to the menu.
    static bool isAvailable();
    void showNotAvailable();
    static const char* notSetUpMessage();

    YouTubeUpload* youtubeupload() const { return form_; }
    YouTubeUploadProgress* youTubeUploadProgress() const { return progress_; }
    YouTubeUploadFinished* uploadYouTubeFinished() const { return finished_; }
    YouTubeUploader* uploader() const { return uploader_.get(); }
    const UserCredentials& credentials() const { return credentials_; }

  private:
    void showYouTubeUploadProgress();
    void uploadFinished(const YouTubeUploadResult& result);
    void uploadFailed(const YouTubeError& error);
    void closeUploadToYouTubeOnErrorView();
    void hideUploadProgress();
    void refreshAccount();
    void warn(const std::string& message);
    plat::View* root() const;

    SharePathHost& share_;
    UserCredentials credentials_;
    // Panels: owned by the screen's view while shown, held here while not.
    std::unique_ptr<YouTubeUpload> formHeld_;
    YouTubeUpload* form_ = nullptr;
    YouTubeUploadProgress* progress_ = nullptr;
    YouTubeUploadFinished* finished_ = nullptr;
    std::unique_ptr<YouTubeUploader> uploader_;
    std::string privacyStatus_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
