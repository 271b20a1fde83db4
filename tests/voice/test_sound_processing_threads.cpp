// SoundProcessing shared between an audio feeder thread and the main thread, as in the app: the
// feeder adds chunks under the processing lock and flushes once after each utterance; the main
// thread waits for the done flag, reads the reply, asks for a clear, sometimes drops what is being
// heard (clearRequested during speech) and sometimes flushes from its side under the same lock.
// Meant to run clean under ThreadSanitizer (see README).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "voice/AQRecorder.h"
#include "voice_test_support.h"

using namespace voicetest;

namespace {

// Receives the levels the way the talking animation does: build a new list, swap it in whole.
class SwappingLevels : public SoundProcessingDelegate {
  public:
    void setAudioChunks(const int* values, int count, int) override {
        auto list = std::make_shared<const std::vector<int>>(values, values + std::max(count, 1));
        std::atomic_store(&list_, std::move(list));
        updates.fetch_add(1);
    }
    std::shared_ptr<const std::vector<int>> list() const { return std::atomic_load(&list_); }
    std::atomic<int> updates{0};

  private:
    std::shared_ptr<const std::vector<int>> list_ = std::make_shared<const std::vector<int>>();
};

}  // namespace

TEST(SoundProcessingThreads, FeederAndMainThreadShareTheBufferSafely) {
    const auto phrase =
        spokenPhrase("phrase-middle", "en+f3", 50, "Ho ho ho, merry Christmas to all of you");
    ASSERT_FALSE(phrase.empty());
    const auto once = withNoiseFloor(phrase, 0.6, 0.9, 60.0, 5);
    std::vector<int16_t> input;
    for (int i = 0; i < 4; ++i) input.insert(input.end(), once.begin(), once.end());

    SoundProcessing sp(SoundProcessing::kRecorderCapacity, SoundProcessing::kRecorderReceiveSize);
    SwappingLevels levels;
    sp.delegate = &levels;
    sp.ClearBuffer();

    std::atomic<bool> isDone{false};
    std::atomic<bool> finished{false};
    std::atomic<int> flushes{0};

    std::thread feeder([&] {
        for (int pass = 0; pass < 3; ++pass) {
            for (size_t off = 0; off + kChunk <= input.size(); off += kChunk) {
                {
                    std::lock_guard<std::mutex> lock(sp.processingLock);
                    if (sp.speechEnded) {
                        if (!isDone) {
                            sp.FlushProcessingBuffer();
                            flushes.fetch_add(1);
                            isDone = true;
                        }
                    } else {
                        sp.Add16BitData(input.data() + off, kChunk);
                    }
                }
                std::this_thread::yield();
            }
        }
        finished = true;
    });

    int replies = 0, drops = 0, polls = 0;
    std::vector<int16_t> reply(SoundProcessing::kRecorderCapacity);
    while (!finished || isDone) {  // a reply completed at the very end is still read
        ++polls;
        // The status text reads these at any time.
        const int pitch = sp.detectedPitch;
        const float shift = sp.pitchSemitones;
        EXPECT_GE(shift, -8.0f);
        EXPECT_LE(shift, -4.0f);
        (void)pitch;
        const auto list = levels.list();
        if (!list->empty()) {
            EXPECT_LE((*list)[0], 31 * 1024);
        }

        if (isDone) {
            // Utterance complete: the feeder no longer appends until the clear.
            const int32_t n = sp.CopyBuffer(reply.data(), static_cast<int32_t>(reply.size()));
            EXPECT_GT(n, 0);
            ++replies;
            sp.clearRequested = true;
            sp.speechEnded = false;
            isDone = false;
        } else if (sp.speechStarted && drops < replies && polls % 97 == 0) {
            // (Never before a reply has come through, so the run always sees one.)
            // Drop what is being heard (listening paused). The done flag is settled under the
            // lock so that a reply finished meanwhile is not read while the next one grows.
            std::lock_guard<std::mutex> lock(sp.processingLock);
            sp.clearRequested = true;
            sp.speechEnded = false;
            isDone = false;
            ++drops;
        } else if (polls % 131 == 0) {
            // ... or flush from the main thread (a recording stopped while listening).
            std::lock_guard<std::mutex> lock(sp.processingLock);
            sp.FlushProcessingBuffer();
            sp.SyncAnimationFrames();
        }
        std::this_thread::yield();
    }
    feeder.join();
    EXPECT_GT(flushes.load(), 0);
    EXPECT_GT(replies, 0);
    EXPECT_GT(levels.updates.load(), 0);
    EXPECT_LE(sp.writePosition, static_cast<int32_t>(sp.capacity));
    sp.delegate = nullptr;
}

namespace {

// Feeds silent buffers to a recorder's input callback on a thread of its own, as the input queue
// does, counting the callbacks that have returned.
class Feeder {
  public:
    explicit Feeder(AQRecorder& r) : recorder_(r) {
        thread_ = std::thread([this] {
            while (!stop_) {
                AQRecorder::MyInputBufferHandler(&recorder_, nullptr, &buffer_, nullptr, kChunk,
                                                 nullptr);
                calls_.fetch_add(1);
            }
        });
    }
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }
    // Waits until `n` more callbacks have run from start to end.
    void waitCallbacks(int n) {
        const long target = calls_.load() + n + 1;  // +1: the one running now began earlier
        while (calls_.load() < target) std::this_thread::yield();
    }

  private:
    AQRecorder& recorder_;
    std::vector<int16_t> samples_ = std::vector<int16_t>(kChunk, 0);
    plat::AudioQueueBuffer buffer_{kChunk * 2, samples_.data(), kChunk * 2, nullptr, 0, nullptr, 0};
    std::atomic<bool> stop_{false};
    std::atomic<long> calls_{0};
    std::thread thread_;
};

}  // namespace

TEST(RecorderThreads, APauseDuringTheResumeCountDownIsNeverLost) {
    AQRecorder r;  // not started: the callback processes and does not re-enqueue
    r.PauseListening();
    Feeder feeder(r);
    int lost = 0;
    for (int i = 0; i < 30000 && lost == 0; ++i) {
        r.ResumeListening();
        if (i % 6) feeder.waitCallbacks(i % 6 - 1);
        r.PauseListening();
        feeder.waitCallbacks(1);
        if (!r.listenGate.paused()) ++lost;
    }
    EXPECT_EQ(lost, 0) << "a pause landing in the count-down was swallowed";
}

TEST(RecorderThreads, ListenGateCountsDownAndAPauseCancelsTheCountDown) {
    ListenGate g;
    EXPECT_TRUE(g.admit());  // neither paused nor counting
    g.pause();
    EXPECT_FALSE(g.admit());
    g.resumeAfter(3);
    EXPECT_FALSE(g.admit());
    EXPECT_FALSE(g.admit());
    EXPECT_EQ(g.skip(), 1);
    EXPECT_TRUE(g.admit());  // the last of the count-down is heard
    EXPECT_FALSE(g.paused());
    EXPECT_EQ(g.skip(), 0);
    g.pause();
    g.resumeAfter(5);
    g.admit();
    g.pause();  // cancels
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(g.admit());
    g.setPaused(false);
    EXPECT_TRUE(g.admit());
    g.resumeAfter(2);
    g.setPaused(true);  // the direct switch keeps a running count-down
    EXPECT_EQ(g.skip(), 2);
}
