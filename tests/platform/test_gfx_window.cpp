// Headless window: framebuffer composition with presentation values, snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/RunLoop.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/backend/AlertOverlay.h"
#include "support/SamePixels.h"

using namespace plat;

namespace {

// Fixture with a virtual loop, the default device and a headless window, plus a snapshot folder
// under the system temp directory named from the process id and the test name.
class GfxWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(1000.0)));
        Device::setCurrent(DeviceInfo{});  // phone-hd: 320x480 points at scale 2
        window = std::make_unique<Window>(WindowBackend::Headless, "test");
        dir = std::filesystem::temp_directory_path() /
              ("ym_gfx_snap_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Cleared first so files left from an earlier run are not counted by files().
        std::filesystem::remove_all(dir);
    }
    void TearDown() override {
        // The window is destroyed before the loop is uninstalled, and then the snapshot folder is
        // removed.
        window.reset();
        RunLoop::uninstall();
        std::filesystem::remove_all(dir);
    }
    RunLoop& loop() { return RunLoop::main(); }
    // Counts only .png files in the folder, and 0 when the folder does not exist yet.
    int files() const {
        if (!std::filesystem::exists(dir)) return 0;
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir))
            n += e.path().extension() == ".png";
        return n;
    }
    std::unique_ptr<Window> window;
    std::filesystem::path dir;
};

// An image of w by h pixels at the given scale, cleared to one colour.
std::shared_ptr<Image> solid(int w, int h, double scale, Color c) {
    auto img = std::make_shared<Image>(w, h, scale);
    Canvas(*img).clear(c);
    return img;
}

// Compares red, green and blue within 0.01, ignoring alpha, at pixel coordinates, and prints the
// coordinates on failure.
void expectPixel(const Image& fb, int x, int y, Color want) {
    Color got = fb.pixel(x, y);
    EXPECT_NEAR(got.r, want.r, 0.01) << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 0.01) << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 0.01) << x << "," << y;
}

}  // namespace

// At scale 2, half a point is one pixel, so only framebuffer pixel (0,0) is red. The 640x960
// picture aspect-fits the 320x480 view exactly, so it maps pixel for pixel. The green 20-point
// view at (10,10) covers pixels 20..59, so pixels 19 and 60 are blue.
TEST_F(GfxWindow, RendersScaleTwoImageViewPixelForPixel) {
    EXPECT_EQ(window->pointSize(), (Size{320, 480}));
    // A full-screen picture of 640x960 pixels at scale 2 with a distinct top-left pixel block.
    auto pic = solid(640, 960, 2.0, {0, 0, 1, 1});
    Canvas(*pic).fillRect(Rect(0, 0, 0.5, 0.5), {1, 0, 0, 1});  // one pixel
    auto* iv =
        window->rootView().addSubview(std::make_unique<ImageView>(Rect(0, 0, 320, 480), pic));
    iv->setContentMode(ContentMode::ScaleAspectFit);
    // A 20x20-point view of a 40x40-pixel scale-2 green picture at (10, 10).
    window->rootView().addSubview(
        std::make_unique<ImageView>(Rect(10, 10, 20, 20), solid(40, 40, 2.0, {0, 1, 0, 1})));
    const Image& fb = window->render();
    EXPECT_EQ(fb.pixelWidth(), 640);
    EXPECT_EQ(fb.pixelHeight(), 960);
    EXPECT_EQ(fb.scale(), 2.0);
    expectPixel(fb, 0, 0, {1, 0, 0, 1});
    expectPixel(fb, 1, 0, {0, 0, 1, 1});
    expectPixel(fb, 19, 19, {0, 0, 1, 1});
    expectPixel(fb, 20, 20, {0, 1, 0, 1});
    expectPixel(fb, 59, 59, {0, 1, 0, 1});
    expectPixel(fb, 60, 59, {0, 0, 1, 1});
    expectPixel(fb, 639, 959, {0, 0, 1, 1});
    // Rendering clears the needs-display flag.
    EXPECT_FALSE(window->needsDisplay());
}

