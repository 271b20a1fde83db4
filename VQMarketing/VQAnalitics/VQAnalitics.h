#pragma once
// Usage analytics: every event of the application goes through the class operations here.
// No analytics service client is linked yet, so events are kept in an in-memory log
// (readable by tests) and sent nowhere.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Event parameters: string keys and string values.
using VQEventArgs = std::map<std::string, std::string>;

struct VQAnalyticsEvent {
    std::string name;
    VQEventArgs args;
    bool operator==(const VQAnalyticsEvent&) const = default;
};

class VQAnalitics {
  public:
    VQAnalitics() = default;
    virtual ~VQAnalitics() = default;

    // Shared instance: created on demand; the application shell installs one at launch.
    static VQAnalitics* sharedVQAnalitics();
    static void setSharedVQAnalitics(std::unique_ptr<VQAnalitics> analytics);

    // Session of the usage-analytics service: session reports on close and on pause are switched
    // off, then the session starts with the key. No service client is linked yet.
    static void startSession(const std::string& key);
    static bool sessionStarted();
    static std::string sessionKey();
    static bool sessionReportsOnCloseAndPause();

    // Events.
    static void event(const std::string& name);
    static void event(const std::string& name, const VQEventArgs& withArgs);
    static void logNewsletterSubscription(const std::string& value);
    static void logNewsletterSubscriptionEmailSent(const std::string& value);
    static void logPushNotificationsSubscription(const std::string& value);

    // Hooks called when an animation starts and finishes; they send nothing.
    static void animStartEvent(const std::string& imagesFolderName);
    static void animFinishedEvent(const std::string& imagesFolderName);

    // Called by the application shell at termination.
    void logAppStats();
    int appStatsCount() const { return appStatsCount_; }

    // Test hooks: the events recorded so far, oldest first; clearing also forgets the session.
    static std::vector<VQAnalyticsEvent> recordedEvents();
    static void clearRecordedEvents();

  protected:
    virtual void logCustomAppStats() {}

  private:
    int appStatsCount_ = 0;
};
