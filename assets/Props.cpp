// Props Santa holds or meets: presents, the jack-in-the-box, milk and cookies, snowballs, camera.
#include <vector>

#include "Art.h"

namespace art {

// The box is s wide and 0.8s tall. The lid is drawn in a saved, translated and rotated space whose
// origin is its left hinge, so lidOpen 0 leaves it flat on the box and lidOpen 1 applies the full
// lidAngle.
void drawGiftBox(cairo_t* cr, double cx, double cy, double s, double lidOpen, double lidAngle,
                 Rgb paper, Rgb ribbon) {
    double w = s, h = s * 0.8;
    // Box.
    roundRectPath(cr, cx - w / 2, cy - h / 2, w, h, 4);
    // The shading point sits up and to the left of centre by a fifth of the box, and the shading
    // size is the full s.
    fillShaded(cr, paper, cx - w * 0.2, cy - h * 0.2, s);
    // The vertical ribbon band is 0.18w wide and centred on cx, running the full box height.
    cairo_rectangle(cr, cx - w * 0.09, cy - h / 2, w * 0.18, h);
    fillFlat(cr, ribbon, 1.6);
    // Lid.
    cairo_save(cr);
    // The lid is 1.1w wide, so starting at cx - 0.55w makes it overhang the box by 0.05w on each
    // side.
    cairo_translate(cr, cx - w * 0.55, cy - h / 2);
    // Cairo's y axis points down, so a negative angle turns the lid counter-clockwise about the
    // hinge and lifts its right end. lidOpen scales the angle, so 0.5 gives half of lidAngle.
    cairo_rotate(cr, -lidAngle * lidOpen);
    // After the rotation, the lid is also pushed up along its own axis by up to s/4 when lidOpen
    // is 1.
    cairo_translate(cr, 0, -lidOpen * s * 0.25);
    roundRectPath(cr, 0, -s * 0.2, w * 1.1, s * 0.22, 4);
    // In lid space the lid's centre is at x = 0.55w, which is why the ribbon and bow below are
    // placed relative to w * 0.55.
    fillShaded(cr, paper, w * 0.3, -s * 0.15, s);
    // The lid ribbon has the same 0.18w width as the box ribbon and is centred on the lid, so the
    // two line up while the lid is closed.
    cairo_rectangle(cr, w * 0.55 - w * 0.09, -s * 0.2, w * 0.18, s * 0.22);
    fillFlat(cr, ribbon, 1.6);
    // Bow.
    for (int side = -1; side <= 1; side += 2) {
        // side takes only -1 and 1, giving one bow loop 0.14s left of the lid centre and one 0.14s
        // right of it.
        ellipsePath(cr, w * 0.55 + side * s * 0.14, -s * 0.27, s * 0.14, s * 0.08);
        fillShaded(cr, ribbon, w * 0.55 + side * s * 0.1, -s * 0.3, s * 0.2, 1.6);
    }
    // The knot is drawn after both loops so that it covers their inner ends.
    ellipsePath(cr, w * 0.55, -s * 0.26, s * 0.06, s * 0.06);
    fillFlat(cr, ribbon, 1.6);
    // Restoring here drops the lid transform, so later drawing on cr is back in the caller's
    // coordinates.
    cairo_restore(cr);
}

namespace {

// Each present is drawn in a 100x100 box centred on the origin.
void fs(cairo_t* cr, uint32_t c, double lw = 2.4) {
    // Every present is filled through this helper with one fixed shading point (-20,-25) and size
    // 90 in the 100-unit present space. Line width defaults to 2.4 unless a part passes a thinner
    // one.
    fillShaded(cr, hex(c), -20, -25, 90, lw);
}
void ff(cairo_t* cr, uint32_t c, double lw = 2.4) {
    // The flat counterpart of fs, with the same 2.4 default line width.
    fillFlat(cr, hex(c), lw);
}
void ov(cairo_t* cr, double x, double y, double rx, double ry) {
    ellipsePath(cr, x, y, rx, ry);
}
void rr(cairo_t* cr, double x, double y, double w, double h, double r) {
    roundRectPath(cr, x, y, w, h, r);
}
void line(cairo_t* cr, double x0, double y0, double x1, double y1, double w,
          uint32_t c = 0x3a1d17) {
    // The move_to starts a fresh subpath, so this segment does not join any open path; the stroke
    // then consumes the path.
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    setRgb(cr, hex(c));
    cairo_set_line_width(cr, w);
    // The round cap is never reset, so it stays on cr after the call. drawPresent's save/restore
    // limits that to the present being drawn.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}
void dotEyes(cairo_t* cr, double x, double y, double gap, double r = 3.5) {
    // The two eyes sit gap/2 either side of x. For example, gap 20 puts them at x - 10 and x + 10.
    for (double d : {-gap / 2, gap / 2}) {
        // Each eye is 1.2 times taller than it is wide. Its white glint is offset up and left by a
        // fraction of r and drawn afterwards, so it sits on top.
        ov(cr, x + d, y, r, r * 1.2);
        setRgb(cr, hex(0x1c1210));
        cairo_fill(cr);
        ov(cr, x + d - r * 0.3, y - r * 0.4, r * 0.35, r * 0.35);
        setRgb(cr, hex(0xffffff));
        cairo_fill(cr);
    }
}
void smile(cairo_t* cr, double x, double y, double w) {
    cairo_move_to(cr, x - w, y);
    // Both control points lie 0.6w below the ends, and y grows downward in cairo, so the curve
    // sags into a smile whose half-width is w.
    cairo_curve_to(cr, x - w / 2, y + w * 0.6, x + w / 2, y + w * 0.6, x + w, y);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}
void wheelAt(cairo_t* cr, double x, double y, double r) {
    // The dark tyre is filled first and the shaded hub of radius 0.45r goes on top.
    ov(cr, x, y, r, r);
    ff(cr, 0x2b2b30);
    ov(cr, x, y, r * 0.45, r * 0.45);
    fs(cr, 0xc9ced6, 1.6);
}

void rudolph(cairo_t* cr, double ph) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int side = -1; side <= 1; side += 2) {
        cairo_move_to(cr, side * 14, -22);
        cairo_curve_to(cr, side * 20, -40, side * 30, -44, side * 36, -48);
        cairo_move_to(cr, side * 24, -38);
        cairo_line_to(cr, side * 16, -50);
        cairo_move_to(cr, side * 31, -44);
        cairo_line_to(cr, side * 40, -36);
        setRgb(cr, kInk);
        // The same antler path is stroked twice: first 8 wide in ink via stroke_preserve, then 4.5
        // wide in tan. This leaves a dark outline of about 1.75 units on each side.
        cairo_set_line_width(cr, 8);
        cairo_stroke_preserve(cr);
        setRgb(cr, hex(0xc89b62));
        cairo_set_line_width(cr, 4.5);
        cairo_stroke(cr);
        // An ear is drawn on each side inside the same loop as that side's antler.
        ov(cr, side * 30, -14, 10, 6);
        fs(cr, 0x9a6235);
    }
    ov(cr, 0, 0, 26, 30);
    fs(cr, 0x9a6235);
    ov(cr, 0, 18, 17, 13);
    fs(cr, 0xd8b48a);
    dotEyes(cr, 0, -6, 20);
    // glow swings between 0 and 1 at three times the phase rate, so the nose halo pulses.
    double glow = 0.5 + 0.5 * std::sin(ph * 3);
    // The radial gradient runs from the nose centre (0,12) out to radius 18, matching the arc
    // filled below. Its alpha falls from 0.6 * glow at the middle to 0 at the rim.
    cairo_pattern_t* g = cairo_pattern_create_radial(0, 12, 0, 0, 12, 18);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.3, 0.3, 0.6 * glow);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.3, 0.3, 0);
    cairo_set_source(cr, g);
    cairo_arc(cr, 0, 12, 18, 0, 2 * kPi);
    cairo_fill(cr);
    // cairo_set_source keeps its own reference to the pattern, so destroying it right after the
    // fill is allowed.
    cairo_pattern_destroy(g);
    // The solid nose is drawn after the halo so that it stays opaque on top of it.
    ov(cr, 0, 12, 8, 7);
    fs(cr, 0xe3262d);
    smile(cr, 0, 22, 6);
}

