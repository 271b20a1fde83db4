#pragma once
// Links between views and the windows showing them (internal to the platform layer).
namespace plat {
class View;
namespace detail {
// A view of the tree under `root` changed: the window showing `root`, if any, redraws.
void viewNeedsDisplay(const View* root);
// A view is being destroyed: windows drop any touch still aimed at it.
void viewDestroyed(const View* v);
}  // namespace detail
}  // namespace plat
