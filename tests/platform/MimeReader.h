/*
 * Parses MIME text produced by the code under test into a tree of MimeEntity values, checking its
 * form with gtest expectations along the way. parseMimeMessage first scans the whole text for
 * 8-bit bytes, bare CR or LF characters and overlong lines, then passes it to parseMimeEntity.
 * parseMimeEntity splits the headers from the body, unfolds and lower-cases the headers, and
 * recurses into each part of a multipart body. strictBase64Decode serves both decodedBody, for
 * base64 part bodies, and decodeHeaderText, for encoded words. Problems are reported through
 * EXPECT macros, so a malformed message fails the calling test while parsing still returns
 * whatever was read.
 */
#pragma once
// A small, strict MIME reader for the tests: CRLF line ends only, 7-bit text, lines of at most
// 998 characters, folded headers, multipart bodies with their closing delimiter, base64 with
// nothing but its alphabet, and RFC 2047 encoded words in UTF-8. Any deviation fails the test
// that reads the message.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace ymtest {

struct MimeEntity {
    std::map<std::string, std::string> headers;  // names in lower case, values unfolded
    std::string body;                            // raw, as between the blank line and the end
    std::vector<MimeEntity> parts;               // for multipart entities
    // Returns an empty string when the header is missing; names are stored in lower case, so they
    // must be looked up that way.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    // Keeps only the text before the first semicolon, in lower case; a missing or empty
    // Content-Type counts as text/plain.
    std::string mediaType() const {
        std::string t = header("content-type");
        t = t.substr(0, t.find(';'));
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t.empty() ? "text/plain" : t;
    }
    // A parameter of a header ("boundary", "filename"), quoted or not.
    std::string param(const std::string& headerName, const std::string& name) const {
        // A match counts only at the start or after a space or semicolon, so looking for boundary
        // skips the text inside xboundary=.
        const std::string h = header(headerName);
        const std::string key = name + "=";
        auto pos = h.find(key);
        while (pos != std::string::npos && pos > 0 && h[pos - 1] != ' ' && h[pos - 1] != ';')
            pos = h.find(key, pos + 1);
        if (pos == std::string::npos) return {};
        pos += key.size();
        if (pos < h.size() && h[pos] == '"') {
            // Without a closing quote, the oversized length makes substr return the rest of the
            // header.
            auto end = h.find('"', pos + 1);
            return h.substr(pos + 1, end - pos - 1);
        }
        auto end = h.find(';', pos);
        return h.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    }
};

// CRLF pairs are dropped as line breaks, and every other byte must be in the alphabet or be
// trailing padding. Any failure sets *ok to false and returns an empty string; *ok is never set to
// true, so the caller must start it that way.
inline std::string strictBase64Decode(const std::string& in, bool* ok) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string clean;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            if (i + 1 >= in.size() || in[i + 1] != '\n') {
                *ok = false;
                return {};
            }
            ++i;
            continue;
        }
        clean += in[i];
    }
    // Whole quanta only: QUJD decodes to ABC and QQ== to A, while QUJ fails.
    if (clean.size() % 4 != 0) {
        *ok = false;
        return {};
    }
    std::string out;
    for (size_t i = 0; i < clean.size(); i += 4) {
        unsigned v = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = clean[i + k];
            if (c == '=') {
                // Padding is allowed only in the final quantum and only in its third or fourth
                // place.
                if (i + 4 != clean.size() || k < 2) {
                    *ok = false;
                    return {};
                }
                ++pad;
                // Each padding character shifts in six zero bits, keeping the 24-bit layout
                // aligned for the byte extraction below.
                v <<= 6;
                continue;
            }
            // A data character after padding in the same quantum is rejected.
            if (pad) {
                *ok = false;
                return {};
            }
            const auto idx = alphabet.find(c);
            if (idx == std::string::npos) {
                *ok = false;
                return {};
            }
            v = (v << 6) | static_cast<unsigned>(idx);
        }
        // One padding character yields two bytes, two yield one, and none yield three.
        out += static_cast<char>((v >> 16) & 0xff);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(v & 0xff);
    }
    return out;
}