void wheel(cairo_t* cr, double ph) {
    // The rotation applies to everything drawn below, so the phase turns the whole wheel, spokes
    // included.
    cairo_rotate(cr, ph);
    ov(cr, 0, 0, 44, 44);
    ff(cr, 0x2b2b30);
    ov(cr, 0, 0, 30, 30);
    fs(cr, 0xd9dde4);
    for (int k = 0; k < 5; ++k) {
        // The five spokes are 2π/5 apart, which is 72 degrees, and reach radius 28, just inside
        // the 30-radius rim.
        double a = k * 2 * kPi / 5;
        line(cr, 0, 0, std::cos(a) * 28, std::sin(a) * 28, 5, 0x8a919c);
    }
    ov(cr, 0, 0, 8, 8);
    fs(cr, 0xf2c230, 1.6);
}

void cake(cairo_t* cr, double ph) {
    rr(cr, -40, -2, 80, 36, 6);
    fs(cr, 0xf5b3c8);
    rr(cr, -30, -26, 60, 26, 6);
    fs(cr, 0xfff1e0);
    cairo_move_to(cr, -30, -18);
    // This loop builds the icing zigzag. x runs from -30 to 30 in steps of 10, and odd k drop 8
    // units, so the points alternate between y -18 and -10.
    for (int k = 0; k <= 6; ++k) cairo_line_to(cr, -30 + k * 10, -18 + (k % 2 ? 8 : 0));
    setRgb(cr, hex(0xe3262d));
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    for (int k = 0; k < 3; ++k) {
        double x = -14 + k * 14;
        rr(cr, x - 3, -42, 6, 16, 2);
        // Candle colours alternate between the two values by k parity.
        ff(cr, k % 2 ? 0x6fc3ff : 0xffd84a, 1.4);
        // Each flame bobs by sin(ph * 4 + k). Adding k shifts each candle's phase by one radian,
        // so the three flames do not move in step.
        ov(cr, x, -47 - std::sin(ph * 4 + k), 3, 5);
        setRgb(cr, hex(0xff9a2e));
        cairo_fill(cr);
    }
    // The three sprinkles are added as separate ellipses and filled with one call.
    ov(cr, -20, 14, 4, 4);
    ov(cr, 0, 20, 4, 4);
    ov(cr, 20, 14, 4, 4);
    setRgb(cr, hex(0xe3262d));
    cairo_fill(cr);
}

void dollhouse(cairo_t* cr, double) {
    rr(cr, -36, -10, 72, 52, 3);
    fs(cr, 0xf7d7a8);
    cairo_move_to(cr, -44, -8);
    cairo_line_to(cr, 0, -44);
    cairo_line_to(cr, 44, -8);
    cairo_close_path(cr);
    fs(cr, 0xd8434a);
    rr(cr, -8, 12, 16, 30, 2);
    ff(cr, 0x8a5a34);
    // The windows sit at x -26 and 14, each 12 wide, so they are placed symmetrically about the
    // 16-wide door centred on 0.
    for (double x : {-26.0, 14.0}) {
        rr(cr, x, 2, 12, 12, 1);
        ff(cr, 0x9fd8ff, 1.6);
    }
    ov(cr, 0, -20, 6, 6);
    ff(cr, 0xffe27a, 1.6);
}

void flower(cairo_t* cr, double ph) {
    cairo_move_to(cr, 0, 4);
    cairo_curve_to(cr, -6, 20, 6, 34, 0, 48);
    setRgb(cr, hex(0x2f8a3f));
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    ov(cr, 12, 30, 10, 5);
    ff(cr, 0x3fae55, 1.6);
    // The save/restore pair keeps the head's translate and spin from reaching the stem, which was
    // drawn earlier.
    cairo_save(cr);
    cairo_translate(cr, 0, -10);
    // The head turns slowly, at 0.3 radians per unit of phase, about its centre at (0,-10).
    cairo_rotate(cr, ph * 0.3);
    for (int k = 0; k < 6; ++k) {
        // Each petal has its own save/restore, so every turn of kPi/3 is measured from the head's
        // frame and the turns do not add up.
        cairo_save(cr);
        cairo_rotate(cr, k * kPi / 3);
        ov(cr, 0, -20, 10, 15);
        fs(cr, 0xff7fb0, 2);
        cairo_restore(cr);
    }
    // The centre disc is drawn last so that it covers the roots of all six petals.
    ov(cr, 0, 0, 11, 11);
    fs(cr, 0xffd84a);
    cairo_restore(cr);
}

