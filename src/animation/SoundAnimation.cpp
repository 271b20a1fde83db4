/*
 * Plays a list of frame image paths on a view. A repeating run-loop timer calls playNextFrame,
 * which compares the frames counted with wall-clock time at ten frames per second: frames that
 * have fallen behind go only to the recording, and the frame that is due is loaded and shown.
 * Subclasses change which path comes next by overriding nextFramePath, and they learn of the end
 * through onAnimationFinished. Images come either straight from disk or through one MemImageCache
 * shared by all animations. A second shared table remembers, for each pair of consecutive files,
 * the rectangle of pixels that differs, so a repeated step decodes and redraws only that part.
 */
#include "animation/SoundAnimation.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "VQAnalitics/VQAnalitics.h"
#include "animation/MemImageCache.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "recording/FramePictures.h"
#include "recording/FrameSink.h"

namespace {

// Budget for the shared cache, chosen by device type when the cache is first created.
constexpr std::int64_t kTabletCacheBytes = 104857600;  // 100 MiB
constexpr std::int64_t kPhoneCacheBytes = 36700160;    // 35 MiB

// Class-level state shared by all animations.
struct SharedState {
    std::mutex mutex;
    std::string startImagePath;
    plat::ImagePtr startImage;
    std::unique_ptr<MemImageCache> cache;
    bool cacheEnabled = true;
};

// A function-local static: built on first use, and its initialisation is thread-safe under C++11.
SharedState& shared() {
    static SharedState s;
    return s;
}

// Written by getAnimationsFolder and read at every decode, so the decode scale follows the latest
// folder lookup.
std::atomic<bool> gHighDensity{false};

// Where each frame differs from the frame shown before it, learnt the first time the two follow
// each other (a rectangle of pixels per pair of files): the next time, the frame is decoded only
// there, over the one shown, and the window composes only there. Bounded; forgotten whole when
// full.
class FrameChanges {
  public:
    std::optional<plat::PixelRect> find(const std::string& before, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = changes_.find(key(before, path));
        if (it == changes_.end()) return std::nullopt;
        return it->second;
    }
    void learn(const std::string& before, const std::string& path, const plat::PixelRect& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        // When the table reaches kMost entries it is dropped whole rather than by single entries,
        // and the new pair starts an empty table.
        if (changes_.size() >= kMost) changes_.clear();
        changes_[key(before, path)] = r;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        changes_.clear();
    }

