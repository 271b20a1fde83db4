// The view tree and its layout: geometry, subviews and coordinate conversion. Hit-testing and
// touch routing are in ViewTouches.cpp, drawing in ViewDrawing.cpp, view animations in
// ViewAnimation.cpp, the standard controls (image views, labels, buttons) in ViewControls.cpp.
#include "platform/View.h"

#include <algorithm>

#include "platform/ViewAnimator.h"
#include "platform/backend/WindowRegistry.h"

namespace plat {

View::View(Rect frame) : frame_(frame), anim_(std::make_unique<AnimState>()) {}

View::~View() {
    ViewAnimator::shared().forget(this);
    // Subviews go first so that they can still reach their superview while dying.
    while (!subviews_.empty()) {
        auto v = std::move(subviews_.back());
        subviews_.pop_back();
        v->super_ = nullptr;
        v.reset();
    }
    detail::viewDestroyed(this);
}

void View::setFrame(const Rect& r) {
    if (r == frame_) return;
    if (auto* cap = ViewAnimator::shared().capturing()) {
        anim_->fromFrame = presentationFrame();
        ViewAnimator::shared().startTrack(this, anim_->frame, *cap);
    }
    frame_ = r;
    setNeedsDisplay();
}

void View::setCenter(Point c) {
    setFrame(Rect({c.x - frame_.width() / 2, c.y - frame_.height() / 2}, frame_.size));
}

void View::setHidden(bool h) {
    if (h == hidden_) return;
    hidden_ = h;
    setNeedsDisplay();
}

void View::setAlpha(double a) {
    a = std::clamp(a, 0.0, 1.0);
    if (a == alpha_) return;
    if (auto* cap = ViewAnimator::shared().capturing()) {
        anim_->fromAlpha = presentationAlpha();
        ViewAnimator::shared().startTrack(this, anim_->alpha, *cap);
    }
    alpha_ = a;
    setNeedsDisplay();
}

View* View::addSubview(std::unique_ptr<View> v) {
    return insertSubviewAt(std::move(v), subviews_.size());
}

View* View::insertSubviewAt(std::unique_ptr<View> v, std::size_t index) {
    if (!v) return nullptr;
    if (v->super_) {
        // Already somewhere else: cannot be, since ownership came with the pointer.
        v->super_ = nullptr;
    }
    View* raw = v.get();
    raw->super_ = this;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), std::move(v));
    setNeedsDisplay();
    return raw;
}

std::unique_ptr<View> View::removeFromSuperview() {
    if (!super_) return nullptr;
    View* parent = super_;
    parent->setNeedsDisplay();
    auto& subs = parent->subviews_;
    auto it = std::find_if(subs.begin(), subs.end(), [this](auto& p) { return p.get() == this; });
    if (it == subs.end()) return nullptr;
    std::unique_ptr<View> self = std::move(*it);
    subs.erase(it);
    super_ = nullptr;
    return self;
}

void View::sendSubviewToBack(View* v) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [v](auto& p) { return p.get() == v; });
    if (it == subviews_.end()) return;
    std::rotate(subviews_.begin(), it, it + 1);
    setNeedsDisplay();
}

void View::bringSubviewToFront(View* v) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [v](auto& p) { return p.get() == v; });
    if (it == subviews_.end()) return;
    std::rotate(it, it + 1, subviews_.end());
    setNeedsDisplay();
}

std::vector<View*> View::subviews() const {
    std::vector<View*> out;
    out.reserve(subviews_.size());
    for (auto& v : subviews_) out.push_back(v.get());
    return out;
}

View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& v : subviews_)
        if (View* f = v->viewWithTag(tag)) return f;
    return nullptr;
}

Point View::convertToSuperview(Point p) const {
    Point a{anchor_.x * frame_.width(), anchor_.y * frame_.height()};
    if (!transform_.isIdentity()) {
        Point q = transform_.apply({p.x - a.x, p.y - a.y});
        p = {q.x + a.x, q.y + a.y};
    }
    p.x += frame_.minX();
    p.y += frame_.minY();
    if (super_) {
        p.x -= super_->boundsOrigin_.x;
        p.y -= super_->boundsOrigin_.y;
    }
    return p;
}

Point View::convertFromSuperview(Point p) const {
    if (super_) {
        p.x += super_->boundsOrigin_.x;
        p.y += super_->boundsOrigin_.y;
    }
    p.x -= frame_.minX();
    p.y -= frame_.minY();
    if (!transform_.isIdentity()) {
        Point a{anchor_.x * frame_.width(), anchor_.y * frame_.height()};
        Point q = transform_.inverted().apply({p.x - a.x, p.y - a.y});
        p = {q.x + a.x, q.y + a.y};
    }
    return p;
}

Point View::convertToWindow(Point p) const {
    for (const View* v = this; v; v = v->super_) p = v->convertToSuperview(p);
    return p;
}

Point View::convertFromWindow(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->super_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->convertFromSuperview(p);
    return p;
}

void View::setBoundsOrigin(Point p) {
    if (p == boundsOrigin_) return;
    boundsOrigin_ = p;
    setNeedsDisplay();
}

}  // namespace plat
