#pragma once
// A one-page web server on 127.0.0.1 for the answer of a sign-in in the user's browser: the
// sign-in page sends the browser back to http://127.0.0.1:<port>/?code=...&state=..., and the
// receiver hands the query to the app on the main run loop.
//
// It listens on the loopback interface only, at a port the system chooses, on a thread of its
// own. Every request for "/" is shown to `accept` (on the listening thread, so it must only
// read what it captured): an accepted query gets `acceptedPage` and goes to `received` on the
// main run loop; a refused one gets `refusedPage` with status 400 and nothing else happens.
// Other paths get 404.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace plat {

class LoopbackReceiver {
  public:
    using Query = std::map<std::string, std::string>;

    LoopbackReceiver();
    ~LoopbackReceiver();  // stops listening; a posted query not yet delivered is dropped
    LoopbackReceiver(const LoopbackReceiver&) = delete;
    LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

    // False (with the reason) when no port could be bound.
    bool start(std::function<bool(const Query&)> accept, std::function<void(Query)> received,
               std::string acceptedPage, std::string refusedPage, std::string* why = nullptr);
    void stop();
    bool isListening() const;
    int port() const;
    // "http://127.0.0.1:<port>/"
    std::string redirectURI() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace plat
