/*
 * Builds the promotion settings lazily, once, from the defaults overlaid by the settings file,
 * then the environment, then the command-line hosts, each layer taking precedence over the one
 * before. All access goes through one mutex-guarded State holding the loaded settings and the
 * normalized command-line hosts. reload rebuilds everything but keeps those hosts, and setCurrent
 * replaces the settings outright without reading anything. Host values pass through
 * normalizedHost, so a malformed host leaves the lower-precedence value in place.
 */
#include "Classes/Dependencies/VQSettings.h"

#include <cstdlib>
#include <mutex>

#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/Paths.h"

namespace {

struct State {
    std::mutex m;
    bool loaded = false;
    VQSettings settings;
    std::string cliPrimary, cliAlternate;
};

State& state() {
    static State s;
    return s;
}

// An unset variable and an empty one are both treated as absent.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

void setIfGiven(std::string& field, const std::optional<std::string>& value) {
    if (value && !value->empty()) field = *value;
}

void applyHost(std::string& field, const std::optional<std::string>& value) {
    if (!value) return;
    if (auto host = VQSettings::normalizedHost(*value)) field = *host;
}

VQSettings load(const std::string& cliPrimary, const std::string& cliAlternate) {
    VQSettings s = VQSettings::defaults();
    const std::string file =
        env("YM_PROMO_SETTINGS")
            .value_or(plat::joinPath(plat::Paths::preferences(), "promo-settings.json"));
    bool alternateGiven = false;
    // A file that is unreadable, 65536 bytes or larger, or not a JSON object is skipped entirely,
    // and every field keeps its default.
    if (auto text = plat::readFile(file); text && text->size() < 65536) {
        if (auto dict = plat::parseJsonObject(*text)) {
            // Returns nullopt both for a missing key and for a non-string value, so numbers or
            // null in the file count as absent.
            auto str = [&](const char* key) -> std::optional<std::string> {
                auto it = dict->find(key);
                if (it == dict->end() || !it->second.isString()) return std::nullopt;
                return it->second.asString();
            };
            applyHost(s.primaryHost, str("primaryHost"));
            applyHost(s.alternateHost, str("alternateHost"));
            alternateGiven = str("alternateHost").has_value();
            setIfGiven(s.registrationSigningConstant, str("registrationSigningConstant"));
            setIfGiven(s.reportSigningConstant, str("reportSigningConstant"));
            setIfGiven(s.newsletterSalt, str("newsletterSalt"));
            setIfGiven(s.analyticsKeyPhone, str("analyticsKeyPhone"));
            setIfGiven(s.analyticsKeyTablet, str("analyticsKeyTablet"));
            // A primary host given without an alternate makes the alternate follow the primary. An
            // alternateHost key that is present, even with an invalid value, prevents this.
            if (str("primaryHost") && !alternateGiven) s.alternateHost = s.primaryHost;
        }
    }
    const auto envPrimary = env("YM_PROMO_HOST");
    const auto envAlternate = env("YM_PROMO_ALT_HOST");
    applyHost(s.primaryHost, envPrimary);
    applyHost(s.alternateHost, envAlternate);
    // The same rule applies to the environment: YM_PROMO_HOST alone sets both hosts and overrides
    // any alternate taken from the file.
    if (envPrimary && !envAlternate) s.alternateHost = s.primaryHost;
    setIfGiven(s.registrationSigningConstant, env("YM_PROMO_REGISTRATION_KEY"));
    setIfGiven(s.reportSigningConstant, env("YM_PROMO_REPORT_KEY"));
    setIfGiven(s.newsletterSalt, env("YM_PROMO_NEWSLETTER_SALT"));
    setIfGiven(s.analyticsKeyPhone, env("YM_PROMO_ANALYTICS_KEY_PHONE"));
    setIfGiven(s.analyticsKeyTablet, env("YM_PROMO_ANALYTICS_KEY_TABLET"));
    // These hosts were normalized in setCommandLineHosts, where invalid ones became empty, so
    // empty here means not given.
    if (!cliPrimary.empty()) {
        s.primaryHost = cliPrimary;
        s.alternateHost = cliAlternate.empty() ? cliPrimary : cliAlternate;
    } else if (!cliAlternate.empty()) {
        s.alternateHost = cliAlternate;
    }
    return s;
}

}  // namespace

VQSettings VQSettings::defaults() {
    VQSettings s;
    s.primaryHost = "https://promo.yulemimic.example";
    s.alternateHost = "https://promo-alt.yulemimic.example";
    s.registrationSigningConstant = "k3v8yq2mzt5";
    s.reportSigningConstant = "r7w1hn4cx9p";
    s.newsletterSalt = "Ym!news-Salt#2026_snow.Cookies&Milk?Ho3";
    s.analyticsKeyPhone = "YMPHONE0ANALYTICS001";
    s.analyticsKeyTablet = "YMTABLET0ANALYTICS02";
    return s;
}

const VQSettings& VQSettings::current() {
    State& st = state();
    std::lock_guard lock(st.m);
    // Loading runs under the lock, so concurrent first calls load only once.
    if (!st.loaded) {
        st.settings = load(st.cliPrimary, st.cliAlternate);
        st.loaded = true;
    }
    return st.settings;
}

void VQSettings::reload() {
    State& st = state();
    std::lock_guard lock(st.m);
    st.settings = load(st.cliPrimary, st.cliAlternate);
    st.loaded = true;
}

// The inner scope releases the non-recursive mutex before reload locks it again; calling reload
// inside the scope would deadlock.
void VQSettings::setCommandLineHosts(const std::string& primary, const std::string& alternate) {
    {
        State& st = state();
        std::lock_guard lock(st.m);
        st.cliPrimary = normalizedHost(primary).value_or("");
        st.cliAlternate = normalizedHost(alternate).value_or("");
    }
    reload();
}

void VQSettings::setCurrent(const VQSettings& settings) {
    State& st = state();
    std::lock_guard lock(st.m);
    st.settings = settings;
    st.loaded = true;
}

std::optional<std::string> VQSettings::normalizedHost(const std::string& url) {
    std::string u = url;
    while (!u.empty() && (u.back() == '/' || u.back() == ' ' || u.back() == '\n')) u.pop_back();
    while (!u.empty() && u.front() == ' ') u.erase(u.begin());
    std::string rest;
    if (u.rfind("http://", 0) == 0)
        rest = u.substr(7);
    else if (u.rfind("https://", 0) == 0)
        rest = u.substr(8);
    else
        return std::nullopt;
    if (rest.empty()) return std::nullopt;
    for (char c : rest) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                        c == ']' || c == '_';
        if (!ok) return std::nullopt;
    }
    return u;
}
