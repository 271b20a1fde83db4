#pragma once
// Points, sizes, rectangles and colours in the main view's point coordinates.
#include <algorithm>
#include <cmath>

namespace plat {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool operator==(const Rect&) const = default;
};

// Straight (not premultiplied) RGBA, each 0..1.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    bool operator==(const Color&) const = default;
};

inline double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Insets of a rectangle's edges (title and text areas of controls).
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

inline Rect insetRect(const Rect& r, const EdgeInsets& e) {
    return Rect(r.minX() + e.left, r.minY() + e.top, std::max(0.0, r.width() - e.left - e.right),
                std::max(0.0, r.height() - e.top - e.bottom));
}

// A 2-D affine map: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static AffineTransform identity() { return {}; }
    static AffineTransform rotation(double radians) {
        double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }
    static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    bool isIdentity() const { return *this == AffineTransform{}; }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // This map followed by `then`.
    AffineTransform concat(const AffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // The inverse, or identity when the map is singular.
    AffineTransform inverted() const {
        double det = a * d - b * c;
        if (std::abs(det) < 1e-12) return {};
        return {
            d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    bool operator==(const AffineTransform&) const = default;
};

// A 3-D layer transform (row vectors, as the layer model writes them). Views draw in the plane,
// so only its affine part is applied.
struct Transform3D {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Rotation by `radians` about the axis (x, y, z) (normalised here).
    static Transform3D rotation(double radians, double x, double y, double z) {
        Transform3D t;
        double len = std::sqrt(x * x + y * y + z * z);
        if (len < 1e-12) return t;
        x /= len, y /= len, z /= len;
        double cs = std::cos(radians), sn = std::sin(radians), k = 1 - cs;
        t.m[0][0] = cs + x * x * k;
        t.m[0][1] = x * y * k + z * sn;
        t.m[0][2] = x * z * k - y * sn;
        t.m[1][0] = x * y * k - z * sn;
        t.m[1][1] = cs + y * y * k;
        t.m[1][2] = y * z * k + x * sn;
        t.m[2][0] = x * z * k + y * sn;
        t.m[2][1] = y * z * k - x * sn;
        t.m[2][2] = cs + z * z * k;
        return t;
    }
    AffineTransform affine() const {
        return {m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1]};
    }
};

}  // namespace plat
