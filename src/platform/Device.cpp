/*
 * Gathers the device facts the app reports and keeps them in one process-wide DeviceInfo.
 * makeDefault reads the hardware model, a keyed hash of the machine id, the kernel release, the
 * language from LANG and the time zone, and currentInfo builds it on first access. configureClass
 * and matchScreen change that record in place, so every later current() sees the change, and
 * setCurrent replaces it whole.
 */
#include "platform/Device.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/FileSystem.h"

namespace plat {

namespace {

std::string trimmed(const std::string& s) {
    // Empty or whitespace-only input has no first non-blank character, so the result is empty.
    auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string firstLine(const std::string& path) {
    auto text = readFile(path);
    if (!text) return {};
    // For a file with no newline, find returns npos and substr keeps the whole text.
    std::string line = text->substr(0, text->find('\n'));
    return trimmed(line);
}

// The language code of a locale name such as "de_DE.UTF-8"; "en" for the C locale.
std::string languageOf(const std::string& locale) {
    // "de_DE.UTF-8" is cut at the underscore to "de"; a name with no separator is its own code.
    std::string code = locale.substr(0, locale.find_first_of("_.@"));
    if (code.empty() || code == "C" || code == "POSIX") return "en";
    return code;
}

std::string zoneFromPath(const std::string& path) {
    const std::string marker = "zoneinfo/";
    auto at = path.find(marker);
    return at == std::string::npos ? std::string() : path.substr(at + marker.size());
}

std::string readTimeZone() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string z = tz;
        // A leading colon is dropped, and an absolute path keeps only what follows zoneinfo/:
        // ":/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin", while a path without
        // zoneinfo/ falls through to the files.
        if (z.front() == ':') z.erase(0, 1);
        if (!z.empty() && z.front() == '/') z = zoneFromPath(z);
        if (!z.empty()) return z;
    }
    std::string z = firstLine("/etc/timezone");
    if (!z.empty()) return z;
    std::error_code ec;
    // When /etc/localtime is a link, the zone is the part of its target after zoneinfo/.
    auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        z = zoneFromPath(target.string());
        if (!z.empty()) return z;
    }
    return "UTC";
}

// A stable identifier for this machine and app that does not reveal the machine id itself:
// HMAC-SHA1 of /etc/machine-id keyed with the app's name, as 40 hex digits.
std::string readUniqueIdentifier() {
    std::string id = firstLine("/etc/machine-id");
    if (id.empty()) id = firstLine("/var/lib/dbus/machine-id");
    // With neither machine-id file readable, the host name is hashed instead; sizeof host - 1
    // keeps the zero-filled last byte as a terminator.
    if (id.empty()) {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0) id = host;
    }
    // sizeof kKey - 1 leaves the terminating zero out of the key.
    static const char kKey[] = "yulemimic-device";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha1(), kKey, sizeof kKey - 1, reinterpret_cast<const unsigned char*>(id.data()),
              id.size(), digest, &len))
        return {};
    std::string hex;
    char buf[3];
    // Each digest byte becomes two lower-case hex digits; SHA-1 gives 20 bytes, hence 40 digits.
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

DeviceInfo makeDefault() {
    DeviceInfo info;
    info.hardwareModel = Device::readHardwareModel();
    info.uniqueIdentifier = readUniqueIdentifier();
    utsname u{};
    if (::uname(&u) == 0) info.systemVersion = u.release;
    const char* lang = std::getenv("LANG");
    info.preferredLanguages = {languageOf(lang ? lang : "")};
    info.timeZone = readTimeZone();
    return info;
}

DeviceInfo& currentInfo() {
    static DeviceInfo info = makeDefault();
    return info;
}

}  // namespace

const DeviceInfo& Device::current() {
    return currentInfo();
}

DeviceInfo Device::fromOperatingSystem() {
    return makeDefault();
}

void Device::setCurrent(const DeviceInfo& info) {
    currentInfo() = info;
}

bool Device::configureClass(const std::string& name) {
    DeviceInfo& info = currentInfo();
    if (name == "phone") {
        info.idiom = InterfaceIdiom::Phone;
        info.scale = 1.0;
        info.screenSize = Size{320, 480};
    } else if (name == "phone-hd") {
        info.idiom = InterfaceIdiom::Phone;
        info.scale = 2.0;
        info.screenSize = Size{320, 480};
    } else if (name == "tablet") {
        info.idiom = InterfaceIdiom::Tablet;
        info.scale = 1.0;
        info.screenSize = Size{768, 1024};
    } else {
        return false;
    }
    return true;
}

double Device::matchScreen(double pixelsPerPoint) {
    DeviceInfo& info = currentInfo();
    // Only a phone at scale below 2 is raised: 1.8 pixels a point gives 2.0, while 1.2 keeps 1.0.
    constexpr double kSharperArtFrom = 1.5;  // pixels a point
    if (info.idiom == InterfaceIdiom::Phone && info.scale < 2.0 &&
        pixelsPerPoint >= kSharperArtFrom)
        info.scale = 2.0;
    return info.scale;
}

std::string Device::readHardwareModel() {
    std::string model = firstLine("/sys/class/dmi/id/product_name");
    if (!model.empty()) return model;
    utsname u{};
    if (::uname(&u) == 0) return u.machine;
    return {};
}

}  // namespace plat
