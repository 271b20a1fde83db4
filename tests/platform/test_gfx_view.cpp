// View tree: hit-testing, touch routing, buttons, animations on a virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "platform/Device.h"
#include "platform/RunLoop.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "support/SamePixels.h"

using namespace plat;

namespace {

// Fixture that installs a run loop on a virtual clock, so tests move time only by calling
// advance() and every timing assertion is exact.
class VirtualLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock starts at 1000.0 seconds, so times read later are 1000 plus the advances, e.g.
        // the 1000.25 timestamp expected after advance(0.25).
        RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(1000.0)));
    }
    // Pairs with install in SetUp, so each test starts with its own loop and clock.
    void TearDown() override { RunLoop::uninstall(); }
    RunLoop& loop() { return RunLoop::main(); }
};

// root 100x100 > A(10,10,50,50) > B(5,5,20,20); C(40,40,30,30) added after A, overlapping it.
struct Tree {
    // Root owns the whole tree; a, b and c are raw pointers into views owned by their superviews
    // and stay valid only while attached.
    std::unique_ptr<View> root = std::make_unique<View>(Rect(0, 0, 100, 100));
    View *a, *b, *c;
    Tree() {
        a = root->addSubview(std::make_unique<View>(Rect(10, 10, 50, 50)));
        // Frames are in superview coordinates: B at (5,5) inside A at (10,10) covers 15..35 in
        // root coordinates.
        b = a->addSubview(std::make_unique<View>(Rect(5, 5, 20, 20)));
        // C is added after A, so it lies above A where they overlap: A spans 10..60 and C spans
        // 40..70, giving a shared square 40..60.
        c = root->addSubview(std::make_unique<View>(Rect(40, 40, 30, 30)));
    }
    // Maps a hit-test result back to a readable name for failure messages; nullptr gives "none"
    // and any view outside the tree gives "?".
    std::string name(View* v) const {
        return v == root.get() ? "root"
               : v == a        ? "A"
               : v == b        ? "B"
               : v == c        ? "C"
               : v             ? "?"
                               : "none";
    }
};

}  // namespace

// Each case builds a fresh Tree, applies an optional change, hit-tests one point in root
// coordinates and compares the named result.
TEST(GfxView, HitTestTable) {
    struct Case {
        const char* what;
        std::function<void(Tree&)> change;
        Point p;
        const char* want;
    };
    // Worked cases: (20,20) is in A (10..60) and B (15..35) but not C (40..70), so the deepest
    // view B wins; (12,12) misses B, so A; (45,45) is in both A and C, and the later sibling C
    // wins; (100,50) misses root, so the right edge is exclusive. Alpha 0.005 hides A and its
    // child, while 0.02 does not. B moved to (-8,-8) covers 2..22 in root but (5,5) misses A, so
    // children are not searched outside their parent.
    const Case cases[] = {
        {"deepest first", {}, {20, 20}, "B"},
        {"parent around child", {}, {12, 12}, "A"},
        {"last added on top", {}, {45, 45}, "C"},
        {"outside A inside C", {}, {65, 65}, "C"},
        {"root only", {}, {95, 5}, "root"},
        {"outside root", {}, {100, 50}, "none"},
        {"hidden parent hides child", [](Tree& t) { t.a->setHidden(true); }, {20, 20}, "root"},
        {"alpha below 0.01", [](Tree& t) { t.a->setAlpha(0.005); }, {20, 20}, "root"},
        {"alpha 0.02 still hit", [](Tree& t) { t.a->setAlpha(0.02); }, {20, 20}, "B"},
        {"child interaction off",
         [](Tree& t) { t.b->setUserInteractionEnabled(false); },
         {20, 20},
         "A"},
        {"parent interaction off",
         [](Tree& t) { t.a->setUserInteractionEnabled(false); },
         {20, 20},
         "root"},
        {"hidden top sibling", [](Tree& t) { t.c->setHidden(true); }, {45, 45}, "A"},
        {"sent to back", [](Tree& t) { t.root->sendSubviewToBack(t.c); }, {45, 45}, "A"},
        {"child outside parent bounds is not hit",
         [](Tree& t) { t.b->setFrame(Rect(-8, -8, 20, 20)); },
         {5, 5},
         "root"},
        {"root interaction off",
         [](Tree& t) { t.root->setUserInteractionEnabled(false); },
         {20, 20},
         "none"},
    };
    // A new Tree per case keeps one case's change from leaking into the next.
    for (const Case& c : cases) {
        Tree t;
        // Cases with no change leave the std::function empty, so it is tested before the call.
        if (c.change) c.change(t);
        // The streamed case description names the failing row.
        EXPECT_EQ(t.name(t.root->hitTest(c.p)), c.want) << c.what;
    }
}

