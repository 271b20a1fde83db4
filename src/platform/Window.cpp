// The window: framebuffer composition, touch routing, snapshots; the SDL back end lives in
// backend/SdlWindow.cpp.
#include "platform/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "platform/AlertView.h"
#include "platform/Device.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/TextInput.h"
#include "platform/ViewController.h"
#include "platform/backend/ScreenBackend.h"
#include "platform/backend/WindowRegistry.h"

namespace plat {

namespace {

struct Tracked {
    std::unique_ptr<Touch> touch;
    View* target = nullptr;
};

Rect unite(const Rect& a, const Rect& b) {
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    return Rect(x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0);
}

Rect intersect(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    return Rect(x0, y0, std::max(0.0, std::min(a.maxX(), b.maxX()) - x0),
                std::max(0.0, std::min(a.maxY(), b.maxY()) - y0));
}

bool isEmpty(const Rect& r) {
    return r.width() <= 0 || r.height() <= 0;
}

// How a picture view was last composed: its picture, where it lay in the window (points) and
// how it was drawn.
struct ShownPicture {
    ImagePtr image;
    Rect inWindow;
    double alpha = 1;
    ContentMode mode = ContentMode::ScaleToFill;
    Color background;
    double cornerRadius = 0;
    bool clips = false;
    // Everything but the picture drawn the same way.
    bool sameLook(const ShownPicture& o) const {
        return inWindow == o.inWindow && alpha == o.alpha && mode == o.mode &&
               background == o.background && cornerRadius == o.cornerRadius && clips == o.clips;
    }
};

// What views reach of the window showing them.
struct WindowLink {
    const View* root = nullptr;
    bool dirty = true;
    bool wholeDirty = true;                      // a change of unknown extent
    std::unordered_set<const View*> dirtyViews;  // views changed since the last composition
    std::unordered_map<const View*, ShownPicture> pictures;  // picture views as last composed
    // Views the last composition did not draw: they or a view on their way to the root were
    // hidden.
    std::unordered_set<const View*> unseen;
    std::map<std::uint64_t, Tracked> touches;
};

// Whether the view or one on its way to the root is hidden (so nothing of it is drawn).
bool hiddenOnWayToRoot(const View* v) {
    for (; v; v = v->superview())
        if (v->isHidden()) return true;
    return false;
}

// Where a picture view's picture is drawn in the window (points), and the part of that which
// shows (within the view where it clips); empty without a picture.
Rect pictureRect(const ShownPicture& p) {
    if (!p.image) return Rect();
    return imageRectWithContentMode(p.image->size(), p.inWindow, p.mode);
}

Rect shownPictureArea(const ShownPicture& p) {
    const Rect r = pictureRect(p);
    return p.clips || p.mode == ContentMode::ScaleAspectFill ? intersect(r, p.inWindow) : r;
}

// A plain picture view without subviews drawn flat (no transform, hidden or moving view on its
// way to the root), as it would be composed now; nullopt for anything else.
std::optional<ShownPicture> describePicture(const View* v) {
    if (typeid(*v) != typeid(ImageView) || !v->subviews().empty()) return std::nullopt;
    const auto* iv = static_cast<const ImageView*>(v);
    ShownPicture p;
    p.image = iv->image();
    p.mode = iv->contentMode();
    p.background = iv->backgroundColor();
    p.cornerRadius = iv->cornerRadius();
    p.clips = iv->clipsToBounds();
    Point origin;
    for (const View* u = v; u; u = u->superview()) {
        if (u->isHidden() || !u->transform().isIdentity() || u->isAnimating()) return std::nullopt;
        p.alpha *= u->presentationAlpha();
        const Rect f = u->presentationFrame();
        origin.x += f.minX();
        origin.y += f.minY();
        if (const View* sup = u->superview()) {
            origin.x -= sup->boundsOrigin().x;
            origin.y -= sup->boundsOrigin().y;
        }
    }
    p.inWindow = Rect(origin, v->presentationFrame().size);
    return p;
}

Window* g_main = nullptr;

double clockNow() {
    return RunLoop::hasMain() ? RunLoop::main().now() : 0.0;
}

}  // namespace

struct Window::Impl : WindowLink {
    Window* owner = nullptr;
    bool typing = false;  // a text view has the keyboard
    Point lastTapPoint;
    double lastTapTime = -1;
    int lastTapCount = 0;
    std::unique_ptr<Image> fb;
    std::unique_ptr<ScreenBackend> screen;
    // The picture the screen shows (a copy of the framebuffer as last presented), and how many
    // different pictures it was given.
    std::vector<std::uint8_t> shown;
    std::uint64_t frames = 0;
    Rect lastArea;  // what the last render composed (points)

