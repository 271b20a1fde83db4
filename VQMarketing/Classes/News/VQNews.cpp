/*
 * Manages the news splash screen. checkForNewsIfNeeded records the delegate and the start time.
 * processNewsData stores a newer news dictionary per language and downloads its picture, and
 * pictureArrived saves that picture and tells the delegate while the startup window is still open.
 * Later, hasPendingNewsToShow validates and loads the stored splash, and showPendingNews, which
 * needs it, presents a VQNewsViewController after a delay. The splash buttons then record the
 * shown link, open it and dismiss. State lives in documents files and in flags on the shared
 * instance, and asynchronous callbacks hold a weak pointer to alive_, so they do nothing once the
 * object is gone.
 */
#include "Classes/News/VQNews.h"

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/News/VQNewsViewController.h"
#include "Classes/Utils/VQCallLog.h"
#include "Classes/Utils/VQTextUtils.h"
#include "VQAnalitics/VQAnalitics.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

namespace {

std::unique_ptr<VQNews>& sharedSlot() {
    // Created on first use; setSharedNews replaces it and destroys the previous instance.
    static std::unique_ptr<VQNews> shared;
    return shared;
}

double clockNow() {
    // Without a main run loop, times read 0, so elapsed time measured from newsCheckStart_ is
    // zero.
    return plat::RunLoop::hasMain() ? plat::now() : 0;
}

// The language code as a file-name prefix: letters, digits, '-' and '_' only.
std::string languagePrefix() {
    std::string lc = VQLocalizationLib::getUserLanguageSetting();
    bool ok = !lc.empty() && lc.size() <= 32;
    // For example, "pt-BR" is kept, while a code with '.' or '/', an empty code or one over 32
    // characters falls back to "en".
    for (unsigned char c : lc) ok = ok && (std::isalnum(c) || c == '-' || c == '_');
    return ok ? lc : std::string("en");
}

// Stored news files are small dictionaries; anything else counts as absent.
constexpr plat::PlistLimits kNewsFileLimits{1000, 256 * 1024, 16, 256 * 1024};

// Yields nothing for a missing or oversized file, a failed read, unparsable data or a root that is
// not a dictionary.
std::optional<plat::Dict> readDictFile(const std::string& path) {
    if (!plat::fileExists(path)) return std::nullopt;
    const auto read = plat::readFileBounded(path, kNewsFileLimits.maxFileBytes);
    if (read.status != plat::FileRead::Status::Ok) return std::nullopt;
    const auto value = plat::parsePropertyList(read.bytes, nullptr, kNewsFileLimits);
    if (!value || !value->isDict()) return std::nullopt;
    return value->asDict();
}

}  // namespace

// alive_ points back at this object; closures keep only weak copies of it.
VQNews::VQNews() : alive_(std::make_shared<VQNews*>(this)) {
    resetNewsDisplayState();
}

VQNews::~VQNews() {
    // Reset first so every pending closure's lock fails, then delayed performs aimed at this
    // object are cancelled.
    alive_.reset();
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
}

VQNews* VQNews::sharedNews() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<VQNews>();
    return slot.get();
}

bool VQNews::hasSharedNews() {
    return sharedSlot() != nullptr;
}

void VQNews::setSharedNews(std::unique_ptr<VQNews> news) {
    sharedSlot() = std::move(news);
}

std::string VQNews::newsFilePath() {
    // The news and splash files are per language, while the picture, display copy and shown-link
    // files are shared by all languages.
    return VQUtils::documentsPath(languagePrefix() + ".news.plist");
}

std::string VQNews::splashFilePath() {
    return VQUtils::documentsPath(languagePrefix() + ".newsSplash.plist");
}

std::string VQNews::splashImagePath() {
    return VQUtils::documentsPath("newsSplashImage");
}

std::string VQNews::displayImagePath() {
    return VQUtils::documentsPath("tmpImg");
}

std::string VQNews::shownNewsUrlsPath() {
    return VQUtils::documentsPath("newsurl.plist");
}

std::int64_t VQNews::getNewsTimestamp() {
    const auto stored = readDictFile(newsFilePath());
    // Gives 0 when nothing is stored, so any positive timestamp counts as new.
    return stored ? VQNewsItem(*stored).newsTimestamp : 0;
}

void VQNews::invalidateLastCheckDate() {
    VQCallLog::record("VQNews.invalidateLastCheckDate");
    VQFileLib::setOldFileDate(newsFilePath());
}

// ---------------------------------------------------------------------------------------------
// Receiving news and its picture

