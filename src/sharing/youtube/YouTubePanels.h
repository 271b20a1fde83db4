#pragma once
// The YouTube path's panels: the form (account, title, description), the upload's progress and
// the result. They only lay out and forward their buttons; YouTubeSharePath drives them.
#include <functional>
#include <string>

#include "platform/TextInput.h"
#include "platform/View.h"
#include "sharing/ShareWidgets.h"

// The form. The Google account replaces the old name and password fields: the account's name
// (or "Not signed in") and a "Sign in with Google" / "Switch account" button.
class YouTubeUpload : public plat::View,
                      public plat::TextFieldDelegate,
                      public plat::TextViewDelegate {
  public:
    struct Actions {
        std::function<void()> signIn, share, close;
    };
    YouTubeUpload();
    ~YouTubeUpload() override;
    void loadViewWithDelegate(Actions actions);
    bool isLoaded() const { return titleView_ != nullptr; }

    // The signed-in account ("" when nobody is signed in) and whether a sign-in is waiting for
    // the browser.
    void showAccount(const std::string& accountName, bool signingIn);

    ShareLabel* accountView() const { return accountView_; }
    plat::Button* signInButton() const { return signInButton_; }
    ShareTextField* titleView() const { return titleView_; }
    ShareTextView* descriptionView() const { return descriptionView_; }
    ShareButton* shareButton() const { return shareButton_; }
    ShareCloseButton* closeButton() const { return closeButton_; }

    void closeKeyboardVideo();
    // Phones: the form moves up 190 points while the title or the description is edited.
    void setViewMovedUp(bool up, const plat::View* field = nullptr);

    bool textFieldShouldReturn(plat::TextField& f) override;
    void textFieldDidBeginEditing(plat::TextField& f) override;
    void textFieldDidEndEditing(plat::TextField& f) override;
    void textViewDidBeginEditing(plat::TextView& v) override;
    void textViewDidEndEditing(plat::TextView& v) override;

  private:
    Actions actions_;
    ShareLabel* accountView_ = nullptr;
    plat::Button* signInButton_ = nullptr;
    ShareTextField* titleView_ = nullptr;
    ShareTextView* descriptionView_ = nullptr;
    ShareButton* shareButton_ = nullptr;
    ShareCloseButton* closeButton_ = nullptr;
};

class YouTubeUploadProgress : public plat::View {
  public:
    YouTubeUploadProgress();
    void loadViewWithDelegate(std::function<void()> stop);
    VQProgressBar* progressView() const { return progressView_; }
    ShareLabel* labelUpload() const { return labelUpload_; }
    ShareCloseButton* buttonStopUploading() const { return buttonStop_; }

  private:
    VQProgressBar* progressView_ = nullptr;
    ShareLabel* labelUpload_ = nullptr;
    ShareCloseButton* buttonStop_ = nullptr;
};

class YouTubeUploadFinished : public plat::View {
  public:
    struct Actions {
        std::function<void()> facebook, mail, close;
    };
    YouTubeUploadFinished();
    // privacyStatus: what YouTube gave the video ("public", "unlisted", "private"; empty:
    // unknown, not mentioned).
    void loadViewWithDelegate(Actions actions, const std::string& privacyStatus);
    ShareLabel* labelUploadFinished() const { return labelFinished_; }
    ShareLabel* labelPrivacy() const { return labelPrivacy_; }
    VQBorderLabel* labelShare() const { return labelShare_; }
    ShareButton* buttonPostToFacebook() const { return buttonFacebook_; }
    ShareButton* buttonSendViaEmail() const { return buttonMail_; }
    ShareCloseButton* buttonClose() const { return buttonClose_; }

    // The sentence about the video's privacy.
    static std::string privacyText(const std::string& privacyStatus);

  private:
    ShareLabel* labelFinished_ = nullptr;
    ShareLabel* labelPrivacy_ = nullptr;
    VQBorderLabel* labelShare_ = nullptr;
    ShareButton* buttonFacebook_ = nullptr;
    ShareButton* buttonMail_ = nullptr;
    ShareCloseButton* buttonClose_ = nullptr;
};