// Both views cover (5,5), yet root is hit because image views and labels ignore touches by
// default. After enabling iv, iv is hit even though the label was added later and lies above it:
// the label still lets the touch through.
TEST(GfxView, ImageViewsAndLabelsIgnoreTouchesByDefault) {
    View root(Rect(0, 0, 50, 50));
    auto* iv = root.addSubview(std::make_unique<ImageView>(Rect(0, 0, 50, 50)));
    root.addSubview(std::make_unique<Label>(Rect(0, 0, 50, 50)));
    EXPECT_EQ(root.hitTest({5, 5}), &root);
    iv->setUserInteractionEnabled(true);
    EXPECT_EQ(root.hitTest({5, 5}), iv);
}

// Worked example: B's origin is A's (10,10) plus B's (5,5), so B's (1,2) is (16,17) in the window,
// and converting back undoes it.
TEST(GfxView, TreeOwnershipAndConversion) {
    Tree t;
    EXPECT_EQ(t.b->convertToWindow({1, 2}), (Point{16, 17}));
    EXPECT_EQ(t.b->convertFromWindow({16, 17}), (Point{1, 2}));
    t.b->setTag(7);
    // viewWithTag finds B two levels down, so it searches descendants, not only direct subviews.
    EXPECT_EQ(t.root->viewWithTag(7), t.b);
    // removeFromSuperview hands ownership back as a unique_ptr; letting it go would destroy A, so
    // it is kept for reinsertion.
    auto owned = t.a->removeFromSuperview();
    ASSERT_EQ(owned.get(), t.a);
    EXPECT_EQ(t.a->superview(), nullptr);
    EXPECT_EQ(t.root->subviews().size(), 1u);
    // B left the tree with A, so the tag search from root no longer finds it.
    EXPECT_EQ(t.root->viewWithTag(7), nullptr);
    t.root->insertSubviewAt(std::move(owned), 0);
    // Index 0 puts A first in the subview list, below C again.
    EXPECT_EQ(t.root->subviews().front(), t.a);
}

// Fixture that adds a headless window on the default device to the virtual loop, for touch routing
// and composition tests.
class GfxWindowTouch : public VirtualLoop {
  protected:
    void SetUp() override {
        VirtualLoop::SetUp();
        // The device is set before the window is made, the same order reopenAtScale2 uses.
        Device::setCurrent(DeviceInfo{});
        window = std::make_unique<Window>(WindowBackend::Headless, "test");
    }
    void TearDown() override {
        // The window is destroyed while its loop is still installed; the loop goes afterwards.
        window.reset();
        VirtualLoop::TearDown();
    }
    // The window again, on a device that composes at two pixels a point.
    View& reopenAtScale2() {
        // At scale 2 the 320x480-point window is composed into 640x960 pixels, which the picture
        // tests below rely on.
        DeviceInfo hd;
        hd.scale = 2;
        // The old window is destroyed before the device changes and a new one is made, so the
        // returned root belongs to the scale-2 window.
        window.reset();
        Device::setCurrent(hd);
        window = std::make_unique<Window>(WindowBackend::Headless, "test");
        return window->rootView();
    }
    std::unique_ptr<Window> window;
};

// A touch is delivered to the view it began in for its whole life. Touch 5 starts in left (x
// 0..100), then moves and ends over right (x 100..200), and only left logs. The log shows phase
// numbers 0, 1 and 3 for Began, Moved and Ended.
TEST_F(GfxWindowTouch, TouchStaysWithTheViewItBeganIn) {
    View& root = window->rootView();
    auto* left = root.addSubview(std::make_unique<View>(Rect(0, 0, 100, 100)));
    auto* right = root.addSubview(std::make_unique<View>(Rect(100, 0, 100, 100)));
    std::vector<std::string> log;
    left->touchHandler = [&](TouchPhase ph, const TouchList& t) {
        log.push_back("L" + std::to_string(int(ph)) + "@" + std::to_string(int(t[0]->location.x)));
    };
    right->touchHandler = [&](TouchPhase, const TouchList&) { log.push_back("R"); };
    window->injectTouch(TouchPhase::Began, 5, {10, 10});
    loop().advance(0.1);
    window->injectTouch(TouchPhase::Moved, 5, {150, 10});
    window->injectTouch(TouchPhase::Ended, 5, {160, 10});
    // After Ended, a further Moved with the same id reaches no view at all, neither L nor R.
    window->injectTouch(TouchPhase::Moved, 5, {170, 10});  // over: ignored
    EXPECT_EQ(log, (std::vector<std::string>{"L0@10", "L1@150", "L3@160"}));
}

