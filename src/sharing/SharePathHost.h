#pragma once
// What the YouTube and Facebook paths need of the share screen that hosts them: the share in
// hand (its type, the converted file, the texts they read and write), the view their panels go
// on, and the steps they may take (end the share, mail a link, show a message or a prompt, log
// the share, register an upload, hand a link to the other path). ShareMainView is the host; the
// paths talk back through this alone, so neither path includes the screen nor the other path.
#include <cstdint>
#include <functional>
#include <string>

class ShareMessage;
namespace plat {
class View;
}

class SharePathHost {
  public:
    // Share types; the same numbers are stored in the sharing session.
    enum ShareType : std::int32_t {
        kShareYouTube = 1,
        kShareFacebookVideo = 2,
        kShareMailVideo = 3,
        kShareLibraryVideo = 4,
        kShareFacebookImage = 5,
        kShareMailImage = 6,
        kShareLibraryImage = 7,
        kShareResumeLogin = 8,
        kShareYouTubeLinkOnFacebook = 9,
    };
    static bool isImageType(std::int32_t type) { return type >= 5 && type <= 7; }

    // The share in hand: what the paths read and write.
    std::string ytTitle, ytDescription, youtubeVideoUrl, youtubeVideoSwfUrl, youtubeVideoThumbUrl;
    std::string fbDescription, facebookVideoUrl, facebookVideoDescription;
    bool facebookUploadRetired = false;

    virtual std::int32_t shareType() const = 0;
    virtual bool isShareImageMode() const = 0;
    virtual const std::string& videoPath() const = 0;
    virtual const std::string& imagePath() const = 0;
    // The view the paths' panels are added to.
    virtual plat::View& panelHost() = 0;

    // Ending: back to the share menu with the files kept, or closed.
    virtual void closeShareMainViewWithActionSheetBackOn() = 0;
    virtual void closeModalDialog() = 0;
    // Mails the link of the uploaded video.
    virtual void showSendMail() = 0;
    virtual ShareMessage* showShareMessage(const std::string& text, const std::string& icon,
                                           std::function<void()> closeAction) = 0;
    // The rate prompt and the like prompt, and whether each was answered once.
    virtual void showUserApplicationRateDialog() = 0;
    virtual void showLikeDialog(std::function<void()> then) = 0;
    virtual bool userHasRated() const = 0;
    virtual bool likeQuestionAnswered() const = 0;
    virtual void logSharedEvent(const std::string& word) = 0;
    // Tells the promotion server about a video uploaded to YouTube (its resource as answered).
    virtual void registerUpload(const std::string& videoUrl, const std::string& resource) = 0;
    // Shares the uploaded video's link in Facebook's Share dialog (the Facebook path).
    virtual void shareLinkOnFacebook() = 0;

  protected:
    ~SharePathHost() = default;
};
