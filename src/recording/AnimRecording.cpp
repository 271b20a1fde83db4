/*
 * Records an animation session: base pictures and overlay layers timed against the recording
 * clock, and a 16-bit sound track in a fixed-size buffer. Pauses and listening periods are cut out
 * by moving the start time forward, so later timestamps and the track position skip them. Stopping
 * resamples the layers into a list of layered frames at ten frames per second and sets the track's
 * length to match; each frame is then written as a JPEG in a cache folder for the video. One
 * recursive mutex guards the state; the Locked methods expect it to be held already.
 */
#include "recording/AnimRecording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "recording/ConvertAudio/ConvertAudioUtils.h"
#include "recording/FramePictures.h"

namespace {

// Guards the creation and replacement of the shared recorder.
std::mutex gSharedMutex;
std::unique_ptr<AnimRecording> gShared;

// Times on the reference clock are large numbers (about 8e8 s), so differences of them carry
// errors of a few 1e-7 s. Frame numbers are floored with a margin far below a frame so that an
// image reported exactly on a frame's start is not pushed into the previous frame.
constexpr double kFrameMargin = 1e-4;

// Ten frames a second: 0.29999997 s gives floor(2.9999997 + 0.0001) = 3, frame 3. Negative times
// give negative frames.
int frameNumberOf(double time) {
    return static_cast<int>(std::floor(time * 10.0 + kFrameMargin));
}

// Truncated, in double and clamped to the 32-bit range: times far apart (a sound played days
// before the recording starts) do not wrap around.
std::int32_t samplePositionOf(double time) {
    // NaN gives 0; values past the 32-bit range become the nearest limit, and the cast truncates
    // toward zero, so -0.7 samples gives 0.
    const double position = time * AnimRecording::kSampleRate;
    if (std::isnan(position)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(position, lo, hi));
}

}  // namespace

AnimRecording::AnimRecording() {
    deleteLayersDir();
    // The track storage is sized once here, at mNumberOfFramesMax_ samples; the writers below keep
    // their copies within it.
    mAudioBuffer_.assign(static_cast<std::size_t>(mNumberOfFramesMax_), 0);
    mImagePaths_.reserve(495);
    mIsFFmpegVideo_.store(ConvertAudioUtils::IsAACAudioEncoderAvailable());
}

AnimRecording::~AnimRecording() = default;

AnimRecording& AnimRecording::sharedRecording() {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    // Created on first use, under the mutex.
    if (!gShared) gShared = std::make_unique<AnimRecording>();
    return *gShared;
}

void AnimRecording::setSharedRecording(std::unique_ptr<AnimRecording> recording) {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    // Passing null makes the next sharedRecording call create a fresh recorder.
    gShared = std::move(recording);
}

namespace {

// The feeds of whichever recorder is the shared one at the moment of the call.
class SharedFrameSink final : public FrameSink {
  public:
    void addImage(const std::optional<std::string>& path, double correction) override {
        AnimRecording::sharedRecording().addImage(path, correction);
    }
    void addImage(const std::optional<std::string>& path, std::int32_t layer, plat::Point position,
                  float opacity, double correction) override {
        AnimRecording::sharedRecording().addImage(path, layer, position, opacity, correction);
    }
};

class SharedSoundTap final : public SoundTap {
  public:
    int addAudio(const std::int16_t* samples, int numOfFrames) override {
        return AnimRecording::sharedRecording().addAudio(samples, numOfFrames);
    }
    void soundWillStart() override { AnimRecording::sharedRecording().soundWillStart(); }
};

}  // namespace

FrameSink& FrameSink::shared() {
    // A function-local static, created once on first call; the forwarding sink holds no recorder
    // of its own.
    static SharedFrameSink sink;
    return sink;
}

SoundTap& SoundTap::shared() {
    static SharedSoundTap tap;
    return tap;
}

// ---------------------------------------------------------------------------------------------
// Recording state

double AnimRecording::nowOrEnd() const {
    // An end time of 0 means the recording has not been stopped; after a stop every time is
    // measured to the stop moment, so times no longer advance.
    return mEndTime_ != 0 ? mEndTime_ : plat::now();
}

double AnimRecording::recordingTime() const {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // Elapsed time without the cut-out periods, since each of them moved mStartTime_ forward.
    return nowOrEnd() - mStartTime_;
}

