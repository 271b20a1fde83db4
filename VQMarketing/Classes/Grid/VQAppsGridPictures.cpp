/*
 * Keeps a directory of downloaded pictures under the documents path and serves the grid's icons
 * and grid button picture from it. A lookup maps the URL to a cache file. If that file decodes,
 * its modification date is refreshed and the picture is returned. Otherwise a download starts, and
 * its callback writes the bytes only if they decode. pruneImageCache removes files older than
 * kImageCacheMaxAge by modification date, so a picture that keeps being used keeps its file.
 * Download callbacks reach the grid through a weak pointer to alive_, so they skip a grid that is
 * gone.
 */
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/Grid/VQGridDisplay.h"
#include "Classes/Utils/VQCallLog.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/RunLoop.h"

// The grid's pictures: the picture cache ("GridCache": icons and the grid button's picture, kept
// while they decode and are in use) and the grid button's picture fetched through it.

namespace {

// Passed to setMaxResponseBytes for every picture download: 4 * 1024 * 1024 = 4,194,304 bytes.
constexpr std::size_t kMaxImageBytes = 4 * 1024 * 1024;

}  // namespace

std::string VQAppsGrid::imageCacheFilePath() {
    return VQUtils::documentsPath("GridCache");
}

std::string VQAppsGrid::cacheFileForImageURL(const std::string& url) {
    // "http://host:port/img/a.png" and "https://other/img/a.png" are the same picture.
    std::string path = url;
    if (const auto scheme = url.find("://"); scheme != std::string::npos) {
        const auto slash = url.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string("/") : url.substr(slash);
    }
    return plat::joinPath(imageCacheFilePath(), VQUtils::cacheFileNameForURL(path));
}

void VQAppsGrid::pruneImageCache() {
    const std::string dir = imageCacheFilePath();
    const double now = plat::now();
    for (const std::string& name : plat::listDirectory(dir)) {
        const std::string file = plat::joinPath(dir, name);
        const auto date = plat::fileModificationDate(file);
        // A file whose date cannot be read counts as expired and is removed too.
        if (!date || now - *date > kImageCacheMaxAge) plat::removeItem(file);
    }
}

plat::ImagePtr VQAppsGrid::getGridImage(const std::string& url,
                                        VQAsyncHttpRequest::Callback callback) {
    // An empty URL yields no picture and starts no download.
    if (url.empty()) return nullptr;
    const std::string file = cacheFileForImageURL(url);
    if (plat::fileExists(file)) {
        if (auto image = plat::Image::decodeFile(file)) {
            plat::setFileModificationDate(file, plat::now());  // in use: kept by the pruning
            return image;
        }
        // A file that exists but does not decode is deleted, so the code below treats it as a
        // cache miss.
        plat::removeItem(file);  // damaged: fetched again below
    }
    plat::createDirectories(imageCacheFilePath());
    // Without a callback the call only probes the cache. iconArrived relies on this to reread a
    // file that a finished download has written.
    if (!callback) return nullptr;
    auto request = VQAsyncHttpRequest::initWithStringURL(url);
    request->setMaxResponseBytes(kMaxImageBytes);
    // The cache path is captured by value. The file is written before the caller's callback runs,
    // so that callback can read it back with getGridImage.
    request->setCallback([file, callback = std::move(callback)](VQAsyncHttpRequest& r) {
        // Only a whole picture goes into the cache; anything else counts as a failed download.
        if (r.isHTTPSuccess() && r.receivedData() && plat::Image::decodeData(*r.receivedData())) {
            plat::createDirectories(plat::deletingLastPathComponent(file));
            plat::writeFileAtomically(file, *r.receivedData());
        } else if (r.isHTTPSuccess()) {
            // A success status with a missing or undecodable body is rewritten to -1, so the
            // caller's isHTTPSuccess test sees a failure.
            r.setHttpStatus(-1);
        }
        callback(r);
    });
    VQAsyncHttpRequest::sendRequest(std::move(request));
    // A started download also returns nullptr. The picture is only available from the cache once
    // the callback has run.
    return nullptr;
}

plat::ImagePtr VQAppsGrid::getGridItemButtonImage() {
    // Reads the current items and chooses the button picture from them, as the overload below
    // does.
    const auto items = getGridItems();
    return getGridItemButtonImage(items);
}

plat::ImagePtr VQAppsGrid::getGridItemButtonImage(const std::vector<VQAppsGridItemPtr>& items) {
    VQAppsGridItemPtr chosen;
    for (const auto& item : items)
        if (item->isThisAppItem() && item->appGridButtonUrl) chosen = item;
    // Second choice, used only on a device that isIPad calls a tablet while the platform idiom
    // does not: the first item whose appId is this app's URL scheme plus "ipad".
    if (!chosen && isIPad() && !plat::Device::isTablet()) {
        const std::string ipadId = VQAppsGridItem::getAppURLScheme() + "ipad";
        for (const auto& item : items)
            if (!chosen && item->appId == ipadId && item->appGridButtonUrl) chosen = item;
    }
    for (const auto& item : items)
        if (!chosen && item->appGridButtonUrl) chosen = item;
    if (!chosen) return nullptr;
    // isAppIcon is false, so the grid button rule applies: "60" becomes "120" on a scale-2 screen.
    const std::string url = getRetinaImageUrl(*chosen->appGridButtonUrl, false);
    return getGridImage(url, [weak = std::weak_ptr<VQAppsGrid*>(alive_)](VQAsyncHttpRequest& r) {
        if (auto self = weak.lock()) (*self)->iconLoadCallback(r, true);
    });
}

void VQAppsGrid::iconLoadCallback(VQAsyncHttpRequest& request, bool isGridButton) {
    // Icon downloads pass false and are ignored here, as are failed button downloads. Only a
    // button picture that arrived wakes the delegate.
    if (!isGridButton || !request.isHTTPSuccess()) return;
    std::weak_ptr<VQAppsGrid*> weak = alive_;
    // Scheduled on the main run loop with this as the target. Because the grid may be gone when it
    // fires, the lambda locks the weak pointer again.
    plat::RunLoop::main().performAfterDelay(this, "gridIconIsAvailable", 0.01, [weak] {
        auto self = weak.lock();
        if (self && (*self)->delegate_) (*self)->delegate_->gridIconIsAvailable();
    });
}
