// The SDL2 back end: a desktop window showing the framebuffer, and the run loop's input source
// (mouse, touch fingers, keys, window close, accelerometer sensors).
#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/TextInput.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/audio/AudioSession.h"
#include "platform/backend/AlertOverlay.h"
#include "platform/backend/ScreenBackend.h"
#include "platform/backend/SdlTesting.h"

namespace plat {

namespace {

sdltest::PresentStats g_stats;
bool g_preferRenderer = false;  // tests: show the picture through SDL's renderer

constexpr std::uint64_t kMouseTouchId = 1;
constexpr std::uint64_t kFingerTouchBase = 0x100;

// The window's size (window coordinates) and state are kept between runs in the user defaults.
constexpr const char* kWindowWidthKey = "window_width";
constexpr const char* kWindowHeightKey = "window_height";
constexpr const char* kWindowFullScreenKey = "window_fullscreen";
constexpr const char* kWindowMaximizedKey = "window_maximized";
// A new window's picture fills this share of the display's usable height.
constexpr double kInitialHeightShare = 0.85;

// The picture in the window: where the framebuffer goes in the drawable (pixels), and how many
// drawable pixels a point is. The same transform places the picture and maps input back.
struct Letterbox {
    double x = 0, y = 0, w = 1, h = 1;  // the picture's rectangle in drawable pixels
    double pixelsPerPoint = 1;
};

// The largest rectangle of the points' proportions that fits the drawable, centred.
Letterbox fitPicture(Size points, int drawableW, int drawableH) {
    Letterbox b;
    const double pw = std::max(1.0, points.width), ph = std::max(1.0, points.height);
    const double k = std::max(1e-6, std::min(drawableW / pw, drawableH / ph));
    b.w = pw * k;
    b.h = ph * k;
    b.x = (drawableW - b.w) / 2;
    b.y = (drawableH - b.h) / 2;
    b.pixelsPerPoint = k;
    return b;
}

class SdlWindow final : public ScreenBackend {
  public:
    SdlWindow(Window& owner, Size points) : owner_(owner), points_(points) {}

