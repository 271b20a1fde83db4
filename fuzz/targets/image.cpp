// Pictures as the app decodes them: PNG and JPEG bytes, such as the frames it keeps in its caches
// folder between runs.
#include "platform/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (double scale : {1.0, 2.0}) {
        const plat::ImagePtr image = plat::Image::decodeData(bytes, scale);
        if (image && (image->size().width <= 0 || image->size().height <= 0)) std::abort();
    }
    return 0;
}
