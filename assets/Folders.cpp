// Every animation folder as a small function of time: frame i of n -> a scene.
#include <map>

#include "Art.h"

namespace art {

namespace {

void handsOnBelly(Pose& p) {
    p.lhx = 122;
    p.lhy = 318;
    p.rhx = 198;
    p.rhy = 318;
    p.lhAngle = 0.3;
    p.rhAngle = -0.3;
}

// A gentle idle breathing so held frames are not frozen solid.
void breathe(Pose& p, double t) {
    p.squash = 0.006 * std::sin(t * 2 * kPi);
}

// Lying on his back in the snow after a fall (head to the left).
Pose lyingPose(double wobble = 0) {
    Pose p;
    p.lean = -1.36;
    p.x = 178;
    p.y = 4;
    p.eyes = Eyes::Dizzy;
    p.mouth = Mouth::Ooh;
    p.mouthOpen = 0.3;
    p.lhx = 40;
    p.lhy = 300;  // arms flung out
    p.rhx = 282;
    p.rhy = 300;
    p.headTilt = 0.1 + wobble;
    p.kick = 0.25;
    return p;
}

Pose blendPose(const Pose& a, const Pose& b, double t) {
    Pose p = t < 0.5 ? a : b;
    auto L = [&](double x, double y) { return lerp(x, y, t); };
    p.x = L(a.x, b.x);
    p.y = L(a.y, b.y);
    p.lean = L(a.lean, b.lean);
    p.squash = L(a.squash, b.squash);
    p.scale = L(a.scale, b.scale);
    p.headTilt = L(a.headTilt, b.headTilt);
    p.headDx = L(a.headDx, b.headDx);
    p.headDy = L(a.headDy, b.headDy);
    p.lhx = L(a.lhx, b.lhx);
    p.lhy = L(a.lhy, b.lhy);
    p.rhx = L(a.rhx, b.rhx);
    p.rhy = L(a.rhy, b.rhy);
    p.kick = L(a.kick, b.kick);
    p.lift = L(a.lift, b.lift);
    p.cold = L(a.cold, b.cold);
    p.eyeOpen = L(a.eyeOpen, b.eyeOpen);
    p.mouthOpen = L(a.mouthOpen, b.mouthOpen);
    p.brow = L(a.brow, b.brow);
    p.hatSwing = L(a.hatSwing, b.hatSwing);
    return p;
}

Draw snowOnFloor(double amount, uint64_t seed) {
    return [=](cairo_t* cr) {
        Rng rng(seed);
        for (int k = 0; k < 14; ++k) {
            double x = rng.range(20, 300), r = rng.range(6, 16) * amount;
            ellipsePath(cr, x, 440 + rng.range(-4, 10), r * 1.6, r * 0.6);
        }
        setRgb(cr, hex(0xf4f8fc));
        cairo_fill(cr);
    };
}

Scene blink(int i, int) {
    static const double open[] = {1, 0.45, 0, 0, 0.45, 1, 1};
    Scene s;
    s.pose.eyeOpen = open[std::min(i, 6)];
    return s;
}

Scene freezing(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    double t = i / double(n - 1);
    double c = ramp(t, 0, 0.22) * (1 - ramp(t, 0.8, 1));
    p.cold = c;
    s.coldTint = c * 0.8;
    double shiver = (i % 2 ? 1 : -1) * 2.4 * c;
    p.x = shiver;
    p.headDx = -shiver * 0.5;
    // Hugging himself.
    p.lhx = lerp(84, 196, c);
    p.lhy = lerp(372, 292, c);
    p.rhx = lerp(236, 124, c);
    p.rhy = lerp(372, 300, c);
    p.lhFront = c > 0.5;
    p.mouth = c > 0.3 ? Mouth::Grit : Mouth::Smile;
    p.eyes = c > 0.3 ? Eyes::Wide : Eyes::Open;
    p.eyeOpen = 0.9;
    p.brow = 0.6 * c;
    p.hatSwing = shiver * 0.04;
    p.squash = 0.03 * c;
    s.front.push_back([=](cairo_t* cr) {
        if (c > 0.2) {
            drawShiverLines(cr, 160, 250, i);
            drawSnowfall(cr, i / 10.0, 0.6 * c, 515);
        }
    });
    return s;
}

Scene hohoho(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    handsOnBelly(p);
    // Three "ho"s starting at frame 3, each six frames long.
    int k = i - 3;
    double laugh = (i >= 3 && i < n - 3) ? 1 : (i < 3 ? i / 3.0 : (n - 1 - i) / 3.0);
    p.eyes = laugh > 0.5 ? Eyes::Happy : Eyes::Open;
    p.headTilt = -0.08 * laugh;
    p.headDy = -4 * laugh;
    if (k >= 0 && k < 18) {
        double ph = (k % 6) / 6.0;
        double bounce = std::sin(ph * kPi);
        p.mouth = Mouth::Laugh;
        p.mouthOpen = bounce;
        p.squash = -0.02 + 0.04 * bounce;
        p.y = -6 * bounce;
        p.hatSwing = 0.25 * std::sin(ph * 2 * kPi);
        p.lhy += 6 * bounce;
        p.rhy += 6 * bounce;
        int word = k / 6;
        double a = 1 - ph * 0.6;
        s.front.push_back([=](cairo_t* cr) {
            static const double xs[] = {62, 258, 70};
            static const double ys[] = {110, 100, 72};
            drawLabel(cr, "Ho!", xs[word], ys[word] - 16 * ph, 30 + 8 * bounce, hex(0xffffff),
                      (word % 2 ? 0.2 : -0.2), a);
        });
    } else {
        p.mouth = Mouth::Smile;
        p.mouthOpen = laugh * 0.4;
    }
    return s;
}

Scene talk(int i, int n) {
    Scene s;
    s.pose.mouth = Mouth::Open;
    s.pose.mouthOpen = i / double(n - 1);  // 0: closed, widening to the last
    s.pose.brow = 0.3 * i / double(n - 1);
    return s;
}

Scene listen(int, int) {
    Scene s;
    Pose& p = s.pose;
    p.rhx = 226;
    p.rhy = 168;
    p.rhFront = true;
    p.rhAngle = -1.2;
    p.headTilt = 0.12;
    p.headDx = 3;
    p.lookX = 1;
    p.lookY = -0.3;
    p.brow = 0.8;
    p.mouth = Mouth::Ooh;
    p.mouthOpen = 0.1;
    return s;
}

Scene intro(int i, int n) {
    // Santa drops in from above (down the chimney), lands in the snow and topples over; the
    // stand-up follows.
    Scene s;
    if (i == 0) {
        s.drawSanta = false;
        s.front.push_back([](cairo_t* cr) {
            drawSnowfall(cr, 0, 0.5, 1);
            drawLabel(cr, "Ho ho ho...", 160, 360, 30, hex(0xffffff), -0.05, 0.9);
        });
        return s;
    }
    Pose& p = s.pose;
    double fallEnd = 6;
    if (i <= fallEnd) {
        double t = i / fallEnd;
        p.y = -460 * (1 - t * t);
        p.lhx = 50;
        p.lhy = 180;
        p.rhx = 270;
        p.rhy = 180;
        p.eyes = Eyes::Wide;
        p.mouth = Mouth::Ooh;
        p.mouthOpen = 1;
        p.hatSwing = -0.5;
        p.brow = 1;
        return s;
    }
    if (i <= 8) {
        // Landing squash and a puff of snow.
        p.squash = i == 7 ? 0.16 : 0.06;
        p.eyes = Eyes::Squeeze;
        p.mouth = Mouth::Grit;
        s.front.push_back(snowOnFloor(i == 7 ? 1.3 : 1.0, 7));
        return s;
    }
    // Topple over to lying.
    double t = ramp(i, 8, n - 3);
    Pose lie = lyingPose(0.05 * std::sin(i));
    Pose stand;
    stand.eyes = Eyes::Wide;
    s.pose = blendPose(stand, lie, t);
    s.pose.eyes = t > 0.5 ? Eyes::Dizzy : Eyes::Wide;
    s.front.push_back(snowOnFloor(1.0, 7));
    if (t > 0.9)
        s.front.push_back([=](cairo_t* cr) {
            double hx, hy;
            figurePoint(s.pose, 160, 110, hx, hy);
            drawDizzyStars(cr, hx, hy - 6, 30, i * 0.5);
        });
    return s;
}

Scene standUp(int i, int n) {
    Scene s;
    double t = ramp(i, 3, 13);
    Pose lie = lyingPose(0.05 * std::sin(i));
    Pose stand;
    s.pose = blendPose(lie, stand, t);
    Pose& p = s.pose;
    if (i < 4) {
        p.eyes = Eyes::Dizzy;
    } else if (i < 14) {
        p.eyes = Eyes::Squeeze;
        p.mouth = Mouth::Grit;
    } else {
        // Shakes the snow off and smiles.
        double ph = (i - 14) / double(std::max(1, n - 15));
        p.x = 4 * std::sin(ph * 6 * kPi) * (1 - ph);
        p.hatSwing = 0.3 * std::sin(ph * 6 * kPi) * (1 - ph);
        p.eyes = ph < 0.6 ? Eyes::Happy : Eyes::Open;
        p.mouth = Mouth::Smile;
        p.mouthOpen = ph < 0.6 ? 0.5 : 0;
        p.lhx = 60;
        p.lhy = lerp(300, 372, ph);
        p.rhx = 260;
        p.rhy = lerp(300, 372, ph);
    }
    s.front.push_back(snowOnFloor(1.0 - 0.6 * ramp(i, 12, n - 1), 7));
    if (i < 6)
        s.front.push_back([=](cairo_t* cr) {
            double hx, hy;
            figurePoint(s.pose, 160, 110, hx, hy);
            drawDizzyStars(cr, hx, hy - 6, 30, i * 0.5);
        });
    return s;
}

using FolderFn = Scene (*)(int, int);

const std::map<std::string, FolderFn>& folders() {
    static const std::map<std::string, FolderFn> m = {
        {"blink", blink},   {"freezing", freezing}, {"hohoho", hohoho},    {"talk", talk},
        {"listen", listen}, {"intro", intro},       {"stand_up", standUp},
    };
    return m;
}

}  // namespace

Scene folderScene(const std::string& folder, int i, int n) {
    auto it = folders().find(folder);
    if (it != folders().end()) return it->second(i, n);
    Scene s;
    breathe(s.pose, i / double(n));
    return s;
}

Scene stillPhotoScene(const std::string& name) {
    Scene s;
    if (name.find("ass") != std::string::npos) {
        s.pose.back = true;
        s.pose.pantsDown = 1;
    }
    return s;
}

}  // namespace art
