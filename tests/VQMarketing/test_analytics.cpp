// Analytics: nothing is kept or sent without the user's consent; with it, events wait in a
// queue file and go to the promotion server in batches that leave the queue once taken.
#include <gmock/gmock.h>

#include "PromoTestSupport.h"
#include "platform/Json.h"

using namespace promo_test;

namespace {

// The events endpoint replies with whatever status `status` holds. It is atomic because the
// handler reads it on a server thread while the test changes it between batches.
class Analytics : public PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        server.server.Post("/rest/Chattercrew/v1/analytics/events",
                           [this](const httplib::Request& req, httplib::Response& res) {
                               server.record(req);
                               res.status = status.load();
                               res.set_content("{\"accepted\":1}", "application/json");
                           });
        useHosts(server.base(), server.base());
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back(a);
        };
    }
    // startSession asks for consent through an alert, and answering with index 1 gives consent. An
    // ASSERT failure here returns only from this helper.
    void agree() {
        VQAnalitics::startSession("YMPHONE0ANALYTICS001");
        ASSERT_EQ(alerts.size(), 1u);
        alerts[0].onDismiss(1);  // "Yes"
    }
    // Collects the events of every request body, in arrival order, skipping bodies that do not
    // parse as a JSON object.
    std::vector<plat::Value> sentEvents() {
        std::vector<plat::Value> out;
        for (const auto& s : server.requests()) {
            auto body = plat::parseJsonObject(s.body);
            if (!body) continue;
            for (const auto& e : (*body)["events"].asArray()) out.push_back(e);
        }
        return out;
    }
    LocalServer server;
    std::atomic<int> status{200};
    std::vector<plat::Application::Alert> alerts;
};

}  // namespace

TEST_F(Analytics, NothingIsKeptBeforeTheUserAgrees) {
    // This event comes before any consent question has been answered.
    VQAnalitics::event("AppLaunched", {{"launchedVia", "homescreen"}});
    VQAnalitics::startSession("YMPHONE0ANALYTICS001");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_THAT(alerts[0].buttons, ::testing::ElementsAre("No", "Yes"));
    VQAnalitics::event("GridShow");
    // Even while the question is still open, an event is not queued.
    EXPECT_EQ(VQAnalitics::queuedEventCount(), 0u);
    alerts[0].onDismiss(0);  // "No"
    EXPECT_TRUE(VQAnalitics::hasConsentAnswer());
    VQAnalitics::event("GridShow");
    // Sixty virtual seconds pass, then the loop is turned until no request is registered, so any
    // send that was wrongly scheduled would have reached the server.
    loop().advance(60);
    spinUntil([] { return VQAsyncHttpRequest::registeredCount() == 0; });
    EXPECT_EQ(VQAnalitics::queuedEventCount(), 0u);
    EXPECT_EQ(server.count(), 0u);
    // The question is asked once per installation.
    VQAnalitics::clearRecordedEvents();
    VQAnalitics::startSession("YMPHONE0ANALYTICS001");
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(Analytics, EventsGoOutInABatchOnceAgreed) {
    agree();
    VQAnalitics::event("AppLaunched", {{"launchedVia", "grid"}});
    VQAnalitics::event("UITouches", {{"touches", "head"}});
    EXPECT_EQ(VQAnalitics::queuedEventCount(), 2u);
    // Both events are still queued here, and the queue file already exists after one turn of the
    // loop.
    loop().advance(0);  // the queue file is written once per turn of the loop
    EXPECT_TRUE(plat::fileExists(VQAnalitics::queueFilePath()));
    EXPECT_EQ(server.count(), 0u);  // not at once
    loop().advance(VQAnalitics::kSendDelay);
    ASSERT_TRUE(spinUntil(
        [] { return VQAnalitics::queuedEventCount() == 0 && !VQAnalitics::batchInFlight(); }));
    ASSERT_EQ(server.count(), 1u);
    const Seen batch = server.requests()[0];
    EXPECT_EQ(batch.method, "POST");
    EXPECT_EQ(batch.header("Content-Type"), "application/json");
    auto body = plat::parseJsonObject(batch.body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["key"], plat::Value("YMPHONE0ANALYTICS001"));
    // "did" is the unique identifier that the fixture set on the device.
    EXPECT_EQ((*body)["did"], plat::Value("device-1234"));
    EXPECT_EQ((*body)["appname"], plat::Value("vqyulemimic"));
    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["name"], plat::Value("AppLaunched"));
    EXPECT_EQ(events[0]["args"]["launchedVia"], plat::Value("grid"));
    EXPECT_EQ(events[1]["name"], plat::Value("UITouches"));
    EXPECT_LT(events[0]["id"].asInt(), events[1]["id"].asInt());
    // The virtual clock stands still at 800000000.0 reference-date seconds. Adding the Unix offset
    // and multiplying by 1000 gives the event time in Unix milliseconds.
    EXPECT_EQ(events[0]["ts"].asInt(),
              static_cast<std::int64_t>((800000000.0 + plat::kReferenceDateUnixOffset) * 1000));
}

