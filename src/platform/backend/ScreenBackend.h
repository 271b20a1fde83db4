#pragma once
// A place the window's framebuffer is shown on, which is also the run loop's input source.
#include <memory>
#include <string>

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"

namespace plat {

class Window;

// A rectangle of framebuffer pixels.

class ScreenBackend : public RunLoop::EventSource {
  public:
    virtual void show() = 0;
    // Pixels a point of the picture as the window opens (its remembered size, maximised or full
    // screen state, and the screen's pixel density): what the art class is chosen by.
    virtual double pixelsPerPoint() const { return 1.0; }
    // A newly composed picture: only `changed` differs from the one presented before (the whole
    // framebuffer the first time). Never called when nothing changed.
    virtual void present(const Image& framebuffer, const PixelRect& changed) = 0;
    // Text input on or off; the caret rectangle in points places the input method's window.
    virtual void setTextInput(bool active, Rect caret) {
        (void)active;
        (void)caret;
    }
};

// A resizable SDL2 window showing `points` in their proportions, or nullptr with a message
// on stderr when none can be opened.
std::unique_ptr<ScreenBackend> makeSdlBackend(Window& owner, const std::string& title, Size points);

}  // namespace plat
