/*
 * Builds a news item from the server's dictionary and answers two questions about it: whether the
 * announced application is installed and which picture to fetch. A field is kept only when it
 * holds a string, so a number or a missing key reads as absent, and the timestamp must be a whole
 * decimal integer.
 */
#include "Classes/News/VQNewsItem.h"

#include <charconv>

#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "platform/Application.h"

namespace {

std::optional<std::string> stringOf(const plat::Dict& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.isString()) return std::nullopt;
    return it->second.asString();
}

}  // namespace

VQNewsItem::VQNewsItem(const plat::Dict& news) : dictionary(news) {
    newsTitle = stringOf(news, "title");
    newsDescription = stringOf(news, "description");
    newsImageUrl = stringOf(news, "imageUrl");
    newsImageBigUrl = stringOf(news, "imageBigUrl");
    newsActionUrl = stringOf(news, "url");
    // Without a string "okButtonText" the button keeps its default text.
    if (auto ok = stringOf(news, "okButtonText")) newsActionButtonText = *ok;
    newsCloseButtonText = stringOf(news, "closeButtonText");
    newsAppId = stringOf(news, "appId");
    if (auto ts = stringOf(news, "timestamp")) {
        std::int64_t v = 0;
        const char* b = ts->data();
        const char* e = b + ts->size();
        // The whole string must parse: "12x", "+12", " 12" and values beyond 64 bits all leave the
        // timestamp at 0.
        auto [end, ec] = std::from_chars(b, e, v);
        if (ec == std::errc() && end == e) newsTimestamp = v;
    }
}

bool VQNewsItem::isAnnouncedAppInstalled() const {
    // An id shorter than two characters is refused without asking the platform.
    if (!newsAppId || newsAppId->size() < 2) return false;
    return plat::Application::shared().canOpenURL(*newsAppId + "://");
}

std::string VQNewsItem::pictureURL() const {
    std::string url = newsImageBigUrl ? *newsImageBigUrl : newsImageUrl ? *newsImageUrl : "";
    if (url.empty() || !VQUtils::isRetinaDisplay()) return url;
    const auto slash = url.rfind('/');
    std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
    const auto at = last.find("194");
    if (at == std::string::npos) return url;
    last.replace(at, 3, "388");
    return VQURLUtils::replaceLastPathComponentInUrl(url, last);
}
