// The controls over Santa as a finger reaches them: every button takes a touch at its corners and
// its centre through the window's hit-testing, on every device class, and the script driver's
// `button` command is such a touch too.
#include "SantaHarness.h"
#include "character/MainScreenServices.h"
#include "platform/Application.h"

using namespace santa_test;

namespace {

struct Control {
    const char* name;
    std::function<plat::Button*(YulemimicViewController&)> get;
};

const Control kControls[] = {
    {"snowball", [](YulemimicViewController& s) { return s.characterButton("snowball"); }},
    {"photo", [](YulemimicViewController& s) { return s.characterButton("photo"); }},
    {"gift", [](YulemimicViewController& s) { return s.characterButton("gift"); }},
    {"bottom", [](YulemimicViewController& s) { return s.characterButton("bottom"); }},
    {"milk", [](YulemimicViewController& s) { return s.characterButton("milk"); }},
    {"record", [](YulemimicViewController& s) { return s.recordVideoButton(); }},
    {"about", [](YulemimicViewController& s) { return s.aboutButton(); }},
};

TEST(Controls, EveryButtonTakesTouchesAtItsCornersAndCentreOnEveryDevice) {
    for (const char* device : {"phone", "phone-hd", "tablet"}) {
        SCOPED_TRACE(device);
        Options o;
        o.device = device;
        SantaHarness h(o);
        h.finishIntro();
        for (const Control& c : kControls) {
            SCOPED_TRACE(c.name);
            plat::Button* b = c.get(h.santa());
            ASSERT_NE(b, nullptr);
            ASSERT_FALSE(b->isHidden());
            int downs = 0;
            b->addTarget([&] { ++downs; }, plat::ControlEvent::TouchDown);
            const plat::Rect f = b->bounds();
            const double in = 0.5;  // half a point inside the edge
            const plat::Point points[] = {{f.minX() + in, f.minY() + in},
                                          {f.maxX() - in, f.minY() + in},
                                          {f.minX() + in, f.maxY() - in},
                                          {f.maxX() - in, f.maxY() - in},
                                          {f.midX(), f.midY()}};
            int expected = 0;
            for (const plat::Point& local : points) {
                const plat::Point p = b->convertToWindow(local);
                // Down and cancelled: the button sees the finger but does nothing with it.
                h.window().injectTouch(plat::TouchPhase::Began, 7, p);
                ++expected;
                EXPECT_EQ(downs, expected) << "at " << p.x << "," << p.y;
                EXPECT_TRUE(b->isHighlighted()) << "at " << p.x << "," << p.y;
                h.window().injectTouch(plat::TouchPhase::Cancelled, 7, p);
                downs = expected;
            }
        }
    }
}

TEST(Controls, TheScriptsButtonCommandIsATouchThatWhatLiesOverTheButtonTakes) {
    SantaHarness h;
    h.finishIntro();
    plat::Button* snowball = h.santa().characterButton("snowball");
    ASSERT_NE(snowball, nullptr);
    // A pressed button through the window plays the snowball.
    ASSERT_EQ(h.run("button snowball\nwait 0.2\n"), 0);
    EXPECT_EQ(h.current(), h.santa().animSnowball());
    h.advance(10);

    // With a view over it the touch goes to that view and Santa does not react.
    auto cover = std::make_unique<plat::View>(snowball->frame());
    int covered = 0;
    cover->touchHandler = [&](plat::TouchPhase phase, const plat::TouchList&) {
        if (phase == plat::TouchPhase::Began) ++covered;
    };
    h.santa().view().addSubview(std::move(cover));
    ASSERT_EQ(h.run("button snowball\nwait 0.2\n"), 0);
    EXPECT_EQ(covered, 1);
    EXPECT_NE(h.current(), h.santa().animSnowball());
}

namespace {
struct WideGridPicture : MainScreenServices {
    plat::ImagePtr picture = std::make_shared<plat::Image>(120, 60);
    plat::ImagePtr gridItemButtonImage() const override { return picture; }
};
}  // namespace

TEST(Controls, CountDownShadowExclusiveTouchesAndTheGridPictureFitted) {
    MainScreenServices::install(std::make_unique<WideGridPicture>());
    {
        SantaHarness h;
        auto& s = h.santa();
        h.finishIntro();
        ASSERT_NE(s.countDownLabel(), nullptr);
        // Readable: large light digits on a dark green tag.
        const plat::Label* count = s.countDownLabel();
        EXPECT_GE(plat::fontSize(count->font()), 24);
        EXPECT_GT(count->textColor().r + count->textColor().g + count->textColor().b, 2.5);
        EXPECT_GT(count->backgroundColor().g, count->backgroundColor().r + 0.1);
        EXPECT_LT(count->backgroundColor().g, 0.4);
        EXPECT_GT(count->backgroundColor().a, 0.8);
        EXPECT_EQ(count->shadowOffset(), (plat::Size{1, 1}));
        for (plat::Button* b :
             {s.recordVideoButton(), s.aboutButton(), s.btnGrid(), s.btnMedia()}) {
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->isExclusiveTouch());
        }
        // The grid's picture (twice as wide as high) is fitted into the square button, clipped.
        plat::Button* grid = s.btnGrid();
        ASSERT_FALSE(grid->isHidden());
        EXPECT_EQ(grid->backgroundContentMode(), plat::ContentMode::ScaleAspectFit);
        EXPECT_TRUE(grid->clipsToBounds());

        // A finger on Santa keeps the record button from taking a second finger, and the other
        // way round.
        plat::Button* rec = s.recordVideoButton();
        const plat::Point recAt =
            rec->convertToWindow({rec->bounds().midX(), rec->bounds().midY()});
        h.window().injectTouch(plat::TouchPhase::Began, 1, kBody);
        h.window().injectTouch(plat::TouchPhase::Began, 2, recAt);
        EXPECT_FALSE(rec->isHighlighted());
        h.window().injectTouch(plat::TouchPhase::Cancelled, 1, kBody);
        h.window().injectTouch(plat::TouchPhase::Began, 3, recAt);
        EXPECT_TRUE(rec->isHighlighted());
        const std::size_t tracked = s.trackedTouchCount();
        h.window().injectTouch(plat::TouchPhase::Began, 4, kHead);
        EXPECT_EQ(s.trackedTouchCount(), tracked);
        h.window().injectTouch(plat::TouchPhase::Cancelled, 3, recAt);
    }
    MainScreenServices::install(nullptr);
}

