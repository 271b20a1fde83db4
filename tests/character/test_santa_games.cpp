// The Santa character's games as a user plays them: slaps and the kicked-away gift, the cycle of
// presents, the snowball fight, cutting a present short, the violence setting, the postcard entry.
#include <set>

#include "SantaHarness.h"
#include "animation/PermutationGenerator.h"
#include "character/MainScreenServices.h"
#include "platform/FileSystem.h"

using namespace santa_test;

namespace {

// Each test gets a fresh harness with the intro finished. TearDown destroys it before the next
// test builds its own.
class SantaGames : public ::testing::Test {
  protected:
    void SetUp() override {
        h = std::make_unique<SantaHarness>();
        h->finishIntro();
    }
    void TearDown() override { h.reset(); }
    YulemimicViewController& s() { return h->santa(); }
    std::unique_ptr<SantaHarness> h;
};

TEST_F(SantaGames, IntroEndsWithTheButtonsUpAndTheBlink) {
    EXPECT_FALSE(s().basicControlsHidden());
    ASSERT_NE(s().characterButton("gift"), nullptr);
    EXPECT_FALSE(s().characterButton("gift")->isHidden());
    EXPECT_FALSE(s().characterButton("snowball")->isHidden());
    EXPECT_EQ(h->current(), s().animBlink());
}

TEST_F(SantaGames, ThreeSlapsMakeHimKickTheGiftAwayAndHoHoHoCalmsHim) {
    // Three slaps alternate sides, 1.2 s apart. Each one adds to the punch count, and the third
    // makes him angry.
    ASSERT_EQ(h->run(slapRight() + "wait 1.2\n" + slapLeft() + "wait 1.2\n" + slapRight()), 0);
    EXPECT_EQ(s().santaPunchCount(), 3);
    EXPECT_TRUE(s().isSantaAngry());
    // The third slap ends, and a second later he kicks the gift away.
    ASSERT_TRUE(h->advanceUntil([&] { return h->current() == s().animGiftKick(); }, 2.5));
    // The pending flag is cleared once the kick is playing.
    EXPECT_FALSE(s().giftKickPending());
    // The ho-ho-ho after the kick resets the punch count and the anger.
    ASSERT_TRUE(h->advanceUntil([&] { return h->current() == s().animHoHoHo(); }, 4.0));
    EXPECT_EQ(s().santaPunchCount(), 0);
    EXPECT_FALSE(s().isSantaAngry());
}

TEST_F(SantaGames, TheGiftButtonKicksWithinFifteenSecondsOfASlapAndOffersAfter) {
    ASSERT_EQ(h->run(slapRight() + "wait 1.5"), 0);
    // The slap's time is on the harness clock; a value above zero shows it was stored.
    const double slap = s().lastSantaPunch();
    ASSERT_GT(slap, 0);
    // Four and a half seconds after the slap he is still cross, so the gift button kicks the
    // present away.
    ASSERT_EQ(h->run("wait 3\nbutton gift\nwait 0.3"), 0);
    EXPECT_EQ(h->current(), s().animGiftKick()) << "still cross: he kicks the present away";
    // Wait until more than 15 s have passed since the slap.
    h->advance(slap + 15.2 - h->now());
    ASSERT_EQ(h->run("button gift\nwait 0.3"), 0);
    EXPECT_EQ(h->current(), s().animGift());
    EXPECT_TRUE(s().giftAnimationsPending());
    // 1.5 s after the offer ends the present is unwrapped: the jack-in-the-box first.
    ASSERT_TRUE(h->advanceUntil([&] { return h->current() == s().animJack(); }, 5.0));
}

TEST_F(SantaGames, FirstTheJackThenAllTwentyNinePresentsOncePerCycle) {
    std::vector<SoundAnimation*> unwrapped;
    // Thirty-one presses cover the jack, the 29 presents of one cycle and the first present of the
    // next cycle.
    for (int i = 0; i < 31; ++i) {
        ASSERT_EQ(h->run("button gift"), 0);
        ASSERT_EQ(h->current(), s().animGift()) << "gift " << i;
        // Waits up to 6 s for the offer to turn into an unwrapped present.
        ASSERT_TRUE(h->advanceUntil([&] { return s().isGiftAnimation(h->current()); }, 6.0))
            << "gift " << i;
        unwrapped.push_back(h->current());
        // A tap cuts the present short (after its first five frames); slaps and laughs stay
        // blocked for a second.
        ASSERT_EQ(h->run("wait 0.6\n" + tapAt(kBody) + "wait 1.1"), 0);
        ASSERT_EQ(h->current(), s().animDefault()) << "gift " << i;
    }
    EXPECT_EQ(unwrapped[0], s().animJack());
    // Entries 1 to 29 are the first full cycle. All 29 must differ and none may be the jack.
    std::set<SoundAnimation*> cycle(unwrapped.begin() + 1, unwrapped.begin() + 30);
    EXPECT_EQ(cycle.size(), 29u) << "every present once";
    for (SoundAnimation* g : cycle) EXPECT_NE(g, s().animJack());
    // The cycle repeats in the same order (shuffled once).
    EXPECT_EQ(unwrapped[30], unwrapped[1]);
    // After a whole round of presents the gift button offers the upgrade.
    EXPECT_TRUE(s().showUpgradeOnGift());
}

namespace {
// Not subscribed: the newsletter is offered (the screen pauses for it) and counted.
struct NewsletterServices : MainScreenServices {
    // Every check counts as an offer, since the user is never subscribed.
    int offers = 0;
    bool userHasSubscribedToNewsletter(MimicorViewController&) override {
        ++offers;
        return false;
    }
};
}  // namespace

TEST(SantaNewsletter, TheThirdPresentOffersTheNewsletterOnceEvenWhenItIsTriedAgain) {
    auto owned = std::make_unique<NewsletterServices>();
    NewsletterServices* services = owned.get();
    MainScreenServices::install(std::move(owned));
    {
        SantaHarness h;
        auto& s = h.santa();
        h.finishIntro();
        std::vector<int> offersBefore;
        std::vector<SoundAnimation*> unwrapped;
        // Six unwrap attempts, each recording the offer count before it.
        for (int i = 0; i < 6; ++i) {
            offersBefore.push_back(services->offers);
            s.playGiftUnwrap();
            // A paused screen after playGiftUnwrap means the newsletter was offered and the
            // present refused.
            if (s.animationsPaused()) {
                // The offer paused the screen and the present was refused; the offer closes.
                ASSERT_EQ(h.current(), nullptr);
                s.resumeAnimations();
                h.advance(0.1);
                continue;
            }
            ASSERT_TRUE(s.isGiftAnimation(h.current()) || h.current() == s.animJack()) << i;
            unwrapped.push_back(h.current());
            h.advance(0.6);
            ASSERT_EQ(h.run(tapAt(kBody) + "wait 1.1"), 0);  // cut short
        }
        // The jack, two presents, the offer (refused present), then the third present itself:
        // offered once, and the presents after it do not offer again.
        EXPECT_EQ(services->offers, 1);
        // Attempts 0 to 3 start at 0 offers; the offer is made during attempt 3. Attempts 4 and 5
        // start at 1 offer and do not offer again.
        EXPECT_EQ(offersBefore, (std::vector<int>{0, 0, 0, 0, 1, 1}));
        // The jack, two presents, the refused attempt, then two presents make five unwrapped.
        ASSERT_EQ(unwrapped.size(), 5u);
        EXPECT_EQ(unwrapped[0], s.animJack());
        EXPECT_EQ(std::set<SoundAnimation*>(unwrapped.begin(), unwrapped.end()).size(), 5u);
    }
    MainScreenServices::install(nullptr);
}

TEST_F(SantaGames, TheGiftCanBeOpenedByTouchingThePresentFromItsFrame18) {
    // One second into the offer the present is not yet open, so touching it changes nothing.
    ASSERT_EQ(h->run("button gift\nwait 1.0\n" + tapAt(kPresent)), 0);
    EXPECT_EQ(h->current(), s().animGift()) << "too early: the present is not open yet";
    EXPECT_TRUE(s().firstTimeJack()) << "the jack is not used up by a refused unwrap";
    // canOpenGift turns true once the offer reaches its frame 18. A touch then unwraps the first
    // present, the jack.
    ASSERT_TRUE(h->advanceUntil([&] { return s().canOpenGift(); }, 2.0));
    ASSERT_EQ(h->run(tapAt(kPresent)), 0);
    EXPECT_EQ(h->current(), s().animJack());
}

TEST_F(SantaGames, ATapDuringAGiftCutsItShortAndBlocksSlapsForASecond) {
    s().playGiftUnwrap();
    ASSERT_EQ(h->current(), s().animJack());
    h->advance(1.0);
    // Taken before the tap, so the recorded close time must not be earlier.
    const double before = h->now();
    ASSERT_EQ(h->run(tapAt(kHead)), 0);
    EXPECT_EQ(h->current(), s().animDefault()) << "the rest picture";
    EXPECT_GE(s().lastGiftUnwrapClose(), before);
    EXPECT_FALSE(s().giftAnimationsPending());
    // Within a second a poke is refused; after it, it plays.
    ASSERT_EQ(h->run(tapAt(kHead)), 0);
    EXPECT_EQ(h->current(), s().animDefault());
    // After that second the same poke plays.
    h->advance(1.0);
    ASSERT_EQ(h->run(tapAt(kHead)), 0);
    EXPECT_EQ(h->current(), s().animPokeHead());
}

TEST_F(SantaGames, SnowballKnocksHimDownAndHitsWhileDownKeepHimDown) {
    // One snowball: he falls and gets up again.
    ASSERT_EQ(h->run("button snowball\nwait 0.2"), 0);
    EXPECT_EQ(h->current(), s().animSnowball());
    ASSERT_TRUE(h->advanceUntil([&] { return h->current() == s().animStandUp(); }, 2.0));
    // Waits for the stand-up to finish. A single fall leaves no pending hits.
    ASSERT_TRUE(h->advanceUntil([&] { return !h->playing(s().animStandUp()); }, 4.0));
    EXPECT_EQ(s().loopCountHit(), 0);

    // Knocked down, then hit twice while going down: he stays down.
    ASSERT_EQ(h->run("button snowball\nwait 0.6\nbutton snowball\nwait 0.2\nbutton snowball"), 0);
    EXPECT_EQ(s().loopCountHit(), 2);
    EXPECT_EQ(h->current(), s().animSnowball()) << "the hits do not restart the fall";
    ASSERT_TRUE(h->advanceUntil([&] { return h->current() == s().animSnowballLoop(); }, 2.0));
    // Going into the lying loop uses up one hit, 2 to 1.
    EXPECT_EQ(s().loopCountHit(), 1);

    // A second hit while he is down keeps him down for another round.
    ASSERT_EQ(h->run("wait 0.5\nbutton snowball"), 0);
    // A hit while he is down adds one back, 1 to 2.
    EXPECT_EQ(s().loopCountHit(), 2);
    SoundAnimation* loop = s().animSnowballLoop();
    const double firstRound = loop->animationStartTime();
    // The loop's new start time marks its second round, which uses one hit again, 2 to 1.
    ASSERT_TRUE(h->advanceUntil([&] { return loop->animationStartTime() != firstRound; }, 2.0));
    EXPECT_TRUE(h->playing(loop)) << "down again";
    EXPECT_EQ(s().loopCountHit(), 1);

    // Left alone he gets up.
    ASSERT_TRUE(h->advanceUntil([&] { return h->current() == s().animStandUp(); }, 2.0));
    EXPECT_EQ(s().loopCountHit(), 0);
}

TEST_F(SantaGames, ASnowballWhileStandingUpKnocksHimDownOnlyInItsFirstTwelveFrames) {
    ASSERT_EQ(h->run("button snowball"), 0);
    ASSERT_TRUE(h->advanceUntil([&] { return h->current() == s().animStandUp(); }, 2.0));
    ASSERT_EQ(h->run("wait 0.5\nbutton snowball"), 0);
    EXPECT_EQ(h->current(), s().animSnowballLoop()) << "early in the stand-up: down again";

    ASSERT_TRUE(h->advanceUntil([&] { return h->current() == s().animStandUp(); }, 3.0));
    // The first twelve frames are 0 to 11. From frame 12 a snowball no longer knocks him down.
    ASSERT_TRUE(h->advanceUntil([&] { return s().animStandUp()->currentFrame() > 11; }, 2.0));
    ASSERT_EQ(h->run("button snowball"), 0);
    EXPECT_EQ(h->current(), s().animStandUp()) << "past frame 11 the snowball is refused";
}

TEST_F(SantaGames, AShakeWhileHeMovesIsIgnoredAndSnowsWhenHeIsStill) {
    // The shake comes while the poke plays, so snowing does not start.
    ASSERT_EQ(h->run(tapAt(kHead) + "shake"), 0);
    EXPECT_NE(h->current(), s().animSnowing());
    // Waits until the poke has finished and its animation is paused before shaking again.
    ASSERT_TRUE(h->advanceUntil([&] { return h->current()->animationPaused(); }, 3.0));
    ASSERT_EQ(h->run("shake"), 0);
    EXPECT_EQ(h->current(), s().animSnowing());
}

TEST_F(SantaGames, ListeningIsClosedDuringASoundAnimationAndReopensAfter) {
    ASSERT_EQ(h->run(tapAt(kHead)), 0);
    ASSERT_EQ(h->current(), s().animPokeHead());
    // Listening stays off while a sound animation plays and is on again when it ends.
    EXPECT_FALSE(s().shouldListenFlag()) << "he never hears his own slap sound";
    ASSERT_TRUE(h->advanceUntil([&] { return s().animPokeHead()->animationPaused(); }, 2.0));
    EXPECT_TRUE(s().shouldListenFlag());
}

TEST_F(SantaGames, ZonesPlayTheirReactions) {
    struct Case {
        plat::Point at;
        SoundAnimation* (YulemimicViewController::*expected)() const;
    };
    const Case cases[] = {
        {kHead, &YulemimicViewController::animPokeHead},
        {kBody, &YulemimicViewController::animPokeLaught},
        {kGroin, &YulemimicViewController::animBallsKick},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(h->run(tapAt(c.at)), 0);
        EXPECT_EQ(h->current(), (s().*c.expected)()) << c.at.x << "," << c.at.y;
        // Four seconds lets each reaction finish before the next tap.
        h->advance(4.0);
    }
    SoundAnimation* before = h->current();
    ASSERT_EQ(h->run(tapAt(kOutside)), 0);
    // A tap outside every zone leaves the current animation as it was.
    EXPECT_EQ(h->current(), before) << "outside every zone nothing happens";
}

TEST(SantaViolence, DisabledTurnsSlapsIntoALaughAndASecondTapDoesNothing) {
    Options o;
    // With violence off, a head tap plays the laugh and adds no punch.
    o.violence = false;
    SantaHarness h(o);
    h.finishIntro();
    YulemimicViewController& s = h.santa();
    EXPECT_FALSE(s.violenceEnabled());
    ASSERT_EQ(h.run(tapAt(kHead)), 0);
    EXPECT_EQ(h.current(), s.animPokeLaught());
    EXPECT_EQ(s.santaPunchCount(), 0);
    h.advance(0.5);
    // The frame before the second tap; a later frame afterwards shows the tap did not restart the
    // laugh.
    const int frame = s.animPokeLaught()->currentFrame();
    ASSERT_EQ(h.run(tapAt(kHead) + "wait 0.3"), 0);
    EXPECT_EQ(h.current(), s.animPokeLaught());
    EXPECT_GT(s.animPokeLaught()->currentFrame(), frame) << "not restarted";
    // Kicks and slaps never count as punches.
    h.advance(3.0);
    // A groin tap and, 2 s later, a slap count no punches; neither the kick nor the swipe plays.
    ASSERT_EQ(h.run(tapAt(kGroin) + "wait 2\n" + slapRight()), 0);
    EXPECT_EQ(s.santaPunchCount(), 0);
    EXPECT_NE(h.current(), s.animSwipeRight());
    EXPECT_NE(h.current(), s.animBallsKick());
}

// The photo opens the postcard editor over the still photo, the screen and the recording pause;
// a cancelled postcard stops the recording without the share menu and Santa carries on.
TEST_F(SantaGames, PhotoDuringARecordingThenCancelStopsItWithoutTheShareMenuAndResumes) {
    int menus = 0;
    // Counts share menus, which a cancelled postcard must not open.
    s().shareMenuHandler = [&](MimicorViewController&) { ++menus; };
    ASSERT_EQ(h->run("button record\nwait 0.5\nbutton photo"), 0);
    ASSERT_TRUE(AnimRecording::sharedRecording().isRecording());
    ASSERT_EQ(h->current(), s().animPhotoshooting());
    ASSERT_TRUE(h->advanceUntil([&] { return s().postcardViewController() != nullptr; }, 3.0));
    EXPECT_TRUE(s().isPostcardOpen());
    // An open editor pauses both the recording and the screen's animations.
    EXPECT_TRUE(AnimRecording::sharedRecording().recordingPaused());
    EXPECT_TRUE(s().animationsPaused());
    const std::string photo = s().lastPostcardPhoto();
    EXPECT_EQ(s().postcardViewController()->path(), photo);
    // The phone class takes its photos from StillPhotosSantaLow/. The name must not contain "ass",
    // which marks the bottom photo.
    EXPECT_NE(photo.find("StillPhotosSantaLow/"), std::string::npos) << photo;
    EXPECT_EQ(plat::lastPathComponent(photo).find("ass"), std::string::npos) << photo;
    // Waits until the editor's navigation bar is shown before pressing its cancel.
    ASSERT_TRUE(h->advanceUntil(
        [&] { return !s().postcardViewController()->navigationBar()->isHidden(); }, 4.0));
    // Cancelling closes the editor and ends the recording without a share menu. Santa resumes with
    // the blink.
    ASSERT_EQ(h->run("press cancel\nwait 0.5\n"), 0);
    EXPECT_FALSE(s().isPostcardOpen());
    EXPECT_FALSE(AnimRecording::sharedRecording().isRecording());
    EXPECT_FALSE(AnimRecording::sharedRecording().recordingPaused());
    EXPECT_EQ(menus, 0);
    EXPECT_FALSE(s().animationsPaused());
    EXPECT_EQ(h->current(), s().animBlink());
}

TEST_F(SantaGames, BottomShowsTheBottomPhotoAndACancelJustResumes) {
    ASSERT_EQ(h->run("button bottom\nwait 0.2"), 0);
    ASSERT_EQ(h->current(), s().animShowAss());
    // Showing the bottom hides the character buttons until the editor is closed.
    EXPECT_TRUE(s().characterButton("gift")->isHidden());
    ASSERT_TRUE(h->advanceUntil([&] { return s().postcardViewController() != nullptr; }, 4.0));
    EXPECT_EQ(s().lastPostcardPhoto(), s().postcardAss());
    EXPECT_TRUE(s().postcardViewController()->showingSantasAss());
    EXPECT_NE(s().postcardAss().find("santa_photo_ass"), std::string::npos);
    ASSERT_TRUE(h->advanceUntil(
        [&] { return !s().postcardViewController()->navigationBar()->isHidden(); }, 4.0));
    ASSERT_EQ(h->run("press cancel\nwait 0.5\n"), 0);
    EXPECT_FALSE(s().isPostcardOpen());
    EXPECT_FALSE(s().animationsPaused());
    EXPECT_FALSE(s().characterButton("gift")->isHidden()) << "the buttons come back";
}

TEST_F(SantaGames, CatalogueFollowsTheSharedTable) {
    // Three idle-pool animations, with the blink first; a resume starts the first of them.
    EXPECT_EQ(s().animations().size(), 3u);
    EXPECT_EQ(s().animations()[0], s().animBlink());
    EXPECT_EQ(s().giftAnimations().size(), 29u);
    EXPECT_EQ(s().giftAnimations().front()->imagesFolderName(), "gift_rudolph");
    EXPECT_EQ(s().giftAnimations().back()->imagesFolderName(), "gift_ring");
    // A present holds its last picture 4 s: 40 frames appended.
    const auto& jack = s().animJack()->images();
    ASSERT_GT(jack.size(), 41u);
    EXPECT_EQ(jack[jack.size() - 41], jack.back());
    // The kick starts with the first 18 frames of the offer; the bix with 18 of the long milk.
    EXPECT_EQ(s().animGiftKick()->images()[17], s().animGift()->images()[17]);
    EXPECT_EQ(s().animMilkAndCookiesBix()->images()[0], s().animMilkAndCookies()->images()[0]);
    // The looping laugh: frames 11-13 three times before frame 10.
    const auto& laugh = s().animPokeLaught()->images();
    const auto& loop = s().animPokeLaughtLoop()->images();
    ASSERT_EQ(loop.size(), laugh.size() + 9);
    EXPECT_EQ(loop[10], laugh[11]);
    EXPECT_EQ(loop[18], laugh[13]);
    EXPECT_EQ(loop[19], laugh[10]);
    EXPECT_EQ(s().animDefault()->images().size(), 1u);
    EXPECT_TRUE(s().animDefault()->hasSounds());
    // Frame at which each animation's sound starts.
    EXPECT_EQ(s().animHoHoHo()->soundFrameStart(), 3);
    EXPECT_EQ(s().animStandUp()->soundFrameStart(), 10);
    EXPECT_EQ(s().animPhotoshooting()->soundFrameStart(), 6);
    EXPECT_TRUE(s().animSwipeLeft()->isCachedAnimation());
    EXPECT_EQ(s().postcardPermutation()->count(), 4);
    // The 2.0 s delay is the same interval the main screen waits after the blink before its app
    // loop runs.
    EXPECT_DOUBLE_EQ(s().randomAnimationDelay(), 2.0);
}

TEST(SantaDevices, ButtonsZonesAndPhotosFollowTheDeviceClass) {
    struct Case {
        const char* device;
        SantaDeviceClass cls;
        const char* photoFolder;
        double buttonScale;  // the picture's scale (pixels per point)
    } cases[] = {
        {"phone", SantaDeviceClass::Phone, "StillPhotosSantaLow/", 1.0},
        {"phone-hd", SantaDeviceClass::PhoneHd, "StillPhotosSanta/", 2.0},
        {"tablet", SantaDeviceClass::Tablet, "StillPhotosSantaIpad/", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Options o;
        o.device = c.device;
        SantaHarness h(o);
        YulemimicViewController& s = h.santa();
        // The screen's touch zones must match the layout table for its device class.
        EXPECT_EQ(s.zones().head, SantaLayout::zones(c.cls).head);
        EXPECT_EQ(s.zones().touchGift, SantaLayout::zones(c.cls).touchGift);
        const SantaRect gift = SantaLayout::buttons(c.cls).gift;
        plat::Button* b = s.characterButton("gift");
        ASSERT_NE(b, nullptr);
        // The gift button's frame is copied directly from the class's layout rectangle.
        EXPECT_EQ(b->frame(), plat::Rect(gift.x, gift.y, gift.width, gift.height));
        for (const char* name : {"snowball", "photo", "gift", "bottom", "milk"}) {
            ASSERT_NE(s.characterButton(name), nullptr) << name;
            ASSERT_TRUE(s.characterButton(name)->backgroundImage()) << name;
            // Only phone-hd uses 2-pixels-per-point pictures; phone and tablet use scale 1.
            EXPECT_EQ(s.characterButton(name)->backgroundImage()->scale(), c.buttonScale) << name;
        }
        // Each class draws its postcard photos from its own folder.
        EXPECT_NE(s.postcardAss().find(c.photoFolder), std::string::npos) << s.postcardAss();
        // A tap on the head zone's centre pokes the head, whatever the class.
        h.finishIntro();
        const SantaRect head = SantaLayout::zones(c.cls).head;
        // Taps the horizontal centre of the head zone, 10 points below its top edge.
        ASSERT_EQ(h.run(tapAt({head.x + head.width / 2, head.y + 10})), 0);
        EXPECT_EQ(h.current(), s.animPokeHead());
    }
}

TEST_F(SantaGames, APauseWhileThePostcardIsUpLeavesTheEditorToCloseIt) {
    // Opening the postcard view pauses the recording even without a photo being taken first.
    s().showPostcardView(false);
    EXPECT_TRUE(s().isPostcardOpen());
    EXPECT_TRUE(AnimRecording::sharedRecording().recordingPaused());
    // A pause while the editor is up must leave it open; only its own cancel closes it.
    s().pauseAnimations();  // e.g. the application goes inactive at that moment
    h->advance(3.5);
    ASSERT_TRUE(s().isPostcardOpen()) << "the editor is a screen of its own; a pause keeps it";
    // Cancelling resumes both the recording and the screen's animations.
    ASSERT_EQ(h->run("press cancel\nwait 0.5\n"), 0);
    EXPECT_FALSE(s().isPostcardOpen());
    EXPECT_FALSE(AnimRecording::sharedRecording().recordingPaused());
    EXPECT_FALSE(s().animationsPaused());
}

}  // namespace
