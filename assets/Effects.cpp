// Effects drawn over the scene: snow, stars, sparkles, shiver lines, lettering.
#include <pango/pangocairo.h>

#include "Art.h"

namespace art {

// Each flake is a pure function of seed and t. The generator is reseeded on every call, so flake k
// keeps its start, speed, size and sway phase from frame to frame while only t moves it. The count
// is 90 times density, for example 45 at 0.5.
void drawSnowfall(cairo_t* cr, double t, double density, uint64_t seed) {
    Rng rng(seed);
    int count = int(90 * density);
    for (int k = 0; k < count; ++k) {
        double x0 = rng.range(-70, 390), y0 = rng.range(0, 480);
        double speed = rng.range(40, 90), r = rng.range(1.2, 3.6);
        double sway = rng.range(0, 2 * kPi);
        // The fall wraps every 500 units and is shifted up by 10, so flakes reappear just above
        // the top edge. The horizontal sway is 8 units.
        double y = std::fmod(y0 + t * speed, 500.0) - 10;
        double x = x0 + 8 * std::sin(sway + t * 2.2);
        cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, r * 1.6);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.95);
        cairo_pattern_add_color_stop_rgba(g, 0.6, 1, 1, 1, 0.8);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
        cairo_set_source(cr, g);
        cairo_arc(cr, x, y, r * 1.6, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
}

// Four stars a quarter turn apart on a flattened ellipse whose vertical radius is 0.35 of rx.
// Phase turns the ring, and each star's radius swings between 5 and 9 with the sine of its angle.
void drawDizzyStars(cairo_t* cr, double cx, double cy, double rx, double phase) {
    for (int k = 0; k < 4; ++k) {
        double a = phase + k * kPi / 2;
        double x = cx + std::cos(a) * rx, y = cy + std::sin(a) * rx * 0.35;
        star(cr, x, y, 7 + 2 * std::sin(a), 5, 0.45, a);
        fillFlat(cr, hex(0xffd84a), 1.4);
    }
}

// Nine stars at seeded positions between 0.3 and 1.0 of r from the centre. Only their twinkle
// follows phase, offset by 1.7 per star so they do not pulse together.
void drawSparkles(cairo_t* cr, double cx, double cy, double r, double phase, uint64_t seed) {
    Rng rng(seed);
    for (int k = 0; k < 9; ++k) {
        double a = rng.range(0, 2 * kPi), d = rng.range(0.3, 1.0) * r;
        double tw = 0.5 + 0.5 * std::sin(phase * 3 + k * 1.7);
        double x = cx + std::cos(a) * d, y = cy + std::sin(a) * d;
        star(cr, x, y, 3 + 5 * tw, 4, 0.3, 0);
        setRgb(cr, k % 2 ? hex(0xfff3a0) : hex(0xffffff), 0.5 + 0.5 * tw);
        cairo_fill(cr);
    }
}

void drawShiverLines(cairo_t* cr, double cx, double cy, double phase) {
    setRgb(cr, hex(0xdff2ff), 0.85);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int side = -1; side <= 1; side += 2) {
        for (int k = 0; k < 3; ++k) {
            double x = cx + side * (118 + k * 9), y = cy - 30 + k * 30;
            // Every line jumps 3 units sideways, mirrored on each side, flipping on each whole
            // step of phase.
            double o = (int(phase) % 2 ? 3 : -3) * side;
            cairo_move_to(cr, x + o, y - 12);
            cairo_curve_to(cr, x + 6 + o, y - 4, x - 6 + o, y + 4, x + o, y + 12);
        }
    }
    cairo_stroke(cr);
}

// The text is centred at cx,cy: its pixel size is measured and the pen moves back by half of it
// after the translate and rotate. The outline is stroked at 0.16 of size before the fill, so the
// fill covers the inner half of the outline.
void drawLabel(cairo_t* cr, const std::string& text, double cx, double cy, double size, Rgb fill,
               double rotate, double alpha) {
    cairo_save(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* fd = pango_font_description_from_string("DejaVu Sans Bold");
    pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, fd);
    pango_layout_set_text(layout, text.c_str(), -1);
    int w, h;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, rotate);
    cairo_move_to(cr, -w / 2.0, -h / 2.0);
    pango_cairo_layout_path(cr, layout);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setRgb(cr, kInk, alpha);
    cairo_set_line_width(cr, size * 0.16);
    // stroke_preserve keeps the text path so the fill below can use it.
    cairo_stroke_preserve(cr);
    setRgb(cr, fill, alpha);
    cairo_fill(cr);
    pango_font_description_free(fd);
    g_object_unref(layout);
    cairo_restore(cr);
}

}  // namespace art
