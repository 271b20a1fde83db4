#pragma once
// The least view tree the app needs: views with frames, hidden/alpha, background colour,
// subviews owned by their superview, hit-testing and touch delivery, and animations of frame
// and alpha. Everything is composited in software into one framebuffer (see Window).
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/Touch.h"

namespace plat {

class Canvas;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, TopLeft };
enum class AnimationCurve { EaseInOut, Linear };
enum class TransitionStyle { CrossDissolve, FlipFromLeft, FlipFromRight };

// Draws an image into a rectangle the way a content mode asks.
// Where drawImageWithContentMode draws a picture of `imageSize` points in `bounds`; ScaleAspectFill
// also clips it to the bounds. An empty rectangle when nothing is drawn.
Rect imageRectWithContentMode(Size imageSize, const Rect& bounds, ContentMode mode);
void drawImageWithContentMode(Canvas& c, const Image& img, const Rect& bounds, ContentMode mode,
                              double alpha = 1.0);

class View {
  public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& r);
    Rect bounds() const { return {{0, 0}, frame_.size}; }
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point c);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color c) {
        background_ = c;
        setNeedsDisplay();
    }
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { interaction_ = e; }
    bool isMultipleTouchEnabled() const { return multiTouch_; }
    void setMultipleTouchEnabled(bool e) { multiTouch_ = e; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    // Subviews are drawn outside this view's bounds unless clipped.
    bool clipsToBounds() const { return clips_; }
    void setClipsToBounds(bool c) {
        clips_ = c;
        setNeedsDisplay();
    }
    // An exclusive-touch view receives no touch while another view tracks one, and while it
    // tracks one no other view receives touches.
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
    // Rounded corners: the background is filled rounded, and with clipsToBounds the content and
    // subviews are clipped to the rounded rectangle.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) {
        cornerRadius_ = r;
        setNeedsDisplay();
    }
    // A transform about the anchor point (unit coordinates of the view, (0.5, 0.5) the centre).
    // frame() stays the untransformed rectangle; drawing, hit-testing and conversions follow the
    // transform.
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t) {
        transform_ = t;
        setNeedsDisplay();
    }
    // The layer's 3-D transform; the view is drawn flat, with its affine part.
    void setLayerTransform(const Transform3D& t) { setTransform(t.affine()); }
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point a) {
        anchor_ = a;
        setNeedsDisplay();
    }
    // Where the subviews' coordinate space starts (a scroll view's content offset): subviews are
    // placed at their frame minus this point. The view's own drawing is not moved.
    Point boundsOrigin() const { return boundsOrigin_; }
    void setBoundsOrigin(Point p);

    // Tree. The superview owns its subviews.
    View* addSubview(std::unique_ptr<View> v);
    template <class T>
    T* addSubview(std::unique_ptr<T> v) {
        T* raw = v.get();
        addSubview(std::unique_ptr<View>(std::move(v)));
        return raw;
    }
    View* insertSubviewAt(std::unique_ptr<View> v, std::size_t index);
    std::unique_ptr<View> removeFromSuperview();  // hands ownership back to the caller
    void sendSubviewToBack(View* v);
    void bringSubviewToFront(View* v);
    View* superview() const { return super_; }
    std::vector<View*> subviews() const;
    View* viewWithTag(int tag);

    // Geometry between this view and the root.
    Point convertToWindow(Point p) const;
    Point convertFromWindow(Point p) const;
    // A point of this view in the superview's coordinates, and back.
    Point convertToSuperview(Point p) const;
    Point convertFromSuperview(Point p) const;
    // The nearest view of the given kind up the tree, this view included.
    template <class T>
    T* enclosing() {
        for (View* v = this; v; v = v->super_)
            if (auto* t = dynamic_cast<T*>(v)) return t;
        return nullptr;
    }

    // The view and its subviews drawn into a new image of its size (scale 0: the screen's).
    std::shared_ptr<Image> renderToImage(double scale = 0) const;

    // Deepest visible, interactive view containing the point, given in this view's own
    // coordinates (the root's coordinates are window coordinates). Hidden views, views with
    // alpha below 0.01 and views with user interaction off are skipped with their subviews; the
    // last-added subview is on top. Model (not presentation) frames are used.
    virtual View* hitTest(Point pointInSelf);
    virtual bool pointInside(Point pointInSelf) const;

    // The mouse wheel over this view (lines; positive dy scrolls the content up). Answers whether
    // it was used; by default it goes to the superview.
    virtual bool scrollWheel(double dx, double dy);
    // Asked, from the touched view up, when a touch moves: a view that answers true (a scroll
    // view starting to drag) takes the touch over; the view that had it gets touchesCancelled.
    virtual bool shouldTakeOverTouch(const Touch& t) {
        (void)t;
        return false;
    }

    // Touch delivery (window coordinates inside the Touch).
    virtual void touchesBegan(const TouchList& touches);
    virtual void touchesMoved(const TouchList& touches);
    virtual void touchesEnded(const TouchList& touches);
    virtual void touchesCancelled(const TouchList& touches);
    // Where a view's unhandled touches go (controllers hook in here). Default: superview.
    std::function<void(TouchPhase, const TouchList&)> touchHandler;

    // Drawing: background, then draw(), then subviews; all in this view's coordinates.
    // render() is called in the superview's coordinates and uses the presentation values.
    void render(Canvas& c) const;
    // Draws `first` (a view of this tree) and everything drawn after it, as render() would; of
    // what is drawn before it, only its superviews' placement and clipping apply. For a view
    // whose picture hides all that lies under it where the canvas is clipped (the caller knows).
    void renderFrom(Canvas& c, const View& first) const;
    virtual void draw(Canvas& c) const;
    void setNeedsDisplay();

    // Animates frame and alpha changes made inside `changes` over `duration` seconds on the main
    // run loop's clock. completion(finished) runs at the end: true when every change ran to its
    // end, false when a later animation of the same property of a view replaced one of them (or
    // the view was destroyed). Without a main run loop the changes apply at once.
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool)> completion = {},
                        AnimationCurve curve = AnimationCurve::EaseInOut, double delay = 0);
    // The values shown now (differ from frame()/alpha() while an animation runs).
    Rect presentationFrame() const;
    double presentationAlpha() const;
    bool isAnimating() const;

    // Shows a change of a view's content (pictures, text, subviews) made inside `changes` as a
    // transition over `duration` seconds with ease-in-out timing: the old look is captured first,
    // then cross-dissolved or flipped over to the new one. A flip is drawn in the plane (the view
    // narrows to its middle line and widens again). completion as for animate().
    static void transition(View* v, double duration, TransitionStyle style,
                           const std::function<void()>& changes,
                           std::function<void(bool)> completion = {});

  protected:
    // Bounds with the presentation size (what draw() should fill while the size animates).
    Rect drawingBounds() const { return {{0, 0}, presentationFrame().size}; }

  private:
    friend struct ViewAnimator;
    // Moves the canvas to this view's frame, then its transform about its anchor.
    void place(Canvas& c, const Rect& frame) const;
    void renderContent(Canvas& c, Size size) const;
    void renderTransition(Canvas& c, Size size, double progress) const;
    Rect frame_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    Color background_ = Color::clear();
    bool interaction_ = true;
    bool multiTouch_ = false;
    int tag_ = 0;
    bool clips_ = false;
    bool exclusiveTouch_ = false;
    double cornerRadius_ = 0;
    AffineTransform transform_;
    Point anchor_{0.5, 0.5};
    Point boundsOrigin_;
    View* super_ = nullptr;
    std::vector<std::unique_ptr<View>> subviews_;
    struct AnimState;
    std::unique_ptr<AnimState> anim_;
};

