// Reachability (notifications when the forced answer changes, the desktop monitor's start and
// stop) and the secure store (the memory store, the "no keyring" answer, and the desktop store
// on a session without any keyring).
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/SecureStore.h"
#include "platform/ServicesFixture.h"

using namespace plat;
using ymtest::ServicesTest;
using Status = SecureStore::Status;

namespace {

class Reach : public ServicesTest {
  protected:
    // Installs a test monitor whose starting answer is reachable (the first test reads Reachable
    // before any change), then records every reachability notification's sender together with the
    // status that sender reports at delivery time.
    void SetUp() override {
        ServicesTest::SetUp();
        auto m = std::make_unique<TestNetworkMonitor>(true);
        // Ownership moves to NetworkMonitor below, so this raw pointer stays usable only until the
        // next install call replaces or removes the monitor.
        monitor = m.get();
        NetworkMonitor::install(std::move(m));
        // Runs the main loop once before the observer is registered, so anything already queued is
        // delivered before recording begins and seen starts empty.
        RunLoop::main().runOnce();
        token = NotificationCenter::defaultCenter().observe(
            kReachabilityChangedNotification, [this](const Notification& n) {
                seen.push_back(std::any_cast<Reachability*>(n.object));
                // The status is read inside the callback, so statuses holds what the sender
                // reports when the notification is delivered, not when the change happened.
                statuses.push_back(std::any_cast<Reachability*>(n.object)->currentStatus());
            });
    }
    void TearDown() override {
        // The observation is dropped first, before the monitor is uninstalled and the base fixture
        // tears down, because its callback captures this fixture.
        token.reset();
        // Installing nullptr destroys the TestNetworkMonitor, so monitor dangles from here on.
        NetworkMonitor::install(nullptr);
        ServicesTest::TearDown();
    }
    TestNetworkMonitor* monitor = nullptr;
    NotificationCenter::Observation token;
    std::vector<Reachability*> seen;
    std::vector<Reachability::Status> statuses;
};

TEST_F(Reach, StartedMonitorsPostTheirChangesOnTheMainLoop) {
    auto r = Reachability::forInternetConnection();
    EXPECT_EQ(r->currentStatus(), Reachability::Status::Reachable);
    EXPECT_TRUE(r->startNotifier());

    // The status changes at once on the caller's stack, but the notification only goes out on the
    // next main-loop pass.
    monitor->setReachable(false);
    EXPECT_TRUE(seen.empty());  // told on the main loop, not from the caller's stack
    EXPECT_EQ(r->currentStatus(), Reachability::Status::NotReachable);
    RunLoop::main().runOnce();
    EXPECT_EQ(seen, std::vector<Reachability*>{r.get()});
    EXPECT_EQ(statuses, std::vector<Reachability::Status>{Reachability::Status::NotReachable});

    monitor->setReachable(false);  // no change, no notification
    RunLoop::main().runOnce();
    EXPECT_EQ(seen.size(), 1u);

    auto other = Reachability::forInternetConnection();  // never started: never posts
    monitor->setReachable(true);
    RunLoop::main().runOnce();
    EXPECT_EQ(seen, (std::vector<Reachability*>{r.get(), r.get()}));
    EXPECT_EQ(statuses.back(), Reachability::Status::Reachable);

    // After stopNotifier nothing more is posted, yet currentStatus still follows the monitor, even
    // for a Reachability that was never started.
    r->stopNotifier();
    monitor->setReachable(false);
    RunLoop::main().runOnce();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(other->currentStatus(), Reachability::Status::NotReachable);
}

// The change is queued while both are started, then r is destroyed before the loop runs; only
// keep's notification may be delivered, and r's queued post must not reach the freed object.
TEST_F(Reach, AMonitorDestroyedBeforeTheChangeArrivesIsNotTouched) {
    auto r = Reachability::forInternetConnection();
    r->startNotifier();
    auto keep = Reachability::forInternetConnection();
    keep->startNotifier();
    monitor->setReachable(false);
    r.reset();
    RunLoop::main().runOnce();
    EXPECT_EQ(seen, std::vector<Reachability*>{keep.get()});
}

TEST_F(Reach, DesktopMonitorAnswersFromTheSystemAndStopsCleanly) {
    auto desktop = std::make_unique<DesktopNetworkMonitor>();
    // The answer is taken from the real system before installing, so the check holds whether or
    // not this machine is online.
    const bool answer = desktop->isReachable();
    NetworkMonitor::install(std::move(desktop));
    auto r = Reachability::forInternetConnection();
    EXPECT_EQ(r->currentStatus() == Reachability::Status::Reachable, answer);
    EXPECT_TRUE(r->startNotifier());
    NetworkMonitor::install(nullptr);  // the GIO thread ends here
    // With no monitor installed, the status is expected to read Reachable regardless of what the
    // system reported earlier.
    EXPECT_EQ(r->currentStatus(), Reachability::Status::Reachable);
}

TEST_F(Reach, DesktopMonitorTurnsGiosChangeSignalIntoTheNotification) {
    auto owned = std::make_unique<DesktopNetworkMonitor>();
    DesktopNetworkMonitor* desktop = owned.get();
    NetworkMonitor::install(std::move(owned));
    RunLoop::main().runOnce();
    auto r = Reachability::forInternetConnection();
    r->startNotifier();
    // Emitting the opposite of the current answer guarantees a real change, so a notification must
    // follow whatever the machine's network state is.
    const bool before = desktop->isReachable();

    // The signal arrives on the monitor's thread; the notification comes on the main loop.
    desktop->emitNetworkChangedForTesting(!before);
    // The change crosses from the monitor's thread to the main loop, so the test keeps running the
    // loop with short sleeps until the post has been handed over.
    while (seen.empty()) {
        RunLoop::main().runOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(seen, std::vector<Reachability*>{r.get()});
    EXPECT_EQ(desktop->isReachable(), !before);
    EXPECT_EQ(r->currentStatus() == Reachability::Status::Reachable, !before);

    // Flipping back produces a second change, hence a second notification, and leaves the
    // monitor's answer where it started.
    desktop->emitNetworkChangedForTesting(before);
    while (seen.size() < 2) {
        RunLoop::main().runOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(desktop->isReachable(), before);
    r->stopNotifier();
}

class Secrets : public ServicesTest {
  protected:
    // Turns the callback API into a return value; the first check asserts the callback is not
    // invoked synchronously, the second asserts that settle delivered it.
    Status storeAndWait(SecureStore& s, const std::string& key, const std::string& value) {
        std::optional<Status> got;
        s.store(key, value, [&](Status st, const std::string& e) {
            got = st;
            error = e;
        });
        EXPECT_FALSE(got);
        settle(s);
        EXPECT_TRUE(got);
        // value_or(Failed) keeps a missing callback from throwing; the EXPECT_TRUE above has
        // already reported it.
        return got.value_or(Status::Failed);
    }
    std::pair<Status, std::optional<std::string>> lookupAndWait(SecureStore& s,
                                                                const std::string& key) {
        std::optional<std::pair<Status, std::optional<std::string>>> got;
        s.lookup(key, [&](Status st, const std::optional<std::string>& v, const std::string& e) {
            got = {st, v};
            error = e;
        });
        EXPECT_FALSE(got);
        settle(s);
        EXPECT_TRUE(got);
        return got.value_or(std::pair{Status::Failed, std::nullopt});
    }
    // Unlike the other two helpers, this one does not assert that the callback was deferred.
    Status removeAndWait(SecureStore& s, const std::string& key) {
        std::optional<Status> got;
        s.remove(key, [&](Status st, const std::string& e) {
            got = st;
            error = e;
        });
        settle(s);
        return got.value_or(Status::Failed);
    }
    void settle(SecureStore& s) {
        // The desktop store does its work away from the main thread, so that work is waited for
        // first; one loop pass then delivers the completion, which is all the memory store needs.
        if (auto* d = dynamic_cast<DesktopSecureStore*>(&s)) d->waitForPendingWork();
        RunLoop::main().runOnce();
    }
    // Holds the error text from the most recent completion of any helper, overwritten on each
    // call.
    std::string error;
};

TEST_F(Secrets, MemoryStoreKeepsReplacesAndForgets) {
    MemorySecureStore s;
    EXPECT_EQ(lookupAndWait(s, "facebook-accessToken").first, Status::NotFound);
    EXPECT_EQ(storeAndWait(s, "facebook-accessToken", "tok-1"), Status::Ok);
    EXPECT_EQ(storeAndWait(s, "youtube-token", "yt"), Status::Ok);
    // Storing under an existing key replaces the value without disturbing other keys.
    EXPECT_EQ(storeAndWait(s, "facebook-accessToken", "tok-2"), Status::Ok);
    EXPECT_EQ(lookupAndWait(s, "facebook-accessToken"),
              std::pair(Status::Ok, std::optional<std::string>("tok-2")));
    EXPECT_EQ(removeAndWait(s, "facebook-accessToken"), Status::Ok);
    EXPECT_EQ(lookupAndWait(s, "facebook-accessToken").first, Status::NotFound);
    EXPECT_EQ(lookupAndWait(s, "youtube-token").second, std::optional<std::string>("yt"));
    // Removing a key that was never stored counts as success, not NotFound.
    EXPECT_EQ(removeAndWait(s, "never-there"), Status::Ok);
}

TEST_F(Secrets, WithoutAKeyringNothingIsStoredAndTheCallerLearnsSo) {
    MemorySecureStore s;
    // With available false, every call answers Unavailable with a non-empty error and the map in
    // secrets is left untouched.
    s.available = false;
    EXPECT_EQ(storeAndWait(s, "facebook-accessToken", "tok"), Status::Unavailable);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(s.secrets.empty());
    EXPECT_EQ(lookupAndWait(s, "facebook-accessToken").first, Status::Unavailable);
    s.available = true;
    // Once available again, the lookup finds nothing, which shows the refused store kept no value
    // behind.
    EXPECT_EQ(lookupAndWait(s, "facebook-accessToken").first, Status::NotFound);
}

TEST_F(Secrets, DesktopStoreOnASessionWithoutAnyKeyring) {
    // A session bus address where nothing listens: no Secret Service can answer.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus");
    DesktopSecureStore s("yulemimic-test");
    EXPECT_EQ(storeAndWait(s, "facebook-accessToken", "secret-token-value"), Status::Unavailable);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(lookupAndWait(s, "facebook-accessToken"),
              std::pair(Status::Unavailable, std::optional<std::string>()));
    EXPECT_EQ(removeAndWait(s, "facebook-accessToken"), Status::Unavailable);
    // Nothing was written anywhere in the user's home instead.
    std::vector<std::string> found;
    // Scans every regular file under home for the secret's text, showing the store did not fall
    // back to a plain file; files readFile cannot read are skipped.
    for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
        if (!e.is_regular_file()) continue;
        auto text = readFile(e.path().string());
        if (text && text->find("secret-token-value") != std::string::npos)
            found.push_back(e.path().string());
    }
    EXPECT_TRUE(found.empty());
}

TEST_F(Secrets, TheSharedStoreIsInMemoryUntilTheShellInstallsTheDesktopOne) {
    // The shared store starts as the in-memory one, and installing nullptr returns to it rather
    // than leaving no store.
    EXPECT_NE(dynamic_cast<MemorySecureStore*>(&SecureStore::shared()), nullptr);
    SecureStore::install(std::make_unique<DesktopSecureStore>());
    EXPECT_NE(dynamic_cast<DesktopSecureStore*>(&SecureStore::shared()), nullptr);
    SecureStore::install(nullptr);
    EXPECT_NE(dynamic_cast<MemorySecureStore*>(&SecureStore::shared()), nullptr);
}

}  // namespace
