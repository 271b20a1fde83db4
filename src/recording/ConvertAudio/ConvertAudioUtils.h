#pragma once
// Audio encoder questions and the conversion of the recording's sound to AAC.
#include <cstdint>
#include <string>

class ConvertAudioUtils {
  public:
    // True when the platform lists at least one AAC encoder (false on devices without one, and
    // when switched off with --no-aac or the "disable_aac_video" user default).
    static bool IsAACAudioEncoderAvailable();
    static bool IsAudioEncoderAvailable(std::uint32_t formatID);
    // Converts a PCM sound file into an AAC file ("m4a", an MPEG-4 audio file: the container the
    // video encoder copies the sound from) with the input's rate and channels. Failures are
    // written to stderr ("Error in: ...\nException thrown: ...\n") and answer false.
    static bool ConvertToAAC(const std::string& inputPath, const std::string& outputPath);
};
