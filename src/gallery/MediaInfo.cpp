/*
 * Turns server video entries into MediaInfo records, checks that a record is usable, and archives
 * or restores it with keyed coders. Every count goes through integerValue, which takes ints,
 * bools, reals or numeric text and clamps to the int32 range, so a badly typed field becomes a
 * number, not a failure. A promo link is kept, from either source, only when it is a web link. The
 * archive keys written by encodeWithCoder must match those read by initWithCoder.
 */
#include "gallery/MediaInfo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "Classes/Utils/VQTextUtils.h"

namespace gallery {

// Ints and bools are used as they are, and reals are truncated toward zero, with non-finite values
// giving 0. Text is read as leading spaces, an optional sign and digits up to the first other
// character; any other kind gives 0. For example, " -42abc" gives -42.
std::int32_t integerValue(const plat::Value& v) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    double d = 0;
    if (v.isInt() || v.isBool()) {
        d = double(v.asInt());
    } else if (v.isReal()) {
        d = std::isfinite(v.asReal()) ? std::trunc(v.asReal()) : 0;
    } else if (v.isString()) {
        const std::string& s = v.asString();
        std::size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
        // Stops reading once d passes the int32 maximum, so "3000000000" ends at 3e9 and clamps to
        // 2147483647, and its negative clamps to the minimum.
        for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && d <= hi; ++i)
            d = d * 10 + (s[i] - '0');
        if (negative) d = -d;
    }
    return static_cast<std::int32_t>(std::clamp(d, lo, hi));
}

bool isWebAddress(const std::string& url) {
    return VQTextUtils::isWebLink(url);
}

// Only space, newline, carriage return and tab count as blank; an empty string is blank.
bool isBlank(const std::string& text) {
    for (unsigned char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return false;
    return true;
}

}  // namespace gallery

namespace {

std::string text(const plat::Value& entry, const char* key) {
    return entry[key].asString();
}

std::int32_t decodeInt32(const plat::KeyedUnarchiver& coder, const char* key) {
    return gallery::integerValue(coder.decodeValue(key));
}

// Any stored value that is not text gives nullopt.
std::optional<std::string> decodeOptString(const plat::KeyedUnarchiver& coder, const char* key) {
    const plat::Value v = coder.decodeValue(key);
    if (!v.isString()) return std::nullopt;
    return v.asString();
}

}  // namespace

// Anything but a dictionary gives nullopt. Server "videoUrl" fills mediaUrl, and "thumbsUpCount"
// and "thumbsDownCount" fill the thumbs counts.
std::optional<MediaInfo> MediaInfo::fromServer(const plat::Value& entry) {
    if (!entry.isDict()) return std::nullopt;
    MediaInfo m;
    m.videoId = text(entry, "videoId");
    m.title = text(entry, "title");
    m.description = text(entry, "description");
    m.thumbnailUrl = text(entry, "thumbnailUrl");
    m.mediaUrl = text(entry, "videoUrl");
    m.author = text(entry, "author");
    m.viewCount = gallery::integerValue(entry["viewCount"]);
    m.duration = gallery::integerValue(entry["duration"]);
    m.thumbsUp = gallery::integerValue(entry["thumbsUpCount"]);
    m.thumbsDown = gallery::integerValue(entry["thumbsDownCount"]);
    // A promo URL that is not text or not a web link is left unset.
    if (entry["promoUrl"].isString() && gallery::isWebAddress(entry["promoUrl"].asString()))
        m.promoUrl = entry["promoUrl"].asString();
    if (entry["promoText"].isString()) m.promoText = entry["promoText"].asString();
    return m;
}

bool MediaInfo::isValid() const {
    using gallery::isBlank;
    // The title, video id and both URLs must be non-blank, and both URLs must be web links; the
    // description, author and counts are not checked.
    return !isBlank(title) && !isBlank(thumbnailUrl) && !isBlank(videoId) && !isBlank(mediaUrl) &&
           gallery::isWebAddress(thumbnailUrl) && gallery::isWebAddress(mediaUrl);
}

MediaInfo MediaInfo::initWithCoder(const plat::KeyedUnarchiver& coder) {
    MediaInfo m;
    m.videoId = coder.decodeString("kvideoId");
    m.title = coder.decodeString("ktitle");
    m.description = coder.decodeString("kdescription");
    m.thumbnailUrl = coder.decodeString("kthumbnailUrl");
    m.mediaUrl = coder.decodeString("kmediaUrl");
    m.author = coder.decodeString("kauthor");
    m.viewCount = decodeInt32(coder, "kviewCount");
    m.duration = decodeInt32(coder, "kduration");
    m.thumbsUp = decodeInt32(coder, "kthumbsUp");
    m.thumbsDown = decodeInt32(coder, "kthumbsDown");
    m.promoUrl = decodeOptString(coder, "promoUrl");
    // Applies the same web-link rule as fromServer, so a restored record never carries a promo URL
    // that fromServer would reject.
    if (m.promoUrl && !gallery::isWebAddress(*m.promoUrl)) m.promoUrl.reset();
    m.promoText = decodeOptString(coder, "promoText");
    return m;
}

void MediaInfo::encodeWithCoder(plat::KeyedArchiver& coder) const {
    coder.encodeString("kvideoId", videoId);
    coder.encodeString("ktitle", title);
    coder.encodeString("kdescription", description);
    coder.encodeString("kthumbnailUrl", thumbnailUrl);
    coder.encodeString("kmediaUrl", mediaUrl);
    coder.encodeString("kauthor", author);
    coder.encodeInt("kviewCount", viewCount);
    coder.encodeInt("kduration", duration);
    coder.encodeInt("kthumbsUp", thumbsUp);
    coder.encodeInt("kthumbsDown", thumbsDown);
    // Promo fields are written only when present, so decoding an archive without them gives
    // nullopt.
    if (promoUrl) coder.encodeString("promoUrl", *promoUrl);
    if (promoText) coder.encodeString("promoText", *promoText);
}

bool MediaInfo::operator==(const MediaInfo& o) const {
    // Every field is compared, and two unset promo fields count as equal.
    return videoId == o.videoId && title == o.title && description == o.description &&
           thumbnailUrl == o.thumbnailUrl && mediaUrl == o.mediaUrl && author == o.author &&
           viewCount == o.viewCount && duration == o.duration && thumbsUp == o.thumbsUp &&
           thumbsDown == o.thumbsDown && promoUrl == o.promoUrl && promoText == o.promoText;
}
