#pragma once
// Video encoding through the FFmpeg libraries, inside the process, driven by an argument vector
// in the words of the ffmpeg program (a subset of its options), so a conversion reads exactly as
// the command it stands for and can be compared with that command:
//
//   ffmpeg [-f FORMAT] [-r RATE] -i INPUT ... [output options] [-y] OUTPUT
//
// Input options (before their -i): -f FORMAT (image2: INPUT is a printf pattern such as
// "AR_%04d.jpg" numbered from 0), -r RATE (the rate of an image sequence).
// Output options: -r RATE, -s WxH, -vcodec/-c:v NAME, -b/-b:v BITS, -profile:v NAME,
// -pix_fmt NAME, -acodec/-c:a copy, -movflags FLAGS (+faststart moves the index to the front),
// -y (replace an existing output; without it an existing output is an error).
//
// The first video stream of the inputs is decoded, scaled and encoded; the first audio stream is
// copied. It answers 0 when every decoded picture was encoded and written and the output was
// closed cleanly; otherwise 1, with a one-line reason on the standard error stream, and no
// output file is left behind. It never ends the process and can run again; calls are serialised
// (one conversion at a time). `progress` (optional) hears the number of video frames written so
// far, on the calling thread; `duration` (optional) hears the input's length in seconds.
// `shouldStop` (optional) is asked after every written frame; when it answers true the
// conversion ends at once as a failure (answer 1, no output left).
//
// The pictures of an intra-only input (an image sequence) are decoded and scaled on several
// threads; a picture whose bytes are those of the picture before it is not decoded or scaled
// again.
using FFmpegProgressCallback = void (*)(int framesWritten);
using FFmpegDurationCallback = void (*)(double seconds);
using FFmpegStopCallback = bool (*)();

int main_ffmpeg(int argc, const char* const argv[], FFmpegProgressCallback progress,
                FFmpegDurationCallback duration, FFmpegStopCallback shouldStop = nullptr);

// What the last run did with the input's pictures.
struct FFmpegPictureCounts {
    int decoded = 0;   // pictures decoded and scaled
    int repeated = 0;  // pictures that repeated the one before them (neither decoded nor scaled)
};
FFmpegPictureCounts main_ffmpeg_last_picture_counts();
