// The controls over the character: the record button with its count-down, the replay, the grid,
// about and gallery buttons, and their visibility.
#include <cmath>
#include <cstdio>

#include "animation/RecordingAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/MainScreenServices.h"
#include "character/MimicorViewController.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "recording/AnimRecording.h"
#include "sharing/ShareServices.h"
#include "voice/AQPlayer.h"
#include "voice/AQRecorder.h"
#include "voice/SoundProcessing.h"
#include "voice/SpeakHereController.h"

namespace {
constexpr const char* kShowAppsGrid = "showAppsGrid";
constexpr const char* kChangeAboutButtonImage = "changeAboutButtonImage";
constexpr double kRecordingLimit = 45.0;
constexpr double kCountDownFrom = 35.0;
// The countdown's colours: light digits on dark green.
constexpr plat::Color kCountDownText{1.0, 0.98, 0.88, 1};
constexpr plat::Color kCountDownBack{0.04, 0.27, 0.12, 0.92};

bool tablet() {
    return plat::Device::isTablet();
}
plat::ImagePtr loadPicture(const std::string& name) {
    return plat::Image::named(name);
}
}  // namespace

std::string MimicorViewController::devicePicture(const std::string& tabletName,
                                                 const std::string& phoneName) {
    return tablet() ? tabletName : phoneName;
}

// ---------------------------------------------------------------------------------------------
// Recording

void MimicorViewController::toggleRecording() {
    // Chooses one of three actions from the current state: a replay that is running and not paused
    // is stopped; otherwise a recording in progress is stopped; otherwise a new recording starts.
    auto& rec = AnimRecording::sharedRecording();
    if (recAnimation_ && currAnimation_ == recAnimation_.get() && !recAnimation_->animationPaused())
        stopAnimationReplay();
    else if (rec.isRecording())
        stopAnimationRecording();
    else
        startAnimationRecording();
}

void MimicorViewController::startAnimationRecording() {
    // Set to -1 so the call below moves it to 0 and the button starts on the first frame of its
    // animation.
    recButtonAnimImageIndex_ = -1;
    animateRecButtonImage();
    auto& rec = AnimRecording::sharedRecording();
    rec.startRecording();
    // If the listening animation is already on screen, the recording is marked as starting inside
    // a listening stretch, so that stretch's audio is collected like one that began after the
    // start.
    if (listeningAnim_ && currAnimation_ == listeningAnim_.get()) rec.markListeningStart();
    startCharacterAnimationRecording();
    // A new timer is scheduled only when there is no valid one, so repeated starts never stack two
    // half-second loops.
    if (!recTimer_ || !plat::RunLoop::main().isTimerValid(recTimer_))
        recTimer_ =
            plat::RunLoop::main().scheduleTimer(0.5, true, [this] { animationRecordingLoop(); });
}

// Runs every half second while recording. It steps the button animation, ends the recording at
// kRecordingLimit, and from kCountDownFrom onward shows the seconds left.
void MimicorViewController::animationRecordingLoop() {
    auto& rec = AnimRecording::sharedRecording();
    // While paused, the button image moves only off frame 0 and then holds, so a paused recording
    // shows a still button.
    if (rec.recordingPaused()) {
        if (recButtonAnimImageIndex_ == 0) animateRecButtonImage();
        return;
    }
    animateRecButtonImage();
    if (!rec.isRecording()) return;
    const double t = rec.recordingTime();
    // For example, at t = 37.3 the label reads floor(45 - 37.3) = 7. At t = 35.0 it reads 10. At
    // 45 or later the recording stops instead.
    if (t >= kRecordingLimit) {
        stopAnimationRecording();
    } else if (t >= kCountDownFrom) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(std::floor(kRecordingLimit - t)));
        if (countDownLabel_) {
            countDownLabel_->setText(buf);
            countDownLabel_->setHidden(false);
        }
    }
}

