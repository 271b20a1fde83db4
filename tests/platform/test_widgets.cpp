// Widgets driven through the window: labels (shrink-to-fit, outline, blurred shadow), buttons,
// transforms and rounded clipping, text entry, scroll views and tables, alerts, modal screens
// and navigation, and composed screens compared by structure.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <typeinfo>

#include "platform/AlertView.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ScrollView.h"
#include "platform/TextInput.h"
#include "platform/View.h"
#include "platform/ViewController.h"
#include "platform/Window.h"

using namespace plat;

namespace {

// Fixture: a fresh virtual-clock run loop, the default device and a headless key window. Alerts
// are routed to an overlay inside that window, so tests can find alert panels as ordinary views.
class Widgets : public ::testing::Test {
  protected:
    void SetUp() override {
        RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(1000.0)));
        Device::setCurrent(DeviceInfo{});  // phone-hd: 320x480 points at scale 2
        window = std::make_unique<Window>(WindowBackend::Headless, "test");
        window->makeKeyAndVisible();
        // The presenter captures this; TearDown clears it before the window goes.
        Application::shared().alertPresenter = [this](const Application::Alert& a) {
            presentAlertOverlay(*window, a);
        };
    }
    void TearDown() override {
        // The first responder is looked up through a static accessor, so it is resigned here to
        // keep focus from carrying into the next test.
        if (auto* fr = TextInputView::firstResponder()) fr->resignFirstResponder();
        Application::shared().alertPresenter = nullptr;
        window.reset();
        RunLoop::uninstall();
        // Restored because a test may switch devices, as the form-sheet test does with a tablet.
        Device::setCurrent(DeviceInfo{});
    }
    // Unlike the web view fixture, no run-loop turn follows the tap, so a test that needs deferred
    // work runs it itself.
    void tap(Point p, std::uint64_t id = 1) {
        window->injectTouch(TouchPhase::Began, id, p);
        window->injectTouch(TouchPhase::Ended, id, p);
    }
    // A finger drag in steps of 1/60 s.
    void drag(Point from, Point to, double seconds, int steps = 12) {
        // Touch id 7 keeps a drag apart from taps on id 1. Each step advances the clock by seconds
        // / steps and then moves the finger a fraction k of the way, so the scroll view sees
        // distance over seconds. For example, 60 points in 0.1 s over 12 steps is 5 points every
        // 1/120 s.
        window->injectTouch(TouchPhase::Began, 7, from);
        for (int i = 1; i <= steps; ++i) {
            RunLoop::main().advance(seconds / steps);
            double k = double(i) / steps;
            window->injectTouch(TouchPhase::Moved, 7,
                                {from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k});
        }
        window->injectTouch(TouchPhase::Ended, 7, to);
    }
    View& root() { return window->rootView(); }
    std::unique_ptr<Window> window;
};

// The tree as text: kind and frame of every visible view, indented by depth.
void dump(const View& v, std::ostringstream& out, int depth) {
    // A hidden view is left out together with its whole subtree.
    if (v.isHidden()) return;
    // The first matching cast names the view, so the order of these checks decides the name of a
    // view that matches more than one kind; anything unlisted prints as View.
    std::string kind = dynamic_cast<const Button*>(&v)          ? "Button"
                       : dynamic_cast<const Label*>(&v)         ? "Label"
                       : dynamic_cast<const TextField*>(&v)     ? "TextField"
                       : dynamic_cast<const TextView*>(&v)      ? "TextView"
                       : dynamic_cast<const TableView*>(&v)     ? "TableView"
                       : dynamic_cast<const TableViewCell*>(&v) ? "Cell"
                       : dynamic_cast<const AlertPanel*>(&v)    ? "AlertPanel"
                       : dynamic_cast<const NavigationBar*>(&v) ? "NavigationBar"
                                                                : "View";
    const Rect& f = v.frame();
    // Two spaces per level of depth, then the kind, origin and size, for example "  Label 25,25
    // 270x430"; labels, and buttons with a title, then add their text in quotes.
    out << std::string(std::size_t(depth) * 2, ' ') << kind << ' ' << f.minX() << ',' << f.minY()
        << ' ' << f.width() << 'x' << f.height();
    if (auto* l = dynamic_cast<const Label*>(&v)) out << " \"" << l->text() << '"';
    if (auto* b = dynamic_cast<const Button*>(&v); b && !b->title().empty())
        out << " \"" << b->title() << '"';
    out << '\n';
    for (View* s : v.subviews()) dump(*s, out, depth + 1);
}

std::string structure(const View& v) {
    std::ostringstream out;
    dump(v, out, 0);
    return out.str();
}

// True if any nearly opaque pixel (alpha above 0.9) has every colour channel within tol of want;
// the alpha of want is not compared.
bool hasPixelNear(const Image& img, Color want, double tol) {
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x) {
            Color c = img.pixel(x, y);
            if (c.a > 0.9 && std::abs(c.r - want.r) < tol && std::abs(c.g - want.g) < tol &&
                std::abs(c.b - want.b) < tol)
                return true;
        }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Labels

TEST_F(Widgets, ShrinkToFitStepsDownToTheLargestSizeThatFitsAndNeverBelowTheMinimum) {
    struct Case {
        std::string text;
        double width;
        int lines;
        double wantMax, wantMin;  // the fitted size lies in [wantMin, wantMax]
    };
    // With a 24-point bold font and a minimum of 8: short text keeps 24, long text shrinks, an
    // unbreakable run of 200 W's falls to 8, and two lines let the text wrap before it shrinks.
    const Case cases[] = {
        {"Top", 200, 1, 24, 24},                                // fits: own size
        {"Uploading your video to the server", 120, 1, 23, 8},  // shrinks
        {std::string(200, 'W'), 60, 1, 8, 8},                   // cannot fit: the minimum
        {"one two three four five six seven eight", 100, 2, 23, 8},
    };
    for (const Case& c : cases) {
        Label l(Rect(0, 0, c.width, 60));
        l.setFont(boldSystemFont(24));
        l.setNumberOfLines(c.lines);
        l.setText(c.text);
        l.setAdjustsFontSizeToFitWidth(true);
        l.setMinimumFontSize(8);
        double s = l.fittedFontSize();
        EXPECT_LE(s, c.wantMax) << c.text;
        EXPECT_GE(s, c.wantMin) << c.text;
        // The tight-fit check runs only for one-line cases that actually shrank, since at 24 or at
        // the minimum there is no neighbouring size to compare.
        if (c.lines == 1 && s > 8 && s < 24) {
            // The largest size that fits: one point more does not.
            EXPECT_LE(Canvas::measureText(c.text, boldSystemFont(s), 0).width, c.width);
            EXPECT_GT(Canvas::measureText(c.text, boldSystemFont(s + 1), 0).width, c.width);
        }
    }
    // This label never calls setAdjustsFontSizeToFitWidth, so even a 30-wide box keeps the
    // 17-point font.
    Label off(Rect(0, 0, 30, 20));
    off.setFont(systemFont(17));
    off.setText("a long text that does not fit");
    EXPECT_EQ(off.fittedFontSize(), 17);  // shrinking is off
}

