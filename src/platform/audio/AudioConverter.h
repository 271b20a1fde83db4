#pragma once
// Audio format services: which encoders exist for a format, and the conversion of a PCM sound
// file into an encoded one (AAC in an MPEG-4 audio file, "m4a").
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace plat {

inline constexpr std::uint32_t kAudioFormatMPEG4AAC = fourCharCode("aac ");

class AudioConverter {
  public:
    // The encoders available for the format (their names); kAudioUnsupportedFormat for a format
    // this layer does not know. An encoder switched off with setEncoderDisabled is not listed.
    static OSStatus encoders(std::uint32_t formatID, std::vector<std::string>* names);
    // Switches the format's encoders off (or on again) for the whole process: a stand-in for a
    // device without them (--no-aac).
    static void setEncoderDisabled(std::uint32_t formatID, bool disabled);

    // Completes an encoded format from its identifier, rate and channel count (frames per
    // packet; bytes per packet 0 for variable-size packets).
    static OSStatus formatInfo(StreamFormat* format);

    // Reads a PCM sound file (any WAV this layer reads) and writes it encoded in `outFormat`
    // (identifier, rate and channel count), replacing `outPath`. The container follows the
    // output's extension (".m4a" or ".mp4" for AAC). No bit rate is set: the encoder's default
    // applies. On failure the partial output is removed and *failedOperation names the step
    // ("AudioFileOpen", "ExtAudioFileCreateNew", "ExtAudioFileWrite", ...).
    static OSStatus convertFile(const std::string& inPath, const std::string& outPath,
                                const StreamFormat& outFormat, std::string* failedOperation);
};

}  // namespace plat
