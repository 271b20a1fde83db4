// The standard controls: image views, labels (with their fitted font sizes) and buttons (their
// states, pictures, touch tracking and actions).
#include <algorithm>
#include <cmath>

#include "platform/Image.h"
#include "platform/View.h"

namespace plat {

ImageView::ImageView(Rect frame, ImagePtr image) : View(frame), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

void ImageView::setImage(ImagePtr img) {
    // Setting the same pointer again does nothing: there is no redraw, and any recorded change
    // region is kept.
    if (img == image_) return;
    // A whole-image replacement forgets the earlier image, so changesSince reports nothing and a
    // redraw must take the full picture.
    changedFrom_.reset();
    image_ = std::move(img);
    setNeedsDisplay();
}

void ImageView::setImage(ImagePtr img, const PixelRect& changed) {
    if (img == image_) return;
    // changedFrom_ records which image the region `changed` is measured against; it is read
    // through lock(), so it does not keep that image alive.
    changedFrom_ = image_;
    changed_ = changed;
    image_ = std::move(img);
    setNeedsDisplay();
}

// Gives the changed pixel region only when `earlier` is exactly the image replaced by the last
// two-argument setImage, and the new image has the same pixel size and scale. E.g. after
// setImage(B, r) over A, changesSince(*A) gives r, but any other image, or A once freed, gives
// nullopt.
std::optional<PixelRect> ImageView::changesSince(const Image& earlier) const {
    const ImagePtr from = changedFrom_.lock();
    if (!from || from.get() != &earlier || !image_ ||
        image_->pixelWidth() != earlier.pixelWidth() ||
        image_->pixelHeight() != earlier.pixelHeight() || image_->scale() != earlier.scale())
        return std::nullopt;
    return changed_;
}

void ImageView::draw(Canvas& c) const {
    // With no image nothing is drawn here; any background was already filled by renderContent.
    if (image_) drawImageWithContentMode(c, *image_, drawingBounds(), mode_);
}

// Like image views, labels refuse interaction, so hitTest returns null for them and a touch falls
// to whatever lies beneath.
Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void Label::setText(std::string t) {
    if (t == text_) return;
    text_ = std::move(t);
    setNeedsDisplay();
}

// Steps the font down one point at a time from its own size and returns the first size that fits.
// For one line only the unwrapped width counts; otherwise the wrapped height must fit the box and,
// for lines > 1, stay within that many lines. If nothing above minSize fits, minSize is returned:
// e.g. base 17 and min 10 tries 17 down to 11, then returns 10.
double fittingFontSize(const std::string& text, const std::string& font, Size box, int lines,
                       double minSize) {
    double size = fontSize(font);
    // Empty text or a zero-width box keeps the base size instead of dropping to the minimum.
    if (text.empty() || box.width <= 0) return size;
    TextStyle st;
    // Measuring with unlimited lines gives the full wrapped height, showing how far the text runs
    // past the box.
    st.numberOfLines = 0;
    for (; size > minSize; size -= 1) {
        st.font = fontWithSize(font, size);
        if (lines == 1) {
            // The 0.01 slack keeps measurement rounding from rejecting text that fits exactly.
            if (Canvas::measureText(text, st.font, 0).width <= box.width + 0.01) return size;
            continue;
        }
        Size s = Canvas::measureText(text, st, box.width);
        // Within the line limit too, when there is one.
        bool linesOk = true;
        if (lines > 1) {
            // "Ag" gives one line's height, ascender and descender included; the half-point slack
            // absorbs rounding.
            double lineHeight = Canvas::measureText("Ag", st.font, 0).height;
            linesOk = s.height <= lineHeight * lines + 0.5;
        }
        if (s.height <= box.height + 0.01 && linesOk) return size;
    }
    return std::max(minSize, size);
}

double Label::fittedFontSize() const {
    if (!shrink_) return fontSize(font_);
    return fittingFontSize(text_, font_, frame().size, lines_, minSize_);
}

TextStyle Label::textStyle() const {
    TextStyle st;
    // The font is rebuilt at the fitted size only when shrinking is on.
    st.font = shrink_ ? fontWithSize(font_, fittedFontSize()) : font_;
    st.color = color_;
    st.alignment = align_;
    st.numberOfLines = lines_;
    st.wrap = lines_ != 1;
    // Only for unlimited lines with tail truncation does the frame height set the line count: a
    // 50-point frame with 16-point lines gives floor(3.135) = 3 lines, and a frame shorter than
    // one line still gets 1.
    if (lineBreak_ == LineBreakMode::TruncateTail && lines_ == 0 && !text_.empty()) {
        // As many lines as the height holds, the last one ending in an ellipsis when cut.
        const double lineHeight = Canvas::measureText("Ag", st.font, 0).height;
        if (lineHeight > 0)
            st.numberOfLines = std::max(1, int(std::floor(frame().height() / lineHeight + 0.01)));
    }
    st.shadowColor = shadow_;
    st.shadowOffset = shadowOffset_;
    st.shadowBlur = shadowBlur_;
    st.strokeColor = outline_;
    st.strokeWidth = outlineWidth_;
    return st;
}

Size Label::sizeThatFits(double width) const {
    // Measured with the same style used for drawing, so the shrunk font and the height-derived
    // line limit are included.
    return Canvas::measureText(text_, textStyle(), width);
}

void Label::draw(Canvas& c) const {
    if (text_.empty()) return;
    c.drawText(text_, drawingBounds(), textStyle());
}

Button::Button(Rect frame) : View(frame) {}

void Button::setImage(ImagePtr img, ControlState s) {
    // The ControlState value indexes the per-state arrays directly; slot 0 holds the normal
    // state's entry, which the other states fall back to.
    images_[int(s)] = std::move(img);
    setNeedsDisplay();
}

ImagePtr Button::image(ControlState s) const {
    return images_[int(s)];
}

void Button::setBackgroundImage(ImagePtr img, ControlState s) {
    backgrounds_[int(s)] = std::move(img);
    setNeedsDisplay();
}

Color Button::titleColor(ControlState s) const {
    Color c = titleColors_[int(s)];
    // A fully transparent colour counts as unset, so a state without its own title colour uses the
    // normal one; Normal is returned as stored.
    return c.a > 0 || s == ControlState::Normal ? c : titleColors_[0];
}

ControlState Button::state() const {
    // Disabled wins over highlighted, and highlighted over selected, so a highlighted selected
    // button draws as highlighted.
    return !enabled_      ? ControlState::Disabled
           : highlighted_ ? ControlState::Highlighted
           : selected_    ? ControlState::Selected
                          : ControlState::Normal;
}

double Button::titleFontSizeShown() const {
    if (!titleShrink_) return fontSize(titleFont_);
    // The title is fitted to one line within titleRect's size.
    return fittingFontSize(title_, titleFont_, titleRect().size, 1, titleMinSize_);
}

void Button::addTarget(std::function<void()> action, ControlEvent ev) {
    actions_.emplace_back(ev, std::move(action));
}

void Button::sendActions(ControlEvent ev) {
    // Copy: an action may add targets or destroy the button's owner chain.
    auto actions = actions_;
    // Matching actions run in the order they were added; actions added during this loop run only
    // from the next send.
    for (auto& [e, fn] : actions)
        if (e == ev && fn) fn();
}

// Sends both events without changing the highlight, so nothing redraws; a disabled button sends
// nothing.
void Button::simulateTap() {
    if (!enabled_) return;
    sendActions(ControlEvent::TouchDown);
    sendActions(ControlEvent::TouchUpInside);
}

// Inside the button, or within 20 points of it: a finger is not a mouse pointer.
static bool touchInside(const View& v, const TouchList& t) {
    // Only the first touch is tested.
    if (t.empty()) return false;
    Point p = v.convertFromWindow(t.front()->location);
    Rect b = v.bounds();
    // E.g. bounds of 100x40 accept points from (-20, -20) up to (120, 60).
    return Rect(b.minX() - 20, b.minY() - 20, b.width() + 40, b.height() + 40).contains(p);
}

void Button::touchesBegan(const TouchList&) {
    if (!enabled_) return;
    highlighted_ = true;
    setNeedsDisplay();
    // Any touch down highlights the button and fires TouchDown at once.
    sendActions(ControlEvent::TouchDown);
}

void Button::touchesMoved(const TouchList& t) {
    if (!enabled_) return;
    bool inside = touchInside(*this, t);
    // Dragging out of the widened area unhighlights and coming back rehighlights, with a redraw
    // only when that flips.
    if (inside != highlighted_) {
        highlighted_ = inside;
        setNeedsDisplay();
    }
}

void Button::touchesEnded(const TouchList& t) {
    if (!enabled_) return;
    bool inside = touchInside(*this, t);
    highlighted_ = false;
    setNeedsDisplay();
    // Inside is judged on the widened area, so lifting up to 20 points outside the bounds still
    // sends TouchUpInside.
    sendActions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Button::touchesCancelled(const TouchList&) {
    // Cancelling sends no action and runs even when disabled, so a highlight left from earlier is
    // cleared.
    if (highlighted_) {
        highlighted_ = false;
        setNeedsDisplay();
    }
}

void Button::draw(Canvas& c) const {
    Rect b = drawingBounds();
    int st = int(state());
    // A state without its own picture shows the normal one (dimmed when disabled).
    auto pick = [&](const ImagePtr* set) -> std::pair<const Image*, double> {
        if (set[st]) return {set[st].get(), 1.0};
        if (set[0]) return {set[0].get(), st == int(ControlState::Disabled) ? 0.5 : 1.0};
        return {nullptr, 1.0};
    };
    if (auto [bg, a] = pick(backgrounds_); bg) {
        c.save();
        // Clipped to the bounds so a background drawn in Center or TopLeft mode larger than the
        // button stays inside it.
        c.clipRect(b);
        drawImageWithContentMode(c, *bg, b, bgMode_, a);
        c.restore();
    }
    if (auto [fg, a] = pick(images_); fg) {
        Size s = fg->size();
        // A foreground image larger than the button in either direction is shrunk to fit with its
        // aspect kept; a smaller one is centred at natural size.
        bool larger = s.width > b.width() || s.height > b.height();
        drawImageWithContentMode(c, *fg, b,
                                 larger ? ContentMode::ScaleAspectFit : ContentMode::Center, a);
    }
    if (!title_.empty()) {
        TextStyle ts;
        ts.font = titleShrink_ ? fontWithSize(titleFont_, titleFontSizeShown()) : titleFont_;
        ts.color = titleColor(state());
        ts.alignment = 1;
        ts.numberOfLines = 1;
        ts.wrap = false;
        // The shadow colour falls back to the normal state's the same way the title colour does; a
        // transparent result means no shadow at all.
        Color sc = shadowColors_[st].a > 0 ? shadowColors_[st] : shadowColors_[0];
        if (sc.a > 0) {
            ts.shadowColor = sc;
            ts.shadowOffset = titleShadowOffset_;
        }
        // A disabled title with no colour of its own is drawn at half the normal colour's opacity;
        // one given a disabled colour keeps it.
        if (!enabled_ && titleColors_[st].a == 0) ts.color.a *= 0.5;
        c.drawText(title_, insetRect(b, titleInsets_), ts);
    }
}

}  // namespace plat
