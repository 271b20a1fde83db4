// Listen and repeat, end to end: the real main screen on virtual time hears a spoken phrase from
// the file microphone, shows the listening still, then says the phrase back through the capture
// speaker, lower and faster, moving its mouth, while a recording keeps everything but the
// listening time.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "SantaHarness.h"
#include "animation/RecordingAnimation.h"
#include "animation/TalkAnimation.h"
#include "platform/FileSystem.h"
#include "platform/audio/WavFile.h"
#include "voice/AQRecorder.h"
#include "voice/SoundProcessing.h"
#include "voice/SpeakHereController.h"
#include "voice/voice_test_support.h"

using santa_test::SantaHarness;

namespace {

enum class State { Idle, Listening, Talking };

const char* name(State s) {
    return s == State::Idle ? "idle" : s == State::Listening ? "listening" : "talking";
}

// Seconds from the first to the last sample louder than 3 % of the peak.
double soundingSeconds(const std::vector<int16_t>& x) {
    double peak = 0;
    for (int16_t v : x) peak = std::max(peak, std::fabs(double(v)));
    std::size_t first = x.size(), last = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(double(x[i])) > 0.03 * peak) {
            first = std::min(first, i);
            last = i;
        }
    return first < last ? (last - first) / 11025.0 : 0.0;
}

}  // namespace

