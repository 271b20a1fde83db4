// The listen-and-repeat controller and the audio session companion: toggles, interruptions,
// microphones coming and going, routes, settings, and one whole listen-and-repeat cycle on the
// WAV microphone and the capture speaker.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "test_audio_fixture.h"
#include "voice/AQPlayer.h"
#include "voice/AQRecorder.h"
#include "voice/AudioSessionListener.h"
#include "voice/SoundProcessing.h"
#include "voice/SpeakHereController.h"

using namespace audiotest;
using plat::AudioSession;

namespace {

// Each audioInputChanged call records what the controller reports as available at that moment, so
// a test can compare the whole sequence, e.g. {true, false} when a microphone appears and then
// goes.
struct Delegate : SpeakHereControllerDelegate {
    void audioInputChanged(SpeakHereController* c) override {
        changes.push_back(c->audioInputAvailable());
    }
    std::vector<bool> changes;
};

// Subscribes to the three playback-queue notifications for the object's lifetime and keeps their
// names in the order they are posted.
struct Notes {
    Notes() {
        auto& nc = plat::NotificationCenter::defaultCenter();
        for (const char* name :
             {kPlaybackQueueStarted, kPlaybackQueueStopped, kPlaybackQueueResumed})
            nc.addObserver(this, name,
                           [this](const plat::Notification& n) { names.push_back(n.name); });
    }
    // The observer is removed before the names vector goes away, so no notification reaches a
    // lambda whose captured this is gone.
    ~Notes() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> names;
};

class ControllerTest : public AudioFixture {
  protected:
    // A constant-level mono WAV of seconds * kRate samples at 4000, e.g. 1.0 s gives 11025 samples
    // and 3.0 s gives 33075. The name is fixed, so a second call overwrites the first.
    std::string soundFile(double seconds = 1.0) {
        return writeWav("sound.wav",
                        std::vector<std::int16_t>(static_cast<std::size_t>(seconds * kRate), 4000));
    }
};

// Building the controller alone must initialise and activate the session. It chooses PlayAndRecord
// because the WAV microphone counts as an input, links the player to the recorder and makes the
// controller the listener's delegate.
TEST_F(ControllerTest, SetsUpTheSessionForMicrophoneAndLoudspeaker) {
    useMicAndSpeaker(utterance(10, 0, 0));
    SpeakHereController c;
    auto& s = AudioSession::shared();
    EXPECT_TRUE(s.isInitialized());
    EXPECT_TRUE(s.isActive());
    EXPECT_EQ(s.category(), AudioSession::Category::PlayAndRecord);
    EXPECT_TRUE(c.audioInputAvailable());
    EXPECT_EQ(c.player()->recorder, c.recorder());
    EXPECT_EQ(AudioSessionListener::sharedListener().delegate(), &c);
    EXPECT_FALSE(c.recordingWasInterrupted());
    EXPECT_FALSE(c.playbackWasInterrupted());
    EXPECT_EQ(SpeakHereController::dataFilePath("recordedFile.caf"),
              plat::Paths::documentsPath("recordedFile.caf"));
}

// record() and play() each flip their state. play() posts Resumed at once; Started only arrives
// once the run loop has advanced, and Stopped comes from the second play(), which both stops and
// disposes the queue.
TEST_F(ControllerTest, RecordAndPlayAreToggles) {
    useMicAndSpeaker(utterance(10, 0, 0));
    Notes notes;
    SpeakHereController c;
    c.record();
    EXPECT_TRUE(c.recorder()->IsRunning());
    EXPECT_EQ(c.recorder()->fileName, plat::Paths::documentsPath("recordedFile.caf"));
    c.record();
    EXPECT_FALSE(c.recorder()->IsRunning());

    c.player()->CreateQueueForFile(soundFile());
    c.play();
    EXPECT_EQ(notes.names, std::vector<std::string>({kPlaybackQueueResumed}));
    advance(0.1);
    ASSERT_EQ(c.player()->isRunning, 1u);
    c.play();  // running: stops and disposes
    EXPECT_FALSE(c.player()->WasQueueStarted());
    EXPECT_EQ(c.player()->queue, nullptr);
    EXPECT_EQ(notes.names, std::vector<std::string>({kPlaybackQueueResumed, kPlaybackQueueStarted,
                                                     kPlaybackQueueStopped}));
}

// An injected OutputStart failure makes play() write exactly these two stderr lines and post no
// notification. The status is only passed through and compared as text.
TEST_F(ControllerTest, FailedPlaybackStartIsReportedWithoutNotification) {
    useMicAndSpeaker(utterance(10, 0, 0));
    Notes notes;
    SpeakHereController c;
    c.player()->CreateQueueForFile(soundFile());
    plat::AudioSystem::injectFailure(plat::AudioSystem::Op::OutputStart, -66681);
    testing::internal::CaptureStderr();
    c.play();
    // The chatter line, and the one line a user reads (the device said no).
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR STARTING AUDIO QUEUE! -66681\n"
              "the sound device cannot be started (error -66681): Santa goes on without sound\n");
    EXPECT_TRUE(notes.names.empty());
    EXPECT_FALSE(c.player()->WasQueueStarted());
}

