// Every animation folder as a small function of time: frame i of n -> a scene.
#include <array>
#include <map>
#include <vector>

#include "Art.h"

namespace art {

namespace {

// Hand positions and angles shared by the laugh and the belly pat at the end of the milk scene.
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
    // Squash moves by 0.006 over one full sine period as t runs from 0 to 1. folderScene passes
    // i/n, so the last frame leads back into frame 0 without repeating it.
    p.squash = 0.006 * std::sin(t * 2 * kPi);
}

// Lying on his back in the snow after a fall (head to the left).
Pose lyingPose(double wobble = 0) {
    // A lean of -1.48 radians is close to a quarter turn. wobble is added to the head tilt, and
    // callers pass a small sine of the frame index so the head rocks while he lies still.
    Pose p;
    p.lean = -1.48;
    p.scale = 0.68;
    p.x = 132;
    p.y = -62;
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

// Every numeric field is interpolated by t. All other fields (eyes, mouth, front flags, slap
// marks, turn) are copied whole from a when t is below 0.5 and from b from 0.5 on. Callers that
// need a different switch point overwrite the eyes afterwards.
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
        // Reseeding inside the drawing function gives the same heap for the same seed in every
        // frame; only amount scales the lumps. All 14 ellipses build one path that is filled once.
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
    // A seven-frame blink curve. Any frame past 6 stays on the last, fully open value.
    static const double open[] = {1, 0.45, 0, 0, 0.45, 1, 1};
    Scene s;
    s.pose.eyeOpen = open[std::min(i, 6)];
    return s;
}

Scene freezing(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    // t runs from 0 on the first frame to 1 on the last, so n must be above 1. c is a rise near
    // the start times a fall near the end, and it scales the cold, the tint and the shiver.
    double t = i / double(n - 1);
    double c = ramp(t, 0, 0.22) * (1 - ramp(t, 0.8, 1));
    p.cold = c;
    s.coldTint = c * 0.8;
    // Odd and even frames lean to opposite sides by up to 2.4 units, and the head moves half as
    // far the other way.
    double shiver = (i % 2 ? 1 : -1) * 2.4 * c;
    p.x = shiver;
    p.headDx = -shiver * 0.5;
    // Hugging himself.
    p.lhx = lerp(84, 196, c);
    p.lhy = lerp(372, 292, c);
    p.rhx = lerp(236, 124, c);
    p.rhy = lerp(372, 300, c);
    // The left arm crosses in front once the hug is more than half done.
    p.lhFront = c > 0.5;
    p.mouth = c > 0.3 ? Mouth::Grit : Mouth::Smile;
    p.eyes = c > 0.3 ? Eyes::Wide : Eyes::Open;
    p.brow = 0.6 * c;
    p.hatSwing = shiver * 0.04;
    p.squash = 0.03 * c;
    // Captures i and c by value. The frame index flips the shiver lines and sets the snowfall
    // time.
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
    // laugh is i/3 on frames 0 to 2, then 1, and in the last three frames falls as (n-1-i)/3. With
    // n 24, frame 1 gives 1/3 and frame 22 gives 1/3.
    double laugh = (i >= 3 && i < n - 3) ? 1 : (i < 3 ? i / 3.0 : (n - 1 - i) / 3.0);
    p.eyes = laugh > 0.5 ? Eyes::Happy : Eyes::Open;
    p.headTilt = -0.08 * laugh;
    p.headDy = -4 * laugh;
    if (k >= 0 && k < 18) {
        // Within each ho, ph runs 0 to 5/6 and bounce peaks halfway through. word picks one of
        // three label spots; for example, k 8 gives ph 2/6 and word 1.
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
        // Each label fades to 0.4 and rises 16 units over its own six frames.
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
    // Division by n-1 makes the last frame fully open, so n must be above 1.
    s.pose.mouthOpen = i / double(n - 1);  // 0: closed, widening to the last
    s.pose.brow = 0.3 * i / double(n - 1);
    return s;
}

// Every frame of this folder is the same pose; both arguments are ignored.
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
    // Frame 0 has no character. It shows only snow, a trail of 22 sparkles that grow and brighten
    // toward the sleigh, the sleigh itself and the caption.
    if (i == 0) {
        s.drawSanta = false;
        s.front.push_back([](cairo_t* cr) {
            drawSnowfall(cr, 0, 0.5, 1);
            // Far away, the sleigh comes in over the roofs, trailing sparkles.
            Rng rng(12);
            for (int k = 0; k < 22; ++k) {
                double t = k / 21.0;
                // The trail goes from x -20 to 202, and y goes from 196 to 116 (196 - 110 + 30)
                // along a curve.
                double x = lerp(-20, 202, t), y = 196 - 110 * t + 30 * t * t;
                star(cr, x + rng.range(-4, 4), y + rng.range(-4, 4), 2 + 4 * t, 4, 0.3);
                setRgb(cr, hex(0xffe9a0), 0.3 + 0.6 * t);
                cairo_fill(cr);
            }
            // The sleigh and reindeer use coordinates relative to a translated and rotated frame,
            // which cairo_restore undoes before the caption.
            cairo_save(cr);
            cairo_translate(cr, 226, 108);
            cairo_rotate(cr, -0.25);
            // Reindeer ahead of the sleigh, then the sleigh with its runner.
            for (int r = 0; r < 2; ++r) {
                double rx = 34 + r * 26;
                ellipsePath(cr, rx, -4, 10, 5);
                fillFlat(cr, hex(0x8a5a34), 1.4);
                ellipsePath(cr, rx + 10, -10, 4, 3.5);
                fillFlat(cr, hex(0x8a5a34), 1.2);
                cairo_move_to(cr, rx + 10, -13);
                cairo_line_to(cr, rx + 8, -20);
                cairo_move_to(cr, rx + 12, -13);
                cairo_line_to(cr, rx + 15, -20);
                setRgb(cr, kInk);
                cairo_set_line_width(cr, 1.4);
                cairo_stroke(cr);
            }
            ellipsePath(cr, 70, -9, 2, 2);
            setRgb(cr, hex(0xff3b30));
            cairo_fill(cr);
            cairo_move_to(cr, 16, -2);
            cairo_line_to(cr, 34, -4);
            setRgb(cr, kInk);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            cairo_move_to(cr, -18, -12);
            cairo_line_to(cr, 12, -12);
            cairo_curve_to(cr, 16, -12, 18, -4, 14, 2);
            cairo_line_to(cr, -14, 2);
            cairo_close_path(cr);
            fillFlat(cr, hex(0xd8232c), 1.6);
            cairo_move_to(cr, -20, 7);
            cairo_line_to(cr, 14, 7);
            cairo_curve_to(cr, 20, 7, 20, 1, 18, 0);
            setRgb(cr, hex(0xf2c230));
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
            ellipsePath(cr, -4, -16, 5, 5);
            fillFlat(cr, hex(0xd8232c), 1.2);
            cairo_restore(cr);
            drawLabel(cr, "Ho ho ho...", 160, 330, 30, hex(0xffffff), -0.05, 0.9);
        });
        return s;
    }
    Pose& p = s.pose;
    // Frames 1 to 6 fall with y = -460(1 - t²), speeding up toward the floor. Frame 1 gives t 1/6
    // and y about -447; frame 3 gives -345; frame 6 gives 0.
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
    // The lying pose blends back to standing over frames 3 to 13. The eyes go dizzy, then squeezed
    // with effort, then happy while he shakes off the snow.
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
    // The snow heap shrinks to 40 percent of its size while he stands up.
    s.front.push_back(snowOnFloor(1.0 - 0.6 * ramp(i, 12, n - 1), 7));
    if (i < 6)
        s.front.push_back([=](cairo_t* cr) {
            double hx, hy;
            figurePoint(s.pose, 160, 110, hx, hy);
            drawDizzyStars(cr, hx, hy - 6, 30, i * 0.5);
        });
    return s;
}

// ---- presents ----------------------------------------------------------------------------

// Santa holding the wrapped present in front of his belly (the end of "gift").
void holdBox(Scene& s, double lift = 0, double lidOpen = 0, double shake = 0) {
    // Positive lift raises both hands (smaller y), and shake moves both hands and the box
    // sideways.
    Pose& p = s.pose;
    p.lhx = 108 + shake;
    p.lhy = 350 - lift;
    p.rhx = 212 + shake;
    p.rhy = 350 - lift;
    p.lhAngle = 0.9;
    p.rhAngle = -0.9;
    // In front of the beard and the hands, which hold it at its sides.
    s.front.push_back([=](cairo_t* cr) {
        double x, y;
        figurePoint(s.pose, 160 + shake, 348 - lift, x, y);
        drawGiftBox(cr, x, y, 92, lidOpen, 1.1);
    });
}

Scene gift(int i, int n) {
    // Santa fetches a present from behind his back and offers it; from frame 18 on it can be
    // opened.
    Scene s;
    Pose& p = s.pose;
    if (i < 6) {
        // During the first six frames the hands reach back, the eyes sweep once left and right,
        // and frame 5 winks.
        double t = i / 5.0;
        p.lhx = lerp(84, 70, t);
        p.lhy = lerp(372, 340, t);
        p.rhx = lerp(236, 250, t);
        p.rhy = lerp(372, 340, t);
        p.lookX = std::sin(t * kPi * 2) * 1.2;
        p.brow = 0.5;
        p.eyes = i == 5 ? Eyes::Wink : Eyes::Open;
        p.mouth = Mouth::Smile;
        p.mouthOpen = 0.2;
        return s;
    }
    // The box comes up from 40 units below into place over frames 6 to 11. After that, lift is
    // 4·|w| for a small bob; w is held at 0 in the last two frames so the wiggle stops.
    double t = ramp(i, 6, 11);
    double w = i >= 11 && i < n - 2 ? std::sin((i - 11) * 1.3) : 0;  // a little inviting wiggle
    holdBox(s, i >= 11 ? 4 * std::abs(w) : lerp(-40, 0, t), 0, 2 * w);
    p.brow = 0.6;
    p.mouth = Mouth::Smile;
    p.mouthOpen = i >= 11 ? 0.45 : 0.2;
    p.eyes = Eyes::Open;
    p.headTilt = 0.05 * w;
    if (i >= 11)
        s.front.push_back([=](cairo_t* cr) { drawSparkles(cr, 160, 330, 70, i, 400 + i % 3); });
    return s;
}

Scene giftKick(int i, int n) {
    // Cross Santa drops the present and kicks it away.
    Scene s;
    Pose& p = s.pose;
    p.brow = -1;
    p.mouth = Mouth::Frown;
    if (i < 3) {
        // The first three frames lower the held box by 0, 10 and 20 units.
        holdBox(s, -10.0 * i, 0, 0);
        return s;
    }
    // The box on the floor, then flying off to the upper right.
    double fly = ramp(i, 6, 11);
    // fly grows from 0 at frame 6 to 1 at frame 11. The box goes from x 200 to 420, arcs up to
    // about 260 units and climbs 60 more. At fly 0.5 it is near 310,133, and it turns 5 radians in
    // all. Before frame 6 it sits on the floor at 200,420.
    double bx = 200 + fly * 220, by = 420 - std::sin(fly * kPi * 0.9) * 260 - fly * 60;
    double rot = fly * 5;
    if (i < 6) {
        // Frames 3 to 5 wind the leg back to -0.25, -0.5 and -0.75.
        p.kick = -0.25 * (i - 2);  // winding up
        p.lhx = 70;
        p.lhy = 330;
        p.rhx = 250;
        p.rhy = 330;
        p.lean = -0.04 * (i - 2);
    } else {
        // The kick is 1.0 at frame 6 and drops 0.15 per frame to 0.7 at frame 8. From frame 9 it
        // starts at 0.55 and drops 0.12 per frame, never below zero.
        p.kick = i < 9 ? 1.0 - (i - 6) * 0.15 : std::max(0.0, 0.55 - (i - 9) * 0.12);
        p.lean = 0.05;
        p.lhx = 60;
        p.lhy = 300;
        p.rhx = 250;
        p.rhy = 350;
        p.eyes = i < 10 ? Eyes::Squeeze : Eyes::Open;
        p.mouth = i < 10 ? Mouth::Grit : Mouth::Frown;
    }
    // The last four frames override the arms, kick and lean set above.
    if (i >= n - 4) {
        // Arms crossed, still cross.
        p.lhx = 196;
        p.lhy = 312;
        p.rhx = 124;
        p.rhy = 318;
        p.lhFront = true;
        p.kick = 0;
        p.lean = 0;
    }
    // The box is drawn only while fly is below 1, so it is gone once it has flown off.
    if (fly < 1)
        s.front.push_back([=](cairo_t* cr) {
            cairo_save(cr);
            cairo_translate(cr, bx, by);
            cairo_rotate(cr, rot);
            drawGiftBox(cr, 0, 0, 60 * (1 - fly * 0.5), 0);
            cairo_restore(cr);
            if (fly > 0) {
                setRgb(cr, hex(0xffffff), 0.7);
                cairo_set_line_width(cr, 3);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                for (int k = 0; k < 3; ++k) {
                    cairo_move_to(cr, bx - 30 - k * 4, by + 20 + k * 14);
                    cairo_line_to(cr, bx - 70 - k * 8, by + 40 + k * 18);
                }
                cairo_stroke(cr);
            }
        });
    // Impact star at the foot on frames 6 and 7.
    if (i >= 6 && i <= 7)
        s.front.push_back([=](cairo_t* cr) {
            star(cr, 232, 400, 26, 8, 0.45);
            fillFlat(cr, hex(0xffe27a), 1.6);
        });
    return s;
}

// Shared first four frames of every unwrap: the box shakes, then the lid pops off.
void unwrapStart(Scene& s, int i) {
    Pose& p = s.pose;
    // Frame 0 shakes the box 3 units left. Frame 1 lifts it 6 units with the lid 0.6 open, and
    // from frame 2 the lid is fully open.
    double shake = (i == 0 ? -3 : 0);
    holdBox(s, i >= 1 ? 6 : 0, i >= 1 ? (i == 1 ? 0.6 : 1.0) : 0, shake);
    p.brow = 0.8;
    p.eyes = Eyes::Wide;
    p.mouth = Mouth::Ooh;
    p.mouthOpen = i / 2.0;
    if (i >= 1) s.front.push_back([=](cairo_t* cr) { drawSparkles(cr, 160, 300, 60, i, 41); });
}

// Used by folderScene for any "gift_" folder not in the table; the name selects the present
// drawPresent shows. Frames 0 to 2 are the shared start.
Scene giftUnwrap(const std::string& name, int i, int n) {
    Scene s;
    if (i < 3) {
        unwrapStart(s, i);
        return s;
    }
    Pose& p = s.pose;
    holdBox(s, 6, 1.0, 0);
    // The present leaves the box at 160,300 and rises toward 248,196 while growing from 36 to 106.
    double t = ramp(i, 3, n - 2);
    double cx = lerp(160, 248, t), cy = lerp(300, 196, t), size = lerp(36, 106, t);
    p.eyes = i < 5 ? Eyes::Wide : Eyes::Happy;
    p.mouth = i < 5 ? Mouth::Ooh : Mouth::Laugh;
    p.mouthOpen = i < 5 ? 1 : 0.5;
    p.brow = 0.8;
    p.lookX = 1;
    p.lookY = -1;
    p.headTilt = 0.06 * t;
    // These four names get the warmer halo colour; every other present gets the paler one.
    bool money = name == "gift_gold" || name == "gift_diamond" || name == "gift_dollar" ||
                 name == "gift_ring";
    s.front.push_back([=](cairo_t* cr) {
        // A soft halo, the present, sparkles.
        cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 0, cx, cy, size * 0.9);
        Rgb h = money ? hex(0xffe27a) : hex(0xfff6d8);
        cairo_pattern_add_color_stop_rgba(g, 0, h.r, h.g, h.b, 0.55);
        cairo_pattern_add_color_stop_rgba(g, 1, h.r, h.g, h.b, 0);
        cairo_set_source(cr, g);
        cairo_arc(cr, cx, cy, size * 0.9, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        drawPresent(cr, name, cx, cy, size, i * 0.7);
        // The seed comes from hashName(name), so each present keeps its own sparkle layout from
        // frame to frame.
        drawSparkles(cr, cx, cy, size * 0.8, i, hashName(name));
    });
    return s;
}

// Uses four start frames, one more than giftUnwrap, before the toy springs out.
Scene giftJack(int i, int n) {
    Scene s;
    if (i < 4) {
        unwrapStart(s, i);
        return s;
    }
    Pose& p = s.pose;
    holdBox(s, 6, 1.0, 0);
    // spring is 0.5 at frame 4 and 1 from frame 5. wob is a sine that dies away by exp(-0.25) per
    // frame and is 0 at frame 4.
    double spring = std::min(1.0, (i - 3) / 2.0);
    double wob = std::sin((i - 4) * 1.6) * std::exp(-(i - 4) * 0.25);
    if (i < 8) {
        // Startled.
        p.eyes = Eyes::Wide;
        p.brow = 1;
        p.mouth = Mouth::Ooh;
        p.mouthOpen = 1;
        p.lean = -0.05;
        p.headDx = -6;
        p.hatSwing = -0.4;
    } else {
        p.eyes = Eyes::Happy;
        p.mouth = Mouth::Laugh;
        p.mouthOpen = 0.5 + 0.5 * std::sin(i * 1.4);
        p.headTilt = -0.06;
    }
    (void)n;
    s.front.push_back([=](cairo_t* cr) { drawJack(cr, 160, 306, 104, spring, wob); });
    return s;
}

// ---- milk and cookies -----------------------------------------------------------------------

Scene milk(int i, int n, bool shortVersion) {
    Scene s;
    Pose& p = s.pose;
    // The glass in the right hand, a cookie in the left.
    double glassX = 236, glassY = 300, tilt = 0, level = 0.85;
    bool drinking = false, milkMoustache = false;
    int bites = 0;
    double cookieX = 82, cookieY = 300;
    p.lhx = 84;
    p.lhy = 312;
    p.rhx = 236;
    p.rhy = 318;
    // k maps frames onto the long timeline: 0 to 2 raise the glass, 3 to 14 drink, 15 to 17 "aah",
    // and from 18 the cookie. The short version starts at 18, so it only eats.
    int k = shortVersion ? i + 18 : i;  // the short version follows frame 17 of the long one
    int eatStart = shortVersion ? 18 : 18, eatLen = shortVersion ? n : n - 18 - 2;
    if (k < 3) {
        p.rhx = lerp(236, 200, k / 3.0);
        p.rhy = lerp(318, 260, k / 3.0);
        glassX = p.rhx + 8;
        glassY = p.rhy - 20;
        p.mouth = Mouth::Smile;
        p.mouthOpen = 0.3;
        p.lookX = 0.8;
    } else if (k < 15) {
        drinking = true;
        // Over frames 3 to 14, t goes 0 to 1. The glass tilts from -0.9 to -1.4 and the milk level
        // falls from 0.85 to 0.1.
        double t = (k - 3) / 11.0;
        p.rhx = 190;
        p.rhy = 214;
        p.rhFront = true;
        glassX = 180;
        glassY = 186;
        tilt = -0.9 - 0.5 * t;
        level = lerp(0.85, 0.1, t);
        p.headTilt = -0.08;
        p.headDy = -4;
        p.eyeOpen = 0;
        p.mouth = Mouth::Ooh;
        p.mouthOpen = 0.3;
        p.y = (k % 2) ? -1 : 0;  // gulp
    } else if (k < 18) {
        milkMoustache = true;
        p.rhx = 236;
        p.rhy = 318;
        level = 0.1;
        glassX = 244;
        glassY = 296;
        p.eyes = Eyes::Happy;
        p.mouth = Mouth::Smile;
        p.mouthOpen = 0.8;  // "aah"
    } else {
        milkMoustache = true;
        level = 0.1;
        glassX = 244;
        glassY = 296;
        // t is progress through eating. phase counts half-cycles: six for the long version (three
        // raise and bite pairs) and four for the short one. Odd phases hold the cookie at the
        // mouth.
        double t = (k - eatStart) / double(std::max(1, eatLen));
        // Example: long version with n 40 gives eatLen 20; k 28 gives t 0.5, phase 3, cookie at
        // the mouth, bites 2.
        int phase = int(t * (shortVersion ? 2 : 3) * 2);  // raise/bite pairs
        bool atMouth = phase % 2 == 1 && t < 1;
        // Bites grow by one per pair in the long version and by two in the short one, and both are
        // capped at 3.
        bites = std::min(shortVersion ? 3 : 3, (phase + 1) / 2 * (shortVersion ? 2 : 1));
        if (atMouth) {
            p.lhx = 134;
            p.lhy = 222;
            p.lhFront = true;
            cookieX = 148;
            cookieY = 204;
            p.mouth = Mouth::Chew;
            p.mouthOpen = 1;
            p.eyeOpen = 0.5;
        } else {
            p.lhx = 92;
            p.lhy = 300;
            cookieX = 84;
            cookieY = 286;
            p.mouth = Mouth::Chew;
            p.mouthOpen = (k % 2) ? 0.2 : 0.8;
            p.eyes = Eyes::Happy;
        }
        // On the final frames, 9 bites means the cookie is no longer drawn, because drawCookie
        // runs only below 9.
        if (t >= 1 || k >= (shortVersion ? 18 + n - 2 : n - 2)) {
            // All gone: pats his belly.
            bites = 9;
            handsOnBelly(p);
            p.lhFront = false;
            p.eyes = Eyes::Happy;
            p.mouth = Mouth::Smile;
            p.mouthOpen = 0.4;
        }
    }
    // Captures the final values of the locals, so the cookie and glass match this frame's hands.
    s.front.push_back([=](cairo_t* cr) {
        if (bites < 9) drawCookie(cr, cookieX, cookieY, 17, bites);
        drawMilkGlass(cr, glassX, glassY, 56, level, tilt);
        if (milkMoustache) {
            ellipsePath(cr, 160, 194, 26, 4);
            setRgb(cr, hex(0xffffff), 0.9);
            cairo_fill(cr);
        }
        if (drinking) {
            // Little gulp marks.
            setRgb(cr, hex(0xffffff), 0.8);
            cairo_set_line_width(cr, 2);
            cairo_arc(cr, 120, 210, 8, 2.5, 4.0);
            cairo_stroke(cr);
        }
    });
    return s;
}

Scene milkLong(int i, int n) {
    return milk(i, n, false);
}
Scene milkShort(int i, int n) {
    return milk(i, n, true);
}

// ---- slaps, pokes, kicks ---------------------------------------------------------------------

Scene swipe(int i, int n, double dir) {  // dir -1: the hand sweeps to the left
    Scene s;
    Pose& p = s.pose;
    // hit is 0.3 at frame 0, peaks at 1 on frame 1, then falls by exp(-0.55) per frame; frame 3 is
    // about 0.33.
    double hit = i == 1 ? 1 : std::exp(-(i - 1) * 0.55);
    if (i == 0) hit = 0.3;
    p.headDx = dir * 16 * hit;
    p.headTilt = dir * 0.28 * hit;
    p.lean = dir * 0.04 * hit;
    p.hatSwing = -dir * 0.6 * hit;
    p.eyes = i >= 1 && i < 4 ? Eyes::Squeeze : Eyes::Open;
    p.mouth = i >= 1 && i < 5 ? Mouth::Ooh : Mouth::Frown;
    p.mouthOpen = 0.6;
    p.brow = i >= 4 ? -0.7 : 0.5;
    // The slap mark appears from frame 1 at 1.0 and fades 0.08 per frame. A hand sweeping left
    // marks the right cheek, and the other way the left one.
    double mark = i >= 1 ? 1.0 - 0.08 * (i - 1) : 0;
    if (dir < 0)
        p.slapRight = mark;
    else
        p.slapLeft = mark;
    p.lookX = -dir;
    if (i <= 2)
        s.front.push_back([=](cairo_t* cr) {
            // Motion lines of the passing hand.
            setRgb(cr, hex(0xffffff), 0.8 - 0.25 * i);
            cairo_set_line_width(cr, 3);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            for (int k = 0; k < 4; ++k) {
                // Each line starts 110 units out on the side the hand comes from and reaches 20
                // more units past the centre each frame.
                double y = 150 + k * 14, x0 = 160 - dir * 110, x1 = 160 + dir * (20 + 20 * i);
                cairo_move_to(cr, x0, y);
                cairo_line_to(cr, x1, y + dir * 4);
            }
            cairo_stroke(cr);
            star(cr, 160 - dir * 40, 172, 18 - 4 * i, 8, 0.45);
            fillFlat(cr, hex(0xffe27a), 1.4);
        });
    (void)n;
    return s;
}

Scene swipeLeft(int i, int n) {
    return swipe(i, n, -1);
}
Scene swipeRight(int i, int n) {
    return swipe(i, n, 1);
}

Scene pokeHead(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    // hit is 0.5 at frame 0 and 1 at frame 1, then falls by exp(-0.45) per frame.
    double hit = i == 0 ? 0.5 : std::exp(-(i - 1) * 0.45);
    p.squash = 0.07 * hit;
    p.headDy = 8 * hit;
    p.eyes = i < 4 ? Eyes::Squeeze : Eyes::Open;
    p.mouth = i < 4 ? Mouth::Grit : Mouth::Frown;
    p.brow = -0.8 * hit;
    p.hatSwing = 0.3 * std::sin(i * 1.5) * hit;
    // He rubs the sore spot, then lets the hand drop.
    if (i >= 1 && i <= 4) {
        p.lhx = 118 + 5 * std::sin(i * 2.0);
        p.lhy = 138 + 4 * std::cos(i * 2.0);
        p.lhFront = true;
    } else if (i > 4) {
        double back = ramp(i, 4, n - 1);
        p.lhx = lerp(118, 84, back);
        p.lhy = lerp(138, 372, back);
        p.lhFront = back < 0.5;
    }
    s.front.push_back([=](cairo_t* cr) {
        // The stars stop in the last two frames.
        if (i < n - 2) drawDizzyStars(cr, 160, 92 + 8 * hit, 46, i * 0.6);
    });
    return s;
}

Scene ballsKick(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    if (i == 0) {
        p.eyes = Eyes::Wide;
        p.brow = 0.8;
        return s;
    }
    // rec comes from ramp(i, 9, n-1), and hurt is its complement. hurt scales the crouch, the hand
    // clutch, the blush and the mouth.
    double rec = ramp(i, 9, n - 1);  // recovering
    double hurt = 1 - rec;
    p.squash = 0.1 * hurt;
    p.headDy = 18 * hurt;
    p.y = 6 * hurt;
    p.x = (i % 2 ? 1.5 : -1.5) * hurt;
    p.lhx = lerp(146, 84, rec);
    p.lhy = lerp(392, 372, rec);
    p.rhx = lerp(174, 236, rec);
    p.rhy = lerp(392, 372, rec);
    p.lhFront = false;
    p.lift = 0.25 * hurt;
    p.eyes = i < 3 ? Eyes::Wide : (rec < 0.7 ? Eyes::Squeeze : Eyes::Open);
    p.lookX = 0;
    p.lookY = 1;
    p.mouth = Mouth::Ooh;
    p.mouthOpen = hurt;
    p.brow = 1;
    p.cold = 0;
    p.blush = 0.35 + 0.4 * hurt;
    s.front.push_back([=](cairo_t* cr) {
        // The effects show only while hurt is above 0.3. The impact star shows on frames 1 and 2,
        // since frame 0 returned early.
        if (hurt > 0.3) {
            drawLabel(cr, "Oooh!", 262, 200 - i * 3, 24, hex(0xfff1a8), 0.15, hurt);
            if (i <= 2) {
                star(cr, 160, 392, 30 - 8 * i, 9, 0.45);
                fillFlat(cr, hex(0xffe27a), 1.6);
            }
            // Sweat drops.
            for (int k = 0; k < 2; ++k) {
                double x = k ? 214 : 104, y = 150 + 6 * (i % 3) + k * 10;
                cairo_move_to(cr, x, y - 9);
                cairo_curve_to(cr, x + 6, y, x + 5, y + 6, x, y + 6);
                cairo_curve_to(cr, x - 5, y + 6, x - 6, y, x, y - 9);
                fillFlat(cr, hex(0x9fd8ff), 1.2);
            }
        }
    });
    return s;
}

// ---- laughs ------------------------------------------------------------------------------------

Scene pokeLaugh(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    // a fades the laugh in over the first frames and out over the last three. w = sin(2.1·i) jumps
    // sharply between frames, which gives a jerky wriggle.
    double in = ramp(i, 0, 2), out = 1 - ramp(i, n - 3, n - 1);
    double a = in * out;
    double w = std::sin(i * 2.1);
    p.x = 5 * w * a;
    p.lean = 0.05 * w * a;
    p.squash = 0.03 * a * std::abs(w);
    p.eyes = a > 0.4 ? Eyes::Happy : Eyes::Open;
    p.mouth = a > 0.4 ? Mouth::Laugh : Mouth::Smile;
    p.mouthOpen = 0.5 + 0.5 * std::abs(w);
    p.blush = 0.35 + 0.35 * a;
    p.headTilt = -0.1 * w * a;
    p.hatSwing = 0.4 * w * a;
    // Hands flapping at his sides, protecting the tummy.
    p.lhx = lerp(84, 110 + 8 * w, a);
    p.lhy = lerp(372, 300 - 10 * w, a);
    p.rhx = lerp(236, 210 - 8 * w, a);
    p.rhy = lerp(372, 300 + 10 * w, a);
    // He lifts only on frames where w is positive.
    p.lift = 0.15 * a * std::max(0.0, w);
    if (a > 0.4)
        s.front.push_back([=](cairo_t* cr) {
            // Odd frames put the short "hee!" on the left and even frames the longer one on the
            // right, tilted the opposite way.
            drawLabel(cr, i % 2 ? "hee!" : "hee hee!", i % 2 ? 66 : 250, 118 + 8 * (i % 3), 20,
                      hex(0xffffff), i % 2 ? -0.2 : 0.2, 0.9);
        });
    return s;
}

// The table's "hohoho" entry goes through this wrapper to hohoho.
Scene hohohoScene(int i, int n) {
    return hohoho(i, n);
}

// ---- snow ---------------------------------------------------------------------------------------

Scene snowing(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    // a raises the arms over the first frames and lowers them over the last ones.
    double a = ramp(i, 0, 4) * (1 - ramp(i, n - 4, n - 1));
    p.lhx = lerp(84, 58, a);
    p.lhy = lerp(372, 292, a);
    p.rhx = lerp(236, 262, a);
    p.rhy = lerp(372, 292, a);
    p.lhAngle = -0.8 * a;
    p.rhAngle = 0.8 * a;
    p.lookY = -1 * a;
    p.lookX = 0.6 * std::sin(i * 0.3) * a;
    p.headTilt = -0.05 * a;
    p.mouth = Mouth::Smile;
    p.mouthOpen = 0.55 * a;
    p.brow = 0.7 * a;
    // Happy eyes for the three frames just after the middle; with n 24, that is frames 13 to 15.
    if (i > n / 2 && i < n / 2 + 4) p.eyes = Eyes::Happy;
    double t = i / 10.0;
    s.front.push_back([=](cairo_t* cr) {
        drawSnowfall(cr, t, 0.45 + 0.5 * a, 777);
        // Snow settling on the hat and shoulders.
        double amount = ramp(i, 4, n - 2);
        if (amount > 0) {
            setRgb(cr, hex(0xffffff), 0.95);
            for (auto& c : std::vector<std::array<double, 3>>{
                     {150, 62, 9}, {176, 58, 8}, {104, 256, 9}, {216, 256, 9}, {95, 268, 7}}) {
                ellipsePath(cr, c[0], c[1], c[2] * amount * 1.5, c[2] * amount * 0.7);
                cairo_fill(cr);
            }
        }
    });
    return s;
}

Scene snowballHit(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    if (i < 3) {
        // The snowball flies in from the lower left.
        double t = (i + 1) / 3.0;
        double bx = lerp(-20, 150, t), by = lerp(420, 175, t) - std::sin(t * kPi) * 40;
        p.eyes = Eyes::Wide;
        p.lookX = -1;
        p.lookY = 0.5;
        p.brow = 1;
        p.mouth = Mouth::Ooh;
        p.mouthOpen = 0.3 * i;
        s.front.push_back([=](cairo_t* cr) { drawSnowball(cr, bx, by, 14 + 3 * t); });
        return s;
    }
    // Splat, then he topples over backwards into the snow.
    double t = ramp(i, 4, n - 4);
    Pose stand;
    stand.eyes = Eyes::Squeeze;
    stand.mouth = Mouth::Ooh;
    stand.mouthOpen = 1;
    stand.brow = 1;
    stand.lhx = 60;
    stand.lhy = 230;
    stand.rhx = 260;
    stand.rhy = 230;
    stand.hatSwing = -0.5;
    s.pose = blendPose(stand, lyingPose(0.05 * std::sin(i)), t);
    s.pose.eyes = t < 0.5 ? Eyes::Squeeze : Eyes::Dizzy;
    double splat = 1 - ramp(i, 3, n - 2) * 0.6;
    // Copied so the drawing function captures only the pose rather than the whole scene.
    Pose pose = s.pose;
    s.front.push_back([=](cairo_t* cr) {
        double fx, fy;
        figurePoint(pose, 150, 165, fx, fy);
        drawSplat(cr, fx, fy, 26 * splat, 91);
        if (t > 0.95) {
            double hx, hy;
            figurePoint(pose, 160, 110, hx, hy);
            drawDizzyStars(cr, hx, hy - 6, 30, i * 0.5);
        }
    });
    // The snow heap shows once he is more than 60 percent toppled.
    if (t > 0.6) s.front.push_back(snowOnFloor(1.0, 7));
    return s;
}

Scene snowballLoop(int i, int n) {
    Scene s;
    // He stays lying in every frame. The hit point on the face is computed once from the pose and
    // aims both the ball and the splat.
    s.pose = lyingPose(0.05 * std::sin(i));
    Pose& p = s.pose;
    Pose pose = p;
    double hx, hy;
    figurePoint(pose, 160, 170, hx, hy);
    if (i < 3) {
        double t = (i + 1) / 3.0;
        // The ball lands 10 units right of and 5 units above that point on frame 2.
        double bx = lerp(-20, hx + 10, t), by = lerp(300, hy - 5, t) - std::sin(t * kPi) * 50;
        p.eyes = Eyes::Wide;
        p.mouth = Mouth::Ooh;
        s.front.push_back([=](cairo_t* cr) { drawSnowball(cr, bx, by, 15); });
    } else {
        p.eyes = i < 6 ? Eyes::Squeeze : Eyes::Dizzy;
        // On frames 3 to 5 the leg twitches on odd frames.
        p.kick = 0.25 + (i < 6 ? 0.2 * (i % 2) : 0);
        double splat = 1 - ramp(i, 3, n - 1) * 0.5;
        s.front.push_back([=](cairo_t* cr) {
            drawSplat(cr, hx + 8, hy, 24 * splat, 92);
            double sx, sy;
            figurePoint(pose, 160, 110, sx, sy);
            drawDizzyStars(cr, sx, sy - 6, 30, i * 0.5);
        });
    }
    s.front.push_back(snowOnFloor(1.0, 7));
    return s;
}

// ---- the bottom and the photo ---------------------------------------------------------------

Scene showAss(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    if (i < 3) {
        // Turning away: squeeze the front view.
        p.turn = lerp(1, 0.15, i / 3.0);
        p.eyes = Eyes::Wink;
        p.mouth = Mouth::Smile;
        p.mouthOpen = 0.5;
        return s;
    }
    p.back = true;
    p.turn = lerp(0.15, 1, ramp(i, 3, 5));
    // pantsDown also moves the hands, so they pull the trousers down.
    p.pantsDown = ramp(i, 7, 11);
    // Hands pull the trousers down, then rest on the hips.
    p.lhx = lerp(84, 100, p.pantsDown);
    p.lhy = lerp(372, 390, p.pantsDown);
    p.rhx = lerp(236, 220, p.pantsDown);
    p.rhy = lerp(372, 390, p.pantsDown);
    if (i >= 12) {
        // The wiggle starts at frame 12 and is held still in the last two frames.
        double w = std::sin((i - 12) * 1.4) * (i < n - 2 ? 1 : 0);
        p.x = 7 * w;
        p.lean = 0.05 * w;
        p.lhx = 74;
        p.lhy = 330;
        p.rhx = 246;
        p.rhy = 330;
        s.front.push_back(
            [=](cairo_t* cr) { drawLabel(cr, "Ho ho!", 250, 120, 28, hex(0xffffff), 0.15, 0.9); });
    }
    return s;
}

Scene photoshooting(int i, int n) {
    Scene s;
    Pose& p = s.pose;
    double pose = ramp(i, 0, 4);
    // Left hand on the hip, right hand waving "cheese".
    p.lhx = lerp(84, 92, pose);
    p.lhy = lerp(372, 336, pose);
    p.rhx = lerp(236, 252, pose);
    p.rhy = lerp(372, 176, pose);
    p.rhFront = pose > 0.5;
    p.rhAngle = -1.4 * pose;
    p.headTilt = 0.07 * pose;
    p.mouth = Mouth::Smile;
    p.mouthOpen = 0.6 * pose;
    // The eyes squeeze on frames 11 and 12 under the flash, stay open on frame 13 and wink from
    // frame 14.
    p.eyes = (i >= 11 && i < 13) ? Eyes::Squeeze : (i >= 14 ? Eyes::Wink : Eyes::Open);
    p.brow = 0.5 * pose;
    // Flash strength is 1, 0.55 and 0.2 on frames 10 to 12, then 0.
    if (i >= 10) s.flash = i == 10 ? 1.0 : (i == 11 ? 0.55 : (i == 12 ? 0.2 : 0));
    s.front.push_back([=](cairo_t* cr) {
        if (i >= 4 && i < 10) drawLabel(cr, "Cheese!", 90, 110, 24, hex(0xffffff), -0.12, 0.95);
        // The camera shows its flash state on the same frames 10 to 12.
        drawCamera(cr, 282, 446, 44, i >= 10 && i < 13 ? 1 : 0);
        if (i >= 13) drawSparkles(cr, 160, 200, 110, i, 55);
    });
    (void)n;
    return s;
}

using FolderFn = Scene (*)(int, int);

// Built on the first call as a function-local static and shared afterwards. Only "gift",
// "gift_kick" and "gift_jack" among the "gift" names are listed here.
const std::map<std::string, FolderFn>& folders() {
    static const std::map<std::string, FolderFn> m = {
        {"blink", blink},
        {"freezing", freezing},
        {"hohoho", hohohoScene},
        {"talk", talk},
        {"listen", listen},
        {"intro", intro},
        {"stand_up", standUp},
        {"gift", gift},
        {"gift_kick", giftKick},
        {"gift_jack", giftJack},
        {"milk_long", milkLong},
        {"milk_short", milkShort},
        {"swipe_left", swipeLeft},
        {"swipe_right", swipeRight},
        {"poke_head", pokeHead},
        {"balls_kick", ballsKick},
        {"poke_laugh", pokeLaugh},
        {"snowing", snowing},
        {"snowball_hit", snowballHit},
        {"snowball_loop", snowballLoop},
        {"ass", showAss},
        {"photoshooting", photoshooting},
    };
    return m;
}

}  // namespace

