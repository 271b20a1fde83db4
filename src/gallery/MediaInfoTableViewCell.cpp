/*
 * Builds and drives one gallery row. The constructor lays out the thumbnail, labels, vote buttons,
 * report bar and promotion prompt in phone or tablet sizes, then observes the video, fetches its
 * thumbnail and fills in the texts. showEmbeded covers the thumbnail square with a web view
 * holding a generated player page; webViewDidFinishLoad then reveals the vote buttons and any
 * promotion prompt, and hideEmbeded goes back to the information view. Callbacks that can outlive
 * the cell (thumbnail fetch, vote, report alert) hold a weak copy of alive_, which dies with the
 * cell. A report is a delayed run-loop request keyed by kFlagItem, started on touch-down and
 * cancelled on release, reuse or page close.
 */
#include "gallery/MediaInfoTableViewCell.h"

#include <cstdio>

#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Utils/VQTextUtils.h"
#include "VQAnalitics/VQAnalitics.h"
#include "gallery/MediaList.h"
#include "gallery/MediaThumbnails.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"

namespace {

// Key of the delayed report request; flagTouchCancel and isFlagPending find it by this key
// together with the cell as target.
constexpr const char* kFlagItem = "flagItem";
const plat::Color kGrey{0.45, 0.45, 0.45, 1};
const plat::Color kGreen{0, 0.58, 0, 1};

// Only the first occurrence is replaced, and text without it comes back unchanged: "%@ views" with
// "1,234" gives "1,234 views".
std::string replacing(std::string text, const std::string& what, const std::string& with) {
    auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts

std::string MediaInfoTableViewCell::durationText(std::int32_t seconds) {
    // Zero or negative durations give an empty text, which later hides the duration label.
    if (seconds < 1) return {};
    char buf[32];
    std::string out;
    // The hours part is added only from one hour up: 3725 gives "01:", the remaining 125 gives
    // "02:05", so "01:02:05"; 45 gives "00:45".
    if (seconds >= 3600) {
        std::snprintf(buf, sizeof buf, "%02d:", seconds / 3600);
        out += buf;
    }
    const int rest = seconds % 3600;
    if (rest >= 60)
        std::snprintf(buf, sizeof buf, "%02d:%02d", rest / 60, rest % 60);
    else
        std::snprintf(buf, sizeof buf, "00:%02d", rest);
    return out + buf;
}

std::string MediaInfoTableViewCell::viewsText(std::int32_t views) {
    // Only positive counts reach the grouping below, so the digits never carry a minus sign.
    if (views < 1) return {};
    std::string digits = std::to_string(views), grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose count of remaining digits is a multiple of three:
        // for 1234567 (7 digits) commas go before indexes 1 and 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return replacing(plat::localized("%@ views"), "%@", grouped);
}

std::string MediaInfoTableViewCell::ratingText(const MediaInfo& media) {
    // The user's own vote counts until the server has it: its totals include it from then on.
    const MediaReportRow* row =
        MyMediaList::sharedMyMediaList().mediaReport().rowFor(media.videoId);
    // A dirty row is a vote the server has not taken yet, so it is added to the server's totals
    // here.
    const bool unsent = row && row->dirty();
    // Example: server 3 up and 1 down with an unsent thumb up gives 4 up and 1 down, so 80%; 2 up
    // and 1 down gives 66% because int() truncates.
    const double up = double(media.thumbsUp) + (unsent && row->thumbUp() ? 1 : 0);
    const double down = double(media.thumbsDown) + (unsent && row->thumbDown() ? 1 : 0);
    // No votes at all give an empty text, which hides both the rating and its thumb icon.
    if (up + down < 1) return {};
    return std::to_string(int(up / (up + down) * 100)) + "%";
}

std::string MediaInfoTableViewCell::playerPage(const MediaInfo& media, double size,
                                               const std::string& posterPath) {
    // The size is truncated to whole points and used for the video's width, height and the
    // viewport width.
    const std::string s = std::to_string(int(size));
    std::string video = "<video src=\"" + VQTextUtils::escapeHTML(media.mediaUrl) + "\" width=\"" +
                        s + "\" height=\"" + s + "\"";
    // The cached thumbnail file becomes the poster; with no path the video element has no poster
    // attribute.
    if (!posterPath.empty())
        video += " poster=\"" + VQTextUtils::escapeHTML("file://" + posterPath) + "\"";
    video += "></video>";
    return "<html><head><meta name=\"viewport\" content=\"initial-scale=1.0, user-scalable=no, "
           "width=" +
           s + "\"><title>" + VQTextUtils::escapeHTML(media.title) +
           "</title><style>body { background-color: #000; color: #fff; margin: 0; padding: 0; }"
           " video { display: block; }</style></head><body>" +
           video + "</body></html>";
}

// ---------------------------------------------------------------------------------------------
// Building

plat::Label* MediaInfoTableViewCell::makeLabel(plat::Rect frame, const std::string& font,
                                               plat::Color color, int lines, int align) {
    // The content view takes ownership of the label; the raw pointer handed back by addSubview is
    // what the cell keeps.
    auto l = std::make_unique<plat::Label>(frame);
    l->setFont(font);
    l->setTextColor(color);
    l->setNumberOfLines(lines);
    l->setTextAlignment(align);
    return contentView().addSubview(std::move(l));
}

MediaInfoTableViewCell::MediaInfoTableViewCell(MediaInfoPtr media)
    : TableViewCell(kReuseIdentifier), media_(std::move(media)) {
    // Tablet rows use a 300-point thumbnail in a 768x320 row, phone rows 100 points in 320x120; X
    // is the left edge of the text column, 10 points right of the thumbnail.
    const bool tablet = gallery::isTablet();
    thumbSize_ = tablet ? 300 : 100;
    const double S = thumbSize_, X = S + 20;
    square_ = plat::Rect(10, 10, S, S);
    setFrame(plat::Rect(0, 0, tablet ? 768 : 320, tablet ? 320 : 120));
    contentView().setFrame(bounds());
    setBackgroundImage(gallery::devicePicture("movie-background"));
    setSelectedBackgroundColor(plat::Color{0.855, 0.917, 0.957, 1.0});

    // The web view later goes on the same square_, so the page sits exactly over the thumbnail.
    auto img = std::make_unique<plat::ImageView>(square_);
    img->setContentMode(plat::ContentMode::ScaleAspectFill);
    img->setClipsToBounds(true);
    imgView_ = contentView().addSubview(std::move(img));
    // A 37-point spinner centred on the thumbnail: on a phone the square's middle is 60, so it
    // starts at 41.5.
    activity_ = contentView().addSubview(std::make_unique<MediaActivityView>(
        plat::Rect(square_.midX() - 18.5, square_.midY() - 18.5, 37, 37)));

    if (tablet) {
        title_ = makeLabel({X, 5, 438, 80}, "Sans Bold 30", plat::Color::black(), 2);
        description_ = makeLabel({X, 80, 438, 80}, "Sans 24", plat::Color::black(), 3);
        likeView_ = contentView().addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(X, 202, 39, 31), gallery::devicePicture("mini-thumb")));
        ratio_ = makeLabel({S + 65, 200, 224, 40}, "Sans Bold 24", kGreen, 1);
        views_ = makeLabel({S + 234, 200, 224, 40}, "Sans 24", kGrey, 1, 2);
        author_ = makeLabel({X, 240, 224, 40}, "Sans Bold 24", kGrey, 1);
        duration_ = makeLabel({S + 234, 240, 224, 40}, "Sans 24", kGrey, 1, 2);
    } else {
        title_ = makeLabel({X, 5, 200, 40}, "Sans Bold 15", plat::Color::black(), 2);
        description_ = makeLabel({X, 40, 190, 40}, "Sans 12", plat::Color::black(), 3);
        likeView_ = contentView().addSubview(std::make_unique<plat::ImageView>(
            plat::Rect(X, 75, 19, 17), gallery::devicePicture("mini-thumb")));
        ratio_ = makeLabel({S + 45, 75, 90, 20}, "Sans Bold 12", kGreen, 1);
        views_ = makeLabel({S + 120, 75, 90, 20}, "Sans 12", kGrey, 1, 2);
        author_ = makeLabel({X, 95, 100, 20}, "Sans Bold 12", kGrey, 1);
        duration_ = makeLabel({S + 120, 95, 90, 20}, "Sans 12", kGrey, 1, 2);
    }
    // Long view counts shrink down to 8-point text instead of being cut.
    views_->setAdjustsFontSizeToFitWidth(true);
    views_->setMinimumFontSize(8);

