// The background and the one parametric Santa every frame is drawn from.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "Art.h"

namespace art {

// Declared outside the anonymous namespace, so it has external linkage; it is the outline colour
// that every helper below strokes with, while the palette that follows stays local to this file.
const Rgb kInk = hex(0x3a1d17);

namespace {

const Rgb kSuit = hex(0xc8232c);
const Rgb kFur = hex(0xf8f5ef);
const Rgb kSkin = hex(0xf6c7a1);
const Rgb kBoot = hex(0x2e2220);
const Rgb kBelt = hex(0x2a1e1a);
const Rgb kGold = hex(0xf2c230);
const Rgb kMitten = hex(0x2f6b3f);
const Rgb kColdSkin = hex(0xb3cfe9);

// The feet point is the pivot that applyFigureTransform, figurePoint and the ground shadow all
// offset, rotate and scale around. Figure art is laid out in an unscaled frame where the feet sit
// at (160, 458).
constexpr double kFeetX = 160, kFeetY = 458;
// Arm roots used by drawArm; the two shoulders sit 60 units either side of the body's centre line
// at x = 160.
constexpr double kShoulderLX = 100, kShoulderRX = 220, kShoulderY = 262;
// Bone lengths for solveArm; after its half-unit margin, they cap the reach from a shoulder at
// 113.5 units.
constexpr double kUpperArm = 58, kForeArm = 56;

// A fluffy shape made of circles: the outline is drawn around the union only.
struct Cloud {
    // Each entry is one circle. draw outlines them all together, so overlapping circles merge into
    // a single blob.
    std::vector<std::array<double, 3>> c;  // x, y, r
    void add(double x, double y, double r) { c.push_back({x, y, r}); }
    // Two passes: every circle, grown by 0.75 kLine, is filled in ink as one path, then the true
    // circles are filled with a radial gradient lit from (lightX, lightY). The fill rule joins the
    // overlapping sub-paths, so the ink shows only as a rim around the union, with no seams
    // inside. cairo_fill consumes the path, which is why the circles are traced a second time.
    void draw(cairo_t* cr, Rgb fill, double lightX, double lightY, double radius) const {
        setRgb(cr, kInk);
        for (auto& k : c) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, k[0], k[1], k[2] + kLine * 0.75, 0, 2 * kPi);
        }
        cairo_fill(cr);
        for (auto& k : c) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, k[0], k[1], k[2], 0, 2 * kPi);
        }
        // The gradient starts at a tenth of the radius, so a small disc around the light point is
        // the plain fill colour; everything beyond radius takes the darker end stop.
        cairo_pattern_t* g =
            cairo_pattern_create_radial(lightX, lightY, radius * 0.1, lightX, lightY, radius);
        cairo_pattern_add_color_stop_rgb(g, 0, fill.r, fill.g, fill.b);
        Rgb d = mix(fill, hex(0xb9c4d6), 0.55);
        cairo_pattern_add_color_stop_rgb(g, 1, d.r, d.g, d.b);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
};

// Each palette helper passes a scaled p.cold as the mix weight: 0.8 here, 0.7 for fur and 0.35 for
// the suit.
Rgb skinOf(const Pose& p) {
    return mix(kSkin, kColdSkin, p.cold * 0.8);
}
Rgb furOf(const Pose& p) {
    return mix(kFur, hex(0xdceaf7), p.cold * 0.7);
}
Rgb suitOf(const Pose& p) {
    return mix(kSuit, hex(0x8a3a6a), p.cold * 0.35);
}

// Two-bone reach: the elbow bends outward, away from the body's middle.
void solveArm(double sx, double sy, double hx, double hy, bool left, double& ex, double& ey) {
    // Law of cosines: a is the angle at the shoulder between the shoulder-to-hand line and the
    // upper arm. Targets beyond 113.5 units are pulled in to that reach, and a near-zero distance
    // is floored at 0.001 so the division stays finite. Example: a hand 200 units away is scaled
    // to d = 113.5, giving cos a = (58² + 113.5² − 56²) / (2·58·113.5) ≈ 0.996, so a ≈ 0.09 rad
    // and the arm is almost straight.
    double dx = hx - sx, dy = hy - sy;
    double d = std::sqrt(dx * dx + dy * dy);
    double maxD = kUpperArm + kForeArm - 0.5;
    if (d > maxD) {
        dx *= maxD / d;
        dy *= maxD / d;
        d = maxD;
    }
    if (d < 1e-3) d = 1e-3;
    double a = (kUpperArm * kUpperArm + d * d - kForeArm * kForeArm) / (2 * kUpperArm * d);
    // The clamp keeps acos from getting a value that rounding has pushed just outside [−1, 1],
    // which would give NaN.
    a = std::acos(std::clamp(a, -1.0, 1.0));
    double base = std::atan2(dy, dx);
    // Candidate elbows on both sides; keep the one farther out.
    double e1x = sx + kUpperArm * std::cos(base + a), e1y = sy + kUpperArm * std::sin(base + a);
    double e2x = sx + kUpperArm * std::cos(base - a), e2y = sy + kUpperArm * std::sin(base - a);
    // Screen y grows downward. The left arm keeps the candidate with the smaller x + y/4 (farther
    // left and higher); the right arm keeps the one with the larger x − y/4 (farther right and
    // higher).
    bool first =
        left ? (e1x + e1y * 0.25 < e2x + e2y * 0.25) : (e1x - e1y * 0.25 > e2x - e2y * 0.25);
    ex = first ? e1x : e2x;
    ey = first ? e1y : e2y;
}

