#pragma once
// Message digests.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// SHA-1 (FIPS 180-1) of the bytes, as 40 lower-case hex digits.
std::string sha1Hex(std::string_view bytes);
// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);
// SHA-256 of the bytes, the 32 raw bytes.
std::string sha256(std::string_view bytes);

// Base64 with the URL-safe alphabet ("-" and "_") and no padding.
std::string base64UrlEncode(std::string_view bytes);
// Either alphabet, padding optional; nullopt when the text is not base64.
std::optional<std::string> base64UrlDecode(std::string_view text);

// Bytes from the operating system's cryptographic random source (sign-in verifiers, states).
std::string secureRandomBytes(std::size_t count);

}  // namespace plat
