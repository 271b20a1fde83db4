/*
 * Presents the grid as a modal paged scroll view, with one VQAppsGridTableViewController per group
 * page, a page control and a close button. Pages are built lazily: showPage loads a page and its
 * two neighbours. A memory warning drops every loaded page more than one away from currentPage_.
 * updateControlsForPage is the only code here that changes currentPage_. It reports the page to
 * the shared grid, marks the page control's run of neighbouring pages that share a groupId, and
 * picks a background by the number of distinct groups before that run. Button page changes wait
 * out a running scroll animation, and closing restores the status bar before telling the delegate.
 */
#include "Classes/Grid/page/VQAppsGridViewController.h"

#include <cmath>
#include <set>

#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/Utils/VQTextUtils.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Localization.h"
#include "platform/MailComposer.h"
#include "platform/RunLoop.h"

namespace {

plat::ImagePtr libraryImage(const std::string& name) {
    return plat::Image::named("VQResources.bundle/images/" + name);
}

// Phone layout, portrait (this application does not turn to landscape).
const plat::Rect kPhoneScroll{19, 34, 282, 344};
const plat::Rect kPhonePageControl{20, 383, 280, 80};
const plat::Point kPhoneClose{270, 12};

}  // namespace

bool VQAppsGridViewController::hasItemsToDisplay() {
    // More than one item is needed, so a grid with a single item counts as having nothing to show.
    return VQAppsGrid::sharedAppsGrid()->getGridItems().size() > 1;
}

VQAppsGridViewController::VQAppsGridViewController(plat::ImagePtr parentBackground)
    : alive_(std::make_shared<VQAppsGridViewController*>(this)) {
    // Without a main run loop, creationTime_ is 0.
    creationTime_ = plat::RunLoop::hasMain() ? plat::now() : 0;
    isIpad_ = plat::Device::isTablet();
    sourceLandscape_ = false;
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    grid->setLandscapeOrientation(sourceLandscape_);
    numberOfPages_ = grid->getGroupCount();
    // std::max keeps the upper bound at least 0, which std::clamp needs. With 3 pages, home group
    // 5 gives start page 2; with no pages it gives 0.
    startPage_ = std::clamp(grid->homeGroup(), 0, std::max(numberOfPages_ - 1, 0));
    for (int p = 0; p < numberOfPages_; ++p) pages_.push_back(grid->appsGridGroupForPage(p));
    // A null slot is a page not built yet or dropped by a memory warning.
    viewControllers_.assign(std::size_t(numberOfPages_), nullptr);
    // The parent's picture is only kept on a phone, where it is drawn under the grid.
    if (!isIpad_) parentBackground_ = std::move(parentBackground);
    auto& app = plat::Application::shared();
    // statusBarHidden_ records that this controller hid the bar, so closing shows it again only in
    // that case.
    if (!isIpad_ && !app.isStatusBarHidden()) {
        app.setStatusBarHidden(true);
        statusBarHidden_ = true;
    }
    setModalPresentationStyle(isIpad_ ? plat::ModalPresentationStyle::FormSheet
                                      : plat::ModalPresentationStyle::FullScreen);
    setModalTransitionStyle(isIpad_ ? plat::ModalTransitionStyle::CoverVertical
                                    : plat::ModalTransitionStyle::CrossDissolve);
    // The lambda captures this; the destructor resets the observation before anything else.
    memoryObservation_ = plat::NotificationCenter::defaultCenter().observe(
        plat::kAppDidReceiveMemoryWarning,
        [this](const plat::Notification&) { didReceiveMemoryWarning(); });
}

VQAppsGridViewController::~VQAppsGridViewController() {
    memoryObservation_.reset();
    // Cancels pending delayed calls that target this, such as the page change retry that captures
    // this.
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
}

std::string VQAppsGridViewController::backgroundImageName(int ordinal, bool tablet,
                                                          bool landscape) {
    // Ordinal 0 gives "default", odd ordinals "blue" and even ones "red": 0, 1, 2, 3 give default,
    // blue, red, blue.
    const char* colour = ordinal == 0 ? "default" : (ordinal % 2 == 1 ? "blue" : "red");
    if (tablet) return std::string("ipad-grid-bg-") + colour + ".jpg";
    // For example, ordinal 2 in phone landscape gives "grid-bg-red-landscape.png", and ordinal 1
    // on a tablet gives "ipad-grid-bg-blue.jpg".
    return std::string("grid-bg-") + colour + (landscape ? "-landscape" : "") + ".png";
}

