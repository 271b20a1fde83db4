// Drawing the view tree: a view and its subviews onto a canvas (with alpha, clipping and a
// running transition), into an image, and pictures in their content modes.
#include <algorithm>
#include <cmath>

#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/View.h"
#include "platform/ViewAnimator.h"
#include "platform/backend/WindowRegistry.h"

namespace plat {

std::shared_ptr<Image> View::renderToImage(double scale) const {
    // A non-positive scale takes the device scale, or 1 when that is unset too.
    if (scale <= 0) scale = Device::current().scale > 0 ? Device::current().scale : 1.0;
    Size s = frame_.size;
    // Pixel sizes round and are at least 1: 100.4x0 points at scale 2 gives a 201x1 image. Only
    // the content is drawn, without this view's own position, transform or alpha.
    auto img = std::make_shared<Image>(std::max(1, int(std::lround(s.width * scale))),
                                       std::max(1, int(std::lround(s.height * scale))), scale);
    Canvas c(*img);
    renderContent(c, s);
    return img;
}

void View::place(Canvas& c, const Rect& frame) const {
    // Moves the origin to the frame's corner, then applies the transform about the anchor point:
    // anchor (0.5, 0.5) on a 100x40 frame turns about (50, 20).
    c.translate(frame.minX(), frame.minY());
    if (!transform_.isIdentity()) {
        double ax = anchor_.x * frame.width(), ay = anchor_.y * frame.height();
        c.translate(ax, ay);
        c.concat(transform_);
        c.translate(-ax, -ay);
    }
}

void View::render(Canvas& c) const {
    // Hidden or fully transparent views draw nothing, their subviews included.
    if (hidden_) return;
    double a = presentationAlpha();
    if (a <= 0.0) return;
    Rect f = presentationFrame();
    c.save();
    place(c, f);
    // Partial alpha composites the whole subtree as one layer, so overlapping children do not show
    // through each other.
    bool group = a < 1.0;
    if (group) c.pushOpacityGroup();
    const Track& tr = anim_->transition;
    // A transition draws only when a before-image was captured and a clock runs; otherwise the
    // content is drawn as usual.
    if (tr.active && anim_->before && haveClock())
        renderTransition(c, f.size, tr.progress(clockNow()));
    else
        renderContent(c, f.size);
    if (group) c.popOpacityGroup(a);
    c.restore();
}

// Draws only what lies at or above `first` in z-order: along the ancestor chain down to it, each
// level draws the child leading to `first` and every later sibling, skipping earlier ones and this
// view's own background and drawing.
void View::renderFrom(Canvas& c, const View& first) const {
    if (this == &first) {
        render(c);
        return;
    }
    if (hidden_) return;
    const View* child = &first;
    while (child && child->super_ != this) child = child->super_;
    if (!child) return;  // not in this view's tree
    // The placement, transform, opacity and clipping render() and renderContent() apply; this
    // view's own background and drawing lie under `first`.
    const double a = presentationAlpha();
    if (a <= 0.0) return;
    const Rect f = presentationFrame();
    c.save();
    place(c, f);
    const bool group = a < 1.0;
    if (group) c.pushOpacityGroup();
    c.save();
    if (clips_) {
        const Rect whole({0, 0}, f.size);
        if (cornerRadius_ > 0)
            c.clipRoundedRect(whole, cornerRadius_);
        else
            c.clipRect(whole);
    }
    c.translate(-boundsOrigin_.x, -boundsOrigin_.y);
    bool reached = false;
    for (auto& v : subviews_) {
        if (reached) {
            v->render(c);
        } else if (v.get() == child) {
            v->renderFrom(c, first);
            reached = true;
        }
    }
    c.restore();
    if (group) c.popOpacityGroup(a);
    c.restore();
}

void View::renderContent(Canvas& c, Size size) const {
    c.save();
    Rect whole({0, 0}, size);
    // The clip also covers the subviews, as the restore comes only at the end.
    if (clips_) {
        if (cornerRadius_ > 0)
            c.clipRoundedRect(whole, cornerRadius_);
        else
            c.clipRect(whole);
    }
    if (background_.a > 0) {
        if (cornerRadius_ > 0)
            c.fillRoundedRect(whole, cornerRadius_, background_);
        else
            c.fillRect(whole, background_);
    }
    draw(c);
    if (!subviews_.empty()) {
        // Subviews are placed in bounds coordinates, so a shifted bounds origin moves them while
        // this view's own drawing stays put.
        c.translate(-boundsOrigin_.x, -boundsOrigin_.y);
        for (auto& v : subviews_) v->render(c);
    }
    c.restore();
}

void View::renderTransition(Canvas& c, Size size, double p) const {
    const Image& before = *anim_->before;
    Rect whole({0, 0}, size);
    if (anim_->style == TransitionStyle::CrossDissolve) {
        // Old and new added with weights 1-p and p, then shown over what lies below.
        c.pushOpacityGroup();
        c.save();
        c.setBlendMode(BlendMode::Add);
        c.drawImage(before, whole, 1.0 - p);
        c.restore();
        // The new look is rendered in its own group and added at weight p; the outer group then
        // shows the sum at full opacity.
        c.pushOpacityGroup();
        renderContent(c, size);
        c.popOpacityGroup(p, BlendMode::Add);
        c.popOpacityGroup(1.0);
        return;
    }
    // A flip about the vertical axis, seen edge-on at half time: the old look narrows to nothing,
    // then the new one widens from the middle.
    bool firstHalf = p < 0.5;
    // k is the horizontal squeeze: p = 0.25 shows the old look at half width, p = 0.75 the new one
    // at half width.
    double k = firstHalf ? 1.0 - 2.0 * p : 2.0 * p - 1.0;
    // Near the midpoint the view is edge-on and nothing is drawn.
    if (k <= 0.001) return;
    c.save();
    c.translate(size.width / 2, 0);
    c.scale(k, 1.0);
    c.translate(-size.width / 2, 0);
    if (firstHalf)
        c.drawImage(before, whole);
    else
        renderContent(c, size);
    c.restore();
}

void View::draw(Canvas&) const {}

void View::setNeedsDisplay() {
    const View* root = this;
    while (root->super_) root = root->super_;
    detail::viewNeedsDisplay(root, this);
}

Rect imageRectWithContentMode(Size s, const Rect& b, ContentMode mode) {
    // Any empty size gives an empty rect, which drawImageWithContentMode skips. Fit takes the
    // smaller ratio and fill the larger, both centred: a 200x100 image in a 100x100 box fits as
    // 100x50 at y 25 and fills as 200x100 at x -50.
    if (s.width <= 0 || s.height <= 0 || b.width() <= 0 || b.height() <= 0) return Rect();
    switch (mode) {
        case ContentMode::ScaleToFill:
            return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double kx = b.width() / s.width, ky = b.height() / s.height;
            double k = mode == ContentMode::ScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            double w = s.width * k, h = s.height * k;
            return Rect(b.midX() - w / 2, b.midY() - h / 2, w, h);
        }
        case ContentMode::Center:
            return Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height);
        case ContentMode::TopLeft:
            return Rect(b.origin, s);
    }
    return Rect();
}

void drawImageWithContentMode(Canvas& c, const Image& img, const Rect& b, ContentMode mode,
                              double alpha) {
    const Rect dest = imageRectWithContentMode(img.size(), b, mode);
    if (dest.width() <= 0 || dest.height() <= 0) return;
    // Aspect-fill is cut to the box; other modes draw their rect as it comes.
    if (mode == ContentMode::ScaleAspectFill) {
        c.save();
        c.clipRect(b);
        c.drawImage(img, dest, alpha);
        c.restore();
    } else {
        c.drawImage(img, dest, alpha);
    }
}

}  // namespace plat