// Image views and labels do not take touches unless user interaction is switched on.
class ImageView : public View {
  public:
    explicit ImageView(Rect frame = {}, ImagePtr image = nullptr);
    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr img);
    // A picture known to differ from the one shown only within `changed` (pixels of the
    // picture, which has the same size): the window composes only there, without comparing them.
    void setImage(ImagePtr img, const PixelRect& changed);
    // Where the picture can differ from `earlier`, when it was given as a change of it (the
    // picture shown just before); nullopt when not known.
    std::optional<PixelRect> changesSince(const Image& earlier) const;
    ContentMode contentMode() const { return mode_; }
    void setContentMode(ContentMode m) {
        mode_ = m;
        setNeedsDisplay();
    }
    void draw(Canvas& c) const override;

  private:
    ImagePtr image_;
    ContentMode mode_ = ContentMode::ScaleToFill;
    std::weak_ptr<const Image> changedFrom_;  // the picture before, when the change is known
    PixelRect changed_;
};

// What a label's text may do when it does not fit: WordWrap texts are meant to be read in full
// (the layout must give them room, or let them shrink); TruncateTail texts may end in an
// ellipsis (one line at the width, or the last line that fits the height of a wrapping label).
enum class LineBreakMode { WordWrap, TruncateTail };

// Text with pango. By default the text wraps at the label's width (numberOfLines 0) and is
// centred vertically; numberOfLines 1 keeps it on one line, cut with an ellipsis.
class Label : public View {
  public:
    explicit Label(Rect frame = {});
    const std::string& text() const { return text_; }
    void setText(std::string t);
    void setFont(std::string pangoFont) {
        font_ = std::move(pangoFont);
        setNeedsDisplay();
    }
    const std::string& font() const { return font_; }
    void setTextColor(Color c) {
        color_ = c;
        setNeedsDisplay();
    }
    Color textColor() const { return color_; }
    // 0 left, 1 centre, 2 right; the text is centred vertically in the label.
    void setTextAlignment(int a) {
        align_ = a;
        setNeedsDisplay();
    }
    int textAlignment() const { return align_; }
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n) {
        lines_ = std::max(0, n);
        setNeedsDisplay();
    }
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m) {
        lineBreak_ = m;
        setNeedsDisplay();
    }
    // Shrink-to-fit: the font is made smaller, a point at a time, until the text fits the width
    // (one-line labels) or the label (wrapping labels), never below the minimum size.
    bool adjustsFontSizeToFitWidth() const { return shrink_; }
    void setAdjustsFontSizeToFitWidth(bool s) {
        shrink_ = s;
        setNeedsDisplay();
    }
    double minimumFontSize() const { return minSize_; }
    void setMinimumFontSize(double s) {
        minSize_ = s;
        setNeedsDisplay();
    }
    // The font size the text is drawn at now (the font's own unless shrunk to fit).
    double fittedFontSize() const;
    // Drop shadow drawn under the text (a clear colour draws none), with an optional blur.
    void setShadowColor(Color c) {
        shadow_ = c;
        setNeedsDisplay();
    }
    Color shadowColor() const { return shadow_; }
    void setShadowOffset(Size o) {
        shadowOffset_ = o;
        setNeedsDisplay();
    }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowBlur(double b) {
        shadowBlur_ = b;
        setNeedsDisplay();
    }
    double shadowBlur() const { return shadowBlur_; }
    // Outlined text: the outline is stroked first (round joins), the text filled over it.
    void setOutline(Color c, double width) {
        outline_ = c;
        outlineWidth_ = width;
        setNeedsDisplay();
    }
    Color outlineColor() const { return outline_; }
    double outlineWidth() const { return outlineWidth_; }
    // The style the text is drawn with (fitted font included).
    TextStyle textStyle() const;
    // Size of the text laid out in the given width (0: unlimited) with this label's style.
    Size sizeThatFits(double width) const;
    void draw(Canvas& c) const override;

  private:
    std::string text_;
    std::string font_ = "Sans 17";
    Color color_ = Color::black();
    int align_ = 0;
    int lines_ = 0;
    LineBreakMode lineBreak_ = LineBreakMode::WordWrap;
    bool shrink_ = false;
    double minSize_ = 0;
    Color shadow_ = Color::clear();
    Size shadowOffset_{0, -1};
    double shadowBlur_ = 0;
    Color outline_ = Color::clear();
    double outlineWidth_ = 0;
};

