/*
 * Turns a key press or a fast back-and-forth drag into a burst of accelerometer samples handed to
 * a sink. shake() resets the burst counters and emits the first sample at once. emitSample then
 * reschedules itself on the main run loop under a single selector until the burst is spent, so
 * cancelling that selector stops a running burst. Drags are tracked per touch identifier, each
 * axis by trackAxis, which counts direction reversals of at least kStrokeMin within kStrokeWindow.
 * attach puts the key and touch handlers in front of whatever handlers were installed before.
 */
#include "character/ShakeSource.h"

#include <cmath>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/View.h"
#include "platform/Window.h"

namespace {
constexpr const char* kSampleSelector = "shakeSample";
}

ShakeSource::ShakeSource(Sink sink) : sink_(std::move(sink)) {}

// Pending samples are cancelled so no scheduled call reaches a destroyed object; the check covers
// the case where no main run loop exists.
ShakeSource::~ShakeSource() {
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
}

ShakeSource::Sink ShakeSource::toWindow(plat::Window& w) {
    // The sink keeps only a pointer, so the window must outlive it.
    plat::Window* win = &w;
    return [win](const plat::Acceleration& a) {
        if (win->accelerometerHandler) win->accelerometerHandler(a);
    };
}

void ShakeSource::shake() {
    // Cancelling first keeps the rest of an older burst from interleaving with the new one.
    plat::RunLoop::main().cancelPreviousPerformRequests(this, kSampleSelector);
    samplesLeft_ = kBurstSamples;
    sampleIndex_ = 0;
    ++burstsStarted_;
    emitSample();
}

void ShakeSource::emitSample() {
    if (samplesLeft_ <= 0) return;
    plat::Acceleration a;
    // The sign flips per sample: index 0 gives (1.6, -0.6, 0.3), index 1 gives (-1.6, 0.6, 0.3);
    // both sum to 2.5 in absolute value.
    const double s = (sampleIndex_ % 2 == 0) ? 1.0 : -1.0;
    a.x = 1.6 * s;
    a.y = -0.6 * s;
    a.z = 0.3;
    a.timestamp = plat::now();
    ++sampleIndex_;
    --samplesLeft_;
    // The next sample is scheduled before the sink runs, so a sink that calls shake() cancels it
    // under the same selector.
    if (samplesLeft_ > 0) {
        plat::RunLoop::main().performAfterDelay(this, kSampleSelector, kSampleInterval,
                                                [this] { emitSample(); });
    }
    if (sink_) sink_(a);
}

bool ShakeSource::handleKey(const std::string& keyName) {
    // Upper-case "S" is accepted as well as kShakeKey.
    if (keyName != kShakeKey && keyName != "S") return false;
    shake();
    return true;
}

void ShakeSource::feedTouch(const plat::Touch& t) {
    // A timestamp of 0 is treated as absent and the current clock is used.
    feedTouch(t.phase, t.identifier, t.location, t.timestamp != 0 ? t.timestamp : plat::now());
}

bool ShakeSource::trackAxis(Axis& a, double v, double time) {
    if (a.direction == 0) {
        // The first stroke starts only once the finger is kStrokeMin away from the anchor; smaller
        // motion returns false.
        if (std::abs(v - a.anchor) < kStrokeMin) return false;
        a.direction = v > a.anchor ? 1 : -1;
        a.extreme = v;
        a.strokeTimes.push_back(time);
    } else if ((v - a.extreme) * a.direction > 0) {
        a.extreme = v;  // the stroke goes on
        return false;
    } else if ((a.extreme - v) * a.direction >= kStrokeMin) {
        a.direction = -a.direction;  // turned back by a whole stroke
        a.anchor = a.extreme;
        a.extreme = v;
        a.strokeTimes.push_back(time);
    } else {
        return false;
    }
    // Strokes older than the window are dropped. Example: strokes at 0.0, 0.3, 0.6 and 0.9 give
    // four within 1.2 s and a shake; with the fourth at 1.5, the one at 0.0 is dropped and three
    // remain.
    while (!a.strokeTimes.empty() && time - a.strokeTimes.front() > kStrokeWindow)
        a.strokeTimes.erase(a.strokeTimes.begin());
    if (static_cast<int>(a.strokeTimes.size()) < kStrokesForShake) return false;
    // After a shake the axis restarts at rest, anchored at the current value.
    a.strokeTimes.clear();
    a.direction = 0;
    a.anchor = v;
    return true;
}

void ShakeSource::feedTouch(plat::TouchPhase phase, std::uint64_t id, plat::Point p, double time) {
    switch (phase) {
        case plat::TouchPhase::Began: {
            Drag d;
            d.x.anchor = d.x.extreme = p.x;
            d.y.anchor = d.y.extreme = p.y;
            // A new or reused identifier restarts tracking from this point.
            drags_[id] = d;
            break;
        }
        case plat::TouchPhase::Moved: {
            auto it = drags_.find(id);
            // Moves for identifiers with no Began, such as touches already down before attach, are
            // ignored.
            if (it == drags_.end()) break;
            const bool bx = trackAxis(it->second.x, p.x, time);
            const bool by = trackAxis(it->second.y, p.y, time);
            if (bx || by) {
                // One burst per recognised shake; both axes start counting afresh.
                it->second.x = Axis{p.x, p.x, 0, {}};
                it->second.y = Axis{p.y, p.y, 0, {}};
                shake();
            }
            break;
        }
        case plat::TouchPhase::Ended:
        case plat::TouchPhase::Cancelled:
            drags_.erase(id);
            break;
        case plat::TouchPhase::Stationary:
            break;
    }
}

void ShakeSource::attach(plat::Window& w, plat::View* content) {
    auto prevKey = w.keyHandler;
    // A key taken by handleKey does not reach the previous handler.
    w.keyHandler = [this, prevKey](const std::string& key) {
        if (handleKey(key)) return true;
        return prevKey ? prevKey(key) : false;
    };
    if (content) {
        auto prevTouch = content->touchHandler;
        content->touchHandler = [this, prevTouch](plat::TouchPhase phase,
                                                  const plat::TouchList& touches) {
            for (const plat::Touch* t : touches)
                if (t) feedTouch(phase, t->identifier, t->location, plat::now());
            if (prevTouch) prevTouch(phase, touches);
        };
    }
}
