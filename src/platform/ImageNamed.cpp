#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Paths.h"

namespace plat {

ImagePtr Image::named(const std::string& fileName) {
    if (fileName.empty()) return nullptr;
    if (Device::screenScale() >= 2) {
        const std::string ext = pathExtension(fileName);
        const std::string hd =
            deletingPathExtension(fileName) + "@2x" + (ext.empty() ? "" : "." + ext);
        if (ImagePtr img = decodeFile(Paths::bundlePath(hd), 2.0)) return img;
    }
    return decodeFile(Paths::bundlePath(fileName), 1.0);
}

}  // namespace plat
