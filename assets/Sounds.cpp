// The character's sounds, synthesised: voices from a pulse train through formant filters, bells
// from decaying inharmonic partials, slaps and splats from shaped noise. Mono, 11025 Hz.
#include <algorithm>
#include <map>

#include "Art.h"

namespace art {

namespace {

// Every sample count and duration in this file is converted at this rate, so one second is 11025
// samples.
constexpr double kRate = 11025;
using Buf = std::vector<double>;

// The result is truncated toward zero: at(0.05) is int(551.25), which is 551 samples.
int at(double seconds) {
    return int(seconds * kRate);
}

// Adds src into dst from sample at(start), scaled by gain. dst is grown with zeros when src would
// run past its end, so a caller can start from an empty buffer and the last mix sets the length.
void mixInto(Buf& dst, double start, const Buf& src, double gain = 1.0) {
    int s = at(start);
    if (dst.size() < size_t(s) + src.size()) dst.resize(s + src.size(), 0.0);
    for (size_t k = 0; k < src.size(); ++k) dst[s + k] += src[k] * gain;
}

// Biquad band-pass (constant peak gain).
struct BandPass {
    // x1, x2 and y1, y2 hold the last two inputs and outputs. They start at zero, so each new
    // filter begins from silence.
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    BandPass(double f, double q) {
        // The centre frequency is capped at 0.45 of the rate (4961.25 Hz) to stay below Nyquist.
        // al sets the bandwidth from q, and a higher q gives a narrower band.
        double w = 2 * kPi * std::min(f, kRate * 0.45) / kRate, al = std::sin(w) / (2 * q);
        // Every coefficient is divided by a0, so operator() needs no division.
        double a0 = 1 + al;
        b0 = al / a0;
        b1 = 0;
        b2 = -al / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - al) / a0;
    }
    double operator()(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct OnePole {  // low-pass
    double a, y = 0;
    // a is the smoothing factor. For f = 500 Hz, 2π·500/11025 ≈ 0.285 and exp(−0.285) ≈ 0.752, so
    // a ≈ 0.248.
    explicit OnePole(double f) : a(1 - std::exp(-2 * kPi * f / kRate)) {}
    // Each sample moves the output a fraction a of the way toward the input and returns the new
    // value.
    double operator()(double x) { return y += a * (x - y); }
};

// The same seed always gives the same samples, uniform in [−1, 1].
Buf noise(double dur, uint64_t seed) {
    Rng rng(seed);
    Buf b(at(dur));
    for (auto& v : b) v = rng.range(-1, 1);
    return b;
}

// Envelope: attack, then exponential decay with the given time constant.
void envelope(Buf& b, double attack, double decay) {
    // With attack 0 the ramp branch is never taken, so there is no division by zero. The decay
    // reaches about 37 % one time constant after the attack.
    for (size_t k = 0; k < b.size(); ++k) {
        double t = k / kRate;
        double e = t < attack ? t / attack : std::exp(-(t - attack) / decay);
        b[k] *= e;
    }
}

void fadeEdges(Buf& b, double in, double out) {
    for (size_t k = 0; k < b.size(); ++k) {
        double t = k / kRate, T = b.size() / kRate;
        // The gain is the smallest of 1, the fade-in ramp and the fade-out ramp. An in or out of 0
        // turns that edge off. With in = 0.4 s, a sample at 0.1 s gets 0.25.
        b[k] *= std::min({1.0, in > 0 ? t / in : 1.0, out > 0 ? (T - t) / out : 1.0});
    }
}

Buf bandNoise(double dur, double f, double q, uint64_t seed) {
    Buf b = noise(dur, seed);
    BandPass bp(f, q);
    // The fixed 2.5 gain makes up for the level the band-pass removes.
    for (auto& v : b) v = bp(v) * 2.5;
    return b;
}

Buf lowNoise(double dur, double f, uint64_t seed) {
    Buf b = noise(dur, seed);
    OnePole lp(f), lp2(f);
    // Two one-pole stages in series roll off more steeply than one, and the ×3 restores the level.
    for (auto& v : b) v = lp2(lp(v)) * 3;
    return b;
}

// A bell: inharmonic partials with decays.
Buf bell(double f, double dur, double decay, double bright = 1.0) {
    // Partial p runs at f·ratio[p] with weight amp[p]. bright scales every partial except the
    // fundamental.
    static const double ratio[] = {1.0, 2.76, 5.40, 8.93};
    static const double amp[] = {1.0, 0.55, 0.3, 0.15};
    Buf b(at(dur));
    for (int p = 0; p < 4; ++p) {
        double fp = f * ratio[p];
        // Partials above 0.45 of the rate are dropped. For f = 2100 Hz, 2100·2.76 = 5796 Hz is
        // above 4961 Hz, so only the fundamental sounds.
        if (fp > kRate * 0.45) continue;
        for (size_t k = 0; k < b.size(); ++k) {
            double t = k / kRate;
            // Higher partials die faster. Partial p's time constant is decay/(1 + 0.7p), so the
            // fourth decays 3.1 times as fast as the first.
            b[k] += amp[p] * (p ? bright : 1.0) * std::sin(2 * kPi * fp * t) *
                    std::exp(-t / (decay / (1 + p * 0.7)));
        }
    }
    // A 20-sample linear fade-in (about 1.8 ms). A buffer shorter than 20 samples only gets the
    // start of the ramp.
    for (size_t k = 0; k < std::min<size_t>(b.size(), 20); ++k) b[k] *= k / 20.0;
    return b;
}

Buf tone(double f0, double f1, double dur, double attack, double decay) {
    Buf b(at(dur));
    double ph = 0;
    for (size_t k = 0; k < b.size(); ++k) {
        // t is the fraction of the buffer already played, so the pitch glides linearly from f0 to
        // f1 over any duration.
        double t = k / double(b.size());
        // Accumulating the phase, rather than using sin(2π f t) directly, keeps the waveform
        // continuous while the frequency changes.
        ph += 2 * kPi * lerp(f0, f1, t) / kRate;
        b[k] = std::sin(ph);
    }
    envelope(b, attack, decay);
    return b;
}

struct Vowel {
    double f1, f2, f3;
};
// Each constant holds the three formant centre frequencies, in Hz, that voice() filters through.
const Vowel kO{480, 820, 2450}, kA{760, 1250, 2500}, kE{420, 2000, 2650}, kU{330, 800, 2300},
    kM{280, 1000, 2300};

// A voiced sound: glottal pulses at the pitch contour f0 -> f1, through three formants, with an
// optional breathy "h" before it.
Buf voice(Vowel v, double f0, double f1, double dur, double breath = 0.06, double vibrato = 0,
          uint64_t seed = 1) {
    Rng rng(seed);
    // The source holds hN breath samples followed by n voiced samples, so the output is at(breath)
    // + at(dur) long.
    int hN = at(breath), n = at(dur);
    Buf src(hN + n, 0.0);
    // The breath noise rises linearly from 0 to half amplitude across the hN samples.
    for (int k = 0; k < hN; ++k) src[k] = rng.range(-1, 1) * 0.5 * k / double(hN);
    double ph = 0;
    for (int k = 0; k < n; ++k) {
        double t = k / double(n);
        // vibrato is a fractional depth at 5.5 Hz: a value of 0.02 swings the pitch by ±2 %.
        double f = lerp(f0, f1, t) * (1 + vibrato * std::sin(2 * kPi * 5.5 * k / kRate));
        // ph is the position within one glottal period, kept in [0, 1). It wraps once per period,
        // and the saw below falls from 1 to −1 across each period.
        ph += f / kRate;
        if (ph >= 1) ph -= 1;
        // Band-limited-ish glottal pulse: a sharp saw softened, plus some breath.
        double g = (1 - 2 * ph) * 0.6 + rng.range(-1, 1) * 0.12;
        // The voiced part fades in over 0.03 s (about 331 samples) and out over the last 0.08 s
        // (882 samples), reaching zero at the final sample.
        double env = std::min(1.0, k / (0.03 * kRate)) * std::min(1.0, (n - k) / (0.08 * kRate));
        src[hN + k] = g * env;
    }
    // Three parallel band-passes run on the same source, each with its own state. Higher formants
    // get narrower bands, and the sum gives them lower weights.
    BandPass b1(v.f1, 6), b2(v.f2, 8), b3(v.f3, 10);
    Buf out(src.size());
    for (size_t k = 0; k < src.size(); ++k)
        out[k] = b1(src[k]) * 1.0 + b2(src[k]) * 0.6 + b3(src[k]) * 0.25;
    for (auto& x : out) x *= 4;
    return out;
}

Buf ho(double pitch, double dur, uint64_t seed) {
    // The pitch falls across the syllable from 1.15 to 0.82 times pitch. For 118 Hz that is about
    // 135.7 Hz down to 96.8 Hz.
    return voice(kO, pitch * 1.15, pitch * 0.82, dur, 0.07, 0.02, seed);
}

Buf slapHit(uint64_t seed, double brightness) {
    Buf b = noise(0.25, seed);
    OnePole lp(2200 * brightness);
    double prev = 0;
    for (auto& v : b) {
        double h = v - prev;  // a crude high-pass for the crack
        prev = v;
        // The low-passed difference gives the crack, and 0.2 of the raw noise adds body.
        // brightness scales the cutoff: 1.2 gives 2640 Hz.
        v = lp(h) * 1.5 + v * 0.2;
    }
    envelope(b, 0.002, 0.035);
    // A 140→70 Hz falling tone underneath gives the hit its weight.
    Buf thump = tone(140, 70, 0.2, 0.002, 0.05);
    mixInto(b, 0, thump, 0.6);
    return b;
}

Buf thud(double f = 90, double decay = 0.12) {
    // The tone falls from 1.6·f to 0.7·f. The noise uses a fixed seed, so every thud has the same
    // texture, and it decays twice as fast as the tone.
    Buf b = tone(f * 1.6, f * 0.7, 0.5, 0.003, decay);
    Buf n = lowNoise(0.3, 500, 11);
    envelope(n, 0.002, decay * 0.5);
    mixInto(b, 0, n, 0.8);
    return b;
}

Buf whoosh(double dur, double f0, double f1, uint64_t seed) {
    // Noise through a band-pass whose centre sweeps from f0 to f1 (retuned every 256 samples).
    Buf b = noise(dur, seed);
    Buf res(b.size(), 0.0);
    const int block = 256;
    BandPass bp(f0, 3);
    for (size_t k = 0; k < b.size(); ++k) {
        double t = k / double(b.size());
        // Every 256 samples (about 23 ms) a filter is built for the current centre frequency. The
        // old filter's state is copied into it, so the output continues across the retune instead
        // of restarting from silence.
        if (k % block == 0) {
            BandPass nb(lerp(f0, f1, t), 3);
            nb.x1 = bp.x1;
            nb.x2 = bp.x2;
            nb.y1 = bp.y1;
            nb.y2 = bp.y2;
            bp = nb;
        }
        // sin(π t) shapes the whole sweep: zero at both ends, full in the middle.
        res[k] = bp(b[k]) * 3 * std::sin(kPi * t);
    }
    return res;
}

Buf jingle(double dur, double density, uint64_t seed) {
    Rng rng(seed);
    Buf out(at(dur), 0.0);
    double t = 0;
    // Strikes start until 0.3 s before dur. Each bell is 0.35 s long, so the last one can run 0.05
    // s past dur, and mixInto lengthens the buffer.
    while (t < dur - 0.3) {
        double f = rng.range(1800, 3200);
        Buf b = bell(f, 0.35, 0.06, 0.6);
        mixInto(out, t, b, rng.range(0.15, 0.35));
        // Shaken in bursts (a sleigh's rhythm).
        double beat = std::fmod(t, 0.25);
        // In the first 80 ms of each 250 ms cycle, strikes come 4–15 ms apart. Otherwise they come
        // 20–60 ms apart, divided by density, so a higher density packs them closer.
        t += beat < 0.08 ? rng.range(0.004, 0.015) : rng.range(0.02, 0.06) / density;
    }
    return out;
}

Buf chime(double start, const std::vector<double>& notes, double step, double dur) {
    // dur only sets the starting length; bells that ring longer extend the buffer.
    Buf out(at(dur), 0.0);
    for (size_t k = 0; k < notes.size(); ++k)
        mixInto(out, start + k * step, bell(notes[k], 0.8, 0.25, 0.5), 0.5);
    return out;
}

Buf crunch(double dur, uint64_t seed) {
    Rng rng(seed);
    Buf out(at(dur), 0.0);
    double t = 0;
    // Grains start until 0.1 s before dur. Each 40 ms grain draws its own centre frequency and
    // seed from rng, so the crunch is irregular but repeats for a given seed.
    while (t < dur - 0.1) {
        Buf g = bandNoise(0.04, rng.range(1500, 3500), 2, rng.nextU64());
        envelope(g, 0.001, 0.01);
        mixInto(out, t, g, rng.range(0.4, 0.9));
        t += rng.range(0.015, 0.05);
    }
    return out;
}

Buf gulp(uint64_t seed) {
    Buf b = tone(420, 180, 0.18, 0.01, 0.06);
    Buf n = bandNoise(0.18, 400, 3, seed);
    envelope(n, 0.01, 0.04);
    mixInto(b, 0, n, 0.4);
    return b;
}

Buf musicBox(const std::vector<double>& notes, double step) {
    Buf out;
    for (size_t k = 0; k < notes.size(); ++k)
        if (notes[k] > 0) mixInto(out, k * step, bell(notes[k], 0.6, 0.2, 0.3), 0.45);
    return out;
}

// Equal temperament: note(3) = 440·2^(3/12) ≈ 523.25 Hz, and note(12) = 880 Hz.
double note(int semitonesFromA4) {
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

Buf boing(double dur) {
    Buf b(at(dur));
    double ph = 0;
    for (size_t k = 0; k < b.size(); ++k) {
        double t = k / kRate;
        // The pitch wobbles around 180 Hz by up to ±120 Hz at 11 Hz. The wobble dies with
        // exp(−3t), while the level falls with exp(−2.5t).
        double f = 180 + 120 * std::exp(-t * 3) * std::sin(2 * kPi * 11 * t);
        ph += 2 * kPi * f / kRate;
        b[k] = std::sin(ph) * std::exp(-t * 2.5);
    }
    return b;
}

// ---- the catalogue's sounds ----

Buf hohoho5() {
    Buf out(at(2.2), 0.0);
    // Three syllables start at 0.05, 0.65 and 1.25 s, each 6 Hz lower (118, 112, 106 Hz) and with
    // its own seed. The last ends near 1.74 s, inside the 2.2 s buffer.
    for (int k = 0; k < 3; ++k) mixInto(out, 0.05 + k * 0.6, ho(118 - k * 6, 0.42, 10 + k), 1.0);
    return out;
}

Buf freezing() {
    Buf out = lowNoise(1.8, 380, 3);
    for (size_t k = 0; k < out.size(); ++k)
        out[k] *= 0.35 * (0.6 + 0.4 * std::sin(2 * kPi * 0.7 * k / kRate));
    fadeEdges(out, 0.4, 0.5);
    // Teeth chattering.
    Rng rng(5);
    // Chatter clicks run from 0.3 s to 1.5 s, spaced 60–90 ms apart.
    for (double t = 0.3; t < 1.5; t += rng.range(0.06, 0.09)) {
        Buf c = bandNoise(0.03, 2600, 3, rng.nextU64());
        envelope(c, 0.001, 0.006);
        mixInto(out, t, c, 0.7);
    }
    // "Brrr": a lip trill.
    Buf brr = voice(kU, 130, 110, 0.9, 0.02, 0, 6);
    for (size_t k = 0; k < brr.size(); ++k)
        brr[k] *= 0.5 + 0.5 * std::sin(2 * kPi * 26 * k / kRate);
    mixInto(out, 0.6, brr, 0.9);
    // Trims back to exactly 1.8 s in case a mixed part ran past, then fades the last 0.3 s again.
    out.resize(at(1.8));
    fadeEdges(out, 0.0, 0.3);
    return out;
}

Buf jack() {
    // A quick wind-up run, the pop as the lid bursts (frame 4), the spring boinging, a laugh.
    std::vector<double> tune = {note(3), note(5), note(7), note(10)};
    // The four notes land 90 ms apart, so the run is over before the pop at 0.4 s.
    Buf out = musicBox(tune, 0.09);
    Buf pop = noise(0.08, 8);
    envelope(pop, 0.001, 0.02);
    mixInto(out, 0.4, pop, 1.0);
    mixInto(out, 0.4, thud(160, 0.05), 0.6);
    mixInto(out, 0.42, boing(1.6), 0.8);
    mixInto(out, 0.85, ho(150, 0.3, 9), 0.6);
    mixInto(out, 1.2, ho(140, 0.3, 10), 0.5);
    return out;
}

Buf giftOpening() {
    Buf out = bandNoise(0.5, 2500, 1.2, 12);  // paper tearing
    // The tearing noise gets a ripple. sin(k·0.013) has a period of about 483 samples (44 ms),
    // swinging the gain between 0 and 1.
    for (size_t k = 0; k < out.size(); ++k) out[k] *= 0.5 + 0.5 * std::sin(k * 0.013);
    fadeEdges(out, 0.02, 0.15);
    // Four rising notes, 90 ms apart, enter at 0.4 s as the tearing fades.
    Buf c = chime(0, {note(15), note(19), note(22), note(27)}, 0.09, 1.4);
    mixInto(out, 0.4, c, 0.8);
    return out;
}

Buf cashRegister() {
    Buf out;
    Rng rng(13);
    // Four short clicks, 70 ms apart from 0.05 s, each with its own seed from rng(13).
    for (int k = 0; k < 4; ++k) {
        Buf c = bandNoise(0.03, 1800, 4, rng.nextU64());
        envelope(c, 0.001, 0.008);
        mixInto(out, 0.05 + k * 0.07, c, 0.8);
    }
    // Both bells strike at 0.35 s. At 2100 and 2630 Hz, only their fundamentals pass the 0.45·rate
    // limit in bell().
    mixInto(out, 0.35, bell(2100, 1.0, 0.35, 0.5), 0.9);
    mixInto(out, 0.35, bell(2630, 1.0, 0.3, 0.5), 0.6);
    Buf drawer = bandNoise(0.3, 700, 1.5, 14);
    fadeEdges(drawer, 0.02, 0.1);
    mixInto(out, 0.45, drawer, 0.35);
    mixInto(out, 0.72, thud(120, 0.05), 0.5);
    return out;
}

Buf milkAndCookies(bool shortVersion) {
    // Gulps while he drinks, "aah", crunching cookies, "mmm": 3 s, like both animations.
    Buf out;
    // The short version has 3 gulps at 0.35, 0.70 and 1.05 s; the long one has 4 at 0.35, 0.63,
    // 0.91 and 1.19 s. Both finish before the "aah" at 1.5 s.
    int gulps = shortVersion ? 3 : 4;
    double step = shortVersion ? 0.35 : 0.28;
    for (int k = 0; k < gulps; ++k) mixInto(out, 0.35 + k * step, gulp(20 + k), 0.9);
    mixInto(out, 1.5, voice(kA, 120, 95, 0.3, 0.1, 0, 21), 0.7);  // "aah"
    mixInto(out, 1.9, crunch(shortVersion ? 0.6 : 0.75, 22), 0.8);
    mixInto(out, 2.6, voice(kM, 125, 150, 0.35, 0.0, 0.03, 23), 0.8);  // "mmm"
    // Cuts or pads to exactly 3 s. The "mmm" has no breath and ends near 2.95 s.
    out.resize(at(3.0));
    return out;
}

Buf giftOpen() {
    Buf out = jingle(2.3, 1.0, 30);
    fadeEdges(out, 0.1, 0.4);
    mixInto(out, 0.2, ho(124, 0.35, 31), 0.5);
    return out;
}

Buf giftKick() {
    Buf out = jingle(1.6, 0.8, 40);
    fadeEdges(out, 0.1, 0.3);
    mixInto(out, 1.8, voice(kU, 100, 80, 0.4, 0.02, 0, 41), 0.6);  // a grumble
    // The whoosh rises into the thud at 2.45 s, and the second whoosh falls after it. These mixes
    // extend the 1.6 s jingle to about 3.25 s.
    mixInto(out, 2.25, whoosh(0.3, 500, 2200, 42), 0.6);
    mixInto(out, 2.45, thud(110, 0.08), 1.0);
    mixInto(out, 2.55, whoosh(0.7, 2400, 900, 43), 0.4);
    return out;
}

Buf slap(int variant) {
    // variant sets the seed, brightness, vowel and pitch. slap(2) uses seed 52, brightness 1.2, kU
    // and a 170 Hz start; slap(3) uses kO.
    Buf out = slapHit(50 + variant, 0.8 + 0.2 * variant);
    Vowel v = variant % 2 ? kO : kU;
    mixInto(out, 0.12, voice(v, 150 + 10 * variant, 110, 0.32, 0.03, 0.03, 60 + variant), 0.7);
    return out;
}

Buf poke(int variant) {
    // The thud's pitch rises 30 Hz per variant: 290, 320 and 350 Hz for variants 3, 4 and 5. Only
    // variant 4 uses kA for its voice.
    Buf out = thud(200 + 30 * variant, 0.04);
    mixInto(out, 0, bandNoise(0.06, 1200, 3, 70 + variant), 0.3);
    // "Ow!"
    mixInto(out, 0.1,
            voice(variant == 4 ? kA : kO, 170 + 10 * variant, 120, 0.35, 0.02, 0.02, 80 + variant),
            0.8);
    return out;
}

Buf pantsOff() {
    // 2.6 s is a minimum length; mixInto only ever grows the buffer.
    Buf out(at(2.6), 0.0);
    // Rustle, then the trousers drop with a sliding whistle, then a cheeky "ta-da".
    Buf r = bandNoise(0.5, 1600, 1.5, 90);
    fadeEdges(r, 0.1, 0.1);
    mixInto(out, 0.2, r, 0.4);
    Buf slide = tone(1400, 400, 0.5, 0.02, 0.6);
    mixInto(out, 0.7, slide, 0.5);
    mixInto(out, 1.15, thud(120, 0.04), 0.4);
    mixInto(out, 1.3, chime(0, {note(3), note(7), note(10), note(15)}, 0.08, 0.9), 0.7);
    mixInto(out, 1.3, voice(kO, 150, 220, 0.5, 0.05, 0.05, 91), 0.5);
    return out;
}

Buf standUp() {
    Buf out;
    mixInto(out, 0.1, voice(kU, 110, 130, 0.35, 0.05, 0, 100), 0.7);  // "hmph"
    Buf r = bandNoise(0.6, 900, 1.2, 101);
    fadeEdges(r, 0.2, 0.2);
    mixInto(out, 0.3, r, 0.35);
    mixInto(out, 0.9, voice(kA, 105, 150, 0.3, 0.04, 0, 102), 0.7);  // "hup!"
    Buf shake = jingle(0.6, 1.5, 103);
    fadeEdges(shake, 0.05, 0.2);
    mixInto(out, 1.4, shake, 0.5);
    return out;
}

Buf intro3() {
    Buf out = jingle(2.6, 1.0, 110);
    fadeEdges(out, 0.5, 0.5);
    Buf h = hohoho5();
    // hohoho5 is 2.2 s long, so mixed at 0.4 s it ends at 2.6 s, where the falling whistle begins.
    mixInto(out, 0.4, h, 0.45);
    // Falling whistle, landing, "oof".
    mixInto(out, 2.6, tone(1700, 500, 0.6, 0.05, 1.0), 0.35);
    mixInto(out, 3.25, thud(80, 0.15), 1.0);
    mixInto(out, 3.3, lowNoise(0.4, 900, 111), 0.3);
    mixInto(out, 3.35, voice(kU, 140, 90, 0.3, 0.02, 0, 112), 0.6);
    return out;
}

Buf ballsKick() {
    Buf out = thud(100, 0.06);
    // A high, wobbly "oooh".
    mixInto(out, 0.12, voice(kU, 420, 620, 1.0, 0.02, 0.06, 120), 0.7);
    return out;
}

Buf snowing3() {
    Buf out = lowNoise(2.6, 300, 130);
    for (auto& v : out) v *= 0.25;
    fadeEdges(out, 0.8, 0.8);
    Rng rng(131);
    static const int scale[] = {3, 5, 7, 10, 12, 15, 17, 19, 22};
    // The index is rng % 9 over the nine scale entries, and the +12 raises it an octave. For
    // example, entry 3 gives note(15) ≈ 1046.5 Hz.
    for (double t = 0.15; t < 2.0; t += rng.range(0.15, 0.3))
        mixInto(out, t, bell(note(scale[rng.nextU64() % 9] + 12), 1.0, 0.3, 0.3),
                rng.range(0.15, 0.3));
    // Bells start before 2.0 s but ring for 1.0 s. The resize cuts them at 2.6 s, and the 0.4 s
    // fade-out hides the cut.
    out.resize(at(2.6));
    fadeEdges(out, 0.0, 0.4);
    return out;
}

Buf laugh(double dur, uint64_t seed) {
    Buf out;
    Rng rng(seed);
    double t = 0.05, f = 210;
    // Each syllable's voiced part lasts 0.11–0.15 s, followed by a 0.07 s gap, and each is 1.5 %
    // lower than the one before. New syllables start only until 0.2 s before dur.
    while (t < dur - 0.2) {
        double d = rng.range(0.11, 0.15);
        mixInto(out, t, voice(kE, f * 1.08, f * 0.95, d, 0.04, 0.02, rng.nextU64()), 0.8);
        t += d + 0.07;
        f *= 0.985;
    }
    return out;
}

Buf snowballHit() {
    Buf out = whoosh(0.25, 800, 2500, 140);
    Buf splat = lowNoise(0.25, 1600, 141);
    envelope(splat, 0.002, 0.05);
    mixInto(out, 0.25, splat, 1.0);
    mixInto(out, 0.3, voice(kO, 200, 130, 0.45, 0.02, 0.03, 142), 0.6);  // "whoa"
    mixInto(out, 0.8, thud(75, 0.18), 1.0);
    mixInto(out, 0.82, lowNoise(0.35, 800, 143), 0.3);
    return out;
}

Buf snowballLoop() {
    // 0.1 s of leading silence; the whoosh starts where it ends.
    Buf out(at(0.1), 0.0);
    mixInto(out, 0.1, whoosh(0.2, 900, 2400, 150), 1.0);
    Buf splat = lowNoise(0.25, 1600, 151);
    envelope(splat, 0.002, 0.05);
    mixInto(out, 0.3, splat, 1.0);
    mixInto(out, 0.4, voice(kU, 120, 95, 0.6, 0.04, 0, 152), 0.5);  // a groan
    return out;
}

Buf photoshooting() {
    Buf out;
    // Two identical 1800 Hz beeps, 0.2 s apart, before the shutter.
    mixInto(out, 0.0, tone(1800, 1800, 0.08, 0.003, 0.03), 0.4);
    mixInto(out, 0.2, tone(1800, 1800, 0.08, 0.003, 0.03), 0.4);
    // Shutter: two clicks; then the flash recharging.
    for (double t : {0.4, 0.47}) {
        // Each click's seed comes from its start time in milliseconds, so the two clicks differ.
        Buf c = bandNoise(0.04, 3000, 2, uint64_t(t * 1000));
        envelope(c, 0.0005, 0.008);
        mixInto(out, t, c, 1.0);
    }
    Buf whine = tone(1500, 4200, 0.9, 0.05, 0.6);
    mixInto(out, 0.55, whine, 0.12);
    return out;
}

// The postcard editor's flash: one shutter click and a short bright pop.
Buf cameraFlash() {
    Buf out;
    Buf c = bandNoise(0.04, 3000, 2, 77);
    envelope(c, 0.0005, 0.008);
    mixInto(out, 0.0, c, 1.0);
    mixInto(out, 0.03, tone(2400, 900, 0.18, 0.002, 0.15), 0.3);
    return out;
}

}  // namespace

std::vector<int16_t> synthesiseSound(const std::string& name) {
    // Captureless lambdas convert to Buf(*)(), so the variant sounds share the table with the
    // plain functions. The map is built once, on the first call.
    static const std::map<std::string, Buf (*)()> table = {
        {"freezing", freezing},
        {"hohoho5", hohoho5},
        {"jack", jack},
        {"gift_opening", giftOpening},
        {"cashregister", cashRegister},
        {"milkAndCookies", [] { return milkAndCookies(false); }},
        {"milkAndCookiesBix2", [] { return milkAndCookies(true); }},
        {"giftOpen", giftOpen},
        {"giftKick3", giftKick},
        {"slap_02", [] { return slap(2); }},
        {"slap_03", [] { return slap(3); }},
        {"slap3", [] { return poke(3); }},
        {"slap4", [] { return poke(4); }},
        {"slap5", [] { return poke(5); }},
        {"pants_off", pantsOff},
        {"standUp", standUp},
        {"intro3", intro3},
        {"balls_kick", ballsKick},
        {"snowing3", snowing3},
        {"laugh1", [] { return laugh(1.6, 160); }},
        {"laugh_loop", [] { return laugh(2.5, 161); }},
        {"snowballhit5", snowballHit},
        {"snowballhitloop5", snowballLoop},
        {"photoshooting", photoshooting},
        {"camera_flash", cameraFlash},
    };
    auto it = table.find(name);
    // An unknown name gives a 0.3 s, 440 Hz tone instead of failing.
    Buf b = it != table.end() ? it->second() : tone(440, 440, 0.3, 0.01, 0.1);
    // A short tail of silence, then normalise to a comfortable peak.
    b.resize(b.size() + at(0.05), 0.0);
    // Starting at 1e-9 keeps the division finite when the buffer is silent.
    double peak = 1e-9;
    for (double v : b) peak = std::max(peak, std::abs(v));
    std::vector<int16_t> out(b.size());
    // Scales so the loudest sample becomes ±24000, inside the int16 range; lround rounds to the
    // nearest integer.
    for (size_t k = 0; k < b.size(); ++k) out[k] = int16_t(std::lround(b[k] / peak * 24000));
    return out;
}

}  // namespace art
