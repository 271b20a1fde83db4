// Sound devices that fail while Santa runs: the microphone pulled out while he listens (and
// plugged back in), a microphone whose device dies while another stays, a sound device or a
// microphone that refuses to start (the test back end's faults, and the real SDL back end on a
// driver whose files cannot be opened). Santa goes on reacting, the user is told once, and
// listening comes back when a microphone does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SantaHarness.h"
#include "animation/RecordingAnimation.h"
#include "animation/TalkAnimation.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/WavFile.h"
#include "sharing/Preshare.h"
#include "voice/AQPlayer.h"
#include "voice/AQRecorder.h"
#include "voice/SpeakHereController.h"
#include "voice/voice_test_support.h"

using santa_test::SantaHarness;

namespace {

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::size_t alertsSaying(const std::string& message) {
    const auto& alerts = plat::Application::shared().shownAlerts();
    return static_cast<std::size_t>(std::count_if(
        alerts.begin(), alerts.end(), [&](const auto& a) { return a.message == message; }));
}

// A file microphone hearing silence, there from the start (so the run has not yet said that a
// microphone is missing: that is said once per run).
std::string quietMicrophone() {
    const std::string quiet = plat::joinPath(plat::Paths::caches(), "quiet.wav");
    const std::vector<int16_t> silence(1103, 0);
    plat::createDirectories(plat::Paths::caches());
    plat::WavFile::writeMono16(quiet, silence.data(), silence.size(), 11025);
    return quiet;
}

santa_test::Options withMicrophoneFromTheStart() {
    santa_test::Options o;
    o.beforeScreen = [] {
        plat::AudioConfig audio;
        audio.input = plat::AudioConfig::Input::File;
        audio.micFile = quietMicrophone();
        plat::AudioSystem::configure(audio);
    };
    return o;
}

// Santa with a file microphone and a capture speaker, the intro over.
struct SantaWithMicrophone {
    SantaWithMicrophone() : h(withMicrophoneFromTheStart()) {
        phrase = voicetest::spokenPhrase("fault-phrase", "en+m3", 45,
                                         "Hello Santa, is it snowing at the north pole today");
        if (phrase.empty()) return;
        micPath = h.dataDir() + "/phrase.wav";
        const auto mic = voicetest::withNoiseFloor(phrase, 0.5, 1.5, 40.0, 7);
        if (!plat::WavFile::writeMono16(micPath, mic.data(), mic.size(), 11025)) return;
        plat::AudioConfig audio;
        audio.input = plat::AudioConfig::Input::File;
        audio.micFile = quietMicrophone();
        audio.output = plat::AudioConfig::Output::Capture;
        audio.speakerFile = h.dataDir() + "/speaker.wav";
        if (!plat::AudioSystem::configure(audio)) return;
        h.finishIntro();
        h.advance(2.0);  // the first idle blink is over
        // A microphone appears (hearing silence): he listens.
        const std::string quiet = h.dataDir() + "/quiet.wav";
        const std::vector<int16_t> silence(1103, 0);
        if (!plat::WavFile::writeMono16(quiet, silence.data(), silence.size(), 11025)) return;
        if (!plat::AudioSystem::speak(quiet)) return;
        ready = h.advanceUntil([&] { return recorder()->IsRunning(); }, 1.0);
    }
    ~SantaWithMicrophone() { plat::AudioSystem::clearInjectedFailures(); }

    YulemimicViewController& s() { return h.santa(); }
    AQRecorder* recorder() { return s().audioController()->recorder(); }
    bool showing(SoundAnimation* a) { return s().currAnimation() == a && !a->animationPaused(); }
    bool listeningShown() { return showing(s().listeningAnim()); }
    bool talking() { return showing(s().talkAnimation()); }
    // Says the phrase; answers whether he shows that he listens.
    bool sayPhrase() {
        if (!plat::AudioSystem::speak(micPath)) return false;
        return h.advanceUntil([&] { return listeningShown(); }, 6.0);
    }
    // Santa answers: the talking animation plays, then he is back to idle and listening.
    bool answers() {
        if (!h.advanceUntil([&] { return talking(); }, 10.0)) return false;
        return h.advanceUntil([&] { return !talking() && recorder()->IsRunning(); }, 10.0);
    }
    // A touch on his head still plays its animation to the end.
    bool reactsToATouch() {
        if (h.run(santa_test::tapAt(santa_test::kHead)) != 0) return false;
        if (!showing(s().animPokeHead())) return false;
        return h.advanceUntil([&] { return !showing(s().animPokeHead()); }, 10.0);
    }