// Draws one arm in figure coordinates. It solves the elbow, strokes the sleeve, adds a faint
// highlight on the upper arm, then places a fur cuff and a mitten along the forearm. The pose's
// hand position is only a target: the drawn hand is moved so that it lies exactly kForeArm from
// the elbow.
void drawArm(cairo_t* cr, const Pose& p, bool left) {
    double sx = left ? kShoulderLX : kShoulderRX, sy = kShoulderY;
    double hx = left ? p.lhx : p.rhx, hy = left ? p.lhy : p.rhy;
    double ex, ey;
    solveArm(sx, sy, hx, hy, left, ex, ey);
    // Recompute the reachable hand position.
    double fdx = hx - ex, fdy = hy - ey, fd = std::sqrt(fdx * fdx + fdy * fdy);
    // If the target was out of reach, solveArm aimed at a clamped point. The hand is therefore
    // re-placed along the elbow-to-target direction at forearm length, so the mitten meets the end
    // of the sleeve.
    if (fd > 1e-3) {
        hx = ex + fdx * kForeArm / fd;
        hy = ey + fdy * kForeArm / fd;
    }
    Rgb suit = suitOf(p);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Pass 0 lays down ink 2·kLine wider than the sleeve. Pass 1 strokes the same polyline in suit
    // colour on top, leaving kLine of ink visible on each side.
    for (int pass = 0; pass < 2; ++pass) {
        cairo_move_to(cr, sx, sy);
        cairo_line_to(cr, ex, ey);
        cairo_line_to(cr, hx, hy);
        if (pass == 0) {
            setRgb(cr, kInk);
            cairo_set_line_width(cr, 30 + 2 * kLine);
        } else {
            setRgb(cr, suit);
            cairo_set_line_width(cr, 30);
        }
        cairo_stroke(cr);
    }
    // A soft highlight along the sleeve.
    cairo_move_to(cr, sx - 4, sy - 4);
    cairo_line_to(cr, ex - 4, ey - 4);
    setRgb(cr, hex(0xffffff), 0.12);
    cairo_set_line_width(cr, 9);
    cairo_stroke(cr);
    // Fur cuff and mitten.
    double ang = std::atan2(hy - ey, hx - ex);
    // The cuff's centre sits 6 units back from the hand along the forearm. After the rotation, its
    // 14×36 rectangle lies across the forearm like a band.
    double cx = hx - std::cos(ang) * 6, cy = hy - std::sin(ang) * 6;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, ang);
    roundRectPath(cr, -7, -18, 14, 36, 7);
    fillFlat(cr, furOf(p));
    cairo_restore(cr);
    cairo_save(cr);
    // The mitten sits 8 units past the hand along the forearm and is turned further by that hand's
    // pose angle. th puts the thumb on the opposite side for the right hand, so the two mittens
    // mirror each other.
    cairo_translate(cr, hx + std::cos(ang) * 8, hy + std::sin(ang) * 8);
    cairo_rotate(cr, ang + (left ? p.lhAngle : p.rhAngle));
    ellipsePath(cr, 4, 0, 15, 13);
    fillShaded(cr, kMitten, 0, -6, 18);
    double th = left ? 1 : -1;
    ellipsePath(cr, -2, -12 * th, 7, 5);
    fillShaded(cr, kMitten, -2, -12 * th, 8);
    cairo_restore(cr);
}

// Each leg is drawn in a frame whose origin is its hip, so kick (right leg, rotated by −1.1·kick)
// and lift (left leg, rotated by 0.6·lift) swing the legs about the hip joint. pantsDown matters
// only when p.back is set; from the front it is ignored.
void drawLegs(cairo_t* cr, const Pose& p) {
    Rgb suit = suitOf(p);
    for (int side = 0; side < 2; ++side) {
        bool right = side == 1;
        double hipX = right ? 192 : 128, hipY = 392;
        cairo_save(cr);
        cairo_translate(cr, hipX, hipY);
        if (right) cairo_rotate(cr, -p.kick * 1.1);
        if (!right) cairo_rotate(cr, p.lift * 0.6);
        // Trouser leg, or a bare leg when the trousers are down (bunched over the boots below).
        double down = p.back ? p.pantsDown : 0;
        if (down > 0) {
            roundRectPath(cr, -15, -4, 30, 54, 10);
            fillShaded(cr, kSkin, -4, 10, 40);
        } else {
            roundRectPath(cr, -20, -8, 40, 58, 12);
            fillShaded(cr, suit, -8, 0, 50);
        }
        // Boot.
        double toe = right ? 1 : -1;
        // From the front, the toes point outward (+1 right, −1 left). From behind they flip and
        // shrink to ±0.3.
        if (p.back) toe = -toe * 0.3;
        cairo_new_path(cr);
        cairo_move_to(cr, -18, 42);
        cairo_line_to(cr, 18, 42);
        // Only the toe side of the sole stretches: the right edge uses max(0, toe) and the left
        // edge uses min(0, toe). With toe = 1, the right edge reaches x = 34 at the sole while the
        // left edge stays at −18.
        cairo_curve_to(cr, 20 + 10 * std::max(0.0, toe), 46, 22 + 18 * std::max(0.0, toe), 54,
                       18 + 16 * std::max(0.0, toe), 68);
        cairo_line_to(cr, -18 + 16 * std::min(0.0, toe), 68);
        cairo_curve_to(cr, -22 + 18 * std::min(0.0, toe), 54, -20 + 10 * std::min(0.0, toe), 46,
                       -18, 42);
        cairo_close_path(cr);
        fillShaded(cr, kBoot, -6, 48, 30);
        // Boot cuff.
        roundRectPath(cr, -22, 36, 44, 12, 6);
        fillFlat(cr, furOf(p));
        if (down > 0) {
            // The bunched trouser band ends at y = 50 over the boot. Two crease curves are drawn
            // at one and two thirds of its height.
            double top = lerp(-6, 30, down), bottom = lerp(50, 50, down);
            roundRectPath(cr, -22, top, 44, bottom - top, 10);
            fillShaded(cr, suit, -6, top + 4, 40);
            setRgb(cr, kInk, 0.6);
            cairo_set_line_width(cr, 1.5);
            for (int k = 1; k < 3; ++k) {
                double yy = top + k * (bottom - top) / 3;
                cairo_move_to(cr, -16, yy);
                cairo_curve_to(cr, -6, yy + 4, 6, yy - 4, 16, yy);
            }
            cairo_stroke(cr);
        }
        cairo_restore(cr);
    }
}

