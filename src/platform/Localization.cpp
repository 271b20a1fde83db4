/*
 * Looks up user-visible texts in per-language JSON tables. The tables in use live in one immutable
 * Tables object behind a shared_ptr guarded by a mutex. Loading builds a fresh object and swaps it
 * in with install, while readers take a snapshot, so a lookup in progress keeps the tables it
 * started with. loadFromFolder picks the first preferred language with a readable table and then
 * appends English; lookups try the tables in order and fall back to the key itself.
 */
#include "platform/Localization.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace plat {

namespace {

struct Tables {
    std::vector<std::map<std::string, std::string>> tables;  // most preferred first
    std::string language;
};

std::mutex& tablesMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const Tables>& current() {
    // It starts as an empty Tables, so lookups before any load return the key unchanged.
    static std::shared_ptr<const Tables> t = std::make_shared<Tables>();
    return t;
}

std::shared_ptr<const Tables> snapshot() {
    std::lock_guard<std::mutex> lock(tablesMutex());
    // Only the pointer is copied under the lock; the caller's copy keeps those tables alive after
    // a later install replaces them.
    return current();
}

void install(std::shared_ptr<const Tables> t) {
    std::lock_guard<std::mutex> lock(tablesMutex());
    current() = std::move(t);
}

bool readTable(const std::string& path, std::map<std::string, std::string>* out) {
    const auto text = readFile(path);
    if (!text) return false;
    // Parses without throwing; invalid JSON or a value that is not an object makes the file count
    // as unreadable.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return false;
    for (const auto& [key, value] : json.items()) {
        // Non-string values are skipped, so a readable object without any strings still succeeds,
        // with an empty table.
        if (value.is_string()) (*out)[key] = value.get<std::string>();
    }
    return true;
}

}  // namespace

std::string localized(std::string_view literal) {
    const auto t = snapshot();
    const std::string key(literal);
    // The first table holding the key wins, so the preferred language overrides English.
    for (const auto& table : t->tables) {
        auto it = table.find(key);
        if (it != table.end()) return it->second;
    }
    return key;
}

std::string localizedFormat(std::string_view literal, std::initializer_list<std::string> args) {
    const std::string text = localized(literal);
    std::string out;
    auto arg = args.begin();
    size_t pos = 0;
    for (;;) {
        // For example, "Sent %@ of %@" with {"3"} gives "Sent 3 of %@": the loop stops once the
        // arguments run out and copies the rest as it stands. Extra arguments are ignored.
        const auto at = text.find("%@", pos);
        if (at == std::string::npos || arg == args.end()) break;
        out.append(text, pos, at - pos);
        out += *arg++;
        pos = at + 2;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::vector<std::string> Localization::preferredLanguages() {
    std::vector<std::string> out;
    auto add = [&](std::string code) {
        // "de_AT.UTF-8@euro" -> "de_AT", then "de".
        code = code.substr(0, code.find_first_of(".@"));
        if (code.empty() || code == "C" || code == "POSIX") return;
        for (char c : code) {
            // A code containing any other character, such as a slash or a blank, is dropped
            // entirely.
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return;
        }
        // Adds the code and then its part before '_' or '-', skipping any already present: "de_AT"
        // adds "de_AT" and "de", while "de" adds "de" once.
        for (const std::string& c : {code, code.substr(0, code.find_first_of("_-"))}) {
            if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
        }
    };
    // LANGUAGE is a colon-separated list, and every entry is added in order; add rejects the empty
    // entries that "::" produces.
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string list = language;
        size_t start = 0;
        while (start <= list.size()) {
            const auto colon = list.find(':', start);
            add(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    // Only the first of these that is set and non-empty counts, after all the LANGUAGE entries.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            add(v);
            break;
        }
    }
    return out;
}

void Localization::loadFromFolder(const std::string& folder) {
    auto t = std::make_shared<Tables>();
    for (const auto& code : preferredLanguages()) {
        // Stopping at "en" means languages listed after English are never tried; English itself is
        // appended below.
        if (code == "en") break;  // English is the last resort anyway
        std::map<std::string, std::string> table;
        if (readTable(joinPath(folder, code + ".json"), &table)) {
            t->tables.push_back(std::move(table));
            t->language = code;
            // At most one non-English table is used: the first that reads.
            break;
        }
    }
    std::map<std::string, std::string> english;
    if (readTable(joinPath(folder, "en.json"), &english)) {
        t->tables.push_back(std::move(english));
        // The language is "en" only when no other table was loaded.
        if (t->language.empty()) t->language = "en";
    }
    // When neither file reads, an empty Tables is installed, and lookups then return their keys.
    install(std::move(t));
}

void Localization::loadFromBundle() {
    loadFromFolder(Paths::bundlePath("Localization"));
}

void Localization::setTables(std::vector<std::map<std::string, std::string>> tables) {
    auto t = std::make_shared<Tables>();
    t->tables = std::move(tables);
    // Any non-empty list reports the language "test", and an empty one reports "".
    t->language = t->tables.empty() ? "" : "test";
    install(std::move(t));
}

std::string Localization::language() {
    return snapshot()->language;
}

}  // namespace plat
