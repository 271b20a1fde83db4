#pragma once
// Usage analytics: every event of the application goes through the class operations here.
//
// Events are reported only when the user has agreed: a small question at the first session
// start asks once ("analytics_consent" in the user defaults; the settings page can change it).
// With consent, events are appended to a local queue file ("AnalyticsQueue.json" in the caches
// folder, at most kMaxQueuedEvents) and sent in batches to the promotion server's analytics
// endpoint; a batch leaves the queue once the server has taken it. Nothing in the application
// waits for any of this.
#include <cstdint>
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
    static constexpr const char* kConsentKey = "analytics_consent";
    static constexpr std::size_t kMaxQueuedEvents = 1000;
    static constexpr std::size_t kBatchSize = 100;
    static constexpr double kSendDelay = 10.0;    // seconds from an event to its batch
    static constexpr double kRetryDelay = 300.0;  // after a failed batch

    VQAnalitics() = default;
    virtual ~VQAnalitics() = default;

    // Shared instance: created on demand; the application shell installs one at launch.
    static VQAnalitics* sharedVQAnalitics();
    static void setSharedVQAnalitics(std::unique_ptr<VQAnalitics> analytics);

    // The session: reports on close and pause are switched off, then the session starts with the
    // key. The first session of an installation asks the user for consent; queued events go out.
    static void startSession(const std::string& key);
    static bool sessionStarted();
    static std::string sessionKey();
    static bool sessionReportsOnCloseAndPause();

    // Consent: asked once; absent means "not asked yet" and nothing is reported.
    static bool hasConsentAnswer();
    static bool hasConsent();
    static void setConsent(bool agreed);  // "no" also empties the queue
    static void askForConsentIfNeeded();

    // Events.
    static void event(const std::string& name);
    static void event(const std::string& name, const VQEventArgs& withArgs);
    static void logNewsletterSubscription(const std::string& value);
    static void logNewsletterSubscriptionEmailSent(const std::string& value);
    static void logPushNotificationsSubscription(const std::string& value);

    // Hooks called when an animation starts and finishes; they send nothing.
    static void animStartEvent(const std::string& imagesFolderName);
    static void animFinishedEvent(const std::string& imagesFolderName);

    // The queue: events waiting to be sent, and sending the next batch now.
    static std::size_t queuedEventCount();
    static void sendQueuedEvents();
    static bool batchInFlight();
    static std::string queueFilePath();
    static std::string endpointURL();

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

// Touches of the character's body parts.
class VQCatAnalitics {
  public:
    static void logUITouch(const std::string& bodyPart);
};
