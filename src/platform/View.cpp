// The view tree: geometry, hit-testing, touch forwarding, drawing and view animations.
#include "platform/View.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "platform/backend/WindowRegistry.h"

namespace plat {

// ---------------------------------------------------------------------------------------------
// Animation state

namespace {

// Cubic Bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
double bezierTiming(double t, double x1, double y1, double x2, double y2) {
    // Bernstein form of one coordinate of a cubic whose end points are 0 and 1; at s = 0.5 it
    // gives 0.375a + 0.375b + 0.125.
    auto coord = [](double s, double a, double b) {
        double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // Solve x(s) = t by bisection (monotonic for control points in [0,1]).
    double lo = 0, hi = 1, s = t;
    // Forty halvings narrow s to within 2^-40 of the parameter whose x equals t.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (coord(s, x1, x2) < t)
            lo = s;
        else
            hi = s;
    }
    // The eased output is the curve's y at that parameter.
    return coord(s, y1, y2);
}

// Every curve other than Linear uses the ease-in-out control points (0.42, 0) and (0.58, 1).
// Because these are symmetric, t = 0.5 gives 0.5. Inputs outside 0–1 are clamped to 0 or 1.
double curveValue(AnimationCurve c, double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    if (c == AnimationCurve::Linear) return t;
    return bezierTiming(t, 0.42, 0.0, 0.58, 1.0);
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// Without a main loop there is no clock; animate and transition then apply their changes at once
// and report success.
bool haveClock() {
    return RunLoop::hasMain();
}
// Timer ids belong to the loop that made them; a test may have installed another one since.
bool isCurrentLoop(const RunLoop* l) {
    return l && RunLoop::hasMain() && &RunLoop::main() == l;
}
double clockNow() {
    return RunLoop::main().now();
}

}  // namespace

// One animate() call: its completion runs once all its property tracks have ended.
struct AnimationGroup {
    // Taken out and run at most once, by the track that brings remaining to zero.
    std::function<void(bool)> completion;
    // Number of tracks still running for this group; each startTrack adds one and each trackEnded
    // takes one away.
    int remaining = 0;
    // Becomes false as soon as any track of the group is cut short, and is what the completion
    // receives.
    bool allFinished = true;
    double endTime = 0;
    // The loop that owns endTimer; the timer is invalidated only while that loop is still the main
    // one.
    RunLoop* timerLoop = nullptr;
    RunLoop::TimerId endTimer = 0;
};

struct Track {
    bool active = false;
    double start = 0, duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::shared_ptr<AnimationGroup> group;
    double progress(double now) const {
        // A zero duration jumps straight from 0 to 1 at its start time.
        if (duration <= 0) return now >= start ? 1.0 : 0.0;
        return curveValue(curve, (now - start) / duration);
    }
    double end() const { return start + duration - 1e-9; }  // rounding of timer due times
};

struct View::AnimState {
    Track frame, alpha, transition;
    // Frame shown when the frame track started; presentationFrame interpolates from it toward
    // frame_.
    Rect fromFrame;
    double fromAlpha = 1;
    std::shared_ptr<Image> before;  // the look before a transition
    TransitionStyle style = TransitionStyle::CrossDissolve;
};

// Records the changes of an animate() block and drives running animations on the main loop.
struct ViewAnimator {
    struct Capture {
        double duration, delay;
        AnimationCurve curve;
        std::shared_ptr<AnimationGroup> group;
        double start;
    };
    // A stack; a nested animate() pushes its own capture, and setters always use the innermost
    // one.
    std::vector<Capture> captures;  // nested animate() calls
    // Views that have at least one active track; step and forget keep it in step with the views'
    // tracks.
    std::set<View*> animating;
    RunLoop::TimerId tick = 0;
    RunLoop* tickLoop = nullptr;

    // Never destroyed: views may die during static destruction.
    static ViewAnimator& shared() {
        static auto* a = new ViewAnimator;
        return *a;
    }

    Capture* capturing() { return captures.empty() ? nullptr : &captures.back(); }