    // The part of the window (points) that the changes since the last composition can have
    // touched: when only plain picture views got new pictures of their size, where those
    // pictures differ; nullopt when it is not known (everything is composed).
    std::optional<Rect> damage() const {
        if (wholeDirty) return std::nullopt;
        std::optional<Rect> acc;
        auto add = [&acc](const Rect& r) {
            if (!isEmpty(r)) acc = acc ? unite(*acc, r) : r;
        };
        for (const View* v : dirtyViews) {
            // Unseen then and now (a hidden status text that changes): nothing to draw.
            if (unseen.count(v) && hiddenOnWayToRoot(v)) continue;
            const auto was = pictures.find(v);
            if (was == pictures.end()) return std::nullopt;
            const std::optional<ShownPicture> now = describePicture(v);
            if (!now || !now->sameLook(was->second)) return std::nullopt;
            if (now->image == was->second.image) continue;
            std::optional<PixelRect> d;
            if (now->image && was->second.image) {
                // Told by whoever set the picture (an animation that knows its frames), or found.
                d = static_cast<const ImageView*>(v)->changesSince(*was->second.image);
                if (!d) d = Image::differingPixels(*was->second.image, *now->image);
            }
            if (!d) {
                // Pictures of another size: where either shows.
                add(shownPictureArea(was->second));
                add(shownPictureArea(*now));
                continue;
            }
            if (d->empty()) continue;
            // Picture pixels to points (both are drawn in the same place, being of one size); a
            // picture pixel more on each side for the filtering.
            const Rect drawn = pictureRect(*now);
            const double kx = drawn.width() / now->image->pixelWidth();
            const double ky = drawn.height() / now->image->pixelHeight();
            add(intersect(Rect(drawn.minX() + (d->x - 1) * kx, drawn.minY() + (d->y - 1) * ky,
                               (d->width + 2) * kx, (d->height + 2) * ky),
                          shownPictureArea(*now)));
        }
        return acc ? *acc : Rect();
    }

    // A picture view whose opaque picture fills every pixel of `area` (framebuffer pixels) and
    // is not clipped there by a view on its way to the root: nothing drawn before it shows in
    // the area. nullptr when there is none.
    const View* coverOf(const PixelRect& area) const {
        const double k = fb->scale();
        for (const auto& [v, was] : pictures) {
            const std::optional<ShownPicture> p = describePicture(v);
            if (!p || !p->image || !p->image->isOpaque() || p->alpha != 1.0 || p->cornerRadius > 0)
                continue;
            // The pixels the picture covers whole (an edge between pixels blends with what
            // lies under it).
            Rect inside = shownPictureArea(*p);
            for (const View* u = v->superview(); u; u = u->superview())
                if (u->clipsToBounds())
                    inside = intersect(
                        inside, Rect(u->convertToWindow({0, 0}), u->presentationFrame().size));
            const int x0 = int(std::ceil(inside.minX() * k - 1e-6));
            const int y0 = int(std::ceil(inside.minY() * k - 1e-6));
            const int x1 = int(std::floor(inside.maxX() * k + 1e-6));
            const int y1 = int(std::floor(inside.maxY() * k + 1e-6));
            if (area.x >= x0 && area.y >= y0 && area.x + area.width <= x1 &&
                area.y + area.height <= y1)
                return v;
        }
        return nullptr;
    }

