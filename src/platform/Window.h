#pragma once
// The screen: one root view composited into a framebuffer of the device's pixel size.
// Back ends: an SDL2 window (the framebuffer scaled to the window), or headless (nothing shown;
// snapshots written as PNG). Input from the back end becomes touches delivered to views,
// key presses go to keyHandler, and a window close terminates the application.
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
    // Root view sized to the device's screen in points; framebuffer at the device's scale.
    Window(WindowBackend backend, const std::string& title);
    ~Window();
    static Window* main();  // the last window made key, or nullptr

    View& rootView() { return *root_; }
    WindowBackend backend() const { return backend_; }
    void makeKeyAndVisible();

    // Composites the tree now (the loop also does it after each turn when something changed).
    const Image& render();
    bool snapshot(const std::string& pngPath);
    // Snapshot folder: if set, a PNG is written every `intervalSeconds` of clock time the screen
    // changed in (frames named 000001.png, ...).
    void setSnapshotFolder(const std::string& dir, double intervalSeconds);
    int snapshotsWritten() const;

    // Input as the back end would deliver it (used by the SDL back end, scripts and tests).
    void injectTouch(TouchPhase phase, std::uint64_t id, Point windowPoint);
    std::function<bool(const std::string& keyName)> keyHandler;  // e.g. "s", "i", "Escape"
    std::function<void(const Acceleration&)> accelerometerHandler;

private:
    struct Impl;
    WindowBackend backend_;
    std::unique_ptr<View> root_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
