/*
 * Keeps thumbnail pictures on disk, one file per web address, named with
 * VQUtils::cacheFileNameForURL inside a documents subfolder. getImage returns the decoded cached
 * file, or, given a callback, starts an asynchronous download capped at kMaxPictureBytes. The
 * response goes through saveIcon, which checks its size and that it decodes, frees space with
 * makeRoom and writes the file; the file is then decoded again and handed to the callback. A 404
 * answer posts kMediaUnaccessibleNotification with the request's id string. purgeIfTooBig runs
 * separately and drops the whole folder once it exceeds kLimitBytes.
 */
#include "gallery/MediaThumbnails.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQUtils.h"
#include "gallery/MediaList.h"
#include "platform/FileSystem.h"

std::string MediaThumbnails::folderPath() {
    return VQUtils::documentsPath("YoutubeThumbPreview");
}

std::string MediaThumbnails::getKeyFromUrl(const std::string& url) {
    if (!gallery::isWebAddress(url)) return {};
    return VQUtils::cacheFileNameForURL(url);
}

std::string MediaThumbnails::cachePath(const std::string& url) {
    const std::string key = getKeyFromUrl(url);
    // An empty key yields an empty path, which every caller here treats as "not cacheable".
    return key.empty() ? std::string() : plat::joinPath(folderPath(), key);
}

void MediaThumbnails::purgeIfTooBig() {
    const std::string folder = folderPath();
    // The folder is removed whole rather than trimmed, and is recreated either way, so it exists
    // afterwards.
    if (VQFileLib::folderSize(folder) > kLimitBytes) plat::removeItem(folder);
    plat::createDirectories(folder);
}

namespace {

// Removes the oldest files until `incoming` more bytes fit under the limit.
void makeRoom(const std::string& folder, std::uint64_t incoming) {
    struct Entry {
        std::string path;
        double date;
        std::uint64_t size;
    };
    std::vector<Entry> files;
    std::uint64_t total = 0;
    for (const auto& name : plat::listDirectory(folder)) {
        const std::string path = plat::joinPath(folder, name);
        const auto size = plat::fileSize(path);
        // A file whose size cannot be read is neither counted nor a candidate for removal.
        if (!size) continue;
        // A missing modification date becomes 0, so that file sorts first and is removed first.
        files.push_back({path, plat::fileModificationDate(path).value_or(0), *size});
        total += *size;
    }
    std::sort(files.begin(), files.end(),
              [](const Entry& a, const Entry& b) { return a.date < b.date; });
    for (const auto& f : files) {
        // For example, with total at kLimitBytes - 100 and incoming 300, the oldest files go until
        // at least 200 bytes are freed. If every file is gone and it still does not fit, the save
        // goes ahead anyway.
        if (total + incoming <= MediaThumbnails::kLimitBytes) break;
        // The total drops only when removal succeeds, so a failed removal moves on to the next
        // oldest file.
        if (plat::removeItem(f.path)) total -= f.size;
    }
}

}  // namespace

bool MediaThumbnails::saveIcon(const std::string& url, const std::string& bytes) {
    const std::string path = cachePath(url);
    // Oversized or undecodable data is never stored, so a cache hit can always be decoded unless
    // the file was damaged later.
    if (path.empty() || bytes.size() > kMaxPictureBytes || !plat::Image::decodeData(bytes))
        return false;
    const std::string folder = folderPath();
    plat::createDirectories(folder);
    makeRoom(folder, bytes.size());
    return plat::writeFileAtomically(path, bytes, nullptr, false);
}

plat::ImagePtr MediaThumbnails::getImage(const MediaInfo& media, Callback callback) {
    const std::string url = media.thumbnailUrl;
    const std::string path = cachePath(url);
    if (path.empty()) return nullptr;
    if (plat::fileExists(path)) {
        if (auto image = plat::Image::decodeFile(path)) return image;
        // After removal the code falls through to a fresh download.
        plat::removeItem(path);  // damaged: fetch it again
    }
    plat::createDirectories(folderPath());
    // Without a callback this is a cache lookup only.
    if (!callback) return nullptr;
    auto request = VQAsyncHttpRequest::initWithStringURL(url);
    request->setRequestIdStr(media.videoId);
    request->setMaxResponseBytes(kMaxPictureBytes);
    request->setCallback([url, callback](VQAsyncHttpRequest& r) {
        if (r.isHTTPSuccess() && r.receivedData()) {
            // A rejected save ends the request quietly, without calling the callback.
            if (!saveIcon(url, *r.receivedData())) return;
            // The picture is decoded from the saved file, so the callback sees exactly what later
            // cache hits return.
            if (auto image = plat::Image::decodeFile(cachePath(url))) callback(url, image);
        } else if (r.httpStatus() == 404 && r.requestIdStr()) {
            postVideoNotification(kMediaUnaccessibleNotification, *r.requestIdStr());
        }
    });
    VQAsyncHttpRequest::sendRequest(std::move(request));
    // The result is nullptr even when a download started; the picture arrives only through the
    // callback.
    return nullptr;
}
