/*
 * Runs the character's main screen: it builds a full-screen root view whose touch phases go to the
 * touch handlers, loads the animation catalogue, and adds the controls, the character's picture
 * view, the audio controller and the app-state observers. A first load goes viewDidLoad, then
 * loadAnimations, then initViews, and usually ends with the intro playing and the controls hidden.
 * Pausing and resuming follow the app's active state, covering screens and memory warnings,
 * through the shared flags animationsPaused_, didAppResignActive_, animationsPausedBeforeSleep_
 * and didViewUnload_. Timing runs through delayed calls keyed by this object, which
 * pauseAnimations and the destructor cancel. The destructor stops audio input, clears every
 * delegate that points here, and dismisses the screens this one opened.
 */
#include "character/MimicorViewController.h"

#include <cstdio>

#include "animation/RecordingAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/MainScreenServices.h"
#include "character/TouchS.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "recording/AnimRecording.h"
#include "sharing/PostcardEdit.h"
#include "voice/AQPlayer.h"
#include "voice/AQRecorder.h"
#include "voice/SoundProcessing.h"
#include "voice/SpeakHereController.h"

MimicorViewController::MimicorViewController() {
    const plat::Size screen = plat::Device::current().screenSize;
    viewOwner_ = std::make_unique<plat::View>(plat::Rect{{0, 0}, screen});
    // view_ stays valid after takeView hands the owner to the window, because moving the
    // unique_ptr does not move the view itself.
    view_ = viewOwner_.get();
    view_->setMultipleTouchEnabled(true);
    view_->touchHandler = [this](plat::TouchPhase phase, const plat::TouchList& touches) {
        switch (phase) {
            case plat::TouchPhase::Began:
                touchesBegan(touches);
                break;
            case plat::TouchPhase::Moved:
            // A finger held still is treated as moved, so touchesMoved keeps hearing about touches
            // that have paused.
            case plat::TouchPhase::Stationary:
                touchesMoved(touches);
                break;
            case plat::TouchPhase::Ended:
                touchesEnded(touches);
                break;
            case plat::TouchPhase::Cancelled:
                touchesCancelled(touches);
                break;
        }
    };
}

MimicorViewController::~MimicorViewController() {
    // The input thread first: the talking animation (the processor's delegate) goes before the
    // audio controller, and an utterance ending now would call into it. StopRecord returns once
    // no callback runs any more; the delegate is cleared under the lock its callers hold.
    if (audioController_) {
        AQRecorder* rec = audioController_->recorder();
        if (rec->IsRunning()) rec->StopRecord();
        std::lock_guard<std::mutex> lock(rec->processing().processingLock);
        rec->processing().delegate.store(nullptr);
    }
    // The grid singleton's delegate is cleared only while it still points here, so a delegate set
    // by someone else stays in place.
    if (ZedaVeveDizu::sharedZedaVeveDizu()->delegate() == this)
        ZedaVeveDizu::sharedZedaVeveDizu()->setDelegate(nullptr);
    // Removes every delayed call keyed by this controller; the lambdas from performAfterDelay
    // capture this and must not run after destruction.
    plat::RunLoop::main().cancelPreviousPerformRequests(this);
    // A timer id of 0 means no recording timer is running.
    if (recTimer_) plat::RunLoop::main().invalidateTimer(recTimer_);
    // The screens this one opened (share menu, share screen, postcard) go with it.
    plat::ViewController& host = plat::ViewController::screenHost();
    // Walks the whole chain of presented controllers, so a postcard opened from the share screen
    // also loses its delegate before this object goes.
    for (plat::ViewController* p = host.presentedViewController(); p;
         p = p->presentedViewController()) {
        if (auto* menu = dynamic_cast<Preshare*>(p)) menu->setDelegate(nullptr);
        if (auto* share = dynamic_cast<ShareMainView*>(p)) share->setDelegate(nullptr);
        if (auto* card = dynamic_cast<PostcardEdit*>(p)) card->setDelegate(nullptr);
    }
    if (preshare_ || shareMainView_ || host.presentedViewController())
        host.dismissViewController(false);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    // Animations are only paused here; the unique_ptr members destroy them after the destructor
    // body returns.
    if (currAnimation_) currAnimation_->setAnimationPaused(true);
    for (SoundAnimation* a : allAnimations()) a->setAnimationPaused(true);
}

