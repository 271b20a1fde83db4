// Pictures of the share panels: the panel background and the plate behind the menu's buttons,
// the button and close pictures, the menu's icons, the progress bar's frame, fill and mask, and
// the icons at the top of the progress and message panels. Phones get "<name>.png" at 1x and
// "<name>@2x.png"; the tablet gets "<tablet name>.png" at its own size. Everything is drawn in
// points, so each size is the same drawing.
#include <pango/pangocairo.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "Art.h"

namespace fs = std::filesystem;

namespace art {

namespace {

using Paint = std::function<void(cairo_t*, double w, double h)>;  // draws a w x h point box

// Makes a pixel surface of w x h points times scale, rounded to whole pixels, and scales the
// context so paint draws in points; for example, a 244 x 52 button at scale 2 becomes 488 x 104
// pixels. The context is destroyed before writePng so the drawing is finished first. The result is
// writePng's result, and the surface is freed whatever it returns.
bool writePicture(const fs::path& path, double w, double h, double scale, const Paint& paint) {
    const int pw = int(std::lround(w * scale)), ph = int(std::lround(h * scale));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    paint(cr, w, h);
    cairo_destroy(cr);
    bool ok = writePng(s, path.string());
    cairo_surface_destroy(s);
    return ok;
}

// One picture's sizes in points. The phone size is written twice, at 1x and 2x, and the tablet
// size once, at 1x.
struct Sizes {
    double pw, ph;  // phone points
    double tw, th;  // tablet points
};

// Writes the three files of one picture with the same paint. Each call comes before `&& ok`, so a
// failed file does not stop the later ones, and the result is false if any of the three failed.
// For example, {320, 480, 540, 620} gives 320 x 480, 640 x 960 and 540 x 620 pixels.
bool writeSet(const fs::path& dir, const std::string& phone, const std::string& tablet, Sizes s,
              const Paint& paint) {
    bool ok = writePicture(dir / (phone + ".png"), s.pw, s.ph, 1, paint);
    ok = writePicture(dir / (phone + "@2x.png"), s.pw, s.ph, 2, paint) && ok;
    ok = writePicture(dir / (tablet + ".png"), s.tw, s.th, 1, paint) && ok;
    return ok;
}

// Forwards to drawLabel with the trailing arguments fixed at 0 and 1, so every label on these
// pictures is drawn the same way.
void text(cairo_t* cr, const std::string& t, double cx, double cy, double size, Rgb fill) {
    drawLabel(cr, t, cx, cy, size, fill, 0, 1);
}

// A snowflake of six strokes with little branches.
void snowflake(cairo_t* cr, double cx, double cy, double r, double alpha) {
    // Saves the state here and restores it at the end, so the translation, colour, width and cap
    // do not leak to the caller.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    // The stroke is at least 0.6 points wide. For example, a flake of radius 0.015 x 320 = 4.8
    // would get 0.576 and is raised to 0.6.
    cairo_set_line_width(cr, std::max(0.6, r * 0.12));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int k = 0; k < 6; ++k) {
        // Each arm is drawn straight up and then rotated by 60 degrees times k. It has its own
        // save and restore so the rotations do not add up.
        cairo_save(cr);
        cairo_rotate(cr, k * kPi / 3);
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, 0, -r);
        // The two branches start 55 percent of the way out and end at 78 percent, each a quarter
        // radius to one side.
        cairo_move_to(cr, 0, -r * 0.55);
        cairo_line_to(cr, -r * 0.25, -r * 0.78);
        cairo_move_to(cr, 0, -r * 0.55);
        cairo_line_to(cr, r * 0.25, -r * 0.78);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

// The panel: a night-blue card with a frosted border, a hint of snow and a holly sprig.
void panel(cairo_t* cr, double w, double h) {
    // The margin and corner radius follow the width. For example, at w = 320 the margin is 9.6 and
    // the radius 19.2.
    const double m = w * 0.03, r = w * 0.06;
    roundRectPath(cr, m, m, w - 2 * m, h - 2 * m, r);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, m, 0, h - m);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.10, 0.20, 0.42, 0.94);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.04, 0.08, 0.20, 0.94);
    cairo_set_source(cr, g);
    // fill_preserve keeps the card's path so that the same outline is stroked as the border.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_set_line_width(cr, w * 0.012);
    cairo_stroke(cr);
    // A second, thinner and fainter outline 2.2 margins in, with a smaller radius.
    roundRectPath(cr, m * 2.2, m * 2.2, w - 4.4 * m, h - 4.4 * m, r * 0.8);
    cairo_set_source_rgba(cr, 0.75, 0.85, 1, 0.35);
    cairo_set_line_width(cr, w * 0.004);
    cairo_stroke(cr);
    // Snow along the bottom edge.
    cairo_save(cr);
    // Clips to the card so the snow stops at its rounded bottom corners instead of spilling past
    // them.
    roundRectPath(cr, m, m, w - 2 * m, h - 2 * m, r);
    cairo_clip(cr);
    cairo_move_to(cr, 0, h * 0.93);
    // Nine curves step across the width in eighths. Odd and even k end at slightly different
    // heights, which makes the uneven top of the snow. The k = 0 curve ends at x = 0, and its
    // control points left of the card are clipped away.
    for (int k = 0; k <= 8; ++k) {
        const double x = w * k / 8.0;
        cairo_curve_to(cr, x - w / 24, h * (k % 2 ? 0.90 : 0.92), x - w / 48, h * 0.91, x,
                       h * (k % 2 ? 0.915 : 0.90));
    }
    // Closes the shape down to the bottom corners so the fill covers everything under the wavy
    // edge.
    cairo_line_to(cr, w, h);
    cairo_line_to(cr, 0, h);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0.95, 0.97, 1, 0.95);
    cairo_fill(cr);
    cairo_restore(cr);
    // A few flakes, always in the same places.
    const double spots[][3] = {{0.36, 0.13, 0.030}, {0.82, 0.18, 0.022}, {0.30, 0.30, 0.015},
                               {0.70, 0.40, 0.018}, {0.12, 0.55, 0.020}, {0.88, 0.62, 0.026},
                               {0.45, 0.75, 0.014}, {0.60, 0.08, 0.016}};
    // Each spot is an x and y fraction of the size plus a radius as a fraction of the width. For
    // example, on the phone the first flake sits at (115.2, 62.4) with radius 9.6.
    for (const auto& s : spots) snowflake(cr, w * s[0], h * s[1], w * s[2], 0.45);
    // Holly in the top left corner.
    for (int k = 0; k < 2; ++k) {
        cairo_save(cr);
        // Both leaves turn about the same point near the top left corner. Each ellipse is centred
        // 0.05 w from that point, so the two rotations fan the leaves apart.
        cairo_translate(cr, m + w * 0.07, m + w * 0.07);
        cairo_rotate(cr, k ? 0.9 : -0.2);
        ellipsePath(cr, w * 0.05, 0, w * 0.05, w * 0.022);
        setRgb(cr, hex(0x1f7a3a));
        cairo_fill(cr);
        cairo_restore(cr);
    }
    for (int k = 0; k < 3; ++k) {
        // Three berries stepping right by 0.018 w each, with the middle one 0.012 w lower.
        ellipsePath(cr, m + w * (0.065 + 0.018 * k), m + w * (0.075 + 0.012 * (k % 2)), w * 0.013,
                    w * 0.013);
        setRgb(cr, hex(0xd8202a));
        cairo_fill(cr);
    }
}