double AnimRecording::listeningTime() const {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    return nowOrEnd() - mStartListeningTime_;
}

double AnimRecording::recordingTimeToTimeStamp(double moment) const {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // Moments before the start give negative timestamps.
    return moment - mStartTime_;
}

std::int32_t AnimRecording::currentAudioFrame() const {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    return mCurrentAudioFrame_;
}

void AnimRecording::startRecording() {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    startRecordingLocked();
}

void AnimRecording::startRecordingLocked() {
    const double now = plat::now();
    mStartTime_ = now;
    // Sound that began before the button was pressed keeps only its unplayed part, moved to the
    // start of the track.
    if (didAddSoundWhileNotRecording_) {
        // d is how long before the start the first unrecorded sound began; e.g. 0.5 s means the
        // samples of the first 0.5 s are dropped and the rest moved to the front.
        const double d = mStartTime_ - mPreRecSoundStartTime_;
        if (d > 0) {
            // The position is clamped to the storage so the move stays inside the buffer.
            const std::int32_t have = std::clamp(mCurrentAudioFrame_, 0, mNumberOfFramesMax_);
            // The drop cannot exceed what was stored: 2000 samples begun 10 s ago are all dropped
            // and the track starts empty.
            const std::int32_t drop = std::clamp(samplePositionOf(d), 0, have);
            const std::int32_t kept = have - drop;
            if (kept > 0)
                std::memmove(mAudioBuffer_.data(), mAudioBuffer_.data() + drop,
                             static_cast<std::size_t>(kept) * sizeof(std::int16_t));
            mCurrentAudioFrame_ = std::max(kept, 0);
        } else {
            // A sound that began at or after the start moment is discarded rather than shifted.
            mCurrentAudioFrame_ = 0;
        }
        didAddSoundWhileNotRecording_ = false;
    } else {
        mCurrentAudioFrame_ = 0;
    }
    // Everything after the kept sound is zeroed, so samples of an earlier recording are never read
    // back.
    std::fill(mAudioBuffer_.begin() + std::clamp(mCurrentAudioFrame_, 0, mNumberOfFramesMax_),
              mAudioBuffer_.end(), std::int16_t{0});

    // Set before the paused branch and the first image, because markListeningStartLocked and
    // addImageLocked both do nothing while not recording.
    isRecording_.store(true);
    mImagePaths_.clear();
    mAnimationLayers_.clear();

    mStartListeningTime_ = now;
    // -1 means no listening mark; addAudioFromSoundProcessingBufferToSoundStartMark then copies
    // nothing.
    mStartListeningAudioFrame_ = -1;
    mDidStartToListen_ = false;
    mEndTime_ = 0;

    // The flag is lowered only for the call, because markListeningStartLocked returns early while
    // paused; unpausing later closes the period and cuts the paused span.
    if (recordingPaused_.load()) {
        // Started while paused: open the cut-out period now so the paused time is removed.
        recordingPaused_.store(false);
        markListeningStartLocked();
        recordingPaused_.store(true);
    }
    // The last base picture shown before recording becomes the first frame, with a timestamp of
    // about 0.
    if (lastPreRecBaseLayerImagePath_) {
        const std::optional<std::string> first = lastPreRecBaseLayerImagePath_;
        addImageLocked(first, 0, {}, 1.0f, 0.0);
        lastPreRecBaseLayerImagePath_.reset();
    }
}

void AnimRecording::stopRecording() {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    isVideoProcessed_.store(false);
    isRecording_.store(false);
    // An end time already set by markRecordingStop is kept, so the recording ends at that earlier
    // moment.
    if (mEndTime_ == 0) markRecordingStop();
    // While replaying, addAudio and the non-forced clearing ignore sound; reInitForNewRecording
    // clears this.
    isAnimationReplay_.store(true);
    processImagesWithTime();
}

void AnimRecording::markRecordingStop() {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    mEndTime_ = plat::now();
    if (recordingPaused_.load()) setRecordingPaused(false);
}

void AnimRecording::setRecordingPaused(bool paused) {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // Order matters: the period is opened while the flag is still false and closed after it is
    // lowered, because both Locked helpers return early while paused.
    if (paused) {
        markListeningStartLocked();
        recordingPaused_.store(true);
    } else {
        recordingPaused_.store(false);
        markListeningStopLocked();
    }
}