void MimicorViewController::stopAnimationRecording(bool menu, bool stopAudio) {
    // The loop timer is invalidated first, so no tick can run against a recording that is being
    // stopped.
    if (recTimer_) {
        plat::RunLoop::main().invalidateTimer(recTimer_);
        recTimer_ = 0;
    }
    // The animation current when the stop began. It decides below whether buffered listening or
    // talking frames and audio are added.
    SoundAnimation* current = currAnimation_;
    auto& rec = AnimRecording::sharedRecording();
    rec.markRecordingStop();
    pauseAnimations(stopAudio);
    // Buffered material is processed and the duration logged only if a recording was still
    // running. The character's recording stops and the button resets either way.
    if (rec.isRecording()) {
        processBufferedAnimationRecording(current);
        rec.stopRecording();
        // Read after stopRecording, so it is the final length.
        const double length = rec.recordingTime();
        if (length > 0) {
            // Buckets the length into five-second ranges. For example, 12.7 s gives floor 12, then
            // 12 / 5 * 5 = 10, which is logged as "10-15".
            const int from = static_cast<int>(std::floor(length)) / 5 * 5;
            char range[32];
            std::snprintf(range, sizeof range, "%d-%d", from, from + 5);
            MainScreenServices::shared().logEvent("VideoRecording", {{"duration", range}});
        }
    }
    stopCharacterAnimationRecording();
    if (menu) showActionSheet();
    // This also clears and hides the countdown label, through setRecButtonImage.
    setRecButtonImage(devicePicture("RecButton1-120.png", "RecButton1.png"), false);
}

void MimicorViewController::stopRecording() {
    if (AnimRecording::sharedRecording().isRecording()) stopAnimationRecording(false, false);
}

// Adds whatever the listening or talking animation still holds to the recording: the audio up to
// the sound-start mark, then talk frames one step at a time.
void MimicorViewController::processBufferedAnimationRecording(SoundAnimation* a) {
    // Only the listening and talk animations keep buffered material. Any other animation, or none,
    // adds nothing.
    if (!a || (a != listeningAnim_.get() && a != talkAnimation_.get())) return;
    auto& rec = AnimRecording::sharedRecording();
    SoundProcessing* sp = &audioController_->recorder()->processing();
    if (a == listeningAnim_.get()) {
        {
            // The flush runs under the processing lock, so it cannot interleave with input buffers
            // processed in the meantime.
            std::lock_guard<std::mutex> lock(sp->processingLock);
            sp->FlushProcessingBuffer();
        }
        rec.markListeningStop();
        // Reset so that nextFramePath below starts the talk frames from the beginning.
        talkAnimation_->resetTalkAnimation();
    }
    rec.addAudioFromSoundProcessingBufferToSoundStartMark(*sp);
    sp->SyncAnimationFrames();
    int outOfBins = 0;
    // Each pass moves the recording one frame forward and adds one talk frame. The loop ends once
    // the talk animation has reported running out of sound bins three times.
    while (outOfBins < 3) {
        const std::string path = talkAnimation_->nextFramePath();
        rec.seekRecordingOneFrameForward();
        rec.addImage(path);
        if (talkAnimation_->isTalkAnimationOutOfSoundBins()) ++outOfBins;
    }
}

// ---------------------------------------------------------------------------------------------
// Replay

void MimicorViewController::startAnimationReplay() {
    // The view is rebuilt first, so the controls below exist before they are shown, hidden or
    // moved.
    if (didViewUnload_) viewDidLoad();  // the replay is drawn into the rebuilt view
    toggleControls(false);
    recordVideoButton_->setHidden(false);
    positionRecordAndAboutButton();
    auto& rec = AnimRecording::sharedRecording();
    // A recording still running is stopped without the processing that stopAnimationRecording
    // does.
    if (rec.isRecording()) rec.stopRecording();
    pauseAnimations();
    talkAnimation_->setAnimationPaused(true);
    playAnimation(recAnimation_.get());
    AQPlayer* player = audioController_->player();
    // The old play queue is disposed of, then rebuilt from the recording's buffered audio in the
    // recorder's format, so the replay's sound matches what was captured.
    player->DisposeQueue(true);
    player->CreateQueueForAnimRecordingBuffer(recAnimation_->animRecording(),
                                              audioController_->recorder()->recordFormat);
    // The replay holds its pictures until the sound reports its start. play() lets it go on
    // silently if the sound device does not start.
    recAnimation_->setWaitingForSoundSync(true);
    play();
    setRecButtonImage(devicePicture("RecButton3-120.png", "RecButton3.png"), false);
    // The idle timer stays off for the whole replay. stopAnimationReplay turns it back on.
    plat::Application::shared().setIdleTimerDisabled(true);
    isAnimationsReplayInProgress_ = true;
}

