#pragma once
// The share screen: a modal screen that turns the stopped recording into a video and then saves
// it to the photo library, mails it, or hands it to the YouTube or Facebook path; or shares the
// postcard picture the same ways. When a share is done it either returns to the share menu
// (closeShareMainViewWithActionSheetBackOn), so the same recording can be shared again, or closes
// completely and gives the character back (closeModalDialog).
//
// The YouTube and Facebook paths live in YouTubeSharePath and FacebookSharePath, created once per
// screen in loadView; they talk back through SharePathHost. Everything else of the flow is here.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MailComposer.h"
#include "platform/RunLoop.h"
#include "platform/ViewController.h"
#include "sharing/SharePathHost.h"

class ConvertingVideoView;
class MakeVideoController;
class ShareMessage;
class YouTubeSharePath;
class FacebookSharePath;

// What the share screen needs of the screen that opened it (the main screen).
class ShareMainViewDelegate {
  public:
    virtual ~ShareMainViewDelegate() = default;
    virtual void showActionSheet() {}
    virtual void showActionSheetIpadOnMainThread() { showActionSheet(); }
    virtual void shareMainViewDidClose() {}
    virtual void pauseAnimations() = 0;
};

// The share types (kShareYouTube ...) and the texts the paths fill (ytTitle ...) are
// SharePathHost's.
class ShareMainView : public plat::ViewController, public SharePathHost {
  public:
    // The video path is the shared recorder's; the Facebook client belongs to the Facebook path.
    ShareMainView();
    ~ShareMainView() override;

    std::int32_t shareType() const override { return shareType_; }
    void setShareType(std::int32_t t) { shareType_ = t; }
    ShareMainViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ShareMainViewDelegate* d) { delegate_ = d; }
    bool isShareImageMode() const override { return isImageType(shareType_); }
    bool isSingleSignOn() const { return isSingleSignOn_; }

    // The files of the share.
    const std::string& videoPath() const override { return videoPath_; }
    const std::string& imagePath() const override { return imagePath_; }
    YouTubeSharePath* youtubePath() const { return youtube_.get(); }
    FacebookSharePath* facebookPath() const { return facebook_.get(); }

    // The conversion panel and whether it is on screen.
    ConvertingVideoView* convertingVideoView() const { return convertingVideoView_; }
    bool convertingViewShown() const { return convertingViewShown_; }
    // Conversion progress (0..1), on the main thread.
    void updateConvertProgress(float progress);

    // Steps of the flow (the paths call some of them).
    void convertAndSave();
    void doneConvertingVideo(bool converted);
    void hideSavingToPhotos();
    void shareImageStart();
    void saveToPhotos();
    void doneSavingToPhotos();
    void errorSavingToPhotos(const std::string& message);
    void librarySaveSuccess();
    void showSendMailWithAttachment();
    // Mails the link of an uploaded video (the result panels of the paths).
    void showSendMail() override;
    void mailComposeControllerDidFinish(plat::MailResult result, const std::string& error);
    void mailComposeSentOrSaved();
    void showVideoConvertFailedMsg();
    // A message panel over the screen; `closeAction` runs when the user closes it.
    ShareMessage* showShareMessage(const std::string& text, const std::string& icon,
                                   std::function<void()> closeAction) override;
    ShareMessage* shareMessage() const { return message_; }

    // Ending: back to the share menu with the files kept, or closed with the files deleted.
    void closeShareMainViewWithActionSheetBackOn() override;
    void closeModalDialog() override;
    void cancelModalDialog();

    // The rate prompt ("properties.plist" in the documents folder).
    static bool hasUserRatedApplication();
    static void userWasAskedToRateApplication(bool rated);
    void showUserApplicationRateDialog() override;
    // The like prompt, shown by the Facebook path for a user who is not a fan of the maker's page.
    // Either answer is stored (kFanAnsweredKey) and counts as the fan check from then on. `then`
    // runs after the answer; without it, the postcard share goes back to the share menu.
    void showLikeDialog(std::function<void()> then = {}) override;
    // Whether the user answered the like prompt once (it is then never asked again).
    static bool fanQuestionAnswered();
    static constexpr const char* kFanAnsweredKey = "facebookFanQuestionAnswered";
    // The address the rate prompt's "Rate It!" opens, and the like prompt's "YES".
    static std::string rateAddress();
    static std::string likeAddress();
    static constexpr const char* kAppStoreIdPhone = "yulemimic-phone";
    static constexpr const char* kAppStoreIdTablet = "yulemimic-tablet";
    static constexpr const char* kFacebookPageId = "velquin";

    // Analytics: "ShareMenuCompleted" with the target word under "image" or "video".
    void logSharedEvent(const std::string& word) override;

    // Tells the promotion server about a video uploaded to YouTube: `entry` is the video's
    // resource as the service answered it (sent as the body). Nothing waits for the answer.
    // `done` (optional) hears the HTTP status (0 when no answer came).
    static void registerUploadedVideo(const std::string& videoUrl, const std::string& entry,
                                      std::function<void(int status)> done = {});
    // The registration's address (with its signature) for a video link.
    static std::string registrationURL(const std::string& videoUrl);
    // The registration signature of the joined fields.
    static std::string registrationSignature(const std::string& deviceWord,
                                             const std::string& appname,
                                             const std::string& videoUrl, const std::string& did,
                                             const std::string& lc, const std::string& v,
                                             const std::string& model, const std::string& addOns,
                                             const std::string& signingConstant);

    // Forgets every sharing login: the YouTube credentials file and the Facebook token.
    static void logoutFromAllSites();
    // How often logoutFromAllSites ran in this process (read by tests).
    static int logoutCount();

    // Texts.
    static const char* kConvertFailedTitle;
    static const char* kConvertFailedMessage;

    // The rest of what the paths ask of their host.
    plat::View& panelHost() override { return view(); }
    bool userHasRated() const override { return hasUserRatedApplication(); }
    bool likeQuestionAnswered() const override { return fanQuestionAnswered(); }
    void registerUpload(const std::string& videoUrl, const std::string& resource) override {
        registerUploadedVideo(videoUrl, resource);
    }
    void shareLinkOnFacebook() override;

  protected:
    std::unique_ptr<plat::View> loadView() override;
    void viewDidLoad() override;

  private:
    void showSavingToPhotos();
    void removeConvertingPanel();
    void closeWithActionSheetAfterAlert(const std::string& title, const std::string& message);
    void after(const char* name, double delay, std::function<void()> fn);
    void cancelPending();
    void sendMailDismiss(bool sheetBack);
    std::string progressIconForType() const;

    std::int32_t shareType_ = 0;
    ShareMainViewDelegate* delegate_ = nullptr;
    std::string videoPath_, imagePath_;
    bool isSingleSignOn_ = false;
    bool closed_ = false;

    ConvertingVideoView* convertingVideoView_ = nullptr;   // owned by the view while shown
    std::unique_ptr<ConvertingVideoView> convertingHeld_;  // owned here while not shown
    bool convertingViewShown_ = false;
    std::unique_ptr<MakeVideoController> converter_;
    ShareMessage* message_ = nullptr;

    std::unique_ptr<YouTubeSharePath> youtube_;
    std::unique_ptr<FacebookSharePath> facebook_;

    std::vector<plat::RunLoop::TimerId> pending_;
    std::shared_ptr<bool> alive_;
};
