#pragma once
// Screens: a view controller owns a view (built on first use), is told when it appears and
// disappears, and can present another controller modally (full screen, or as a centred form
// sheet on tablets) with a cover-vertical, cross-dissolve or flip transition. A navigation
// controller stacks screens under a navigation bar.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/View.h"

namespace plat {

class NavigationController;

enum class ModalPresentationStyle { FullScreen, FormSheet };
enum class ModalTransitionStyle { CoverVertical, CrossDissolve, FlipHorizontal };

class ViewController {
  public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded (loadView, then viewDidLoad) on first use.
    View& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t);

    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }

    // Presents `vc` over the screen (the window's root view); this controller owns it until it
    // is dismissed. The presented view is 540 x 620 points, centred over a dimmed screen, for a
    // form sheet on a tablet, and the screen's size otherwise.
    ViewController* presentViewController(std::unique_ptr<ViewController> vc, bool animated,
                                          std::function<void()> completion = {});
    // Dismisses what this controller presented (or, called on the presented controller, itself).
    // The controller is destroyed on the next turn of the run loop after its view is gone, so a
    // controller may dismiss itself from its own handlers.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    NavigationController* navigationController() const { return navigation_; }

    // The screen itself as a presenter, for screens that are not view controllers (the main
    // screen): what it presents covers the whole window.
    static ViewController& screenHost();
    // The size a presented controller's view gets.
    static Size presentedSize(ModalPresentationStyle style);

  protected:
    // Makes the view; the default is a plain white view of the presented size.
    virtual std::unique_ptr<View> loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }

  private:
    friend class NavigationController;
    friend struct ModalPresentation;
    std::unique_ptr<View> viewOwner_;  // until the view is put on screen
    View* view_ = nullptr;
    std::string title_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    std::unique_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    View* container_ = nullptr;  // what presentation put on the root view for presented_
    NavigationController* navigation_ = nullptr;
};

// A bar with a centred title and optional left and right buttons (44 points high).
class NavigationBar : public View {
  public:
    explicit NavigationBar(Rect frame);
    void setTitle(const std::string& t);
    const std::string& title() const;
    // The bar owns its buttons; nullptr removes one.
    Button* setLeftButton(std::unique_ptr<Button> b);
    Button* setRightButton(std::unique_ptr<Button> b);
    Button* leftButton() const { return left_; }
    Button* rightButton() const { return right_; }
    // A bar button with a title (as the bar shows them).
    static std::unique_ptr<Button> makeButton(const std::string& title);
    void draw(Canvas& c) const override;

  private:
    void layoutButtons();
    Label* title_;
    Button* left_ = nullptr;
    Button* right_ = nullptr;
};

// Screens stacked under a navigation bar; the bar's back button pops the top one.
class NavigationController : public ViewController {
  public:
    explicit NavigationController(std::unique_ptr<ViewController> root);
    ~NavigationController() override;
    void pushViewController(std::unique_ptr<ViewController> vc, bool animated);
    // The popped controller is destroyed on the next turn of the run loop.
    void popViewController(bool animated);
    ViewController* topViewController() const;
    ViewController* rootViewController() const;
    std::size_t depth() const { return stack_.size(); }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool h);
    NavigationBar& navigationBar() { return *bar_; }
    void updateBar();

  protected:
    std::unique_ptr<View> loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

  private:
    Rect contentFrame() const;
    std::vector<std::unique_ptr<ViewController>> stack_;
    NavigationBar* bar_ = nullptr;
    View* content_ = nullptr;
    bool barHidden_ = false;
};

// An on/off switch; every change by the user sends ValueChanged.
class Switch : public View {
  public:
    explicit Switch(Point origin = {});
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    void addTarget(std::function<void()> fn, ControlEvent ev = ControlEvent::ValueChanged);
    void touchesBegan(const TouchList& t) override;
    void touchesEnded(const TouchList& t) override;
    void touchesCancelled(const TouchList& t) override;
    void draw(Canvas& c) const override;

  private:
    bool on_ = false, pressed_ = false;
    std::vector<std::pair<ControlEvent, std::function<void()>>> actions_;
};

}  // namespace plat