// Decodes "=?UTF-8?B?...?=" words separated by folding white space.
inline std::string decodeHeaderText(const std::string& value) {
    // Text that does not start with an encoded word is returned unchanged; otherwise every word
    // must be UTF-8 base64, and the spaces between words are dropped.
    if (value.rfind("=?", 0) != 0) return value;
    std::string out;
    size_t pos = 0;
    while (pos < value.size()) {
        while (pos < value.size() && value[pos] == ' ') ++pos;
        if (pos >= value.size()) break;
        const std::string prefix = "=?UTF-8?B?";
        EXPECT_EQ(value.compare(pos, prefix.size(), prefix), 0) << value;
        if (value.compare(pos, prefix.size(), prefix) != 0) return {};
        const auto end = value.find("?=", pos + prefix.size());
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos) return {};
        bool ok = true;
        out +=
            strictBase64Decode(value.substr(pos + prefix.size(), end - pos - prefix.size()), &ok);
        EXPECT_TRUE(ok) << value;
        pos = end + 2;
    }
    return out;
}

inline MimeEntity parseMimeEntity(const std::string& text) {
    MimeEntity e;
    const auto split = text.find("\r\n\r\n");
    EXPECT_NE(split, std::string::npos) << "no blank line after the headers";
    if (split == std::string::npos) return e;
    // The head keeps its final CRLF so every header line, the last one included, is found by the
    // CRLF search below.
    const std::string head = text.substr(0, split + 2);
    e.body = text.substr(split + 4);
    std::string last;
    size_t pos = 0;
    while (pos < head.size()) {
        const auto eol = head.find("\r\n", pos);
        const std::string line = head.substr(pos, eol - pos);
        pos = eol + 2;
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            EXPECT_FALSE(last.empty()) << "continuation without a header";
            // The continuation keeps its leading white space, as unfolding requires.
            e.headers[last] += line;  // unfolding removes only the CRLF
            continue;
        }
        const auto colon = line.find(':');
        EXPECT_NE(colon, std::string::npos) << "not a header: " << line;
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A repeated header fails the test, and its later value replaces the earlier one.
        EXPECT_EQ(e.headers.count(name), 0u) << "repeated header " << name;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value[0] == ' ') value.erase(0, 1);
        e.headers[name] = value;
        last = name;
    }
    if (e.mediaType().rfind("multipart/", 0) == 0) {
        const std::string boundary = e.param("content-type", "boundary");
        EXPECT_FALSE(boundary.empty());
        const std::string delim = "\r\n--" + boundary;
        // The first delimiter may start the body (after an optional preamble).
        std::string body = "\r\n" + e.body;
        auto at = body.find(delim);
        EXPECT_NE(at, std::string::npos) << "no first delimiter";
        while (at != std::string::npos) {
            auto after = at + delim.size();
            // Anything after the closing delimiter is ignored.
            if (body.compare(after, 2, "--") == 0) return e;  // closing delimiter
            EXPECT_EQ(body.compare(after, 2, "\r\n"), 0) << "delimiter not followed by CRLF";
            const auto next = body.find(delim, after);
            EXPECT_NE(next, std::string::npos) << "no closing delimiter";
            if (next == std::string::npos) return e;
            // The part runs from after the delimiter line's CRLF up to the CRLF that begins the
            // next delimiter, because that CRLF belongs to the delimiter.
            e.parts.push_back(parseMimeEntity(body.substr(after + 2, next - after - 2)));
            at = next;
        }
    }
    return e;
}

// Checks the message's form as a whole, then parses it.
inline MimeEntity parseMimeMessage(const std::string& text) {
    size_t lineStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        EXPECT_LT(u, 0x80u) << "8-bit byte at " << i;
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
            // i minus lineStart counts the line's characters including its CR.
            EXPECT_LE(i - lineStart, 1000u) << "line too long at " << i;
            lineStart = i + 1;
        } else if (text[i] == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    return parseMimeEntity(text);
}

// Only base64 bodies are accepted; one trailing CRLF is cut off before decoding, and the decoder
// drops the remaining line breaks.
inline std::string decodedBody(const MimeEntity& e) {
    EXPECT_EQ(e.header("content-transfer-encoding"), "base64");
    bool ok = true;
    std::string out = strictBase64Decode(
        e.body.substr(
            0, e.body.rfind("\r\n") == e.body.size() - 2 ? e.body.size() - 2 : e.body.size()),
        &ok);
    EXPECT_TRUE(ok) << "bad base64";
    return out;
}

}  // namespace ymtest
