#pragma once
// Links between views and the windows showing them (internal to the platform layer).
namespace plat {
class View;
namespace detail {
// A view of the tree under `root` changed (nullptr: which one is not known): the window
// showing `root`, if any, redraws.
void viewNeedsDisplay(const View* root, const View* view);
// A view is being destroyed: windows drop any touch still aimed at it.
void viewDestroyed(const View* v);
}  // namespace detail
}  // namespace plat
