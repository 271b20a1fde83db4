// The conversion of a stopped recording into a video file: an MP4 (H.264 and AAC, through the
// FFmpeg libraries) where an AAC encoder exists, otherwise an AVI (Motion-JPEG and 16-bit PCM,
// our own writer).
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioTypes.h"
#include "platform/audio/WavFile.h"
#include "platform/media/FFmpeg.h"
#include "recording/AnimLayeredImageOperation.h"
#include "recording/AnimRecording.h"
#include "recording/ConvertAudio/ConvertAudioUtils.h"
#include "recording/mjpeg/qavi.h"

namespace {

std::mutex gConversionMutex;  // one conversion at a time (the encoder keeps global state)

constexpr int kSampleRate = AnimRecording::kSampleRate;

// Two frames that look the same: the same base picture and the same visible overlays at the same
// places and opacities.
bool sameLook(const AnimLayeredImage& a, const AnimLayeredImage& b) {
    if (a.baseImagePath() != b.baseImagePath()) return false;
    std::vector<const AnimRecordingImage*> la, lb;
    for (const AnimRecordingImage& l : a.layeredImages())
        if (!l.isNullImage()) la.push_back(&l);
    for (const AnimRecordingImage& l : b.layeredImages())
        if (!l.isNullImage()) lb.push_back(&l);
    return std::equal(la.begin(), la.end(), lb.begin(), lb.end(), [](auto* x, auto* y) {
        return x->imagePath() == y->imagePath() && x->imagePosition() == y->imagePosition() &&
               x->imageOpacity() == y->imageOpacity();
    });
}

// The share of the progress bar that composing frames takes: one composed frame costs about as
// much as kComposeCost frames of decoding, scaling and encoding (measured on the tablet: 2.2).
constexpr float kComposeCost = 2.0f;

// Hands the heap's free memory back to the system: the conversion's threads leave their freed
// pictures in the allocator's arenas otherwise.
void returnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

bool isJpegFile(const std::string& path) {
    std::string ext = plat::pathExtension(path);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "jpg" || ext == "jpeg";
}

// Runs the task on the main thread and waits until it has run. Gives up (without running it)
// when the recorder's delegate goes away while waiting, so a screen that closes and waits for
// the conversion cannot dead-lock with it.
void performOnMainThreadAndWait(const AnimRecording& recording, std::function<void()> task) {
    if (!plat::RunLoop::hasMain() || plat::RunLoop::isMainThread()) {
        task();
        return;
    }
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool abandoned = false;
    };
    auto state = std::make_shared<State>();
    plat::RunLoop::main().post([state, task = std::move(task)] {
        {
            std::lock_guard lock(state->m);
            if (state->abandoned) return;
        }
        task();
        std::lock_guard lock(state->m);
        state->done = true;
        state->cv.notify_all();
    });
    std::unique_lock lock(state->m);
    while (!state->done) {
        if (state->cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return state->done; }))
            break;
        if (!recording.delegate()) {
            state->abandoned = true;
            break;
        }
    }
}

}  // namespace

// FFmpeg's progress callback: frames written so far.
void updateEncodingProgress(int frameCount) {
    AnimRecording::sharedRecording().encoderWroteFrames(frameCount);
}

static bool stopEncoding() {
    return !AnimRecording::sharedRecording().conversionStillWanted();
}

bool AnimRecording::conversionStillWanted() const {
    return !conversionWanted_ || conversionWanted_->load();
}

void AnimRecording::encoderWroteFrames(int count) {
    lastEncodedFrames_.store(count);
    updateProgress(count);
}

std::string AnimRecording::documentsPathAR(const std::string& name) {
    const std::string dir = plat::Paths::cachesPath("vqarc");
    return name.empty() ? dir : plat::joinPath(dir, name);
}

std::string AnimRecording::videoRecordingPath() const {
    return documentsPathAR(isFFmpegVideo() ? "AR_Video.mp4" : "AR_Video.avi");
}

void AnimRecording::releaseMemoryAfterConversion() {
    returnFreedMemory();
}

void AnimRecording::deleteFilesForVideoEncoding() {
    plat::removeItem(documentsPathAR());
    deleteLayersDir();
}

