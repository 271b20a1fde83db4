/*
 * Draws each picture the catalogue names as PNG bytes in memory with cairo, and gives each one the
 * file name it is served under. drawPictures walks the catalogue's app groups, news and videos.
 * Each kind of picture has a routine that passes a lambda to draw, which owns the cairo surface
 * and context, runs the lambda at the picture's size and encodes the result with png. Shared
 * helpers build the parts: a rounded-rectangle path, a vertical gradient from the item's colour,
 * text centred on a point, and a scatter of dots seeded from an id so the same picture comes out
 * on every load.
 */
#include "Pictures.h"

#include <cairo.h>

#include <cmath>
#include <stdexcept>

namespace promo {

// A name joins the id, the kind and the size: "abc" at 57 gives "abc-icon-57.png". drawPictures
// keys its map by these names, so a lookup must build the name the same way.
std::string iconName(const std::string& friendId, int size) {
    return friendId + "-icon-" + std::to_string(size) + ".png";
}
std::string gridButtonName(const std::string& friendId, int size) {
    return friendId + "-button-" + std::to_string(size) + ".png";
}
std::string newsPictureName(const std::string& picture, int size) {
    return picture + "-news-" + std::to_string(size) + ".png";
}
std::string thumbnailName(const std::string& videoId) {
    return videoId + "-thumb.png";
}

namespace {

struct Rgb {
    double r, g, b;
};

// Reads "#rrggbb" into channels from 0 to 1: "#ff8000" gives 1.0, 128/255 ≈ 0.502 and 0. Any
// string that is not exactly seven characters gets the fixed default, and the first character is
// never read.
Rgb parseColor(const std::string& c) {
    auto hex = [&](int i) {
        return std::stoi(c.substr(static_cast<std::size_t>(i), 2), nullptr, 16) / 255.0;
    };
    if (c.size() != 7) return {0.23, 0.43, 0.65};
    return {hex(1), hex(3), hex(5)};
}

// Takes the first letter or digit of each alphanumeric run, upper-cased, and stops at two: "snow
// day 2" gives "SD", because the '2' starts a third run. A title with no letters or digits gives
// "?".
std::string initials(const std::string& title) {
    std::string out;
    bool start = true;
    for (char ch : title) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            if (start && out.size() < 2)
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            start = false;
        } else {
            start = true;
        }
    }
    return out.empty() ? "?" : out;
}

// Starts a new sub-path so the shape does not join a path that is already open. The four arcs run
// clockwise from the top-right corner. r must be at most half of w and of h, or the corners
// overlap.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void gradient(cairo_t* cr, double w, double h, Rgb c) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, std::min(1.0, c.r + 0.25), std::min(1.0, c.g + 0.25),
                                     std::min(1.0, c.b + 0.25));
    cairo_pattern_add_color_stop_rgb(p, 1, c.r * 0.7, c.g * 0.7, c.b * 0.7);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    (void)w;
}

// Centres the text's ink box, not its baseline origin, on (cx, cy). The bearings are subtracted so
// glyphs that start right of or above the origin still land centred. The text uses the current
// source colour.
void centredText(cairo_t* cr, const std::string& text, double cx, double cy, double size) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, text.c_str());
}

