// Contact sheets: for each device class, a few frames of every folder, the still photos, and the
// touch zones drawn over the rest picture, in one PNG.
#include "Sheet.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Art.h"
#include "character/SantaCatalogue.h"
#include "character/SantaLayout.h"

namespace fs = std::filesystem;

namespace art {

namespace {

cairo_surface_t* readJpeg(const fs::path& path) {
    // Only a file that cannot be opened gives nullptr. Otherwise the caller owns the returned
    // surface and must destroy it.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg-turbo's BGRX output puts the bytes of each pixel in the order cairo's RGB24 uses on
    // a little-endian machine, so the rows can be decoded straight into the surface.
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, cinfo.output_width, cinfo.output_height);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each scanline is written at its own row of the surface, using cairo's stride rather than
        // width times 4, since rows may be padded.
        JSAMPROW row = data + cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    // Tells cairo its pixel data was changed directly.
    cairo_surface_mark_dirty(s);
    return s;
}

std::vector<fs::path> framesOf(const fs::path& dir) {
    std::vector<fs::path> v;
    if (!fs::is_directory(dir)) return v;
    // Only the lowercase ".jpg" extension counts. Sorting by path puts frames in file-name order,
    // so "10" comes before "2" unless the numbers are zero-padded. A missing folder gives an empty
    // list.
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".jpg") v.push_back(e.path());
    std::sort(v.begin(), v.end());
    return v;
}

// Draws with the current source colour, with the layout's top left at (x, y). Callers set the
// colour first.
void text(cairo_t* cr, const std::string& s, double x, double y, double size, bool bold = false) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* fd =
        pango_font_description_from_string(bold ? "DejaVu Sans Bold" : "DejaVu Sans");
    pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, fd);
    pango_layout_set_text(layout, s.c_str(), -1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(fd);
    g_object_unref(layout);
}

// Stretches the picture to exactly w x h, using separate x and y scales. A file that cannot be
// opened draws nothing and reports nothing.
void thumb(cairo_t* cr, const fs::path& p, double x, double y, double w, double h) {
    cairo_surface_t* img = readJpeg(p);
    if (!img) return;
    double sx = w / cairo_image_surface_get_width(img);
    double sy = h / cairo_image_surface_get_height(img);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(img);
}

void strokeRect(cairo_t* cr, const SantaRect& r, double k, double x, double y, double red,
                double green, double blue, const char* label) {
    // The rectangle is in points. k turns points into sheet pixels and (x, y) is where the picture
    // sits on the sheet. A 25 percent fill comes first, then the solid outline, then the label in
    // white bold 3 and 2 pixels inside the top left corner.
    cairo_rectangle(cr, x + r.x * k, y + r.y * k, r.width * k, r.height * k);
    cairo_set_source_rgba(cr, red, green, blue, 0.25);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, label, x + r.x * k + 3, y + r.y * k + 2, 11, true);
}

}  // namespace

bool jpegToPng(const std::string& jpeg, const std::string& png, int x, int y, int w, int h) {
    // A name ending in ".png" is read as PNG, and anything else as JPEG.
    cairo_surface_t* img = jpeg.size() > 4 && jpeg.substr(jpeg.size() - 4) == ".png"
                               ? cairo_image_surface_create_from_png(jpeg.c_str())
                               : readJpeg(jpeg);
    if (!img || cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) return false;
    // A width or height of zero or less means the full width or height of the source.
    if (w <= 0) w = cairo_image_surface_get_width(img);
    if (h <= 0) h = cairo_image_surface_get_height(img);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(out);
    // Drawing the source at (-x, -y) crops it. For example, x = 10, y = 20, w = 100, h = 50 copies
    // source pixels 10 to 109 across and 20 to 69 down. Parts beyond the source stay black, as a
    // new image surface starts zeroed.
    cairo_set_source_surface(cr, img, -x, -y);
    cairo_paint(cr);
    cairo_destroy(cr);
    bool ok = writePng(out, png);
    cairo_surface_destroy(out);
    cairo_surface_destroy(img);
    return ok;
}