void rocket(cairo_t* cr, double ph) {
    cairo_rotate(cr, 0.5);
    cairo_move_to(cr, -10, 30);
    // The flame tip's y is 48 + 6 sin(ph * 5), so it flickers between 42 and 54. The flame is
    // filled before the fins and body so they overlap it.
    cairo_curve_to(cr, -8, 48 + 6 * std::sin(ph * 5), 8, 48 + 6 * std::sin(ph * 5), 10, 30);
    ff(cr, 0xffa531, 1.6);
    cairo_move_to(cr, -14, 18);
    cairo_line_to(cr, -26, 34);
    cairo_line_to(cr, -12, 30);
    cairo_close_path(cr);
    cairo_move_to(cr, 14, 18);
    cairo_line_to(cr, 26, 34);
    cairo_line_to(cr, 12, 30);
    cairo_close_path(cr);
    // Both fin triangles are built as two subpaths and filled together.
    ff(cr, 0xe3262d);
    cairo_move_to(cr, 0, -46);
    cairo_curve_to(cr, 22, -28, 16, 10, 14, 30);
    cairo_line_to(cr, -14, 30);
    cairo_curve_to(cr, -16, 10, -22, -28, 0, -46);
    cairo_close_path(cr);
    fs(cr, 0xe9edf2);
    ov(cr, 0, -8, 8, 8);
    ff(cr, 0x6fb7ff, 2);
}

void boat(cairo_t* cr, double ph) {
    // The whole boat rocks by at most ±0.08 radians.
    cairo_rotate(cr, 0.08 * std::sin(ph * 2));
    // The mast is drawn first, so both sails and the hull are painted over it.
    line(cr, 0, 14, 0, -44, 3.5);
    cairo_move_to(cr, 3, -42);
    cairo_line_to(cr, 34, 6);
    cairo_line_to(cr, 3, 6);
    cairo_close_path(cr);
    fs(cr, 0xffffff);
    cairo_move_to(cr, -3, -30);
    cairo_line_to(cr, -26, 6);
    cairo_line_to(cr, -3, 6);
    cairo_close_path(cr);
    fs(cr, 0xffd84a);
    cairo_move_to(cr, -42, 12);
    cairo_line_to(cr, 42, 12);
    cairo_line_to(cr, 30, 32);
    cairo_line_to(cr, -30, 32);
    cairo_close_path(cr);
    fs(cr, 0x2f6fd0);
    line(cr, -36, 20, 36, 20, 2, 0xffffff);
}

void bunny(cairo_t* cr, double) {
    // The scale enlarges the bunny by 15 percent inside the present box, and it is undone by
    // drawPresent's restore.
    cairo_scale(cr, 1.15, 1.15);
    for (int side = -1; side <= 1; side += 2) {
        ov(cr, side * 12, -34, 8, 22);
        fs(cr, 0xf4f0f0);
        ov(cr, side * 12, -32, 4, 15);
        // The inner ear is filled with no outline and lies inside the outer ear.
        setRgb(cr, hex(0xf7b3c6));
        cairo_fill(cr);
    }
    ov(cr, 0, 20, 26, 24);
    fs(cr, 0xf4f0f0);
    ov(cr, 0, -6, 22, 20);
    fs(cr, 0xf4f0f0);
    dotEyes(cr, 0, -10, 16, 3);
    ov(cr, 0, -1, 3.5, 2.5);
    ff(cr, 0xf27a9a, 1.2);
    smile(cr, 0, 3, 5);
}

void helicopter(cairo_t* cr, double ph) {
    line(cr, -44, -30, 44, -30, 4);
    line(cr, 0, -30, 0, -20, 4);
    ov(cr, -4, 0, 30, 20);
    fs(cr, 0xf29a2e);
    cairo_move_to(cr, 20, -6);
    cairo_line_to(cr, 48, -10);
    cairo_line_to(cr, 48, 0);
    cairo_line_to(cr, 20, 8);
    cairo_close_path(cr);
    fs(cr, 0xf29a2e);
    // The tail rotor's vertical radius is 9|cos(ph * 4)| + 2, which stays between 2 and 11.
    // Drawing it as a thinning and widening ellipse suggests spin.
    ov(cr, 48, -6, 4, 9 * std::abs(std::cos(ph * 4)) + 2);
    ff(cr, 0x555555, 1.2);
    ov(cr, -14, -4, 11, 9);
    ff(cr, 0x9fd8ff, 2);
    line(cr, -24, 28, 16, 28, 4);
    line(cr, -16, 20, -18, 28, 3);
    line(cr, 8, 20, 10, 28, 3);
}

void skates(cairo_t* cr, double) {
    for (int k = 0; k < 2; ++k) {
        cairo_save(cr);
        // The first skate is offset by (-16,-6) and the second by (14,6). The save/restore keeps
        // each offset from carrying over to the next skate.
        cairo_translate(cr, k ? 14 : -16, k ? 6 : -6);
        cairo_move_to(cr, -14, -30);
        cairo_line_to(cr, 6, -30);
        cairo_line_to(cr, 8, 2);
        cairo_line_to(cr, 26, 6);
        cairo_line_to(cr, 26, 16);
        cairo_line_to(cr, -14, 16);
        cairo_close_path(cr);
        fs(cr, k ? 0xf4f0f0 : 0xffffff);
        line(cr, -18, 26, 30, 26, 3, 0x9aa3ad);
        line(cr, -8, 16, -8, 26, 2.5, 0x9aa3ad);
        line(cr, 18, 16, 18, 26, 2.5, 0x9aa3ad);
        // Three red laces are drawn 7 units apart, starting at y -22.
        for (int l = 0; l < 3; ++l) line(cr, -10, -22 + l * 7, 4, -22 + l * 7, 1.5, 0xe3262d);
        cairo_restore(cr);
    }
}

void tractor(cairo_t* cr, double) {
    rr(cr, -34, -8, 52, 24, 3);
    fs(cr, 0x3fae55);
    rr(cr, -10, -36, 28, 30, 3);
    fs(cr, 0x3fae55);
    rr(cr, -4, -30, 16, 14, 2);
    ff(cr, 0x9fd8ff, 1.6);
    line(cr, -26, -8, -26, -26, 4);
    // The rear wheel has radius 20 and the front wheel radius 12. Both are drawn after the body,
    // so they cover its lower edge.
    wheelAt(cr, 10, 18, 20);
    wheelAt(cr, -28, 26, 12);
}

