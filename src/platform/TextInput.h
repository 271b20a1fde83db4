#pragma once
// Text input: one-line fields and multi-line text views on the desktop keyboard. The focused
// view (the first responder) receives typed text, input-method compositions and editing keys from
// the window; it draws a caret and a selection, and copies and pastes through the pasteboard.
// The desktop keyboard takes no room on the screen: the keyboard notifications are still posted
// when a view takes and leaves the focus, with an empty frame (keyboardHeight() is 0), so screens
// that keep a field above the keyboard move nothing. Return ends the editing (Shift+Return starts
// a new line in a multi-line view), Esc cancels it (the text goes back to what it was when the
// editing began), Tab moves to the next field (Window::injectKey).
#include <functional>
#include <string>

#include "platform/View.h"

namespace plat {

enum class KeyboardType { Default, EmailAddress, URL, NumberPad };
enum class ReturnKeyType { Default, Done, Go, Send, Next };

// Posted with the keyboard's frame in window points (userInfo "frame": Rect).
inline constexpr const char* kKeyboardWillShow = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHide = "KeyboardWillHideNotification";

struct KeyModifiers {
    bool shift = false, ctrl = false;
};

// The system pasteboard. The SDL back end installs the desktop clipboard; without it the text
// is kept in the process.
class Pasteboard {
  public:
    static std::string string();
    static void setString(const std::string& s);
    static std::function<std::string()> reader;
    static std::function<void(const std::string&)> writer;
};

// The height in points the keyboard covers at the bottom of the screen: 0 on the desktop.
double keyboardHeight();
// How far a screen must move up so that `field` (in a window) stays visible above the keyboard,
// with a small margin, and at most `most` points: 0 on the desktop.
double liftAboveKeyboard(const View& field, double most);

// What the text views share: text, caret and selection (byte offsets at UTF-8 character
// boundaries), the input method's marked text, focus.
class TextInputView : public View {
  public:
    explicit TextInputView(Rect frame, bool multiline);
    ~TextInputView() override;

    const std::string& text() const { return text_; }
    void setText(std::string t);  // the caret goes to the end; no change report
    const std::string& font() const { return font_; }
    void setFont(std::string f) {
        font_ = std::move(f);
        setNeedsDisplay();
    }
    Color textColor() const { return color_; }
    void setTextColor(Color c) {
        color_ = c;
        setNeedsDisplay();
    }
    int textAlignment() const { return align_; }  // 0 left, 1 centre, 2 right
    void setTextAlignment(int a) {
        align_ = a;
        setNeedsDisplay();
    }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }

    // Focus. Becoming first responder asks the delegate first; the previous first responder
    // resigns. Answers whether the view is first responder afterwards / no longer is.
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return firstResponder() == this; }
    static TextInputView* firstResponder();

    std::size_t selectionStart() const { return selStart_; }
    std::size_t selectionEnd() const { return selEnd_; }
    std::string selectedText() const { return text_.substr(selStart_, selEnd_ - selStart_); }
    void setSelection(std::size_t start, std::size_t end);
    void selectAll() { setSelection(0, text_.size()); }
    const std::string& markedText() const { return marked_; }

    // Input as the window delivers it to the first responder.
    void insertText(const std::string& utf8);  // replaces the selection
    void setMarkedText(const std::string& utf8);
    // Editing keys (lower-case key names as the window reports them: "backspace", "left",
    // "return", "a" with ctrl, ...). Answers whether the key was used.
    bool handleKey(const std::string& key, KeyModifiers mods);
    // The caret in window points (where an input method puts its candidate list).
    Rect caretRectInWindow() const;
    // The caret's byte offset nearest to a point of this view.
    std::size_t offsetAtPoint(Point p) const;

    void touchesBegan(const TouchList& t) override;
    void touchesMoved(const TouchList& t) override;
    void touchesEnded(const TouchList& t) override;
    void draw(Canvas& c) const override;

  protected:
    // Delegate hooks of the subclasses.
    virtual bool shouldBeginEditing() { return true; }
    virtual void didBeginEditing() {}
    virtual void didChange() {}
    virtual void didEndEditing() {}
    // Return in a one-line field; answers whether editing ends.
    virtual bool returnPressed() { return true; }
    // Where the text is laid out, in this view's coordinates.
    virtual Rect textRect() const { return bounds(); }
    // The text as shown (bullets for secure fields) and what is shown when it is empty.
    virtual std::string displayText() const { return text_; }
    virtual std::string placeholderText() const { return {}; }
    bool multiline() const { return multiline_; }
    // Vertical scroll of a multi-line view's text, horizontal scroll of a one-line field's
    // (points).
    double scrollY_ = 0;
    double scrollX_ = 0;

  private:
    void replaceSelection(const std::string& s);
    void moveCaret(std::size_t to, bool extend);
    void textChanged();
    void ensureCaretVisible();
    Rect caretRect() const;

    std::string text_, marked_;
    std::string textAtBegin_;  // what Esc puts back
    std::string font_ = "Sans 16";
    Color color_ = Color::black();
    int align_ = 0;
    bool multiline_;
    bool editable_ = true;
    std::size_t selStart_ = 0, selEnd_ = 0, anchor_ = 0;
    bool dragging_ = false;
};

