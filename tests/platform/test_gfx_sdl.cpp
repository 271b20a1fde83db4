// The SDL back end on SDL's dummy video driver: window size, input mapping, run-loop wiring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/Device.h"
#include "platform/RunLoop.h"
#include "platform/ScrollView.h"
#include "platform/TextInput.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/backend/SdlTesting.h"

using namespace plat;

namespace {

class GfxSdl : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(1000.0)));
    }
    void TearDown() override {
        window.reset();
        RunLoop::uninstall();
    }
    void open(const DeviceInfo& d) {
        Device::setCurrent(d);
        window = std::make_unique<Window>(WindowBackend::Sdl, "test");
        if (window->backend() != WindowBackend::Sdl) GTEST_SKIP() << "no SDL video driver";
        window->makeKeyAndVisible();
    }
    // One turn of the loop: the window's input is read.
    void pump() { RunLoop::main().runOnce(0); }
    std::unique_ptr<Window> window;
};

DeviceInfo tablet() {
    DeviceInfo d;
    d.idiom = InterfaceIdiom::Tablet;
    d.scale = 1;
    d.screenSize = {768, 1024};
    return d;
}

}  // namespace

TEST_F(GfxSdl, MouseBecomesTouchesInPointsAndKeysAreLowerCase) {
    open(tablet());
    if (!window) return;
    Size ws = sdltest::windowSize();
    ASSERT_GT(ws.width, 0);
    // Tall screens are scaled down to fit the display, keeping proportions.
    EXPECT_NEAR(ws.width / ws.height, 768.0 / 1024.0, 0.01);
    // The picture keeps its proportions, centred: one scale for both directions.
    const double k = std::min(ws.width / 768.0, ws.height / 1024.0);
    const double x0 = (ws.width - 768 * k) / 2, y0 = (ws.height - 1024 * k) / 2;

    std::vector<std::pair<TouchPhase, Point>> got;
    auto* v = window->rootView().addSubview(std::make_unique<View>(Rect(0, 0, 400, 400)));
    v->touchHandler = [&](TouchPhase ph, const TouchList& t) {
        got.emplace_back(ph, t[0]->location);
    };
    std::vector<std::string> keys;
    window->keyHandler = [&](const std::string& name) {
        keys.push_back(name);
        return true;
    };
    ASSERT_TRUE(sdltest::pushMouse(sdltest::MouseAction::Move, 5, 5));  // button not down: ignored
    ASSERT_TRUE(sdltest::pushMouse(sdltest::MouseAction::Down, 100, 50));
    ASSERT_TRUE(sdltest::pushMouse(sdltest::MouseAction::Move, 120, 60));
    ASSERT_TRUE(sdltest::pushMouse(sdltest::MouseAction::Up, 130, 70));
    ASSERT_TRUE(sdltest::pushKey("S"));
    ASSERT_TRUE(sdltest::pushKey("Escape"));
    pump();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, TouchPhase::Began);
    EXPECT_NEAR(got[0].second.x, (100 - x0) / k, 0.01);
    EXPECT_NEAR(got[0].second.y, (50 - y0) / k, 0.01);
    EXPECT_EQ(got[1].first, TouchPhase::Moved);
    EXPECT_EQ(got[2].first, TouchPhase::Ended);
    EXPECT_NEAR(got[2].second.x, (130 - x0) / k, 0.01);
    EXPECT_EQ(keys, (std::vector<std::string>{"s", "escape"}));
}

TEST_F(GfxSdl, PresentsOnEveryTurnThatChangedSomething) {
    open(DeviceInfo{});
    if (!window) return;
    EXPECT_FALSE(window->needsDisplay());  // drawn when made visible
    window->rootView().setBackgroundColor({1, 0, 0, 1});
    EXPECT_TRUE(window->needsDisplay());
    pump();
    EXPECT_FALSE(window->needsDisplay());
    EXPECT_NEAR(window->framebuffer().pixel(10, 10).r, 1.0, 0.01);
    EXPECT_EQ(window->framebuffer().pixelWidth(), 640);
}