void skateboard(cairo_t* cr, double) {
    cairo_rotate(cr, -0.25);
    rr(cr, -46, -8, 92, 14, 7);
    fs(cr, 0x7f5af0);
    for (double x : {-30.0, -14.0, 2.0, 18.0}) {
        // Each deck dot is placed 6 units to the right of its listed x.
        ov(cr, x + 6, -1, 4, 3);
        setRgb(cr, hex(0xffd84a));
        cairo_fill(cr);
    }
    wheelAt(cr, -28, 14, 7);
    wheelAt(cr, 28, 14, 7);
}

void truck(cairo_t* cr, double) {
    rr(cr, -44, -26, 54, 40, 3);
    fs(cr, 0x2f6fd0);
    cairo_move_to(cr, 12, -16);
    cairo_line_to(cr, 34, -16);
    cairo_line_to(cr, 44, 0);
    cairo_line_to(cr, 44, 14);
    cairo_line_to(cr, 12, 14);
    cairo_close_path(cr);
    fs(cr, 0xe3262d);
    cairo_move_to(cr, 18, -11);
    cairo_line_to(cr, 31, -11);
    cairo_line_to(cr, 38, 0);
    cairo_line_to(cr, 18, 0);
    cairo_close_path(cr);
    ff(cr, 0x9fd8ff, 1.6);
    wheelAt(cr, -28, 18, 10);
    wheelAt(cr, 28, 18, 10);
}

void monster(cairo_t* cr, double ph) {
    for (int side = -1; side <= 1; side += 2) {
        cairo_move_to(cr, side * 16, -24);
        cairo_line_to(cr, side * 26, -46);
        cairo_line_to(cr, side * 30, -20);
        cairo_close_path(cr);
        ff(cr, 0xffe9a8);
    }
    cairo_move_to(cr, -34, 40);
    cairo_curve_to(cr, -44, -10, -30, -34, 0, -34);
    cairo_curve_to(cr, 30, -34, 44, -10, 34, 40);
    // This loop closes the body with a jagged hem. The four points are (17,32), (0,40), (-17,32)
    // and (-34,40), after which close_path returns to the start at (-34,40).
    for (int k = 0; k < 4; ++k) cairo_line_to(cr, 34 - (k + 1) * 17, 40 - (k % 2 ? 0 : 8));
    cairo_close_path(cr);
    fs(cr, 0x7fd64a);
    ov(cr, 0, -10, 14, 14);
    ff(cr, 0xffffff);
    // The pupil drifts horizontally by 2 sin(ph) inside the single 14-radius eye.
    ov(cr, 2 * std::sin(ph), -8, 6, 7);
    setRgb(cr, hex(0x1c1210));
    cairo_fill(cr);
    cairo_move_to(cr, -16, 12);
    cairo_curve_to(cr, -8, 24, 8, 24, 16, 12);
    cairo_close_path(cr);
    ff(cr, 0x5e0d14, 2);
    // Two white fangs hang from the mouth's top edge at x -9 and 7.
    for (double x : {-9.0, 7.0}) {
        cairo_move_to(cr, x - 3, 13);
        cairo_line_to(cr, x + 3, 13);
        cairo_line_to(cr, x, 19);
        cairo_close_path(cr);
        setRgb(cr, hex(0xffffff));
        cairo_fill(cr);
    }
}

void doll(cairo_t* cr, double) {
    cairo_move_to(cr, -26, 44);
    cairo_line_to(cr, -10, 2);
    cairo_line_to(cr, 10, 2);
    cairo_line_to(cr, 26, 44);
    cairo_close_path(cr);
    fs(cr, 0xff7fb0);
    ov(cr, 0, -18, 22, 24);
    fs(cr, 0xc8702e);
    ov(cr, 0, -14, 16, 17);
    fs(cr, 0xf8d2b4);
    dotEyes(cr, 0, -16, 12, 2.6);
    // Both cheeks go into one path and are filled with a single call.
    ov(cr, -9, -8, 3.5, 2.5);
    ov(cr, 9, -8, 3.5, 2.5);
    setRgb(cr, hex(0xf28a90));
    cairo_fill(cr);
    smile(cr, 0, -6, 4);
    for (int side = -1; side <= 1; side += 2) {
        // The hair buns are drawn after the face, so they overlap the sides of the head.
        ov(cr, side * 22, -26, 7, 7);
        fs(cr, 0xc8702e, 1.8);
    }
}

void bear(cairo_t* cr, double) {
    // Each side gets a round ear above the head and a foot below the body.
    for (int side = -1; side <= 1; side += 2) {
        ov(cr, side * 22, -30, 10, 10);
        fs(cr, 0xb0743e);
        ov(cr, side * 26, 30, 10, 9);
        fs(cr, 0xb0743e);
    }
    ov(cr, 0, 22, 24, 22);
    fs(cr, 0xb0743e);
    ov(cr, 0, 24, 13, 12);
    setRgb(cr, hex(0xe8c196));
    cairo_fill(cr);
    ov(cr, 0, -12, 26, 24);
    fs(cr, 0xb0743e);
    ov(cr, 0, -2, 11, 8);
    fs(cr, 0xe8c196, 1.6);
    dotEyes(cr, 0, -16, 18, 3);
    ov(cr, 0, -5, 4, 3);
    setRgb(cr, hex(0x2a1a12));
    cairo_fill(cr);
    // The two bow triangles meet at (0,6) and are filled together as one path.
    cairo_move_to(cr, 0, 6);
    cairo_line_to(cr, -10, 1);
    cairo_line_to(cr, -10, 11);
    cairo_close_path(cr);
    cairo_move_to(cr, 0, 6);
    cairo_line_to(cr, 10, 1);
    cairo_line_to(cr, 10, 11);
    cairo_close_path(cr);
    ff(cr, 0xe3262d, 1.4);
}

void dog(cairo_t* cr, double ph) {
    // The scale is 1.35 and is undone by drawPresent's restore.
    cairo_scale(cr, 1.35, 1.35);
    ov(cr, 0, 0, 28, 26);
    fs(cr, 0xf2e3c9);
    for (int side = -1; side <= 1; side += 2) {
        cairo_save(cr);
        cairo_translate(cr, side * 24, -8);
        // The ears swing mirrored by side. The angle stays between 0.2 and 0.4 radians, and the
        // per-ear save/restore stops the rotations from adding up.
        cairo_rotate(cr, side * (0.3 + 0.1 * std::sin(ph * 3)));
        ov(cr, 0, 14, 9, 18);
        fs(cr, 0x8a5a34);
        cairo_restore(cr);
    }
    ov(cr, 10, -8, 9, 8);
    // The eye patch is filled at 0.8 alpha, so the head colour shows through.
    setRgb(cr, hex(0x8a5a34), 0.8);
    cairo_fill(cr);
    dotEyes(cr, 0, -6, 20, 3.2);
    ov(cr, 0, 8, 6, 4.5);
    ff(cr, 0x2a1a12, 1.2);
    // The tongue curve is left open, and the fill closes it back to (-4,16).
    cairo_move_to(cr, -4, 16);
    cairo_curve_to(cr, -4, 26, 4, 26, 4, 16);
    ff(cr, 0xf27a9a, 1.4);
}

