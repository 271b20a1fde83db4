#pragma once
#include <string>

namespace art {
// One PNG per device class in sheetDir showing a few frames of every folder of the bundle.
bool writeContactSheets(const std::string& bundleDir, const std::string& sheetDir);
}  // namespace art
