#pragma once
// What the grid's files share (VQAppsGrid.cpp, VQAppsGridRequests.cpp, VQAppsGridPictures.cpp):
// the clock and whether the library runs in debug mode.
#include "Classes/News/VQNews.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace vqgrid {

inline double clockNow() {
    return plat::RunLoop::hasMain() ? plat::now() : 0;
}

inline bool debugMode() {
    return VQNews::hasSharedNews() && VQNews::sharedNews()->debugMode();
}

}  // namespace vqgrid
