// Converting a recorded performance into a video, read back by libavformat: the MP4 path (H.264
// Main 4:2:0 and AAC, through the FFmpeg libraries) and the AVI path (Motion-JPEG and PCM, our
// writer), progress on the main thread, once per recording, shared resized frames, and failures
// that leave no file behind.
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>

#include "animation/AnimFixture.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/WavFile.h"
#include "platform/media/FFmpeg.h"
#include "recording/ConvertAudio/ConvertAudioUtils.h"
#include "support/MediaProbe.h"

using animtest::AnimFixture;

namespace {

// Records every progress value and whether all of them arrived on the main thread. When `watch` is
// set, it also keeps the largest number of files seen in the layers folder at any callback, which
// bounds how many composed or resized pictures exist at once.
struct ProgressLog : AnimRecordingDelegate {
    void updateConvertProgress(float p) override {
        values.push_back(p);
        // Once a call arrives off the main thread, onMain stays false.
        onMain = onMain && plat::RunLoop::isMainThread();
        if (watch) {
            const auto files = plat::listDirectory(AnimRecording::layersPathAR());
            maxLayerFiles = std::max(maxLayerFiles, files.size());
        }
    }
    std::vector<float> values;
    bool onMain = true;
    bool watch = false;
    std::size_t maxLayerFiles = 0;
};

class VideoEncodingTest : public AnimFixture {
  protected:
    void SetUp() override {
        AnimFixture::SetUp();
        // Frames as the animation engine reports them: 160x240 pixels (80x120 points at scale 2).
        const plat::Color colors[] = {{0.8, 0.1, 0.1, 1}, {0.1, 0.6, 0.2, 1}, {0.1, 0.2, 0.8, 1}};
        const std::string dir = root + "/bundle/AnimationsSanta/poke";
        plat::createDirectories(dir);
        // Noisy pictures, so the videos have a realistic size (a full disk is reached).
        std::uint32_t seed = 7;
        for (int i = 0; i < 3; ++i) {
            const std::string p = dir + "/poke_000" + std::to_string(i) + ".jpg";
            plat::Image img(160, 240, 1.0);
            {
                plat::Canvas canvas(img);
                canvas.clear(colors[i]);
            }
            std::uint8_t* px = img.mutableData();
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 160 * 4; ++x) {
                    // x walks the bytes of an RGBA row, so every fourth byte is alpha.
                    if (x % 4 == 3) continue;  // alpha stays opaque
                    // A linear congruential step. seed >> 27 is 0..31, so ×4 − 64 shifts each
                    // channel by −64..60, clamped to 0..255.
                    seed = seed * 1664525u + 1013904223u;
                    // Rows are addressed through stride, which may be wider than 160 × 4.
                    std::uint8_t& v = px[y * img.stride() + x];
                    v = static_cast<std::uint8_t>(
                        std::clamp(v + static_cast<int>(seed >> 27) * 4 - 64, 0, 255));
                }
            ASSERT_TRUE(img.writeJPEG(p, 0.9));
            frames.push_back(p);
        }
        overlay = root + "/bundle/ball.png";
        writeFrame(overlay, 40, 40, {1, 1, 1, 1});
    }

