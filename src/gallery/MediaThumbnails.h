#pragma once
// The gallery's thumbnail cache: "YoutubeThumbPreview" in the documents folder, one file per
// thumbnail address (a safe name made from the address), holding the picture as it came. The
// folder is emptied when the gallery opens with more than kLimitBytes in it, and the oldest
// files make room when a new one would go over the limit.
#include <cstdint>
#include <functional>
#include <string>

#include "gallery/MediaInfo.h"
#include "platform/Image.h"

class MediaThumbnails {
  public:
    static constexpr std::uint64_t kLimitBytes = 10485760;
    static constexpr std::uint64_t kMaxPictureBytes = 2 * 1024 * 1024;

    static std::string folderPath();
    // The cache file name for a thumbnail address; empty when the address is not a web address.
    static std::string getKeyFromUrl(const std::string& url);
    static std::string cachePath(const std::string& url);

    // Empties the folder when it holds more than the limit (the gallery opening).
    static void purgeIfTooBig();

    // Called with the thumbnail address and the picture once it has arrived.
    using Callback = std::function<void(const std::string& url, plat::ImagePtr image)>;
    // The cached picture, or nullptr: then, with a callback, its download starts (tagged with the
    // video id). A download answered 404 posts "mediaUnaccesible" for the video; other failures
    // leave nothing behind.
    static plat::ImagePtr getImage(const MediaInfo& media, Callback callback);

    // Writes a downloaded picture (only a decodable one), making room for it.
    static bool saveIcon(const std::string& url, const std::string& bytes);
};