TEST(ListenAndRepeat, SantaHearsAPhraseAndSaysItBackLowerAndFasterWithoutTheListeningTime) {
    const auto phrase = voicetest::spokenPhrase("e2e-phrase", "en+m3", 45,
                                                "Hello Santa, please bring me a red bicycle");
    ASSERT_FALSE(phrase.empty()) << "espeak-ng is needed for this test";
    const auto mic = voicetest::withNoiseFloor(phrase, 1.0, 1.5, 40.0, 11);

    SantaHarness h;
    const std::string micPath = h.dataDir() + "/mic.wav";
    const std::string speakerPath = h.dataDir() + "/speaker.wav";
    ASSERT_TRUE(plat::WavFile::writeMono16(micPath, mic.data(), mic.size(), 11025));
    plat::AudioConfig audio;
    audio.output = plat::AudioConfig::Output::Capture;
    audio.speakerFile = speakerPath;
    ASSERT_TRUE(plat::AudioSystem::configure(audio));

    auto& s = h.santa();
    int menus = 0;
    s.shareMenuHandler = [&](MimicorViewController&) { ++menus; };
    h.finishIntro();
    // Let the first idle blink end so that nothing with a sound is playing.
    h.advance(2.0);
    s.toggleRecording();
    ASSERT_TRUE(AnimRecording::sharedRecording().isRecording());
    ASSERT_TRUE(plat::AudioSystem::speak(micPath));

    std::vector<State> states;
    std::uint64_t talkStartFrame = 0, talkEndFrame = 0;
    double listenStart = 0, talkStart = 0;
    const double start = h.now();
    for (int i = 0; i < 200; ++i) {
        h.advance(0.1);
        State st = State::Idle;
        if (s.currAnimation() == s.listeningAnim() && !s.listeningAnim()->animationPaused())
            st = State::Listening;
        if (s.currAnimation() == s.talkAnimation() && !s.talkAnimation()->animationPaused())
            st = State::Talking;
        if (states.empty() || states.back() != st) {
            if (st == State::Listening) listenStart = h.now();
            if (st == State::Talking) {
                talkStart = h.now();
                talkStartFrame = plat::AudioSystem::capturedFrames();
            }
            if (!states.empty() && states.back() == State::Talking)
                talkEndFrame = plat::AudioSystem::capturedFrames();
            states.push_back(st);
        }
        if (states.size() >= 4 && st == State::Idle) break;
    }
    const double elapsed = h.now() - start;
    std::string seq;
    for (State st : states) seq += std::string(name(st)) + " ";
    ASSERT_EQ(seq, "idle listening talking idle ");

    // Santa starts talking about half a second after the phrase ends (5 silent chunks).
    const double phraseEnd = 1.0 + phrase.size() / 11025.0;
    EXPECT_GT(talkStart - start, phraseEnd - 0.6);
    EXPECT_LT(talkStart - start, phraseEnd + 1.0);
    EXPECT_GT(talkStart - listenStart, 1.0);

    // The reply: lower by the chosen shift, about 1/1.1 as long.
    SoundProcessing& sp = s.audioController()->recorder()->processing();
    const double shift = sp.pitchSemitones;
    EXPECT_LE(shift, -4.0);
    EXPECT_GE(shift, -8.0);
    std::vector<int16_t> speaker;
    ASSERT_TRUE(plat::WavFile::readMono16(speakerPath, 11025, speaker));
    ASSERT_GT(talkEndFrame, talkStartFrame);
    ASSERT_LE(talkEndFrame, speaker.size());
    const std::vector<int16_t> reply(speaker.begin() + talkStartFrame,
                                     speaker.begin() + talkEndFrame);
    const double inPitch = voicetest::medianPitch(phrase);
    const double outPitch = voicetest::medianPitch(reply);
    ASSERT_GT(inPitch, 0);
    ASSERT_GT(outPitch, 0);
    const double measured = 12.0 * std::log2(outPitch / inPitch);
    EXPECT_NEAR(measured, shift, 0.7) << inPitch << " Hz -> " << outPitch << " Hz";
    // The reply lasts about 1/1.1 of what was heard (the phrase with the trailing silence cut).
    const double heard = soundingSeconds(phrase), said = soundingSeconds(reply);
    EXPECT_NEAR(said * 1.1 / heard, 1.0, 0.12) << heard << " s heard, " << said << " s said";

    // One mouth frame per loudness level (plus the closed mouth at the end).
    const std::size_t levels = s.talkAnimation()->audioChunks().size();
    EXPECT_GT(levels, 10u);

    // The recording: stop it now; the listening time is cut out, the talk frames are in it.
    s.toggleRecording();
    auto& rec = AnimRecording::sharedRecording();
    ASSERT_FALSE(rec.isRecording());
    EXPECT_EQ(menus, 1);
    const double listening = talkStart - listenStart;
    EXPECT_NEAR(rec.recordingTime(), elapsed - listening, 1.0);
    std::size_t talkFrames = 0, listenFrames = 0;
    for (const auto& f : rec.imagePaths()) {
        // Open-mouth frames: one per level; the closed mouth (frame 0) follows until the end.
        const std::string& p = f.baseImagePath();
        if (p.find("/talk/") != std::string::npos && p.find("talk_0000") == std::string::npos)
            ++talkFrames;
        if (f.baseImagePath().find("/listen/") != std::string::npos) ++listenFrames;
    }
    EXPECT_EQ(listenFrames, 0u);
    EXPECT_NEAR(static_cast<double>(talkFrames), static_cast<double>(levels), 1.0);

    // The replay shows the recorded frames with the recorded sound.
    // (Read before the replay: a resumed screen opens the recorder's clock again.)
    const double recorded = rec.recordingTime();
    const std::uint64_t before = plat::AudioSystem::capturedFrames();
    s.startAnimationReplay();
    ASSERT_TRUE(s.isAnimationsReplayInProgress());
    ASSERT_TRUE(h.advanceUntil([&] { return !s.isAnimationsReplayInProgress(); }, recorded + 3.0));
    EXPECT_EQ(s.recAnimation()->totalFramesPlayed(), static_cast<int>(rec.imagePaths().size()));
    const double replayed = (plat::AudioSystem::capturedFrames() - before) / 11025.0;
    EXPECT_GT(replayed, recorded * 0.8);
}

