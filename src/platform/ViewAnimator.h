#pragma once
// The view animations' machinery (the files of View share it; nothing outside the views uses
// it): timing curves, the tracks of a view's animated properties and the animator that records
// animate() blocks and drives running animations on the main loop.
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "platform/View.h"

namespace plat {

// Helpers of the animations (named apart from the platform's other files' own).
namespace view_animation {

// Cubic Bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
inline double bezierTiming(double t, double x1, double y1, double x2, double y2) {
    auto coord = [](double s, double a, double b) {
        double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // Solve x(s) = t by bisection (monotonic for control points in [0,1]).
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (coord(s, x1, x2) < t)
            lo = s;
        else
            hi = s;
    }
    return coord(s, y1, y2);
}

inline double curveValue(AnimationCurve c, double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    if (c == AnimationCurve::Linear) return t;
    return bezierTiming(t, 0.42, 0.0, 0.58, 1.0);
}

inline double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

inline bool haveClock() {
    return RunLoop::hasMain();
}
// Timer ids belong to the loop that made them; a test may have installed another one since.
inline bool isCurrentLoop(const RunLoop* l) {
    return l && RunLoop::hasMain() && &RunLoop::main() == l;
}
inline double clockNow() {
    return RunLoop::main().now();
}

}  // namespace view_animation

using namespace view_animation;

// One animate() call: its completion runs once all its property tracks have ended.
struct AnimationGroup {
    std::function<void(bool)> completion;
    int remaining = 0;
    bool allFinished = true;
    double endTime = 0;
    RunLoop* timerLoop = nullptr;
    RunLoop::TimerId endTimer = 0;
};

struct Track {
    bool active = false;
    double start = 0, duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::shared_ptr<AnimationGroup> group;
    double progress(double now) const {
        if (duration <= 0) return now >= start ? 1.0 : 0.0;
        return curveValue(curve, (now - start) / duration);
    }
    double end() const { return start + duration - 1e-9; }  // rounding of timer due times
};

struct View::AnimState {
    Track frame, alpha, transition;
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
    std::vector<Capture> captures;  // nested animate() calls
    std::set<View*> animating;
    RunLoop::TimerId tick = 0;
    RunLoop* tickLoop = nullptr;

    // Never destroyed: views may die during static destruction.
    static ViewAnimator& shared() {
        static auto* a = new ViewAnimator;
        return *a;
    }

    Capture* capturing() { return captures.empty() ? nullptr : &captures.back(); }

    void trackEnded(Track& t, bool finished) {
        if (!t.active) return;
        t.active = false;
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
        if (t.active && t.group == cap.group) return;  // set twice in one block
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
        std::vector<View*> views(animating.begin(), animating.end());
        for (View* v : views) {
            if (!animating.count(v)) continue;  // destroyed by a completion
            v->setNeedsDisplay();
            auto* s = v->anim_.get();
            for (Track* t : {&s->frame, &s->alpha, &s->transition}) {
                if (t->active && now >= t->end()) trackEnded(*t, true);
                if (!animating.count(v)) break;
            }
            if (!animating.count(v)) continue;
            if (!s->transition.active) s->before.reset();
            if (!v->isAnimating()) animating.erase(v);
        }
        stopTickIfIdle();
    }

    void forget(View* v) {
        if (!animating.erase(v)) return;
        trackEnded(v->anim_->frame, false);
        trackEnded(v->anim_->alpha, false);
        trackEnded(v->anim_->transition, false);
        stopTickIfIdle();
    }
};

}  // namespace plat
