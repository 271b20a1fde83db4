#pragma once
// The share controller. For now only its class operation that forgets every sharing login.

class ShareMainView {
  public:
    // Deletes the YouTube credentials file and the stored Facebook access token and its
    // expiry date; the Facebook client is logged out when it exists.
    static void logoutFromAllSites();
    // How often logoutFromAllSites ran in this process (read by tests).
    static int logoutCount();
};
