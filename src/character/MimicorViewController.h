#pragma once
// The main screen: the character's full-screen view, its catalogue of animations, the voice
// pipeline, touches and shakes, and the controls over the character. It decides at every moment
// which animation plays, when the character listens and when it repeats what it heard.
//
// Everything here runs on the main thread. Timing uses delayed calls to this object on the main
// run loop; pauseAnimations cancels all of them.
//
// Character subclasses override the hooks (virtual, with neutral defaults).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/Grid/VQAppsGrid.h"
#include "animation/SoundAnimation.h"
#include "platform/Geometry.h"
#include "platform/NotificationCenter.h"
#include "platform/Random.h"
#include "platform/RunLoop.h"
#include "platform/Touch.h"
#include "platform/View.h"
#include "sharing/MakeVideoController.h"
#include "sharing/Preshare.h"
#include "sharing/ShareMainView.h"
#include "voice/SpeakHereController.h"

class TalkAnimation;
class RecordingAnimation;
class TouchS;

class MimicorViewController : public SoundAnimationDelegate,
                              public SpeakHereControllerDelegate,
                              public VQAppsGridDelegate,
                              public PreshareDelegate,
                              public ShareMainViewDelegate {
  public:
    MimicorViewController();  // construction (initCharacterController is called by create())
    virtual ~MimicorViewController();
    MimicorViewController(const MimicorViewController&) = delete;
    MimicorViewController& operator=(const MimicorViewController&) = delete;

    // The screen's root view, sized to the device screen. The window takes it with takeView();
    // until then (and in tests) the controller owns it.
    plat::View& view() { return *view_; }
    std::unique_ptr<plat::View> takeView() { return std::move(viewOwner_); }

    // Construction and view set-up.
    void initWithNibName();  // construction step: initCharacterController
    void viewDidLoad();
    void initViews();
    void loadAnimations();

    // Playing animations.
    void playAnimation(SoundAnimation* a);
    bool canPlayAnimation(SoundAnimation* a);
    void animationDidFinish(SoundAnimation* a) override;
    void animationPlaySound(const std::string& path) override;
    void playbackQueueStarted(const plat::Notification& n);

    // Idle behaviour.
    void scheduleAppLoop();
    void appLoop();
    void playRandomAnimation();
    bool resetIdleAnimationTimer(bool check);

    // Listening and talking.
    void record();
    void play();
    void setShouldListenFlag(bool x);
    void resumeListeningFlag();
    void stopListening(bool x) { setShouldListenFlag(!x); }
    void checkIfDoneRecording();
    void checkIfDonePlaying();
    bool playListenAnimation();
    bool playTalkAnimation();
    void checkForListeningAnimationInteruption(SoundAnimation* b);
    void startRecordingAfterInt();
    // The listening still ends (the microphone went away): back to idle.
    void stopListeningAnimation();
    void signalClearSoundProcessingBuffer();
    void clearSoundProcesingBuffer();
    void stopPlayingAudio();
    void cancelRecordingLoop();
    void audioInputChanged(SpeakHereController* controller) override;
    // "Plug in your microphone...", at most once in the main screen's life (a run).
    void showMicrophoneAlert();
    // Each animation that starts is written to standard output as "Animation: FOLDER" (the
    // program's --verbose; tests of the real window read it).
    static void setTraceAnimations(bool on) { traceAnimations_ = on; }
    void audioInputLost(SpeakHereController* controller) override;

    // Pause and resume; application state.
    void pauseAnimations() override { pauseAnimations(true); }
    void pauseAnimations(bool deactivateSession);
    void resumeAnimations();
    void processNotificationResignActive();
    void processNotificationBecameActive();
    void processNotificationWillTerminate();
    void pauseForFullScreenAdDisplay();
    void resetIdleTimer();
    void animIntroBlockingDidFinish();
    // Memory pressure: while another screen covers this one the view is unloaded (the character's
    // picture view and the replay's layers go); the next resume rebuilds it without the intro,
    // with every control shown.
    void didReceiveMemoryWarning();
    void viewDidUnload();
    bool isViewUnloaded() const { return didViewUnload_; }

    void updateStatus();
    plat::ImagePtr getAnimationImage() const;
    static std::string documentsPath(const std::string& name);
    static std::string bundlePath(const std::string& name);
    template <class T>
    static void permutateArray(std::vector<T>& items);

    // Touches and shake.
    void touchesBegan(const plat::TouchList& touches);
    void touchesMoved(const plat::TouchList& touches);
    void touchesEnded(const plat::TouchList& touches);
    void touchesCancelled(const plat::TouchList& touches);
    void checkIfHitTouch();
    TouchS* getTouchByUITouch(const plat::Touch* t);
    void doTouchesCleanup();
    void processTouch(const plat::Touch* t);
    void processTouchWithPoint(plat::Point p);
    static double pointDistanceSquared(plat::Point a, plat::Point b);
    bool isTouchInView(const plat::View* v, const plat::Touch* t) const;
    void playAnimtionWithTouchS(SoundAnimation* a, TouchS* ts, plat::Point currentPos);
    void accelerometer(const plat::Acceleration& a);
    void deviceShaken();

    // Controls.
    void toggleRecording();
    void startAnimationRecording();
    void stopAnimationRecording() { stopAnimationRecording(true, true); }
    void stopAnimationRecording(bool menu) { stopAnimationRecording(menu, true); }
    void stopAnimationRecording(bool menu, bool stopAudio);
    void stopRecording();
    void animationRecordingLoop();
    void processBufferedAnimationRecording(SoundAnimation* a);
    void startAnimationReplay();
    void stopAnimationReplay();
    void setRecButtonImage(const std::string& name, bool animated);
    void animateRecButtonImage();
    void positionRecordAndAboutButton();
    void toggleControls(bool show);
    void showControls() { toggleControls(true); }
    void hideControls() { toggleControls(false); }
    void toggleAllControls(bool show);
    void setGridButton();
    void showGridButton();
    void gridIconIsAvailable() override;
    void showGrid();
    void showAppsGrid();
    void appGridDidClose();
    void cancelPendingGridAnimation();
    void createMediaView();
    void showBtnMediaPreview(bool show);
    bool canShowMediaPreview() const;
    void showMedia();
    void closeMediaView();
    void scheduleAboutButtonImageRotation();
    void scheduleAboutButtonSwitch();
    void changeAboutButtonImage();
    void showAbout();
    void showVelquinAbout();
    void closeVelquinAbout();
    bool showNewsletterOrNewsAlert();
    // The newsletter flow or the promotional alert has ended: the screen resumes.
    void didCloseNewsletterSubscription();
    void didCloseNewsAlert();
    void initAds() {}
    void refreshAdProvidersFromGrid() {}
    void showAds(bool) {}
    void removeAds() {}
    void setAdParentViewVisible(bool visible);
    // The share menu (Preshare) and the share screen (ShareMainView).
    void showActionSheet() override;
    void showActionSheetIpadOnMainThread() override;
    void reshowActionSheet();
    bool actionSheetImageMode() const override { return actionSheetImageMode_; }
    void setActionSheetImageMode(bool b) { actionSheetImageMode_ = b; }
    void preshareSelectedButton(int tag) override;
    void logShareEvent(const std::string& word);
    void showNoInternetConnectionDialog();
    void shareVideo(std::int32_t shareType);
    void shareMainViewDidClose() override;
    void resumeAfterShareView();
    Preshare* preshare() const { return preshare_; }
    ShareMainView* shareMainView() const { return shareMainView_; }
    // Converts the stopped recording into a video while the conversion panel shows the progress
    // (the screen pauses meanwhile, as for every modal screen). At the end an alert says where
    // the video went, or that converting failed; `done` hears the outcome first. False (and
    // nothing happens) when there is no stopped recording or a conversion runs already.
    bool makeVideo(std::function<void(bool ok, const std::string& videoPath)> done = {});
    MakeVideoController* videoMaker() const { return videoMaker_.get(); }
    // Called by the application delegate when the app grid arrives.
    void gridHasBeenLoaded();
    void setDidStartViaOpenURL(bool b) { didStartViaOpenURL_ = b; }

    // News hooks (called by the news library and by the character).
    void VelquinNewsNewSplashScreenReady();
    void VelquinNewsDidClose();

    // Character hooks.
    virtual void initCharacterController() {}
    virtual void loadCharacterAnimations() {}
    virtual void loadCharacterAnimationsEnd() {}
    virtual void initCharacterViews() {}
    virtual void initCharacterViewsFinished() {}
    virtual SoundAnimation* playCharacterAnimation(SoundAnimation* a) { return a; }
    virtual bool canPlayCharacterAnimation(SoundAnimation*) { return true; }
    virtual bool shouldListenDuringAnimation(SoundAnimation*) { return true; }
    virtual bool shouldResetIdleAnimationTimer(SoundAnimation*) { return false; }
    virtual bool characterAnimationDidFinish(SoundAnimation*) { return false; }
    virtual bool characterTalkDidFinish() { return true; }
    virtual bool shouldStopPlayingAudioAfterAnimation(SoundAnimation*) { return true; }
    virtual void playCharacterRandomAnimation(bool /*elapsed*/) {}
    virtual void pauseCharacterAnimations() {}
    virtual void resumeCharacterAnimations() {}
    virtual void shakeCharacter() {}
    virtual void processCharacterTouchWithPoint(plat::Point) {}
    virtual void touchesInCharacterMoved(const plat::Touch*, TouchS*, plat::Point) {}
    virtual void touchesInCharacterEndedAfterMoved(const plat::Touch*, TouchS*, plat::Point) {}
    virtual void toggleCharacterControls(bool /*show*/) {}
    virtual void startCharacterAnimationRecording() {}
    virtual void stopCharacterAnimationRecording() {}
    virtual void applicationWillTerminate() {}
    // A gift unwrap is pending (the character keeps listening off until it plays).
    virtual bool giftUnwrapAnimationPending() const { return false; }

    // State read by tests, the script driver and the character.
    SoundAnimation* currAnimation() const { return currAnimation_; }
    TalkAnimation* talkAnimation() const { return talkAnimation_.get(); }
    SoundAnimation* listeningAnim() const { return listeningAnim_.get(); }
    RecordingAnimation* recAnimation() const { return recAnimation_.get(); }
    SoundAnimation* animIntro() const { return animIntro_.get(); }
    const std::vector<SoundAnimation*>& animations() const { return animations_; }
    SpeakHereController* audioController() const { return audioController_.get(); }
    plat::ImageView* myAnimatedView() const { return myAnimatedView_; }
    bool animationsPaused() const { return animationsPaused_; }
    bool shouldListenFlag() const { return shouldListenFlag_; }
    bool isAnimationsReplayInProgress() const { return isAnimationsReplayInProgress_; }
    bool basicControlsHidden() const { return basicControlsHidden_; }
    const std::string& statusText() const { return lblStatus_ ? lblStatus_->text() : empty_; }
    plat::Button* recordVideoButton() const { return recordVideoButton_; }
    plat::Label* countDownLabel() const { return countDownLabel_; }
    plat::Button* btnGrid() const { return btnGrid_; }
    plat::Button* aboutButton() const { return aboutButton_; }
    plat::Button* btnMedia() const { return btnMedia_; }
    std::size_t trackedTouchCount() const { return touchesArray_.size(); }
    double randomAnimationDelay() const { return randomAnimationDelay_; }

    // A test's stand-in for the share menu: when set, showActionSheet calls it instead.
    std::function<void(MimicorViewController&)> shareMenuHandler;

  protected:
    // Takes ownership of an animation and returns it (catalogue storage for subclasses).
    template <class T>
    T* own(std::unique_ptr<T> a) {
        T* raw = a.get();
        owned_.push_back(std::move(a));
        return raw;
    }
    // The tablet or the phone variant of a picture name, by the device class.
    static std::string devicePicture(const std::string& tabletName, const std::string& phoneName);
    // A delayed call to this controller that first checks the paused flag.
    void performAfterDelay(const char* selector, double delay, std::function<void()> fn,
                           bool evenWhenPaused = false);
    void cancelPerform(const char* selector);

    // Every animation this screen holds (catalogue and named ones).
    std::vector<SoundAnimation*> allAnimations() const;

    bool microphoneAlertShown_ = false;
    static bool traceAnimations_;
    std::unique_ptr<plat::View> viewOwner_;
    plat::View* view_ = nullptr;
    std::unique_ptr<MakeVideoController> videoMaker_;
    bool actionSheetImageMode_ = false;
    Preshare* preshare_ = nullptr;                    // owned by the screen host while shown
    ShareMainView* shareMainView_ = nullptr;          // owned by the screen host while shown
    plat::ImageView* backgroundImageView_ = nullptr;  // shows the intro's first frame until set-up
    plat::ImageView* myAnimatedView_ = nullptr;
    plat::View* adParentView_ = nullptr;
    plat::Label* lblStatus_ = nullptr;

    std::unique_ptr<SpeakHereController> audioController_;
    std::vector<SoundAnimation*> animations_;
    bool animationsCreated_ = false;
    SoundAnimation* currAnimation_ = nullptr;
    std::unique_ptr<TalkAnimation> talkAnimation_;
    std::unique_ptr<SoundAnimation> listeningAnim_;
    std::unique_ptr<RecordingAnimation> recAnimation_;
    std::unique_ptr<SoundAnimation> animIntro_;
    SoundAnimation* animIntroBlocking_ = nullptr;
    std::unique_ptr<SoundAnimation> animShowAss_;
    std::unique_ptr<SoundAnimation> animPhotoshooting_;
    std::vector<std::unique_ptr<SoundAnimation>> owned_;

    double randomAnimationDelay_ = 1.0;
    int randomAnimationDelayAddedTime_ = 10;
    int randomAnimationDelayVariableTime_ = 15;
    double idleAnimTime_ = 0;
    int idleNextInterval_ = 10;
    bool animationsPaused_ = false;
    bool animationsPausedBeforeSleep_ = false;
    bool didAppResignActive_ = false;
    bool isAnimationsReplayInProgress_ = false;
    bool shouldListenFlag_ = false;
    bool didViewUnload_ = false;
    bool mediaPreviewEnabled_ = true;
    bool violenceEnabled_ = true;
    bool didStartViaOpenURL_ = false;
    bool introBlockingDone_ = false;  // the intro's hold on push registration is over
    double lastSantaPunch_ = 0;

    // Touches.
    std::vector<std::unique_ptr<TouchS>> touchesArray_;
    bool touchesArrayCreated_ = false;
    double lastTouchStartTime_ = 0;
    std::vector<std::uint64_t> touchesBeganInCharacter_;

    // Controls.
    plat::Button* recordVideoButton_ = nullptr;
    plat::Label* countDownLabel_ = nullptr;
    std::vector<std::string> recButtonAnimImages_;
    int recButtonAnimImageIndex_ = -1;
    plat::RunLoop::TimerId recTimer_ = 0;
    plat::Button* btnGrid_ = nullptr;
    plat::Button* aboutButton_ = nullptr;
    std::vector<std::string> aboutImagesArray_;
    std::size_t aboutImagesArrayIndex_ = 0;
    plat::Button* btnMedia_ = nullptr;
    bool basicControlsHidden_ = false;
    bool gridShown_ = false;

    std::vector<plat::NotificationCenter::Observation> observations_;
    std::string empty_;
};

template <class T>
void MimicorViewController::permutateArray(std::vector<T>& items) {
    const std::size_t n = items.size();
    if (n == 0) return;
    for (std::size_t k = 0; k < 3 * n; ++k) {
        std::size_t i = static_cast<std::size_t>(plat::random()) % n;
        std::size_t j = static_cast<std::size_t>(plat::random()) % n;
        if (i != j) std::swap(items[i], items[j]);
    }
}
