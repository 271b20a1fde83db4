#pragma once
// Feeding the SDL back end as the window system would (tests only; SDL headers stay inside the
// platform layer). Each call queues an event; the run loop's next turn delivers it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Geometry.h"
#include "platform/Image.h"

namespace plat::sdltest {

enum class MouseAction { Down, Move, Up };
// Left-button mouse event at window coordinates (SDL's, before the scale to points).
bool pushMouse(MouseAction action, int x, int y);
// Key press by SDL key name ("S", "Escape", "Space").
bool pushKey(const std::string& sdlKeyName);
// Key press with modifiers.
bool pushKeyWith(const std::string& sdlKeyName, bool shift, bool ctrl);
// Committed text and the input method's composition, as SDL delivers them.
bool pushText(const std::string& utf8);
bool pushComposition(const std::string& utf8);
// The mouse moved to (x, y) and the wheel turned by `lines` (positive: away from the user).
bool pushWheel(int x, int y, double lines);
// What the window has shown so far (all windows of the process): pictures presented, updates of
// the window's pixels or texture, the framebuffer pixels they carried, and the window's pixels
// handed to the window system.
struct PresentStats {
    std::uint64_t presents = 0, uploads = 0, pixelsUploaded = 0, windowPixelsSent = 0;
};
PresentStats presentStats();
// The window manager says the window was resized (to the size it has): it draws everything again.
bool pushWindowResized();
// Windows opened from now on show their picture through SDL's renderer (as on a HiDPI screen)
// instead of their own pixels.
void preferRenderer(bool on);
// What the (only) window shows now, in its drawable's pixels (opaque); nullptr without one.
std::shared_ptr<Image> windowPixels();
// Whether SDL is taking text input now.
bool textInputActive();
// The size of the (only) SDL window in window coordinates; zero when there is none.
Size windowSize();

}  // namespace plat::sdltest