    // A performance of `seconds` of recording time: base frames changing every 0.1 s through
    // `distinct` images, an overlay over frames 10 to 19 (hidden afterwards), a 440 Hz tone.
    void record(double seconds, int distinct = 3, bool overlays = true) {
        rec().startRecording();
        // seconds × 11025 samples: 5.0 s gives 55125 samples.
        std::vector<std::int16_t> tone(static_cast<std::size_t>(seconds * 11025));
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 11025.0));
        rec().addAudio(tone.data(), static_cast<int>(tone.size()));
        // One tick per 0.1 s: 5.0 s gives 50 ticks.
        const int ticks = static_cast<int>(std::lround(seconds * 10));
        for (int i = 0; i < ticks; ++i) {
            // i / 5 % distinct holds each picture for five ticks (0.5 s) and cycles through
            // `distinct` pictures.
            rec().addImage(frames[static_cast<std::size_t>(i / 5 % distinct)]);
            // The overlay goes on layer 1 at (10, 20) with 0.8. At tick 20 a nullopt on the same
            // layer clears it, so ticks 10 to 19 carry it.
            if (overlays && i == 10) rec().addImage(overlay, 1, plat::Point{10, 20}, 0.8f);
            if (overlays && i == 20) rec().addImage(std::nullopt, 1, plat::Point{}, 1.0f);
            tick();
        }
        rec().markRecordingStop();
        rec().stopRecording();
    }

    static std::string head(const std::string& path, std::size_t n) {
        auto b = plat::readFile(path);
        // Returns the first n bytes, or fewer when the file is shorter, and an empty string when
        // it cannot be read.
        return b ? b->substr(0, std::min(n, b->size())) : std::string();
    }

    std::vector<std::string> frames;
    std::string overlay;
};

