// yulemimic-voice IN.wav [-o PREFIX]
//
// Hears a WAV file the way the character hears the microphone and writes what it would say back.
// The file is streamed, converted to mono 16-bit 11025 Hz on the way (so memory stays small
// whatever its length), and fed to SoundProcessing in chunks of 1103 samples (0.1 s), as the
// audio input queue does: when an utterance has ended, the next chunk is
// dropped, the pitch shifter is flushed once, the read-out is written as PREFIX.<n>.wav and the
// buffer is cleared to listen to the rest of the file. The end of the file counts as silence, so
// speech still going on there ends as if the speaker had stopped.
//
// PREFIX defaults to IN without its extension plus ".reply".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/WavFile.h"
#include "voice/SoundProcessing.h"

#ifndef YM_VERSION
#define YM_VERSION "unknown"
#endif

namespace {

constexpr uint32_t kChunk = 1103;

class LevelCounter : public SoundProcessingDelegate {
  public:
    void setAudioChunks(const int*, int count, int) override { lastCount = count; }
    int lastCount = 0;
};

constexpr const char* kUsage = "usage: yulemimic-voice IN.wav [-o PREFIX] | --version\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int help() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "\nHears IN.wav as the character hears the microphone and writes what he would say back\n"
        "after each utterance as PREFIX.1.wav, PREFIX.2.wav, ... (mono 16-bit 11025 Hz; PREFIX\n"
        "defaults to IN without its extension plus \".reply\").\n"
        "\nExit status: 0 when the whole file was heard, 1 when it cannot be read or a reply\n"
        "cannot be written, 2 for a wrong command line.\n",
        stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

std::string defaultPrefix(const std::string& in) {
    std::filesystem::path p(in);
    p.replace_extension();
    return p.string() + ".reply";
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o") {
            if (i + 1 >= argc) return usage();
            prefix = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            return help();
        } else if (arg == "--version") {
            std::printf("yulemimic-voice %s\n", YM_VERSION);
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return usage();
        } else if (input.empty()) {
            input = arg;
        } else {
            return usage();
        }
    }
    if (input.empty()) return usage();
    if (prefix.empty()) prefix = defaultPrefix(input);

    std::string error;
    plat::Mono16Reader reader;
    if (!reader.open(input, SoundProcessing::kSampleRate, &error)) {
        std::fprintf(stderr, "yulemimic-voice: %s\n", error.c_str());
        return 1;
    }

    SoundProcessing processing(SoundProcessing::kRecorderCapacity,
                               SoundProcessing::kRecorderReceiveSize);
    LevelCounter levels;
    processing.delegate = &levels;
    processing.ClearBuffer();

    const double chunkSeconds = static_cast<double>(kChunk) / SoundProcessing::kSampleRate;
    const std::vector<int16_t> silence(kChunk, 0);
    std::vector<int16_t> readOut(SoundProcessing::kRecorderCapacity);
    int utterances = 0;
    long chunkIndex = 0;
    long startChunk = -1;
    long endChunk = -1;
    int endSilentChunks = 0;

    auto finishUtterance = [&]() -> bool {
        {
            std::lock_guard<std::mutex> lock(processing.processingLock);
            processing.FlushProcessingBuffer();
        }
        const int32_t n =
            processing.CopyBuffer(readOut.data(), static_cast<int32_t>(readOut.size()));
        ++utterances;
        const std::string out = prefix + "." + std::to_string(utterances) + ".wav";
        if (!plat::WavFile::writeMono16(out, readOut.data(), static_cast<size_t>(n),
                                        SoundProcessing::kSampleRate, &error)) {
            std::fprintf(stderr, "yulemimic-voice: %s\n", error.c_str());
            return false;
        }
        const double start = startChunk * chunkSeconds;
        const double end = (endChunk + 1 - endSilentChunks) * chunkSeconds;
        std::printf(
            "utterance %d: %.2f s - %.2f s, pitch %d Hz, shift %.1f semitones, %d levels, "
            "%.2f s reply -> %s\n",
            utterances, start, end, processing.detectedPitch.load(),
            processing.pitchSemitones.load(), levels.lastCount,
            static_cast<double>(n) / SoundProcessing::kSampleRate, out.c_str());
        processing.ClearBuffer();
        startChunk = endChunk = -1;
        return true;
    };

    auto feed = [&](const int16_t* chunk, uint32_t count) {
        std::lock_guard<std::mutex> lock(processing.processingLock);
        const bool wasStarted = processing.speechStarted;
        processing.Add16BitData(chunk, count);
        if (!wasStarted && processing.speechStarted) startChunk = chunkIndex;
        if (processing.speechEnded && endChunk < 0) {
            endChunk = chunkIndex;
            endSilentChunks = processing.silentChunkCount;
        }
    };

    std::vector<int16_t> chunk(kChunk);
    for (;; ++chunkIndex) {
        const auto count = static_cast<uint32_t>(reader.read(chunk.data(), kChunk));
        if (count == 0) break;
        if (processing.speechEnded) {
            // The chunk after the end is dropped; the flush and the read-out take its turn.
            if (!finishUtterance()) return 1;
            continue;
        }
        feed(chunk.data(), count);
    }
    if (!reader.error().empty()) {
        std::fprintf(stderr, "yulemimic-voice: %s\n", reader.error().c_str());
        return 1;
    }
    // The end of the file is silence: let speech in progress end, then read it out.
    for (int i = 0; i < 40 && processing.speechStarted && !processing.speechEnded;
         ++i, ++chunkIndex)
        feed(silence.data(), kChunk);
    if (processing.speechEnded && !finishUtterance()) return 1;

    std::printf("%d utterance%s\n", utterances, utterances == 1 ? "" : "s");
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "yulemimic-voice: cannot write the report (%s)\n",
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