TEST_F(Analytics, FailedBatchesStayAndRefusedOnesLeave) {
    agree();
    // A 503 reply leaves the batch in the queue for a later try.
    status = 503;
    VQAnalitics::event("GridShow");
    loop().advance(VQAnalitics::kSendDelay);
    ASSERT_TRUE(spinUntil([&] { return !VQAnalitics::batchInFlight() && server.count() == 1; }));
    EXPECT_EQ(VQAnalitics::queuedEventCount(), 1u);
    // The queue survives a restart and goes out at the next session.
    VQAnalitics::clearRecordedEvents();
    // A 400 reply counts as a final refusal, so the batch leaves the queue without being sent
    // again.
    status = 400;
    EXPECT_EQ(VQAnalitics::queuedEventCount(), 1u);
    VQAnalitics::startSession("YMPHONE0ANALYTICS001");
    loop().advance(VQAnalitics::kSendDelay);
    ASSERT_TRUE(spinUntil([&] { return server.count() == 2 && !VQAnalitics::batchInFlight(); }));
    EXPECT_EQ(VQAnalitics::queuedEventCount(), 0u);  // refused for good: dropped
}

TEST_F(Analytics, QueueIsBoundedAndSentInBatches) {
    agree();
    status = 503;  // nothing is taken while the queue fills
    // Twenty more events than the cap are added, while every send fails.
    for (std::size_t i = 0; i < VQAnalitics::kMaxQueuedEvents + 20; ++i)
        VQAnalitics::event("VideoRecording", {{"duration", std::to_string(i)}});
    // The queue holds the cap. Because the last event sent carries kMaxQueuedEvents + 19, the
    // twenty oldest were the ones dropped.
    EXPECT_EQ(VQAnalitics::queuedEventCount(), VQAnalitics::kMaxQueuedEvents);
    spinUntil([] { return !VQAnalitics::batchInFlight(); });
    status = 200;
    // The retry delay after the failed send passes, and the queue then drains in batches no larger
    // than kBatchSize.
    loop().advance(VQAnalitics::kRetryDelay);
    ASSERT_TRUE(spinUntil(
        [] { return VQAnalitics::queuedEventCount() == 0 && !VQAnalitics::batchInFlight(); }));
    for (const auto& s : server.requests()) {
        auto body = plat::parseJsonObject(s.body);
        ASSERT_TRUE(body);
        EXPECT_LE((*body)["events"].asArray().size(), VQAnalitics::kBatchSize);
    }
    const auto events = sentEvents();
    EXPECT_EQ(events.back()["args"]["duration"],
              plat::Value(std::to_string(VQAnalitics::kMaxQueuedEvents + 19)));
    // Saying no later empties the queue.
    VQAnalitics::setConsent(false);
    VQAnalitics::event("GridShow");
    EXPECT_EQ(VQAnalitics::queuedEventCount(), 0u);
}
