// Pictures of the video gallery: its header, close and tab buttons, the list's row background,
// the rating mark, the vote and report buttons and the prompt's button. Phones get "<name>.png"
// at 1x and "<name>@2x.png"; tablets "<name>Ipad.png".
#include <algorithm>
#include <filesystem>
#include <functional>

#include "Art.h"

namespace fs = std::filesystem;

namespace art {

namespace {

using Painter = std::function<void(cairo_t*, double w, double h)>;  // in points

// Renders one PNG. The surface gets w and h times scale in pixels, truncated by int(), while the
// context is scaled so the painter works in points. For example, a 19 x 17 point picture at scale
// 2 becomes a 38 x 34 pixel image. Returns whatever writePng reports.
bool writePicture(const fs::path& path, double w, double h, double scale, const Painter& paint) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w * scale), int(h * scale));
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    paint(cr, w, h);
    // The context is destroyed before writing, so all painting is finished when the surface is
    // encoded. The surface is then released whether or not the write succeeded.
    cairo_destroy(cr);
    bool ok = writePng(s, path.string());
    cairo_surface_destroy(s);
    return ok;
}

// Writes the three sizes of one picture from the same painter: the phone size pw x ph at 1x and
// 2x, and the tablet size tw x th at 1x. Each painter must lay itself out from the w and h it is
// given.
bool writeSized(const fs::path& dir, const std::string& name, double pw, double ph, double tw,
                double th, const Painter& paint) {
    bool ok = writePicture(dir / (name + ".png"), pw, ph, 1, paint);
    // The call sits before && ok, so every file is still written after an earlier one failed; ok
    // ends false if any of the three failed.
    ok = writePicture(dir / (name + "@2x.png"), pw, ph, 2, paint) && ok;
    ok = writePicture(dir / (name + "Ipad.png"), tw, th, 1, paint) && ok;
    return ok;
}

