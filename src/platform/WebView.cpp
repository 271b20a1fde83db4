// The web view: a litehtml document container drawing with cairo and pango.
#include "platform/WebView.h"

#include <cairo.h>
#include <litehtml.h>
// el_image.h needs litehtml.h first.
#include <el_image.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

namespace plat {

namespace {

// The defaults every page starts from (the usual look of HTML elements).
const char* const kDefaultStyle = R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3,
h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, section, article,
nav, aside, figure, figcaption, main { display: block; }
li { display: list-item; }
head, script, style, title, meta, link, param, noscript { display: none; }
html { color: black; }
body { margin: 8px; line-height: 1.2; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 0.83em 0; font-weight: bold; }
h4 { margin: 1.12em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: 0.75em; margin: 1.67em 0; font-weight: bold; }
p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1em 0; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: 0.83em; }
ol, ul, dir, menu, dd { margin-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
center { text-align: center; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a { color: #0645ad; text-decoration: underline; cursor: pointer; }
hr { border: 1px inset; margin: 0.5em auto; }
table { display: table; border-spacing: 2px; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; vertical-align: inherit; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
img, embed, video, iframe { display: inline-block; }
br { display: block; }
)CSS";

// A font handle for litehtml: the pango description, litehtml's decoration bits and metrics
// computed once. create_font hands out its address as a uint_ptr and delete_font frees it.
struct Font {
    PangoFontDescription* desc = nullptr;
    unsigned decoration = 0;
    litehtml::font_metrics metrics;
};

bool hasScheme(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

bool startsWith(const std::string& s, const std::string& p) {
    // A prefix longer than s compares unequal, so that case gives false.
    return s.compare(0, p.size(), p) == 0;
}

// "a/./b/../c" -> "a/c" (a path's dot segments).
std::string normalisePath(const std::string& path) {
    // Empty and "." segments drop, and ".." removes the last kept segment but never climbs above
    // the start; a leading slash is kept, and so is a trailing one when anything remains:
    // "/a/../../b/" gives "/b/".
    std::vector<std::string> parts;
    std::string seg;
    std::istringstream in(path);
    while (std::getline(in, seg, '/')) {
        if (seg == "." || seg.empty()) continue;
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(seg);
    }
    std::string out = startsWith(path, "/") ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    if (path.size() > 1 && path.back() == '/' && !parts.empty()) out += '/';
    return out;
}

std::string localPath(const std::string& url) {
    if (startsWith(url, "file://")) return url.substr(7);
    return hasScheme(url) ? std::string() : url;
}

bool isImageName(const std::string& url) {
    // Judged by extension only, after dropping query and fragment and ignoring case: "A.PNG?x=1"
    // counts, but a bare ".png" does not, as the name must be longer than the extension.
    std::string u = url.substr(0, url.find_first_of("?#"));
    for (char& c : u) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* ext : {".png", ".jpg", ".jpeg", ".gif"})
        if (u.size() > std::strlen(ext) &&
            u.compare(u.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return true;
    return false;
}

void setSource(cairo_t* cr, litehtml::web_color c) {
    // litehtml channels run 0..255; cairo takes 0..1.
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The document container

struct WebView::Impl : litehtml::document_container {
    // Set by the WebView constructor; callbacks reach the frame, base URL and title through it.
    WebView* owner = nullptr;
    litehtml::context context;
    litehtml::document::ptr doc;
    // The width last laid out; -1 makes ensureLayout render again after a new document.
    int renderedWidth = -1;
    // A 1x1 surface used only to build pango layouts for measuring outside any draw.
    cairo_surface_t* scratchSurface = nullptr;
    cairo_t* scratch = nullptr;
    // A stack of clip rects pushed by set_clip and popped by del_clip; each draw callback
    // intersects all of them.
    std::vector<litehtml::position> clips;
    std::map<std::string, ImagePtr> images;       // resolved URL -> picture (nullptr: none)
    std::vector<std::string> mediaSources;        // media shown as posters (resolved URLs)
    std::map<std::string, std::string> posterOf;  // media URL -> its <video poster> picture URL
    std::shared_ptr<int> life = std::make_shared<int>(0);  // a finished load looks first

    Impl() {
        // The master stylesheet is loaded before any document is created with this context.
        context.load_master_stylesheet(kDefaultStyle);
        scratchSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        scratch = cairo_create(scratchSurface);
    }
    ~Impl() {
        // The document is released before the scratch context it measured with is destroyed.
        doc.reset();
        cairo_destroy(scratch);
        cairo_surface_destroy(scratchSurface);
    }

    PangoLayout* layoutFor(cairo_t* cr, const char* text, const Font* f) {
        // Each call makes a new layout that the caller must unref. The layout's context is set to
        // 72 dpi, and pango_layout_context_changed makes the layout pick that up; underline and
        // strike-through come from the font's decoration bits.
        PangoLayout* l = pango_cairo_create_layout(cr);
        pango_cairo_context_set_resolution(pango_layout_get_context(l), 72.0);
        pango_layout_context_changed(l);
        pango_layout_set_font_description(l, f->desc);
        pango_layout_set_text(l, text, -1);
        if (f->decoration) {
            PangoAttrList* attrs = pango_attr_list_new();
            if (f->decoration & litehtml::font_decoration_underline)
                pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (f->decoration & litehtml::font_decoration_linethrough)
                pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
            pango_layout_set_attributes(l, attrs);
            pango_attr_list_unref(attrs);
        }
        return l;
    }

    std::string resolve(const char* src, const char* baseurl) const {
        // A null src gives ""; a null or empty base falls back to the page's base URL.
        if (!src) return {};
        std::string base = baseurl && *baseurl ? baseurl : owner->base_;
        return WebViewResolve(src, base);
    }
    static std::string WebViewResolve(const std::string& href, const std::string& base);

    ImagePtr imageFor(const std::string& url) {
        // Results, failures included, are cached per URL, so a missing or remote picture is tried
        // once per page; only local paths are decoded.
        auto it = images.find(url);
        if (it != images.end()) return it->second;
        ImagePtr img;
        std::string path = localPath(url);
        if (!path.empty()) img = Image::decodeFile(path);
        images[url] = img;
        return img;
    }
    bool isMedia(const std::string& url) const {
        return std::find(mediaSources.begin(), mediaSources.end(), url) != mediaSources.end();
    }

    void beginClip(cairo_t* cr) {
        // Pair each call with cairo_restore; the rects are intersected, so drawing stays inside
        // every active clip.
        cairo_save(cr);
        for (auto& c : clips) {
            cairo_rectangle(cr, c.x, c.y, c.width, c.height);
            cairo_clip(cr);
        }
    }

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override {
        // Turns the CSS family list into pango's comma list, trimming spaces and quotes and
        // mapping generic names: "'Helvetica', sans-serif" becomes "Helvetica,Sans".
        std::string families;
        std::istringstream in(faceName ? faceName : "");
        std::string fam;
        while (std::getline(in, fam, ',')) {
            fam.erase(0, fam.find_first_not_of(" \t'\""));
            fam.erase(fam.find_last_not_of(" \t'\"") + 1);
            if (fam == "sans-serif" || fam.empty()) fam = "Sans";
            if (fam == "serif") fam = "Serif";
            if (fam == "monospace") fam = "Monospace";
            families += (families.empty() ? "" : ",") + fam;
        }
        auto* f = new Font;
        f->desc = pango_font_description_new();
        pango_font_description_set_family(f->desc, families.empty() ? "Sans" : families.c_str());
        // The size is an absolute pixel size of at least 1; the weight is clamped to 100..1000 and
        // passed as a pango weight.
        pango_font_description_set_absolute_size(f->desc, std::max(1, size) * PANGO_SCALE);
        pango_font_description_set_weight(f->desc, PangoWeight(std::clamp(weight, 100, 1000)));
        pango_font_description_set_style(
            f->desc, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        f->decoration = decoration;
        // A layout of "x" gives the x-height from its ink extents; ascent and descent round up to
        // whole pixels.
        PangoLayout* l = layoutFor(scratch, "x", f);
        PangoContext* ctx = pango_layout_get_context(l);
        PangoFontMetrics* m = pango_context_get_metrics(ctx, f->desc, nullptr);
        f->metrics.ascent = int(std::ceil(double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE));
        f->metrics.descent =
            int(std::ceil(double(pango_font_metrics_get_descent(m)) / PANGO_SCALE));
        f->metrics.height = f->metrics.ascent + f->metrics.descent;
        PangoRectangle ink;
        pango_layout_get_pixel_extents(l, &ink, nullptr);
        f->metrics.x_height = std::max(1, ink.height);
        // Decorated text asks litehtml to draw its spaces as well, so the lines run across them.
        f->metrics.draw_spaces = decoration != 0;
        pango_font_metrics_unref(m);
        g_object_unref(l);
        if (fm) *fm = f->metrics;
        return reinterpret_cast<litehtml::uint_ptr>(f);
    }
    void delete_font(litehtml::uint_ptr h) override {
        auto* f = reinterpret_cast<Font*>(h);
        if (!f) return;
        pango_font_description_free(f->desc);
        delete f;
    }
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr h) override {
        // The unwrapped layout's width in pixels, rounded up.
        PangoLayout* l = layoutFor(scratch, text, reinterpret_cast<Font*>(h));
        int w = 0, hh = 0;
        pango_layout_get_size(l, &w, &hh);
        g_object_unref(l);
        return int(std::ceil(double(w) / PANGO_SCALE));
    }
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr h,
                   litehtml::web_color color, const litehtml::position& pos) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        auto* f = reinterpret_cast<Font*>(h);
        beginClip(cr);
        PangoLayout* l = layoutFor(cr, text, f);
        // pos.bottom() minus the descent is the baseline, and the layout's own baseline offset is
        // subtracted to find its top: bottom 20, descent 4 and baseline 12 put the layout top at
        // 4.
        double baseline = double(pango_layout_get_baseline(l)) / PANGO_SCALE;
        setSource(cr, color);
        cairo_move_to(cr, pos.x, pos.bottom() - f->metrics.descent - baseline);
        pango_cairo_show_layout(cr, l);
        g_object_unref(l);
        cairo_restore(cr);
    }
    // 4/3 pixel per point: 12pt gives 16px.
    int pt_to_px(int pt) const override { return int(std::lround(pt * 4.0 / 3.0)); }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "Sans"; }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& m) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        beginClip(cr);
        setSource(cr, m.color);
        // The radius is half the marker width less 1, at least 2; squares fill, circles stroke a
        // 1-pixel ring, and other types besides none fill a disc.
        double r = std::max(2.0, m.pos.width / 2.0 - 1);
        double cx = m.pos.x + m.pos.width / 2.0, cy = m.pos.y + m.pos.height / 2.0;
        if (m.marker_type == litehtml::list_style_type_square) {
            cairo_rectangle(cr, cx - r, cy - r, 2 * r, 2 * r);
            cairo_fill(cr);
        } else if (m.marker_type != litehtml::list_style_type_none) {
            cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
            if (m.marker_type == litehtml::list_style_type_circle) {
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            } else {
                cairo_fill(cr);
            }
        }
        cairo_restore(cr);
    }
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
        std::string url = resolve(src, baseurl);
        if (url.empty()) return;
        // A URL neither named like a picture nor decodable locally is recorded once as media and
        // drawn later as a poster box; any other URL just lands in the picture cache.
        if (!isImageName(url) && !imageFor(url)) {
            if (!isMedia(url)) mediaSources.push_back(url);
            return;
        }
        imageFor(url);
    }
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                        litehtml::size& sz) override {
        std::string url = resolve(src, baseurl);
        // Media boxes get a fixed 320x240; pictures use their size rounded, and missing ones 0x0.
        if (isMedia(url)) {
            sz.width = 320;
            sz.height = 240;
            return;
        }
        ImagePtr img = imageFor(url);
        sz.width = img ? int(std::lround(img->size().width)) : 0;
        sz.height = img ? int(std::lround(img->size().height)) : 0;
    }
    void drawPoster(cairo_t* cr, const litehtml::position& b, const std::string& mediaUrl) {
        // Draws a dark fill, then the poster scaled to cover the box, then a white disc with a
        // dark triangle whose radius is 18% of the shorter side.
        cairo_rectangle(cr, b.x, b.y, b.width, b.height);
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
        cairo_fill(cr);
        // A <video poster="..."> picture fills the box (cut to it), under the play mark.
        auto poster = posterOf.find(mediaUrl);
        if (ImagePtr pic = poster == posterOf.end() ? nullptr : imageFor(poster->second)) {
            Image& img = const_cast<Image&>(*pic);
            // cairo reads the picture's pixels in place through this surface, which is destroyed
            // after painting.
            cairo_surface_t* s = cairo_image_surface_create_for_data(
                img.mutableData(), CAIRO_FORMAT_ARGB32, img.pixelWidth(), img.pixelHeight(),
                img.stride());
            // The larger ratio covers the box, centred: a 640x360 poster in 320x240 gets k =
            // 0.667, giving 427x240 shifted left by about 53.
            const double k =
                std::max(b.width / double(img.pixelWidth()), b.height / double(img.pixelHeight()));
            cairo_save(cr);
            cairo_rectangle(cr, b.x, b.y, b.width, b.height);
            cairo_clip(cr);
            cairo_translate(cr, b.x + (b.width - img.pixelWidth() * k) / 2,
                            b.y + (b.height - img.pixelHeight() * k) / 2);
            cairo_scale(cr, k, k);
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(s);
        }
        double r = std::min(b.width, b.height) * 0.18;
        double cx = b.x + b.width / 2.0, cy = b.y + b.height / 2.0;
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
        cairo_fill(cr);
        cairo_move_to(cr, cx - r * 0.35, cy - r * 0.5);
        cairo_line_to(cr, cx + r * 0.55, cy);
        cairo_line_to(cr, cx - r * 0.35, cy + r * 0.5);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
        cairo_fill(cr);
    }
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        // Drawing stays within the active clips and bg.clip_box; the colour paints first, then any
        // picture over it.
        beginClip(cr);
        const auto& cb = bg.clip_box;
        cairo_rectangle(cr, cb.x, cb.y, cb.width, cb.height);
        cairo_clip(cr);
        if (bg.color.alpha > 0) {
            setSource(cr, bg.color);
            cairo_paint(cr);
        }
        if (!bg.image.empty()) {
            std::string url = resolve(bg.image.c_str(), bg.baseurl.c_str());
            if (isMedia(url)) {
                // A media URL draws the poster over the border box instead of a picture.
                drawPoster(cr, bg.border_box, url);
            } else if (ImagePtr img = imageFor(url)) {
                Image& pic = const_cast<Image&>(*img);
                cairo_surface_t* s = cairo_image_surface_create_for_data(
                    pic.mutableData(), CAIRO_FORMAT_ARGB32, pic.pixelWidth(), pic.pixelHeight(),
                    pic.stride());
                // The tile size litehtml computed; each tile scales the picture's pixels to it.
                double w = bg.image_size.width, h = bg.image_size.height;
                auto paintAt = [&](double x, double y) {
                    cairo_save(cr);
                    cairo_translate(cr, x, y);
                    cairo_scale(cr, w / pic.pixelWidth(), h / pic.pixelHeight());
                    cairo_set_source_surface(cr, s, 0, 0);
                    cairo_paint(cr);
                    cairo_restore(cr);
                };
                if (w > 0 && h > 0) {
                    bool rx = bg.repeat == litehtml::background_repeat_repeat ||
                              bg.repeat == litehtml::background_repeat_repeat_x;
                    bool ry = bg.repeat == litehtml::background_repeat_repeat ||
                              bg.repeat == litehtml::background_repeat_repeat_y;
                    double x0 = bg.position_x, y0 = bg.position_y;
                    // A repeating axis moves the start back whole tiles to at or before the clip
                    // edge and tiles to the far edge; a non-repeating axis draws once. E.g.
                    // position 130, clip x 100 and tile 50 start at 80, then 130, 180 and so on.
                    if (rx) x0 -= std::ceil((x0 - cb.x) / w) * w;
                    if (ry) y0 -= std::ceil((y0 - cb.y) / h) * h;
                    for (double y = y0; y < (ry ? cb.bottom() : y0 + 1); y += h)
                        for (double x = x0; x < (rx ? cb.right() : x0 + 1); x += w) paintAt(x, y);
                }
                cairo_surface_destroy(s);
            }
        }
        cairo_restore(cr);
    }
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b,
                      const litehtml::position& p, bool) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        beginClip(cr);
        // Each side is a filled rectangle of its width; corners overlap, radii are ignored, and
        // every visible style draws solid.
        auto side = [&](const litehtml::border& s, double x, double y, double w, double h) {
            if (s.width <= 0 || s.style == litehtml::border_style_none ||
                s.style == litehtml::border_style_hidden)
                return;
            setSource(cr, s.color);
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        };
        side(b.top, p.x, p.y, p.width, b.top.width);
        side(b.bottom, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width);
        side(b.left, p.x, p.y, b.left.width, p.height);
        side(b.right, p.right() - b.right.width, p.y, b.right.width, p.height);
        cairo_restore(cr);
    }
    void set_caption(const litehtml::tchar_t* caption) override {
        // A null caption clears the title.
        owner->title_ = caption ? caption : "";
    }
    void set_base_url(const litehtml::tchar_t* base) override {
        // Resolved against the current base, so a relative base href works.
        if (base && *base) owner->base_ = resolve(base, nullptr);
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) override {
        if (!url) return;
        std::string href = url;
        WebView* w = owner;
        // Not from inside litehtml's event handling: the page may be replaced.
        RunLoop::main().post([w, href, gen = owner->generation_] {
            if (w->generation_ == gen) w->linkClicked(href);
        });
    }
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        // Byte-wise ASCII only; capitalize raises just the first character of the text passed.
        if (tt == litehtml::text_transform_uppercase)
            for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
        else if (tt == litehtml::text_transform_lowercase)
            for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        else if (tt == litehtml::text_transform_capitalize && !text.empty())
            text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    }
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override {
        // On success baseurl becomes the sheet's own URL, so links inside it resolve beside the
        // sheet.
        std::string resolved = resolve(url.c_str(), baseurl.c_str());
        std::string path = localPath(resolved);
        if (path.empty()) return;  // style sheets come from beside the page only
        std::ifstream f(path, std::ios::binary);
        if (!f) return;
        std::ostringstream s;
        s << f.rdbuf();
        text = s.str();
        baseurl = resolved;
    }
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool,
                  bool) override {
        // Only the rectangle is kept; radii are ignored.
        clips.push_back(pos);
    }
    void del_clip() override {
        // Extra pops are ignored.
        if (!clips.empty()) clips.pop_back();
    }
    void get_client_rect(litehtml::position& client) const override {
        Rect f = owner->frame();
        // The view's frame size at the origin.
        client = litehtml::position(0, 0, int(f.width()), int(f.height()));
    }
    std::shared_ptr<litehtml::element> create_element(
        const litehtml::tchar_t* tag, const litehtml::string_map& attributes,
        const std::shared_ptr<litehtml::document>& doc) override {
        std::string t = tag ? tag : "";
        // Embedded players are shown as replaced boxes (a poster with a play mark).
        if (t == "embed" || t == "video" || t == "iframe") {
            auto src = attributes.find("src"), poster = attributes.find("poster");
            if (t == "video" && src != attributes.end() && poster != attributes.end())
                posterOf[resolve(src->second.c_str(), nullptr)] =
                    resolve(poster->second.c_str(), nullptr);
            return std::make_shared<litehtml::el_image>(doc);
        }
        return nullptr;
    }
    void get_media_features(litehtml::media_features& m) const override {
        Rect f = owner->frame();
        // Screen media the size of the view, 96 dpi with 8-bit colour.
        m.type = litehtml::media_type_screen;
        m.width = m.device_width = int(f.width());
        m.height = m.device_height = int(f.height());
        m.color = 8;
        m.monochrome = 0;
        m.color_index = 256;
        m.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture.clear();
    }
};

