/*
 * Wraps platform services for the promotion library: paths, screen-scale checks, the application's
 * information dictionary, cache file names derived from URLs, file dates and folder totals, JSON
 * dictionary readers, the preferred language and the hardware model. The information dictionary is
 * a single function-local static, built from defaultInfoDictionary on first use and replaced as a
 * whole by setInfoDictionary. appURLScheme, appBundleID and appVersion all read from it.
 */
#include "Classes/Dependencies/VQUtils.h"

#include <filesystem>

#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Digest.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace {

plat::Dict& infoSlot() {
    static plat::Dict info = VQUtils::defaultInfoDictionary();
    return info;
}

constexpr std::size_t kMaxCacheNameLength = 100;

// Rejects empty names, names over 100 bytes, any name containing "..", slashes, backslashes, NUL
// and other control characters, so a name that passes holds no separator and no parent-directory
// step.
bool isSafeFileName(const std::string& name) {
    if (name.empty() || name.size() > kMaxCacheNameLength) return false;
    if (name == "." || name == ".." || name.find("..") != std::string::npos) return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c == 0 || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

std::string VQUtils::documentsPath(const std::string& name) {
    return plat::Paths::documentsPath(name);
}

std::string VQUtils::cachesPath(const std::string& name) {
    return plat::Paths::cachesPath(name);
}

bool VQUtils::isRetinaDisplay() {
    // Scale is compared for exact equality, so a scale of 3.0 does not count as retina.
    return plat::Device::screenScale() == 2.0;
}

bool VQUtils::isRetinaImage(double imageScale) {
    return imageScale == 2.0;
}

const plat::Dict& VQUtils::infoDictionary() {
    return infoSlot();
}

void VQUtils::setInfoDictionary(plat::Dict info) {
    infoSlot() = std::move(info);
}

plat::Dict VQUtils::defaultInfoDictionary() {
    plat::Dict types{{"CFBundleURLSchemes", plat::Array{"vqyulemimic"}}};
    return plat::Dict{{"CFBundleIdentifier", "com.yulemimic.santa"},
                      {"CFBundleVersion", "1.0"},
                      {"CFBundleURLTypes", plat::Array{plat::Value(types)}}};
}

std::string VQUtils::appURLScheme() {
    const plat::Dict& info = infoDictionary();
    auto types = info.find("CFBundleURLTypes");
    // Only the first URL type is used. Its schemes are scanned twice: first for a "vq" prefix,
    // then for anything that does not start with "fb". For example ["fb123", "myapp", "vqapp"]
    // gives "vqapp", and ["fb123"] alone falls through to the bundle id.
    if (types != info.end() && types->second.isArray() && !types->second.asArray().empty()) {
        const plat::Value& schemes = types->second.asArray().front()["CFBundleURLSchemes"];
        for (const auto& s : schemes.asArray())
            if (s.isString() && startsWith(s.asString(), "vq")) return s.asString();
        for (const auto& s : schemes.asArray())
            if (s.isString() && !startsWith(s.asString(), "fb")) return s.asString();
    }
    return appBundleID();
}

std::string VQUtils::appBundleID() {
    auto it = infoDictionary().find("CFBundleIdentifier");
    // A missing key yields the empty string.
    return it == infoDictionary().end() ? std::string() : it->second.asString();
}

std::string VQUtils::appVersion() {
    auto it = infoDictionary().find("CFBundleVersion");
    return it == infoDictionary().end() ? std::string() : it->second.asString();
}

std::string VQUtils::cacheFileNameForURL(const std::string& url) {
    std::string path = url;
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
    const auto scheme = path.find("://");
    std::string component;
    if (auto slash = path.rfind('/');
        slash != std::string::npos && (scheme == std::string::npos || slash > scheme + 2))
        component = path.substr(slash + 1);
    if (isSafeFileName(component)) {
        // Two URLs with the same last component get different files: the name carries a short
        // digest of the rest of the URL.
        return plat::sha1Hex(url).substr(0, 12) + "-" + component;
    }
    // Unsafe or empty components fall back to the full digest, keeping only an extension that is
    // safe and at most 8 characters long. For example, a 150-character name with a "jpg" extension
    // becomes the digest followed by ".jpg".
    std::string ext = plat::pathExtension(component);
    if (!isSafeFileName(ext) || ext.size() > 8) ext.clear();
    return plat::sha1Hex(url) + (ext.empty() ? "" : "." + ext);
}

std::optional<double> VQFileLib::getFileModificationDate(const std::string& path) {
    return plat::fileModificationDate(path);
}

bool VQFileLib::setFileModificationDate(const std::string& path, double date) {
    return plat::setFileModificationDate(path, date);
}

bool VQFileLib::setOldFileDate(const std::string& path) {
    constexpr double kOldDateUnix = 1009152000.0;  // 2001-12-24 00:00:00 UTC
    return plat::setFileModificationDate(path, kOldDateUnix - plat::kReferenceDateUnixOffset);
}

std::uint64_t VQFileLib::folderSize(const std::string& path) {
    std::uint64_t total = 0;
    std::error_code ec;
    // An error opening or advancing the iterator stops the walk and returns the total so far, so a
    // missing folder gives 0. A file whose size cannot be read is skipped without ending the walk.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

std::size_t VQFileLib::folderFileCount(const std::string& path) {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // Only regular files are counted; directories, and entries whose type cannot be read, are
        // not.
        if (it->is_regular_file(typeError)) ++count;
    }
    return count;
}

std::optional<plat::Array> VQJSONArrayExt::getArrayFromJSONDict(const plat::Dict& dict,
                                                                const std::string& key) {
    auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    // For example {"k": "a"} yields ["a"], and an explicit null yields a one-element list holding
    // null.
    if (it->second.isArray()) return it->second.asArray();
    return plat::Array{it->second};
}

std::optional<std::string> VQJSONArrayExt::getStringFromJSONDict(const plat::Dict& dict,
                                                                 const std::string& key) {
    auto it = dict.find(key);
    if (it == dict.end() || !it->second.isString()) return std::nullopt;
    return it->second.asString();
}

std::string VQLocalizationLib::getUserLanguageSetting() {
    const auto& langs = plat::Device::current().preferredLanguages;
    // Only the first preferred language is used; an empty list gives "en".
    return langs.empty() ? std::string("en") : langs.front();
}

std::string VQUIDeviceHardware::platform() {
    const std::string& model = plat::Device::current().hardwareModel;
    return model.empty() ? std::string("f") : model;
}

std::string stringWithHexBytes(const plat::Data& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 2);
    // For example the bytes 0x0A and 0xFF give "0AFF".
    for (auto b : data) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}