void AnimRecording::markListeningStart() {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    markListeningStartLocked();
}

void AnimRecording::markListeningStartLocked() {
    // Records when listening began and where in the track, measured from the current start.
    if (recordingPaused_.load() || !isRecording_.load()) return;
    const double now = plat::now();
    mDidStartToListen_ = true;
    mStartListeningTime_ = now;
    mStartListeningAudioFrame_ = samplePositionOf(now - mStartTime_);
}

void AnimRecording::markListeningStop() {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    markListeningStopLocked();
}

void AnimRecording::markListeningStopLocked() {
    // Only a period opened by markListeningStartLocked is closed.
    if (recordingPaused_.load() || !isRecording_.load() || !mDidStartToListen_) return;
    mDidStartToListen_ = false;
    const double t = nowOrEnd() - mStartListeningTime_;
    // Moving the start by the listening span removes it from every later timestamp: start 100 s,
    // listening 105 s to 108 s, start becomes 103 s, so an image at 110 s gets 7 s rather than 10
    // s.
    if (t > 0) mStartTime_ += t;
}

void AnimRecording::seekRecordingOneFrameForward() {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // One frame is 0.1 s, so an earlier start puts the recording time one frame ahead.
    mStartTime_ -= 0.1;
}

void AnimRecording::reInitForNewRecording() {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // Clearing the end mark lets times advance again and lets addAudio accept sound.
    mEndTime_ = 0;
    isAnimationReplay_.store(false);
}

// ---------------------------------------------------------------------------------------------
// Images

void AnimRecording::addImage(const std::optional<std::string>& path) {
    addImage(path, 0.0);
}

void AnimRecording::addImage(const std::optional<std::string>& path,
                             double withTimestampCorrection) {
    // The shorter forms use layer 0 at the origin, fully opaque, with no timestamp correction.
    addImage(path, 0, plat::Point{0, 0}, 1.0f, withTimestampCorrection);
}

void AnimRecording::addImage(const std::optional<std::string>& path, std::int32_t atLayer,
                             plat::Point atPosition, float withOpacity) {
    addImage(path, atLayer, atPosition, withOpacity, 0.0);
}

void AnimRecording::addImage(const std::optional<std::string>& path, std::int32_t atLayer,
                             plat::Point atPosition, float withOpacity,
                             double withTimestampCorrection) {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    addImageLocked(path, atLayer, atPosition, withOpacity, withTimestampCorrection);
}

void AnimRecording::addImageLocked(const std::optional<std::string>& rawPath, std::int32_t layer,
                                   plat::Point position, float opacity, double correction) {
    // An empty path is no path.
    std::optional<std::string> path = rawPath;
    // An empty string is treated as a null image.
    if (path && path->empty()) path.reset();

    // Nothing is recorded while stopped or paused; only the base picture (possibly null) is
    // remembered for startRecordingLocked.
    if (!isRecording_.load() || recordingPaused_.load()) {
        if (layer == 0) lastPreRecBaseLayerImagePath_ = path;
        return;
    }
    // A null base image is dropped; a null overlay is kept and marks its layer as showing nothing
    // from then on.
    if (!path && layer == 0) return;

    double time;
    // An overlay with a NaN correction takes the time of the last base image, so it lands in the
    // same frame.
    if (std::isnan(correction) && layer != 0) {
        time = lastBaseLayerTimestamp_;  // belongs to the base frame just reported
    } else {
        // A NaN correction on the base layer would give the image no time at all.
        time = (nowOrEnd() - mStartTime_) + (std::isnan(correction) ? 0.0 : correction);
        if (layer == 0) lastBaseLayerTimestamp_ = time;
    }
    // Entries are appended in call order; getBestRecImageForFrame searches from the back and takes
    // the latest-added entry not after the frame.
    getAnimationLayer(layer, true)->emplace_back(path, time, layer, position, opacity);
}

std::vector<AnimRecordingImage>* AnimRecording::getAnimationLayer(std::int32_t layer,
                                                                  bool createIfMissing) {
    // The mutex is recursive, so this also works when called from addImageLocked with the lock
    // held.
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    auto it = mAnimationLayers_.find(layer);
    if (it != mAnimationLayers_.end()) return &it->second;
    if (!createIfMissing) return nullptr;
    auto& list = mAnimationLayers_[layer];
    list.reserve(100);
    return &list;
}