// Traces the closed torso, symmetric about x = 160, from the collar at y = 228 to the bottom at y
// = 418. It starts a new path, so any path built before it is discarded.
void bodyPath(cairo_t* cr) {
    cairo_new_path(cr);
    cairo_move_to(cr, 160, 228);
    cairo_curve_to(cr, 240, 228, 262, 300, 260, 340);
    cairo_curve_to(cr, 258, 392, 220, 418, 160, 418);
    cairo_curve_to(cr, 100, 418, 62, 392, 60, 340);
    cairo_curve_to(cr, 58, 300, 80, 228, 160, 228);
    cairo_close_path(cr);
}

// The body is filled, then re-traced as a clip so that the wide trim, hem and belt rectangles are
// cut to the silhouette. The clip is dropped before the buckle and buttons are drawn. From behind,
// the front trim, buckle and buttons are skipped.
void drawBody(cairo_t* cr, const Pose& p) {
    Rgb suit = suitOf(p);
    bodyPath(cr);
    fillShaded(cr, suit, 120, 280, 170);
    cairo_save(cr);
    bodyPath(cr);
    cairo_clip(cr);
    // The hem band starts at y = 398; the clip cuts it off at the body's bottom edge, y = 418.
    double hem = 398;
    if (!p.back) {
        // Front fur trim.
        cairo_rectangle(cr, 150, 240, 20, 180);
        fillFlat(cr, furOf(p), 1.8);
    }
    cairo_rectangle(cr, 40, hem, 240, 40);
    fillShaded(cr, furOf(p), 120, hem, 120, 2.0);
    // Belt.
    cairo_rectangle(cr, 40, 330, 240, 22);
    fillShaded(cr, kBelt, 120, 334, 100, 2.0);
    cairo_restore(cr);
    if (!p.back) {
        roundRectPath(cr, 142, 325, 36, 32, 6);
        fillShaded(cr, kGold, 150, 330, 30);
        roundRectPath(cr, 151, 333, 18, 16, 3);
        fillFlat(cr, kBelt, 1.6);
        // Buttons on the trim.
        for (double by : {300.0, 376.0}) {
            ellipsePath(cr, 160, by, 4.5, 4.5);
            fillFlat(cr, hex(0x222222), 1.2);
        }
    }
    // Re-draw the outline over the clipped insets.
    bodyPath(cr);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, kLine);
    cairo_stroke(cr);
}

// drawSanta calls this only for the back view, after the legs and before the body. It draws
// nothing when pantsDown is zero or less. Two shaded ellipses form the cheeks, white dots are
// scattered inside them, then an inked seam runs down the middle.
void drawBottom(cairo_t* cr, const Pose& p) {
    // Underpants: bright red with white dots, shown once the trousers come down.
    double a = p.pantsDown;
    if (a <= 0) return;
    cairo_save(cr);
    for (double cx : {139.0, 181.0}) {
        ellipsePath(cr, cx, 378, 27, 30);
        fillShaded(cr, hex(0xe3262d), cx - 8, 364, 34);
    }
    cairo_new_path(cr);
    for (double cx : {139.0, 181.0}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, 378, 27, 0, 2 * kPi);
    }
    // The clip uses circles of radius 27, slightly shorter than the 27×30 cheek ellipses, so any
    // dot that falls outside the two circles is cut away.
    cairo_clip(cr);
    // A constant seed gives the same 18 dot positions on every call, so the pattern stays put
    // between frames.
    Rng rng(77);
    for (int k = 0; k < 18; ++k) {
        double x = rng.range(110, 210), y = rng.range(350, 408);
        ellipsePath(cr, x, y, 3.4, 3.4);
        setRgb(cr, hex(0xffffff));
        cairo_fill(cr);
    }
    cairo_restore(cr);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, kLine);
    cairo_move_to(cr, 160, 356);
    cairo_curve_to(cr, 161, 380, 159, 396, 160, 404);
    cairo_stroke(cr);
}

