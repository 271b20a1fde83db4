#pragma once
// What the share screens need from the rest of the application: the sharing session the
// application delegate keeps, whether the internet can be reached, the promotion grid's texts and
// links, and analytics. The application shell installs its own answers at launch; the default
// ones (also what tests run against) keep a session of their own, ask the network monitor, read
// the shared promotion grid when there is one and send events to the analytics library.
#include <map>
#include <memory>
#include <optional>
#include <string>

class SharingSessionData;

class ShareServices {
  public:
    virtual ~ShareServices() = default;
    static ShareServices& shared();
    static void install(std::unique_ptr<ShareServices> services);  // nullptr: the defaults

    // The application delegate's session (saved by its owner whenever it changes).
    virtual SharingSessionData& sharingSession();
    // The application delegate's reachability observer.
    virtual bool hasInternetReachability() const;
    // The application delegate's flag: the app was started again by a Facebook login.
    virtual bool isSingleSignOnStart() const { return false; }
    // The promotion grid's rich promotion text ("promoRichText"), when there is one.
    virtual std::optional<std::string> promoHTML() const;
    // The promotion grid's like link ("fbl"); "0" or empty when there is none.
    virtual std::string fbLikeLink() const;
    virtual void logEvent(const std::string& name, const std::map<std::string, std::string>& args);

  private:
    std::unique_ptr<SharingSessionData> ownSession_;
};
