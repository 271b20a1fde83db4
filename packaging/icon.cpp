// yulemimic-icon FILE.png SIZE
//
// Draws the application icon: Santa's laughing face, by the character's own drawing code, on a
// round snowy badge with transparent corners, SIZE x SIZE pixels.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Art.h"

namespace {

using namespace art;

bool writeIcon(const std::string& path, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // Icon units: 0..256 whatever the pixel size.
    cairo_scale(cr, size / 256.0, size / 256.0);
    const double c = 128, r = 122;

    // The badge: the room's green with the warm glow, a white rim.
    cairo_arc(cr, c, c, r, 0, 2 * kPi);
    cairo_pattern_t* g = cairo_pattern_create_radial(c, c - 20, 10, c, c, r);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.30, 0.58, 0.38);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.05, 0.24, 0.15);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_save(cr);
    cairo_clip(cr);
    // Snowflakes behind the face.
    Rng rng(2024);
    for (int k = 0; k < 22; ++k) {
        double x = rng.range(10, 246), y = rng.range(10, 246);
        setRgb(cr, hex(0xffffff), rng.range(0.35, 0.8));
        cairo_arc(cr, x, y, rng.range(2.0, 4.5), 0, 2 * kPi);
        cairo_fill(cr);
    }
    // Santa's head and shoulders, drawn by the character's own code: the head (design
    // point 160, 170, hat to beard) fills the badge.
    const double zoom = 1.2;
    cairo_translate(cr, c - 160 * zoom, c - 170 * zoom);
    cairo_scale(cr, zoom, zoom);
    Pose pose;
    pose.mouth = Mouth::Laugh;
    pose.mouthOpen = 0.6;
    pose.eyes = Eyes::Happy;
    pose.blush = 0.6;
    drawSanta(cr, pose);
    cairo_restore(cr);
    // Rim.
    cairo_new_path(cr);
    cairo_arc(cr, c, c, r - 3, 0, 2 * kPi);
    cairo_set_line_width(cr, 6);
    setRgb(cr, hex(0xf8f5ef));
    cairo_stroke(cr);

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[2]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: yulemimic-icon FILE.png SIZE (16 to 1024 pixels)\n");
        return 2;
    }
    if (writeIcon(argv[1], size)) return 0;
    std::fprintf(stderr, "yulemimic-icon: cannot write %s\n", argv[1]);
    return 1;
}