    // Ends one track and, if it was the group's last, cancels the group's end timer and runs the
    // completion with allFinished.
    void trackEnded(Track& t, bool finished) {
        if (!t.active) return;
        t.active = false;
        // The group is moved out first, so a re-entrant call on the same track finds it inactive
        // and without a group.
        auto g = std::move(t.group);
        if (!g) return;
        if (!finished) g->allFinished = false;
        if (--g->remaining == 0) {
            if (g->endTimer && isCurrentLoop(g->timerLoop))
                g->timerLoop->invalidateTimer(g->endTimer);
            g->endTimer = 0;
            if (g->completion) {
                auto done = std::move(g->completion);
                bool ok = g->allFinished;
                // A track that ends on time runs the completion at once, from step. An interrupted
                // track reaches here from startTrack or forget, that is from inside a setter or a
                // destructor, so its completion is posted to the next loop turn when a loop
                // exists.
                if (finished)
                    done(ok);
                else if (haveClock())
                    RunLoop::main().post([done, ok] { done(ok); });
                else
                    done(ok);
            }
        }
    }

    void startTrack(View* v, Track& t, const Capture& cap) {
        // A second change to the same property in one block keeps the running track and its start
        // time, so the view animates from its first starting point to the last value set.
        if (t.active && t.group == cap.group) return;  // set twice in one block
        // The previous animation's group learns that this track was cut short, so its completion
        // receives false.
        if (t.active) trackEnded(t, false);            // replaced by the new animation
        t.active = true;
        t.start = cap.start;
        t.duration = cap.duration;
        t.curve = cap.curve;
        t.group = cap.group;
        cap.group->remaining++;
        animating.insert(v);
        ensureTick();
    }

    void ensureTick() {
        // A tick is scheduled only when none runs on the current main loop, so all tracks share
        // one timer firing 30 times a second.
        if (isCurrentLoop(tickLoop) || !haveClock()) return;
        tickLoop = &RunLoop::main();
        tick = tickLoop->scheduleTimer(1.0 / 30, true, [this] { step(); });
    }

    void stopTickIfIdle() {
        if (!animating.empty() || !tickLoop) return;
        if (isCurrentLoop(tickLoop)) tickLoop->invalidateTimer(tick);
        tickLoop = nullptr;
    }

    // Ends every track whose time is up; keeps the screen redrawing while any runs.
    void step() {
        if (!haveClock()) return;
        double now = clockNow();
        // Iterates over a copy because completions run here may destroy views (forget erases them)
        // or start new animations (startTrack inserts).
        std::vector<View*> views(animating.begin(), animating.end());
        for (View* v : views) {
            if (!animating.count(v)) continue;  // destroyed by a completion
            v->setNeedsDisplay();
            auto* s = v->anim_.get();
            for (Track* t : {&s->frame, &s->alpha, &s->transition}) {
                // A track ends once the clock passes its end, whether the tick or the group's end
                // timer called step.
                if (t->active && now >= t->end()) trackEnded(*t, true);
                if (!animating.count(v)) break;
            }
            if (!animating.count(v)) continue;
            // The before image is needed only while the transition runs, so it is released as soon
            // as that track ends.
            if (!s->transition.active) s->before.reset();
            if (!v->isAnimating()) animating.erase(v);
        }
        stopTickIfIdle();
    }

