/*
 * Makes server text safe to show. sanitizedHTML walks the input once: it keeps well-formed
 * entities and a short list of bare tags, and sends each <a> tag through hrefOf, unescapeAttribute
 * and isWebLink. Everything else goes through escapeHTML as text. substitutePlaceholder looks only
 * for the literal two characters %@.
 */
#include "Classes/Utils/VQTextUtils.h"

#include <cctype>

std::string VQTextUtils::substitutePlaceholder(const std::string& pattern,
                                               const std::string& value) {
    // Only the first %@ is replaced, and the value goes in as written, so a %@ inside the value or
    // later in the pattern stays in the output.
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
    // With no path, query or fragment, hostEnd is npos, and npos minus hostStart still reaches
    // past the end, so the authority runs to the end of the URL.
    const std::string authority = url.substr(hostStart, hostEnd - hostStart);
    // rfind gives npos when there is no @, and npos plus one wraps to 0, so the whole authority is
    // the host; otherwise only the part after the last @ is kept.
    const std::string host = authority.substr(authority.rfind('@') + 1);
    // The host keeps any port; an empty host, or one that is only a port such as :8080, is
    // refused.
    return !host.empty() && host[0] != ':';
}

namespace {

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The href of an <a ...> tag's attribute text, or nothing.
std::string hrefOf(const std::string& attributes) {
    // The search runs on a lowercased copy so HREF also matches, while the value is cut from the
    // original text; both strings have the same length.
    const std::string lower = lowerCase(attributes);
    std::size_t at = lower.find("href");
    if (at == std::string::npos) return {};
    at = lower.find('=', at);
    if (at == std::string::npos) return {};
    ++at;
    while (at < attributes.size() && attributes[at] == ' ') ++at;
    if (at >= attributes.size()) return {};
    const char quote = attributes[at];
    std::size_t end;
    if (quote == '"' || quote == '\'') {
        end = attributes.find(quote, at + 1);
        if (end == std::string::npos) return {};
        return attributes.substr(at + 1, end - at - 1);
    }
    end = attributes.find(' ', at);
    return attributes.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Undoes the entities a server may have written in an attribute (&amp; mostly).
std::string unescapeAttribute(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only &amp; is undone; the skip of four plus the loop's own step moves past all five
        // characters.
        if (s.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 4;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string VQTextUtils::sanitizedHTML(const std::string& html) {
    // Tags with these names are written back bare, so any attributes they carried are dropped.
    static const char* plainTags[] = {"p", "br", "b", "i", "u", "em", "strong"};
    std::string out;
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c != '<') {
            if (c == '&') {
                // Keep well-formed entities; a lone ampersand is escaped.
                std::size_t semi = html.find(';', i);
                // An entity spans at most ten characters from & to ;, with at least one letter,
                // digit or # between them. &amp; and &#39; pass, while &; or & x; get their
                // ampersand escaped.
                bool entity = semi != std::string::npos && semi - i <= 10 && semi > i + 1;
                for (std::size_t k = i + 1; entity && k < semi; ++k)
                    entity = std::isalnum(static_cast<unsigned char>(html[k])) || html[k] == '#';
                if (entity) {
                    out += html.substr(i, semi - i + 1);
                    i = semi + 1;
                    continue;
                }
            }
            out += VQTextUtils::escapeHTML(std::string(1, c));
            ++i;
            continue;
        }
        const std::size_t close = html.find('>', i);
        // A < with no > after it is not a tag: the rest of the input is escaped and the walk ends.
        if (close == std::string::npos) {
            out += VQTextUtils::escapeHTML(html.substr(i));
            break;
        }
        std::string inner = html.substr(i + 1, close - i - 1);
        bool closing = !inner.empty() && inner[0] == '/';
        std::string body = closing ? inner.substr(1) : inner;
        // A trailing slash is dropped, so a self-closing <br/> comes out as <br>.
        if (!body.empty() && body.back() == '/') body.pop_back();
        const std::size_t space = body.find_first_of(" \t\n");
        const std::string name = lowerCase(body.substr(0, space));
        const std::string attributes = space == std::string::npos ? "" : body.substr(space);
        bool kept = false;
        for (const char* t : plainTags) {
            if (name == t) {
                out += closing ? "</" + name + ">" : "<" + name + ">";
                kept = true;
                break;
            }
        }
        if (!kept && name == "a") {
            // A closing </a> is always kept, even when its opening tag was refused.
            if (closing) {
                out += "</a>";
                kept = true;
            } else {
                // The href is unescaped before the check and escaped again when written, so &amp;
                // in the server's text comes out as &amp;.
                const std::string href = unescapeAttribute(hrefOf(attributes));
                if (VQTextUtils::isWebLink(href)) {
                    out += "<a href=\"" + VQTextUtils::escapeHTML(href) + "\">";
                    kept = true;
                }
            }
        }
        // A refused tag is written as text with its brackets and attributes escaped, so it shows
        // but is not interpreted.
        if (!kept) out += VQTextUtils::escapeHTML(html.substr(i, close - i + 1));
        i = close + 1;
    }
    return out;
}
