// View controllers, modal presentation, the navigation controller and its bar, switches.
#include "platform/ViewController.h"

#include <algorithm>

#include "platform/Device.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/Window.h"

namespace plat {

namespace {

// The first duration paces the cover-vertical and cross-dissolve presentations and dismissals and
// the push and pop slides. The flip transitions use the second. The bar height is also the
// content's top offset while the bar shows.
constexpr double kPresentDuration = 0.3;
constexpr double kFlipDuration = 0.6;
constexpr double kBarHeight = 44;

// Destroys a controller on the next turn of the loop (it may be running one of its handlers).
void destroyLater(std::unique_ptr<ViewController> vc) {
    // A null controller is ignored. Otherwise the controller outlives the handler that is running
    // now and is freed only after the current turn of the loop.
    if (!vc) return;
    // With no main loop, `vc` goes out of scope at this return and the controller is destroyed at
    // once.
    if (!RunLoop::hasMain()) return;  // nothing runs any more: dropped here
    // A shared pointer is used because std::function needs a copyable callable. The empty task
    // holds the only reference, so the controller dies when the posted task is run and discarded.
    std::shared_ptr<ViewController> holder(std::move(vc));
    RunLoop::main().post([holder] {});
}

// The dimmed layer behind a form sheet; it takes the touches that miss the sheet.
class DimmingView : public View {
  public:
    using View::View;
    // The empty overrides make the dim layer take the touches that fall outside the sheet and do
    // nothing with them.
    void touchesBegan(const TouchList&) override {}
    void touchesMoved(const TouchList&) override {}
    void touchesEnded(const TouchList&) override {}
    void touchesCancelled(const TouchList&) override {}
};

}  // namespace

struct ModalPresentation {
    // This gives a loaded view that sits in some superview back to its controller's viewOwner_. It
    // does nothing when the view is not loaded or the controller already owns it.
    static void detachView(ViewController& vc) {
        if (!vc.view_ || vc.viewOwner_) return;
        vc.viewOwner_ = vc.view_->removeFromSuperview();
    }
    // Calling view() loads the view if needed, so viewOwner_ is filled on first use. Afterwards
    // view_ stays as a raw pointer and the caller owns the view. If the view was already handed
    // out, the result is null.
    static std::unique_ptr<View> takeView(ViewController& vc) {
        vc.view();
        return std::move(vc.viewOwner_);
    }
};

// ---------------------------------------------------------------------------------------------
// ViewController

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // The presented screen's container, which holds the presented view, is removed and destroyed
    // before the presented controller itself is released.
    if (presented_) {
        if (container_) container_->removeFromSuperview().reset();
        container_ = nullptr;
        presented_.reset();
    }
    // A view still on screen goes with its controller.
    if (view_ && !viewOwner_) view_->removeFromSuperview().reset();
}

// The view loads once. viewDidLoad runs after view_ is set, so it may call view(). A null loadView
// result falls back to a plain view of the presented size without the default's white background.
View& ViewController::view() {
    if (!view_) {
        viewOwner_ = loadView();
        if (!viewOwner_)
            viewOwner_ = std::make_unique<View>(Rect({0, 0}, presentedSize(presentationStyle_)));
        view_ = viewOwner_.get();
        viewDidLoad();
    }
    return *view_;
}

void ViewController::setTitle(std::string t) {
    title_ = std::move(t);
    // Refreshing the bar also updates a back button that shows this title while a controller sits
    // above this one.
    if (navigation_) navigation_->updateBar();
}

std::unique_ptr<View> ViewController::loadView() {
    auto v = std::make_unique<View>(Rect({0, 0}, presentedSize(presentationStyle_)));
    v->setBackgroundColor(Color::white());
    return v;
}

ViewController& ViewController::screenHost() {
    // The host is allocated once and never deleted, so its destructor never runs.
    static auto* host = new ViewController;  // lives for the process, like the screen
    return *host;
}

Size ViewController::presentedSize(ModalPresentationStyle style) {
    // Only a form sheet on a tablet gets 540 x 620. A form sheet on a phone and every full-screen
    // style get the device's screen size.
    if (style == ModalPresentationStyle::FormSheet && Device::isTablet()) return {540, 620};
    return Device::current().screenSize;
}

