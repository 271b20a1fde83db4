// The SDL2 device back ends, run on SDL's "disk" audio driver (a file stands in for the sound
// card, paced in real time), on a real clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioSystem.h"

namespace {

using plat::AudioInputQueue;
using plat::AudioOutputQueue;
using plat::AudioQueueBuffer;

// Runs one capture queue and one playback queue against SDL's disk driver on the system clock.
// onInput counts each filled buffer, keeps its packet count and hands the buffer back. onOutput
// re-enqueues returned buffers twice and then stops the queue, while onRunning records each
// IsRunning value. The test writes a second of microphone samples, points SDL at the files,
// configures the audio system and pumps the main run loop until output has started and stopped and
// three inputs have arrived; it skips after cleaning up when no input is available.
struct Log {
    std::atomic<int> inputs{0};
    std::atomic<std::uint32_t> lastPackets{0};
    std::vector<std::uint32_t> running;
    int returned = 0;
};

void onInput(void* user, AudioInputQueue* q, AudioQueueBuffer* b, const plat::AudioTimeStamp*,
             std::uint32_t n, const plat::PacketDescription*) {
    auto* log = static_cast<Log*>(user);
    log->lastPackets = n;
    ++log->inputs;
    // Handing the buffer back keeps capture going; without it the three buffers would be used up
    // after three callbacks.
    q->enqueueBuffer(b);
}

void onOutput(void* user, AudioOutputQueue* q, AudioQueueBuffer* b) {
    auto* log = static_cast<Log*>(user);
    // The third returned buffer stops the queue with stop(false) instead of being re-enqueued, so
    // the listener sees 1 and then 0.
    if (++log->returned < 3) {
        q->enqueueBuffer(b);
    } else {
        q->stop(false);
    }
}

void onRunning(void* user, AudioOutputQueue* q, AudioOutputQueue::Property) {
    std::uint32_t r = 0;
    q->isRunning(&r);
    static_cast<Log*>(user)->running.push_back(r);
}

TEST(AudioSdlDevices, CaptureAndPlaybackThroughTheDiskDriver) {
    char tmpl[] = "/tmp/ym-audio-sdl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    // A second of "microphone" for the capture side.
    {
        std::ofstream in(root + "/in.raw", std::ios::binary);
        std::vector<std::int16_t> samples(44100, 1234);
        in.write(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (root + "/out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (root + "/in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    plat::RunLoop::install(std::make_unique<plat::RunLoop>(std::make_unique<plat::SystemClock>()));
    plat::AudioConfig c;
    c.input = plat::AudioConfig::Input::Device;
    c.output = plat::AudioConfig::Output::Device;
    ASSERT_TRUE(plat::AudioSystem::configure(c));
    if (!plat::AudioSystem::inputAvailable()) {
        plat::AudioSystem::shutdown();
        plat::RunLoop::uninstall();
        plat::removeItem(root);
        GTEST_SKIP() << "SDL has no disk audio driver here";
    }
    const auto voice = plat::StreamFormat::pcm16(11025, 1);
    Log log;
    {
        std::unique_ptr<AudioInputQueue> in;
        ASSERT_EQ(AudioInputQueue::create(voice, onInput, &log, &in), 0);
        for (int i = 0; i < 3; ++i) {
            AudioQueueBuffer* b = nullptr;
            // 2206 bytes hold 1103 16-bit mono samples, which is 0.1 s at 11025 Hz and matches the
            // expected lastPackets.
            ASSERT_EQ(in->allocateBuffer(2206, &b), 0);
            ASSERT_EQ(in->enqueueBuffer(b), 0);
        }
        std::unique_ptr<AudioOutputQueue> out;
        ASSERT_EQ(AudioOutputQueue::create(voice, onOutput, &log, nullptr, &out), 0);
        ASSERT_EQ(out->addPropertyListener(AudioOutputQueue::Property::IsRunning, onRunning, &log),
                  0);
        for (int i = 0; i < 2; ++i) {
            AudioQueueBuffer* b = nullptr;
            ASSERT_EQ(out->allocateBuffer(2206, 0, &b), 0);
            std::memset(b->data, 0, 2206);
            b->byteSize = 2206;
            ASSERT_EQ(out->enqueueBuffer(b), 0);
        }
        ASSERT_EQ(in->start(), 0);
        ASSERT_EQ(out->start(), 0);
        auto& loop = plat::RunLoop::main();
        // At most 300 turns of 0.01 s each, about 3 s on the real clock.
        for (int i = 0; i < 300 && (log.running.size() < 2 || log.inputs < 3); ++i)
            loop.runOnce(0.01);
        ASSERT_EQ(in->stop(true), 0);
        const int inputs = log.inputs;
        EXPECT_GE(inputs, 3);
        EXPECT_EQ(log.lastPackets.load(), 1103u);
        EXPECT_EQ(log.running, std::vector<std::uint32_t>({1, 0}));
        EXPECT_GE(log.returned, 3);
        // Waiting 100 ms after stop(true) and then checking the count shows that no input callback
        // arrives once stop has returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(log.inputs.load(), inputs);
    }
    plat::AudioSystem::configure(plat::AudioConfig{});
    plat::AudioSystem::shutdown();
    unsetenv("SDL_AUDIODRIVER");
    plat::RunLoop::uninstall();
    plat::removeItem(root);
}

}  // namespace
