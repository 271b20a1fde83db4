#pragma once
// The share menu shown after a recording stops, a replay ends or a postcard is finished: Close,
// Play (video only), Photos (where the recorder makes MP4 videos), Mail, Facebook and YouTube
// (video only), under the title "Share to:". A button's tag goes to the delegate.
#include <memory>

#include "platform/ViewController.h"
#include "sharing/ShareWidgets.h"

class PreshareDelegate {
  public:
    virtual ~PreshareDelegate() = default;
    // The menu offers the postcard rather than the video.
    virtual bool actionSheetImageMode() const = 0;
    virtual void preshareSelectedButton(int tag) = 0;
};

class Preshare : public plat::ViewController {
  public:
    enum Tag { kClose = 0, kPlay = 1, kPhotos = 2, kMail = 3, kFacebook = 4, kYouTube = 5 };

    explicit Preshare(PreshareDelegate* delegate);
    void setDelegate(PreshareDelegate* d) { delegate_ = d; }

    plat::Button* btnClose() const { return btnClose_; }
    ShareButton* btnPlay() const { return btnPlay_; }
    ShareButton* btnSharePhotos() const { return btnSharePhotos_; }
    ShareButton* btnShareMail() const { return btnShareMail_; }
    ShareButton* btnShareFacebook() const { return btnShareFacebook_; }
    ShareButton* btnShareYoutube() const { return btnShareYoutube_; }
    VQBorderLabel* label() const { return label_; }
    plat::ImageView* background() const { return background_; }
    // The button with a tag, if the menu shows it.
    plat::Button* buttonWithTag(int tag) const;
    void buttonSelected(int tag);

  protected:
    std::unique_ptr<plat::View> loadView() override;

  private:
    PreshareDelegate* delegate_;
    bool isIpad_;
    plat::ImageView* background_ = nullptr;
    VQBorderLabel* label_ = nullptr;
    plat::Button* btnClose_ = nullptr;
    ShareButton* btnPlay_ = nullptr;
    ShareButton* btnSharePhotos_ = nullptr;
    ShareButton* btnShareMail_ = nullptr;
    ShareButton* btnShareFacebook_ = nullptr;
    ShareButton* btnShareYoutube_ = nullptr;
};
