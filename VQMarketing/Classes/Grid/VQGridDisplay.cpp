/*
 * Implements the device checks and picture-name digit swaps declared in VQGridDisplay.h, on top of
 * the platform's device info and VQUtils.
 */
#include "Classes/Grid/VQGridDisplay.h"

#include <algorithm>

#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"

namespace {

// After each replacement the search resumes past the inserted text, so a replacement is never
// matched again. "icon57_57.png" with "57" -> "114" becomes "icon114_114.png".
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t pos = s.find(from); pos != std::string::npos;
         pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
    return s;
}

}  // namespace

namespace VQGridDisplay {

bool isIPad() {
    std::string model = plat::Device::current().modelName;
    // Lowercased so that "iPad" and "IPAD" both match "ipad".
    std::transform(model.begin(), model.end(), model.begin(), ::tolower);
    return model.find("ipad") != std::string::npos || plat::Device::isTablet();
}

bool isRetinaDisplay() {
    return VQUtils::isRetinaDisplay();
}

std::string retinaImageUrl(const std::string& url, bool isAppIcon) {
    const std::string name = plat::lastPathComponent(url);
    std::string adjusted = name;
    if (isRetinaDisplay())
        adjusted = isAppIcon ? replaceAll(name, "57", "114") : replaceAll(name, "60", "120");
    else if (!isAppIcon && isIPad() && !plat::Device::isTablet())
        adjusted = replaceAll(name, "120", "60");
    // An unchanged name returns the URL as given, without rebuilding it.
    if (adjusted == name) return url;
    return VQURLUtils::replaceLastPathComponentInUrl(url, adjusted);
}

}  // namespace VQGridDisplay
