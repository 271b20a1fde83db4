// Image decoding/encoding (libpng, libjpeg-turbo) and drawing (cairo + pango).
#include "platform/Image.h"

#include "platform/FileSystem.h"

// clang-format off
#include <cstddef>
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <cairo.h>
#include <pango/pangocairo.h>
#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <unordered_map>

namespace plat {

namespace {

// Packs straight RGBA into cairo's native 0xAARRGGBB word with colours multiplied by alpha,
// rounded to nearest: r 200 at alpha 128 gives (25600 + 127) / 255 = 100. Opaque pixels skip the
// arithmetic.
inline std::uint32_t packPremultiplied(unsigned r, unsigned g, unsigned b, unsigned a) {
    if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) |
           std::uint32_t(b);
}

// Straight-alpha RGBA bytes of one premultiplied native ARGB32 pixel.
inline void unpackStraight(std::uint32_t v, std::uint8_t out[4]) {
    unsigned a = v >> 24, r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
    // Dividing back rounds to nearest and is capped at 255, since rounding can leave a channel
    // above its alpha's share: r 100 at alpha 128 gives (25500 + 64) / 128 = 199. Alpha 0 yields
    // all-zero bytes.
    if (a != 0 && a != 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
    } else if (a == 0) {
        r = g = b = 0;
    }
    out[0] = std::uint8_t(r);
    out[1] = std::uint8_t(g);
    out[2] = std::uint8_t(b);
    out[3] = std::uint8_t(a);
}

// Decodes with libpng's simplified API into a temporary RGBA buffer, then packs each row into the
// image's premultiplied words. Any failure, an empty picture or a side over 16384 pixels gives
// null.
std::shared_ptr<Image> decodePNG(const std::string& bytes, double scale) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return nullptr;
    // Set after the header is read so libpng converts any stored layout, palette, grey or 16-bit,
    // into 8-bit RGBA.
    img.format = PNG_FORMAT_RGBA;
    if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384) {
        png_image_free(&img);
        return nullptr;
    }
    // A row stride of 0 in finish_read means rows are packed width × 4 bytes apart, which the loop
    // below assumes.
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&img);
        return nullptr;
    }
    auto out = std::make_shared<Image>(int(img.width), int(img.height), scale);
    for (int y = 0; y < int(img.height); ++y) {
        const std::uint8_t* src = rgba.data() + std::size_t(y) * img.width * 4;
        auto* dst = reinterpret_cast<std::uint32_t*>(out->mutableData() + y * out->stride());
        for (int x = 0; x < int(img.width); ++x, src += 4)
            dst[x] = packPremultiplied(src[0], src[1], src[2], src[3]);
    }
    return out;
}

// The error manager must stay the first member: jpegErrorExit casts the manager's address back to
// the whole JpegError to reach `jump`.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// Installed as libjpeg's error_exit, which must not return; it jumps back to the setjmp of the
// guarded step that is running.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Drops every message libjpeg emits while encoding.
void jpegSilence(j_common_ptr, int) {}

// Data that ends before the picture's last row does: libjpeg would make up the rest in grey. A
// cut-off file is a damaged one (and a few bytes could otherwise ask for seconds of grey rows
// of a huge picture). Only the closing marker missing, with every row there, is fine.
void jpegWarning(j_common_ptr common, int level) {
    // Negative levels are warnings. Only a premature end of data while rows remain unread becomes
    // an error, through the same jump as a fatal one.
    if (level >= 0 || common->err->msg_code != JWRN_JPEG_EOF || !common->is_decompressor) return;
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (cinfo->output_scanline < cinfo->output_height) jpegErrorExit(common);
}

// libjpeg reports errors by longjmp. Every call into it runs inside one of these guarded steps,
// whose state lives in the object (not in locals changed after setjmp) and which own no C++
// objects that a jump could skip.
struct JpegDecoder {
    jpeg_decompress_struct cinfo;
    JpegError err;
    bool created = false;

