#pragma once
// Basic types of the platform audio services: status codes, the stream format record, buffers,
// packet descriptions and time stamps. Every operation of the audio services answers a status,
// kAudioOK (0) for success.
#include <cstdint>

namespace plat {

using OSStatus = std::int32_t;

// A four-character code packed big-end first ("lpcm" -> 0x6c70636d).
constexpr std::uint32_t fourCharCode(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}
constexpr OSStatus statusCode(const char (&s)[5]) {
    return static_cast<OSStatus>(fourCharCode(s));
}

// Status codes of this layer.
inline constexpr OSStatus kAudioOK = 0;
inline constexpr OSStatus kAudioParamError = -50;    // bad argument, missing queue
inline constexpr OSStatus kAudioFileNotFound = -43;  // no such file
inline constexpr OSStatus kAudioUnsupportedFormat = statusCode("fmt?");
inline constexpr OSStatus kAudioInvalidFile = statusCode("dta?");    // unreadable / not audio
inline constexpr OSStatus kAudioNoDevice = statusCode("!dev");       // no device could be opened
inline constexpr OSStatus kAudioInvalidBuffer = statusCode("!buf");  // buffer not of this queue
inline constexpr OSStatus kAudioBufferTooSmall = statusCode("siz?");
inline constexpr OSStatus kAudioUnknownProperty = statusCode("who?");
inline constexpr OSStatus kAudioNoRunLoop = statusCode("!rlp");  // no main run loop
inline constexpr OSStatus kAudioNotInitialized = statusCode("!ini");
inline constexpr OSStatus kAudioInvalidState = statusCode("!sta");

// Format identifiers and linear PCM flags.
inline constexpr std::uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr std::uint32_t kLinearPCMFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t kLinearPCMFlagIsBigEndian = 1u << 1;
inline constexpr std::uint32_t kLinearPCMFlagIsSignedInteger = 1u << 2;
inline constexpr std::uint32_t kLinearPCMFlagIsPacked = 1u << 3;

// The stream format record. The services here play and capture interleaved signed 16-bit
// linear PCM (packed, native byte order) at any rate, one or two channels.
struct StreamFormat {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;

    bool operator==(const StreamFormat&) const = default;

    // Interleaved signed 16-bit packed PCM.
    static constexpr StreamFormat pcm16(double sampleRate, std::uint32_t channels) {
        StreamFormat f;
        f.mSampleRate = sampleRate;
        f.mFormatID = kAudioFormatLinearPCM;
        f.mFormatFlags = kLinearPCMFlagIsSignedInteger | kLinearPCMFlagIsPacked;
        f.mBytesPerPacket = 2 * channels;
        f.mFramesPerPacket = 1;
        f.mBytesPerFrame = 2 * channels;
        f.mChannelsPerFrame = channels;
        f.mBitsPerChannel = 16;
        return f;
    }
    // What the queues of this layer accept: 16-bit signed integer PCM, 1 or 2 channels,
    // one frame per packet, a rate between 1000 and 192000 Hz.
    bool isPlayablePCM16() const;
};

// Describes one packet of a buffer whose format has variable packet sizes.
struct PacketDescription {
    std::int64_t mStartOffset = 0;
    std::uint32_t mVariableFramesInPacket = 0;
    std::uint32_t mDataByteSize = 0;
};

// When the first frame of an input buffer was captured.
struct AudioTimeStamp {
    double sampleTime = 0;  // frames since the microphone's origin
    double hostTime = 0;    // plat::now() when the buffer was completed
};

// A buffer of a queue. Allocated by the queue and owned by it; valid until the queue is
// disposed of. `byteSize` is the number of valid bytes (set by the producer).
struct AudioQueueBuffer {
    const std::uint32_t capacity;  // bytes
    void* const data;
    std::uint32_t byteSize = 0;
    void* userData = nullptr;
    const std::uint32_t packetDescriptionCapacity;
    PacketDescription* const packetDescriptions;
    std::uint32_t packetDescriptionCount = 0;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

}  // namespace plat
