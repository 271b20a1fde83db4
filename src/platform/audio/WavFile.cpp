#include "platform/audio/WavFile.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace plat {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatALaw = 6;
constexpr uint16_t kFormatMuLaw = 7;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>((x >> (8 * i)) & 0xFF));
}

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

float decodeMuLaw(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    const int sign = u & 0x80;
    const int exponent = (u >> 4) & 0x07;
    const int mantissa = u & 0x0F;
    int magnitude = ((mantissa << 3) + 0x84) << exponent;
    magnitude -= 0x84;
    return static_cast<float>(sign ? -magnitude : magnitude) / 32768.0f;
}

float decodeALaw(uint8_t a) {
    a ^= 0x55;
    const int sign = a & 0x80;
    const int exponent = (a >> 4) & 0x07;
    const int mantissa = a & 0x0F;
    int magnitude =
        exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<float>(sign ? magnitude : -magnitude) / 32768.0f;
}

}  // namespace

bool WavFile::read(const std::string& path, PcmAudio& audio, std::string* error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail(error, path + ": is a directory");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(error, path + ": cannot open (" + std::strerror(errno) + ")");
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    const bool failed = std::ferror(f) != 0;
    const int e = errno;
    std::fclose(f);
    if (failed) return fail(error, path + ": cannot read (" + std::strerror(e) + ")");
    return parse(bytes.data(), bytes.size(), path, audio, error);
}

bool WavFile::parse(const uint8_t* data, size_t size, const std::string& name, PcmAudio& audio,
                    std::string* error) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, name + ": not a WAV file");

    bool haveFormat = false;
    uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;

    size_t pos = 12;
    while (pos + 8 <= size) {
        const uint8_t* id = data + pos;
        const size_t chunkSize = le32(data + pos + 4);
        const size_t bodyPos = pos + 8;
        const size_t available = size - bodyPos;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (chunkSize < 16 || available < 16) return fail(error, name + ": broken WAV header");
            const uint8_t* f = data + bodyPos;
            format = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            blockAlign = le16(f + 12);
            bits = le16(f + 14);
            if (format == kFormatExtensible) {
                if (chunkSize < 40 || available < 40)
                    return fail(error, name + ": broken WAV header");
                format = le16(f + 24);  // first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            payload = data + bodyPos;
            // Streaming writers may leave the size open (0xFFFFFFFF): take what is there.
            payloadSize = std::min(chunkSize, available);
            if (haveFormat) break;
        }
        if (chunkSize > available) break;
        pos = bodyPos + chunkSize + (chunkSize & 1);
    }

    if (!haveFormat) return fail(error, name + ": WAV file without a format header");
    if (!payload) return fail(error, name + ": WAV file without audio data");
    if (channels == 0 || channels > 64 || rate == 0 || rate > 1000000 || blockAlign == 0 ||
        blockAlign % channels != 0)
        return fail(error, name + ": broken WAV header");

    const size_t container = blockAlign / channels;  // bytes per sample
    bool supported = false;
    switch (format) {
        case kFormatPcm:
            supported = container >= 1 && container <= 4 && bits <= container * 8;
            break;
        case kFormatFloat:
            supported = container == 4 || container == 8;
            break;
        case kFormatALaw:
        case kFormatMuLaw:
            supported = container == 1;
            break;
        default:
            break;
    }
    if (!supported) {
        char text[96];
        std::snprintf(text, sizeof text, ": unsupported WAV encoding (format %u, %u bits)",
                      static_cast<unsigned>(format), static_cast<unsigned>(bits));
        return fail(error, name + text);
    }

    const size_t frames = payloadSize / blockAlign;
    const size_t count = frames * channels;
    audio.sampleRate = static_cast<int>(rate);
    audio.channels = channels;
    audio.samples.resize(count);
    const uint8_t* p = payload;
    for (size_t i = 0; i < count; ++i, p += container) {
        float v = 0.0f;
        if (format == kFormatPcm) {
            switch (container) {
                case 1:
                    v = (static_cast<int>(p[0]) - 128) / 128.0f;
                    break;
                case 2:
                    v = static_cast<int16_t>(le16(p)) / 32768.0f;
                    break;
                case 3: {
                    int32_t x = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
                    if (x & 0x800000) x -= 0x1000000;
                    v = static_cast<float>(x / 8388608.0);
                    break;
                }
                default:
                    v = static_cast<float>(static_cast<int32_t>(le32(p)) / 2147483648.0);
                    break;
            }
        } else if (format == kFormatFloat) {
            if (container == 4) {
                const uint32_t raw = le32(p);
                std::memcpy(&v, &raw, 4);
            } else {
                const uint64_t raw = le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
                double d;
                std::memcpy(&d, &raw, 8);
                v = static_cast<float>(d);
            }
            if (!std::isfinite(v)) v = 0.0f;
        } else if (format == kFormatMuLaw) {
            v = decodeMuLaw(p[0]);
        } else {
            v = decodeALaw(p[0]);
        }
        audio.samples[i] = v;
    }
    return true;
}