std::string AnimRecording::getLayerKey(std::int32_t layer) {
    // Keys are the decimal layer numbers; "0" is the base layer, and genLayeredImageForBaseImage
    // parses them back with stoi.
    return std::to_string(layer);
}

std::vector<std::string> AnimRecording::getLayersKeys() const {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    std::vector<std::string> keys;
    keys.reserve(mAnimationLayers_.size());
    for (const auto& [layer, list] : mAnimationLayers_) keys.push_back(getLayerKey(layer));
    return keys;
}

const AnimRecordingImage* AnimRecording::getBestRecImageForFrame(
    int frame, const std::vector<AnimRecordingImage>& imgLayer) {
    // e.g. entries at 0.0 s, 0.35 s and 0.8 s lie in frames 0, 3 and 8; frame 5 takes the 0.35 s
    // entry, and null comes back only when every entry is later than the frame.
    for (auto it = imgLayer.rbegin(); it != imgLayer.rend(); ++it)
        if (frameNumberOf(it->time()) <= frame) return &*it;
    return nullptr;
}

AnimLayeredImage AnimRecording::genLayeredImageForBaseImage(
    const AnimRecordingImage& baseImage, const std::vector<std::string>& forLayersKeys,
    int forFrame) const {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // A null base image gives an empty base path.
    AnimLayeredImage frame(baseImage.imagePath().value_or(std::string()));
    for (const std::string& key : forLayersKeys) {
        // Each other layer adds its entry for the frame in key order, which is the drawing order
        // in mergeLayers; a layer with no entry yet adds nothing.
        if (key == "0") continue;
        auto it = mAnimationLayers_.find(std::stoi(key));
        if (it == mAnimationLayers_.end()) continue;
        if (const AnimRecordingImage* best = getBestRecImageForFrame(forFrame, it->second))
            frame.addLayeredImage(*best);
    }
    return frame;
}

void AnimRecording::processImagesWithTime() {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    mImagePaths_.clear();
    // Sound written past the recording's length is silenced first, because the track is lengthened
    // below to the frame count and that part would otherwise be heard.
    clearAudioBufferFromRecordingTime(true);

    // Whole seconds with a tail: 5.0 s -> 60 frames, 5.2 s -> 60, 5.5 s -> 70.
    int n = frameNumberOf(recordingTime());
    // A rest of 1 to 3 frames rounds up to the next second, a rest of 4 to 9 adds one more second,
    // and whole seconds get one more second; a time of 0 or less still gives 10 frames.
    if (n < 0) n = 0;
    const int rest = n % 10;
    if (rest == 0) {
        n += 10;
    } else {
        n += 10 - rest;
        if (rest > 3) n += 10;
    }
    // The track lasts as long as the frames, 0.1 s each: 60 frames give six seconds of samples;
    // the product is taken in 64 bits so it cannot overflow.
    mCurrentAudioFrame_ =
        static_cast<std::int32_t>(static_cast<std::int64_t>(n) * kSampleRate / 10);

    auto base = mAnimationLayers_.find(0);
    if (base == mAnimationLayers_.end() || base->second.empty()) {
        // addImageLocked ignores images while not recording, so the flag is raised only for the
        // call.
        const bool was = isRecording_.exchange(true);
        addImageLocked(FramePictures::startImagePath(), 0, {}, 1.0f, 0.0);
        isRecording_.store(was);
        base = mAnimationLayers_.find(0);
    }

    const std::vector<std::string> keys = getLayersKeys();
    const std::vector<AnimRecordingImage> empty;
    const std::vector<AnimRecordingImage>& baseLayer =
        base != mAnimationLayers_.end() ? base->second : empty;
    // Frames before the first base entry's time show the first base entry; with no base entry at
    // all they show a null image.
    AnimRecordingImage current = baseLayer.empty() ? AnimRecordingImage() : baseLayer.front();
    mImagePaths_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A frame with no newer base entry keeps the one before it.
        if (const AnimRecordingImage* best = getBestRecImageForFrame(i, baseLayer)) current = *best;
        mImagePaths_.push_back(genLayeredImageForBaseImage(current, keys, i));
    }
}

// ---------------------------------------------------------------------------------------------
// Sound track

