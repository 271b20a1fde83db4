#pragma once
// What the server offers: the maker's apps in groups, the news item, the gallery's videos, the
// settings carried by the grid answer and the small HTML pages its links point to. Read from the
// seed JSON, kept in the database, held in memory while the server runs.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace promo {

struct CatalogueApp {
    std::string friendId;  // the app's URL scheme, lower-case letters only
    std::string title, description;
    std::string storeId;     // digits; the store page carries it as "id="
    std::string appClassId;  // empty: none
    std::string color;       // "#rrggbb", drawn into its pictures
    int position = 0;
    double price = 0;
    bool hidden = false;
    bool gridButton = false;  // has a grid-button picture
};

struct CatalogueGroup {
    std::string id, title, color;
    std::vector<CatalogueApp> apps;
};

struct CatalogueNews {
    std::int64_t timestamp = 0;  // 0: no news
    std::string title, description, appId, url, okButtonText, closeButtonText;
    std::string picture;  // picture name, lower-case letters
    std::string color;
};

struct CatalogueVideo {
    std::string videoId;  // [A-Za-z0-9_-], at most 64
    std::string list;     // "top" or "new"
    std::string title, description, author, promoUrl, promoText, color;
    int duration = 0, viewCount = 0, thumbsUp = 0, thumbsDown = 0;  // counts before any vote here
};

struct CataloguePage {
    std::string title, text;
};

struct Catalogue {
    std::vector<CatalogueGroup> groups;
    CatalogueNews news;
    std::vector<CatalogueVideo> videos;
    // Grid-answer settings (strings, or lists for "adProviderPriority"); "{base}" in a string
    // stands for the server's own base URL.
    nlohmann::json settings = nlohmann::json::object();
    std::map<std::string, CataloguePage> pages;

    const CatalogueVideo* findVideo(const std::string& id) const;
    void index();

  private:
    std::unordered_map<std::string, std::size_t> videoIndex_;
};

// Parses and checks a seed; throws std::runtime_error naming the first fault.
Catalogue parseCatalogue(const std::string& jsonText);

bool isValidVideoId(const std::string& id);

}  // namespace promo
