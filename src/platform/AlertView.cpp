// Alerts: the alert object and its panel of views.
#include "platform/AlertView.h"

#include <algorithm>
#include <deque>

#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/Window.h"

namespace plat {

namespace {

// Text lines are kBoxWidth - 2 * kPad = 238 wide.
constexpr double kBoxWidth = 270, kPad = 16, kButtonHeight = 44;
const char* const kTitleFont = "Sans Bold 17";
const char* const kMessageFont = "Sans 13";

class RoundedBox : public View {
  public:
    using View::View;
    void draw(Canvas& c) const override {
        // Draws the alert box as a light, nearly opaque rounded rectangle.
        c.fillRoundedRect(drawingBounds(), 12, {0.96, 0.96, 0.96, 0.97});
    }
};

class Separator : public View {
  public:
    using View::View;
    void draw(Canvas& c) const override { c.fillRect(drawingBounds(), {0.75, 0.75, 0.78, 1}); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// AlertView

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message,
                                             AlertViewDelegate* delegate,
                                             std::string cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
    // Plain new is needed because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<AlertView> a(new AlertView);
    a->title_ = std::move(title);
    a->message_ = std::move(message);
    a->delegate_ = delegate;
    // The cancel button, when given, takes index 0 and the other titles follow it.
    if (!cancelButtonTitle.empty()) {
        a->buttons_.push_back(std::move(cancelButtonTitle));
        a->cancelIndex_ = 0;
    }
    for (auto& b : otherButtonTitles) a->buttons_.push_back(std::move(b));
    return a;
}

void AlertView::show() {
    if (visible_) return;
    visible_ = true;
    // self_ keeps the alert alive while it is shown, even if the caller drops its pointer.
    self_ = shared_from_this();
    Application::Alert a;
    a.title = title_;
    a.message = message_;
    a.buttons = buttons_;
    a.tag = tag_;
    // The handler holds only a weak reference, so it never extends the alert's life. A handler
    // firing after the alert has already been dismissed reaches a guarded call that returns at
    // once.
    std::weak_ptr<AlertView> weak = self_;
    a.onDismiss = [weak](int index) {
        if (auto me = weak.lock()) me->dismissWithClickedButtonIndex(index);
    };
    Application::shared().showAlert(std::move(a));
}

void AlertView::dismissWithClickedButtonIndex(int index) {
    // A second dismissal is ignored, so the delegate hears about each showing exactly once.
    if (!visible_) return;
    visible_ = false;
    // keep may hold the last strong reference; it lives until the function returns, so both
    // delegate calls run on a live object.
    auto keep = std::move(self_);  // alive until the delegate is done
    if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, index);
    // delegate_ is checked again because the first callback may clear it.
    if (delegate_) delegate_->alertViewDidDismissWithButtonIndex(*this, index);
}

// ---------------------------------------------------------------------------------------------
// AlertPanel

AlertPanel::AlertPanel(Size screen, const Application::Alert& alert)
    : View(Rect({0, 0}, screen)), alert_(alert) {
    // The dimmed layer covers the whole screen and absorbs touches through the empty overrides in
    // the header.
    setBackgroundColor({0, 0, 0, 0.4});
    double textWidth = kBoxWidth - 2 * kPad;
    double y = kPad;
    // The box starts with zero height and gets its real frame once the buttons have been laid out.
    auto box = std::make_unique<RoundedBox>(Rect(0, 0, kBoxWidth, 0));
    // Each non-empty text becomes a label under the previous one; y moves on by the measured
    // height plus an 8-point gap.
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
    // The last 8-point gap becomes kPad. For example, a 20-high title alone goes 16 -> 44 -> 52,
    // that is 16 + 20 + 16.
    y += kPad - 8;

    std::vector<std::string> titles = alert.buttons;
    // An alert without buttons still gets a single OK button at index 0, so it can always be
    // answered.
    if (titles.empty()) titles.push_back(localized("OK"));
    // One or two buttons share a row; with three or more, each spans the full width. For example,
    // two buttons are 135 wide at x = 0 and 135, while three sit at y, y + 44 and y + 88.
    bool sideBySide = titles.size() <= 2;
    double bw = sideBySide ? kBoxWidth / double(titles.size()) : kBoxWidth;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        double bx = sideBySide ? bw * double(i) : 0;
        double by = sideBySide ? y : y + kButtonHeight * double(i);
        // A hairline runs above every button, and a vertical one between buttons that share a row.
        box->addSubview(std::make_unique<Separator>(Rect(bx, by, bw, 0.5)));
        if (sideBySide && i > 0)
            box->addSubview(std::make_unique<Separator>(Rect(bx, by, 0.5, kButtonHeight)));
        auto b = std::make_unique<Button>(Rect(bx, by, bw, kButtonHeight));
        b->setTitle(titles[i]);
        b->setTitleColor({0, 0.48, 1, 1});
        // With several buttons the first is regular weight and the rest bold; a lone button is
        // bold.
        b->setTitleFont(i == 0 && titles.size() > 1 ? "Sans 17" : "Sans Bold 17");
        b->setTag(int(i));
        b->addTarget([this, i] { answer(int(i)); });
        buttons_.push_back(box->addSubview(std::move(b)));
    }
    // For example, three stacked buttons with y = 52 give a height of 52 + 3 * 44 = 184.
    double height = sideBySide ? y + kButtonHeight : y + kButtonHeight * double(titles.size());
    // The box is centred, with its top clamped to 0 when it is taller than the screen.
    box->setFrame(Rect((screen.width - kBoxWidth) / 2, std::max(0.0, (screen.height - height) / 2),
                       kBoxWidth, height));
    addSubview(std::move(box));
}

void AlertPanel::answer(int buttonIndex) {
    if (answered_ || buttonIndex < 0 || buttonIndex >= int(buttons_.size())) return;
    answered_ = true;  // one answer per alert
    // Removed on the next turn: a button may still be running its touch handler.
    View* me = this;
    // onDismiss is copied into the task because reset() destroys the panel, including alert_,
    // before done runs.
    RunLoop::main().post([me, done = alert_.onDismiss, buttonIndex] {
        me->removeFromSuperview().reset();
        if (done) done(buttonIndex);
    });
}

// ---------------------------------------------------------------------------------------------
// AlertQueue

struct AlertQueue::State {
    // The window is set to null when the queue is destroyed, which stops any later showNext.
    Window* window = nullptr;
    std::deque<Application::Alert> waiting;
    bool showing = false;  // a panel is up, or its answer is being handled

