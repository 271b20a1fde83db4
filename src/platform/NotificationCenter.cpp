#include "platform/NotificationCenter.h"

#include <algorithm>

#include "platform/Clock.h"

namespace plat {

NotificationCenter::Observation::Observation(Observation&& o) noexcept
    : center_(o.center_), id_(o.id_) {
    o.center_ = nullptr;
    o.id_ = 0;
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(
    Observation&& o) noexcept {
    if (this != &o) {
        reset();
        center_ = o.center_;
        id_ = o.id_;
        o.center_ = nullptr;
        o.id_ = 0;
    }
    return *this;
}

NotificationCenter::Observation::~Observation() {
    reset();
}

void NotificationCenter::Observation::reset() {
    if (center_ && id_) center_->removeId(id_);
    center_ = nullptr;
    id_ = 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observations held by objects that die during the process's exit (a
    // screen whose destruction was still queued on the run loop, shared objects) remove
    // themselves from a center that must still be there.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::addObserver(const void* owner, std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    entries_.push_back(
        Entry{nextId_++, owner, std::move(name), std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::removeObserver(const void* owner) {
    std::vector<std::shared_ptr<Handler>> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (e.owner == owner && owner) dropped.push_back(std::move(e.handler));
    std::erase_if(entries_, [&](const Entry& e) { return e.owner == owner && owner; });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    std::vector<std::shared_ptr<Handler>> dropped;
    std::lock_guard lock(mutex_);
    auto match = [&](const Entry& e) { return owner && e.owner == owner && e.name == name; };
    for (auto& e : entries_)
        if (match(e)) dropped.push_back(std::move(e.handler));
    std::erase_if(entries_, match);
}

NotificationCenter::Observation NotificationCenter::observe(std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextId_++;
    entries_.push_back(
        Entry{id, nullptr, std::move(name), std::make_shared<Handler>(std::move(handler))});
    return Observation(this, id);
}

void NotificationCenter::removeId(std::uint64_t id) {
    std::shared_ptr<Handler> dropped;
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return;
    dropped = std::move(it->handler);
    entries_.erase(it);
}

void NotificationCenter::post(const std::string& name, std::any object) {
    Notification n;
    n.name = name;
    n.object = std::move(object);
    post(std::move(n));
}

void NotificationCenter::post(Notification n) {
    if (n.date == 0) n.date = plat::now();
    // Observers registered when the post starts, in registration order. Each is checked again
    // just before its call, so one removed by an earlier handler is not called.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.name == n.name) targets.emplace_back(e.id, e.handler);
    }
    for (auto& [id, handler] : targets) {
        {
            std::lock_guard lock(mutex_);
            const std::uint64_t wanted = id;  // clang 14 cannot capture a structured binding
            bool present = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const Entry& e) { return e.id == wanted; });
            if (!present) continue;
        }
        (*handler)(n);
    }
}

}  // namespace plat