// The plate behind the menu's buttons.
void plate(cairo_t* cr, double w, double h) {
    // The inset, the border width and the stroke are fixed in points rather than scaled, so the
    // tablet plate has the same border as the phone plate.
    roundRectPath(cr, 2, 2, w - 4, h - 4, w * 0.06);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

// A glossy ivory button with a candy-red rim.
void button(cairo_t* cr, double w, double h) {
    // The corner radius is 0.42 of the height, almost half, so the ends are nearly round.
    const double r = h * 0.42;
    roundRectPath(cr, 2, 2, w - 4, h - 4, r);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 2, 0, h - 2);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 0.98);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0.97, 0.95, 0.90);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.86, 0.83, 0.78);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    setRgb(cr, hex(0xc8202a));
    cairo_set_line_width(cr, h * 0.07);
    cairo_stroke(cr);
    // The shine.
    roundRectPath(cr, h * 0.25, h * 0.14, w - h * 0.5, h * 0.28, h * 0.14);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    cairo_fill(cr);
}

void closeButton(cairo_t* cr, double w, double h) {
    // The circle is centred with a radius of 40 percent of the smaller side, so a square 40 x 40
    // box gets radius 16.
    const double c = w / 2, r = std::min(w, h) * 0.4;
    ellipsePath(cr, c, h / 2, r, r);
    setRgb(cr, hex(0xd8202a));
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, r * 0.16);
    cairo_stroke(cr);
    // The round cap matters only for the open ends of the cross. The ring before it is a closed
    // path, so it has no caps.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, r * 0.22);
    // Each stroke of the cross reaches 0.42 r from the centre on both axes.
    const double a = r * 0.42;
    cairo_move_to(cr, c - a, h / 2 - a);
    cairo_line_to(cr, c + a, h / 2 + a);
    cairo_move_to(cr, c + a, h / 2 - a);
    cairo_line_to(cr, c - a, h / 2 + a);
    cairo_stroke(cr);
}

