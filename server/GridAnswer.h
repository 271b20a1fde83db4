#pragma once
// The grid answer, assembled from text fragments made once (the catalogue part, under the
// server's one public base URL) and once per change of the vote totals (the video lists), so a
// request only splices in what is its own: the installed flags, its address, first install,
// subscription and news. Also a small cache of gzip-compressed answers: most devices receive the
// very same text.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Catalogue.h"
#include "Store.h"

namespace promo {

struct GridAnswerRequest {
    std::string ip;
    const std::set<std::string>* installed = nullptr;
    bool firstInstall = false, subscribed = false;
    bool withNews = false;
    std::int64_t newsTimestamp = 0;  // the device's copy
    bool withVideos = false;
};

class GridAnswer {
  public:
    using CountsLookup = std::function<VideoCounts(const std::string& videoId)>;
    // `base` (scheme://host[:port]) begins every picture and page URL of the answer; it is the
    // server's own, never taken from a request.
    GridAnswer(const Catalogue& catalogue, std::string base, CountsLookup counts);

    // `countsVersion` changes whenever a vote total changed.
    std::string build(const GridAnswerRequest& request, std::uint64_t countsVersion);
    // What tells the answers apart: two requests with the same key are given the same text.
    std::string key(const GridAnswerRequest& request, std::uint64_t countsVersion) const;

  private:
    struct Fragments {
        std::string head;  // "{\"appGroups\":["
        struct Item {
            std::string friendId, rest;  // rest: the item's JSON after its "ia" member
        };
        struct Group {
            std::string open, close;
            std::vector<Item> items;
        };
        std::vector<Group> groups;
        std::string settings;  // ,"key":value... (settings, adProviderPriority, offersProvider)
        std::string news;      // ,"news":{...} or ""
    };
    void makeFragments();
    std::string videoLists() const;

    const Catalogue& catalogue_;
    const std::string base_;
    CountsLookup counts_;
    Fragments fragments_;     // made in the constructor, read-only afterwards
    std::mutex videosMutex_;  // guards videos_ / videosVersion_
    std::string videos_;      // ,"videoLists":{...}
    std::uint64_t videosVersion_ = ~std::uint64_t{0};
};

// gzip of recent answers, keyed by what tells them apart (GridAnswer::key); bounded.
class GzipCache {
  public:
    explicit GzipCache(std::size_t capacity = 64) : capacity_(capacity) {}
    // The gzip of the answer of `key`; `text` makes it when it is not cached.
    std::string compress(const std::string& key, const std::function<std::string()>& text);

  private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::list<std::pair<std::string, std::string>> entries_;  // key, gzip; most recent first
    std::unordered_map<std::string_view, std::list<std::pair<std::string, std::string>>::iterator>
        index_;  // views of the keys in entries_
};

std::string gzip(const std::string& text);

}  // namespace promo
