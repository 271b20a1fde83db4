/*
 * Reports network reachability through one shared, replaceable monitor and tells started
 * Reachability objects when it changes. A monitor calls notifyChanged when its state moves; that
 * posts a task to the main run loop, where each started Reachability re-reads the shared monitor
 * and posts kReachabilityChangedNotification only if its status differs from the last it saw. The
 * desktop monitor runs GIO's monitor on a private thread and main context.
 */
#include "platform/Reachability.h"

#include <gio/gio.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace plat {

namespace {

std::unique_ptr<NetworkMonitor>& installed() {
    // Until install is called, the shared monitor is a test monitor reporting reachable.
    static std::unique_ptr<NetworkMonitor> monitor = std::make_unique<TestNetworkMonitor>(true);
    return monitor;
}

// The started Reachability objects; touched on the main thread only.
std::vector<Reachability*>& started() {
    static std::vector<Reachability*> list;
    return list;
}

}  // namespace

// --- NetworkMonitor ------------------------------------------------------------------------

NetworkMonitor& NetworkMonitor::shared() {
    return *installed();
}

void NetworkMonitor::install(std::unique_ptr<NetworkMonitor> monitor) {
    // A null monitor restores that default; either way started objects re-check against the new
    // monitor.
    installed() = monitor ? std::move(monitor) : std::make_unique<TestNetworkMonitor>(true);
    notifyChanged();
}

void NetworkMonitor::notifyChanged() {
    // Without a main run loop nothing is told of the change.
    if (!RunLoop::hasMain()) return;
    // Posting moves the work onto the main thread, where started() may be touched, even when
    // notifyChanged is called from the GIO thread.
    RunLoop::main().post([] {
        // A copy: an observer may stop its notifier while hearing of the change.
        const auto list = started();
        for (Reachability* r : list) {
            // Skips objects that an earlier observer stopped while this loop ran.
            if (std::find(started().begin(), started().end(), r) != started().end())
                r->reevaluate();
        }
    });
}

void TestNetworkMonitor::setReachable(bool reachable) {
    reachable_ = reachable;
    notifyChanged();
}

// --- Desktop: GIO's monitor on a thread with its own main context ---------------------------

struct DesktopNetworkMonitor::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GNetworkMonitor* monitor = nullptr;
    gulong handler = 0;
    std::thread thread;
};

DesktopNetworkMonitor::DesktopNetworkMonitor() : impl_(std::make_unique<Impl>()) {
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    std::promise<void> ready;
    auto readyFuture = ready.get_future();
    // ready is captured by reference; the constructor waits on readyFuture before returning, so
    // reachable_ is set once construction ends.
    impl_->thread = std::thread([this, &ready] {
        g_main_context_push_thread_default(impl_->context);
        // The monitor delivers its signals in the context it was first asked for in.
        impl_->monitor = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
        reachable_ = g_network_monitor_get_network_available(impl_->monitor) != FALSE;
        using Callback = void (*)(GNetworkMonitor*, gboolean, gpointer);
        Callback onChange = [](GNetworkMonitor*, gboolean available, gpointer data) {
            auto* self = static_cast<DesktopNetworkMonitor*>(data);
            const bool now = available != FALSE;
            // exchange returns the previous value, so a repeated "available" signal changes
            // nothing.
            if (self->reachable_.exchange(now) != now) notifyChanged();  // only real changes
        };
        impl_->handler =
            g_signal_connect(impl_->monitor, "network-changed", G_CALLBACK(onChange), this);
        ready.set_value();
        // Runs until the destructor quits the loop; disconnect and unref then happen on this same
        // thread.
        g_main_loop_run(impl_->loop);
        g_signal_handler_disconnect(impl_->monitor, impl_->handler);
        g_object_unref(impl_->monitor);
        g_main_context_pop_thread_default(impl_->context);
    });
    readyFuture.wait();
}

DesktopNetworkMonitor::~DesktopNetworkMonitor() {
    // The quit runs inside the monitor's context, and join waits for its cleanup before the loop
    // and context are released.
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

// Emits in the monitor's context so the handler runs on the monitor thread like a real signal; the
// destroy callback frees Emit.
void DesktopNetworkMonitor::emitNetworkChangedForTesting(bool available) {
    struct Emit {
        GNetworkMonitor* monitor;
        gboolean available;
    };
    g_main_context_invoke_full(
        impl_->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* e = static_cast<Emit*>(data);
            g_signal_emit_by_name(e->monitor, "network-changed", e->available);
            return G_SOURCE_REMOVE;
        },
        new Emit{impl_->monitor, available ? TRUE : FALSE},
        [](gpointer data) { delete static_cast<Emit*>(data); });
}

// --- Reachability --------------------------------------------------------------------------

std::unique_ptr<Reachability> Reachability::forInternetConnection() {
    return std::unique_ptr<Reachability>(new Reachability());
}

Reachability::~Reachability() {
    stopNotifier();
}

Reachability::Status Reachability::currentStatus() const {
    return NetworkMonitor::shared().isReachable() ? Status::Reachable : Status::NotReachable;
}

bool Reachability::startNotifier() {
    if (started_) return true;
    started_ = true;
    last_ = currentStatus();
    started().push_back(this);
    return true;
}

void Reachability::stopNotifier() {
    if (!started_) return;
    started_ = false;
    auto& list = started();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Reachability::reevaluate() {
    const Status now = currentStatus();
    // Only a changed status posts the notification.
    if (now == last_) return;
    last_ = now;
    NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this);
}

}  // namespace plat