// Three seconds of sound keep playback running at 0.3 s. The interruption stops the recorder,
// disposes the player (posting Stopped) and marks both as interrupted. Its end restarts only the
// recorder and clears both flags.
TEST_F(ControllerTest, InterruptionStopsBothAndRestartsOnlyListening) {
    useMicAndSpeaker(utterance(10, 0, 0));
    Notes notes;
    SpeakHereController c;
    c.record();
    c.player()->CreateQueueForFile(soundFile(3.0));
    c.play();
    advance(0.3);
    ASSERT_EQ(c.player()->isRunning, 1u);

    AudioSession::shared().beginInterruption();
    EXPECT_FALSE(c.recorder()->IsRunning());
    EXPECT_TRUE(c.recordingWasInterrupted());
    EXPECT_TRUE(c.playbackWasInterrupted());
    EXPECT_EQ(c.player()->queue, nullptr);
    EXPECT_FALSE(c.player()->WasQueueStarted());
    EXPECT_EQ(notes.names.back(), kPlaybackQueueStopped);
    advance(1.0);

    AudioSession::shared().endInterruption();
    EXPECT_TRUE(c.recorder()->IsRunning());
    EXPECT_FALSE(c.recordingWasInterrupted());
    EXPECT_FALSE(c.playbackWasInterrupted());
    EXPECT_EQ(c.player()->queue, nullptr);  // playback is not resumed
}

// endInterruption must not toggle off a recorder that record() already restarted, yet it still
// clears the interrupted flag.
TEST_F(ControllerTest, EndOfInterruptionLeavesARestartedRecorderRunning) {
    useMicAndSpeaker(utterance(10, 0, 0));
    SpeakHereController c;
    c.record();
    AudioSession::shared().beginInterruption();
    ASSERT_FALSE(c.recorder()->IsRunning());
    c.record();  // listening started again meanwhile (the main screen resumed)
    ASSERT_TRUE(c.recorder()->IsRunning());
    AudioSession::shared().endInterruption();
    EXPECT_TRUE(c.recorder()->IsRunning());
    EXPECT_FALSE(c.recordingWasInterrupted());
}

TEST_F(ControllerTest, MicrophoneComingAndGoing) {
    // A default AudioConfig has no input, so the session starts in MediaPlayback. Each
    // setInputAvailable switches the category and reaches the delegate exactly once.
    plat::AudioSystem::configure(plat::AudioConfig{});  // no microphone
    SpeakHereController c;
    Delegate d;
    c.setDelegate(&d);
    EXPECT_FALSE(c.audioInputAvailable());
    EXPECT_EQ(AudioSession::shared().category(), AudioSession::Category::MediaPlayback);

    AudioSession::shared().setInputAvailable(true);
    EXPECT_TRUE(c.audioInputAvailable());
    EXPECT_EQ(AudioSession::shared().category(), AudioSession::Category::PlayAndRecord);
    AudioSession::shared().setInputAvailable(false);
    EXPECT_EQ(AudioSession::shared().category(), AudioSession::Category::MediaPlayback);
    EXPECT_EQ(d.changes, std::vector<bool>({true, false}));
}

// Only the capture speaker is configured at first. speak() then turns the file into a microphone:
// its 2.3 s is 0.3 + 1.0 + 1.0 from utterance, and the delegate sees one change to true.
TEST_F(ControllerTest, SpeakingIntoTheFileMicrophoneWhileTheAppRuns) {
    plat::AudioConfig none;
    none.output = plat::AudioConfig::Output::Capture;
    none.speakerFile = speakerPath;
    ASSERT_TRUE(plat::AudioSystem::configure(none));
    SpeakHereController c;
    Delegate d;
    c.setDelegate(&d);
    ASSERT_FALSE(c.audioInputAvailable());
    advance(5.0);  // the app has run for a while
    const std::string phrase = writeWav("phrase.wav", utterance(0.3, 1.0, 1.0));
    const auto duration = plat::AudioSystem::speak(phrase);
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(*duration, 2.3, 0.01);
    EXPECT_EQ(d.changes, std::vector<bool>({true}));  // a microphone appeared
    c.record();
    ASSERT_TRUE(c.recorder()->IsRunning());
    // Polls in 0.1 s steps for up to 4 s of virtual time, which is enough for the 2.3 s phrase to
    // be heard and judged done.
    for (int i = 0; i < 40 && !c.recorder()->isDone; ++i) advance(0.1);
    EXPECT_TRUE(c.recorder()->isDone.load());
    c.record();
    std::string error;
    // A missing file gives nullopt and a non-empty error text.
    EXPECT_FALSE(plat::AudioSystem::speak(root + "/missing.wav", &error).has_value());
    EXPECT_FALSE(error.empty());
}

