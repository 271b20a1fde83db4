/*
 * Runs the gallery screen. The constructor sends pending votes, trims the thumbnail cache and
 * subscribes to the gallery notifications. Each appearance builds the header, save button and
 * segmented control once, then resets to tab 0. A change of tab replaces the whole table with one
 * over the chosen shared list. Flagged and unreachable videos leave every list. A thumbs-down in
 * the liked tab takes the row out of the table and out of the user's list. close() sends and saves
 * the user's list, reports the number of videos viewed, then dismisses.
 */
#include "gallery/MediaPreviewViewController.h"

#include "VQAnalitics/VQAnalitics.h"
#include "gallery/MediaInfoTableViewCell.h"
#include "gallery/MediaListTableView.h"
#include "gallery/MediaThumbnails.h"
#include "platform/Application.h"
#include "platform/Localization.h"

const char* MediaPreviewViewController::kEmptyLikedListText =
    "No liked videos yet. Open a video in Top or New and press the thumbs-up: it will wait for "
    "you here.";

MediaPreviewViewController::MediaPreviewViewController(MediaPreviewDelegate* delegate)
    : delegate_(delegate), isIpad_(gallery::isTablet()) {
    auto& center = plat::NotificationCenter::defaultCenter();
    // Quitting while the gallery is open keeps the user's list.
    observations_.push_back(center.observe(plat::kAppWillTerminate, [](const plat::Notification&) {
        MyMediaList::save(MyMediaList::sharedMyMediaList());
    }));
    // Votes left unsent by an earlier session go out as soon as the gallery opens.
    MyMediaList::sharedMyMediaList().sendData();
    MediaThumbnails::purgeIfTooBig();
    observations_.push_back(
        center.observe(kMediaFlaggedNotification,
                       [this](const plat::Notification& n) { removeFromEveryList(videoIdOf(n)); }));
    observations_.push_back(
        center.observe(kMediaUnaccessibleNotification,
                       [this](const plat::Notification& n) { removeFromEveryList(videoIdOf(n)); }));
    observations_.push_back(
        center.observe(kMediaThumbedDownNotification, [this](const plat::Notification& n) {
            // Tab 2 is the user's own list; a thumbs-down in Top or New leaves the row in place.
            if (selectedTab_ != 2) return;
            const std::string id = videoIdOf(n);
            // The table row goes first, then the user's list, then the empty-list label is
            // refreshed from the new row count.
            if (table_) table_->removeCellById(id);
            MediaList::sharedMediaList().removeMediaFromMyList(id);
            updateEmptyListLabel();
        }));
    observations_.push_back(center.observe(kItemViewedNotification,
                                           [this](const plat::Notification&) { ++videosShown_; }));
}

// The view (and with it the table and its cells, which cancel their own timers) is gone by now.
MediaPreviewViewController::~MediaPreviewViewController() = default;

// Each bound is exclusive at the top, so 4 gives "1-5", 5 gives "5-15" and 50 gives ">50"; zero
// and negative counts give "0".
std::string MediaPreviewViewController::viewsBucket(int n) {
    if (n <= 0) return "0";
    if (n < 5) return "1-5";
    if (n < 15) return "5-15";
    if (n < 50) return "15-50";
    return ">50";
}

std::unique_ptr<plat::View> MediaPreviewViewController::loadView() {
    // The root view takes the size the modal style presents it at; viewWillAppear then re-reads
    // the real frame.
    viewSize_ = presentedSize(modalPresentationStyle());
    auto v = std::make_unique<plat::View>(plat::Rect({0, 0}, viewSize_));
    v->setBackgroundColor(plat::Color::black());
    return v;
}

void MediaPreviewViewController::viewWillAppear(bool) {
    viewSize_ = view().frame().size;
    plat::Application::shared().setStatusBarHidden(true);
    if (!activity_) {
        activity_ = view().addSubview(std::make_unique<MediaActivityView>(
            plat::Rect(viewSize_.width / 2 - 18.5, viewSize_.height / 2 - 18.5, 37, 37)));
        activity_->startAnimating();
    }
    loadUI();
}