std::vector<SoundAnimation*> MimicorViewController::allAnimations() const {
    std::vector<SoundAnimation*> all;
    for (const auto& a : owned_) all.push_back(a.get());
    // The first static_cast gives the braced list a single element type, so the list deduces as
    // SoundAnimation*; null entries are skipped.
    for (SoundAnimation* a :
         {static_cast<SoundAnimation*>(talkAnimation_.get()), listeningAnim_.get(),
          static_cast<SoundAnimation*>(recAnimation_.get()), animIntro_.get(), animShowAss_.get(),
          animPhotoshooting_.get()})
        if (a) all.push_back(a);
    return all;
}

void MimicorViewController::initWithNibName() {
    initCharacterController();
}

// The paused flag is read when the call fires, not when it is scheduled, so a call queued before a
// pause does nothing unless evenWhenPaused is set. The selector string is the key that
// cancelPerform matches.
void MimicorViewController::performAfterDelay(const char* selector, double delay,
                                              std::function<void()> fn, bool evenWhenPaused) {
    plat::RunLoop::main().performAfterDelay(this, selector, delay,
                                            [this, fn = std::move(fn), evenWhenPaused] {
                                                if (animationsPaused_ && !evenWhenPaused) return;
                                                fn();
                                            });
}

// Only requests with this selector are cancelled; other delayed calls to this object stay queued.
void MimicorViewController::cancelPerform(const char* selector) {
    plat::RunLoop::main().cancelPreviousPerformRequests(this, selector);
}

// ---------------------------------------------------------------------------------------------
// View set-up

void MimicorViewController::viewDidLoad() {
    // On a first load the basic controls start hidden; after an unload they keep the state they
    // had.
    if (!didViewUnload_) basicControlsHidden_ = true;
    randomAnimationDelayAddedTime_ = 10;
    randomAnimationDelayVariableTime_ = 15;
    ZedaVeveDizu::sharedZedaVeveDizu()->setDelegate(this);  // the grid icon arrives here
    auto& defaults = plat::UserDefaults::standard();
    // When the preference key was never written, both this setting and the violence setting
    // default to true.
    mediaPreviewEnabled_ = defaults.hasKey("user_recorded_videos")
                               ? defaults.boolForKey("user_recorded_videos")
                               : true;
    violenceEnabled_ =
        defaults.hasKey("violence_enabled") ? defaults.boolForKey("violence_enabled") : true;
    loadAnimations();
    if (lblStatus_) lblStatus_->setHidden(true);
    touchesArrayCreated_ = true;
    // With news pending, the intro's hold ends early and the news is shown; initViews is not
    // called on this path.
    if (!didViewUnload_ && MainScreenServices::shared().hasPendingNewsToShow()) {
        animIntroBlockingDidFinish();
        MainScreenServices::shared().showPendingNews(*this);
        return;
    }
    initViews();
}

void MimicorViewController::loadAnimations() {
    // The catalogue is built once per controller. Later calls, such as the one after an unload,
    // only redo the background frame, the end hook and the idle timer.
    if (!animationsCreated_) {
        animationsCreated_ = true;
        animations_.clear();
        animations_.reserve(10);
        loadCharacterAnimations();
        // Each catalogue animation reports its finish and its sounds back to this controller.
        for (SoundAnimation* a : animations_) a->setDelegate(this);
        // The talk animation's first frame becomes the shared start image that the picture view
        // shows before anything plays.
        if (talkAnimation_ && !talkAnimation_->images().empty())
            SoundAnimation::setAnimationStartImagePath(talkAnimation_->images().front());
    }
    if (backgroundImageView_ && animIntro_ && !animIntro_->images().empty())
        backgroundImageView_->setImage(
            SoundAnimation::loadImageFromPathRetina(animIntro_->images().front()));
    loadCharacterAnimationsEnd();
    resetIdleAnimationTimer(false);
}