// Icons are drawn in a 100 x 100 box scaled to the picture.
using Icon = std::function<void(cairo_t*)>;
// Turns an icon drawn in 100 x 100 units into a Paint by scaling those units to the picture. The
// icon is captured by value so the returned function outlives its argument. For example, a
// 32-point icon draws 0.32 points per unit.
Paint iconPaint(const Icon& icon) {
    return [icon](cairo_t* cr, double w, double h) {
        cairo_save(cr);
        cairo_scale(cr, w / 100.0, h / 100.0);
        icon(cr);
        cairo_restore(cr);
    };
}

void roundBadge(cairo_t* cr, Rgb fill) {
    // A rounded square 6 units in from each edge, so 88 of the 100 units wide.
    roundRectPath(cr, 6, 6, 88, 88, 22);
    fillShaded(cr, fill, 38, 34, 60, 0);
}

void playIcon(cairo_t* cr) {
    // The play icon uses a shaded circle rather than roundBadge, with a white triangle pointing
    // right.
    ellipsePath(cr, 50, 50, 44, 44);
    fillShaded(cr, hex(0x2f9e4f), 38, 34, 50, 0);
    cairo_move_to(cr, 38, 28);
    cairo_line_to(cr, 74, 50);
    cairo_line_to(cr, 38, 72);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
}

void photoIcon(cairo_t* cr) {
    roundBadge(cr, hex(0xf29a2e));
    roundRectPath(cr, 20, 26, 60, 48, 4);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_move_to(cr, 24, 70);
    cairo_line_to(cr, 42, 46);
    cairo_line_to(cr, 54, 60);
    cairo_line_to(cr, 62, 52);
    cairo_line_to(cr, 76, 70);
    cairo_close_path(cr);
    setRgb(cr, hex(0x2f6fd0));
    cairo_fill(cr);
    ellipsePath(cr, 66, 38, 6, 6);
    setRgb(cr, hex(0xf2c230));
    cairo_fill(cr);
}