void VQNews::checkForNewsIfNeeded(VQNewsDelegate* delegate) {
    VQCallLog::record("VQNews.checkForNewsIfNeeded");
    // The delegate is stored as a raw pointer and is used by later callbacks, so it must stay
    // valid or be replaced.
    delegate_ = delegate;
    newsCheckStart_ = clockNow();
    // A waiting splash whose picture never arrived (or was damaged) is fetched again.
    if (plat::fileExists(splashImagePath())) return;
    // Only a splash dictionary without a picture file starts a download here.
    if (auto splash = readSplashFile()) fetchPicture(VQNewsItem(*splash));
}

void VQNews::processNewsData(const plat::Dict& news) {
    const VQNewsItem item(news);
    // The delegate sees every incoming item, including ones that are not new.
    if (delegate_) delegate_->VelquinNewsUpdateWithNewsItem(item);
    const std::int64_t known = debugMode_ ? 0 : getNewsTimestamp();
    // In debug mode every positive timestamp passes; otherwise, a stored 100 rejects an incoming
    // 100 and accepts 101.
    if (item.newsTimestamp <= known) return;  // not new
    if (!item.isAnnouncedAppInstalled()) {
        plat::writePropertyList(splashFilePath(), plat::Value(news));
        // Removing the old picture leaves the splash incomplete, so hasPendingNewsToShow declines
        // it until the new picture arrives.
        plat::removeItem(splashImagePath());
        splashScreenUpdated_ = true;
        fetchPicture(item);
    }
    // The known version, even when no splash is prepared.
    plat::writePropertyList(newsFilePath(), plat::Value(news));
}

void VQNews::fetchPicture(const VQNewsItem& item) {
    const std::string url = item.pictureURL();
    // Without a picture there is nothing to fetch: the splash waits, as for a failed download.
    if (!VQTextUtils::isWebLink(url)) return;
    auto request = VQAsyncHttpRequest::initWithURL(url, "GET", true);
    request->setIsContentTypeJSON(false);
    request->setMaxResponseBytes(kMaxPictureBytes);
    std::weak_ptr<VQNews*> weak = alive_;
    // The callback captures a copy of the dictionary, which pictureArrived compares against the
    // splash waiting at arrival time.
    request->setCallback([weak, news = item.dictionary](VQAsyncHttpRequest& r) {
        auto self = weak.lock();
        // A failed status or missing body writes nothing; the splash keeps waiting and is retried
        // by a later checkForNewsIfNeeded.
        if (!self || !r.isHTTPSuccess() || !r.receivedData()) return;
        (*self)->pictureArrived(news, *r.receivedData());
    });
    VQAsyncHttpRequest::sendRequest(std::move(request));
}

void VQNews::pictureArrived(const plat::Dict& news, const std::string& bytes) {
    // Only a picture that decodes is kept; anything else leaves the splash waiting for the next
    // launch's attempt.
    if (!plat::Image::decodeData(bytes)) return;
    // A newer news item may have replaced the one this picture belongs to.
    if (auto waiting = readSplashFile();
        waiting && VQNewsItem(*waiting).newsTimestamp != VQNewsItem(news).newsTimestamp)
        return;
    // Written atomically, so no partly written picture is read back.
    plat::writeFileAtomically(splashImagePath(), bytes);
    plat::writePropertyList(splashFilePath(), plat::Value(news));
    splashScreenUpdated_ = true;
    checkSplashReady();
}

void VQNews::checkSplashReady() {
    if (didShowNewsDialog_) return;
    const double window = waitLongerAtStartup_ ? kLongStartupWindow : kStartupWindow;
    // The delegate hears of a ready splash only within the startup window and before any dialog
    // was shown; later pictures wait for hasPendingNewsToShow.
    if (clockNow() - newsCheckStart_ <= window && delegate_)
        delegate_->VelquinNewsNewSplashScreenReady();
}

std::optional<plat::Dict> VQNews::readSplashFile() const {
    return readDictFile(splashFilePath());
}

// ---------------------------------------------------------------------------------------------
// Showing

bool VQNews::hasPendingNewsToShow() {
    VQCallLog::record("VQNews.hasPendingNewsToShow");
    if (didShowNewsDialog_) return false;
    if (delegate_ && delegate_->didReceivePushNotification()) return false;
    if (delegate_ && delegate_->isSingleSignOnStart()) return false;
    // Compares against the grid timestamp captured in resetNewsDisplayState.
    if (lastGridFileUpdated_ == "0") return false;
    if (!plat::fileExists(splashImagePath())) return false;
    const auto splash = readSplashFile();
    if (!splash) return false;
    VQNewsItem item(*splash);
    if (delegate_ && !delegate_->canOpenVQNewsItem(item)) return false;
    if (item.isAnnouncedAppInstalled()) return false;
    // A picture that no longer decodes is dropped, so the next launch fetches it again.
    if (!plat::Image::decodeFile(splashImagePath())) {
        plat::removeItem(splashImagePath());
        return false;
    }
    // loadedNewsItem_ is set only on success; showPendingNews does nothing without it.
    loadedNewsItem_ = std::move(item);
    return true;
}

