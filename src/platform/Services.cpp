/*
 * Picks the service back ends at start-up and replaces them at shutdown. installServices loads the
 * localisation tables first, then either installs the desktop implementation of each service or
 * calls install(nullptr) on each one. Finally it registers the app's own URL scheme with whichever
 * URL opener is now shared. shutdownServices calls install(nullptr) on every service.
 */
#include "platform/Services.h"

#include <memory>

#include "platform/Localization.h"
#include "platform/MailComposer.h"
#include "platform/PhotoLibrary.h"
#include "platform/Reachability.h"
#include "platform/SecureStore.h"
#include "platform/URLOpener.h"

namespace plat {

void installServices(ServiceBackends backends) {
    Localization::loadFromBundle();
    if (backends == ServiceBackends::Desktop) {
        URLOpener::install(std::make_unique<DesktopURLOpener>());
        MailComposer::install(std::make_unique<DesktopMailComposer>());
        PhotoLibrary::install(std::make_unique<DesktopPhotoLibrary>());
        NetworkMonitor::install(std::make_unique<DesktopNetworkMonitor>());
        SecureStore::install(std::make_unique<DesktopSecureStore>());
    } else {
        URLOpener::install(nullptr);
        MailComposer::install(nullptr);
        PhotoLibrary::install(nullptr);
        NetworkMonitor::install(nullptr);
        SecureStore::install(nullptr);
    }
    // This runs after the installs, so the scheme is registered on the opener that shared() now
    // returns, whichever branch ran.
    URLOpener::shared().addOwnScheme(kAppURLScheme);
}

void shutdownServices() {
    MailComposer::install(nullptr);
    PhotoLibrary::install(nullptr);
    SecureStore::install(nullptr);
    NetworkMonitor::install(nullptr);
    URLOpener::install(nullptr);
}

}  // namespace plat
