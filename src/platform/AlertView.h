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
    void touchesBegan(const TouchList&) override {}
    void touchesMoved(const TouchList&) override {}
    void touchesEnded(const TouchList&) override {}
    void touchesCancelled(const TouchList&) override {}

  private:
    Application::Alert alert_;
    std::vector<Button*> buttons_;
};

// Adds an AlertPanel on top of the window's root view; pressing a button removes it and then
// calls the alert's onDismiss with the button's index. Returns the panel.
View* presentAlertOverlay(Window& window, const Application::Alert& alert);

// The panels shown now on the window, bottom first (tests and scripts).
std::vector<AlertPanel*> visibleAlertPanels(Window& window);

}  // namespace plat
