/*
 * Builds the sharing settings from built-in defaults, a JSON settings file and environment
 * variables, and keeps one process-wide copy behind a mutex. load starts from the struct defaults,
 * overwrites them from the file, then from the environment, so the environment wins. current loads
 * on first use and afterwards returns the cached copy; setCurrent replaces it.
 */
#include "sharing/SharingSettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/Paths.h"

namespace {

std::mutex gMutex;
std::optional<SharingSettings> gCurrent;

// An unset variable and an empty one are both treated as absent, so an empty variable never blanks
// a setting.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

}  // namespace

std::string SharingSettings::settingsFilePath() {
    return env("YM_SHARING_SETTINGS")
        .value_or(plat::joinPath(plat::Paths::preferences(), "sharing-settings.json"));
}

SharingSettings SharingSettings::load() {
    SharingSettings s;
    struct Field {
        std::string* field;
        const char* env;
        const char* key;
    };
    // Each entry pairs a field with its variable and its file key, so both passes below use the
    // same mapping.
    const Field fields[] = {
        {&s.google.clientId, "YM_YOUTUBE_CLIENT_ID", "googleClientId"},
        {&s.google.clientSecret, "YM_YOUTUBE_CLIENT_SECRET", "googleClientSecret"},
        {&s.google.authorizationUrl, "YM_GOOGLE_AUTH_URL", "googleAuthorizationUrl"},
        {&s.google.tokenUrl, "YM_GOOGLE_TOKEN_URL", "googleTokenUrl"},
        {&s.google.revocationUrl, "YM_GOOGLE_REVOKE_URL", "googleRevocationUrl"},
        {&s.google.uploadUrl, "YM_YOUTUBE_UPLOAD_URL", "youtubeUploadUrl"},
        {&s.google.privacyStatus, "YM_YOUTUBE_PRIVACY", "youtubePrivacyStatus"},
        {&s.facebook.appId, "YM_FACEBOOK_APP_ID", "facebookAppId"},
        {&s.facebook.shareDialogUrl, "YM_FACEBOOK_DIALOG_URL", "facebookShareDialogUrl"},
        {&s.facebook.redirectUrl, "YM_FACEBOOK_REDIRECT_URL", "facebookRedirectUrl"},
        {&s.facebook.pageUrl, "YM_FACEBOOK_PAGE_URL", "facebookPageUrl"},
    };
    // The file is read only if it exists and is under 65536 bytes; otherwise the defaults stand.
    if (auto text = plat::readFile(settingsFilePath()); text && text->size() < 65536) {
        if (auto dict = plat::parseJsonObject(*text)) {
            for (const auto& f : fields) {
                auto it = dict->find(f.key);
                // Only non-empty string values replace a default; other JSON types are ignored.
                if (it != dict->end() && it->second.isString() && !it->second.asString().empty())
                    *f.field = it->second.asString();
            }
        }
    }
    for (const auto& f : fields)
        if (auto v = env(f.env)) *f.field = *v;
    return s;
}

// The first call loads; later calls return the cached copy even if the file or the environment has
// changed since.
const SharingSettings& SharingSettings::current() {
    std::lock_guard lock(gMutex);
    if (!gCurrent) gCurrent = load();
    return *gCurrent;
}

void SharingSettings::setCurrent(SharingSettings settings) {
    std::lock_guard lock(gMutex);
    gCurrent = std::move(settings);
}