void VQNews::showPendingNews(plat::ViewController* presenting) {
    VQCallLog::record("VQNews.showPendingNews");
    if (!loadedNewsItem_ || !presenting) return;
    parentView_ = presenting;
    // If the picture fails below, the flag stays false, so the news can be offered again.
    didShowNewsDialog_ = false;

    plat::removeItem(displayImagePath());
    // The picture is decoded from a separate copy, so later writes to the splash picture path do
    // not touch the one being shown.
    plat::copyFile(splashImagePath(), displayImagePath());
    plat::ImagePtr picture = plat::Image::decodeFile(displayImagePath());
    if (!picture) return;  // nothing broken is ever shown
    const plat::Size pt = VQNewsViewController::getBtnImageSmallRect().size;
    // For example, on a retina screen, a scale-1 600×800 picture larger than the button rect is
    // retagged as scale 2 and drawn at 300×400 points.
    if (VQUtils::isRetinaDisplay() && picture->scale() == 1.0 &&
        (picture->size().width > pt.width || picture->size().height > pt.height))
        picture = picture->withScale(2.0);
    loadedNewsItem_->newsUIImage = picture;

    auto controller = std::make_unique<VQNewsViewController>(*loadedNewsItem_, *this);
    controller->setModalPresentationStyle(plat::Device::isTablet()
                                              ? plat::ModalPresentationStyle::FormSheet
                                              : plat::ModalPresentationStyle::FullScreen);
    controller->setModalTransitionStyle(plat::ModalTransitionStyle::CrossDissolve);
    didShowNewsDialog_ = true;
    // Cleared, so closing deletes the splash files unless a newer splash arrives while this one is
    // displayed.
    splashScreenUpdated_ = false;

    std::weak_ptr<VQNews*> weak = alive_;
    // The controller sits in a shared slot so the copyable closure can move it out when
    // presenting.
    auto pending = std::make_shared<std::unique_ptr<VQNewsViewController>>(std::move(controller));
    // Each call bumps the generation, so only the latest scheduled presentation runs; older ones
    // drop their controller.
    const std::uint64_t generation = ++presentGeneration_;
    plat::RunLoop::main().performAfterDelay(
        this, "presentNews", kPresentDelay, [weak, pending, generation] {
            auto self = weak.lock();
            if (!self || !*pending) return;
            VQNews& news = **self;
            // parentView_ is a raw pointer and must still be valid when the delay ends.
            if (generation != news.presentGeneration_ || !news.parentView_) return;
            VQNewsViewController* shown = pending->get();
            news.shownController_ = shown;
            news.parentView_->presentViewController(std::move(*pending), true);
            shown->setNewsDisplayTime(clockNow());
        });
}

void VQNews::resetNewsDisplayState() {
    didShowNewsDialog_ = false;
    lastGridFileUpdated_ = VQAppsGrid::getGridLastTimeUpdatedStr();
}

// ---------------------------------------------------------------------------------------------
// The splash screen's buttons

void VQNews::rememberNewsShown(const VQNewsItem& item) {
    if (!splashScreenUpdated_) {
        // Kept when splashScreenUpdated_ shows a newer splash has been stored since showing, so it
        // can appear next time.
        plat::removeItem(splashFilePath());
        plat::removeItem(splashImagePath());
    }
    // The recorded link also suppresses the in-app promotional alert for the same URL.
    if (item.newsActionUrl) addShownNewsUrl(*item.newsActionUrl);
}

void VQNews::openNewsUrl(const VQNewsItem& item) {
    if (!item.newsActionUrl) return;
    // A delegate returning true has handled the action, and nothing is opened here.
    if (delegate_ && delegate_->handleVQNewsItemAction(item)) return;
    // Only web links from the server are followed.
    if (!VQTextUtils::isWebLink(*item.newsActionUrl)) return;
    VQHttpProxyHelper::openUrl(*item.newsActionUrl);
}

void VQNews::didClickOnNewsActionButton(const VQNewsItem& item) {
    rememberNewsShown(item);
    VQAnalitics::event("NewsScreen",
                       {{"selected", "download " + item.newsAppId.value_or(std::string())}});
    openNewsUrl(item);
    // Each button records the item, logs the event, may open the link, then closes, in that order.
    closeSplash(item);
}