bool WavFile::writeMono16(const std::string& path, const int16_t* samples, size_t count,
                          int sampleRate, std::string* error) {
    if (count > (0xFFFFFFFFu - 36) / 2)
        return fail(error, path + ": too much audio for a WAV file");
    const uint32_t dataBytes = static_cast<uint32_t>(count * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, kFormatPcm);
    put16(out, 1);
    put32(out, static_cast<uint32_t>(sampleRate));
    put32(out, static_cast<uint32_t>(sampleRate) * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (size_t i = 0; i < count; ++i) put16(out, static_cast<uint16_t>(samples[i]));

    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        const int e = errno;
        return fail(error, path + ": cannot write (" + std::strerror(e ? e : EACCES) + ")");
    }
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    f.close();
    if (!f) return fail(error, path + ": cannot write");
    return true;
}

bool WavFile::readMono16(const std::string& path, int sampleRate, std::vector<int16_t>& out,
                         std::string* error) {
    PcmAudio audio;
    if (!read(path, audio, error)) return false;
    out = toMono16(audio, sampleRate);
    return true;
}

std::vector<float> downmixToMono(const PcmAudio& audio) {
    if (audio.channels <= 1) return audio.samples;
    const size_t frames = audio.frameCount();
    std::vector<float> mono(frames);
    const float scale = 1.0f / static_cast<float>(audio.channels);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < audio.channels; ++c) sum += audio.samples[i * audio.channels + c];
        mono[i] = sum * scale;
    }
    return mono;
}

std::vector<float> resampleMono(const float* samples, size_t count, int fromRate, int toRate) {
    if (fromRate == toRate || count == 0 || fromRate <= 0 || toRate <= 0)
        return std::vector<float>(samples, samples + count);

    SwrContext* raw = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, toRate, &mono, AV_SAMPLE_FMT_FLT,
                            fromRate, 0, nullptr) < 0)
        return {};
    std::unique_ptr<SwrContext, void (*)(SwrContext*)> swr(raw,
                                                           [](SwrContext* s) { swr_free(&s); });
    if (swr_init(swr.get()) < 0) return {};

    const int64_t expected =
        av_rescale_rnd(static_cast<int64_t>(count), toRate, fromRate, AV_ROUND_NEAR_INF);
    std::vector<float> out(static_cast<size_t>(expected) + 4096);
    size_t produced = 0;
    // Feed in pieces so the int sizes of the API never overflow.
    const size_t piece = 1 << 20;
    for (size_t offset = 0; offset < count; offset += piece) {
        const int n = static_cast<int>(std::min(piece, count - offset));
        const int room = static_cast<int>(
            std::min<size_t>(out.size() - produced, static_cast<size_t>(INT32_MAX)));
        const uint8_t* in = reinterpret_cast<const uint8_t*>(samples + offset);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + produced);
        const int got = swr_convert(swr.get(), &dst, room, &in, n);
        if (got < 0) return {};
        produced += static_cast<size_t>(got);
        if (out.size() - produced < 4096) out.resize(out.size() + piece);
    }
    for (;;) {
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + produced);
        const int room = static_cast<int>(std::min<size_t>(out.size() - produced, 1 << 20));
        const int got = swr_convert(swr.get(), &dst, room, nullptr, 0);
        if (got <= 0) break;
        produced += static_cast<size_t>(got);
        if (out.size() - produced < 4096) out.resize(out.size() + 4096);
    }
    out.resize(std::min(produced, static_cast<size_t>(expected)));
    return out;
}

std::vector<int16_t> floatToInt16(const std::vector<float>& samples) {
    std::vector<int16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const long v = std::lround(static_cast<double>(samples[i]) * 32768.0);
        out[i] = static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
    }
    return out;
}

std::vector<int16_t> toMono16(const PcmAudio& audio, int sampleRate) {
    const std::vector<float> mono = downmixToMono(audio);
    return floatToInt16(resampleMono(mono.data(), mono.size(), audio.sampleRate, sampleRate));
}

}  // namespace plat
