#pragma once
// The pictures the server hands out, drawn with cairo when the catalogue is loaded: app icons
// (57 and 114 pixels), grid buttons (60 and 120), the news picture (194 and 388) and video
// thumbnails (320 by 240). Nothing is downloaded or read from disk.
#include <memory>
#include <string>
#include <unordered_map>

#include "Catalogue.h"

namespace promo {

// Picture file name -> PNG bytes.
using PictureSet = std::unordered_map<std::string, std::string>;

std::string iconName(const std::string& friendId, int size);
std::string gridButtonName(const std::string& friendId, int size);
std::string newsPictureName(const std::string& picture, int size);
std::string thumbnailName(const std::string& videoId);

PictureSet drawPictures(const Catalogue& catalogue);

}  // namespace promo
