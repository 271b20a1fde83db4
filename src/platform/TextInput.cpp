// Text fields and text views: pango layout of the text, caret, selection, marked text, editing
// keys, pasteboard, focus and the keyboard stand-in.
#include "platform/TextInput.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/Device.h"
#include "platform/Window.h"

namespace plat {

namespace {

// This is the one view being edited, or null. becomeFirstResponder and resignFirstResponder keep
// it up to date, and the destructor clears it when a focused view is destroyed.
TextInputView* g_first = nullptr;
// Pasteboard text kept inside the process, used only while no reader or writer hook is set.
std::string g_pasteboard;

// In UTF-8 a continuation byte has the bit pattern 10xxxxxx, and every other byte starts a
// character.
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Steps back to the first byte of the previous character; at 0 it stays at 0. For example, in "aé"
// (bytes 61 C3 A9), starting from 3 it passes A9 and stops at 1.
std::size_t prevChar(const std::string& s, std::size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && isContinuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}

// Steps to the byte just after the current character and never goes past size(). In "aé", starting
// from 1 it returns 3.
std::size_t nextChar(const std::string& s, std::size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// Counts characters in the first `end` bytes by counting only lead bytes, so "aé" with end 3 gives
// 2.
std::size_t charCount(const std::string& s, std::size_t end) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < end && i < s.size(); ++i)
        if (!isContinuation(static_cast<unsigned char>(s[i]))) ++n;
    return n;
}

// Byte offset of the n-th character.
std::size_t offsetOfChar(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    // If n exceeds the number of characters, the result is s.size().
    while (n > 0 && i < s.size()) {
        i = nextChar(s, i);
        --n;
    }
    return i;
}

// A pango layout on a scratch surface, for measuring carets and hit points.
class Layout {
  public:
    Layout(const std::string& text, const std::string& font, double width, int align, bool wrap) {
        // The 1×1 image surface only gives pango a cairo context to measure with. Nothing visible
        // is ever drawn on it.
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cr_ = cairo_create(surface_);
        layout_ = pango_cairo_create_layout(cr_);
        // At 72 dpi a point is one device unit, so font sizes and measured sizes share the same
        // units. The call to context_changed makes the layout drop anything it measured before the
        // change.
        pango_cairo_context_set_resolution(pango_layout_get_context(layout_), 72.0);
        pango_layout_context_changed(layout_);
        PangoFontDescription* d = pango_font_description_from_string(font.c_str());
        pango_layout_set_font_description(layout_, d);
        pango_font_description_free(d);
        // Wrapping needs a width. Without one, or when wrap is false, the text stays on one line
        // however long it is.
        if (wrap && width > 0) {
            pango_layout_set_width(layout_, int(width * PANGO_SCALE));
            pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
        }
        // align 1 centres, 2 aligns right, and any other value aligns left.
        pango_layout_set_alignment(layout_, align == 1   ? PANGO_ALIGN_CENTER
                                            : align == 2 ? PANGO_ALIGN_RIGHT
                                                         : PANGO_ALIGN_LEFT);
        pango_layout_set_text(layout_, text.c_str(), int(text.size()));
    }
    // Resources are released in the reverse order of creation: the layout, then the context, then
    // the surface.
    ~Layout() {
        g_object_unref(layout_);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    PangoLayout* get() const { return layout_; }
    Size size() const {
        int w = 0, h = 0;
        pango_layout_get_size(layout_, &w, &h);
        return {double(w) / PANGO_SCALE, double(h) / PANGO_SCALE};
    }
    // Only the strong cursor is used, and its width is fixed at 1.5. The index is a byte offset
    // into the layout's text.
    Rect cursor(std::size_t index) const {
        PangoRectangle strong, weak;
        pango_layout_get_cursor_pos(layout_, int(index), &strong, &weak);
        return Rect(double(strong.x) / PANGO_SCALE, double(strong.y) / PANGO_SCALE, 1.5,
                    double(strong.height) / PANGO_SCALE);
    }
    // Pango returns the index where the character starts, plus a trailing count when the point
    // lies in the character's later half. Stepping that many characters forward lands on the
    // nearer boundary. `text` must be the same text the layout was built from.
    std::size_t indexAt(Point p, const std::string& text) const {
        int index = 0, trailing = 0;
        pango_layout_xy_to_index(layout_, int(p.x * PANGO_SCALE), int(p.y * PANGO_SCALE), &index,
                                 &trailing);
        std::size_t i = std::size_t(std::max(0, index));
        for (int k = 0; k < trailing; ++k) i = nextChar(text, i);
        return std::min(i, text.size());
    }

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    PangoLayout* layout_;
};

void applyColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pasteboard and keyboard

std::function<std::string()> Pasteboard::reader;
std::function<void(const std::string&)> Pasteboard::writer;

std::string Pasteboard::string() {
    return reader ? reader() : g_pasteboard;
}

void Pasteboard::setString(const std::string& s) {
    if (writer)
        writer(s);
    else
        g_pasteboard = s;
}

double keyboardHeight() {
    // The desktop's keyboard is on the desk, not on the screen.
    return 0;
}

// Returns how far to lift content so that the field's bottom sits 8 points above the keyboard,
// limited to 0..most. Example: screen height 600, field bottom at 610 and keyboard height 0 give
// 610 + 8 − 600 = 18. A negative `most` counts as 0.
double liftAboveKeyboard(const View& field, double most) {
    const double screenHeight =
        Window::main() ? Window::main()->pointSize().height : Device::current().screenSize.height;
    const double bottom = field.convertToWindow({0, field.bounds().height()}).y;
    const double needed = bottom + 8 - (screenHeight - keyboardHeight());
    return std::clamp(needed, 0.0, std::max(0.0, most));
}

// ---------------------------------------------------------------------------------------------
// TextInputView

TextInputView::TextInputView(Rect frame, bool multiline) : View(frame), multiline_(multiline) {}

// Only the window is told that input ended; didEndEditing is not called from here.
TextInputView::~TextInputView() {
    if (g_first == this) {
        g_first = nullptr;
        if (Window* w = Window::main()) w->textInputChanged(false, {});
    }
}

TextInputView* TextInputView::firstResponder() {
    return g_first;
}

// Clears the marked text and puts the caret at the end. It does not call didChange; only edits
// made through replaceSelection report a change.
void TextInputView::setText(std::string t) {
    text_ = std::move(t);
    marked_.clear();
    selStart_ = selEnd_ = anchor_ = text_.size();
    scrollX_ = 0;
    if (g_first == this) ensureCaretVisible();
    setNeedsDisplay();
}

// Offsets are byte offsets. Both are clamped to the text and end is raised to at least start, so
// (5, 2) on a 10-byte text gives an empty selection at 5. The anchor moves to start, so Shift
// moves grow the selection from there.
void TextInputView::setSelection(std::size_t start, std::size_t end) {
    start = std::min(start, text_.size());
    end = std::min(std::max(start, end), text_.size());
    selStart_ = start;
    selEnd_ = end;
    anchor_ = start;
    if (g_first == this) ensureCaretVisible();
    setNeedsDisplay();
}

// The view asks shouldBeginEditing first, then asks the current first responder to resign. A
// refusal at either step leaves focus where it was. textAtBegin_ is the snapshot that Escape
// restores.
bool TextInputView::becomeFirstResponder() {
    if (g_first == this) return true;
    if (!editable_ || !shouldBeginEditing()) return false;
    if (g_first && !g_first->resignFirstResponder()) return false;
    g_first = this;
    textAtBegin_ = text_;
    scrollX_ = 0;  // from the line's start, as it was shown, as far as the caret needs
    ensureCaretVisible();
    setNeedsDisplay();
    if (Window* w = Window::main()) w->textInputChanged(true, caretRectInWindow());
    didBeginEditing();
    return true;
}

// The marked text is discarded but the selection is kept. A later focus picks up the same
// selection.
bool TextInputView::resignFirstResponder() {
    if (g_first != this) return true;
    g_first = nullptr;
    marked_.clear();
    dragging_ = false;
    setNeedsDisplay();
    if (Window* w = Window::main()) w->textInputChanged(false, {});
    didEndEditing();
    return true;
}

// Replaces the bytes [selStart_, selEnd_) and puts the caret after the insert. For example,
// "hello" with selection 1..3 and "EY" becomes "hEYlo" with the caret at 3.
void TextInputView::replaceSelection(const std::string& s) {
    text_.replace(selStart_, selEnd_ - selStart_, s);
    selStart_ = selEnd_ = anchor_ = selStart_ + s.size();
    textChanged();
}

// The order is fixed: scroll first, so the caret rectangle sent to the window is the one that will
// be drawn, and tell the delegate last.
void TextInputView::textChanged() {
    ensureCaretVisible();
    setNeedsDisplay();
    if (Window* w = Window::main(); w && g_first == this)
        w->textInputChanged(true, caretRectInWindow());
    didChange();
}

// Committed text ends any composition. An empty insert over a selection still deletes the
// selection; only an empty insert at a bare caret is skipped.
void TextInputView::insertText(const std::string& utf8) {
    if (!editable_) return;
    marked_.clear();
    std::string s = utf8;
    if (!multiline_) {
        // One line: pasted line breaks become spaces.
        for (char& c : s)
            if (c == '\n' || c == '\r') c = ' ';
    }
    if (s.empty() && selStart_ == selEnd_) return;
    replaceSelection(s);
}

// Marked text is only shown at the caret and is not part of text_ until insertText commits it.
void TextInputView::setMarkedText(const std::string& utf8) {
    if (!editable_ || marked_ == utf8) return;
    marked_ = utf8;
    setNeedsDisplay();
}

// When extending, the anchor stays put and the selection runs between the anchor and `to` in
// either order. For example, anchor 4 and to 1 give 1..4.
void TextInputView::moveCaret(std::size_t to, bool extend) {
    to = std::min(to, text_.size());
    if (extend) {
        selStart_ = std::min(anchor_, to);
        selEnd_ = std::max(anchor_, to);
    } else {
        selStart_ = selEnd_ = anchor_ = to;
    }
    ensureCaretVisible();
    setNeedsDisplay();
}

// Returns true when the key was consumed. A false return leaves the key to the caller.
bool TextInputView::handleKey(const std::string& key, KeyModifiers mods) {
    // The caret end of the selection (the end away from the anchor).
    std::size_t caret = selStart_ == anchor_ ? selEnd_ : selStart_;
    if (mods.ctrl) {
        if (key == "a") {
            selectAll();
            return true;
        }
        if (key == "c" || key == "x") {
            // A secure field shows bullets instead of its text, so copy and cut do nothing there
            // but still consume the key.
            bool secure = displayText() != text_;
            if (selStart_ == selEnd_ || secure) return true;
            Pasteboard::setString(selectedText());
            if (key == "x" && editable_) replaceSelection("");
            return true;
        }
        if (key == "v") {
            insertText(Pasteboard::string());
            return true;
        }
        return false;
    }
    if (!marked_.empty()) return true;  // the input method owns the keys while composing
    if (key == "backspace") {
        if (!editable_) return true;
        // With no selection, the selection is first widened one character back. At offset 0 it
        // stays empty, so nothing is removed.
        if (selStart_ == selEnd_) selStart_ = prevChar(text_, selStart_);
        if (selStart_ != selEnd_) replaceSelection("");
        return true;
    }
    if (key == "delete") {
        if (!editable_) return true;
        // Forward delete works the same way: at the end of the text nextChar returns size(), and
        // nothing is removed.
        if (selStart_ == selEnd_) selEnd_ = nextChar(text_, selEnd_);
        if (selStart_ != selEnd_) replaceSelection("");
        return true;
    }
    if (key == "left") {
        // Without Shift, Left collapses a selection to its start, and Right collapses it to its
        // end.
        if (selStart_ != selEnd_ && !mods.shift)
            moveCaret(selStart_, false);
        else
            moveCaret(prevChar(text_, caret), mods.shift);
        return true;
    }
    if (key == "right") {
        if (selStart_ != selEnd_ && !mods.shift)
            moveCaret(selEnd_, false);
        else
            moveCaret(nextChar(text_, caret), mods.shift);
        return true;
    }
    // On a single line, Up and Down act like Home and End.
    if (key == "home" || (key == "up" && !multiline_)) {
        moveCaret(0, mods.shift);
        return true;
    }
    if (key == "end" || (key == "down" && !multiline_)) {
        moveCaret(text_.size(), mods.shift);
        return true;
    }
    if (key == "up" || key == "down") {
        Rect r = caretRect();
        // The hit test aims half a line above the caret, or one and a half lines below the caret's
        // top. Example: for a caret 20 high at y 40, Up tests y 29 and Down tests y 71.
        double dy = key == "up" ? -r.height() / 2 - 1 : r.height() * 1.5 + 1;
        Point p{r.minX(), r.minY() + dy};
        Rect tr = textRect();
        // A point above the first line moves the caret to the start of the text.
        if (p.y < tr.minY() - scrollY_) {
            moveCaret(0, mods.shift);
            return true;
        }
        moveCaret(offsetAtPoint(p), mods.shift);
        return true;
    }
    if (key == "return" || key == "keypad enter") {
        // Return ends the editing; Shift+Return starts a new line where lines are allowed.
        if (multiline_ && mods.shift) {
            insertText("\n");
        } else if (multiline_ || returnPressed()) {
            resignFirstResponder();
        }
        return true;
    }
    if (key == "escape") {
        // Esc cancels the editing: the text goes back to what it was when editing began.
        if (text_ != textAtBegin_) {
            text_ = textAtBegin_;
            selStart_ = selEnd_ = anchor_ = text_.size();
            textChanged();
        }
        resignFirstResponder();
        return true;
    }
    // Tab is returned unhandled so that the caller can act on it.
    if (key == "tab") return false;
    // Printable keys arrive as text; they never reach the app's shortcuts while typing.
    return true;
}

namespace {
struct Shown {
    std::string text;   // what is laid out (display text with the marked text at the caret)
    std::size_t caret;  // caret offset in `text`
    std::size_t selA, selB;
    std::size_t markA, markB;
};
}  // namespace

// A secure field shows one 3-byte bullet per character, so offsets are mapped through character
// counts. Offset 2 in "ab" is 2 characters, which is byte 6 of "••". Marked text replaces the
// selection in what is shown, the caret goes after it, and the selection collapses there.
static Shown shownText(const std::string& display, bool secure, const std::string& text,
                       std::size_t selStart, std::size_t selEnd, const std::string& marked) {
    auto map = [&](std::size_t off) {
        return secure ? offsetOfChar(display, charCount(text, off)) : off;
    };
    Shown s;
    std::size_t a = map(selStart), b = map(selEnd);
    s.text = display;
    s.selA = a;
    s.selB = b;
    s.markA = s.markB = a;
    s.caret = b;
    if (!marked.empty()) {
        s.text = display.substr(0, a) + marked + display.substr(b);
        s.markB = a + marked.size();
        s.caret = s.markB;
        s.selA = s.selB = s.caret;
    }
    return s;
}

// Returns the caret in view coordinates. An empty layout reports a zero-height cursor, so the
// height of "Ag" is used instead. A single line is centred vertically by that line height.
Rect TextInputView::caretRect() const {
    std::string display = displayText();
    Shown s = shownText(display, display != text_, text_, selStart_, selEnd_, marked_);
    Rect tr = textRect();
    Layout l(s.text.empty() ? std::string() : s.text, font_, tr.width(), align_, multiline_);
    Rect c = l.cursor(s.caret);
    double lineH = Canvas::measureText("Ag", font_, 0).height;
    if (c.height() <= 0) c.size.height = lineH;
    double x0 = tr.minX(), y0 = tr.minY() - scrollY_;
    if (!multiline_) {
        double w = l.size().width;
        y0 = tr.minY() + (tr.height() - lineH) / 2;
        if (s.text.empty()) {
            // An empty line is placed by its alignment.
            x0 += align_ == 1 ? tr.width() / 2 : align_ == 2 ? tr.width() : 0;
        } else if (w <= tr.width()) {
            x0 += align_ == 1 ? (tr.width() - w) / 2 : align_ == 2 ? tr.width() - w : 0;
        } else {
            // A line longer than the field scrolls with the caret (scrollX_, kept by
            // ensureCaretVisible); a field not being edited shows the line's start.
            x0 -= isFirstResponder() ? std::clamp(scrollX_, 0.0, w - tr.width() + 2) : 0.0;
        }
    } else if (s.text.empty()) {
        x0 += align_ == 1 ? tr.width() / 2 : align_ == 2 ? tr.width() : 0;
    }
    return Rect(x0 + c.minX(), y0 + c.minY(), c.width(), c.height());
}

// The caret in window coordinates, which is the form textInputChanged passes to the window.
Rect TextInputView::caretRectInWindow() const {
    Rect r = caretRect();
    Point o = convertToWindow(r.origin);
    return Rect(o, r.size);
}

// On one line, the x origin is taken as the caret's drawn x minus its x in the layout. Hit tests
// therefore use the same alignment and scroll shift as drawing. In a secure field the hit offset
// is mapped back from bullets to the text by character count.
std::size_t TextInputView::offsetAtPoint(Point p) const {
    std::string display = displayText();
    bool secure = display != text_;
    Rect tr = textRect();
    Layout l(display, font_, tr.width(), align_, multiline_);
    double x0 = tr.minX(), y0 = tr.minY() - scrollY_;
    if (!multiline_) {
        double w = l.size().width;
        Rect caret = caretRect();
        Rect raw = l.cursor(shownText(display, secure, text_, selStart_, selEnd_, {}).caret);
        x0 = caret.minX() - raw.minX();
        (void)w;
        y0 = tr.minY() + (tr.height() - l.size().height) / 2;
    }
    std::size_t i = l.indexAt({p.x - x0, p.y - y0}, display);
    if (secure) i = offsetOfChar(text_, charCount(display, i));
    return std::min(i, text_.size());
}

void TextInputView::ensureCaretVisible() {
    if (!multiline_) {
        // Scrolled only as far as needed to keep the caret inside the field.
        std::string display = displayText();
        Shown s = shownText(display, display != text_, text_, selStart_, selEnd_, marked_);
        Rect tr = textRect();
        Layout l(s.text, font_, tr.width(), align_, false);
        const double w = l.size().width;
        if (w <= tr.width()) {
            scrollX_ = 0;
            return;
        }
        const double x = l.cursor(s.caret).minX();
        if (x - scrollX_ > tr.width() - 2) scrollX_ = x - tr.width() + 2;
        if (x - scrollX_ < 0) scrollX_ = x;
        scrollX_ = std::clamp(scrollX_, 0.0, w - tr.width() + 2);
        return;
    }
    Rect tr = textRect();
    Rect c = caretRect();
    if (c.maxY() > tr.maxY())
        scrollY_ += c.maxY() - tr.maxY();
    else if (c.minY() < tr.minY())
        scrollY_ = std::max(0.0, scrollY_ - (tr.minY() - c.minY()));
}

void TextInputView::touchesBegan(const TouchList& t) {
    if (t.empty()) return;
    Point p = convertFromWindow(t.front()->location);
    // Where the finger landed in the text as shown before the focus (which may scroll it).
    const std::size_t at = offsetAtPoint(p);
    // A view that cannot take focus passes the touch on to View.
    if (!isFirstResponder() && !becomeFirstResponder()) {
        View::touchesBegan(t);
        return;
    }
    // A second tap selects everything instead of placing the caret.
    if (t.front()->tapCount >= 2) {
        selectAll();
        return;
    }
    moveCaret(at, false);
    // dragging_ makes touchesMoved extend the selection from the caret placed here.
    dragging_ = true;
}

void TextInputView::touchesMoved(const TouchList& t) {
    if (!dragging_ || t.empty()) return;
    moveCaret(offsetAtPoint(convertFromWindow(t.front()->location)), true);
}

void TextInputView::touchesEnded(const TouchList& t) {
    if (dragging_ && !t.empty())
        moveCaret(offsetAtPoint(convertFromWindow(t.front()->location)), true);
    dragging_ = false;
    // The window receives the caret rectangle as it stands after the drag.
    if (Window* w = Window::main(); w && g_first == this)
        w->textInputChanged(true, caretRectInWindow());
}

void TextInputView::draw(Canvas& c) const {
    auto* cr = static_cast<cairo_t*>(c.nativeContext());
    Rect tr = textRect();
    std::string display = displayText();
    Shown s = shownText(display, display != text_, text_, selStart_, selEnd_, marked_);
    // When nothing is shown, the placeholder is laid out in its place, with no selection or caret
    // offset.
    bool placeholder = s.text.empty();
    std::string shown = placeholder ? placeholderText() : s.text;
    bool focused = g_first == this;
    cairo_save(cr);
    cairo_rectangle(cr, tr.minX(), tr.minY(), tr.width(), tr.height());
    // Drawing is clipped to textRect, so scrolled text never spills outside the field.
    cairo_clip(cr);
    Layout l(shown, font_, tr.width(), align_, multiline_);
    Rect caret = caretRect();
    double x0, y0;
    if (multiline_) {
        x0 = tr.minX();
        y0 = tr.minY() - scrollY_;
    } else {
        Layout unshifted(s.text, font_, tr.width(), align_, false);
        // The single-line x origin repeats the shift caretRect applies, so the text and the caret
        // line up.
        x0 = placeholder ? tr.minX() : caret.minX() - unshifted.cursor(s.caret).minX();
        y0 = tr.minY() + (tr.height() - l.size().height) / 2;
        if (placeholder) {
            double w = l.size().width;
            x0 += align_ == 1 ? (tr.width() - w) / 2 : align_ == 2 ? tr.width() - w : 0;
        }
    }
    // A selection is painted only while this view is focused.
    if (!placeholder && focused && s.selA != s.selB) {
        // Selection: one rectangle per line it covers.
        int ranges[2] = {int(s.selA), int(s.selB)};
        int lines = pango_layout_get_line_count(l.get());
        for (int li = 0; li < lines; ++li) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(l.get(), li);
            int* xr = nullptr;
            int n = 0;
            // Pango takes byte indexes and returns x pairs (start, end) for the part of the
            // selection on this line. The array is freed with g_free.
            pango_layout_line_get_x_ranges(line, ranges[0], ranges[1], &xr, &n);
            PangoLayoutIter* it = pango_layout_get_iter(l.get());
            for (int k = 0; k < li; ++k) pango_layout_iter_next_line(it);
            int top = 0, bottom = 0;
            pango_layout_iter_get_line_yrange(it, &top, &bottom);
            pango_layout_iter_free(it);
            applyColor(cr, {0.55, 0.75, 1.0, 0.6});
            for (int k = 0; k < n; ++k) {
                double xa = double(xr[2 * k]) / PANGO_SCALE;
                double xb = double(xr[2 * k + 1]) / PANGO_SCALE;
                cairo_rectangle(cr, x0 + xa, y0 + double(top) / PANGO_SCALE, xb - xa,
                                double(bottom - top) / PANGO_SCALE);
                cairo_fill(cr);
            }
            g_free(xr);
        }
    }
    // The composition is underlined by a pango attribute over its byte range in the shown text.
    if (!s.text.empty() && s.markA != s.markB) {
        PangoAttrList* attrs = pango_attr_list_new();
        PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        u->start_index = guint(s.markA);
        u->end_index = guint(s.markB);
        pango_attr_list_insert(attrs, u);
        pango_layout_set_attributes(l.get(), attrs);
        pango_attr_list_unref(attrs);
    }
    applyColor(cr, placeholder ? Color{0.6, 0.6, 0.6, color_.a} : color_);
    if (placeholder) {
        // A TextField's own placeholder colour replaces the default grey.
        if (auto* tf = dynamic_cast<const TextField*>(this)) applyColor(cr, tf->placeholderColor());
    }
    cairo_move_to(cr, x0, y0);
    pango_cairo_show_layout(cr, l.get());
    // The caret bar is drawn only when nothing is selected, 2 wide at the position caretRect
    // computed.
    if (focused && s.selA == s.selB) {
        applyColor(cr, {0.26, 0.42, 0.95, 1});
        cairo_rectangle(cr, caret.minX(), caret.minY(), 2, caret.height());
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// ---------------------------------------------------------------------------------------------
// TextField

TextField::TextField(Rect frame) : TextInputView(frame, false) {}

// Actions are kept in the order they were added; there is no way to remove one.
void TextField::addTarget(std::function<void()> fn, ControlEvent ev) {
    actions_.emplace_back(ev, std::move(fn));
}

// Produces one bullet per character, not per byte, so "é" gives a single bullet.
std::string TextField::displayText() const {
    if (!secure_) return text();
    std::string out;
    std::size_t n = charCount(text(), text().size());
    for (std::size_t i = 0; i < n; ++i) out += "\u2022";
    return out;
}

bool TextField::shouldBeginEditing() {
    return !delegate_ || delegate_->textFieldShouldBeginEditing(*this);
}

void TextField::didBeginEditing() {
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
}

void TextField::didChange() {
    if (delegate_) delegate_->textFieldDidChange(*this);
    // The list is copied so that an action which adds targets cannot disturb the loop.
    auto actions = actions_;
    for (auto& [ev, fn] : actions)
        if (ev == ControlEvent::EditingChanged && fn) fn();
}

void TextField::didEndEditing() {
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
}

// With no delegate, Return ends the editing.
bool TextField::returnPressed() {
    return !delegate_ || delegate_->textFieldShouldReturn(*this);
}

void TextField::draw(Canvas& c) const {
    // The background image goes under the text, filling the drawing bounds.
    if (background_) c.drawImage(*background_, drawingBounds());
    TextInputView::draw(c);
}

// ---------------------------------------------------------------------------------------------
// TextView

TextView::TextView(Rect frame) : TextInputView(frame, true) {}

bool TextView::shouldBeginEditing() {
    return !delegate_ || delegate_->textViewShouldBeginEditing(*this);
}

void TextView::didBeginEditing() {
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
}

// TextView has no target actions; only the delegate hears about changes.
void TextView::didChange() {
    if (delegate_) delegate_->textViewDidChange(*this);
}

void TextView::didEndEditing() {
    if (delegate_) delegate_->textViewDidEndEditing(*this);
}

}  // namespace plat