TEST_F(VideoEncodingTest, AnMp4PlaysEverywhereWithEveryFrameAndTheSound) {
    rec().setFFmpegVideo(true);
    record(5.0);
    // 60 recorded frames; the packet and decode counts below are checked against this.
    ASSERT_EQ(rec().imagePaths().size(), 60u);
    ProgressLog log;
    log.watch = true;
    ASSERT_TRUE(rec().writeFilesForVideoEncoding(&log));
    const std::string video = rec().videoRecordingPath();
    EXPECT_EQ(video, AnimRecording::documentsPathAR("AR_Video.mp4"));
    ASSERT_TRUE(plat::fileExists(video));
    EXPECT_TRUE(rec().isVideoProcessed());
    EXPECT_EQ(rec().lastEncodedFrames(), 60);

    std::string why;
    const auto media = testsupport::probeMedia(video, true, &why);
    ASSERT_TRUE(media) << why;
    const auto* v = media->stream("video");
    const auto* a = media->stream("audio");
    ASSERT_TRUE(v && a);
    // Every look is made once: the overlay over two base pictures composed twice, and each run of
    // equal frames decoded and scaled once by the encoder.
    EXPECT_EQ(log.maxLayerFiles, 2u);
    // Counts the runs of equal frames. A frame starts a run when it is the first, or when its base
    // picture or its overlay state differs from the previous frame's.
    int looks = 0;
    for (std::size_t i = 0; i < rec().imagePaths().size(); ++i) {
        const AnimLayeredImage& f = rec().imagePaths()[i];
        const bool overlaid = f.hasLayers();
        looks += i == 0 || f.baseImagePath() != rec().imagePaths()[i - 1].baseImagePath() ||
                 overlaid != rec().imagePaths()[i - 1].hasLayers();
    }
    // Counters from the last main_ffmpeg run: one decode per run, and every other frame counted as
    // repeated.
    const FFmpegPictureCounts counts = main_ffmpeg_last_picture_counts();
    EXPECT_EQ(counts.decoded, looks);
    EXPECT_EQ(counts.repeated, 60 - looks);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->profile, "Main");
    EXPECT_EQ(v->pixelFormat, "yuv420p");
    // 320×480, twice the 160×240 source frames.
    EXPECT_EQ(v->width, 320);
    EXPECT_EQ(v->height, 480);
    EXPECT_NEAR(v->frameRate, 10.0, 1e-6);
    EXPECT_EQ(v->packets, 60);
    EXPECT_EQ(media->decodedVideoFrames, 60);
    EXPECT_EQ(media->decodeErrors, 0);
    EXPECT_NEAR(v->duration, 6.0, 0.1);
    EXPECT_EQ(a->codec, "aac");
    EXPECT_EQ(a->sampleRate, 11025);
    EXPECT_EQ(a->channels, 1);
    EXPECT_NEAR(a->duration, 6.0, 0.1);
    // The index ("moov") is at the front, so the file streams.
    const std::string bytes = head(video, 1 << 20);
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    ASSERT_NE(bytes.find("mdat"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    // The frame links, numbered from 0; composed frames live only during the conversion.
    for (int i : {0, 59}) {
        char name[32];
        std::snprintf(name, sizeof name, "AR_%04d.jpg", i);
        EXPECT_TRUE(plat::isSymbolicLink(AnimRecording::documentsPathAR(name))) << name;
    }
    EXPECT_FALSE(plat::fileExists(AnimRecording::documentsPathAR("AR_0060.jpg")));
    // The layers folder is gone once the conversion ends.
    EXPECT_FALSE(plat::fileExists(AnimRecording::layersPathAR()));

    // Progress: composition fills the first tenth, the encoder the rest, up to 1.
    ASSERT_FALSE(log.values.empty());
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
    EXPECT_LE(log.values.front(), 0.1f);
    EXPECT_FLOAT_EQ(log.values.back(), 1.0f);
    EXPECT_TRUE(log.onMain);

    // Deleting the files removes the whole documents folder.
    AnimRecording::deleteFilesForVideoEncoding();
    EXPECT_FALSE(plat::fileExists(AnimRecording::documentsPathAR()));
}

// The encoder's pictures, made on several threads, reach the video in their order: a picture
// that repeats the one before it is made once, pictures of every size are scaled to the video's,
// and each shows its own colour.
TEST_F(VideoEncodingTest, TheEncoderMakesEachPictureOnceAndInOrder) {
    struct Picture {
        const char* name;
        int width, height;
        plat::Color color;
    };
    // Several sizes, including 660×1000, which is not exactly 2:3; all must come out at 320×480.
    const Picture pictures[] = {{"red", 640, 960, {0.8, 0.1, 0.1, 1}},
                                {"green", 320, 480, {0.1, 0.6, 0.2, 1}},
                                {"blue", 660, 1000, {0.1, 0.2, 0.8, 1}},
                                {"grey", 500, 700, {0.5, 0.5, 0.5, 1}}};
    std::map<std::string, double> luma;  // BT.601, limited range
    for (const Picture& p : pictures) {
        plat::Image img(p.width, p.height, 1.0);
        {
            plat::Canvas canvas(img);
            canvas.clear(p.color);
        }
        ASSERT_TRUE(img.writeJPEG(root + "/" + p.name + ".jpg", 0.9));
        // Expected mean luma: for grey, 16 + 219 × 0.5 = 125.5.
        luma[p.name] = 16 + 219 * (0.299 * p.color.r + 0.587 * p.color.g + 0.114 * p.color.b);
    }
    // The sequence: each run of equal pictures is decoded and scaled once.
    const std::vector<std::string> sequence = {"red",  "red",  "red",  "green", "green",
                                               "blue", "red",  "grey", "grey",  "blue",
                                               "blue", "blue", "green"};
    const std::string dir = root + "/seq";
    plat::createDirectories(dir);
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/AR_%04zu.jpg", i);
        // Numbered links let the image2 pattern read the sequence without copying files.
        ASSERT_TRUE(plat::createSymbolicLink(dir + name, root + "/" + sequence[i] + ".jpg"));
    }
    const std::string out = root + "/seq.mp4";
    const std::string pattern = dir + "/AR_%04d.jpg";
    std::vector<const char*> argv = {
        "ffmpeg",  "-f",      "image2",   "-r",       "10",         "-i",   pattern.c_str(),
        "-r",      "10",      "-vcodec",  "libx264",  "-profile:v", "main", "-pix_fmt",
        "yuv420p", "-preset", "veryfast", "-tune",    "animation",  "-b",   "400000",
        "-s",      "320x480", "-y",       out.c_str()};
    // main_ffmpeg returns 0 on success and 1 on failure.
    ASSERT_EQ(main_ffmpeg(static_cast<int>(argv.size()), argv.data(), nullptr, nullptr), 0);
    const FFmpegPictureCounts counts = main_ffmpeg_last_picture_counts();
    EXPECT_EQ(counts.decoded, 7);  // red, green, blue, red, grey, blue, green
    EXPECT_EQ(counts.repeated, 6);

    std::string why;
    const auto media = testsupport::probeMedia(out, true, &why);
    ASSERT_TRUE(media) << why;
    ASSERT_EQ(media->videoFrameLuma.size(), sequence.size());
    for (std::size_t i = 0; i < sequence.size(); ++i)
        EXPECT_NEAR(media->videoFrameLuma[i], luma[sequence[i]], 3.0) << i << " " << sequence[i];

    // A preset or tune the encoder does not know is refused, and leaves nothing.
    for (const char* option : {"-preset", "-tune"}) {
        std::vector<const char*> bad = argv;
        // The comparison goes through string_view, so it matches on text, not on pointer identity.
        auto at = std::find(bad.begin(), bad.end(), std::string_view(option));
        ASSERT_NE(at, bad.end());
        *(at + 1) = "sluggish";
        // The output is removed first, so the check that no file exists means something.
        plat::removeItem(out);
        testing::internal::CaptureStderr();
        EXPECT_EQ(main_ffmpeg(static_cast<int>(bad.size()), bad.data(), nullptr, nullptr), 1)
            << option;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("ffmpeg: video encoder libx264"), std::string::npos) << err;
        EXPECT_FALSE(plat::fileExists(out)) << option;
    }
}

