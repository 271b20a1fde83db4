#pragma once
// The YouTube path of the share screen: share type 1 (upload the converted video) and the
// YouTube result panel shown again for a link post after a Facebook login (type 9).
//
// This class is the one place the share screen reaches YouTube through: ShareMainView creates
// one per share in loadView and calls the operations below. The path owns its panels and
// requests and ends the share through the screen's closeShareMainViewWithActionSheetBackOn /
// closeModalDialog. Until the upload is built it says so honestly and returns to the menu.
class ShareMainView;

class YouTubeSharePath {
  public:
    explicit YouTubeSharePath(ShareMainView& share) : share_(share) {}
    virtual ~YouTubeSharePath() = default;
    YouTubeSharePath(const YouTubeSharePath&) = delete;
    YouTubeSharePath& operator=(const YouTubeSharePath&) = delete;

    // The video at the screen's videoPath() is converted: show the upload form.
    virtual void showYouTubeUpload();
    // Resuming a link post (type 9): show the result panel of the upload that was made.
    virtual void justShowYouTubeFinished();

  protected:
    ShareMainView& share_;
};
