// The platform audio services: the error report, the input queue on the WAV microphone, the
// output queue on the capture speaker, audio files and the session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioError.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"
#include "test_audio_fixture.h"

// Defined with the allocation counter of the voice tests: zeroes memory as it is freed.
extern std::atomic<bool> gPoisonFreedMemory;

using namespace audiotest;
using plat::AudioError;
using plat::AudioInputQueue;
using plat::AudioOutputQueue;
using plat::AudioQueueBuffer;
using plat::StreamFormat;

namespace {

// 16-bit mono PCM at 11025 Hz, the rate the fixture's microphone and speaker files use. Most
// queues here are created with it.
const StreamFormat kVoice = StreamFormat::pcm16(11025, 1);

// formatStatus picks one of three forms. When all four bytes are printable (space counts, DEL does
// not) it quotes them. When the value lies strictly between -200000 and 200000 it prints decimal.
// Otherwise it prints hex of the 32-bit pattern, so -200000 gives 0xfffcf2c0.
TEST(AudioErrorReport, StatusFormsAndReportText) {
    struct Case {
        plat::OSStatus status;
        const char* text;
    };
    const Case cases[] = {
        {plat::statusCode("fmt?"), "'fmt?'"},  // four printable characters
        {plat::statusCode("!dev"), "'!dev'"},
        {0x41424344, "'ABCD'"},
        {0, "0"},
        {-50, "-50"},
        {199999, "199999"},  // inside the decimal range
        {-199999, "-199999"},
        {200000, "0x30d40"},  // the range is strict
        {-200000, "0xfffcf2c0"},
        {0x41424300, "0x41424300"},  // one byte not printable, too big for decimal
        {0x7f414243, "0x7f414243"},  // DEL is not printable
        {0x20202020, "'    '"},
    };
    for (const Case& c : cases) EXPECT_EQ(AudioError::formatStatus(c.status), c.text) << c.status;

    // report() prints the operation and the formatted status in one line. The operation is cut to
    // 255 characters, and throwIfError throws only on a nonzero status.
    EXPECT_EQ(AudioError("AudioQueueStart failed", plat::statusCode("!dev")).report(),
              "Error: AudioQueueStart failed ('!dev')\n");
    EXPECT_EQ(AudioError("couldn't get queue's format", -50).report(),
              "Error: couldn't get queue's format (-50)\n");
    const std::string longText(400, 'x');
    EXPECT_EQ(AudioError(longText, 1).operation().size(), 255u);
    EXPECT_THROW(plat::throwIfError(-50, "op"), AudioError);
    EXPECT_NO_THROW(plat::throwIfError(0, "op"));
}

// Collects what the input queue delivers and gives the buffers back.
struct InputLog {
    // Guards the vectors below, which the callback fills on the queue's thread while the test
    // reads them.
    std::mutex m;
    std::vector<std::vector<std::int16_t>> buffers;
    std::vector<std::uint32_t> packets;
    std::vector<double> sampleTimes;
    std::thread::id thread;
    // True only while a callback body runs, so a stop can be seen landing inside one.
    std::atomic<bool> inCallback{false};
    std::atomic<int> count{0};
    // Makes each callback last this long, widening the window in which a stop can arrive during a
    // callback.
    int sleepMs = 0;
    // With requeue on, the single buffers these tests allocate keep circulating; e.g. three
    // buffers yield four deliveries.
    bool requeue = true;

