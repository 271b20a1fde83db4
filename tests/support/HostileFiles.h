#pragma once
// Files a hostile or unlucky user might leave for the app: small property lists that expand
// to enormous trees.
#include <cstdint>
#include <string>

namespace hostile {

// A binary property list of `levels` arrays, each holding `fanOut` references to the next one,
// the last holding a string of `leafBytes` bytes: a few hundred bytes that expand to
// fanOut^levels objects when every reference is followed.
inline std::string binaryPlistBomb(int levels = 40, int fanOut = 2, int leafBytes = 8) {
    std::string out = "bplist00";
    std::string offsets;
    auto offset = [&] {
        const auto at = static_cast<std::uint16_t>(out.size());
        offsets.push_back(static_cast<char>(at >> 8));
        offsets.push_back(static_cast<char>(at & 0xFF));
    };
    for (int i = 0; i < levels; ++i) {
        offset();
        out.push_back(static_cast<char>(0xAF));  // array, count follows
        out.push_back(static_cast<char>(0x10));  // one-byte integer
        out.push_back(static_cast<char>(fanOut));
        for (int k = 0; k < fanOut; ++k) {
            out.push_back(static_cast<char>((i + 1) >> 8));
            out.push_back(static_cast<char>((i + 1) & 0xFF));
        }
    }
    offset();
    out.push_back(static_cast<char>(0x5F));  // ASCII string, length follows
    out.push_back(static_cast<char>(0x12));  // four-byte integer
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((leafBytes >> shift) & 0xFF));
    out.append(static_cast<std::size_t>(leafBytes), 'x');
    const std::uint64_t tableOffset = out.size();
    out += offsets;
    std::string trailer(32, '\0');
    trailer[6] = 2;  // offset size
    trailer[7] = 2;  // reference size
    const std::uint64_t fields[3] = {static_cast<std::uint64_t>(levels + 1), 0, tableOffset};
    for (int f = 0; f < 3; ++f)
        for (int b = 0; b < 8; ++b)
            trailer[8 + f * 8 + b] = static_cast<char>((fields[f] >> (56 - 8 * b)) & 0xFF);
    return out + trailer;
}

}  // namespace hostile
