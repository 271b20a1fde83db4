#pragma once
// A check of what a view tree shows: controls inside their containers and the window, and texts
// that fit their frames. Screens are checked in every device class by the tests; a fault names
// the view by its path from the root ("View/ImageView#1/ShareButton#6 'YouTube'").
//
// What counts as a fault, for every visible view (hidden views, views with alpha below 0.01 and
// their subviews are skipped):
// - a control (button, switch, text field or text view) whose frame leaves its superview's bounds
//   (the content area of a scroll view), or leaves the window;
// - a label whose text, at the size it is drawn (shrunk when it may shrink), is wider than a
//   one-line label, taller than a wrapping label, or has a word wider than the label; text cut
//   with an ellipsis passes only where the label's line-break mode is TruncateTail;
// - a label whose text, as drawn, leaves the window;
// - a button whose title, at the size it is drawn, is wider than its title area;
// - a control, or a label's text as drawn, that covers the visible (not transparent) part of a
//   picture beside it (an image view of the same superview: a plate, a badge; not a background
//   over nearly all of the superview) only in part: it
//   sticks out of the box it sits in, or its text runs over a badge (a text may cross the edge
//   of a picture at least as wide as itself, as a title on a plate does).
// Controls and texts inside a scroll view are not checked against the window (their content
// scrolls).
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace plat {

class View;

struct LayoutFault {
    std::string path;     // the view's path from the root, with its text if it has one
    std::string problem;  // what is wrong, with the rectangles involved
};

// The faults of the tree under `root`; `window` is the window's rectangle in the root's
// coordinates (usually the root's bounds).
std::vector<LayoutFault> checkLayout(const View& root, Rect window);
std::vector<LayoutFault> checkLayout(const View& root);

// One fault a line, for test messages.
std::string describeFaults(const std::vector<LayoutFault>& faults);

}  // namespace plat
