/*
 * Parses client and proxy address text into a 16-byte form and decides which address a request
 * came from. IPv4 is stored IPv4-mapped (ten zero bytes, 0xff 0xff, then the four address bytes),
 * so a single prefix comparison serves both families and "::ffff:" forms match their dotted twins.
 * TrustedProxies collects ranges through add. clientAddress then believes X-Forwarded-For or
 * X-Real-IP only when the connecting peer falls in one of those ranges.
 */
#include "ClientAddress.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace promo {

namespace {

using Bytes = std::array<std::uint8_t, 16>;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The whole text must be decimal digits with a value up to 65535; an empty string is refused.
bool isPort(std::string_view s) {
    unsigned port = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && port <= 65535;
}

std::optional<Bytes> parseBare(std::string_view s, bool v6Only) {
    // The length limit leaves room for the terminator inet_pton needs.
    if (s.empty() || s.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    char text[INET6_ADDRSTRLEN];
    std::memcpy(text, s.data(), s.size());
    text[s.size()] = '\0';
    Bytes out{};
    in_addr v4{};
    // v6Only is set for bracketed text, so "[" around a dotted IPv4 address is refused.
    if (!v6Only && inet_pton(AF_INET, text, &v4) == 1) {
        out[10] = out[11] = 0xff;
        std::memcpy(out.data() + 12, &v4, 4);
        return out;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text, &v6) == 1) {
        std::memcpy(out.data(), &v6, 16);
        return out;
    }
    return std::nullopt;
}

bool isMappedV4(const Bytes& a) {
    for (int i = 0; i < 10; ++i)
        if (a[static_cast<std::size_t>(i)] != 0) return false;
    return a[10] == 0xff && a[11] == 0xff;
}

// The comma-separated entries of the header lines, in order.
std::vector<std::string_view> entries(const std::vector<std::string>& lines) {
    // Empty items (from ",," or a trailing comma) are kept as empty views, which parseAddress then
    // refuses. The views point into lines, which must outlive the result.
    std::vector<std::string_view> out;
    for (const std::string& line : lines) {
        std::string_view rest = line;
        for (;;) {
            auto comma = rest.find(',');
            out.push_back(trim(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return out;
}

}  // namespace

bool AddressRange::contains(const Bytes& a) const {
    // For example, an IPv4 /20 is stored as 116 bits: 14 bytes must be equal, then the top 4 bits
    // of byte 14 (mask 0xf0).
    const int whole = prefixBits / 8, rest = prefixBits % 8;
    if (std::memcmp(a.data(), address.data(), static_cast<std::size_t>(whole)) != 0) return false;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    const auto i = static_cast<std::size_t>(whole);
    return (a[i] & mask) == (address[i] & mask);
}

std::optional<Bytes> parseAddress(std::string_view text) {
    std::string_view s = trim(text);
    // Accepts "[v6]" or "[v6]:port"; any other text after the bracket is refused.
    if (s.starts_with('[')) {  // [v6] or [v6]:port
        auto close = s.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view after = s.substr(close + 1);
        if (!after.empty() && !(after.front() == ':' && isPort(after.substr(1))))
            return std::nullopt;
        return parseBare(s.substr(1, close - 1), true);
    }
    if (auto a = parseBare(s, false)) return a;
    // v4:port (a bare IPv6 address has more than one colon and was taken above)
    auto colon = s.find(':');
    // Only a single colon with a valid port after it is accepted here, and the part before the
    // colon must be IPv4.
    if (colon != std::string_view::npos && s.find(':', colon + 1) == std::string_view::npos &&
        isPort(s.substr(colon + 1))) {
        auto a = parseBare(s.substr(0, colon), false);
        if (a && isMappedV4(*a)) return a;
    }
    return std::nullopt;
}

std::string addressText(const Bytes& a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (isMappedV4(a))
        inet_ntop(AF_INET, a.data() + 12, text, sizeof text);
    else
        inet_ntop(AF_INET6, a.data(), text, sizeof text);
    return text;
}

// Takes "address" or "address/bits"; brackets and ports are not accepted. IPv4 bits 1..32 are
// offset by 96 to cover the mapped prefix. On bad text, nothing is added and false is returned.
bool TrustedProxies::add(const std::string& text) {
    std::string_view s = trim(text);
    auto slash = s.find('/');
    auto address = parseBare(s.substr(0, slash), false);
    if (!address) return false;
    AddressRange range;
    range.address = *address;
    const bool v4 = isMappedV4(*address);
    if (slash != std::string_view::npos) {
        std::string_view bits = s.substr(slash + 1);
        int n = -1;
        auto [p, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
        if (bits.empty() || ec != std::errc() || p != bits.data() + bits.size() || n < 1 ||
            n > (v4 ? 32 : 128))
            return false;
        range.prefixBits = v4 ? 96 + n : n;
    }
    ranges_.push_back(range);
    return true;
}

bool TrustedProxies::trusted(const Bytes& address) const {
    for (auto& r : ranges_)
        if (r.contains(address)) return true;
    return false;
}

bool TrustedProxies::trusted(const std::string& address) const {
    // With no ranges configured, nothing is trusted and the text is not even parsed.
    if (ranges_.empty()) return false;
    auto a = parseAddress(address);
    return a && trusted(*a);
}

std::string TrustedProxies::clientAddress(const std::string& peer,
                                          const std::vector<std::string>& forwardedFor,
                                          const std::vector<std::string>& realIp) const {
    if (!trusted(peer)) return peer;
    if (!forwardedFor.empty()) {
        auto list = entries(forwardedFor);
        std::optional<Bytes> last;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            auto a = parseAddress(*it);
            if (!a) return peer;
            if (!trusted(*a)) return addressText(*a);
            last = a;
        }
        return last ? addressText(*last) : peer;
    }
    // X-Real-IP is read only when there is no X-Forwarded-For and exactly one such header line. An
    // unparsable value falls back to the peer.
    if (realIp.size() == 1) {
        if (auto a = parseAddress(realIp.front())) return addressText(*a);
    }
    return peer;
}

}  // namespace promo
