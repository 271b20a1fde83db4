#pragma once
#include <string>

namespace art {
// One PNG per device class in sheetDir showing a few frames of every folder of the bundle.
bool writeContactSheets(const std::string& bundleDir, const std::string& sheetDir);
// Decodes a JPEG and writes it as PNG, optionally cropped to (x, y, w, h) pixels.
bool jpegToPng(const std::string& jpeg, const std::string& png, int x, int y, int w, int h);
}  // namespace art