std::string WebView::Impl::WebViewResolve(const std::string& href, const std::string& base) {
    if (href.empty()) return base;
    if (hasScheme(href)) return href;
    if (startsWith(href, "//")) return "https:" + href;
    if (href[0] == '#') return base.substr(0, base.find('#')) + href;
    std::string prefix, path = base;
    if (startsWith(base, "file://")) {
        prefix = "file://";
        path = base.substr(7);
    } else if (hasScheme(base)) {
        // With a scheme base the scheme and host form the prefix, and the path loses its query and
        // fragment.
        auto hostEnd = base.find('/', base.find("://") + 3);
        prefix = hostEnd == std::string::npos ? base : base.substr(0, hostEnd);
        path = hostEnd == std::string::npos ? "/" : base.substr(hostEnd);
        path = path.substr(0, path.find_first_of("?#"));
    }
    std::string dir;
    if (href[0] == '/') {
        dir.clear();
    } else if (!path.empty() && (path.back() == '/' || (prefix.empty() && isDirectory(path)))) {
        dir = path;
    } else {
        auto slash = path.rfind('/');
        dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string joined = dir + href;
    std::string query;
    // Query and fragment are split off before normalising, so a '..' or '/' inside them is left as
    // written.
    if (auto q = joined.find_first_of("?#"); q != std::string::npos) {
        query = joined.substr(q);
        joined = joined.substr(0, q);
    }
    return prefix + normalisePath(joined) + query;
}

// ---------------------------------------------------------------------------------------------
// WebView

WebView::WebView(Rect frame) : ScrollView(frame), impl_(std::make_unique<Impl>()) {
    // Impl's callbacks reach the view through owner.
    impl_->owner = this;
    setBackgroundColor(Color::white());
}

WebView::~WebView() {
    ++generation_;
}

std::string WebView::resolveURL(const std::string& href) const {
    return Impl::WebViewResolve(href, base_);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    // The generation rises first, so tasks posted for the old page do nothing. Media buttons,
    // caches and clips are cleared before parsing, because parsing calls load_image and
    // create_element, which fill them again.
    ++generation_;
    for (Button* b : media_) b->removeFromSuperview().reset();
    media_.clear();
    base_ = baseURL;
    title_.clear();
    impl_->images.clear();
    impl_->mediaSources.clear();
    impl_->posterOf.clear();
    impl_->clips.clear();
    impl_->doc = litehtml::document::createFromUTF8(html.c_str(), impl_.get(), &impl_->context);
    // Forces ensureLayout to render even when the width is the same.
    impl_->renderedWidth = -1;
    setContentOffset({0, 0});
    loading_ = true;
    if (webDelegate_) webDelegate_->webViewDidStartLoad(*this);
    // Start is reported before layout, and finish only later on the run loop (at once when there
    // is none), so the delegate always sees start first.
    ensureLayout();
    setNeedsDisplay();
    std::uint64_t gen = generation_;
    if (RunLoop::hasMain())
        // The view may be gone by then (a page dropped as soon as it was loaded).
        RunLoop::main().post([this, gen, life = std::weak_ptr<int>(impl_->life)] {
            // finishLoad also ignores the task if another load or stopLoading came in between.
            if (!life.expired()) finishLoad(gen);
        });
    else
        finishLoad(gen);
}

void WebView::finishLoad(std::uint64_t gen) {
    // Reports finish once per load; a stale generation or a stopped load reports nothing.
    if (gen != generation_ || !loading_) return;
    loading_ = false;
    if (webDelegate_) webDelegate_->webViewDidFinishLoad(*this);
}

void WebView::loadFile(const std::string& pathOrFileURL) {
    // Only the part before '#' is read. A remote URL gives an empty path and fails like an
    // unreadable file.
    std::string path = localPath(pathOrFileURL);
    std::string anchor;
    if (auto h = path.find('#'); h != std::string::npos) {
        anchor = path.substr(h);
        path = path.substr(0, h);
    }
    auto text = path.empty() ? std::nullopt : readFile(path);
    if (!text) {
        // Raising the generation drops any finish still pending for the previous page.
        ++generation_;
        if (webDelegate_) webDelegate_->webViewDidFailLoad(*this, "cannot read " + pathOrFileURL);
        return;
    }
    loadHTMLString(*text, startsWith(pathOrFileURL, "file://") ? "file://" + path : path);
}

void WebView::stopLoading() {
    // A queued finishLoad then sees a stale generation and reports nothing.
    ++generation_;
    loading_ = false;
}

void WebView::ensureLayout() {
    if (!impl_->doc) return;
    int w = int(frame().width());
    // Layout happens only when the whole-pixel width changes; the content is at least as tall as
    // the frame.
    if (w == impl_->renderedWidth) return;
    impl_->renderedWidth = w;
    impl_->doc->render(w);
    setContentSize({frame().width(), std::max(frame().height(), double(impl_->doc->height()))});
    // Buttons over the media the page embeds.
    for (Button* b : media_) b->removeFromSuperview().reset();
    media_.clear();
    litehtml::elements_vector els;
    for (const char* tag : {"embed", "video", "iframe"})
        for (auto& el : impl_->doc->root()->select_all(tag)) els.push_back(el);
    // Media buttons are rebuilt on each layout in top-to-bottom, then left-to-right order.
    std::sort(els.begin(), els.end(), [](const auto& a, const auto& b) {
        litehtml::position pa = a->get_placement(), pb = b->get_placement();
        return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
    });
    for (auto& el : els) {
        const char* src = el->get_attr("src");
        if (!src) continue;
        // A relative src is resolved against the page's base before being mapped to a page URL.
        std::string page = mediaPageURL(resolveURL(src));
        litehtml::position p = el->get_placement();
        // Each button covers the element's placement in document coordinates and opens its page
        // through Application.
        auto b = std::make_unique<Button>(Rect(p.x, p.y, p.width, p.height));
        b->addTarget([page] { Application::shared().openURL(page); });
        media_.push_back(addSubview(std::move(b)));
    }
}

std::vector<Button*> WebView::mediaButtons() const {
    // Layout first, so the buttons match the current width.
    const_cast<WebView*>(this)->ensureLayout();
    return media_;
}

std::string WebView::mediaPageURL(const std::string& src) {
    // Players of the video site: /v/ID and /embed/ID are watched at /watch?v=ID.
    for (const char* marker : {"youtube.com/v/", "youtube.com/embed/"}) {
        auto at = src.find(marker);
        if (at == std::string::npos) continue;
        std::string id = src.substr(at + std::strlen(marker));
        id = id.substr(0, id.find_first_of("?&#/"));
        if (!id.empty()) return "https://www.youtube.com/watch?v=" + id;
    }
    return src;
}

double WebView::documentHeight() {
    ensureLayout();
    return impl_->doc ? impl_->doc->height() : 0;
}

Rect WebView::elementRect(const std::string& selector) {
    ensureLayout();
    // No document or no matching element gives an empty rect.
    if (!impl_->doc) return {};
    auto el = impl_->doc->root()->select_one(selector);
    if (!el) return {};
    // An inline element (a link in a paragraph) covers the boxes of what it holds.
    std::function<void(const litehtml::element::ptr&, Rect&, bool&)> add =
        [&](const litehtml::element::ptr& e, Rect& r, bool& any) {
            litehtml::position p = e->get_placement();
            // An element with its own box returns that box; one without width or height joins the
            // boxes of its descendants, stopping at each one that has a box.
            if (p.width > 0 && p.height > 0) {
                Rect b(p.x, p.y, p.width, p.height);
                if (!any) {
                    r = b;
                    any = true;
                } else {
                    double x0 = std::min(r.minX(), b.minX()), y0 = std::min(r.minY(), b.minY());
                    r = Rect(x0, y0, std::max(r.maxX(), b.maxX()) - x0,
                             std::max(r.maxY(), b.maxY()) - y0);
                }
                return;
            }
            for (std::size_t i = 0; i < e->get_children_count(); ++i)
                add(e->get_child(int(i)), r, any);
        };
    Rect r;
    bool any = false;
    add(el, r, any);
    return r;
}

std::string WebView::documentText() {
    // Reads the text without needing layout.
    if (!impl_->doc) return {};
    std::string out;
    impl_->doc->root()->get_text(out);
    return out;
}

void WebView::draw(Canvas& c) const {
    const_cast<WebView*>(this)->ensureLayout();
    if (!impl_->doc) return;
    auto* cr = static_cast<cairo_t*>(c.nativeContext());
    Point off = contentOffset();
    Rect b = drawingBounds();
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, b.width(), b.height());
    cairo_clip(cr);
    // Drawing is offset by the negative scroll offset; the clip passed is the visible window in
    // document coordinates.
    litehtml::position clip(int(off.x), int(off.y), int(b.width()), int(b.height()));
    // The clip stack starts empty for each draw.
    impl_->clips.clear();
    impl_->doc->draw(reinterpret_cast<litehtml::uint_ptr>(cr), int(-off.x), int(-off.y), &clip);
    cairo_restore(cr);
}