TEST_F(VideoEncodingTest, TheSameRecordingIsConvertedOnce) {
    // false selects the AVI path.
    rec().setFFmpegVideo(false);
    record(1.0, 2, false);
    ProgressLog first, second;
    ASSERT_TRUE(rec().writeFilesForVideoEncoding(&first));
    const std::string video = rec().videoRecordingPath();
    const auto when = plat::fileModificationDate(video);
    ASSERT_TRUE(when);
    // Backdating by 100 s makes any rewrite visible in the modification date.
    plat::setFileModificationDate(video, *when - 100);
    EXPECT_TRUE(rec().writeFilesForVideoEncoding(&second));
    // The second call did no work, so it reported no progress.
    EXPECT_TRUE(second.values.empty());
    EXPECT_EQ(*plat::fileModificationDate(video), *when - 100);
    // A new recording is converted again.
    rec().reInitForNewRecording();
    record(1.0, 2, false);
    EXPECT_FALSE(rec().isVideoProcessed());
    EXPECT_TRUE(rec().writeFilesForVideoEncoding(&second));
    EXPECT_FALSE(second.values.empty());
}

TEST_F(VideoEncodingTest, AnAviCarriesASecondOfSoundAheadOfEveryTenFrames) {
    rec().setFFmpegVideo(false);
    record(5.0, 2);
    ProgressLog log;
    log.watch = true;
    ASSERT_TRUE(rec().writeFilesForVideoEncoding(&log));
    const std::string video = rec().videoRecordingPath();
    EXPECT_EQ(video, AnimRecording::documentsPathAR("AR_Video.avi"));
    // Two distinct plain pictures and ten composed frames: each plain picture resized once.
    EXPECT_LE(log.maxLayerFiles, 2u + 10u);
    EXPECT_FLOAT_EQ(log.values.back(), 1.0f);

    std::string why;
    const auto media = testsupport::probeMedia(video, true, &why);
    ASSERT_TRUE(media) << why;
    const auto* v = media->stream("video");
    const auto* a = media->stream("audio");
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->codec, "mjpeg");
    // The AVI is 240×360, smaller than the MP4's 320×480.
    EXPECT_EQ(v->width, 240);
    EXPECT_EQ(v->height, 360);
    EXPECT_NEAR(v->frameRate, 10.0, 1e-6);
    EXPECT_EQ(v->packets, 60);
    EXPECT_EQ(media->decodedVideoFrames, 60);
    EXPECT_EQ(a->codec, "pcm_s16le");
    EXPECT_EQ(a->sampleRate, 11025);
    EXPECT_EQ(a->bytes, 6 * 22052);
    // In the file: a sound chunk of 22052 bytes ahead of every ten frames.
    const std::string file = *plat::readFile(video);
    std::vector<std::string> order;
    // Walks the chunks from 4108, the first after "movi". It stops at 66 chunks or at the end of
    // the file, so the idx1 that follows is not read.
    for (std::size_t at = 4108; at + 8 <= file.size() && order.size() < 66;) {
        const std::string name = file.substr(at, 4);
        std::uint32_t size = 0;
        // Reads the 32-bit size in host byte order.
        std::memcpy(&size, file.data() + at + 4, 4);
        if (name == "01wb") {
            EXPECT_EQ(size, 22052u);
        }
        order.push_back(name);
        // Sizes are already padded, so the header plus the size lands on the next chunk.
        at += 8 + size;
    }
    ASSERT_EQ(order.size(), 66u);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i % 11 == 0 ? "01wb" : "00dc") << i;
    // The sound is the recording's own.
    const std::string bytes = *plat::readFile(video);
    // The first sound chunk at or after the movie list.
    const std::size_t chunk = bytes.find("01wb", 4096);
    ASSERT_NE(chunk, std::string::npos);
    std::vector<std::int16_t> track(100);
    rec().readAudioFromBuffer(track.data(), 0, 100);
    // 100 samples are 200 bytes, compared with the payload after the chunk's 8-byte header.
    EXPECT_EQ(std::memcmp(bytes.data() + chunk + 8, track.data(), 200), 0);
}