TEST_F(Widgets, MeasuringWrappedTextHonoursWidthAndLineLimit) {
    std::string text = "Please ensure you have enough space left on the device to make a video.";
    TextStyle st;
    st.font = systemFont(16);
    // One line of "Ag" gives the line height that the wrapped heights are measured against.
    Size one = Canvas::measureText("Ag", st, 0);
    Size wrapped = Canvas::measureText(text, st, 150);
    EXPECT_LE(wrapped.width, 150);
    EXPECT_GT(wrapped.height, one.height * 3);
    // A limit of two lines cuts the height to two line heights, within one point, although this
    // text needs more than three lines at 150.
    st.numberOfLines = 2;
    Size two = Canvas::measureText(text, st, 150);
    EXPECT_NEAR(two.height, one.height * 2, 1.0);
}

TEST_F(Widgets, OutlinedTextStrokesUnderTheFillAndTheShadowIsBlurred) {
    Label outlined(Rect(0, 0, 200, 50));
    outlined.setFont(boldSystemFont(32));
    outlined.setTextColor(Color::white());
    outlined.setText("Share to:");
    // A 5-point outline in one colour under a white fill: both colours must appear, so the stroke
    // shows past the glyph edges and the fill is not hidden by it.
    outlined.setOutline({0.568, 0.647, 0.717, 1}, 5);
    auto img = outlined.renderToImage(1);
    EXPECT_TRUE(hasPixelNear(*img, {0.568, 0.647, 0.717, 1}, 0.02));
    EXPECT_TRUE(hasPixelNear(*img, Color::white(), 0.02));
    // A clear outline of width 0 removes every pixel of the stroke colour.
    outlined.setOutline(Color::clear(), 0);
    EXPECT_FALSE(hasPixelNear(*outlined.renderToImage(1), {0.568, 0.647, 0.717, 1}, 0.02));

    // A blurred shadow spreads below the text as partial coverage; a sharp one does not.
    auto partialBelow = [](double blur) {
        // Clear text colour leaves only the shadow; pixels with alpha strictly between 0.02 and
        // 0.5 count as partial coverage.
        Label l(Rect(0, 0, 100, 40));
        l.setFont(boldSystemFont(18));
        l.setText("____");
        l.setTextColor(Color::clear());
        l.setShadowColor({0, 0, 0, 0.8});
        l.setShadowOffset({0, 1});
        l.setShadowBlur(blur);
        auto im = l.renderToImage(1);
        int partial = 0;
        for (int y = 0; y < im->pixelHeight(); ++y)
            for (int x = 0; x < im->pixelWidth(); ++x) {
                double a = im->pixel(x, y).a;
                if (a > 0.02 && a < 0.5) ++partial;
            }
        return partial;
    };
    // A blur of 3 must give more than three times the sharp count plus 20, so a few antialiased
    // edge pixels of the sharp shadow cannot satisfy it.
    EXPECT_GT(partialBelow(3), 3 * partialBelow(0) + 20);
}

// ---------------------------------------------------------------------------------------------
// Buttons, transforms, clipping

TEST_F(Widgets, ButtonEventsInOrderAndTitleStates) {
    auto* b = root().addSubview(std::make_unique<Button>(Rect(20, 20, 100, 40)));
    b->setTitle("Upload to YouTube");
    b->setTitleColor(Color::black());
    b->setTitleColor(Color::white(), ControlState::Selected);
    // Insets of 30 on both sides of a 100-wide button leave a 40-wide title area from x 30, which
    // is the titleRect checked below; the long title then shrinks toward its minimum of 8.
    b->setTitleEdgeInsets({0, 30, 0, 30});
    b->setTitleAdjustsFontSizeToFitWidth(true, 8);
    std::vector<std::string> events;
    b->addTarget([&] { events.push_back("down"); }, ControlEvent::TouchDown);
    b->addTarget([&] { events.push_back("up-inside"); }, ControlEvent::TouchUpInside);
    b->addTarget([&] { events.push_back("up-outside"); }, ControlEvent::TouchUpOutside);
    tap({30, 30});
    // A second touch starts on the button and ends at (300, 300), well outside it, giving
    // TouchDown followed by TouchUpOutside.
    window->injectTouch(TouchPhase::Began, 2, {30, 30});
    window->injectTouch(TouchPhase::Ended, 2, {300, 300});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up-inside", "down", "up-outside"}));
    EXPECT_EQ(b->titleRect(), Rect(30, 0, 40, 40));
    EXPECT_LT(b->titleFontSizeShown(), 15);
    EXPECT_GE(b->titleFontSizeShown(), 8);
    EXPECT_EQ(b->titleColor(ControlState::Highlighted), Color::black());  // falls back to normal
    // Selecting makes Selected the state, so the white colour registered for it applies.
    b->setSelected(true);
    EXPECT_EQ(b->state(), ControlState::Selected);
    EXPECT_EQ(b->titleColor(b->state()), Color::white());
}

