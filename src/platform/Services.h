#pragma once
// Chooses the back ends of the desktop services at start-up: URLs, mail, the photo library,
// reachability, the secure store; and loads the localisation tables from the bundle.
//
// Desktop: xdg-open, xdg-email, the user's Pictures and Videos folders, GIO's network monitor,
// the Secret Service. Recording: the in-process stand-ins (nothing leaves the process; the
// network counts as reachable, secrets live in memory), for tests and scripted runs.
namespace plat {

enum class ServiceBackends { Desktop, Recording };

// The app's own URL scheme ("yulemimic://..."): such URLs are handed back to the app.
inline constexpr const char* kAppURLScheme = "yulemimic";

void installServices(ServiceBackends backends);
// Before the process ends: finishes the mail, photo and secret work under way (their answers
// are no longer delivered) and stops the network monitor's thread.
void shutdownServices();

}  // namespace plat