int AnimRecording::addAudio(const std::int16_t* samples, int numOfFrames) {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // Nothing is accepted after a stop or during replay.
    if (isAnimationReplay_.load() || mEndTime_ != 0) return 0;
    // The first sound heard before recording marks its start time, even when no samples came with
    // it, so startRecordingLocked can drop the part played before the start.
    if (!isRecording_.load() && !didAddSoundWhileNotRecording_) {
        didAddSoundWhileNotRecording_ = true;
        mPreRecSoundStartTime_ = plat::now();
    }
    if (!samples || numOfFrames <= 0) return 0;
    if (mCurrentAudioFrame_ < 0) mCurrentAudioFrame_ = 0;
    // Sound that does not fit the track is dropped.
    const std::int32_t room = std::max(mNumberOfFramesMax_ - mCurrentAudioFrame_, 0);
    const std::int32_t n = std::min(numOfFrames, room);
    if (n > 0) {
        std::memcpy(mAudioBuffer_.data() + mCurrentAudioFrame_, samples,
                    static_cast<std::size_t>(n) * sizeof(std::int16_t));
        mCurrentAudioFrame_ += n;
    }
    return n;
}

void AnimRecording::clearAudioBufferFromRecordingTime(bool force) {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // Only a forced call clears after a stop or during replay.
    if (!force && (isAnimationReplay_.load() || mEndTime_ != 0)) return;
    // While recording (or forced) the position moves to the current recording time; otherwise the
    // sound heard before recording is discarded and its start mark cleared, so the next addAudio
    // starts timing again.
    if (isRecording_.load() || force) {
        const std::int32_t old = mCurrentAudioFrame_;
        updateAudioBufferFromRecordingTime(true);
        // The unplayed rest of a sound cut short becomes silence (inside the track only).
        if (old > mCurrentAudioFrame_) {
            const std::int32_t from = std::clamp(mCurrentAudioFrame_, 0, mNumberOfFramesMax_);
            const std::int32_t to = std::clamp(old, 0, mNumberOfFramesMax_);
            std::fill(mAudioBuffer_.begin() + from, mAudioBuffer_.begin() + to, std::int16_t{0});
        }
    } else {
        mCurrentAudioFrame_ = 0;
        didAddSoundWhileNotRecording_ = false;
    }
}

void AnimRecording::soundWillStart() {
    // A new sound is written from the current recording time, cutting off the rest of the sound
    // before it.
    clearAudioBufferFromRecordingTime(false);
}

void AnimRecording::updateAudioBufferFromRecordingTime(bool force) {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    if (isRecording_.load() || force)
        mCurrentAudioFrame_ = std::max(samplePositionOf(nowOrEnd() - mStartTime_), 0);
}

int AnimRecording::readAudioFromBuffer(std::int16_t* destination, int startIndex,
                                       int numOfFrames) const {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // Reads stop at the track's current end; the return value is the number of samples written to
    // destination.
    if (!destination || numOfFrames <= 0 || startIndex < 0) return 0;
    if (startIndex >= mCurrentAudioFrame_) return 0;
    const int n = std::min(numOfFrames, mCurrentAudioFrame_ - startIndex);
    // The track may be logically longer than its storage: what lies beyond is silence.
    const int stored = std::clamp(mNumberOfFramesMax_ - startIndex, 0, n);
    if (stored > 0)
        std::memcpy(destination, mAudioBuffer_.data() + startIndex,
                    static_cast<std::size_t>(stored) * sizeof(std::int16_t));
    if (n > stored) std::fill(destination + stored, destination + n, std::int16_t{0});
    return n;
}

int AnimRecording::readSamples(std::int16_t* out, std::int64_t startIndex, int maxCount) const {
    // The 64-bit start is narrowed to int.
    return readAudioFromBuffer(out, static_cast<int>(startIndex), maxCount);
}

int AnimRecording::addAudioFromSoundProcessingBufferToSoundStartMark(
    const plat::SampleSource& speech) {
    std::lock_guard<std::recursive_mutex> lock(mLock_);
    // The speech is copied from its sample 0 over the track at the listening mark, up to the end
    // of the storage; the track's end position is not moved.
    const std::int32_t mark = mStartListeningAudioFrame_;
    if (mark < 0 || mark >= mNumberOfFramesMax_) return 0;
    return speech.readSamples(mAudioBuffer_.data() + mark, 0, mNumberOfFramesMax_ - mark);
}

