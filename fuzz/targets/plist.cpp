// Property lists as the app reads them (user defaults, stored settings): XML or binary bytes.
// Whatever parses must write back in both formats and read again, or saving it would lose it;
// and what a binary save reads back as must be what was saved (dates to the microsecond).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/PropertyList.h"

namespace {

bool same(const plat::Value& a, const plat::Value& b) {
    if (a.isDate() && b.isDate())
        return std::fabs(a.asDate().secondsSinceReference - b.asDate().secondsSinceReference) <=
               2e-6;
    if (a.isReal() && b.isReal())
        return a.asReal() == b.asReal() || (std::isnan(a.asReal()) && std::isnan(b.asReal()));
    if (a.isArray() && b.isArray()) {
        const auto &x = a.asArray(), &y = b.asArray();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i])) return false;
        return true;
    }
    if (a.isDict() && b.isDict()) {
        const auto &x = a.asDict(), &y = b.asDict();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second)) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto value = plat::parsePropertyList(bytes);
    if (!value) return 0;
    for (auto format : {plat::PlistFormat::Binary, plat::PlistFormat::Xml}) {
        const std::string written = plat::serializePropertyList(*value, format);
        if (written.empty() || !plat::parsePropertyList(written)) std::abort();
    }
    const auto again =
        plat::parsePropertyList(plat::serializePropertyList(*value, plat::PlistFormat::Binary));
    if (!again || !same(*value, *again)) std::abort();
    return 0;
}