TEST_F(GfxWindow, HiddenAlphaBackgroundAndAnimatedPresentation) {
    View& root = window->rootView();
    auto* v = root.addSubview(std::make_unique<View>(Rect(0, 0, 100, 100)));
    v->setBackgroundColor({1, 1, 1, 1});
    EXPECT_TRUE(window->needsDisplay());
    expectPixel(window->render(), 10, 10, {1, 1, 1, 1});
    v->setAlpha(0.5);
    EXPECT_TRUE(window->needsDisplay());
    // White at alpha 0.5 over the black framebuffer gives 0.5 grey; hiding the view leaves the
    // black.
    expectPixel(window->render(), 10, 10, {0.5, 0.5, 0.5, 1});
    v->setHidden(true);
    expectPixel(window->render(), 10, 10, {0, 0, 0, 1});
    v->setHidden(false);
    v->setAlpha(1);
    // Frame x goes from 0 to 200 with the default curve. At 0.5 s it is halfway, at 100 points, so
    // the view covers pixels 200..400: pixel 210 is white and pixel 180 (90 points) is black.
    View::animate(1.0, [&] { v->setFrame(Rect(200, 0, 100, 100)); });
    loop().advance(0.5);
    EXPECT_TRUE(window->needsDisplay());  // the animation keeps the screen redrawing
    const Image& fb = window->render();
    expectPixel(fb, 2 * 100 + 10, 10, {1, 1, 1, 1});  // shown at x = 100 points
    expectPixel(fb, 2 * 90, 10, {0, 0, 0, 1});
}

TEST_F(GfxWindow, LabelDrawsText) {
    auto* l = window->rootView().addSubview(std::make_unique<Label>(Rect(0, 0, 200, 40)));
    l->setText("Ho ho ho");
    l->setFont("Sans Bold 20");
    l->setTextColor({1, 0, 0, 1});
    const Image& fb = window->render();
    int red = 0;
    // The 200x40-point label is 400x80 pixels; more than 100 red pixels shows that text was drawn.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 400; ++x) red += fb.pixel(x, y).r > 0.5;
    EXPECT_GT(red, 100);
}

namespace {

// The label drawn by itself in a thread of its own, whose texts are all laid out afresh.
std::shared_ptr<Image> drawnAfresh(const Label& l) {
    // out is captured by reference; join() completes before it is returned.
    std::shared_ptr<Image> out;
    std::thread([&] { out = l.renderToImage(2.0); }).join();
    return out;
}

}  // namespace