    // erase answers 0 for a view that was not animating, so idle views cost nothing here;
    // otherwise each active track ends as unfinished.
    void forget(View* v) {
        if (!animating.erase(v)) return;
        trackEnded(v->anim_->frame, false);
        trackEnded(v->anim_->alpha, false);
        trackEnded(v->anim_->transition, false);
        stopTickIfIdle();
    }
};

// ---------------------------------------------------------------------------------------------
// View

View::View(Rect frame) : frame_(frame), anim_(std::make_unique<AnimState>()) {}

View::~View() {
    // Removing the view from the animator first keeps step from reaching it once destroyed; its
    // unfinished groups complete with false.
    ViewAnimator::shared().forget(this);
    // Subviews go first so that they can still reach their superview while dying.
    while (!subviews_.empty()) {
        // Children are destroyed one at a time, last-added first, each with super_ cleared before
        // its destructor runs.
        auto v = std::move(subviews_.back());
        subviews_.pop_back();
        v->super_ = nullptr;
        v.reset();
    }
    detail::viewDestroyed(this);
}

void View::setFrame(const Rect& r) {
    if (r == frame_) return;
    // Inside an animate() block the change starts a frame track from what is on screen now, so
    // retargeting during an animation continues from the current presentation frame instead of
    // jumping.
    if (auto* cap = ViewAnimator::shared().capturing()) {
        anim_->fromFrame = presentationFrame();
        ViewAnimator::shared().startTrack(this, anim_->frame, *cap);
    }
    frame_ = r;
    setNeedsDisplay();
}

void View::setCenter(Point c) {
    // Keeps the size and moves the origin: a frame 100 wide centred at x = 200 gets minX 150.
    setFrame(Rect({c.x - frame_.width() / 2, c.y - frame_.height() / 2}, frame_.size));
}

void View::setHidden(bool h) {
    if (h == hidden_) return;
    hidden_ = h;
    setNeedsDisplay();
}

void View::setAlpha(double a) {
    // Clamping comes before the comparison, so setting 1.5 on a view whose alpha is already 1
    // changes nothing.
    a = std::clamp(a, 0.0, 1.0);
    if (a == alpha_) return;
    if (auto* cap = ViewAnimator::shared().capturing()) {
        anim_->fromAlpha = presentationAlpha();
        ViewAnimator::shared().startTrack(this, anim_->alpha, *cap);
    }
    alpha_ = a;
    setNeedsDisplay();
}

Rect View::presentationFrame() const {
    const Track& t = anim_->frame;
    if (!t.active || !haveClock()) return frame_;
    double p = t.progress(clockNow());
    // Once progress reaches 1, the model frame is shown, even before step has marked the track
    // ended.
    if (p >= 1) return frame_;
    const Rect& f = anim_->fromFrame;
    // Origin and size are interpolated separately; going from x 0 to 100 at p = 0.25 gives x 25.
    return Rect(lerp(f.minX(), frame_.minX(), p), lerp(f.minY(), frame_.minY(), p),
                lerp(f.width(), frame_.width(), p), lerp(f.height(), frame_.height(), p));
}

double View::presentationAlpha() const {
    const Track& t = anim_->alpha;
    if (!t.active || !haveClock()) return alpha_;
    double p = t.progress(clockNow());
    if (p >= 1) return alpha_;
    return lerp(anim_->fromAlpha, alpha_, p);
}

bool View::isAnimating() const {
    return anim_->frame.active || anim_->alpha.active || anim_->transition.active;
}

void View::transition(View* v, double duration, TransitionStyle style,
                      const std::function<void()>& changes, std::function<void(bool)> completion) {
    // With no clock or a non-positive duration, the changes apply at once and the completion runs
    // with true.
    if (!v || !haveClock() || duration <= 0) {
        if (changes) changes();
        if (completion) completion(true);
        return;
    }
    // Capture the current look (as shown now) at the screen's pixel density.
    Rect f = v->presentationFrame();
    // A device scale of zero or less counts as 1.
    double scale = Device::current().scale > 0 ? Device::current().scale : 1.0;
    // At least one pixel in each direction, so a zero-size view still gets a valid image.
    auto before = std::make_shared<Image>(std::max(1, int(std::lround(f.width() * scale))),
                                          std::max(1, int(std::lround(f.height() * scale))), scale);
    {
        Canvas c(*before);
        v->renderContent(c, f.size);
    }
    auto& animator = ViewAnimator::shared();
    auto group = std::make_shared<AnimationGroup>();
    group->completion = std::move(completion);
    // A transition has no delay and starts at the current clock time.
    ViewAnimator::Capture cap{duration, 0, AnimationCurve::EaseInOut, group, clockNow()};
    animator.startTrack(v, v->anim_->transition, cap);
    v->anim_->before = std::move(before);
    v->anim_->style = style;
    // The changes themselves are not animated (they show through the transition).
    if (changes) changes();
    v->setNeedsDisplay();
    group->endTime = cap.start + duration;
    // The timer holds the group only weakly; if every track has already ended and the group is
    // gone, the timer does nothing.
    std::weak_ptr<AnimationGroup> weak = group;
    group->timerLoop = &RunLoop::main();
    group->endTimer = RunLoop::main().scheduleTimer(duration, false, [weak] {
        if (auto g = weak.lock()) {
            g->endTimer = 0;
            ViewAnimator::shared().step();
        }
    });
}

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool)> completion, AnimationCurve curve, double delay) {
    auto& animator = ViewAnimator::shared();
    if (!haveClock()) {
        if (changes) changes();
        if (completion) completion(true);
        return;
    }
    auto group = std::make_shared<AnimationGroup>();
    group->completion = std::move(completion);
    // A negative delay counts as none.
    double start = clockNow() + std::max(0.0, delay);
    // While changes() runs, setters find this capture through capturing() and attach their tracks
    // to this group.
    animator.captures.push_back({std::max(0.0, duration), delay, curve, group, start});
    // The capture is popped even when changes() throws; otherwise later setters outside any block
    // would still be animated.
    try {
        if (changes) changes();
    } catch (...) {
        animator.captures.pop_back();
        throw;
    }
    animator.captures.pop_back();
    // No setter changed anything, so no track joined the group.
    if (group->remaining == 0) {
        // Nothing changed: finish on the next turn of the loop.
        if (group->completion) {
            auto done = std::move(group->completion);
            RunLoop::main().post([done] { done(true); });
        }
        return;
    }
    // End exactly on time; the 1/30 s tick only keeps the screen moving in between.
    group->endTime = start + std::max(0.0, duration);
    std::weak_ptr<AnimationGroup> weak = group;
    group->timerLoop = &RunLoop::main();
    // The one-shot timer fires at endTime measured from now, so a delay is counted before the
    // duration.
    group->endTimer =
        RunLoop::main().scheduleTimer(std::max(0.0, group->endTime - clockNow()), false, [weak] {
            if (auto g = weak.lock()) {
                g->endTimer = 0;
                ViewAnimator::shared().step();
            }
        });
}

