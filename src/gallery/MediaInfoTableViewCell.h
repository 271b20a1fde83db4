#pragma once
// One video of a gallery list: its thumbnail with title, description, rating, views, author and
// duration. Selected, the thumbnail square becomes the video's page (a web view whose player
// shows the thumbnail with a play mark; a click opens the video's watch page in the browser),
// and the vote buttons (up, down, report) and, for sponsored videos, a promotion prompt appear.
// The report button must be held for 3 seconds.
#include <memory>
#include <string>

#include "gallery/MediaInfo.h"
#include "gallery/MediaWidgets.h"
#include "platform/NotificationCenter.h"
#include "platform/ScrollView.h"
#include "platform/WebView.h"

class MediaInfoTableViewCell : public plat::TableViewCell, public plat::WebViewDelegate {
  public:
    static constexpr const char* kReuseIdentifier = "MediaListCell";
    static constexpr double kFlagHoldSeconds = 3.0;
    // Button tags.
    static constexpr int kLikeTag = 1, kUnlikeTag = 2, kFlagTag = 5;

    explicit MediaInfoTableViewCell(MediaInfoPtr media);
    ~MediaInfoTableViewCell() override;

    // Reuse for another video: stopped, information shown, thumbnail fetched.
    void populateCellWithMedia(MediaInfoPtr media);
    const MediaInfoPtr& mediaInfo() const { return media_; }

    void showEmbeded();
    void hideEmbeded();
    bool isPlayerShown() const { return videoView_ != nullptr; }
    void showButtons(bool show);
    void showAdditionalInfo(bool show);
    void showPromoAlertWithText(const std::string& text);
    void hidePromoAlert();
    bool isPromoShown() const { return isPromoShown_; }
    // Cancels a pending report (the button let go, a new video, the gallery closing).
    void flagTouchCancel();
    bool isFlagPending() const;

    // Text helpers.
    static std::string durationText(std::int32_t seconds);
    static std::string viewsText(std::int32_t views);
    // "80%" from the server's counts and the user's own vote; empty when there are no votes.
    static std::string ratingText(const MediaInfo& media);

    // Views (tests look at them).
    plat::ImageView* imageView() const { return imgView_; }
    MediaActivityView* activity() const { return activity_; }
    plat::WebView* videoView() const { return videoView_; }
    plat::Label* titleLabel() const { return title_; }
    plat::Label* descriptionLabel() const { return description_; }
    plat::Label* ratingLabel() const { return ratio_; }
    plat::Label* viewsLabel() const { return views_; }
    plat::Label* authorLabel() const { return author_; }
    plat::Label* durationLabel() const { return duration_; }
    plat::Label* promoLabel() const { return promoText_; }
    plat::Button* likeButton() const { return like_; }
    plat::Button* unlikeButton() const { return unlike_; }
    plat::Button* flagButton() const { return flag_; }
    // The bar under the report button that fills during the 3-second hold.
    HoldProgressView* flagProgress() const { return flagProgress_; }
    plat::Button* promoYesButton() const { return btnPromoYes_; }
    plat::Button* promoNoButton() const { return btnPromoNo_; }

    void setSelected(bool s, bool animated = false) override;
    void webViewDidFinishLoad(plat::WebView&) override;
    bool webViewShouldStartLoad(plat::WebView&, const std::string& url,
                                plat::NavigationType type) override;

    // The player page for a video (every server string escaped).
    static std::string playerPage(const MediaInfo& media, double size,
                                  const std::string& posterPath);

  private:
    void loadThumbnail();
    void observeMedia();
    void updateCell();
    void touchClose(int tag);
    void flagTouchDown();
    void flagTouchUp();
    void flagItem();
    plat::Label* makeLabel(plat::Rect frame, const std::string& font, plat::Color color, int lines,
                           int align = 0);

    MediaInfoPtr media_;
    double thumbSize_;
    plat::Rect square_;
    plat::ImageView* imgView_ = nullptr;
    MediaActivityView* activity_ = nullptr;
    plat::WebView* videoView_ = nullptr;
    plat::Label *title_ = nullptr, *description_ = nullptr, *author_ = nullptr,
                *duration_ = nullptr, *views_ = nullptr, *ratio_ = nullptr;
    plat::ImageView* likeView_ = nullptr;
    plat::Button *like_ = nullptr, *unlike_ = nullptr, *flag_ = nullptr;
    HoldProgressView* flagProgress_ = nullptr;
    plat::Label* promoText_ = nullptr;
    plat::Button *btnPromoYes_ = nullptr, *btnPromoNo_ = nullptr;
    bool autostart_ = true;
    bool isPromoShown_ = false;
    double flagBtnTouchStart_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    plat::NotificationCenter::Observation thumbedObservation_;
};
