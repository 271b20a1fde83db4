#pragma once
// News splash screens: the shared news object and its delegate.
//
// Until the promotion server is connected the object holds no news: it never has a pending
// splash to show and fetches nothing; its state and delegate work as they will later.
#include <memory>

#include "platform/Value.h"

namespace plat {
class View;
}

// The news host (the main screen). The first three operations are required; the others have
// neutral answers.
class VQNewsDelegate {
  public:
    virtual ~VQNewsDelegate() = default;
    virtual void VelquinNewsNewSplashScreenReady() = 0;
    virtual bool didReceivePushNotification() = 0;
    virtual bool isSingleSignOnStart() = 0;
    virtual void VelquinNewsUpdateWithNewsItem(const plat::Dict& /*item*/) {}
    virtual void VelquinNewsDidClose() {}
    virtual bool canOpenVQNewsItem(const plat::Dict& /*item*/) { return true; }
    virtual bool handleVQNewsItemAction(const plat::Dict& /*item*/) { return false; }
    virtual void didCloseNewsAlert() {}
};

class VQNews {
  public:
    VQNews();
    virtual ~VQNews();
    VQNews(const VQNews&) = delete;
    VQNews& operator=(const VQNews&) = delete;

    // The shared object (a plain VQNews is created when none is installed).
    static VQNews* sharedNews();
    static bool hasSharedNews();
    static void setSharedNews(std::unique_ptr<VQNews> news);

    static double getNewsTimestamp();
    // The next check fetches the news again.
    static void invalidateLastCheckDate();

    // Takes the delegate (may be null) and starts the start-up window.
    void checkForNewsIfNeeded(VQNewsDelegate* delegate);
    void processNewsData(const plat::Dict& news);
    bool hasPendingNewsToShow();
    void showPendingNews(plat::View* presentingView);
    void resetNewsDisplayState();
    bool checkIfInAppNewsAlertToShow();

    VQNewsDelegate* delegate() const { return delegate_; }
    void setDelegate(VQNewsDelegate* d) { delegate_ = d; }
    plat::View* parentView() const { return parentView_; }
    const plat::Dict* loadedNewsItem() const {
        return loadedNewsItem_ ? &*loadedNewsItem_ : nullptr;
    }
    bool didShowNewsDialog() const { return didShowNewsDialog_; }
    double lastGridFileUpdated() const { return lastGridFileUpdated_; }
    bool waitLongerAtStartup() const { return waitLongerAtStartup_; }
    void setWaitLongerAtStartup(bool w);
    bool debugMode() const { return debugMode_; }
    void setDebugMode(bool d) { debugMode_ = d; }
    double newsCheckStart() const { return newsCheckStart_; }

  private:
    VQNewsDelegate* delegate_ = nullptr;  // not owned
    plat::View* parentView_ = nullptr;    // not owned
    std::unique_ptr<plat::Dict> loadedNewsItem_;
    bool didShowNewsDialog_ = false;
    double lastGridFileUpdated_ = 0;
    bool waitLongerAtStartup_ = false;
    bool debugMode_ = false;
    double newsCheckStart_ = 0;
};

// The application's news object.
class VelquinNews : public VQNews {
  public:
    // Installs a VelquinNews as the shared news object when none exists; returns the shared one.
    static VQNews* sharedNews();
};
