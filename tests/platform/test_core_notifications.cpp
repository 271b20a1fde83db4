// Notification centre: delivery, removal by owner and by token, changes during delivery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

using plat::Notification;
using plat::NotificationCenter;

namespace {

// Each test owns its own NotificationCenter. The main run loop's virtual clock stands at 500.0, so
// a post given no date is stamped 500.0.
class Notifications : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(500.0)));
    }
    void TearDown() override { plat::RunLoop::uninstall(); }
    NotificationCenter center;
    std::vector<std::string> calls;
};

TEST_F(Notifications, DeliversNameObjectAndDateToMatchingObservers) {
    Notification seen;
    // The token must stay alive for the observer to stay registered; it is destroyed at the end of
    // the test.
    auto token = center.observe("playbackQueueStarted", [&](const Notification& n) { seen = n; });
    auto other =
        center.observe("somethingElse", [&](const Notification&) { calls.push_back("x"); });
    // Posted by name with an object: the object comes through as a std::any holding the double,
    // and the date is taken from the clock.
    center.post("playbackQueueStarted", 42.5);
    EXPECT_EQ(seen.name, "playbackQueueStarted");
    EXPECT_DOUBLE_EQ(std::any_cast<double>(seen.object), 42.5);
    EXPECT_DOUBLE_EQ(seen.date, 500.0);
    EXPECT_TRUE(calls.empty());

    Notification n;
    n.name = "playbackQueueStarted";
    n.date = 12.0;
    n.userInfo["k"] = std::string("v");
    // A whole Notification is delivered as given: its own date of 12.0 replaces the clock's 500.0,
    // and userInfo arrives intact.
    center.post(n);
    EXPECT_DOUBLE_EQ(seen.date, 12.0);  // a given date is kept
    EXPECT_EQ(std::any_cast<std::string>(seen.userInfo.at("k")), "v");
}

TEST_F(Notifications, ObservationRemovesItsObserverWhenDestroyedOrReset) {
    {
        auto token = center.observe("n", [&](const Notification&) { calls.push_back("scoped"); });
        // Delivered while the token is alive. The second post comes after the token's scope has
        // ended, so it adds nothing.
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"scoped"}));

    // Trace: b owns the observer after the move, so the first post adds "moved". After move
    // assignment c owns it, so the second post adds "moved" again. After c.reset() the third post
    // adds nothing.
    auto a = center.observe("n", [&](const Notification&) { calls.push_back("moved"); });
    NotificationCenter::Observation b = std::move(a);
    a.reset();  // the moved-from token owns nothing
    center.post("n");
    NotificationCenter::Observation c;
    c = std::move(b);
    center.post("n");
    c.reset();
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"scoped", "moved", "moved"}));
}

// Trace of the posts: "active" reaches only otherOwner, since owner's "active" observer was
// removed by name; "inactive" still reaches owner. After removeObserver(&owner) removes every one
// of owner's observers, "inactive" reaches nobody and "active" reaches otherOwner again.
TEST_F(Notifications, OwnerObserversAreRemovedByOwnerAndName) {
    int owner = 0, otherOwner = 0;
    center.addObserver(&owner, "active", [&](const Notification&) { calls.push_back("active"); });
    center.addObserver(&owner, "inactive",
                       [&](const Notification&) { calls.push_back("inactive"); });
    center.addObserver(&otherOwner, "active",
                       [&](const Notification&) { calls.push_back("other"); });
    center.removeObserver(&owner, "active");
    center.post("active");
    center.post("inactive");
    center.removeObserver(&owner);
    center.post("inactive");
    center.post("active");
    EXPECT_EQ(calls, (std::vector<std::string>{"other", "inactive", "other"}));
}

// Observers run in the order they were added. The first removes both of owner's observers, so
// "removed" never runs. An observer added during delivery is not called for that same post. The
// token observer resets itself while running.
TEST_F(Notifications, HandlersMayAddAndRemoveObserversDuringDelivery) {
    int owner = 0;
    NotificationCenter::Observation late;
    NotificationCenter::Observation self;
    center.addObserver(&owner, "n", [&](const Notification&) {
        calls.push_back("first");
        // Removes the second observer before it is reached, and itself.
        center.removeObserver(&owner);
        late = center.observe("n", [&](const Notification&) { calls.push_back("added"); });
    });
    center.addObserver(&owner, "n", [&](const Notification&) { calls.push_back("removed"); });
    self = center.observe("n", [&](const Notification&) {
        calls.push_back("self");
        self.reset();  // removing the running observer is fine
    });
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self"}));
    // The second post finds only the observer added during the first: the owner's two were removed
    // and the self-resetting one is gone.
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "added"}));
}

}  // namespace
