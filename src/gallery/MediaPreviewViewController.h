#pragma once
// The video gallery: a full-screen modal screen with three tabs (Top, New, the user's liked
// videos) over a table of videos. Opening sends the user's unsent votes and reports and empties
// an oversized thumbnail cache; closing sends them again and saves the user's list. Its use is
// reported to the analytics service ("VideoGallery" with the number of videos watched).
#include <memory>
#include <string>
#include <vector>

#include "gallery/MediaList.h"
#include "gallery/MediaWidgets.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

class MediaListTableView;

class MediaPreviewDelegate {
  public:
    virtual ~MediaPreviewDelegate() = default;
    // The gallery closed (the presenter resumes; the gallery dismisses itself).
    virtual void closeMediaView() {}
};

class MediaPreviewViewController : public plat::ViewController {
  public:
    explicit MediaPreviewViewController(MediaPreviewDelegate* delegate);
    ~MediaPreviewViewController() override;

    void close();
    // "0", "1-5", "5-15", "15-50" or ">50": the analytics bucket of a number of videos watched.
    static std::string viewsBucket(int videosShown);

    int selectedTab() const { return selectedTab_; }
    int videosShown() const { return videosShown_; }
    MediaListTableView* mediaTableViewController() const { return table_; }
    VQMediaSegmentedControl* segmentedControl() const { return segmentedControl_; }
    plat::Button* closeButton() const { return btnClose_; }
    // What the liked-videos tab says while the user has liked nothing (hidden otherwise).
    plat::Label* emptyListLabel() const { return emptyLabel_; }
    static const char* kEmptyLikedListText;

  protected:
    std::unique_ptr<plat::View> loadView() override;
    void viewWillAppear(bool animated) override;

  private:
    void loadUI();
    void selectionChanged();
    void updateTableWithIndex(int index);
    void removeFromEveryList(const std::string& videoId);
    void updateEmptyListLabel();

    MediaPreviewDelegate* delegate_;
    bool isIpad_;
    int selectedTab_ = 0;
    int videosShown_ = 0;
    bool closed_ = false;
    plat::Size viewSize_;
    MediaListTableView* table_ = nullptr;
    plat::ImageView* header_ = nullptr;
    plat::Button* btnClose_ = nullptr;
    VQMediaSegmentedControl* segmentedControl_ = nullptr;
    plat::Label* emptyLabel_ = nullptr;
    MediaActivityView* activity_ = nullptr;
    std::vector<plat::NotificationCenter::Observation> observations_;
};
