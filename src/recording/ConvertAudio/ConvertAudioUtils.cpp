/*
 * Asks the platform's audio converter whether it lists an encoder for a format, and converts a WAV
 * file to AAC. ConvertToAAC reads the whole input first only to learn its sample rate and channel
 * count, lets the platform complete the AAC output format from those, then hands both paths to the
 * converter. Each platform failure along that path becomes a plat::AudioError, reported on stderr
 * from one catch. The encoder query reports its own failure the same way but returns false instead
 * of throwing.
 */
#include "recording/ConvertAudio/ConvertAudioUtils.h"

#include <cstdio>
#include <vector>

#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioError.h"
#include "platform/audio/WavFile.h"

namespace {

// Renders a status as four characters, most significant byte first; any byte outside printable
// ASCII (32 to 126) is shown as '.'.
std::string fourChars(std::uint32_t v) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
        s[static_cast<std::size_t>(i)] = (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

}  // namespace

bool ConvertAudioUtils::IsAACAudioEncoderAvailable() {
    return IsAudioEncoderAvailable(plat::kAudioFormatMPEG4AAC);
}

bool ConvertAudioUtils::IsAudioEncoderAvailable(std::uint32_t formatID) {
    std::vector<std::string> encoders;
    const plat::OSStatus status = plat::AudioConverter::encoders(formatID, &encoders);
    if (status != plat::kAudioOK) {
        std::fprintf(stderr,
                     "AudioFormatGetProperty kAudioFormatProperty_Encoders error %lu %4.4s\n",
                     static_cast<unsigned long>(static_cast<std::uint32_t>(status)),
                     fourChars(static_cast<std::uint32_t>(status)).c_str());
        // A failed query reads the same as having no encoder.
        return false;
    }
    return !encoders.empty();
}

bool ConvertAudioUtils::ConvertToAAC(const std::string& inputPath, const std::string& outputPath) {
    try {
        plat::PcmAudio probe;
        std::string why;
        // Only sampleRate and channels of the decoded input are used; a file WavFile::read cannot
        // parse becomes kAudioInvalidFile.
        if (!plat::WavFile::read(inputPath, probe, &why))
            throw plat::AudioError("AudioFileOpen", plat::kAudioInvalidFile);
        plat::StreamFormat out;
        out.mFormatID = plat::kAudioFormatMPEG4AAC;
        out.mSampleRate = probe.sampleRate;
        out.mChannelsPerFrame = static_cast<std::uint32_t>(probe.channels);
        // formatInfo fills the rest of out for the given rate and channels; a non-OK status throws
        // here.
        plat::throwIfError(plat::AudioConverter::formatInfo(&out),
                           "AudioFormatGetProperty kAudioFormatProperty_FormatInfo");
        std::string operation;
        const plat::OSStatus status =
            plat::AudioConverter::convertFile(inputPath, outputPath, out, &operation);
        if (status != plat::kAudioOK) throw plat::AudioError(operation, status);
        return true;
    } catch (const plat::AudioError& e) {
        std::fprintf(stderr, "Error in: %s\nException thrown: %s\n", e.operation().c_str(),
                     plat::AudioError::formatStatus(e.status()).c_str());
        return false;
    }
}
