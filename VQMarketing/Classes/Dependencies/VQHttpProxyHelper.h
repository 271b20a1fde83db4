#pragma once
// The promotion server's alternate-host fallback: while the primary host is unreachable, URLs on
// it are rewritten to the alternate host; a ping tells when the primary host is back. The state
// survives restarts in "hphs.txt" (a property-list dictionary) in the documents folder.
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
    static void loadProxyState();
    static bool saveProxyState();
    // Forgets the loaded state so the next use reads the file again (tests, a new data folder).
    static void resetLoadedState();

    // The ping's URL: "/rest/Chattercrew/v1/ping" (or "testPing" in debug mode) on the primary
    // host, with "appname", "v", "dm" and "did".
    static std::string pingUrl();
};