void MimicorViewController::stopAnimationReplay() {
    stopPlayingAudio();  // the replay's sound ends with its picture
    if (recAnimation_) {
        recAnimation_->setAnimationPaused(true);
        recAnimation_->hideAllLayerViews();
    }
    positionRecordAndAboutButton();
    toggleControls(true);
    isAnimationsReplayInProgress_ = false;
    showActionSheet();
    setRecButtonImage(devicePicture("RecButton1-120.png", "RecButton1.png"), false);
    plat::Application::shared().setIdleTimerDisabled(false);
}

// ---------------------------------------------------------------------------------------------
// The share menu and the share screen

void MimicorViewController::showActionSheet() {
    // When a handler is installed, it takes over the menu entirely and none of the default steps
    // below run.
    if (shareMenuHandler) {
        shareMenuHandler(*this);
        return;
    }
    shareMainView_ = nullptr;  // a share screen that brings the menu back is closing
    // Ads stay hidden while the menu or a share screen is up. resumeAfterShareView shows them
    // again.
    showAds(false);
    reshowActionSheet();
}

void MimicorViewController::showActionSheetIpadOnMainThread() {
    plat::RunLoop::main().post([this] { showActionSheet(); });
}

void MimicorViewController::reshowActionSheet() {
    // A non-null preshare_ marks the menu as presented, so a second call cannot present it twice.
    if (preshare_) return;  // already shown
    toggleAllControls(false);
    auto menu = std::make_unique<Preshare>(this);
    if (tablet()) menu->setModalPresentationStyle(plat::ModalPresentationStyle::FormSheet);
    // A plain pointer is kept before ownership moves to the screen host. It is cleared whenever
    // the menu is dismissed from here.
    preshare_ = menu.get();
    plat::ViewController::screenHost().presentViewController(std::move(menu), false);
    pauseAnimations();
}

void MimicorViewController::logShareEvent(const std::string& word) {
    // The event's key says whether an image or a video was being shared, and the value names the
    // button.
    ShareServices::shared().logEvent("ShareMenuClicked",
                                     {{actionSheetImageMode_ ? "image" : "video", word}});
}

void MimicorViewController::preshareSelectedButton(int tag) {
    if (preshare_) {
        // preshare_ is cleared before dismissing, so reshowActionSheet can present the menu again
        // later.
        Preshare* menu = preshare_;
        preshare_ = nullptr;
        menu->dismissViewController(false);
    }
    // Only uploads check for an internet connection. Saving to the library and mail go straight to
    // shareVideo.
    auto online = [this](std::int32_t type) {
        if (ShareServices::shared().hasInternetReachability())
            shareVideo(type);
        else
            showNoInternetConnectionDialog();
    };
    // Video mode offers close, play, library, mail and two uploads. Image mode, below, has no play
    // and only one upload, and its close keeps the encoding files.
    if (!actionSheetImageMode_) {
        switch (tag) {
            case Preshare::kClose:
                logShareEvent("close");
                // Closing from video mode deletes the files made for video encoding before the
                // share screen is dismissed.
                AnimRecording::deleteFilesForVideoEncoding();
                performAfterDelay(
                    "shareMainViewDidClose", 0.1, [this] { shareMainViewDidClose(); }, true);
                break;
            case Preshare::kPlay:
                logShareEvent("play");
                startAnimationReplay();
                break;
            case Preshare::kPhotos:
                logShareEvent("library");
                shareVideo(ShareMainView::kShareLibraryVideo);
                break;
            case Preshare::kMail:
                logShareEvent("email");
                shareVideo(ShareMainView::kShareMailVideo);
                break;
            case Preshare::kFacebook:
                logShareEvent("facebook");
                online(ShareMainView::kShareFacebookVideo);
                break;
            case Preshare::kYouTube:
                logShareEvent("youtube");
                online(ShareMainView::kShareYouTube);
                break;
            default:
                break;
        }
        return;
    }
    switch (tag) {
        case Preshare::kClose:
            logShareEvent("close");
            performAfterDelay(
                "shareMainViewDidClose", 0.1, [this] { shareMainViewDidClose(); }, true);
            break;
        case Preshare::kPhotos:
            logShareEvent("library");
            shareVideo(ShareMainView::kShareLibraryImage);
            break;
        case Preshare::kMail:
            logShareEvent("email");
            shareVideo(ShareMainView::kShareMailImage);
            break;
        case Preshare::kFacebook:
            logShareEvent("facebook");
            online(ShareMainView::kShareFacebookImage);
            break;
        default:
            break;
    }
}