struct CoveredServices : MainScreenServices {
    bool covered = false;
    bool isModalScreenShown() const override { return covered; }
};

TEST(Controls, AMemoryWarningUnderAnotherScreenUnloadsTheViewAndTheReturnRebuildsIt) {
    auto owned = std::make_unique<CoveredServices>();
    CoveredServices* services = owned.get();
    MainScreenServices::install(std::move(owned));
    {
        SantaHarness h;
        auto& s = h.santa();
        h.finishIntro();
        // Not covered: nothing is dropped.
        s.pauseAnimations();
        plat::Application::shared().memoryWarning();
        EXPECT_NE(s.myAnimatedView(), nullptr);
        s.resumeAnimations();
        h.advance(1);

        // Another screen over it: the view goes, and comes back without the intro.
        s.pauseAnimations();
        services->covered = true;
        plat::Application::shared().memoryWarning();
        EXPECT_EQ(s.myAnimatedView(), nullptr);
        EXPECT_TRUE(s.isViewUnloaded());
        services->covered = false;
        s.resumeAnimations();
        ASSERT_NE(s.myAnimatedView(), nullptr);
        EXPECT_FALSE(s.isViewUnloaded());
        EXPECT_NE(h.current(), s.animIntro());
        EXPECT_FALSE(s.basicControlsHidden());
        EXPECT_FALSE(s.recordVideoButton()->isHidden());
        EXPECT_FALSE(s.characterButton("gift")->isHidden());
        // The rebuilt view is the one Santa is drawn in, behind the controls.
        EXPECT_EQ(s.view().subviews().front(), s.myAnimatedView());
        ASSERT_EQ(h.run("button gift\nwait 0.2\n"), 0);
        EXPECT_EQ(h.current(), s.animGift());
        EXPECT_EQ(s.animGift()->layerView(), s.myAnimatedView());
    }
    MainScreenServices::install(nullptr);
}

// Without an about screen to open (the neutral services), the about button pauses the main
// screen and it resumes on the next turn of the loop.
TEST(Controls, WithoutAnAboutScreenTheMainScreenResumesAtOnce) {
    SantaHarness h;
    h.finishIntro();
    YulemimicViewController& s = h.santa();
    ASSERT_FALSE(s.animationsPaused());
    const plat::Rect f = s.aboutButton()->bounds();
    const plat::Point p = s.aboutButton()->convertToWindow({f.midX(), f.midY()});
    h.window().injectTouch(plat::TouchPhase::Began, 3, p);
    h.window().injectTouch(plat::TouchPhase::Ended, 3, p);
    EXPECT_TRUE(s.animationsPaused());
    h.advance(0);
    EXPECT_FALSE(s.animationsPaused());
}

}  // namespace
