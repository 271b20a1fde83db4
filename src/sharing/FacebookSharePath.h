#pragma once
// The Facebook path of the share screen: share types 2 (upload the converted video), 5 (upload
// the postcard) and 9 (publish a YouTube link on the user's wall), and the login that may leave
// the application.
//
// This class is the one place the share screen reaches Facebook through: ShareMainView creates
// one per share in loadView and calls the operations below. The path owns its client, panels and
// requests and ends the share through the screen's closeShareMainViewWithActionSheetBackOn /
// closeModalDialog. Until the upload is built it says so honestly and returns to the menu.
class ShareMainView;

class FacebookSharePath {
  public:
    explicit FacebookSharePath(ShareMainView& share) : share_(share) {}
    virtual ~FacebookSharePath() = default;
    FacebookSharePath(const FacebookSharePath&) = delete;
    FacebookSharePath& operator=(const FacebookSharePath&) = delete;

    // The video is converted (type 2) or the postcard is ready (type 5): log in and upload.
    virtual void showFacebookUpload();
    // Publish the YouTube link of the screen's upload (types 1 and 9).
    virtual void facebookStreamPublish();
    // After a login that came back to the application: continue where the share was.
    virtual void facebookLogin();
    // Forgets the stored Facebook login (the client logs out).
    static void logout();

  protected:
    ShareMainView& share_;
};
