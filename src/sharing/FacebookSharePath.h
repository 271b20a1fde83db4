#pragma once
// The Facebook path of the share screen: share types 2 (the converted video), 5 (the postcard)
// and the YouTube link (types 1 and 9).
//
// Facebook no longer lets applications post for a person, so nothing here logs in: a link opens
// Facebook's Share dialog in the browser; a video or the postcard is saved into the user's
// Videos or Pictures folder, the comment goes to the clipboard, and the Share dialog opens with
// the maker's page, where the user adds the file. ShareMainView creates one per share in
// loadView; the path owns its panels and ends the share through the screen.
#include <memory>
#include <string>

class SharePathHost;
class FacebookBeforeUploadView;
class FacebookUpload;
class FacebookUploadFinished;

class FacebookSharePath {
  public:
    explicit FacebookSharePath(SharePathHost& share);
    virtual ~FacebookSharePath();
    FacebookSharePath(const FacebookSharePath&) = delete;
    FacebookSharePath& operator=(const FacebookSharePath&) = delete;

    // The video is converted (type 2: the comment form) or the postcard is ready (type 5).
    virtual void showFacebookUpload();
    // Share the YouTube link of the screen's upload (types 1 and 9) in the Share dialog.
    virtual void facebookStreamPublish();
    // Continues where a share left off (there is no login any more).
    virtual void facebookLogin();
    // Removes the Facebook token older versions stored.
    static void logout();

    // The comment form's button, the progress panel's cancel, the result panel's close.
    void uploadVideoToFacebook();
    void cancelFacebookUpload();
    void closeFacebookUploadView();
    void closeFacebookUploadFinish();

    FacebookBeforeUploadView* beforeUploadView() const { return form_; }
    FacebookUpload* uploadProgress() const { return progress_; }
    FacebookUploadFinished* uploadFinished() const { return finished_; }

  protected:
    SharePathHost& share_;

  private:
    void facebookShowUploadView();
    void showFacebookBackground(const std::string& label);
    void showFacebookDidFinishUpload(const std::string& text);
    void facebookUploadImageSuccess();
    bool likePromptAllowed() const;

    FacebookBeforeUploadView* form_ = nullptr;
    FacebookUpload* progress_ = nullptr;
    FacebookUploadFinished* finished_ = nullptr;
    int attempt_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