// The touch begins in the child (parent's 10..30), which has no handler, so parent's handler gets
// every phase.
TEST_F(GfxWindowTouch, UnhandledTouchesGoUpToTheSuperview) {
    View& root = window->rootView();
    auto* parent = root.addSubview(std::make_unique<View>(Rect(0, 0, 100, 100)));
    parent->addSubview(std::make_unique<View>(Rect(10, 10, 20, 20)));
    std::vector<TouchPhase> phases;
    Point prev;
    double ts = 0;
    parent->touchHandler = [&](TouchPhase ph, const TouchList& t) {
        phases.push_back(ph);
        prev = t[0]->previousLocation;
        ts = t[0]->timestamp;
    };
    window->injectTouch(TouchPhase::Began, 1, {15, 15});
    loop().advance(0.25);
    window->injectTouch(TouchPhase::Moved, 1, {18, 15});
    // previousLocation is the point of the preceding event, and timestamp is the virtual clock
    // time: 1000 plus 0.25.
    EXPECT_EQ(prev, (Point{15, 15}));
    EXPECT_DOUBLE_EQ(ts, 1000.25);
    // Cancelled reaches the handler as a phase of its own, not as Ended.
    window->injectTouch(TouchPhase::Cancelled, 1, {18, 15});
    EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Moved,
                                               TouchPhase::Cancelled}));
}

// A touch whose target view is destroyed mid-gesture is dropped. Its later phases do not go up to
// root, even though root has a handler, so calls stays 0.
TEST_F(GfxWindowTouch, DestroyedTargetGetsNoMoreTouches) {
    View& root = window->rootView();
    int calls = 0;
    root.touchHandler = [&](TouchPhase, const TouchList&) { ++calls; };
    auto* v = root.addSubview(std::make_unique<View>(Rect(0, 0, 50, 50)));
    int vcalls = 0;
    v->touchHandler = [&](TouchPhase, const TouchList&) { ++vcalls; };
    window->injectTouch(TouchPhase::Began, 1, {5, 5});
    // reset() destroys the view at once, between Began and Moved.
    v->removeFromSuperview().reset();
    window->injectTouch(TouchPhase::Moved, 1, {6, 5});
    window->injectTouch(TouchPhase::Ended, 1, {6, 5});
    EXPECT_EQ(vcalls, 1);
    EXPECT_EQ(calls, 0);
}

// Each path is down, any moves, then up. Highlight follows whether the finger is inside the frame
// 10..60, exactly, with no margin around it. The release point alone decides inside or outside: in
// case two the finger goes out to (300,300) and comes back, and in case four the release at
// (90,90) is outside.
TEST_F(GfxWindowTouch, ButtonFiresTouchUpInsideOnlyOnReleaseInside) {
    struct Case {
        std::vector<Point> path;  // down, moves..., up
        int upInside, upOutside;
    };
    const Case cases[] = {
        {{{20, 20}, {25, 25}}, 1, 0},
        {{{20, 20}, {300, 300}, {25, 25}}, 1, 0},  // back inside before the release
        {{{20, 20}, {300, 300}}, 0, 1},
        {{{20, 20}, {25, 25}, {90, 90}}, 0, 1},
    };
    for (const Case& c : cases) {
        auto owned = std::make_unique<Button>(Rect(10, 10, 50, 50));
        Button* b = window->rootView().addSubview(std::move(owned));
        int down = 0, in = 0, out = 0;
        b->addTarget([&] { ++down; }, ControlEvent::TouchDown);
        // addTarget with no event named is counted here as touch-up-inside.
        b->addTarget([&] { ++in; });
        b->addTarget([&] { ++out; }, ControlEvent::TouchUpOutside);
        window->injectTouch(TouchPhase::Began, 9, c.path.front());
        EXPECT_TRUE(b->isHighlighted());
        // Indices 1..size-2 are the moves only, skipping the first (down) and last (up) points.
        for (std::size_t i = 1; i + 1 < c.path.size(); ++i) {
            window->injectTouch(TouchPhase::Moved, 9, c.path[i]);
            EXPECT_EQ(b->isHighlighted(), Rect(10, 10, 50, 50).contains(c.path[i]));
        }
        window->injectTouch(TouchPhase::Ended, 9, c.path.back());
        EXPECT_FALSE(b->isHighlighted());
        EXPECT_EQ(down, 1);
        EXPECT_EQ(in, c.upInside);
        EXPECT_EQ(out, c.upOutside);
        // The returned unique_ptr is discarded, so the button is destroyed and b is not used
        // again; touch id 9 can be reused because it has ended.
        b->removeFromSuperview();
    }
}