    // After a composition: how the picture views were drawn (all of them when everything was
    // composed, else the changed ones).
    void rememberPictures(const View& root, bool whole) {
        if (whole) {
            pictures.clear();
            unseen.clear();
            std::vector<std::pair<const View*, bool>> todo{{&root, false}};
            while (!todo.empty()) {
                auto [v, hiddenAbove] = todo.back();
                todo.pop_back();
                const bool hidden = hiddenAbove || v->isHidden();
                if (hidden) unseen.insert(v);
                if (auto p = describePicture(v)) pictures[v] = std::move(*p);
                for (const View* sub : v->subviews()) todo.emplace_back(sub, hidden);
            }
        } else {
            // The changed views were picture views shown then and now, or views hidden then and
            // now (which stay unseen).
            for (const View* v : dirtyViews) {
                if (auto p = describePicture(v))
                    pictures[v] = std::move(*p);
                else
                    pictures.erase(v);
            }
        }
        dirtyViews.clear();
        wholeDirty = false;
    }

    // The rows and columns of the framebuffer that differ from the picture shown, which then
    // takes them over; the whole framebuffer when nothing was shown yet. Only `within` can
    // differ (pixels), when given.
    PixelRect takeChanges(std::optional<PixelRect> within = std::nullopt) {
        const std::size_t stride = std::size_t(fb->stride());
        const int w = fb->pixelWidth(), h = fb->pixelHeight();
        const std::uint8_t* now = fb->data();
        const std::size_t n = stride * std::size_t(h);
        if (shown.size() != n) {
            shown.assign(now, now + n);
            return {0, 0, w, h};
        }
        if (within) {
            const PixelRect d = takeChangesWithin(*within);
            return d;
        }
        int top = 0, bottom = h;
        while (top < h && std::memcmp(now + stride * top, shown.data() + stride * top, stride) == 0)
            ++top;
        if (top == h) return {};
        while (bottom > top && std::memcmp(now + stride * (bottom - 1),
                                           shown.data() + stride * (bottom - 1), stride) == 0)
            --bottom;
        // Columns: the least and greatest differing pixel over the changed rows.
        int left = w, right = 0;
        for (int y = top; y < bottom; ++y) {
            const auto* a = reinterpret_cast<const std::uint32_t*>(now + stride * y);
            const auto* b = reinterpret_cast<const std::uint32_t*>(shown.data() + stride * y);
            int x = 0;
            while (x < left && a[x] == b[x]) ++x;
            left = std::min(left, x);
            int r = w;
            while (r > right && a[r - 1] == b[r - 1]) --r;
            right = std::max(right, r);
        }
        for (int y = top; y < bottom; ++y)
            std::memcpy(shown.data() + stride * y + std::size_t(left) * 4,
                        now + stride * y + std::size_t(left) * 4, std::size_t(right - left) * 4);
        return {left, top, right - left, bottom - top};
    }

    PixelRect takeChangesWithin(PixelRect r) {
        const std::size_t stride = std::size_t(fb->stride());
        const int w = fb->pixelWidth(), h = fb->pixelHeight();
        const int x0 = std::clamp(r.x, 0, w), y0 = std::clamp(r.y, 0, h);
        const int x1 = std::clamp(r.x + r.width, x0, w), y1 = std::clamp(r.y + r.height, y0, h);
        const std::uint8_t* now = fb->data();
        int top = h, bottom = 0, left = w, right = 0;
        for (int y = y0; y < y1; ++y) {
            const auto* a = reinterpret_cast<const std::uint32_t*>(now + stride * y);
            const auto* b = reinterpret_cast<const std::uint32_t*>(shown.data() + stride * y);
            if (std::memcmp(a + x0, b + x0, std::size_t(x1 - x0) * 4) == 0) continue;
            // Only the columns outside those already found need a look.
            int x = x0;
            while (x < std::min(left, x1) && a[x] == b[x]) ++x;
            int e = x1;
            while (e > std::max(right, x) && a[e - 1] == b[e - 1]) --e;
            top = std::min(top, y);
            bottom = y + 1;
            left = std::min(left, x);
            right = std::max(right, e);
        }
        if (top >= bottom) return {};
        for (int y = top; y < bottom; ++y)
            std::memcpy(shown.data() + stride * y + std::size_t(left) * 4,
                        now + stride * y + std::size_t(left) * 4, std::size_t(right - left) * 4);
        return {left, top, right - left, bottom - top};
    }
    RunLoop* sourceLoop = nullptr;  // the loop our screen is the event source of