void phone(cairo_t* cr, double) {
    cairo_rotate(cr, -0.15);
    rr(cr, -22, -40, 44, 80, 8);
    fs(cr, 0x30343c);
    rr(cr, -17, -32, 34, 60, 3);
    // The gradient runs vertically across the screen, from its top at y -32 to its bottom at y 28,
    // fading from blue to violet.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, -32, 0, 28);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.4, 0.7, 1.0);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.7, 0.4, 0.9);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    for (int k = 0; k < 6; ++k) {
        // The six icons form a 3 by 2 grid. x is -13, -3 or 7 from k % 3, and y is -28 or -16 from
        // k / 3.
        rr(cr, -13 + (k % 3) * 10, -28 + (k / 3) * 12, 7, 7, 2);
        setRgb(cr, hex(0xffffff), 0.8);
        cairo_fill(cr);
    }
    ov(cr, 0, 34, 3, 3);
    setRgb(cr, hex(0xbbbbbb));
    cairo_fill(cr);
}

void hedgehog(cairo_t* cr, double) {
    cairo_scale(cr, 1.2, 1.2);
    cairo_translate(cr, -12, -10);
    // Starting from an empty path makes the first line_to act as a move_to, which begins the
    // outline.
    cairo_new_path(cr);
    for (int k = 0; k <= 12; ++k) {
        // The thirteen points sweep from 1.05π to 1.95π, the upper half in cairo's y-down frame.
        // The radius alternates between 42 and 30, which makes the spikes along the back.
        double a = kPi * (1.05 + 0.9 * k / 12.0);
        double r = k % 2 ? 30 : 42;
        cairo_line_to(cr, std::cos(a) * r + 4, std::sin(a) * r + 14);
    }
    // The outline then runs to the snout point (30,18), and closing the path joins it back to the
    // first spike.
    cairo_line_to(cr, 30, 18);
    cairo_close_path(cr);
    fs(cr, 0x6b4a2e);
    ov(cr, 26, 14, 18, 13);
    fs(cr, 0xe8c196);
    ov(cr, 42, 12, 4, 4);
    setRgb(cr, hex(0x2a1a12));
    cairo_fill(cr);
    // The eye reuses the dark source set for the nose just above.
    ov(cr, 26, 8, 3, 3.5);
    cairo_fill(cr);
    smile(cr, 32, 18, 4);
}

void alien(cairo_t* cr, double ph) {
    cairo_scale(cr, 1.2, 1.2);
    line(cr, -8, -30, -16, -46, 2.5);
    line(cr, 8, -30, 16, -46, 2.5);
    ov(cr, -16, -46, 5, 5);
    ov(cr, 16, -46, 5, 5);
    setRgb(cr, hex(0xffd84a));
    cairo_fill(cr);
    cairo_move_to(cr, 0, -34);
    cairo_curve_to(cr, 34, -34, 30, 10, 0, 30);
    cairo_curve_to(cr, -30, 10, -34, -34, 0, -34);
    fs(cr, 0x8ee07a);
    ov(cr, 0, -8, 13, 11);
    ff(cr, 0xffffff);
    // The pupil drifts by up to 3 units with sin(ph).
    ov(cr, 3 * std::sin(ph), -6, 6, 7);
    setRgb(cr, hex(0x1c1210));
    cairo_fill(cr);
    smile(cr, 0, 12, 6);
    // The grey base is drawn last, so it covers the bottom tip of the body.
    rr(cr, -18, 28, 36, 16, 6);
    fs(cr, 0x9aa3ad);
}

void horse(cairo_t* cr, double ph) {
    // The whole horse rocks by at most ±0.06 radians.
    cairo_rotate(cr, 0.06 * std::sin(ph * 2));
    cairo_move_to(cr, -44, 32);
    cairo_curve_to(cr, -20, 46, 20, 46, 44, 32);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, 8);
    // The rocker curve is stroked 8 wide in ink and then 5 wide in red along the same preserved
    // path.
    cairo_stroke_preserve(cr);
    setRgb(cr, hex(0xd8434a));
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    // The legs are drawn before the body so that the body overlaps their tops.
    line(cr, -20, 10, -24, 38, 5);
    line(cr, 20, 10, 24, 38, 5);
    ov(cr, 0, 4, 30, 14);
    fs(cr, 0xf2efe8);
    cairo_move_to(cr, 18, 0);
    cairo_line_to(cr, 28, -32);
    cairo_line_to(cr, 46, -24);
    cairo_line_to(cr, 40, -16);
    cairo_line_to(cr, 30, -12);
    cairo_line_to(cr, 30, 4);
    cairo_close_path(cr);
    fs(cr, 0xf2efe8);
    cairo_move_to(cr, 26, -32);
    // The mane is a plain stroke drawn over the neck.
    cairo_curve_to(cr, 16, -26, 14, -12, 16, 0);
    setRgb(cr, hex(0xf2c230));
    cairo_set_line_width(cr, 6);
    cairo_stroke(cr);
    ov(cr, 34, -24, 2.5, 2.5);
    setRgb(cr, hex(0x1c1210));
    cairo_fill(cr);
    cairo_move_to(cr, -30, 0);
    cairo_curve_to(cr, -40, 4, -42, 16, -36, 22);
    setRgb(cr, hex(0xf2c230));
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    rr(cr, -8, -10, 18, 6, 2);
    ff(cr, 0x2f6fd0, 1.4);
}

