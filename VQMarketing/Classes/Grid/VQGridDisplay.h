#pragma once
// The display the grid's pictures are chosen for: a tablet or a phone, a scale-2 screen or not,
// and the picture addresses adjusted to it. The grid and its items both use it; the grid's own
// class operations (isIPad, isRetinaDisplay, getRetinaImageUrl) answer the same.
#include <string>

namespace VQGridDisplay {

// A tablet by its model name or by the platform's interface idiom.
bool isIPad();
bool isRetinaDisplay();
// The display adjustment of an image URL's last path component: "57" -> "114" in an icon's
// name and "60" -> "120" in a grid button's on a scale-2 screen; "120" -> "60" in a grid
// button's on a phone that calls itself a tablet.
std::string retinaImageUrl(const std::string& url, bool isAppIcon);

}  // namespace VQGridDisplay
