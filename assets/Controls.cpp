// Pictures of the main screen's controls (record, gallery, about, social) and of the character's
// five buttons, with transparent backgrounds. Phones get "<name>.png" at 1x and "<name>@2x.png";
// the tablet gets its own names ("-120" for the record button, "Ipad" for the others).
#include <filesystem>
#include <functional>

#include "Art.h"
#include "character/SantaLayout.h"

namespace fs = std::filesystem;

namespace art {

namespace {

using Icon = std::function<void(cairo_t*)>;  // draws into a 100x100 box

// Renders one square PNG of px by px pixels. The context is scaled by px/100 so every icon can
// draw in its 100x100 design box; for example, px 120 gives a scale of 1.2. The result is whatever
// writePng reports.
bool writeIcon(const fs::path& path, int px, const Icon& icon) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, px / 100.0, px / 100.0);
    icon(cr);
    cairo_destroy(cr);
    bool ok = writePng(s, path.string());
    cairo_surface_destroy(s);
    return ok;
}

// A button picture in its phone (1x, 2x) and tablet sizes.
bool writeSet(const fs::path& dir, const std::string& phoneName, const std::string& tabletName,
              int phonePoints, int tabletPoints, const Icon& icon) {
    // Each write is tried even after an earlier one fails, because the new call comes before && ok
    // and so is never short-circuited. The 2x file doubles the phone size: 60 points gives a 60
    // and a 120 pixel file.
    bool ok = writeIcon(dir / (phoneName + ".png"), phonePoints, icon);
    ok = writeIcon(dir / (phoneName + "@2x.png"), phonePoints * 2, icon) && ok;
    ok = writeIcon(dir / (tabletName + ".png"), tabletPoints, icon) && ok;
    return ok;
}

// Round backing behind the character's buttons. A radial gradient runs from a lightened fill near
// the upper left to a darkened fill at the edge, both at 0.95 alpha, and then a white rim 5 units
// wide is stroked.
void badge(cairo_t* cr, Rgb fill) {
    ellipsePath(cr, 50, 50, 44, 44);
    cairo_pattern_t* g = cairo_pattern_create_radial(38, 34, 4, 50, 50, 48);
    Rgb hi = mix(fill, hex(0xffffff), 0.25), lo = shade(fill, 0.7);
    cairo_pattern_add_color_stop_rgba(g, 0, hi.r, hi.g, hi.b, 0.95);
    cairo_pattern_add_color_stop_rgba(g, 1, lo.r, lo.g, lo.b, 0.95);
    cairo_set_source(cr, g);
    // fill_preserve keeps the circle path so the rim below strokes the same circle.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
}

void recButton(cairo_t* cr, int state) {
    // 0 and 2 alternate while recording, 1 is at rest, 3 during a replay.
    ellipsePath(cr, 50, 50, 40, 40);
    cairo_set_source_rgba(cr, 0.08, 0.1, 0.12, 0.6);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    // State 3 draws a rounded white square instead of a dot and returns before the dot code.
    if (state == 3) {
        roundRectPath(cr, 34, 34, 32, 32, 5);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        return;
    }
    // Dot radius per state: 22 at rest, 25 for state 0 with a glow behind it, and 19 in the darker
    // colour for state 2. Alternating 0 and 2 therefore makes the dot pulse in both size and
    // shade.
    double r = state == 1 ? 22 : (state == 0 ? 25 : 19);
    if (state == 0) {
        cairo_pattern_t* g = cairo_pattern_create_radial(50, 50, 10, 50, 50, 40);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.3, 0.3, 0.8);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.3, 0.3, 0);
        cairo_set_source(cr, g);
        cairo_arc(cr, 50, 50, 40, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
    ellipsePath(cr, 50, 50, r, r);
    Rgb red = state == 2 ? hex(0xa3181f) : hex(0xe8252e);
    fillShaded(cr, red, 44, 42, r * 1.2, 0);
}

void textIcon(cairo_t* cr, const std::string& text, Rgb background, bool rounded) {
    if (rounded)
        roundRectPath(cr, 8, 8, 84, 84, 18);
    else
        ellipsePath(cr, 50, 50, 42, 42);
    // A white background, with each channel at least 0.99, becomes a white ring with a smaller
    // letter. A white fill would hide the white letter.
    if (background.r >= 0.99 && background.g >= 0.99 && background.b >= 0.99) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 7);
        cairo_stroke(cr);
        drawLabel(cr, text, 50, 52, 56, hex(0xffffff), 0, 1);
        return;
    }
    setRgb(cr, background);
    cairo_fill(cr);
    drawLabel(cr, text, 50, 52, 64, hex(0xffffff), 0, 1);
}

