// The files around the voice: the WAV reader/writer and resampler it uses, and the
// yulemimic-voice tool that lets a user hear the character without a microphone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/audio/AudioSystem.h"
#include "support/ChildProcess.h"
#include "voice_test_support.h"

using namespace voicetest;

namespace {

// Appends the low 16 bits of x in little-endian order, as every RIFF field is stored; for example
// 0x1234 becomes the bytes 0x34, 0x12.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
// Writes the low half first, so 0xAABBCCDD lands as DD CC BB AA, the little-endian layout that the
// four-byte WAV header fields need.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// A WAV file in memory: header fields as given, then `payload` as the data chunk (declared size
// `dataSize`, or the payload's size), with an odd-sized extra chunk before it when asked.
std::vector<uint8_t> wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                         const std::vector<uint8_t>& payload, bool extensible = false,
                         bool oddChunk = false, int64_t dataSize = -1) {
    // Block align is channels times whole bytes per sample: 2 channels of 16 bits give 4, and the
    // 4-bit ADPCM case rounds up to 1 byte.
    const uint16_t block = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    // The four zero bytes after "RIFF" are the size field, patched once the whole file is built.
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                              'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    // An extensible fmt chunk is 40 bytes: the 16 basic bytes, a 2-byte extension size, and 22
    // bytes of extension.
    put32(v, extensible ? 40 : 16);
    // 0xFFFE marks the extensible layout, so the real format code appears only in the sub-format
    // written below.
    put16(v, extensible ? 0xFFFE : format);
    put16(v, channels);
    put32(v, rate);
    put32(v, rate * block);
    put16(v, block);
    put16(v, bits);
    if (extensible) {
        // Extension size 22, then valid bits, a zero channel mask, and a 16-byte sub-format made
        // of the 2-byte format code and 14 zero bytes.
        put16(v, 22);
        put16(v, bits);
        put32(v, 0);
        put16(v, format);  // sub-format GUID starts with the format code
        for (int i = 0; i < 14; ++i) v.push_back(0);
    }
    // A LIST chunk with a declared size of 3 is followed by one pad byte, so a reader must round
    // odd chunk sizes up to reach the data chunk.
    if (oddChunk) {
        v.insert(v.end(), {'L', 'I', 'S', 'T'});
        put32(v, 3);
        v.insert(v.end(), {1, 2, 3, 0});  // padded to even
    }
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    // A dataSize of 0xFFFFFFFF declares far more data than follows, so the reader has to stop at
    // the end of the buffer rather than trust the header.
    put32(v,
          dataSize >= 0 ? static_cast<uint32_t>(dataSize) : static_cast<uint32_t>(payload.size()));
    v.insert(v.end(), payload.begin(), payload.end());
    // The RIFF size counts everything after its own field, so it is the total length minus 8 (the
    // "RIFF" tag and the field itself), stored little-endian at bytes 4 to 7.
    const uint32_t riff = static_cast<uint32_t>(v.size() - 8);
    for (int i = 0; i < 4; ++i) v[4 + i] = (riff >> (8 * i)) & 0xFF;
    return v;
}

// Each int is truncated to its low byte, so callers pass values from 0 to 255.
std::vector<uint8_t> bytesOf(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

// Copies each float's bit pattern through memcpy and stores it little-endian, giving the raw body
// of a format-3 (IEEE float) data chunk.
std::vector<uint8_t> floatBytes(std::initializer_list<float> f) {
    std::vector<uint8_t> v;
    for (float x : f) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        put32(v, u);
    }
    return v;
}

// samples holds the expected values interleaved by channel, and channels the count that parse must
// report.
struct DecodeCase {
    const char* what;
    std::vector<uint8_t> file;
    int channels;
    std::vector<float> samples;
};

// Root mean square over the half-open range [from, to); the caller keeps from < to <= x.size().
double rms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += x[i] * x[i];
    return std::sqrt(s / (to - from));
}