TEST_F(Widgets, TransformedViewsAreHitWhereTheyAreDrawn) {
    // A 100x20 bar rotated by 90 degrees about its centre stands upright.
    auto* bar = root().addSubview(std::make_unique<View>(Rect(100, 100, 100, 20)));
    // Rotation is about the centre (150, 110), turning the 100x20 bar into one spanning x 140 to
    // 160 and y 60 to 160.
    bar->setTransform(AffineTransform::rotation(M_PI / 2));
    // (150, 70) lies above the frame but inside the rotated bar; (110, 110) is inside the frame
    // but left of x 140, so the root is hit.
    EXPECT_EQ(root().hitTest({150, 70}), bar);       // above the untransformed frame
    EXPECT_EQ(root().hitTest({110, 110}), &root());  // inside the frame, outside the bar
    // The bar's top-left is (-50, -10) from the centre. A quarter turn maps it to (10, -50), which
    // gives (160, 60) in the window.
    Point w = bar->convertToWindow({0, 0});
    EXPECT_NEAR(w.x, 160, 1e-6);
    EXPECT_NEAR(w.y, 60, 1e-6);
    // The layer's tilt about (0, 1, 1) keeps its affine part only.
    AffineTransform t = Transform3D::rotation(-0.34906584, 0, 1, 1).affine();
    // Only a, b and c are checked: with the axis (0, 1, 1) normalised by √2, the x-y block holds
    // the cosine on a and the sine divided by √2, with opposite signs, on b and c.
    EXPECT_NEAR(t.a, std::cos(-0.34906584), 1e-9);
    EXPECT_NEAR(t.b, std::sin(-0.34906584) / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(t.c, -std::sin(-0.34906584) / std::sqrt(2.0), 1e-9);
}

TEST_F(Widgets, RoundedCornersClipAndAViewRendersIntoAnImage) {
    auto v = std::make_unique<View>(Rect(0, 0, 40, 40));
    v->setCornerRadius(10);
    v->setClipsToBounds(true);
    auto* child = v->addSubview(std::make_unique<View>(Rect(0, 0, 40, 40)));
    child->setBackgroundColor({1, 0, 0, 1});
    // At scale 2 the 40-point view is 80 pixels wide. Pixel (0, 0) lies outside the 10-point
    // corner arc, and (40, 40) is the centre.
    auto img = v->renderToImage(2);
    EXPECT_EQ(img->pixelWidth(), 80);
    EXPECT_LT(img->pixel(0, 0).a, 0.05);    // the corner is cut
    EXPECT_GT(img->pixel(40, 40).a, 0.99);  // the middle is red
    EXPECT_GT(img->pixel(40, 40).r, 0.99);
    // Without clipping, the red child's square corner is drawn, although the parent still has its
    // radius.
    v->setClipsToBounds(false);
    EXPECT_GT(v->renderToImage(2)->pixel(0, 0).a, 0.99);
}

// ---------------------------------------------------------------------------------------------
// Text entry (the window's input path; the SDL events themselves are in test_gfx_sdl)

namespace {
// Logs callbacks from both a text field and a text view into one list; endOnReturn is the answer
// textFieldShouldReturn gives.
struct FieldLog : TextFieldDelegate, TextViewDelegate {
    std::vector<std::string> events;
    bool endOnReturn = true;
    void textFieldDidBeginEditing(TextField&) override { events.push_back("begin"); }
    void textFieldDidEndEditing(TextField& f) override { events.push_back("end:" + f.text()); }
    bool textFieldShouldReturn(TextField&) override {
        events.push_back("return");
        return endOnReturn;
    }
    void textViewDidBeginEditing(TextView&) override { events.push_back("tv-begin"); }
    void textViewDidChange(TextView& t) override { events.push_back("tv-change:" + t.text()); }
    void textViewDidEndEditing(TextView&) override { events.push_back("tv-end"); }
};
}  // namespace

TEST_F(Widgets, TypingIntoAFieldEditsAtTheCaretAndReturnEndsEditing) {
    FieldLog log;
    auto* f = root().addSubview(std::make_unique<TextField>(Rect(20, 100, 200, 30)));
    f->setDelegate(&log);
    f->setPlaceholder("YouTube username");
    int keyboardShown = 0, keyboardHidden = 0;
    // Keyboard notifications are counted to check that focusing and then pressing Return each
    // announce the keyboard exactly once.
    auto o1 = NotificationCenter::defaultCenter().observe(
        kKeyboardWillShow, [&](const Notification&) { ++keyboardShown; });
    auto o2 = NotificationCenter::defaultCenter().observe(
        kKeyboardWillHide, [&](const Notification&) { ++keyboardHidden; });
    std::vector<std::string> appKeys;
    // The application's key handler must receive nothing while the field has focus, and must
    // receive keys again once editing ends.
    window->keyHandler = [&](const std::string& k) {
        appKeys.push_back(k);
        return true;
    };
    tap({100, 115});
    ASSERT_TRUE(f->isFirstResponder());
    EXPECT_TRUE(window->isKeyboardShown());
    // A key and its text arrive as separate events; while the field has focus, neither reaches the
    // application's handler.
    window->injectKey("s");  // a key typed into the field is not the app's shortcut
    window->injectText("s");
    // "s" and "anta" give "santa" with the caret at 5. Two lefts put it at 3, "X" makes "sanXta",
    // two backspaces leave "sata" with the caret at 2, and end moves it to 4.
    window->injectText("anta");
    window->injectKey("left");
    window->injectKey("left");
    window->injectText("X");
    window->injectKey("backspace");
    window->injectKey("backspace");
    window->injectKey("end");
    window->injectText("\xC3\xA9");  // é, two bytes
    // Shift+Left selects one whole character, the two bytes of é, so caret motion goes by
    // character rather than by byte.
    window->injectKey("left", /*shift=*/true);
    EXPECT_EQ(f->selectedText(), "\xC3\xA9");
    window->injectKey("delete");
    // Composing text is shown as marked text but is not part of text(); committing replaces the
    // composition with the committed characters.
    window->injectMarkedText("ni");  // an input method composing
    EXPECT_EQ(f->markedText(), "ni");
    EXPECT_EQ(f->text(), "sata");
    window->injectText("\xE4\xBD\xA0");  // committed: 你
    EXPECT_EQ(f->markedText(), "");
    EXPECT_EQ(f->text(), "sata\xE4\xBD\xA0");
    window->injectKey("return");
    EXPECT_FALSE(f->isFirstResponder());
    EXPECT_FALSE(window->isKeyboardShown());
    EXPECT_EQ(keyboardShown, 1);
    EXPECT_EQ(keyboardHidden, 1);
    EXPECT_TRUE(appKeys.empty());
    window->injectKey("s");
    EXPECT_EQ(appKeys, (std::vector<std::string>{"s"}));
    // Return is answered with true, so the field's delegate sees exactly begin, return and end,
    // with end carrying the final text.
    ASSERT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.events[0], "begin");
    EXPECT_EQ(log.events[1], "return");
    EXPECT_EQ(log.events[2], "end:" + f->text());
}

