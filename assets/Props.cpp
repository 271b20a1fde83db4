// Props Santa holds or meets: presents, the jack-in-the-box, milk and cookies, snowballs, camera.
#include "Art.h"

namespace art {

void drawGiftBox(cairo_t* cr, double cx, double cy, double s, double lidOpen, double lidAngle,
                 Rgb paper, Rgb ribbon) {
    double w = s, h = s * 0.8;
    // Box.
    roundRectPath(cr, cx - w / 2, cy - h / 2, w, h, 4);
    fillShaded(cr, paper, cx - w * 0.2, cy - h * 0.2, s);
    cairo_rectangle(cr, cx - w * 0.09, cy - h / 2, w * 0.18, h);
    fillFlat(cr, ribbon, 1.6);
    // Lid.
    cairo_save(cr);
    cairo_translate(cr, cx - w * 0.55, cy - h / 2);
    cairo_rotate(cr, -lidAngle * lidOpen);
    cairo_translate(cr, 0, -lidOpen * s * 0.25);
    roundRectPath(cr, 0, -s * 0.2, w * 1.1, s * 0.22, 4);
    fillShaded(cr, paper, w * 0.3, -s * 0.15, s);
    cairo_rectangle(cr, w * 0.55 - w * 0.09, -s * 0.2, w * 0.18, s * 0.22);
    fillFlat(cr, ribbon, 1.6);
    // Bow.
    for (int side = -1; side <= 1; side += 2) {
        ellipsePath(cr, w * 0.55 + side * s * 0.14, -s * 0.27, s * 0.14, s * 0.08);
        fillShaded(cr, ribbon, w * 0.55 + side * s * 0.1, -s * 0.3, s * 0.2, 1.6);
    }
    ellipsePath(cr, w * 0.55, -s * 0.26, s * 0.06, s * 0.06);
    fillFlat(cr, ribbon, 1.6);
    cairo_restore(cr);
}

void drawPresent(cairo_t* cr, const std::string&, double cx, double cy, double s, double) {
    star(cr, cx, cy, s / 2, 5, 0.5);
    fillShaded(cr, hex(0xffd84a), cx, cy, s);
}

void drawJack(cairo_t* cr, double cx, double cy, double s, double spring, double) {
    drawGiftBox(cr, cx, cy, s, spring, 1.2);
}

void drawMilkGlass(cairo_t* cr, double cx, double cy, double s, double level, double tilt) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, tilt);
    double w = s * 0.5, h = s;
    cairo_move_to(cr, -w / 2, -h / 2);
    cairo_line_to(cr, w / 2, -h / 2);
    cairo_line_to(cr, w * 0.42, h / 2);
    cairo_line_to(cr, -w * 0.42, h / 2);
    cairo_close_path(cr);
    cairo_path_t* glass = cairo_copy_path(cr);
    setRgb(cr, hex(0xdff1ff), 0.55);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_append_path(cr, glass);
    cairo_clip(cr);
    cairo_rotate(cr, -tilt);
    double top = h / 2 - h * level;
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
    for (int b = 0; b < bites; ++b) {
        double a = -0.6 + b * 0.9;
        cairo_new_sub_path(cr);
        cairo_arc_negative(cr, cx + std::cos(a) * r, cy + std::sin(a) * r, r * 0.38, 2 * kPi, 0);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    fillShaded(cr, hex(0xd99a4e), cx - r * 0.3, cy - r * 0.3, r * 1.4, 1.6);
    cairo_restore(cr);
    Rng rng(uint64_t(cx * 10 + cy));
    for (int k = 0; k < 5; ++k) {
        double a = rng.range(0, 2 * kPi), d = rng.range(0, r * 0.6);
        ellipsePath(cr, cx + std::cos(a) * d, cy + std::sin(a) * d, r * 0.12, r * 0.1);
        setRgb(cr, hex(0x4a2a16));
        cairo_fill(cr);
    }
}

void drawSnowball(cairo_t* cr, double cx, double cy, double r) {
    ellipsePath(cr, cx, cy, r, r);
    fillShaded(cr, hex(0xf4f8fc), cx - r * 0.3, cy - r * 0.3, r * 1.3, 1.8);
}

void drawSplat(cairo_t* cr, double cx, double cy, double r, uint64_t seed) {
    Rng rng(seed);
    cairo_new_path(cr);
    for (int k = 0; k < 10; ++k) {
        double a = k * 2 * kPi / 10 + rng.range(-0.2, 0.2), d = r * rng.range(0.6, 1.2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx + std::cos(a) * d, cy + std::sin(a) * d, r * rng.range(0.25, 0.4), 0,
                  2 * kPi);
    }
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
    if (flash > 0) drawSparkles(cr, cx + s * 0.3, cy - s * 0.4, s * 0.6, flash, 3);
}

}  // namespace art
