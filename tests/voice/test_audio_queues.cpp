// The input and output queue wrappers on the WAV microphone and the capture speaker, on virtual
// time: buffer sizes, pausing and resuming listening, the end of an utterance, playback sources,
// and the states left by failures.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/audio/AudioError.h"
#include "test_audio_fixture.h"
#include "voice/AQPlayer.h"
#include "voice/AQRecorder.h"
#include "voice/SoundProcessing.h"

using namespace audiotest;

namespace {

// Drives the recorder and player wrappers through the audio fixture's simulated microphone,
// speaker and virtual clock. The recorder tests start a recording and step time one microphone
// buffer at a time with runUntilBuffer. They read the sound processor's counters under its
// processingLock, which is what chunksAdded and writePosition do. The player tests build a queue
// from a file, a SoundProcessing buffer or a sample source, start it, and step time with playOut
// until it is neither started nor running. They then compare the speaker output and the shared
// AnimRecording, and injected AudioSystem failures check the stderr text and the state left
// behind.
int chunksAdded(AQRecorder& r) {
    std::lock_guard lock(r.soundProcessing->processingLock);
    return r.soundProcessing->chunksAdded;
}

// Reads under the same processingLock as chunksAdded.
int writePosition(AQRecorder& r) {
    std::lock_guard lock(r.soundProcessing->processingLock);
    return r.soundProcessing->writePosition;
}

TEST(AudioQueueSizes, BufferSizesForTime) {
    AQRecorder recorder;
    const auto voice = AQRecorder::GetRecordingAudioFormat();
    EXPECT_EQ(voice.mSampleRate, 11025.0);
    EXPECT_EQ(voice.mFormatID, plat::fourCharCode("lpcm"));
    EXPECT_EQ(voice.mFormatFlags, 12u);
    EXPECT_EQ(voice.mBytesPerPacket, 2u);
    EXPECT_EQ(voice.mFramesPerPacket, 1u);
    EXPECT_EQ(voice.mBytesPerFrame, 2u);
    EXPECT_EQ(voice.mChannelsPerFrame, 1u);
    EXPECT_EQ(voice.mBitsPerChannel, 16u);
    EXPECT_EQ(voice.mReserved, 0u);
    // 0.1 s at 11025 Hz is 1102.5 frames; the expected 2206 bytes is 1103 whole frames of 2 bytes,
    // so the fraction is rounded up.
    EXPECT_EQ(recorder.ComputeRecordBufferSize(voice, 0.1f), 2206);
    CAStreamBasicDescription packets = voice;
    packets.mBytesPerFrame = 0;  // sized from the packets
    // With mBytesPerFrame at zero, the size is worked out from the 2-byte packets of one frame
    // each and still comes to 2206.
    EXPECT_EQ(recorder.ComputeRecordBufferSize(packets, 0.1f), 2206);

    // maxPacket is the largest packet in bytes, and bytes and packets are the expected buffer size
    // and packet count for that many seconds.
    struct Case {
        CAStreamBasicDescription format;
        std::uint32_t maxPacket;
        double seconds;
        std::uint32_t bytes, packets;
    };
    CAStreamBasicDescription variable = voice;
    // Zero frames per packet leaves the time per packet unknown, so the size cannot come from the
    // duration.
    variable.mFramesPerPacket = 0;
    // For voice at 0.1 s, 11025 × 0.1 × 2 = 2205 bytes is below the floor, giving 16384 bytes and
    // 16384 / 2 = 8192 packets. At 5 s, 110250 bytes is above 65536, giving 32768 packets. The
    // variable format takes 65536 bytes, which holds 65536 / 100 = 655 whole packets.
    const Case cases[] = {
        {voice, 2, 0.1, 16384, 8192},   // small: raised to 16 KB
        {voice, 2, 5.0, 65536, 32768},  // large: cut to 64 KB
        {voice, 0, 0.1, 16384, 0},      // no packet size: nothing fits, no division by zero
        {variable, 100, 0.1, 65536, 655},
        {variable, 100000, 0.1, 100000, 1},  // one packet larger than 64 KB
    };
    for (const Case& c : cases) {
        // Both outputs start at 1, so an expected 0 proves the function wrote it.
        std::uint32_t bytes = 1, n = 1;
        AQPlayer::CalculateBytesForTime(c.format, c.maxPacket, c.seconds, &bytes, &n);
        EXPECT_EQ(bytes, c.bytes) << c.maxPacket << " " << c.seconds;
        EXPECT_EQ(n, c.packets) << c.maxPacket << " " << c.seconds;
    }
}

class RecorderTest : public AudioFixture {};

TEST_F(RecorderTest, ResumesWithTheFifthBufferAfterResumeListening) {
    useMicAndSpeaker(utterance(10, 0, 0));  // quiet noise only
    AQRecorder r;
    const double start = now();
    r.StartRecord("recordedFile.caf");
    ASSERT_TRUE(r.IsRunning());
    runUntilBuffer(start, 3);
    EXPECT_EQ(chunksAdded(r), 3);

    // The pause stops chunks from being added and sets clearRequested, but the clear itself
    // happens only when a chunk is next processed.
    r.PauseListening();
    runUntilBuffer(start, 5);
    EXPECT_EQ(chunksAdded(r), 3);  // dropped; the clear waits for the next processed chunk
    EXPECT_TRUE(r.soundProcessing->clearRequested.load());

    // After the resume, the gate drops buffers 6 to 9 and lets buffer 10 through. The count then
    // falls to 1 because the pending clear empties the processor before that chunk is added.
    r.ResumeListening();
    runUntilBuffer(start, 9);  // four buffers dropped
    EXPECT_TRUE(r.listenGate.paused());
    EXPECT_EQ(chunksAdded(r), 3);
    runUntilBuffer(start, 10);  // the fifth is processed (after the requested clear)
    EXPECT_FALSE(r.listenGate.paused());
    EXPECT_EQ(chunksAdded(r), 1);
    EXPECT_FALSE(r.soundProcessing->clearRequested.load());
    r.StopRecord();
}

// Buffer 1 is processed, then a pause and an immediate resume start the five-buffer countdown. A
// second pause after buffer 3 cancels it, so nothing after buffer 1 is processed up to buffer 12.
TEST_F(RecorderTest, PauseDuringTheCountdownCancelsIt) {
    useMicAndSpeaker(utterance(10, 0, 0));
    AQRecorder r;
    const double start = now();
    r.StartRecord("x");
    runUntilBuffer(start, 1);
    r.PauseListening();
    r.ResumeListening();
    runUntilBuffer(start, 3);
    r.PauseListening();
    runUntilBuffer(start, 12);
    EXPECT_TRUE(r.listenGate.paused());
    EXPECT_EQ(chunksAdded(r), 1);
    r.StopRecord();
}

TEST_F(RecorderTest, OneFlushPerUtteranceAndNothingProcessedAfterTheEnd) {
    useMicAndSpeaker(utterance(0.5, 1.0, 3.0));
    AQRecorder r;
    const double start = now();
    r.StartRecord("x");
    int n = 0;
    while (!r.isDone && n < 40) runUntilBuffer(start, ++n);
    ASSERT_TRUE(r.isDone.load());
    ASSERT_TRUE(r.soundProcessing->speechEnded.load());
    // The buffer whose arrival saw the end only flushed: Add16BitData(no samples) once.
    const int added = chunksAdded(r);
    const int written = writePosition(r);
    // Ten more buffers must change neither counter, because once the end is seen nothing more is
    // processed.
    runUntilBuffer(start, n + 10);
    EXPECT_EQ(chunksAdded(r), added);
    EXPECT_EQ(writePosition(r), written);
    // More than half a second (5512 samples) stays readable after the end.
    EXPECT_GT(r.soundProcessing->availableSamples(), 11025 / 2);
    // 0.5 s of noise, 1 s of speech, five silent chunks, then the chunk that flushes.
    EXPECT_GE(n, 20);
    EXPECT_LE(n, 22);
    r.StopRecord();
}

TEST(RecorderCallback, ABufferWithoutPacketsNeitherProcessesNorFlushes) {
    AQRecorder r;  // not started: the callback does not hand the buffer back
    std::vector<std::int16_t> samples(1103, 3000);
    // 1103 samples of 2 bytes fill the 2206-byte buffer. The packet count is the handler's fifth
    // argument, and it is zero in this first call.
    plat::AudioQueueBuffer buffer{2206, samples.data(), 0, nullptr, 0, nullptr, 0};
    AQRecorder::MyInputBufferHandler(&r, nullptr, &buffer, nullptr, 0, nullptr);
    EXPECT_EQ(chunksAdded(r), 0);
    // An utterance has ended: only a buffer with packets flushes it and raises the done flag.
    r.soundProcessing->speechEnded = true;
    AQRecorder::MyInputBufferHandler(&r, nullptr, &buffer, nullptr, 0, nullptr);
    EXPECT_FALSE(r.isDone.load());
    buffer.byteSize = 2206;
    // With 1103 packets the buffer is processed, and since speechEnded is set, the flush raises
    // isDone.
    AQRecorder::MyInputBufferHandler(&r, nullptr, &buffer, nullptr, 1103, nullptr);
    EXPECT_TRUE(r.isDone.load());
}

TEST_F(RecorderTest, StopIsSynchronousAndFinal) {
    useMicAndSpeaker(utterance(10, 0, 0));
    AQRecorder r;
    const double start = now();
    r.StartRecord("x");
    runUntilBuffer(start, 2);
    // StopRecord returns with the queue released, the file name cleared and isDone set. Two more
    // seconds of virtual time then add no chunks.
    r.StopRecord();
    EXPECT_FALSE(r.IsRunning());
    EXPECT_TRUE(r.isDone.load());
    EXPECT_EQ(r.queue, nullptr);
    EXPECT_TRUE(r.fileName.empty());
    const int added = chunksAdded(r);
    advance(2.0);
    EXPECT_EQ(chunksAdded(r), added);
    // Starting again clears the processor and the done flag.
    r.StartRecord("y");
    EXPECT_FALSE(r.isDone.load());
    EXPECT_EQ(chunksAdded(r), 0);
    r.StopRecord();
}

TEST_F(RecorderTest, StartFailuresAreReportedAndDoNotClaimToRun) {
    useMicAndSpeaker(utterance(10, 0, 0));
    struct Case {
        plat::AudioSystem::Op op;
        const char* text;
    };
    const Case cases[] = {
        {plat::AudioSystem::Op::InputCreate, "Error: AudioQueueNewInput failed ('!dev')\n"},
        {plat::AudioSystem::Op::InputStart, "Error: AudioQueueStart failed ('!dev')\n"},
    };
    for (const Case& c : cases) {
        AQRecorder r;
        // The restart below is expected to succeed, so each injected failure hits a single
        // operation.
        plat::AudioSystem::injectFailure(c.op, plat::kAudioNoDevice);
        testing::internal::CaptureStderr();
        r.StartRecord("x");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
        EXPECT_FALSE(r.IsRunning());
        advance(0.5);
        EXPECT_EQ(chunksAdded(r), 0);
        r.StopRecord();  // releases what was made
        EXPECT_EQ(r.queue, nullptr);
        // The next start works.
        r.StartRecord("x");
        EXPECT_TRUE(r.IsRunning());
        r.StopRecord();
    }
}

// Logs the player's notifications.
struct NoteLog {
    // Registers with this as the observer token, so the destructor's removeObserver(this) drops
    // both callbacks. The started notification carries a double, which the tests compare with the
    // virtual time at StartQueue.
    NoteLog() {
        auto& nc = plat::NotificationCenter::defaultCenter();
        nc.addObserver(this, kPlaybackQueueStarted, [this](const plat::Notification& n) {
            started.push_back(std::any_cast<double>(n.object));
        });
        nc.addObserver(this, kPlaybackQueueStopped,
                       [this](const plat::Notification&) { ++stopped; });
    }
    ~NoteLog() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<double> started;
    int stopped = 0;
};

class PlayerTest : public AudioFixture {
  protected:
    // Runs the player until it neither is started nor runs (at most `limit` seconds).
    void playOut(AQPlayer& p, double limit = 30) {
        // Advances in 0.1 s steps while WasQueueStarted holds, so the default 30 s cap is 300
        // steps. The assertion fails the test if the player is still started at the cap.
        for (double t = 0; t < limit && p.WasQueueStarted(); t += 0.1) advance(0.1);
        ASSERT_FALSE(p.WasQueueStarted());
    }
};

TEST_F(PlayerTest, PlaysAFileAndHandsEveryBufferToTheRecorder) {
    useMicAndSpeaker({});
    std::vector<std::int16_t> sound(20000);
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::int16_t>((i % 200) * 100 - 10000);
    const std::string path = writeWav("sound.wav", sound);
    NoteLog notes;
    AQPlayer p;
    p.CreateQueueForFile(path);
    ASSERT_NE(p.queue, nullptr);
    // 8192 packets of 2 bytes is 16384 bytes per buffer.
    EXPECT_EQ(p.packetsPerBuffer, 8192u);
    const double t0 = now();
    ASSERT_EQ(p.StartQueue(false), 0);
    EXPECT_TRUE(p.isStarted);
    EXPECT_TRUE(p.WasQueueStarted());
    // advance(0) runs what is due now without moving the clock. The start then completes,
    // isStarted clears, isRunning becomes 1 and the start notification arrives stamped with t0.
    advance(0);
    EXPECT_FALSE(p.isStarted);
    EXPECT_EQ(p.isRunning, 1u);
    ASSERT_EQ(notes.started.size(), 1u);
    EXPECT_DOUBLE_EQ(notes.started[0], t0);
    playOut(p);
    EXPECT_EQ(notes.stopped, 1);
    EXPECT_EQ(speaker(), sound);
    // Played before any recording: kept as pre-recording sound.
    EXPECT_EQ(AnimRecording::sharedRecording().currentAudioFrame(), 20000);
    EXPECT_TRUE(AnimRecording::sharedRecording().didAddSoundWhileNotRecording());
}

TEST_F(PlayerTest, ASoundFileAtAnotherRateReachesTheRecordingAtItsOwnSpeed) {
    useMicAndSpeaker({});
    struct Case {
        int rate;
    } cases[] = {{22050}, {44100}, {8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // A fresh shared recording for each rate keeps the earlier cases' samples out of the
        // count.
        AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
        // One second of a 441 Hz tone at the file's rate.
        std::vector<std::int16_t> sound(static_cast<std::size_t>(c.rate));
        for (std::size_t i = 0; i < sound.size(); ++i)
            sound[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 441.0 * i / c.rate));
        const std::string path = writeWav("rate" + std::to_string(c.rate) + ".wav", sound, c.rate);
        AQPlayer p;
        p.CreateQueueForFile(path);
        ASSERT_NE(p.queue, nullptr);
        ASSERT_EQ(p.StartQueue(false), 0);
        playOut(p);
        // One second of sound is 11025 samples in the recording, whatever the file's rate.
        const std::int32_t kept = AnimRecording::sharedRecording().currentAudioFrame();
        EXPECT_NEAR(kept, 11025, 30);
        // And it is still the same tone: 441 Hz is one period per 25 samples at 11025 Hz.
        std::vector<std::int16_t> track(static_cast<std::size_t>(kept));
        AnimRecording::sharedRecording().readAudioFromBuffer(track.data(), 0, kept);
        int rising = 0;
        // Counts upward zero crossings over samples 1000 to 9999. At 25 samples per period, those
        // 9000 samples give 360.
        for (std::size_t i = 1000; i + 1 < 10000; ++i)
            if (track[i] < 0 && track[i + 1] >= 0) ++rising;
        EXPECT_NEAR(rising, 9000 / 25, 3);
    }
}

TEST_F(PlayerTest, EmptySourcesPlayNothingAndReachNobody) {
    useMicAndSpeaker({});
    const std::string empty = writeWav("empty.wav", {});
    SoundProcessing nothing(SoundProcessing::kRecorderCapacity,
                            SoundProcessing::kRecorderReceiveSize);
    AnimRecording emptyRecording;
    // Source 0 is an empty WAV file, source 1 an empty SoundProcessing buffer and source 2 an
    // empty AnimRecording.
    for (int source = 0; source < 3; ++source) {
        AQPlayer p;
        if (source == 0) p.CreateQueueForFile(empty);
        if (source == 1)
            p.CreateQueueForSoundProcessingBuffer(&nothing, AQRecorder::GetRecordingAudioFormat());
        if (source == 2)
            p.CreateQueueForAnimRecordingBuffer(&emptyRecording,
                                                AQRecorder::GetRecordingAudioFormat());
        ASSERT_NE(p.queue, nullptr) << source;
        ASSERT_EQ(p.StartQueue(false), 0);
        // With nothing to read, the player is done as soon as it starts, so playOut gets only 1 s.
        EXPECT_TRUE(p.isDone);
        playOut(p, 1);
    }
    EXPECT_TRUE(speaker().empty());
    EXPECT_EQ(AnimRecording::sharedRecording().currentAudioFrame(), 0);
    EXPECT_FALSE(AnimRecording::sharedRecording().didAddSoundWhileNotRecording());
}

// A source of a counting ramp, and a tap that keeps what it is handed.
class RampSource : public plat::SampleSource {
  public:
    explicit RampSource(int length) : length_(length) {}
    // Writes up to maxCount values and stops at length_; each value is its index modulo 30000. It
    // returns how many it wrote, which is 0 when startIndex is at or past length_.
    int readSamples(std::int16_t* out, std::int64_t startIndex, int maxCount) const override {
        int n = 0;
        for (; n < maxCount && startIndex + n < length_; ++n)
            out[n] = static_cast<std::int16_t>((startIndex + n) % 30000);
        return n;
    }