    // Only the error handlers are set up here; the libjpeg object itself is created inside
    // start(), under its setjmp.
    JpegDecoder() {
        cinfo.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = jpegErrorExit;
        err.mgr.emit_message = jpegWarning;
    }
    // `created` guards the destroy call, since start() may jump out before creation finished or
    // never be called.
    ~JpegDecoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    // Reads the header and picks the output layout; any libjpeg error during creation, header
    // reading or decompression start answers false.
    bool start(const unsigned char* data, unsigned long size) {
        if (setjmp(err.jump)) return false;
        jpeg_create_decompress(&cinfo);
        created = true;
        jpeg_mem_src(&cinfo, data, size);
        jpeg_read_header(&cinfo, TRUE);
        // libjpeg-turbo writes the image's own pixel layout (an opaque native-endian 0xAARRGGBB
        // word is B, G, R, A in memory on a little-endian machine) straight into its rows.
        direct = kDirectBgra &&
                 (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB ||
                  cinfo.jpeg_color_space == JCS_GRAYSCALE);
#ifdef JCS_EXTENSIONS
        // With libjpeg-turbo's BGRA output the fourth byte of each pixel is filled with 0xFF, so
        // decoded rows are the image's opaque native words.
        if (direct) cinfo.out_color_space = JCS_EXT_BGRA;
#endif
        // Other colour spaces, or builds without the extension, decode to 3-byte RGB for readInto
        // to pack.
        if (!direct) cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        return true;
    }
    // decodeJPEG rejects a decoder whose output component count disagrees with this.
    int components() const {
        return direct ? 4 : 3;
    }
    // Direct decoding writes each scanline straight into the image row; otherwise it lands in
    // `row`, which must hold output_width × 3 bytes, and is packed as opaque words: R, G, B become
    // 0xFF << 24 | R << 16 | G << 8 | B.
    bool readInto(Image* out, std::uint8_t* row) {
        if (setjmp(err.jump)) return false;
        while (cinfo.output_scanline < cinfo.output_height) {
            std::uint8_t* dstRow = out->mutableData() + cinfo.output_scanline * out->stride();
            JSAMPROW rp = direct ? dstRow : row;
            jpeg_read_scanlines(&cinfo, &rp, 1);
            if (direct) continue;
            auto* dst = reinterpret_cast<std::uint32_t*>(dstRow);
            for (unsigned x = 0; x < cinfo.output_width; ++x)
                dst[x] = packPremultiplied(row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255);
        }
        // Reached only after every row was read, which jpeg_finish_decompress expects.
        jpeg_finish_decompress(&cinfo);
        return true;
    }
    // Rows y0..y1-1 and columns x0..x1-1 of the picture into the same pixels of `out` (an image
    // of the picture's size); only that part is decoded, with a margin around it that is decoded
    // and dropped: the rows after a skip and the columns at a crop's edges can come out
    // otherwise than in a whole decoding (their upsampling neighbours are missing). Direct
    // decoding only.
    bool readPartInto(Image* out, int x0, int y0, int x1, int y1) {
        // For a 1000 × 800 picture and the part x 100..149, y 200..219, the margin widens it to x
        // 68..181 and y 168..251. The crop may move xoff left to a block edge, say 64; rows
        // 168..199 are decoded and dropped, and rows 200..219 are copied from byte (100 − 64) × 4
        // of the row buffer.
        if (setjmp(err.jump)) return false;
        const int w = int(cinfo.output_width), h = int(cinfo.output_height);
        const int mx0 = std::max(0, x0 - kPartMargin), my0 = std::max(0, y0 - kPartMargin);
        const int mx1 = std::min(w, x1 + kPartMargin), my1 = std::min(h, y1 + kPartMargin);
        JDIMENSION xoff = JDIMENSION(mx0), width = JDIMENSION(mx1 - mx0);
        // Cropping is asked only when the margin leaves columns out; afterwards output_width is
        // the cropped width.
        if (mx0 > 0 || mx1 < w) jpeg_crop_scanline(&cinfo, &xoff, &width);
        // The row buffer holds the cropped columns (xoff may have moved left to a block's edge).
        part.resize(std::size_t(cinfo.output_width) * 4);
        // Rows above the margin are skipped without being written anywhere.
        if (my0 > 0) jpeg_skip_scanlines(&cinfo, JDIMENSION(my0));
        while (int(cinfo.output_scanline) < my1) {
            const int y = int(cinfo.output_scanline);
            JSAMPROW rp = part.data();
            jpeg_read_scanlines(&cinfo, &rp, 1);
            if (y < y0 || y >= y1) continue;
            // Only the asked columns are copied, so pixels outside the part keep what `out` held
            // before.
            std::memcpy(out->mutableData() + std::size_t(y) * out->stride() + std::size_t(x0) * 4,
                        part.data() + std::size_t(x0 - int(xoff)) * 4, std::size_t(x1 - x0) * 4);
        }
        // Abort rather than finish: rows after the margin are never read, and
        // jpeg_finish_decompress expects all of them.
        jpeg_abort_decompress(&cinfo);
        return true;
    }
    static constexpr int kPartMargin = 32;
    std::vector<std::uint8_t> part;
#if defined(JCS_EXTENSIONS) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Direct BGRA needs libjpeg-turbo's colour extensions and a little-endian machine, where the
    // native 0xAARRGGBB word lies in memory as B, G, R, A.
    static constexpr bool kDirectBgra = true;
#else
    static constexpr bool kDirectBgra = false;
#endif
    // Set by start(); readInto, readPartInto and decodeFileChanging depend on it.
    bool direct = false;
};

// Compresses an image to JPEG in memory under the same setjmp scheme as the decoder.
struct JpegEncoder {
    jpeg_compress_struct cinfo;
    JpegError err;
    bool created = false;
    // Buffer allocated by libjpeg's memory destination and freed here with std::free; memSize
    // holds its length once jpeg_finish_compress ran.
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;

    JpegEncoder() {
        cinfo.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = jpegErrorExit;
        err.mgr.emit_message = jpegSilence;
    }
    ~JpegEncoder() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(mem);
    }
    // `row` must hold pixelWidth × 3 bytes. Quality is libjpeg's 1..100 scale, with tables kept to
    // baseline values.
    bool encode(const Image& img, int quality, std::uint8_t* row) {
        if (setjmp(err.jump)) return false;
        jpeg_create_compress(&cinfo);
        created = true;
        jpeg_mem_dest(&cinfo, &mem, &memSize);
        cinfo.image_width = JDIMENSION(img.pixelWidth());
        cinfo.image_height = JDIMENSION(img.pixelHeight());
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            // Transparent areas come out as if drawn over black (premultiplied values).
            const auto* src = reinterpret_cast<const std::uint32_t*>(
                img.data() + std::size_t(cinfo.next_scanline) * img.stride());
            // Alpha is dropped and the premultiplied colours kept: half-transparent white,
            // 0x80808080, is written as grey 128, 128, 128.
            for (int x = 0; x < img.pixelWidth(); ++x) {
                row[x * 3] = std::uint8_t((src[x] >> 16) & 0xff);
                row[x * 3 + 1] = std::uint8_t((src[x] >> 8) & 0xff);
                row[x * 3 + 2] = std::uint8_t(src[x] & 0xff);
            }
            JSAMPROW rp = row;
            jpeg_write_scanlines(&cinfo, &rp, 1);
        }
        jpeg_finish_compress(&cinfo);
        return true;
    }
};

