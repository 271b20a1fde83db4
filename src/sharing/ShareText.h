#pragma once
// Texts the share flow builds from outside input (the promotion server's settings, links of
// uploaded videos, the user's words): mail bodies in HTML and links made from link templates.
// Nothing from outside is ever used as a format or inserted into HTML unescaped.
#include <string>

namespace share {

// &, <, >, " and ' as entities.
std::string htmlEscape(const std::string& text);
// An http or https URL with a host and no blanks or control characters.
bool isWebLink(const std::string& url);
// "<p><a href="LINK">LINK</a></p>" with the link escaped; empty for anything but a web link.
std::string linkParagraph(const std::string& link);
// The promotion server's rich text made safe for a mail: the tags p, br, b, i, u, em, strong
// (without attributes) and a with an http(s) href stay; everything else is shown as text.
std::string sanitizedPromoHTML(const std::string& html);
// A link template with one placeholder ("%@"): the first placeholder becomes the value,
// percent-encoded; everything else (other '%' signs included) is kept as it stands. A template
// without a placeholder is answered unchanged.
std::string fillLinkTemplate(const std::string& linkTemplate, const std::string& value);

}  // namespace share