    SantaHarness h;
    std::vector<int16_t> phrase;
    std::string micPath;
    bool ready = false;
};

}  // namespace

TEST(AudioFaults, MicrophonePulledOutWhileHeListensAndPluggedBackIn) {
    SantaWithMicrophone m;
    ASSERT_FALSE(m.phrase.empty()) << "espeak-ng is needed for this test";
    ASSERT_TRUE(m.ready);
    const std::size_t alertsBefore = alertsSaying("Plug in your microphone...");
    ASSERT_TRUE(m.sayPhrase());
    ASSERT_TRUE(m.recorder()->IsRunning());

    testing::internal::CaptureStderr();
    plat::AudioSystem::setMicrophonePlugged(false);
    m.h.advance(0.5);
    EXPECT_FALSE(m.recorder()->IsRunning());
    EXPECT_FALSE(m.s().audioController()->audioInputAvailable());
    EXPECT_FALSE(m.listeningShown()) << "he no longer shows that he listens";
    EXPECT_EQ(alertsSaying("Plug in your microphone..."), alertsBefore + 1);
    // He goes on: idle animations, touches.
    EXPECT_TRUE(m.h.advanceUntil(
        [&] { return m.s().currAnimation() && !m.s().currAnimation()->animationPaused(); }, 30.0));
    EXPECT_TRUE(m.reactsToATouch());
    EXPECT_FALSE(m.recorder()->IsRunning());
    testing::internal::GetCapturedStderr();

    // Back in: he listens again by himself and answers.
    plat::AudioSystem::setMicrophonePlugged(true);
    ASSERT_TRUE(m.h.advanceUntil([&] { return m.recorder()->IsRunning(); }, 3.0));
    ASSERT_TRUE(m.sayPhrase());
    EXPECT_TRUE(m.answers());
    EXPECT_EQ(alertsSaying("Plug in your microphone..."), alertsBefore + 1);
}

// "Plug in your microphone..." is said once per run: at the start when there is none; a
// microphone that comes and goes later does not bring it back.
TEST(AudioFaults, TheMissingMicrophoneIsSaidOncePerRun) {
    const std::size_t alertsBefore = alertsSaying("Plug in your microphone...");
    testing::internal::CaptureStderr();
    {
        SantaHarness h;  // no microphone
        EXPECT_EQ(alertsSaying("Plug in your microphone..."), alertsBefore + 1);
        h.finishIntro();
        ASSERT_TRUE(plat::AudioSystem::speak(quietMicrophone()));  // one appears
        ASSERT_TRUE(h.advanceUntil(
            [&] { return h.santa().audioController()->recorder()->IsRunning(); }, 3.0));
        plat::AudioSystem::setMicrophonePlugged(false);
        h.advance(1.0);
        EXPECT_FALSE(h.santa().audioController()->audioInputAvailable());
        plat::AudioSystem::setMicrophonePlugged(true);
        h.advance(1.0);
        plat::AudioSystem::setMicrophonePlugged(false);
        h.advance(1.0);
        EXPECT_EQ(alertsSaying("Plug in your microphone..."), alertsBefore + 1);
        plat::AudioSystem::setMicrophonePlugged(true);
    }
    testing::internal::GetCapturedStderr();
}

TEST(AudioFaults, AMicrophoneWhoseDeviceDiesIsListenedToAgainWhileOneIsThere) {
    SantaWithMicrophone m;
    ASSERT_FALSE(m.phrase.empty()) << "espeak-ng is needed for this test";
    ASSERT_TRUE(m.ready);
    const std::size_t alertsBefore = plat::Application::shared().shownAlerts().size();
    ASSERT_TRUE(m.sayPhrase());

    testing::internal::CaptureStderr();
    plat::AudioSystem::failRunningInputQueues();
    m.h.advance(0.2);
    EXPECT_FALSE(m.recorder()->IsRunning());
    EXPECT_FALSE(m.listeningShown());
    EXPECT_TRUE(m.s().audioController()->audioInputAvailable());
    // Listening starts again on its own, and works.
    ASSERT_TRUE(m.h.advanceUntil([&] { return m.recorder()->IsRunning(); }, 3.0));
    ASSERT_TRUE(m.sayPhrase());
    EXPECT_TRUE(m.answers());
    // Once more: said again, since listening worked in between.
    plat::AudioSystem::failRunningInputQueues();
    m.h.advance(0.2);
    ASSERT_TRUE(m.h.advanceUntil([&] { return m.recorder()->IsRunning(); }, 3.0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "the microphone stopped working: Santa listens again when it is back"), 2u)
        << err;
    EXPECT_EQ(plat::Application::shared().shownAlerts().size(), alertsBefore)
        << "another microphone is there: nothing to plug in";
}