// A text is laid out once: drawing it again (each composition of the window) lays out nothing,
// and every change of what its layout depends on lays it out again and draws it as a label
// drawn for the first time would be drawn.
TEST_F(GfxWindow, LabelsLayOutTheirTextOnceUntilItChanges) {
    // Cases run in order on one label. setNeedsDisplay forces each composition, so "nothing" shows
    // that redrawing alone lays out nothing. A move keeps the width, and colour and shadow blur
    // reuse the layout. Text, font, width, alignment and line limit each lay it out again.
    auto* l = window->rootView().addSubview(std::make_unique<Label>(Rect(10, 10, 150, 60)));
    l->setText("Ho ho ho, Merry Christmas");
    l->setFont("Sans 15");
    l->setShadowColor({0, 0, 0, 0.5});
    l->setShadowOffset({1, 1});
    window->render();
    struct Case {
        const char* what;
        std::function<void()> change;
        bool laysOut;
    };
    const std::vector<Case> cases{
        {"nothing (composed again)", [] {}, false},
        {"the text", [&] { l->setText("Ho ho ho, Happy New Year"); }, true},
        {"the font", [&] { l->setFont("Sans Bold 15"); }, true},
        {"the width", [&] { l->setFrame(Rect(10, 10, 110, 60)); }, true},
        {"a move", [&] { l->setFrame(Rect(20, 30, 110, 60)); }, false},
        {"the alignment", [&] { l->setTextAlignment(1); }, true},
        {"the line limit", [&] { l->setNumberOfLines(1); }, true},
        {"the colour",
         [&] {
             l->setTextColor({0.8, 0, 0, 1});
         },
         false},
        {"a blurred shadow (drawn from the same layout)", [&] { l->setShadowBlur(2); }, false},
        {"the text back as it was", [&] { l->setText("Ho ho ho, Merry Christmas"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        window->setNeedsDisplay();
        const std::uint64_t before = Canvas::textLayoutsMade();
        window->render();
        // The counter is compared before and after one render, so only layouts made by this render
        // count.
        EXPECT_EQ(Canvas::textLayoutsMade() > before, c.laysOut);
        // The label's own drawing must equal one made on a fresh thread.
        EXPECT_TRUE(testsupport::samePixels(*l->renderToImage(2.0), *drawnAfresh(*l)));
    }
}

// With interval 0, the first tick writes one snapshot, ticks with no change write none, and each
// changed tick writes one. Files are numbered from 000001, so the third is 000003.png.
TEST_F(GfxWindow, SnapshotFolderWritesOnChangesOnly) {
    auto* v = window->rootView().addSubview(std::make_unique<View>(Rect(0, 0, 50, 50)));
    v->setBackgroundColor({1, 0, 0, 1});
    window->setSnapshotFolder(dir.string(), 0);
    loop().advance(0.1);
    EXPECT_EQ(window->snapshotsWritten(), 1);
    loop().advance(1.0);  // nothing changed
    EXPECT_EQ(window->snapshotsWritten(), 1);
    v->setBackgroundColor({0, 1, 0, 1});
    loop().advance(0.1);
    v->setBackgroundColor({0, 0, 1, 1});
    loop().advance(0.1);
    EXPECT_EQ(window->snapshotsWritten(), 3);
    EXPECT_EQ(files(), 3);
    auto third = Image::decodeFile((dir / "000003.png").string());
    ASSERT_TRUE(third);
    // 640 pixels is the full window width at scale 2.
    EXPECT_EQ(third->pixelWidth(), 640);
    expectPixel(*third, 5, 5, {0, 0, 1, 1});
    // Setting a colour back and forth within one tick leaves the pixels alone: no file.
    v->setBackgroundColor({0, 1, 0, 1});
    v->setBackgroundColor({0, 0, 1, 1});
    loop().advance(0.1);
    EXPECT_EQ(window->snapshotsWritten(), 3);
    // An empty folder path stops snapshots, so the later change writes no file.
    window->setSnapshotFolder("", 0);
    v->setBackgroundColor({1, 1, 1, 1});
    loop().advance(0.1);
    EXPECT_EQ(files(), 3);
}

TEST_F(GfxWindow, SnapshotIntervalLimitsTheRate) {
    auto* v = window->rootView().addSubview(std::make_unique<View>(Rect(0, 0, 50, 50)));
    window->setSnapshotFolder(dir.string(), 1.0);
    // Odd and even i alternate the red channel, so every tick changes the pixels.
    for (int i = 0; i < 25; ++i) {  // a change every 0.1 s for 2.5 s
        v->setBackgroundColor({i % 2 ? 1.0 : 0.0, 0, 0, 1});
        loop().advance(0.1);
    }
    EXPECT_EQ(window->snapshotsWritten(), 3);  // at about 0, 1 and 2 seconds
    EXPECT_TRUE(std::filesystem::exists(dir / "000003.png"));
}

// main() is the key window. When the second key window is destroyed, main() becomes nullptr
// instead of returning to the first window, which is still alive.
TEST_F(GfxWindow, MainIsTheWindowMadeKey) {
    EXPECT_EQ(Window::main(), nullptr);
    window->makeKeyAndVisible();
    EXPECT_EQ(Window::main(), window.get());
    {
        Window other(WindowBackend::Headless, "other");
        other.makeKeyAndVisible();
        EXPECT_EQ(Window::main(), &other);
    }
    EXPECT_EQ(Window::main(), nullptr);
}

TEST_F(GfxWindow, SnapshotFileMatchesFramebuffer) {
    window->rootView().setBackgroundColor({0.25, 0.5, 0.75, 1});
    // The file is beside the folder, not in it, so TearDown does not remove it; it is removed at
    // the end instead.
    std::string path = (dir.string() + ".png");
    ASSERT_TRUE(window->snapshot(path));
    auto img = Image::decodeFile(path);
    ASSERT_TRUE(img);
    expectPixel(*img, 100, 100, {0.25, 0.5, 0.75, 1});
    std::filesystem::remove(path);
}

TEST_F(GfxWindow, AlertOverlayAnswersWithTheButtonPressedAndBlocksTouches) {
    int below = 0;
    window->rootView().touchHandler = [&](TouchPhase, const TouchList&) { ++below; };
    int answer = -1;
    Application::Alert alert{
        "Video", "Your video was saved.", {"Cancel", "Share"}, [&](int i) { answer = i; }};
    // The overlay is the last, topmost subview of root. It swallows touches outside its box, so
    // below stays 0.
    View* overlay = presentAlertOverlay(*window, alert);
    ASSERT_EQ(window->rootView().subviews().back(), overlay);
    window->injectTouch(TouchPhase::Began, 1, {5, 5});  // outside the box
    window->injectTouch(TouchPhase::Ended, 1, {5, 5});
    EXPECT_EQ(below, 0);
    // The box is centred; its buttons share the bottom row: tap the right one.
    View* box = overlay->subviews().front();
    // Three quarters across and 10 points above the box's bottom lands on the right button, index
    // 1, converted to window coordinates for injection.
    Point share = box->convertToWindow({box->frame().width() * 0.75, box->frame().height() - 10});
    window->injectTouch(TouchPhase::Began, 2, share);
    window->injectTouch(TouchPhase::Ended, 2, share);
    // The answer and the overlay's removal are checked after the loop has run once.
    loop().advance(0);
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(window->rootView().subviews().empty());
    window->injectTouch(TouchPhase::Began, 3, {5, 5});
    // With the overlay gone, touches reach root again.
    EXPECT_EQ(below, 1);
}

// Each case samples pixel (100,100), the centre of the 100x100-point view, and pixel (2,100), one
// point in from its left edge. Cross-dissolve at 0.5 mixes red and green to (0.5,0.5,0). Flips
// narrow the old look and then the new, showing the black background at the edge, and are edge-on
// at 0.5.
TEST_F(GfxWindow, TransitionsShowTheOldLookTurningIntoTheNew) {
    struct Case {
        TransitionStyle style;
        double at;
        Color centre, edge;
    };
    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, black{0, 0, 0, 1};
    const Case cases[] = {
        {TransitionStyle::CrossDissolve, 0.0, red, red},
        {TransitionStyle::CrossDissolve, 0.5, {0.5, 0.5, 0, 1}, {0.5, 0.5, 0, 1}},
        {TransitionStyle::FlipFromLeft, 0.25, red, black},   // narrowed old look
        {TransitionStyle::FlipFromLeft, 0.5, black, black},  // edge-on
        {TransitionStyle::FlipFromRight, 0.75, green, black},
        {TransitionStyle::FlipFromLeft, 1.0, green, green},
    };
    for (const Case& c : cases) {
        auto* iv = window->rootView().addSubview(
            std::make_unique<ImageView>(Rect(0, 0, 100, 100), solid(200, 200, 2.0, red)));
        std::vector<bool> done;
        View::transition(
            iv, 1.0, c.style, [&] { iv->setImage(solid(200, 200, 2.0, green)); },
            [&](bool f) { done.push_back(f); });
        loop().advance(c.at);
        const Image& fb = window->render();
        expectPixel(fb, 100, 100, c.centre);
        expectPixel(fb, 2, 100, c.edge);
        // The completion runs once, with true, only when the full second has passed.
        EXPECT_EQ(done, c.at >= 1.0 ? std::vector<bool>{true} : std::vector<bool>{});
        iv->removeFromSuperview();
        // Advancing inside the iteration runs the loop while done, which the completion captures,
        // is still in scope.
        loop().advance(1.0);
    }
}