View* View::addSubview(std::unique_ptr<View> v) {
    return insertSubviewAt(std::move(v), subviews_.size());
}

View* View::insertSubviewAt(std::unique_ptr<View> v, std::size_t index) {
    if (!v) return nullptr;
    if (v->super_) {
        // Already somewhere else: cannot be, since ownership came with the pointer.
        v->super_ = nullptr;
    }
    View* raw = v.get();
    raw->super_ = this;
    // An index past the end appends, so the new view ends up on top.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), std::move(v));
    setNeedsDisplay();
    return raw;
}

std::unique_ptr<View> View::removeFromSuperview() {
    if (!super_) return nullptr;
    View* parent = super_;
    parent->setNeedsDisplay();
    auto& subs = parent->subviews_;
    // The parent's list is searched for the entry that owns this view, and ownership of it is
    // handed back to the caller.
    auto it = std::find_if(subs.begin(), subs.end(), [this](auto& p) { return p.get() == this; });
    if (it == subs.end()) return nullptr;
    std::unique_ptr<View> self = std::move(*it);
    subs.erase(it);
    super_ = nullptr;
    return self;
}

void View::sendSubviewToBack(View* v) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [v](auto& p) { return p.get() == v; });
    if (it == subviews_.end()) return;
    // Moves v to index 0; subviews draw in list order, so it is drawn first and ends up behind its
    // siblings.
    std::rotate(subviews_.begin(), it, it + 1);
    setNeedsDisplay();
}

void View::bringSubviewToFront(View* v) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [v](auto& p) { return p.get() == v; });
    if (it == subviews_.end()) return;
    // Moves v to the end, so it is drawn last and is the first one hitTest tries.
    std::rotate(it, it + 1, subviews_.end());
    setNeedsDisplay();
}

std::vector<View*> View::subviews() const {
    std::vector<View*> out;
    out.reserve(subviews_.size());
    for (auto& v : subviews_) out.push_back(v.get());
    return out;
}

View* View::viewWithTag(int tag) {
    // Depth-first search, this view first, then earlier subviews before later ones; the first
    // match wins.
    if (tag_ == tag) return this;
    for (auto& v : subviews_)
        if (View* f = v->viewWithTag(tag)) return f;
    return nullptr;
}

Point View::convertToSuperview(Point p) const {
    // The anchor is in the view's own coordinates, so anchor (0.5, 0.5) on a 100×40 frame is (50,
    // 20); the transform is applied about that point.
    Point a{anchor_.x * frame_.width(), anchor_.y * frame_.height()};
    if (!transform_.isIdentity()) {
        Point q = transform_.apply({p.x - a.x, p.y - a.y});
        p = {q.x + a.x, q.y + a.y};
    }
    // The frame origin is added next, then the parent's bounds origin (its scroll offset) is
    // subtracted.
    p.x += frame_.minX();
    p.y += frame_.minY();
    if (super_) {
        p.x -= super_->boundsOrigin_.x;
        p.y -= super_->boundsOrigin_.y;
    }
    return p;
}

