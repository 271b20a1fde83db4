#pragma once
// The app's stream format record: the platform's record with a few helpers.
#include <cstdint>

#include "platform/audio/AudioTypes.h"

class CAStreamBasicDescription : public plat::StreamFormat {
  public:
    CAStreamBasicDescription() = default;  // every field zero
    CAStreamBasicDescription(const plat::StreamFormat& format) : plat::StreamFormat(format) {}

    // The voice and recording format: 11025 Hz linear PCM, signed integer, packed, 16 bits,
    // one channel, 2 bytes per frame and per packet, one frame per packet.
    static CAStreamBasicDescription voiceFormat() {
        return CAStreamBasicDescription(plat::StreamFormat::pcm16(11025.0, 1));
    }

    bool IsPCM() const { return mFormatID == plat::kAudioFormatLinearPCM; }
    // Packets whose size in bytes or in frames varies need packet descriptions.
    bool PacketsHaveVariableSize() const { return mBytesPerPacket == 0 || mFramesPerPacket == 0; }
};
