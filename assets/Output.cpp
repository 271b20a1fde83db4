// Rendering a scene to pixels and writing JPEG, PNG and WAV files.
#include <cstdio>
#include <cstring>
#include <memory>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "Art.h"

namespace art {

namespace {

// The background is the same in every frame: draw it once per target size.
cairo_surface_t* backgroundFor(const Target& t) {
    thread_local std::vector<std::pair<std::array<double, 4>, cairo_surface_t*>> cache;
    std::array<double, 4> key{double(t.pixelWidth), double(t.pixelHeight), t.designScale,
                              t.designOffsetX};
    for (auto& e : cache)
        if (e.first == key) return e.second;
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, t.pixelWidth, t.pixelHeight);
    cairo_t* cr = cairo_create(s);
    cairo_translate(cr, t.designOffsetX, 0);
    cairo_scale(cr, t.designScale, t.designScale);
    drawBackground(cr);
    cairo_destroy(cr);
    cache.push_back({key, s});
    return s;
}

}  // namespace

cairo_surface_t* renderScene(const Scene& s, const Target& t) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, t.pixelWidth, t.pixelHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_surface(cr, backgroundFor(t), 0, 0);
    cairo_paint(cr);
    cairo_translate(cr, t.designOffsetX, 0);
    cairo_scale(cr, t.designScale, t.designScale);
    for (auto& d : s.behind) {
        cairo_save(cr);
        d(cr);
        cairo_restore(cr);
    }
    if (s.drawSanta) drawSanta(cr, s.pose, s.hands);
    for (auto& d : s.front) {
        cairo_save(cr);
        d(cr);
        cairo_restore(cr);
    }
    cairo_identity_matrix(cr);
    if (s.coldTint > 0) {
        cairo_set_source_rgba(cr, 0.55, 0.75, 1.0, 0.28 * s.coldTint);
        cairo_paint(cr);
    }
    if (s.flash > 0) {
        cairo_set_source_rgba(cr, 1, 1, 1, std::min(1.0, s.flash));
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

bool writeJpeg(cairo_surface_t* surface, const std::string& path, int quality) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = cairo_image_surface_get_width(surface);
    cinfo.image_height = cairo_image_surface_get_height(surface);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;  // cairo's RGB24 on a little-endian machine
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    // Baseline, not progressive: the same pictures in files about 1 % larger, which decode in
    // half the time (a progressive file is read whole, every scan, before its first row comes
    // out) and can be decoded in part (an animation frame only where it differs from the last).
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = data + cinfo.next_scanline * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

bool writePng(cairo_surface_t* surface, const std::string& path) {
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [&](uint32_t v) {
        unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [&](uint16_t v) {
        unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(uint32_t(rate));
    u32(uint32_t(rate * 2));
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    for (int16_t s : samples) u16(uint16_t(s));
    return std::fclose(f) == 0;
}

}  // namespace art