void VQNews::didClickOnNewsImageButton(const VQNewsItem& item) {
    rememberNewsShown(item);
    VQAnalitics::event("NewsScreen", {{"selected", "image"}});
    openNewsUrl(item);
    closeSplash(item);
}

void VQNews::didClickOnNewsCloseButton(const VQNewsItem& item) {
    rememberNewsShown(item);
    VQAnalitics::event("NewsScreen", {{"selected", "close"}});
    closeSplash(item);
}

void VQNews::closeSplash(const VQNewsItem& item) {
    VQNewsViewController* shown = shownController_;
    shownController_ = nullptr;
    if (shown) {
        // Read before dismissing, so the status bar is restored only if the controller had hidden
        // it.
        const bool restoreStatusBar = shown->hidStatusBar();
        shown->dismissViewController(true);
        if (restoreStatusBar) plat::Application::shared().setStatusBarHidden(false);
    }
    // The delegate is told of the close even when no controller was being shown.
    didCloseDialogForNewsItem(item);
}

void VQNews::didCloseDialogForNewsItem(const VQNewsItem&) {
    if (delegate_) delegate_->VelquinNewsDidClose();
}

// ---------------------------------------------------------------------------------------------
// Shown links and the promotional alert

void VQNews::loadShownNewsUrls() {
    if (shownNewsUrls_) return;
    // Emplaced before reading, so a missing or bad file yields an empty set that is never reread.
    shownNewsUrls_.emplace();
    if (!plat::fileExists(shownNewsUrlsPath())) return;
    const auto read = plat::readFileBounded(shownNewsUrlsPath(), kNewsFileLimits.maxFileBytes);
    if (read.status != plat::FileRead::Status::Ok) return;
    const auto value = plat::parsePropertyList(read.bytes, nullptr, kNewsFileLimits);
    if (!value || !value->isArray()) return;
    for (const auto& v : value->asArray())
        if (v.isString()) shownNewsUrls_->insert(v.asString());
}

bool VQNews::isNewsUrlShown(const std::string& url) {
    loadShownNewsUrls();
    return shownNewsUrls_->count(url) > 0;
}

void VQNews::addShownNewsUrl(const std::string& url) {
    loadShownNewsUrls();
    // A duplicate writes nothing; a new link rewrites the whole collection.
    if (!shownNewsUrls_->insert(url).second) return;
    plat::Array list;
    for (const auto& u : *shownNewsUrls_) list.emplace_back(u);
    plat::writePropertyList(shownNewsUrlsPath(), plat::Value(list));
}

bool VQNews::checkIfInAppNewsAlertToShow() {
    if (!VQAppsGrid::hasSharedAppsGrid()) return false;
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    const auto& text = grid->inAppNewsAlertText();
    const auto& url = grid->inAppNewsAlertURL();
    // The alert needs both text and URL, and appears at most once per URL.
    if (!text || !url || isNewsUrlShown(*url)) return false;
    plat::Application::Alert alert;
    alert.message = *text;
    alert.buttons = {plat::localized("NO"), plat::localized("YES")};
    alert.tag = kPromoAlertTag;
    std::weak_ptr<VQNews*> weak = alive_;
    const std::string link = *url;
    alert.onDismiss = [weak, link](int index) {
        auto self = weak.lock();
        if (!self) return;
        VQNews& news = **self;
        news.addShownNewsUrl(link);
        // Buttons are NO then YES, so only index 1 accepts; any other index counts as refusal, and
        // the URL is recorded either way.
        if (index == 1) {
            VQAnalitics::event("PromoUrl", {{"accepted", "yes"}, {"url", link}});
            if (VQTextUtils::isWebLink(link)) VQHttpProxyHelper::openUrl(link);
        } else {
            VQAnalitics::event("PromoUrl", {{"accepted", "no"}});
        }
        if (news.delegate_) news.delegate_->didCloseNewsAlert();
    };
    plat::Application::shared().showAlert(std::move(alert));
    // True only means an alert is up; its outcome arrives later through onDismiss.
    return true;
}

void VQNews::setWaitLongerAtStartup(bool w) {
    VQCallLog::record(std::string("VQNews.setWaitLongerAtStartup:") + (w ? "YES" : "NO"));
    waitLongerAtStartup_ = w;
}

VQNews* VelquinNews::sharedNews() {
    VQCallLog::record("VelquinNews.sharedNews");
    // Installs a VelquinNews only if no shared instance exists yet; an earlier plain VQNews stays
    // in place.
    if (!hasSharedNews()) setSharedNews(std::make_unique<VelquinNews>());
    return VQNews::sharedNews();
}
