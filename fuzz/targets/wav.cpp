// WAV files as the app reads them (--mic, the script's `speak`, the voice tool, the bundle's
// sounds): the parser, then the conversion to the voice format that every caller makes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/audio/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::PcmAudio audio;
    std::string error;
    if (!plat::WavFile::parse(data, size, "fuzz.wav", audio, &error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (audio.sampleRate <= 0 || audio.channels <= 0) std::abort();
    if (audio.samples.size() % static_cast<std::size_t>(audio.channels) != 0) std::abort();
    for (float v : audio.samples)
        if (!std::isfinite(v)) std::abort();
    const auto mono = plat::toMono16(audio, 11025);
    (void)mono;
    return 0;
}