  private:
    int length_;
};

class KeepingTap : public SoundTap {
  public:
    // Appends every frame it is handed and reports all of them as taken.
    int addAudio(const std::int16_t* samples, int numOfFrames) override {
        kept.insert(kept.end(), samples, samples + numOfFrames);
        return numOfFrames;
    }
    void soundWillStart() override { ++starts; }
    std::vector<std::int16_t> kept;
    int starts = 0;
};

TEST_F(PlayerTest, PullsFromItsSourceAndHandsWhatItPlaysToItsTap) {
    useMicAndSpeaker({});
    const RampSource ramp(25000);
    KeepingTap tap;
    AQPlayer p;
    p.soundTap = &tap;
    p.CreateQueueForAnimRecordingBuffer(&ramp, AQRecorder::GetRecordingAudioFormat());
    ASSERT_EQ(p.StartQueue(false), 0);
    playOut(p);
    // 25000 stays below 30000, so the expected ramp is simply 0 to 24999 with no wrap.
    std::vector<std::int16_t> expected(25000);
    ramp.readSamples(expected.data(), 0, 25000);
    EXPECT_EQ(speaker(), expected);
    EXPECT_EQ(tap.kept, expected);
    // One playback gives one soundWillStart, however many buffers it took.
    EXPECT_EQ(tap.starts, 1);
    // The shared recorder was not this player's tap.
    EXPECT_EQ(AnimRecording::sharedRecording().currentAudioFrame(), 0);
}

TEST_F(PlayerTest, SpeechIsPlayedUpToTheTrimmedEndOnly) {
    useMicAndSpeaker(utterance(0.5, 1.2, 3.0));
    AQRecorder r;
    const double start = now();
    r.StartRecord("x");
    int n = 0;
    while (!r.isDone && n < 40) runUntilBuffer(start, ++n);
    ASSERT_TRUE(r.isDone.load());
    r.StopRecord();
    SoundProcessing& sp = *r.soundProcessing;
    ASSERT_GT(sp.trailingSilence, 0);
    const int available = sp.availableSamples();
    // The player may read only up to the start of the trailing silence that the processor counted.
    ASSERT_EQ(available, sp.writePosition - sp.trailingSilence);
    std::vector<std::int16_t> expected(static_cast<std::size_t>(available));
    ASSERT_EQ(sp.ReadFromBuffer(expected.data(), 0, available),
              static_cast<std::uint32_t>(available));

    AQPlayer p;
    p.recorder = &r;
    p.CreateQueueForSoundProcessingBuffer(&sp, r.recordFormat);
    // 11025 packets of one frame each is one second at the recording rate.
    EXPECT_EQ(p.packetsPerBuffer, 11025u);
    ASSERT_EQ(p.StartQueue(false), 0);
    playOut(p);
    EXPECT_EQ(speaker(), expected);
}

TEST_F(PlayerTest, ListeningPausedDuringTheSoundAndResumedHalfASecondAfter) {
    useMicAndSpeaker(utterance(30, 0, 0));
    const std::string path = writeWav("sound.wav", std::vector<std::int16_t>(4410, 5000));  // 0.4 s
    AQRecorder r;
    const double start = now();
    r.StartRecord("x");
    runUntilBuffer(start, 2);
    AQPlayer p;
    p.recorder = &r;
    p.pausesListening = true;
    // The state of the recorder at the moment the player reports that it stopped.
    double stoppedAt = 0;
    int skipAtStop = -1;
    // Records the time and the gate's skip count inside the stop notification, so they show the
    // state at that moment rather than after playOut returns.
    plat::NotificationCenter::defaultCenter().addObserver(this, kPlaybackQueueStopped,
                                                          [&](const plat::Notification&) {
                                                              stoppedAt = now();
                                                              skipAtStop = r.listenGate.skip();
                                                          });
    p.CreateQueueForFile(path);
    ASSERT_EQ(p.StartQueue(false), 0);
    // StartQueue pauses listening at once and asks the processor to clear.
    EXPECT_TRUE(r.listenGate.paused());
    EXPECT_TRUE(r.soundProcessing->clearRequested.load());
    const int before = chunksAdded(r);
    playOut(p);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(skipAtStop, 5);  // the stop report resumed listening...
    // The 0.4 s of sound starts right after the second buffer, so the stop comes at two chunk
    // periods plus 0.4 s.
    EXPECT_NEAR(stoppedAt - start, 2 * kChunkSeconds + 0.4, 1e-3);
    // ...from the fifth microphone buffer completed after the stop.
    int next = 1;
    while (start + next * kChunkSeconds <= stoppedAt) ++next;
    // Buffers next to next+3 are the four dropped; next+4 is the fifth and is processed.
    runUntilBuffer(start, next + 3);
    EXPECT_TRUE(r.listenGate.paused());
    EXPECT_EQ(chunksAdded(r), before);
    runUntilBuffer(start, next + 4);
    EXPECT_FALSE(r.listenGate.paused());
    EXPECT_EQ(chunksAdded(r), 1);  // processed, after the clear asked for by the pause

    // Disposed of while it plays: listening comes back all the same.
    p.CreateQueueForFile(path);
    ASSERT_EQ(p.StartQueue(false), 0);
    advance(0.1);
    ASSERT_EQ(p.isRunning, 1u);
    EXPECT_TRUE(r.listenGate.paused());
    // While the sound plays, the gate reads a skip of 0. DisposeQueue sets it to 5, the same
    // countdown that a normal stop report sets.
    EXPECT_EQ(r.listenGate.skip(), 0);
    p.DisposeQueue(true);
    EXPECT_EQ(r.listenGate.skip(), 5);
    EXPECT_FALSE(p.WasQueueStarted());
    r.StopRecord();
}

TEST_F(PlayerTest, RefusedStartLeavesNothingStartedAndTheMicrophoneListening) {
    useMicAndSpeaker(utterance(30, 0, 0));
    const std::string path = writeWav("sound.wav", std::vector<std::int16_t>(4410, 5000));
    AQRecorder r;
    r.StartRecord("x");
    AQPlayer p;
    p.recorder = &r;
    p.pausesListening = true;
    p.CreateQueueForFile(path);
    plat::AudioSystem::injectFailure(plat::AudioSystem::Op::OutputStart, plat::kAudioNoDevice);
    // The injected status is returned unchanged, the queue is released and the five-buffer
    // countdown is set. After one second of buffers the gate has opened again.
    EXPECT_EQ(p.StartQueue(false), plat::kAudioNoDevice);
    EXPECT_FALSE(p.WasQueueStarted());
    EXPECT_EQ(p.queue, nullptr);
    EXPECT_EQ(r.listenGate.skip(), 5);
    advance(1.0);
    EXPECT_FALSE(r.listenGate.paused());
    EXPECT_FALSE(p.WasQueueStarted());
    r.StopRecord();
}

TEST_F(PlayerTest, FileFailuresLeaveNoQueueAndAreReported) {
    useMicAndSpeaker({});
    const std::string path = writeWav("sound.wav", std::vector<std::int16_t>(100, 5));
    struct Case {
        std::string path;
        plat::AudioSystem::Op op;
        bool inject;
        const char* text;
    };
    const Case cases[] = {
        {root + "/missing.wav", plat::AudioSystem::Op::FileOpen, false,
         "Error: can't open file (-43)\n"},
        {path, plat::AudioSystem::Op::FileZeroPacketSize, true,
         "Error: can't open file ('dta?')\n"},
        {path, plat::AudioSystem::Op::OutputCreate, true, "Error: AudioQueueNew failed ('!dev')\n"},
        {"", plat::AudioSystem::Op::FileOpen, false, "can't parse file path\n"},
    };
    for (const Case& c : cases) {
        AQPlayer p;
        if (c.inject) plat::AudioSystem::injectFailure(c.op, plat::kAudioNoDevice);
        testing::internal::CaptureStderr();
        p.CreateQueueForFile(c.path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
        // Either no queue was made or it has no first buffer, and StartQueue must refuse in both
        // states.
        EXPECT_EQ(p.queue == nullptr || p.buffers[0] == nullptr, true);
        EXPECT_NE(p.StartQueue(false), 0);
        EXPECT_FALSE(p.WasQueueStarted());
    }
}

TEST_F(PlayerTest, StopStatusMinus50IsNotReported) {
    AQPlayer p;
    testing::internal::CaptureStderr();
    // Before any queue exists, StopQueue returns -50 without printing. A later injected stop
    // failure is printed with its numeric status.
    EXPECT_EQ(p.StopQueue(), -50);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    useMicAndSpeaker({});
    p.CreateQueueForFile(writeWav("s.wav", std::vector<std::int16_t>(100, 5)));
    plat::AudioSystem::injectFailure(plat::AudioSystem::Op::OutputStop, plat::statusCode("what"));
    testing::internal::CaptureStderr();
    EXPECT_NE(p.StopQueue(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR STOPPING QUEUE! " + std::to_string(plat::statusCode("what")) + "\n");
}

TEST_F(PlayerTest, ResumeContinuesFromTheCurrentPacket) {
    useMicAndSpeaker({});
    std::vector<std::int16_t> sound(30000);
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::int16_t>(i);
    const std::string path = writeWav("sound.wav", sound);
    AQPlayer p;
    p.CreateQueueForFile(path);
    ASSERT_EQ(p.StartQueue(false), 0);
    EXPECT_EQ(p.currentPacket, 3 * 8192);  // three buffers primed
    p.StopQueue();
    // Resuming reads on from packet 24576. The remaining 5424 packets fit in one 8192-packet
    // buffer, so currentPacket lands on 30000.
    ASSERT_EQ(p.StartQueue(true), 0);
    EXPECT_EQ(p.currentPacket, 30000);
    p.StopQueue();
    // A start that does not resume rewinds to packet 0 and primes three buffers again.
    ASSERT_EQ(p.StartQueue(false), 0);
    EXPECT_EQ(p.currentPacket, 3 * 8192);
    p.StopQueue();
}

}  // namespace
