// The main screen's own rules: the idle cycle, pause and resume, the record button's count-down
// and time limit, the recording report, the about-button rotation and the controls' visibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "SantaHarness.h"
#include "VQAnalitics/VQAnalitics.h"
#include "animation/MemImageCache.h"
#include "animation/SoundAnimation.h"
#include "character/MainScreenServices.h"
#include "platform/Application.h"
#include "voice/AQPlayer.h"

using santa_test::SantaHarness;

namespace {

// These are the delayed calls the screen can queue on the main run loop. anyPending checks each of
// them against one screen.
const char* const kSelectors[] = {"appLoop", "checkIfDoneRecording", "checkIfDonePlaying",
                                  "resumeListeningFlag", "startRecordingAfterInt"};

// Returns true as soon as any selector in kSelectors has a perform pending for this screen. A
// false result means a pause left no delayed call queued.
bool anyPending(const MimicorViewController& screen) {
    for (const char* s : kSelectors)
        if (plat::RunLoop::main().hasPendingPerform(&screen, s)) return true;
    return false;
}

// Keeps the recorded analytics events whose name matches exactly, in recorded order. A name never
// reported gives an empty vector.
std::vector<VQAnalyticsEvent> eventsNamed(const std::string& name) {
    std::vector<VQAnalyticsEvent> out;
    for (const auto& e : VQAnalitics::recordedEvents())
        if (e.name == name) out.push_back(e);
    return out;
}

}  // namespace

TEST(MainScreen, IntroHoldsControlsThenIdleCycleBlinksEveryTwoSecondsAfterTheBlink) {
    SantaHarness h;
    auto& s = h.santa();
    // Until finishIntro the intro plays and the record button stays hidden. Finishing it shows the
    // controls and starts the idle cycle with the blink.
    EXPECT_EQ(s.currAnimation(), s.animIntro());
    EXPECT_TRUE(s.recordVideoButton()->isHidden());
    h.finishIntro();
    EXPECT_FALSE(s.recordVideoButton()->isHidden());
    ASSERT_EQ(s.currAnimation(), s.animBlink());

    // The blink ends, the app loop runs 2.0 s later and (the idle interval not having elapsed)
    // plays the blink again.
    const double blinkLength = s.animBlink()->images().size() * 0.1;
    // Each blink frame lasts 0.1 s, so a blink of N frames ends after N × 0.1 s. For example, 12
    // frames end at 1.2 s, and the wait allows up to 1.5 s for tick granularity.
    ASSERT_TRUE(
        h.advanceUntil([&] { return s.animBlink()->animationPaused(); }, blinkLength + 0.3));
    // At 1.9 s after the blink's end the 2.0 s app loop has not fired, so the blink is still
    // paused. At 2.1 s it has fired and replayed the blink.
    h.advance(1.9);
    EXPECT_TRUE(s.animBlink()->animationPaused());
    h.advance(0.2);
    EXPECT_EQ(s.currAnimation(), s.animBlink());
    EXPECT_FALSE(s.animBlink()->animationPaused());
}

// He blinks every few seconds: the blink's frames are decoded once and kept in the shared frame
// cache, not decoded again for every blink.
TEST(MainScreen, TheIdleBlinksFramesStayDecoded) {
    SantaHarness h;
    auto& s = h.santa();
    h.finishIntro();
    ASSERT_EQ(s.currAnimation(), s.animBlink());
    const double blinkLength = s.animBlink()->images().size() * 0.1;
    ASSERT_TRUE(
        h.advanceUntil([&] { return s.animBlink()->animationPaused(); }, blinkLength + 0.3));
    // A frame's cache key is its folder name followed by its file name. Frames with the same file
    // name in different animation folders therefore get separate entries.
    MemImageCache* cache = SoundAnimation::sharedImageCache();
    ASSERT_NE(cache, nullptr);
    ASSERT_FALSE(s.animBlink()->images().empty());
    const std::vector<std::string>& frames = s.animBlink()->images();
    // Every distinct frame of the blink must already be in the cache once one blink has played.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A held pose is the file shown before it: it is not loaded again at all.
        if (i > 0 && plat::isSameFile(frames[i], frames[i - 1])) continue;
        EXPECT_TRUE(
            cache->contains(plat::lastPathComponent(plat::deletingLastPathComponent(frames[i])) +
                            plat::lastPathComponent(frames[i])))
            << frames[i];
    }
}