// Reads the whole file as text; a file that cannot be opened yields an empty string.
std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs the tool with stdout and stderr captured into files; returns the exit status.
int runTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // Both capture files sit in the test data directory and are truncated on every call, so output
    // from an earlier run never carries over.
    const std::string dir = dataDir();
    const std::string o = dir + "/tool.out", e = dir + "/tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions apply only in the child: descriptors 1 and 2 are opened onto the capture
    // files before the tool starts.
    posix_spawn_file_actions_addopen(&actions, 1, o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn uses argv[0] as the path to run and does not search PATH, so YM_VOICE_TOOL must
    // be a usable path.
    std::vector<std::string> all = {YM_VOICE_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The char pointers point into the strings of all, which must stay alive until posix_spawn
    // returns.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // Stays -1 when the spawn fails, and a child ended by a signal is also reported as -1 below.
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid, so the child has finished writing both files.
    out = slurp(o);
    err = slurp(e);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(WavFileRead, DecodesTheCommonEncodings) {
    // Worked values: 16-bit 0x4000 is 16384/32768 = 0.5 and 0x8000 is -1; unsigned 8-bit centres
    // on 0x80, so 0xC0 gives 64/128 = 0.5; 24-bit 0x400000 over 2^23 is 0.5; stereo stays
    // interleaved and is not downmixed; mu-law and a-law expect the expanded 16-bit value over
    // 32768.
    const DecodeCase cases[] = {
        {"16-bit", wav(1, 1, 8000, 16, bytesOf({0x00, 0x40, 0x00, 0x80})), 1, {0.5f, -1.0f}},
        {"8-bit unsigned", wav(1, 1, 8000, 8, bytesOf({0x80, 0xC0, 0x00})), 1, {0.0f, 0.5f, -1.0f}},
        {"24-bit", wav(1, 1, 8000, 24, bytesOf({0, 0, 0x40, 0, 0, 0xC0})), 1, {0.5f, -0.5f}},
        {"32-bit", wav(1, 1, 8000, 32, bytesOf({0, 0, 0, 0x40})), 1, {0.5f}},
        {"float", wav(3, 1, 8000, 32, floatBytes({0.25f, -0.75f})), 1, {0.25f, -0.75f}},
        {"stereo", wav(1, 2, 8000, 16, bytesOf({0x00, 0x40, 0x00, 0xC0})), 2, {0.5f, -0.5f}},
        {"extensible", wav(1, 1, 8000, 16, bytesOf({0x00, 0x20}), true), 1, {0.25f}},
        {"odd chunk first", wav(1, 1, 8000, 16, bytesOf({0x00, 0x20}), false, true), 1, {0.25f}},
        {"open data size",
         wav(1, 1, 8000, 16, bytesOf({0x00, 0x20}), false, false, 0xFFFFFFFF),
         1,
         {0.25f}},
        {"mu-law", wav(7, 1, 8000, 8, bytesOf({0xFF, 0x80})), 1, {0.0f, 32124 / 32768.0f}},
        {"a-law", wav(6, 1, 8000, 8, bytesOf({0xD5, 0x2A})), 1, {8 / 32768.0f, -32256 / 32768.0f}},
    };
    for (const auto& c : cases) {
        plat::PcmAudio audio;
        std::string error;
        // "x.wav" is only the name used in error messages; parsing works on the buffer.
        ASSERT_TRUE(plat::WavFile::parse(c.file.data(), c.file.size(), "x.wav", audio, &error))
            << c.what << ": " << error;
        EXPECT_EQ(audio.sampleRate, 8000) << c.what;
        EXPECT_EQ(audio.channels, c.channels) << c.what;
        ASSERT_EQ(audio.samples.size(), c.samples.size()) << c.what;
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_NEAR(audio.samples[i], c.samples[i], 1e-6) << c.what << " " << i;
    }
}

TEST(WavFileRead, RejectsWhatIsNotAudioWithAReason) {
    // The empty payload leaves the file ending in "data" plus a zero size; cutting those 8 bytes
    // removes the data chunk while the RIFF size still counts them.
    std::vector<uint8_t> headerOnly = wav(1, 1, 8000, 16, {});
    headerOnly.resize(headerOnly.size() - 8);  // no data chunk
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"text", bytesOf({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}),
         "not a WAV file"},
        {"empty", {}, "not a WAV file"},
        {"ADPCM", wav(2, 1, 8000, 4, bytesOf({1, 2})), "unsupported WAV encoding"},
        {"no channels", wav(1, 0, 8000, 16, bytesOf({1, 2})), "broken WAV header"},
        {"no data", headerOnly, "without audio data"},
    };
    for (const auto& c : cases) {
        plat::PcmAudio audio;
        std::string error;
        EXPECT_FALSE(plat::WavFile::parse(c.file.data(), c.file.size(), "x.wav", audio, &error))
            << c.what;
        // Each rejection must name its reason on a single line that begins with the file name
        // (rfind at position 0 tests for a prefix).
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(error.rfind("x.wav", 0), 0u) << error;
    }
    std::string error;
    plat::PcmAudio audio;
    // read reports the operating system's reason, for both a missing path and a path that is a
    // directory.
    EXPECT_FALSE(plat::WavFile::read(dataDir() + "/missing.wav", audio, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(plat::WavFile::read(dataDir(), audio, &error));
    EXPECT_NE(error.find("directory"), std::string::npos) << error;
}

TEST(WavFileWrite, Mono16RoundTrips) {
    const std::string path = dataDir() + "/roundtrip.wav";
    // Includes both int16 extremes, to show no value wraps or loses a bit on the way through the
    // file.
    const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 1234};
    ASSERT_TRUE(plat::WavFile::writeMono16(path, samples.data(), samples.size(), 11025));
    std::vector<int16_t> back;
    ASSERT_TRUE(plat::WavFile::readMono16(path, 11025, back));
    EXPECT_EQ(back, samples);
    std::string error;
    // Writing into a directory that does not exist must fail and fill in the error text.
    EXPECT_FALSE(plat::WavFile::writeMono16(dataDir() + "/no/such/dir/x.wav", samples.data(),
                                            samples.size(), 11025, &error));
    EXPECT_FALSE(error.empty());
}

TEST(WavFileResample, IsBandLimitedNotDecimated) {
    // 44.1 kHz stereo: 1 kHz on the left, 7 kHz (above the new Nyquist) on the right.
    plat::PcmAudio audio;
    audio.sampleRate = 44100;
    audio.channels = 2;
    // One second of audio at 44.1 kHz.
    const size_t frames = 44100;
    for (size_t i = 0; i < frames; ++i) {
        audio.samples.push_back(0.5f * std::sin(2 * M_PI * 1000 * i / 44100.0));
        audio.samples.push_back(0.5f * std::sin(2 * M_PI * 7000 * i / 44100.0));
    }
    // downmixToMono averages the channels, which is why each 0.5 tone later measures 0.25.
    auto mono = plat::downmixToMono(audio);
    ASSERT_EQ(mono.size(), frames);
    // 44100 to 11025 is a factor of 4, so one second should give about 11025 samples, within 2.
    auto out = plat::resampleMono(mono.data(), mono.size(), 44100, 11025);
    ASSERT_NEAR(static_cast<double>(out.size()), 11025.0, 2.0);
    // What remains is the 1 kHz tone at a quarter of full scale (mean of the two channels);
    // dropping samples would have folded the 7 kHz tone down to 4025 Hz at the same level.
    double s = 0, c = 0, s4 = 0, c4 = 0;
    // Skips the first 1000 samples and everything past 10000 to stay clear of the filter's
    // start-up and end, leaving 9000 samples.
    for (size_t i = 1000; i < 10000; ++i) {
        s += out[i] * std::sin(2 * M_PI * 1000 * i / 11025.0);
        c += out[i] * std::cos(2 * M_PI * 1000 * i / 11025.0);
        s4 += out[i] * std::sin(2 * M_PI * 4025 * i / 11025.0);
        c4 += out[i] * std::cos(2 * M_PI * 4025 * i / 11025.0);
    }
    // Correlating with sin and cos gives about A·N/2 for a tone of amplitude A, so 2·hypot/N
    // recovers A: here 0.25 at 1 kHz.
    const double at1k = 2 * std::hypot(s, c) / 9000, at4k = 2 * std::hypot(s4, c4) / 9000;
    EXPECT_NEAR(at1k, 0.25, 0.01);
    // 7 kHz sampled at 11025 Hz would alias to 11025 - 7000 = 4025 Hz, so energy there shows
    // decimation without filtering.
    EXPECT_LT(at4k, 0.005);
    // A pure tone of amplitude 0.25 has an RMS of 0.25/sqrt(2), about 0.177; any leftover 7 kHz
    // would raise it.
    EXPECT_NEAR(rms(out, 1000, 10000), 0.25 / std::sqrt(2.0), 0.01);
    // toMono16 does the downmix, resample and conversion in one call and must give the same length
    // as the float path.
    const auto ints = plat::toMono16(audio, 11025);
    EXPECT_EQ(ints.size(), out.size());
}

TEST(VoiceTool, WritesOneReplyPerUtteranceFromAnyCommonWav) {
    const auto phrase =
        spokenPhrase("phrase-middle", "en+f3", 50, "Ho ho ho, merry Christmas to all of you");
    ASSERT_FALSE(phrase.empty());
    // The first copy has 1.0 s of noise before the phrase; the second has no lead and follows the
    // first copy's 1.5 s tail, giving two utterances split by silence.
    auto twice = withNoiseFloor(phrase, 1.0, 1.5, 60.0, 21);
    const auto again = withNoiseFloor(phrase, 0.0, 1.5, 60.0, 22);
    twice.insert(twice.end(), again.begin(), again.end());
    const std::string dir = dataDir();
    const std::string mono = dir + "/tool-in.wav";
    ASSERT_TRUE(plat::WavFile::writeMono16(mono, twice.data(), twice.size(), 11025));
    // The same at 44.1 kHz in stereo, made by sox.
    const std::string stereo = dir + "/tool-in-stereo.wav";
    // sox turns the same audio into 44.1 kHz stereo, so the second pass goes through downmix and
    // resampling.
    ASSERT_EQ(run({"sox", mono, "-r", "44100", "-c", "2", stereo}), 0);

    for (const std::string& in : {mono, stereo}) {
        const std::string prefix = dir + "/tool-reply";
        // Old replies are removed so that the reads below can only find files from this run.
        std::filesystem::remove(prefix + ".1.wav");
        std::filesystem::remove(prefix + ".2.wav");
        std::string out, err;
        ASSERT_EQ(runTool({in, "-o", prefix}, out, err), 0) << err;
        // "1.00 s" matches the 1.0 s lead before the first phrase.
        EXPECT_NE(out.find("utterance 1: 1.00 s"), std::string::npos) << out;
        EXPECT_NE(out.find("utterance 2: "), std::string::npos) << out;
        EXPECT_EQ(out.find("utterance 3: "), std::string::npos) << out;
        EXPECT_NE(out.find("shift -5."), std::string::npos) << out;
        EXPECT_NE(out.find("2 utterances"), std::string::npos) << out;
        for (int i = 1; i <= 2; ++i) {
            plat::PcmAudio reply;
            ASSERT_TRUE(plat::WavFile::read(prefix + "." + std::to_string(i) + ".wav", reply));
            EXPECT_EQ(reply.sampleRate, 11025);
            EXPECT_EQ(reply.channels, 1);
            // Both inputs must give 11025 Hz mono replies of about 2.6 s, within half a second.
            EXPECT_NEAR(reply.duration(), 2.6, 0.5);
        }
    }
    // Without -o the replies go next to the input.
    std::string out, err;
    // With no -o, the replies are named after the input with ".wav" replaced by ".reply".
    ASSERT_EQ(runTool({mono}, out, err), 0) << err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/tool-in.reply.1.wav"));
}

TEST(VoiceTool, PrintsItsVersion) {
    std::string out, err;
    EXPECT_EQ(runTool({"--version"}, out, err), 0);
    // Exact match: the version line goes to stdout, ends in one newline, and nothing goes to
    // stderr.
    EXPECT_EQ(out, std::string("yulemimic-voice ") + YM_VERSION + "\n");
    EXPECT_EQ(err, "");
}

TEST(VoiceTool, FailsWithOneClearLine) {
    const std::string dir = dataDir();
    const std::string text = dir + "/not-audio.wav";
    std::ofstream(text) << "this is not a sound\n";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{dir + "/missing.wav"}, "cannot open (No such file or directory)"},
        {{text}, "not a WAV file"},
        {{dir}, "is a directory"},
        {{}, "usage: yulemimic-voice IN.wav [-o PREFIX]"},
        {{text, "-o"}, "usage:"},
    };
    // Every failure must exit non-zero, print exactly one line on stderr, and leave stdout empty;
    // "-o" with no prefix counts as a usage error.
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_NE(runTool(c.args, out, err), 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(out.empty()) << out;
    }
}

