#pragma once
// Decoded pictures. Pixels are 32-bit premultiplied ARGB in native byte order (cairo's ARGB32).
// An image has a scale: a scale-2 image of 640x960 pixels is 320x480 points.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace plat {

class Image;
using ImagePtr = std::shared_ptr<const Image>;  // decoded frames are shared by caches and views

// A rectangle of whole pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

enum class Interpolation { Fast, Good, Best };
// Normal: source over destination. Add: premultiplied values added (a cross-fade of two layers
// drawn with alphas 1-p and p into a clear group adds up to their mix).
enum class BlendMode { Normal, Add };

class Image {
  public:
    Image(int pixelWidth, int pixelHeight, double scale = 1.0);  // fully transparent
    ~Image();
    Image(const Image&);
    Image& operator=(const Image&) = delete;

    // PNG or JPEG, recognised by content. nullptr when the file is missing or cannot be decoded.
    static ImagePtr decodeFile(const std::string& path, double scale = 1.0);
    static ImagePtr decodeData(const std::string& bytes, double scale = 1.0);
    // The picture of a JPEG file known to differ from `previous` (a picture of the same size)
    // only within `changed`: a copy of `previous` with that part decoded from the file (only
    // the rows and columns around it are decoded). The same pixels as decodeFile gives, when
    // the two differ only there. nullptr when the file is not a JPEG of that size.
    static ImagePtr decodeFileChanging(const Image& previous, const std::string& path,
                                       const PixelRect& changed, double scale = 1.0);
    // The smallest rectangle holding every pixel where two pictures of one size differ (empty
    // when they are equal), or nullopt when their sizes or scales differ.
    static std::optional<PixelRect> differingPixels(const Image& a, const Image& b);
    // A picture of the bundle by file name ("RecButton1.png"): on a screen of scale 2 the
    // "<name>@2x.<ext>" variant is taken at scale 2 when it exists. nullptr when neither exists.
    static ImagePtr named(const std::string& fileName);

    int pixelWidth() const { return w_; }
    int pixelHeight() const { return h_; }
    double scale() const { return scale_; }
    Size size() const { return {w_ / scale_, h_ / scale_}; }  // points
    int stride() const { return stride_; }
    const std::uint8_t* data() const { return px_.data(); }
    // Writing through it may change any pixel, transparency included.
    std::uint8_t* mutableData() {
        opaque_ = false;
        return px_.data();
    }
    // Every pixel is known to be opaque (a decoded JPEG): drawn as a plain copy.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // Straight-alpha colour of one pixel (for tests and tools).
    Color pixel(int x, int y) const;

    std::shared_ptr<Image> withScale(double scale) const;
    // Resized to the given size in points (pixels = points x scale).
    std::shared_ptr<Image> resized(Size points, Interpolation q = Interpolation::Good) const;

    // The pixels of a rectangle (in pixels, clipped to the image), at the same scale.
    std::shared_ptr<Image> cropped(int x, int y, int width, int height) const;
    // This image seen through an image mask stretched over it: where the mask is black the
    // image shows, where it is white it is cut away, greys in between (by luminance).
    std::shared_ptr<Image> masked(const Image& mask) const;

    std::string jpegData(double quality) const;  // quality 0..1
    std::string pngData() const;
    // Written whole or not at all (a temporary file renamed into place); *why says why not.
    bool writePNG(const std::string& path, std::string* why = nullptr) const;
    bool writeJPEG(const std::string& path, double quality) const;

  private:
    int w_, h_, stride_;
    double scale_;
    bool opaque_ = false;
    std::vector<std::uint8_t> px_;
};

// How a text is laid out and drawn. Fonts are Pango font descriptions such as "Sans Bold 24",
// their size in canvas points.
struct TextStyle {
    std::string font = "Sans 17";
    Color color = Color::black();
    int alignment = 0;      // 0 left, 1 centre, 2 right
    int numberOfLines = 0;  // 0: no limit; otherwise at most this many, the last cut with "…"
    bool wrap = true;       // false: every paragraph on one line, cut at the width with "…"
    bool verticallyCentred = true;  // false: from the top of the rectangle
    Color shadowColor = Color::clear();
    Size shadowOffset{0, 0};
    double shadowBlur = 0;  // points; 0 draws a sharp shadow
    // Outline stroked under the fill (round joins); a clear colour or zero width draws none.
    Color strokeColor = Color::clear();
    double strokeWidth = 0;
};

// Font descriptions: "Sans 16", "Sans Bold 18" (the system font and its bold form).
std::string systemFont(double size);
std::string boldSystemFont(double size);
double fontSize(const std::string& font);
std::string fontWithSize(const std::string& font, double size);

// Drawing into an image, in its point coordinates (the image's scale is applied).
class Canvas {
  public:
    explicit Canvas(Image& target);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void clear(Color c = Color::clear());
    void fillRect(const Rect& r, Color c);
    void fillRoundedRect(const Rect& r, double radius, Color c);
    void strokeRect(const Rect& r, Color c, double lineWidth);
    // The image scaled to fill dest, with the given opacity (normal blending).
    void drawImage(const Image& img, const Rect& dest, double alpha = 1.0,
                   Interpolation q = Interpolation::Good);
    // Text laid out in the rectangle (wrapped at its width, centred vertically); alignment 0 left,
    // 1 centre, 2 right. Font is a Pango font description such as "Sans Bold 24", its size in
    // canvas points.
    void drawText(const std::string& text, const Rect& r, const std::string& font, Color c,
                  int alignment = 0);
    // Size of the laid-out text; maxWidth 0 lays it out on one line per paragraph.
    static Size measureText(const std::string& text, const std::string& font, double maxWidth);
    // Styled text (line limit, shadow, outline) in the rectangle.
    void drawText(const std::string& text, const Rect& r, const TextStyle& style);
    // Size of the text laid out as drawText would lay it out in a rectangle `maxWidth` wide
    // (0: no width limit), honouring the line limit.
    static Size measureText(const std::string& text, const TextStyle& style, double maxWidth);
    // Texts are laid out once and kept (per thread, the least recently used dropped first) for
    // drawing and measuring again; how many were laid out (or laid out again) so far, in
    // every thread.
    static std::uint64_t textLayoutsMade();

    // Clipping and translation for nested drawing (view composition).
    void save();
    void restore();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void clipRect(const Rect& r);
    void clipRoundedRect(const Rect& r, double radius);
    // Applies an affine map to what is drawn next.
    void concat(const AffineTransform& t);
    // The drawing context of the back end (cairo_t*), for the platform's own widgets.
    void* nativeContext();
    void pushOpacityGroup();
    void popOpacityGroup(double alpha, BlendMode mode = BlendMode::Normal);
    // For the drawing calls that follow (kept by save()/restore()).
    void setBlendMode(BlendMode mode);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