    // Vote and report buttons, created once and shown while the video's page is.
    auto voteButton = [&](const std::string& picture, plat::Point at, int tag) {
        plat::ImagePtr pic = gallery::devicePicture(picture);
        plat::Size size = pic ? pic->size() : plat::Size{44, 44};
        auto b = std::make_unique<plat::Button>(plat::Rect(at.x, at.y, size.width, size.height));
        b->setImage(pic);
        b->setImage(pic, plat::ControlState::Highlighted);
        b->setTag(tag);
        b->setHidden(true);
        return contentView().addSubview(std::move(b));
    };
    like_ = voteButton("thumbs-up-button",
                       tablet ? plat::Point{S + 55, 125} : plat::Point{S + 21, 50}, kLikeTag);
    // The down button starts where the up button ends, and the report button sits 8 points further
    // right at its own height.
    unlike_ = voteButton("thumbs-down-button", {like_->frame().maxX(), like_->frame().minY()},
                         kUnlikeTag);
    flag_ =
        voteButton("report-button", {unlike_->frame().maxX() + 8, tablet ? 109.0 : 42.0}, kFlagTag);
    {
        const plat::Rect f = flag_->frame();
        const double h = tablet ? 8 : 5;
        // The hold bar lies 2 points under the report button, 4 points narrower on each side.
        flagProgress_ = contentView().addSubview(std::make_unique<HoldProgressView>(
            plat::Rect(f.minX() + 4, f.maxY() + 2, f.width() - 8, h)));
    }
    // Votes act on touch-down; the report button needs down, up-inside and up-outside to time the
    // 3-second hold.
    like_->addTarget([this] { touchClose(kLikeTag); }, plat::ControlEvent::TouchDown);
    unlike_->addTarget([this] { touchClose(kUnlikeTag); }, plat::ControlEvent::TouchDown);
    flag_->addTarget([this] { flagTouchDown(); }, plat::ControlEvent::TouchDown);
    flag_->addTarget([this] { flagTouchUp(); }, plat::ControlEvent::TouchUpInside);
    flag_->addTarget([this] { flagTouchCancel(); }, plat::ControlEvent::TouchUpOutside);