TEST(AudioFaults, TheInputQueueTellsItsListenersOnlyWhileItExists) {
    SantaHarness h;
    plat::AudioConfig audio;
    audio.input = plat::AudioConfig::Input::File;
    audio.micFile = h.dataDir() + "/quiet.wav";
    const std::vector<int16_t> quiet(11025, 0);
    ASSERT_TRUE(plat::WavFile::writeMono16(audio.micFile, quiet.data(), quiet.size(), 11025));
    ASSERT_TRUE(plat::AudioSystem::configure(audio));
    struct Told {
        int times = 0;
        static void heard(void* user, plat::AudioInputQueue* q, plat::AudioInputQueue::Property) {
            ++static_cast<Told*>(user)->times;
            EXPECT_FALSE(q->isRunning());
            EXPECT_EQ(q->error(), plat::kAudioNoDevice);
        }
        static void input(void*, plat::AudioInputQueue* q, plat::AudioQueueBuffer* b,
                          const plat::AudioTimeStamp*, std::uint32_t,
                          const plat::PacketDescription*) {
            q->enqueueBuffer(b);
        }
    } told;
    std::unique_ptr<plat::AudioInputQueue> q, gone;
    const auto voice = plat::StreamFormat::pcm16(11025, 1);
    for (auto* queue : {&q, &gone}) {
        ASSERT_EQ(plat::AudioInputQueue::create(voice, Told::input, &told, queue), plat::kAudioOK);
        plat::AudioQueueBuffer* b = nullptr;
        ASSERT_EQ((*queue)->allocateBuffer(2206, &b), plat::kAudioOK);
        ASSERT_EQ((*queue)->enqueueBuffer(b), plat::kAudioOK);
        ASSERT_EQ((*queue)->addPropertyListener(plat::AudioInputQueue::Property::IsRunning,
                                                Told::heard, &told),
                  plat::kAudioOK);
        ASSERT_EQ((*queue)->start(), plat::kAudioOK);
        EXPECT_EQ((*queue)->error(), plat::kAudioOK);
    }
    h.advance(0.3);
    plat::AudioSystem::setMicrophonePlugged(false);
    gone.reset();  // disposed of before the report arrives: nobody is called for it
    EXPECT_FALSE(q->isRunning());
    h.advance(0.1);
    EXPECT_EQ(told.times, 1);
    EXPECT_EQ(q->start(), plat::kAudioNoDevice) << "nothing to start while it is pulled out";
    EXPECT_FALSE(plat::AudioSystem::inputAvailable());
    plat::AudioSystem::setMicrophonePlugged(true);
    EXPECT_EQ(q->start(), plat::kAudioOK);
    EXPECT_EQ(q->error(), plat::kAudioOK);
    h.advance(0.1);
    EXPECT_EQ(told.times, 1) << "start and stop are not reported";
    q->stop(true);
    h.advance(0.1);
    EXPECT_EQ(told.times, 1);
}

