#pragma once
// The performance recorder. The animation engine reports every frame image it shows (or skips to
// keep time) with its layer through the recorder's FrameSink, and the audio output queue hands
// over every sound buffer it plays through its SoundTap; the recorder calls nothing back. A
// finished recording's sound track is a plat::SampleSource for the replay.
// From these reports the recorder keeps a time line of image paths per layer and one sound track
// (mono, 16-bit, 11025 Hz). Listening time and paused time are cut out by moving the time line's
// origin. When the recording stops the time line becomes a fixed list of frames at 10 per second.
//
// Threads: the main thread (controller, animation engine, output queue callbacks) and, after a
// recording stopped, the video conversion's workers (read-only). Every operation that changes the
// recording state or the sound track holds the recorder's lock, which is recursive: locked
// operations call each other (stopRecording -> markRecordingStop -> setRecordingPaused).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/audio/SampleSource.h"
#include "recording/AnimLayeredImage.h"
#include "recording/AnimRecordingImage.h"
#include "recording/FrameSink.h"
#include "recording/SoundTap.h"
struct qavi_t;
struct qiro_avi_audio_t;

namespace plat {
struct StreamFormat;
class OperationQueue;
}  // namespace plat

// Receives the progress of a video conversion (the share screen). Called on the main thread.
class AnimRecordingDelegate {
  public:
    virtual ~AnimRecordingDelegate() = default;
    // progress from 0 to 1
    virtual void updateConvertProgress(float /*progress*/) {}
};

// Video settings of a device kind and path.
struct VideoEncodingSettings {
    int width = 320;
    int height = 480;
    int bitRate = 400000;  // MP4 only
    double jpegQuality = 0.7;
};

// The encoder's progress callback: updateProgress on the shared recorder.
void updateEncodingProgress(int frameCount);

class AnimRecording : public FrameSink, public SoundTap, public plat::SampleSource {
  public:
    static constexpr int kSampleRate = 11025;
    // Capacity of the sound track. A stop at the 45 s limit while the user speaks appends the
    // utterance in progress (up to about 15 s of speech) and the frame list is rounded up to whole
    // seconds with a tail of up to 1.6 s, so the track holds 62 s. Every read and write is clamped
    // to it all the same; what lies beyond is silence.
    static constexpr std::int32_t kNumberOfFramesMax = 62 * kSampleRate;

    AnimRecording();
    ~AnimRecording() override;
    AnimRecording(const AnimRecording&) = delete;
    AnimRecording& operator=(const AnimRecording&) = delete;

    // The shared instance, created on first use.
    static AnimRecording& sharedRecording();
    // Replaces the shared instance (tests start from a fresh recorder). Objects holding a pointer
    // to the previous instance must not outlive this call.
    static void setSharedRecording(std::unique_ptr<AnimRecording> recording);

    // Recording state.
    void startRecording();
    void stopRecording();
    void markRecordingStop();
    void setRecordingPaused(bool paused);
    void markListeningStart();
    void markListeningStop();
    double recordingTime() const;
    double listeningTime() const;
    double recordingTimeToTimeStamp(double moment) const;
    void seekRecordingOneFrameForward();
    void reInitForNewRecording();

    // Images. A nil path (std::nullopt) on an overlay layer hides that layer from its time on;
    // on the base layer it is ignored. A NaN correction on an overlay takes the time of the last
    // base-layer image.
    void addImage(const std::optional<std::string>& path);
    void addImage(const std::optional<std::string>& path, double withTimestampCorrection) override;
    void addImage(const std::optional<std::string>& path, std::int32_t atLayer,
                  plat::Point atPosition, float withOpacity);
    void addImage(const std::optional<std::string>& path, std::int32_t atLayer,
                  plat::Point atPosition, float withOpacity,
                  double withTimestampCorrection) override;

    // The time line of one layer (nullptr when missing and not asked to create it). The pointer
    // stays valid until the next startRecording.
    std::vector<AnimRecordingImage>* getAnimationLayer(std::int32_t layer, bool createIfMissing);
    static std::string getLayerKey(std::int32_t layer);
    // All layer keys in ascending numeric order.
    std::vector<std::string> getLayersKeys() const;
    // The latest image of the list shown at or before frame n; nullptr when every image is later.
    static const AnimRecordingImage* getBestRecImageForFrame(
        int frame, const std::vector<AnimRecordingImage>& imgLayer);
    AnimLayeredImage genLayeredImageForBaseImage(const AnimRecordingImage& baseImage,
                                                 const std::vector<std::string>& forLayersKeys,
                                                 int forFrame) const;
    void processImagesWithTime();