    // The promotion prompt.
    promoText_ = makeLabel(
        tablet ? plat::Rect{S + 35, 0, 410, 200} : plat::Rect{S + 15, 0, 195, 70},
        tablet ? "Sans Bold 30" : "Sans Bold 16", plat::Color::black(), tablet ? 4 : 3, 1);
    promoText_->setAdjustsFontSizeToFitWidth(true);
    promoText_->setMinimumFontSize(8);
    promoText_->setHidden(true);
    // NO only closes the prompt; YES opens the promotion address when there is one, then closes it
    // too.
    auto no = MediaButton::customMediaButtonAtPosition(tablet ? plat::Point{S + 45, 200}
                                                              : plat::Point{S + 20, 70});
    no->setTitle(plat::localized("NO"));
    no->setTitleFont(tablet ? "Sans 30" : "Sans 18");
    no->setHidden(true);
    no->addTarget([this] { hidePromoAlert(); });
    btnPromoNo_ = contentView().addSubview(std::move(no));
    auto yes = MediaButton::customMediaButtonAtPosition(tablet ? plat::Point{S + 245, 200}
                                                               : plat::Point{S + 120, 70});
    yes->setTitle(plat::localized("YES"));
    yes->setTitleFont(tablet ? "Sans Bold 30" : "Sans Bold 18");
    yes->setHidden(true);
    yes->addTarget([this] {
        if (media_ && media_->promoUrl) plat::Application::shared().openURL(*media_->promoUrl);
        hidePromoAlert();
    });
    btnPromoYes_ = contentView().addSubview(std::move(yes));