// The size and component checks come right after the header, so a huge or odd picture is refused
// before any pixel buffer is made.
std::shared_ptr<Image> decodeJPEG(const std::string& bytes, double scale) {
    JpegDecoder d;
    if (!d.start(reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size())))
        return nullptr;
    const auto& ci = d.cinfo;
    if (ci.output_width == 0 || ci.output_height == 0 || ci.output_width > 16384 ||
        ci.output_height > 16384 || ci.output_components != d.components())
        return nullptr;
    auto out = std::make_shared<Image>(int(ci.output_width), int(ci.output_height), scale);
    // Needed only by the 3-byte path; the direct path writes into the image itself.
    std::vector<std::uint8_t> row(std::size_t(ci.output_width) * 3);
    if (!d.readInto(out.get(), row.data())) return nullptr;
    // Marked opaque so surfaceFor hands it to cairo as RGB24.
    out->setOpaque(true);
    return out;
}

// Empty data counts as failure and leaves any existing file untouched, so a failed JPEG encoding
// does not truncate the target.
bool writeFile(const std::string& path, const std::string& data) {
    if (data.empty()) return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(data.data(), std::streamsize(data.size()));
    return bool(f);
}

cairo_filter_t filterFor(Interpolation q) {
    switch (q) {
        case Interpolation::Fast:
            return CAIRO_FILTER_FAST;
        case Interpolation::Good:
            return CAIRO_FILTER_GOOD;
        case Interpolation::Best:
            return CAIRO_FILTER_BEST;
    }
    return CAIRO_FILTER_GOOD;
}

// A cairo surface over an image's pixels (read-only use when drawing from it). An opaque
// image is the same words with the alpha byte ignored, which cairo copies instead of blending.
cairo_surface_t* surfaceFor(const Image& img) {
    return cairo_image_surface_create_for_data(
        const_cast<std::uint8_t*>(img.data()),
        img.isOpaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, img.pixelWidth(),
        img.pixelHeight(), img.stride());
}

// Counts layouts made or laid out again, on every thread; relaxed order is enough for a plain
// counter read by textLayoutsMade().
std::atomic<std::uint64_t> g_layoutsMade{0};

// Builds a new layout whose reference the caller owns. Alignment 1 is centre, 2 right, anything
// else left; a positive width wraps at words, or inside words that do not fit.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const std::string& font, double width,
                        int alignment) {
    g_layoutsMade.fetch_add(1, std::memory_order_relaxed);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Font sizes are in canvas points, not typographic points at 96 dpi.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72.0);
    // Tells the layout its context changed so the new resolution takes effect; at 72 dpi a
    // 12-point font is 12 canvas units rather than 16.
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // Pango widths are in units of 1/PANGO_SCALE: 120.5 points becomes 123392.
    if (width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout, alignment == 1   ? PANGO_ALIGN_CENTER
                                       : alignment == 2 ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    return layout;
}

PangoLayout* makeStyledLayout(cairo_t* cr, const std::string& text, const TextStyle& st,
                              double width) {
    PangoLayout* layout = makeLayout(cr, text, st.font, width, st.alignment);
    // Without wrapping, each paragraph is cut to one line ending in an ellipsis (height -1);
    // numberOfLines 1 also makes line breaks ordinary characters, so the whole text is one line.
    if (width > 0 && !st.wrap) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout, -1);
        pango_layout_set_single_paragraph_mode(layout, st.numberOfLines == 1);
    } else if (width > 0 && st.numberOfLines > 0) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout, -st.numberOfLines);
    }
    return layout;
}

// Texts laid out once and kept: laying a text out (shaping it) costs far more than drawing its
// glyphs, and the screens draw the same texts again on every composition. A text is looked up by
// everything its layout depends on (the text, font, width, alignment and line rules, and the
// drawing's scale, rotation and font options; a move does not change a layout). One cache per
// thread, since a Pango layout belongs to one; the least recently used goes first.
template <class V>
class LruCache {
  public:
    // `drop` runs on each evicted value and on every value still held when the cache is destroyed.
    explicit LruCache(std::size_t capacity, void (*drop)(V&) = nullptr)
        : capacity_(capacity), drop_(drop) {}
    ~LruCache() {
        if (drop_)
            for (auto& e : order_) drop_(e.second);
    }
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    // A hit moves to the front; splice keeps list iterators valid, so the index needs no update.
    V* find(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }
    // Callers add a key only after find() missed it. When full, the least recently used entry at
    // the back is dropped before the new one goes to the front.
    V& add(const std::string& key, V value) {
        if (order_.size() >= capacity_) {
            auto& last = order_.back();
            if (drop_) drop_(last.second);
            index_.erase(last.first);
            order_.pop_back();
        }
        order_.emplace_front(key, std::move(value));
        index_[key] = order_.begin();
        return order_.front().second;
    }

  private:
    std::size_t capacity_;
    void (*drop_)(V&);
    std::list<std::pair<std::string, V>> order_;  // most recently used first
    std::unordered_map<std::string, typename std::list<std::pair<std::string, V>>::iterator> index_;
};