void MimicorViewController::initViews() {
    // A non-null picture view means set-up is done; viewDidUnload clears it, and that is what
    // allows a rebuild.
    if (myAnimatedView_) return;
    // Captured before the flag is cleared at the end of this method.
    const bool firstLoad = !didViewUnload_;
    const plat::Size screen = plat::Device::current().screenSize;

    // The buttons are created once; an unload removes only the picture view, so on a rebuild they
    // already exist.
    if (!recordVideoButton_) {
        auto rec = std::make_unique<plat::Button>();
        rec->setExclusiveTouch(true);
        rec->addTarget([this] { toggleRecording(); });
        recordVideoButton_ = view_->addSubview(std::move(rec));
        recButtonAnimImages_ = {devicePicture("RecButton0-120.png", "RecButton0.png"),
                                devicePicture("RecButton2-120.png", "RecButton2.png")};
        setRecButtonImage(devicePicture("RecButton1-120.png", "RecButton1.png"), false);
        createMediaView();
        auto about = std::make_unique<plat::Button>();
        about->setExclusiveTouch(true);
        about->addTarget([this] { showAbout(); });
        aboutButton_ = view_->addSubview(std::move(about));
        positionRecordAndAboutButton();
        randomAnimationDelay_ = 1.0;
        initCharacterViews();
    }
    if (!btnGrid_) {
        auto grid = std::make_unique<plat::Button>();
        grid->setExclusiveTouch(true);
        grid->addTarget([this] { showGrid(); });
        btnGrid_ = view_->addSubview(std::move(grid));
    }
    setGridButton();

    // A first load starts paused; the resume at audio set-up (or later) lifts the pause.
    if (firstLoad) animationsPaused_ = true;
    view_->setBackgroundColor({0, 0.3, 0, 1});

    auto animated = std::make_unique<plat::ImageView>(plat::Rect{{0, 0}, screen});
    animated->setContentMode(plat::ContentMode::ScaleAspectFit);
    animated->setMultipleTouchEnabled(true);
    animated->setImage(SoundAnimation::animationStartImage());
    myAnimatedView_ = view_->addSubview(std::move(animated));

    if (!adParentView_) {
        // A strip along the bottom 50 points; on a 320x480 screen it is {0,430,320,50}, and the
        // status label below is {0,460,320,20}.
        auto ad = std::make_unique<plat::View>(plat::Rect{0, screen.height - 50, screen.width, 50});
        ad->setHidden(true);
        adParentView_ = view_->addSubview(std::move(ad));
    }
    // The advertisement container lies over the character but under every control: a button
    // that reaches into the bottom 50 points must take its touches there too.
    view_->sendSubviewToBack(adParentView_);
    // Sent back after the ad container, which leaves the back-to-front order picture view, ads,
    // then every other control.
    view_->sendSubviewToBack(myAnimatedView_);
    if (!lblStatus_) {
        auto status =
            std::make_unique<plat::Label>(plat::Rect{0, screen.height - 20, screen.width, 20});
        status->setHidden(true);
        lblStatus_ = view_->addSubview(std::move(status));
    }

    // The audio controller and its observers are created once. The destructor undoes both, by
    // clearing the processor delegate and calling removeObserver(this).
    if (!audioController_) {
        myAnimatedView_->setImage(SoundAnimation::animationStartImage());
        audioController_ = std::make_unique<SpeakHereController>();
        // The talk animation receives the sound processor's callbacks from the input thread; the
        // destructor clears this under the processing lock.
        audioController_->recorder()->processing().delegate.store(talkAnimation_.get());
        audioController_->setDelegate(this);
        auto& nc = plat::NotificationCenter::defaultCenter();
        nc.addObserver(this, "playbackQueueStarted",
                       [this](const plat::Notification& n) { playbackQueueStarted(n); });
        if (firstLoad) resumeAnimations();
        nc.addObserver(this, plat::kAppDidBecomeActive,
                       [this](const plat::Notification&) { processNotificationBecameActive(); });
        nc.addObserver(this, plat::kAppWillResignActive,
                       [this](const plat::Notification&) { processNotificationResignActive(); });
        nc.addObserver(this, plat::kAppWillTerminate,
                       [this](const plat::Notification&) { processNotificationWillTerminate(); });
        nc.addObserver(this, plat::kAppDidReceiveMemoryWarning,
                       [this](const plat::Notification&) { didReceiveMemoryWarning(); });
        // The microphone alert appears only on a first load and only when no audio input is
        // available.
        if (firstLoad && !audioController_->audioInputAvailable()) showMicrophoneAlert();
    }
    // Once the picture view exists, the intro's still frame is no longer needed.
    if (backgroundImageView_) {
        backgroundImageView_->removeFromSuperview();
        backgroundImageView_ = nullptr;
    }
    initAds();
    lastSantaPunch_ = 0;

    // A rebuild or a single sign-on start shows every control without the intro; otherwise the
    // intro plays with the controls hidden.
    if (didViewUnload_ || MainScreenServices::shared().isSingleSignOnStart()) {
        toggleAllControls(true);
    } else {
        toggleAllControls(false);
        playAnimation(animIntro_.get());
        initCharacterViewsFinished();
    }
    didViewUnload_ = false;
}

