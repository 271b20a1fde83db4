#pragma once
// Small helpers of the promotion library: paths, file dates, JSON dictionary readers, hex text,
// the user's language, the hardware identifier and the application's identity.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

class VQUtils {
  public:
    static std::string documentsPath(const std::string& name);
    static std::string cachesPath(const std::string& name);
    static bool isRetinaDisplay();
    static bool isRetinaImage(double imageScale);

    // The application's information dictionary ("CFBundleIdentifier", "CFBundleVersion",
    // "CFBundleURLTypes"); the application installs its own at launch.
    static const plat::Dict& infoDictionary();
    static void setInfoDictionary(plat::Dict info);
    static plat::Dict defaultInfoDictionary();
    // This application's identity, read from that dictionary (the grid item's getAppURLScheme,
    // getBundleID and getAppVersion answer these): the first URL scheme of the first URL type
    // that begins with "vq", else the first that does not begin with "fb", else the bundle id.
    static std::string appURLScheme();
    static std::string appBundleID();
    static std::string appVersion();

    // A cache file name for a URL: its last path component when that is a safe, short file
    // name, otherwise (or when `alwaysDigest`) the SHA-1 of the whole URL plus the component's
    // extension. Query and fragment are not part of the name.
    static std::string cacheFileNameForURL(const std::string& url);
};

class VQFileLib {
  public:
    static std::optional<double> getFileModificationDate(const std::string& path);
    static bool setFileModificationDate(const std::string& path, double date);
    // 24 December 2001, 00:00:00 UTC: older than any refresh interval.
    static bool setOldFileDate(const std::string& path);
    static std::uint64_t folderSize(const std::string& path);
    static std::size_t folderFileCount(const std::string& path);
};

class VQJSONArrayExt {
  public:
    // A list as it is; any other present value as a one-element list; nullopt when missing.
    static std::optional<plat::Array> getArrayFromJSONDict(const plat::Dict& dict,
                                                           const std::string& key);
    static std::optional<std::string> getStringFromJSONDict(const plat::Dict& dict,
                                                            const std::string& key);
};

class VQLocalizationLib {
  public:
    static std::string getUserLanguageSetting();
};

class VQUIDeviceHardware {
  public:
    // The hardware machine identifier; "f" when the system reports none.
    static std::string platform();
};

// Two upper-case hex digits per byte, no separators.
std::string stringWithHexBytes(const plat::Data& data);