TEST(MainScreen, IdleIntervalElapsedPlaysAPoolAnimation) {
    SantaHarness h;
    auto& s = h.santa();
    h.finishIntro();
    std::set<SoundAnimation*> seen;
    // 1200 steps of 0.1 s simulate two minutes untouched. Each step records whichever animation is
    // current.
    for (int i = 0; i < 120 * 10; ++i) {
        h.advance(0.1);
        if (s.currAnimation()) seen.insert(s.currAnimation());
    }
    // Within two minutes the pool's other members come up (every 10 to 24 s).
    EXPECT_TRUE(seen.count(s.animFreezing()) || seen.count(s.animHoHoHo()));
    // Only members of the idle pool (blink, freezing, ho-ho-ho) may have played while nothing was
    // touched.
    for (SoundAnimation* a : seen)
        EXPECT_TRUE(a == s.animBlink() || a == s.animFreezing() || a == s.animHoHoHo())
            << a->imagesFolderName();
}

TEST(MainScreen, ResetIdleTimerDrawsIntervalsOfTenToTwentyFourSeconds) {
    SantaHarness h;
    auto& s = h.santa();
    s.pauseAnimations();  // nothing else restarts the interval meanwhile
    // Sixty repetitions sample the random draw. With false a new interval is drawn; the calls with
    // true ask whether it has elapsed.
    for (int i = 0; i < 60; ++i) {
        s.resetIdleAnimationTimer(false);
        EXPECT_FALSE(s.resetIdleAnimationTimer(true));
        // At 9.99 s no interval can have elapsed, since none is shorter than 10 s.
        h.advance(9.99);
        EXPECT_FALSE(s.resetIdleAnimationTimer(true));
        // At 24.09 s every interval has elapsed, since none is longer than 24 s.
        h.advance(14.1);
        EXPECT_TRUE(s.resetIdleAnimationTimer(true));
    }
}

TEST(MainScreen, PauseCancelsEveryDelayedCallAndNothingPlaysUntilResume) {
    SantaHarness h;
    auto& s = h.santa();
    h.finishIntro();
    h.advance(3);
    // Pausing must clear the current animation and cancel every selector in kSelectors for this
    // screen.
    s.pauseAnimations();
    EXPECT_TRUE(s.animationsPaused());
    EXPECT_EQ(s.currAnimation(), nullptr);
    EXPECT_FALSE(anyPending(s));
    // A minute of run-loop time shows that nothing restarts an animation while paused.
    h.advance(60);
    EXPECT_EQ(s.currAnimation(), nullptr);

    // A pause followed at once by a resume plays the first pool animation.
    s.resumeAnimations();
    EXPECT_FALSE(s.animationsPaused());
    EXPECT_EQ(s.currAnimation(), s.animations().front());
}

TEST(MainScreen, InactiveApplicationPausesAndResumesOnlyWhenActiveAgain) {
    SantaHarness h;
    auto& s = h.santa();
    h.finishIntro();
    // Resigning active pauses the screen. A resume asked for while inactive is refused.
    s.processNotificationResignActive();
    EXPECT_TRUE(s.animationsPaused());
    s.resumeAnimations();  // deferred while inactive
    EXPECT_TRUE(s.animationsPaused());
    // Becoming active again performs the resume itself, with no further call.
    s.processNotificationBecameActive();
    EXPECT_FALSE(s.animationsPaused());
}

TEST(MainScreen, NoMicrophoneShowsTheAlertOnceAndTouchesStillPlay) {
    // The shared application keeps alerts from earlier tests, so the count is measured from this
    // baseline.
    const std::size_t before = plat::Application::shared().shownAlerts().size();
    SantaHarness h;
    const auto& alerts = plat::Application::shared().shownAlerts();
    // Building a screen without a microphone adds exactly one alert.
    ASSERT_EQ(alerts.size(), before + 1);
    EXPECT_EQ(alerts.back().message, "Plug in your microphone...");
    h.finishIntro();
    h.santa().processTouchWithPoint(santa_test::kHead);
    EXPECT_EQ(h.santa().currAnimation(), h.santa().animPokeHead());
    // A touch still plays its reaction and does not show the alert again.
    EXPECT_EQ(plat::Application::shared().shownAlerts().size(), before + 1);
}

