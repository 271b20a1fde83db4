#include "shell/MimicorAppDelegate.h"

#include <cstdio>
#include <cstdlib>

#include "Classes/Dependencies/ReachabilityObserver.h"
#include "Classes/Dependencies/VQFunNetwork.h"
#include "Classes/Dependencies/VQNetworkActivityIndicator.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/News/VQNews.h"
#include "VQAnalitics/VQAnalitics.h"
#include "VQAnalitics/VQAnalyticsIds.h"
#include "animation/SoundAnimation.h"
#include "gallery/MediaList.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "sharing/ShareMainView.h"

namespace {

MimicorAppDelegate* gDelegate = nullptr;
// Registration for remote notifications has been requested in this process.
bool gPushRegistrationRequested = false;

}  // namespace

MimicorAppDelegate::MimicorAppDelegate()
    : sharingSessionData_(std::make_unique<SharingSessionData>()) {
    gDelegate = this;
    observeApplicationState();
}

MimicorAppDelegate::~MimicorAppDelegate() {
    observations_.clear();
    plat::Application::shared().onRemoteNotificationRegistrationFailed = nullptr;
    if (VQNews::hasSharedNews() && VQNews::sharedNews()->delegate() == viewController_.get())
        VQNews::sharedNews()->setDelegate(nullptr);
    if (gDelegate == this) gDelegate = nullptr;
}

MimicorAppDelegate* MimicorAppDelegate::getDelegate() {
    return gDelegate;
}

void MimicorAppDelegate::setWindow(std::unique_ptr<plat::Window> window) {
    window_ = std::move(window);
}

// The platform's application callbacks arrive as notifications of plat::Application.
void MimicorAppDelegate::observeApplicationState() {
    auto& center = plat::NotificationCenter::defaultCenter();
    observations_.push_back(
        center.observe(plat::kAppWillTerminate,
                       [this](const plat::Notification&) { applicationWillTerminate(); }));
    observations_.push_back(
        center.observe(plat::kAppWillResignActive,
                       [this](const plat::Notification&) { applicationWillResignActive(); }));
    observations_.push_back(center.observe(
        plat::kAppDidReceiveMemoryWarning,
        [this](const plat::Notification&) { applicationDidReceiveMemoryWarning(); }));
    plat::Application::shared().onRemoteNotificationRegistrationFailed =
        [this](const std::string& error) {
            didFailToRegisterForRemoteNotificationsWithError(error);
        };
}

bool MimicorAppDelegate::didFinishLaunchingWithOptions(const LaunchOptions& options) {
    // Library logging goes nowhere (unless the streams are kept for development).
    if (redirectsStandardStreams_) redirectStandardStreams();

    // The promotion library must be the version the app is built against.
    if (VQFunNetwork::getLibVersion() != kRequiredLibVersion) {
        std::fprintf(stderr, "promotion library version mismatch: built against %s\n",
                     kRequiredLibVersion);
        std::abort();
    }

    // The promotion library's shared objects, in this order.
    VelquinNews::sharedNews();
    ZedaVeveDizu::sharedZedaVeveDizu();
    AppsGridOffers::sharedOffers();
    // Every applied grid answer, cached or fresh, brings the gallery's lists.
    ZedaVeveDizu::setVideoListsHandler(
        [](const plat::Value& lists) { MediaList::sharedMediaList().updateListWithJson(lists); });

    // A fresh shared analytics object.
    VQAnalitics::setSharedVQAnalitics(std::make_unique<VQAnalitics>());

    // Push notification and display class: either may force the grid and news to refresh.
    handlePushNotificationsAtLaunch(options);
    checkIfDisplayTypeChanged();

    // Network indicator, then the stored sharing session.
    NetworkActivityIndicator::init();
    loadSharingData();

    // News check, then the grid load, whose end is announced by a notification.
    VQNews::sharedNews()->checkForNewsIfNeeded(nullptr);
    observations_.push_back(plat::NotificationCenter::defaultCenter().observe(
        kVQGridHasBeenLoadedNotification,
        [this](const plat::Notification& n) { gridHasBeenLoaded(n); }));
    VQAppsGrid::sharedAppsGrid()->startUpGridLoadSequence();

    // Status bar and network reachability.
    plat::Application::shared().setStatusBarHidden(true);
    reachObserver_ = std::make_unique<ReachabilityObserver>();

    // The usage-analytics session, when there is a key.
    const std::string analyticsKey = VQAnalyticsIds::getAnalyticsId();
    if (!analyticsKey.empty()) VQAnalitics::startSession(analyticsKey);

    // The user asked in the settings to forget all sharing logins.
    if (shouldResetSettings()) resetAllSettings();

    // The URL the application was opened with.
    didStartViaOpenUrl_ = options.url.has_value();
    if (options.url) handleUrl(*options.url);

    // The main screen: news host, told how the app was started.
    initMainView();
    if (viewController_) {
        VQNews::sharedNews()->setDelegate(viewController_.get());
        viewController_->setDidStartViaOpenURL(didStartViaOpenUrl_);
    }

    // On screen.
    if (window_) {
        if (navController_) {
            if (auto containerView = navController_->takeView())
                window_->rootView().addSubview(std::move(containerView));
        }
        window_->makeKeyAndVisible();
    }
    // The main screen sets itself up once it is on screen, with everything above in place.
    if (viewController_) viewController_->loadViewIfNeeded();

    // The return from a login in progress is not a launch of its own.
    if (sharingSessionData_->isSingleSignOnActive()) return true;
    const char* via = didReceivePushNotification_ ? "notification"
                      : didStartViaOpenUrl_       ? "grid"
                                                  : "homescreen";
    VQAnalitics::event("AppLaunched", {{"launchedVia", via}});
    return true;
}