// Length-prefixed so part boundaries cannot blur: "ab" then "c" gives "2:ab1:c", while "a" then
// "bc" gives "1:a2:bc".
void appendKey(std::string& key, const std::string& part) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

// Hexadecimal float text is exact, so distinct doubles never share a key: 1.0 appends "0x1p+0;".
void appendKey(std::string& key, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%a;", v);
    key += buf;
}

// What a layout made by makeStyledLayout depends on, apart from the drawing context.
std::string styledLayoutKey(const std::string& text, const TextStyle* st, const std::string& font,
                            double width, int alignment) {
    std::string key;
    appendKey(key, text);
    appendKey(key, font);
    appendKey(key, width);
    appendKey(key, double(alignment));
    // Styled keys carry a marker, the line limit and the wrap flag, so a plain and a styled layout
    // of the same text never share an entry.
    if (st) {
        key += 's';
        appendKey(key, double(st->numberOfLines));
        key += st->wrap ? 'w' : 'n';
    }
    return key;
}

struct KeptLayout {
    PangoLayout* layout = nullptr;
    guint serial = 0;  // the layout's serial when its lines were made
};

// Drop function of the layout cache: releases the cache's reference.
void unrefLayout(KeptLayout& l) {
    g_object_unref(l.layout);
}

// A layout of the text, up to date for drawing on cr; owned by the cache (the thread's).
PangoLayout* cachedLayout(cairo_t* cr, const std::string& text, const TextStyle* st,
                          const std::string& font, double width, int alignment) {
    // At most 64 layouts per thread. A returned layout stays valid only until a later call on the
    // same thread evicts it.
    thread_local LruCache<KeptLayout> layouts(64, unrefLayout);
    std::string key = styledLayoutKey(text, st, font, width, alignment);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Only the linear part of the matrix enters the key; the translation is left out.
    for (double v : {m.xx, m.yx, m.xy, m.yy}) appendKey(key, v);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), options);
    // Both the target surface's and the context's font options are hashed in, since either can
    // change how text is laid out.
    appendKey(key, double(cairo_font_options_hash(options)));
    cairo_get_font_options(cr, options);
    appendKey(key, double(cairo_font_options_hash(options)));
    cairo_font_options_destroy(options);
    // Not brought up to date with pango_cairo_update_layout: that sets the context's matrix
    // again, which lays the text out anew even when nothing changed. The key holds all that the
    // update would take from the drawing (the scale and rotation, the font options).
    if (KeptLayout* hit = layouts.find(key)) {
        // Something changed the layout after all: it is laid out again, which counts.
        if (pango_layout_get_serial(hit->layout) != hit->serial) {
            g_layoutsMade.fetch_add(1, std::memory_order_relaxed);
            pango_layout_get_size(hit->layout, nullptr, nullptr);
            hit->serial = pango_layout_get_serial(hit->layout);
        }
        return hit->layout;
    }
    KeptLayout made;
    made.layout =
        st ? makeStyledLayout(cr, text, *st, width) : makeLayout(cr, text, font, width, alignment);
    // Asking for the size makes Pango lay the lines out now, so the stored serial belongs to a
    // laid-out layout.
    pango_layout_get_size(made.layout, nullptr, nullptr);  // its lines, made now
    made.serial = pango_layout_get_serial(made.layout);
    return layouts.add(key, made).layout;
}

// The logical size of a text laid out on a plain context, kept per thread.
template <class Measure>
Size cachedMeasure(const std::string& key, Measure measure) {
    // At most 512 sizes per thread; measure() runs only on a miss. Keys hold no drawing matrix
    // because measuring uses a fresh unscaled context.
    thread_local LruCache<Size> sizes(512);
    if (Size* hit = sizes.find(key)) return *hit;
    return sizes.add(key, measure());
}

// Three box blurs of radius r approximate a Gaussian (A8 pixels, in place).
void boxBlurA8(std::uint8_t* px, int w, int h, int stride, int r) {
    // Each pass slides a window of 2r + 1 samples along a line, edges repeating the end pixel, and
    // divides with truncation: with r 1, the middle of 0, 0, 255 becomes 85.
    if (r <= 0 || w <= 0 || h <= 0) return;
    // One scratch line long enough for either direction; results go back only after the whole line
    // is summed, so the sums read unblurred input.
    std::vector<std::uint8_t> tmp(std::size_t(std::max(w, h)));
    auto pass = [&](std::uint8_t* line, int n, int step) {
        int sum = 0, win = 2 * r + 1;
        auto at = [&](int i) { return int(line[std::size_t(std::clamp(i, 0, n - 1) * step)]); };
        for (int i = -r; i <= r; ++i) sum += at(i);
        for (int i = 0; i < n; ++i) {
            tmp[std::size_t(i)] = std::uint8_t(sum / win);
            sum += at(i + r + 1) - at(i - r);
        }
        for (int i = 0; i < n; ++i) line[std::size_t(i * step)] = tmp[std::size_t(i)];
    };
    // Horizontal then vertical, three times over.
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y) pass(px + std::size_t(y) * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(px + x, h, stride);
    }
}

}  // namespace

std::string systemFont(double size) {
    return fontWithSize("Sans", size);
}

std::string boldSystemFont(double size) {
    return fontWithSize("Sans Bold", size);
}

// A description without a size gives 0.
double fontSize(const std::string& font) {
    PangoFontDescription* d = pango_font_description_from_string(font.c_str());
    double s = double(pango_font_description_get_size(d)) / PANGO_SCALE;
    pango_font_description_free(d);
    return s;
}