VideoEncodingSettings AnimRecording::videoSettings() const {
    const bool tablet = plat::Device::isTablet();
    if (isFFmpegVideo())
        return tablet ? VideoEncodingSettings{480, 640, 800000, 0.7}
                      : VideoEncodingSettings{320, 480, 400000, 0.7};
    return tablet ? VideoEncodingSettings{270, 360, 0, 0.4}
                  : VideoEncodingSettings{240, 360, 0, 0.4};
}

void AnimRecording::updateProgress(int count) {
    const int frames = progressFrames_.load();
    if (frames <= 0) return;
    const float fraction = std::min(1.0f, static_cast<float>(count) / static_cast<float>(frames));
    const float progress =
        std::min(1.0f, progressBarBase_.load() + progressBarCurrentFactor_.load() * fraction);
    if (!delegate()) return;
    // A bar cannot show finer steps than a hundredth: fewer trips to the main thread.
    const float last = lastReportedProgress_.load();
    if (last >= 0 && progress < 1.0f && progress - last < 0.01f) return;
    lastReportedProgress_.store(progress);
    performOnMainThreadAndWait(*this, [this, progress] {
        if (AnimRecordingDelegate* d = delegate()) d->updateConvertProgress(progress);
    });
}

void AnimRecording::observeValueForKeyPath(std::size_t remainingOperations) {
    const int frames = progressFrames_.load();
    updateProgress(std::max(0, frames - static_cast<int>(remainingOperations)));
}

bool AnimRecording::writeSoundToWAVFileMono(const std::string& path,
                                            const plat::StreamFormat& format) const {
    if (format.mFormatID != plat::kAudioFormatLinearPCM || format.mChannelsPerFrame != 1 ||
        format.mBitsPerChannel != 16) {
        std::fprintf(stderr, "AudioFileCreateWithURL failed\n");
        return false;
    }
    // As long as the frames: whatever the track lacks is silence.
    const std::size_t frames = imagePaths().size();
    const std::size_t wanted =
        std::max<std::size_t>(frames * static_cast<std::size_t>(kSampleRate) / 10,
                              static_cast<std::size_t>(std::max(currentAudioFrame(), 0)));
    std::vector<std::int16_t> track(wanted, 0);
    readAudioFromBuffer(track.data(), 0, static_cast<int>(wanted));
    plat::removeItem(path);
    std::string why;
    if (!plat::WavFile::writeMono16(path, track.data(), track.size(),
                                    static_cast<int>(format.mSampleRate), &why)) {
        std::fprintf(stderr, "AudioFileWrite failed: %s\n", why.c_str());
        plat::removeItem(path);
        return false;
    }
    return true;
}

bool AnimRecording::writeFilesForVideoEncodingFFMPEG() {
    const std::string dir = documentsPathAR();
    plat::removeItem(dir);
    if (!plat::createDirectories(dir)) return false;
    const std::string wav = documentsPathAR("AR_Audio.wav");
    if (!writeSoundToWAVFileMono(wav, plat::StreamFormat::pcm16(kSampleRate, 1))) return false;
    const bool wavExists = plat::fileExists(wav);
    const bool aac = ConvertAudioUtils::ConvertToAAC(wav, documentsPathAR("AR_Audio.m4a"));
    for (std::size_t i = 0; i < mImageFinalPaths_.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "AR_%04zu.jpg", i);
        if (!plat::createSymbolicLink(documentsPathAR(name), mImageFinalPaths_[i])) return false;
    }
    return aac && wavExists;
}

int AnimRecording::addAudioToMJPEG(int position, qavi_t* qavi, const qiro_avi_audio_t& audio,
                                   int imgFramesCount) {
    const int samples = static_cast<int>(imgFramesCount * 1102.5);
    if (samples <= 0 || position < 0) return 0;
    // A track shorter than the frames is padded with silence; nothing is read past it.
    std::vector<std::int16_t> chunk(
        static_cast<std::size_t>(samples) * static_cast<std::size_t>(std::max(audio.channels, 1)),
        0);
    readAudioFromBuffer(chunk.data(), position, samples);
    const std::size_t bytes = static_cast<std::size_t>(audio.bits / 8) *
                              static_cast<std::size_t>(samples) *
                              static_cast<std::size_t>(std::max(audio.channels, 1));
    if (!qavi_add_audio(qavi, chunk.data(), bytes)) return 0;
    return samples;
}