    // The observation is set before the first fill, so a vote on this video from elsewhere
    // refreshes the cell from the start.
    observeMedia();
    loadThumbnail();
    showAdditionalInfo(true);
}

MediaInfoTableViewCell::~MediaInfoTableViewCell() {
    // Any delayed request aimed at this cell, such as a pending report, is dropped so it never
    // runs on a destroyed cell.
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
    // Detaching the delegate keeps the web view from calling back into this cell after it is gone.
    if (videoView_) videoView_->setWebDelegate(nullptr);
}

void MediaInfoTableViewCell::observeMedia() {
    // The old observation goes first, so a reused cell reacts only to its current video; the id is
    // copied for the comparison.
    thumbedObservation_.reset();
    if (!media_) return;
    const std::string id = media_->videoId;
    thumbedObservation_ = plat::NotificationCenter::defaultCenter().observe(
        kMediaThumbedNotification, [this, id](const plat::Notification& n) {
            // Only notifications whose object is a MediaInfoPtr for this video's id refresh the
            // cell.
            const auto* video = std::any_cast<MediaInfoPtr>(&n.object);
            if (video && *video && (*video)->videoId == id) updateCell();
        });
}

void MediaInfoTableViewCell::populateCellWithMedia(MediaInfoPtr media) {
    // The prompt and any pending report are dropped while media_ still names the old video.
    hidePromoAlert();
    flagTouchCancel();
    autostart_ = true;
    media_ = std::move(media);
    observeMedia();
    hideEmbeded();
    // The old picture is cleared so it does not show while the new thumbnail loads.
    imgView_->setImage(nullptr);
    loadThumbnail();
    showAdditionalInfo(true);
}

void MediaInfoTableViewCell::loadThumbnail() {
    if (!media_) return;
    std::weak_ptr<int> alive = alive_;
    auto image = MediaThumbnails::getImage(
        *media_, [this, alive](const std::string& url, plat::ImagePtr img) {
            // A late image is dropped when the cell is gone or now shows a video with another
            // thumbnail address.
            if (alive.expired() || !media_ || media_->thumbnailUrl != url) return;
            activity_->stopAnimating();
            imgView_->setImage(std::move(img));
        });
    // An image available at once stops the spinner; otherwise it spins until the callback delivers
    // one.
    if (image) {
        activity_->stopAnimating();
        imgView_->setImage(std::move(image));
    } else {
        activity_->startAnimating();
    }
}

// ---------------------------------------------------------------------------------------------
// Information and buttons

void MediaInfoTableViewCell::showAdditionalInfo(bool show) {
    // All texts are refreshed every time; show only decides whether the secondary labels are
    // visible, and the title follows the promotion state.
    title_->setText(media_ ? media_->title : std::string());
    title_->setHidden(isPromoShown_);
    const std::string rating = media_ ? ratingText(*media_) : std::string();
    const std::string views = media_ ? viewsText(media_->viewCount) : std::string();
    const std::string duration = media_ ? durationText(media_->duration) : std::string();
    description_->setText(media_ ? media_->description : std::string());
    ratio_->setText(rating);
    views_->setText(views);
    author_->setText(media_ ? media_->author : std::string());
    duration_->setText(duration);
    description_->setHidden(!show);
    // A label whose text came out empty stays hidden even when show is true.
    likeView_->setHidden(!show || rating.empty());
    ratio_->setHidden(!show || rating.empty());
    views_->setHidden(!show || views.empty());
    author_->setHidden(!show);
    duration_->setHidden(!show || duration.empty());
}

void MediaInfoTableViewCell::showButtons(bool show) {
    like_->setHidden(!show);
    unlike_->setHidden(!show);
    flag_->setHidden(!show);
}

