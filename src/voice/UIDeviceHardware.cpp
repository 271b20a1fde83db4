/*
 * Maps the device's hardware model identifier to a small integer code. platform() takes the
 * identifier from the current device, reads it from the system if that is empty, and falls back to
 * "f"; platformString() passes the result through a fixed table of nine exact identifiers.
 */
#include "voice/UIDeviceHardware.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/Device.h"

namespace {

constexpr std::array<std::pair<std::string_view, int>, 9> kModels{{
    {"iPhone1,1", 1},
    {"iPhone1,2", 2},
    {"iPhone2,1", 3},
    {"iPhone3,1", 4},
    {"iPod1,1", 5},
    {"iPod2,1", 6},
    {"iPod3,1", 7},
    {"iPod4,1", 8},
    {"i386", 9},
}};

}  // namespace

std::string UIDeviceHardware::platform() {
    // The device's identifier (read from the system at start-up, or the one a test sets).
    std::string model = plat::Device::current().hardwareModel;
    // The second read is needed only when the current device record carries no identifier.
    if (model.empty()) model = plat::Device::readHardwareModel();
    // "f" matches none of the table's identifiers, so its model code is 0.
    if (model.empty()) return "f";
    return model;
}

int UIDeviceHardware::platformString() {
    return modelCode(platform());
}

int UIDeviceHardware::modelCode(const std::string& identifier) {
    // A linear scan with exact string equality: a prefix or a trailing space gives 0.
    for (const auto& [name, code] : kModels)
        if (identifier == name) return code;
    return 0;
}