TEST_F(Widgets, EditingKeysSelectionCopyAndPaste) {
    struct Step {
        std::string key;
        bool shift, ctrl;
        std::string text;  // typed instead of a key when not empty
    };
    struct Case {
        std::string start;
        std::vector<Step> steps;
        std::string want;
    };
    // Ctrl+A selects everything, so typed text replaces it. Two Shift+Lefts select "lo", and
    // Ctrl+X cuts it. In the paste case, Ctrl+C copies "ab", end clears the selection, and two
    // pastes append it twice. On empty text, backspace and left change nothing.
    const Case cases[] = {
        {"hello", {{"backspace", false, false, ""}}, "hell"},
        {"hello", {{"home", false, false, ""}, {"delete", false, false, ""}}, "ello"},
        {"hello", {{"a", false, true, ""}, {"", false, false, "bye"}}, "bye"},
        {"hello",
         {{"left", true, false, ""}, {"left", true, false, ""}, {"x", false, true, ""}},
         "hel"},
        {"ab",
         {{"a", false, true, ""},
          {"c", false, true, ""},
          {"end", false, false, ""},
          {"v", false, true, ""},
          {"v", false, true, ""}},
         "ababab"},
        {"", {{"backspace", false, false, ""}, {"left", false, false, ""}}, ""},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh field, removed afterwards, so no case inherits text or focus from
        // the one before.
        auto* f = root().addSubview(std::make_unique<TextField>(Rect(0, 0, 200, 30)));
        f->setText(c.start);
        ASSERT_TRUE(f->becomeFirstResponder());
        for (const Step& s : c.steps) {
            if (!s.text.empty())
                window->injectText(s.text);
            else
                window->injectKey(s.key, s.shift, s.ctrl);
        }
        EXPECT_EQ(f->text(), c.want) << c.start;
        f->removeFromSuperview();
    }
    // A secure field shows bullets and never copies.
    auto* pw = root().addSubview(std::make_unique<TextField>(Rect(0, 40, 200, 30)));
    // Ctrl+A then Ctrl+C in a secure field leaves the pasteboard holding the value set just
    // before.
    pw->setSecureTextEntry(true);
    pw->setText("secret");
    Pasteboard::setString("before");
    pw->becomeFirstResponder();
    window->injectKey("a", false, true);
    window->injectKey("c", false, true);
    EXPECT_EQ(Pasteboard::string(), "before");
}

TEST_F(Widgets, TextViewTakesLineBreaksOnShiftReturnAndReportsBeginChangeEnd) {
    FieldLog log;
    auto* tv = root().addSubview(std::make_unique<TextView>(Rect(10, 300, 300, 100)));
    tv->setDelegate(&log);
    tv->setTextAlignment(1);
    tv->setText("Merry");
    // (160, 320) lies inside the text view at (10, 300), 300 by 100, so the tap gives it focus.
    tap({160, 320});
    window->injectKey("end");
    window->injectKey("return", /*shift=*/true);  // Shift+Return: a new line
    window->injectText("X");
    EXPECT_TRUE(tv->isFirstResponder());
    window->injectKey("return");  // Return ends the editing and adds nothing
    EXPECT_FALSE(tv->isFirstResponder());
    EXPECT_EQ(tv->text(), "Merry\nX");
    // Each edit reports the whole text. The Return that ends editing reports no change.
    EXPECT_EQ(log.events, (std::vector<std::string>{"tv-begin", "tv-change:Merry\n",
                                                    "tv-change:Merry\nX", "tv-end"}));
    // Esc cancels: the text goes back to what it was when this editing began.
    log.events.clear();
    RunLoop::main().advance(1);  // not a double click
    tap({160, 320});
    window->injectKey("end");
    window->injectText("Y");
    window->injectKey("escape");
    EXPECT_FALSE(tv->isFirstResponder());
    EXPECT_EQ(tv->text(), "Merry\nX");
    // Esc restores the text from when editing began. The restore is reported as a change before
    // the end of editing.
    EXPECT_EQ(log.events, (std::vector<std::string>{"tv-begin", "tv-change:Merry\nXY",
                                                    "tv-change:Merry\nX", "tv-end"}));
    // A text view that is not editable does not take focus when tapped.
    tv->setEditable(false);
    tap({160, 320});
    EXPECT_FALSE(tv->isFirstResponder());
}

