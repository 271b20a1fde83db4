#pragma once
// One background thread that runs jobs in the order they were given. The services that must not
// block the main thread (mail hand-over, photo saving, the secret store) each keep one; results
// go back to the main thread with RunLoop::post. Destruction finishes the queued jobs first.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace plat::backend {

class SerialWorker {
  public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void run(std::function<void()> job);
    // Blocks until every job given so far has finished (tests, shutdown).
    void waitUntilIdle();

  private:
    void loop();
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace plat::backend