void crown(cairo_t* cr, double) {
    cairo_move_to(cr, -40, 24);
    cairo_line_to(cr, -44, -20);
    cairo_line_to(cr, -22, 0);
    cairo_line_to(cr, 0, -30);
    cairo_line_to(cr, 22, 0);
    cairo_line_to(cr, 44, -20);
    cairo_line_to(cr, 40, 24);
    cairo_close_path(cr);
    fs(cr, 0xf6c63a);
    rr(cr, -40, 16, 80, 12, 3);
    fs(cr, 0xe0a92a);
    // The three gems use these colours in order and are spaced 22 apart along the band.
    const uint32_t gem[] = {0xe3262d, 0x2f6fd0, 0x3fae55};
    for (int k = 0; k < 3; ++k) {
        ov(cr, -22 + k * 22, 22, 5, 4);
        ff(cr, gem[k], 1.2);
    }
    for (double x : {-44.0, 0.0, 44.0}) {
        // Balls top the three spikes. The middle spike is taller, so its ball sits at y -30
        // instead of -20.
        ov(cr, x, x == 0 ? -30 : -20, 5, 5);
        ff(cr, 0xffffff, 1.4);
    }
}

void goldfish(cairo_t* cr, double ph) {
    ov(cr, 0, 4, 40, 38);
    setRgb(cr, hex(0xcfeeff), 0.55);
    // The bowl is first filled pale at 0.55 alpha.
    cairo_fill(cr);
    cairo_save(cr);
    ov(cr, 0, 4, 40, 38);
    // Clipping to the same ellipse keeps the water rectangle inside the bowl, so only the part
    // below y -18 turns darker blue.
    cairo_clip(cr);
    cairo_rectangle(cr, -50, -18, 100, 70);
    setRgb(cr, hex(0x6fb7ff), 0.55);
    cairo_fill(cr);
    // Restoring removes the clip before the outline and fish are drawn, and the outline is
    // re-added from scratch because each fill consumed the earlier path.
    cairo_restore(cr);
    ov(cr, 0, 4, 40, 38);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, 2.4);
    cairo_stroke(cr);
    // fx swims the fish 6 units left and right. The tail, body, eye and bubbles all follow it.
    double fx = 6 * std::sin(ph);
    cairo_move_to(cr, fx + 14, 10);
    cairo_line_to(cr, fx + 26, 2);
    cairo_line_to(cr, fx + 26, 18);
    cairo_close_path(cr);
    fs(cr, 0xff8a1e, 1.8);
    ov(cr, fx, 10, 16, 10);
    fs(cr, 0xff8a1e, 2);
    ov(cr, fx - 8, 7, 2.5, 2.5);
    setRgb(cr, hex(0x1c1210));
    cairo_fill(cr);
    for (int k = 0; k < 2; ++k) {
        // The second bubble is larger and sits 10 units higher than the first.
        ov(cr, fx - 14 - k * 4, -4 - k * 10, 2.5 + k, 2.5 + k);
        setRgb(cr, hex(0xffffff), 0.8);
        cairo_fill(cr);
    }
}

void guitar(cairo_t* cr, double) {
    // The whole guitar leans 0.6 radians, and every part below uses that tilted space.
    cairo_rotate(cr, 0.6);
    rr(cr, -4, -50, 8, 50, 2);
    fs(cr, 0x8a5a34, 2);
    rr(cr, -7, -58, 14, 12, 3);
    fs(cr, 0x3a2a1e, 2);
    // The body is two overlapping ellipses: a smaller upper bout at y 10 and a larger lower one at
    // y 32.
    ov(cr, 0, 10, 22, 20);
    fs(cr, 0xe8892e);
    ov(cr, 0, 32, 26, 20);
    fs(cr, 0xe8892e);
    ov(cr, 0, 16, 7, 7);
    ff(cr, 0x3a2a1e, 1.6);
    // Three thin strings run from the head to the bridge at x -2.5, 0 and 2.5.
    for (double x : {-2.5, 0.0, 2.5}) line(cr, x, -52, x, 40, 0.8, 0xf4f0e0);
    rr(cr, -9, 38, 18, 4, 1);
    ff(cr, 0x3a2a1e, 1.2);
}

void saxophone(cairo_t* cr, double) {
    // The scale, shift and tilt are applied in this order, so the shape's coordinates are rotated
    // first, then moved, then stretched.
    cairo_scale(cr, 1.3, 1.1);
    cairo_translate(cr, -10, 0);
    cairo_rotate(cr, 0.2);
    cairo_move_to(cr, -6, -46);
    cairo_line_to(cr, 2, -46);
    cairo_line_to(cr, 6, 18);
    cairo_curve_to(cr, 8, 36, 24, 36, 26, 18);
    // The outline climbs back up the bell side to the flared mouth, whose rim ellipse is drawn at
    // (29,-8).
    cairo_line_to(cr, 22, -4);
    cairo_line_to(cr, 36, -8);
    cairo_line_to(cr, 40, 22);
    cairo_curve_to(cr, 38, 50, -4, 52, -6, 22);
    cairo_close_path(cr);
    fs(cr, 0xf2c230);
    ov(cr, 29, -8, 9, 4);
    ff(cr, 0xe0a92a, 2);
    for (int k = 0; k < 4; ++k) {
        ov(cr, 0, -30 + k * 12, 3, 3);
        ff(cr, 0xfff1c0, 1.2);
    }
    // The mouthpiece is drawn last, angled up and left from the neck top.
    line(cr, -6, -46, -16, -52, 4);
}

void goldBars(cairo_t* cr, double) {
    // Each bar is a trapezoid 44 wide at the bottom and 32 at the top, with a pale highlight line.
    auto bar = [&](double x, double y) {
        cairo_move_to(cr, x - 22, y + 10);
        cairo_line_to(cr, x - 16, y - 8);
        cairo_line_to(cr, x + 16, y - 8);
        cairo_line_to(cr, x + 22, y + 10);
        cairo_close_path(cr);
        fs(cr, 0xf6c63a);
        line(cr, x - 12, y - 2, x + 10, y - 2, 1.6, 0xfff1c0);
    };
    // The bottom two bars come first, so the bars at y 8 and y -10 are painted over them like a
    // stack.
    bar(-22, 26);
    bar(22, 26);
    bar(0, 8);
    bar(0, -10);
}

void diamond(cairo_t* cr, double ph) {
    cairo_move_to(cr, -40, -12);
    cairo_line_to(cr, -22, -32);
    cairo_line_to(cr, 22, -32);
    cairo_line_to(cr, 40, -12);
    cairo_line_to(cr, 0, 40);
    cairo_close_path(cr);
    // The facet lines below reuse the ink source and a 1.4 width and form one stroked path.
    fs(cr, 0x9fe3ff);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, 1.4);
    cairo_move_to(cr, -40, -12);
    cairo_line_to(cr, 40, -12);
    cairo_move_to(cr, -22, -32);
    cairo_line_to(cr, -12, -12);
    cairo_line_to(cr, 0, 40);
    cairo_line_to(cr, 12, -12);
    cairo_line_to(cr, 22, -32);
    cairo_move_to(cr, -12, -12);
    cairo_line_to(cr, 0, -32);
    cairo_line_to(cr, 12, -12);
    cairo_stroke(cr);
    // The sparkle's radius pulses between 5 and 11 at three times the phase rate.
    star(cr, 22, -22, 8 + 3 * std::sin(ph * 3), 4, 0.25);
    setRgb(cr, hex(0xffffff));
    cairo_fill(cr);
}