// ---------------------------------------------------------------------------------------------
// Pause and resume

void MimicorViewController::animIntroBlockingDidFinish() {
    if (introBlockingDone_) return;  // once for the screen (the app makes one per process)
    introBlockingDone_ = true;
    MainScreenServices::shared().allowPushRegistration();
}

void MimicorViewController::pauseAnimations(bool deactivateSession) {
    animIntroBlockingDidFinish();
    plat::Application::shared().setIdleTimerDisabled(false);
    animationsPaused_ = true;
    if (audioController_) {
        stopPlayingAudio();
        if (audioController_->recorder()->IsRunning()) audioController_->record();
    }
    // Cancels every delayed call to this object, whatever its selector, so the idle loop and
    // pending checks stop.
    plat::RunLoop::main().cancelPreviousPerformRequests(this);
    pauseCharacterAnimations();
    // Touch tracking is dropped so that touches which began before the pause do not end on stale
    // records.
    touchesArray_.clear();
    touchesBeganInCharacter_.clear();
    if (currAnimation_) currAnimation_->setAnimationPaused(true);
    currAnimation_ = nullptr;
    // The pauseAnimations() override passes true; pass false to pause while keeping the audio
    // session active.
    if (deactivateSession && audioController_) audioController_->activateAudioSession(false);
}

void MimicorViewController::resumeAnimations() {
    // While the app is inactive, a resume only clears the before-sleep flag. For example, if a
    // modal closes while the app is in the background, the flag goes from true to false, so the
    // next became-active resumes the screen.
    if (didAppResignActive_) {
        animationsPausedBeforeSleep_ = false;
        return;
    }
    if (didViewUnload_) viewDidLoad();  // back from under another screen: rebuilt
    AnimRecording::sharedRecording().reInitForNewRecording();
    plat::Application::shared().setIdleTimerDisabled(false);
    animationsPaused_ = false;
    if (audioController_) {
        audioController_->setCorrectSessionType(false);
        // Listening restarts only when the recorder is not already running.
        if (!audioController_->recorder()->IsRunning()) record();
    }
    // Restarts the idle loop; it was cancelled with every other delayed call at the pause.
    appLoop();
    updateStatus();
    resumeCharacterAnimations();
    scheduleAboutButtonImageRotation();
}

