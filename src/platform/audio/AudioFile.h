#pragma once
// Audio files for reading: any WAV file WavFile can read, presented as interleaved 16-bit linear
// PCM at the file's own rate and channel count (one frame per packet).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace plat {

class AudioFile {
  public:
    // kAudioFileNotFound when there is no such file, kAudioInvalidFile when it is not audio.
    static OSStatus openForReading(const std::string& path, std::unique_ptr<AudioFile>* file);
    ~AudioFile();  // closes the file

    OSStatus dataFormat(StreamFormat* format) const;
    // Largest packet in bytes (the frame size for PCM).
    OSStatus maximumPacketSize(std::uint32_t* size) const;
    std::int64_t packetCount() const;
    // WAV files have neither: these answer kAudioUnknownProperty with an empty result.
    OSStatus magicCookie(std::vector<std::uint8_t>* cookie) const;
    OSStatus channelLayout(std::vector<std::uint8_t>* layout) const;
    // Reads up to *numPackets packets from startPacket into `out` (room for *numPackets
    // packets). On return *numPackets and *numBytes say what was read (0 at or past the end).
    // descriptions, when given, receive one entry per packet.
    OSStatus readPackets(std::int64_t startPacket, std::uint32_t* numPackets, void* out,
                         std::uint32_t* numBytes, PacketDescription* descriptions = nullptr) const;

  private:
    AudioFile() = default;
    StreamFormat format_;
    std::vector<std::int16_t> samples_;  // interleaved
    std::string path_;
};

}  // namespace plat
