#pragma once
// The promotion library's settings: the promotion server's hosts and the constants it shares with
// the server (signing constants, the newsletter salt, the analytics keys).
//
// Each value comes from, in order of precedence: the command line (--promo-host,
// --promo-alt-host), the environment (YM_PROMO_HOST, YM_PROMO_ALT_HOST,
// YM_PROMO_REGISTRATION_KEY, YM_PROMO_REPORT_KEY, YM_PROMO_NEWSLETTER_SALT,
// YM_PROMO_ANALYTICS_KEY_PHONE, YM_PROMO_ANALYTICS_KEY_TABLET), the JSON settings file
// (YM_PROMO_SETTINGS, else "promo-settings.json" in the preferences folder), the defaults.
// The secrets are never logged.
#include <optional>
#include <string>

struct VQSettings {
    std::string primaryHost;    // scheme://host[:port], no trailing slash
    std::string alternateHost;  // serves the same paths as the primary host
    std::string registrationSigningConstant;
    std::string reportSigningConstant;
    std::string newsletterSalt;
    std::string analyticsKeyPhone;
    std::string analyticsKeyTablet;

    // The settings in force (loaded on first use).
    static const VQSettings& current();
    // The built-in defaults.
    static VQSettings defaults();
    // Reads the environment and the settings file again (the command-line hosts stay).
    static void reload();
    // Hosts given on the command line; an empty alternate host means "the primary host".
    static void setCommandLineHosts(const std::string& primary, const std::string& alternate = {});
    // Replaces everything (tests).
    static void setCurrent(const VQSettings& settings);

    // A host URL cleaned up: surrounding blanks and trailing slashes removed; nullopt when it is
    // not an http or https URL with a host and nothing after it but an optional port.
    static std::optional<std::string> normalizedHost(const std::string& url);
};
