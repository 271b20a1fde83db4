/*
 * Builds the JSON answer for an app grid from a catalogue. Parts that depend only on the catalogue
 * and the base URL are rendered once into text fragments at construction; build splices in
 * per-request parts: an installed flag per item, the client IP, install and subscription flags,
 * news, and video lists. The video lists are cached and rebuilt only when the counts version
 * changes. key renders every request input that changes build's output into one string, and
 * GzipCache uses such keys to keep compressed answers in least-recently-used order.
 */
#include "GridAnswer.h"

#include <zlib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "Pictures.h"

namespace promo {

using nlohmann::json;

namespace {

const char* const kPicturePath = "/rest/Chattercrew/v1/pictures/";

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // expanded again.
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// `"key":value` members of an object's text, without the braces ("" for an empty object).
std::string members(const json& object) {
    std::string text = object.dump();
    // An empty object dumps as "{}" (size 2) and gives "".
    return text.size() > 2 ? text.substr(1, text.size() - 2) : std::string();
}

}  // namespace

GridAnswer::GridAnswer(const Catalogue& catalogue, std::string base, CountsLookup counts)
    : catalogue_(catalogue), base_(std::move(base)), counts_(std::move(counts)) {
    makeFragments();
}

void GridAnswer::makeFragments() {
    const std::string& base = base_;
    Fragments* f = &fragments_;
    const std::string pictures = base + kPicturePath;
    f->head = "{\"appGroups\":[";
    for (auto& g : catalogue_.groups) {
        Fragments::Group group;
        json shell = {{"id", g.id}, {"title", g.title}, {"color", g.color}};
        // Members are spliced as text, so the per-request "appGroupItems" array can be appended
        // inside the same object.
        group.open = "{" + members(shell) + ",\"appGroupItems\":[";
        group.close = "]}";
        for (auto& a : g.apps) {
            json item = {{"friendId", a.friendId},
                         {"position", a.position},
                         {"title", a.title},
                         {"description", a.description},
                         {"storeUrl", base + "/store/" + a.friendId + "/?id=" + a.storeId},
                         {"iconUrl", pictures + iconName(a.friendId, 57)},
                         {"price", a.price},
                         {"hidden", a.hidden ? "1" : "0"}};
            if (a.gridButton) item["gridButtonUrl"] = pictures + gridButtonName(a.friendId, 60);
            if (!a.appClassId.empty()) item["appClassId"] = a.appClassId;
            // The item text starts with a comma and lacks its opening brace, because build writes
            // `{"ia":...` first for each request.
            group.items.push_back({a.friendId, "," + members(item) + "}"});
        }
        f->groups.push_back(std::move(group));
    }
    json settings = json::object();
    // These defaults are overwritten by catalogue settings with the same key.
    settings["adProviderPriority"] = json::array();
    settings["offersProvider"] = "none";
    for (auto& [k, v] : catalogue_.settings.items())
        settings[k] = v.is_string() ? json(replaceAll(v.get<std::string>(), "{base}", base)) : v;
    for (const char* own : {"ip", "firstInstall", "subscribed", "news", "videoLists", "appGroups"})
        settings.erase(own);
    if (auto m = members(settings); !m.empty()) f->settings = "," + m;
    const auto& news = catalogue_.news;
    // A timestamp of 0 or less means no news fragment is made.
    if (news.timestamp > 0) {
        json n = {{"title", news.title},
                  {"description", news.description},
                  {"imageUrl", pictures + newsPictureName(news.picture, 194)},
                  {"url", replaceAll(news.url, "{base}", base)},
                  {"timestamp", std::to_string(news.timestamp)}};
        if (!news.appId.empty()) n["appId"] = news.appId;
        if (!news.okButtonText.empty()) n["okButtonText"] = news.okButtonText;
        if (!news.closeButtonText.empty()) n["closeButtonText"] = news.closeButtonText;
        f->news = ",\"news\":" + n.dump();
    }
}

std::string GridAnswer::videoLists() const {
    const std::string& base = base_;
    const std::string pictures = base + kPicturePath;
    json top = json::array(), fresh = json::array();
    for (auto& v : catalogue_.videos) {
        // Live thumbs counts are added to the catalogue's own counts for each video.
        VideoCounts c = counts_(v.videoId);
        json j = {{"videoId", v.videoId},
                  {"title", v.title},
                  {"description", v.description},
                  {"thumbnailUrl", pictures + thumbnailName(v.videoId)},
                  {"videoUrl", base + "/player/" + v.videoId},
                  {"author", v.author},
                  {"viewCount", v.viewCount},
                  {"duration", v.duration},
                  {"thumbsUpCount", v.thumbsUp + c.up},
                  {"thumbsDownCount", v.thumbsDown + c.down}};
        if (!v.promoUrl.empty()) j["promoUrl"] = replaceAll(v.promoUrl, "{base}", base);
        if (!v.promoText.empty()) j["promoText"] = v.promoText;
        (v.list == "top" ? top : fresh).push_back(std::move(j));
    }
    return ",\"videoLists\":" +
           json{{"topList", std::move(top)}, {"newList", std::move(fresh)}}.dump();
}

std::string GridAnswer::build(const GridAnswerRequest& r, std::uint64_t countsVersion) {
    const Fragments& f = fragments_;
    std::string videos;
    if (r.withVideos) {
        std::lock_guard lock(videosMutex_);
        // Rebuilt under the mutex only when the counts version changes; the copy is also taken
        // under the lock, so a concurrent rebuild cannot be seen half made.
        if (videosVersion_ != countsVersion) {
            videos_ = videoLists();
            videosVersion_ = countsVersion;
        }
        videos = videos_;
    }
    std::string out;
    out.reserve(16384);
    out += f.head;
    for (std::size_t g = 0; g < f.groups.size(); ++g) {
        if (g) out += ',';
        out += f.groups[g].open;
        for (std::size_t i = 0; i < f.groups[g].items.size(); ++i) {
            auto& item = f.groups[g].items[i];
            if (i) out += ',';
            bool installed = r.installed && r.installed->count(item.friendId);
            out += installed ? "{\"ia\":\"1\"" : "{\"ia\":\"0\"";
            out += item.rest;
        }
        out += f.groups[g].close;
    }
    out += ']';
    out += f.settings;
    // The IP is JSON-encoded, so quotes or control characters in it are escaped.
    out += ",\"ip\":" + json(r.ip).dump();
    out += r.firstInstall ? ",\"firstInstall\":\"true\"" : ",\"firstInstall\":\"false\"";
    if (r.subscribed) out += ",\"subscribed\":\"true\"";
    // News is sent only when it is newer than the client's last-seen timestamp.
    if (r.withNews && catalogue_.news.timestamp > r.newsTimestamp) out += f.news;
    out += videos;
    out += '}';
    return out;
}

std::string GridAnswer::key(const GridAnswerRequest& r, std::uint64_t countsVersion) const {
    std::string out;
    out.reserve(256);
    for (auto& group : fragments_.groups)
        for (auto& item : group.items)
            out += r.installed && r.installed->count(item.friendId) ? '1' : '0';
    out += '|';
    out += std::to_string(r.ip.size());
    out += ':';
    out += r.ip;
    out += r.firstInstall ? 'F' : 'f';
    out += r.subscribed ? 'S' : 's';
    out += r.withNews && catalogue_.news.timestamp > r.newsTimestamp ? 'N' : 'n';
    // The counts version is part of the key only with videos, so new counts do not separate
    // answers without videos.
    out += r.withVideos ? std::to_string(countsVersion) : std::string("-");
    return out;
}

std::string gzip(const std::string& text) {
    z_stream z{};
    // A windowBits of 15 + 16 selects a gzip header and trailer rather than zlib's.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: cannot start");
    // Sized from deflateBound, so one Z_FINISH call can complete; if it does not, the function
    // throws.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: cannot compress");
    return out;
}

std::string GzipCache::compress(const std::string& key, const std::function<std::string()>& text) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(key); it != index_.end()) {
            // A hit moves the entry to the front, so the back of the list always holds the least
            // recently used entry.
            entries_.splice(entries_.begin(), entries_, it->second);
            return it->second->second;
        }
    }
    // Compressed outside the lock, so a slow compression does not hold up other lookups; two
    // requests with the same key may then both compress.
    std::string packed = gzip(text());
    std::lock_guard lock(mutex_);
    // The entry made first is kept; this copy is returned without being stored.
    if (index_.count(key)) return packed;  // made meanwhile by another request
    entries_.emplace_front(key, packed);
    index_.emplace(entries_.front().first, entries_.begin());
    // Entries are evicted from the back until the count is within capacity_; with capacity_ 0 a
    // new entry is removed at once.
    while (entries_.size() > capacity_) {
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
    return packed;
}

}  // namespace promo