TEST_F(Widgets, TappingPlacesTheCaretAndAnotherFieldTakesTheFocus) {
    auto* a = root().addSubview(std::make_unique<TextField>(Rect(0, 0, 300, 30)));
    auto* b = root().addSubview(std::make_unique<TextField>(Rect(0, 50, 300, 30)));
    a->setText("abcdefghij");
    // Taps are in window coordinates: x 2 falls before the first letter and x 299 past the last,
    // placing the caret at 0 and at 10, the text's length.
    tap({2, 15});  // before the first letter
    EXPECT_EQ(a->selectionStart(), 0u);
    tap({299, 15});  // after the last
    EXPECT_EQ(a->selectionStart(), 10u);
    // Tapping the second field moves focus to it, and the keyboard stays shown through the switch.
    tap({10, 65});
    EXPECT_TRUE(b->isFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_TRUE(window->isKeyboardShown());
}

// Tab moves the focus through the screen's fields in order (Shift+Tab back), selecting the
// field's text; hidden fields are passed over. The desktop keyboard covers nothing: the keyboard
// notifications carry an empty frame and nothing is drawn over the screen.
TEST_F(Widgets, TabMovesBetweenFieldsAndTheKeyboardTakesNoRoom) {
    auto* a = root().addSubview(std::make_unique<TextField>(Rect(0, 0, 300, 30)));
    auto* hidden = root().addSubview(std::make_unique<TextField>(Rect(0, 40, 300, 30)));
    auto* b = root().addSubview(std::make_unique<TextView>(Rect(0, 80, 300, 60)));
    auto* c = root().addSubview(std::make_unique<TextField>(Rect(0, 150, 300, 30)));
    hidden->setHidden(true);
    b->setText("two");
    std::vector<Rect> frames;
    auto o =
        NotificationCenter::defaultCenter().observe(kKeyboardWillShow, [&](const Notification& n) {
            frames.push_back(std::any_cast<Rect>(n.userInfo.at("frame")));
        });
    // The whole framebuffer is copied before any field has focus, stride times pixel rows, so it
    // can be compared byte for byte after editing ends.
    const std::vector<std::uint8_t> before(
        window->render().data(),
        window->render().data() + window->render().stride() * window->render().pixelHeight());
    ASSERT_TRUE(a->becomeFirstResponder());
    ASSERT_EQ(frames.size(), 1u);
    // The keyboard frame has zero height and sits at the bottom edge of the 480-point screen, and
    // keyboardHeight agrees.
    EXPECT_EQ(frames[0].height(), 0);
    EXPECT_EQ(frames[0].minY(), 480);
    EXPECT_EQ(keyboardHeight(), 0);
    // Tab passes over the hidden field. Focusing text view b by tab selects its whole text.
    window->injectKey("tab");
    EXPECT_TRUE(b->isFirstResponder());
    EXPECT_EQ(b->selectedText(), "two");
    EXPECT_EQ(b->text(), "two");  // a tab is never typed into the text
    window->injectKey("tab");
    EXPECT_TRUE(c->isFirstResponder());
    // Tab from the last field wraps to the first, and Shift+Tab from the first wraps back to the
    // last.
    window->injectKey("tab");
    EXPECT_TRUE(a->isFirstResponder());
    window->injectKey("tab", /*shift=*/true);
    EXPECT_TRUE(c->isFirstResponder());
    // Only the caret differs from the screen before editing: no keyboard area is drawn.
    c->resignFirstResponder();
    const Image& after = window->render();
    std::size_t differing = 0;
    // Zero differing bytes means the editing left no trace on screen once focus is gone.
    for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != after.data()[i];
    EXPECT_EQ(differing, 0u);
}

// ---------------------------------------------------------------------------------------------
// Scroll views and tables

TEST(ScrollPaging, TargetPageArithmetic) {
    struct Case {
        double offset, velocity;
        int start, pages, want;
    };
    // Pages are 282 wide. At rest the nearest page wins: 140 stays on page 0, while 150, past half
    // of 282, goes to page 1. A velocity of 400 moves one page in its direction even from offset
    // 40. The result stays within one page of start, so 900 from page 1 gives 2, and it is clamped
    // to the range 0 to pages - 1.
    const Case cases[] = {
        {0, 0, 0, 5, 0},
        {140, 0, 0, 5, 0},
        {150, 0, 0, 5, 1},
        {40, 400, 0, 5, 1},
        {260, -400, 1, 5, 0},
        {560, 0, 1, 5, 2},
        {900, 2000, 1, 5, 2},  // never more than one page
                               // from the start
        {1120, 400, 4, 5, 4},  // not past the last page
        {-30, -500, 0, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollView::targetPage(c.offset, 282, c.velocity, c.start, c.pages), c.want)
            << c.offset << " " << c.velocity;
}

namespace {
// Logs scroll-view events by name and table selection changes, and counts scroll callbacks
// separately because they come in large numbers.
struct ScrollLog : TableViewDelegate {
    std::vector<std::string> events;
    int scrolls = 0;
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(ScrollView&) override {
        events.push_back("willBeginDragging");
    }
    void scrollViewDidEndDragging(ScrollView&, bool d) override {
        events.push_back(d ? "didEndDragging+decelerate" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override {
        events.push_back("willBeginDecelerating");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override {
        events.push_back("didEndDecelerating");
    }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
        events.push_back("didEndScrollingAnimation");
    }
    void didSelectRow(TableView&, int row) override {
        events.push_back("select " + std::to_string(row));
    }
    void didDeselectRow(TableView&, int row) override {
        events.push_back("deselect " + std::to_string(row));
    }
};
}  // namespace

TEST_F(Widgets, PagingScrollViewFollowsAFlickToTheNextPageAndTheWheelTurnsPages) {
    ScrollLog log;
    // The page width equals the view's 282-point width, and the content is four pages, so the
    // valid page offsets are 0, 282, 564 and 846.
    auto* sv = root().addSubview(std::make_unique<ScrollView>(Rect(19, 34, 282, 344)));
    sv->setPagingEnabled(true);
    sv->setContentSize({282 * 4, 344});
    sv->setDelegate(&log);
    int pressed = 0;
    auto* b = sv->addSubview(std::make_unique<Button>(Rect(50, 50, 100, 100)));
    b->addTarget([&] { ++pressed; });
    // A quick drag starting on the button scrolls; the button's touch is cancelled.
    drag({150, 150}, {90, 150}, 0.1);
    // 60 points in 0.1 s counts as a flick, so paging goes one page forward although 60 is under
    // half a page. The drag began over the button, which must not fire.
    EXPECT_TRUE(sv->isDecelerating());
    // Half a second of virtual time lets the deceleration settle on the page.
    RunLoop::main().advance(0.5);
    EXPECT_EQ(sv->contentOffset().x, 282);
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"willBeginDragging", "didEndDragging+decelerate",
                                        "willBeginDecelerating", "didEndDecelerating"}));
    EXPECT_GT(log.scrolls, 3);
    // A slow drag less than half a page comes back.
    log.events.clear();
    // 50 points in 2 s is slow and under half of 282, so the view returns to page 1 at 282.
    drag({150, 150}, {100, 150}, 2.0);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(sv->contentOffset().x, 282);
    // The wheel: one page per notch, animated, never past the end.
    log.events.clear();
    // One wheel notch animates one page, from 282 to 564, and reports only the end of the
    // scrolling animation, with no drag events.
    window->injectScroll({100, 100}, 0, 1);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(sv->contentOffset().x, 564);
    EXPECT_EQ(log.events, (std::vector<std::string>{"didEndScrollingAnimation"}));
    // Five more notches would pass the end, but the offset stops at the last page, 3 * 282 = 846.
    for (int i = 0; i < 5; ++i) {
        window->injectScroll({100, 100}, 0, 1);
        RunLoop::main().advance(0.5);
    }
    EXPECT_EQ(sv->contentOffset().x, 846);
    // A tap without movement still reaches the button.
    sv->setContentOffset({0, 0});
    // At offset 0 the button spans (69, 84) to (169, 184) in the window, so (100, 120) lands on
    // it.
    tap({100, 120});
    EXPECT_EQ(pressed, 1);
}

namespace {
// Data source that reuses cells with the identifier "Row" and counts in made how many it had to
// create. Each cell holds one label, the first subview of its content view, set to the row's item.
class Rows : public TableViewDataSource {
  public:
    std::vector<std::string> items;
    int made = 0;
    int numberOfRows(TableView&) override { return int(items.size()); }
    std::unique_ptr<TableViewCell> cellForRow(TableView& t, int row) override {
        auto cell = t.dequeueReusableCell("Row");
        if (!cell) {
            cell = std::make_unique<TableViewCell>("Row");
            cell->contentView().addSubview(std::make_unique<Label>(Rect(10, 0, 200, 44)));
            ++made;
        }
        // The cast relies on the label being the content view's first subview, added when the cell
        // was created.
        static_cast<Label*>(cell->contentView().subviews()[0])->setText(items[std::size_t(row)]);
        return cell;
    }
};
std::string rowText(TableView& t, int row) {
    auto* c = t.cellForRow(row);
    // Empty when cellForRow gives null for the row.
    return c ? static_cast<Label*>(c->contentView().subviews()[0])->text() : "";
}
}  // namespace

TEST_F(Widgets, TableReusesCellsSelectsByTapAndRemovesRows) {
    Rows rows;
    for (int i = 0; i < 100; ++i) rows.items.push_back("video " + std::to_string(i));
    ScrollLog log;
    // Rows are 120 high in a 408-high table, so rows 0 to 3 are visible at first (row 3 starts at
    // 360), and 100 rows make the content 12000 high.
    auto* t = root().addSubview(std::make_unique<TableView>(Rect(0, 72, 320, 408), 120));
    t->setDataSource(&rows);
    t->setTableDelegate(&log);
    t->reloadData();
    EXPECT_EQ(t->visibleRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(t->contentSize().height, 12000);
    // Scrolling through the whole list makes no more cells than fit on screen at once.
    for (int i = 0; i < 60; ++i) window->injectScroll({160, 200}, 0, 5);
    // Sixty scrolls of five notches go past the end, so the offset stops at 12000 - 408 = 11592.
    // Five cells suffice, the most rows a 408-point window on 120-point rows can show at once.
    EXPECT_EQ(t->contentOffset().y, 12000 - 408);
    EXPECT_LE(rows.made, 5);
    EXPECT_EQ(rowText(*t, 99), "video 99");
    t->setContentOffset({0, 0});
    EXPECT_EQ(rowText(*t, 1), "video 1");
    // Selection by tapping; another tap moves it.
    tap({160, 72 + 130});
    // These taps and the one above fall at content y 130 and y 250, which are rows 1 and 2, so
    // selection moves from row 1 to row 2 with a deselect in between.
    tap({160, 72 + 250});
    EXPECT_EQ(t->selectedRow(), 2);
    EXPECT_TRUE(t->cellForRow(2)->isSelected());
    EXPECT_FALSE(t->cellForRow(1)->isSelected());
    EXPECT_EQ(log.events, (std::vector<std::string>{"select 1", "deselect 1", "select 2"}));
    // Removing a row above the selection moves the selection up with its row.
    rows.items.erase(rows.items.begin());
    // The data source drops item 0 first, then deleteRows updates the table; the selected row 2
    // moves up to index 1 with its item.
    t->deleteRows({0});
    EXPECT_EQ(t->selectedRow(), 1);
    EXPECT_EQ(rowText(*t, 1), "video 2");
    EXPECT_EQ(rowText(*t, 0), "video 1");
    EXPECT_EQ(t->numberOfRows(), 99);
    // Removing the selected row leaves nothing selected.
    rows.items.erase(rows.items.begin() + 1);
    // Deleting the selected row, index 1, clears the selection to -1, and "video 3" moves into its
    // place.
    t->deleteRows({1});
    EXPECT_EQ(t->selectedRow(), -1);
    EXPECT_EQ(rowText(*t, 1), "video 3");
}

// ---------------------------------------------------------------------------------------------
// Alerts, modal screens, navigation

namespace {
// Logs the click and the dismissal, each with the alert's tag and button index.
struct AlertLog : AlertViewDelegate {
    std::vector<std::string> events;
    void alertViewClickedButtonAtIndex(AlertView& a, int i) override {
        events.push_back("clicked " + std::to_string(a.tag()) + " " + std::to_string(i));
    }
    void alertViewDidDismissWithButtonIndex(AlertView& a, int i) override {
        events.push_back("dismissed " + std::to_string(a.tag()) + " " + std::to_string(i));
    }
};
}  // namespace

TEST_F(Widgets, AlertIsDrawnAsViewsAndTellsItsDelegateTheButtonIndex) {
    AlertLog log;
    {
        // The cancel button "No thanks" is index 0, and the other buttons follow, so "Rate It!" is
        // index 1.
        auto alert = AlertView::create("Like This App?", "Please rate it in the App Store!", &log,
                                       "No thanks", {"Rate It!"});
        alert->setTag(6876);
        alert->show();
    }  // the alert keeps itself alive while shown
    // The panel appears only after a run-loop turn.
    RunLoop::main().runOnce(0);
    auto panels = visibleAlertPanels(*window);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]->tag(), 6876);
    ASSERT_EQ(panels[0]->buttons().size(), 2u);
    EXPECT_EQ(panels[0]->buttons()[1]->title(), "Rate It!");
    // Touches outside the box do not reach what lies below.
    int below = 0;
    // Counts touches that reach the root view; the alert overlay covers the whole window, so a tap
    // at (5, 5) must not get through.
    root().touchHandler = [&](TouchPhase, const TouchList&) { ++below; };
    tap({5, 5});
    EXPECT_EQ(below, 0);
    Button* rate = panels[0]->buttons()[1];
    // The button's centre is converted to window coordinates, so the tap hits it wherever the
    // panel lays it out.
    Point c = rate->convertToWindow({rate->frame().width() / 2, rate->frame().height() / 2});
    tap(c);
    RunLoop::main().runOnce(0);
    EXPECT_TRUE(visibleAlertPanels(*window).empty());
    // The click is reported before the dismissal, and both carry index 1.
    EXPECT_EQ(log.events, (std::vector<std::string>{"clicked 6876 1", "dismissed 6876 1"}));
}

