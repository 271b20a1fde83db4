/*
 * Maps each voice loudness value to a mouth frame. The audio side installs the loudness list
 * through setAudioChunks, and the main thread reads it in nextFramePath. totalFramesPlayed_ is the
 * read position in that list; play() resets it to zero, and each frame shown moves it on by one.
 * Lists are taken from a preallocated pool and swapped in atomically, so a writer never changes a
 * list that a reader still holds.
 */
#include "animation/TalkAnimation.h"

#include <algorithm>

#include "platform/Random.h"

TalkAnimation::TalkAnimation() : TalkAnimation(false) {}

TalkAnimation::TalkAnimation(bool initWithImagesType) : TalkAnimation(initWithImagesType, "talk") {}

TalkAnimation::TalkAnimation(bool initWithImagesType, const std::string& withFolderName)
    : TalkAnimation(withFolderName, std::nullopt, initWithImagesType, true) {}

TalkAnimation::TalkAnimation(std::string folder, std::optional<SoundList> sounds, bool pngs,
                             bool loadImagesPaths)
    : SoundAnimation(std::move(folder), std::move(sounds), pngs, loadImagesPaths) {
    // Uses 0 here, not the base's repeat count of 1.
    repeatCount_ = 0;
    for (auto& list : pool_) {
        list = std::make_shared<std::vector<int>>();
        // The capacity reserved here lets a later assign of up to kPreallocatedLevels values reuse
        // the buffer without allocating.
        list->reserve(kPreallocatedLevels);
    }
    mAudioChunks_.store(pool_[0]);  // empty
}

std::unique_ptr<TalkAnimation> TalkAnimation::animationWithFolder(const std::string& folder,
                                                                  std::optional<SoundList> sounds) {
    return std::make_unique<TalkAnimation>(folder, std::move(sounds));
}

std::unique_ptr<TalkAnimation> TalkAnimation::animationWithFolder(const std::string& folder,
                                                                  const char* sound) {
    return std::make_unique<TalkAnimation>(
        folder, sound ? std::optional<SoundList>(SoundList{std::string(sound)}) : std::nullopt);
}

void TalkAnimation::setAudioChunks(const int* values, int count, int chunksToRepeatAtEnd) {
    // Built completely, then installed in one step: the main thread sees the old list or the new.
    // Writers are one at a time already (the processing lock); the flag only makes sure of it.
    while (writing_.exchange(true, std::memory_order_acquire)) {
    }
    // A non-null values always yields at least one entry, so a count of 0 still reads values[0]. A
    // null values yields an empty list.
    const int m = values ? std::max(count, 1) : 0;
    // Example: count 5 and chunksToRepeatAtEnd 2 give m 5 and k 2, so the list is v0..v4 followed
    // by v3 and v4, seven entries.
    const int k = values && chunksToRepeatAtEnd >= 1 ? std::min(chunksToRepeatAtEnd, m) : 0;
    std::shared_ptr<std::vector<int>> list;
    if (static_cast<std::size_t>(m + k) <= kPreallocatedLevels) {
        const std::shared_ptr<const std::vector<int>> installed = mAudioChunks_.load();
        for (auto& candidate : pool_)
            if (candidate.get() != installed.get() && candidate.use_count() == 1) {
                list = candidate;
                break;
            }
    }
    if (!list) list = std::make_shared<std::vector<int>>();  // longer than any utterance
    list->clear();
    if (values) {
        list->assign(values, values + m);
        for (int i = m - k; i < m; ++i) list->push_back(values[i]);
    }
    mAudioChunks_.store(std::shared_ptr<const std::vector<int>>(std::move(list)));
    writing_.store(false, std::memory_order_release);
}

std::vector<int> TalkAnimation::audioChunks() const {
    // Returns a copy, so the caller keeps its values even after a new list is installed.
    return *mAudioChunks_.load();
}

bool TalkAnimation::isTalkAnimationOutOfSoundBins() const {
    return totalFramesPlayed_ >= static_cast<int>(mAudioChunks_.load()->size());
}

std::string TalkAnimation::getImageAtIndex(int i) const {
    if (images_.empty()) return {};
    // A folder with fewer mouth positions than asked for shows its last one.
    i = std::clamp(i, 0, imageCount() - 1);
    return images_[static_cast<std::size_t>(i)];
}

void TalkAnimation::play(plat::ImageView* view) {
    // Restarts from the first loudness value before the base class shows any frame.
    resetTalkAnimation();
    SoundAnimation::play(view);
}

std::string TalkAnimation::nextFramePath() {
    const std::shared_ptr<const std::vector<int>> chunks = mAudioChunks_.load();
    // Once the list is used up, frame 0 is returned without moving the counter.
    if (totalFramesPlayed_ >= static_cast<int>(chunks->size())) return getImageAtIndex(0);
    const int v = (*chunks)[static_cast<std::size_t>(totalFramesPlayed_)];
    ++totalFramesPlayed_;
    int index;
    // Example: 15000 gives (7000 / 6300) + 5 = 6, and 26999 gives 8. Values of 27000 and up pick 8
    // plus a random remainder of 3.
    if (v < 8000)
        index = 0;
    else if (v <= 26999)
        index = (v - 8000) / 6300 + 5;
    else
        index = 8 + static_cast<int>(plat::random() % 3);
    index = std::min(index, 15);
    // Only quiet values (below 8000) reach this point, and they show a random frame counted from 1
    // in place of frame 0.
    if (index <= 2) index = 1 + static_cast<int>(plat::random() % 4);
    return getImageAtIndex(index);
}
