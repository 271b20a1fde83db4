#pragma once
// Small pieces of the gallery screen: its picture buttons, the three-tab control and a spinner.
#include <functional>
#include <memory>
#include <string>

#include "platform/View.h"

namespace gallery {
// "<name>Ipad.png" on tablets, "<name>.png" otherwise, from the bundle.
plat::ImagePtr devicePicture(const std::string& name);
std::string pictureName(const std::string& name);
bool isTablet();
}  // namespace gallery

class MediaButton {
  public:
    // A picture button ("mediaOkButton") at the point with the picture's size, black title.
    static std::unique_ptr<plat::Button> customMediaButtonAtPosition(plat::Point p);
};

// Three picture tabs: "Top", "New" and the user's list (a picture only). A tab reacts when
// touched down: it becomes the only selected one and the control sends ValueChanged.
class VQMediaSegmentedControl : public plat::View {
  public:
    explicit VQMediaSegmentedControl(plat::Point origin);
    void setSelectedIndex(int index);
    int selectedSegmentIndex() const { return selected_; }
    void addTarget(std::function<void()> fn) { onChange_ = std::move(fn); }
    plat::Button* button(int index) const { return buttons_[index]; }

  private:
    plat::Button* buttons_[3] = {};
    int selected_ = 0;
    std::function<void()> onChange_;
};

// A spinner (37 x 37): a ring of ticks, shown while something loads.
class MediaActivityView : public plat::View {
  public:
    explicit MediaActivityView(plat::Rect frame);
    void startAnimating() { setHidden(false); }
    void stopAnimating() { setHidden(true); }
    bool isAnimating() const { return !isHidden(); }
    void draw(plat::Canvas& c) const override;
};

// A thin bar under a button that must be held: it fills from the left over the hold's duration
// while the finger stays, and empties and hides when the hold ends.
class HoldProgressView : public plat::View {
  public:
    explicit HoldProgressView(plat::Rect frame);
    void start(double seconds);
    void stop();
    // How full the bar is shown now (0 to 1).
    double progress() const;

  private:
    plat::View* fill_;
};