// Two alerts raised together (the first start's question and the missing microphone) show one
// after the other, in the order raised, and answer the keyboard: Return the default button, Esc
// the cancel button; an alert raised while one is answered waits behind those already waiting.
TEST_F(Widgets, AlertsShowOneAtATimeInTheOrderRaisedAndAnswerReturnAndEscape) {
    // The queue replaces the overlay presenter installed by SetUp: it shows one alert at a time
    // and holds the others in waiting.
    AlertQueue queue(*window);
    Application::shared().alertPresenter = [&](const Application::Alert& a) { queue.present(a); };
    std::vector<std::string> answers;
    // Builds an answer callback that logs who answered and the button index; who is copied, and
    // answers is captured by reference.
    auto answer = [&](const std::string& who) {
        return [&answers, who](int i) { answers.push_back(who + " " + std::to_string(i)); };
    };
    std::vector<std::string> keys;
    window->keyHandler = [&](const std::string& k) {
        keys.push_back(k);
        return true;
    };
    Application::shared().showAlert(
        {"Usage statistics", "May we?", {"No", "Yes"}, answer("question"), 1});
    Application::shared().showAlert(
        {"",
         "Plug in your microphone...",
         {"OK"},
         [&, answer](int i) {
             answers.push_back("microphone " + std::to_string(i));
             // Raised while answering: it waits behind the third.
             Application::shared().showAlert({"", "Later", {"OK"}, answer("later"), 4});
         },
         2});
    Application::shared().showAlert({"Third", "", {"Cancel", "Go"}, answer("third"), 3});
    RunLoop::main().runOnce(0);

    auto shown = [&] {
        std::vector<int> tags;
        for (AlertPanel* p : visibleAlertPanels(*window)) tags.push_back(p->tag());
        return tags;
    };
    // Only the first alert raised is shown; the other two wait.
    ASSERT_EQ(shown(), std::vector<int>{1});
    EXPECT_EQ(queue.waiting(), 2u);
    window->injectKey("s");  // modal: keys do not reach the screen under the alert
    EXPECT_TRUE(keys.empty());

    window->injectKey("return");  // the default button: "Yes"
    RunLoop::main().runOnce(0);
    ASSERT_EQ(shown(), std::vector<int>{2});

    Button* ok = visibleAlertPanels(*window)[0]->buttons()[0];  // a click answers as before
    tap(ok->convertToWindow({ok->frame().width() / 2, ok->frame().height() / 2}));
    RunLoop::main().runOnce(0);
    ASSERT_EQ(shown(), std::vector<int>{3});

    window->injectKey("escape");  // the cancel button
    RunLoop::main().runOnce(0);
    ASSERT_EQ(shown(), std::vector<int>{4});
    window->injectKey("escape");  // a one-button alert: its only button
    RunLoop::main().runOnce(0);
    EXPECT_TRUE(shown().empty());
    // Answers come back in the order the alerts were raised, with "later" last because it joined
    // behind the third.
    EXPECT_EQ(answers,
              (std::vector<std::string>{"question 1", "microphone 0", "third 0", "later 0"}));
    // Once the queue is empty, keys reach the application's handler again.
    window->injectKey("s");
    EXPECT_EQ(keys, std::vector<std::string>{"s"});
}

