#pragma once
// One news item of the promotion server: a picture, a title, a text, an action link and the
// version stamp that tells newer news from news already known.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Image.h"
#include "platform/Value.h"

class VQNewsItem {
  public:
    VQNewsItem() = default;
    // Every value is taken only when it is a string; the timestamp is the string's 64-bit
    // integer (0 when absent or not a number).
    explicit VQNewsItem(const plat::Dict& news);

    std::optional<std::string> newsTitle;
    std::optional<std::string> newsDescription;
    std::optional<std::string> newsImageUrl;
    std::optional<std::string> newsImageBigUrl;
    std::optional<std::string> newsActionUrl;
    std::string newsActionButtonText = "More info";
    std::optional<std::string> newsCloseButtonText;
    std::optional<std::string> newsAppId;
    std::int64_t newsTimestamp = 0;
    plat::ImagePtr newsUIImage;
    plat::Dict dictionary;  // as received

    // The announced application is installed: its id has at least two characters and the
    // platform can open "<id>://".
    bool isAnnouncedAppInstalled() const;
    // The picture to fetch: the big one when present, else the normal one; on a scale-2 display
    // "194" in the last path component becomes "388". Empty when the item names none.
    std::string pictureURL() const;
};