// Dropping a finished utterance (the talk could not start) while the input thread keeps
// delivering buffers: the done flag must never come back for the dropped, empty utterance.
TEST(ListenAndRepeat, DroppingAFinishedUtteranceNeverLeavesItDoneWhileBuffersArrive) {
    SantaHarness h;
    auto& s = h.santa();
    AQRecorder* rec = s.audioController()->recorder();
    ASSERT_FALSE(rec->IsRunning());  // no microphone: the buffers below are the only ones
    SoundProcessing& sp = rec->processing();
    std::vector<int16_t> silence(1103, 0);
    plat::AudioQueueBuffer buffer{2206, silence.data(), 2206, nullptr, 0, nullptr, 0};
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::thread feeder([&] {
        while (!stop) {
            AQRecorder::MyInputBufferHandler(rec, nullptr, &buffer, nullptr, 1103, nullptr);
            calls.fetch_add(1);
        }
    });
    int replayedEmpty = 0;
    for (int i = 0; i < 100000 && replayedEmpty == 0; ++i) {
        {
            // An utterance has ended and been flushed.
            std::lock_guard<std::mutex> lock(sp.processingLock);
            sp.speechEnded = true;
            rec->isDone = true;
        }
        s.signalClearSoundProcessingBuffer();
        const long target = calls.load() + 2;  // let a callback in flight finish, and one more
        while (calls.load() < target) std::this_thread::yield();
        if (rec->isDone) ++replayedEmpty;
    }
    stop = true;
    feeder.join();
    EXPECT_EQ(replayedEmpty, 0) << "the dropped utterance was flagged done again";
}

namespace {

// Records, when it is destroyed, whether the input thread could still reach it.
struct TeardownProbe {
    bool destroyed = false, recorderRunning = false, stillDelegate = false;
};
TeardownProbe gTeardown;

class ProbeTalkAnimation : public TalkAnimation {
  public:
    explicit ProbeTalkAnimation(MimicorViewController* screen) : screen_(screen) {}
    ~ProbeTalkAnimation() override {
        AQRecorder* rec = screen_->audioController()->recorder();
        gTeardown.destroyed = true;
        gTeardown.recorderRunning = rec->IsRunning();
        gTeardown.stillDelegate =
            rec->processing().delegate.load() == static_cast<SoundProcessingDelegate*>(this);
    }

  private:
    MimicorViewController* screen_;
};

class ProbeScreen : public YulemimicViewController {
  public:
    void loadCharacterAnimations() override {
        YulemimicViewController::loadCharacterAnimations();
        talkAnimation_ = std::make_unique<ProbeTalkAnimation>(this);
    }
};

}  // namespace

TEST(ListenAndRepeat, TheListeningStopsBeforeTheTalkingAnimationIsFreed) {
    gTeardown = {};
    {
        santa_test::Options o;
        o.factory = [] { return std::make_unique<ProbeScreen>(); };
        SantaHarness h(o);
        const std::string micPath = h.dataDir() + "/quiet.wav";
        const std::vector<int16_t> quiet(11025, 0);
        ASSERT_TRUE(plat::WavFile::writeMono16(micPath, quiet.data(), quiet.size(), 11025));
        h.finishIntro();
        auto& s = h.santa();
        ASSERT_TRUE(plat::AudioSystem::speak(micPath));  // a microphone appears: he listens
        h.advance(0.5);
        ASSERT_TRUE(s.audioController()->recorder()->IsRunning());
        ASSERT_EQ(s.audioController()->recorder()->processing().delegate.load(),
                  static_cast<SoundProcessingDelegate*>(s.talkAnimation()));
        h.advance(0.5);
    }
    ASSERT_TRUE(gTeardown.destroyed);
    EXPECT_FALSE(gTeardown.recorderRunning);
    EXPECT_FALSE(gTeardown.stillDelegate);
}

