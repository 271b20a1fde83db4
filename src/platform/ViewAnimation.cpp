// View animations: a view's presented frame and alpha while they change, animate() blocks and
// transitions from a captured old look.
#include "platform/Device.h"
#include "platform/View.h"
#include "platform/ViewAnimator.h"

namespace plat {

// Returns the model frame when no frame animation is active, without a clock, or once progress
// reaches 1; otherwise each edge and the size are interpolated from fromFrame toward frame_ by the
// track's progress. Relies on anim_ being allocated.
Rect View::presentationFrame() const {
    const Track& t = anim_->frame;
    if (!t.active || !haveClock()) return frame_;
    double p = t.progress(clockNow());
    if (p >= 1) return frame_;
    const Rect& f = anim_->fromFrame;
    return Rect(lerp(f.minX(), frame_.minX(), p), lerp(f.minY(), frame_.minY(), p),
                lerp(f.width(), frame_.width(), p), lerp(f.height(), frame_.height(), p));
}

// Same scheme as presentationFrame, for alpha: from fromAlpha toward alpha_ while the track runs,
// the model value otherwise.
double View::presentationAlpha() const {
    const Track& t = anim_->alpha;
    if (!t.active || !haveClock()) return alpha_;
    double p = t.progress(clockNow());
    if (p >= 1) return alpha_;
    return lerp(anim_->fromAlpha, alpha_, p);
}

bool View::isAnimating() const {
    // True while any of the three tracks is marked active, including a transition that changes
    // neither frame nor alpha.
    return anim_->frame.active || anim_->alpha.active || anim_->transition.active;
}

void View::transition(View* v, double duration, TransitionStyle style,
                      const std::function<void()>& changes, std::function<void(bool)> completion) {
    // Without a view, a clock or a positive duration, the changes apply at once and completion
    // reports true synchronously.
    if (!v || !haveClock() || duration <= 0) {
        if (changes) changes();
        if (completion) completion(true);
        return;
    }
    // Capture the current look (as shown now) at the screen's pixel density.
    Rect f = v->presentationFrame();
    // The snapshot size is in pixels and at least 1 each way: a width of 100.4 points at scale 2
    // gives lround(200.8) = 201 pixels, and a width of 0 gives 1.
    double scale = Device::current().scale > 0 ? Device::current().scale : 1.0;
    auto before = std::make_shared<Image>(std::max(1, int(std::lround(f.width() * scale))),
                                          std::max(1, int(std::lround(f.height() * scale))), scale);
    {
        Canvas c(*before);
        // Rendering happens before `changes` runs, so the image holds the old look the transition
        // fades or flips away from.
        v->renderContent(c, f.size);
    }
    auto& animator = ViewAnimator::shared();
    auto group = std::make_shared<AnimationGroup>();
    group->completion = std::move(completion);
    // Transitions always use ease-in-out timing and no delay, starting now.
    ViewAnimator::Capture cap{duration, 0, AnimationCurve::EaseInOut, group, clockNow()};
    animator.startTrack(v, v->anim_->transition, cap);
    v->anim_->before = std::move(before);
    v->anim_->style = style;
    // The changes themselves are not animated (they show through the transition).
    if (changes) changes();
    v->setNeedsDisplay();
    group->endTime = cap.start + duration;
    std::weak_ptr<AnimationGroup> weak = group;
    group->timerLoop = &RunLoop::main();
    // The timer holds only a weak reference, so a group already released by the animator makes the
    // callback do nothing. Clearing endTimer before step() marks the timer as spent.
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
    double start = clockNow() + std::max(0.0, delay);
    // Pushing a capture while `changes` runs lets frame and alpha setters find the current
    // duration, curve and group.
    animator.captures.push_back({std::max(0.0, duration), delay, curve, group, start});
    try {
        if (changes) changes();
    } catch (...) {
        animator.captures.pop_back();
        throw;
    }
    animator.captures.pop_back();
    // When no property change joined the group, completion is posted to the run loop rather than
    // called here, so the caller never sees it run before animate() returns.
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
    group->endTimer =
        RunLoop::main().scheduleTimer(std::max(0.0, group->endTime - clockNow()), false, [weak] {
            if (auto g = weak.lock()) {
                g->endTimer = 0;
                ViewAnimator::shared().step();
            }
        });
}

}  // namespace plat
