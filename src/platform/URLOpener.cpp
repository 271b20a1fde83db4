/*
 * Decides which URLs may leave the process and sends each one along. openURL first applies the
 * canOpenURL scheme rule and refuses spaces and control characters. It then hands the app's own
 * schemes to ownURLHandler when one is set, and passes everything else to the back end's
 * launchURL. schemeOf gives the lower-case scheme that addOwnScheme, canOpenURL and openURL all
 * compare. The process-wide opener sits in one static slot that starts as a recording opener and
 * is replaced by install.
 */
#include "platform/URLOpener.h"

#include <algorithm>
#include <cctype>

#include "platform/backend/Subprocess.h"

namespace plat {

namespace {

// A function-local static is built on first use, so shared() works even when called during static
// initialisation elsewhere.
std::unique_ptr<URLOpener>& installed() {
    static std::unique_ptr<URLOpener> opener = std::make_unique<RecordingURLOpener>();
    return opener;
}

// The unsigned cast keeps UTF-8 bytes (0x80 and up) from reading as negative and being refused;
// 0x20 is the space and 0x7f is DEL.
bool hasSpaceOrControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

}  // namespace

URLOpener& URLOpener::shared() {
    return *installed();
}

void URLOpener::install(std::unique_ptr<URLOpener> opener) {
    // Passing null puts a fresh recording opener back, so the slot is never empty.
    installed() = opener ? std::move(opener) : std::make_unique<RecordingURLOpener>();
}

std::string URLOpener::schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
    for (char& c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

void URLOpener::addOwnScheme(const std::string& scheme) {
    // Appending ":" runs the name through the same validation and lower-casing: "My-App" is stored
    // as "my-app". Invalid names and duplicates are ignored.
    std::string s = schemeOf(scheme + ":");
    if (s.empty() || std::find(ownSchemes_.begin(), ownSchemes_.end(), s) != ownSchemes_.end())
        return;
    ownSchemes_.push_back(s);
}

bool URLOpener::canOpenURL(const std::string& url) const {
    const std::string scheme = schemeOf(url);
    if (scheme.empty()) return false;
    if (scheme == "http" || scheme == "https") {
        // A web address needs a host.
        return url.compare(scheme.size(), 3, "://") == 0 && url.size() > scheme.size() + 3;
    }
    if (scheme == "mailto") return true;
    return std::find(ownSchemes_.begin(), ownSchemes_.end(), scheme) != ownSchemes_.end();
}

bool URLOpener::openURL(const std::string& url) {
    if (!canOpenURL(url) || hasSpaceOrControl(url)) return false;
    const std::string scheme = schemeOf(url);
    // An own scheme with no handler set falls through to launchURL.
    if (std::find(ownSchemes_.begin(), ownSchemes_.end(), scheme) != ownSchemes_.end() &&
        ownURLHandler)
        return ownURLHandler(url);
    return launchURL(url);
}

// Unlike hasSpaceOrControl, this check lets spaces through, so folder names with spaces can be
// shown.
bool URLOpener::showFolder(const std::string& path) {
    // Only absolute paths: a leading "-" could otherwise be read as an option.
    if (path.empty() || path[0] != '/' || std::any_of(path.begin(), path.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        }))
        return false;
    return launchFolder(path);
}

bool DesktopURLOpener::launchURL(const std::string& url) {
    return backend::startProcess({"xdg-open", url});
}

bool DesktopURLOpener::launchFolder(const std::string& path) {
    return backend::startProcess({"xdg-open", path});
}

// Nothing is started; the request is only recorded, and the configurable answer stands in for the
// launch result.
bool RecordingURLOpener::launchURL(const std::string& url) {
    openedURLs.push_back(url);
    return answer;
}

bool RecordingURLOpener::launchFolder(const std::string& path) {
    shownFolders.push_back(path);
    return answer;
}

}  // namespace plat
