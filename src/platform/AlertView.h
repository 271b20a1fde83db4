#pragma once
// Alerts: a title, a message and buttons (the cancel button first), a tag, and a delegate told
// the index of the pressed button. show() goes through Application::showAlert, so the window
// draws the alert as views (AlertPanel over a dimmed screen), a scripted run answers it, and
// tests can install their own presenter.
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/View.h"

namespace plat {

class Window;
class AlertView;

class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& alert, int buttonIndex) {
        (void)alert;
        (void)buttonIndex;
    }
    virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, int buttonIndex) {
        (void)alert;
        (void)buttonIndex;
    }
};

class AlertView : public std::enable_shared_from_this<AlertView> {
  public:
    // An empty cancel title leaves the cancel button out (cancelButtonIndex() is then -1).
    static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                             AlertViewDelegate* delegate,
                                             std::string cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {});
    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    void setDelegate(AlertViewDelegate* d) { delegate_ = d; }
    int numberOfButtons() const { return int(buttons_.size()); }
    const std::string& buttonTitle(int index) const { return buttons_.at(std::size_t(index)); }
    int cancelButtonIndex() const { return cancelIndex_; }
    bool isVisible() const { return visible_; }
    // Shows the alert; it keeps itself alive until a button is pressed.
    void show();
    // Closes it as if the button had been pressed (delegate told).
    void dismissWithClickedButtonIndex(int index);

  private:
    AlertView() = default;
    std::string title_, message_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int tag_ = 0;
    bool visible_ = false;
    AlertViewDelegate* delegate_ = nullptr;
    std::shared_ptr<AlertView> self_;  // while shown
};

// The alert as drawn: a rounded box with the title, the message and a button per choice,
// over a dimmed, touch-absorbing layer the size of the screen.
class AlertPanel : public View {
  public:
    AlertPanel(Size screen, const Application::Alert& alert);
    const std::string& title() const { return alert_.title; }
    const std::string& message() const { return alert_.message; }
    int tag() const { return alert_.tag; }
    // The button views, in index order.
    const std::vector<Button*>& buttons() const { return buttons_; }
    // The keyboard's answers: Return presses the default button (the last one, drawn bold),
    // Esc the cancel button (the first one; the only one of a one-button alert).
    int defaultButtonIndex() const { return int(buttons_.size()) - 1; }
    int cancelButtonIndex() const { return 0; }
    // Answers the alert as if the button had been pressed (once; later answers do nothing).
    void answer(int buttonIndex);
    void touchesBegan(const TouchList&) override {}
    void touchesMoved(const TouchList&) override {}
    void touchesEnded(const TouchList&) override {}
    void touchesCancelled(const TouchList&) override {}

  private:
    Application::Alert alert_;
    std::vector<Button*> buttons_;
    bool answered_ = false;
};

// Adds an AlertPanel on top of the window's root view; pressing a button removes it and then
// calls the alert's onDismiss with the button's index. Returns the panel.
View* presentAlertOverlay(Window& window, const Application::Alert& alert);

// One alert at a time on a window: alerts are shown in the order they were raised, and one
// raised while another shows (or while its answer is being handled) waits for its turn.
class AlertQueue {
  public:
    explicit AlertQueue(Window& window);
    ~AlertQueue();
    AlertQueue(const AlertQueue&) = delete;
    AlertQueue& operator=(const AlertQueue&) = delete;
    void present(const Application::Alert& alert);
    std::size_t waiting() const;  // raised, not shown yet

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The panels shown now on the window, bottom first (tests and scripts).
std::vector<AlertPanel*> visibleAlertPanels(Window& window);

}  // namespace plat
