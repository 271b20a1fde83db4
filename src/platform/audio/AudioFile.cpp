/*
 * Opens a WAV file through WavFile::read, converts its samples to interleaved 16-bit integers and
 * keeps the whole file in memory for the AudioFile's lifetime. Each packet is one frame, so packet
 * counts and offsets are frame counts. readPackets copies a run of frames straight out of that
 * buffer, and the property queries answer from the stored format. AudioSystem's injected failures
 * let tests make opening, or the packet-size query, fail on demand.
 */
#include "platform/audio/AudioFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/AudioSystem.h"
#include "platform/audio/WavFile.h"

namespace plat {

OSStatus AudioFile::openForReading(const std::string& path, std::unique_ptr<AudioFile>* file) {
    if (!file) return kAudioParamError;
    file->reset();
    // A pending injected failure is returned before the path is even checked, so it wins over a
    // missing or valid file alike.
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::FileOpen)) return s;
    struct stat st {};
    // stat only proves the path exists; an empty path counts as not found without a system call.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return kAudioFileNotFound;
    PcmAudio audio;
    // Anything WavFile cannot parse, a non-positive rate, or more than two channels is reported as
    // invalid rather than not found.
    if (!WavFile::read(path, audio) || audio.sampleRate <= 0 || audio.channels <= 0 ||
        audio.channels > 2)
        return kAudioInvalidFile;
    std::unique_ptr<AudioFile> f(new AudioFile);
    f->path_ = path;
    f->format_ = StreamFormat::pcm16(audio.sampleRate, static_cast<std::uint32_t>(audio.channels));
    f->samples_.resize(audio.samples.size());
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
        // 16-bit sources come back exactly: they were read as s / 32768.
        const double v = std::nearbyint(static_cast<double>(audio.samples[i]) * 32768.0);
        // The clamp matters only at full positive scale: a sample of 1.0 gives 32768, which
        // becomes 32767.
        f->samples_[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    *file = std::move(f);
    return kAudioOK;
}

AudioFile::~AudioFile() = default;

OSStatus AudioFile::dataFormat(StreamFormat* format) const {
    if (!format) return kAudioParamError;
    *format = format_;
    return kAudioOK;
}

OSStatus AudioFile::maximumPacketSize(std::uint32_t* size) const {
    if (!size) return kAudioParamError;
    // An injected FileZeroPacketSize failure still returns kAudioOK but with a size of 0.
    if (AudioSystem::takeInjectedFailure(AudioSystem::Op::FileZeroPacketSize) != kAudioOK) {
        *size = 0;
        return kAudioOK;
    }
    *size = format_.mBytesPerPacket;
    return kAudioOK;
}

std::int64_t AudioFile::packetCount() const {
    // Packets equal frames, so for example 2000 interleaved stereo samples give 1000 packets; zero
    // channels gives 0 instead of dividing by zero.
    return format_.mChannelsPerFrame
               ? static_cast<std::int64_t>(samples_.size()) / format_.mChannelsPerFrame
               : 0;
}

OSStatus AudioFile::magicCookie(std::vector<std::uint8_t>* cookie) const {
    if (cookie) cookie->clear();
    return kAudioUnknownProperty;
}

OSStatus AudioFile::channelLayout(std::vector<std::uint8_t>* layout) const {
    if (layout) layout->clear();
    return kAudioUnknownProperty;
}

OSStatus AudioFile::readPackets(std::int64_t startPacket, std::uint32_t* numPackets, void* out,
                                std::uint32_t* numBytes, PacketDescription* descriptions) const {
    // out may be null only when no packets are asked for.
    if (!numPackets || (!out && *numPackets > 0)) return kAudioParamError;
    const std::int64_t total = packetCount();
    std::uint32_t n = 0;
    // A start before 0 or at or past the end leaves n at 0, which is still kAudioOK.
    if (startPacket >= 0 && startPacket < total)
        n = static_cast<std::uint32_t>(std::min<std::int64_t>(*numPackets, total - startPacket));
    const std::uint32_t frameBytes = format_.mBytesPerFrame;
    // The source is indexed in int16 samples (startPacket times channels) and the length is in
    // bytes; with stereo 4-byte frames, startPacket 10 and n 4 copy 16 bytes from sample 20.
    if (n > 0)
        std::memcpy(
            out,
            samples_.data() + static_cast<std::size_t>(startPacket) * format_.mChannelsPerFrame,
            static_cast<std::size_t>(n) * frameBytes);
    if (descriptions) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // Offsets are relative to the start of out, packed one frame apart.
            descriptions[i].mStartOffset = static_cast<std::int64_t>(i) * frameBytes;
            descriptions[i].mVariableFramesInPacket = 0;
            descriptions[i].mDataByteSize = frameBytes;
        }
    }
    *numPackets = n;
    if (numBytes) *numBytes = n * frameBytes;
    return kAudioOK;
}

}  // namespace plat