bool writeContactSheets(const std::string& bundleDir, const std::string& sheetDir) {
    fs::create_directories(sheetDir);
    bool ok = true;
    for (auto& d : SantaLayout::kDevices) {
        fs::path anim = fs::path(bundleDir) / std::string(d.animationsFolder);
        std::vector<std::string> names;
        // The blocks are every folder, then the ordinary gifts, then the money gifts, in catalogue
        // order.
        for (auto& f : SantaCatalogue::kFolders) names.emplace_back(f.folder);
        for (auto g : SantaCatalogue::kOrdinaryGifts) names.emplace_back(g);
        for (auto g : SantaCatalogue::kMoneyGifts) names.emplace_back(g);
        const int perRow = 3, shown = 5;
        // Thumbnails are 120 pixels tall, with widths following the device's pixel aspect. For
        // example, 640 x 960 gives tw = 80, blockW = 5 x 82 + 12 = 422 and W = 1286. The rows are
        // names / 3 rounded up.
        const double th = 120, tw = th * d.pixelWidth / d.pixelHeight, gap = 6, label = 18;
        const double blockW = shown * (tw + 2) + gap * 2;
        const int rows = int((names.size() + perRow - 1) / perRow);
        const double header = 40, layoutH = 480;
        const double W = perRow * blockW + 20;
        // The height is the header, the rows of blocks, the touch zone area and 140 pixels for the
        // control pictures at the bottom.
        const double H = header + rows * (th + label + gap * 2) + layoutH + 140;
        cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(W), int(H));
        cairo_t* cr = cairo_create(sheet);
        cairo_set_source_rgb(cr, 0.13, 0.14, 0.16);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        text(cr,
             std::string("Santa, ") + std::string(d.name) + " (" + std::string(d.animationsFolder) +
                 ", " + std::to_string(d.pixelWidth) + "x" + std::to_string(d.pixelHeight) +
                 " px): a few frames of every folder",
             10, 10, 16, true);
        for (size_t k = 0; k < names.size(); ++k) {
            double bx = 10 + (k % perRow) * blockW,
                   by = header + (k / perRow) * (th + label + gap * 2);
            auto frames = framesOf(anim / names[k]);
            cairo_set_source_rgb(cr, 0.85, 0.9, 0.85);
            text(cr, names[k] + "  (" + std::to_string(frames.size()) + " frames)", bx, by, 12,
                 true);
            // An empty or missing folder is listed with 0 frames, and the sheet is still written,
            // but the result becomes false.
            if (frames.empty()) {
                ok = false;
                continue;
            }
            int n = int(frames.size());
            for (int j = 0; j < shown && j < n; ++j) {
                // With five frames or fewer, every frame is shown. With more, five are spread
                // evenly from first to last. For example, 21 frames give indices 0, 5, 10, 15 and
                // 20.
                int idx = n <= shown ? j : int(std::lround(j * (n - 1) / double(shown - 1)));
                thumb(cr, frames[idx], bx + j * (tw + 2), by + label, tw, th);
            }
        }
        // The rest picture with the touch zones and buttons over it, and the still photos.
        double ly = header + rows * (th + label + gap * 2) + 20;
        cairo_set_source_rgb(cr, 0.85, 0.9, 0.85);
        text(cr, "Touch zones and buttons over talk frame 0; still photos", 10, ly, 14, true);
        ly += 24;
        // The area is 450 pixels tall, its width keeps the device's point aspect, and k converts
        // layout points into sheet pixels.
        double lh = layoutH - 30, lw = lh * d.pointWidth / d.pointHeight, k = lh / d.pointHeight;
        auto talk = framesOf(anim / "talk");
        if (!talk.empty()) thumb(cr, talk[0], 10, ly, lw, lh);
        auto z = SantaLayout::zones(d.deviceClass);
        // Zones are drawn in this order, so later ones cover earlier ones where they overlap.
        strokeRect(cr, z.headSlap, k, 10, ly, 0.2, 0.6, 1.0, "slap");
        strokeRect(cr, z.head, k, 10, ly, 1.0, 0.8, 0.1, "head");
        strokeRect(cr, z.body, k, 10, ly, 0.2, 0.9, 0.3, "body");
        strokeRect(cr, z.balls, k, 10, ly, 1.0, 0.3, 0.3, "groin");
        strokeRect(cr, z.touchGift, k, 10, ly, 0.9, 0.4, 1.0, "gift");
        auto b = SantaLayout::buttons(d.deviceClass);
        // The buttons get white outlines with no label.
        for (auto* r : {&b.snowball, &b.photoshooting, &b.gift, &b.bottom, &b.milkAndCookies})
            strokeRect(cr, *r, k, 10, ly, 1, 1, 1, "");
        double sx = 20 + lw;
        // The still photos sit right of the layout at 60 percent of its size. A missing photo
        // draws nothing and does not change the result.
        for (auto s : SantaCatalogue::kStillPhotos) {
            fs::path p =
                fs::path(bundleDir) / std::string(d.stillPhotosFolder) / (std::string(s) + ".jpg");
            thumb(cr, p, sx, ly, lw * 0.6, lh * 0.6);
            cairo_set_source_rgb(cr, 0.85, 0.9, 0.85);
            text(cr, std::string(s), sx, ly + lh * 0.6 + 4, 11);
            sx += lw * 0.6 + 8;
        }
        // The control and button pictures this class uses.
        double cy = ly + lh + 16, cx = 10;
        cairo_set_source_rgb(cr, 0.85, 0.9, 0.85);
        text(cr, "Control and button pictures", cx, cy, 14, true);
        cy += 22;
        // Tablet pictures are named with "-120" or "Ipad" after the base name, and the file gets
        // "@2x" when the device scale is above 1.
        const bool tablet = d.deviceClass == SantaDeviceClass::Tablet;
        std::vector<std::string> pics;
        for (int k = 0; k < 4; ++k)
            pics.push_back("RecButton" + std::to_string(k) + (tablet ? "-120" : ""));
        for (std::string n : {"movieWhite", "Info2White", "facebookT25", "twitterT25"})
            pics.push_back(n + (tablet ? "Ipad" : ""));
        for (auto n : SantaButtonPictures::all)
            pics.push_back(std::string(n) + (tablet ? "Ipad" : ""));
        for (auto& n : pics) {
            std::string file = n + (d.scale > 1 ? "@2x.png" : ".png");
            cairo_surface_t* img =
                cairo_image_surface_create_from_png((fs::path(bundleDir) / file).c_str());
            if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
                // Pictures wider than 56 pixels are shrunk to 56, and narrower ones are never
                // enlarged. Each one takes a 62-pixel slot.
                double w = cairo_image_surface_get_width(img), k = std::min(1.0, 56.0 / w);
                cairo_save(cr);
                cairo_translate(cr, cx, cy);
                cairo_scale(cr, k, k);
                cairo_set_source_surface(cr, img, 0, 0);
                cairo_paint(cr);
                cairo_restore(cr);
            } else {
                // A picture that fails to load leaves a gap and makes the result false. The error
                // surface is still destroyed below.
                ok = false;
            }
            cairo_surface_destroy(img);
            cx += 62;
        }
        cairo_destroy(cr);
        fs::path out = fs::path(sheetDir) / ("santa-" + std::string(d.name) + ".png");
        // The sheet is written even if parts of it failed. Its path is printed after the file is
        // written.
        ok = writePng(sheet, out.string()) && ok;
        cairo_surface_destroy(sheet);
        std::printf("%s\n", out.c_str());
    }
    return ok;
}

}  // namespace art