Point View::convertFromSuperview(Point p) const {
    if (super_) {
        p.x += super_->boundsOrigin_.x;
        p.y += super_->boundsOrigin_.y;
    }
    // Undoes convertToSuperview's steps in reverse order, with the inverted transform.
    p.x -= frame_.minX();
    p.y -= frame_.minY();
    if (!transform_.isIdentity()) {
        Point a{anchor_.x * frame_.width(), anchor_.y * frame_.height()};
        Point q = transform_.inverted().apply({p.x - a.x, p.y - a.y});
        p = {q.x + a.x, q.y + a.y};
    }
    return p;
}

Point View::convertToWindow(Point p) const {
    // Each step converts into the next parent's coordinates, up to the root.
    for (const View* v = this; v; v = v->super_) p = v->convertToSuperview(p);
    return p;
}

Point View::convertFromWindow(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->super_) chain.push_back(v);
    // The chain is walked from the root down, because each view's conversion assumes a point
    // already in its parent's coordinates.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->convertFromSuperview(p);
    return p;
}

void View::setBoundsOrigin(Point p) {
    if (p == boundsOrigin_) return;
    boundsOrigin_ = p;
    setNeedsDisplay();
}

bool View::scrollWheel(double dx, double dy) {
    // An unhandled wheel event bubbles up; the root answers false.
    return super_ ? super_->scrollWheel(dx, dy) : false;
}

std::shared_ptr<Image> View::renderToImage(double scale) const {
    if (scale <= 0) scale = Device::current().scale > 0 ? Device::current().scale : 1.0;
    Size s = frame_.size;
    auto img = std::make_shared<Image>(std::max(1, int(std::lround(s.width * scale))),
                                       std::max(1, int(std::lround(s.height * scale))), scale);
    Canvas c(*img);
    renderContent(c, s);
    return img;
}

bool View::pointInside(Point p) const {
    return bounds().contains(p);
}

View* View::hitTest(Point p) {
    // Hidden views, nearly transparent ones (alpha below 0.01) and non-interactive ones are
    // skipped together with all their subviews.
    if (hidden_ || alpha_ < 0.01 || !interaction_) return nullptr;
    if (!pointInside(p)) return nullptr;
    // Subviews are tried front-most first; each receives the point in its own coordinates.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        if (View* hit = sub->hitTest(sub->convertFromSuperview(p))) return hit;
    }
    return this;
}

void View::touchesBegan(const TouchList& t) {
    // A touch handler consumes the event; without one, the event bubbles to the superview.
    if (touchHandler)
        touchHandler(TouchPhase::Began, t);
    else if (super_)
        super_->touchesBegan(t);
}

void View::touchesMoved(const TouchList& t) {
    if (touchHandler)
        touchHandler(TouchPhase::Moved, t);
    else if (super_)
        super_->touchesMoved(t);
}

void View::touchesEnded(const TouchList& t) {
    if (touchHandler)
        touchHandler(TouchPhase::Ended, t);
    else if (super_)
        super_->touchesEnded(t);
}

void View::touchesCancelled(const TouchList& t) {
    if (touchHandler)
        touchHandler(TouchPhase::Cancelled, t);
    else if (super_)
        super_->touchesCancelled(t);
}

void View::render(Canvas& c) const {
    if (hidden_) return;
    // Uses the animated alpha and frame, so drawing follows running animations.
    double a = presentationAlpha();
    if (a <= 0.0) return;
    Rect f = presentationFrame();
    c.save();
    c.translate(f.minX(), f.minY());
    if (!transform_.isIdentity()) {
        // To scale or rotate about the anchor, the canvas moves to the anchor, applies the
        // transform, then moves back.
        double ax = anchor_.x * f.width(), ay = anchor_.y * f.height();
        c.translate(ax, ay);
        c.concat(transform_);
        c.translate(-ax, -ay);
    }
    // Partial opacity draws the subtree into a group that is then composited once with alpha a.
    bool group = a < 1.0;
    if (group) c.pushOpacityGroup();
    const Track& tr = anim_->transition;
    // The transition is drawn only while its track runs and a before image exists; otherwise the
    // current content is drawn.
    if (tr.active && anim_->before && haveClock())
        renderTransition(c, f.size, tr.progress(clockNow()));
    else
        renderContent(c, f.size);
    if (group) c.popOpacityGroup(a);
    c.restore();
}