// While disabled, the button ignores both injected touches and simulateTap, so in stays 0; once
// re-enabled, simulateTap fires touch-up-inside once.
TEST_F(GfxWindowTouch, DisabledButtonAndExclusiveTouch) {
    Button* b = window->rootView().addSubview(std::make_unique<Button>(Rect(0, 0, 50, 50)));
    int in = 0;
    b->addTarget([&] { ++in; });
    b->setEnabled(false);
    window->injectTouch(TouchPhase::Began, 1, {5, 5});
    window->injectTouch(TouchPhase::Ended, 1, {5, 5});
    b->simulateTap();
    EXPECT_EQ(in, 0);
    b->setEnabled(true);
    b->simulateTap();
    EXPECT_EQ(in, 1);

    // With exclusive touch, a second touch anywhere in the window is refused while the button
    // tracks touch 1. Root gets none of touch 2, the button still fires on touch 1's end (in is
    // 2), and touch 3 reaches root afterwards.
    b->setExclusiveTouch(true);
    int rootTouches = 0;
    window->rootView().touchHandler = [&](TouchPhase, const TouchList&) { ++rootTouches; };
    window->injectTouch(TouchPhase::Began, 1, {5, 5});
    window->injectTouch(TouchPhase::Began, 2, {100, 100});  // refused while the button tracks
    window->injectTouch(TouchPhase::Ended, 2, {100, 100});
    window->injectTouch(TouchPhase::Ended, 1, {5, 5});
    EXPECT_EQ(in, 2);
    EXPECT_EQ(rootTouches, 0);
    window->injectTouch(TouchPhase::Began, 3, {100, 100});
    EXPECT_EQ(rootTouches, 1);
}

// Animation tests need only the virtual loop and no window.
class GfxAnimation : public VirtualLoop {};

// Ease-in-out is symmetric, so at 0.5 of 1.0 seconds every value is halfway: x 0→100 gives 50, y
// 0→50 gives 25, width 10→30 gives 20, alpha 1→0 gives 0.5. The completion runs once, with true,
// only at the end.
TEST_F(GfxAnimation, FrameAndAlphaInterpolateOnTheClock) {
    View v(Rect(0, 0, 10, 10));
    std::vector<bool> done;
    View::animate(
        1.0,
        [&] {
            v.setFrame(Rect(100, 50, 30, 10));
            v.setAlpha(0.0);
        },
        [&](bool f) { done.push_back(f); });
    EXPECT_EQ(v.frame(), Rect(100, 50, 30, 10));  // the model value changes at once
    EXPECT_EQ(v.presentationFrame(), Rect(0, 0, 10, 10));
    EXPECT_DOUBLE_EQ(v.presentationAlpha(), 1.0);
    EXPECT_TRUE(v.isAnimating());
    loop().advance(0.5);
    EXPECT_NEAR(v.presentationFrame().minX(), 50, 1e-6);  // ease-in-out is symmetric
    EXPECT_NEAR(v.presentationFrame().minY(), 25, 1e-6);
    EXPECT_NEAR(v.presentationFrame().width(), 20, 1e-6);
    EXPECT_NEAR(v.presentationAlpha(), 0.5, 1e-6);
    loop().advance(0.25);
    EXPECT_GT(v.presentationFrame().minX(), 75);  // slowing down towards the end
    EXPECT_TRUE(done.empty());
    loop().advance(0.25);
    EXPECT_EQ(v.presentationFrame(), Rect(100, 50, 30, 10));
    EXPECT_DOUBLE_EQ(v.presentationAlpha(), 0.0);
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_FALSE(v.isAnimating());
    // An extra second proves the completion is not called again.
    loop().advance(1.0);
    EXPECT_EQ(done.size(), 1u);
    // Infinity means no event is scheduled once the animation is over.
    EXPECT_EQ(loop().nextEventTime(), std::numeric_limits<double>::infinity());  // tick stopped
}

