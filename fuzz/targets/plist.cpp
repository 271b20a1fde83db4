// Property lists as the app reads them (user defaults, stored settings): XML or binary bytes.
// Whatever parses must write back in both formats and read again, or saving it would lose it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto value = plat::parsePropertyList(bytes);
    if (!value) return 0;
    for (auto format : {plat::PlistFormat::Binary, plat::PlistFormat::Xml}) {
        const std::string written = plat::serializePropertyList(*value, format);
        if (written.empty() || !plat::parsePropertyList(written)) std::abort();
    }
    return 0;
}