void MediaInfoTableViewCell::updateCell() {
    // After a vote on this video the buttons are hidden and the information, with its new rating,
    // comes back.
    showButtons(false);
    showAdditionalInfo(true);
}

void MediaInfoTableViewCell::touchClose(int tag) {
    if (!media_) return;
    MediaInfoPtr media = media_;  // the notifications below may reuse or drop this cell
    if (tag == kLikeTag) {
        VQAnalitics::event("VideoGalleryFlags", {{"flags", "up"}});
    } else {
        VQAnalitics::event("VideoGalleryFlags", {{"flags", "down"}});
        // Only a thumb down posts this notification, and it goes out before the list is updated.
        postVideoNotification(kMediaThumbedDownNotification, media->videoId);
    }
    std::weak_ptr<int> alive = alive_;
    // updateMedia posts notifications whose handlers may destroy this cell, so alive is checked
    // before touching any view.
    MyMediaList::sharedMyMediaList().updateMedia(media, tag == kLikeTag, tag == kUnlikeTag, false);
    if (alive.expired()) return;
    showButtons(false);
    showAdditionalInfo(true);
}

void MediaInfoTableViewCell::showPromoAlertWithText(const std::string& text) {
    // Information and buttons are hidden and the flag set before the prompt appears; the title
    // makes room for it.
    showAdditionalInfo(false);
    showButtons(false);
    isPromoShown_ = true;
    promoText_->setText(text);
    promoText_->setHidden(false);
    btnPromoNo_->setHidden(false);
    btnPromoYes_->setHidden(false);
    title_->setHidden(true);
}

void MediaInfoTableViewCell::hidePromoAlert() {
    // The prompt's parts are hidden every time, but the page state (buttons shown, secondary
    // information hidden) is restored only when the prompt was actually up.
    promoText_->setHidden(true);
    btnPromoNo_->setHidden(true);
    btnPromoYes_->setHidden(true);
    title_->setHidden(false);
    if (isPromoShown_) {
        isPromoShown_ = false;
        showAdditionalInfo(false);
        showButtons(true);
    }
}

// ---------------------------------------------------------------------------------------------
// The video's page

void MediaInfoTableViewCell::showEmbeded() {
    if (!media_) return;
    // The spinner runs until webViewDidFinishLoad stops it.
    activity_->startAnimating();
    // The web view is created once per page and reused by later calls; the spinner is moved back
    // above it.
    if (!videoView_) {
        auto web = std::make_unique<plat::WebView>(square_);
        web->setWebDelegate(this);
        web->setClipsToBounds(true);
        web->setBackgroundColor(plat::Color::black());
        web->setScrollEnabled(false);
        web->setBounces(false);
        videoView_ = contentView().addSubview(std::move(web));
        contentView().bringSubviewToFront(activity_);
    }
    // The poster is used only when the thumbnail's cache file exists.
    const std::string poster = MediaThumbnails::cachePath(media_->thumbnailUrl);
    videoView_->loadHTMLString(
        playerPage(*media_, thumbSize_, plat::fileExists(poster) ? poster : std::string()),
        VQSettings::current().primaryHost + "/");
}

void MediaInfoTableViewCell::hideEmbeded() {
    activity_->stopAnimating();
    if (videoView_) {
        // Loading is stopped and the delegate detached before removal, so no finish callback
        // arrives afterwards; removeFromSuperview hands back ownership, and reset destroys the
        // view.
        videoView_->stopLoading();
        videoView_->setWebDelegate(nullptr);
        videoView_->removeFromSuperview().reset();
        videoView_ = nullptr;
    }
    if (isPromoShown_) hidePromoAlert();
    showButtons(false);
    showAdditionalInfo(true);
    // A thumbnail still on its way keeps its spinner.
    if (media_ && !imgView_->image()) activity_->startAnimating();
}