  private:
    static std::string key(const std::string& before, const std::string& path) {
        // The newline keeps pairs such as "ab" + "c" and "a" + "bc" apart, as long as the paths
        // contain no newline.
        return before + '\n' + path;
    }
    static constexpr std::size_t kMost = 4096;
    std::mutex mutex_;
    std::unordered_map<std::string, plat::PixelRect> changes_;
};

FrameChanges& frameChanges() {
    static FrameChanges c;
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

SoundAnimation::SoundAnimation(std::string folder, std::optional<SoundList> sounds, bool pngs,
                               bool loadImagesPaths)
    : loadPngImages_(pngs) {
    // folder is still read here; it is moved into imagesFolderName only at the end.
    if (loadImagesPaths) images_ = getImagesFromFolder(folder);
    soundFilenames_ = std::move(sounds);
    soundIDs_ = getSoundPathsFromNames(soundFilenames_);
    imagesFolderName_ = std::move(folder);
}

SoundAnimation::SoundAnimation(std::string folder, const char* sound)
    : SoundAnimation(std::move(folder),
                     sound ? std::optional<SoundList>(SoundList{std::string(sound)})
                           : std::optional<SoundList>()) {}

SoundAnimation::SoundAnimation(std::string folder, const std::string& sound)
    : SoundAnimation(std::move(folder), std::optional<SoundList>(SoundList{sound})) {}

SoundAnimation::SoundAnimation(std::string folder, int fromFrame, int toFrame,
                               std::optional<SoundList> sounds)
    : SoundAnimation(std::move(folder), std::move(sounds)) {
    std::vector<std::string> kept;
    // toFrame is included here. Example: with 10 frames, 2..4 keeps frames 2, 3 and 4. A negative
    // fromFrame starts at 0, and a toFrame past the end stops at the last frame.
    for (int i = std::max(fromFrame, 0); i <= toFrame && i < imageCount(); ++i)
        kept.push_back(images_[static_cast<std::size_t>(i)]);
    images_ = std::move(kept);
}

SoundAnimation::~SoundAnimation() {
    // The timer callback captures this, so the timer is stopped before the object goes away.
    invalidateTimer();
}

std::unique_ptr<SoundAnimation> SoundAnimation::animationWithFolder(
    const std::string& folder, std::optional<SoundList> sounds) {
    return std::make_unique<SoundAnimation>(folder, std::move(sounds));
}

std::unique_ptr<SoundAnimation> SoundAnimation::animationWithFolder(const std::string& folder,
                                                                    const char* sound) {
    return std::make_unique<SoundAnimation>(folder, sound);
}

std::unique_ptr<SoundAnimation> SoundAnimation::animationWithFolder(const std::string& folder,
                                                                    const std::string& sound) {
    return std::make_unique<SoundAnimation>(folder, sound);
}

std::unique_ptr<SoundAnimation> SoundAnimation::animationWithFolder(
    const std::string& folder, int fromFrame, int toFrame, std::optional<SoundList> sounds) {
    return std::make_unique<SoundAnimation>(folder, fromFrame, toFrame, std::move(sounds));
}

// ---------------------------------------------------------------------------------------------
// Playback

void SoundAnimation::play(plat::ImageView* view) {
    layerView_ = view;
    repeatCountCurrent_ = repeatCount_;
    resetCurrentFrame();
    animationPaused_ = false;
    animationStart_ = true;
    animationFinished_ = false;
    waitingForSoundSync_ = false;
    animationStartTime_ = plat::now();
    animationFrameCount_ = 0;
    // The timer carries the view frames are shown in; a timer that still exists is reused, and
    // follows the view of the latest play.
    timerView_ = view;
    // 0 means no timer. Later plays reuse the running timer instead of scheduling another.
    if (timer_ == 0) {
        timer_ = plat::RunLoop::main().scheduleTimer(kFrameInterval, true,
                                                     [this] { playNextFrame(timerView_); });
    }
    // The first frame is handled at once instead of waiting for the first tick.
    playNextFrame(timerView_);
    VQAnalitics::animStartEvent(imagesFolderName_);
}

void SoundAnimation::setAnimationPaused(bool paused) {
    animationPaused_ = paused;
}

void SoundAnimation::invalidateTimer() {
    if (timer_ != 0) {
        if (plat::RunLoop::hasMain()) plat::RunLoop::main().invalidateTimer(timer_);
        timer_ = 0;
    }
}

int SoundAnimation::animationTimeFrameNumber() const {
    // Example: 0.34 s after the start, round(3.4) = 3, plus 1 gives frame 4 due. Frame 1 is due at
    // the start.
    return static_cast<int>(std::round((plat::now() - animationStartTime_) * 10.0)) + 1;
}

double SoundAnimation::getTimestampCorrection() const {
    // Positive when frames are ahead of the clock, negative when behind. Example: 5 frames after
    // 0.5 s gives (5 - 6) / 10 = -0.1 s.
    return (animationFrameCount_ - ((plat::now() - animationStartTime_) * 10.0 + 1.0)) / 10.0;
}

void SoundAnimation::doSoundSyncWithTimeInterval(double time) {
    // Restarts the time base at the sound's start, so frames are due from that moment on.
    animationStartTime_ = time;
    waitingForSoundSync_ = false;
}

void SoundAnimation::playNextFrame(plat::ImageView* view) {
    for (;;) {
        // Frozen keeps the timer running. Paused stops the timer, and setAnimationPaused(false) by
        // itself does not schedule it again.
        if (animationFrozen_) return;
        if (animationPaused_) {
            invalidateTimer();
            return;
        }
        if (waitingForSoundSync_) return;
        const int due = animationTimeFrameNumber();
        // Already at or ahead of the due frame: nothing until a later tick.
        if (animationFrameCount_ >= due) return;
        // The end is acted on at the first due tick after the last frame. Setting paused makes any
        // further call return early.
        if (animationFinished_) {
            invalidateTimer();
            animationPaused_ = true;
            VQAnalitics::animFinishedEvent(imagesFolderName_);
            onAnimationFinished();
            if (delegate_) delegate_->animationDidFinish(this);
            return;
        }
        // The sound frame is checked before nextFramePath and before the increment, so it matches
        // the frame about to be picked.
        if (currentFrame_ == soundFrameStart_) playSound();
        const std::string path = nextFramePath();
        if (animationWillPlayFrameNumber_ != 0 && animationWillPlayFrameNumber_ == currentFrame_ &&
            delegate_)
            delegate_->animationWillPlayFrame(this);
        currentFrame_ += 1;
        // Sees currentFrame after the increment, so equality with imageCount means the list has
        // just run out.
        const bool more = shouldPlayNextFrame(path);
        animationFrameCount_ += 1;
        // A one-frame list is drawn only on the first pass, since later passes would show the same
        // picture again.
        const bool showable = (animationStart_ || images_.size() != 1) && !path.empty();
        if (!more) animationFinished_ = true;
        animationStart_ = false;
        // Still behind the clock: the loop goes on to the next frame within this same tick.
        if (animationFrameCount_ < due) {
            // Behind time: the frame goes to the recording without being shown.
            if (!path.empty()) addNewAnimationRecordingImage(path);
            continue;
        }
        if (showable) {
            // Held: same view, still showing the image set last (a weak reference), and the same
            // file, so nothing is reloaded.
            const bool held = view && view == shownView_ && view->image() &&
                              view->image() == shownImage_.lock() &&
                              plat::isSameFile(path, shownPath_);
            if (!held) {
                std::optional<plat::PixelRect> changed;
                plat::ImagePtr image = loadFrameAfterShown(view, path, &changed);
                shownView_ = view;
                shownImage_ = image;
                shownPath_ = path;
                // With a known changed rectangle, only that part of the view is redrawn.
                if (view && changed)
                    view->setImage(std::move(image), *changed);
                else if (view)
                    view->setImage(std::move(image));
            }
            // Each due frame that can be shown is recorded, whether it was reloaded or held.
            addNewAnimationRecordingImage(path);
        }
        return;
    }
}

std::string SoundAnimation::nextFramePath() {
    // Out of range gives the empty path, which shouldPlayNextFrame treats as the end.
    if (currentFrame_ < 0 || currentFrame_ >= imageCount()) return {};
    return images_[static_cast<std::size_t>(currentFrame_)];
}

bool SoundAnimation::shouldPlayNextFrame(const std::string& path) {
    // Example: repeatCount 3: ends bring the count to 2 and 1, each restarting at frame 0, and the
    // third end brings it to 0 and stops. repeatCount 0 loops without end.
    if (currentFrame_ != imageCount() && !path.empty()) return true;
    if (repeatCount_ != 0) {
        repeatCountCurrent_ -= 1;
        if (repeatCountCurrent_ < 1) return false;
        currentFrame_ = 0;
        return true;
    }
    // A listening animation with several frames stays on its last frame instead of starting again
    // at 0.
    currentFrame_ = isListeningAnimationMultiframe_ ? std::max(imageCount() - 1, 0) : 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sound

void SoundAnimation::playSound() {
    if (!soundFilenames_) return;
    // Both the names and their resolved paths are needed to play anything.
    if (!soundIDs_ || soundIDs_->empty()) return;
    std::optional<std::string> entry;
    if (usePermutationForSounds_) {
        // Created on first use from the sound list as it is then; later changes to soundIDs do not
        // reach the generator.
        if (!permutationForSounds_)
            permutationForSounds_ =
                std::make_unique<PermutationGenerator<std::optional<std::string>>>(*soundIDs_);
        auto next = permutationForSounds_->nextObject();
        if (!next) return;
        entry = *next;
    } else {
        // Without the permutation, each sound is picked at random by modulo, so the same sound can
        // play twice in a row.
        entry = (*soundIDs_)[plat::random() % soundIDs_->size()];
    }
    audioQueuePlayFile(entry);
}

void SoundAnimation::audioQueuePlayFile(const std::optional<std::string>& path) {
    if (!path) return;
    if (!delegate_ || !delegate_->respondsToAnimationPlaySound()) return;
    // Only the first sound after a play that armed waitForSoundSync holds the frames; later sounds
    // play without waiting.
    if (waitForSoundSync_) {
        waitingForSoundSync_ = true;
        waitForSoundSync_ = false;
    }
    delegate_->animationPlaySound(*path);
}

std::optional<std::string> SoundAnimation::getSoundPath(const std::string& name) {
    return getSoundPath(name, "wav");
}

std::optional<std::string> SoundAnimation::getSoundPath(const std::string& name,
                                                        const std::string& ofType) {
    std::string p = plat::Paths::pathForResource(name, ofType, "SoundsSanta");
    // An empty string from pathForResource means not found.
    if (p.empty()) return std::nullopt;
    return p;
}

std::string SoundAnimation::getSoundPathInDocuments(const std::string& name) {
    return plat::Paths::documentsPath(name + ".wav");
}

std::optional<SoundList> SoundAnimation::getSoundPathsFromNames(
    const std::optional<SoundList>& names) {
    if (!names) return std::nullopt;
    SoundList paths;
    paths.reserve(names->size());
    for (const auto& name : *names) {
        // A null name stays as a null entry, so positions are kept and playing it does nothing.
        if (!name) {
            paths.emplace_back(std::nullopt);
            continue;
        }
        auto bundled = getSoundPath(*name);
        // The bundled sound is used only if its file exists. Otherwise the Documents path is used
        // whether or not that file exists.
        if (bundled && plat::fileExists(*bundled))
            paths.emplace_back(std::move(bundled));
        else
            paths.emplace_back(getSoundPathInDocuments(*name));
    }
    return paths;
}

// ---------------------------------------------------------------------------------------------
// Images

std::string SoundAnimation::getAnimationsFolder() {
    // Tablets always get their own folder and scale 1, whatever their screen scale.
    const bool highDensity = !plat::Device::isTablet() && plat::Device::screenScale() > 1.0;
    gHighDensity.store(highDensity);
    FramePictures::setScale(highDensity ? 2.0 : 1.0);  // how the recorder decodes our frames
    if (plat::Device::isTablet()) return "AnimationsSantaIpad/";
    if (highDensity) return "AnimationsSanta/";
    return "AnimationsSantaLow/";
}

std::vector<std::string> SoundAnimation::getImagesFromFolder(const std::string& folder,
                                                             const std::string& andImageType) {
    const std::string dir = plat::Paths::bundlePath(getAnimationsFolder() + folder);
    std::vector<std::string> names = plat::listDirectory(dir, andImageType);
    // The "listen" folder keeps only the first file in listDirectory's order.
    if (folder == "listen" && names.size() > 1) names.resize(1);
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& n : names) paths.push_back(plat::joinPath(dir, n));
    return paths;
}

std::vector<std::string> SoundAnimation::getImagesFromFolder(const std::string& folder) const {
    return getImagesFromFolder(folder, loadPngImages_ ? "png" : "jpg");
}

bool SoundAnimation::isHighDensity() {
    return gHighDensity.load();
}

plat::ImagePtr SoundAnimation::loadImageFromPathRetina(const std::string& path) {
    if (path.empty()) return nullptr;
    return plat::Image::decodeFile(path, gHighDensity.load() ? 2.0 : 1.0);
}

MemImageCache* SoundAnimation::sharedImageCache() {
    SharedState& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Disabled: callers decode straight from disk.
    if (!s.cacheEnabled) return nullptr;
    // Created lazily; clearStaticContent drops it and the next call creates it again.
    if (!s.cache)
        s.cache = std::make_unique<MemImageCache>(plat::Device::isTablet() ? kTabletCacheBytes
                                                                           : kPhoneCacheBytes);
    return s.cache.get();
}

plat::ImagePtr SoundAnimation::loadCachedImageWithPath(const std::string& path) {
    MemImageCache* cache = sharedImageCache();
    if (!cache) return loadImageFromPathRetina(path);
    // Key is parent folder name plus file name. Example: ".../wave/001.jpg" gives "wave001.jpg",
    // so files with the same name in different folders stay apart.
    const std::string key = plat::lastPathComponent(plat::deletingLastPathComponent(path)) +
                            plat::lastPathComponent(path);
    if (plat::ImagePtr hit = cache->getImage(key)) return hit;
    plat::ImagePtr image = loadImageFromPathRetina(path);
    // Failed decodes are not cached, so they are tried again next time.
    if (image) cache->addImage(image, key);
    return image;
}

plat::ImagePtr SoundAnimation::loadFrameAfterShown(plat::ImageView* view, const std::string& path,
                                                   std::optional<plat::PixelRect>* changed) const {
    // The frame this animation showed last, still on the view.
    plat::ImagePtr previous = view && view == shownView_ ? shownImage_.lock() : nullptr;
    // No previous image, or the view shows something else: full decode, and changed stays unset,
    // so the whole view is redrawn.
    if (!previous || view->image() != previous) return loadImageWithPath(path);
    // The pair was seen before: the rectangle is known without comparing.
    if (const auto learnt = frameChanges().find(shownPath_, path)) {
        *changed = learnt;
        // An empty rectangle: the two files have the same pixels, so the previous image is reused.
        if (learnt->empty()) return previous;  // the same picture in another file
        // Cached animations take the whole image from the cache, but the redraw is still limited
        // to the learnt rectangle.
        plat::ImagePtr image = isCachedAnimation_
                                   ? loadCachedImageWithPath(path)
                                   : plat::Image::decodeFileChanging(
                                         *previous, path, *learnt, gHighDensity.load() ? 2.0 : 1.0);
        if (image) return image;
        // The partial decode failed: the rectangle is dropped and a full load follows.
        changed->reset();
    }
    plat::ImagePtr image = loadImageWithPath(path);
    // The full image is compared with the previous one, and the rectangle found is both returned
    // for the redraw and stored for this pair.
    if (image) {
        *changed = plat::Image::differingPixels(*previous, *image);
        if (*changed) frameChanges().learn(shownPath_, path, **changed);
    }
    return image;
}

plat::ImagePtr SoundAnimation::loadImageWithPath(const std::string& path) const {
    return isCachedAnimation_ ? loadCachedImageWithPath(path) : loadImageFromPathRetina(path);
}

void SoundAnimation::loadAllImagesIntoCacheNow() {
    if (!isCachedAnimation_) return;
    // Fills the shared cache and drops the results. The byte budget still applies, so later frames
    // can evict earlier ones.
    for (const auto& p : images_) loadCachedImageWithPath(p);
}

void SoundAnimation::clearStaticContent() {
    {
        SharedState& s = shared();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Drops the shared cache and every learnt rectangle; the start image is kept.
        s.cache.reset();
    }
    frameChanges().clear();
}

void SoundAnimation::setAnimationStartImagePath(const std::string& path) {
    // Decoded before the lock is taken, so the shared mutex is not held during file reading.
    plat::ImagePtr image = loadImageFromPathRetina(path);
    SharedState& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.startImagePath = path;
    s.startImage = std::move(image);
    FramePictures::setStartImagePath(path);  // a recording that showed nothing shows this
}

std::string SoundAnimation::animationStartImagePath() {
    SharedState& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.startImagePath;
}

plat::ImagePtr SoundAnimation::animationStartImage() {
    SharedState& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.startImage;
}

void SoundAnimation::enableImageCache(bool enabled) {
    SharedState& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cacheEnabled = enabled;
}

// ---------------------------------------------------------------------------------------------
// Recording

void SoundAnimation::addNewAnimationRecordingImage(const std::string& path) {
    // Frames of the "listen" folder, or of animations with doNotRecord set, are not recorded.
    if (imagesFolderName_ == "listen" || doNotRecord_) return;
    const double correction = getTimestampCorrection();
    FrameSink& rec = FrameSink::shared();
    // Layer 0 is the base and sends only path and timing; other layers also send the view's
    // origin, at opacity 1.
    if (layerIndex_ == 0) {
        rec.addImage(path, correction);
    } else {
        const plat::Point origin = layerView_ ? layerView_->frame().origin : plat::Point{};
        rec.addImage(path, layerIndex_, origin, 1.0f, correction);
    }
}

// ---------------------------------------------------------------------------------------------
// Frame-list editing

namespace {

// The other list's frames from..to (to excluded), cut at its end.
std::vector<std::string> rangeOf(const std::vector<std::string>& list, int from, int to) {
    std::vector<std::string> out;
    const int n = static_cast<int>(list.size());
    // toFrame is excluded here. Example: a 5-frame list with 3..10 gives frames 3 and 4.
    for (int i = std::max(from, 0); i < to && i < n; ++i)
        out.push_back(list[static_cast<std::size_t>(i)]);
    return out;
}

}  // namespace

// Inserts before the frame at position, or at the end when position equals the count; any other
// position inserts nothing. An empty list takes the frames only at position 0.
void SoundAnimation::extendAnimationAtFrame(int position, const SoundAnimation& other,
                                            int fromFrame, int toFrame) {
    const std::vector<std::string> inserted = rangeOf(other.images_, fromFrame, toFrame);
    const int n = imageCount();
    std::vector<std::string> result;
    if (n == 0) {
        if (position == 0) result = inserted;
        images_ = std::move(result);
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (i == position) result.insert(result.end(), inserted.begin(), inserted.end());
        result.push_back(images_[static_cast<std::size_t>(i)]);
    }
    if (position == n) result.insert(result.end(), inserted.begin(), inserted.end());
    images_ = std::move(result);
}

void SoundAnimation::extendAnimationAtBeginningWithAnimation(const SoundAnimation& other,
                                                             int fromFrame, int toFrame) {
    extendAnimationAtFrame(0, other, fromFrame, toFrame);
}

void SoundAnimation::extendAnimationAtEndWithAnimation(const SoundAnimation& other, int fromFrame,
                                                       int toFrame) {
    extendAnimationAtFrame(imageCount(), other, fromFrame, toFrame);
}

void SoundAnimation::extendAnimationAtFrameWithAnimationFrame(int position,
                                                              const SoundAnimation& other,
                                                              int andAnimationFrame, int count) {
    // Each call inserts one frame at the same position, so the count copies end up side by side.
    for (int k = 0; k < count; ++k)
        extendAnimationAtFrame(position, other, andAnimationFrame, andAnimationFrame + 1);
}

void SoundAnimation::extendAnimationAtEndWithAnimationFrame(const SoundAnimation& other,
                                                            int andAnimationFrame, int count) {
    // Inserts before the last frame. Example: A B C with X twice gives A B X X C. On an empty list
    // the position is -1 and nothing is inserted.
    for (int k = 0; k < count; ++k)
        extendAnimationAtFrame(imageCount() - 1, other, andAnimationFrame, andAnimationFrame + 1);
}

void SoundAnimation::extendAnimationAtBeginningWithAnimation(const SoundAnimation& other) {
    std::vector<std::string> result = other.images_;
    result.insert(result.end(), images_.begin(), images_.end());
    images_ = std::move(result);
}

void SoundAnimation::extendAnimationAtEndWithAnimation(const SoundAnimation& other) {
    std::vector<std::string> result = images_;
    result.insert(result.end(), other.images_.begin(), other.images_.end());
    images_ = std::move(result);
}

void SoundAnimation::extendAnimationAtEndWithReverseAnimation(const SoundAnimation& other) {
    std::vector<std::string> result = images_;
    // The other animation's frames are appended last to first.
    result.insert(result.end(), other.images_.rbegin(), other.images_.rend());
    images_ = std::move(result);
}

void SoundAnimation::extendAnimationAtEndWithLastFrames(int n, int repeat) {
    const int len = imageCount();
    // Example: 5 frames, n 2, repeat 3 appends the last two frames three times, 6 frames in all. n
    // is clamped to the length.
    const int take = std::clamp(n, 0, len);
    std::vector<std::string> result = images_;
    // Copies are taken from images_ rather than result, so the tail stays the original last frames
    // and the inserting iterators stay valid.
    for (int r = 0; r < repeat; ++r)
        result.insert(result.end(), images_.end() - take, images_.end());
    images_ = std::move(result);
}

void SoundAnimation::extendAnimationAtEndWithFrame(const std::string& path, int andCount) {
    std::vector<std::string> result = images_;
    for (int k = 0; k < andCount; ++k) result.push_back(path);
    images_ = std::move(result);
}

void SoundAnimation::extendAnimationAtBeginningWithFrame(const std::string& path, int andCount) {
    std::vector<std::string> result;
    for (int k = 0; k < andCount; ++k) result.push_back(path);
    result.insert(result.end(), images_.begin(), images_.end());
    images_ = std::move(result);
}

void SoundAnimation::extendFrameAtIndex(int index, int andRepeadCount) {
    if (index < 0 || index >= imageCount() || andRepeadCount <= 0) return;
    std::vector<std::string> result = images_;
    const std::string frame = images_[static_cast<std::size_t>(index)];
    // Copies go before index, so the frame appears andRepeadCount + 1 times in a row. Example: A B
    // C, index 1, count 2 gives A B B B C.
    result.insert(result.begin() + index, static_cast<std::size_t>(andRepeadCount), frame);
    images_ = std::move(result);
}

std::vector<std::string> SoundAnimation::deleteAnimationFramesFrom(int n) {
    const int len = imageCount();
    const int cut = std::clamp(n, 0, len);
    // n is clamped: n at or past the length removes nothing, and n at or below 0 removes every
    // frame.
    std::vector<std::string> removed(images_.begin() + cut, images_.end());
    images_ = std::vector<std::string>(images_.begin(), images_.begin() + cut);
    return removed;
}
