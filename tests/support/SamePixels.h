#pragma once
// Whether two images hold the same pixels: size and every byte of every row (row padding aside).

#include <cstddef>
#include <cstring>

#include "platform/Image.h"

namespace testsupport {

inline bool samePixels(const plat::Image& a, const plat::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        if (std::memcmp(a.data() + std::size_t(y) * a.stride(),
                        b.data() + std::size_t(y) * b.stride(),
                        std::size_t(a.pixelWidth()) * 4) != 0)
            return false;
    return true;
}

}  // namespace testsupport
