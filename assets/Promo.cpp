// Pictures of the promotion screens under "VQResources.bundle/images/": the news splash, the app
// grid (backgrounds, page indicator, digit strip, marks and buttons), the about screen's icons,
// and the pictures of the about page ("about.html" sits beside them in the bundle). Phone
// pictures come at 1x and @2x; tablet pictures carry their own names ("ipad-", "Ipad", "-iPad",
// or the tablet sizes of the about icons).
#include <pango/pangocairo.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "Art.h"

namespace fs = std::filesystem;

namespace art {

namespace {

using Paint = std::function<void(cairo_t*, double w, double h)>;  // in points

// Rounds the pixel size to the nearest pixel and can write JPEG at quality 88. The only caller
// asking for JPEG is tablet(), and only for ".jpg" names.
bool writeAt(const fs::path& path, double w, double h, double scale, const Paint& paint,
             bool jpeg = false) {
    const int pw = int(w * scale + 0.5), ph = int(h * scale + 0.5);
    cairo_surface_t* s =
        cairo_image_surface_create(jpeg ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    paint(cr, w, h);
    cairo_destroy(cr);
    // writeJpeg reads the surface memory directly, row by row, so any pending drawing must be
    // flushed into it first.
    cairo_surface_flush(s);
    const bool ok = jpeg ? writeJpeg(s, path.string(), 88) : writePng(s, path.string());
    cairo_surface_destroy(s);
    return ok;
}

// A phone picture: "<name>.png" at 1x and "<name>@2x.png".
bool phone(const fs::path& dir, const std::string& name, double w, double h, const Paint& p) {
    bool ok = writeAt(dir / (name + ".png"), w, h, 1, p);
    // The 2x call comes first in the expression, so it still runs when the 1x write failed.
    return writeAt(dir / (name + "@2x.png"), w, h, 2, p) && ok;
}

// A tablet picture at its own name (1x).
bool tablet(const fs::path& dir, const std::string& file, double w, double h, const Paint& p) {
    // Only a name ending in ".jpg" is written as JPEG: "ipad-grid-bg-red.jpg" becomes a JPEG,
    // while "ipad-close.png" stays a PNG.
    const bool jpeg = file.size() > 4 && file.substr(file.size() - 4) == ".jpg";
    return writeAt(dir / file, w, h, 1, p, jpeg);
}

// Centres the visible glyphs, meaning the ink box and not the logical box, on (cx, cy). The size
// is absolute in user units, and alpha applies to both the outline and the fill.
void text(cairo_t* cr, const std::string& t, double cx, double cy, double size, Rgb fill,
          const char* face = "DejaVu Sans Bold", double outline = 0, double alpha = 1) {
    cairo_save(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* fd = pango_font_description_from_string(face);
    pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, fd);
    pango_layout_set_text(layout, t.c_str(), -1);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // ink.x and ink.y are offsets from the layout origin. For ink 20 wide at x 1 with cx 22, the
    // origin goes to x 22 - 1 - 10 = 11.
    cairo_move_to(cr, cx - ink.x - ink.width / 2.0, cy - ink.y - ink.height / 2.0);
    pango_cairo_layout_path(cr, layout);
    if (outline > 0) {
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        setRgb(cr, kInk, alpha);
        cairo_set_line_width(cr, outline);
        // stroke_preserve keeps the glyph path for the fill. The fill is drawn second and covers
        // the inner half of the stroke, so only the outer half shows as the outline.
        cairo_stroke_preserve(cr);
    }
    setRgb(cr, fill, alpha);
    cairo_fill(cr);
    // A layout and a font description are made on every call and released here.
    pango_font_description_free(fd);
    g_object_unref(layout);
    cairo_restore(cr);
}

// Six spokes sit 60 degrees apart. Each has two side branches 0.3r long, starting at 60% of the
// radius and angled 45 degrees off the spoke. Every segment is collected in one path and stroked
// once with round caps.
void snowflake(cairo_t* cr, double cx, double cy, double r, double alpha) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    cairo_set_line_width(cr, r * 0.14);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        const double ex = cx + r * std::cos(a), ey = cy + r * std::sin(a);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, ex, ey);
        for (int side : {-1, 1}) {
            const double mx = cx + r * 0.6 * std::cos(a), my = cy + r * 0.6 * std::sin(a);
            const double b = a + side * kPi / 4;
            cairo_move_to(cr, mx, my);
            cairo_line_to(cr, mx + r * 0.3 * std::cos(b), my + r * 0.3 * std::sin(b));
        }
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// A gradient panel with falling snowflakes, inset by `inset` points and rounded.
void panel(cairo_t* cr, double w, double h, Rgb top, Rgb bottom, double inset, double radius,
           uint64_t seed, bool border = true) {
    roundRectPath(cr, inset, inset, w - 2 * inset, h - 2 * inset, radius);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, g);
    // fill_preserve keeps the rounded panel path so that it can become the clip.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_save(cr);
    // The clip keeps the flakes inside the rounded panel, and restore lifts it again before the
    // border.
    cairo_clip_preserve(cr);
    Rng rng(seed);
    // One flake per 2500 square points, truncated: 320 x 480 gives 61 flakes, 540 x 620 gives 133
    // and 240 x 120 gives 11.
    for (int i = 0; i < int(w * h / 2500); ++i)
        snowflake(cr, rng.range(0, w), rng.range(0, h), rng.range(3, 9), rng.range(0.08, 0.25));
    cairo_restore(cr);
    if (border) {
        cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    } else {
        // Discards any path left over, so the caller's next drawing starts from an empty path.
        cairo_new_path(cr);
    }
}

void roundButton(cairo_t* cr, double w, double h, Rgb c) {
    // The 1.5 point inset keeps the 2 point rim inside the surface. The radius is half the inset
    // height, so the ends are fully round: a 44 point button gets a body 41 high with radius 20.5.
    roundRectPath(cr, 1.5, 1.5, w - 3, h - 3, h / 2 - 1.5);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    Rgb hi = mix(c, hex(0xffffff), 0.3), lo = shade(c, 0.75);
    cairo_pattern_add_color_stop_rgb(g, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(g, 1, lo.r, lo.g, lo.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
}

void closeMark(cairo_t* cr, double w, double h) {
    // At 30 points, r is 13, the arms of the cross reach 5.46 from the centre, the rim is 2.08
    // wide and the cross is 2.86 wide. Half the rim width stays inside the 2 point margin.
    const double r = std::min(w, h) / 2 - 2;
    ellipsePath(cr, w / 2, h / 2, r, r);
    cairo_set_source_rgba(cr, 0.1, 0.1, 0.12, 0.85);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, r * 0.16);
    cairo_stroke(cr);
    const double k = r * 0.42;
    cairo_set_line_width(cr, r * 0.22);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, w / 2 - k, h / 2 - k);
    cairo_line_to(cr, w / 2 + k, h / 2 + k);
    cairo_move_to(cr, w / 2 + k, h / 2 - k);
    cairo_line_to(cr, w / 2 - k, h / 2 + k);
    cairo_stroke(cr);
}

void arrow(cairo_t* cr, double w, double h, bool left) {
    const double r = std::min(w, h) * 0.36;
    ellipsePath(cr, w / 2, h / 2, r, r);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    // dx mirrors the chevron: the back points sit 0.5k behind the centre and the tip 0.7k ahead,
    // on the side the arrow faces. At 60 points, r is 21.6 and k is 9.72.
    const double k = r * 0.45, dx = left ? -1 : 1;
    cairo_move_to(cr, w / 2 - dx * k * 0.5, h / 2 - k);
    cairo_line_to(cr, w / 2 + dx * k * 0.7, h / 2);
    cairo_line_to(cr, w / 2 - dx * k * 0.5, h / 2 + k);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, r * 0.22);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void dot(cairo_t* cr, double w, double h, bool full) {
    const double r = std::min(w, h) * 0.3;
    ellipsePath(cr, w / 2, h / 2, r, r);
    // A full dot is opaque white and an empty one 15% white; both get the same near-opaque rim. At
    // 16 points the radius is 4.8.
    cairo_set_source_rgba(cr, 1, 1, 1, full ? 1 : 0.15);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_set_line_width(cr, r * 0.3);
    cairo_stroke(cr);
}

void check(cairo_t* cr, double w, double h) {
    // The disc fills the picture minus a 1 point margin. The tick runs from 28% to 74% of the
    // width, with its lowest point at 68% of the height.
    const double r = std::min(w, h) / 2 - 1;
    ellipsePath(cr, w / 2, h / 2, r, r);
    setRgb(cr, hex(0x2e9e4f));
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, r * 0.14);
    cairo_stroke(cr);
    cairo_move_to(cr, w * 0.28, h * 0.52);
    cairo_line_to(cr, w * 0.44, h * 0.68);
    cairo_line_to(cr, w * 0.74, h * 0.34);
    cairo_set_line_width(cr, r * 0.24);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// The body and the flap share one line width, 7% of the height. The flap's V dips to 55% of the
// height from near the top corners.
void envelope(cairo_t* cr, double x, double y, double w, double h, Rgb paper) {
    roundRectPath(cr, x, y, w, h, h * 0.08);
    setRgb(cr, paper);
    cairo_fill_preserve(cr);
    setRgb(cr, kInk);
    cairo_set_line_width(cr, h * 0.07);
    cairo_stroke(cr);
    cairo_move_to(cr, x + w * 0.05, y + h * 0.1);
    cairo_line_to(cr, x + w / 2, y + h * 0.55);
    cairo_line_to(cr, x + w * 0.95, y + h * 0.1);
    cairo_stroke(cr);
}

// A square social or mail icon.
void socialIcon(cairo_t* cr, double w, double h, Rgb c, const std::string& letter) {
    roundRectPath(cr, 1, 1, w - 2, h - 2, w * 0.2);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    Rgb hi = mix(c, hex(0xffffff), 0.25);
    cairo_pattern_add_color_stop_rgb(g, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(g, 1, c.r, c.g, c.b);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // An empty letter selects the envelope, which is how the mail icon gets drawn. Otherwise the
    // letter is set at 62% of the height, so 24.8 on a 40 point icon.
    if (letter.empty())
        envelope(cr, w * 0.18, h * 0.28, w * 0.64, h * 0.44, hex(0xffffff));
    else
        text(cr, letter, w / 2, h / 2, h * 0.62, hex(0xffffff));
}

// Colours of the grid's three backgrounds.
struct Theme {
    // The name goes into the file names "grid-bg-<name>", "grid-bg-<name>-landscape" and
    // "ipad-grid-bg-<name>.jpg".
    const char* name;
    Rgb top, bottom;
};
const Theme kThemes[] = {{"default", hex(0x1d6f8a), hex(0x0c2f45)},
                         {"blue", hex(0x2a5fb8), hex(0x10275a)},
                         {"red", hex(0xb8323a), hex(0x5a1016)}};

const Rgb kCream = hex(0xf7f2e6), kCreamLow = hex(0xe8dcc2);

bool digitStrip(const fs::path& dir, const std::string& file, double glyphW, double glyphH,
                double cell, double scale) {
    // Draws a vertical strip of ten cells, each cell points tall, with one glyph in each. The
    // picture is glyphW wide and cell * 10 tall, so the phone strip is 18 x 500 at 1x and 36 x
    // 1000 at 2x. The lambda ignores w and h because it uses the captured sizes.
    return writeAt(dir / file, glyphW, cell * 10, scale, [&](cairo_t* cr, double, double) {
        for (int k = 0; k < 10; ++k) {
            // The order is 1 to 9, then 0: k = 9 gives (9 + 1) % 10 = 0 in the last cell.
            const int digit = (k + 1) % 10;
            // Each digit is centred glyphH/2 below the top of its cell, at 80% of glyphH, with an
            // ink outline 12% of glyphH wide.
            text(cr, std::to_string(digit), glyphW / 2, cell * k + glyphH / 2, glyphH * 0.8,
                 hex(0xffd23f), "DejaVu Sans Bold", glyphH * 0.12);
        }
    });
}

bool aboutPictures(const fs::path& bundle) {
    // The maker's emblem and its workshop, beside about.html.
    bool ok =
        writeAt(bundle / "about-velquin.png", 240, 120, 2, [](cairo_t* cr, double w, double h) {
            panel(cr, w, h, hex(0x1d6f8a), hex(0x0c2f45), 2, 18, 7);
            snowflake(cr, 52, h / 2, 30, 0.95);
            text(cr, "Velquin", 150, h / 2 - 8, 34, hex(0xffffff), "DejaVu Serif Bold Italic", 3);
            text(cr, "apps for long winter evenings", 142, h / 2 + 26, 10, hex(0xcfe8f3),
                 "DejaVu Sans");
        });
    ok = writeAt(bundle / "about-workshop.png", 240, 110, 2,
                 [](cairo_t* cr, double w, double h) {
                     panel(cr, w, h, hex(0x7d2b31), hex(0x3d1216), 2, 16, 11);
                     drawGiftBox(cr, 48, 64, 46, 0.0);
                     drawGiftBox(cr, 104, 70, 36, 0.3, 0.2, hex(0xc0392b), hex(0xffffff));
                     drawCookie(cr, 158, 74, 18, 1);
                     drawSnowball(cr, 204, 76, 15);
                     text(cr, "the workshop", w / 2, 16, 12, hex(0xffffff), "DejaVu Sans Bold");
                 }) &&
         ok;
    return ok;
}

}  // namespace

bool writePromotionPictures(const std::string& bundleDir) {
    const fs::path bundle(bundleDir);
    const fs::path dir = bundle / "VQResources.bundle" / "images";
    fs::create_directories(dir);
    // ok starts true, and each write runs before && ok, so every picture is attempted and the
    // result is false if any of them failed.
    bool ok = true;

    // News splash.
    ok = phone(dir, "wealth-splash-background", 320, 480,
               [](cairo_t* cr, double w, double h) {
                   // The whole picture is first covered with 55% black, so the area around the
                   // card stays a translucent dim.
                   cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
                   cairo_paint(cr);
                   // The card in the middle (the splash's phone layout follows it).
                   cairo_translate(cr, 0, std::floor((h - 420) / 2));
                   panel(cr, w, 420, kCream, kCreamLow, 8, 20, 3);
               }) &&
         ok;
    ok = phone(dir, "New-Splash-LANDSCAPE", 480, 320,
               [](cairo_t* cr, double w, double h) {
                   cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
                   cairo_paint(cr);
                   panel(cr, w, h, kCream, kCreamLow, 6, 20, 4);
               }) &&
         ok;
    ok = tablet(dir, "splash-advert-form.png", 540, 620,
                [](cairo_t* cr, double w, double h) {
                    // The tablet form has no inset, no radius and no border, and it is a PNG
                    // because its name ends in ".png".
                    panel(cr, w, h, kCream, kCreamLow, 0, 0, 5, false);
                }) &&
         ok;
    // Shared by the 44 point phone badge and the 75 point tablet badge. "NEW" is set at 26% of the
    // width, and an outline of 0 means no stroke.
    auto newBadge = [](cairo_t* cr, double w, double h) {
        star(cr, w / 2, h / 2, w / 2 - 1, 12, 0.78);
        setRgb(cr, hex(0xd62828));
        cairo_fill(cr);
        text(cr, "NEW", w / 2, h / 2, w * 0.26, hex(0xffffff), "DejaVu Sans Bold", 0);
    };
    ok = phone(dir, "wealth-splash-new", 44, 44, newBadge) && ok;
    ok = tablet(dir, "splash-advert-new.png", 75, 75, newBadge) && ok;
    ok = phone(dir, "Yes", 200, 44,
               [](cairo_t* cr, double w, double h) { roundButton(cr, w, h, hex(0x2e9e4f)); }) &&
         ok;
    ok = phone(dir, "YesL", 228, 44,
               [](cairo_t* cr, double w, double h) { roundButton(cr, w, h, hex(0x2e9e4f)); }) &&
         ok;
    ok = phone(dir, "vqnewsClose", 30, 30, closeMark) && ok;
    ok = tablet(dir, "vqnewsCloseIpad.png", 44, 44, closeMark) && ok;

    // App grid.
    ok = phone(dir, "close", 40, 40, closeMark) && ok;
    ok = tablet(dir, "ipad-close.png", 44, 44, closeMark) && ok;
    // Each theme uses three seeds in a row, then moves on by 3: default gets 20 to 22, blue 23 to
    // 25 and red 26 to 28. The lambdas copy the value current for their theme.
    std::uint64_t seed = 20;
    for (const Theme& t : kThemes) {
        const Rgb top = t.top, bottom = t.bottom;
        const std::string n = t.name;
        ok = phone(dir, "grid-bg-" + n, 320, 480,
                   [=](cairo_t* cr, double w, double h) {
                       panel(cr, w, h, top, bottom, 8, 18, seed);
                   }) &&
             ok;
        ok = phone(dir, "grid-bg-" + n + "-landscape", 480, 320,
                   [=](cairo_t* cr, double w, double h) {
                       panel(cr, w, h, top, bottom, 6, 18, seed + 1);
                   }) &&
             ok;
        ok = tablet(dir, "ipad-grid-bg-" + n + ".jpg", 540, 620,
                    [=](cairo_t* cr, double w, double h) {
                        panel(cr, w, h, top, bottom, 0, 0, seed + 2, false);
                    }) &&
             ok;
        seed += 3;
    }
    for (bool full : {false, true}) {
        // Gives "dot-blank-black" and "dot-full-black" at 16 points, plus tablet copies such as
        // "ipad-dot-full-black.png" at 24.
        const std::string n = full ? "dot-full-black" : "dot-blank-black";
        auto paint = [full](cairo_t* cr, double w, double h) { dot(cr, w, h, full); };
        ok = phone(dir, n, 16, 16, paint) && ok;
        ok = tablet(dir, "ipad-" + n + ".png", 24, 24, paint) && ok;
    }
    for (bool left : {true, false}) {
        const std::string n = left ? "arrow-left" : "arrow-right";
        auto paint = [left](cairo_t* cr, double w, double h) { arrow(cr, w, h, left); };
        ok = phone(dir, n, 60, 60, paint) && ok;
        ok = tablet(dir, "ipad-" + n + ".png", 120, 120, paint) && ok;
    }
    // The phone 2x strip is named explicitly because digitStrip writes exactly one file. The
    // tablet strip has doubled dimensions and is drawn at 1x.
    ok = digitStrip(dir, "percents-forRaising.png", 18, 28, 50, 1) && ok;
    ok = digitStrip(dir, "percents-forRaising@2x.png", 18, 28, 50, 2) && ok;
    ok = digitStrip(dir, "percents-forRaisingIpad.png", 36, 56, 100, 1) && ok;
    ok = phone(dir, "install", 20, 20, check) && ok;
    ok = tablet(dir, "install-iPad.png", 32, 32, check) && ok;
    auto gift = [](cairo_t* cr, double w, double h) {
        // A 100 unit design is scaled to the width alone, with h unused; both the 26 and the 44
        // point sizes are square.
        const double s = w / 100.0;
        cairo_scale(cr, s, s);
        drawGiftBox(cr, 50, 56, 70, 0.0);
        (void)h;
    };
    auto send = [](cairo_t* cr, double w, double h) {
        // The envelope is inset 8% from the sides and 22% from the top and bottom.
        envelope(cr, w * 0.08, h * 0.22, w * 0.84, h * 0.56, hex(0xfff6d8));
    };
    ok = phone(dir, "gift", 26, 26, gift) && ok;
    ok = tablet(dir, "gift-iPad.png", 44, 44, gift) && ok;
    ok = phone(dir, "send", 26, 26, send) && ok;
    ok = tablet(dir, "send-iPad.png", 44, 44, send) && ok;

    // About screen icons (phone 40, tablet 50).
    struct Social {
        const char* name;
        Rgb colour;
        const char* letter;
    };
    for (const Social& s :
         {Social{"facebook", hex(0x3b5998), "f"}, Social{"twitter", hex(0x1da1f2), "t"},
          Social{"mail", hex(0xd35400), ""}}) {
        auto paint = [s](cairo_t* cr, double w, double h) {
            socialIcon(cr, w, h, s.colour, s.letter);
        };
        ok = phone(dir, std::string(s.name) + "40", 40, 40, paint) && ok;
        ok = tablet(dir, std::string(s.name) + "50.png", 50, 50, paint) && ok;
    }
    ok = aboutPictures(bundle) && ok;
    return ok;
}

}  // namespace art