// The size is at least 0.5 and rounded to Pango units: 12.3 becomes lround(12.3 × 1024) = 12595.
std::string fontWithSize(const std::string& font, double size) {
    PangoFontDescription* d = pango_font_description_from_string(font.c_str());
    pango_font_description_set_size(d, int(std::lround(std::max(0.5, size) * PANGO_SCALE)));
    char* str = pango_font_description_to_string(d);
    std::string out = str;
    g_free(str);
    pango_font_description_free(d);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Image

Image::Image(int pixelWidth, int pixelHeight, double scale)
    : w_(std::max(0, pixelWidth)),
      h_(std::max(0, pixelHeight)),
      stride_(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, std::max(1, w_))),
      scale_(scale > 0 ? scale : 1.0),
      px_(std::size_t(stride_) * std::size_t(h_), 0) {}

Image::~Image() = default;
Image::Image(const Image&) = default;

ImagePtr Image::decodeFile(const std::string& path, double scale) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return decodeData(bytes, scale);
}

// Picks the decoder from the leading signature bytes, PNG's eight-byte signature or JPEG's start
// marker; anything else gives null.
ImagePtr Image::decodeData(const std::string& bytes, double scale) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        return decodePNG(bytes, scale);
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xff\xd8\xff", 3) == 0)
        return decodeJPEG(bytes, scale);
    return nullptr;
}

// Builds the next picture from `previous`, decoding only the changed rectangle of a JPEG of the
// same pixel size. Null when the file is unreadable, not a JPEG, not decodable directly as BGRA,
// of another size, or damaged.
ImagePtr Image::decodeFileChanging(const Image& previous, const std::string& path,
                                   const PixelRect& changed, double scale) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return nullptr;
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 3 || std::memcmp(bytes.data(), "\xff\xd8\xff", 3) != 0) return nullptr;
    JpegDecoder d;
    if (!d.start(reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size())))
        return nullptr;
    const int w = previous.pixelWidth(), h = previous.pixelHeight();
    if (!d.direct || int(d.cinfo.output_width) != w || int(d.cinfo.output_height) != h ||
        d.cinfo.output_components != 4)
        return nullptr;
    // A full copy of the previous pixels; only the changed part is overwritten.
    auto out = std::make_shared<Image>(previous);
    out->scale_ = scale > 0 ? scale : 1.0;
    // The rectangle is clipped to the picture: {-10, 5, 30, 1000} on 100 × 80 becomes x 0..19, y
    // 5..79. An empty result decodes nothing and returns the copy with the new scale.
    const int x0 = std::clamp(changed.x, 0, w), y0 = std::clamp(changed.y, 0, h);
    const int x1 = std::clamp(changed.x + std::max(0, changed.width), x0, w);
    const int y1 = std::clamp(changed.y + std::max(0, changed.height), y0, h);
    if (x1 > x0 && y1 > y0 && !d.readPartInto(out.get(), x0, y0, x1, y1)) return nullptr;
    out->setOpaque(true);
    return out;
}

// Answers the smallest rectangle holding every differing pixel, an empty PixelRect when none
// differ, and null when size or scale differ. Only width × 4 bytes of each row are compared, so
// stride padding is ignored.
std::optional<PixelRect> Image::differingPixels(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight() ||
        a.scale() != b.scale())
        return std::nullopt;
    const int w = a.pixelWidth(), h = a.pixelHeight();
    const std::size_t row = std::size_t(w) * 4;
    // left starts at w and right at 0 so the first differing row sets both.
    int top = 0, bottom = h, left = w, right = 0;
    auto rowOf = [](const Image& i, int y) { return i.data() + std::size_t(y) * i.stride(); };
    while (top < h && std::memcmp(rowOf(a, top), rowOf(b, top), row) == 0) ++top;
    if (top == h) return PixelRect{};
    while (bottom > top && std::memcmp(rowOf(a, bottom - 1), rowOf(b, bottom - 1), row) == 0)
        --bottom;
    for (int y = top; y < bottom; ++y) {
        const auto* pa = reinterpret_cast<const std::uint32_t*>(rowOf(a, y));
        const auto* pb = reinterpret_cast<const std::uint32_t*>(rowOf(b, y));
        // Each row is scanned only up to the current left and right: pixels already inside the box
        // cannot widen it.
        int x = 0;
        while (x < left && pa[x] == pb[x]) ++x;
        left = std::min(left, x);
        int r = w;
        while (r > right && pa[r - 1] == pb[r - 1]) --r;
        right = std::max(right, r);
    }
    // With differences only at x 3 and x 7 of row 2, the result is {3, 2, 5, 1}.
    return PixelRect{left, top, std::max(0, right - left), bottom - top};
}

// Out-of-range coordinates give a clear colour; memcpy reads the word without assuming alignment.
Color Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return Color::clear();
    std::uint32_t v;
    std::memcpy(&v, px_.data() + std::size_t(y) * stride_ + std::size_t(x) * 4, 4);
    std::uint8_t c[4];
    unpackStraight(v, c);
    return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
}

// The copy holds its own pixels under the new scale, 1 when the scale is not positive.
std::shared_ptr<Image> Image::withScale(double scale) const {
    auto out = std::make_shared<Image>(*this);
    out->scale_ = scale > 0 ? scale : 1.0;
    return out;
}

