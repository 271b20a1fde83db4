/*
 * Builds a complete multipart MIME mail message as one string, and derives a plain-text form of
 * HTML for its alternative part. buildMimeMessage drives everything. It writes the headers,
 * turning non-ASCII subjects into encoded words via encodeHeaderText. Then comes a multipart/mixed
 * body: its first part is either plain text or a multipart/alternative of htmlToText output plus
 * the HTML, followed by an optional base64 attachment whose name and type are first reduced by
 * safeFileName and safeMimeType. htmlToText scans tags and text in one pass, using attribute and
 * decodeEntities for link targets and character references. base64Encode serves both bodies (with
 * line breaks) and encoded words (without).
 */
#include "platform/backend/MimeMessage.h"

#include <cctype>
#include <cstdint>
#include <ctime>
#include <random>

namespace plat::backend {

namespace {

const char* kCrlf = "\r\n";

// Each random byte gives two lowercase hex digits, high nibble first, so 16 bytes make 32
// characters.
std::string randomHex(size_t bytes) {
    static const char* digits = "0123456789abcdef";
    std::random_device rd;
    std::string s;
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned v = rd() & 0xff;
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

// Plain means printable ASCII only, at most 900 bytes, and no "=?" sequence; anything else goes
// through encoding.
bool isPlainHeaderText(const std::string& s) {
    if (s.size() > 900) return false;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e) return false;
    }
    // "=?" would be read as the start of an encoded word.
    return s.find("=?") == std::string::npos;
}

// An unstructured header value: as it is when it is plain ASCII, else RFC 2047 encoded words of
// at most 45 bytes each (never splitting a UTF-8 sequence), folded one per line.
std::string encodeHeaderText(const std::string& s) {
    if (isPlainHeaderText(s)) return s;
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t end = std::min(s.size(), i + 45);
        // Backs the cut off past UTF-8 continuation bytes (10xxxxxx) so a character is never
        // split; end > i + 1 keeps at least one byte per word, so the loop always moves on. 45
        // bytes encode to 60 base64 characters, 72 with the =?UTF-8?B? and ?= wrapper.
        while (end < s.size() && end > i + 1 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
        // Words after the first start a folded continuation line (CRLF then a space).
        if (!out.empty()) out += std::string(kCrlf) + " ";
        // Line length 0 keeps each encoded word on one unbroken line.
        out += "=?UTF-8?B?" + base64Encode(s.substr(i, end - i), 0) + "?=";
        i = end;
    }
    return out;
}

// A file name fit for a quoted parameter: no quotes, backslashes, slashes or control characters.
std::string safeFileName(const std::string& name) {
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes 0x80 and above are kept, so UTF-8 names survive; if everything is dropped the name
        // becomes "attachment".
        if (u < 0x20 || u == 0x7f || c == '"' || c == '\\' || c == '/') continue;
        out += c;
    }
    return out.empty() ? "attachment" : out;
}

std::string safeMimeType(const std::string& type) {
    // type/subtype made of token characters only.
    const auto slash = type.find('/');
    // Needs a non-empty type and subtype around a slash, and only letters, digits and / - + .
    // anywhere; any other shape falls back to application/octet-stream.
    if (slash == std::string::npos || slash == 0 || slash + 1 == type.size())
        return "application/octet-stream";
    for (char c : type) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '/' || c == '-' || c == '+' || c == '.'))
            return "application/octet-stream";
    }
    return type;
}

// Text is always sent as base64 in UTF-8, so any character or line length survives transport.
std::string textPart(const std::string& subtype, const std::string& text) {
    return "Content-Type: text/" + subtype + "; charset=UTF-8" + kCrlf +
           "Content-Transfer-Encoding: base64" + kCrlf + kCrlf + base64Encode(text) + kCrlf;
}

