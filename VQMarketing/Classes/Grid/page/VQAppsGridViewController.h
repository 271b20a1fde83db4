#pragma once
// The app grid screen: horizontally paged pages of the maker's applications, a page indicator
// with arrows, dots and the page number, a background that changes with the group, and a close
// button. Pages are built lazily (the shown page and its neighbours). Taps on icons open the
// application or its web page; the gift button gives the application or recommends it by mail.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Grid/VQAppsGridItem.h"
#include "Classes/Grid/page/VQAppsGridTableViewController.h"
#include "Classes/Grid/page/VQPageControl.h"
#include "Classes/Utils/VQNamedControls.h"
#include "platform/NotificationCenter.h"
#include "platform/ScrollView.h"
#include "platform/ViewController.h"

class VQAppsGridViewControllerDelegate {
  public:
    virtual ~VQAppsGridViewControllerDelegate() = default;
    virtual void appGridDidClose() {}
};

class VQAppsGridViewController : public plat::ViewController,
                                 public plat::ScrollViewDelegate,
                                 public VQPageControlDelegate,
                                 public VQAppsGridTableViewControllerDelegate,
                                 public VQNamedControls {
  public:
    static constexpr double kRetryPageChange = 0.3;

    // The shared grid holds more than one application.
    static bool hasItemsToDisplay();
    // Builds the screen; `parentBackground` is a picture of the presenting screen (phones).
    explicit VQAppsGridViewController(plat::ImagePtr parentBackground = nullptr);
    ~VQAppsGridViewController() override;
    void setDelegate(VQAppsGridViewControllerDelegate* d) { delegate_ = d; }

    void closeGridViewAnimated(bool animated);
    void closeGridView() override { closeGridViewAnimated(true); }
    void touchClose();
    bool didAppear() const { return didAppear_; }

    // The background picture's name for a group ordinal (0: default, odd: blue, else red).
    static std::string backgroundImageName(int ordinal, bool tablet, bool landscape);

    // Paging.
    int numberOfPages() const { return numberOfPages_; }
    int startPage() const { return startPage_; }
    int currentPage() const { return currentPage_; }
    int desiredPage() const { return desiredPage_; }
    // The page whose centre is nearest to a scroll offset.
    static int pageForOffset(double offset, double width);
    void buttonPage(int page) override;
    void buttonBack() override;
    void buttonForward() override;
    // Whether a page is built (not a placeholder).
    bool isPageLoaded(int page) const;
    VQAppsGridTableViewController* pageView(int page) const;
    void didReceiveMemoryWarning();

    VQPageControl* pageControl() const { return pageControl_; }
    plat::ScrollView* scrollView() const { return scrollView_; }
    plat::Button* closeButton() const { return btnClose_; }
    const std::string& backgroundName() const { return backgroundName_; }
    // "close", "next", "back".
    plat::Button* controlNamed(const std::string& name) override;

    // The tell-a-friend mail for an item (the page screens ask for it).
    void sendTellAFriendEmail(const VQAppsGridItemPtr& item) override;
    // Its subject and HTML body.
    static std::string tellAFriendSubject(const VQAppsGridItem& item);
    static std::string tellAFriendBody(const VQAppsGridItem& item);

    void scrollViewDidScroll(plat::ScrollView& s) override;
    void scrollViewDidEndScrollingAnimation(plat::ScrollView& s) override;

  protected:
    std::unique_ptr<plat::View> loadView() override;
    void viewDidAppear(bool animated) override;

  private:
    void loadScrollViewWithPage(int page);
    void showPage(int page);
    void updateControlsForPage(int page);
    void performDesiredPageChange();
    void showInfo(const std::string& title, const std::string& message);

    VQAppsGridViewControllerDelegate* delegate_ = nullptr;
    double creationTime_ = 0;
    bool sourceLandscape_ = false;
    bool isIpad_ = false;
    bool statusBarHidden_ = false;
    bool didAppear_ = false;
    bool closing_ = false;
    int numberOfPages_ = 0;
    int startPage_ = 0;
    int currentPage_ = -1;
    int desiredPage_ = -1;
    bool pageControlUsed_ = false;
    double scrollFrameWidth_ = 0;
    std::vector<VQAppsGridGroupPtr> pages_;
    std::vector<VQAppsGridTableViewController*> viewControllers_;  // nullptr: placeholder
    plat::ImagePtr parentBackground_;
    plat::ImageView* background_ = nullptr;
    std::string backgroundName_;
    plat::ScrollView* scrollView_ = nullptr;
    VQPageControl* pageControl_ = nullptr;
    plat::Button* btnClose_ = nullptr;
    plat::NotificationCenter::Observation memoryObservation_;
    std::shared_ptr<VQAppsGridViewController*> alive_;
};
