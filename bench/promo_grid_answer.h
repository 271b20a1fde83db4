#pragma once
// The grid answer the benchmarks' local promotion servers send: `apps` apps in one group, their
// icons and the app's own grid button served by the same server under /img/.
#include <string>

#include "platform/Json.h"
#include "platform/Value.h"

inline std::string benchGridAnswer(const std::string& base, int apps) {
    plat::Array items;
    for (int i = 0; i < apps; ++i) {
        plat::Dict item{{"friendId", i == 0 ? "vqyulemimic" : "vqapp" + std::to_string(i)},
                        {"position", i},
                        {"title", "App " + std::to_string(i)},
                        {"iconUrl", base + "/img/icon" + std::to_string(i) + "-57.png"},
                        {"price", 0.0}};
        if (i == 0) item["gridButtonUrl"] = base + "/img/button-60.png";
        items.emplace_back(item);
    }
    return plat::toJson(plat::Value(plat::Dict{
        {"appGroups", plat::Array{plat::Dict{{"id", "main"}, {"appGroupItems", items}}}}}));
}