void MimicorViewController::showNoInternetConnectionDialog() {
    const char* message =
        actionSheetImageMode_
            ? "This image cannot be uploaded because you are currently not connected to the "
              "internet. Please make sure you have an internet connection and try again."
            : "This video cannot be uploaded because you are currently not connected to the "
              "internet. Please make sure you have an internet connection and try again.";
    plat::Application::shared().showAlert({MainScreenServices::localized("No internet connection"),
                                           MainScreenServices::localized(message),
                                           {MainScreenServices::localized("OK")},
                                           [this](int) {
                                               // After OK, the share menu comes back a moment later
                                               // so the user can choose again.
                                               performAfterDelay(
                                                   "showActionSheet", 0.01,
                                                   [this] { showActionSheet(); }, true);
                                           }});
}

void MimicorViewController::shareVideo(std::int32_t shareType) {
    pauseAnimations();
    auto share = std::make_unique<ShareMainView>();
    if (tablet()) share->setModalPresentationStyle(plat::ModalPresentationStyle::FormSheet);
    share->setShareType(shareType);
    share->setDelegate(this);
    shareMainView_ = share.get();
    // The share screen animates in only on a tablet, and not during a single sign-on start.
    const bool animated = tablet() && !MainScreenServices::shared().isSingleSignOnStart();
    plat::ViewController::screenHost().presentViewController(std::move(share), animated);
}

void MimicorViewController::shareMainViewDidClose() {
    shareMainView_ = nullptr;
    resumeAfterShareView();
}

// Undoes what showing the menu did: animations resume, controls and ads come back, and the menu
// returns to video mode.
void MimicorViewController::resumeAfterShareView() {
    resumeAnimations();
    MainScreenServices::shared().clearSingleSignOnStart();
    actionSheetImageMode_ = false;
    toggleAllControls(true);
    showAds(true);
}

bool MimicorViewController::makeVideo(
    std::function<void(bool ok, const std::string& videoPath)> done) {
    AnimRecording& rec = AnimRecording::sharedRecording();
    // Refuses while recording, when nothing was recorded, or while a video is already being made.
    // In each case no state is changed.
    if (rec.isRecording() || rec.imagePaths().empty()) return false;
    if (videoMaker_ && videoMaker_->isRunning()) return false;
    if (preshare_) {
        // Asked for while the share menu is up: this stands for the menu's choice.
        Preshare* menu = preshare_;
        preshare_ = nullptr;
        menu->dismissViewController(false);
    }
    if (!animationsPaused_) pauseAnimations();
    // Created once on the first call and reused for later videos.
    if (!videoMaker_) videoMaker_ = std::make_unique<MakeVideoController>(view_);
    const bool started = videoMaker_->start([this, done](bool ok, const std::string& path) {
        if (done) done(ok, path);
        auto& app = plat::Application::shared();
        if (ok) {
            app.showAlert({MainScreenServices::localized("Your video is ready."),
                           path,
                           {MainScreenServices::localized("OK")},
                           [this](int) {
                               // Resumes only if the screen is still paused and no replay has
                               // started meanwhile.
                               if (animationsPaused_ && !isAnimationsReplayInProgress_)
                                   resumeAfterShareView();
                           }});
        } else {
            // The menu comes back, so the user can try again or replay.
            app.showAlert({MainScreenServices::localized(MakeVideoController::kFailedTitle),
                           MainScreenServices::localized(MakeVideoController::kFailedMessage),
                           {MainScreenServices::localized("OK")},
                           [this](int) { showActionSheet(); }});
        }
    });
    // If the maker did not start, paused animations resume unless a replay is running.
    if (!started && animationsPaused_ && !isAnimationsReplayInProgress_) resumeAnimations();
    return started;
}

