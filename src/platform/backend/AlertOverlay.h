#pragma once
// Alerts drawn as views over a window (the SDL back end's alert presenter).
#include "platform/Application.h"

namespace plat {

class Window;
class View;

// Adds a dimmed overlay with the alert's title, message and buttons (side by side for up to
// two, stacked otherwise) on top of the window's root view. Pressing a button removes the
// overlay and calls onDismiss with the button's index. Returns the overlay view.
View* presentAlertOverlay(Window& window, const Application::Alert& alert);

}  // namespace plat