TEST(MainScreen, RecordingCountsDownItsLastTenSecondsAndStopsAtFortyFive) {
    SantaHarness h;
    auto& s = h.santa();
    int menus = 0;
    // Counts the share menus opened when a recording stops.
    s.shareMenuHandler = [&](MimicorViewController&) { ++menus; };
    h.finishIntro();
    // Cleared so that only this recording's report is counted.
    VQAnalitics::clearRecordedEvents();
    s.toggleRecording();
    ASSERT_TRUE(AnimRecording::sharedRecording().isRecording());

    struct Row {
        double at;
        std::string label;
    };
    // Ticks come every 0.5 s from the start, so the label changes on those ticks.
    const Row rows[] = {{34.9, ""}, {35.1, "10"}, {40.1, "5"}, {44.6, "0"}};
    // t holds the time already advanced, so each row advances only the difference to its own time.
    double t = 0;
    for (const Row& r : rows) {
        h.advance(r.at - t);
        t = r.at;
        EXPECT_EQ(s.countDownLabel()->text(), r.label) << "at " << r.at;
        EXPECT_TRUE(AnimRecording::sharedRecording().isRecording());
    }
    // Just past 45 s the recording stops by itself, opens the share menu once and reports the
    // 45-50 range.
    h.advance(45.05 - t);
    EXPECT_FALSE(AnimRecording::sharedRecording().isRecording());
    EXPECT_EQ(menus, 1);
    const auto events = eventsNamed("VideoRecording");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].args.at("duration"), "45-50");
}

TEST(MainScreen, RecordingLengthIsReportedInFiveSecondRanges) {
    struct Row {
        double length;
        const char* range;
    };
    // A length in [5k, 5k+5) reports "5k-(5k+5)": 12.7 gives 10-15, 17.3 gives 15-20 and 4.9 gives
    // 0-5. Each row builds a fresh harness.
    for (const Row& r : {Row{12.7, "10-15"}, Row{17.3, "15-20"}, Row{4.9, "0-5"}}) {
        SantaHarness h;
        auto& s = h.santa();
        h.finishIntro();
        VQAnalitics::clearRecordedEvents();
        s.toggleRecording();
        h.advance(r.length);
        // The second toggle stops the recording and sends the single report.
        s.toggleRecording();
        const auto events = eventsNamed("VideoRecording");
        ASSERT_EQ(events.size(), 1u) << r.length;
        EXPECT_EQ(events[0].args.at("duration"), r.range) << r.length;
    }
}

TEST(MainScreen, RecordButtonDuringReplayEndsTheReplayAndReopensTheMenu) {
    SantaHarness h;
    auto& s = h.santa();
    int menus = 0;
    s.shareMenuHandler = [&](MimicorViewController&) { ++menus; };
    h.finishIntro();
    // Records a head poke for 3 s, then stops. Stopping opens the share menu, which counts as the
    // first menu.
    s.toggleRecording();
    h.santa().processTouchWithPoint(santa_test::kHead);
    h.advance(3);
    s.toggleRecording();
    ASSERT_EQ(menus, 1);
    // The replay plays the recorded performance back, picture and sound together.
    s.startAnimationReplay();
    EXPECT_TRUE(s.isAnimationsReplayInProgress());
    h.advance(0.5);
    AQPlayer* player = s.audioController()->player();
    ASSERT_TRUE(player->isRunning);  // the poke's sound is replayed
    // Pressing record during a replay ends the replay and reopens the menu instead of starting a
    // new recording.
    s.toggleRecording();
    EXPECT_FALSE(s.isAnimationsReplayInProgress());
    EXPECT_EQ(menus, 2);
    // The replay's sound stops with its picture: nothing plays under the reopened menu.
    EXPECT_FALSE(player->isRunning);
    EXPECT_FALSE(player->WasQueueStarted());
    // A second later the player is still silent, so no queued call restarts the replayed sound.
    h.advance(1);
    EXPECT_FALSE(player->isRunning);
}

