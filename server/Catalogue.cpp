/*
 * Turns seed JSON text into a checked Catalogue and throws std::runtime_error at the first fault,
 * as "catalogue: WHERE: WHAT", for example "catalogue: groups[0].apps[2]: "friendId" must be
 * lower-case letters". The file-local helpers read one field each with its type, length or range
 * rules, and parseCatalogue applies them section by section: settings, groups and their apps,
 * news, videos, pages. It ends by calling index(), which builds the videoId-to-position map that
 * findVideo reads. That map holds positions in videos, not pointers, so it stays valid when the
 * Catalogue is returned by value.
 */
#include "Catalogue.h"

#include <algorithm>
#include <stdexcept>

namespace promo {

namespace {

using nlohmann::json;

// Prefixing "catalogue: " and the path lets a caller tell a seed fault apart from other runtime
// errors.
[[noreturn]] void fault(const std::string& where, const std::string& what) {
    throw std::runtime_error("catalogue: " + where + ": " + what);
}

// An absent key and a JSON null are handled alike: a fault when required, otherwise an empty
// string. maxLength counts bytes of the stored UTF-8, not characters.
std::string str(const json& o, const char* key, const std::string& where, bool required,
                std::size_t maxLength = 4096) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) {
        if (required) fault(where, std::string("\"") + key + "\" is missing");
        return {};
    }
    if (!it->is_string()) fault(where, std::string("\"") + key + "\" must be a string");
    auto s = it->get<std::string>();
    if (s.size() > maxLength) fault(where, std::string("\"") + key + "\" is too long");
    return s;
}

// An absent key yields lo clamped up to 0. A position (lo -1000000) therefore defaults to 0, and
// so does a duration (lo 0). The value is range-checked as a long long before the cast, so
// out-of-int values fault instead of wrapping.
int integer(const json& o, const char* key, const std::string& where, int lo, int hi) {
    auto it = o.find(key);
    if (it == o.end()) return std::max(lo, 0);
    if (!it->is_number_integer()) fault(where, std::string("\"") + key + "\" must be an integer");
    auto v = it->get<long long>();
    if (v < lo || v > hi) fault(where, std::string("\"") + key + "\" is out of range");
    return static_cast<int>(v);
}

