#pragma once
// A stand-in for the motion sensor on machines that have none: it produces the accelerometer
// samples a real shake would, so that the screen's shake detector (|x| + |y| + |z| > 2.0 g) is
// exercised exactly as on a device.
//
// Two ways to shake:
//  - the key "s" (kShakeKey): one burst of samples;
//  - a fast back-and-forth drag of the window's content: four strokes of at least 30 points in
//    alternating directions within 1.2 seconds give one burst.
//
// A burst is 6 samples 0.1 seconds apart, alternating (+1.6, -0.6, 0.3) g and (-1.6, 0.6, 0.3) g,
// delivered on the main run loop's clock. Between bursts nothing is sent (a device at rest).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Touch.h"

namespace plat {
class Window;
class View;
}  // namespace plat

class ShakeSource {
  public:
    using Sink = std::function<void(const plat::Acceleration&)>;

    static constexpr const char* kShakeKey = "s";
    static constexpr int kBurstSamples = 6;
    static constexpr double kSampleInterval = 0.1;
    static constexpr double kStrokeMin = 30.0;    // points
    static constexpr int kStrokesForShake = 4;    // back, forth, back, forth
    static constexpr double kStrokeWindow = 1.2;  // seconds for all of them

    explicit ShakeSource(Sink sink);
    ~ShakeSource();
    ShakeSource(const ShakeSource&) = delete;
    ShakeSource& operator=(const ShakeSource&) = delete;

    // A sink that hands the samples to the window's accelerometer handler (if any).
    static Sink toWindow(plat::Window& w);

    // Starts a burst (the first sample at once); a burst already running starts over.
    void shake();
    bool isShaking() const { return samplesLeft_ > 0; }
    int burstsStarted() const { return burstsStarted_; }

    // The key binding: answers true when the key was taken.
    bool handleKey(const std::string& keyName);

    // Touches of the window's content, in window points, as they happen.
    void feedTouch(const plat::Touch& t);
    void feedTouch(plat::TouchPhase phase, std::uint64_t id, plat::Point p, double time);

    // Chains itself in front of the window's key handler and the content view's touch handler,
    // keeping whatever was installed before. The sink is not changed.
    void attach(plat::Window& w, plat::View* content);

  private:
    struct Axis {
        double anchor = 0;                // where the current stroke started
        double extreme = 0;               // farthest point of the current stroke
        int direction = 0;                // +1 / -1 once a stroke of kStrokeMin is under way
        std::vector<double> strokeTimes;  // when each recent stroke was recognised
    };
    struct Drag {
        Axis x, y;
    };
    bool trackAxis(Axis& a, double v, double time);
    void emitSample();

    Sink sink_;
    int samplesLeft_ = 0;
    int sampleIndex_ = 0;
    int burstsStarted_ = 0;
    std::map<std::uint64_t, Drag> drags_;
};