    // Sound track.
    // Called by the output queue for every buffer it plays; answers the number of samples taken.
    int addAudio(const std::int16_t* samples, int numOfFrames) override;
    // The output queue starts a sound: clearAudioBufferFromRecordingTime(false).
    void soundWillStart() override;
    void clearAudioBufferFromRecordingTime(bool force);
    void updateAudioBufferFromRecordingTime(bool force);
    // Replay read: at most numOfFrames samples from startIndex, never beyond the sound track's
    // length (mCurrentAudioFrame); 0 when the start is at or beyond it. Positions past the
    // track's capacity read as silence.
    int readAudioFromBuffer(std::int16_t* destination, int startIndex, int numOfFrames) const;
    // The replay's source: readAudioFromBuffer.
    int readSamples(std::int16_t* out, std::int64_t startIndex, int maxCount) const override;
    // Writes the processed speech (read from its start) at the listening mark, up to the track's
    // end. The write position does not move. Answers the samples written.
    int addAudioFromSoundProcessingBufferToSoundStartMark(const plat::SampleSource& speech);

    // Accessors.
    bool isRecording() const { return isRecording_.load(); }
    bool recordingPaused() const { return recordingPaused_.load(); }
    bool isAnimationReplay() const { return isAnimationReplay_.load(); }
    bool didAddSoundWhileNotRecording() const { return didAddSoundWhileNotRecording_; }
    // The frames of the last stopped recording (one per tenth of a second).
    const std::vector<AnimLayeredImage>& imagePaths() const { return mImagePaths_; }
    // Length of the sound track in samples (the write position).
    std::int32_t currentAudioFrame() const;
    std::int32_t numberOfFramesMax() const { return mNumberOfFramesMax_; }
    std::int32_t startListeningAudioFrame() const { return mStartListeningAudioFrame_; }
    bool didStartToListen() const { return mDidStartToListen_; }
    double startTime() const { return mStartTime_; }
    double endTime() const { return mEndTime_; }
    double lastBaseLayerTimestamp() const { return lastBaseLayerTimestamp_; }
    const std::optional<std::string>& lastPreRecBaseLayerImagePath() const {
        return lastPreRecBaseLayerImagePath_;
    }

    // Video conversion state used here (the conversion itself lives with the video encoder).
    bool isVideoProcessed() const { return isVideoProcessed_.load(); }
    void setVideoProcessed(bool p) { isVideoProcessed_.store(p); }
    bool isFFmpegVideo() const { return mIsFFmpegVideo_.load(); }
    // Set once at start-up from the AAC encoder check (MP4 when true, AVI otherwise).
    void setFFmpegVideo(bool ffmpeg) { mIsFFmpegVideo_.store(ffmpeg); }

    // ---- Video conversion (one at a time in the process; see AnimRecordingVideo.cpp) ----
    // The whole conversion of the stopped recording into videoRecordingPath(), on the calling
    // (background) thread; progress goes to the delegate on the main thread. Answers true when
    // the video was made (or had been made already for this recording); on failure no video
    // file is left.
    // `wanted` (optional) is the caller's wish for the video: once it turns false (the screen
    // that asked went away, the app quits) the conversion stops as soon as it can, answers
    // false and leaves no video; the delegate is then never called.
    bool writeFilesForVideoEncoding(AnimRecordingDelegate* delegate,
                                    std::shared_ptr<const std::atomic<bool>> wanted = nullptr);
    // Whether the running conversion's caller still wants it (true without a conversion).
    bool conversionStillWanted() const;
    // The encoder's arguments, in the words of the ffmpeg program: the sound and the frame links
    // of "vqarc" into `output` with the settings' size and bit rate.
    static std::vector<std::string> videoEncoderArguments(const VideoEncodingSettings& video,
                                                          const std::string& output);
    // The sound and the frame links for the encoder ("vqarc").
    bool writeFilesForVideoEncodingFFMPEG();
    // The sound track, padded with silence to the frames' length, as a WAVE file in the format
    // (16-bit PCM). False (with a message on stderr) when it cannot be written.
    bool writeSoundToWAVFileMono(const std::string& path, const plat::StreamFormat& format) const;
    // One sound chunk of count frames' length from the position (samples) into the AVI file;
    // answers the samples written (0 when the chunk could not be written).
    int addAudioToMJPEG(int position, qavi_t* qavi, const qiro_avi_audio_t& audio,
                        int imgFramesCount);
    // Reports count of the frames done as progress base + factor x fraction.
    void updateProgress(int count);
    // The composition queue's "operations" changed: remaining operations in it.
    void observeValueForKeyPath(std::size_t remainingOperations);
    // Removes "vqarc" and "vqarl".
    static void deleteFilesForVideoEncoding();
    // After a conversion, on the main thread: the memory freed by the conversion goes back to the
    // system (the caller drops the animation engine's decoded frames first).
    static void releaseMemoryAfterConversion();
    // The output folder "vqarc" in the caches directory, or a file in it.
    static std::string documentsPathAR(const std::string& name = {});
    // "AR_Video.mp4" (MP4 path) or "AR_Video.avi" in "vqarc".
    std::string videoRecordingPath() const;
    // The table of sizes, rates and JPEG qualities for this device and path.
    VideoEncodingSettings videoSettings() const;
    // Cleared when the conversion that had a delegate should stop reporting to it (the screen
    // that receives the progress goes away).
    void setDelegate(AnimRecordingDelegate* delegate) { delegate_.store(delegate); }
    AnimRecordingDelegate* delegate() const { return delegate_.load(); }
    // The encoder's progress (frames written so far).
    void encoderWroteFrames(int count);
    // Number of frames the encoder reported written in the last MP4 conversion.
    int lastEncodedFrames() const { return lastEncodedFrames_.load(); }

