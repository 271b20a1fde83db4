// SoundProcessing shared between an audio feeder thread and the main thread, as in the app: the
// feeder adds chunks under the processing lock and flushes once after each utterance; the main
// thread waits for the done flag, reads the reply, asks for a clear, sometimes drops what is being
// heard (clearRequested during speech) and sometimes flushes from its side under the same lock.
// Meant to run clean under ThreadSanitizer (see README).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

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