ViewController* ViewController::presentViewController(std::unique_ptr<ViewController> vc,
                                                      bool animated,
                                                      std::function<void()> completion) {
    if (!vc) return nullptr;
    // A controller that already presents something forwards the call, so the new screen is
    // presented by the topmost presented controller.
    if (presented_) return presented_->presentViewController(std::move(vc), animated, completion);
    ViewController* raw = vc.get();
    presented_ = std::move(vc);
    raw->presenting_ = this;
    Window* w = Window::main();
    // The window's point size is preferred. Without a window, the device's screen size is used.
    Size screen = w ? w->pointSize() : Device::current().screenSize;
    bool sheet = raw->presentationStyle_ == ModalPresentationStyle::FormSheet && Device::isTablet();
    Size size = presentedSize(raw->presentationStyle_);
    View& v = raw->view();
    // The view is centred horizontally and, for a sheet only, vertically. For a 1024 x 768 screen
    // and a 540 x 620 sheet the origin is (242, 74).
    v.setFrame(Rect((screen.width - size.width) / 2, sheet ? (screen.height - size.height) / 2 : 0,
                    size.width, size.height));
    // The container fills the screen: 40% black and touch-absorbing for a sheet, plain otherwise.
    // It holds the presented view, so removing the container removes the view.
    std::unique_ptr<View> container;
    if (sheet) {
        container = std::make_unique<DimmingView>(Rect({0, 0}, screen));
        container->setBackgroundColor({0, 0, 0, 0.4});
    } else {
        container = std::make_unique<View>(Rect({0, 0}, screen));
    }
    // After this the container owns the view, and raw->viewOwner_ is empty.
    container->addSubview(ModalPresentation::takeView(*raw));
    raw->viewWillAppear(animated);
    // finish runs either at the end of the animation or at once, so viewDidAppear always comes
    // after viewWillAppear and before the completion.
    auto finish = [raw, animated, completion] {
        raw->viewDidAppear(animated);
        if (completion) completion();
    };
    // The controller itself keeps the container, and through it the view. Because container_ stays
    // null, a later dismissal finishes immediately and leaves that ownership alone.
    if (!w) {
        // No screen: the controller is presented all the same (tests without a window).
        container_ = nullptr;
        raw->viewOwner_ = std::move(container);
        finish();
        return raw;
    }
    View& root = w->rootView();
    // With no animation, or no loop to drive one, the container is added at once and both appear
    // callbacks run in this call.
    if (!animated || !RunLoop::hasMain()) {
        container_ = root.addSubview(std::move(container));
        finish();
        return raw;
    }
    switch (raw->transitionStyle_) {
        case ModalTransitionStyle::CoverVertical: {
            Rect end = container->frame();
            // The container starts just below the screen, at y = screen height, and slides up to
            // its centred or top frame.
            container->setFrame(Rect(0, screen.height, end.width(), end.height()));
            container_ = root.addSubview(std::move(container));
            View* c = container_;
            View::animate(
                kPresentDuration, [c, end] { c->setFrame(end); }, [finish](bool) { finish(); });
            break;
        }
        case ModalTransitionStyle::CrossDissolve: {
            container->setAlpha(0);
            container_ = root.addSubview(std::move(container));
            View* c = container_;
            View::animate(
                kPresentDuration, [c] { c->setAlpha(1); }, [finish](bool) { finish(); });
            break;
        }
        case ModalTransitionStyle::FlipHorizontal: {
            // The shared pointer lets the copyable block still hand the container to the root
            // view. container_ is set only when the block runs inside the transition.
            auto owned = std::make_shared<std::unique_ptr<View>>(std::move(container));
            View::transition(
                &root, kFlipDuration, TransitionStyle::FlipFromRight,
                [this, &root, owned] { container_ = root.addSubview(std::move(*owned)); },
                [finish](bool) { finish(); });
            break;
        }
    }
    return raw;
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    // Called on a presented controller that presents nothing, the call goes to its presenter,
    // which dismisses it. With neither link set, nothing happens.
    if (!presented_) {
        if (presenting_) presenting_->dismissViewController(animated, std::move(completion));
        return;
    }
    // Whatever the presented screen presented goes first, at once.
    if (presented_->presented_) presented_->dismissViewController(false);
    // presented_ and container_ are cleared at once, so the controller can present again while the
    // dismissal is still animating.
    std::unique_ptr<ViewController> vc = std::move(presented_);
    View* container = container_;
    container_ = nullptr;
    ViewController* raw = vc.get();
    raw->viewWillDisappear(animated);
    auto holder = std::make_shared<std::unique_ptr<ViewController>>(std::move(vc));
    // detachView takes the view back out of the container before the container is destroyed. The
    // view then dies with its controller on a later turn of the loop, after viewDidDisappear and
    // before nothing else touches it.
    auto finish = [holder, container, animated, completion] {
        ViewController* c = holder->get();
        ModalPresentation::detachView(*c);
        if (container) container->removeFromSuperview().reset();
        c->presenting_ = nullptr;
        c->viewDidDisappear(animated);
        destroyLater(std::move(*holder));
        if (completion) completion();
    };
    Window* w = Window::main();
    // Without animation, a container, a window or a loop, teardown and the completion happen
    // within this call.
    if (!animated || !container || !w || !RunLoop::hasMain()) {
        finish();
        return;
    }
    switch (raw->transitionStyle_) {
        case ModalTransitionStyle::CoverVertical: {
            Rect f = container->frame();
            View::animate(
                kPresentDuration,
                [container, f, h = w->pointSize().height] {
                    // The container slides down until its top edge is at the window's bottom.
                    container->setFrame(Rect(0, h, f.width(), f.height()));
                },
                [finish](bool) { finish(); });
            break;
        }
        case ModalTransitionStyle::CrossDissolve:
            View::animate(
                kPresentDuration, [container] { container->setAlpha(0); },
                [finish](bool) { finish(); });
            break;
        case ModalTransitionStyle::FlipHorizontal: {
            View::transition(
                &w->rootView(), kFlipDuration, TransitionStyle::FlipFromLeft,
                [container] { container->setHidden(true); }, [finish](bool) { finish(); });
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// NavigationBar

NavigationBar::NavigationBar(Rect frame) : View(frame) {
    setBackgroundColor({0.2, 0.27, 0.4, 1});
    // The title is inset 80 points on each side to leave room for the buttons. On a 320-point bar
    // it spans x 80 to 240, and its font shrinks down to 12 points to fit.
    title_ = addSubview(std::make_unique<Label>(Rect(80, 0, frame.width() - 160, frame.height())));
    title_->setFont(boldSystemFont(18));
    title_->setTextColor(Color::white());
    title_->setTextAlignment(1);
    title_->setNumberOfLines(1);
    title_->setAdjustsFontSizeToFitWidth(true);
    title_->setMinimumFontSize(12);
}

void NavigationBar::setTitle(const std::string& t) {
    title_->setText(t);
}

const std::string& NavigationBar::title() const {
    return title_->text();
}

std::unique_ptr<Button> NavigationBar::makeButton(const std::string& title) {
    // The width is the title's text width plus 20, but at least 60. A 30-point title gives 60 and
    // a 70-point title gives 90. A height of 30 at y 7 centres the button in a 44-point bar.
    double w = std::max(60.0, Canvas::measureText(title, boldSystemFont(13), 0).width + 20);
    auto b = std::make_unique<Button>(Rect(0, 7, w, 30));
    b->setTitle(title);
    b->setTitleFont(boldSystemFont(13));
    b->setBackgroundColor({1, 1, 1, 0.18});
    b->setCornerRadius(6);
    b->setTitleColor({1, 1, 1, 0.6}, ControlState::Highlighted);
    return b;
}

Button* NavigationBar::setLeftButton(std::unique_ptr<Button> b) {
    // Any previous button is removed and destroyed. Passing null leaves no button on that side.
    if (left_) left_->removeFromSuperview().reset();
    left_ = b ? addSubview(std::move(b)) : nullptr;
    layoutButtons();
    return left_;
}

Button* NavigationBar::setRightButton(std::unique_ptr<Button> b) {
    if (right_) right_->removeFromSuperview().reset();
    right_ = b ? addSubview(std::move(b)) : nullptr;
    layoutButtons();
    return right_;
}

// The left button sits 6 points from the left edge and the right button 6 points from the right
// edge, both centred vertically. On a 320-point bar a 60-wide right button lands at x 254, y 7.
void NavigationBar::layoutButtons() {
    double h = frame().height();
    if (left_) {
        Rect f = left_->frame();
        left_->setFrame(Rect(6, (h - f.height()) / 2, f.width(), f.height()));
    }
    if (right_) {
        Rect f = right_->frame();
        right_->setFrame(
            Rect(frame().width() - 6 - f.width(), (h - f.height()) / 2, f.width(), f.height()));
    }
}

void NavigationBar::draw(Canvas& c) const {
    Rect b = drawingBounds();
    // This draws a one-point dark line along the bar's bottom edge.
    c.fillRect(Rect(0, b.height() - 1, b.width(), 1), {0, 0, 0, 0.35});
}

// ---------------------------------------------------------------------------------------------
// NavigationController

NavigationController::NavigationController(std::unique_ptr<ViewController> root) {
    // A null root leaves the stack empty, and then top and root are null.
    if (root) {
        root->navigation_ = this;
        stack_.push_back(std::move(root));
    }
}

NavigationController::~NavigationController() {
    // Children's views live in our content view; they leave with it.
    for (auto& vc : stack_) {
        // Each child view still inside the content view is handed back to its own controller
        // before the stack is destroyed.
        if (vc->view_ && !vc->viewOwner_) ModalPresentation::detachView(*vc);
    }
}

std::unique_ptr<View> NavigationController::loadView() {
    Size s = presentedSize(modalPresentationStyle());
    auto v = std::make_unique<View>(Rect({0, 0}, s));
    v->setBackgroundColor(Color::white());
    // contentFrame uses the presented size here because view_ is still null while loadView runs.
    // The bar is added after the content view, at the top of the root view.
    content_ = v->addSubview(std::make_unique<View>(contentFrame()));
    content_->setClipsToBounds(true);
    bar_ = v->addSubview(std::make_unique<NavigationBar>(Rect(0, 0, s.width, kBarHeight)));
    bar_->setHidden(barHidden_);
    if (auto* top = topViewController()) {
        View& tv = top->view();
        tv.setFrame(Rect({0, 0}, content_->frame().size));
        content_->addSubview(ModalPresentation::takeView(*top));
    }
    updateBar();
    return v;
}

Rect NavigationController::contentFrame() const {
    // The view is already loaded on this branch, so calling the non-const view() only returns it.
    Size s = isViewLoaded() ? const_cast<NavigationController*>(this)->view().frame().size
                            : presentedSize(modalPresentationStyle());
    // With the bar showing on a 768 x 1024 view, the content is (0, 44, 768, 980). With the bar
    // hidden, it is the whole view.
    double top = barHidden_ ? 0 : kBarHeight;
    return Rect(0, top, s.width, s.height - top);
}

void NavigationController::viewWillAppear(bool animated) {
    // Only the top child hears about appearance. The controllers beneath it stay silent.
    if (auto* top = topViewController()) top->viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated) {
    if (auto* top = topViewController()) top->viewDidAppear(animated);
}

ViewController* NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
}

ViewController* NavigationController::rootViewController() const {
    return stack_.empty() ? nullptr : stack_.front().get();
}

void NavigationController::setNavigationBarHidden(bool h) {
    // The flag is kept even before the view loads, and loadView applies it then. After loading,
    // the content view and every child view in it are resized to the new area.
    barHidden_ = h;
    if (!bar_) return;
    bar_->setHidden(h);
    content_->setFrame(contentFrame());
    for (View* v : content_->subviews()) v->setFrame(Rect({0, 0}, content_->frame().size));
}

void NavigationController::updateBar() {
    if (!bar_) return;
    auto* top = topViewController();
    bar_->setTitle(top ? top->title() : "");
    if (stack_.size() > 1) {
        const std::string& prev = stack_[stack_.size() - 2]->title();
        auto back =
            NavigationBar::makeButton(prev.empty() || prev.size() > 12 ? localized("Back") : prev);
        back->addTarget([this] { popViewController(true); });
        bar_->setLeftButton(std::move(back));
    } else {
        bar_->setLeftButton(nullptr);
    }
}

void NavigationController::pushViewController(std::unique_ptr<ViewController> vc, bool animated) {
    if (!vc) return;
    vc->navigation_ = this;
    ViewController* old = topViewController();
    ViewController* raw = vc.get();
    stack_.push_back(std::move(vc));
    // Before the view loads, the controller is only stacked. loadView later shows whichever
    // controller is on top.
    if (!isViewLoaded()) return;
    Size cs = content_->frame().size;
    // When animated, the new view starts just off the right edge, at x = content width. It then
    // slides to 0 while the old view slides to a third of the width on the left. On a 320-point
    // content view, that is from x 320 and to x -106.67.
    raw->view().setFrame(Rect(animated ? cs.width : 0, 0, cs.width, cs.height));
    if (old) old->viewWillDisappear(animated);
    raw->viewWillAppear(animated);
    content_->addSubview(ModalPresentation::takeView(*raw));
    updateBar();
    auto finish = [old, raw, animated] {
        if (old) {
            ModalPresentation::detachView(*old);
            // The old view leaves the content view and gets its x reset to 0, ready for a later
            // pop.
            old->view_->setFrame(Rect({0, 0}, old->view_->frame().size));
            old->viewDidDisappear(animated);
        }
        raw->viewDidAppear(animated);
    };
    if (!animated || !RunLoop::hasMain()) {
        finish();
        return;
    }
    View* ov = old ? old->view_ : nullptr;
    View::animate(
        kPresentDuration,
        [raw, ov, cs] {
            raw->view_->setFrame(Rect(0, 0, cs.width, cs.height));
            if (ov) ov->setFrame(Rect(-cs.width / 3, 0, cs.width, cs.height));
        },
        [finish](bool) { finish(); });
}

void NavigationController::popViewController(bool animated) {
    // The root controller is never popped.
    if (stack_.size() < 2) return;
    auto top = std::move(stack_.back());
    stack_.pop_back();
    ViewController* under = topViewController();
    ViewController* raw = top.get();
    if (!isViewLoaded()) {
        // While the view is unloaded, the popped controller gets no disappear callbacks and keeps
        // its navigation link until it is destroyed.
        destroyLater(std::move(top));
        return;
    }
    Size cs = content_->frame().size;
    raw->viewWillDisappear(animated);
    under->viewWillAppear(animated);
    under->view().setFrame(Rect(animated ? -cs.width / 3 : 0, 0, cs.width, cs.height));
    // The lower view is reinserted beneath the top view only when its controller owns it. A view
    // that is still in the content view, because the push's slide has not finished, stays where it
    // is.
    if (under->viewOwner_) content_->insertSubviewAt(std::move(under->viewOwner_), 0);
    updateBar();
    auto holder = std::make_shared<std::unique_ptr<ViewController>>(std::move(top));
    // finish detaches the popped view, clears its navigation link and destroys the controller on a
    // later turn, after both callbacks.
    auto finish = [holder, under, animated] {
        ViewController* c = holder->get();
        ModalPresentation::detachView(*c);
        c->viewDidDisappear(animated);
        c->navigation_ = nullptr;
        under->viewDidAppear(animated);
        destroyLater(std::move(*holder));
    };
    if (!animated || !RunLoop::hasMain()) {
        finish();
        return;
    }
    View* uv = under->view_;
    View::animate(
        kPresentDuration,
        [raw, uv, cs] {
            // The popped view slides out to the right while the lower view returns from a third of
            // the width on the left.
            raw->view_->setFrame(Rect(cs.width, 0, cs.width, cs.height));
            uv->setFrame(Rect(0, 0, cs.width, cs.height));
        },
        [finish](bool) { finish(); });
}

// ---------------------------------------------------------------------------------------------
// Switch

Switch::Switch(Point origin) : View(Rect(origin, {51, 31})) {}

// The animated flag is ignored. A change made through setOn only redraws and sends no actions.
void Switch::setOn(bool on, bool) {
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::addTarget(std::function<void()> fn, ControlEvent ev) {
    // Targets fire in the order they were added, and a target added twice fires twice.
    actions_.emplace_back(ev, std::move(fn));
}

void Switch::touchesBegan(const TouchList&) {
    pressed_ = true;
}

void Switch::touchesEnded(const TouchList& t) {
    if (!pressed_ || t.empty()) return;
    pressed_ = false;
    Point p = convertFromWindow(t.front()->location);
    Rect b = bounds();
    // The switch toggles only after a touchesBegan, and only when the first touch ends inside the
    // bounds grown by 20 points on each side. For 51 x 31 that is x from -20 to 71 and y from -20
    // to 51.
    if (!Rect(b.minX() - 20, b.minY() - 20, b.width() + 40, b.height() + 40).contains(p)) return;
    on_ = !on_;
    setNeedsDisplay();
    // Handlers run from a copy, so a handler may add targets without disturbing the loop. Only
    // ValueChanged targets fire.
    auto actions = actions_;
    for (auto& [ev, fn] : actions)
        if (ev == ControlEvent::ValueChanged && fn) fn();
}

void Switch::touchesCancelled(const TouchList&) {
    // Clearing the press means an end that follows a cancel toggles nothing.
    pressed_ = false;
}

void Switch::draw(Canvas& c) const {
    Rect b = drawingBounds();
    c.fillRoundedRect(b, b.height() / 2,
                      on_ ? Color{0.3, 0.85, 0.39, 1} : Color{0.8, 0.8, 0.82, 1});
    // The knob's diameter is the height minus 4, inset 2 points. At 51 x 31 it is 27 across and
    // sits at x 22 when on and at x 2 when off.
    double d = b.height() - 4;
    double x = on_ ? b.width() - d - 2 : 2;
    c.fillRoundedRect(Rect(x, 2, d, d), d / 2, Color::white());
}

}  // namespace plat
