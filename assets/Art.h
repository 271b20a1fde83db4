#pragma once
// Shared pieces of the resource generator: colours, a deterministic random source, the scene
// description every animation frame is made of, and the drawing entry points.
#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

constexpr double kPi = 3.14159265358979323846;

// Deterministic pseudo-random numbers (splitmix64): the same seed gives the same art everywhere.
class Rng {
  public:
    explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 0x1234567ULL) {}
    uint64_t nextU64() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform() { return (nextU64() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
    double range(double a, double b) { return a + (b - a) * uniform(); }

  private:
    uint64_t s_;
};

uint64_t hashName(const std::string& s);

struct Rgb {
    double r, g, b;
};
inline Rgb hex(uint32_t v) {
    return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}
inline Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb shade(Rgb a, double f) {
    return {a.r * f, a.g * f, a.b * f};
}
void setRgb(cairo_t* cr, Rgb c, double alpha = 1.0);

// Smooth steps for timing animations.
inline double clamp01(double t) {
    return t < 0 ? 0 : (t > 1 ? 1 : t);
}
inline double smooth(double t) {
    t = clamp01(t);
    return t * t * (3 - 2 * t);
}
// 0 before a, rising to 1 at b.
inline double ramp(double t, double a, double b) {
    return smooth((t - a) / (b - a));
}
inline double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// Small drawing helpers (design units, outline colour and width common to all art).
extern const Rgb kInk;
constexpr double kLine = 2.4;
void ellipsePath(cairo_t* cr, double cx, double cy, double rx, double ry);
void roundRectPath(cairo_t* cr, double x, double y, double w, double h, double r);
// Fill the current path with a colour, lit from the upper left, then outline it.
void fillShaded(cairo_t* cr, Rgb c, double cx, double cy, double radius, double lineWidth = kLine);
void fillFlat(cairo_t* cr, Rgb c, double lineWidth = kLine);
void star(cairo_t* cr, double cx, double cy, double r, int points, double inner, double rot = 0);

// ---- Santa -------------------------------------------------------------------------------

enum class Eyes { Open, Happy, Squeeze, Dizzy, Wide, Wink };
enum class Mouth { Smile, Open, Laugh, Ooh, Frown, Chew, Grit };

struct Pose {
    // Whole figure: offset, lean (radians, about the feet; + leans right), vertical squash.
    double x = 0, y = 0, lean = 0, squash = 0, scale = 1.0;
    double turn = 1.0;  // horizontal scale, for turning round: 1 front, -> 0 edge-on
    bool back = false;  // seen from behind (the "ass" folder)
    double pantsDown = 0;
    // Head.
    double headTilt = 0, headDx = 0, headDy = 0;
    double eyeOpen = 1, lookX = 0, lookY = 0;
    Eyes eyes = Eyes::Open;
    double brow = 0;  // -1 cross, +1 surprised
    double mouthOpen = 0;
    Mouth mouth = Mouth::Smile;
    double blush = 0.35;
    double cold = 0;      // 0..1: blue face, frosted beard
    double slapLeft = 0;  // red hand mark on the cheek, 0..1
    double slapRight = 0;
    double hatSwing = 0;  // pompom swing, radians
    double bump = 0;      // a bump on the head, 0..1
    // Hands, in figure coordinates (design units, standing pose); drawn over the head if set.
    double lhx = 84, lhy = 372, rhx = 236, rhy = 372;
    bool lhFront = false, rhFront = false;
    double lhAngle = 0, rhAngle = 0;  // mitten turn
    // Legs: right leg kick (0..1), left leg lift.
    double kick = 0, lift = 0;
};

// Something drawn with the scene in design units. Called with the context already set up.
using Draw = std::function<void(cairo_t*)>;

struct Scene {
    Pose pose;
    bool drawSanta = true;
    std::vector<Draw> behind;  // after the background, before Santa
    std::vector<Draw> front;   // over Santa
    std::vector<Draw> hands;   // props held by hands: drawn between body and hands
    double flash = 0;          // white flash over everything, 0..1
    double coldTint = 0;       // blue-ish grade of the whole picture
};

void drawBackground(cairo_t* cr, bool snowyWindow = true);
// held: props in the hands, drawn in figure coordinates between the body and the arms.
void drawSanta(cairo_t* cr, const Pose& p, const std::vector<Draw>& held = {});
// Where a figure-space point lands after the pose's whole-figure transform.
void figurePoint(const Pose& p, double fx, double fy, double& x, double& y);
void applyFigureTransform(cairo_t* cr, const Pose& p);

// ---- Props ---------------------------------------------------------------------------------

// Wrapped present centred at (cx, cy), size s; lid opened by 0..1.
void drawGiftBox(cairo_t* cr, double cx, double cy, double s, double lidOpen, double lidAngle = 0,
                 Rgb paper = hex(0x2f9e4f), Rgb ribbon = hex(0xf2c230));
// One of the 29 presents ("gift_cake" ...), centred at (cx, cy), about s wide.
void drawPresent(cairo_t* cr, const std::string& name, double cx, double cy, double s,
                 double phase);
void drawJack(cairo_t* cr, double cx, double cy, double s, double spring, double wobble);
void drawMilkGlass(cairo_t* cr, double cx, double cy, double s, double level, double tilt);
void drawCookie(cairo_t* cr, double cx, double cy, double r, int bites);
void drawSnowball(cairo_t* cr, double cx, double cy, double r);
void drawSplat(cairo_t* cr, double cx, double cy, double r, uint64_t seed);
void drawSnowfall(cairo_t* cr, double t, double density, uint64_t seed);
void drawDizzyStars(cairo_t* cr, double cx, double cy, double rx, double phase);
void drawCamera(cairo_t* cr, double cx, double cy, double s, double flash);
void drawSparkles(cairo_t* cr, double cx, double cy, double r, double phase, uint64_t seed);
void drawShiverLines(cairo_t* cr, double cx, double cy, double phase);
void drawLabel(cairo_t* cr, const std::string& text, double cx, double cy, double size, Rgb fill,
               double rotate = 0, double alpha = 1);

// ---- Folders -------------------------------------------------------------------------------

// The scene of frame i (0-based) of an animation folder with n frames.
Scene folderScene(const std::string& folder, int i, int n);
Scene stillPhotoScene(const std::string& name);

// ---- Output --------------------------------------------------------------------------------

struct Target {
    int pixelWidth, pixelHeight;
    double designScale, designOffsetX;  // pixels per design unit, horizontal offset in pixels
};
// Renders a scene into a new RGB24 surface of the target's size.
cairo_surface_t* renderScene(const Scene& s, const Target& t);
bool writeJpeg(cairo_surface_t* surface, const std::string& path, int quality);
bool writePng(cairo_surface_t* surface, const std::string& path);

// ---- Sounds --------------------------------------------------------------------------------

std::vector<int16_t> synthesiseSound(const std::string& name);
bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate);

// ---- Controls ------------------------------------------------------------------------------

// Writes the main screen's control pictures and the character's button pictures into dir.
bool writeControlPictures(const std::string& dir);
// Writes the promotion screens' pictures into dir's "VQResources.bundle/images" and the about
// page's pictures into dir.
bool writePromotionPictures(const std::string& dir);
// Writes the share panels' pictures (backgrounds, buttons, icons, progress bar) into dir.
bool writeSharePictures(const std::string& dir);
// The video gallery's pictures (header, tabs, row background, vote buttons ...).
bool writeGalleryPictures(const std::string& dir);

}  // namespace art
