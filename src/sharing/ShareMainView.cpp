#include "sharing/ShareMainView.h"

#include <atomic>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "sharing/youtube/GoogleSignIn.h"

namespace {
std::atomic<int> logouts{0};
}

void ShareMainView::logoutFromAllSites() {
    ++logouts;
    plat::removeItem(plat::Paths::documentsPath("kCredentialsFilename"));
    // The YouTube sign-in: revoked at Google and deleted from the keyring.
    GoogleSignIn::forgetStoredSession();
    auto& defaults = plat::UserDefaults::standard();
    defaults.removeObject("facebook-accessToken");
    defaults.removeObject("facebook-expirationDate");
    defaults.synchronize();
}

int ShareMainView::logoutCount() {
    return logouts.load();
}
