// Alerts drawn as views over the window.
#include "platform/backend/AlertOverlay.h"

#include <algorithm>

#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/View.h"
#include "platform/Window.h"

namespace plat {

namespace {

// Box width, inner margin and button row height in points; text is laid out within kBoxWidth minus
// both margins, 238 points.
constexpr double kBoxWidth = 270, kPad = 16, kButtonHeight = 44;
const char* const kTitleFont = "Sans Bold 17";
const char* const kMessageFont = "Sans 13";

class RoundedBox : public View {
  public:
    using View::View;
    void draw(Canvas& c) const override {
        c.fillRoundedRect(drawingBounds(), 12, {0.96, 0.96, 0.96, 0.97});
    }
};

class Separator : public View {
  public:
    using View::View;
    void draw(Canvas& c) const override { c.fillRect(drawingBounds(), {0.75, 0.75, 0.78, 1}); }
};

// The overlay takes every touch that reaches it, so nothing below reacts while it is up.
class Overlay : public View {
  public:
    using View::View;
    void touchesBegan(const TouchList&) override {}
    void touchesMoved(const TouchList&) override {}
    void touchesEnded(const TouchList&) override {}
    void touchesCancelled(const TouchList&) override {}
};

}  // namespace

// Builds a dimming overlay the size of the root view with a centred box holding title, message and
// buttons, adds it to the root view and returns what addSubview returns. The box height grows from
// the top margin as each text and then the button rows are placed.
View* presentAlertOverlay(Window& window, const Application::Alert& alert) {
    View& root = window.rootView();
    Size screen = root.bounds().size;
    auto overlay = std::make_unique<Overlay>(root.bounds());
    overlay->setBackgroundColor({0, 0, 0, 0.4});

    double textWidth = kBoxWidth - 2 * kPad;
    double y = kPad;
    auto box = std::make_unique<RoundedBox>(Rect(0, 0, kBoxWidth, 0));
    // Empty texts take no room; each label gets its measured height plus 8 points of gap.
    auto addText = [&](const std::string& text, const char* font) {
        if (text.empty()) return;
        Size s = Canvas::measureText(text, font, textWidth);
        auto l = std::make_unique<Label>(Rect(kPad, y, textWidth, s.height));
        l->setText(text);
        l->setFont(font);
        l->setTextAlignment(1);
        box->addSubview(std::move(l));
        y += s.height + 8;
    };
    addText(alert.title, kTitleFont);
    addText(alert.message, kMessageFont);
    // Swaps the last 8-point gap for the margin, so the buttons sit kPad below the text.
    y += kPad - 8;

    std::vector<std::string> buttons = alert.buttons;
    if (buttons.empty()) buttons.push_back(localized("OK"));
    // One or two buttons share a single row (135 points each for two); three or more stack at full
    // width, one row each.
    bool sideBySide = buttons.size() <= 2;
    double bw = sideBySide ? kBoxWidth / double(buttons.size()) : kBoxWidth;
    View* overlayRaw = overlay.get();
    // Shared so every button's closure holds the same copy of the handler.
    auto onDismiss = std::make_shared<Application::AlertHandler>(alert.onDismiss);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        double bx = sideBySide ? bw * double(i) : 0;
        double by = sideBySide ? y : y + kButtonHeight * double(i);
        box->addSubview(std::make_unique<Separator>(Rect(bx, by, bw, 0.5)));
        if (sideBySide && i > 0)
            box->addSubview(std::make_unique<Separator>(Rect(bx, by, 0.5, kButtonHeight)));
        auto b = std::make_unique<Button>(Rect(bx, by, bw, kButtonHeight));
        b->setTitle(buttons[i]);
        b->setTitleColor({0, 0.48, 1, 1});
        // With several buttons the first is drawn in the regular weight and the others in bold.
        b->setTitleFont(i == 0 && buttons.size() > 1 ? "Sans 17" : "Sans Bold 17");
        b->addTarget([overlayRaw, onDismiss, i] {
            // Removed on the next turn: the button is still running its touch handler.
            RunLoop::main().post([overlayRaw, onDismiss, i] {
                // Detaches the overlay and drops the returned ownership, destroying it before the
                // handler runs with the button's index.
                overlayRaw->removeFromSuperview().reset();
                if (*onDismiss) (*onDismiss)(int(i));
            });
        });
        box->addSubview(std::move(b));
    }
    // Stacked buttons add one row each, so three buttons add 132 points below the text.
    double height = sideBySide ? y + kButtonHeight : y + kButtonHeight * double(buttons.size());
    // Centred on screen; the top is clamped to 0 when the box is taller than the screen.
    box->setFrame(Rect((screen.width - kBoxWidth) / 2, std::max(0.0, (screen.height - height) / 2),
                       kBoxWidth, height));
    overlay->addSubview(std::move(box));
    return root.addSubview(std::move(overlay));
}

}  // namespace plat