// Output size is points × scale, rounded and at least one pixel: 10.3 points at scale 2 is 21
// pixels.
std::shared_ptr<Image> Image::resized(Size points, Interpolation q) const {
    int pw = std::max(1, int(std::lround(points.width * scale_)));
    int ph = std::max(1, int(std::lround(points.height * scale_)));
    auto out = std::make_shared<Image>(pw, ph, scale_);
    // An empty source leaves the new image fully transparent.
    if (w_ == 0 || h_ == 0) return out;
    // The canvas is scaled by the image's scale, so the destination rectangle is given in points.
    Canvas c(*out);
    c.drawImage(*this, Rect(0, 0, points.width, points.height), 1.0, q);
    return out;
}

// Clamped to the image: x -5, width 20 on a 10-pixel-wide image copies columns 0..9; a rectangle
// wholly outside gives an empty image.
std::shared_ptr<Image> Image::cropped(int x, int y, int width, int height) const {
    int x0 = std::clamp(x, 0, w_), y0 = std::clamp(y, 0, h_);
    int x1 = std::clamp(x + std::max(0, width), 0, w_),
        y1 = std::clamp(y + std::max(0, height), 0, h_);
    auto out = std::make_shared<Image>(x1 - x0, y1 - y0, scale_);
    for (int row = y0; row < y1; ++row)
        std::memcpy(out->px_.data() + std::size_t(row - y0) * std::size_t(out->stride_),
                    px_.data() + std::size_t(row) * std::size_t(stride_) + std::size_t(x0) * 4,
                    std::size_t(x1 - x0) * 4);
    return out;
}

// The mask is stretched over this image by nearest sampling at pixel centres: with 100 rows here
// and 50 in the mask, row 3 reads mask row floor(3.5 × 50 / 100) = 1.
std::shared_ptr<Image> Image::masked(const Image& mask) const {
    auto out = std::make_shared<Image>(*this);
    if (w_ == 0 || h_ == 0 || mask.w_ == 0 || mask.h_ == 0) return out;
    for (int y = 0; y < h_; ++y) {
        int my = std::min(mask.h_ - 1, int(std::floor((y + 0.5) * mask.h_ / h_)));
        auto* row = reinterpret_cast<std::uint32_t*>(out->px_.data() + std::size_t(y) * stride_);
        for (int x = 0; x < w_; ++x) {
            int mx = std::min(mask.w_ - 1, int(std::floor((x + 0.5) * mask.w_ / w_)));
            std::uint32_t mv;
            std::memcpy(&mv, mask.px_.data() + std::size_t(my) * mask.stride_ + std::size_t(mx) * 4,
                        4);
            std::uint8_t m[4];
            unpackStraight(mv, m);
            // A transparent mask pixel counts as white (cut away).
            double lum = (0.299 * m[0] + 0.587 * m[1] + 0.114 * m[2]) / 255.0;
            // Luma-weighted: opaque black keeps the pixel whole, opaque white removes it, and an
            // opaque mid-grey keeps about half.
            double keep = (1.0 - lum) * (m[3] / 255.0);
            std::uint32_t v = row[x];
            // Premultiplied: every channel scales with the kept coverage.
            std::uint32_t outv = 0;
            // All four bytes, alpha included, scale by the same fraction, which keeps the pixel
            // premultiplied.
            for (int shift = 0; shift < 32; shift += 8) {
                auto ch = double((v >> shift) & 0xff);
                outv |= std::uint32_t(std::lround(ch * keep)) << shift;
            }
            row[x] = outv;
        }
    }
    return out;
}

// Empty images and encoding errors give an empty string.
std::string Image::jpegData(double quality) const {
    if (w_ == 0 || h_ == 0) return {};
    // Quality 0..1 maps to libjpeg's 1..100: 0.85 gives 85, and 0 still gives 1.
    int q = std::clamp(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), 1, 100);
    std::vector<std::uint8_t> row(std::size_t(w_) * 3);
    JpegEncoder e;
    if (!e.encode(*this, q, row.data())) return {};
    // The bytes are copied out before the encoder's destructor frees its buffer.
    return std::string(reinterpret_cast<const char*>(e.mem), e.memSize);
}

