#pragma once
// The grid answer, assembled from text fragments made once per base URL (the catalogue part)
// and once per change of the vote totals (the video lists), so a request only splices in what
// is its own: the installed flags, its address, first install, subscription and news. Also a
// small cache of gzip-compressed answers: most devices receive the very same text.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "Catalogue.h"
#include "Store.h"

namespace promo {

struct GridAnswerRequest {
    std::string base;  // scheme://host[:port]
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
    GridAnswer(const Catalogue& catalogue, CountsLookup counts);

    // `countsVersion` changes whenever a vote total changed.
    std::string build(const GridAnswerRequest& request, std::uint64_t countsVersion);

  private:
    struct Fragments {
        std::mutex mutex;  // guards videos / videosVersion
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
        std::string videos;    // ,"videoLists":{...}
        std::uint64_t videosVersion = ~std::uint64_t{0};
    };
    Fragments& fragments(const std::string& base);
    std::string videoLists(const std::string& base) const;

    const Catalogue& catalogue_;
    CountsLookup counts_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Fragments>> byBase_;
};

// gzip of recent answers, keyed by their text; bounded.
class GzipCache {
  public:
    explicit GzipCache(std::size_t capacity = 64) : capacity_(capacity) {}
    std::string compress(const std::string& text);

  private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::list<std::pair<std::string, std::string>> entries_;  // text, gzip; most recent first
    std::unordered_multimap<std::size_t, std::list<std::pair<std::string, std::string>>::iterator>
        index_;
};

std::string gzip(const std::string& text);

}  // namespace promo