// The exact table name is checked first, so the listed gift folders keep their own functions. Any
// other name beginning with "gift_" (rfind at 0 tests the prefix) unwraps that present. Every
// other folder gets the idle breathing.
Scene folderScene(const std::string& folder, int i, int n) {
    auto it = folders().find(folder);
    if (it != folders().end()) return it->second(i, n);
    if (folder.rfind("gift_", 0) == 0) return giftUnwrap(folder, i, n);
    Scene s;
    // i/n rather than i/(n-1), so frame n would equal frame 0 and the held frames loop smoothly.
    breathe(s.pose, i / double(n));
    return s;
}

// The still picture is chosen by substring, tested in order, so a name containing both "ass" and
// "gift" gets the bottom. Each choice reuses one frame of a folder with its effects cleared,
// except the gift one.
Scene stillPhotoScene(const std::string& name) {
    Scene s;
    if (name.find("ass") != std::string::npos) {
        s = showAss(16, 22);
        s.front.clear();
    } else if (name.find("wave") != std::string::npos) {
        s = photoshooting(9, 18);
        s.front.clear();
        s.pose.eyes = Eyes::Open;
    } else if (name.find("laugh") != std::string::npos) {
        s = hohoho(6, 24);
        s.front.clear();
    } else if (name.find("gift") != std::string::npos) {
        // front is kept because frame 14 is past frame 11, so the box and its sparkles stay.
        s = gift(14, 22);  // keeps the present in front of him
    } else {
        s = photoshooting(16, 18);
        s.front.clear();
    }
    // A fixed time and seed give every still picture the same light snowfall.
    s.front.push_back([](cairo_t* cr) { drawSnowfall(cr, 0.3, 0.35, 2024); });
    return s;
}

}  // namespace art
