#include "Classes/Utils/VQTextUtils.h"

#include <cctype>

std::string VQTextUtils::substitutePlaceholder(const std::string& pattern,
                                               const std::string& value) {
    const auto at = pattern.find("%@");
    if (at == std::string::npos) return pattern;
    std::string out = pattern;
    out.replace(at, 2, value);
    return out;
}

bool VQTextUtils::hasPlaceholder(const std::string& pattern) {
    return pattern.find("%@") != std::string::npos;
}

std::string VQTextUtils::escapeHTML(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool VQTextUtils::isWebLink(const std::string& url) {
    std::string lower;
    for (char c : url.substr(0, 8)) lower += char(std::tolower(static_cast<unsigned char>(c)));
    std::size_t hostStart;
    if (lower.rfind("https://", 0) == 0)
        hostStart = 8;
    else if (lower.rfind("http://", 0) == 0)
        hostStart = 7;
    else
        return false;
    if (url.size() > 4096) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    // The host: between the scheme and the path, query or fragment, after any user name.
    const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    const std::string authority = url.substr(hostStart, hostEnd - hostStart);
    const std::string host = authority.substr(authority.rfind('@') + 1);
    return !host.empty() && host[0] != ':';
}