void MimicorViewController::setRecButtonImage(const std::string& name, bool /*animated*/) {
    if (!recordVideoButton_) return;
    recordVideoButton_->setBackgroundImage(loadPicture(name));
    // Clearing the title and hiding the label means any call here also ends the countdown display.
    recordVideoButton_->setTitle("");
    recordVideoButton_->setAlpha(1.0);
    if (countDownLabel_) {
        countDownLabel_->setText("");
        countDownLabel_->setHidden(true);
    }
}

void MimicorViewController::animateRecButtonImage() {
    // With no animation frames the index stays as it is. Otherwise it cycles, for example with 3
    // frames: -1, 0, 1, 2, 0.
    if (recButtonAnimImages_.empty()) return;
    recButtonAnimImageIndex_ =
        (recButtonAnimImageIndex_ + 1) % static_cast<int>(recButtonAnimImages_.size());
    if (!recordVideoButton_) return;
    recordVideoButton_->setBackgroundImage(
        loadPicture(recButtonAnimImages_[recButtonAnimImageIndex_]));
}

void MimicorViewController::positionRecordAndAboutButton() {
    // The record button is 120 points square on a tablet and 60 on a phone.
    const plat::Rect recFrame = tablet() ? plat::Rect{0, 0, 120, 120} : plat::Rect{0, 0, 60, 60};
    if (recordVideoButton_) recordVideoButton_->setFrame(recFrame);
    // The label is built once and reused. Later calls only move it.
    if (!countDownLabel_) {
        // Large light digits on a dark green tag under the button, shown while counting.
        auto label = std::make_unique<plat::Label>();
        label->setFont(tablet() ? "Sans Bold 40" : "Sans Bold 24");
        label->setTextColor(kCountDownText);
        label->setBackgroundColor(kCountDownBack);
        label->setCornerRadius(tablet() ? 10 : 6);
        label->setTextAlignment(1);
        label->setNumberOfLines(1);
        label->setShadowColor({0, 0, 0, 0.6});
        label->setShadowOffset({1, 1});
        label->setUserInteractionEnabled(false);
        label->setHidden(true);
        countDownLabel_ = view_->addSubview(std::move(label));
    }
    // Centered under the button. On a tablet midX is 60, giving x 20 and y 112. On a phone midX is
    // 30, giving x 6 and y 58.
    countDownLabel_->setFrame(tablet()
                                  ? plat::Rect{recFrame.midX() - 40, recFrame.maxY() - 8, 80, 56}
                                  : plat::Rect{recFrame.midX() - 24, recFrame.maxY() - 2, 48, 34});
    if (aboutButton_)
        aboutButton_->setFrame(tablet() ? plat::Rect{578, 40, 40, 40}
                                        : plat::Rect{220, 17, 25, 25});
    // The gallery button follows the basic controls' current visibility.
    showBtnMediaPreview(!basicControlsHidden_);
}

// ---------------------------------------------------------------------------------------------
// Visibility

void MimicorViewController::toggleControls(bool show) {
    // Stored so that setGridButton and positionRecordAndAboutButton keep the same visibility
    // later.
    basicControlsHidden_ = !show;
    showBtnMediaPreview(show);
    toggleCharacterControls(show);
    if (aboutButton_) aboutButton_->setHidden(!show);
    if (!show) {
        if (btnGrid_) btnGrid_->setHidden(true);
    } else {
        // Shows the grid button only if it already has a background image.
        showGridButton();
    }
}

void MimicorViewController::toggleAllControls(bool show) {
    // The record button is shown or hidden only here, not by toggleControls.
    if (recordVideoButton_) recordVideoButton_->setHidden(!show);
    toggleControls(show);
}

