// Keyed archives as the app reads them back (the stored sharing session): the property list,
// the archive's object table, and every value and nested object reached from the top.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/PropertyList.h"
#include "sharing/SharingSessionData.h"

namespace {

// Visits every key of an archived object: as a plain value, as an object and as a list of
// objects, a few levels down and a few hundred objects in all (references may loop, and each
// visit may read a whole looping value: the reader's own bounds hold for each read, and the
// walk must not multiply them).
void walk(const plat::KeyedUnarchiver& coder, int depth, int& visits) {
    (void)coder.className();
    if (depth > 4 || ++visits > 200) return;
    for (const char* key : {"root", "$0", "NS.objects", SharingSessionData::kVideoPathKey,
                            SharingSessionData::kSharingModeKey, SharingSessionData::kYtTitleKey}) {
        (void)coder.containsKey(key);
        if (depth == 0) (void)coder.decodeValue(key);
        (void)coder.decodeInt(key);
        (void)coder.decodeString(key);
        if (auto child = coder.decodeObject(key)) walk(*child, depth + 1, visits);
        for (const auto& item : coder.decodeObjects(key)) walk(item, depth + 1, visits);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value =
        plat::parsePropertyList(std::string(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    const auto archive = plat::KeyedUnarchiver::fromValue(*value);
    if (!archive) return 0;
    int visits = 0;
    walk(*archive, 0, visits);
    if (auto root = archive->decodeObject("root")) {
        SharingSessionData session = SharingSessionData::initWithCoder(*root);
        // What was read can be stored again.
        plat::KeyedArchiver out;
        out.encodeObject("root", &session);
        (void)plat::serializePropertyList(out.finish());
    }
    return 0;
}