void MimicorViewController::processNotificationResignActive() {
    if (isAnimationsReplayInProgress_) stopAnimationReplay();
    // Saved before pausing, because the pause below sets animationsPaused_.
    animationsPausedBeforeSleep_ = animationsPaused_;
    // A recording in progress is stopped without the menu instead of being plainly paused.
    pauseForFullScreenAdDisplay();
    didAppResignActive_ = true;
    MainScreenServices::shared().updateUsageTime(true);
}

void MimicorViewController::processNotificationBecameActive() {
    // Only a return from the background resumes: the became-active that follows the launch
    // must not cut into the intro (it would bring up the controls while Santa arrives).
    const bool wasInactive = didAppResignActive_;
    didAppResignActive_ = false;
    if (wasInactive && !animationsPausedBeforeSleep_) resumeAnimations();
    MainScreenServices::shared().resetUsageTimeStartTime();
}

void MimicorViewController::processNotificationWillTerminate() {
    // The audio session is deactivated before the character's termination hook runs.
    pauseAnimations();
    applicationWillTerminate();
    MainScreenServices::shared().updateUsageTime(true);
}

void MimicorViewController::pauseForFullScreenAdDisplay() {
    if (AnimRecording::sharedRecording().isRecording())
        stopAnimationRecording(false);
    else
        pauseAnimations();
}

void MimicorViewController::didReceiveMemoryWarning() {
    // An unload happens only while paused, loaded and not replaying, and only when a modal covers
    // the screen or the main screen is not on top.
    if (didViewUnload_ || !myAnimatedView_ || !animationsPaused_ || isAnimationsReplayInProgress_)
        return;
    auto& services = MainScreenServices::shared();
    if (services.isModalScreenShown() || !services.isMainScreenOnTop(*this)) viewDidUnload();
}

void MimicorViewController::viewDidUnload() {
    // Paused: no animation plays into the view being dropped.
    if (recAnimation_) recAnimation_->subLayersCleanup();
    // Only the picture view is dropped; the buttons, labels and ad container stay in the view.
    myAnimatedView_->removeFromSuperview();
    myAnimatedView_ = nullptr;
    // resumeAnimations sees this flag and runs viewDidLoad again, which rebuilds without the
    // intro.
    didViewUnload_ = true;
}

void MimicorViewController::resetIdleTimer() {
    // Off and on again: the auto-lock countdown starts over.
    auto& app = plat::Application::shared();
    app.setIdleTimerDisabled(true);
    app.setIdleTimerDisabled(false);
}

void MimicorViewController::updateStatus() {
    if (!lblStatus_ || !audioController_) return;
    std::string text;
    AQRecorder* rec = audioController_->recorder();
    // The state reads "Listening..." only while the recorder runs with its gate open; otherwise it
    // reads "Playing..." while the player runs, or "...".
    if (rec->IsRunning() && !rec->listenGate.paused())
        text = "Listening...";
    else if (audioController_->player()->isRunning)
        text = "Playing...";
    else
        text = "...";
    SoundProcessing* sp = &rec->processing();
    char buf[64];
    // The pitch is truncated to an int and the semitones are rounded to one decimal: 220.7 and
    // 3.26 give " (PD=220,PS=3.3)". snprintf cuts the text at 63 characters.
    std::snprintf(buf, sizeof buf, " (PD=%d,PS=%.1f)", static_cast<int>(sp->detectedPitch.load()),
                  static_cast<double>(sp->pitchSemitones.load()));
    lblStatus_->setText(text + buf);
}

plat::ImagePtr MimicorViewController::getAnimationImage() const {
    // After an unload, or before any frame is shown, this falls back to the shared start image.
    if (myAnimatedView_ && myAnimatedView_->image()) return myAnimatedView_->image();
    return SoundAnimation::animationStartImage();
}

std::string MimicorViewController::documentsPath(const std::string& name) {
    return plat::Paths::documentsPath(name);
}

std::string MimicorViewController::bundlePath(const std::string& name) {
    return plat::Paths::bundlePath(name);
}
