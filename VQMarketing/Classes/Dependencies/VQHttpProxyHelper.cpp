/*
 * Holds the alternate-host fallback state in one process-wide record, which is loaded lazily from
 * the documents file the first time any accessor needs it. getUrl rewrites primary-host URLs to
 * the alternate host only while the fallback is active. Setting the flag writes the file at once,
 * whereas the ping time stays in memory until the next save.
 */
#include "Classes/Dependencies/VQHttpProxyHelper.h"

#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQUtils.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

namespace {

constexpr const char* kStateFile = "hphs.txt";

struct ProxyState {
    bool loaded = false;
    bool active = false;
    double lastCheck = 0;
};

ProxyState& proxy() {
    static ProxyState s;
    return s;
}

void ensureLoaded() {
    if (!proxy().loaded) VQHttpProxyHelper::loadProxyState();
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return;
    // Searching resumes after the inserted text, so a replacement that contains the searched text
    // is not rewritten again.
    for (std::size_t pos = s.find(from); pos != std::string::npos;
         pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

}  // namespace

std::string VQHttpProxyHelper::getUrl(const std::string& url) {
    ensureLoaded();
    return proxy().active ? getFallbackUrl(url) : url;
}

std::string VQHttpProxyHelper::getFallbackUrl(const std::string& url) {
    const VQSettings& s = VQSettings::current();
    std::string out = url;
    // A primary host that is not followed by a slash is left as it is.
    replaceAll(out, s.primaryHost + "/", s.alternateHost + "/");
    return out;
}

bool VQHttpProxyHelper::areUrlsEqual(const std::string& first, const std::string& secondUrl) {
    // Both sides are mapped to the alternate host, so the primary and alternate spellings of one
    // URL compare equal.
    return getFallbackUrl(first) == getFallbackUrl(secondUrl);
}

bool VQHttpProxyHelper::openUrl(const std::string& url) {
    return plat::Application::shared().openURL(getUrl(url));
}

bool VQHttpProxyHelper::isProxyFallbackActive() {
    ensureLoaded();
    return proxy().active;
}

void VQHttpProxyHelper::setProxyFallbackActive(bool active) {
    ensureLoaded();
    proxy().active = active;
    saveProxyState();
}

double VQHttpProxyHelper::lastPrimaryPingCheck() {
    ensureLoaded();
    return proxy().lastCheck;
}

void VQHttpProxyHelper::setLastPrimaryPingCheckToNow() {
    ensureLoaded();
    proxy().lastCheck = plat::now();
}

void VQHttpProxyHelper::loadProxyState() {
    ProxyState& p = proxy();
    // The state is marked loaded before the file is read, so a missing or malformed file leaves
    // the defaults and is not read again.
    p.loaded = true;
    p.active = false;
    p.lastCheck = 0;
    const auto value = plat::readPropertyList(VQUtils::documentsPath(kStateFile));
    if (!value || !value->isDict()) return;
    const plat::Value& last = (*value)["lastCheck"];
    const plat::Value& active = (*value)["isActive"];
    if (last.isNumber()) p.lastCheck = last.asReal();
    if (active.isBool() || active.isInt()) p.active = active.asBool();
}

bool VQHttpProxyHelper::saveProxyState() {
    const ProxyState& p = proxy();
    plat::Dict d{{"lastCheck", p.lastCheck}, {"isActive", p.active}};
    return plat::writePropertyList(VQUtils::documentsPath(kStateFile), plat::Value(d),
                                   plat::PlistFormat::Xml);
}

void VQHttpProxyHelper::resetLoadedState() {
    proxy() = ProxyState{};
}