// Formats in UTC with fixed English day and month names, independent of locale; time 0 gives "Thu,
// 01 Jan 1970 00:00:00 +0000". Fractional seconds are truncated by the cast.
std::string rfc5322Date(double unixTime) {
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    // NUL, surrogate halves and values past U+10FFFF become U+FFFD, the replacement character.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    // Emits the shortest UTF-8 form: 0xE9 is below 0x800 and becomes the two bytes C3 A9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Handles the five XML entities, &nbsp; (as a plain space) and decimal or hex numeric references.
// An unknown or malformed reference leaves its '&' in place, and scanning resumes at the next
// character.
std::string decodeEntities(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const auto semi = s.find(';', i);
        // A ';' more than 10 characters away is not taken as the end of a reference.
        if (semi == std::string::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        const std::string name = s.substr(i + 1, semi - i - 1);
        std::string rep;
        if (name == "amp")
            rep = "&";
        else if (name == "lt")
            rep = "<";
        else if (name == "gt")
            rep = ">";
        else if (name == "quot")
            rep = "\"";
        else if (name == "apos")
            rep = "'";
        else if (name == "nbsp")
            rep = " ";
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits = name.substr(hex ? 2 : 1);
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // Digits must be present and fill the whole name, so "&#12a;" stays literal.
            if (!digits.empty() && end && *end == '\0')
                appendUtf8(rep, static_cast<std::uint32_t>(cp));
        }
        if (rep.empty()) {
            out += s[i];
            continue;
        }
        out += rep;
        // Jumps to the ';'; the loop's ++i then moves past it.
        i = semi;
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value of attribute `name` inside one tag's text (`a href="x" ...`).
std::string attribute(const std::string& tag, const std::string& name) {
    // Searches a lowercased copy but cuts the value from the original, which has the same offsets,
    // so names match in any case while values keep theirs.
    const std::string l = lower(tag);
    size_t pos = 0;
    while ((pos = l.find(name, pos)) != std::string::npos) {
        // The name must follow white space, so "data-href" does not match href, and the tag's own
        // name at position 0 never matches.
        const bool startsWord = pos > 0 && std::isspace(static_cast<unsigned char>(l[pos - 1]));
        size_t p = pos + name.size();
        while (p < l.size() && std::isspace(static_cast<unsigned char>(l[p]))) ++p;
        if (!startsWord || p >= l.size() || l[p] != '=') {
            pos += name.size();
            continue;
        }
        ++p;
        while (p < l.size() && std::isspace(static_cast<unsigned char>(l[p]))) ++p;
        if (p < l.size() && (l[p] == '"' || l[p] == '\'')) {
            const auto close = l.find(l[p], p + 1);
            // An unclosed quote yields an empty value.
            if (close == std::string::npos) return {};
            return decodeEntities(tag.substr(p + 1, close - p - 1));
        }
        // Unquoted values run to the next white space or the end of the tag.
        size_t e = p;
        while (e < l.size() && !std::isspace(static_cast<unsigned char>(l[e]))) ++e;
        return decodeEntities(tag.substr(p, e - p));
    }
    return {};
}

}  // namespace

std::string base64Encode(const std::string& bytes, size_t lineLength) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rough reservation: four characters per three bytes plus room for line breaks.
    out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
    size_t column = 0;
    auto put = [&](char c) {
        // Breaks only before a character that would pass lineLength, so the output never ends in a
        // break; lineLength 0 means no breaks at all.
        if (lineLength && column == lineLength) {
            out += kCrlf;
            column = 0;
        }
        out += c;
        ++column;
    };
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        put(table[v >> 18]);
        put(table[(v >> 12) & 63]);
        put(table[(v >> 6) & 63]);
        put(table[v & 63]);
    }
    // One leftover byte gives two characters and "==", two give three and "=": "M" becomes "TQ==",
    // "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        put(table[v >> 18]);
        put(table[(v >> 12) & 63]);
        put(i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

std::string htmlToText(const std::string& html) {
    std::string out;
    std::string pendingLink;  // the address of the open <a>, shown after its text
    std::string linkText;
    bool inLink = false;
    bool skipping = false;  // inside <script> or <style>
    std::string skipEnd;
    auto emit = [&](const std::string& text) {
        if (inLink)
            linkText += text;
        else
            out += text;
    };
    // Drops trailing spaces, then tops up the trailing line breaks to `count` without adding more;
    // on empty output nothing is added, so the text never begins with blank lines.
    auto newline = [&](int count) {
        // Trailing spaces go; at most `count` line breaks in a row.
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (out.empty()) return;
        int have = 0;
        for (auto it = out.rbegin(); it != out.rend() && *it == '\n'; ++it) ++have;
        for (; have < count; ++have) out += '\n';
    };
    size_t i = 0;
    while (i < html.size()) {
        // Only '<' followed by a letter, '/' or '!' opens a tag, so "a < b" stays text. Comments
        // and doctypes end at their first '>' and have an empty name, so they are dropped.
        const bool tagStart =
            html[i] == '<' && i + 1 < html.size() &&
            (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' ||
             html[i + 1] == '!');
        if (tagStart) {
            const auto close = html.find('>', i);
            // A tag without a closing '>' ends the conversion; the rest of the input is dropped.
            if (close == std::string::npos) break;
            const std::string tag = html.substr(i + 1, close - i - 1);
            i = close + 1;
            std::string name;
            size_t p = 0;
            const bool closing = !tag.empty() && tag[0] == '/';
            if (closing) p = 1;
            while (p < tag.size() && std::isalnum(static_cast<unsigned char>(tag[p])))
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[p++])));
            // Inside script or style only the matching closing tag counts; every other tag is
            // discarded.
            if (skipping) {
                if (closing && name == skipEnd) skipping = false;
                continue;
            }
            if (!closing && (name == "script" || name == "style")) {
                skipping = true;
                skipEnd = name;
            } else if (name == "br") {
                if (inLink)
                    linkText += ' ';
                else
                    newline(1);
            } else if (name == "p" || name == "div" || name == "h1" || name == "h2" ||
                       name == "h3" || name == "ul" || name == "ol" || name == "table") {
                newline(2);
            } else if (name == "li" || name == "tr") {
                newline(1);
            } else if (name == "a" && !closing) {
                inLink = true;
                linkText.clear();
                pendingLink = attribute(tag, "href");
            } else if (name == "a" && closing && inLink) {
                inLink = false;
                std::string text = linkText;
                while (!text.empty() && text.back() == ' ') text.pop_back();
                while (!text.empty() && text.front() == ' ') text.erase(0, 1);
                if (text.empty() || text == pendingLink)
                    out += pendingLink;
                else if (pendingLink.empty())
                    out += text;
                else
                    out += text + " (" + pendingLink + ")";
            }
            continue;
        }
        if (skipping) {
            ++i;
            continue;
        }
        // Text: runs of white space become one space.
        auto next = html.find('<', i + 1);
        std::string text = html.substr(i, next == std::string::npos ? std::string::npos : next - i);
        i = next == std::string::npos ? html.size() : next;
        std::string collapsed;
        for (char c : text) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                const std::string& sofar = inLink ? linkText : out;
                // The last character seen, in this run or already emitted, decides whether a space
                // is needed; empty output counts as a new line, so leading white space is dropped.
                const char last =
                    collapsed.empty() ? (sofar.empty() ? '\n' : sofar.back()) : collapsed.back();
                if (last != ' ' && last != '\n') collapsed += ' ';
            } else {
                collapsed += c;
            }
        }
        // Entities are decoded after collapsing, so the spaces they produce are not merged.
        emit(decodeEntities(collapsed));
    }
    // A link left open at the end keeps its text but not its address; trailing spaces and new
    // lines are then trimmed.
    if (inLink) out += linkText;
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
}