    ~SdlWindow() override {
        if (window_) saveState();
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
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "best");
        // A full-screen window stays up when the focus goes to another window.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        int w = 0, h = 0;
        initialSize(&w, &h);
        window_ =
            SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
        if (!window_) {
            std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
            return false;
        }
        // Small enough for any screen; the picture keeps its proportions inside.
        SDL_SetWindowMinimumSize(window_, std::max(1, int(std::lround(points_.width / 2))),
                                 std::max(1, int(std::lround(points_.height / 2))));
        setIcon();
        // The picture goes to the window's own pixels, and only the rectangles that changed
        // reach the window system (no 3-D renderer redrawing the whole window for each change),
        // unless the window has more pixels than its size says (HiDPI): then SDL's renderer
        // gets the full pixel count.
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetWindowSizeInPixels(window_, &pw, &ph);
        if (!g_preferRenderer && pw <= ww && ph <= wh) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            useSurface_ = SDL_GetWindowSurface(window_) != nullptr;
        }
        if (!useSurface_ && !openRenderer()) return false;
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
            alerts_ = std::make_shared<AlertQueue>(owner_);
            std::weak_ptr<AlertQueue> queue = alerts_;
            // Presented at the next turn of the loop, over whatever the launch puts on screen,
            // one at a time in the order raised.
            app.alertPresenter = [queue](const Application::Alert& a) {
                RunLoop::main().post([queue, a] {
                    if (auto q = queue.lock()) q->present(a);
                });
            };
            alertsInstalled_ = true;
        }
        return true;
    }

    void show() override {
        auto& defaults = UserDefaults::standard();
        if (defaults.boolForKey(kWindowMaximizedKey)) SDL_MaximizeWindow(window_);
        SDL_ShowWindow(window_);
        if (defaults.boolForKey(kWindowFullScreenKey)) setFullScreen(true);
        SDL_RaiseWindow(window_);
    }

    // F11 and the window manager: the desktop's full screen (no mode change); the picture keeps
    // its proportions with bars.
    void setFullScreen(bool on) {
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        rememberState();
    }
    bool isFullScreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

    double pixelsPerPoint() const override {
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetWindowSizeInPixels(window_, &pw, &ph);
        const double density = ww > 0 && pw > 0 ? double(pw) / ww : 1.0;
        int w = ww, h = wh;
        auto& defaults = UserDefaults::standard();
        const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
        SDL_Rect r{0, 0, 0, 0};
        if (defaults.boolForKey(kWindowFullScreenKey) && SDL_GetDisplayBounds(display, &r) == 0 &&
            r.w > 0)
            w = r.w, h = r.h;
        else if (defaults.boolForKey(kWindowMaximizedKey) &&
                 SDL_GetDisplayUsableBounds(display, &r) == 0 && r.w > 0)
            w = r.w, h = r.h;
        return fitPicture(points_, int(w * density), int(h * density)).pixelsPerPoint;
    }

    void present(const Image& fb, const PixelRect& changed) override {
        fb_ = &fb;
        if (useSurface_) {
            presentOnSurface(fb, changed);
            return;
        }
        PixelRect r = changed;
        if (!texture_ || texW_ != fb.pixelWidth() || texH_ != fb.pixelHeight()) {
            if (texture_) SDL_DestroyTexture(texture_);
            // Cairo's ARGB32 is a native-endian 32-bit word, as is SDL's ARGB8888.
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  fb.pixelWidth(), fb.pixelHeight());
            texW_ = fb.pixelWidth();
            texH_ = fb.pixelHeight();
            if (!texture_) return;
            r = {0, 0, texW_, texH_};  // a new texture holds nothing yet
        }
        // Only the pixels that changed go to the texture.
        r.x = std::clamp(r.x, 0, texW_);
        r.y = std::clamp(r.y, 0, texH_);
        r.width = std::clamp(r.width, 0, texW_ - r.x);
        r.height = std::clamp(r.height, 0, texH_ - r.y);
        if (r.empty()) return;
        const SDL_Rect area{r.x, r.y, r.width, r.height};
        SDL_UpdateTexture(
            texture_, &area,
            fb.data() + std::size_t(r.y) * std::size_t(fb.stride()) + std::size_t(r.x) * 4,
            fb.stride());
        g_stats.uploads++;
        g_stats.pixelsUploaded += std::uint64_t(r.width) * std::uint64_t(r.height);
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
        // Shown again (uncovered, resized): the window's pixels or the texture hold the picture,
        // once for all events.
        if (redraw_) {
            redraw_ = false;
            if (useSurface_)
                refreshSurface();
            else
                presentTexture();
        }
    }

    void setTextInput(bool active, Rect caret) override {
        if (!active) {
            SDL_StopTextInput();
            return;
        }
        // Points to window coordinates through the picture's place in the window.
        const Letterbox b = letterbox();
        const double toWindow = windowPerDrawable();
        const double k = b.pixelsPerPoint * toWindow;
        SDL_Rect r{int((b.x + caret.minX() * b.pixelsPerPoint) * toWindow),
                   int((b.y + caret.minY() * b.pixelsPerPoint) * toWindow),
                   std::max(1, int(caret.width() * k)), std::max(1, int(caret.height() * k))};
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
    bool openRenderer() {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
            return false;
        }
        return true;
    }

    // Where the picture lies on a drawable of w x h pixels, in whole pixels.
    SDL_Rect pictureRect(int w, int h) const {
        const Letterbox b = fitPicture(points_, w, h);
        return {int(std::lround(b.x)), int(std::lround(b.y)), int(std::lround(b.w)),
                int(std::lround(b.h))};
    }

    // The framebuffer scaled into the picture's rectangle, drawn only where it meets `area` (the
    // window's pixels): each pixel comes out the same whichever part is drawn.
    void drawPicture(SDL_Surface* s, const Image& fb, const SDL_Rect& area) {
        const SDL_Rect pic = pictureRect(s->w, s->h);
        SDL_Rect clip;
        if (!SDL_IntersectRect(&area, &pic, &clip)) return;
        // Cairo's RGB24 is SDL's RGB888 (and ARGB8888 with the alpha ignored); other layouts
        // are drawn aside and converted.
        const Uint32 f = s->format->format;
        SDL_Surface* target = s;
        SDL_Surface* aside = nullptr;
        int ox = 0, oy = 0;
        if (f != SDL_PIXELFORMAT_RGB888 && f != SDL_PIXELFORMAT_ARGB8888) {
            aside = SDL_CreateRGBSurfaceWithFormat(0, clip.w, clip.h, 32, SDL_PIXELFORMAT_RGB888);
            if (!aside) return;
            target = aside;
            ox = clip.x;
            oy = clip.y;
        }
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
            if (aside) SDL_FreeSurface(aside);
            return;
        }
        cairo_surface_t* dst = cairo_image_surface_create_for_data(
            static_cast<unsigned char*>(target->pixels), CAIRO_FORMAT_RGB24, target->w, target->h,
            target->pitch);
        cairo_surface_t* src = cairo_image_surface_create_for_data(
            const_cast<std::uint8_t*>(fb.data()), CAIRO_FORMAT_ARGB32, fb.pixelWidth(),
            fb.pixelHeight(), fb.stride());
        cairo_t* cr = cairo_create(dst);
        cairo_rectangle(cr, clip.x - ox, clip.y - oy, clip.w, clip.h);
        cairo_clip(cr);
        cairo_translate(cr, pic.x - ox, pic.y - oy);
        const double sx = double(pic.w) / fb.pixelWidth(), sy = double(pic.h) / fb.pixelHeight();
        cairo_scale(cr, sx, sy);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, sx == 1.0 && sy == 1.0    ? CAIRO_FILTER_NEAREST
                                          : std::min(sx, sy) < 0.75 ? CAIRO_FILTER_GOOD
                                                                    : CAIRO_FILTER_BILINEAR);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(src);
        cairo_surface_destroy(dst);
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        if (aside) {
            SDL_Rect to = clip;
            SDL_BlitSurface(aside, nullptr, s, &to);
            SDL_FreeSurface(aside);
        }
    }

    // The window's pixels of a changed framebuffer rectangle, widened by what the scaling
    // filter reaches, within the picture.
    SDL_Rect areaOf(const PixelRect& r, const Image& fb, const SDL_Rect& pic) const {
        const double sx = double(pic.w) / fb.pixelWidth(), sy = double(pic.h) / fb.pixelHeight();
        const int reach = 2 + int(std::ceil(1.0 / std::max(1e-3, std::min(sx, sy))));
        const int x0 = int(std::floor(pic.x + (r.x - reach) * sx));
        const int y0 = int(std::floor(pic.y + (r.y - reach) * sy));
        const int x1 = int(std::ceil(pic.x + (r.x + r.width + reach) * sx));
        const int y1 = int(std::ceil(pic.y + (r.y + r.height + reach) * sy));
        SDL_Rect a{x0, y0, x1 - x0, y1 - y0}, out{0, 0, 0, 0};
        SDL_IntersectRect(&a, &pic, &out);
        return out;
    }

    // A changed picture onto the window's pixels; only the changed rectangle goes to the window
    // system. A new or resized window gets everything, bars included.
    void presentOnSurface(const Image& fb, const PixelRect& changed) {
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s) return;
        if (s != surface_ || surfaceStale_ || s->w != surfaceW_ || s->h != surfaceH_) {
            redrawSurface(s, fb);
        } else {
            const SDL_Rect area = areaOf(changed, fb, pictureRect(s->w, s->h));
            if (area.w <= 0 || area.h <= 0) return;
            drawPicture(s, fb, area);
            SDL_UpdateWindowSurfaceRects(window_, &area, 1);
            g_stats.presents++;
            g_stats.windowPixelsSent += std::uint64_t(area.w) * std::uint64_t(area.h);
        }
        g_stats.uploads++;
        g_stats.pixelsUploaded +=
            std::uint64_t(std::max(0, changed.width)) * std::uint64_t(std::max(0, changed.height));
    }

    // The whole window: black bars and the picture.
    void redrawSurface(SDL_Surface* s, const Image& fb) {
        surface_ = s;
        surfaceW_ = s->w;
        surfaceH_ = s->h;
        surfaceStale_ = false;
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        drawPicture(s, fb, SDL_Rect{0, 0, s->w, s->h});
        SDL_UpdateWindowSurface(window_);
        g_stats.presents++;
        g_stats.windowPixelsSent += std::uint64_t(s->w) * std::uint64_t(s->h);
    }

    // Uncovered or resized: the window's pixels again (drawn afresh only when they were lost).
    void refreshSurface() {
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s || !fb_) return;
        if (s != surface_ || surfaceStale_ || s->w != surfaceW_ || s->h != surfaceH_)
            redrawSurface(s, *fb_);
        else
            SDL_UpdateWindowSurface(window_);
    }

    // The picture, never stretched: as large as the drawable allows, centred, black bars.
    void presentTexture() {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_) {
            const Letterbox b = letterbox();
            SDL_Rect dst{int(std::lround(b.x)), int(std::lround(b.y)), int(std::lround(b.w)),
                         int(std::lround(b.h))};
            SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        }
        SDL_RenderPresent(renderer_);
        g_stats.presents++;
        int dw = 1, dh = 1;
        drawableSize(&dw, &dh);
        g_stats.windowPixelsSent += std::uint64_t(dw) * std::uint64_t(dh);
    }

    // The drawable's size in pixels (larger than the window's on a HiDPI screen).
    void drawableSize(int* w, int* h) const {
        *w = *h = 0;
        if (renderer_)
            SDL_GetRendererOutputSize(renderer_, w, h);
        else
            SDL_GetWindowSizeInPixels(window_, w, h);
        if (*w <= 0 || *h <= 0) SDL_GetWindowSize(window_, w, h);
        *w = std::max(1, *w);
        *h = std::max(1, *h);
    }

    Letterbox letterbox() const {
        int dw = 1, dh = 1;
        drawableSize(&dw, &dh);
        return fitPicture(points_, dw, dh);
    }

    // Window coordinates per drawable pixel (1 unless the screen is HiDPI).
    double windowPerDrawable() const {
        int ww = 1, wh = 1, dw = 1, dh = 1;
        SDL_GetWindowSize(window_, &ww, &wh);
        drawableSize(&dw, &dh);
        return double(std::max(1, ww)) / dw;
    }

    // Window coordinates (SDL's, not drawable pixels) back to root-view points, through the
    // transform that placed the picture.
    Point toPoints(double wx, double wy) const {
        const Letterbox b = letterbox();
        const double toDrawable = 1.0 / windowPerDrawable();
        return {(wx * toDrawable - b.x) / b.pixelsPerPoint,
                (wy * toDrawable - b.y) / b.pixelsPerPoint};
    }

    // Whether a point (from toPoints) lies on the picture rather than in a bar.
    bool onPicture(Point p) const {
        return p.x >= 0 && p.y >= 0 && p.x < points_.width && p.y < points_.height;
    }

    // A new window: its remembered size, or the device's proportions at 85 % of the usable
    // height (and never wider than the usable width).
    void initialSize(int* w, int* h) const {
        SDL_Rect usable{0, 0, 0, 0};
        const bool haveUsable =
            SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
        auto& defaults = UserDefaults::standard();
        const std::int64_t sw = defaults.integerForKey(kWindowWidthKey);
        const std::int64_t sh = defaults.integerForKey(kWindowHeightKey);
        if (sw > 0 && sh > 0 && sw <= 100000 && sh <= 100000) {
            *w = int(sw);
            *h = int(sh);
            if (haveUsable) {
                *w = std::min(*w, usable.w);
                *h = std::min(*h, usable.h);
            }
            return;
        }
        double f = 1.0;
        if (haveUsable) {
            f = kInitialHeightShare * usable.h / std::max(1.0, points_.height);
            f = std::min(f, 0.95 * usable.w / std::max(1.0, points_.width));
        }
        *w = std::max(1, int(std::lround(points_.width * f)));
        *h = std::max(1, int(std::lround(points_.height * f)));
    }

    // The app's icon (the one its menu entry uses), drawn into the bundle at build time.
    void setIcon() {
        ImagePtr icon = Image::decodeFile(Paths::bundlePath("AppIcon.png"));
        if (!icon || icon->pixelWidth() <= 0) return;
        const int iw = icon->pixelWidth(), ih = icon->pixelHeight();
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, iw, ih, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!s) return;
        // Cairo keeps premultiplied alpha; SDL's icon wants it straight.
        for (int y = 0; y < ih; ++y) {
            const auto* src = reinterpret_cast<const std::uint32_t*>(
                icon->data() + std::size_t(y) * icon->stride());
            auto* dst = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) +
                                                         std::size_t(y) * std::size_t(s->pitch));
            for (int x = 0; x < iw; ++x) {
                const std::uint32_t p = src[x];
                const std::uint32_t a = p >> 24;
                if (a == 0 || a == 255) {
                    dst[x] = a == 0 ? 0 : p;
                    continue;
                }
                auto un = [a](std::uint32_t c) {
                    return std::min<std::uint32_t>(255, c * 255 / a);
                };
                dst[x] = (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) |
                         un(p & 255);
            }
        }
        SDL_SetWindowIcon(window_, s);
        SDL_FreeSurface(s);
    }

    // Size (of a plain window only) and full-screen / maximised state, for the next run.
    void rememberState() {
        const Uint32 flags = SDL_GetWindowFlags(window_);
        const bool full = (flags & SDL_WINDOW_FULLSCREEN) != 0;
        const bool maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        auto& defaults = UserDefaults::standard();
        if (!full && !maximized && !(flags & SDL_WINDOW_MINIMIZED)) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window_, &ww, &wh);
            if (ww > 0 && wh > 0) {
                defaults.setInteger(kWindowWidthKey, ww);
                defaults.setInteger(kWindowHeightKey, wh);
            }
        }
        if (!(flags & SDL_WINDOW_MINIMIZED)) {
            defaults.setBool(kWindowFullScreenKey, full);
            defaults.setBool(kWindowMaximizedKey, maximized && !full);
        }
        stateChanged_ = true;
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
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    saveState();
                    Application::shared().terminate();
                } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                           e.window.event == SDL_WINDOWEVENT_MAXIMIZED) {
                    rememberState();
                    surfaceStale_ = true;
                    redraw_ = true;
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    redraw_ = true;
                } else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED)
                    // A minimised window is an app in the background: it pauses and saves.
                    Application::shared().resignActive();
                else if (e.window.event == SDL_WINDOWEVENT_RESTORED) {
                    rememberState();
                    if (!Application::shared().isActive()) Application::shared().becomeActive();
                } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown_) {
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
                    const Point p = toPoints(e.button.x, e.button.y);
                    if (!onPicture(p)) break;  // a press in the bars touches nothing
                    mouseDown_ = true;
                    lastMouse_ = p;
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
                int ww = 1, wh = 1;
                SDL_GetWindowSize(window_, &ww, &wh);
                const Point p = toPoints(e.tfinger.x * ww, e.tfinger.y * wh);
                if (e.type == SDL_FINGERDOWN && !onPicture(p)) break;
                TouchPhase ph = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                                : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                         : TouchPhase::Moved;
                owner_.injectTouch(ph, fingerId(e.tfinger), p);
                break;
            }
            case SDL_KEYDOWN: {
                if (e.key.keysym.sym == SDLK_F11) {
                    if (!e.key.repeat) setFullScreen(!isFullScreen());
                    break;
                }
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
                const Point p = toPoints(mx, my);
                if (onPicture(p)) owner_.injectScroll(p, -dx, -dy);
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

    // Writes the remembered size and state once they changed.
    void saveState() {
        if (!stateChanged_) return;
        stateChanged_ = false;
        UserDefaults::standard().synchronize();
    }

    Window& owner_;
    Size points_;
    bool stateChanged_ = false;
    bool redraw_ = false;  // the window needs its picture again (no new one to upload)
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
    bool useSurface_ = false;  // the window's own pixels, not a renderer
    SDL_Surface* surface_ = nullptr;
    int surfaceW_ = 0, surfaceH_ = 0;
    bool surfaceStale_ = true;   // the window's pixels were lost (resized)
    const Image* fb_ = nullptr;  // the picture last presented
    Uint32 wakeEvent_ = Uint32(-1);
    bool videoInit_ = false, extrasInit_ = false;
    bool mouseDown_ = false;
    Point lastMouse_;
    bool alertsInstalled_ = false;
    std::shared_ptr<AlertQueue> alerts_;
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

PresentStats presentStats() {
    return g_stats;
}

bool pushWindowResized() {
    SDL_Window* w = nullptr;
    for (Uint32 id = 1; id < 1000 && !w; ++id) w = SDL_GetWindowFromID(id);
    if (!w) return false;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.windowID = SDL_GetWindowID(w);
    e.window.data1 = ww;
    e.window.data2 = wh;
    return SDL_PushEvent(&e) == 1;
}

void preferRenderer(bool on) {
    g_preferRenderer = on;
}

std::shared_ptr<Image> windowPixels() {
    SDL_Window* w = nullptr;
    for (Uint32 id = 1; id < 1000 && !w; ++id) w = SDL_GetWindowFromID(id);
    if (!w) return nullptr;
    if (SDL_Renderer* r = SDL_GetRenderer(w)) {
        int rw = 0, rh = 0;
        if (SDL_GetRendererOutputSize(r, &rw, &rh) != 0 || rw <= 0 || rh <= 0) return nullptr;
        auto img = std::make_shared<Image>(rw, rh);
        if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, img->mutableData(),
                                 img->stride()) != 0)
            return nullptr;
        for (int y = 0; y < rh; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(img->mutableData() +
                                                         std::size_t(y) * img->stride());
            for (int x = 0; x < rw; ++x) row[x] |= 0xFF000000u;
        }
        return img;
    }
    SDL_Surface* s = SDL_GetWindowSurface(w);
    if (!s) return nullptr;
    auto img = std::make_shared<Image>(s->w, s->h);
    if (SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch,
                          SDL_PIXELFORMAT_ARGB8888, img->mutableData(), img->stride()) != 0)
        return nullptr;
    for (int y = 0; y < s->h; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(img->mutableData() + std::size_t(y) * img->stride());
        for (int x = 0; x < s->w; ++x) row[x] |= 0xFF000000u;
    }
    return img;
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
