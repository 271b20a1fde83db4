/*
 * Keeps two independent counters of running network exchanges, one for the library and one for the
 * application, each a function-local static guarded by its own mutex. on and off change a counter
 * by one with no bounds, so unmatched off calls drive it negative and keep the indicator hidden
 * until enough on calls arrive; init resets it to zero.
 */
#include "Classes/Dependencies/VQNetworkActivityIndicator.h"

#include "Classes/Utils/VQCallLog.h"

namespace {

struct Counter {
    std::mutex lock;
    int value = 0;
    void set(int v) {
        std::lock_guard g(lock);
        value = v;
    }
    void add(int d) {
        std::lock_guard g(lock);
        value += d;
    }
    int get() {
        std::lock_guard g(lock);
        return value;
    }
};

Counter& libraryCounter() {
    static Counter c;
    return c;
}

Counter& appCounter() {
    static Counter c;
    return c;
}

}  // namespace

void VQNetworkActivityIndicator::init() {
    libraryCounter().set(0);
}
void VQNetworkActivityIndicator::on() {
    libraryCounter().add(1);
}
void VQNetworkActivityIndicator::off() {
    libraryCounter().add(-1);
}
int VQNetworkActivityIndicator::count() {
    return libraryCounter().get();
}

void NetworkActivityIndicator::init() {
    VQCallLog::record("NetworkActivityIndicator.init");
    appCounter().set(0);
}
void NetworkActivityIndicator::on() {
    appCounter().add(1);
}
void NetworkActivityIndicator::off() {
    appCounter().add(-1);
}
int NetworkActivityIndicator::count() {
    return appCounter().get();
}
