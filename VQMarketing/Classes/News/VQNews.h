#pragma once
// News splash screens and the promotional alert.
//
// The promotion server sends at most one news item at a time inside the grid answer ("news").
// The shared news object keeps the newest version it has seen ("<lc>.news.plist"), prepares a
// splash for news whose application is not installed ("<lc>.newsSplash.plist" and the picture
// "newsSplashImage"), downloads the picture and tells the host when the splash is ready within
// the start-up window. The host decides when to show it (hasPendingNewsToShow, showPendingNews);
// the splash is shown once and removed when the user leaves it. Links already shown are kept in
// "newsurl.plist"; the promotional alert ("promoVideoText", "promoVideoUrl") offers each link once.
// Everything runs on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Classes/News/VQNewsItem.h"
#include "Classes/News/VQNewsViewController.h"
#include "platform/Value.h"

namespace plat {
class ViewController;
}

// The news host (the main screen): the one way the news reaches it. The first three operations
// are required; the others have neutral answers.
class VQNewsDelegate {
  public:
    virtual ~VQNewsDelegate() = default;
    virtual void VelquinNewsNewSplashScreenReady() = 0;
    virtual bool didReceivePushNotification() = 0;
    virtual bool isSingleSignOnStart() = 0;
    virtual void VelquinNewsUpdateWithNewsItem(const VQNewsItem& /*item*/) {}
    virtual void VelquinNewsDidClose() {}
    virtual bool canOpenVQNewsItem(const VQNewsItem& /*item*/) { return true; }
    virtual bool handleVQNewsItemAction(const VQNewsItem& /*item*/) { return false; }
    virtual void didCloseNewsAlert() {}
};

class VQNews : public VQNewsViewControllerDelegate {
  public:
    static constexpr int kPromoAlertTag = 6876;
    static constexpr double kStartupWindow = 10.0;      // seconds
    static constexpr double kLongStartupWindow = 30.0;  // launched from a push notification
    static constexpr double kPresentDelay = 0.5;
    // Largest picture accepted from the server.
    static constexpr std::size_t kMaxPictureBytes = 4 * 1024 * 1024;

    VQNews();
    ~VQNews() override;
    VQNews(const VQNews&) = delete;
    VQNews& operator=(const VQNews&) = delete;

    // The shared object (a plain VQNews is created when none is installed).
    static VQNews* sharedNews();
    static bool hasSharedNews();
    static void setSharedNews(std::unique_ptr<VQNews> news);

    // The stored news version (0 when none).
    static std::int64_t getNewsTimestamp();
    // Dates the stored news file back so that the next grid request asks for news.
    static void invalidateLastCheckDate();

    // The files, in the documents folder.
    static std::string newsFilePath();       // "<lc>.news.plist"
    static std::string splashFilePath();     // "<lc>.newsSplash.plist"
    static std::string splashImagePath();    // "newsSplashImage"
    static std::string displayImagePath();   // "tmpImg"
    static std::string shownNewsUrlsPath();  // "newsurl.plist"

    // Takes the delegate (may be null), starts the start-up window and fetches the picture of a
    // waiting splash that has none.
    void checkForNewsIfNeeded(VQNewsDelegate* delegate);
    // The "news" dictionary of a fresh grid answer.
    void processNewsData(const plat::Dict& news);
    // The display decision; on true loadedNewsItem() is set.
    bool hasPendingNewsToShow();
    // Shows loadedNewsItem() over the presenting screen (half a second later).
    void showPendingNews(plat::ViewController* presenting);
    void resetNewsDisplayState();
    // Shows the promotional alert if it is due; answers whether it did.
    bool checkIfInAppNewsAlertToShow();

    // The splash screen's part.
    void rememberNewsShown(const VQNewsItem& item);
    void openNewsUrl(const VQNewsItem& item);
    void didCloseDialogForNewsItem(const VQNewsItem& item);
    void didClickOnNewsActionButton(const VQNewsItem& item) override;
    void didClickOnNewsCloseButton(const VQNewsItem& item) override;
    void didClickOnNewsImageButton(const VQNewsItem& item) override;

    bool isNewsUrlShown(const std::string& url);
    void addShownNewsUrl(const std::string& url);

    VQNewsDelegate* delegate() const { return delegate_; }
    void setDelegate(VQNewsDelegate* d) { delegate_ = d; }
    plat::ViewController* parentView() const { return parentView_; }
    const VQNewsItem* loadedNewsItem() const {
        return loadedNewsItem_ ? &*loadedNewsItem_ : nullptr;
    }
    bool didShowNewsDialog() const { return didShowNewsDialog_; }
    bool splashScreenUpdated() const { return splashScreenUpdated_; }
    const std::string& lastGridFileUpdated() const { return lastGridFileUpdated_; }
    bool waitLongerAtStartup() const { return waitLongerAtStartup_; }
    void setWaitLongerAtStartup(bool w);
    bool debugMode() const { return debugMode_; }
    void setDebugMode(bool d) { debugMode_ = d; }
    double newsCheckStart() const { return newsCheckStart_; }
    // The splash on screen (or about to be), or nullptr.
    VQNewsViewController* newsViewController() const { return shownController_; }

  private:
    void fetchPicture(const VQNewsItem& item);
    void pictureArrived(const plat::Dict& news, const std::string& bytes);
    void checkSplashReady();
    std::optional<plat::Dict> readSplashFile() const;
    void loadShownNewsUrls();
    void closeSplash(const VQNewsItem& item);

    std::shared_ptr<VQNews*> alive_;              // request callbacks hold it weakly
    VQNewsDelegate* delegate_ = nullptr;          // not owned
    plat::ViewController* parentView_ = nullptr;  // not owned
    std::optional<VQNewsItem> loadedNewsItem_;
    bool didShowNewsDialog_ = false;
    bool splashScreenUpdated_ = false;
    std::string lastGridFileUpdated_ = "0";
    bool waitLongerAtStartup_ = false;
    bool debugMode_ = false;
    double newsCheckStart_ = 0;
    std::optional<std::set<std::string>> shownNewsUrls_;
    VQNewsViewController* shownController_ = nullptr;  // owned by its presenter
    std::uint64_t presentGeneration_ = 0;
};

// The application's news object.
class VelquinNews : public VQNews {
  public:
    // Installs a VelquinNews as the shared news object when none exists; returns the shared one.
    static VQNews* sharedNews();
};