void movie(cairo_t* cr) {
    // A white film clapper.
    cairo_set_source_rgb(cr, 1, 1, 1);
    roundRectPath(cr, 12, 38, 76, 50, 6);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, 12, 34);
    cairo_rotate(cr, -0.3);
    roundRectPath(cr, 0, -14, 76, 14, 3);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.55);
    cairo_move_to(cr, 42, 50);
    cairo_line_to(cr, 62, 63);
    cairo_line_to(cr, 42, 76);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void underpants(cairo_t* cr) {
    cairo_move_to(cr, 22, 34);
    cairo_line_to(cr, 78, 34);
    cairo_line_to(cr, 80, 54);
    cairo_curve_to(cr, 70, 60, 62, 66, 58, 76);
    cairo_line_to(cr, 42, 76);
    cairo_curve_to(cr, 38, 66, 30, 60, 20, 54);
    cairo_close_path(cr);
    fillShaded(cr, hex(0xe3262d), 40, 42, 50, 2.4);
    for (auto& d :
         std::vector<std::array<double, 2>>{{32, 44}, {50, 46}, {68, 44}, {42, 60}, {58, 60}}) {
        ellipsePath(cr, d[0], d[1], 3.2, 3.2);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
    }
    roundRectPath(cr, 20, 30, 60, 8, 3);
    fillFlat(cr, hex(0xffffff), 2.0);
}

}  // namespace

bool writeControlPictures(const std::string& dirName) {
    fs::path dir(dirName);
    fs::create_directories(dir);
    bool ok = true;
    // Writes RecButton0 to RecButton3 at 60 points (120 at 2x) and "RecButtonN-120" at 120 for the
    // tablet. The lambda captures state by value, so each set draws its own state.
    for (int state = 0; state < 4; ++state) {
        std::string n = "RecButton" + std::to_string(state);
        ok =
            writeSet(dir, n, n + "-120", 60, 120, [=](cairo_t* cr) { recButton(cr, state); }) && ok;
    }
    // The small controls are 25 points on phones (50 at 2x) and 40 on the tablet.
    ok = writeSet(dir, "movieWhite", "movieWhiteIpad", 25, 40, movie) && ok;
    ok = writeSet(dir, "Info2White", "Info2WhiteIpad", 25, 40,
                  [](cairo_t* cr) { textIcon(cr, "i", hex(0xffffff), false); }) &&
         ok;
    ok = writeSet(dir, "facebookT25", "facebookT25Ipad", 25, 40,
                  [](cairo_t* cr) { textIcon(cr, "f", hex(0x3b5a9a), true); }) &&
         ok;
    ok = writeSet(dir, "twitterT25", "twitterT25Ipad", 25, 40,
                  [](cairo_t* cr) { textIcon(cr, "t", hex(0x2fa8e0), true); }) &&
         ok;

    // The character's buttons, sized from the layout.
    const auto phone = SantaLayout::buttons(SantaDeviceClass::Phone);
    const auto tablet = SantaLayout::buttons(SantaDeviceClass::Tablet);
    // Every character button takes its size from the snowball button's width for that device, so
    // all five share one size per device.
    const int pp = int(phone.snowball.width), tp = int(tablet.snowball.width);
    // Wraps an icon so it is drawn over a badge of the given fill. The tablet file name is the
    // phone name with "Ipad" appended.
    auto set = [&](std::string_view name, Rgb fill, const Icon& icon) {
        std::string n(name);
        // The drawing function copies fill and icon, so it does not depend on the caller's lambda
        // arguments.
        return writeSet(dir, n, n + "Ipad", pp, tp, [=](cairo_t* cr) {
            badge(cr, fill);
            icon(cr);
        });
    };
    ok = set(SantaButtonPictures::snowball, hex(0x2f6fd0),
             [](cairo_t* cr) {
                 drawSnowball(cr, 50, 50, 22);
                 setRgb(cr, hex(0xffffff), 0.8);
                 cairo_set_line_width(cr, 3);
                 cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                 // Three short speed strokes left of the ball, 12 units apart, stroked together by
                 // the single cairo_stroke after the loop.
                 for (int k = 0; k < 3; ++k) {
                     cairo_move_to(cr, 20, 36 + k * 12);
                     cairo_line_to(cr, 30, 38 + k * 12);
                 }
                 cairo_stroke(cr);
             }) &&
         ok;
    ok = set(SantaButtonPictures::photoshooting, hex(0x7f5af0),
             [](cairo_t* cr) { drawCamera(cr, 50, 54, 54, 0); }) &&
         ok;
    ok =
        set(SantaButtonPictures::gift, hex(0x2f9e4f),
            [](cairo_t* cr) { drawGiftBox(cr, 50, 58, 46, 0, 0, hex(0xe3262d), hex(0xf2c230)); }) &&
        ok;
    ok = set(SantaButtonPictures::bottom, hex(0xf29a2e), underpants) && ok;
    ok = set(SantaButtonPictures::milkAndCookies, hex(0x6b4a2e),
             [](cairo_t* cr) {
                 drawMilkGlass(cr, 40, 50, 44, 0.75, 0);
                 drawCookie(cr, 64, 64, 15, 1);
             }) &&
         ok;
    // True only if every file in every set was written.
    return ok;
}

}  // namespace art