void dollar(cairo_t* cr, double) {
    cairo_rotate(cr, -0.12);
    // The notes are drawn back to front for k = 2, 1, 0. Their offsets are (+8,-10), (+4,-5) and
    // (0,0), so the front note ends up on top.
    for (int k = 2; k >= 0; --k) {
        rr(cr, -44 + k * 4, -24 - k * 5, 84, 44, 4);
        fs(cr, 0x8fd39a);
    }
    // The inner border is stroked at half-alpha ink and is not filled, so the note colour shows
    // inside it.
    rr(cr, -36, -18, 68, 32, 3);
    setRgb(cr, kInk, 0.5);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    ov(cr, -2, -2, 12, 12);
    ff(cr, 0xdff5e2, 1.4);
    drawLabel(cr, "$", -2, -2, 18, hex(0x2f8a3f), 0, 1);
}

void ring(cairo_t* cr, double ph) {
    // The band ellipse is stroked twice, 12 wide in ink and then 7 wide in gold, which leaves an
    // ink rim of 2.5 each side. It is rebuilt before each stroke because cairo_stroke consumes the
    // path.
    ov(cr, 0, 14, 30, 26);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, 12);
    cairo_stroke(cr);
    ov(cr, 0, 14, 30, 26);
    setRgb(cr, hex(0xf6c63a));
    cairo_set_line_width(cr, 7);
    cairo_stroke(cr);
    cairo_move_to(cr, -14, -16);
    cairo_line_to(cr, -8, -26);
    cairo_line_to(cr, 8, -26);
    cairo_line_to(cr, 14, -16);
    cairo_line_to(cr, 0, -4);
    cairo_close_path(cr);
    fs(cr, 0xdff6ff, 2);
    // The glint on the stone pulses between radius 4 and 8.
    star(cr, 10, -26, 6 + 2 * std::sin(ph * 3), 4, 0.25);
    setRgb(cr, hex(0xffffff));
    cairo_fill(cr);
}

}  // namespace

void drawPresent(cairo_t* cr, const std::string& name, double cx, double cy, double s,
                 double phase) {
    using Fn = void (*)(cairo_t*, double);
    // The lookup table is a function-local static, so it is built once on first use. Each name is
    // tied to a function drawn in a 100 by 100 space centred on the origin.
    static const std::vector<std::pair<std::string, Fn>> table = {
        {"gift_rudolph", rudolph},     {"gift_wheel", wheel},       {"gift_cake", cake},
        {"gift_dollhouse", dollhouse}, {"gift_flower", flower},     {"gift_rocket", rocket},
        {"gift_boat", boat},           {"gift_bunny", bunny},       {"gift_helicopter", helicopter},
        {"gift_skates", skates},       {"gift_tractor", tractor},   {"gift_skate", skateboard},
        {"gift_truck", truck},         {"gift_monster", monster},   {"gift_doll", doll},
        {"gift_bear", bear},           {"gift_dog", dog},           {"gift_phone", phone},
        {"gift_hedgehog", hedgehog},   {"gift_alien", alien},       {"gift_horse", horse},
        {"gift_crown", crown},         {"gift_goldfish", goldfish}, {"gift_guitar", guitar},
        {"gift_saxophone", saxophone}, {"gift_gold", goldBars},     {"gift_diamond", diamond},
        {"gift_dollar", dollar},       {"gift_ring", ring},
    };
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // Scaling by s / 100 maps the 100-unit present space to size s. For example, s = 50 halves
    // every coordinate.
    cairo_scale(cr, s / 100, s / 100);
    bool found = false;
    // The scan compares every entry and does not stop at the first match, so if a name were listed
    // twice, every matching entry would draw.
    for (auto& [n, fn] : table)
        if (n == name) {
            fn(cr, phase);
            found = true;
        }
    // A name that is not in the table draws a yellow star instead, so a missing name still shows
    // something.
    if (!found) {
        star(cr, 0, 0, 45, 5, 0.5);
        fs(cr, 0xffd84a);
    }
    // The restore undoes the translate and scale and any rotate, scale, line cap or line width set
    // by the present function.
    cairo_restore(cr);
}

void drawJack(cairo_t* cr, double cx, double cy, double s, double spring, double wobble) {
    // The spring runs from the box's mouth up and to the right; the clown head nods on top.
    double k = s / 100;
    // The head moves with spring. At spring 0 it sits at the box mouth (cx,cy), and at spring 1 it
    // is 70k right and 110k up. wobble adds up to 10k more sideways.
    double hx = cx + (70 * spring + 10 * wobble) * k, hy = cy - (110 * spring) * k;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_new_path(cr);
    const int coils = 9;
    // The loop uses 9 coils times 8 samples, which gives 73 points with t running from 0 to 1.
    for (int c = 0; c <= coils * 8; ++c) {
        double t = c / double(coils * 8);
        double x = lerp(cx, hx, t), y = lerp(cy, hy, t);
        // The sine completes one cycle per coil and has amplitude 12k. The (0.85, 0.5) weights
        // push the wiggle diagonally off the straight line from the mouth to the head.
        double off = std::sin(t * coils * 2 * kPi) * 12 * k;
        cairo_line_to(cr, x + off * 0.85, y + off * 0.5);
    }
    setRgb(cr, kInk);
    cairo_set_line_width(cr, 6 * k);
    // As with the antlers, the coil is stroked thick in ink and then thinner in grey over the same
    // path.
    cairo_stroke_preserve(cr);
    setRgb(cr, hex(0xc9ced6));
    cairo_set_line_width(cr, 3.2 * k);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, hx, hy);
    cairo_rotate(cr, wobble * 0.5);
    // Head drawing switches to the 100-unit space at the head position, tilted by half the wobble.
    // The ruff, face and hat below use fixed coordinates in that space.
    cairo_scale(cr, k, k);
    for (int i = 0; i < 8; ++i) {
        double a = i * kPi / 4;
        // The eight ruff puffs are 45 degrees apart on a flat ellipse centred 26 units below the
        // face. Colours alternate by parity, and the face is drawn over them.
        ov(cr, std::cos(a) * 24, 26 + std::sin(a) * 8, 10, 7);
        ff(cr, i % 2 ? 0xffd84a : 0x6fb7ff, 1.6);
    }
    ov(cr, 0, 0, 26, 28);
    fs(cr, 0xfff1e6);
    cairo_move_to(cr, -26, -12);
    cairo_line_to(cr, -40, -40);
    cairo_line_to(cr, 0, -22);
    cairo_line_to(cr, 40, -40);
    cairo_line_to(cr, 26, -12);
    cairo_close_path(cr);
    fs(cr, 0x9b59d0);
    for (int side = -1; side <= 1; side += 2) {
        // Pompoms sit on the two hat tips at (±40,-40).
        ov(cr, side * 40, -40, 6, 6);
        ff(cr, 0xffd84a, 1.6);
    }
    dotEyes(cr, 0, -4, 18, 3.4);
    ov(cr, 0, 6, 6, 6);
    fs(cr, 0xe3262d, 1.6);
    cairo_move_to(cr, -14, 12);
    cairo_curve_to(cr, -6, 24, 6, 24, 14, 12);
    cairo_close_path(cr);
    ff(cr, 0x5e0d14, 2);
    cairo_restore(cr);
}

