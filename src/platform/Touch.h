#pragma once
// Touches in the main view's point coordinates, from mouse and touch-screen events.
#include <cstdint>
#include <vector>

#include "platform/Geometry.h"

namespace plat {

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    std::uint64_t identifier = 0;  // stable while the finger is down
    TouchPhase phase = TouchPhase::Began;
    Point location;  // window (root view) coordinates
    Point previousLocation;
    Point startLocation;   // where the finger landed
    double timestamp = 0;  // plat::now() of the event
    int tapCount = 1;
};

using TouchList = std::vector<const Touch*>;

// Accelerometer sample in units of gravity.
struct Acceleration {
    double x = 0, y = 0, z = 0;
    double timestamp = 0;
};

}  // namespace plat
