/*
 * Walks a view tree depth first and records layout faults as path and problem pairs. checkLayout
 * builds a Checker that holds the root, the window rectangle and the fault list. Checker::walk
 * visits each visible view and checks controls against their container, the pictures beside them
 * and the window; it hands labels and buttons to checkLabel and checkButton, which measure text
 * with Canvas::measureText. Rectangles are compared with a half-point tolerance, and toRoot maps a
 * rectangle up through each superview into root coordinates. The opaque bounds of pictures are
 * computed from pixel alpha and cached across calls.
 */
#include "platform/LayoutCheck.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "platform/Image.h"
#include "platform/ScrollView.h"
#include "platform/TextInput.h"
#include "platform/View.h"
#include "platform/ViewController.h"

namespace plat {

namespace {

// Rounding of frames and text metrics.
constexpr double kSlack = 0.5;

// Demangles the dynamic type through the C++ ABI and falls back to the raw name when that fails.
// It drops a leading "plat::", so paths read "ImageView"; the unique_ptr releases the demangled
// buffer with std::free.
std::string typeName(const View& v) {
    const char* raw = typeid(v).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                             std::free);
    std::string name = status == 0 && d ? d.get() : raw;
    if (name.rfind("plat::", 0) == 0) name = name.substr(6);
    return name;
}

std::string shortText(const std::string& t) {
    // A text over 40 characters is cut to 37 plus "...", so the result is at most 40 characters.
    // Line breaks become blanks, so each fault stays on one line.
    std::string s = t.size() > 40 ? t.substr(0, 37) + "..." : t;
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

std::string rectText(const Rect& r) {
    char buf[96];
    // %g drops trailing zeros, giving text such as (0,20 320x44.5).
    std::snprintf(buf, sizeof buf, "(%g,%g %gx%g)", r.minX(), r.minY(), r.width(), r.height());
    return buf;
}

bool isControl(const View& v) {
    return dynamic_cast<const Button*>(&v) || dynamic_cast<const Switch*>(&v) ||
           dynamic_cast<const TextInputView*>(&v);
}

// Each edge may overshoot by kSlack: an inner rectangle reaching x 320.4 still counts as inside an
// outer one ending at 320.
bool inside(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() - kSlack && inner.minY() >= outer.minY() - kSlack &&
           inner.maxX() <= outer.maxX() + kSlack && inner.maxY() <= outer.maxY() + kSlack;
}

// The bounding box of a rectangle of `v` in the coordinates of `root`.
Rect toRoot(const View& v, const View& root, const Rect& r) {
    // Each corner is mapped up through every superview until root is reached. The loop also stops
    // at a null superview, so for a view outside root's tree the result is in its topmost
    // ancestor's coordinates.
    Point corners[4] = {r.origin, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    for (Point& p : corners)
        for (const View* w = &v; w && w != &root; w = w->superview()) p = w->convertToSuperview(p);
    double x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The pieces of a text that are never broken (split at blanks and line breaks, and after a
// slash, where a line may break in a path).
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text) {
        // For example, "a/b c" gives "a/", "b" and "c": a slash stays with the piece before it.
        if (c == ' ' || c == '\n' || c == '\t') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
            if (c == '/') {
                out.push_back(w);
                w.clear();
            }
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

// The part of a picture that is not (nearly) transparent, in its points; remembered per picture.
Rect opaqueBounds(const ImagePtr& image) {
    struct Entry {
        std::weak_ptr<const Image> image;
        Rect bounds;
    };
    static std::map<const Image*, Entry> cache;
    // Entries are keyed by address; the weak_ptr comparison rejects an entry whose image is gone,
    // even when a new image now sits at the same address.
    if (auto it = cache.find(image.get()); it != cache.end() && it->second.image.lock() == image)
        return it->second.bounds;
    const int w = image->pixelWidth(), h = image->pixelHeight();
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        // Each pixel is read as a 32-bit word with alpha in the top byte. Rows start stride bytes
        // apart, not width times 4.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(image->data() + y * image->stride());
        for (int x = 0; x < w; ++x) {
            if ((row[x] >> 24) < 26) continue;  // alpha below 10 %
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    const double k = image->scale();
    // Dividing by the scale turns pixels into points: at scale 2, opaque columns 10 to 29 give x 5
    // and width 10. A fully transparent picture gives an empty Rect.
    Rect r = x1 < 0 ? Rect() : Rect(x0 / k, y0 / k, (x1 - x0 + 1) / k, (y1 - y0 + 1) / k);
    // The cache is emptied all at once when it holds more than 512 entries, which bounds its size.
    if (cache.size() > 512) cache.clear();
    cache[image.get()] = {image, r};
    return r;
}

// Where an image view shows the opaque part of its picture, in its superview's coordinates.
Rect shownPicture(const ImageView& v) {
    const Rect f = v.frame();
    const Size s = v.image()->size();
    // Only ScaleToFill stretches the image over the frame, so only then is the opaque part mapped;
    // other modes and empty sizes use the whole frame. For example, a 100x50 picture opaque at
    // (10,0 80x50) in a 200x100 frame at the origin gives (20,0 160x100).
    if (v.contentMode() != ContentMode::ScaleToFill || s.width <= 0 || s.height <= 0) return f;
    const Rect o = opaqueBounds(v.image());
    const double kx = f.width() / s.width, ky = f.height() / s.height;
    return Rect(f.minX() + o.minX() * kx, f.minY() + o.minY() * ky, o.width() * kx,
                o.height() * ky);
}

// Holds the state of one check: root and window stay fixed, and faults grows as walk recurses.
struct Checker {
    const View& root;
    Rect window;
    std::vector<LayoutFault> faults;

    void fault(const std::string& path, std::string problem) {
        faults.push_back({path, std::move(problem)});
    }

    // Where the text of a label is drawn, in the label's coordinates.
    static Rect textBox(const Label& l, Size text) {
        // Text wider than the label is clamped to the label's width. Alignment 1 centres the text,
        // 2 puts it at the right edge and any other value at the left, and the text is always
        // centred vertically. For example, text 60 wide with alignment 1 in a label 100 wide
        // starts at x 20.
        const Rect b = l.bounds();
        const double w = std::min(text.width, b.width());
        const double x = l.textAlignment() == 1   ? (b.width() - w) / 2
                         : l.textAlignment() == 2 ? b.width() - w
                                                  : 0;
        return Rect(x, (b.height() - text.height) / 2, w, text.height);
    }

    void checkLabel(const Label& l, const std::string& path, bool inScroll) {
        if (l.text().empty() || l.bounds().width() <= 0) return;
        const TextStyle st = l.textStyle();
        const Size box = l.bounds().size;
        const bool mayTruncate = l.lineBreakMode() == LineBreakMode::TruncateTail;
        // The style's font string ends every message of this label, so a fault shows the font that
        // was measured.
        const char* size = st.font.c_str();
        Size whole;  // the text laid out without a line limit
        if (!st.wrap) {
            whole = Canvas::measureText(l.text(), st.font, 0);
            if (whole.width > box.width + kSlack && !mayTruncate)
                fault(path, "text " + std::to_string(int(std::ceil(whole.width))) +
                                " wide in a one-line label " + rectText(l.frame()) + " (" + size +
                                ")");
        } else {
            // Measuring once with numberOfLines cleared and once with the label's own style shows
            // whether lines were cut: a smaller shown height means text is hidden.
            TextStyle unlimited = st;
            unlimited.numberOfLines = 0;
            whole = Canvas::measureText(l.text(), unlimited, box.width);
            const Size shown = Canvas::measureText(l.text(), st, box.width);
            if (shown.height < whole.height - kSlack && !mayTruncate)
                fault(path, "text cut after " + std::to_string(st.numberOfLines) +
                                " lines with an ellipsis in " + rectText(l.frame()) + " (" + size +
                                ")");
            if (shown.height > box.height + kSlack)
                fault(path, "text " + std::to_string(int(std::ceil(shown.height))) +
                                " high in a label " + rectText(l.frame()) + " (" + size + ")");
            // Only the first word that is too wide is reported.
            for (const std::string& w : words(l.text())) {
                if (Canvas::measureText(w, st.font, 0).width > box.width + kSlack) {
                    fault(path, "the word '" + w + "' is wider than the label " +
                                    rectText(l.frame()) + " (" + size + ")");
                    break;
                }
            }
            // From here on a wrapping label's box uses the shown height, so the picture and window
            // checks see only the text actually drawn.
            whole = shown;
        }
        const Rect box0 = textBox(l, whole);
        // The box is passed in the superview's coordinates (the label's frame origin plus the box
        // offset), the same space as the sibling frames checkPictures compares it with.
        checkPictures(l,
                      Rect(l.frame().minX() + box0.minX(), l.frame().minY() + box0.minY(),
                           box0.width(), box0.height()),
                      path, true);
        const Rect drawn = toRoot(l, root, box0);
        if (!inScroll && !inside(drawn, window))
            fault(path,
                  "text drawn at " + rectText(drawn) + " leaves the window " + rectText(window));
    }

    // A picture drawn beside `v` in the same superview (a plate, a badge) that `r` (in the
    // superview's coordinates) covers only in part: a control sticking out of the box it sits in,
    // or a text running over a picture narrower than itself (a text may sit across the edge of
    // a wider plate, as a title does).
    void checkPictures(const View& v, const Rect& r, const std::string& path, bool text) {
        const View& s = *v.superview();
        const std::vector<View*> siblings = s.subviews();
        for (std::size_t i = 0; i < siblings.size(); ++i) {
            const auto* picture = dynamic_cast<const ImageView*>(siblings[i]);
            if (!picture || picture == &v || !picture->image() || picture->isHidden() ||
                picture->alpha() < 0.01)
                continue;
            // A picture over (nearly) all of the superview is its background, not a box in it.
            const Rect pf = picture->frame();
            const Rect sb = s.bounds();
            // For example, in a 300x200 superview a 290x190 picture (55100 against 54000) counts
            // as background and is skipped.
            if (pf.width() * pf.height() >= 0.9 * sb.width() * sb.height()) continue;
            const Rect p = shownPicture(*picture);
            // Containment either way passes: a control inside its plate, or a badge inside a
            // control.
            if (p.width() <= 0 || inside(r, p) || inside(p, r)) continue;
            if (text && p.width() >= r.width()) continue;
            const char* what = text ? "text" : "frame";
            // These are the overlap extents; an overlap of 2 points or less in either direction,
            // including a negative one (no overlap), is ignored, so edges that merely touch pass.
            const double w = std::min(r.maxX(), p.maxX()) - std::max(r.minX(), p.minX());
            const double h = std::min(r.maxY(), p.maxY()) - std::max(r.minY(), p.minY());
            if (w > 2 && h > 2)
                fault(path, std::string(what) + " " + rectText(r) + " covers the picture " +
                                typeName(*picture) + "#" + std::to_string(i) + " " + rectText(p) +
                                " only in part");
        }
    }

    void checkButton(const Button& b, const std::string& path) {
        if (b.title().empty()) return;
        const Rect area = b.titleRect();
        // The title is measured at the size it is shown at, so a shrunk title is judged as drawn.
        const std::string font = fontWithSize(b.titleFont(), b.titleFontSizeShown());
        const Size s = Canvas::measureText(b.title(), font, 0);
        if (s.width > area.width() + kSlack)
            fault(path, "title " + std::to_string(int(std::ceil(s.width))) +
                            " wide in a title area " + std::to_string(int(area.width())) +
                            " wide (" + font + ")");
    }

    void walk(const View& v, const std::string& path, bool inScroll) {
        // Returning here skips the whole subtree of a hidden or nearly transparent view.
        if (v.isHidden() || v.alpha() < 0.01) return;
        // The root and zero-size views get no checks of their own, but their subviews are still
        // walked.
        if (&v != &root && v.frame().size.width > 0 && v.frame().size.height > 0) {
            if (isControl(v)) {
                const View& s = *v.superview();
                const auto* scroll = dynamic_cast<const ScrollView*>(&s);
                Rect container = s.bounds();
                // A control may sit anywhere in a scroll view's content, so the container grows to
                // the content size but never below the bounds. For example, bounds of 320x480 with
                // a content size of 320x1200 give 320x1200.
                if (scroll)
                    container.size = {std::max(container.width(), scroll->contentSize().width),
                                      std::max(container.height(), scroll->contentSize().height)};
                if (!inside(v.frame(), container))
                    fault(path, "frame " + rectText(v.frame()) + " leaves its container " +
                                    rectText(container));
                checkPictures(v, v.frame(), path, false);
                if (!inScroll) {
                    const Rect r = toRoot(v, root, v.bounds());
                    if (!inside(r, window))
                        fault(path, "frame " + rectText(r) + " in the window leaves the window " +
                                        rectText(window));
                }
            }
            if (const auto* l = dynamic_cast<const Label*>(&v)) checkLabel(*l, path, inScroll);
            if (const auto* b = dynamic_cast<const Button*>(&v)) checkButton(*b, path);
        }
        // Once any ancestor is a scroll view, every descendant skips the window checks.
        const bool scrolls = inScroll || dynamic_cast<const ScrollView*>(&v) != nullptr;
        const std::vector<View*> subs = v.subviews();
        for (std::size_t i = 0; i < subs.size(); ++i) {
            // Each path segment is the type name and the view's index among its siblings, followed
            // by the text of a label or titled button.
            std::string name = path + "/" + typeName(*subs[i]) + "#" + std::to_string(i);
            if (const auto* l = dynamic_cast<const Label*>(subs[i]))
                name += " '" + shortText(l->text()) + "'";
            else if (const auto* b = dynamic_cast<const Button*>(subs[i]); b && !b->title().empty())
                name += " '" + shortText(b->title()) + "'";
            walk(*subs[i], name, scrolls);
        }
    }
};

}  // namespace

std::vector<LayoutFault> checkLayout(const View& root, Rect window) {
    Checker c{root, window, {}};
    c.walk(root, typeName(root), false);
    return std::move(c.faults);
}

std::vector<LayoutFault> checkLayout(const View& root) {
    // The window defaults to the root's own bounds.
    return checkLayout(root, root.bounds());
}

std::string describeFaults(const std::vector<LayoutFault>& faults) {
    std::ostringstream out;
    for (const LayoutFault& f : faults) out << f.path << ": " << f.problem << "\n";
    return out.str();
}

}  // namespace plat