namespace {
// View controller that writes each lifecycle step, and its own destruction, into a shared log
// under its name, which is also its title.
struct Screen : ViewController {
    std::vector<std::string>* log;
    std::string name;
    Screen(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {
        setTitle(name);
    }
    ~Screen() override { log->push_back(name + " destroyed"); }
    void viewDidLoad() override { log->push_back(name + " loaded"); }
    void viewWillAppear(bool) override { log->push_back(name + " will appear"); }
    void viewDidAppear(bool) override { log->push_back(name + " did appear"); }
    void viewWillDisappear(bool) override { log->push_back(name + " will disappear"); }
    void viewDidDisappear(bool) override { log->push_back(name + " did disappear"); }
};
}  // namespace

TEST_F(Widgets, ModalScreensCoverTheScreenOrSitAsAFormSheetAndGoAwayAfterDismissal) {
    std::vector<std::string> log;
    auto& host = ViewController::screenHost();
    auto share = std::make_unique<Screen>(&log, "share");
    share->setModalTransitionStyle(ModalTransitionStyle::CoverVertical);
    bool presented = false;
    // presentViewController takes the unique pointer and returns a plain pointer to the same
    // screen, which is why the cast back to Screen holds.
    Screen* s = static_cast<Screen*>(
        host.presentViewController(std::move(share), true, [&] { presented = true; }));
    // After 0.15 s the cover-vertical transition still has the container below y 10. By 0.45 s the
    // completion has run and the view is at the top.
    RunLoop::main().advance(0.15);
    EXPECT_GT(s->view().superview()->presentationFrame().minY(), 10);  // still coming up
    RunLoop::main().advance(0.3);
    EXPECT_TRUE(presented);
    EXPECT_EQ(s->view().convertToWindow({0, 0}).y, 0);
    EXPECT_EQ(host.presentedViewController(), s);
    EXPECT_EQ(s->presentingViewController(), &host);
    // Dismissing without animation clears presentedViewController at once; the log, checked after
    // one more turn, ends with the screen's destruction.
    s->dismissViewController(false);
    EXPECT_EQ(host.presentedViewController(), nullptr);
    RunLoop::main().runOnce(0);
    EXPECT_EQ(log, (std::vector<std::string>{"share loaded", "share will appear",
                                             "share did appear", "share will disappear",
                                             "share did disappear", "share destroyed"}));

    // A form sheet on a tablet: 540 x 620 centred over a dimmed screen.
    window.reset();
    // The window is rebuilt after the device is set, so it uses the tablet's 768 by 1024 points at
    // scale 1.
    DeviceInfo tab;
    tab.idiom = InterfaceIdiom::Tablet;
    tab.scale = 1;
    tab.screenSize = {768, 1024};
    Device::setCurrent(tab);
    window = std::make_unique<Window>(WindowBackend::Headless, "tablet");
    window->makeKeyAndVisible();
    auto grid = std::make_unique<Screen>(&log, "grid");
    grid->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    grid->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    Screen* g = static_cast<Screen*>(host.presentViewController(std::move(grid), false));
    // The sheet is centred: (768 - 540) / 2 = 114 and (1024 - 620) / 2 = 202.
    EXPECT_EQ(g->view().frame(), Rect(114, 202, 540, 620));
    tap({10, 10});  // the dimmed layer takes it
    host.dismissViewController(true);
    // Half a second covers the animated dismissal, after which the sheet's screen is destroyed.
    RunLoop::main().advance(0.5);
    EXPECT_EQ(log.back(), "grid destroyed");
}

TEST_F(Widgets, NavigationPushesUnderABarWithABackButton) {
    std::vector<std::string> log;
    auto nav = std::make_unique<NavigationController>(std::make_unique<Screen>(&log, "Settings"));
    NavigationController* n = nav.get();
    ViewController::screenHost().presentViewController(std::move(nav), false);
    // The root screen's title is shown, with no back button until something is pushed.
    EXPECT_EQ(n->navigationBar().title(), "Settings");
    EXPECT_EQ(n->navigationBar().leftButton(), nullptr);
    n->pushViewController(std::make_unique<Screen>(&log, "About"), true);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(n->depth(), 2u);
    EXPECT_EQ(n->navigationBar().title(), "About");
    ASSERT_NE(n->navigationBar().leftButton(), nullptr);
    Button* back = n->navigationBar().leftButton();
    // A tap 5 points inside the back button pops the top screen; after the animation, that screen
    // is destroyed.
    tap(back->convertToWindow({5, 5}));
    RunLoop::main().advance(0.5);
    EXPECT_EQ(n->depth(), 1u);
    EXPECT_EQ(n->navigationBar().title(), "Settings");
    EXPECT_EQ(log.back(), "About destroyed");
    // The navigation controller is dismissed and a turn is run, so the controllers are gone before
    // TearDown.
    ViewController::screenHost().dismissViewController(false);
    RunLoop::main().runOnce(0);
}

TEST_F(Widgets, ComposedScreenHasTheExpectedStructure) {
    // A message panel: background, icon, wrapped bold text, close button; an alert over it.
    auto panel = std::make_unique<View>(Rect(0, 0, 320, 480));
    // The label is placed first, then the button and the field, and the dump below lists them in
    // that order.
    auto* text = panel->addSubview(std::make_unique<Label>(Rect(25, 25, 270, 430)));
    text->setText("Your video was saved to Photos.");
    text->setFont(boldSystemFont(22));
    text->setTextAlignment(1);
    auto* close = panel->addSubview(std::make_unique<Button>(Rect(284, -2, 40, 40)));
    close->setTitle("x");
    auto* field = panel->addSubview(std::make_unique<TextField>(Rect(132, 98, 170, 31)));
    field->setPlaceholder("YouTube username");
    root().addSubview(std::move(panel));
    // An alert with no callback and tag 888, shown by SetUp's overlay presenter after a run-loop
    // turn.
    Application::shared().showAlert({"Error", "Mail was not sent.", {"OK"}, {}, 888});
    RunLoop::main().runOnce(0);
    std::string s = structure(root());
    // The alert overlay covers the 320x480 window, and its 270 by 122 box is centred: (320 - 270)
    // / 2 = 25 and (480 - 122) / 2 = 179.
    EXPECT_EQ(s,
              "View 0,0 320x480\n"
              "  View 0,0 320x480\n"
              "    Label 25,25 270x430 \"Your video was saved to Photos.\"\n"
              "    Button 284,-2 40x40 \"x\"\n"
              "    TextField 132,98 170x31\n"
              "  AlertPanel 0,0 320x480\n"
              "    View 25,179 270x122\n"
              "      Label 16,16 238x21 \"Error\"\n"
              "      Label 16,45 238x17 \"Mail was not sent.\"\n"
              "      View 0,78 270x0.5\n"
              "      Button 0,78 270x44 \"OK\"\n")
        << s;
}

TEST(ImageCutAndMask, ProgressWindowCutAndImageMask) {
    // A 100x10 fill, red on the left half and green on the right.
    Image fill(100, 10, 1);
    {
        Canvas c(fill);
        c.fillRect(Rect(0, 0, 50, 10), {1, 0, 0, 1});
        c.fillRect(Rect(50, 0, 50, 10), {0, 1, 0, 1});
    }
    // Columns 40 to 60 straddle the colour boundary at 50, so column 5 of the cut is red and
    // column 15 is green.
    auto cut = fill.cropped(40, 0, 20, 10);
    ASSERT_EQ(cut->pixelWidth(), 20);
    EXPECT_GT(cut->pixel(5, 5).r, 0.99);
    EXPECT_GT(cut->pixel(15, 5).g, 0.99);
    // A crop running past the right edge is clipped: 90 + 50 exceeds 100, leaving 10 columns.
    EXPECT_EQ(fill.cropped(90, 0, 50, 10)->pixelWidth(), 10);  // clipped to the image
    // Mask: black on the left (shows), white on the right (cut away), half size (stretched).
    Image mask(10, 5, 1);
    {
        Canvas c(mask);
        c.fillRect(Rect(0, 0, 5, 5), Color::black());
        c.fillRect(Rect(5, 0, 5, 5), Color::white());
    }
    // The 10x5 mask is stretched over the 20x10 cut: its black half keeps column 2 opaque red, and
    // its white half makes column 17 transparent.
    auto shown = cut->masked(mask);
    EXPECT_GT(shown->pixel(2, 5).a, 0.99);
    EXPECT_GT(shown->pixel(2, 5).r, 0.99);
    EXPECT_LT(shown->pixel(17, 5).a, 0.01);
}