// Duration 2.0, linear curve, delay 1.0. setCenter((205,5)) on a 10x10 view moves its origin to
// (200,0). At 0.5 s it is still in the delay. At 1.5 s it is 0.5 s in, a quarter of 200, so 50. At
// 2.0 s it is halfway, so 100.
TEST_F(GfxAnimation, LinearCurveAndDelay) {
    View v(Rect(0, 0, 10, 10));
    View::animate(
        2.0,
        [&] {
            v.setCenter({205, 5});
        },
        {}, AnimationCurve::Linear, 1.0);
    loop().advance(0.5);
    EXPECT_DOUBLE_EQ(v.presentationFrame().minX(), 0);  // still waiting
    loop().advance(1.0);
    EXPECT_NEAR(v.presentationFrame().minX(), 50, 1e-6);
    loop().advance(0.5);
    EXPECT_NEAR(v.presentationFrame().minX(), 100, 1e-6);
}

// The first, ease-in-out, animation is halfway (alpha 0.5) when a second one targets alpha again.
// The first completes with false, logged before the second's true. The second runs linearly from
// 0.5 to 1.0, so after 0.5 of its 1.0 s alpha is 0.75.
TEST_F(GfxAnimation, ReplacedAnimationCompletesUnfinished) {
    View v(Rect(0, 0, 10, 10));
    std::vector<std::string> log;
    View::animate(
        1.0, [&] { v.setAlpha(0.0); }, [&](bool f) { log.push_back(f ? "first:1" : "first:0"); });
    loop().advance(0.5);
    View::animate(
        1.0, [&] { v.setAlpha(1.0); }, [&](bool f) { log.push_back(f ? "second:1" : "second:0"); },
        AnimationCurve::Linear);
    EXPECT_NEAR(v.presentationAlpha(), 0.5, 1e-6);  // starts from what is shown
    loop().advance(0.5);
    EXPECT_NEAR(v.presentationAlpha(), 0.75, 1e-6);
    loop().advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"first:0", "second:1"}));
}

// An animation block that changes nothing still completes with true, counted once the loop has run
// for zero time. With no run loop installed, values apply at once and the completion has already
// run with true when animate returns.
TEST_F(GfxAnimation, NoChangeStillCompletesAndNoLoopAppliesAtOnce) {
    View v(Rect(0, 0, 10, 10));
    int calls = 0;
    View::animate(
        0.3, [] {}, [&](bool f) { calls += f; });
    loop().advance(0);
    EXPECT_EQ(calls, 1);
    RunLoop::uninstall();
    View::animate(
        0.3, [&] { v.setAlpha(0.2); }, [&](bool f) { calls += f; });
    EXPECT_EQ(calls, 2);
    EXPECT_DOUBLE_EQ(v.presentationAlpha(), 0.2);
    // Reinstalled so the fixture's TearDown has a loop to uninstall, as in every other test.
    RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(1000.0)));
}

// Alpha set twice in one block animates only to the last value: 1.0 to 0.5 linearly, 0.75 at the
// midpoint, with one completion.
TEST_F(GfxAnimation, PropertySetTwiceInOneBlockAnimatesToTheLastValue) {
    View v(Rect(0, 0, 10, 10));
    std::vector<bool> done;
    View::animate(
        1.0,
        [&] {
            v.setAlpha(0.0);
            v.setAlpha(0.5);
        },
        [&](bool f) { done.push_back(f); }, AnimationCurve::Linear);
    loop().advance(0.5);
    EXPECT_NEAR(v.presentationAlpha(), 0.75, 1e-6);
    loop().advance(0.5);
    EXPECT_EQ(done, std::vector<bool>{true});
}

// Destroying the view mid-animation ends it unfinished: the completion gets false once, and
// advancing past the duration adds nothing more.
TEST_F(GfxAnimation, DestroyedViewCompletesUnfinished) {
    auto v = std::make_unique<View>(Rect(0, 0, 10, 10));
    std::vector<bool> done;
    View::animate(
        1.0, [&] { v->setAlpha(0.5); }, [&](bool f) { done.push_back(f); });
    v.reset();
    loop().advance(2.0);
    EXPECT_EQ(done, std::vector<bool>{false});
}

namespace {

// A picture of the phone-hd screen's pixels, one colour, with a rectangle of another.
ImagePtr phoneHdPicture(Color fill, Rect square = {}, Color squareColour = {}) {
    // 640x960 pixels at scale 2 is the 320x480-point screen; the canvas fills in points.
    auto img = std::make_shared<Image>(640, 960, 2.0);
    Canvas c(*img);
    c.fillRect(Rect(0, 0, 320, 480), fill);
    // The default square has zero width, so a picture with no square is one colour.
    if (square.width() > 0) c.fillRect(square, squareColour);
    return img;
}

}  // namespace