    std::string snapDir;
    double snapInterval = 0;
    double nextSnap = 0;
    int written = 0;
    std::vector<std::uint8_t> lastSnap;
    RunLoop* timerLoop = nullptr;
    RunLoop::TimerId snapTimer = 0;

    void stopSnapTimer() {
        if (timerLoop && RunLoop::hasMain() && &RunLoop::main() == timerLoop)
            timerLoop->invalidateTimer(snapTimer);
        timerLoop = nullptr;
        snapTimer = 0;
    }

    // The snapshot tick runs on the main loop; a window made before the loop starts it later.
    void ensureSnapTimer(Window* w) {
        if (snapDir.empty() || timerLoop || !RunLoop::hasMain()) return;
        timerLoop = &RunLoop::main();
        snapTimer = timerLoop->scheduleTimer(1.0 / 30, true, [w] { w->renderIfNeeded(); });
    }

    bool framebufferDiffersFromSnapshot() const {
        std::size_t n = std::size_t(fb->stride()) * std::size_t(fb->pixelHeight());
        return lastSnap.size() != n || std::memcmp(lastSnap.data(), fb->data(), n) != 0;
    }

    bool snapFailed = false;

    void maybeSnapshot() {
        if (snapDir.empty()) return;
        double now = clockNow();
        if (now + 1e-9 < nextSnap) return;
        if (!framebufferDiffersFromSnapshot()) return;
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", written + 1);
        const std::string path = (std::filesystem::path(snapDir) / name).string();
        std::string why;
        if (!fb->writePNG(path, &why)) {
            // Said once; the next change of the screen tries again.
            if (!snapFailed) reportProblem("cannot write the snapshot " + path + " (" + why + ")");
            snapFailed = true;
            return;
        }
        snapFailed = false;
        ++written;
        std::size_t n = std::size_t(fb->stride()) * std::size_t(fb->pixelHeight());
        lastSnap.assign(fb->data(), fb->data() + n);
        nextSnap = snapInterval > 0 ? now + snapInterval : now;
    }
};

// ---------------------------------------------------------------------------------------------
// Registry of windows, so that views can reach the window showing them.

namespace {
// Never destroyed: views may die during static destruction.
std::vector<WindowLink*>& registry() {
    static auto* r = new std::vector<WindowLink*>;
    return *r;
}
}  // namespace

namespace detail {
void viewNeedsDisplay(const View* root, const View* view) {
    for (WindowLink* w : registry())
        if (w->root == root) {
            w->dirty = true;
            if (view)
                w->dirtyViews.insert(view);
            else
                w->wholeDirty = true;
        }
}

void viewDestroyed(const View* v) {
    for (WindowLink* w : registry()) {
        for (auto& [id, t] : w->touches)
            if (t.target == v) t.target = nullptr;
        // Its superview was told when it left the tree.
        w->dirtyViews.erase(v);
        w->pictures.erase(v);
        w->unseen.erase(v);
    }
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------

Window::Window(WindowBackend backend, const std::string& title)
    : backend_(backend), impl_(std::make_unique<Impl>()) {
    const Size pts = Device::current().screenSize;
    root_ = std::make_unique<View>(Rect({0, 0}, pts));
    root_->setMultipleTouchEnabled(true);
    impl_->owner = this;
    impl_->root = root_.get();
    registry().push_back(impl_.get());
    if (backend_ == WindowBackend::Sdl) {
        impl_->screen = makeSdlBackend(*this, title, pts);
        if (!impl_->screen) {
            std::fprintf(stderr, "Window: running without a screen\n");
            backend_ = WindowBackend::Headless;
        } else {
            // A large window shows the sharper art, composed at its scale (before anything
            // loads a picture).
            Device::matchScreen(impl_->screen->pixelsPerPoint());
        }
    }
    const double scale = Device::current().scale > 0 ? Device::current().scale : 1.0;
    impl_->fb = std::make_unique<Image>(int(std::lround(pts.width * scale)),
                                        int(std::lround(pts.height * scale)), scale);
}

Window::~Window() {
    // Screens presented over this window go first, while their views still exist.
    if (g_main == this && ViewController::screenHost().presentedViewController())
        ViewController::screenHost().dismissViewController(false);
    impl_->stopSnapTimer();
    if (impl_->sourceLoop && RunLoop::hasMain() && &RunLoop::main() == impl_->sourceLoop)
        impl_->sourceLoop->setEventSource(nullptr);
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), static_cast<WindowLink*>(impl_.get())), r.end());
    if (g_main == this) g_main = nullptr;
    root_.reset();
    impl_->screen.reset();
}