// The font size, stepping down a point at a time from the font's own size to `minSize`, at which
// `text` fits a rectangle of `box` (one line when `lines` is 1: only the width counts).
double fittingFontSize(const std::string& text, const std::string& font, Size box, int lines,
                       double minSize);

enum class ControlState { Normal, Highlighted, Disabled, Selected };
enum class ControlEvent { TouchDown, TouchUpInside, TouchUpOutside, ValueChanged, EditingChanged };

// A button with a background picture, a picture and a title per state, and target-action
// handlers. Events: TouchDown when a finger lands, then TouchUpInside or TouchUpOutside when it
// lifts (inside: within the button's bounds grown by 20 points, as fingers are imprecise).
class Button : public View {
  public:
    explicit Button(Rect frame = {});
    void setImage(ImagePtr img, ControlState s = ControlState::Normal);
    ImagePtr image(ControlState s = ControlState::Normal) const;
    ImagePtr backgroundImage(ControlState s = ControlState::Normal) const {
        return backgrounds_[static_cast<int>(s)];
    }
    void setBackgroundImage(ImagePtr img, ControlState s = ControlState::Normal);
    void setTitle(std::string t) {
        title_ = std::move(t);
        setNeedsDisplay();
    }
    const std::string& title() const { return title_; }
    void setTitleFont(std::string pangoFont) {
        titleFont_ = std::move(pangoFont);
        setNeedsDisplay();
    }
    const std::string& titleFont() const { return titleFont_; }
    // Title colour and title shadow colour per state (a state without its own uses Normal's).
    void setTitleColor(Color c, ControlState s = ControlState::Normal) {
        titleColors_[int(s)] = c;
        setNeedsDisplay();
    }
    Color titleColor(ControlState s = ControlState::Normal) const;
    void setTitleShadowColor(Color c, ControlState s = ControlState::Normal) {
        shadowColors_[int(s)] = c;
        setNeedsDisplay();
    }
    void setTitleShadowOffset(Size o) {
        titleShadowOffset_ = o;
        setNeedsDisplay();
    }
    // The title's area inside the button (by default the whole button).
    void setTitleEdgeInsets(EdgeInsets e) {
        titleInsets_ = e;
        setNeedsDisplay();
    }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleAdjustsFontSizeToFitWidth(bool s, double minimumSize = 8) {
        titleShrink_ = s;
        titleMinSize_ = minimumSize;
        setNeedsDisplay();
    }
    // The state the button shows now (disabled, highlighted, selected or normal).
    ControlState state() const;
    bool isSelected() const { return selected_; }
    void setSelected(bool s) {
        selected_ = s;
        setNeedsDisplay();
    }
    // The title's rectangle and font size as drawn now (tests and layout checks).
    Rect titleRect() const { return insetRect(bounds(), titleInsets_); }
    double titleFontSizeShown() const;
    // How the background picture fills the button (the foreground picture is centred, shrunk to
    // fit when larger than the button).
    void setBackgroundContentMode(ContentMode m) {
        bgMode_ = m;
        setNeedsDisplay();
    }
    ContentMode backgroundContentMode() const { return bgMode_; }
    void setEnabled(bool e) {
        enabled_ = e;
        setNeedsDisplay();
    }
    bool isEnabled() const { return enabled_; }
    bool isHighlighted() const { return highlighted_; }
    void addTarget(std::function<void()> action, ControlEvent ev = ControlEvent::TouchUpInside);
    void sendActions(ControlEvent ev);  // also used by scripts and tests to press the button
    // Presses the button as a finger would: TouchDown, then TouchUpInside.
    void simulateTap();

    void touchesBegan(const TouchList& t) override;
    void touchesMoved(const TouchList& t) override;
    void touchesEnded(const TouchList& t) override;
    void touchesCancelled(const TouchList& t) override;
    void draw(Canvas& c) const override;

  private:
    static constexpr int kStates = 4;
    ImagePtr images_[kStates], backgrounds_[kStates];
    std::string title_;
    std::string titleFont_ = "Sans Bold 15";
    Color titleColors_[kStates] = {Color::white(), Color::clear(), Color::clear(), Color::clear()};
    Color shadowColors_[kStates] = {Color::clear(), Color::clear(), Color::clear(), Color::clear()};
    Size titleShadowOffset_{0, 0};
    EdgeInsets titleInsets_;
    bool titleShrink_ = false;
    double titleMinSize_ = 8;
    ContentMode bgMode_ = ContentMode::ScaleToFill;
    bool enabled_ = true, highlighted_ = false, selected_ = false;
    std::vector<std::pair<ControlEvent, std::function<void()>>> actions_;
};

}  // namespace plat
