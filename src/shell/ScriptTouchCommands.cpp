/*
 * Turns the script's touch and shake lines into touches injected into the window and into shake
 * bursts. Each runner returns how long the script waits before its next line. A tap or hold
 * returns its press time and schedules its own lift, and a shake returns the length of its sample
 * burst. A drag returns kContinuesItself and resumes the script from its final step. Each touch
 * takes a fresh id from newTouchId, so its Began, Moved and Ended phases pair up.
 */
#include <algorithm>
#include <cmath>

#include "character/ShakeSource.h"
#include "platform/Touch.h"
#include "platform/Window.h"
#include "shell/AppScriptDriver.h"

// The script's touches and shakes: tap, hold, drag, shake.

const std::vector<AppScriptDriver::Command>& AppScriptDriver::touchCommands() {
    // Each entry gives the word, the kind, the count of numbers the line carries, a flag, the
    // usage text and the runner. Tap and hold share runTouch, which tells them apart by kind.
    static const std::vector<Command> family = {
        {"tap", ScriptCommand::Kind::Tap, 2, false, "tap X Y", &AppScriptDriver::runTouch},
        {"hold", ScriptCommand::Kind::Hold, 3, false, "hold X Y SECONDS",
         &AppScriptDriver::runTouch},
        {"drag", ScriptCommand::Kind::Drag, 5, false, "drag X1 Y1 X2 Y2 SECONDS",
         &AppScriptDriver::runDrag},
        {"shake", ScriptCommand::Kind::Shake, 0, false, "shake", &AppScriptDriver::runShake},
    };
    return family;
}

std::optional<double> AppScriptDriver::runTouch(const ScriptCommand& c) {
    const auto& n = c.numbers;
    const plat::Point p{n[0], n[1]};
    // A tap presses for the configured tapDuration, and a hold takes its third number, so "hold 10
    // 20 1.5" presses for 1.5 s.
    const double down = c.kind == ScriptCommand::Kind::Tap ? options_.tapDuration : n[2];
    const std::uint64_t id = newTouchId();
    window_.injectTouch(plat::TouchPhase::Began, id, p);
    // The lift is scheduled, not waited for here. Returning the press time makes the script pause
    // until the lift has happened.
    after(down, [this, id, p] { window_.injectTouch(plat::TouchPhase::Ended, id, p); });
    return down;
}

std::optional<double> AppScriptDriver::runDrag(const ScriptCommand& c) {
    const auto& n = c.numbers;
    const plat::Point a{n[0], n[1]}, b{n[2], n[3]};
    const double duration = n[4];
    // Gives one move per stepInterval, rounded up, with at least one. The 1e-9 keeps an exact
    // multiple from gaining a step through rounding error: 0.5 s at 0.1 s gives 5 steps, not 6.
    const auto steps =
        static_cast<long>(std::max(1.0, std::ceil(duration / options_.stepInterval - 1e-9)));
    const std::uint64_t id = newTouchId();
    window_.injectTouch(plat::TouchPhase::Began, id, a);
    // Every step is timed from this start time, not from the step before, so late timers do not
    // add up over a long drag.
    dragStep(id, a, b, plat::RunLoop::main().now(), duration, 1, steps);
    return kContinuesItself;  // the last move goes on with the script
}

// One move of a drag; the next is scheduled when this one has run, so a long drag holds one
// timer at a time.
void AppScriptDriver::dragStep(std::uint64_t id, plat::Point a, plat::Point b, double start,
                               double duration, long k, long steps) {
    // Gives the fraction of the way from a to b for step k. With 4 steps, step 1 fires a quarter
    // of the duration after the start and lands a quarter of the way along, and step 4 lands on b.
    const double f = static_cast<double>(k) / static_cast<double>(steps);
    after(start + duration * f - plat::RunLoop::main().now(), [=, this] {
        // If the script has finished meanwhile, the rest of the drag is dropped, with no Ended
        // touch and no runNext.
        if (finished_) return;
        const plat::Point p{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
        window_.injectTouch(plat::TouchPhase::Moved, id, p);
        if (k < steps) {
            dragStep(id, a, b, start, duration, k + 1, steps);
            return;
        }
        // After the last Moved at b, the touch ends at the same point and the script goes on.
        window_.injectTouch(plat::TouchPhase::Ended, id, b);
        runNext();
    });
}

std::optional<double> AppScriptDriver::runShake(const ScriptCommand&) {
    // The script waits out the whole burst: kBurstSamples samples, kSampleInterval apart.
    shaker_->shake();
    return ShakeSource::kBurstSamples * ShakeSource::kSampleInterval;
}