    // Copies byteSize / 2 samples, the packet count, the sample time and the thread id under the
    // lock. count is raised before inCallback is cleared, so a count read after a stop that waited
    // for the callback is final.
    static void callback(void* user, AudioInputQueue* q, AudioQueueBuffer* b,
                         const plat::AudioTimeStamp* ts, std::uint32_t n,
                         const plat::PacketDescription*) {
        auto* self = static_cast<InputLog*>(user);
        self->inCallback = true;
        {
            std::lock_guard lock(self->m);
            const auto* s = static_cast<const std::int16_t*>(b->data);
            self->buffers.emplace_back(s, s + b->byteSize / 2);
            self->packets.push_back(n);
            self->sampleTimes.push_back(ts->sampleTime);
            self->thread = std::this_thread::get_id();
        }
        if (self->sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(self->sleepMs));
        ++self->count;
        self->inCallback = false;
        if (self->requeue) q->enqueueBuffer(b);
    }
};

class InputQueueTest : public AudioFixture {};

TEST_F(InputQueueTest, DeliversFullBuffersOfTheMicrophoneInOrderOnItsOwnThread) {
    // Every value is i itself, since 11025 < 20000, so any sample shows its frame index.
    std::vector<std::int16_t> ramp(11025);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i % 20000);
    useMicAndSpeaker(ramp);