void MimicorAppDelegate::redirectStandardStreams() {
    std::fflush(stderr);
    std::fflush(stdout);
    // Problems the user must see keep reaching the original error stream.
    plat::keepErrorStream();
    if (!std::freopen("/dev/null", "w+", stderr)) return;
    if (!std::freopen("/dev/null", "w+", stdout)) return;
}

bool MimicorAppDelegate::handleOpenURL(const std::string&) {
    return true;
}

void MimicorAppDelegate::handlePushNotificationsAtLaunch(const LaunchOptions& options) {
    auto& app = plat::Application::shared();
    canRegisterForPush_ = false;
    if (options.remoteNotification) didReceivePushNotification_ = true;
    if (app.applicationIconBadgeNumber() != 0) didReceivePushNotification_ = true;
    app.setApplicationIconBadgeNumber(0);
    if (didReceivePushNotification_) {
        VQNews::sharedNews()->setWaitLongerAtStartup(true);
        pushForceGridNewsRefresh();
    }
}

void MimicorAppDelegate::checkIfDisplayTypeChanged() {
    const std::string current = ZedaVeveDizu::getDisplayResolutionStr();
    const std::string path = plat::Paths::documentsPath(kDisplayResFile);
    if (const auto stored = plat::readFile(path)) {
        if (*stored == current) return;
        didDisplayTypeChange_ = true;
        pushForceGridNewsRefresh();
    }
    plat::writeFileAtomically(path, current);
}

void MimicorAppDelegate::handleUrl(const std::string& url) {
    isSingleSignOnStart_ = sharingSessionData_->isSingleSignOnActive();
    startUrl_ = url;
}

void MimicorAppDelegate::pushForceGridNewsRefresh() {
    ZedaVeveDizu::invalidateLastCheckDate();
    VelquinNews::invalidateLastCheckDate();
}

void MimicorAppDelegate::registerForPushIfEnabled() {
    if (VQAppsGrid::sharedAppsGrid()->arePushNotificationsEnabled()) registerForPushNotifications();
}

void MimicorAppDelegate::registerForPushNotifications() {
    if (!canRegisterForPush_ || gPushRegistrationRequested) return;
    gPushRegistrationRequested = true;
    plat::Application::shared().registerForRemoteNotificationTypes(kRemoteNotificationTypes);
}

bool MimicorAppDelegate::pushRegistrationRequested() {
    return gPushRegistrationRequested;
}

void MimicorAppDelegate::resetPushRegistrationRequest() {
    gPushRegistrationRequested = false;
}

void MimicorAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(
    const plat::Data& deviceToken) {
    VQAppsGrid::sharedAppsGrid()->registerForPushWithProvider(deviceToken);
    if (ZedaVeveDizu::isFirstPushNotificationRegistrationResponse())
        VQAnalitics::logPushNotificationsSubscription("yes");
}

void MimicorAppDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string&) {
    if (ZedaVeveDizu::isFirstPushNotificationRegistrationResponse())
        VQAnalitics::logPushNotificationsSubscription("no");
}

void MimicorAppDelegate::didReceiveRemoteNotification(const plat::Dict&) {
    didReceivePushNotification_ = true;
    pushForceGridNewsRefresh();
}

void MimicorAppDelegate::gridHasBeenLoaded(const plat::Notification&) {
    if (!gridHasBeenLoaded_) registerForPushIfEnabled();
    if (viewController_) viewController_->gridHasBeenLoaded();
    gridHasBeenLoaded_ = true;
}

void MimicorAppDelegate::loadSharingData() {
    // A missing, corrupt or foreign file gives a fresh, empty session (a damaged file is kept
    // aside); one that cannot be read is left alone and never saved over.
    plat::StoredPlist::State state = plat::StoredPlist::State::Missing;
    const auto archive = plat::KeyedUnarchiver::fromStoredFile(
        plat::Paths::documentsPath(kSharingSettingsFile), &state);
    sessionUnreadable_ = state == plat::StoredPlist::State::Unreadable;
    if (archive) {
        const auto object = archive->decodeObject(kSharingDataKey);
        if (object && object->className() == SharingSessionData::kClassName) {
            sharingSessionData_ =
                std::make_unique<SharingSessionData>(SharingSessionData::initWithCoder(*object));
            watchSharingData();
            return;
        }
    }
    sharingSessionData_ = std::make_unique<SharingSessionData>();
    watchSharingData();
}

void MimicorAppDelegate::watchSharingData() {
    // A share in progress is saved as it changes, so it survives a crash or a kill too.
    sharingSessionData_->setChangeHandler([this] { saveSharingData(); });
}

bool MimicorAppDelegate::saveSharingData() {
    if (sessionUnreadable_) return false;
    plat::KeyedArchiver archiver;
    archiver.encodeObject(kSharingDataKey, sharingSessionData_.get());
    return archiver.writeToFile(plat::Paths::documentsPath(kSharingSettingsFile));
}

bool MimicorAppDelegate::shouldResetSettings() const {
    return plat::UserDefaults::standard().boolForKey(kClearLoginDataKey);
}

void MimicorAppDelegate::resetAllSettings() {
    ShareMainView::logoutFromAllSites();
    auto& defaults = plat::UserDefaults::standard();
    defaults.setBool(kClearLoginDataKey, false);
    defaults.synchronize();
}

void MimicorAppDelegate::initMainView() {
    VQAnalitics::sharedVQAnalitics();
    const char* nibName =
        plat::Device::isTablet() ? "YulemimicViewControllerIpad" : "YulemimicViewController";
    if (!mainScreenFactory_) return;
    viewController_ = mainScreenFactory_(nibName);
    if (!viewController_) return;
    navController_ = std::make_unique<NavigationContainer>(*viewController_);
    navController_->setNavigationBarHidden(true);
    navController_->setBarStyle(2);  // translucent black
}

void MimicorAppDelegate::applicationWillTerminate() {
    // The platform's callback and its notification both lead here; the work is done once.
    if (terminated_) return;
    terminated_ = true;
    observations_.clear();
    plat::Application::shared().onRemoteNotificationRegistrationFailed = nullptr;
    saveSharingData();
    VQAnalitics::sharedVQAnalitics()->logAppStats();
}

void MimicorAppDelegate::applicationWillResignActive() {
    // A share in progress must survive a crash or a killed process as well as a clean exit.
    saveSharingData();
}

void MimicorAppDelegate::applicationDidReceiveMemoryWarning() {
    SoundAnimation::clearStaticContent();
}

Screen* MimicorAppDelegate::topViewController() const {
    Screen* top = navController_ ? navController_->topViewController() : viewController_.get();
    while (top && top->presentedScreen()) top = top->presentedScreen();
    return top;
}

bool MimicorAppDelegate::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    if (plat::Device::isTablet())
        return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
    return o == InterfaceOrientation::Portrait;
}

bool MainScreen::isSingleSignOnStart() {
    const auto* delegate = MimicorAppDelegate::getDelegate();
    return delegate && delegate->isSingleSignOnStart();
}