// An animation's next frame differs from the last in a few pixels (Santa blinks): only where the
// two pictures differ is composed again, and the framebuffer is what composing everything gives.
// Any other change composes the whole window.
TEST_F(GfxWindowTouch, ANewFrameComposesOnlyWhereItDiffers) {
    // Composition areas below are in points, and picture squares at scale 2 cover twice as many
    // pixels.
    View& root = reopenAtScale2();
    const Color white{1, 1, 1, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    auto* santa = root.addSubview(std::make_unique<ImageView>(Rect(0, 0, 320, 480)));
    santa->setImage(phoneHdPicture(white));
    auto* button = root.addSubview(std::make_unique<View>(Rect(90, 190, 40, 30)));
    button->setBackgroundColor({0, 0.5, 0, 0.5});  // over the changing part, half transparent
    auto* label = root.addSubview(std::make_unique<Label>(Rect(10, 10, 200, 30)));
    label->setText("Ho ho ho");
    // A status text nobody sees, and a hidden panel with a picture in it.
    auto* status = root.addSubview(std::make_unique<Label>(Rect(10, 300, 200, 30)));
    status->setText("Listening...");
    status->setHidden(true);
    auto* panel = root.addSubview(std::make_unique<View>(Rect(150, 100, 100, 100)));
    panel->setHidden(true);
    auto* badge = panel->addSubview(std::make_unique<ImageView>(Rect(10, 10, 50, 50)));
    window->render();
    const Rect whole(0, 0, 320, 480);
    // The first render after building the tree composes the whole window.
    EXPECT_EQ(window->lastComposedArea(), whole);

    struct Case {
        const char* what;
        std::function<void()> change;
        Rect within;  // the composed area lies inside (whole: is the whole window)
        bool nothing;
    };
    // Cases run in order on shared state; each one's change is judged against the previous case's
    // picture. Within-rects allow 2 points around the change. Two squares, red at (100,200,10,5)
    // and then blue at (20,30,4,4), span 20..110 x 30..205, hence (18,28,94,179). Changing the
    // label's text, moving or fading the picture view, or showing or hiding a view composes the
    // whole window. Changes inside hidden views compose nothing, and so does a new picture with
    // equal pixels.
    const std::vector<Case> cases{
        {"a frame with a 10x5 point square changed",
         [&] { santa->setImage(phoneHdPicture(white, Rect(100, 200, 10, 5), red)); },
         Rect(98, 198, 14, 9), false},
        {"an equal frame (another picture, the same pixels)",
         [&] { santa->setImage(phoneHdPicture(white, Rect(100, 200, 10, 5), red)); }, Rect(), true},
        {"two squares far apart",
         [&] { santa->setImage(phoneHdPicture(white, Rect(20, 30, 4, 4), blue)); },
         Rect(18, 28, 94, 179), false},
        {"the label's text", [&] { label->setText("Merry Christmas"); }, whole, false},
        {"the picture view moves", [&] { santa->setFrame(Rect(0, 1, 320, 480)); }, whole, false},
        {"the picture view fades", [&] { santa->setAlpha(0.5); }, whole, false},
        {"a frame after the fade", [&] { santa->setImage(phoneHdPicture(white)); },
         Rect(18, 28, 8, 8), false},
        {"the window as a whole", [&] { window->setNeedsDisplay(); }, whole, false},
        {"a hidden label's text", [&] { status->setText("Playing..."); }, Rect(), true},
        {"a picture in a hidden panel, and the panel moves",
         [&] {
             badge->setImage(phoneHdPicture(red));
             panel->setFrame(Rect(140, 100, 100, 100));
         },
         Rect(), true},
        {"the hidden label shown", [&] { status->setHidden(false); }, whole, false},
        {"its text while shown", [&] { status->setText("Listening..."); }, whole, false},
        {"the label hidden again", [&] { status->setHidden(true); }, whole, false},
        {"the panel shown", [&] { panel->setHidden(false); }, whole, false},
        {"the hidden label's text again", [&] { status->setText("..."); }, Rect(), true},
        // Given with where it changed (pixels 100..140 x 300..340, wider than the 4x4 point
        // square): composed there, without comparing the pictures.
        {"a frame given with its change",
         [&] {
             // The given pixel rect (100,300,40,40) at scale 2 is points 50..70 x 150..170, inside
             // the allowance rect (48,148,24,24).
             santa->setImage(phoneHdPicture(white, Rect(60, 160, 4, 4), red),
                             PixelRect{100, 300, 40, 40});
         },
         Rect(48, 148, 24, 24), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        window->render();
        const Rect a = window->lastComposedArea();
        if (c.nothing) {
            // An empty area has a non-positive width or height.
            EXPECT_TRUE(a.width() <= 0 || a.height() <= 0);
        } else if (c.within == whole) {
            EXPECT_EQ(a, whole);
        } else {
            // The lower bound on width keeps an empty or tiny area from passing just by lying
            // inside the allowance rect.
            EXPECT_GT(a.width(), c.within.width() / 2);
            EXPECT_GE(a.minX(), c.within.minX());
            EXPECT_GE(a.minY(), c.within.minY());
            EXPECT_LE(a.maxX(), c.within.maxX());
            EXPECT_LE(a.maxY(), c.within.maxY());
        }
        // What composing everything again gives, to the pixel.
        const Image partly = window->framebuffer();
        window->setNeedsDisplay();
        window->render();
        EXPECT_TRUE(testsupport::samePixels(partly, window->framebuffer()));
    }
}

namespace {

// A view that counts how often it is drawn.
class CountingView : public View {
  public:
    using View::View;
    // Counts calls and draws nothing; mutable because draw is const.
    void draw(Canvas&) const override { ++draws; }
    mutable int draws = 0;
};

// A phone-hd frame as a decoded JPEG is: every pixel opaque.
ImagePtr opaqueFrame(Color fill, Rect square = {}, Color squareColour = {}) {
    auto img = std::make_shared<Image>(640, 960, 2.0);
    {
        // The canvas lives in its own block, so it is gone before the image is marked opaque.
        Canvas c(*img);
        c.fillRect(Rect(0, 0, 320, 480), fill);
        if (square.width() > 0) c.fillRect(square, squareColour);
    }
    img->setOpaque(true);
    return img;
}

}  // namespace

// Where a new frame of an opaque picture is composed, what lies under the picture is neither
// cleared nor drawn again; what lies over it is. Where the picture does not cover every composed
// pixel (an edge between pixels, a clipping superview, a picture with transparency), everything
// is drawn. The framebuffer is always what composing everything gives.
TEST_F(GfxWindowTouch, UnderAnOpaqueFrameNothingIsDrawnAgain) {
    // The stack from bottom up: a counting blue view, a stage holding the picture, a
    // half-transparent counting view over the changing area, then a label.
    View& root = reopenAtScale2();
    const Color white{1, 1, 1, 1}, red{1, 0, 0, 1};
    auto* under = root.addSubview(std::make_unique<CountingView>(Rect(0, 0, 320, 480)));
    under->setBackgroundColor({0, 0, 1, 1});
    auto* stage = root.addSubview(std::make_unique<View>(Rect(0, 0, 320, 480)));
    auto* santa = stage->addSubview(std::make_unique<ImageView>(Rect(0, 0, 320, 480)));
    santa->setImage(opaqueFrame(white));
    auto* over = root.addSubview(std::make_unique<CountingView>(Rect(90, 190, 40, 30)));
    over->setBackgroundColor({0, 0.5, 0, 0.5});
    auto* label = root.addSubview(std::make_unique<Label>(Rect(10, 10, 200, 30)));
    label->setText("Ho ho ho");
    window->render();

    struct Case {
        const char* what;
        std::function<void()> setUp;  // composed whole before the frame
        ImagePtr frame;
        bool drawsUnder;
    };
    // setUp changes persist into later cases. Shifting the picture by 0.25 points, half a pixel at
    // scale 2, puts its edges between pixels. The clipping stage is 320x240, so a square at y
    // 100..120 lies inside it and one at 230..250 crosses its edge. The last frame is not marked
    // opaque.
    const std::vector<Case> cases{
        {"a frame changed under a half-transparent view", [] {},
         opaqueFrame(white, Rect(100, 200, 10, 5), red), false},
        {"the next frame", [] {}, opaqueFrame(white, Rect(100, 200, 12, 5), red), false},
        {"at the picture's edge", [] {}, opaqueFrame(white, Rect(0, 0, 4, 4), red), false},
        {"the picture half a point off the pixel grid, changed at its edge",
         [&] { santa->setFrame(Rect(0.25, 0, 319.75, 480)); },
         opaqueFrame(white, Rect(0, 100, 4, 4), red), true},
        {"inside a superview that clips it, within its bounds",
         [&] {
             santa->setFrame(Rect(0, 0, 320, 480));
             stage->setFrame(Rect(0, 0, 320, 240));
             stage->setClipsToBounds(true);
         },
         opaqueFrame(white, Rect(100, 100, 10, 20), red), false},
        {"inside a superview that clips it, across its edge", [] {},
         opaqueFrame(white, Rect(100, 230, 10, 20), red), true},
        {"a picture with transparency",
         [&] {
             stage->setFrame(Rect(0, 0, 320, 480));
             stage->setClipsToBounds(false);
         },
         phoneHdPicture(white, Rect(100, 200, 10, 5), red), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        // A full composition after setUp, so the draw counts measure only the new frame.
        window->setNeedsDisplay();
        window->render();
        const int underBefore = under->draws, overBefore = over->draws;
        santa->setImage(c.frame);
        window->render();
        const Rect a = window->lastComposedArea();
        // A partial area proves the frame was composed locally, not as a whole window.
        EXPECT_TRUE(a.width() > 0 && a.width() < 320);
        EXPECT_EQ(under->draws > underBefore, c.drawsUnder);
        // The over view is drawn each time: every change area, old square plus new, reaches its
        // 90..130 x 190..220.
        EXPECT_GT(over->draws, overBefore);
        const Image partly = window->framebuffer();
        window->setNeedsDisplay();
        window->render();
        EXPECT_TRUE(testsupport::samePixels(partly, window->framebuffer()));
    }
}

// A new frame of a picture view in any content mode is composed only where the two pictures
// differ, placed where the mode draws them; a picture of another size is composed where either
// picture shows, beyond the view's bounds where the mode draws there.
TEST_F(GfxWindowTouch, NewFramesInEveryContentModeComposeWhereTheyShow) {
    View& root = reopenAtScale2();
    // A dark root background makes the space beside the picture differ from it.
    root.setBackgroundColor({0, 0, 0.5, 1});
    const Color white{1, 1, 1, 1}, red{1, 0, 0, 1};
    auto picture = [&](Size points, Rect square = {}) {
        // Pixel size is twice the points, for scale 2.
        auto img = std::make_shared<Image>(int(points.width * 2), int(points.height * 2), 2.0);
        Canvas c(*img);
        c.fillRect(Rect({0, 0}, points), white);
        if (square.width() > 0) c.fillRect(square, red);
        return ImagePtr(img);
    };
    // A 100x100 picture in a 200x150 view: aspect fit scales it by 1.5, to 150x150 at x 65; aspect
    // fill by 2, to 200x200 at y 35; scale to fill by 2 and 1.5; centre puts it at (90,85) and top
    // left at (40,60).
    const Rect bounds(40, 60, 200, 150);
    auto* pic = root.addSubview(std::make_unique<ImageView>(bounds));
    struct Case {
        ContentMode mode;
        const char* what;
    };
    const std::vector<Case> cases{{ContentMode::ScaleToFill, "scale to fill"},
                                  {ContentMode::ScaleAspectFit, "aspect fit"},
                                  {ContentMode::ScaleAspectFill, "aspect fill"},
                                  {ContentMode::Center, "centre"},
                                  {ContentMode::TopLeft, "top left"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pic->setContentMode(c.mode);
        pic->setImage(picture({100, 100}));
        // Each mode starts from a full composition with the 100x100 picture.
        window->setNeedsDisplay();
        window->render();
        const std::vector<std::pair<const char*, ImagePtr>> frames{
            {"a small change", picture({100, 100}, Rect(40, 40, 4, 4))},
            {"a larger picture", picture({260, 220}, Rect(10, 10, 4, 4))},
            {"a small one again", picture({100, 100})},
        };
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(frames[i].first);
            pic->setImage(frames[i].second);
            window->render();
            const Rect a = window->lastComposedArea();
            // Worked area for the 4x4 square at (40,40): aspect fit gives 6x6 points at (125,120)
            // and aspect fill gives 8x8 at (120,115), both under 20. The 260x220 frame is larger
            // than the view, so centre and top left draw it past the bounds, and only pixel
            // equality is checked for it.
            if (i == 0) {
                // A few points where the square is, wherever the mode puts the picture.
                EXPECT_GT(a.width(), 0);
                EXPECT_LT(a.width(), 20);
                EXPECT_LT(a.height(), 20);
                EXPECT_TRUE(a.minX() >= bounds.minX() - 30 && a.maxX() <= bounds.maxX() + 30);
            }
            const Image partly = window->framebuffer();
            window->setNeedsDisplay();
            window->render();
            EXPECT_TRUE(testsupport::samePixels(partly, window->framebuffer()));
        }
    }
}