std::vector<std::string> AnimRecording::videoEncoderArguments(const VideoEncodingSettings& video,
                                                              const std::string& output) {
    // H.264 Main with 4:2:0 pictures plays everywhere (the container's default would be 4:4:4
    // from JPEG input, which most players refuse); the index goes to the front so the file
    // streams. Flat cartoon art at 10 frames per second: the "veryfast" preset tuned for
    // animation keeps the pictures (SSIM within a thousandth of the slow "medium" default at the
    // same bit rate) for about a third of the encoder's time.
    return {"ffmpeg",
            "-i",
            documentsPathAR("AR_Audio.m4a"),
            "-f",
            "image2",
            "-r",
            "10",
            "-i",
            documentsPathAR("AR_%04d.jpg"),
            "-r",
            "10",
            "-acodec",
            "copy",
            "-vcodec",
            "libx264",
            "-profile:v",
            "main",
            "-pix_fmt",
            "yuv420p",
            "-preset",
            "veryfast",
            "-tune",
            "animation",
            "-b",
            std::to_string(video.bitRate),
            "-s",
            std::to_string(video.width) + "x" + std::to_string(video.height),
            "-movflags",
            "+faststart",
            "-y",
            output};
}

bool AnimRecording::writeFilesForVideoEncoding(AnimRecordingDelegate* delegate,
                                               std::shared_ptr<const std::atomic<bool>> wanted) {
    std::lock_guard<std::mutex> one(gConversionMutex);
    if (wanted && !wanted->load()) return false;
    if (isVideoProcessed() && plat::fileExists(videoRecordingPath())) return true;

    progressBarBase_.store(0);
    progressBarCurrentFactor_.store(1);
    lastReportedProgress_.store(-1);
    conversionWanted_ = wanted;
    setDelegate(delegate);
    // The caller may have given up between the check above and here, and then did not see its
    // delegate installed: it is taken back, so nothing waits for a caller that is gone.
    if (!conversionStillWanted()) {
        setDelegate(nullptr);
        conversionWanted_.reset();
        return false;
    }
    const std::vector<AnimLayeredImage> frames = imagePaths();
    progressFrames_.store(static_cast<int>(frames.size()));
    lastEncodedFrames_.store(0);

    plat::removeItem(documentsPathAR());
    bool failed =
        !plat::createDirectories(documentsPathAR()) || !plat::createDirectories(layersPathAR());
    mImageFinalPaths_.clear();
    const VideoEncodingSettings video = videoSettings();
    const plat::Size size{static_cast<double>(video.width), static_cast<double>(video.height)};
    const std::string output = videoRecordingPath();
    if (frames.empty()) failed = true;

    if (!failed && isFFmpegVideo()) {
        // Frames with overlays are composed in parallel, each look once (a frame that looks
        // like the one before it takes its file); plain frames are the animation's own JPEG
        // files, which the encoder reads and scales itself (a picture that repeats the one
        // before it is decoded and scaled once).
        std::vector<std::shared_ptr<AnimLayeredImageOperation>> operations;
        std::vector<std::string> plainPaths(frames.size());
        operations.reserve(frames.size());
        std::vector<std::size_t> composed;  // frames that need a composition of their own
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const AnimLayeredImage& f = frames[i];
            if (!f.hasLayers() && isJpegFile(f.baseImagePath()) &&
                plat::fileExists(f.baseImagePath())) {
                plainPaths[i] = f.baseImagePath();
                operations.push_back(nullptr);
            } else if (i > 0 && operations[i - 1] && sameLook(frames[i - 1], f)) {
                operations.push_back(operations[i - 1]);
            } else {
                operations.push_back(
                    std::make_shared<AnimLayeredImageOperation>(f, size, static_cast<int>(i)));
                composed.push_back(i);
            }
        }
        // The bar is shared by the work each step does.
        const float composeWork = kComposeCost * static_cast<float>(composed.size());
        const float composeShare = composeWork / (composeWork + static_cast<float>(frames.size()));
        progressBarBase_.store(0);
        progressBarCurrentFactor_.store(composeShare);
        progressFrames_.store(static_cast<int>(composed.size()));
        if (!composed.empty()) {
            // The queue's observer hears every finished composition on a worker; the converting
            // thread forwards the counts, so workers never wait for the main thread.
            std::mutex m;
            std::condition_variable changed;
            std::size_t remaining = 0;
            bool updated = false;
            plat::OperationQueue queue;
            opQueue_ = &queue;
            queue.setOperationsObserver([&](std::size_t left) {
                std::lock_guard lock(m);
                remaining = left;
                updated = true;
                changed.notify_all();
            });
            for (std::size_t i : composed) queue.addOperation(operations[i]);
            while (queue.operationCount() > 0) {
                if (!conversionStillWanted()) queue.cancelAllOperations();
                std::size_t left = 0;
                {
                    std::unique_lock lock(m);
                    changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return updated; });
                    if (!updated) continue;
                    updated = false;
                    left = remaining;
                }
                observeValueForKeyPath(left);
            }
            queue.waitUntilAllOperationsAreFinished();
            queue.setOperationsObserver(nullptr);
            opQueue_ = nullptr;
            observeValueForKeyPath(0);
        }
        if (!conversionStillWanted()) failed = true;
        for (std::size_t i = 0; i < frames.size() && !failed; ++i) {
            const std::string path = operations[i] ? operations[i]->imgPath() : plainPaths[i];
            if (path.empty()) failed = true;
            mImageFinalPaths_.push_back(path);
        }
        operations.clear();
        if (!failed && !writeFilesForVideoEncodingFFMPEG()) failed = true;
        if (!failed) {
            progressBarBase_.store(composeShare);
            progressBarCurrentFactor_.store(1.0f - composeShare);
            progressFrames_.store(static_cast<int>(frames.size()));
            const std::vector<std::string> args = videoEncoderArguments(video, output);
            std::vector<const char*> argv;
            for (const std::string& a : args) argv.push_back(a.c_str());
            const int rc = main_ffmpeg(static_cast<int>(argv.size()), argv.data(),
                                       updateEncodingProgress, nullptr, stopEncoding);
            if (rc != 0 || lastEncodedFrames_.load() != static_cast<int>(frames.size()))
                failed = true;
        }
    } else if (!failed) {
        const qiro_avi_audio_t audio{1, 16, kSampleRate};
        qavi_t* avi = qavi_open(output.c_str(), video.width, video.height, "MJPG", 10, &audio);
        if (!avi) {
            std::fprintf(stderr, "Cannot create %s\n", output.c_str());
            failed = true;
        } else {
            int position = 0;
            int countdown = 0;
            for (std::size_t i = 0; i < frames.size() && !failed; ++i) {
                if (!conversionStillWanted()) {
                    failed = true;
                    break;
                }
                if (countdown < 1) {
                    const int count =
                        static_cast<int>(std::min<std::size_t>(10, frames.size() - i));
                    const int written = addAudioToMJPEG(position, avi, audio, count);
                    if (written == 0) failed = true;
                    position += written;
                    countdown = 10;
                }
                std::string data;
                const std::string path =
                    getJpgDataForLayeredImage(frames[i], size, static_cast<int>(i), &data);
                mImageFinalPaths_.push_back(path);
                if (path.empty() || data.empty() || !qavi_add_frame(avi, data.data(), data.size()))
                    failed = true;
                if (i % 10 == 0) updateProgress(static_cast<int>(i));
                --countdown;
            }
            if (!qavi_close(avi)) failed = true;
            if (!failed) updateProgress(static_cast<int>(frames.size()));
        }
    }

    std::vector<std::string>().swap(mImageFinalPaths_);
    if (failed) plat::removeItem(output);
    isVideoProcessed_.store(!failed);
    deleteLayersDir();
    progressFrames_.store(0);
    setDelegate(nullptr);
    conversionWanted_.reset();
    returnFreedMemory();
    return !failed;
}