TEST(MainScreen, TheIdleTimerRunsExceptDuringAReplayAndListeningRestartsIt) {
    SantaHarness h;
    auto& s = h.santa();
    auto& app = plat::Application::shared();
    s.shareMenuHandler = [](MimicorViewController&) {};
    h.finishIntro();
    EXPECT_FALSE(app.isIdleTimerDisabled());  // resumed: auto-lock allowed

    // Listening restarts the countdown: off, then on again.
    const int restarts = app.idleTimerRestartCount();
    s.playListenAnimation();
    EXPECT_EQ(app.idleTimerRestartCount(), restarts + 1);
    EXPECT_FALSE(app.isIdleTimerDisabled());

    // No auto-lock while a performance is replayed; allowed again after it.
    s.toggleRecording();
    s.processTouchWithPoint(santa_test::kHead);
    h.advance(2);
    s.toggleRecording();
    s.startAnimationReplay();
    EXPECT_TRUE(app.isIdleTimerDisabled());
    // Ending the replay with the record button allows auto-lock again.
    s.toggleRecording();
    EXPECT_FALSE(app.isIdleTimerDisabled());

    // Paused and resumed: allowed.
    s.pauseAnimations();
    EXPECT_FALSE(app.isIdleTimerDisabled());
    s.resumeAnimations();
    EXPECT_FALSE(app.isIdleTimerDisabled());
}

namespace {
// Returns the link set for each row. The rows use "0" where a service has no link.
struct LinkServices : MainScreenServices {
    std::string fb, tw;
    std::string aboutFBLink() const override { return fb; }
    std::string aboutTWLink() const override { return tw; }
};
}  // namespace

namespace {
// Which of the about button's pictures an image is ("?" for none of them).
std::string aboutPictureName(const plat::ImagePtr& img) {
    // Checks each known picture in turn, comparing size first and then the pixel bytes. A null
    // image, or a name with no loaded picture, yields "?".
    for (const char* name : {"Info2White.png", "facebookT25.png", "twitterT25.png"}) {
        const plat::ImagePtr ref = plat::Image::named(name);
        if (img && ref && img->pixelWidth() == ref->pixelWidth() &&
            img->pixelHeight() == ref->pixelHeight() &&
            std::equal(img->data(), img->data() + img->stride() * img->pixelHeight(), ref->data()))
            return name;
    }
    return "?";
}
}  // namespace

TEST(MainScreen, AboutButtonRotationRunsOnceThroughItsPictures) {
    struct Row {
        std::string fb, tw;
        std::vector<std::string> pictures;  // after the first info picture
    };
    const std::string info = "Info2White.png", fb = "facebookT25.png", tw = "twitterT25.png";
    // With both links "0" the info picture never changes. A Facebook link alone alternates fb and
    // info twice. With both links the sequence fb, info, tw, info plays twice.
    for (const Row& r : {Row{"0", "0", {}}, Row{"https://fb.test/x", "0", {fb, info, fb, info}},
                         Row{"https://fb.test/x",
                             "https://tw.test/y",
                             {fb, info, tw, info, fb, info, tw, info}}}) {
        SCOPED_TRACE(r.fb + " " + r.tw);
        // The services are installed before the harness is built, so the screen reads these links
        // from its first resume.
        auto services = std::make_unique<LinkServices>();
        services->fb = r.fb;
        services->tw = r.tw;
        MainScreenServices::install(std::move(services));
        SantaHarness h;
        auto& s = h.santa();
        const double start = h.now();  // the screen's first resume starts the rotation
        h.finishIntro();
        EXPECT_EQ(aboutPictureName(s.aboutButton()->image()), info);
        // The info picture stays 10.5 s, the others 1.5 s; each new one flips in over 0.5 s.
        std::vector<std::string> shown;
        std::vector<double> times;
        plat::ImagePtr last = s.aboutButton()->image();
        double flipEnds = 0;
        // Two minutes in 0.1 s steps. Each picture change is recorded with its time from start,
        // and a flip must be running at that moment.
        for (int i = 0; i < 120 * 10; ++i) {
            h.advance(0.1);
            if (s.aboutButton()->image() != last) {
                last = s.aboutButton()->image();
                shown.push_back(aboutPictureName(last));
                times.push_back(h.now() - start);
                EXPECT_TRUE(s.aboutButton()->isAnimating()) << "no flip at " << times.back();
                flipEnds = h.now() + 0.5;
            }
            // The flip must be over 0.5 s after the change, with 0.05 s of slack for the step.
            if (flipEnds && h.now() > flipEnds + 0.05) {
                EXPECT_FALSE(s.aboutButton()->isAnimating()) << "flip longer than 0.5 s";
                flipEnds = 0;
            }
        }
        EXPECT_EQ(shown, r.pictures);
        // Due times alternate 10.5 s for info and 1.5 s for the others: 10.5, 12.0, 22.5, 24.0 and
        // so on. Each may be off by one step plus rounding.
        double due = 0;
        for (std::size_t k = 0; k < times.size(); ++k) {
            due += k % 2 == 0 ? 10.5 : 1.5;
            EXPECT_NEAR(times[k], due, 0.11) << "picture " << k;
        }
        // Installs nullptr so the next row, and later tests, start without these links.
        MainScreenServices::install(nullptr);
    }
}