// The sound device refuses every start: Santa plays his animations silently to their end,
// replays a performance, answers what he heard (silently) and listens again; one line says why.
TEST(AudioFaults, ASoundDeviceThatRefusesToStartLeavesSantaUsableWithoutSound) {
    struct Case {
        const char* name;
        plat::AudioSystem::Op op;
    };
    for (const Case& c : {Case{"start", plat::AudioSystem::Op::OutputStart},
                          Case{"create", plat::AudioSystem::Op::OutputCreate}}) {
        SCOPED_TRACE(c.name);
        SantaWithMicrophone m;
        ASSERT_FALSE(m.phrase.empty()) << "espeak-ng is needed for this test";
        ASSERT_TRUE(m.ready);
        plat::AudioSystem::injectFailure(c.op, plat::kAudioNoDevice, 1000000);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(m.reactsToATouch());
        EXPECT_TRUE(m.reactsToATouch());

        // A performance, stopped, replayed from the share menu.
        int menus = 0;
        m.s().shareMenuHandler = [&](MimicorViewController&) { ++menus; };
        ASSERT_EQ(m.h.run("button record\n" + santa_test::tapAt(santa_test::kHead) +
                          "wait 2\nbutton record\nwait 0.5\n"),
                  0);
        ASSERT_EQ(menus, 1);
        m.s().preshareSelectedButton(Preshare::kPlay);
        EXPECT_TRUE(m.h.advanceUntil([&] { return menus == 2; }, 30.0))
            << "the replay ends and the menu comes back";
        m.s().preshareSelectedButton(Preshare::kClose);
        m.h.advance(0.5);
        EXPECT_FALSE(m.s().animationsPaused());

        // He hears the phrase and answers it without sound.
        ASSERT_TRUE(m.h.advanceUntil([&] { return m.recorder()->IsRunning(); }, 5.0));
        ASSERT_TRUE(m.sayPhrase());
        EXPECT_TRUE(m.answers());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(err,
                        "the sound device cannot be started (error '!dev'): Santa goes on "
                        "without sound"),
                  1u)
            << err;
        EXPECT_EQ(plat::AudioSystem::capturedFrames(), 0u) << "nothing was played";
    }
}

TEST(AudioFaults, AMicrophoneThatRefusesToStartIsSaidOnceAndSantaGoesOn) {
    SantaWithMicrophone m;
    ASSERT_TRUE(m.ready || m.phrase.empty());
    if (m.phrase.empty()) GTEST_SKIP() << "espeak-ng is needed for this test";
    plat::AudioSystem::injectFailure(plat::AudioSystem::Op::InputStart, plat::kAudioNoDevice,
                                     1000000);
    testing::internal::CaptureStderr();
    m.s().pauseAnimations();
    m.s().resumeAnimations();  // listening is tried again
    EXPECT_FALSE(m.recorder()->IsRunning());
    EXPECT_TRUE(m.reactsToATouch());
    m.s().pauseAnimations();
    m.s().resumeAnimations();
    EXPECT_TRUE(m.reactsToATouch());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err,
                    "the microphone cannot be started (error '!dev'): Santa goes on without "
                    "listening"),
              1u)
        << err;
    // The device works again: the next start listens.
    plat::AudioSystem::clearInjectedFailures();
    m.s().pauseAnimations();
    m.s().resumeAnimations();
    EXPECT_TRUE(m.recorder()->IsRunning());
    ASSERT_TRUE(m.sayPhrase());
    EXPECT_TRUE(m.answers());
}

// The real SDL back ends on SDL's disk driver, whose files cannot be opened: neither the sound
// device nor the microphone starts. Santa goes on; one line each says so.
TEST(AudioFaults, RealDevicesThatCannotBeOpened) {
    SantaHarness h;
    h.finishIntro();
    plat::AudioSystem::shutdown();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent/yulemimic/out.raw", 1);
    setenv("SDL_DISKAUDIOFILEIN", "/nonexistent/yulemimic/in.raw", 1);
    plat::AudioConfig devices;
    devices.input = plat::AudioConfig::Input::Device;
    devices.output = plat::AudioConfig::Output::Device;
    ASSERT_TRUE(plat::AudioSystem::configure(devices));
    const bool haveDriver = plat::AudioSystem::inputAvailable();
    testing::internal::CaptureStderr();
    if (haveDriver) {
        plat::AudioSession::shared().audioDevicesChanged();  // SDL lists a microphone
        EXPECT_TRUE(h.santa().audioController()->audioInputAvailable());
    }
    auto& s = h.santa();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(h.run(santa_test::tapAt(santa_test::kHead)), 0);
        EXPECT_EQ(s.currAnimation(), s.animPokeHead());
        EXPECT_TRUE(h.advanceUntil([&] { return s.currAnimation()->animationPaused(); }, 10.0));
    }
    s.pauseAnimations();
    s.resumeAnimations();
    const std::string err = testing::internal::GetCapturedStderr();
    plat::AudioSystem::shutdown();
    plat::AudioSystem::configure(plat::AudioConfig{});
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIOFILEIN");
    if (!haveDriver) GTEST_SKIP() << "SDL has no disk audio driver here";
    EXPECT_FALSE(s.audioController()->recorder()->IsRunning());
    EXPECT_EQ(count(err, "the sound device cannot be started (error '!dev')"), 1u) << err;
    EXPECT_EQ(count(err, "the microphone cannot be started (error '!dev')"), 1u) << err;
}

