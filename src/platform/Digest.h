#pragma once
// Message digests.
#include <string>
#include <string_view>

namespace plat {

// SHA-1 (FIPS 180-1) of the bytes, as 40 lower-case hex digits.
std::string sha1Hex(std::string_view bytes);
// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace plat