TEST_F(GfxSdl, TextEntryThroughSdlTextEventsAndTheWheelScrolls) {
    open(tablet());
    if (!window) return;
    Size ws = sdltest::windowSize();
    const double k = std::min(ws.width / 768.0, ws.height / 1024.0);
    const double x0 = (ws.width - 768 * k) / 2, y0 = (ws.height - 1024 * k) / 2;
    auto wx = [&](double px) { return int(std::lround(x0 + px * k)); };
    auto wy = [&](double py) { return int(std::lround(y0 + py * k)); };
    auto* field =
        window->rootView().addSubview(std::make_unique<TextField>(Rect(100, 100, 300, 40)));
    EXPECT_FALSE(sdltest::textInputActive());
    sdltest::pushMouse(sdltest::MouseAction::Down, wx(150), wy(120));
    sdltest::pushMouse(sdltest::MouseAction::Up, wx(150), wy(120));
    pump();
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(sdltest::textInputActive());
    sdltest::pushText("Ho ho");
    sdltest::pushKeyWith("Backspace", false, false);
    sdltest::pushComposition("ka");
    pump();
    EXPECT_EQ(field->text(), "Ho h");
    EXPECT_EQ(field->markedText(), "ka");
    sdltest::pushText("\xE3\x81\x8B");  // the input method commits
    sdltest::pushKeyWith("A", false, true);
    sdltest::pushKeyWith("C", false, true);
    sdltest::pushKeyWith("End", false, false);
    sdltest::pushKeyWith("V", false, true);
    pump();
    EXPECT_EQ(field->text(), "Ho h\xE3\x81\x8BHo h\xE3\x81\x8B");
    sdltest::pushKeyWith("Return", false, false);
    pump();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(sdltest::textInputActive());

    auto* sv = window->rootView().addSubview(std::make_unique<ScrollView>(Rect(0, 300, 768, 400)));
    sv->setContentSize({768, 4000});
    sdltest::pushWheel(wx(300), wy(500), -2);  // towards the user: content moves up
    pump();
    EXPECT_EQ(sv->contentOffset().y, 80);
}

namespace {

// A picture of the device's pixel size, one colour, with a square of another.
ImagePtr picture(Color fill, Rect square = {}, Color squareColour = {}) {
    auto img = std::make_shared<Image>(640, 960, 2.0);
    Canvas c(*img);
    c.fillRect(Rect(0, 0, 320, 480), fill);
    if (square.width() > 0) c.fillRect(square, squareColour);
    return img;
}

}  // namespace

// The idle main screen: an animation sets its picture view ten times a second, with frames that
// look the same. Nothing reaches the screen until a frame differs; then only what changed.
TEST_F(GfxSdl, PresentsOnlyChangedPicturesAndUploadsOnlyWhatChanged) {
    DeviceInfo phone;
    phone.scale = 2;
    phone.screenSize = {320, 480};
    open(phone);
    if (!window) return;
    auto* view = window->rootView().addSubview(std::make_unique<ImageView>(Rect(0, 0, 320, 480)));
    const Color white{1, 1, 1, 1}, red{1, 0, 0, 1};
    ImagePtr next = picture(white);
    const RunLoop::TimerId timer =
        RunLoop::main().scheduleTimer(0.1, true, [&] { view->setImage(picture(white)); });
    auto idle = [&](double seconds) {
        for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
            RunLoop::main().advance(0.1);
            pump();
        }
    };
    idle(1);
    const auto before = sdltest::presentStats();
    const std::uint64_t framesBefore = window->framesPresented();
    EXPECT_GE(framesBefore, 1u);

    struct Case {
        const char* what;
        double seconds;
        std::function<void()> change;
        std::uint64_t presents, pixels;
    };
    const std::vector<Case> cases{
        {"20 idle seconds of equal frames", 20, {}, 0, 0},
        {"a 10x5 point square turns red", 3,
         [&] {
             RunLoop::main().invalidateTimer(timer);
             view->setImage(picture(white, Rect(100, 200, 10, 5), red));
         },
         1, 20 * 10},
        {"the same picture again", 3,
         [&] { view->setImage(picture(white, Rect(100, 200, 10, 5), red)); }, 0, 0},
    };
    auto last = before;
    std::uint64_t lastFrames = framesBefore;
    for (const Case& c : cases) {
        if (c.change) c.change();
        idle(c.seconds);
        const auto now = sdltest::presentStats();
        EXPECT_EQ(now.presents - last.presents, c.presents) << c.what;
        EXPECT_EQ(now.uploads - last.uploads, c.presents) << c.what;
        EXPECT_EQ(now.pixelsUploaded - last.pixelsUploaded, c.pixels) << c.what;
        EXPECT_EQ(window->framesPresented() - lastFrames, c.presents) << c.what;
        last = now;
        lastFrames = window->framesPresented();
    }
}

namespace {

// The brightness (0 black, 1 white) of a pixel the window shows.
double brightness(const Image& img, int x, int y) {
    const Color c = img.pixel(x, y);
    return (c.r + c.g + c.b) / 3;
}

}  // namespace

