/*
 * Every event goes into an in-memory log for tests. On the main thread and with consent, it is
 * also appended to a queue that is mirrored to a JSON file, which is read once per process. Saves
 * and sends are delayed performs found by a token address and a name, so at most one of each is
 * pending. sendQueuedEvents posts the oldest batch, and its callback removes that batch by id on
 * success or a 400, or otherwise schedules a retry. Session fields and the test log share one
 * mutex; the queue has no lock.
 */
#include "VQAnalitics/VQAnalitics.h"

#include <algorithm>
#include <set>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Utils/VQCallLog.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace {

constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxArgs = 16;
constexpr std::size_t kMaxTextLength = 256;
constexpr std::size_t kMaxQueueFileBytes = 4 * 1024 * 1024;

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

// The queue lives on the main thread.
struct Queue {
    bool loaded = false;
    plat::Array events;  // {"id", "ts", "name", "args"}, oldest first
    std::int64_t nextId = 1;
    bool inFlight = false;
    bool askedThisProcess = false;
};

Queue& queue() {
    static Queue q;
    return q;
}

// Only each constant's address is used, as the target by which pending performs are found and
// cancelled.
const int kSendToken = 0;  // target of the delayed send
const int kSaveToken = 0;  // target of the delayed save

void loadQueue() {
    Queue& q = queue();
    // The file is read only once; after that the in-memory queue is the one used, until
    // clearRecordedEvents resets the flag.
    if (q.loaded) return;
    q.loaded = true;
    q.events.clear();
    const auto text = plat::readFile(VQAnalitics::queueFilePath());
    // A missing, oversized or malformed file leaves an empty queue, and the next save overwrites
    // the file.
    if (!text || text->size() > kMaxQueueFileBytes) return;
    const auto v = plat::parseJson(*text, 8);
    if (!v || !v->isDict()) return;
    if ((*v)["nextId"].isInt()) q.nextId = std::max<std::int64_t>(1, (*v)["nextId"].asInt());
    for (const auto& e : (*v)["events"].asArray()) {
        // Entries without an integer id or a string name are dropped. nextId ends above every kept
        // id: a stored nextId of 5 with ids 3 and 7 gives 8.
        if (!e.isDict() || !e["id"].isInt() || !e["name"].isString()) continue;
        q.events.push_back(e);
        q.nextId = std::max(q.nextId, e["id"].asInt() + 1);
    }
}

void saveQueue() {
    // Writing now makes any pending delayed save redundant, so it is cancelled.
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(&kSaveToken);
    const Queue& q = queue();
    plat::writeFileAtomically(
        VQAnalitics::queueFilePath(),
        plat::toJson(plat::Value(plat::Dict{{"nextId", q.nextId}, {"events", q.events}})));
}

// Many events in one turn of the loop cost one write.
void scheduleSave() {
    if (!plat::RunLoop::hasMain()) return saveQueue();
    auto& loop = plat::RunLoop::main();
    if (!loop.hasPendingPerform(&kSaveToken, "saveQueue"))
        loop.performAfterDelay(&kSaveToken, "saveQueue", 0, [] { saveQueue(); });
}

std::string clipped(const std::string& s, std::size_t n) {
    return s.size() <= n ? s : s.substr(0, n);
}

void scheduleSend(double delay) {
    if (!plat::RunLoop::hasMain()) return;
    auto& loop = plat::RunLoop::main();
    // A pending send is left as it is, even when the new delay is shorter.
    if (loop.hasPendingPerform(&kSendToken, "sendQueuedEvents")) return;
    loop.performAfterDelay(&kSendToken, "sendQueuedEvents", delay,
                           [] { VQAnalitics::sendQueuedEvents(); });
}

