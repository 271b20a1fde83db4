// SoundProcessing on real speech: phrases spoken by espeak-ng in a low, a middle and a high
// voice over a quiet noise floor. What the character hears and what it says back is measured:
// one utterance per phrase, the pitch estimate, the shift of the replay and its length.
#include <gtest/gtest.h>

#include <cmath>

#include "voice_test_support.h"

using namespace voicetest;

namespace {

constexpr double kLead = 1.0, kTail = 1.5, kNoiseSigma = 60.0;  // about -55 dBFS

struct Voice {
    const char* name;
    const char* espeakVoice;
    int espeakPitch;
    float minShift, maxShift;  // where the chosen shift must land
};

const Voice kVoices[] = {
    {"low", "en", 70, -4.0f, -4.0f},
    {"middle", "en+f3", 50, -7.0f, -5.0f},
    {"high", "en+f4", 90, -8.0f, -8.0f},
};

const char* kPhrase = "Ho ho ho, merry Christmas to all of you";

// Where the phrase really speaks inside its file (espeak-ng leaves some silence at the end).
std::pair<double, double> spokenSpan(const std::vector<int16_t>& phrase) {
    size_t first = 0, last = 0;
    for (size_t i = 0; i < phrase.size(); ++i) {
        if (std::abs(int(phrase[i])) > 1000) {
            if (!first) first = i;
            last = i;
        }
    }
    return {first / kRate, last / kRate};
}

std::unique_ptr<SoundProcessing> newProcessing() {
    return std::make_unique<SoundProcessing>(SoundProcessing::kRecorderCapacity,
                                             SoundProcessing::kRecorderReceiveSize);
}

std::vector<int16_t> phraseOf(const Voice& v) {
    return spokenPhrase(std::string("phrase-") + v.name, v.espeakVoice, v.espeakPitch, kPhrase);
}

class SpeechTest : public testing::TestWithParam<Voice> {};

}  // namespace

