/*
 * Thin wrappers over the text utilities, plus two builders that assemble HTML paragraphs and links
 * from them.
 */
#include "sharing/ShareText.h"

#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Utils/VQTextUtils.h"

namespace share {

std::string htmlEscape(const std::string& text) {
    return VQTextUtils::escapeHTML(text);
}

bool isWebLink(const std::string& url) {
    return VQTextUtils::isWebLink(url);
}

std::string linkParagraph(const std::string& link) {
    if (!isWebLink(link)) return {};
    // The link is escaped once and used as both the href and the visible text.
    const std::string e = htmlEscape(link);
    return "<p><a href=\"" + e + "\">" + e + "</a></p>";
}

std::string sanitizedPromoHTML(const std::string& html) {
    return VQTextUtils::sanitizedHTML(html);
}

std::string fillLinkTemplate(const std::string& linkTemplate, const std::string& value) {
    // Only the first "%@" is replaced; the two characters at that position are skipped, so a
    // second "%@" stays literal.
    const std::size_t at = linkTemplate.find("%@");
    if (at == std::string::npos) return linkTemplate;
    return linkTemplate.substr(0, at) + VQURLUtils::URL_UTF8EncodedString(value) +
           linkTemplate.substr(at + 2);
}

}  // namespace share