    InputLog log;
    std::unique_ptr<AudioInputQueue> q;
    ASSERT_EQ(AudioInputQueue::create(kVoice, InputLog::callback, &log, &q), 0);
    StreamFormat f;
    ASSERT_EQ(q->streamFormat(&f), 0);
    EXPECT_EQ(f, kVoice);
    for (int i = 0; i < 3; ++i) {
        AudioQueueBuffer* b = nullptr;
        // 2206 bytes are 1103 16-bit frames, one kChunk.
        ASSERT_EQ(q->allocateBuffer(2206, &b), 0);
        ASSERT_EQ(q->enqueueBuffer(b), 0);
    }
    const double start = now();
    ASSERT_EQ(q->start(), 0);
    // runUntilBuffer moves to start + n * 1103 / 11025 + 1e-5, just past buffer n's end. So the
    // counts of exactly 1 and then 4 show that delivery follows the virtual clock.
    runUntilBuffer(start, 1);
    EXPECT_EQ(log.count.load(), 1);
    runUntilBuffer(start, 4);
    EXPECT_EQ(log.count.load(), 4);  // never ahead of the clock
    // Another second after stop(true) must not add a delivery.
    ASSERT_EQ(q->stop(true), 0);
    advance(1.0);
    ASSERT_EQ(log.count.load(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(log.packets[k], 1103u);
        ASSERT_EQ(log.buffers[k].size(), 1103u);
        // sampleTime counts frames from the start: 0, 1103, 2206, 3309.
        EXPECT_EQ(log.sampleTimes[k], k * 1103.0);
        for (int i = 0; i < 1103; ++i) ASSERT_EQ(log.buffers[k][i], ramp[k * 1103 + i]) << k;
    }
    EXPECT_NE(log.thread, std::this_thread::get_id());
}

// The microphone's position follows virtual time even while the queue is stopped. After the
// restart, buffer 1 spans frames 3859 to 4961; that passes the file's 4412 frames, so its last 550
// frames are zero, and buffer 2 is all silence.
TEST_F(InputQueueTest, MicrophoneGoesOnWhileNobodyListensAndIsSilentAfterItsEnd) {
    std::vector<std::int16_t> mic(2206, 1000);  // 0.2 s
    mic.resize(4412, 2000);                     // then 0.2 s at 2000
    useMicAndSpeaker(mic);
    InputLog log;
    std::unique_ptr<AudioInputQueue> q;
    ASSERT_EQ(AudioInputQueue::create(kVoice, InputLog::callback, &log, &q), 0);
    AudioQueueBuffer* b = nullptr;
    ASSERT_EQ(q->allocateBuffer(2206, &b), 0);
    ASSERT_EQ(q->enqueueBuffer(b), 0);
    const double start = now();
    ASSERT_EQ(q->start(), 0);
    runUntilBuffer(start, 1);
    ASSERT_EQ(q->stop(true), 0);
    // Restart 0.25 s later (mic time 0.35): the microphone has moved on meanwhile.
    advance(0.25);
    ASSERT_EQ(q->enqueueBuffer(b), 0);
    ASSERT_EQ(q->start(), 0);
    advance(0.3);
    std::lock_guard lock(log.m);
    ASSERT_GE(log.buffers.size(), 3u);
    EXPECT_EQ(log.buffers[0].front(), 1000);
    EXPECT_EQ(log.buffers[1].front(), 2000);  // frames 3859.. of the file
    EXPECT_EQ(log.buffers[1].back(), 0);      // past the end: silence
    EXPECT_EQ(log.buffers[2].front(), 0);
}

// A float format is refused and q stays null. A buffer allocated by another queue cannot be
// enqueued, and an injected InputStart failure is returned by start() and leaves the queue
// stopped.
TEST_F(InputQueueTest, UnsupportedFormatsAndForeignBuffersAreRefused) {
    InputLog log;
    std::unique_ptr<AudioInputQueue> q;
    StreamFormat floatFormat = kVoice;
    floatFormat.mFormatFlags = plat::kLinearPCMFlagIsFloat;
    EXPECT_EQ(AudioInputQueue::create(floatFormat, InputLog::callback, &log, &q),
              plat::kAudioUnsupportedFormat);
    EXPECT_EQ(q, nullptr);
    ASSERT_EQ(AudioInputQueue::create(kVoice, InputLog::callback, &log, &q), 0);
    std::unique_ptr<AudioInputQueue> other;
    ASSERT_EQ(AudioInputQueue::create(kVoice, InputLog::callback, &log, &other), 0);
    AudioQueueBuffer* b = nullptr;
    ASSERT_EQ(other->allocateBuffer(100, &b), 0);
    EXPECT_EQ(q->enqueueBuffer(b), plat::kAudioInvalidBuffer);
    plat::AudioSystem::injectFailure(plat::AudioSystem::Op::InputStart, plat::kAudioNoDevice);
    EXPECT_EQ(q->start(), plat::kAudioNoDevice);
    EXPECT_FALSE(q->isRunning());
}

namespace {
// Points at the test's unique_ptr so the callback can reset it, destroying the queue from its own
// worker thread.
std::unique_ptr<AudioInputQueue>* gSelfDisposing = nullptr;
// Must end at exactly 1: the queue is gone after the first callback.
std::atomic<int> gSelfDisposingCalls{0};
void disposeFromTheCallback(void*, AudioInputQueue*, AudioQueueBuffer*, const plat::AudioTimeStamp*,
                            std::uint32_t, const plat::PacketDescription*) {
    ++gSelfDisposingCalls;
    gSelfDisposing->reset();  // the queue is gone; the worker still has to return
}
}  // namespace

// Runs in a death-test child, where the exit code carries the result: 2 means creation failed, 4
// means a thread outlived two seconds, and 3 means the queue was not reset or the callback count
// is not 1.
TEST_F(InputQueueTest, DisposedOfFromItsOwnCallbackTheWorkerReturnsSafely) {
    useMicAndSpeaker(std::vector<std::int16_t>(11025, 700));
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            const auto threads = [] {
                // Counts entries in /proc/self/task, one per thread of this process.
                std::size_t n = 0;
                for ([[maybe_unused]] const auto& e :
                     std::filesystem::directory_iterator("/proc/self/task"))
                    ++n;
                return n;
            };
            // A sanitizer's runtime starts a helper thread of its own with the first thread:
            // one thread started and joined first, so that the baseline counts it.
            std::thread([] {}).join();
            const std::size_t baseline = threads();
            std::unique_ptr<AudioInputQueue> q;
            if (AudioInputQueue::create(kVoice, disposeFromTheCallback, nullptr, &q) != 0)
                std::exit(2);
            AudioQueueBuffer* b = nullptr;
            q->allocateBuffer(2206, &b);
            q->enqueueBuffer(b);
            gSelfDisposing = &q;
            gPoisonFreedMemory = true;
            q->start();
            advance(1.0);
            // The worker returns from the callback into live state and ends.
            for (int i = 0; i < 200 && threads() > baseline; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gPoisonFreedMemory = false;
            if (threads() > baseline) std::exit(4);
            std::exit(q == nullptr && gSelfDisposingCalls == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// On a real clock the microphone runs on its own; stop(true) must not return while a callback
// is running, and nothing may arrive after it.
TEST(InputQueueRealClock, ImmediateStopWaitsForTheRunningCallback) {
    // Not a fixture test: it makes its own temporary folder and run loop on the system clock, and
    // undoes the configuration and the run loop at the end.
    char tmpl[] = "/tmp/ym-audio-rt-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    plat::RunLoop::install(std::make_unique<plat::RunLoop>(std::make_unique<plat::SystemClock>()));
    std::vector<std::int16_t> mic(11025, 500);
    const std::string micPath = root + "/mic.wav";
    ASSERT_TRUE(plat::WavFile::writeMono16(micPath, mic.data(), mic.size(), 11025));
    plat::AudioConfig c;
    c.input = plat::AudioConfig::Input::File;
    c.micFile = micPath;
    ASSERT_TRUE(plat::AudioSystem::configure(c));
    {
        InputLog log;
        // A 60 ms callback on 10 ms buffers keeps a callback almost always in progress. The test
        // waits up to 2 s for one to be entered before stopping.
        log.sleepMs = 60;
        std::unique_ptr<AudioInputQueue> q;
        ASSERT_EQ(AudioInputQueue::create(kVoice, InputLog::callback, &log, &q), 0);
        AudioQueueBuffer* b = nullptr;
        ASSERT_EQ(q->allocateBuffer(220, &b), 0);  // 10 ms buffers: callbacks back to back
        ASSERT_EQ(q->enqueueBuffer(b), 0);
        ASSERT_EQ(q->start(), 0);
        for (int i = 0; i < 400 && !log.inCallback; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(log.inCallback.load());
        ASSERT_EQ(q->stop(true), 0);
        // stop(true) has returned only after the running callback finished, and no callback
        // arrives in the following 150 ms.
        EXPECT_FALSE(log.inCallback.load());
        const int after = log.count.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(log.count.load(), after);
    }
    plat::AudioSystem::configure(plat::AudioConfig{});
    plat::RunLoop::uninstall();
    plat::removeItem(root);
}

// Plays buffers through the output queue and logs everything it reports.
struct OutputLog {
    // IsRunning values in the order the listener saw them, with their times in runningTimes.
    std::vector<std::uint32_t> running;
    std::vector<double> runningTimes;
    std::vector<AudioQueueBuffer*> returned;
    bool stopWhenReturned = false;
    // Stays true only while every buffer callback runs on the main run loop's thread.
    bool onMainThread = true;

    static void callback(void* user, AudioOutputQueue* q, AudioQueueBuffer* b) {
        auto* self = static_cast<OutputLog*>(user);
        self->onMainThread = self->onMainThread && plat::RunLoop::isMainThread();
        self->returned.push_back(b);
        // Requests a stop once enqueued buffers finish; the tests shown leave this off.
        if (self->stopWhenReturned) q->stop(false);
    }
    static void listener(void* user, AudioOutputQueue* q, AudioOutputQueue::Property) {
        auto* self = static_cast<OutputLog*>(user);
        // 9 is never a valid answer, so a value that isRunning did not write would show in the
        // log.
        std::uint32_t r = 9;
        q->isRunning(&r);
        self->running.push_back(r);
        self->runningTimes.push_back(plat::now());
    }
};

class OutputQueueTest : public AudioFixture {
  protected:
    // Uses EXPECT, not ASSERT, because ASSERT macros cannot be used in a function that returns a
    // value.
    std::unique_ptr<AudioOutputQueue> makeQueue(OutputLog& log) {
        std::unique_ptr<AudioOutputQueue> q;
        EXPECT_EQ(AudioOutputQueue::create(kVoice, OutputLog::callback, &log, nullptr, &q), 0);
        EXPECT_EQ(q->addPropertyListener(AudioOutputQueue::Property::IsRunning, OutputLog::listener,
                                         &log),
                  0);
        return q;
    }
    // Allocates exactly the samples' size, copies them in and sets byteSize to that length; the
    // queue is given byteSize as the amount of audio to play.
    static AudioQueueBuffer* fill(AudioOutputQueue& q, const std::vector<std::int16_t>& s) {
        AudioQueueBuffer* b = nullptr;
        EXPECT_EQ(q.allocateBuffer(static_cast<std::uint32_t>(s.size() * 2), 0, &b), 0);
        std::memcpy(b->data, s.data(), s.size() * 2);
        b->byteSize = static_cast<std::uint32_t>(s.size() * 2);
        return b;
    }
};

// a is 2205 frames (0.2 s) and b is 1103 frames (about 0.1 s). The running report comes on the
// first advance, at t0, not inside start(). ba comes back between 0.19 and 0.21 s, and stop(false)
// lets bb finish before reporting 0.
TEST_F(OutputQueueTest, PlaysAtThePaceOfTheClockAndCapturesWhatWasPlayed) {
    useMicAndSpeaker({});
    OutputLog log;
    auto q = makeQueue(log);
    std::vector<std::int16_t> a(2205, 1000), b(1103, -2000);
    AudioQueueBuffer* ba = fill(*q, a);
    AudioQueueBuffer* bb = fill(*q, b);
    ASSERT_EQ(q->enqueueBuffer(ba), 0);
    ASSERT_EQ(q->enqueueBuffer(bb), 0);
    // ba is still enqueued, so enqueuing it a second time is refused.
    EXPECT_EQ(q->enqueueBuffer(ba), plat::kAudioInvalidBuffer);  // still the queue's
    const double t0 = now();
    ASSERT_EQ(q->start(), 0);
    EXPECT_TRUE(log.running.empty());  // the report comes when the device starts
    advance(0);
    ASSERT_EQ(log.running, std::vector<std::uint32_t>({1}));
    EXPECT_DOUBLE_EQ(log.runningTimes[0], t0);
    advance(0.19);
    EXPECT_TRUE(log.returned.empty());
    advance(0.02);  // 2205 frames = 0.2 s
    ASSERT_EQ(log.returned.size(), 1u);
    EXPECT_EQ(log.returned[0], ba);
    ASSERT_EQ(q->stop(false), 0);  // after what is enqueued
    advance(0.2);
    ASSERT_EQ(log.returned.size(), 2u);
    EXPECT_EQ(log.running, std::vector<std::uint32_t>({1, 0}));
    EXPECT_TRUE(log.onMainThread);

    std::vector<std::int16_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(speaker(), expected);
    // 2205 + 1103 = 3308 frames captured, both in the file and by the system's count.
    EXPECT_EQ(plat::AudioSystem::capturedFrames(), expected.size());
}

// A stop(false) requested before start() with nothing enqueued completes on the first advance,
// which reports 1 and then 0 and captures nothing.
TEST_F(OutputQueueTest, StopBeforeStartWithNothingEnqueuedRunsAndStopsAtOnce) {
    useMicAndSpeaker({});
    OutputLog log;
    auto q = makeQueue(log);
    ASSERT_EQ(q->stop(false), 0);
    ASSERT_EQ(q->start(), 0);
    advance(0);
    EXPECT_EQ(log.running, std::vector<std::uint32_t>({1, 0}));
    EXPECT_TRUE(speaker().empty());
}

// stop(true) halfway through a one-second buffer reports 0 synchronously and never returns the
// buffer. Only the 0.5 * 11025 = 5512.5 frames heard are captured, hence the tolerance of 2.
TEST_F(OutputQueueTest, ImmediateStopReportsAtOnceAndCapturesOnlyWhatWasHeard) {
    useMicAndSpeaker({});
    OutputLog log;
    auto q = makeQueue(log);
    ASSERT_EQ(q->enqueueBuffer(fill(*q, std::vector<std::int16_t>(11025, 700))), 0);
    ASSERT_EQ(q->start(), 0);
    advance(0.5);
    ASSERT_EQ(q->stop(true), 0);
    EXPECT_EQ(log.running, std::vector<std::uint32_t>({1, 0}));  // before stop returned
    EXPECT_TRUE(log.returned.empty());
    advance(1.0);
    EXPECT_TRUE(log.returned.empty());
    const auto heard = speaker();
    EXPECT_NEAR(static_cast<double>(heard.size()), 5512.0, 2.0);
}

// With gaps on, the time line includes silence. Buffer b plays from 0 to 0.1 s, nothing plays
// until 1.0 s, and b is replayed to 1.1 s. That makes 11025 + 1103 = 12128 frames, with frame 5000
// (about 0.45 s) inside the gap.
TEST_F(OutputQueueTest, CaptureFileIsValidAfterEveryBufferAndKeepsGapsOnTheTimeLine) {
    useMicAndSpeaker({}, /*gaps=*/true);
    OutputLog log;
    auto q = makeQueue(log);
    AudioQueueBuffer* b = fill(*q, std::vector<std::int16_t>(1103, 3000));
    ASSERT_EQ(q->enqueueBuffer(b), 0);
    ASSERT_EQ(q->start(), 0);
    advance(0.2);
    EXPECT_EQ(speaker().size(), 1103u);  // a complete WAV while the queue still exists
    advance(0.8);                        // 0.9 s of nothing played
    // b can be enqueued again because it was returned after its first play.
    ASSERT_EQ(q->enqueueBuffer(b), 0);
    advance(0.2);
    const auto heard = speaker();
    ASSERT_GT(heard.size(), 2206u);
    EXPECT_NEAR(static_cast<double>(heard.size()), 11025.0 + 1103.0, 3.0);
    EXPECT_EQ(heard[5000], 0);
    EXPECT_EQ(heard.back(), 3000);
}

// The queue is destroyed before any advance, so not even the start report is delivered, and
// nothing arrives later.
TEST_F(OutputQueueTest, DisposingStopsEverythingWithoutCallbacks) {
    useMicAndSpeaker({});
    OutputLog log;
    auto q = makeQueue(log);
    ASSERT_EQ(q->enqueueBuffer(fill(*q, std::vector<std::int16_t>(1103, 1))), 0);
    ASSERT_EQ(q->start(), 0);
    q.reset();
    advance(1.0);
    EXPECT_TRUE(log.running.empty());
    EXPECT_TRUE(log.returned.empty());
}

class AudioFileTest : public AudioFixture {};

// At 22050 Hz mono, one packet is one 2-byte frame. Asking for 600 packets from packet 700 of 1000
// yields only 300 (600 bytes); starting at 1000 yields none, and a WAV has no magic cookie.
TEST_F(AudioFileTest, ReadsPacketsOfAWavFile) {
    std::vector<std::int16_t> s(1000);
    for (int i = 0; i < 1000; ++i) s[i] = static_cast<std::int16_t>(i * 30 - 15000);
    const std::string path = writeWav("s.wav", s, 22050);
    std::unique_ptr<plat::AudioFile> f;
    ASSERT_EQ(plat::AudioFile::openForReading(path, &f), 0);
    StreamFormat fmt;
    ASSERT_EQ(f->dataFormat(&fmt), 0);
    EXPECT_EQ(fmt, StreamFormat::pcm16(22050, 1));
    std::uint32_t maxPacket = 0;
    ASSERT_EQ(f->maximumPacketSize(&maxPacket), 0);
    EXPECT_EQ(maxPacket, 2u);
    std::vector<std::int16_t> out(600);
    std::uint32_t n = 600, bytes = 0;
    ASSERT_EQ(f->readPackets(700, &n, out.data(), &bytes), 0);
    EXPECT_EQ(n, 300u);
    EXPECT_EQ(bytes, 600u);
    EXPECT_EQ(out[0], s[700]);
    EXPECT_EQ(out[299], s[999]);
    n = 10;
    ASSERT_EQ(f->readPackets(1000, &n, out.data(), &bytes), 0);
    EXPECT_EQ(n, 0u);
    std::vector<std::uint8_t> cookie;
    EXPECT_NE(f->magicCookie(&cookie), 0);

    // A missing file and a file that is not a WAV give different statuses, and a failed open
    // leaves f null.
    EXPECT_EQ(plat::AudioFile::openForReading(root + "/missing.wav", &f), plat::kAudioFileNotFound);
    EXPECT_EQ(f, nullptr);
    plat::writeFileAtomically(root + "/junk.wav", std::string("not a wav file at all"));
    EXPECT_EQ(plat::AudioFile::openForReading(root + "/junk.wav", &f), plat::kAudioInvalidFile);
}

class AudioSessionTest : public AudioFixture {
  protected:
    // Appends each interruption state, so begin and end appear as 1 and 0.
    static void onInterruption(void* user, std::uint32_t state) {
        static_cast<std::vector<std::uint32_t>*>(user)->push_back(state);
    }
    // Logs input changes as "input N", with 99 when the size is not 4 bytes, and route changes as
    // "route" plus the reason value.
    static void onProperty(void* user, plat::AudioSession::Property p, std::uint32_t size,
                           const void* data) {
        auto* log = static_cast<std::vector<std::string>*>(user);
        if (p == plat::AudioSession::Property::AudioInputAvailable) {
            log->push_back("input " + std::to_string(size == 4
                                                         ? *static_cast<const std::uint32_t*>(data)
                                                         : 99));
        } else {
            const auto* change = static_cast<const plat::AudioSession::RouteChange*>(data);
            log->push_back("route " + std::to_string(change->values.at(
                                          plat::AudioSession::kRouteChangeReasonKey)));
        }
    }
};

TEST_F(AudioSessionTest, InterruptionsInputChangesAndRoutes) {
    useMicAndSpeaker({});  // a microphone file: an input exists
    auto& s = plat::AudioSession::shared();
    std::vector<std::uint32_t> interruptions;
    std::vector<std::string> props;
    std::uint32_t available = 7;
    // Before initialize(), queries are refused with kAudioNotInitialized.
    EXPECT_EQ(s.inputAvailable(&available), plat::kAudioNotInitialized);
    ASSERT_EQ(s.initialize(onInterruption, &interruptions), 0);
    ASSERT_EQ(s.addPropertyListener(plat::AudioSession::Property::AudioInputAvailable, onProperty,
                                    &props),
              0);
    ASSERT_EQ(
        s.addPropertyListener(plat::AudioSession::Property::AudioRouteChange, onProperty, &props),
        0);
    ASSERT_EQ(s.inputAvailable(&available), 0);
    EXPECT_EQ(available, 1u);
    ASSERT_EQ(s.setCategory(plat::AudioSession::Category::PlayAndRecord), 0);
    std::string route;
    ASSERT_EQ(s.currentRoute(&route), 0);
    EXPECT_EQ(route, "SpeakerAndMicrophone");

    s.beginInterruption();
    // A second begin while interrupted adds nothing, which is why the log is just {1, 0}.
    s.beginInterruption();  // already interrupted: nothing more
    s.endInterruption();
    EXPECT_EQ(interruptions, std::vector<std::uint32_t>({1, 0}));

    // The first call logs "input 0" and a route change with reason 2, and the route drops to
    // Speaker. The repeated call adds nothing. kReasonCategoryChange is then logged as 3.
    s.setInputAvailable(false);
    s.setInputAvailable(false);
    ASSERT_EQ(s.currentRoute(&route), 0);
    EXPECT_EQ(route, "Speaker");
    s.changeRoute("ReceiverAndMicrophone", plat::AudioSession::kReasonCategoryChange);
    EXPECT_EQ(props, std::vector<std::string>({"input 0", "route 2", "route 3"}));
    ASSERT_EQ(s.currentRoute(&route), 0);
    EXPECT_EQ(route, "ReceiverAndMicrophone");
}

}  // namespace