void drawMilkGlass(cairo_t* cr, double cx, double cy, double s, double level, double tilt) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, tilt);
    // The glass is s/2 wide at the rim and narrows to 0.84 of that at the base, and it is s tall.
    double w = s * 0.5, h = s;
    cairo_move_to(cr, -w / 2, -h / 2);
    cairo_line_to(cr, w / 2, -h / 2);
    cairo_line_to(cr, w * 0.42, h / 2);
    cairo_line_to(cr, -w * 0.42, h / 2);
    cairo_close_path(cr);
    // The outline is copied because the fill consumes it. The copy is reused for the clip and the
    // outline stroke, and destroyed at the end.
    cairo_path_t* glass = cairo_copy_path(cr);
    setRgb(cr, hex(0xdff1ff), 0.55);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_append_path(cr, glass);
    cairo_clip(cr);
    // Undoing the tilt inside the clip keeps the milk surface level while the glass leans.
    cairo_rotate(cr, -tilt);
    // level is the filled fraction of the height. With s = 40 and level 0.25, top = 20 - 10 = 10,
    // so milk fills the bottom quarter. Level 0 puts top on the base, which draws no milk.
    double top = h / 2 - h * level;
    // The rectangle is 2s wide and 2s deep, enough to cover the tilted glass. The clip trims it to
    // the glass shape.
    cairo_rectangle(cr, -s, top, 2 * s, 2 * s);
    setRgb(cr, hex(0xfffdf6));
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_append_path(cr, glass);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, kLine * 0.8);
    cairo_stroke(cr);
    cairo_path_destroy(glass);
    cairo_restore(cr);
}

void drawCookie(cairo_t* cr, double cx, double cy, double r, int bites) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    // Each bite is a circle of radius 0.38r centred on the rim. The bites start at -0.6 radians
    // and are spaced 0.9 radians apart, so three bites sit at about -0.6, 0.3 and 1.2.
    for (int b = 0; b < bites; ++b) {
        double a = -0.6 + b * 0.9;
        cairo_new_sub_path(cr);
        cairo_arc_negative(cr, cx + std::cos(a) * r, cy + std::sin(a) * r, r * 0.38, 2 * kPi, 0);
    }
    // The even-odd rule is set inside the save/restore, so it does not leak into later fills on
    // cr.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    fillShaded(cr, hex(0xd99a4e), cx - r * 0.3, cy - r * 0.3, r * 1.4, 1.6);
    cairo_restore(cr);
    // The chips are seeded from the cookie's position, so a cookie at the same place gets the same
    // chip layout on every frame.
    Rng rng(uint64_t(cx * 10 + cy));
    for (int k = 0; k < 5; ++k) {
        // Five chips are scattered at random angles, each within 0.6r of the centre.
        double a = rng.range(0, 2 * kPi), d = rng.range(0, r * 0.6);
        ellipsePath(cr, cx + std::cos(a) * d, cy + std::sin(a) * d, r * 0.12, r * 0.1);
        setRgb(cr, hex(0x4a2a16));
        cairo_fill(cr);
    }
}

void drawSnowball(cairo_t* cr, double cx, double cy, double r) {
    ellipsePath(cr, cx, cy, r, r);
    // The shading point sits up and to the left of centre by 0.3r.
    fillShaded(cr, hex(0xf4f8fc), cx - r * 0.3, cy - r * 0.3, r * 1.3, 1.8);
}

void drawSplat(cairo_t* cr, double cx, double cy, double r, uint64_t seed) {
    Rng rng(seed);
    cairo_new_path(cr);
    // Ten blobs ring the centre roughly 36 degrees apart, each jittered by up to 0.2 radians. Each
    // lies 0.6r to 1.2r out and has a radius of 0.25r to 0.4r.
    for (int k = 0; k < 10; ++k) {
        double a = k * 2 * kPi / 10 + rng.range(-0.2, 0.2), d = r * rng.range(0.6, 1.2);
        // Every circle starts its own subpath, so no connecting lines are drawn between the blobs.
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx + std::cos(a) * d, cy + std::sin(a) * d, r * rng.range(0.25, 0.4), 0,
                  2 * kPi);
    }
    // A central disc of radius 0.85r joins the blobs, and the whole shape is filled once, nearly
    // opaque.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r * 0.85, 0, 2 * kPi);
    setRgb(cr, hex(0xf7fbff), 0.95);
    cairo_fill(cr);
}

void drawCamera(cairo_t* cr, double cx, double cy, double s, double flash) {
    roundRectPath(cr, cx - s / 2, cy - s * 0.33, s, s * 0.66, s * 0.1);
    fillShaded(cr, hex(0x3b3f48), cx - s * 0.2, cy - s * 0.2, s);
    ellipsePath(cr, cx, cy, s * 0.22, s * 0.22);
    fillShaded(cr, hex(0x7fa8d8), cx - s * 0.06, cy - s * 0.06, s * 0.25);
    // Sparkles are drawn only for a positive flash, placed above and to the right of the lens.
    if (flash > 0) drawSparkles(cr, cx + s * 0.3, cy - s * 0.4, s * 0.6, flash, 3);
}

}  // namespace art
