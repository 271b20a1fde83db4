#pragma once
// Feeding the SDL back end as the window system would (tests only; SDL headers stay inside the
// platform layer). Each call queues an event; the run loop's next turn delivers it.
#include <string>

#include "platform/Geometry.h"

namespace plat::sdltest {

enum class MouseAction { Down, Move, Up };
// Left-button mouse event at window coordinates (SDL's, before the scale to points).
bool pushMouse(MouseAction action, int x, int y);
// Key press by SDL key name ("S", "Escape", "Space").
bool pushKey(const std::string& sdlKeyName);
// The size of the (only) SDL window in window coordinates; zero when there is none.
Size windowSize();

}  // namespace plat::sdltest