void View::renderContent(Canvas& c, Size size) const {
    c.save();
    Rect whole({0, 0}, size);
    // The clip uses the same rounded shape as the background, so subviews are cut off at the
    // corners too.
    if (clips_) {
        if (cornerRadius_ > 0)
            c.clipRoundedRect(whole, cornerRadius_);
        else
            c.clipRect(whole);
    }
    if (background_.a > 0) {
        if (cornerRadius_ > 0)
            c.fillRoundedRect(whole, cornerRadius_, background_);
        else
            c.fillRect(whole, background_);
    }
    draw(c);
    if (!subviews_.empty()) {
        // The bounds origin shifts only the subviews, after the view's own drawing.
        c.translate(-boundsOrigin_.x, -boundsOrigin_.y);
        for (auto& v : subviews_) v->render(c);
    }
    c.restore();
}

void View::renderTransition(Canvas& c, Size size, double p) const {
    const Image& before = *anim_->before;
    Rect whole({0, 0}, size);
    if (anim_->style == TransitionStyle::CrossDissolve) {
        // Old and new added with weights 1-p and p, then shown over what lies below.
        c.pushOpacityGroup();
        c.save();
        c.setBlendMode(BlendMode::Add);
        c.drawImage(before, whole, 1.0 - p);
        c.restore();
        c.pushOpacityGroup();
        renderContent(c, size);
        c.popOpacityGroup(p, BlendMode::Add);
        c.popOpacityGroup(1.0);
        return;
    }
    // A flip about the vertical axis, seen edge-on at half time: the old look narrows to nothing,
    // then the new one widens from the middle.
    bool firstHalf = p < 0.5;
    // k is the horizontal scale: at p = 0.25 the old look shows at half width, and at p = 0.75 the
    // new look does.
    double k = firstHalf ? 1.0 - 2.0 * p : 2.0 * p - 1.0;
    // Near the edge-on moment nothing is drawn.
    if (k <= 0.001) return;
    c.save();
    // The horizontal scale is applied about the centre line, so the look narrows toward the
    // middle.
    c.translate(size.width / 2, 0);
    c.scale(k, 1.0);
    c.translate(-size.width / 2, 0);
    if (firstHalf)
        c.drawImage(before, whole);
    else
        renderContent(c, size);
    c.restore();
}

void View::draw(Canvas&) const {}

void View::setNeedsDisplay() {
    // Reports both the root of the tree and the view that changed.
    const View* root = this;
    while (root->super_) root = root->super_;
    detail::viewNeedsDisplay(root, this);
}

// ---------------------------------------------------------------------------------------------
// Drawing helpers

void drawImageWithContentMode(Canvas& c, const Image& img, const Rect& b, ContentMode mode,
                              double alpha) {
    Size s = img.size();
    // Images or boxes with no area draw nothing.
    if (s.width <= 0 || s.height <= 0 || b.width() <= 0 || b.height() <= 0) return;
    switch (mode) {
        case ContentMode::ScaleToFill:
            c.drawImage(img, b, alpha);
            return;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double kx = b.width() / s.width, ky = b.height() / s.height;
            // Fit takes the smaller factor and fill the larger: a 200×100 image in a 100×100 box
            // fits at 100×50, centred 25 points down, or fills at 200×100, centred and clipped to
            // the box.
            double k = mode == ContentMode::ScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            double w = s.width * k, h = s.height * k;
            Rect dest(b.midX() - w / 2, b.midY() - h / 2, w, h);
            if (mode == ContentMode::ScaleAspectFill) {
                c.save();
                c.clipRect(b);
                c.drawImage(img, dest, alpha);
                c.restore();
            } else {
                c.drawImage(img, dest, alpha);
            }
            return;
        }
        case ContentMode::Center:
            c.drawImage(img,
                        Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height),
                        alpha);
            return;
        case ContentMode::TopLeft:
            c.drawImage(img, Rect(b.origin, s), alpha);
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// ImageView

ImageView::ImageView(Rect frame, ImagePtr image) : View(frame), image_(std::move(image)) {
    // Images and labels take no touches, so hitTest passes over them to the views below.
    setUserInteractionEnabled(false);
}