// Layer order: beard sides, neck, hair, parting strands, then ears. The ears come last so they sit
// on top of the hair.
void drawBackOfHead(cairo_t* cr, const Pose& p) {
    // From behind: the beard's sides stick out below the ears, the hair covers the back of the
    // head under the hat, and a little of the neck shows above the collar.
    Cloud beard;
    // Four circles per side, eight in all. Their radii shrink 15, 13.5, 12, 10.5 going down, with
    // a small sine wobble in x.
    for (int side = -1; side <= 1; side += 2)
        for (int k = 0; k < 4; ++k)
            beard.add(160 + side * (48 + 4 * std::sin(k * 0.9)), 196 + k * 18, 15 - k * 1.5);
    beard.draw(cr, furOf(p), 150, 190, 90);
    ellipsePath(cr, 160, 214, 22, 10);
    fillShaded(cr, skinOf(p), 156, 210, 24);
    Cloud hair;
    for (int k = 0; k <= 8; ++k) {
        // The nine angles span 0.05π to 0.95π. Since y points down, they lie on the lower half of
        // a 42×36 ellipse around (160, 170), while the radius-40 circle added after the loop fills
        // the crown.
        double a = kPi * (0.05 + 0.9 * k / 8.0);
        hair.add(160 + std::cos(a) * 42, 170 + std::sin(a) * 36, 14);
    }
    hair.add(160, 168, 40);
    hair.draw(cr, furOf(p), 140, 150, 70);
    // The hair's parting and a few strands.
    setRgb(cr, hex(0xb9c4d6));
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int k = -2; k <= 2; ++k) {
        cairo_move_to(cr, 160 + k * 12, 150);
        cairo_curve_to(cr, 160 + k * 14, 170, 160 + k * 15, 185, 160 + k * 13, 198);
    }
    cairo_stroke(cr);
    for (double ex : {114.0, 206.0}) {
        ellipsePath(cr, ex, 170, 9, 12);
        fillShaded(cr, skinOf(p), ex - 2, 166, 12);
    }
}

// Happy, Squeeze and Dizzy ignore eyeOpen and return early. The other styles clamp eyeOpen to [0,
// 1], draw only a closed-lid curve below 0.12, and add a partial lid below 0.95.
void drawEye(cairo_t* cr, const Pose& p, double cx, double cy, bool rightEye) {
    Eyes style = p.eyes;
    // Wink is resolved per eye: the right eye becomes a Happy arc and the left eye is drawn as
    // Open.
    if (style == Eyes::Wink) style = rightEye ? Eyes::Happy : Eyes::Open;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, 3.0);
    switch (style) {
        case Eyes::Happy:
            cairo_move_to(cr, cx - 7, cy + 3);
            cairo_curve_to(cr, cx - 3, cy - 6, cx + 3, cy - 6, cx + 7, cy + 3);
            cairo_stroke(cr);
            return;
        case Eyes::Squeeze: {
            // The chevron's apex points toward the nose. The right eye (at x = 177) gets d = −1,
            // which puts its tip at cx − 5, toward the centre line at 160.
            double d = rightEye ? -1 : 1;
            cairo_move_to(cr, cx - 6 * d, cy - 6);
            cairo_line_to(cr, cx + 5 * d, cy);
            cairo_line_to(cr, cx - 6 * d, cy + 6);
            cairo_stroke(cr);
            return;
        }
        case Eyes::Dizzy:
            cairo_set_line_width(cr, 2.2);
            // After new_path there is no current point, so the first cairo_line_to acts as a move.
            // The spiral takes 40 steps of 0.45 rad, its radius growing 0.2 per step up to 7.8;
            // the right eye is phase-shifted by 1.5 rad.
            cairo_new_path(cr);
            for (int k = 0; k < 40; ++k) {
                double a = k * 0.45 + (rightEye ? 1.5 : 0), r = k * 0.2;
                cairo_line_to(cr, cx + std::cos(a) * r, cy + std::sin(a) * r);
            }
            cairo_stroke(cr);
            return;
        default:
            break;
    }
    double open = std::clamp(p.eyeOpen, 0.0, 1.0);
    if (open < 0.12) {
        cairo_move_to(cr, cx - 7, cy);
        cairo_curve_to(cr, cx - 3, cy + 4, cx + 3, cy + 4, cx + 7, cy);
        cairo_stroke(cr);
        return;
    }
    // Wide draws a white sclera whose height scales with open, and a pupil that moves 3 units per
    // unit of look. The default style moves the pupil only 2 units and adds a highlight.
    if (style == Eyes::Wide) {
        ellipsePath(cr, cx, cy, 9, 11 * open);
        fillFlat(cr, hex(0xffffff), 2.0);
        ellipsePath(cr, cx + p.lookX * 3, cy + p.lookY * 3, 4.5, 5.5 * open);
        setRgb(cr, hex(0x1c1210));
        cairo_fill(cr);
        return;
    }
    ellipsePath(cr, cx + p.lookX * 2, cy + p.lookY * 2, 5.6, 7.6 * open);
    setRgb(cr, hex(0x1c1210));
    cairo_fill(cr);
    ellipsePath(cr, cx + p.lookX * 2 - 1.8, cy + p.lookY * 2 - 2.8 * open, 1.8, 2.0 * open);
    setRgb(cr, hex(0xffffff));
    cairo_fill(cr);
    if (open < 0.95) {
        // Eyelid.
        cairo_save(cr);
        ellipsePath(cr, cx, cy, 8, 9);
        cairo_clip(cr);
        // The lid rectangle is 21 − 18·open tall and clipped to an 8×9 ellipse around the eye. At
        // open = 0.5 it is 12 units tall and covers down to cy, and the lid line lands at cy −
        // 0.45.
        cairo_rectangle(cr, cx - 10, cy - 12, 20, 12 + 9 - 18 * open);
        setRgb(cr, skinOf(p));
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_move_to(cr, cx - 7, cy - 9 + 18 * (1 - open) * 0.95);
        cairo_line_to(cr, cx + 7, cy - 9 + 18 * (1 - open) * 0.95);
        setRgb(cr, kInk);
        cairo_set_line_width(cr, 2.2);
        cairo_stroke(cr);
    }
}