// The real SDL back end on SDL's disk driver writing to a full device: the sound device fails
// as soon as it plays. Santa's answer ends with it, he listens again, touches still play; one
// line says so.
TEST(AudioFaults, ASoundDeviceThatGoesAwayWhilePlaying) {
    SantaWithMicrophone m;
    ASSERT_FALSE(m.phrase.empty()) << "espeak-ng is needed for this test";
    ASSERT_TRUE(m.ready);
    plat::AudioSystem::shutdown();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);
    plat::AudioConfig audio;
    audio.input = plat::AudioConfig::Input::File;
    audio.micFile = m.h.dataDir() + "/quiet.wav";
    audio.output = plat::AudioConfig::Output::Device;
    ASSERT_TRUE(plat::AudioSystem::configure(audio));
    // SDL's device thread fails in real time: the app's clock waits a little at each step.
    auto until = [&](auto pred, double limit) {
        for (double t = 0; t <= limit; t += 0.01) {
            if (pred()) return true;
            m.h.advance(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pred();
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(plat::AudioSystem::speak(m.micPath));
    const bool heard = until([&] { return m.talking(); }, 10.0);
    const bool answered =
        heard && until([&] { return !m.talking() && m.recorder()->IsRunning(); }, 10.0);
    bool touched = m.h.run(santa_test::tapAt(santa_test::kHead)) == 0 &&
                   m.showing(m.s().animPokeHead()) &&
                   until([&] { return !m.showing(m.s().animPokeHead()); }, 10.0);
    const std::string err = testing::internal::GetCapturedStderr();
    plat::AudioSystem::shutdown();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    if (err.find("cannot be started") != std::string::npos)
        GTEST_SKIP() << "SDL has no disk audio driver here";
    EXPECT_TRUE(heard);
    EXPECT_TRUE(answered) << "the answer ends with the device, and he listens again";
    EXPECT_TRUE(touched);
    EXPECT_EQ(count(err, "the sound device stopped working: Santa goes on without sound"), 1u)
        << err;
}

// No sound system at all (SDL's audio cannot start: a machine without sound): the real back ends
// find no microphone and no sound device. Santa starts, asks for a microphone, plays silently and
// says once why there is no sound.
TEST(AudioFaults, NoSoundSystemAtAll) {
    plat::AudioSystem::shutdown();
    setenv("SDL_AUDIODRIVER", "no-such-sound-system", 1);
    const std::size_t alertsBefore = alertsSaying("Plug in your microphone...");
    testing::internal::CaptureStderr();
    std::string err;
    {
        santa_test::Options o;
        o.beforeScreen = [] {
            plat::AudioConfig devices;
            devices.input = plat::AudioConfig::Input::Device;
            devices.output = plat::AudioConfig::Output::Device;
            plat::AudioSystem::configure(devices);
        };
        SantaHarness h(o);
        auto& s = h.santa();
        EXPECT_FALSE(s.audioController()->audioInputAvailable());
        EXPECT_EQ(alertsSaying("Plug in your microphone..."), alertsBefore + 1);
        h.finishIntro();  // the intro's sounds cannot play; the intro ends all the same
        EXPECT_FALSE(s.animationsPaused());
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(h.run(santa_test::tapAt(santa_test::kHead)), 0);
            EXPECT_EQ(s.currAnimation(), s.animPokeHead());
            EXPECT_TRUE(h.advanceUntil([&] { return s.currAnimation()->animationPaused(); }, 10.0));
        }
        EXPECT_FALSE(s.audioController()->recorder()->IsRunning());
        err = testing::internal::GetCapturedStderr();
    }
    plat::AudioSystem::shutdown();
    unsetenv("SDL_AUDIODRIVER");
    plat::AudioSystem::configure(plat::AudioConfig{});
    EXPECT_EQ(count(err,
                    "the sound device cannot be started (error '!dev'): Santa goes on "
                    "without sound"),
              1u)
        << err;
    EXPECT_EQ(count(err, "the microphone cannot be started"), 0u) << "none is there to start";
}
