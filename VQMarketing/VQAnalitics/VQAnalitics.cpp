#include "VQAnalitics/VQAnalitics.h"

#include "Classes/Utils/VQCallLog.h"

namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

std::vector<VQAnalyticsEvent>& eventLog() {
    static std::vector<VQAnalyticsEvent> log;
    return log;
}

std::unique_ptr<VQAnalitics>& sharedSlot() {
    static std::unique_ptr<VQAnalitics> shared;
    return shared;
}

struct Session {
    bool started = false;
    bool reportsOnCloseAndPause = true;
    std::string key;
};

Session& session() {
    static Session s;
    return s;
}

}  // namespace

VQAnalitics* VQAnalitics::sharedVQAnalitics() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<VQAnalitics>();
    return slot.get();
}

void VQAnalitics::setSharedVQAnalitics(std::unique_ptr<VQAnalitics> analytics) {
    VQCallLog::record("VQAnalitics.setSharedVQAnalitics");
    sharedSlot() = std::move(analytics);
}

void VQAnalitics::startSession(const std::string& key) {
    VQCallLog::record("VQAnalitics.startSession");
    std::lock_guard lock(logMutex());
    session().reportsOnCloseAndPause = false;
    session().key = key;
    session().started = true;
}

bool VQAnalitics::sessionStarted() {
    std::lock_guard lock(logMutex());
    return session().started;
}

std::string VQAnalitics::sessionKey() {
    std::lock_guard lock(logMutex());
    return session().key;
}

bool VQAnalitics::sessionReportsOnCloseAndPause() {
    std::lock_guard lock(logMutex());
    return session().reportsOnCloseAndPause;
}

void VQAnalitics::event(const std::string& name) {
    event(name, {});
}

void VQAnalitics::event(const std::string& name, const VQEventArgs& withArgs) {
    // No analytics service client yet: the event is only kept in memory.
    std::lock_guard lock(logMutex());
    eventLog().push_back({name, withArgs});
}

void VQAnalitics::logNewsletterSubscription(const std::string& value) {
    event("SubscribeToNewsletter", {{"subscribeMenu", value}});
}

void VQAnalitics::logNewsletterSubscriptionEmailSent(const std::string& value) {
    event("SubscribeToNewsletterMailSent", {{"questionNum", value}});
}

void VQAnalitics::logPushNotificationsSubscription(const std::string& value) {
    event("PushNotifications", {{"subscribed", value}});
}

void VQAnalitics::animStartEvent(const std::string&) {}

void VQAnalitics::animFinishedEvent(const std::string&) {}

void VQAnalitics::logAppStats() {
    ++appStatsCount_;
    logCustomAppStats();
}

std::vector<VQAnalyticsEvent> VQAnalitics::recordedEvents() {
    std::lock_guard lock(logMutex());
    return eventLog();
}

void VQAnalitics::clearRecordedEvents() {
    std::lock_guard lock(logMutex());
    eventLog().clear();
    session() = Session{};
}