void enqueue(const std::string& name, const VQEventArgs& args) {
    // Without consent, or with an empty name, the event stays only in the test log.
    if (!VQAnalitics::hasConsent() || name.empty()) return;
    loadQueue();
    const std::int64_t id = queue().nextId++;
    plat::Dict argDict;
    // std::map iterates in key order, so the first 16 keys in byte order are kept; keys and values
    // are cut to 256 bytes.
    for (const auto& [k, v] : args) {
        if (argDict.size() == kMaxArgs) break;
        argDict[clipped(k, kMaxTextLength)] = clipped(v, kMaxTextLength);
    }
    // The clock value is shifted by the offset to Unix time, then scaled to milliseconds and
    // truncated.
    const double ms = (plat::now() + plat::kReferenceDateUnixOffset) * 1000.0;
    Queue& q = queue();
    q.events.push_back(plat::Dict{{"id", id},
                                  {"ts", static_cast<std::int64_t>(ms)},
                                  {"name", clipped(name, kMaxNameLength)},
                                  {"args", argDict}});
    // Above 1000 events the oldest go first: at 1001, the front event is erased.
    if (q.events.size() > VQAnalitics::kMaxQueuedEvents)
        q.events.erase(q.events.begin(),
                       q.events.begin() + (q.events.size() - VQAnalitics::kMaxQueuedEvents));
    scheduleSave();
    // A full batch is sent with no delay; fewer events wait kSendDelay, 10 seconds.
    scheduleSend(q.events.size() >= VQAnalitics::kBatchSize ? 0 : VQAnalitics::kSendDelay);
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
    {
        std::lock_guard lock(logMutex());
        session().reportsOnCloseAndPause = false;
        session().key = key;
        session().started = true;
    }
    askForConsentIfNeeded();
    // Consent is checked right after asking, but a first-run answer arrives later through the
    // alert, so in that case nothing is sent here.
    if (hasConsent()) {
        loadQueue();
        if (!queue().events.empty()) scheduleSend(kSendDelay);
    }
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

bool VQAnalitics::hasConsentAnswer() {
    return plat::UserDefaults::standard().hasKey(kConsentKey);
}

bool VQAnalitics::hasConsent() {
    return plat::UserDefaults::standard().boolForKey(kConsentKey);
}

void VQAnalitics::setConsent(bool agreed) {
    auto& defaults = plat::UserDefaults::standard();
    defaults.setBool(kConsentKey, agreed);
    defaults.synchronize();
    // A refusal empties the queue and marks it loaded so the file is not read back. It also
    // cancels a pending save that would rewrite the file, then deletes the file.
    if (!agreed) {
        queue().events.clear();
        queue().loaded = true;
        if (plat::RunLoop::hasMain())
            plat::RunLoop::main().cancelPreviousPerformRequests(&kSaveToken);
        plat::removeItem(queueFilePath());
    }
}

void VQAnalitics::askForConsentIfNeeded() {
    // askedThisProcess keeps an unanswered question from being asked twice in one run; with no
    // answer stored, it is asked again on a later process start.
    if (hasConsentAnswer() || queue().askedThisProcess) return;
    queue().askedThisProcess = true;
    plat::Application::Alert alert;
    alert.title = "Usage statistics";
    alert.message =
        "May Yulemimic send anonymous usage statistics (which screens and buttons are used) to "
        "its maker? You can change this later in the settings.";
    alert.buttons = {"No", "Yes"};
    alert.onDismiss = [](int index) { setConsent(index == 1); };
    plat::Application::shared().showAlert(std::move(alert));
}

void VQAnalitics::event(const std::string& name) {
    event(name, {});
}

void VQAnalitics::event(const std::string& name, const VQEventArgs& withArgs) {
    {
        // Every event reaches the test log, whatever the consent or thread.
        std::lock_guard lock(logMutex());
        eventLog().push_back({name, withArgs});
    }
    // Off the main thread, the queue work is posted to the main loop with copies of the name and
    // arguments; with no main run loop, only the test log gets the event.
    if (plat::RunLoop::isMainThread())
        enqueue(name, withArgs);
    else if (plat::RunLoop::hasMain())
        plat::RunLoop::main().post([name, withArgs] { enqueue(name, withArgs); });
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

std::size_t VQAnalitics::queuedEventCount() {
    loadQueue();
    return queue().events.size();
}

bool VQAnalitics::batchInFlight() {
    return queue().inFlight;
}

std::string VQAnalitics::queueFilePath() {
    return plat::Paths::cachesPath("AnalyticsQueue.json");
}

std::string VQAnalitics::endpointURL() {
    return VQSettings::current().primaryHost + "/rest/Chattercrew/v1/analytics/events";
}

void VQAnalitics::sendQueuedEvents() {
    Queue& q = queue();
    if (q.inFlight || !sessionStarted() || !hasConsent()) return;
    loadQueue();
    if (q.events.empty()) return;
    // At most kBatchSize of the oldest events are sent. Their ids, not their positions, mark what
    // to remove, since the queue can grow or lose its front while the request runs.
    const std::size_t n = std::min(q.events.size(), kBatchSize);
    plat::Array batch(q.events.begin(), q.events.begin() + n);
    std::set<std::int64_t> ids;
    for (const auto& e : batch) ids.insert(e["id"].asInt());
    const plat::Dict body{{"key", sessionKey()},
                          {"appname", VQUtils::appURLScheme()},
                          {"v", VQUtils::appVersion()},
                          {"did", plat::Device::current().uniqueIdentifier},
                          {"events", batch}};
    auto request = VQAsyncHttpRequest::initWithURL(endpointURL(), "POST", true);
    request->setTimeoutInterval(30);
    request->setMaxResponseBytes(64 * 1024);
    request->setCallback([ids](VQAsyncHttpRequest& r) {
        Queue& q = queue();
        q.inFlight = false;
        // Taken, or refused for good: either way the batch leaves the queue.
        if (r.isHTTPSuccess() || r.httpStatus() == 400) {
            std::erase_if(q.events,
                          [&](const plat::Value& e) { return ids.count(e["id"].asInt()); });
            saveQueue();
            if (!q.events.empty()) scheduleSend(0);
        } else {
            scheduleSend(kRetryDelay);
        }
    });
    // inFlight is set before sending, so a second call meanwhile returns early; if the request
    // cannot be started, the flag is cleared again.
    q.inFlight = true;
    if (!VQAsyncHttpRequest::sendRequestWithBody(std::move(request),
                                                 plat::toJson(plat::Value(body))))
        q.inFlight = false;
}

void VQAnalitics::logAppStats() {
    // The count is kept here; subclasses add their own work in logCustomAppStats.
    ++appStatsCount_;
    logCustomAppStats();
}

std::vector<VQAnalyticsEvent> VQAnalitics::recordedEvents() {
    std::lock_guard lock(logMutex());
    return eventLog();
}

void VQAnalitics::clearRecordedEvents() {
    // A pending save is flushed first, so queued events are on disk before the in-memory queue is
    // reset.
    if (plat::RunLoop::hasMain() &&
        plat::RunLoop::main().hasPendingPerform(&kSaveToken, "saveQueue"))
        saveQueue();
    {
        std::lock_guard lock(logMutex());
        eventLog().clear();
        session() = Session{};
    }
    // A fresh Queue has loaded set to false, so the next use reads the file again.
    queue() = Queue{};
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(&kSendToken);
}

void VQCatAnalitics::logUITouch(const std::string& bodyPart) {
    // Each touch becomes a UITouches event whose touches argument is the body part.
    VQAnalitics::event("UITouches", {{"touches", bodyPart}});
}
