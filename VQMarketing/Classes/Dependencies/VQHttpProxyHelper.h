#pragma once
// The promotion server's alternate-host fallback: while the primary host is unreachable, URLs on
// it are rewritten to the alternate host; a ping tells when the primary host is back. The state
// survives restarts in "hphs.txt" (a property-list dictionary) in the documents folder.
//
// The request layer knows nothing else of the promotion library: what the ping needs to know of
// the layers above it is handed to it with setPingPolicy (the app grid does so when it is
// installed). The rewrite lives in VQHttpProxyHelper.cpp, below the requests; the ping, which
// sends one, in VQHttpProxyPing.cpp.
#include <functional>
#include <string>

class VQHttpProxyHelper {
  public:
    static std::string getUrl(const std::string& url);
    static std::string getFallbackUrl(const std::string& url);
    static bool areUrlsEqual(const std::string& first, const std::string& secondUrl);
    // Hands getUrl of the URL to the platform to open; answers whether it was accepted.
    static bool openUrl(const std::string& url);

    static bool isProxyFallbackActive();
    static void setProxyFallbackActive(bool active);  // saves the state
    static double lastPrimaryPingCheck();
    static void setLastPrimaryPingCheckToNow();  // in memory only
    // The ping: only while the fallback is active and once per grid refresh interval.
    static void checkIfPrimaryAddressReachable();
    // What the ping asks of the layers above, at every ping: how long the primary host is left
    // alone (the grid's refresh interval) and whether the library runs in debug mode ("testPing",
    // "dm"). Without a policy: a day, no debug mode.
    struct PingPolicy {
        double interval = 86400.0;
        bool debugMode = false;
    };
    static void setPingPolicy(std::function<PingPolicy()> policy);
    static void loadProxyState();
    static bool saveProxyState();
    // Forgets the loaded state so the next use reads the file again (tests, a new data folder).
    static void resetLoadedState();

    // The ping's URL: "/rest/Chattercrew/v1/ping" (or "testPing" in debug mode) on the primary
    // host, with "appname", "v", "dm" and "did".
    static std::string pingUrl();
};
