// The SDL2 back end: a desktop window showing the framebuffer, and the run loop's input source
// (mouse, touch fingers, keys, window close, accelerometer sensors).
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/TextInput.h"
#include "platform/Window.h"
#include "platform/audio/AudioSession.h"
#include "platform/backend/AlertOverlay.h"
#include "platform/backend/ScreenBackend.h"
#include "platform/backend/SdlTesting.h"

namespace plat {

namespace {

constexpr std::uint64_t kMouseTouchId = 1;
constexpr std::uint64_t kFingerTouchBase = 0x100;

class SdlWindow final : public ScreenBackend {
  public:
    SdlWindow(Window& owner, Size points) : owner_(owner), points_(points) {}

    ~SdlWindow() override {
        if (alertsInstalled_) Application::shared().alertPresenter = nullptr;
        if (clipboardInstalled_) {
            Pasteboard::reader = nullptr;
            Pasteboard::writer = nullptr;
        }
        stopSensorTimer();
        if (sensor_) SDL_SensorClose(sensor_);
        if (controller_) SDL_GameControllerClose(controller_);
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (extrasInit_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
        if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    bool open(const std::string& title) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
            return false;
        }
        videoInit_ = true;
        // Fit a tall screen into 90 % of the display's usable height, keeping proportions.
        double f = 1.0;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 &&
            points_.height > 0.9 * usable.h)
            f = 0.9 * usable.h / points_.height;
        int w = std::max(1, int(std::lround(points_.width * f)));
        int h = std::max(1, int(std::lround(points_.height * f)));
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                   h, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) {
            std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
            return false;
        }
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
            return false;
        }
        wakeEvent_ = SDL_RegisterEvents(1);
        // Typed text is only wanted while a text view has the focus.
        SDL_StopTextInput();
        if (!Pasteboard::reader) {
            Pasteboard::reader = [] {
                char* t = SDL_GetClipboardText();
                std::string out = t ? t : "";
                SDL_free(t);
                return out;
            };
            Pasteboard::writer = [](const std::string& s) { SDL_SetClipboardText(s.c_str()); };
            clipboardInstalled_ = true;
        }
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) == 0) {
            extrasInit_ = true;
            openAccelerometer();
        }
        // Alerts appear over the window unless someone else presents them; from now on, since
        // the app may raise one before its window is first shown (no microphone at start-up).
        auto& app = Application::shared();
        if (!app.alertPresenter) {
            Window* w = &owner_;
            // Presented at the next turn of the loop, over whatever the launch puts on screen.
            app.alertPresenter = [w](const Application::Alert& a) {
                RunLoop::main().post([w, a] { presentAlertOverlay(*w, a); });
            };
            alertsInstalled_ = true;
        }
        return true;
    }

    void show() override {
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
    }

    void present(const Image& fb) override {
        if (!texture_ || texW_ != fb.pixelWidth() || texH_ != fb.pixelHeight()) {
            if (texture_) SDL_DestroyTexture(texture_);
            // Cairo's ARGB32 is a native-endian 32-bit word, as is SDL's ARGB8888.
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  fb.pixelWidth(), fb.pixelHeight());
            texW_ = fb.pixelWidth();
            texH_ = fb.pixelHeight();
            if (!texture_) return;
        }
        SDL_UpdateTexture(texture_, nullptr, fb.data(), fb.stride());
        presentTexture();
    }

    void pumpEvents(double maxWait) override {
        owner_.renderIfNeeded();
        SDL_Event e;
        bool got = false;
        if (maxWait > 0) {
            // Never sleep too long in one go: the loop asks again.
            int ms = int(std::ceil(std::min(maxWait, 0.5) * 1000));
            got = SDL_WaitEventTimeout(&e, ms) != 0;
        } else {
            got = SDL_PollEvent(&e) != 0;
        }
        while (got) {
            handle(e);
            got = SDL_PollEvent(&e) != 0;
        }
        owner_.renderIfNeeded();
    }

    void setTextInput(bool active, Rect caret) override {
        if (!active) {
            SDL_StopTextInput();
            return;
        }
        int ww = 1, wh = 1;
        SDL_GetWindowSize(window_, &ww, &wh);
        double kx = ww / std::max(1.0, points_.width), ky = wh / std::max(1.0, points_.height);
        SDL_Rect r{int(caret.minX() * kx), int(caret.minY() * ky),
                   std::max(1, int(caret.width() * kx)), std::max(1, int(caret.height() * ky))};
        SDL_SetTextInputRect(&r);
        if (!SDL_IsTextInputActive()) SDL_StartTextInput();
    }

    void wake() override {
        if (wakeEvent_ == Uint32(-1)) return;
        SDL_Event e;
        SDL_zero(e);
        e.type = wakeEvent_;
        SDL_PushEvent(&e);
    }

  private:
    void presentTexture() {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    // Window coordinates (SDL's, not drawable pixels) back to root-view points.
    Point toPoints(double wx, double wy) const {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(window_, &ww, &wh);
        return {wx * points_.width / std::max(1, ww), wy * points_.height / std::max(1, wh)};
    }

    static std::uint64_t fingerId(const SDL_TouchFingerEvent& f) {
        return kFingerTouchBase + (std::uint64_t(f.touchId) << 20) + std::uint64_t(f.fingerId);
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                Application::shared().terminate();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                    Application::shared().terminate();
                else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                         e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    presentTexture();
                else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED)
                    // A minimised window is an app in the background: it pauses and saves.
                    Application::shared().resignActive();
                else if (e.window.event == SDL_WINDOWEVENT_RESTORED &&
                         !Application::shared().isActive())
                    Application::shared().becomeActive();
                else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown_) {
                    // The press will not end here: cancel it as the system cancels touches.
                    mouseDown_ = false;
                    owner_.injectTouch(TouchPhase::Cancelled, kMouseTouchId, lastMouse_);
                }
                break;
            case SDL_AUDIODEVICEADDED:
            case SDL_AUDIODEVICEREMOVED:
                // A microphone plugged in or out: the session re-reads its inputs and routes.
                AudioSession::shared().audioDevicesChanged();
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
                    mouseDown_ = true;
                    lastMouse_ = toPoints(e.button.x, e.button.y);
                    owner_.injectTouch(TouchPhase::Began, kMouseTouchId, lastMouse_);
                }
                break;
            case SDL_MOUSEMOTION:
                if (mouseDown_ && e.motion.which != SDL_TOUCH_MOUSEID) {
                    lastMouse_ = toPoints(e.motion.x, e.motion.y);
                    owner_.injectTouch(TouchPhase::Moved, kMouseTouchId, lastMouse_);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (mouseDown_ && e.button.which != SDL_TOUCH_MOUSEID &&
                    e.button.button == SDL_BUTTON_LEFT) {
                    mouseDown_ = false;
                    owner_.injectTouch(TouchPhase::Ended, kMouseTouchId,
                                       toPoints(e.button.x, e.button.y));
                }
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // Only touch screens: a touchpad's fingers also move the mouse.
                if (SDL_GetTouchDeviceType(e.tfinger.touchId) != SDL_TOUCH_DEVICE_DIRECT) break;
                Point p{e.tfinger.x * points_.width, e.tfinger.y * points_.height};
                TouchPhase ph = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                                : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                         : TouchPhase::Moved;
                owner_.injectTouch(ph, fingerId(e.tfinger), p);
                break;
            }
            case SDL_KEYDOWN: {
                std::string name = SDL_GetKeyName(e.key.keysym.sym);
                for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
                if (!name.empty())
                    owner_.injectKey(name, (e.key.keysym.mod & KMOD_SHIFT) != 0,
                                     (e.key.keysym.mod & KMOD_CTRL) != 0, e.key.repeat != 0);
                break;
            }
            case SDL_TEXTINPUT:
                owner_.injectText(e.text.text);
                break;
            case SDL_TEXTEDITING:
                owner_.injectMarkedText(e.edit.text);
                break;
            case SDL_MOUSEWHEEL: {
                if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
                int mx = e.wheel.mouseX, my = e.wheel.mouseY;
                double dx = e.wheel.preciseX, dy = e.wheel.preciseY;
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
                // SDL's positive y is away from the user; ours moves the content up.
                owner_.injectScroll(toPoints(mx, my), -dx, -dy);
                break;
            }
            case SDL_CONTROLLERDEVICEADDED:
                if (!sensor_ && !controller_) openAccelerometer();
                break;
            default:
                break;
        }
    }

    // A device accelerometer, or a game controller's, sampled every 0.1 s.
    void openAccelerometer() {
        for (int i = 0; i < SDL_NumSensors() && !sensor_; ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) sensor_ = SDL_SensorOpen(i);
        for (int i = 0; i < SDL_NumJoysticks() && !sensor_ && !controller_; ++i) {
            if (!SDL_IsGameController(i)) continue;
            SDL_GameController* gc = SDL_GameControllerOpen(i);
            if (gc && SDL_GameControllerHasSensor(gc, SDL_SENSOR_ACCEL) &&
                SDL_GameControllerSetSensorEnabled(gc, SDL_SENSOR_ACCEL, SDL_TRUE) == 0)
                controller_ = gc;
            else if (gc)
                SDL_GameControllerClose(gc);
        }
        if ((sensor_ || controller_) && RunLoop::hasMain() && !timerLoop_) {
            timerLoop_ = &RunLoop::main();
            sensorTimer_ = timerLoop_->scheduleTimer(0.1, true, [this] { sampleAccelerometer(); });
        }
    }

    void stopSensorTimer() {
        if (timerLoop_ && RunLoop::hasMain() && &RunLoop::main() == timerLoop_)
            timerLoop_->invalidateTimer(sensorTimer_);
        timerLoop_ = nullptr;
    }

    void sampleAccelerometer() {
        float v[3] = {0, 0, 0};
        if (sensor_) {
            SDL_SensorUpdate();
            if (SDL_SensorGetData(sensor_, v, 3) != 0) return;
        } else if (controller_) {
            if (SDL_GameControllerGetSensorData(controller_, SDL_SENSOR_ACCEL, v, 3) != 0) return;
        } else {
            return;
        }
        if (!owner_.accelerometerHandler) return;
        Acceleration a;
        a.x = v[0] / SDL_STANDARD_GRAVITY;
        a.y = v[1] / SDL_STANDARD_GRAVITY;
        a.z = v[2] / SDL_STANDARD_GRAVITY;
        a.timestamp = RunLoop::main().now();
        owner_.accelerometerHandler(a);
    }

    Window& owner_;
    Size points_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
    Uint32 wakeEvent_ = Uint32(-1);
    bool videoInit_ = false, extrasInit_ = false;
    bool mouseDown_ = false;
    Point lastMouse_;
    bool alertsInstalled_ = false;
    bool clipboardInstalled_ = false;
    SDL_Sensor* sensor_ = nullptr;
    SDL_GameController* controller_ = nullptr;
    RunLoop* timerLoop_ = nullptr;
    RunLoop::TimerId sensorTimer_ = 0;
};

}  // namespace