std::string buildMimeMessage(const MailMessage& message, const std::string& attachmentBytes,
                             double unixTime) {
    std::string m;
    auto header = [&](const std::string& name, const std::string& value) {
        m += name + ": " + value + kCrlf;
    };
    std::string to;
    for (const auto& a : message.to) {
        // Invalid addresses are skipped; with none left, the To header is left out.
        if (!MailComposer::isValidAddress(a)) continue;
        if (!to.empty()) to += ", ";
        to += a;
    }
    if (!to.empty()) header("To", to);
    header("Subject", encodeHeaderText(message.subject));
    header("Date", rfc5322Date(unixTime));
    // .invalid is a reserved top-level domain, so the ID names no real host.
    header("Message-ID", "<" + randomHex(16) + "@yulemimic.invalid>");
    header("X-Unsent", "1");
    header("MIME-Version", "1.0");

    // Boundaries contain "=_", which cannot occur inside base64 text, plus random hex, so no
    // part's content can match a boundary line.
    const std::string mixed = "=_yulemimic_mixed_" + randomHex(12);
    header("Content-Type", "multipart/mixed; boundary=\"" + mixed + "\"");
    m += kCrlf;
    // The preamble is shown only by readers that do not understand MIME.
    m += std::string("This is a message in MIME format.") + kCrlf;

    m += kCrlf + std::string("--") + mixed + kCrlf;
    if (message.bodyIsHTML) {
        const std::string alt = "=_yulemimic_alt_" + randomHex(12);
        m += "Content-Type: multipart/alternative; boundary=\"" + alt + "\"" + kCrlf + kCrlf;
        // Plain comes first and HTML last, since readers of multipart/alternative prefer the last
        // form they can show.
        m += "--" + alt + kCrlf + textPart("plain", htmlToText(message.body));
        m += kCrlf + std::string("--") + alt + kCrlf + textPart("html", message.body);
        m += kCrlf + std::string("--") + alt + "--" + kCrlf;
    } else {
        m += textPart("plain", message.body);
    }
    if (message.attachment) {
        const std::string name = safeFileName(message.attachment->fileName);
        m += kCrlf + std::string("--") + mixed + kCrlf;
        m += "Content-Type: " + safeMimeType(message.attachment->mimeType) + "; name=\"" + name +
             "\"" + kCrlf;
        m += "Content-Disposition: attachment; filename=\"" + name + "\"" + kCrlf;
        m += std::string("Content-Transfer-Encoding: base64") + kCrlf + kCrlf;
        // Attachment bytes are base64 encoded with 76-column lines.
        m += base64Encode(attachmentBytes) + kCrlf;
    }
    // The closing delimiter ends the multipart/mixed body.
    m += kCrlf + std::string("--") + mixed + "--" + kCrlf;
    return m;
}

}  // namespace plat::backend