// Accepts 1 to 64 ASCII letters a-z; used for friendIds, the news picture and page names.
bool lettersOnly(const std::string& s) {
    return !s.empty() && s.size() <= 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// '#' plus six hex digits, in either case.
bool isColor(const std::string& s) {
    return s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// A missing, null or empty "color" falls back to the default; any other text must pass isColor.
std::string color(const json& o, const std::string& where) {
    auto c = str(o, "color", where, false);
    if (c.empty()) return "#3a6ea5";
    if (!isColor(c)) fault(where, "\"color\" must be #rrggbb");
    return c;
}

}  // namespace

// 1 to 64 characters from [A-Za-z0-9_-].
bool isValidVideoId(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

// Returns a pointer into videos, so it is only good until videos is changed. index() must have run
// after the last change, or the lookup uses stale positions.
const CatalogueVideo* Catalogue::findVideo(const std::string& id) const {
    auto it = videoIndex_.find(id);
    return it == videoIndex_.end() ? nullptr : &videos[it->second];
}

void Catalogue::index() {
    videoIndex_.clear();
    // With a repeated id the later position would win; parseCatalogue refuses repeats before this
    // runs.
    for (std::size_t i = 0; i < videos.size(); ++i) videoIndex_[videos[i].videoId] = i;
}

Catalogue parseCatalogue(const std::string& jsonText) {
    // With exceptions off, bad JSON text yields a discarded value. That value is not an object, so
    // it is reported as the "seed" fault.
    auto root = json::parse(jsonText, nullptr, false);
    if (!root.is_object()) fault("seed", "not a JSON object");
    Catalogue c;

    if (auto it = root.find("settings"); it != root.end()) {
        if (!it->is_object()) fault("settings", "must be an object");
        for (auto& [k, v] : it->items()) {
            // Each setting must be a string; only "adProviderPriority" may also be a list, and the
            // list's items are not checked here.
            bool ok = v.is_string() || (k == "adProviderPriority" && v.is_array());
            if (!ok) fault("settings." + k, "must be a string");
        }
        c.settings = *it;
    }

    auto groups = root.find("groups");
    // At least one group is required, though a group may have an empty "apps" list.
    if (groups == root.end() || !groups->is_array() || groups->empty())
        fault("groups", "must be a non-empty list");
    // friendIds are collected across all groups, so an id must be unique in the whole catalogue,
    // not just within its group.
    std::vector<std::string> friendIds;
    for (auto& g : *groups) {
        std::string where = "groups[" + std::to_string(c.groups.size()) + "]";
        if (!g.is_object()) fault(where, "must be an object");
        CatalogueGroup group;
        group.id = str(g, "id", where, true, 64);
        group.title = str(g, "title", where, true, 200);
        group.color = color(g, where);
        auto apps = g.find("apps");
        if (apps == g.end() || !apps->is_array()) fault(where, "\"apps\" must be a list");
        for (auto& a : *apps) {
            std::string w = where + ".apps[" + std::to_string(group.apps.size()) + "]";
            if (!a.is_object()) fault(w, "must be an object");
            CatalogueApp app;
            app.friendId = str(a, "friendId", w, true, 64);
            if (!lettersOnly(app.friendId)) fault(w, "\"friendId\" must be lower-case letters");
            if (std::find(friendIds.begin(), friendIds.end(), app.friendId) != friendIds.end())
                fault(w, "\"friendId\" " + app.friendId + " appears twice");
            friendIds.push_back(app.friendId);
            app.title = str(a, "title", w, true, 200);
            app.description = str(a, "description", w, false, 2000);
            app.storeId = str(a, "storeId", w, true, 20);
            if (!std::all_of(app.storeId.begin(), app.storeId.end(), ::isdigit))
                fault(w, "\"storeId\" must be digits");
            app.appClassId = str(a, "appClassId", w, false, 64);
            app.color = color(a, w);
            app.position = integer(a, "position", w, -1000000, 1000000);
            // Any JSON number is taken as the price, with no range check; absent leaves 0.
            if (auto p = a.find("price"); p != a.end()) {
                if (!p->is_number()) fault(w, "\"price\" must be a number");
                app.price = p->get<double>();
            }
            app.hidden = a.value("hidden", false);
            app.gridButton = a.value("gridButton", false);
            group.apps.push_back(std::move(app));
        }
        c.groups.push_back(std::move(group));
    }

    // Absent or null news leaves timestamp 0, which the header treats as no news. A present object
    // must have a positive integer timestamp.
    if (auto n = root.find("news"); n != root.end() && !n->is_null()) {
        if (!n->is_object()) fault("news", "must be an object");
        auto& news = c.news;
        auto ts = n->find("timestamp");
        if (ts == n->end() || !ts->is_number_integer() || ts->get<long long>() <= 0)
            fault("news", "\"timestamp\" must be a positive integer");
        news.timestamp = ts->get<long long>();
        news.title = str(*n, "title", "news", true, 200);
        news.description = str(*n, "description", "news", false, 2000);
        news.appId = str(*n, "appId", "news", false, 64);
        news.url = str(*n, "url", "news", true, 2000);
        news.okButtonText = str(*n, "okButtonText", "news", false, 64);
        news.closeButtonText = str(*n, "closeButtonText", "news", false, 64);
        news.picture = str(*n, "picture", "news", true, 64);
        if (!lettersOnly(news.picture)) fault("news", "\"picture\" must be lower-case letters");
        news.color = color(*n, "news");
    }

    if (auto vs = root.find("videos"); vs != root.end()) {
        if (!vs->is_array()) fault("videos", "must be a list");
        for (auto& v : *vs) {
            std::string w = "videos[" + std::to_string(c.videos.size()) + "]";
            if (!v.is_object()) fault(w, "must be an object");
            CatalogueVideo video;
            video.videoId = str(v, "videoId", w, true, 64);
            if (!isValidVideoId(video.videoId)) fault(w, "\"videoId\" must be [A-Za-z0-9_-]");
            // Each new video is compared with every earlier one; the map is not built until the
            // end.
            for (auto& other : c.videos)
                if (other.videoId == video.videoId) fault(w, "\"videoId\" appears twice");
            video.list = str(v, "list", w, true, 8);
            // Only these two lists exist; any other name faults.
            if (video.list != "top" && video.list != "new") fault(w, "\"list\" must be top or new");
            video.title = str(v, "title", w, true, 200);
            video.description = str(v, "description", w, false, 2000);
            video.author = str(v, "author", w, false, 200);
            video.promoUrl = str(v, "promoUrl", w, false, 2000);
            video.promoText = str(v, "promoText", w, false, 500);
            video.color = color(v, w);
            // Missing counts default to 0, since every lower bound here is 0.
            video.duration = integer(v, "duration", w, 0, 86400);
            video.viewCount = integer(v, "viewCount", w, 0, 1000000000);
            video.thumbsUp = integer(v, "thumbsUp", w, 0, 1000000000);
            video.thumbsDown = integer(v, "thumbsDown", w, 0, 1000000000);
            c.videos.push_back(std::move(video));
        }
    }

    if (auto ps = root.find("pages"); ps != root.end()) {
        if (!ps->is_object()) fault("pages", "must be an object");
        for (auto& [name, p] : ps->items()) {
            // Page names must be lower-case letters. JSON object keys are unique, so no page
            // overwrites another.
            if (!lettersOnly(name)) fault("pages." + name, "names are lower-case letters");
            if (!p.is_object()) fault("pages." + name, "must be an object");
            c.pages[name] = {str(p, "title", "pages." + name, true, 200),
                             str(p, "text", "pages." + name, false, 20000)};
        }
    }
    // index() runs last, once videos will not change again, so findVideo works on the returned
    // Catalogue.
    c.index();
    return c;
}

}  // namespace promo