// ---- Hostile and unlucky input --------------------------------------------------------------

TEST(WavFileRead, RatesNoMicrophoneCouldGiveAreRefused) {
    const std::vector<uint8_t> payload = bytesOf({0, 0, 0, 0});
    // Together with the accepted rates below, this pins the allowed range to 4000 through 384000
    // Hz inclusive; 0xFFFFFFFF also makes the header's byte rate wrap.
    for (uint32_t rate : {0u, 1u, 3999u, 384001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(rate);
        const auto file = wav(1, 1, rate, 16, payload);
        plat::PcmAudio audio;
        std::string error;
        EXPECT_FALSE(plat::WavFile::parse(file.data(), file.size(), "x.wav", audio, &error));
        EXPECT_NE(error.find("unsupported sample rate"), std::string::npos) << error;
    }
    for (uint32_t rate : {4000u, 8000u, 384000u}) {
        const auto file = wav(1, 1, rate, 16, payload);
        plat::PcmAudio audio;
        EXPECT_TRUE(plat::WavFile::parse(file.data(), file.size(), "x.wav", audio)) << rate;
    }
    // And the resampler itself never asks for an absurd length.
    const std::vector<float> some(1000, 0.5f);
    // 1 Hz up to 11025 Hz would ask for 11,025,000 output samples, and 11025 up to 2^30 for far
    // more; both must return empty.
    EXPECT_TRUE(plat::resampleMono(some.data(), some.size(), 1, 11025).empty());
    EXPECT_TRUE(plat::resampleMono(some.data(), some.size(), 11025, 1 << 30).empty());
}

TEST(WavFileRead, FloatSamplesBeyondFullScaleClampInsteadOfWrapping) {
    const float inf = std::numeric_limits<float>::infinity();
    const auto file =
        wav(3, 1, 11025, 32, floatBytes({1e20f, -1e20f, 1.5f, -1.5f, inf, -inf, NAN, 0.5f, 1.0f}));
    const std::string path = dataDir() + "/loud-float.wav";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    std::vector<int16_t> samples;
    ASSERT_TRUE(plat::WavFile::readMono16(path, 11025, samples));
    // Positive overflow and +inf clip to 32767, negatives to -32768, NaN becomes 0, 0.5 becomes
    // 16384, and 1.0 gives 32767 instead of wrapping at 32768.
    EXPECT_EQ(samples,
              (std::vector<int16_t>{32767, -32768, 32767, -32768, 32767, -32768, 0, 16384, 32767}));
    // Whatever float reaches the conversion, it is clipped, never wrapped.
    EXPECT_EQ(plat::floatToInt16(std::vector<float>{1e20f, -1e20f, 3.0f}),
              (std::vector<int16_t>{32767, -32768, 32767}));
}

// Things that are not regular WAV files: devices that never end, a pipe nobody writes to, a
// sample rate of 1 Hz. Each gets one clear line and exit status 1, at once.
TEST(VoiceTool, RefusesDevicesPipesAndAbsurdRatesWithOneLine) {
    const std::string dir = dataDir();
    const std::string fifo = dir + "/pipe.wav";
    // mkfifo fails if the path already exists, so any pipe left by an earlier run is removed
    // first.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string slow = dir + "/one-hertz.wav";
    {
        // 2000 bytes make 1000 samples, which at 1 Hz would last 1000 seconds.
        const auto file = wav(1, 1, 1, 16, std::vector<uint8_t>(2000, 0x40));
        std::ofstream(slow, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
    }
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {"/dev/zero", "not a regular file"},
        {"/dev/urandom", "not a regular file"},
        {fifo, "not a regular file"},
        {slow, "unsupported sample rate 1 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out, err;
        // The exit status must be exactly 1, and the reply file must not appear.
        EXPECT_EQ(runTool({c.path, "-o", dir + "/hostile-reply"}, out, err), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/hostile-reply.1.wav"));
    }
    // The file microphone of the app and a script's "speak" read the same way.
    for (const auto& c : cases) {
        std::string error;
        // speak returns an optional; it must be empty and carry the same message as the tool.
        EXPECT_FALSE(plat::AudioSystem::speak(c.path, &error).has_value()) << c.path;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The pipe is removed so the next run can create it again.
    std::filesystem::remove(fifo);
}

TEST(VoiceTool, HelpGoesToStandardOutput) {
    std::string out, err;
    EXPECT_EQ(runTool({"--help"}, out, err), 0);
    // Help exits 0 and goes entirely to stdout, including the usage line and the exit-status
    // section.
    EXPECT_NE(out.find("usage: yulemimic-voice IN.wav [-o PREFIX]"), std::string::npos) << out;
    EXPECT_NE(out.find("Exit status"), std::string::npos) << out;
    EXPECT_TRUE(err.empty()) << err;
}

// A disk that fills up while a reply is written: the reason is named and no cut-off reply is
// left behind.
TEST(VoiceTool, AReplyThatCannotBeWrittenNamesTheReasonAndLeavesNoFile) {
    const auto phrase =
        spokenPhrase("phrase-full-disk", "en+f3", 50, "Ho ho ho, merry Christmas to all of you");
    ASSERT_FALSE(phrase.empty());
    const auto padded = withNoiseFloor(phrase, 1.0, 1.5, 60.0, 23);
    const std::string dir = dataDir();
    const std::string in = dir + "/full-disk-in.wav";
    ASSERT_TRUE(plat::WavFile::writeMono16(in, padded.data(), padded.size(), 11025));
    const std::string prefix = dir + "/full-disk-reply";
    std::filesystem::remove(prefix + ".1.wav");
    hostile::ChildOptions o;
    // A reply of about 2.6 s at 11025 Hz in 16-bit mono is roughly 57 KB, well over the 16 KiB
    // limit.
    o.fileSizeLimit = 16 * 1024;  // the reply is far bigger
    const auto r = hostile::runChild({YM_VOICE_TOOL, in, "-o", prefix}, dir, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    // A reply cut short by the limit must not be left on disk.
    EXPECT_FALSE(std::filesystem::exists(prefix + ".1.wav"));
    // A reply that goes to a device that is always full.
    std::filesystem::remove(prefix + ".1.wav");
    // The reply path is a symlink to /dev/full, where every write fails with "No space left on
    // device".
    std::filesystem::create_symlink("/dev/full", prefix + ".1.wav");
    const auto full = hostile::runChild({YM_VOICE_TOOL, in, "-o", prefix}, dir);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    // Removes the symlink so the next run does not write through it.
    std::filesystem::remove(prefix + ".1.wav");
}