void ImageView::setImage(ImagePtr img) {
    if (img == image_) return;
    image_ = std::move(img);
    setNeedsDisplay();
}

void ImageView::draw(Canvas& c) const {
    if (image_) drawImageWithContentMode(c, *image_, drawingBounds(), mode_);
}

// ---------------------------------------------------------------------------------------------
// Label

Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void Label::setText(std::string t) {
    if (t == text_) return;
    text_ = std::move(t);
    setNeedsDisplay();
}

double fittingFontSize(const std::string& text, const std::string& font, Size box, int lines,
                       double minSize) {
    // Starts at the font's own size and steps down one point at a time until the text fits.
    double size = fontSize(font);
    if (text.empty() || box.width <= 0) return size;
    TextStyle st;
    st.numberOfLines = 0;
    for (; size > minSize; size -= 1) {
        st.font = fontWithSize(font, size);
        if (lines == 1) {
            // For a single line, only the width of the measured text has to fit the box.
            if (Canvas::measureText(text, st.font, 0).width <= box.width + 0.01) return size;
            continue;
        }
        Size s = Canvas::measureText(text, st, box.width);
        // Within the line limit too, when there is one.
        bool linesOk = true;
        if (lines > 1) {
            double lineHeight = Canvas::measureText("Ag", st.font, 0).height;
            // With lines = 2 and a measured line height of 20, the wrapped text may be at most
            // 40.5 tall.
            linesOk = s.height <= lineHeight * lines + 0.5;
        }
        if (s.height <= box.height + 0.01 && linesOk) return size;
    }
    // minSize itself is never measured; it is the answer when nothing larger fits, and also when
    // the font already starts at or below minSize.
    return std::max(minSize, size);
}

double Label::fittedFontSize() const {
    if (!shrink_) return fontSize(font_);
    return fittingFontSize(text_, font_, frame().size, lines_, minSize_);
}

TextStyle Label::textStyle() const {
    TextStyle st;
    // When shrinking is on, the size is refitted to the current frame at each call.
    st.font = shrink_ ? fontWithSize(font_, fittedFontSize()) : font_;
    st.color = color_;
    st.alignment = align_;
    st.numberOfLines = lines_;
    st.wrap = lines_ != 1;
    // A frame 50 tall with 20-point lines gives floor(2.5 + 0.01) = 2 lines.
    if (lineBreak_ == LineBreakMode::TruncateTail && lines_ == 0 && !text_.empty()) {
        // As many lines as the height holds, the last one ending in an ellipsis when cut.
        const double lineHeight = Canvas::measureText("Ag", st.font, 0).height;
        if (lineHeight > 0)
            st.numberOfLines = std::max(1, int(std::floor(frame().height() / lineHeight + 0.01)));
    }
    st.shadowColor = shadow_;
    st.shadowOffset = shadowOffset_;
    st.shadowBlur = shadowBlur_;
    st.strokeColor = outline_;
    st.strokeWidth = outlineWidth_;
    return st;
}

Size Label::sizeThatFits(double width) const {
    return Canvas::measureText(text_, textStyle(), width);
}

void Label::draw(Canvas& c) const {
    if (text_.empty()) return;
    c.drawText(text_, drawingBounds(), textStyle());
}

// ---------------------------------------------------------------------------------------------
// Button

Button::Button(Rect frame) : View(frame) {}

void Button::setImage(ImagePtr img, ControlState s) {
    images_[int(s)] = std::move(img);
    setNeedsDisplay();
}

ImagePtr Button::image(ControlState s) const {
    return images_[int(s)];
}

void Button::setBackgroundImage(ImagePtr img, ControlState s) {
    backgrounds_[int(s)] = std::move(img);
    setNeedsDisplay();
}

Color Button::titleColor(ControlState s) const {
    Color c = titleColors_[int(s)];
    // A non-normal state whose colour is fully transparent (unset) shows the Normal colour.
    return c.a > 0 || s == ControlState::Normal ? c : titleColors_[0];
}

ControlState Button::state() const {
    // Disabled wins over highlighted, and highlighted wins over selected.
    return !enabled_      ? ControlState::Disabled
           : highlighted_ ? ControlState::Highlighted
           : selected_    ? ControlState::Selected
                          : ControlState::Normal;
}