// The gradient always runs from y 0 to y h in user space, whatever the extent of the current path.
// cairo_fill consumes that path, so callers that need it again must rebuild it.
void verticalGradient(cairo_t* cr, double h, Rgb top, Rgb bottom, double alpha = 1) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(g, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(g, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// With r at 6% of the height, the 320 x 72 phone header puts its first snowflake at x 12.96 and y
// about 60.8, then one every 30.24 points. The white rim is the bottom 5% of the height.
void header(cairo_t* cr, double w, double h) {
    cairo_rectangle(cr, 0, 0, w, h);
    verticalGradient(cr, h, hex(0xc8242b), hex(0x7d1016));
    // A row of snowflakes along the lower edge and a white rim.
    setRgb(cr, hex(0xffffff), 0.35);
    const double r = h * 0.06;
    // All the stars are added to a single path and filled together by the one cairo_fill after the
    // loop.
    for (double x = r * 3; x < w; x += r * 7) star(cr, x, h - r * 2.6, r, 6, 0.45);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, h - h * 0.05, w, h * 0.05);
    setRgb(cr, hex(0xffffff), 0.9);
    cairo_fill(cr);
}

// The inset m is 6% of the height, so a 70 x 40 tab gets a 65.2 x 35.2 body with corner radius 12.
// The rim line is at least 1 point wide, which only matters below a height of 20.
void pill(cairo_t* cr, double w, double h, Rgb top, Rgb bottom, Rgb rim) {
    const double m = h * 0.06;
    roundRectPath(cr, m, m, w - 2 * m, h - 2 * m, h * 0.3);
    // save/restore puts back the source that was set before the gradient fill.
    cairo_save(cr);
    verticalGradient(cr, h, top, bottom);
    cairo_restore(cr);
    // The gradient fill consumed the path, so it is built again for the rim stroke.
    roundRectPath(cr, m, m, w - 2 * m, h - 2 * m, h * 0.3);
    setRgb(cr, rim);
    cairo_set_line_width(cr, std::max(1.0, h * 0.05));
    cairo_stroke(cr);
}

void tab(cairo_t* cr, double w, double h, bool pressed) {
    if (pressed)
        pill(cr, w, h, hex(0x2f9e4f), hex(0x17632d), hex(0xffffff));
    else
        pill(cr, w, h, hex(0xf4f1ea), hex(0xd8d2c4), hex(0x7d1016));
}

// Builds only the path; the caller picks the colour and fills it. The point is at cy + 0.45s, and
// two Bézier lobes meet at cy - 0.3s.
void heart(cairo_t* cr, double cx, double cy, double s) {
    cairo_move_to(cr, cx, cy + s * 0.45);
    cairo_curve_to(cr, cx - s * 0.9, cy - s * 0.1, cx - s * 0.45, cy - s * 0.75, cx, cy - s * 0.3);
    cairo_curve_to(cr, cx + s * 0.45, cy - s * 0.75, cx + s * 0.9, cy - s * 0.1, cx, cy + s * 0.45);
    cairo_close_path(cr);
}

// Drawn in a 100 x 100 design box centred on the origin, then moved to the box centre and scaled
// by w/100 and h/100. The third rectangle is filled with a darker shade of the fill colour.
void thumb(cairo_t* cr, double x, double y, double w, double h, bool up, Rgb fill) {
    // A mitten-like hand with the thumb raised (or lowered), in a w x h box.
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    // The flip comes before the size scale, so the hand is mirrored about the centre of the box.
    if (!up) cairo_scale(cr, 1, -1);
    cairo_scale(cr, w / 100.0, h / 100.0);
    roundRectPath(cr, -30, -5, 62, 48, 12);
    fillFlat(cr, fill, 5);
    roundRectPath(cr, -12, -45, 22, 48, 11);
    fillFlat(cr, fill, 5);
    roundRectPath(cr, -46, -2, 14, 45, 5);
    fillFlat(cr, shade(fill, 0.8), 5);
    cairo_restore(cr);
}

// The radial gradient starts off centre, at (0.38w, 0.34h), to give a highlight. fill_preserve
// keeps the circle so the white rim can be stroked on it. The thumb fills the middle half: on a 44
// point button its box is at (11, 9.68) and is 22 x 24.64.
void voteButton(cairo_t* cr, double w, double h, bool up) {
    ellipsePath(cr, w / 2, h / 2, w * 0.46, h * 0.46);
    Rgb base = up ? hex(0x2f9e4f) : hex(0xc8242b);
    cairo_pattern_t* g = cairo_pattern_create_radial(w * 0.38, h * 0.34, 1, w / 2, h / 2, w / 2);
    Rgb hi = mix(base, hex(0xffffff), 0.3), lo = shade(base, 0.7);
    cairo_pattern_add_color_stop_rgb(g, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(g, 1, lo.r, lo.g, lo.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    setRgb(cr, hex(0xffffff));
    cairo_set_line_width(cr, w * 0.05);
    cairo_stroke(cr);
    thumb(cr, w * 0.25, h * 0.22, w * 0.5, h * 0.56, up, hex(0xffffff));
}

void reportButton(cairo_t* cr, double w, double h) {
    // A warning triangle with an exclamation mark.
    cairo_move_to(cr, w / 2, h * 0.08);
    // The triangle path is built twice because the gradient fill consumes the first copy; round
    // joins soften its corners.
    cairo_line_to(cr, w * 0.94, h * 0.88);
    cairo_line_to(cr, w * 0.06, h * 0.88);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_save(cr);
    verticalGradient(cr, h, hex(0xf2c230), hex(0xd9861c));
    cairo_restore(cr);
    cairo_move_to(cr, w / 2, h * 0.08);
    cairo_line_to(cr, w * 0.94, h * 0.88);
    cairo_line_to(cr, w * 0.06, h * 0.88);
    cairo_close_path(cr);
    setRgb(cr, hex(0x5a3a0a));
    cairo_set_line_width(cr, w * 0.05);
    cairo_stroke(cr);
    // The bar and the dot share one path and one fill. At 48 points the bar is 4.32 x 16.32 and
    // the dot's radius is 2.64.
    roundRectPath(cr, w * 0.455, h * 0.3, w * 0.09, h * 0.34, w * 0.04);
    ellipsePath(cr, w / 2, h * 0.75, w * 0.055, w * 0.055);
    setRgb(cr, hex(0x3a2406));
    cairo_fill(cr);
}

void rowBackground(cairo_t* cr, double w, double h) {
    cairo_rectangle(cr, 0, 0, w, h);
    verticalGradient(cr, h, hex(0xffffff), hex(0xeef2f5));
    // The separator line is at least 1 point thick. h/120 only exceeds 1 above a height of 120, so
    // the 320 point tablet row gets a line about 2.67 thick.
    cairo_rectangle(cr, 0, h - std::max(1.0, h / 120), w, std::max(1.0, h / 120));
    setRgb(cr, hex(0xc9d2da));
    cairo_fill(cr);
}

}  // namespace

bool writeGalleryPictures(const std::string& dirName) {
    fs::path dir(dirName);
    // create_directories succeeds when the folder already exists. Without an error_code argument
    // it throws if the folder cannot be made.
    fs::create_directories(dir);
    bool ok = writeSized(dir, "mediaHeader", 320, 72, 768, 145, header);
    ok = writeSized(dir, "mediaSaveButton", 60, 34, 120, 68,
                    [](cairo_t* cr, double w, double h) {
                        pill(cr, w, h, hex(0x2f9e4f), hex(0x17632d), hex(0xffffff));
                    }) &&
         ok;
    // Makes six names, such as "media-button-2" and "media-button-2-press"; the lambda copies i
    // and pressed.
    for (int i = 1; i <= 3; ++i) {
        for (bool pressed : {false, true}) {
            std::string name = "media-button-" + std::to_string(i) + (pressed ? "-press" : "");
            ok = writeSized(dir, name, 70, 40, 150, 80,
                            [=](cairo_t* cr, double w, double h) {
                                tab(cr, w, h, pressed);
                                // Only the third tab carries the heart: white on the pressed green
                                // pill, red on the cream one.
                                if (i == 3) {  // the user's own list: a heart
                                    heart(cr, w / 2, h / 2 + h * 0.04, h * 0.55);
                                    setRgb(cr, pressed ? hex(0xffffff) : hex(0xc8242b));
                                    cairo_fill(cr);
                                }
                            }) &&
                 ok;
        }
    }
    ok = writeSized(dir, "movie-background", 320, 120, 768, 320, rowBackground) && ok;
    ok = writeSized(
             dir, "mini-thumb", 19, 17, 39, 31,
             [](cairo_t* cr, double w, double h) { thumb(cr, 0, 0, w, h, true, hex(0x2f9e4f)); }) &&
         ok;
    ok = writeSized(dir, "thumbs-up-button", 44, 44, 88, 88,
                    [](cairo_t* cr, double w, double h) { voteButton(cr, w, h, true); }) &&
         ok;
    ok = writeSized(dir, "thumbs-down-button", 44, 44, 88, 88,
                    [](cairo_t* cr, double w, double h) { voteButton(cr, w, h, false); }) &&
         ok;
    ok = writeSized(dir, "report-button", 48, 48, 96, 96, reportButton) && ok;
    ok = writeSized(dir, "mediaOkButton", 90, 36, 180, 70,
                    [](cairo_t* cr, double w, double h) {
                        pill(cr, w, h, hex(0xffffff), hex(0xd9dee3), hex(0x7b8894));
                    }) &&
         ok;
    // Each writeSized call runs before && ok, so every file is attempted and the result is false
    // if any file failed.
    return ok;
}

}  // namespace art