int VQAppsGridViewController::pageForOffset(double offset, double width) {
    if (width <= 0) return 0;
    // The page switches at the halfway point. With width 282, offset 140 gives floor(-1/282) + 1 =
    // 0 and offset 141 gives 0 + 1 = 1. A width of zero or less gives page 0.
    return int(std::floor((offset - width / 2) / width)) + 1;
}

std::unique_ptr<plat::View> VQAppsGridViewController::loadView() {
    const plat::Size size = plat::ViewController::presentedSize(modalPresentationStyle());
    auto root = std::make_unique<plat::View>(plat::Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(isIpad_ ? plat::Color::black() : plat::Color::clear());
    // On a phone, the parent's picture lies under the grid and shows through the clear background.
    if (parentBackground_)
        root->addSubview(std::make_unique<plat::ImageView>(root->bounds(), parentBackground_));
    auto bg = std::make_unique<plat::ImageView>(root->bounds());
    bg->setContentMode(plat::ContentMode::ScaleToFill);
    background_ = root->addSubview(std::move(bg));

    const plat::Rect scrollFrame = isIpad_ ? root->bounds() : kPhoneScroll;
    auto scroll = std::make_unique<plat::ScrollView>(scrollFrame);
    scroll->setPagingEnabled(true);
    scroll->setShowsScrollIndicators(false);
    scroll->setClipsToBounds(true);
    // One frame width per page; with paging on, each swipe stops on a page boundary.
    scroll->setContentSize({scrollFrame.width() * numberOfPages_, scrollFrame.height()});
    scroll->setDelegate(this);
    scrollFrameWidth_ = scrollFrame.width();
    scrollView_ = root->addSubview(std::move(scroll));

    const plat::Rect pcFrame =
        isIpad_ ? plat::Rect{20, 490, size.width - 40, 120} : kPhonePageControl;
    auto pc = std::make_unique<VQPageControl>(pcFrame, numberOfPages_, isIpad_, sourceLandscape_);
    pc->setDelegate(this);
    pageControl_ = root->addSubview(std::move(pc));

    const plat::ImagePtr closeImage = libraryImage(isIpad_ ? "ipad-close.png" : "close.png");
    // A 40 x 40 button is used when the close picture is missing.
    const plat::Size closeSize = closeImage ? closeImage->size() : plat::Size{40, 40};
    const plat::Point closeAt =
        isIpad_ ? plat::Point{size.width - closeSize.width, 0} : kPhoneClose;
    auto close = std::make_unique<plat::Button>(
        plat::Rect{closeAt.x, closeAt.y, closeSize.width, closeSize.height});
    close->setImage(closeImage);
    close->setExclusiveTouch(true);
    close->addTarget([this] { touchClose(); });
    btnClose_ = root->addSubview(std::move(close));

    // The start page: its screens, then the scroll position (which updates the controls).
    showPage(startPage_);
    scrollView_->setContentOffset({scrollFrameWidth_ * startPage_, 0});
    // Also called directly, so the controls are set even if no scroll callback runs. It returns
    // early when the scroll callback has already set that page.
    updateControlsForPage(startPage_);
    return root;
}

void VQAppsGridViewController::viewDidAppear(bool) {
    didAppear_ = true;
}

void VQAppsGridViewController::loadScrollViewWithPage(int page) {
    // Out-of-range and already built pages are ignored, so showPage can pass page - 1 and page + 1
    // without checks.
    if (page < 0 || page >= numberOfPages_ || viewControllers_[std::size_t(page)]) return;
    const plat::Rect frame{scrollFrameWidth_ * page, 0, scrollFrameWidth_,
                           scrollView_->frame().height()};
    auto v = std::make_unique<VQAppsGridTableViewController>(frame, pages_[std::size_t(page)],
                                                             isIpad_, sourceLandscape_);
    v->setDelegate(this);
    viewControllers_[std::size_t(page)] = scrollView_->addSubview(std::move(v));
}

void VQAppsGridViewController::showPage(int page) {
    loadScrollViewWithPage(page - 1);
    loadScrollViewWithPage(page);
    loadScrollViewWithPage(page + 1);
}

bool VQAppsGridViewController::isPageLoaded(int page) const {
    return page >= 0 && page < numberOfPages_ && viewControllers_[std::size_t(page)];
}

VQAppsGridTableViewController* VQAppsGridViewController::pageView(int page) const {
    return isPageLoaded(page) ? viewControllers_[std::size_t(page)] : nullptr;
}

void VQAppsGridViewController::scrollViewDidScroll(plat::ScrollView& s) {
    const int page = pageForOffset(s.contentOffset().x, scrollFrameWidth_);
    // Offsets past either end (overscroll) and repeats of the current page change nothing.
    if (page == currentPage_ || page < 0 || page >= numberOfPages_) return;
    updateControlsForPage(page);
    showPage(page);
}

void VQAppsGridViewController::scrollViewDidEndScrollingAnimation(plat::ScrollView&) {
    pageControlUsed_ = false;
}

void VQAppsGridViewController::updateControlsForPage(int page) {
    if (page == currentPage_ || page < 0 || page >= numberOfPages_) return;
    currentPage_ = page;
    VQAppsGrid::sharedAppsGrid()->didShowPage(page);
    const std::string& id = pages_[std::size_t(page)] ? pages_[std::size_t(page)]->groupId : "";
    // Widens the range over neighbours with the same groupId. For groups A, A, B, B, B, page 3
    // gives first = 2 and last = 4. The one distinct group before that run gives ordinal 1, the
    // blue background.
    int first = page, last = page;
    while (first > 0 && pages_[std::size_t(first - 1)] &&
           pages_[std::size_t(first - 1)]->groupId == id)
        --first;
    while (last + 1 < numberOfPages_ && pages_[std::size_t(last + 1)] &&
           pages_[std::size_t(last + 1)]->groupId == id)
        ++last;
    pageControl_->setGroupRange(first, last);
    std::set<std::string> before;
    for (int p = 0; p < first; ++p)
        if (pages_[std::size_t(p)]) before.insert(pages_[std::size_t(p)]->groupId);
    backgroundName_ = backgroundImageName(int(before.size()), isIpad_, sourceLandscape_);
    background_->setImage(libraryImage(backgroundName_));
    pageControl_->setCurrentPage(page);
}

void VQAppsGridViewController::buttonPage(int page) {
    if (page < 0 || page >= numberOfPages_) return;
    // The page wanted is stored, so a retry after a running animation still knows where to go.
    desiredPage_ = page;
    performDesiredPageChange();
}

void VQAppsGridViewController::buttonBack() {
    // Clamped to the ends: back from page 0 stays on 0, and forward from the last page stays on
    // it.
    desiredPage_ = std::max(currentPage_ - 1, 0);
    performDesiredPageChange();
}

void VQAppsGridViewController::buttonForward() {
    desiredPage_ = std::min(currentPage_ + 1, numberOfPages_ - 1);
    performDesiredPageChange();
}

void VQAppsGridViewController::performDesiredPageChange() {
    if (desiredPage_ < 0 || !scrollView_) return;
    // While an animation runs, the change is tried again after kRetryPageChange seconds. While the
    // user drags, tracks or decelerates, it is dropped, and desiredPage_ keeps its value.
    if (scrollView_->isScrollAnimating()) {
        plat::RunLoop::main().performAfterDelay(this, "performDesiredPageChange", kRetryPageChange,
                                                [this] { performDesiredPageChange(); });
        return;
    }
    if (scrollView_->isDragging() || scrollView_->isDecelerating() || scrollView_->isTracking())
        return;
    pageControlUsed_ = true;
    // Builds the target page and its neighbours before the animated scroll starts.
    showPage(desiredPage_);
    scrollView_->setContentOffset({scrollFrameWidth_ * desiredPage_, 0}, true);
}

void VQAppsGridViewController::didReceiveMemoryWarning() {
    for (int p = 0; p < numberOfPages_; ++p) {
        // Keeps the current page and its two neighbours; only pages farther away that are loaded
        // get removed.
        if (std::abs(p - currentPage_) <= 1 || !viewControllers_[std::size_t(p)]) continue;
        viewControllers_[std::size_t(p)]->removeFromSuperview();
        viewControllers_[std::size_t(p)] = nullptr;
    }
}

void VQAppsGridViewController::touchClose() {
    VQAppsGrid::sharedAppsGrid()->didCloseGridView();
    closeGridViewAnimated(true);
}

void VQAppsGridViewController::closeGridViewAnimated(bool animated) {
    // closing_ makes a second close do nothing. Pending retries are cancelled so none runs against
    // a closing controller.
    if (closing_) return;
    closing_ = true;
    plat::RunLoop::main().cancelPreviousPerformRequests(this);
    if (statusBarHidden_) plat::Application::shared().setStatusBarHidden(false);
    // Copied so that the dismissal's completion does not read a member of the controller.
    VQAppsGridViewControllerDelegate* delegate = delegate_;
    dismissViewController(animated, [delegate] {
        if (delegate) delegate->appGridDidClose();
    });
}

plat::Button* VQAppsGridViewController::controlNamed(const std::string& name) {
    // Maps a control name to its button: "close", "next" or "back". An unknown name, or "next" and
    // "back" before the page control exists, gives nullptr.
    if (name == "close") return btnClose_;
    if (!pageControl_) return nullptr;
    if (name == "next") return pageControl_->forwardButton();
    if (name == "back") return pageControl_->backButton();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Tell a friend

std::string VQAppsGridViewController::tellAFriendSubject(const VQAppsGridItem& item) {
    return plat::localized("Check out ") + item.getLongAppTitle();
}

std::string VQAppsGridViewController::tellAFriendBody(const VQAppsGridItem& item) {
    // Only web links go into the mail, and every server text is escaped; the promotional HTML
    // keeps only plain tags and web links, as in the share mails.
    auto link = [](const std::string& url) {
        // The URL goes through the proxy helper first. Anything that is not a web link becomes an
        // empty string, so the src or href attribute is left empty.
        const std::string u = VQHttpProxyHelper::getUrl(url);
        return VQTextUtils::isWebLink(u) ? VQTextUtils::escapeHTML(u) : std::string();
    };
    const std::string icon = link(item.iconURL);
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    // When the grid has promotional HTML, it replaces the title and store link, leaving only the
    // icon in front of it.
    if (grid->promoHTML())
        return "<p><img src=\"" + icon + "\"></p>" + VQTextUtils::sanitizedHTML(*grid->promoHTML());
    const std::string store = item.appStoreURL ? link(*item.appStoreURL) : std::string();
    return "<p><img src=\"" + icon + "\">" + VQTextUtils::escapeHTML(item.getLongAppTitle()) +
           "</p><p><a href=\"" + store + "\">" + store + "</a></p>";
}

void VQAppsGridViewController::showInfo(const std::string& title, const std::string& message) {
    plat::Application::Alert alert;
    alert.title = plat::localized(title);
    alert.message = message;
    alert.buttons = {plat::localized("OK")};
    plat::Application::shared().showAlert(std::move(alert));
}

void VQAppsGridViewController::sendTellAFriendEmail(const VQAppsGridItemPtr& item) {
    if (!item) return;
    VQAppsGrid::sharedAppsGrid()->didClickOnGridItemTellAFriendIcon();
    auto& mail = plat::MailComposer::shared();
    // Without a mail account, an alert is shown and no composer opens.
    if (!mail.canSendMail()) {
        showInfo("Error",
                 plat::localized("Cannot send email, you do not have configured mail client"));
        return;
    }
    plat::MailMessage message;
    message.subject = tellAFriendSubject(*item);
    message.body = tellAFriendBody(*item);
    message.bodyIsHTML = true;
    mail.compose(std::move(message), [](plat::MailResult result, const std::string& error) {
        auto show = [](const char* title, const std::string& text) {
            plat::Application::Alert alert;
            alert.title = plat::localized(title);
            alert.message = text;
            alert.buttons = {plat::localized("OK")};
            plat::Application::shared().showAlert(std::move(alert));
        };
        // Every result except Cancelled ends in an alert. Only Sent is reported to the grid.
        switch (result) {
            case plat::MailResult::Saved:
            case plat::MailResult::HandedOver:  // not known to be sent
                show("Info", plat::MailComposer::resultMessage(result, error));
                break;
            case plat::MailResult::Sent:
                VQAppsGrid::sharedAppsGrid()->didSendTellAFriendEMail();
                show("Info", plat::MailComposer::resultMessage(result, error));
                break;
            case plat::MailResult::Failed:
                show("Error", plat::MailComposer::resultMessage(result, error));
                break;
            case plat::MailResult::Cancelled:
                break;
        }
    });
}