std::string Image::pngData() const {
    if (w_ == 0 || h_ == 0) return {};
    // libpng wants straight alpha, so each row is unpacked into a tightly packed RGBA buffer.
    std::vector<std::uint8_t> rgba(std::size_t(w_) * h_ * 4);
    for (int y = 0; y < h_; ++y) {
        const auto* src =
            reinterpret_cast<const std::uint32_t*>(px_.data() + std::size_t(y) * stride_);
        std::uint8_t* dst = rgba.data() + std::size_t(y) * w_ * 4;
        for (int x = 0; x < w_; ++x) unpackStraight(src[x], dst + x * 4);
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(w_);
    img.height = png_uint_32(h_);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the needed size; the second writes into a
    // buffer of that size and sets `size` to the bytes used.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

bool Image::writePNG(const std::string& path, std::string* why) const {
    const std::string data = pngData();
    if (data.empty()) {
        if (why) *why = "the picture could not be encoded";
        return false;
    }
    return writeFileAtomically(path, data, why, false);
}

// An encoding failure and a write failure both answer false.
bool Image::writeJPEG(const std::string& path, double quality) const {
    return writeFile(path, jpegData(quality));
}

// ---------------------------------------------------------------------------------------------
// Canvas

struct Canvas::Impl {
    // Must outlive the Canvas, whose cairo surface points at its pixel memory.
    Image* target = nullptr;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
};

// The surface wraps the target's own pixels, and the context is scaled by the target's scale so
// drawing calls take points.
Canvas::Canvas(Image& target) : impl_(std::make_unique<Impl>()) {
    impl_->target = &target;
    impl_->surface = cairo_image_surface_create_for_data(target.mutableData(), CAIRO_FORMAT_ARGB32,
                                                         target.pixelWidth(), target.pixelHeight(),
                                                         target.stride());
    impl_->cr = cairo_create(impl_->surface);
    cairo_scale(impl_->cr, target.scale(), target.scale());
}

Canvas::~Canvas() {
    cairo_destroy(impl_->cr);
    // Flushed after the context goes so every pending cairo write has reached the image's memory
    // before the surface is released.
    cairo_surface_flush(impl_->surface);
    cairo_surface_destroy(impl_->surface);
}

static void setColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void Canvas::clear(Color c) {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    // SOURCE replaces pixels, alpha included, so a transparent colour empties the image instead of
    // blending nothing over it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setColor(cr, c);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Canvas::fillRect(const Rect& r, Color c) {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    setColor(cr, c);
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// A rectangle with quarter-circle corners, the radius kept within half the shorter side.
static void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
    // 20 on a 30 × 10 rectangle becomes 5, so the short sides turn into half-circles. The arcs
    // start at the top-right corner and go round clockwise on screen.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void Canvas::fillRoundedRect(const Rect& r, double radius, Color c) {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    setColor(cr, c);
    roundedRectPath(cr, r, radius);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Canvas::strokeRect(const Rect& r, Color c, double lineWidth) {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    setColor(cr, c);
    cairo_set_line_width(cr, lineWidth);
    // Inset by half the line width so the stroke stays inside r: width 2 on 0,0,10,10 strokes
    // around 1,1,8,8 and covers 0..10.
    cairo_rectangle(cr, r.minX() + lineWidth / 2, r.minY() + lineWidth / 2, r.width() - lineWidth,
                    r.height() - lineWidth);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void Canvas::drawImage(const Image& img, const Rect& dest, double alpha, Interpolation q) {
    if (img.pixelWidth() == 0 || img.pixelHeight() == 0 || dest.width() <= 0 ||
        dest.height() <= 0 || alpha <= 0)
        return;
    cairo_t* cr = impl_->cr;
    // A temporary surface over the image's pixels, destroyed at the end of the call.
    cairo_surface_t* src = surfaceFor(img);
    cairo_save(cr);
    cairo_rectangle(cr, dest.minX(), dest.minY(), dest.width(), dest.height());
    cairo_clip(cr);
    cairo_translate(cr, dest.minX(), dest.minY());
    // Maps image pixels onto the destination: a 200-pixel-wide image into a 100-point rectangle
    // scales by 0.5.
    cairo_scale(cr, dest.width() / img.pixelWidth(), dest.height() / img.pixelHeight());
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_t* pat = cairo_get_source(cr);
    cairo_pattern_set_filter(pat, filterFor(q));
    // Pad so that scaled edges do not fade into transparency.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(src);
}

// Centred vertically in r; horizontal placement follows `alignment` within r's width.
void Canvas::drawText(const std::string& text, const Rect& r, const std::string& font, Color c,
                      int alignment) {
    if (text.empty()) return;
    cairo_t* cr = impl_->cr;
    PangoLayout* layout = cachedLayout(cr, text, nullptr, font, r.width(), alignment);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    double th = double(h) / PANGO_SCALE;
    cairo_save(cr);
    setColor(cr, c);
    // Laid-out height 16 in a rectangle 40 high starts the text 12 below its top.
    cairo_move_to(cr, r.minX(), r.minY() + (r.height() - th) / 2);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

Size Canvas::measureText(const std::string& text, const std::string& font, double maxWidth) {
    // The key uses alignment 0, matching the layout measured below; the fresh 1 × 1 context has no
    // scale, so sizes are in canvas units.
    return cachedMeasure(styledLayoutKey(text, nullptr, font, maxWidth, 0), [&] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(s);
        PangoLayout* layout = makeLayout(cr, text, font, maxWidth, 0);
        int w = 0, h = 0;
        pango_layout_get_size(layout, &w, &h);
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        return Size{double(w) / PANGO_SCALE, double(h) / PANGO_SCALE};
    });
}

std::uint64_t Canvas::textLayoutsMade() {
    return g_layoutsMade.load(std::memory_order_relaxed);
}

void Canvas::drawText(const std::string& text, const Rect& r, const TextStyle& st) {
    if (text.empty()) return;
    cairo_t* cr = impl_->cr;
    // Held while drawing: the blurred shadow's own layout must not take it from the cache.
    PangoLayout* layout = cachedLayout(cr, text, &st, st.font, r.width(), st.alignment);
    g_object_ref(layout);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    double th = double(h) / PANGO_SCALE;
    Point at{r.minX(), st.verticallyCentred ? r.minY() + (r.height() - th) / 2 : r.minY()};
    cairo_save(cr);
    // Drawing order is shadow, outline, then fill, so the fill covers the inner half of the
    // outline.
    if (st.shadowColor.a > 0) {
        Point s{at.x + st.shadowOffset.width, at.y + st.shadowOffset.height};
        if (st.shadowBlur <= 0) {
            setColor(cr, st.shadowColor);
            cairo_move_to(cr, s.x, s.y);
            pango_cairo_show_layout(cr, layout);
        } else {
            // The text's coverage, blurred at the device's pixel density, used as a mask.
            double kx = 1, ky = 1;
            // k is the larger of the device distances that the vector (1, 1) maps to, at least
            // 0.25.
            cairo_user_to_device_distance(cr, &kx, &ky);
            double k = std::max(0.25, std::max(std::abs(kx), std::abs(ky)));
            PangoRectangle ink, logical;
            pango_layout_get_extents(layout, &ink, &logical);
            double ix = double(ink.x) / PANGO_SCALE, iy = double(ink.y) / PANGO_SCALE;
            double iw = double(ink.width) / PANGO_SCALE, ih = double(ink.height) / PANGO_SCALE;
            // Blur 4 at k 2 on ink 50 × 20 gives margin m 7, a mask of ceil(64 × 2) = 128 by
            // ceil(34 × 2) = 68 pixels, and a box radius of lround(4 × 2 / 2) = 4.
            double m = st.shadowBlur * 1.5 + 1;
            int pw = int(std::ceil((iw + 2 * m) * k)), ph = int(std::ceil((ih + 2 * m) * k));
            // A mask of 8192 pixels or more on a side is not made, and the shadow is left out.
            if (pw > 0 && ph > 0 && pw < 8192 && ph < 8192) {
                cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, pw, ph);
                cairo_t* mc = cairo_create(a8);
                cairo_scale(mc, k, k);
                cairo_translate(mc, m - ix, m - iy);
                // The mask context's scale k gives this layout its own cache key, separate from
                // the one being drawn.
                pango_cairo_show_layout(
                    mc, cachedLayout(mc, text, &st, st.font, r.width(), st.alignment));
                cairo_destroy(mc);
                cairo_surface_flush(a8);
                // Blurs the A8 pixels directly, so the surface is flushed before and marked dirty
                // after.
                boxBlurA8(cairo_image_surface_get_data(a8), pw, ph,
                          cairo_image_surface_get_stride(a8),
                          std::max(1, int(std::lround(st.shadowBlur * k / 2))));
                cairo_surface_mark_dirty(a8);
                // With device scale k the mask's pixels map back to canvas units; its origin sits
                // m before the ink's top-left corner, moved by the shadow offset.
                cairo_surface_set_device_scale(a8, k, k);
                setColor(cr, st.shadowColor);
                cairo_mask_surface(cr, a8, s.x + ix - m, s.y + iy - m);
                cairo_surface_destroy(a8);
            }
        }
    }
    if (st.strokeColor.a > 0 && st.strokeWidth > 0) {
        cairo_new_path(cr);
        cairo_move_to(cr, at.x, at.y);
        // The glyph outlines become a path, stroked at strokeWidth with round joins, centred on
        // the outline.
        pango_cairo_layout_path(cr, layout);
        cairo_set_line_width(cr, st.strokeWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        setColor(cr, st.strokeColor);
        cairo_stroke(cr);
    }
    setColor(cr, st.color);
    cairo_move_to(cr, at.x, at.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    // Releases the reference taken above.
    g_object_unref(layout);
}

// The logical extent of a styled layout built on an unscaled 1 × 1 context, cached per thread
// under the style's key.
Size Canvas::measureText(const std::string& text, const TextStyle& st, double maxWidth) {
    return cachedMeasure(styledLayoutKey(text, &st, st.font, maxWidth, st.alignment), [&] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(s);
        PangoLayout* layout = makeStyledLayout(cr, text, st, maxWidth);
        PangoRectangle ink, logical;
        pango_layout_get_extents(layout, &ink, &logical);
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        return Size{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
    });
}

// The clip stays in force until a later restore().
void Canvas::clipRoundedRect(const Rect& r, double radius) {
    cairo_t* cr = impl_->cr;
    roundedRectPath(cr, r, radius);
    cairo_clip(cr);
}

// a, b, c, d, tx, ty fill cairo's xx, yx, xy, yy, x0, y0; user coordinates pass through t before
// the current matrix.
void Canvas::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(impl_->cr, &m);
}

void* Canvas::nativeContext() {
    return impl_->cr;
}

void Canvas::save() {
    cairo_save(impl_->cr);
}
void Canvas::restore() {
    cairo_restore(impl_->cr);
}
void Canvas::translate(double dx, double dy) {
    cairo_translate(impl_->cr, dx, dy);
}

// A zero factor is ignored: it would make the matrix non-invertible and put the cairo context into
// an error state.
void Canvas::scale(double sx, double sy) {
    if (sx != 0 && sy != 0) cairo_scale(impl_->cr, sx, sy);
}

// Intersects the current clip, until a restore().
void Canvas::clipRect(const Rect& r) {
    cairo_rectangle(impl_->cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_clip(impl_->cr);
}

// Later drawing goes into an intermediate group until the matching popOpacityGroup.
void Canvas::pushOpacityGroup() {
    cairo_push_group(impl_->cr);
}

// Add maps to cairo's ADD; every other mode draws with OVER.
static cairo_operator_t operatorFor(BlendMode m) {
    return m == BlendMode::Add ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER;
}

// The group becomes the source and is painted once with the clamped alpha and chosen operator;
// save and restore keep that operator from reaching later drawing.
void Canvas::popOpacityGroup(double alpha, BlendMode mode) {
    cairo_t* cr = impl_->cr;
    cairo_pop_group_to_source(cr);
    cairo_save(cr);
    cairo_set_operator(cr, operatorFor(mode));
    cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0, 1.0));
    cairo_restore(cr);
}

// Stays in force for later drawing until the enclosing restore().
void Canvas::setBlendMode(BlendMode mode) {
    cairo_set_operator(impl_->cr, operatorFor(mode));
}

}  // namespace plat
