#pragma once
// Reads a video file back with libavformat/libavcodec, independently of the code that wrote it:
// its container, streams, every packet in file order, and (on request) the decoded pictures.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProbedStream {
    std::string type;         // "video" or "audio"
    std::string codec;        // "mjpeg", "h264", "aac", "pcm_s16le", ...
    std::string profile;      // "Main", "LC", ... (empty when the codec has none)
    std::string pixelFormat;  // "yuv420p", "yuvj420p", ... (video)
    int width = 0, height = 0;
    double frameRate = 0;  // average frame rate (video)
    int sampleRate = 0, channels = 0;
    std::int64_t declaredFrames = 0;  // the container's frame count, 0 when unknown
    double duration = 0;              // seconds, from the container
    int packets = 0;                  // packets read
    std::int64_t bytes = 0;           // payload bytes read
};

struct ProbedPacket {
    int stream = 0;
    int size = 0;
    double time = 0;  // presentation time in seconds (NAN when unknown)
};

struct ProbedMedia {
    std::string format;  // "avi", "mov,mp4,m4a,3gp,3g2,mj2"
    double duration = 0;
    std::vector<ProbedStream> streams;
    std::vector<ProbedPacket> packets;  // in file order
    int decodedVideoFrames = -1;        // with decode = true
    int decodeErrors = 0;
    std::vector<double> videoFrameLuma;  // with decode = true: mean luma of every picture, in order

    const ProbedStream* stream(const std::string& type) const;
    int streamIndex(const std::string& type) const;
};

// nullopt (with a reason) when the file cannot be opened or read as media.
std::optional<ProbedMedia> probeMedia(const std::string& path, bool decode = false,
                                      std::string* error = nullptr);

}  // namespace testsupport