// A phone window with room for 1.5 pixels a point or more shows the scale-2 art and composes
// at scale 2 (same points, so layout and touches stay); a line one pixel of that art wide (half
// a point) then stays a dark line in the window instead of a grey smear of a half-covered pixel
// scaled up. Through the window's own pixels and through SDL's renderer (the HiDPI path) alike;
// on the window's own pixels a small change reaches the window system as a small rectangle.
TEST_F(GfxSdl, ALargePhoneWindowShowsTheSharperArt) {
    char tmpl[] = "/tmp/ym-gfx-sdl-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct Case {
        const char* what;
        InterfaceIdiom idiom;
        double scale;
        Size points;
        int windowW, windowH;  // remembered size (the dummy screen is 1024x768)
        bool renderer;
        double expectedScale;
    };
    const std::vector<Case> cases{
        {"phone, large window", InterfaceIdiom::Phone, 1, {320, 480}, 1000, 1000, false, 2},
        {"phone, large window, renderer",
         InterfaceIdiom::Phone,
         1,
         {320, 480},
         1000,
         1000,
         true,
         2},
        {"phone, window of its own size", InterfaceIdiom::Phone, 1, {320, 480}, 330, 495, false, 1},
        {"phone-hd, small window", InterfaceIdiom::Phone, 2, {320, 480}, 330, 495, false, 2},
        {"tablet, large window (one art class)",
         InterfaceIdiom::Tablet,
         1,
         {768, 1024},
         1000,
         1000,
         false,
         1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::resetStandard(dir + "/defaults-" + std::to_string(++n) + ".plist");
        UserDefaults::standard().setInteger("window_width", c.windowW);
        UserDefaults::standard().setInteger("window_height", c.windowH);
        sdltest::preferRenderer(c.renderer);
        DeviceInfo d;
        d.idiom = c.idiom;
        d.scale = c.scale;
        d.screenSize = c.points;
        window.reset();
        open(d);
        sdltest::preferRenderer(false);
        if (!window) break;
        EXPECT_EQ(Device::current().scale, c.expectedScale);
        EXPECT_EQ(Device::current().screenSize, c.points);
        EXPECT_EQ(window->pointSize(), c.points);
        EXPECT_EQ(window->framebuffer().pixelWidth(), int(c.points.width * c.expectedScale));
        EXPECT_EQ(window->framebuffer().pixelHeight(), int(c.points.height * c.expectedScale));
        if (c.idiom != InterfaceIdiom::Phone || c.expectedScale != 2 || c.scale != 1) continue;

        // White, with a black line half a point wide at x = 100 points.
        window->rootView().setBackgroundColor({1, 1, 1, 1});
        window->rootView()
            .addSubview(std::make_unique<View>(Rect(100, 40, 0.5, 400)))
            ->setBackgroundColor({0, 0, 0, 1});
        pump();
        const Size ws = sdltest::windowSize();
        const double k = std::min(ws.width / 320, ws.height / 480);
        ASSERT_GE(k, 1.5);
        const double x0 = (ws.width - 320 * k) / 2;
        auto shown = sdltest::windowPixels();
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->pixelWidth(), int(ws.width));
        const int y = int(240 * k);
        double darkest = 1;
        for (int x = int(x0 + 98 * k); x <= int(x0 + 102 * k); ++x)
            darkest = std::min(darkest, brightness(*shown, x, y));
        EXPECT_LT(darkest, 0.3) << "the line is a grey smear: " << darkest;
        EXPECT_GT(brightness(*shown, int(x0 + 90 * k), y), 0.95);
        EXPECT_LT(brightness(*shown, int(x0) - 3, y), 0.05) << "the bars are black";

        // A small change reaches the window as a rectangle; what the window shows is what
        // drawing everything again shows, to the pixel.
        window->rootView()
            .addSubview(std::make_unique<View>(Rect(200, 300, 7, 9)))
            ->setBackgroundColor({1, 0, 0, 1});
        const auto before = sdltest::presentStats();
        pump();
        EXPECT_EQ(sdltest::presentStats().pixelsUploaded - before.pixelsUploaded, 14u * 18u);
        if (!c.renderer) {  // the window system gets the rectangle, not the whole window
            EXPECT_LT(double(sdltest::presentStats().windowPixelsSent - before.windowPixelsSent),
                      ws.width * ws.height / 100);
        }
        auto partly = sdltest::windowPixels();
        ASSERT_TRUE(sdltest::pushWindowResized());
        pump();
        auto whole = sdltest::windowPixels();
        ASSERT_TRUE(partly && whole);
        ASSERT_EQ(partly->pixelWidth(), whole->pixelWidth());
        int differ = 0;
        for (int yy = 0; yy < whole->pixelHeight(); ++yy)
            differ += std::memcmp(partly->data() + std::size_t(yy) * partly->stride(),
                                  whole->data() + std::size_t(yy) * whole->stride(),
                                  std::size_t(whole->pixelWidth()) * 4) != 0;
        EXPECT_EQ(differ, 0) << "rows that differ from a whole redraw";
        EXPECT_GT(brightness(*whole, int(x0 + 203 * k), int(304 * k)), 0.3);
    }
    window.reset();
    UserDefaults::resetStandard(dir + "/defaults-end.plist");
    std::filesystem::remove_all(dir);
}
