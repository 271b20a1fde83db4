#include "Art.h"

namespace art {
bool writeControlPictures(const std::string&) {
    return true;
}
}  // namespace art
