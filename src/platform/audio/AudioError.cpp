/*
 * Implements the 16-bit PCM playability check and the AudioError record: it clips the operation
 * text on construction and formats the status for the one-line report.
 */
#include "platform/audio/AudioError.h"

#include <cstdio>

#include "platform/audio/AudioTypes.h"

namespace plat {

// Only little-endian signed 16-bit integer mono or stereo with one frame per packet passes, with
// consistent sizes (stereo: 4 bytes per frame and packet) and a rate from 1000 to 192000 Hz.
bool StreamFormat::isPlayablePCM16() const {
    return mFormatID == kAudioFormatLinearPCM && (mFormatFlags & kLinearPCMFlagIsFloat) == 0 &&
           (mFormatFlags & kLinearPCMFlagIsBigEndian) == 0 &&
           (mFormatFlags & kLinearPCMFlagIsSignedInteger) != 0 && mBitsPerChannel == 16 &&
           (mChannelsPerFrame == 1 || mChannelsPerFrame == 2) && mFramesPerPacket == 1 &&
           mBytesPerFrame == 2 * mChannelsPerFrame && mBytesPerPacket == mBytesPerFrame &&
           mSampleRate >= 1000.0 && mSampleRate <= 192000.0;
}

AudioError::AudioError(const char* operation, OSStatus status)
    : operation_(operation ? operation : ""), status_(status) {
    // A null operation becomes empty, and longer texts are cut to 255 characters.
    if (operation_.size() > kMaxOperationLength) operation_.resize(kMaxOperationLength);
}

std::string AudioError::formatStatus(OSStatus status) {
    // The bytes are taken most significant first, so the characters print in the code's reading
    // order.
    const auto u = static_cast<std::uint32_t>(status);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
        static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    bool printable = true;
    for (unsigned char b : bytes) printable = printable && b >= 0x20 && b < 0x7f;
    char text[32];
    if (printable) {
        std::snprintf(text, sizeof text, "'%c%c%c%c'", bytes[0], bytes[1], bytes[2], bytes[3]);
    } else if (status > -200000 && status < 200000) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(status));
    } else {
        std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(u));
    }
    return text;
}

std::string AudioError::report() const {
    return "Error: " + operation_ + " (" + formatStatus(status_) + ")\n";
}

void AudioError::print(std::FILE* out) const {
    const std::string text = report();
    // A null stream falls back to stderr.
    std::fputs(text.c_str(), out ? out : stderr);
}

}  // namespace plat
