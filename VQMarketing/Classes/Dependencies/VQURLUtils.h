#pragma once
// URL helpers: percent-encoding, query strings, SHA-1 text digests.
#include <string>
#include <utility>
#include <vector>

#include "platform/Value.h"

class VQURLUtils {
  public:
    // Every UTF-8 byte as %XX (upper-case hex) except ASCII letters, digits and "-._~".
    static std::string URL_UTF8EncodedString(const std::string& s);
    // "k=v" pairs of the encoded key and encoded value text, joined with "&" (dictionary order).
    // Values that are not strings are written as text first (numbers, booleans as 1/0).
    static std::string createQueryStringFromDict(const plat::Dict& dict);
    static std::string createQueryStringFromPairs(
        const std::vector<std::pair<std::string, std::string>>& pairs);
    // Appends "?query" to a URL without "?", otherwise "&query".
    static std::string urlStringWithParameters(const std::string& url, const std::string& query);
    static std::string urlStringWithParameters(const std::string& url, const plat::Dict& params);
    // SHA-1 of the UTF-8 bytes, 40 lower-case hex digits.
    static std::string sha1StringWithString(const std::string& s);
    // Everything after the last "/" replaced; a URL without "/" is returned unchanged.
    static std::string replaceLastPathComponentInUrl(const std::string& url,
                                                     const std::string& component);
    // A value rendered as the text a query carries.
    static std::string textOf(const plat::Value& v);
};
