#pragma once
// Set-up shared by the audio queue tests: a throw-away data folder, the main run loop on a
// virtual clock, a fresh performance recorder and audio session, and the WAV microphone and
// capture speaker back ends. Buffers of the microphone arrive as RunLoop::advance moves time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/WavFile.h"
#include "recording/AnimRecording.h"
#include "voice/AudioSessionListener.h"

namespace audiotest {

constexpr double kRate = 11025.0;
constexpr int kChunk = 1103;                      // frames of one input buffer
constexpr double kChunkSeconds = kChunk / kRate;  // 0.10004535...

// Deterministic noise and tones.
class Signal {
  public:
    explicit Signal(std::uint64_t seed = 7) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double uniform() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return ((state_ >> 11) + 0.5) / 9007199254740992.0;
    }
    // Uniform noise in [-amplitude, amplitude].
    void noise(std::vector<std::int16_t>& out, std::size_t n, double amplitude) {
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(static_cast<std::int16_t>(std::lround((uniform() * 2 - 1) * amplitude)));
    }
    // A voiced sound: a 180 Hz buzz with harmonics, loud enough to start speech.
    void voice(std::vector<std::int16_t>& out, std::size_t n, double amplitude) {
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(out.size()) / kRate;
            double v = 0;
            for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * 180.0 * h * t) / h;
            out.push_back(static_cast<std::int16_t>(std::lround(v * amplitude * 0.5)));
        }
    }

  private:
    std::uint64_t state_;
};

// noiseBefore s of quiet noise, speech s of voice, noiseAfter s of quiet noise.
inline std::vector<std::int16_t> utterance(double noiseBefore, double speech, double noiseAfter) {
    Signal s;
    std::vector<std::int16_t> v;
    s.noise(v, static_cast<std::size_t>(noiseBefore * kRate), 60);
    s.voice(v, static_cast<std::size_t>(speech * kRate), 12000);
    s.noise(v, static_cast<std::size_t>(noiseAfter * kRate), 60);
    return v;
}

class AudioFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ym-audio-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        plat::Paths::configureDataDir(root + "/data");
        plat::UserDefaults::resetStandard(root + "/defaults.plist");
        auto clock = std::make_unique<plat::VirtualClock>();
        vclock = clock.get();
        plat::RunLoop::install(std::make_unique<plat::RunLoop>(std::move(clock)));
        AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
        plat::AudioSession::shared().reset();
        plat::AudioSystem::clearInjectedFailures();
        AudioSessionListener::setDelegate(nullptr);
        speakerPath = root + "/speaker.wav";
    }

    void TearDown() override {
        plat::AudioSystem::clearInjectedFailures();
        plat::AudioSystem::configure(plat::AudioConfig{});
        plat::AudioSession::shared().reset();
        AudioSessionListener::setDelegate(nullptr);
        AnimRecording::setSharedRecording(nullptr);
        plat::RunLoop::uninstall();
        plat::removeItem(root);
    }

    std::string writeWav(const std::string& name, const std::vector<std::int16_t>& samples,
                         int rate = 11025) {
        const std::string path = root + "/" + name;
        EXPECT_TRUE(plat::WavFile::writeMono16(path, samples.data(), samples.size(), rate));
        return path;
    }

    // The WAV microphone plays `mic`, the capture speaker records to speakerPath.
    void useMicAndSpeaker(const std::vector<std::int16_t>& mic, bool gaps = false) {
        plat::AudioConfig c;
        c.input = plat::AudioConfig::Input::File;
        c.micFile = writeWav("mic.wav", mic);
        c.output = plat::AudioConfig::Output::Capture;
        c.speakerFile = speakerPath;
        c.captureGaps = gaps;
        std::string error;
        ASSERT_TRUE(plat::AudioSystem::configure(c, &error)) << error;
    }

    std::vector<std::int16_t> speaker() const {
        std::vector<std::int16_t> out;
        plat::PcmAudio audio;
        EXPECT_TRUE(plat::WavFile::read(speakerPath, audio));
        EXPECT_EQ(audio.sampleRate, 11025);
        for (float f : audio.samples)
            out.push_back(static_cast<std::int16_t>(std::lround(f * 32768.0f)));
        return out;
    }

    void advance(double seconds) { plat::RunLoop::main().advance(seconds); }
    double now() const { return vclock->now(); }
    // Moves to the moment input buffer `n` (counted from the microphone's start at `micStart`,
    // 1-based) is complete.
    void runUntilBuffer(double micStart, int n) {
        plat::RunLoop::main().advanceTo(micStart + n * kChunk / kRate + 1e-5);
    }

    std::string root;
    std::string speakerPath;
    plat::VirtualClock* vclock = nullptr;
};

}  // namespace audiotest