double Button::titleFontSizeShown() const {
    if (!titleShrink_) return fontSize(titleFont_);
    return fittingFontSize(title_, titleFont_, titleRect().size, 1, titleMinSize_);
}

void Button::addTarget(std::function<void()> action, ControlEvent ev) {
    actions_.emplace_back(ev, std::move(action));
}

void Button::sendActions(ControlEvent ev) {
    // Copy: an action may add targets or destroy the button's owner chain.
    auto actions = actions_;
    for (auto& [e, fn] : actions)
        if (e == ev && fn) fn();
}

void Button::simulateTap() {
    // Sends the same pair of events as a real tap that ends inside, but only while enabled.
    if (!enabled_) return;
    sendActions(ControlEvent::TouchDown);
    sendActions(ControlEvent::TouchUpInside);
}

// Inside the button, or within 20 points of it: a finger is not a mouse pointer.
static bool touchInside(const View& v, const TouchList& t) {
    if (t.empty()) return false;
    Point p = v.convertFromWindow(t.front()->location);
    Rect b = v.bounds();
    // The bounds are grown by 20 points on each side.
    return Rect(b.minX() - 20, b.minY() - 20, b.width() + 40, b.height() + 40).contains(p);
}

void Button::touchesBegan(const TouchList&) {
    if (!enabled_) return;
    highlighted_ = true;
    setNeedsDisplay();
    sendActions(ControlEvent::TouchDown);
}

void Button::touchesMoved(const TouchList& t) {
    if (!enabled_) return;
    // Dragging out of the margin removes the highlight, and dragging back in restores it.
    bool inside = touchInside(*this, t);
    if (inside != highlighted_) {
        highlighted_ = inside;
        setNeedsDisplay();
    }
}

void Button::touchesEnded(const TouchList& t) {
    if (!enabled_) return;
    bool inside = touchInside(*this, t);
    highlighted_ = false;
    setNeedsDisplay();
    // The event sent depends on where the finger lifts, within the same 20-point margin.
    sendActions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Button::touchesCancelled(const TouchList&) {
    // Cancellation only clears the highlight; it sends no action.
    if (highlighted_) {
        highlighted_ = false;
        setNeedsDisplay();
    }
}

void Button::draw(Canvas& c) const {
    Rect b = drawingBounds();
    int st = int(state());
    // A state without its own picture shows the normal one (dimmed when disabled).
    auto pick = [&](const ImagePtr* set) -> std::pair<const Image*, double> {
        if (set[st]) return {set[st].get(), 1.0};
        // Falls back to the Normal image, drawn at half opacity when the button is disabled.
        if (set[0]) return {set[0].get(), st == int(ControlState::Disabled) ? 0.5 : 1.0};
        return {nullptr, 1.0};
    };
    if (auto [bg, a] = pick(backgrounds_); bg) {
        c.save();
        c.clipRect(b);
        drawImageWithContentMode(c, *bg, b, bgMode_, a);
        c.restore();
    }
    if (auto [fg, a] = pick(images_); fg) {
        Size s = fg->size();
        // Images larger than the bounds shrink to fit; smaller ones are shown at their own size,
        // centred.
        bool larger = s.width > b.width() || s.height > b.height();
        drawImageWithContentMode(c, *fg, b,
                                 larger ? ContentMode::ScaleAspectFit : ContentMode::Center, a);
    }
    if (!title_.empty()) {
        TextStyle ts;
        ts.font = titleShrink_ ? fontWithSize(titleFont_, titleFontSizeShown()) : titleFont_;
        ts.color = titleColor(state());
        ts.alignment = 1;
        ts.numberOfLines = 1;
        ts.wrap = false;
        // A state without its own shadow colour uses the Normal one; a transparent result means no
        // shadow is drawn.
        Color sc = shadowColors_[st].a > 0 ? shadowColors_[st] : shadowColors_[0];
        if (sc.a > 0) {
            ts.shadowColor = sc;
            ts.shadowOffset = titleShadowOffset_;
        }
        // When disabled with no disabled title colour of its own, the title is drawn at half its
        // alpha.
        if (!enabled_ && titleColors_[st].a == 0) ts.color.a *= 0.5;
        c.drawText(title_, insetRect(b, titleInsets_), ts);
    }
}

}  // namespace plat