// A few snowflakes, placed from the text so each picture keeps its own pattern.
void snow(cairo_t* cr, double w, double h, const std::string& seed) {
    // Mixes each byte of the seed into v, then advances v with a fixed multiply-add for each
    // coordinate. (v >> 8) % 1000 puts x and y between 0 and 0.999 of the width and height. There
    // are nine dots of radius w/40, but at least 1: 1.425 px on a 57 px icon and 8 px on a 320 px
    // thumbnail.
    unsigned v = 2166136261u;
    for (char ch : seed) v = (v ^ static_cast<unsigned char>(ch)) * 16777619u;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
    for (int i = 0; i < 9; ++i) {
        v = v * 1103515245u + 12345u;
        double x = (v >> 8) % 1000 / 1000.0 * w;
        v = v * 1103515245u + 12345u;
        double y = (v >> 8) % 1000 / 1000.0 * h;
        cairo_arc(cr, x, y, std::max(1.0, w / 40), 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// The callback appends each chunk from the encoder to the string passed as its closure. A failed
// encode throws instead of returning partial bytes.
std::string png(cairo_surface_t* surface) {
    std::string out;
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(surface, write, &out) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("pictures: cannot encode a PNG");
    return out;
}

// Creates a w by h ARGB surface and lets body draw on it with the size as doubles. The context is
// destroyed and the surface flushed before encoding, so all drawing has reached the pixels.
template <class Draw>
std::string draw(int w, int h, Draw&& body) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    body(cr, static_cast<double>(w), static_cast<double>(h));
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::string bytes = png(s);
    cairo_surface_destroy(s);
    return bytes;
}

std::string drawIcon(int size, const CatalogueApp& app) {
    return draw(size, size, [&](cairo_t* cr, double w, double h) {
        // The rounded shape is filled and then kept as the clip, so the snow and the initials are
        // cut off at the corners.
        roundedRect(cr, 0, 0, w, h, w * 0.18);
        gradient(cr, w, h, parseColor(app.color));
        cairo_fill_preserve(cr);
        cairo_clip(cr);
        snow(cr, w, h, app.friendId);
        cairo_set_source_rgb(cr, 1, 1, 1);
        centredText(cr, initials(app.title), w / 2, h / 2, w * 0.42);
    });
}

// The main screen's grid button: a 3 by 3 grid of small app squares.
std::string drawGridButton(int size, const CatalogueApp& app) {
    return draw(size, size, [&](cairo_t* cr, double w, double h) {
        roundedRect(cr, 0, 0, w, h, w * 0.22);
        gradient(cr, w, h, parseColor(app.color));
        cairo_fill(cr);
        // With w=60: cell ≈ 13.04 and gap = (60 − 39.13)/4 ≈ 5.22. Four gaps and three cells add
        // up to exactly w, so the grid is even from edge to edge. Cells where r+c is odd are drawn
        // at 0.75 opacity, a checkerboard whose corners are at 0.95.
        double cell = w / 4.6, gap = (w - 3 * cell) / 4;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                roundedRect(cr, gap + c * (cell + gap), gap + r * (cell + gap), cell, cell,
                            cell * 0.25);
                cairo_set_source_rgba(cr, 1, 1, 1, (r + c) % 2 ? 0.75 : 0.95);
                cairo_fill(cr);
            }
    });
}

std::string drawNews(int size, const CatalogueNews& news) {
    return draw(size, size, [&](cairo_t* cr, double w, double h) {
        // Unlike the icon, the gradient is painted over the whole square. The initials sit a
        // little above centre, and a small "NEW" sits near the bottom.
        gradient(cr, w, h, parseColor(news.color));
        cairo_paint(cr);
        snow(cr, w, h, news.picture);
        cairo_set_source_rgb(cr, 1, 1, 1);
        centredText(cr, initials(news.title), w / 2, h * 0.45, w * 0.36);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        centredText(cr, "NEW", w / 2, h * 0.82, w * 0.11);
    });
}

// A frame of the video: Santa's head over the video's colour and snow (players put their own
// play mark over it).
std::string drawThumbnail(const CatalogueVideo& video) {
    // Always 320 by 240. Every part is scaled by r, a fifth of the height (48 px), around the
    // centre of the frame.
    return draw(320, 240, [&](cairo_t* cr, double w, double h) {
        gradient(cr, w, h, parseColor(video.color));
        cairo_paint(cr);
        snow(cr, w, h, video.videoId);
        const double cx = w / 2, cy = h * 0.5, r = h * 0.2;
        // Beard, face, eyes, nose, hat with its brim and pompom.
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
        // In cairo y grows downward, so an arc from 0 to π runs through the lower half: a half
        // disc under the face.
        cairo_arc(cr, cx, cy + r * 0.35, r * 1.05, 0, M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.99, 0.82, 0.7);
        cairo_arc(cr, cx, cy, r * 0.8, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.15, 0.1, 0.1);
        for (double side : {-1.0, 1.0}) {
            cairo_arc(cr, cx + side * r * 0.3, cy - r * 0.05, r * 0.09, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0.9, 0.45, 0.4);
        cairo_arc(cr, cx, cy + r * 0.2, r * 0.14, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
        cairo_arc(cr, cx, cy + r * 0.55, r * 0.5, M_PI * 0.1, M_PI * 0.9);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.85, 0.1, 0.12);
        // The hat is a curved triangle from the left brow to a tip at (cx + 1.4r, cy − 1.2r),
        // where the pompom is drawn afterwards.
        cairo_move_to(cr, cx - r * 0.85, cy - r * 0.45);
        cairo_curve_to(cr, cx - r * 0.5, cy - r * 1.9, cx + r * 0.6, cy - r * 1.9, cx + r * 1.4,
                       cy - r * 1.2);
        cairo_line_to(cr, cx + r * 0.85, cy - r * 0.45);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
        roundedRect(cr, cx - r * 0.95, cy - r * 0.7, r * 1.9, r * 0.35, r * 0.17);
        cairo_fill(cr);
        cairo_arc(cr, cx + r * 1.4, cy - r * 1.2, r * 0.2, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        centredText(cr, initials(video.title), w / 2, h * 0.88, h * 0.09);
    });
}

}  // namespace

// Every app gets icons at 57 and 114 px, and grid buttons at 60 and 120 px only when its
// gridButton flag is set. The news picture is drawn only when the news timestamp is above 0. Each
// video gets one thumbnail. Equal names overwrite: two apps with the same friendId keep only the
// later app's pictures.
PictureSet drawPictures(const Catalogue& catalogue) {
    PictureSet out;
    for (auto& g : catalogue.groups)
        for (auto& a : g.apps) {
            for (int s : {57, 114}) out[iconName(a.friendId, s)] = drawIcon(s, a);
            if (a.gridButton)
                for (int s : {60, 120}) out[gridButtonName(a.friendId, s)] = drawGridButton(s, a);
        }
    if (catalogue.news.timestamp > 0)
        for (int s : {194, 388})
            out[newsPictureName(catalogue.news.picture, s)] = drawNews(s, catalogue.news);
    for (auto& v : catalogue.videos) out[thumbnailName(v.videoId)] = drawThumbnail(v);
    return out;
}

}  // namespace promo