Window* Window::main() {
    return g_main;
}

void Window::makeKeyAndVisible() {
    g_main = this;
    impl_->dirty = true;
    impl_->wholeDirty = true;
    impl_->ensureSnapTimer(this);
    if (impl_->screen) {
        impl_->screen->show();
        if (RunLoop::hasMain()) {
            impl_->sourceLoop = &RunLoop::main();
            impl_->sourceLoop->setEventSource(impl_->screen.get());
        }
        renderIfNeeded();
    }
}

const Image& Window::render() {
    // Only where the changes can show, when that is known (a new frame of an animation).
    const std::optional<Rect> damage = impl_->damage();
    std::optional<PixelRect> damagedPixels;
    if (!damage || !isEmpty(*damage)) {
        Canvas c(*impl_->fb);
        if (damage) {
            const double k = impl_->fb->scale();
            const int x0 = int(std::floor(damage->minX() * k)) - 1;
            const int y0 = int(std::floor(damage->minY() * k)) - 1;
            damagedPixels = PixelRect{x0, y0, int(std::ceil(damage->maxX() * k)) + 1 - x0,
                                      int(std::ceil(damage->maxY() * k)) + 1 - y0};
            c.clipRect(Rect(damagedPixels->x / k, damagedPixels->y / k, damagedPixels->width / k,
                            damagedPixels->height / k));
        }
        // Under an opaque picture that fills the composed part (a frame of Santa), what lies
        // beneath it is neither cleared nor drawn.
        const View* cover = nullptr;
        if (damagedPixels) {
            const int w = impl_->fb->pixelWidth(), h = impl_->fb->pixelHeight();
            const int x0 = std::clamp(damagedPixels->x, 0, w);
            const int y0 = std::clamp(damagedPixels->y, 0, h);
            const int x1 = std::clamp(damagedPixels->x + damagedPixels->width, 0, w);
            const int y1 = std::clamp(damagedPixels->y + damagedPixels->height, 0, h);
            cover = impl_->coverOf(PixelRect{x0, y0, x1 - x0, y1 - y0});
        }
        if (cover) {
            root_->renderFrom(c, *cover);
        } else {
            c.clear(Color::black());
            root_->render(c);
        }
    } else {
        damagedPixels = PixelRect{};
    }
    impl_->lastArea = damage ? *damage : Rect({0, 0}, pointSize());
    impl_->rememberPictures(*root_, !damage);
    impl_->dirty = false;
    if (impl_->screen) {
        // A view that was set again to what it showed (an animation's next frame equal to the
        // last one) changes nothing on the screen.
        const PixelRect changed = impl_->takeChanges(damagedPixels);
        if (!changed.empty()) {
            ++impl_->frames;
            impl_->screen->present(*impl_->fb, changed);
        }
    }
    return *impl_->fb;
}

