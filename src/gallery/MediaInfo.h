#pragma once
// One gallery video as the promotion server lists it and as the user's list keeps it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PropertyList.h"
#include "platform/Value.h"

class MediaInfo : public plat::Coding {
  public:
    static constexpr const char* kClassName = "MediaInfo";

    std::string videoId, title, description, thumbnailUrl;
    std::string mediaUrl;  // the video's player address
    std::string author;
    std::int32_t viewCount = 0, duration = 0;   // duration in seconds
    std::int32_t thumbsUp = 0, thumbsDown = 0;  // votes known to the server
    std::optional<std::string> promoUrl, promoText;

    // A record from one entry of a server list (keys "videoId", "title", ..., "videoUrl",
    // "thumbsUpCount", ...); nullopt when the entry is not an object. Integers are read from
    // numbers or from text (a missing key gives 0); a promotion address that is not a web
    // address is left out.
    static std::optional<MediaInfo> fromServer(const plat::Value& entry);
    // Whether the record can be shown: title, thumbnail, id and player address present and not
    // blank, and both addresses web (http or https) addresses.
    bool isValid() const;

    static MediaInfo initWithCoder(const plat::KeyedUnarchiver& coder);
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

    bool operator==(const MediaInfo& o) const;
};

using MediaInfoPtr = std::shared_ptr<MediaInfo>;
using MediaArray = std::vector<MediaInfoPtr>;
using MediaArrayPtr = std::shared_ptr<MediaArray>;

namespace gallery {
// The text-or-number integer conversion of server values: numbers truncated, text read as a
// leading decimal integer (blanks and a sign allowed), anything else 0; clamped to 32 bits.
std::int32_t integerValue(const plat::Value& v);
// An http or https address with a host and no blanks or control characters.
bool isWebAddress(const std::string& url);
// True for no text or a text of only spaces and line breaks.
bool isBlank(const std::string& text);
}  // namespace gallery
