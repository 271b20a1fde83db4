/*
 * Keeps decoded images under string keys within a byte budget, with all state behind one mutex. A
 * hash map finds each entry and holds an iterator into a key list whose front is the newest
 * insertion or, with LRU on, the latest hit; eviction always takes the back of that list. Each
 * image is charged by the same size formula when it enters and when it leaves, so currentBytes
 * stays the sum over the cached images.
 */
#include "animation/MemImageCache.h"

MemImageCache::MemImageCache(std::int64_t capacityBytes) : maxBytesLimit_(capacityBytes) {
    sImgCacheDict_.reserve(500);
}

std::int64_t MemImageCache::getImageMemBytes(const plat::Image& image) {
    const plat::Size s = image.size();
    // Example: a 320 x 480 image is charged 153600 x 4 = 614400 bytes.
    return static_cast<std::int64_t>(s.width * s.height) * 4;
}

plat::ImagePtr MemImageCache::getImage(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sImgCacheDict_.find(key);
    if (it == sImgCacheDict_.end()) return nullptr;
    // splice moves the node to the front without invalidating the iterator stored in the entry.
    if (useLRU_)
        sImgCacheArray_.splice(sImgCacheArray_.begin(), sImgCacheArray_, it->second.position);
    return it->second.image;
}

void MemImageCache::addImage(const plat::ImagePtr& image, const std::string& forKey) {
    if (!image) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (sImgCacheDict_.count(forKey)) return;
    const std::int64_t s = getImageMemBytes(*image);
    currentBytes_ += s;
    // The new image is already counted: room is made as if for one more of the same size.
    ensureMemoryCapacityLocked(s);
    // Eviction runs before the new key is pushed, so it cannot evict the new image itself.
    // Example: limit 1000, current 600, adding 300 makes current 900; 300 + 900 > 1000, so older
    // images go until current is at most 700.
    sImgCacheArray_.push_front(forKey);
    sImgCacheDict_[forKey] = Entry{image, sImgCacheArray_.begin()};
}

void MemImageCache::ensureMemoryCapacity(std::int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureMemoryCapacityLocked(bytes);
}

void MemImageCache::evictLastLocked() {
    // Expects a non-empty list; both callers check this before calling.
    const std::string key = sImgCacheArray_.back();
    sImgCacheArray_.pop_back();
    auto it = sImgCacheDict_.find(key);
    if (it != sImgCacheDict_.end()) {
        if (it->second.image) currentBytes_ -= getImageMemBytes(*it->second.image);
        sImgCacheDict_.erase(it);
    }
}

void MemImageCache::ensureMemoryCapacityLocked(std::int64_t bytes) {
    // Example: limit 1000, current 700, bytes 300: 1000 >= 1000, so nothing is evicted.
    if (maxBytesLimit_ >= bytes + currentBytes_) return;
    if (useLRU_) {
        while (maxBytesLimit_ < bytes + currentBytes_ && !sImgCacheArray_.empty())
            evictLastLocked();
        return;
    }
    // Oldest insertions first, one pass over the list at most.
    const std::size_t n = sImgCacheArray_.size();
    for (std::size_t i = 0; i < n && !sImgCacheArray_.empty(); ++i) {
        evictLastLocked();
        if (maxBytesLimit_ >= bytes + currentBytes_) break;
    }
}

std::int64_t MemImageCache::currentBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentBytes_;
}

std::size_t MemImageCache::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sImgCacheDict_.size();
}

bool MemImageCache::contains(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sImgCacheDict_.count(key) != 0;
}
