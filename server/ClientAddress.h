#pragma once
// Which address a request comes from. Behind a proxy every connection comes from the proxy, so
// the per-address limits would put all clients in one bucket; a proxy names the client in
// X-Forwarded-For (each proxy appends the address of its own peer) or X-Real-IP. Those headers
// are anyone's word: they are believed only when the connection comes from a proxy the operator
// named (`--trusted-proxy`), and then X-Forwarded-For is read from the right, skipping the
// trusted proxies, up to the first address not trusted: everything left of it was written by
// the client (or its own proxies) and may be made up.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace promo {

// An IPv4 or IPv6 address with a prefix length: one address, or a network in CIDR notation.
// IPv4 addresses are kept as IPv4-mapped IPv6 addresses, so 10.0.0.1 and ::ffff:10.0.0.1 match.
struct AddressRange {
    std::array<std::uint8_t, 16> address{};
    int prefixBits = 128;
    bool contains(const std::array<std::uint8_t, 16>& a) const;
};

// The numeric address in `text` ("192.0.2.1", "2001:db8::1", "[2001:db8::1]", also with a
// ":port" after an IPv4 or bracketed IPv6 address, surrounding spaces ignored), as 16 bytes; none
// when it is not one.
std::optional<std::array<std::uint8_t, 16>> parseAddress(std::string_view text);

// The canonical text of an address (IPv4-mapped ones as plain IPv4).
std::string addressText(const std::array<std::uint8_t, 16>& address);

class TrustedProxies {
  public:
    // Adds "ADDR" or "ADDR/BITS"; false when it is not one, or a prefix of 0 bits (that would
    // trust everyone's word).
    bool add(const std::string& text);
    bool empty() const { return ranges_.empty(); }
    bool trusted(const std::string& address) const;

    // The client behind `peer` (the connection's own address): the peer itself unless it is a
    // trusted proxy; then the right-most address of the X-Forwarded-For values (in the order of
    // their header lines) that is not trusted, or the left-most when all are; without
    // X-Forwarded-For, the one X-Real-IP. A list with a malformed entry where the walk reaches
    // it, or a malformed X-Real-IP, leaves the peer.
    std::string clientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                              const std::vector<std::string>& realIp) const;

  private:
    bool trusted(const std::array<std::uint8_t, 16>& address) const;
    std::vector<AddressRange> ranges_;
};

}  // namespace promo