void WebView::touchesBegan(const TouchList& t) {
    ScrollView::touchesBegan(t);
    if (t.empty() || !impl_->doc) return;
    Point p = convertFromWindow(t.front()->location);
    Point o = contentOffset();
    litehtml::position::vector redraw;
    // litehtml gets document coordinates (view point plus scroll offset) and view coordinates; the
    // hover comes first so the press lands on a hovered element.
    impl_->doc->on_mouse_over(int(p.x + o.x), int(p.y + o.y), int(p.x), int(p.y), redraw);
    impl_->doc->on_lbutton_down(int(p.x + o.x), int(p.y + o.y), int(p.x), int(p.y), redraw);
}

void WebView::touchesMoved(const TouchList& t) {
    ScrollView::touchesMoved(t);
}

void WebView::touchesEnded(const TouchList& t) {
    // Read before ScrollView::touchesEnded handles the end of the drag; a drag ends as a mouse
    // leave, so no click fires.
    bool wasDrag = isDragging();
    ScrollView::touchesEnded(t);
    if (t.empty() || !impl_->doc) return;
    Point p = convertFromWindow(t.front()->location);
    Point o = contentOffset();
    litehtml::position::vector redraw;
    if (wasDrag) {
        impl_->doc->on_mouse_leave(redraw);
        return;
    }
    impl_->doc->on_lbutton_up(int(p.x + o.x), int(p.y + o.y), int(p.x), int(p.y), redraw);
}

void WebView::linkClicked(const std::string& href) {
    // Resolved against the current base; the delegate may veto the navigation.
    std::string url = resolveURL(href);
    if (webDelegate_ &&
        !webDelegate_->webViewShouldStartLoad(*this, url, NavigationType::LinkClicked))
        return;
    follow(url);
}

void WebView::follow(const std::string& url) {
    auto hash = url.find('#');
    std::string page = url.substr(0, hash);
    std::string current = base_.substr(0, base_.find('#'));
    // A fragment on this page scrolls to the element with that id, else to a[name=...]; neither
    // found scrolls to the top, as the empty rect's minY is 0. Local pages load in the view, and
    // anything else goes to Application::openURL.
    if (hash != std::string::npos && (page.empty() || page == current)) {
        // An anchor on this page: scroll to it.
        std::string id = url.substr(hash + 1);
        Rect r = elementRect("#" + id);
        if (r.height() <= 0 && r.width() <= 0) r = elementRect("a[name=" + id + "]");
        setContentOffset({0, r.minY()}, true);
        return;
    }
    if (!localPath(page).empty()) {
        loadFile(url);
        return;
    }
    Application::shared().openURL(url);
}

}  // namespace plat