    // Frame files for the video. Safe to run for several frames at once.
    // The frame's JPEG file in the layers folder "vqarl": a frame with overlays is composed into
    // "VideoFrame%03d.jpg"; a plain frame is resized once per conversion into
    // "<folder><file>-<w>x<h>". The JPEG data goes to outData when given. Empty on failure.
    std::string getJpgDataForLayeredImage(const AnimLayeredImage& image, plat::Size size,
                                          int frameNumber, std::string* outData) const;
    // The frame composed: base picture at its own size, then every non-null overlay at its
    // position with its opacity. nullptr when the base picture cannot be loaded.
    static plat::ImagePtr mergeLayers(const AnimLayeredImage& image);
    // Resized to the size (medium quality) and JPEG-encoded (0.7 for MP4, 0.4 for AVI).
    std::string resizeAndRecompressImageFrame(const plat::Image& image, plat::Size size) const;
    // The layers folder "vqarl" in the caches directory, or a file in it.
    static std::string layersPathAR(const std::string& name = {});
    static void deleteLayersDir();

  private:
    void startRecordingLocked();
    void addImageLocked(const std::optional<std::string>& path, std::int32_t layer,
                        plat::Point position, float opacity, double correction);
    void markListeningStartLocked();
    void markListeningStopLocked();
    double nowOrEnd() const;

    mutable std::recursive_mutex mLock_;

    double mStartTime_ = 0;
    double mEndTime_ = 0;
    double mStartListeningTime_ = 0;
    std::int32_t mStartListeningAudioFrame_ = -1;
    bool mDidStartToListen_ = false;
    std::map<int, std::vector<AnimRecordingImage>> mAnimationLayers_;  // by layer number
    std::vector<AnimLayeredImage> mImagePaths_;
    const std::int32_t mNumberOfFramesMax_ = kNumberOfFramesMax;
    std::int32_t mCurrentAudioFrame_ = 0;
    std::vector<std::int16_t> mAudioBuffer_;
    std::atomic<bool> isRecording_{false};
    std::atomic<bool> recordingPaused_{false};
    bool didAddSoundWhileNotRecording_ = false;
    double mPreRecSoundStartTime_ = 0;
    std::atomic<bool> isAnimationReplay_{false};
    double lastBaseLayerTimestamp_ = 0;
    std::optional<std::string> lastPreRecBaseLayerImagePath_;

    std::atomic<bool> isVideoProcessed_{false};
    std::atomic<bool> mIsFFmpegVideo_{true};
    std::atomic<AnimRecordingDelegate*> delegate_{nullptr};
    // The running conversion's caller's wish (set and read on the converting thread).
    std::shared_ptr<const std::atomic<bool>> conversionWanted_;
    std::vector<std::string> mImageFinalPaths_;
    plat::OperationQueue* opQueue_ = nullptr;  // exists only while frames are composed
    std::atomic<float> progressBarBase_{0};
    std::atomic<float> progressBarCurrentFactor_{1};
    std::atomic<int> progressFrames_{0};  // frames of the conversion in progress
    std::atomic<float> lastReportedProgress_{-1};
    std::atomic<int> lastEncodedFrames_{0};
};