void MimicorViewController::setAdParentViewVisible(bool visible) {
    if (adParentView_) adParentView_->setHidden(!visible);
}

// ---------------------------------------------------------------------------------------------
// Grid button

void MimicorViewController::setGridButton() {
    if (!btnGrid_) return;
    plat::ImagePtr img = MainScreenServices::shared().gridItemButtonImage();
    btnGrid_->setBackgroundImage(img);
    btnGrid_->setBackgroundContentMode(plat::ContentMode::ScaleAspectFit);
    btnGrid_->setClipsToBounds(true);
    btnGrid_->setTitle("");
    btnGrid_->setImage(nullptr);
    btnGrid_->setExclusiveTouch(true);
    // Stays hidden while the basic controls are hidden or when the services returned no image.
    btnGrid_->setHidden(basicControlsHidden_ || !img);
}

void MimicorViewController::showGridButton() {
    if (!btnGrid_) return;
    btnGrid_->setFrame(tablet() ? plat::Rect{648, 0, 120, 120} : plat::Rect{260, 0, 60, 60});
    btnGrid_->setHidden(!btnGrid_->backgroundImage());
}

void MimicorViewController::gridIconIsAvailable() {
    setGridButton();
    refreshAdProvidersFromGrid();
    scheduleAboutButtonImageRotation();
}

void MimicorViewController::showGrid() {
    // Returns if the grid is already up or another modal screen is shown.
    if (gridShown_ || MainScreenServices::shared().isModalScreenShown()) return;
    stopRecording();
    MainScreenServices::shared().logEvent("GridShow", {});
    // Delayed under a name, so cancelPendingGridAnimation can drop it, for example when the about
    // screen opens first.
    performAfterDelay(
        kShowAppsGrid, 0.2, [this] { showAppsGrid(); }, true);
}

void MimicorViewController::showAppsGrid() {
    auto& services = MainScreenServices::shared();
    if (services.gridHasItemsToDisplay()) {
        // Animations pause while the grid is up. appGridDidClose resumes them.
        if (!animationsPaused_) pauseAnimations();
        gridShown_ = true;
        services.showAppsGrid(*this);
    } else {
        // With nothing to show, the views are rebuilt as if the grid had closed.
        initViews();
    }
}

void MimicorViewController::appGridDidClose() {
    gridShown_ = false;
    initViews();
    if (animationsPaused_) resumeAnimations();
}

void MimicorViewController::cancelPendingGridAnimation() {
    cancelPerform(kShowAppsGrid);
}

// ---------------------------------------------------------------------------------------------
// Gallery button

void MimicorViewController::createMediaView() {
    // Returns at once after the first call, so the button is added to the view only once.
    if (btnMedia_) return;
    auto b = std::make_unique<plat::Button>(tablet() ? plat::Rect{150, 40, 40, 40}
                                                     : plat::Rect{75, 17, 25, 25});
    b->setImage(loadPicture(devicePicture("movieWhiteIpad.png", "movieWhite.png")));
    b->setHidden(true);
    b->setExclusiveTouch(true);
    b->addTarget([this] { showMedia(); }, plat::ControlEvent::TouchDown);
    btnMedia_ = view_->addSubview(std::move(b));
}

bool MimicorViewController::canShowMediaPreview() const {
    // Both the flag and the service's media list must be ready.
    return mediaPreviewEnabled_ && MainScreenServices::shared().isMediaListReady();
}

void MimicorViewController::showBtnMediaPreview(bool show) {
    if (btnMedia_) btnMedia_->setHidden(!(show && canShowMediaPreview()));
}

void MimicorViewController::showMedia() {
    stopRecording();
    pauseAnimations();
    // Without a gallery screen it closes as soon as it opens, which resumes this screen.
    if (!MainScreenServices::shared().showMedia(*this))
        plat::RunLoop::main().post([this] { closeMediaView(); });
}

void MimicorViewController::closeMediaView() {
    resumeAnimations();
}

// ---------------------------------------------------------------------------------------------
// About button