TEST_F(VideoEncodingTest, ProgressReachesTheMainThreadFromTheConvertingThread) {
    rec().setFFmpegVideo(false);
    record(2.0, 3);
    ProgressLog log;
    std::atomic<bool> done{false};
    bool ok = false;
    // The conversion runs on a worker thread.
    std::thread converter([&] {
        ok = rec().writeFilesForVideoEncoding(&log);
        done.store(true);
    });
    while (!done.load()) plat::RunLoop::main().runOnce(0);
    converter.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(log.onMain);
    EXPECT_GE(log.values.size(), 2u);
    EXPECT_FLOAT_EQ(log.values.back(), 1.0f);
}

// A folder that cannot be made, and a disk that fills up: no crash, no video file left.
class VideoFailureTest : public VideoEncodingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VideoFailureTest, AnUnusableOutputFolderFailsWithoutAFile) {
    // true runs the MP4 path and false the AVI path.
    rec().setFFmpegVideo(GetParam());
    record(2.0);
    // A file where the caches folder should be.
    const std::string caches = plat::Paths::caches();
    plat::removeItem(caches);
    // A plain file stands where the caches folder should be, so nothing can be created beneath it.
    plat::writeFileAtomically(caches, "not a folder");
    ProgressLog log;
    EXPECT_FALSE(rec().writeFilesForVideoEncoding(&log));
    EXPECT_FALSE(rec().isVideoProcessed());
    EXPECT_FALSE(plat::isDirectory(AnimRecording::documentsPathAR()));
    plat::removeItem(caches);
    // The folder is restored, and the same call must now succeed.
    plat::createDirectories(caches);
    // Now it works.
    EXPECT_TRUE(rec().writeFilesForVideoEncoding(&log));
}

TEST_P(VideoFailureTest, AFullDiskFailsWithoutAPartialFile) {
    rec().setFFmpegVideo(GetParam());
    record(5.0);
    // Files may not grow beyond 200 kB: the sound and frames fit, the video does not.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The soft limit is 200 KiB, 204800 bytes.
    small.rlim_cur = 200 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ProgressLog log;
    const bool ok = rec().writeFilesForVideoEncoding(&log);
    // The limit is restored right after the call, so the checks and later tests write freely.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(rec().isVideoProcessed());
    EXPECT_FALSE(plat::fileExists(rec().videoRecordingPath()));
}

