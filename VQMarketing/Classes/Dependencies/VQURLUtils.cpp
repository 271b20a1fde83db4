/*
 * Builds URL text: percent-encoded bytes, query strings from dictionaries or ordered pairs, a
 * query appended to a URL, SHA-1 hex through the platform digest, and a URL with its last path
 * component replaced. Both query builders encode the key and the value with URL_UTF8EncodedString,
 * and createQueryStringFromDict first renders non-string values through textOf.
 */
#include "Classes/Dependencies/VQURLUtils.h"

#include <cstdio>

#include "platform/Digest.h"

std::string VQURLUtils::URL_UTF8EncodedString(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    // Iterating as unsigned char keeps bytes above 0x7F non-negative, so the shifts index digits
    // correctly; for example byte 0xC3 becomes "%C3" and a space becomes "%20".
    for (unsigned char c : s) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::string VQURLUtils::textOf(const plat::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isBool()) return v.asBool() ? "1" : "0";
    if (v.isInt()) return std::to_string(v.asInt());
    if (v.isReal()) {
        char buf[64];
        // %g keeps six significant digits, so 1234567.0 is written as "1.23457e+06".
        std::snprintf(buf, sizeof buf, "%g", v.asReal());
        return buf;
    }
    // Null values, arrays and dictionaries become the empty string, which gives "key=" in a query.
    return {};
}

std::string VQURLUtils::createQueryStringFromDict(const plat::Dict& dict) {
    std::string out;
    for (const auto& [k, v] : dict) {
        if (!out.empty()) out += '&';
        out += URL_UTF8EncodedString(k) + "=" + URL_UTF8EncodedString(textOf(v));
    }
    return out;
}

std::string VQURLUtils::createQueryStringFromPairs(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) {
        if (!out.empty()) out += '&';
        out += URL_UTF8EncodedString(k) + "=" + URL_UTF8EncodedString(v);
    }
    return out;
}

std::string VQURLUtils::urlStringWithParameters(const std::string& url, const std::string& query) {
    // The separator is added even for an empty query: "a" with "" gives "a?".
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

std::string VQURLUtils::urlStringWithParameters(const std::string& url, const plat::Dict& params) {
    return urlStringWithParameters(url, createQueryStringFromDict(params));
}

std::string VQURLUtils::sha1StringWithString(const std::string& s) {
    return plat::sha1Hex(s);
}

std::string VQURLUtils::replaceLastPathComponentInUrl(const std::string& url,
                                                      const std::string& component) {
    const auto slash = url.rfind('/');
    if (slash == std::string::npos) return url;
    return url.substr(0, slash + 1) + component;
}