class TextField;
class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual void textFieldDidEndEditing(TextField&) {}
    // Return pressed; true ends the editing.
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    virtual void textFieldDidChange(TextField&) {}
};

// A one-line field: placeholder, secure entry, keyboard hint, return ends editing.
class TextField : public TextInputView {
  public:
    explicit TextField(Rect frame = {});
    void setDelegate(TextFieldDelegate* d) { delegate_ = d; }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) {
        placeholder_ = std::move(p);
        setNeedsDisplay();
    }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) {
        secure_ = s;
        setNeedsDisplay();
    }
    // Hints for the phone keyboard; on the desktop they are kept for the screens that read them.
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType k) { keyboard_ = k; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    bool autocapitalizes() const { return autocap_; }
    void setAutocapitalizes(bool a) { autocap_ = a; }
    // Picture drawn behind the text, stretched over the field.
    void setBackground(ImagePtr img) {
        background_ = std::move(img);
        setNeedsDisplay();
    }
    // The text area inside the field.
    void setTextInsets(EdgeInsets e) {
        insets_ = e;
        setNeedsDisplay();
    }
    Color placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(Color c) { placeholderColor_ = c; }
    // Ends editing when an action button (or a script) asks for it; TouchUpInside-style
    // listeners for changes: ControlEvent::EditingChanged.
    void addTarget(std::function<void()> fn, ControlEvent ev);
    void draw(Canvas& c) const override;

  protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    void didChange() override;
    void didEndEditing() override;
    bool returnPressed() override;
    Rect textRect() const override { return insetRect(bounds(), insets_); }
    std::string displayText() const override;
    std::string placeholderText() const override { return placeholder_; }

  private:
    TextFieldDelegate* delegate_ = nullptr;
    std::string placeholder_;
    bool secure_ = false;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    bool autocap_ = true;
    ImagePtr background_;
    EdgeInsets insets_;
    Color placeholderColor_{0.6, 0.6, 0.6, 1};
    std::vector<std::pair<ControlEvent, std::function<void()>>> actions_;
};

class TextView;
class TextViewDelegate {
  public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
};

// Multi-line text: Shift+Return inserts a line break; editing ends on Return, when another view
// takes the focus, on Escape (which puts the text back), or when the screen resigns it.
class TextView : public TextInputView {
  public:
    explicit TextView(Rect frame = {});
    void setDelegate(TextViewDelegate* d) { delegate_ = d; }
    // Scrolls the text back to its start.
    void scrollToTop() {
        scrollY_ = 0;
        setNeedsDisplay();
    }
    double contentOffsetY() const { return scrollY_; }

  protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    void didChange() override;
    void didEndEditing() override;

  private:
    TextViewDelegate* delegate_ = nullptr;
};

}  // namespace plat
