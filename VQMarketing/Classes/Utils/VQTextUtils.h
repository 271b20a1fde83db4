#pragma once
// Safe handling of the texts the promotion server sends: links with one placeholder are filled by
// plain substitution (never used as a format), text put into HTML is escaped, and only web links
// are followed.
#include <string>

class VQTextUtils {
  public:
    // The first "%@" of `pattern` replaced by `value`; nothing else in the pattern is interpreted
    // (other "%" sequences stay as they are). A pattern without "%@" comes back unchanged.
    static std::string substitutePlaceholder(const std::string& pattern, const std::string& value);
    static bool hasPlaceholder(const std::string& pattern);
    // &, <, >, " and ' as character references.
    static std::string escapeHTML(const std::string& text);
    // An absolute http or https URL with a host, no blanks or control characters and at most
    // 4 096 characters.
    static bool isWebLink(const std::string& url);
    // Rich text from the server made safe for a mail or page: only p, br, b, i, u, em, strong
    // and web links (a href="http(s)://...") stay as tags; everything else is shown as text.
    static std::string sanitizedHTML(const std::string& html);
};