// Each case sets the hardware model, resets the session and builds a fresh controller, then
// reports a new-device route. Whether the session overrides to the speaker depends on both the
// model and the route, as the table lists. The saved device is restored afterwards.
TEST_F(ControllerTest, EarpieceRoutesGoBackToTheLoudspeaker) {
    struct Case {
        const char* model;
        const char* route;
        bool overridden;
    };
    const Case cases[] = {
        {"iPhone2,1", "ReceiverAndMicrophone", true},
        {"iPhone2,1", "HeadsetInOut", false},
        {"iPod2,1", "HeadsetInOut", true},
        {"iPod4,1", "HeadsetInOut", false},
        {"iPod1,1", "SpeakerAndMicrophone", false},
    };
    useMicAndSpeaker(utterance(1, 0, 0));
    const plat::DeviceInfo saved = plat::Device::current();
    for (const Case& k : cases) {
        plat::DeviceInfo info = saved;
        info.hardwareModel = k.model;
        plat::Device::setCurrent(info);
        AudioSession::shared().reset();
        SpeakHereController c;
        ASSERT_FALSE(AudioSession::shared().isRouteOverriddenToSpeaker());
        AudioSession::shared().changeRoute(k.route, AudioSession::kReasonNewDeviceAvailable);
        EXPECT_EQ(AudioSession::shared().isRouteOverriddenToSpeaker(), k.overridden)
            << k.model << " " << k.route;
    }
    plat::Device::setCurrent(saved);
}

// The default silence limit is 5 chunks. The longer_silence_listen setting raises it to 30 for a
// controller built afterwards. The injected SessionInitialize failure is printed once and leaves
// the session uninitialised with no input, yet the controller is still built.
TEST_F(ControllerTest, LongerSilenceSettingAndSessionFailures) {
    useMicAndSpeaker(utterance(1, 0, 0));
    {
        SpeakHereController c;
        EXPECT_EQ(c.recorder()->soundProcessing->silenceChunkLimit, 5);
    }
    plat::UserDefaults::standard().setBool("longer_silence_listen", true);
    AudioSession::shared().reset();
    plat::AudioSystem::injectFailure(plat::AudioSystem::Op::SessionInitialize, -12986);
    testing::internal::CaptureStderr();
    SpeakHereController c;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR INITIALIZING AUDIO SESSION! -12986\n");
    EXPECT_EQ(c.recorder()->soundProcessing->silenceChunkLimit, 30);
    EXPECT_FALSE(c.audioInputAvailable());
    EXPECT_FALSE(AudioSession::shared().isInitialized());
}

// One whole cycle as the main screen drives it: listen until the utterance is done, stop the
// recorder, replay what was heard, listen again.
TEST_F(ControllerTest, ListenAndRepeatCycle) {
    // 0.6 s noise, 1.5 s voice, 6 s noise. With gaps off, the capture file holds only the samples
    // that were played, so it can be compared sample for sample with the recorded buffer.
    useMicAndSpeaker(utterance(0.6, 1.5, 6.0), /*gaps=*/false);
    SpeakHereController c;
    AQRecorder& r = *c.recorder();
    c.record();
    const double start = now();
    bool sawSpeech = false;
    // Up to 6 s in 0.1 s steps. speechStarted is sampled on every step because only whether it was
    // ever set matters here.
    for (int i = 0; i < 60 && !r.isDone; ++i) {
        advance(0.1);
        sawSpeech = sawSpeech || r.soundProcessing->speechStarted;
    }
    ASSERT_TRUE(sawSpeech);
    ASSERT_TRUE(r.isDone.load());
    // Done about 0.6 s into the trailing noise: 0.6 + 1.5 + 0.6 = 2.7 s after the start, within
    // 0.25 s, which is about two and a half input buffers.
    EXPECT_NEAR(now() - start, 0.6 + 1.5 + 0.6, 0.25);  // half a second after the speech

    c.record();  // stop listening
    c.setupPlayerWithRecordBuffer();
    c.play();
    // What play() should produce is read from the processor's buffer. It is then compared with the
    // capture once the queue has stopped on its own, waiting at most 5 s.
    const int available = r.soundProcessing->availableSamples();
    std::vector<std::int16_t> expected(static_cast<std::size_t>(available));
    r.soundProcessing->ReadFromBuffer(expected.data(), 0, available);
    for (int i = 0; i < 50 && c.player()->WasQueueStarted(); ++i) advance(0.1);
    ASSERT_FALSE(c.player()->WasQueueStarted());
    const auto heard = speaker();
    EXPECT_EQ(heard, expected);
    // Shorter than what was said (1.1 times as fast), peak normalised to 25000.
    EXPECT_LT(heard.size(), static_cast<std::size_t>((1.5 + 0.6) * kRate));
    EXPECT_GT(heard.size(), static_cast<std::size_t>(1.5 / 1.1 * 0.8 * kRate));
    int peak = 0;
    for (auto v : heard) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GE(peak, 24990);
    EXPECT_LE(peak, 25000);

    // The third record() restarts listening. Both isDone and speechStarted must read false; the
    // last record() stops the recorder so the controller ends idle.
    c.record();  // listening again, from a clear processor
    EXPECT_TRUE(r.IsRunning());
    EXPECT_FALSE(r.isDone.load());
    EXPECT_FALSE(r.soundProcessing->speechStarted.load());
    c.record();
}

}  // namespace