void MediaPreviewViewController::loadUI() {
    // The spinner is taken down before the real screen is built.
    if (activity_) {
        activity_->removeFromSuperview().reset();
        activity_ = nullptr;
    }
    selectedTab_ = 0;
    view().setBackgroundColor(plat::Color::white());
    // Each control is created only the first time, so a later appearance reuses it and only resets
    // the tab.
    if (!header_) {
        plat::ImagePtr picture = gallery::devicePicture("mediaHeader");
        plat::Size size = picture ? picture->size() : plat::Size{viewSize_.width, 72};
        header_ =
            view().addSubview(std::make_unique<plat::ImageView>(plat::Rect({0, 0}, size), picture));
    }
    if (!btnClose_) {
        plat::ImagePtr picture = gallery::devicePicture("mediaSaveButton");
        plat::Size size = picture ? picture->size() : plat::Size{60, 34};
        auto b = std::make_unique<plat::Button>(
            plat::Rect(viewSize_.width - size.width - 5, 5, size.width, size.height));
        b->setBackgroundImage(picture);
        b->setTitle(plat::localized("save"));
        b->setTitleFont(isIpad_ ? "Sans Bold 28" : "Sans Bold 14");
        b->setTitleShadowColor(plat::Color{0, 0, 0, 0.5});
        b->setTitleShadowOffset({0, -1});
        // close() ignores every call after the first, so repeated touches on the button dismiss
        // only once.
        b->addTarget([this] { close(); }, plat::ControlEvent::TouchDown);
        btnClose_ = view().addSubview(std::move(b));
    }
    if (!segmentedControl_) {
        auto s = std::make_unique<VQMediaSegmentedControl>(isIpad_ ? plat::Point{12, 12}
                                                                   : plat::Point{6, 6});
        s->addTarget([this] { selectionChanged(); });
        segmentedControl_ = view().addSubview(std::move(s));
    }
    segmentedControl_->setSelectedIndex(0);
}

void MediaPreviewViewController::selectionChanged() {
    selectedTab_ = segmentedControl_->selectedSegmentIndex();
    updateTableWithIndex(selectedTab_);
}

void MediaPreviewViewController::updateTableWithIndex(int index) {
    if (table_) {
        // The old table's pending report is cancelled and its selected page stopped before the
        // table is dropped.
        table_->cancelSelectors();
        table_->cleanSelectedRow();
        table_->removeFromSuperview().reset();
        table_ = nullptr;
    }
    const double top = isIpad_ ? 145 : 72;
    // The index picks Top (0), New (1) or the user's list (2). Before the first server update the
    // first two are null, and the table then shows an empty array.
    auto lists = MediaList::sharedMediaList().mediaArray();
    auto t = std::make_unique<MediaListTableView>(
        plat::Rect(0, top, viewSize_.width, viewSize_.height - top), lists[std::size_t(index)]);
    // Inserted at index 0 so the header, the button, the segmented control and the label stay
    // above the table.
    table_ = static_cast<MediaListTableView*>(view().insertSubviewAt(std::move(t), 0));
    updateEmptyListLabel();
}

void MediaPreviewViewController::updateEmptyListLabel() {
    // The label is needed only on tab 2 while its table has no rows; numberOfRows here is the base
    // table's count.
    const bool empty = selectedTab_ == 2 && table_ && table_->numberOfRows() == 0;
    // The label is not created until it is first needed; after that it is only shown or hidden.
    if (!emptyLabel_ && !empty) return;
    if (!emptyLabel_) {
        const double top = isIpad_ ? 145 : 72;
        const double margin = isIpad_ ? 80 : 24;
        auto l = std::make_unique<plat::Label>(plat::Rect(
            margin, top + (isIpad_ ? 60 : 30), viewSize_.width - 2 * margin, isIpad_ ? 200 : 140));
        l->setFont(plat::boldSystemFont(isIpad_ ? 26 : 16));
        l->setTextColor(plat::Color{0.35, 0.35, 0.38, 1});
        l->setTextAlignment(1);
        l->setAdjustsFontSizeToFitWidth(true);
        l->setMinimumFontSize(10);
        l->setText(plat::localized(kEmptyLikedListText));
        emptyLabel_ = view().addSubview(std::move(l));
    }
    emptyLabel_->setHidden(!empty);
}

void MediaPreviewViewController::removeFromEveryList(const std::string& videoId) {
    // videoIdOf gives an empty id when the notification carries none, and that is ignored.
    if (videoId.empty()) return;
    if (table_) table_->removeCellById(videoId);
    MediaList::sharedMediaList().removeMedia(videoId);
    updateEmptyListLabel();
}

void MediaPreviewViewController::close() {
    if (closed_) return;
    closed_ = true;
    // Stops the selected cell's pending report before the votes are sent.
    if (table_) table_->cancelSelectors();
    VQAnalitics::event("VideoGallery", {{"views", viewsBucket(videosShown_)}});
    auto& my = MyMediaList::sharedMyMediaList();
    // The send is asynchronous, so the save right after stores the rows still marked unsent; they
    // go out on a later send.
    my.sendData();
    MyMediaList::save(my);
    if (table_) table_->cleanSelectedRow();
    if (delegate_) delegate_->closeMediaView();
    dismissViewController(true);
}