    static void showNext(const std::shared_ptr<State>& st) {
        // Shows nothing while another alert is up, when nothing is waiting, or once the queue is
        // gone.
        if (st->showing || st->waiting.empty() || !st->window) return;
        Application::Alert a = std::move(st->waiting.front());
        st->waiting.pop_front();
        st->showing = true;
        // The weak reference means a panel answered after the queue is gone still runs the
        // caller's handler but shows nothing more.
        std::weak_ptr<State> weak = st;
        a.onDismiss = [weak, done = std::move(a.onDismiss)](int index) {
            // The answer is handled before the next alert shows: an alert it raises queues
            // behind those already waiting.
            if (done) done(index);
            if (auto me = weak.lock()) {
                me->showing = false;
                showNext(me);
            }
        };
        presentAlertOverlay(*st->window, a);
    }
};

AlertQueue::AlertQueue(Window& window) : state_(std::make_shared<State>()) {
    state_->window = &window;
}

AlertQueue::~AlertQueue() {
    state_->window = nullptr;
}

void AlertQueue::present(const Application::Alert& alert) {
    state_->waiting.push_back(alert);
    // If nothing is showing, the new alert appears at once; otherwise it waits its turn.
    State::showNext(state_);
}

std::size_t AlertQueue::waiting() const {
    return state_->waiting.size();
}

View* presentAlertOverlay(Window& window, const Application::Alert& alert) {
    View& root = window.rootView();
    // The panel is as large as the root view and is added last, so it lies above everything else.
    return root.addSubview(std::make_unique<AlertPanel>(root.bounds().size, alert));
}

std::vector<AlertPanel*> visibleAlertPanels(Window& window) {
    std::vector<AlertPanel*> out;
    for (View* v : window.rootView().subviews())
        if (auto* p = dynamic_cast<AlertPanel*>(v)) out.push_back(p);
    return out;
}

}  // namespace plat
