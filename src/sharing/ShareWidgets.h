#pragma once
// The widgets every share panel is built from. All panels share one size (540 x 620 points on a
// tablet, 320 x 480 on a phone), and every picture has a tablet variant (name ending "Ipad") and
// a phone variant; the device class decides which one is loaded.
#include <functional>
#include <memory>
#include <string>

#include "platform/TextInput.h"
#include "platform/View.h"

namespace share {
// The panels' common size for this device.
plat::Size panelSize();
// The tablet or the phone name of a picture, by the device class.
std::string picture(const std::string& tabletName, const std::string& phoneName);
}  // namespace share

// White bold 18-point text with a soft black shadow (offset (0, 1), blur 3, opacity 0.8), on a
// clear background, shrinking to fit its width.
class ShareLabel : public plat::Label {
  public:
    explicit ShareLabel(plat::Rect frame = {});
};

// A title: white bold 32-point text, centred, outlined with a 5-point stroke of a soft
// blue-grey (round joins) under the white fill; no shadow.
class VQBorderLabel : public plat::Label {
  public:
    explicit VQBorderLabel(plat::Rect frame = {});
    static plat::Color outlineColour() { return {0.568, 0.647, 0.717, 1.0}; }
};

// A picture button ("shareButton.png" / "shareButtonIpad.png", at that picture's size) with a
// black bold title (24 points on a tablet, 18 on a phone, shrinking to 8), a white title shadow
// that turns dark grey while pressed, and an optional icon at its left.
class ShareButton : public plat::Button {
  public:
    static std::unique_ptr<ShareButton> buttonWithText(const std::string& text,
                                                       const std::string& iconName,
                                                       plat::Point origin);
    plat::ImageView* iconView() const { return icon_; }

  private:
    ShareButton() = default;
    plat::ImageView* icon_ = nullptr;
};

// The close button in a panel's top right corner ("mediaClose.png" / "mediaCloseIpad.png", a
// round button with an x), 4 points (6 on a tablet) in from the panel's top and right edges.
class ShareCloseButton : public plat::Button {
  public:
    static std::unique_ptr<ShareCloseButton> buttonWithParentFrame(plat::Rect parent);

  private:
    ShareCloseButton() = default;
};

// A message panel: the share background, an optional icon at the top, the text in the middle and
// a close button. It stays until the user closes it; then it removes itself and, when a close
// action was given, calls it.
class ShareMessage : public plat::View {
  public:
    ShareMessage();
    void loadViewsWithText(const std::string& text, const std::string& iconName,
                           std::function<void()> closeAction);
    void loadViewsWithText(const std::string& text, std::function<void()> closeAction) {
        loadViewsWithText(text, {}, std::move(closeAction));
    }
    ShareLabel* label() const { return label_; }
    ShareCloseButton* closeButton() const { return close_; }
    plat::ImageView* iconView() const { return icon_; }
    // What the close button does (also for scripts).
    void close();

  private:
    std::function<void()> selector_;
    ShareLabel* label_ = nullptr;
    ShareCloseButton* close_ = nullptr;
    plat::ImageView* icon_ = nullptr;
};

// A one-line field over a picture: the frame is the origin and the picture's size; system font
// 16 points in light grey, the text inset 10 points on the left and the right.
class ShareTextField : public plat::TextField {
  public:
    ShareTextField(const std::string& imageName, plat::Point origin);
    static plat::Color textColour() { return {0.85, 0.85, 0.85, 1.0}; }
};

// A multi-line text view: system font 16 points in light grey on a clear background.
class ShareTextView : public plat::TextView {
  public:
    explicit ShareTextView(plat::Rect frame = {});
};

// A progress bar made of pictures: the frame ("pb-layer1") and over it a window cut from the
// fill picture ("pb-layer2", twice the mask's width: full on the left, empty on the right) seen
// through the mask ("pb-mask", black shows, white cuts away). The window slides to the left as
// the progress grows. Where the pictures are missing the bar draws a plain frame and fill.
class VQProgressBar : public plat::View {
  public:
    explicit VQProgressBar(plat::Rect frame = {});
    // 0 to 1; values outside are ignored.
    void setProgress(float p);
    float progress() const { return progress_; }
    plat::ImageView* layerBackground() const { return layerBackground_; }
    plat::ImageView* layerProgress() const { return layerProgress_; }
    // The pixel x where the last window was cut from the fill picture (-1 before any).
    int lastCutX() const { return lastCutX_; }
    void draw(plat::Canvas& c) const override;

  private:
    bool isIpad_;
    float progress_ = 0;
    int lastCutX_ = -1;
    plat::ImagePtr fill_, mask_;
    plat::ImageView* layerBackground_;
    plat::ImageView* layerProgress_;
};
