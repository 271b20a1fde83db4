#pragma once
// Decoded frame images kept in memory under a byte budget. Eviction follows insertion order (the
// oldest insertion goes first) or, with useLRU, the least recently used image.
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Image.h"

class MemImageCache {
  public:
    explicit MemImageCache(std::int64_t capacityBytes);

    // The cached image or nullptr; with useLRU a hit makes the image the most recently used.
    plat::ImagePtr getImage(const std::string& key);
    // Adds the image unless the key is cached already (the first image stays).
    void addImage(const plat::ImagePtr& image, const std::string& forKey);
    // Evicts until an image of `bytes` more would fit the budget.
    void ensureMemoryCapacity(std::int64_t bytes);
    // width x height (points, cut to a whole number) x 4.
    static std::int64_t getImageMemBytes(const plat::Image& image);

    std::int64_t maxBytesLimit() const { return maxBytesLimit_; }
    std::int64_t currentBytes() const;
    bool useLRU() const { return useLRU_; }
    void setUseLRU(bool lru) { useLRU_ = lru; }
    std::size_t count() const;
    bool contains(const std::string& key) const;

  private:
    void ensureMemoryCapacityLocked(std::int64_t bytes);
    void evictLastLocked();

    struct Entry {
        plat::ImagePtr image;
        std::list<std::string>::iterator position;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> sImgCacheDict_;
    std::list<std::string> sImgCacheArray_;  // newest (or most recently used) first
    std::int64_t maxBytesLimit_;
    std::int64_t currentBytes_ = 0;
    bool useLRU_ = false;
};