INSTANTIATE_TEST_SUITE_P(Paths, VideoFailureTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Mp4" : "Avi"; });

TEST_F(VideoEncodingTest, WithoutAnAacEncoderTheVideoIsAnAvi) {
    EXPECT_TRUE(ConvertAudioUtils::IsAACAudioEncoderAvailable());
    EXPECT_TRUE(AnimRecording().isFFmpegVideo());
    // The encoder is disabled only while noAac is constructed, since the choice of format is read
    // then. It is re-enabled at once so later tests still have AAC.
    plat::AudioConverter::setEncoderDisabled(plat::kAudioFormatMPEG4AAC, true);
    EXPECT_FALSE(ConvertAudioUtils::IsAACAudioEncoderAvailable());
    AnimRecording noAac;
    plat::AudioConverter::setEncoderDisabled(plat::kAudioFormatMPEG4AAC, false);
    EXPECT_FALSE(noAac.isFFmpegVideo());
    EXPECT_EQ(plat::lastPathComponent(noAac.videoRecordingPath()), "AR_Video.avi");
    EXPECT_TRUE(ConvertAudioUtils::IsAudioEncoderAvailable(plat::kAudioFormatLinearPCM));
}

TEST_F(VideoEncodingTest, SoundConvertsToAacAndFailuresAreReported) {
    const std::string wav = root + "/in.wav";
    // Two seconds of samples at 11025 Hz.
    std::vector<std::int16_t> tone(11025 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(5000 * std::sin(i * 0.2));
    ASSERT_TRUE(plat::WavFile::writeMono16(wav, tone.data(), tone.size(), 11025));
    const std::string m4a = root + "/out.m4a";
    ASSERT_TRUE(ConvertAudioUtils::ConvertToAAC(wav, m4a));
    const auto media = testsupport::probeMedia(m4a);
    ASSERT_TRUE(media);
    ASSERT_NE(media->stream("audio"), nullptr);
    EXPECT_EQ(media->stream("audio")->codec, "aac");
    EXPECT_EQ(media->stream("audio")->sampleRate, 11025);
    EXPECT_NEAR(media->stream("audio")->duration, 2.0, 0.1);

    testing::internal::CaptureStderr();
    // The input file is missing.
    EXPECT_FALSE(ConvertAudioUtils::ConvertToAAC(root + "/missing.wav", root + "/x.m4a"));
    // The output folder does not exist.
    EXPECT_FALSE(ConvertAudioUtils::ConvertToAAC(wav, root + "/no/folder/x.m4a"));
    const std::string err = testing::internal::GetCapturedStderr();
    // The errors name the call that failed.
    EXPECT_NE(err.find("Error in: AudioFileOpen\nException thrown: "), std::string::npos) << err;
    EXPECT_NE(err.find("Error in: ExtAudioFileCreateNew"), std::string::npos) << err;
    EXPECT_FALSE(plat::fileExists(root + "/x.m4a"));
}

TEST_F(VideoEncodingTest, TheEncoderRefusesWhatItCannotDoAndLeavesNothing) {
    const std::string out = root + "/x.mp4";
    testing::internal::CaptureStderr();
    // -vf is an option the encoder does not support.
    const char* unknown[] = {"ffmpeg", "-i", "a.m4a", "-vf", "scale", out.c_str()};
    EXPECT_EQ(main_ffmpeg(6, unknown, nullptr, nullptr), 1);
    // The pattern matches no files.
    const std::string pattern = root + "/none_%04d.jpg";
    const char* missing[] = {"ffmpeg",        "-f", "image2",   "-r", "10", "-i",
                             pattern.c_str(), "-y", out.c_str()};
    EXPECT_EQ(main_ffmpeg(9, missing, nullptr, nullptr), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ffmpeg: unsupported option -vf"), std::string::npos) << err;
    EXPECT_FALSE(plat::fileExists(out));
}

}  // namespace