std::unique_ptr<ScreenBackend> makeSdlBackend(Window& owner, const std::string& title,
                                              Size points) {
    auto w = std::make_unique<SdlWindow>(owner, points);
    if (!w->open(title)) return nullptr;
    return w;
}

}  // namespace plat

// ---------------------------------------------------------------------------------------------
// Test hooks (backend/SdlTesting.h)

namespace plat::sdltest {

bool pushMouse(MouseAction action, int x, int y) {
    SDL_Event e;
    SDL_zero(e);
    if (action == MouseAction::Move) {
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.type = action == MouseAction::Down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    return SDL_PushEvent(&e) == 1;
}

bool pushKey(const std::string& sdlKeyName) {
    SDL_Keycode k = SDL_GetKeyFromName(sdlKeyName.c_str());
    if (k == SDLK_UNKNOWN) return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.state = SDL_PRESSED;
    return SDL_PushEvent(&e) == 1;
}

bool pushKeyWith(const std::string& sdlKeyName, bool shift, bool ctrl) {
    SDL_Keycode k = SDL_GetKeyFromName(sdlKeyName.c_str());
    if (k == SDLK_UNKNOWN) return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.keysym.mod = Uint16((shift ? KMOD_LSHIFT : 0) | (ctrl ? KMOD_LCTRL : 0));
    e.key.state = SDL_PRESSED;
    return SDL_PushEvent(&e) == 1;
}

bool pushText(const std::string& utf8) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8.c_str(), sizeof e.text.text);
    return SDL_PushEvent(&e) == 1;
}

bool pushComposition(const std::string& utf8) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, utf8.c_str(), sizeof e.edit.text);
    e.edit.start = 0;
    e.edit.length = 0;
    return SDL_PushEvent(&e) == 1;
}

bool pushWheel(int x, int y, double lines) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = int(lines);
    e.wheel.preciseY = float(lines);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return SDL_PushEvent(&e) == 1;
}

bool textInputActive() {
    return SDL_IsTextInputActive() == SDL_TRUE;
}

Size windowSize() {
    SDL_Window* w = nullptr;
    for (Uint32 id = 1; id < 1000 && !w; ++id) w = SDL_GetWindowFromID(id);
    if (!w) return {};
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    return {double(ww), double(wh)};
}

}  // namespace plat::sdltest