// ---------------------------------------------------------------------------------------------
// Frame files for the video

std::string AnimRecording::layersPathAR(const std::string& name) {
    const std::string dir = plat::Paths::cachesPath("vqarl");
    // No name gives the folder itself.
    return name.empty() ? dir : plat::joinPath(dir, name);
}

void AnimRecording::deleteLayersDir() {
    plat::removeItem(layersPathAR());
}

plat::ImagePtr AnimRecording::mergeLayers(const AnimLayeredImage& image) {
    // Null when the base cannot be loaded; null or unloadable overlays are skipped and the others
    // drawn in list order, at their positions and own sizes, with opacity clamped to 0 to 1.
    plat::ImagePtr base = FramePictures::load(image.baseImagePath());
    if (!base) return nullptr;
    auto out =
        std::make_shared<plat::Image>(base->pixelWidth(), base->pixelHeight(), base->scale());
    {
        plat::Canvas c(*out);
        const plat::Size bs = base->size();
        c.drawImage(*base, plat::Rect(0, 0, bs.width, bs.height), 1.0);
        for (const AnimRecordingImage& layer : image.layeredImages()) {
            if (layer.isNullImage()) continue;
            plat::ImagePtr overlay = FramePictures::load(*layer.imagePath());
            if (!overlay) continue;
            c.drawImage(*overlay, plat::Rect(layer.imagePosition(), overlay->size()),
                        std::clamp(static_cast<double>(layer.imageOpacity()), 0.0, 1.0));
        }
    }
    return out;
}

std::string AnimRecording::resizeAndRecompressImageFrame(const plat::Image& image,
                                                         plat::Size size) const {
    // The video frame is size pixels: resize at scale 1.
    std::shared_ptr<plat::Image> resized =
        image.scale() == 1.0 ? image.resized(size, plat::Interpolation::Good)
                             : image.withScale(1.0)->resized(size, plat::Interpolation::Good);
    if (!resized) return {};
    return resized->jpegData(isFFmpegVideo() ? 0.7 : 0.4);
}

std::string AnimRecording::getJpgDataForLayeredImage(const AnimLayeredImage& image, plat::Size size,
                                                     int frameNumber, std::string* outData) const {
    // The folder is created on every call, before either branch writes to it.
    plat::createDirectories(layersPathAR());
    if (image.hasLayers()) {
        plat::ImagePtr merged = mergeLayers(image);
        if (!merged) return {};
        std::string data = resizeAndRecompressImageFrame(*merged, size);
        if (data.empty()) return {};
        char name[32];
        // Layered frames are named by frame number and written anew each time: frame 7 gives
        // VideoFrame007.jpg, frame 1234 gives VideoFrame1234.jpg.
        std::snprintf(name, sizeof name, "VideoFrame%03d.jpg", frameNumber);
        const std::string path = layersPathAR(name);
        if (!plat::writeFileAtomically(path, data)) return {};
        if (outData) *outData = std::move(data);
        return path;
    }
    const std::string& basePath = image.baseImagePath();
    char dims[64];
    // Frames without layers are cached by base picture and size and shared across frames: the
    // parent folder's name, the file name and "-WxH", e.g. "A/walk.png" at 320 x 240 gives
    // "Awalk.png-320x240".
    std::snprintf(dims, sizeof dims, "-%.0fx%.0f", size.width, size.height);
    const std::string name = plat::lastPathComponent(plat::deletingLastPathComponent(basePath)) +
                             plat::lastPathComponent(basePath) + dims;
    const std::string path = layersPathAR(name);
    if (plat::fileExists(path)) {
        if (outData) {
            auto existing = plat::readFile(path);
            // A cached file that cannot be read gives an empty path.
            if (!existing) return {};
            *outData = std::move(*existing);
        }
        return path;
    }
    // Without a cached file, the base alone is resized, compressed and saved under that name for
    // later frames.
    plat::ImagePtr base = FramePictures::load(basePath);
    if (!base) return {};
    std::string data = resizeAndRecompressImageFrame(*base, size);
    if (data.empty()) return {};
    if (!plat::writeFileAtomically(path, data)) return {};
    if (outData) *outData = std::move(data);
    return path;
}