TEST_P(SpeechTest, OnePhraseIsOneUtteranceRepliedLowerAndFaster) {
    const Voice& v = GetParam();
    const std::vector<int16_t> phrase = phraseOf(v);
    ASSERT_GT(phrase.size(), 11025u) << "espeak-ng did not speak";
    const std::vector<int16_t> input = withNoiseFloor(phrase, kLead, kTail, kNoiseSigma, 7);

    auto sp = newProcessing();
    const auto found = listen(input, *sp);
    ASSERT_EQ(found.size(), 1u) << v.name;
    const Utterance& u = found[0];

    // Caught where the phrase is: it starts within the first word and ends in the silence.
    const double start = u.startChunk * kChunk / kRate;
    const double lastSpeech = (u.endChunk + 1 - u.silentChunks) * kChunk / kRate;
    const auto [spokenFrom, spokenTo] = spokenSpan(phrase);
    EXPECT_NEAR(start, kLead + spokenFrom, 0.2) << v.name;
    EXPECT_NEAR(lastSpeech, kLead + spokenTo, 0.3) << v.name;
    EXPECT_EQ(u.silentChunks, 5);

    // The estimate lands near the voice's pitch in the stretch the analysis looks at.
    const size_t from = u.startChunk * kChunk + SoundProcessing::kPitchSkip;
    const size_t to = u.startChunk * kChunk + 5 * kChunk;
    const double reference = medianPitch(input, from, to);
    ASSERT_GT(reference, 0) << v.name;
    EXPECT_NEAR(u.pitch, reference, 0.2 * reference) << v.name;
    EXPECT_EQ(u.shift, SoundProcessing::semitonesForPitch(static_cast<float>(u.pitch)));
    EXPECT_GE(u.shift, v.minShift) << v.name << " pitch " << u.pitch;
    EXPECT_LE(u.shift, v.maxShift) << v.name << " pitch " << u.pitch;

    // The replay is lower by the chosen shift ...
    const double inPitch = medianPitch(input, u.startChunk * kChunk, (u.endChunk + 1) * kChunk);
    const double outPitch = medianPitch(u.replay, 0, SIZE_MAX, 40, 500);
    ASSERT_GT(inPitch, 0);
    ASSERT_GT(outPitch, 0);
    const double measured = 12.0 * std::log2(outPitch / inPitch);
    EXPECT_NEAR(measured, u.shift, 0.75) << v.name << ": " << inPitch << " Hz -> " << outPitch;

    // ... and 1/1.1 as long as what went in, less the trimmed part of the final silence. A new
    // shift restarts the output without the pre-speech chunk.
    const bool restarted = u.shift != -4.0f;
    const double fed = (u.endChunk - u.startChunk + 1 + (restarted ? 0 : 1)) * double(kChunk);
    EXPECT_NEAR(static_cast<double>(u.replay.size()), fed / 1.1 - u.trailingSilence, 200) << v.name;
    // What is left of the silence after the last word is about half of it, sped up.
    EXPECT_NEAR(u.trailingSilence, 5 * kChunk * 0.5 / 1.1, 2);

    // Normalised: the loudest sample plays at 25000.
    int peak = 0;
    for (int16_t s : u.replay) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GE(peak, 24000);
    EXPECT_LE(peak, 25000);

    // The mouth gets one level per 0.1 s of replay, less the four of the trimmed silence.
    EXPECT_NEAR(u.levels, static_cast<double>(u.replay.size() + u.trailingSilence) / 1102 - 4, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Voices, SpeechTest, testing::ValuesIn(kVoices),
                         [](const testing::TestParamInfo<Voice>& info) { return info.param.name; });

TEST(SpeechSequence, ThreeSpeakersInARowAreThreeUtterancesEachWithItsOwnShift) {
    std::vector<int16_t> input;
    Noise noise(11);
    for (const Voice& v : kVoices) {
        const auto phrase = phraseOf(v);
        ASSERT_FALSE(phrase.empty());
        const auto part = withNoiseFloor(phrase, 1.0, 0.0, kNoiseSigma, input.size() + 1);
        input.insert(input.end(), part.begin(), part.end());
    }
    const auto tail = noise.samples(static_cast<size_t>(1.5 * kRate), kNoiseSigma);
    input.insert(input.end(), tail.begin(), tail.end());

    auto sp = newProcessing();
    const auto found = listen(input, *sp);
    ASSERT_EQ(found.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(found[i].shift, kVoices[i].minShift) << kVoices[i].name;
        EXPECT_LE(found[i].shift, kVoices[i].maxShift) << kVoices[i].name;
        EXPECT_GT(found[i].replay.size(), static_cast<size_t>(kRate)) << kVoices[i].name;
    }
    EXPECT_LT(found[0].pitch, found[1].pitch);
    EXPECT_LT(found[1].pitch, found[2].pitch);
}

TEST(SpeechSequence, LongerSilenceWaitsThreeSecondsAndTrimsNineTenths) {
    const auto phrase = phraseOf(kVoices[1]);
    ASSERT_FALSE(phrase.empty());
    const auto input = withNoiseFloor(phrase, 1.0, 4.0, kNoiseSigma, 3);
    auto sp = newProcessing();
    sp->SetSilenceListeningTime(true);
    const auto found = listen(input, *sp);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].silentChunks, 30);
    EXPECT_EQ(found[0].trailingSilence,
              static_cast<int32_t>(static_cast<int32_t>(30 * kChunk * 0.9) / 1.1f));
    const double lastSpeech = (found[0].endChunk + 1 - 30) * kChunk / kRate;
    EXPECT_NEAR(lastSpeech, 1.0 + spokenSpan(phrase).second, 0.3);
}

TEST(SpeechNoise, PureNoiseNeverStartsSpeech) {
    for (double sigma : {10.0, 60.0, 300.0, 1000.0}) {
        Noise noise(static_cast<uint64_t>(sigma));
        const auto input = noise.samples(static_cast<size_t>(10 * kRate), sigma);
        auto sp = newProcessing();
        sp->ClearBuffer();
        bool started = false;
        for (size_t off = 0; off + kChunk <= input.size(); off += kChunk) {
            sp->Add16BitData(input.data() + off, kChunk);
            started = started || sp->speechStarted;
        }
        EXPECT_FALSE(started) << "noise at sigma " << sigma;
        EXPECT_EQ(sp->writePosition, 0);
    }
}