Rect Window::lastComposedArea() const {
    return impl_->lastArea;
}

std::uint64_t Window::framesPresented() const {
    return impl_->frames;
}

const Image& Window::framebuffer() const {
    return *impl_->fb;
}

Size Window::pointSize() const {
    return root_->frame().size;
}

bool Window::snapshot(const std::string& pngPath, std::string* why) {
    return render().writePNG(pngPath, why);
}

void Window::renderIfNeeded() {
    // While a view animates, every frame differs even when nothing was set.
    if (impl_->dirty) render();
    impl_->maybeSnapshot();
}

bool Window::needsDisplay() const {
    return impl_->dirty;
}

void Window::setNeedsDisplay() {
    impl_->dirty = true;
    impl_->wholeDirty = true;
}

void Window::setSnapshotFolder(const std::string& dir, double intervalSeconds) {
    impl_->stopSnapTimer();
    if (dir != impl_->snapDir) {
        impl_->written = 0;
        impl_->lastSnap.clear();
    }
    impl_->snapDir = dir;
    impl_->snapInterval = std::max(0.0, intervalSeconds);
    impl_->nextSnap = clockNow();
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        std::fprintf(stderr, "Window: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    impl_->ensureSnapTimer(this);
}

int Window::snapshotsWritten() const {
    return impl_->written;
}

void Window::injectTouch(TouchPhase phase, std::uint64_t id, Point p) {
    auto& touches = impl_->touches;
    double now = clockNow();
    auto it = touches.find(id);
    if (phase == TouchPhase::Began && it != touches.end()) phase = TouchPhase::Moved;
    if (phase == TouchPhase::Stationary) return;

    if (phase == TouchPhase::Began) {
        View* hit = root_->hitTest(p);
        if (!hit) return;
        for (auto& [oid, t] : touches) {
            if (!t.target) continue;
            // Exclusive touch in either direction, and one touch at a time for a view that does
            // not take several.
            if (t.target->isExclusiveTouch() || hit->isExclusiveTouch()) return;
            if (t.target == hit && !hit->isMultipleTouchEnabled()) return;
        }
        Tracked tr;
        tr.touch = std::make_unique<Touch>();
        tr.touch->identifier = id;
        tr.touch->phase = TouchPhase::Began;
        tr.touch->location = tr.touch->previousLocation = tr.touch->startLocation = p;
        tr.touch->timestamp = now;
        // A tap close in time and place to the last one counts on (double taps).
        bool again = impl_->lastTapTime >= 0 && now - impl_->lastTapTime < 0.35 &&
                     distance(p, impl_->lastTapPoint) < 12;
        tr.touch->tapCount = again ? impl_->lastTapCount + 1 : 1;

        tr.target = hit;
        Touch* t = tr.touch.get();
        touches.emplace(id, std::move(tr));
        hit->touchesBegan({t});
        return;
    }
    if (it == touches.end()) return;
    Touch* t = it->second.touch.get();
    t->previousLocation = t->location;
    t->location = p;
    t->phase = phase;
    t->timestamp = now;
    View* target = it->second.target;
    if (phase == TouchPhase::Moved) {
        // A view up the tree (a scroll view) may take the touch over once it moves.
        for (View* v = target ? target->superview() : nullptr; v; v = v->superview()) {
            if (!v->shouldTakeOverTouch(*t)) continue;
            target->touchesCancelled({t});
            it = touches.find(id);
            if (it == touches.end()) return;
            it->second.target = v;
            t->phase = TouchPhase::Began;
            v->touchesBegan({t});
            t->phase = TouchPhase::Moved;
            v->touchesMoved({t});
            return;
        }
        if (target) target->touchesMoved({t});
        return;
    }
    if (phase == TouchPhase::Ended) {
        impl_->lastTapTime = now;
        impl_->lastTapPoint = p;
        impl_->lastTapCount = t->tapCount;
    }
    // Ended or cancelled: the record lives until the handlers have seen it.
    Tracked done = std::move(it->second);
    touches.erase(it);
    if (target) {
        if (phase == TouchPhase::Ended)
            target->touchesEnded({t});
        else
            target->touchesCancelled({t});
    }
}

namespace {

// The text views of a tree that can take the focus, in reading order of the tree.
void collectFocusable(View* v, std::vector<TextInputView*>& out) {
    if (v->isHidden() || v->alpha() <= 0.01 || !v->isUserInteractionEnabled()) return;
    if (auto* t = dynamic_cast<TextInputView*>(v); t && t->isEditable()) out.push_back(t);
    for (View* s : v->subviews()) collectFocusable(s, out);
}

// The alert on top, if one shows: it answers Return and Esc before anything else.
AlertPanel* topAlert(View& root) {
    AlertPanel* top = nullptr;
    for (View* v : root.subviews())
        if (auto* p = dynamic_cast<AlertPanel*>(v)) top = p;
    return top;
}

}  // namespace

bool Window::injectKey(const std::string& keyName, bool shift, bool ctrl, bool repeat) {
    if (AlertPanel* alert = topAlert(*root_)) {
        // An alert is modal: Return presses its default button, Esc its cancel button, and no
        // other key reaches the screens under it.
        if (repeat) return true;
        if (keyName == "return" || keyName == "keypad enter")
            alert->answer(alert->defaultButtonIndex());
        else if (keyName == "escape")
            alert->answer(alert->cancelButtonIndex());
        return true;
    }
    if (auto* fr = TextInputView::firstResponder()) {
        KeyModifiers m;
        m.shift = shift;
        m.ctrl = ctrl;
        if (fr->handleKey(keyName, m)) return true;
        if (keyName == "tab" && !ctrl) {
            // Tab moves the focus to the next field of the screen (Shift+Tab: the previous).
            std::vector<TextInputView*> fields;
            collectFocusable(root_.get(), fields);
            auto it = std::find(fields.begin(), fields.end(), fr);
            if (fields.size() > 1 && it != fields.end()) {
                std::size_t i = std::size_t(it - fields.begin());
                std::size_t next =
                    shift ? (i + fields.size() - 1) % fields.size() : (i + 1) % fields.size();
                fields[next]->becomeFirstResponder();
                fields[next]->selectAll();
            }
            return true;
        }
    }
    if (repeat || !keyHandler) return false;
    return keyHandler(keyName);
}

void Window::injectText(const std::string& utf8) {
    if (auto* fr = TextInputView::firstResponder()) fr->insertText(utf8);
}

void Window::injectMarkedText(const std::string& utf8) {
    if (auto* fr = TextInputView::firstResponder()) fr->setMarkedText(utf8);
}

bool Window::injectScroll(Point p, double dx, double dy) {
    View* hit = root_->hitTest(p);
    return hit ? hit->scrollWheel(dx, dy) : false;
}

bool Window::isKeyboardShown() const {
    return impl_->typing;
}

void Window::textInputChanged(bool active, Rect caret) {
    if (impl_->screen) impl_->screen->setTextInput(active, caret);
    if (active == impl_->typing) return;
    impl_->typing = active;
    // The desktop's keyboard takes no room on the screen: the frame is empty, at the bottom.
    Size screen = pointSize();
    Notification n;
    n.userInfo["frame"] = Rect(0, screen.height - keyboardHeight(), screen.width, keyboardHeight());
    n.name = active ? kKeyboardWillShow : kKeyboardWillHide;
    NotificationCenter::defaultCenter().post(std::move(n));
}

}  // namespace plat