void mailIcon(cairo_t* cr) {
    roundBadge(cr, hex(0x2f6fd0));
    roundRectPath(cr, 18, 30, 64, 42, 4);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_move_to(cr, 20, 32);
    cairo_line_to(cr, 50, 56);
    cairo_line_to(cr, 80, 32);
    setRgb(cr, hex(0x2f6fd0));
    cairo_set_line_width(cr, 4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void facebookIcon(cairo_t* cr) {
    roundBadge(cr, hex(0x3b5a9a));
    text(cr, "f", 54, 56, 70, hex(0xffffff));
}

void youtubeIcon(cairo_t* cr) {
    roundBadge(cr, hex(0xd8202a));
    cairo_move_to(cr, 40, 32);
    cairo_line_to(cr, 70, 50);
    cairo_line_to(cr, 40, 68);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
}

// The progress bar: a frame (the track), the fill (candy stripes on the left half, nothing on
// the right half) and the mask (black where the fill shows).
void barFrame(cairo_t* cr, double w, double h) {
    // Inset by 1.5 with a radius of half the inner height, so the ends are full semicircles. For
    // example, at 41 points tall the radius is 19.
    roundRectPath(cr, 1.5, 1.5, w - 3, h - 3, (h - 3) / 2);
    cairo_set_source_rgba(cr, 0.05, 0.08, 0.18, 0.85);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, h * 0.08);
    cairo_stroke(cr);
}

void barFill(cairo_t* cr, double w, double h) {
    // Only the left half is painted. The clip leaves the right half transparent.
    const double half = w / 2;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, half, h);
    cairo_clip(cr);
    setRgb(cr, hex(0xd8202a));
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Each stripe is a parallelogram step = 1.2 h wide and slanted by h, and a new one starts
    // every 2 steps. They begin at x = -h so the first one covers the left edge, and continue past
    // half + h so the last one reaches the clip. For example, h = 17 gives step 20.4 and stripes
    // starting at -17, 23.8 and 64.6. All stripes go into one path and are filled once.
    const double step = h * 1.2;
    for (double x = -h; x < half + h; x += 2 * step) {
        cairo_move_to(cr, x, h);
        cairo_line_to(cr, x + step, h);
        cairo_line_to(cr, x + step + h, 0);
        cairo_line_to(cr, x + h, 0);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    // A gloss painted over the whole clipped half, light at the top, clear in the middle and
    // slightly dark at the bottom.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.45);
    cairo_pattern_add_color_stop_rgba(g, 0.5, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0.15);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    cairo_restore(cr);
}

void barMask(cairo_t* cr, double w, double h) {
    // White everywhere first, then a black pill the size of the whole picture with radius half its
    // height.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    roundRectPath(cr, 0, 0, w, h, h / 2);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
}

// The icons at the top of the panels (a 4:3 box).
Paint wideIcon(const Icon& icon) {
    // Like iconPaint, but the box is 120 x 90. Both wide sizes are 4:3, so x and y scale by the
    // same factor: 1 on the phone and 200 / 120 = 150 / 90 on the tablet.
    return [icon](cairo_t* cr, double w, double h) {
        cairo_save(cr);
        cairo_scale(cr, w / 120.0, h / 90.0);
        icon(cr);
        cairo_restore(cr);
    };
}

void movieIcon(cairo_t* cr) {
    roundRectPath(cr, 22, 30, 76, 50, 6);
    fillShaded(cr, hex(0x2a2f3a), 50, 40, 60, 0);
    cairo_save(cr);
    // The clapper strip turns about the body's top left corner. It is drawn above y = 0, from -14
    // to 0, so it sits on the body, and its four dark slanted bars are 18 units apart.
    cairo_translate(cr, 22, 28);
    cairo_rotate(cr, -0.25);
    roundRectPath(cr, 0, -14, 76, 14, 3);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    setRgb(cr, hex(0x2a2f3a));
    for (int k = 0; k < 4; ++k) {
        cairo_move_to(cr, 8 + 18 * k, -14);
        cairo_line_to(cr, 16 + 18 * k, -14);
        cairo_line_to(cr, 12 + 18 * k, 0);
        cairo_line_to(cr, 4 + 18 * k, 0);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_restore(cr);
    star(cr, 60, 55, 16, 5, 0.45);
    setRgb(cr, hex(0xf2c230));
    cairo_fill(cr);
}

void photoFrameIcon(cairo_t* cr) {
    cairo_save(cr);
    // The whole frame is drawn about its centre at (60, 46) and tilted slightly.
    cairo_translate(cr, 60, 46);
    cairo_rotate(cr, -0.08);
    roundRectPath(cr, -40, -32, 80, 64, 4);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_rectangle(cr, -34, -26, 68, 44);
    setRgb(cr, hex(0x9cc8f0));
    cairo_fill(cr);
    cairo_move_to(cr, -34, 18);
    cairo_line_to(cr, -12, -8);
    cairo_line_to(cr, 4, 10);
    cairo_line_to(cr, 14, 0);
    cairo_line_to(cr, 34, 18);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    ellipsePath(cr, 20, -14, 6, 6);
    setRgb(cr, hex(0xf2c230));
    cairo_fill(cr);
    cairo_restore(cr);
}

void serviceBadge(cairo_t* cr, const std::string& name, Rgb colour, bool play) {
    // A white strip across the box with a coloured rounded square at its left, holding either a
    // play triangle or an "f".
    roundRectPath(cr, 6, 24, 108, 42, 10);
    setRgb(cr, hex(0xffffff), 0.95);
    cairo_fill(cr);
    roundRectPath(cr, 12, 30, 30, 30, 7);
    setRgb(cr, colour);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    if (play) {
        cairo_move_to(cr, 22, 37);
        cairo_line_to(cr, 35, 45);
        cairo_line_to(cr, 22, 53);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else {
        text(cr, "f", 28, 47, 24, hex(0xffffff));
    }
    // The word in the badge's white part right of the square (x 46 to 110), smaller when long.
    const double room = 60;
    // The word starts at size 15 and shrinks by 0.5 until its measured width plus 0.16 of the size
    // fits in the 60-unit room. If nothing fits, the loop ends at 7, the smallest size used.
    double size = 15;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* fd = pango_font_description_from_string("DejaVu Sans Bold");
    for (; size > 7; size -= 0.5) {
        pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
        pango_layout_set_font_description(layout, fd);
        pango_layout_set_text(layout, name.c_str(), -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        if (w + size * 0.16 <= room) break;
    }
    pango_font_description_free(fd);
    g_object_unref(layout);
    // Draws at 78, the middle of the 46 to 110 room, with the size found above.
    text(cr, name, 78, 46, size, colour);
}

}  // namespace

bool writeSharePictures(const std::string& dirName) {
    fs::path dir(dirName);
    // create_directories also succeeds when the folder already exists. The ok flag only collects
    // the results of the writes that follow.
    fs::create_directories(dir);
    bool ok = true;
    // Every set is written even after a failure, because the call comes before `&& ok`. The result
    // is true only if every file was written.
    ok = writeSet(dir, "shareBackground", "shareBackgroundIpad", {320, 480, 540, 620}, panel) && ok;
    ok = writeSet(dir, "share-background-portrait", "share-background-portraitIpad",
                  {280, 240, 400, 310}, plate) &&
         ok;
    ok = writeSet(dir, "shareButton", "shareButtonIpad", {244, 52, 332, 70}, button) && ok;
    ok = writeSet(dir, "mediaClose", "mediaCloseIpad", {40, 40, 50, 50}, closeButton) && ok;
    // All five menu icons share these sizes.
    const Sizes icon{32, 32, 44, 44};
    ok = writeSet(dir, "playIcon", "playIconIpad", icon, iconPaint(playIcon)) && ok;
    ok = writeSet(dir, "photoIcon", "photosIconIpad", icon, iconPaint(photoIcon)) && ok;
    ok = writeSet(dir, "mailIcon", "mailIconIpad", icon, iconPaint(mailIcon)) && ok;
    ok = writeSet(dir, "facebookIcon", "facebookIconIpad", icon, iconPaint(facebookIcon)) && ok;
    ok = writeSet(dir, "youtubeIcon", "youtubeIconIpad", icon, iconPaint(youtubeIcon)) && ok;
    // The bar: the frame is the whole bar, the mask the inner window (the frame less 13 / 12
    // points on each side, 26 / 24 on a tablet), the fill twice the mask's width.
    ok = writeSet(dir, "pb-layer1", "pb-layer1Ipad", {195, 41, 390, 81}, barFrame) && ok;
    ok = writeSet(dir, "pb-mask", "pb-maskIpad", {169, 17, 338, 33}, barMask) && ok;
    ok = writeSet(dir, "pb-layer2", "pb-layer2Ipad", {338, 17, 676, 33}, barFill) && ok;
    // These sizes are 4:3, matching wideIcon's 120 x 90 box.
    const Sizes wide{120, 90, 200, 150};
    ok = writeSet(dir, "MainProgressIcon", "MainProgressIconIpad", wide, wideIcon(movieIcon)) && ok;
    ok = writeSet(dir, "PhotoProgressIcon", "PhotoProgressIconIpad", wide,
                  wideIcon(photoFrameIcon)) &&
         ok;
    ok =
        writeSet(dir, "poweredByYouTube", "youtubeLogoIpad", wide,
                 wideIcon([](cairo_t* cr) { serviceBadge(cr, "YouTube", hex(0xd8202a), true); })) &&
        ok;
    ok = writeSet(dir, "poweredByFacebook", "poweredByFBLogoIpad", wide, wideIcon([](cairo_t* cr) {
                      serviceBadge(cr, "Facebook", hex(0x3b5a9a), false);
                  })) &&
         ok;
    return ok;
}

}  // namespace art