// The mouth style picks the shape, and mouthOpen, clamped to [0, 1], scales it. Smile and Open
// fall back to a closed inked curve when nearly shut (below 0.05 and 0.03). Laugh and Ooh always
// show a cavity. Frown, Chew and Grit are pure line work.
void drawMouth(cairo_t* cr, const Pose& p) {
    double cx = 160, top = 199;
    double o = std::clamp(p.mouthOpen, 0.0, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    auto cavity = [&](double w, double h, bool flatTop) {
        cairo_new_path(cr);
        if (flatTop) {
            cairo_move_to(cr, cx - w / 2, top);
            cairo_line_to(cr, cx + w / 2, top);
            cairo_curve_to(cr, cx + w / 2, top + h * 0.8, cx + w * 0.25, top + h, cx, top + h);
            cairo_curve_to(cr, cx - w * 0.25, top + h, cx - w / 2, top + h * 0.8, cx - w / 2, top);
            cairo_close_path(cr);
        } else {
            ellipsePath(cr, cx, top + h / 2, w / 2, h / 2);
        }
        // cairo_fill consumes the path, so it is copied first. The copy is reused as the clip for
        // the tongue and teeth, then once more for the ink outline, and freed at the end. The
        // tongue ellipse is centred on the cavity's bottom edge, so only its upper half shows.
        cairo_path_t* path = cairo_copy_path(cr);
        setRgb(cr, hex(0x5e0d14));
        cairo_fill(cr);
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_append_path(cr, path);
        cairo_clip(cr);
        // Tongue and top teeth.
        ellipsePath(cr, cx, top + h, w * 0.36, h * 0.42);
        setRgb(cr, hex(0xe0626b));
        cairo_fill(cr);
        // Teeth appear only when the cavity is taller than 7. Their band starts 2 above the top
        // edge and is min(5, 0.22h) + 2 tall. Example: Smile at o = 0.5 gives w = 24 and h = 15,
        // so the band is 3.3 + 2 = 5.3 units.
        if (h > 7) {
            cairo_rectangle(cr, cx - w / 2, top - 2, w, std::min(5.0, h * 0.22) + 2);
            setRgb(cr, hex(0xffffff));
            cairo_fill(cr);
        }
        cairo_restore(cr);
        cairo_new_path(cr);
        cairo_append_path(cr, path);
        setRgb(cr, kInk);
        cairo_set_line_width(cr, 2.2);
        cairo_stroke(cr);
        cairo_path_destroy(path);
    };
    // A closed mouth: one inked curve from -half to +half, its control points at +-ctrl,
    // dipping by `dip`.
    auto closedMouth = [&](double half, double ctrl, double dip) {
        cairo_move_to(cr, cx - half, top + 1);
        cairo_curve_to(cr, cx - ctrl, top + 1 + dip, cx + ctrl, top + 1 + dip, cx + half, top + 1);
        setRgb(cr, kInk);
        cairo_set_line_width(cr, 2.6);
        cairo_stroke(cr);
    };
    switch (p.mouth) {
        case Mouth::Smile:
            if (o < 0.05) {
                closedMouth(11, 5, 6);
            } else {
                cavity(18 + 12 * o, 6 + 18 * o, true);
            }
            break;
        case Mouth::Open:
            if (o < 0.03) {
                closedMouth(10, 4, 5);
            } else {
                cavity(15 + 17 * o, 4 + 28 * o, false);
            }
            break;
        case Mouth::Laugh:
            // Laugh keeps a 28×14 cavity even at o = 0 and grows to 38×30 at o = 1.
            cavity(28 + 10 * o, 14 + 16 * o, true);
            break;
        case Mouth::Ooh:
            cavity(9 + 6 * o, 10 + 8 * o, false);
            break;
        case Mouth::Frown:
            cairo_move_to(cr, cx - 11, top + 6);
            cairo_curve_to(cr, cx - 5, top - 1, cx + 5, top - 1, cx + 11, top + 6);
            setRgb(cr, kInk);
            cairo_set_line_width(cr, 2.6);
            cairo_stroke(cr);
            break;
        case Mouth::Chew: {
            double w = 8 + 4 * o;
            cairo_move_to(cr, cx - w, top + 3);
            // Both the middle curve's control height and the right end move with o, so the line
            // changes shape as o changes.
            cairo_curve_to(cr, cx - w / 2, top - 1 + 5 * o, cx, top + 6, cx + w / 2, top + 2);
            cairo_line_to(cr, cx + w, top + 3 - 2 * o);
            setRgb(cr, kInk);
            cairo_set_line_width(cr, 2.6);
            cairo_stroke(cr);
            break;
        }
        case Mouth::Grit:
            roundRectPath(cr, cx - 14, top - 1, 28, 12, 4);
            fillFlat(cr, hex(0xffffff), 2.2);
            setRgb(cr, kInk);
            cairo_set_line_width(cr, 1.4);
            cairo_move_to(cr, cx - 14, top + 5);
            cairo_line_to(cr, cx + 14, top + 5);
            for (double tx : {-7.0, 0.0, 7.0}) {
                cairo_move_to(cr, cx + tx, top - 1);
                cairo_line_to(cr, cx + tx, top + 11);
            }
            cairo_stroke(cr);
            break;
    }
}

// Nothing is drawn when a ≤ 0. Otherwise a palm ellipse and four finger bars are filled at 0.55·a
// opacity in a frame rotated by 0.3·dir, so the marks on the two cheeks mirror each other.
void drawSlapMark(cairo_t* cr, double cx, double cy, double a, double dir) {
    if (a <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, dir * 0.3);
    setRgb(cr, hex(0xe8434a), 0.55 * a);
    ellipsePath(cr, 0, 4, 9, 8);
    cairo_fill(cr);
    for (int k = 0; k < 4; ++k) {
        roundRectPath(cr, -9 + k * 5, -12, 3.6, 13, 1.8);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// The head frame pivots about (160, 210), shifted by headDx and headDy, so tilt turns the head
// around that point rather than the origin. In the front view the order matters: face, blush, slap
// marks, eyes, beard, icicles, mouth, moustache, nose, brows. That order lets the moustache
// overlap the top of the mouth and the nose sit on the moustache. The hat is drawn last in both
// views.
void drawHead(cairo_t* cr, const Pose& p) {
    Rgb skin = skinOf(p), fur = furOf(p);
    cairo_save(cr);
    cairo_translate(cr, 160 + p.headDx, 210 + p.headDy);
    cairo_rotate(cr, p.headTilt);
    cairo_translate(cr, -160, -210);
    if (p.back) {
        drawBackOfHead(cr, p);
    } else {
        // Ears and face.
        for (double ex : {116.0, 204.0}) {
            ellipsePath(cr, ex, 172, 9, 12);
            fillShaded(cr, skin, ex - 2, 168, 12);
        }
        ellipsePath(cr, 160, 168, 45, 46);
        fillShaded(cr, skin, 146, 150, 60);
        // Blush.
        for (double bx : {131.0, 189.0}) {
            cairo_pattern_t* g = cairo_pattern_create_radial(bx, 180, 1, bx, 180, 13);
            Rgb b = mix(hex(0xee7d78), hex(0x9fb6e6), p.cold);
            // At the centre, the blush alpha is p.blush plus a quarter of p.cold; it fades to
            // transparent at radius 13.
            cairo_pattern_add_color_stop_rgba(g, 0, b.r, b.g, b.b, p.blush + 0.25 * p.cold);
            cairo_pattern_add_color_stop_rgba(g, 1, b.r, b.g, b.b, 0);
            cairo_set_source(cr, g);
            cairo_arc(cr, bx, 180, 13, 0, 2 * kPi);
            cairo_fill(cr);
            cairo_pattern_destroy(g);
        }
        drawSlapMark(cr, 130, 178, p.slapLeft, -1);
        drawSlapMark(cr, 190, 178, p.slapRight, 1);
        drawEye(cr, p, 143, 158, false);
        drawEye(cr, p, 177, 158, true);
        // Beard: a cloud around the jaw, then the mouth, the moustache and the nose.
        Cloud beard;
        const int n = 15;
        // Sixteen circles (k = 0..15) follow the lower jaw from 0.02π to 0.98π. At the chin (a =
        // π/2), x stretches by 12%, radii grow from about 17 to 23, and y reaches 182 + 96 = 278.
        // The four extra circles fill the chin and the area behind the mouth.
        for (int k = 0; k <= n; ++k) {
            double t = k / double(n);
            double a = kPi * (0.02 + 0.96 * t);
            double rx = 50, ry = 96;
            double x = 160 + std::cos(a) * rx * (1.0 + 0.12 * std::sin(a));
            double y = 182 + std::sin(a) * ry * (0.9 + 0.1 * std::sin(a));
            beard.add(x, y, 17 + 6 * std::sin(a));
        }
        beard.add(160, 236, 46);
        beard.add(134, 210, 26);
        beard.add(186, 210, 26);
        beard.add(160, 206, 24);
        beard.draw(cr, fur, 145, 200, 110);
        // Icicles when cold.
        if (p.cold > 0.3) {
            setRgb(cr, hex(0xd8f0ff), p.cold);
            for (double ix : {128.0, 146.0, 174.0, 192.0}) {
                cairo_move_to(cr, ix - 3, 204);
                cairo_line_to(cr, ix + 3, 204);
                cairo_line_to(cr, ix, 204 + 10 * p.cold);
                cairo_close_path(cr);
            }
            cairo_fill(cr);
        }
        drawMouth(cr, p);
        Cloud stache;
        for (int side = -1; side <= 1; side += 2) {
            stache.add(160 + side * 9, 189, 9);
            stache.add(160 + side * 20, 191, 9.5);
            stache.add(160 + side * 31, 189 - 2, 7.5);
            stache.add(160 + side * 39, 184 - 2, 5.5);
        }
        stache.draw(cr, fur, 150, 182, 40);
        ellipsePath(cr, 160, 176, 10.5, 9);
        fillShaded(cr, mix(hex(0xea8f7f), hex(0x9ab0e0), p.cold * 0.6), 156, 172, 12);
        // Brows.
        for (int side = -1; side <= 1; side += 2) {
            cairo_save(cr);
            // Each brow rises 4 units and tilts 0.25 rad per unit of brow, with opposite signs on
            // each side so the pair mirrors.
            cairo_translate(cr, 160 + side * 18, 142 - p.brow * 4);
            cairo_rotate(cr, side * (-p.brow * 0.25));
            Cloud brow;
            brow.add(-side * 7, 1, 5.5);
            brow.add(0, 0, 6.5);
            brow.add(side * 8, 1, 5);
            brow.draw(cr, fur, -3, -3, 12);
            cairo_restore(cr);
        }
    }
    // Hat: fur brim, red cap folding over to the right, pompom.
    Rgb suit = suitOf(p);
    double swing = p.hatSwing;
    // The tip swings on a small arc: 24·sin(swing) sideways and 6·cos(swing) vertically. At swing
    // = 0 it rests at (226, 86).
    double tipX = 226 + std::sin(swing) * 24, tipY = 92 - std::cos(swing) * 6;
    // From behind, the fold appears on the other side, so tipX is mirrored about x = 160.
    if (p.back) tipX = 320 - tipX;
    cairo_new_path(cr);
    cairo_move_to(cr, 114, 124);
    cairo_curve_to(cr, 112, 76, 150, 50, 186, 56);
    cairo_curve_to(cr, 214, 60, tipX + 2, tipY - 22, tipX, tipY);
    cairo_curve_to(cr, tipX - 14, tipY - 8, 208, 84, 206, 124);
    cairo_close_path(cr);
    fillShaded(cr, suit, 140, 80, 90);
    // A shading crease.
    setRgb(cr, hex(0x000000), p.back ? 0.0 : 0.12);
    cairo_move_to(cr, 196, 70);
    cairo_curve_to(cr, 210, 80, 206, 100, 204, 120);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    Cloud brim;
    // Eight circles spaced 14.9 apart span x = 108 to about 212 across the head.
    for (int k = 0; k <= 7; ++k) brim.add(108 + k * 14.9, 126 + std::sin(k * 1.3) * 1.5, 13);
    brim.draw(cr, fur, 130, 118, 90);
    Cloud pom;
    pom.add(tipX, tipY + 4, 13);
    pom.add(tipX - 6, tipY - 2, 8);
    pom.add(tipX + 6, tipY + 10, 8);
    pom.draw(cr, fur, tipX - 4, tipY - 2, 18);
    cairo_restore(cr);
}

}  // namespace

// Alpha of 1 or more sets an opaque source; anything lower goes through the RGBA call.
void setRgb(cairo_t* cr, Rgb c, double alpha) {
    if (alpha >= 1.0)
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
    else
        cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// 64-bit FNV-1a: each byte is XORed into the state, and the state is multiplied by the FNV prime,
// wrapping modulo 2^64.
uint64_t hashName(const std::string& s) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char ch : s) h = (h ^ ch) * 1099511628211ULL;
    return h;
}

// Adds a closed ellipse as its own sub-path, so no line joins it to the previous point. The scale
// lives only between save and restore, so it shapes the path but not later stroke widths. Radii
// are floored at 0.001 because a zero scale would make the matrix singular, which cairo treats as
// an error.
void ellipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, std::max(rx, 1e-3), std::max(ry, 1e-3));
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
}

void roundRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Clamping r to half the width and half the height keeps opposite corner arcs from
    // overlapping. For a 14×36 rectangle with r = 7, the short ends become full semicircles.
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// The highlight (c blended 0.18 toward white) sits at the centre, the base colour at 55% of the
// radius, and the shaded colour at the edge. fill_preserve keeps the path so it can be inked when
// lineWidth > 0; otherwise the path is cleared so it does not carry into the next shape.
void fillShaded(cairo_t* cr, Rgb c, double cx, double cy, double radius, double lineWidth) {
    cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, radius * 0.05, cx, cy, radius);
    Rgb hi = mix(c, hex(0xffffff), 0.18), lo = shade(c, 0.72);
    cairo_pattern_add_color_stop_rgb(g, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(g, 0.55, c.r, c.g, c.b);
    cairo_pattern_add_color_stop_rgb(g, 1, lo.r, lo.g, lo.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    if (lineWidth > 0) {
        setRgb(cr, kInk);
        cairo_set_line_width(cr, lineWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    } else {
        cairo_new_path(cr);
    }
}

// Same contract as fillShaded but with a solid colour: the path is either stroked in ink or
// cleared, so callers always start the next shape with an empty path.
void fillFlat(cairo_t* cr, Rgb c, double lineWidth) {
    setRgb(cr, c);
    cairo_fill_preserve(cr);
    if (lineWidth > 0) {
        setRgb(cr, kInk);
        cairo_set_line_width(cr, lineWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    } else {
        cairo_new_path(cr);
    }
}

// Emits 2·points vertices alternating between r and r·inner, starting straight up (−π/2) and
// offset by rot. With points = 5 there are ten vertices 36° apart. The first line_to on the new
// sub-path acts as the move.
void star(cairo_t* cr, double cx, double cy, double r, int points, double inner, double rot) {
    cairo_new_sub_path(cr);
    for (int k = 0; k < points * 2; ++k) {
        double a = rot - kPi / 2 + k * kPi / points;
        double rr = (k % 2) ? r * inner : r;
        cairo_line_to(cr, cx + std::cos(a) * rr, cy + std::sin(a) * rr);
    }
    cairo_close_path(cr);
}

// Layers, back to front: vertical gradient, a warm glow painted over everything, sixteen lights,
// then the snowy floor.
void drawBackground(cairo_t* cr, bool snowyWindow) {
    // A deep green room with warm bokeh lights and a snowy floor; drawn beyond the design width
    // so the wider tablet screen is covered too.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 480);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.05, 0.22, 0.14);
    cairo_pattern_add_color_stop_rgb(g, 0.75, 0.11, 0.40, 0.25);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.13, 0.45, 0.28);
    cairo_set_source(cr, g);
    // The rectangle spans x −80..400 and y −10..490, wider than the 320-unit figure frame on both
    // sides.
    cairo_rectangle(cr, -80, -10, 480, 500);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    (void)snowyWindow;
    // A soft warm glow behind Santa (no hard edges: cheap to compress, easy on the eye).
    cairo_pattern_t* glow = cairo_pattern_create_radial(160, 200, 10, 160, 200, 230);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.93, 0.7, 0.32);
    cairo_pattern_add_color_stop_rgba(glow, 0.5, 1.0, 0.85, 0.55, 0.12);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.85, 0.55, 0.0);
    cairo_set_source(cr, glow);
    // cairo_paint covers the whole clip area; the radial gradient's default extend leaves
    // everything beyond radius 230 transparent.
    cairo_paint(cr);
    cairo_pattern_destroy(glow);
    // Warm fairy lights along the top.
    Rng rng(99);
    for (int k = 0; k < 16; ++k) {
        // Lights sit 30 units apart from x = −70 to 380, jittered by up to 4 units sideways and 3
        // vertically around a gentle sine. Their colours cycle every three lights.
        double x = -70 + k * 30 + rng.range(-4, 4);
        double y = 18 + 10 * std::sin(k * 0.9) + rng.range(-3, 3);
        Rgb c = k % 3 == 0 ? hex(0xffd36b) : (k % 3 == 1 ? hex(0xff7a6b) : hex(0x9fe3ff));
        // Soft, out-of-focus lights: no hard edges (they also cost little in every frame).
        cairo_pattern_t* b = cairo_pattern_create_radial(x, y, 0, x, y, 14);
        cairo_pattern_add_color_stop_rgba(b, 0, c.r, c.g, c.b, 0.75);
        cairo_pattern_add_color_stop_rgba(b, 0.45, c.r, c.g, c.b, 0.4);
        cairo_pattern_add_color_stop_rgba(b, 1, c.r, c.g, c.b, 0);
        cairo_set_source(cr, b);
        cairo_arc(cr, x, y, 14, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_pattern_destroy(b);
    }
    // Snow on the floor.
    cairo_move_to(cr, -80, 428);
    cairo_curve_to(cr, 40, 418, 100, 432, 160, 426);
    cairo_curve_to(cr, 230, 420, 300, 434, 400, 424);
    cairo_line_to(cr, 400, 490);
    cairo_line_to(cr, -80, 490);
    cairo_close_path(cr);
    cairo_pattern_t* s = cairo_pattern_create_linear(0, 420, 0, 480);
    cairo_pattern_add_color_stop_rgb(s, 0, 0.93, 0.96, 0.99);
    cairo_pattern_add_color_stop_rgb(s, 1, 0.74, 0.83, 0.93);
    cairo_set_source(cr, s);
    cairo_fill(cr);
    cairo_pattern_destroy(s);
}

// The order matters: translate to the feet plus offset, rotate by lean, scale, then move the feet
// back to the origin. Lean and scale therefore pivot about the feet, which land at (160 + x, 458 +
// y). squash trades height for width: squash = 0.2 at scale 1 gives sx = 1.12 and sy = 0.8. turn
// multiplies only x, so a negative turn mirrors the figure.
void applyFigureTransform(cairo_t* cr, const Pose& p) {
    cairo_translate(cr, kFeetX + p.x, kFeetY + p.y);
    cairo_rotate(cr, p.lean);
    double sy = p.scale * (1 - p.squash), sx = p.scale * (1 + p.squash * 0.6) * p.turn;
    cairo_scale(cr, sx, sy);
    cairo_translate(cr, -kFeetX, -kFeetY);
}

// Applies the same mapping as applyFigureTransform to a single point, so the two must change
// together. Example: with no lean, squash 0, scale 1 and turn 1, (160, 258) maps to (160 + p.x,
// 258 + p.y).
void figurePoint(const Pose& p, double fx, double fy, double& x, double& y) {
    double sy = p.scale * (1 - p.squash), sx = p.scale * (1 + p.squash * 0.6) * p.turn;
    double dx = (fx - kFeetX) * sx, dy = (fy - kFeetY) * sy;
    x = kFeetX + p.x + dx * std::cos(p.lean) - dy * std::sin(p.lean);
    y = kFeetY + p.y + dx * std::sin(p.lean) + dy * std::cos(p.lean);
}

// Back to front: shadow, legs, underpants (back view), body, held items, arms marked as behind,
// head, arms marked as in front.
void drawSanta(cairo_t* cr, const Pose& p, const std::vector<Draw>& held) {
    // Ground shadow stays on the floor.
    cairo_save(cr);
    // The shadow is drawn before the figure transform so it stays flat on the floor. It slides by
    // 120·sin(lean) and narrows with |turn|, floored at 0.3 so it never vanishes mid-turn.
    double shx = kFeetX + p.x + std::sin(p.lean) * 120;
    ellipsePath(cr, shx, kFeetY - 4, 110 * p.scale * std::max(0.3, std::abs(p.turn)), 14);
    setRgb(cr, hex(0x274b6a), 0.22);
    cairo_fill(cr);
    cairo_restore(cr);

    cairo_save(cr);
    applyFigureTransform(cr, p);
    drawLegs(cr, p);
    if (p.back) drawBottom(cr, p);
    // Clipping the body to y < 350 in figure coordinates cuts the jacket just below the belt and
    // uncovers the underpants drawn before it; the fur band then caps the cut edge.
    if (p.back && p.pantsDown > 0) {
        // The jacket rides up to show the bottom.
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, 320, 350);
        cairo_clip(cr);
        drawBody(cr, p);
        cairo_restore(cr);
        // Lifted hem.
        cairo_move_to(cr, 64, 346);
        cairo_curve_to(cr, 100, 356, 220, 356, 256, 346);
        cairo_line_to(cr, 256, 336);
        cairo_curve_to(cr, 220, 346, 100, 346, 64, 336);
        cairo_close_path(cr);
        fillFlat(cr, furOf(p), 2.0);
    } else {
        drawBody(cr, p);
    }
    // Held items are drawn after the body but before either arm, each inside its own save/restore
    // so state it changes does not leak.
    for (auto& d : held) {
        cairo_save(cr);
        d(cr);
        cairo_restore(cr);
    }
    // Each arm is drawn before or after the head according to its flag, so a hand can pass behind
    // or over the face.
    if (!p.lhFront) drawArm(cr, p, true);
    if (!p.rhFront) drawArm(cr, p, false);
    drawHead(cr, p);
    if (p.lhFront) drawArm(cr, p, true);
    if (p.rhFront) drawArm(cr, p, false);
    cairo_restore(cr);
}

}  // namespace art