TEST(MainScreen, BecomingActiveAtLaunchLeavesTheIntroAndItsHiddenControlsAlone) {
    SantaHarness h;
    auto& s = h.santa();
    h.advance(0.5);
    // The platform's become-active right after launch must not resume the idle cycle or show the
    // controls under the intro.
    s.processNotificationBecameActive();  // what the platform sends right after the launch
    h.advance(0.5);
    EXPECT_EQ(s.currAnimation(), s.animIntro());
    EXPECT_TRUE(s.recordVideoButton()->isHidden());
    EXPECT_TRUE(s.characterButton("gift")->isHidden());
    h.finishIntro();
    EXPECT_FALSE(s.recordVideoButton()->isHidden());
    EXPECT_FALSE(s.characterButton("gift")->isHidden());
}

namespace {
// icon starts null, so the grid button has no picture until the test sets one.
struct ArrivingGridIcon : MainScreenServices {
    plat::ImagePtr icon;
    plat::ImagePtr gridItemButtonImage() const override { return icon; }
};
}  // namespace

TEST(MainScreen, TheGridIconArrivingThroughTheGridShowsTheGridButton) {
    auto services = std::make_unique<ArrivingGridIcon>();
    // Keeps a raw pointer so the icon can be set after ownership moves into install.
    ArrivingGridIcon* grid = services.get();
    MainScreenServices::install(std::move(services));
    {
        SantaHarness h;
        auto& s = h.santa();
        h.finishIntro();
        EXPECT_TRUE(s.btnGrid()->isHidden()) << "no picture yet";
        grid->icon = std::make_shared<plat::Image>(60, 60);
        // The screen registers itself as the shared grid's delegate. The next line calls it as the
        // grid would once the icon is ready.
        ASSERT_EQ(ZedaVeveDizu::sharedZedaVeveDizu()->delegate(), &s);
        ZedaVeveDizu::sharedZedaVeveDizu()->delegate()->gridIconIsAvailable();
        EXPECT_FALSE(s.btnGrid()->isHidden());
        // hideControls also hides the grid button once it is shown.
        s.hideControls();
        EXPECT_TRUE(s.btnGrid()->isHidden());
    }
    // After the harness is destroyed the delegate is cleared, so the grid never calls a screen
    // that is gone.
    EXPECT_EQ(ZedaVeveDizu::sharedZedaVeveDizu()->delegate(), nullptr);
    MainScreenServices::install(nullptr);
}

namespace {
// Counts the screens' requests to allow push registration.
struct PushGateServices : MainScreenServices {
    int allowed = 0;
    void allowPushRegistration() override { ++allowed; }
};
}  // namespace

TEST(MainScreen, TheIntrosEndAllowsPushRegistrationOnceForEachScreen) {
    auto owned = std::make_unique<PushGateServices>();
    PushGateServices* services = owned.get();
    MainScreenServices::install(std::move(owned));
    // Two screens are built in turn over the same services. The counter is reset for each so both
    // must ask exactly once.
    for (int screen = 0; screen < 2; ++screen) {
        SCOPED_TRACE(screen);
        services->allowed = 0;
        SantaHarness h;
        h.advance(3);
        EXPECT_EQ(services->allowed, 0) << "not while the intro plays";
        h.finishIntro();
        EXPECT_EQ(services->allowed, 1);
        // Pause and resume end the intro's hold a second time. The count staying at 1 shows the
        // request is made only once per screen.
        h.santa().pauseAnimations();  // a pause ends the hold too, but only once
        h.santa().resumeAnimations();
        h.advance(1);
        EXPECT_EQ(services->allowed, 1);
    }
    MainScreenServices::install(nullptr);
}
