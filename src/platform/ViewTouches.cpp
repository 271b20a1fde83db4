// Hit-testing and touch routing: the view a touch lands on, and touches and the wheel passed up
// the tree to whoever handles them.
#include "platform/View.h"

namespace plat {

bool View::scrollWheel(double dx, double dy) {
    return super_ ? super_->scrollWheel(dx, dy) : false;
}

bool View::pointInside(Point p) const {
    return bounds().contains(p);
}

View* View::hitTest(Point p) {
    if (hidden_ || alpha_ < 0.01 || !interaction_) return nullptr;
    if (!pointInside(p)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        if (View* hit = sub->hitTest(sub->convertFromSuperview(p))) return hit;
    }
    return this;
}

void View::touchesBegan(const TouchList& t) {
    if (touchHandler)
        touchHandler(TouchPhase::Began, t);
    else if (super_)
        super_->touchesBegan(t);
}

void View::touchesMoved(const TouchList& t) {
    if (touchHandler)
        touchHandler(TouchPhase::Moved, t);
    else if (super_)
        super_->touchesMoved(t);
}

void View::touchesEnded(const TouchList& t) {
    if (touchHandler)
        touchHandler(TouchPhase::Ended, t);
    else if (super_)
        super_->touchesEnded(t);
}

void View::touchesCancelled(const TouchList& t) {
    if (touchHandler)
        touchHandler(TouchPhase::Cancelled, t);
    else if (super_)
        super_->touchesCancelled(t);
}

}  // namespace plat
