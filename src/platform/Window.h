#pragma once
// The screen: one root view composited into a framebuffer of the device's pixel size (an SDL
// window first picks the art class that matches its size: Device::matchScreen).
// Back ends: an SDL2 window (the framebuffer scaled into the window, keeping its proportions,
// with bars), or headless (nothing shown; snapshots written as PNG). Input from the back end
// becomes touches delivered to views, key presses go to keyHandler, and a window close terminates
// the application.
#include <functional>
#include <memory>
#include <string>

#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "platform/Touch.h"
#include "platform/View.h"

namespace plat {

enum class WindowBackend { Sdl, Headless };

class Window {
  public:
    // Root view sized to the device's screen in points; framebuffer at the device's scale (for
    // an SDL window, after Device::matchScreen with the window's pixels a point).
    // When no SDL window can be opened (no display), the window runs headless and says so on
    // stderr; backend() then answers Headless.
    Window(WindowBackend backend, const std::string& title);
    ~Window();
    static Window* main();  // the last window made key, or nullptr

    View& rootView() { return *root_; }
    WindowBackend backend() const { return backend_; }
    void makeKeyAndVisible();

    // Composites the tree now (the loop also does it after each turn when something changed).
    const Image& render();
    const Image& framebuffer() const;  // as last rendered
    // How many pictures went to the screen: a render whose pixels equal the picture shown is
    // not presented (headless: 0).
    std::uint64_t framesPresented() const;
    Size pointSize() const;  // the root view's size
    // The part of the window (points) the last render composed: the whole window unless only
    // plain picture views got new pictures, then where those pictures differ (empty when they
    // do not).
    Rect lastComposedArea() const;
    bool snapshot(const std::string& pngPath, std::string* why = nullptr);
    // Renders when something changed since the last render (and writes a due snapshot).
    // The SDL back end calls it on every turn of the run loop, the snapshot timer on every tick.
    void renderIfNeeded();
    bool needsDisplay() const;
    void setNeedsDisplay();
    // Snapshot folder: if set, a PNG is written every `intervalSeconds` of clock time the screen
    // changed in (frames named 000001.png, ...; interval 0: every change). Rendering is hooked to
    // the main run loop by a repeating timer every 1/30 s of clock time (it works the same on a
    // virtual clock, where nothing else turns the loop): each tick renders if something changed
    // and writes the next file when the clock has passed the next snapshot time and the pixels
    // differ from the last file written. An empty dir stops the snapshots.
    void setSnapshotFolder(const std::string& dir, double intervalSeconds);
    int snapshotsWritten() const;

    // Input as the back end would deliver it (used by the SDL back end, scripts and tests).
    void injectTouch(TouchPhase phase, std::uint64_t id, Point windowPoint);
    // Key presses by lower-cased key name, e.g. "s", "i", "escape", "space", "left". An alert
    // panel on top takes every key (Return: its default button, Esc: its cancel button); else
    // while a text view has the focus, keys go to it first (Tab moves the focus to the next
    // field); keyHandler gets the ones left.
    std::function<bool(const std::string& keyName)> keyHandler;
    // Keyboard input as the back end delivers it: a key (with modifiers, repeats included),
    // committed text and the input method's composition. Answers whether something used it.
    bool injectKey(const std::string& keyName, bool shift = false, bool ctrl = false,
                   bool repeat = false);
    void injectText(const std::string& utf8);
    void injectMarkedText(const std::string& utf8);
    // Mouse wheel at a point (lines; positive dy moves the content up, as a wheel turned towards
    // the user). Answers whether a view used it.
    bool injectScroll(Point windowPoint, double dx, double dy);
    // A text view gained (active) or lost the focus; the caret is where an input method shows
    // its candidates. Posts the keyboard notifications (with an empty frame: the desktop
    // keyboard covers nothing). isKeyboardShown: a text view takes the typing.
    void textInputChanged(bool active, Rect caretInWindow);
    bool isKeyboardShown() const;
    std::function<void(const Acceleration&)> accelerometerHandler;

  private:
    struct Impl;
    WindowBackend backend_;
    std::unique_ptr<View> root_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
