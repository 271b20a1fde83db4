/*
 * Builds the speech corpus and runs helper programs for the voice benchmarks. corpus() asks
 * espeak-ng for each voice and phrase pair, keeps its raw WAV so later calls reuse it, reads it
 * back and pads it with pseudo-random noise. It then writes the padded clip and keeps it in memory
 * too. run() starts a program found on the search path, waits for it and answers its exit status,
 * optionally with its resource use.
 */
#pragma once
// Generated speech for the voice benchmarks: phrases spoken by espeak-ng in three voices, with a
// quiet noise floor before and after, as mono 16-bit 11025 Hz WAV files in a temporary folder.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/WavFile.h"

// posix_spawnp is given this so the child gets this process's environment.
extern char** environ;

namespace voicebench {

struct Clip {
    std::string path;              // mono 16-bit 11025 Hz
    std::vector<int16_t> samples;  // the same, in memory
};

// Standard output and error go to /dev/null. When usage is given, wait4 fills it with the child's
// CPU times. Status starts at -1, so a program that cannot be started also answers -1.
inline int run(const std::vector<std::string>& args, struct rusage* usage = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        wait4(pid, &status, 0, usage);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names carry the count of clips so far, so each name is distinct. A clip whose speech cannot be
// made or read is skipped, so fewer than six clips, even none, may come back.
inline std::vector<Clip> corpus() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ym-voice-bench";
    std::filesystem::create_directories(dir);
    const struct {
        const char* voice;
        int pitch;
    } voices[] = {{"en", 70}, {"en+f3", 50}, {"en+f4", 90}};
    const char* texts[] = {"Ho ho ho, merry Christmas to all of you",
                           "Have you been good this year? I have a present for you"};
    std::vector<Clip> clips;
    // The seed runs on across clips, so each clip gets different noise, but equal runs give the
    // same corpus.
    uint64_t seed = 1;
    for (const auto& v : voices) {
        for (const char* text : texts) {
            const std::string name = std::string(v.voice) + "-" + std::to_string(v.pitch) + "-" +
                                     std::to_string(clips.size());
            const std::string raw = (dir / (name + ".raw.wav")).string();
            const std::string out = (dir / (name + ".wav")).string();
            if (!std::filesystem::exists(raw) &&
                run({"espeak-ng", "-v", v.voice, "-p", std::to_string(v.pitch), "-w", raw, text}) !=
                    0)
                continue;
            std::vector<int16_t> speech;
            if (!plat::WavFile::readMono16(raw, 11025, speech)) continue;
            // 0.5 s of noise floor, the phrase, 1 s of noise floor.
            std::vector<int16_t> clip(5512 + speech.size() + 11025);
            for (auto& s : clip) {
                // A 64-bit linear congruential step; its upper bits modulo 241, less 120, give
                // noise in -120..120.
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                s = static_cast<int16_t>(static_cast<int>((seed >> 33) % 241) - 120);
            }
            for (size_t i = 0; i < speech.size(); ++i)
                clip[5512 + i] = static_cast<int16_t>(
                    std::clamp(int(clip[5512 + i]) + int(speech[i]), -32768, 32767));
            plat::WavFile::writeMono16(out, clip.data(), clip.size(), 11025);
            clips.push_back({out, std::move(clip)});
        }
    }
    return clips;
}

}  // namespace voicebench