namespace {

// Santa with the phrase said into the microphone, up to the moment he shows that he listens.
struct ListeningSanta {
    explicit ListeningSanta(bool recording) {
        phrase = voicetest::spokenPhrase("listen-phrase", "en+m3", 45,
                                         "Hello Santa, what a long and lovely winter day it is");
        if (phrase.empty()) return;
        const auto mic = voicetest::withNoiseFloor(phrase, 1.0, 1.5, 40.0, 11);
        micPath = h.dataDir() + "/mic.wav";
        if (!plat::WavFile::writeMono16(micPath, mic.data(), mic.size(), 11025)) return;
        auto& s = h.santa();
        s.shareMenuHandler = [this](MimicorViewController&) { ++menus; };
        h.finishIntro();
        h.advance(2.0);
        if (recording) s.toggleRecording();
        if (!plat::AudioSystem::speak(micPath)) return;
        listening = h.advanceUntil(
            [&] {
                return s.currAnimation() == s.listeningAnim() &&
                       !s.listeningAnim()->animationPaused();
            },
            6.0);
    }
    SantaHarness h;
    std::vector<int16_t> phrase;
    std::string micPath;
    int menus = 0;
    bool listening = false;
};

}  // namespace

TEST(ListenAndRepeat, ATouchWhileHeListensDropsItAndHeListensAgainTwoSecondsLater) {
    ListeningSanta l(false);
    ASSERT_FALSE(l.phrase.empty()) << "espeak-ng is needed for this test";
    ASSERT_TRUE(l.listening);
    auto& s = l.h.santa();
    AQRecorder* rec = s.audioController()->recorder();
    ASSERT_TRUE(rec->IsRunning());
    ASSERT_EQ(l.h.run(santa_test::tapAt(santa_test::kHead)), 0);
    EXPECT_EQ(s.currAnimation(), s.animPokeHead());
    EXPECT_FALSE(rec->IsRunning()) << "what he was hearing is dropped";
    l.h.advance(1.8);
    EXPECT_FALSE(rec->IsRunning());
    l.h.advance(0.4);
    EXPECT_TRUE(rec->IsRunning()) << "listening again two seconds after the touch";
}

TEST(ListenAndRepeat, StoppingARecordingWhileHeListensKeepsTheVoiceAndAWholeTalk) {
    ListeningSanta l(true);
    ASSERT_FALSE(l.phrase.empty()) << "espeak-ng is needed for this test";
    ASSERT_TRUE(l.listening);
    auto& s = l.h.santa();
    l.h.advance(1.0);  // he hears a second of the phrase
    ASSERT_EQ(s.currAnimation(), s.listeningAnim());
    s.toggleRecording();
    EXPECT_EQ(l.menus, 1);
    auto& rec = AnimRecording::sharedRecording();
    ASSERT_FALSE(rec.isRecording());
    // The voice heard so far is in the track at the listening mark.
    const std::int32_t mark = rec.startListeningAudioFrame();
    ASSERT_GE(mark, 0);
    std::vector<std::int16_t> after(11025);
    const int n = rec.readAudioFromBuffer(after.data(), mark, 11025);
    ASSERT_GT(n, 2000);
    int loud = 0;
    for (int i = 0; i < n; ++i) loud += std::abs(after[static_cast<std::size_t>(i)]) > 1000;
    EXPECT_GT(loud, 500) << "the reply is written at the listening mark";
    // ... followed by the talk: open-mouth frames and then the closed mouth.
    std::size_t talkFrames = 0, closedAtEnd = 0;
    for (const auto& f : rec.imagePaths()) {
        const std::string& p = f.baseImagePath();
        if (p.find("/talk/") != std::string::npos && p.find("talk_0000") == std::string::npos)
            ++talkFrames;
    }
    for (auto it = rec.imagePaths().rbegin(); it != rec.imagePaths().rend(); ++it) {
        if (it->baseImagePath().find("talk_0000") == std::string::npos) break;
        ++closedAtEnd;
    }
    EXPECT_GT(talkFrames, 3u);
    EXPECT_GE(closedAtEnd, 2u);
    for (const auto& f : rec.imagePaths())
        EXPECT_EQ(f.baseImagePath().find("/listen/"), std::string::npos);
}
