#pragma once
// Named notifications with an object and a date, delivered synchronously on the posting thread
// (post from the main thread, or hop there first with RunLoop::post).
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

struct Notification {
    std::string name;
    std::any object;                           // sender or payload, may be empty
    double date = 0;                           // plat::now() when posted
    std::map<std::string, std::any> userInfo;  // optional details
};

class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    // Removes its observer when destroyed.
    class Observation {
      public:
        Observation() = default;
        Observation(NotificationCenter* c, std::uint64_t id) : center_(c), id_(id) {}
        Observation(Observation&& o) noexcept;
        Observation& operator=(Observation&& o) noexcept;
        ~Observation();
        void reset();

      private:
        NotificationCenter* center_ = nullptr;
        std::uint64_t id_ = 0;
    };

    static NotificationCenter& defaultCenter();

    // Observers keyed by an owner pointer, removed with removeObserver(owner).
    void addObserver(const void* owner, std::string name, Handler handler);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const std::string& name);
    // Observer owned by the returned token.
    [[nodiscard]] Observation observe(std::string name, Handler handler);

    void post(const std::string& name, std::any object = {});
    void post(Notification n);  // date filled with now() when 0

  private:
    friend class Observation;
    void removeId(std::uint64_t id);
    struct Entry {
        std::uint64_t id;
        const void* owner;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex mutex_;  // observers may be added or removed from any thread
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

// Application state notifications posted by plat::Application.
inline constexpr const char* kAppDidBecomeActive = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kAppWillResignActive = "ApplicationWillResignActiveNotification";
inline constexpr const char* kAppWillTerminate = "ApplicationWillTerminateNotification";
inline constexpr const char* kAppDidReceiveMemoryWarning =
    "ApplicationDidReceiveMemoryWarningNotification";

}  // namespace plat