void MediaInfoTableViewCell::webViewDidFinishLoad(plat::WebView& web) {
    // Loads from an older web view, for an unselected cell, with autostart_ off or without a video
    // are ignored.
    if (&web != videoView_ || !isSelected() || !autostart_ || !media_) return;
    activity_->stopAnimating();
    // A report held while the page loaded is dropped.
    flagTouchCancel();
    // Pressing play opens the video's watch page outside; that is when it counts as viewed.
    for (plat::Button* play : web.mediaButtons())
        play->addTarget(
            [] { plat::NotificationCenter::defaultCenter().post(kItemViewedNotification); },
            plat::ControlEvent::TouchDown);
    showButtons(true);
    showAdditionalInfo(false);
    // The prompt needs both a promotion address and a non-empty promotion text.
    if (media_->promoUrl && media_->promoText && !media_->promoText->empty())
        showPromoAlertWithText(*media_->promoText);
}

bool MediaInfoTableViewCell::webViewShouldStartLoad(plat::WebView&, const std::string& url,
                                                    plat::NavigationType type) {
    // Links on the player page open outside, and only web addresses.
    if (type == plat::NavigationType::LinkClicked) {
        if (gallery::isWebAddress(url)) plat::Application::shared().openURL(url);
        return false;
    }
    return true;
}

void MediaInfoTableViewCell::setSelected(bool s, bool animated) {
    TableViewCell::setSelected(s, animated);
    // Deselecting closes an open prompt.
    if (!s && isPromoShown_) hidePromoAlert();
}

// ---------------------------------------------------------------------------------------------
// Reporting: hold the button for 3 seconds

void MediaInfoTableViewCell::flagTouchDown() {
    // The start time lets flagTouchUp tell a short press; if the finger stays 3 seconds, flagItem
    // runs while it is still down.
    flagBtnTouchStart_ = plat::now();
    if (flagProgress_) flagProgress_->start(kFlagHoldSeconds);
    plat::RunLoop::main().performAfterDelay(this, kFlagItem, kFlagHoldSeconds,
                                            [this] { flagItem(); });
}

void MediaInfoTableViewCell::flagTouchUp() {
    // Read before flagTouchCancel clears it: pending means flagItem has not run yet, so an early
    // release shows the hint, while a release after the report asked gives none.
    const bool pending = isFlagPending();
    flagTouchCancel();
    if (pending && plat::now() - flagBtnTouchStart_ < kFlagHoldSeconds) {
        plat::Application::Alert alert;
        alert.message =
            plat::localized("Hold the button for 3 seconds to report this video as inappropriate.");
        alert.buttons = {plat::localized("OK")};
        plat::Application::shared().showAlert(std::move(alert));
    }
}

void MediaInfoTableViewCell::flagTouchCancel() {
    if (flagProgress_) flagProgress_->stop();
    if (plat::RunLoop::hasMain())
        plat::RunLoop::main().cancelPreviousPerformRequests(this, kFlagItem);
}

bool MediaInfoTableViewCell::isFlagPending() const {
    // Without a main run loop nothing can be pending.
    return plat::RunLoop::hasMain() && plat::RunLoop::main().hasPendingPerform(this, kFlagItem);
}

void MediaInfoTableViewCell::flagItem() {
    if (flagProgress_) flagProgress_->stop();
    // The record is captured so the report goes to the video that was held, even if the cell shows
    // another one when the answer comes.
    if (!media_) return;
    MediaInfoPtr media = media_;
    std::weak_ptr<int> alive = alive_;
    plat::Application::Alert alert;
    alert.message = plat::localized("Do you want to report this video as inappropriate?");
    alert.buttons = {plat::localized("NO"), plat::localized("YES")};
    alert.onDismiss = [this, alive, media](int index) {
        // Only the second button, YES, reports; the cell's views change only if the cell still
        // exists and still shows that video.
        if (index != 1) return;
        VQAnalitics::event("VideoGalleryFlags", {{"flags", "offensive"}});
        if (!alive.expired() && media_ == media) {
            showButtons(false);
            showAdditionalInfo(true);
        }
        postVideoNotification(kMediaFlaggedNotification, media->videoId);
        // With flag set, updateMedia records the report and removes the video from the user's
        // list.
        MyMediaList::sharedMyMediaList().updateMedia(media, false, false, true);
    };
    plat::Application::shared().showAlert(std::move(alert));
}