void MimicorViewController::scheduleAboutButtonImageRotation() {
    if (!aboutButton_) return;
    const std::string info = devicePicture("Info2WhiteIpad.png", "Info2White.png");
    aboutButton_->setImage(loadPicture(info));
    // The rotation is built only while the index is 0 and animations run. Otherwise only the info
    // picture is set.
    if (aboutImagesArrayIndex_ != 0 || animationsPaused_) return;
    auto& services = MainScreenServices::shared();
    // A link that is empty or "0" counts as absent.
    const bool fb = services.aboutFBLink() != "0" && !services.aboutFBLink().empty();
    const bool tw = services.aboutTWLink() != "0" && !services.aboutTWLink().empty();
    if (!fb && !tw) return;
    aboutImagesArray_ = {info};
    // Two rounds of social icons, each followed by the info picture. With both links: info, fb,
    // info, tw, info, fb, info, tw, info, which is 9 entries. With one link: 5 entries.
    for (int round = 0; round < 2; ++round) {
        if (fb) {
            aboutImagesArray_.push_back(devicePicture("facebookT25Ipad.png", "facebookT25.png"));
            aboutImagesArray_.push_back(info);
        }
        if (tw) {
            aboutImagesArray_.push_back(devicePicture("twitterT25Ipad.png", "twitterT25.png"));
            aboutImagesArray_.push_back(info);
        }
    }
    aboutButton_->setImage(loadPicture(aboutImagesArray_[0]));
    aboutImagesArrayIndex_ = 1;
    scheduleAboutButtonSwitch();
}

void MimicorViewController::scheduleAboutButtonSwitch() {
    if (animationsPaused_) return;
    cancelPerform(kChangeAboutButtonImage);
    // An odd index means the info picture is showing, so it stays 10.5 s. A social icon then stays
    // 1.5 s.
    performAfterDelay(kChangeAboutButtonImage, aboutImagesArrayIndex_ % 2 == 1 ? 10.5 : 1.5,
                      [this] { changeAboutButtonImage(); });
}

void MimicorViewController::changeAboutButtonImage() {
    // At the end the index is left past the last entry, so later rotation calls only set the info
    // picture.
    if (aboutImagesArrayIndex_ >= aboutImagesArray_.size()) return;
    // The new picture flips in from the left over half a second.
    const plat::ImagePtr next = loadPicture(aboutImagesArray_[aboutImagesArrayIndex_]);
    plat::View::transition(aboutButton_, 0.5, plat::TransitionStyle::FlipFromLeft,
                           [this, &next] { aboutButton_->setImage(next); });
    ++aboutImagesArrayIndex_;
    // After the last image no switch is scheduled, so the rotation stops on the final info
    // picture.
    if (aboutImagesArrayIndex_ < aboutImagesArray_.size()) scheduleAboutButtonSwitch();
}

void MimicorViewController::showAbout() {
    // A grid still waiting on its delay is dropped, so it cannot open over the about screen.
    cancelPendingGridAnimation();
    showVelquinAbout();
}

void MimicorViewController::showVelquinAbout() {
    stopRecording();
    pauseAnimations();
    // If the services do not show an about screen, closing is posted, which resumes the
    // animations.
    if (!MainScreenServices::shared().showAbout(*this))
        plat::RunLoop::main().post([this] { closeVelquinAbout(); });
}

void MimicorViewController::closeVelquinAbout() {
    resumeAnimations();
}

// Returns true and pauses the animations when a newsletter or news screen should be shown. Returns
// false while recording.
bool MimicorViewController::showNewsletterOrNewsAlert() {
    if (AnimRecording::sharedRecording().isRecording()) return false;
    auto& services = MainScreenServices::shared();
    // Users who have subscribed get something only when a news alert is pending and the newsletter
    // alert was not shown. Everyone else always gets true.
    if (services.userHasSubscribedToNewsletter(*this)) {
        if (services.didShowNewsletterAlert() || !services.hasInAppNewsAlertToShow()) return false;
    }
    pauseAnimations();
    return true;
}

void MimicorViewController::didCloseNewsletterSubscription() {
    // Resumes only if the animations are still paused.
    if (animationsPaused_) resumeAnimations();
}

void MimicorViewController::didCloseNewsAlert() {
    if (animationsPaused_) resumeAnimations();
}
