#pragma once
// SHA-1 text digests as the promotion library computes them for signatures and tokens.
#include <string>
#include <string_view>

namespace promo {

// SHA-1 of the bytes, as 40 lower-case hex digits.
std::string sha1Hex(std::string_view bytes);

// Compares two texts in time that does not depend on where they differ.
bool equalsConstantTime(std::string_view a, std::string_view b);

}  // namespace promo
