/*
 * Reads WAV audio from a file or a memory block into float samples, writes mono 16-bit WAV files,
 * and turns any readable WAV into mono 16-bit samples at a chosen rate. parseHeader walks the RIFF
 * chunks through a read-at-offset callback, so one parser serves both the file descriptor and the
 * memory block, and decodeSamples maps every supported encoding to floats in [-1, 1]. WavReader
 * streams whole frames from the data chunk. Mono16Reader chains WavReader, a channel average and
 * MonoResampler (libswresample) into a pull-based int16 stream. The free functions do the same
 * steps on audio that is already in memory.
 */
#include "platform/audio/WavFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <memory>

namespace plat {

namespace {

// WAV format tags from the fmt chunk; the extensible tag is replaced by the sub-format's own tag
// during parsing.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatALaw = 6;
constexpr uint16_t kFormatMuLaw = 7;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Little-endian reads, matching the byte order of RIFF fields and PCM samples whatever the host
// order.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Appends in little-endian order, so the header and samples that writeMono16 builds do not depend
// on the host.
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>((x >> (8 * i)) & 0xFF));
}

// Stores the message only when the caller passed a place for it, and always answers false so
// failure paths can return it directly.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// G.711 mu-law expansion: the byte is inverted, then the 3-bit exponent scales the biased 4-bit
// mantissa. The result is divided by 32768 so it lands in the same float range as 16-bit PCM.
float decodeMuLaw(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    const int sign = u & 0x80;
    const int exponent = (u >> 4) & 0x07;
    const int mantissa = u & 0x0F;
    int magnitude = ((mantissa << 3) + 0x84) << exponent;
    magnitude -= 0x84;
    return static_cast<float>(sign ? -magnitude : magnitude) / 32768.0f;
}

// G.711 A-law expansion. Exponent 0 is linear and the others are shifted; a set sign bit gives a
// positive value here.
float decodeALaw(uint8_t a) {
    a ^= 0x55;
    const int sign = a & 0x80;
    const int exponent = (a >> 4) & 0x07;
    const int mantissa = a & 0x0F;
    int magnitude =
        exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<float>(sign ? magnitude : -magnitude) / 32768.0f;
}

// The header fields that matter, found by walking the chunks.
struct WavHeader {
    // Filled by parseHeader. format holds the resolved tag, so an extensible file reads as the PCM
    // or float tag it contains.
    uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    // blockAlign / channels. A 24-bit stereo file with blockAlign 6 has container 3; bits may be
    // fewer than container * 8.
    size_t container = 0;     // bytes per sample
    uint64_t dataOffset = 0;  // where the samples start
    uint64_t dataSize = 0;    // bytes of samples present
};

// Reads `n` bytes at `offset` into `buf`; answers how many there were.
using ReadAt = size_t (*)(void* source, uint64_t offset, uint8_t* buf, size_t n);

// Fails unless the file has a RIFF/WAVE header, a fmt chunk, a data chunk, 1 to 64 channels, a
// blockAlign that is a multiple of the channel count, a rate within kMinSampleRate..kMaxSampleRate
// and an encoding that decodeSamples handles. Only after all these checks may callers divide by
// blockAlign or channels.
bool parseHeader(void* source, ReadAt readAt, uint64_t size, const std::string& name, WavHeader& h,
                 std::string* error) {
    uint8_t riff[12];
    if (size < 12 || readAt(source, 0, riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return fail(error, name + ": not a WAV file");

    bool haveFormat = false, haveData = false;
    uint64_t pos = 12;
    // Each chunk is an 8-byte id and size followed by the body, padded to an even length. For
    // example, a 16-byte fmt chunk at 12 puts the next chunk at 36; a 17-byte chunk would put it
    // at 38.
    while (pos + 8 <= size) {
        uint8_t head[8];
        if (readAt(source, pos, head, 8) != 8) break;
        const uint64_t chunkSize = le32(head + 4);
        const uint64_t bodyPos = pos + 8;
        const uint64_t available = size - bodyPos;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            uint8_t f[40];
            // At most 40 bytes are read: the 16 basic fields plus the extensible part up to the
            // first bytes of the sub-format GUID.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(40, chunkSize));
            // The read must deliver every wanted byte that the file holds. Only the extensible
            // check below needs more than the first 16.
            if (chunkSize < 16 || available < 16 ||
                readAt(source, bodyPos, f, want) < std::min<size_t>(want, available))
                return fail(error, name + ": broken WAV header");
            h.format = le16(f);
            h.channels = le16(f + 2);
            h.rate = le32(f + 4);
            h.blockAlign = le16(f + 12);
            h.bits = le16(f + 14);
            if (h.format == kFormatExtensible) {
                if (chunkSize < 40 || available < 40)
                    return fail(error, name + ": broken WAV header");
                h.format = le16(f + 24);  // first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            h.dataOffset = bodyPos;
            // Streaming writers may leave the size open (0xFFFFFFFF): take what is there.
            h.dataSize = std::min(chunkSize, available);
            haveData = true;
            // Stops once both chunks are known. A data chunk that comes before fmt keeps the walk
            // going until fmt is found.
            if (haveFormat) break;
        }
        // A chunk that claims more than the file holds ends the walk, so a streaming writer's open
        // size never moves pos past the end.
        if (chunkSize > available) break;
        pos = bodyPos + chunkSize + (chunkSize & 1);
    }

    if (!haveFormat) return fail(error, name + ": WAV file without a format header");
    if (!haveData) return fail(error, name + ": WAV file without audio data");
    if (h.channels == 0 || h.channels > 64 || h.blockAlign == 0 || h.blockAlign % h.channels != 0)
        return fail(error, name + ": broken WAV header");
    if (h.rate < static_cast<uint32_t>(kMinSampleRate) ||
        h.rate > static_cast<uint32_t>(kMaxSampleRate)) {
        char text[128];
        std::snprintf(text, sizeof text, ": unsupported sample rate %u Hz (%d to %d Hz)",
                      static_cast<unsigned>(h.rate), kMinSampleRate, kMaxSampleRate);
        return fail(error, name + text);
    }

    // The rate was checked above, and channels is nonzero, so this division and later divisions by
    // blockAlign cannot be by zero.
    h.container = h.blockAlign / h.channels;
    bool supported = false;
    switch (h.format) {
        case kFormatPcm:
            // Integer PCM of 1 to 4 bytes per sample, with the bit depth no larger than its
            // container.
            supported = h.container >= 1 && h.container <= 4 && h.bits <= h.container * 8;
            break;
        case kFormatFloat:
            supported = h.container == 4 || h.container == 8;
            break;
        case kFormatALaw:
        case kFormatMuLaw:
            supported = h.container == 1;
            break;
        default:
            break;
    }
    if (!supported) {
        char text[96];
        std::snprintf(text, sizeof text, ": unsupported WAV encoding (format %u, %u bits)",
                      static_cast<unsigned>(h.format), static_cast<unsigned>(h.bits));
        return fail(error, name + text);
    }
    return true;
}

// Beyond full scale is full scale; NaN is silence.
float clampSample(double v) {
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -1.0, 1.0));
}

// count is in samples, not frames. p must hold count * container bytes, and out must hold count
// floats.
void decodeSamples(const WavHeader& h, const uint8_t* p, size_t count, float* out) {
    const size_t container = h.container;
    for (size_t i = 0; i < count; ++i, p += container) {
        float v = 0.0f;
        if (h.format == kFormatPcm) {
            switch (container) {
                case 1:
                    // 8-bit WAV is unsigned with 128 as silence: 0 maps to -1.0, 128 to 0, and 255
                    // to 127/128.
                    v = (static_cast<int>(p[0]) - 128) / 128.0f;
                    break;
                case 2:
                    v = static_cast<int16_t>(le16(p)) / 32768.0f;
                    break;
                case 3: {
                    int32_t x = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
                    // Sign-extends the 24-bit value: 0xFFFFFF becomes -1, and 0x800000 becomes
                    // -8388608, which is -1.0 after scaling.
                    if (x & 0x800000) x -= 0x1000000;
                    v = static_cast<float>(x / 8388608.0);
                    break;
                }
                default:
                    // A 4-byte container is read as a full signed 32-bit value, whatever bits
                    // says.
                    v = static_cast<float>(static_cast<int32_t>(le32(p)) / 2147483648.0);
                    break;
            }
        } else if (h.format == kFormatFloat) {
            if (container == 4) {
                const uint32_t raw = le32(p);
                float f;
                // memcpy reinterprets the little-endian bit pattern as an IEEE float without
                // aliasing problems.
                std::memcpy(&f, &raw, 4);
                v = clampSample(f);
            } else {
                const uint64_t raw = le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
                double d;
                std::memcpy(&d, &raw, 8);
                v = clampSample(d);
            }
        } else if (h.format == kFormatMuLaw) {
            v = decodeMuLaw(p[0]);
        } else {
            v = decodeALaw(p[0]);
        }
        out[i] = v;
    }
}

struct Memory {
    const uint8_t* data;
    size_t size;
};

// Answers 0 at or past the end and a short count near it, just as a short file read would.
size_t readMemory(void* source, uint64_t offset, uint8_t* buf, size_t n) {
    const auto* m = static_cast<const Memory*>(source);
    if (offset >= m->size) return 0;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, m->size - offset));
    std::memcpy(buf, m->data + offset, k);
    return k;
}

// Loops until n bytes arrive, retrying on EINTR. It stops early at end of file or on an error,
// leaving errno set by pread.
size_t readFd(void* source, uint64_t offset, uint8_t* buf, size_t n) {
    const int fd = *static_cast<const int*>(source);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

}  // namespace

struct WavReader::Impl {
    int fd = -1;
    std::string path, error;
    WavHeader header;
    // Advances only by whole frames, so it always stays on a frame boundary within the data chunk.
    uint64_t position = 0;  // bytes of the data chunk read so far
    std::vector<uint8_t> raw;
    ~Impl() {
        if (fd >= 0) ::close(fd);
    }
};

WavReader::WavReader() : impl_(std::make_unique<Impl>()) {}
WavReader::~WavReader() = default;

bool WavReader::open(const std::string& path, std::string* error) {
    // A fresh Impl closes any earlier descriptor and clears the header, position and error, so one
    // reader can be opened again.
    impl_ = std::make_unique<Impl>();
    impl_->path = path;
    // Non-blocking, so a pipe without a writer cannot hang the open; only regular files go on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(error, path + ": cannot open (" + std::strerror(errno) + ")");
    // Stored before the checks below, so the Impl destructor closes it on every failure path.
    impl_->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(error, path + ": cannot read (" + std::strerror(errno) + ")");
    if (S_ISDIR(st.st_mode)) return fail(error, path + ": is a directory");
    if (!S_ISREG(st.st_mode)) return fail(error, path + ": not a regular file");
    return parseHeader(&impl_->fd, readFd, static_cast<uint64_t>(st.st_size), path, impl_->header,
                       error);
}

int WavReader::sampleRate() const {
    return static_cast<int>(impl_->header.rate);
}

int WavReader::channels() const {
    return impl_->header.channels;
}

std::uint64_t WavReader::frameCount() const {
    return impl_->header.blockAlign ? impl_->header.dataSize / impl_->header.blockAlign : 0;
}

std::size_t WavReader::read(float* out, std::size_t maxFrames) {
    Impl& m = *impl_;
    if (m.fd < 0 || m.header.blockAlign == 0) return 0;
    // Frames still unread. In-memory and file readers alike shrink dataSize rather than position
    // when the file turns out shorter.
    const uint64_t left = (m.header.dataSize - m.position) / m.header.blockAlign;
    const size_t frames = static_cast<size_t>(std::min<uint64_t>(maxFrames, left));
    if (frames == 0) return 0;
    const size_t bytes = frames * m.header.blockAlign;
    m.raw.resize(bytes);
    // Cleared so that, after a short read, a nonzero errno means an I/O error and zero means the
    // file ended early.
    errno = 0;
    const size_t got = readFd(&m.fd, m.header.dataOffset + m.position, m.raw.data(), bytes);
    const size_t whole = got / m.header.blockAlign;
    if (whole < frames) {
        m.error = m.path + ": cannot read (" +
                  (errno ? std::string(std::strerror(errno)) : "the file got shorter") + ")";
        // Caps the data at what was actually read, so later calls answer 0 and frameCount shrinks
        // to match.
        m.header.dataSize = m.position + whole * m.header.blockAlign;  // nothing more
    }
    // out must have room for maxFrames * channels floats; only whole frames are decoded.
    decodeSamples(m.header, m.raw.data(), whole * m.header.channels, out);
    m.position += whole * m.header.blockAlign;
    return whole;
}

const std::string& WavReader::error() const {
    return impl_->error;
}

bool WavFile::read(const std::string& path, PcmAudio& audio, std::string* error) {
    WavReader reader;
    if (!reader.open(path, error)) return false;
    const uint64_t frames = reader.frameCount();
    // The sample count is checked against kMaxSamplesInMemory before allocating, because a header
    // can claim up to 4 GiB of data.
    if (frames * static_cast<uint64_t>(reader.channels()) > kMaxSamplesInMemory)
        return fail(error, path + ": too long to be read at once");
    audio.sampleRate = reader.sampleRate();
    audio.channels = reader.channels();
    audio.samples.resize(static_cast<size_t>(frames) * audio.channels);
    const size_t got = reader.read(audio.samples.data(), static_cast<size_t>(frames));
    if (!reader.error().empty()) return fail(error, reader.error());
    // Drops the unfilled tail if the file delivered fewer frames than its header promised.
    audio.samples.resize(got * audio.channels);
    return true;
}

bool WavFile::parse(const uint8_t* data, size_t size, const std::string& name, PcmAudio& audio,
                    std::string* error) {
    Memory memory{data, size};
    WavHeader h;
    // The parser caps dataSize at the bytes present, so reading from data + dataOffset stays
    // inside the block.
    if (!parseHeader(&memory, readMemory, size, name, h, error)) return false;
    const size_t frames = static_cast<size_t>(h.dataSize / h.blockAlign);
    if (static_cast<uint64_t>(frames) * h.channels > kMaxSamplesInMemory)
        return fail(error, name + ": too long to be read at once");
    audio.sampleRate = static_cast<int>(h.rate);
    audio.channels = h.channels;
    audio.samples.resize(frames * h.channels);
    decodeSamples(h, data + h.dataOffset, audio.samples.size(), audio.samples.data());
    return true;
}

bool WavFile::writeMono16(const std::string& path, const int16_t* samples, size_t count,
                          int sampleRate, std::string* error) {
    // Keeps both the data size and the RIFF size (36 + data) within 32 bits; more samples cannot
    // be described.
    if (count > (0xFFFFFFFFu - 36) / 2)
        return fail(error, path + ": too much audio for a WAV file");
    // For example, 1000 samples at 11025 Hz give a data size of 2000, a RIFF size of 2036 and a
    // byte rate of 22050, within the 44-byte header.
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

    // The whole file is built in memory first and then written in one loop, so the only partial
    // file is one cut off by a write error.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, path + ": cannot write (" + std::strerror(errno) + ")");
    struct stat st {};
    // Recorded before writing, so a failed write removes only a regular file and never a device or
    // FIFO the path might name.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const uint8_t* p = out.data();
    size_t left = out.size();
    int e = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that accepts no bytes without an error is reported as a full disk.
            e = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // A close error is reported only when no write failed earlier, so the first cause is kept.
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e != 0) {
        if (regular) ::unlink(path.c_str());  // a cut-off file would claim more than it holds
        return fail(error, path + ": cannot write (" + std::strerror(e) + ")");
    }
    return true;
}

bool WavFile::readMono16(const std::string& path, int sampleRate, std::vector<int16_t>& out,
                         std::string* error, double maxSeconds) {
    Mono16Reader reader;
    if (!reader.open(path, sampleRate, error)) return false;
    // The duration is checked before decoding, from the header's frame count and rate.
    if (reader.sourceDuration() > maxSeconds) {
        char text[96];
        std::snprintf(text, sizeof text, ": longer than %.0f seconds", maxSeconds);
        return fail(error, path + text);
    }
    out.clear();
    // The size is estimated at the target rate, with a little slack for resampler rounding.
    out.reserve(static_cast<size_t>(reader.sourceDuration() * sampleRate) + 16);
    int16_t block[8192];
    size_t n;
    while ((n = reader.read(block, 8192)) > 0) out.insert(out.end(), block, block + n);
    // A reader error means the file got shorter or failed while being read; the partial samples in
    // out are then discarded by the caller's failure handling.
    if (!reader.error().empty()) return fail(error, reader.error());
    return true;
}

// ---- streaming conversion ---------------------------------------------------------------

namespace {

bool rateInRange(int rate) {
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

}  // namespace

struct MonoResampler::Impl {
    int from = 0, to = 0;
    // Created only when the rates differ and both are in range; finish releases it.
    std::unique_ptr<SwrContext, SwrFree> swr;
    // Input samples pushed and output samples produced. finish uses them to cut the flushed tail
    // to the expected length.
    uint64_t in = 0, produced = 0;
};

MonoResampler::MonoResampler(int fromRate, int toRate) : impl_(std::make_unique<Impl>()) {
    impl_->from = fromRate;
    impl_->to = toRate;
    // Equal rates need no converter; push then copies the samples through unchanged.
    if (fromRate == toRate || !rateInRange(fromRate) || !rateInRange(toRate)) return;
    SwrContext* raw = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, toRate, &mono, AV_SAMPLE_FMT_FLT,
                            fromRate, 0, nullptr) < 0)
        return;
    impl_->swr.reset(raw);
    if (swr_init(raw) < 0) impl_->swr.reset();
}

MonoResampler::~MonoResampler() = default;

// True for equal rates in range, or when the converter was built. After finish, resampling
// instances answer false, so later pushes are ignored.
bool MonoResampler::ok() const {
    return impl_->from == impl_->to ? rateInRange(impl_->from) : impl_->swr != nullptr;
}

void MonoResampler::push(const float* samples, size_t count, std::vector<float>& out) {
    Impl& m = *impl_;
    if (!ok() || count == 0) return;
    m.in += count;
    if (m.from == m.to) {
        out.insert(out.end(), samples, samples + count);
        m.produced += count;
        return;
    }
    // In pieces, so the int sizes of the API never overflow.
    const size_t piece = 1 << 16;
    for (size_t offset = 0; offset < count; offset += piece) {
        const int n = static_cast<int>(std::min(piece, count - offset));
        // An upper bound on the output for n more inputs plus what the converter still holds. out
        // grows by that much and is then trimmed to the real count.
        const int room = swr_get_out_samples(m.swr.get(), n);
        if (room <= 0) continue;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(room));
        const uint8_t* in = reinterpret_cast<const uint8_t*>(samples + offset);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
        const int got = swr_convert(m.swr.get(), &dst, room, &in, n);
        out.resize(at + static_cast<size_t>(std::max(got, 0)));
        m.produced += static_cast<uint64_t>(std::max(got, 0));
    }
}

// Ends the stream: it drains the converter's delayed samples with null input in blocks of 4096
// until none come. It then trims any output beyond in * to / from, rounded to nearest. For
// example, 44100 inputs from 44100 Hz to 11025 Hz allow 11025 outputs.
void MonoResampler::finish(std::vector<float>& out) {
    Impl& m = *impl_;
    // Does nothing for equal rates or when called a second time.
    if (!m.swr) return;
    const uint64_t expected = static_cast<uint64_t>(
        av_rescale_rnd(static_cast<int64_t>(m.in), m.to, m.from, AV_ROUND_NEAR_INF));
    for (;;) {
        const int room = 4096;
        const size_t at = out.size();
        out.resize(at + room);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
        const int got = swr_convert(m.swr.get(), &dst, room, nullptr, 0);
        out.resize(at + static_cast<size_t>(std::max(got, 0)));
        if (got <= 0) break;
        m.produced += static_cast<uint64_t>(got);
    }
    // The tail never makes the output longer than the input stands for.
    if (m.produced > expected) {
        const uint64_t extra = std::min<uint64_t>(m.produced - expected, out.size());
        out.resize(out.size() - static_cast<size_t>(extra));
        m.produced -= extra;
    }
    m.swr.reset();
}

Mono16Reader::Mono16Reader() = default;
Mono16Reader::~Mono16Reader() = default;

bool Mono16Reader::open(const std::string& path, int sampleRate, std::string* error) {
    // Only error_ is cleared on a failed open; the previous resampler and pending samples stay
    // until a successful open replaces them.
    error_.clear();
    if (!wav_.open(path, error)) return false;
    resampler_ = std::make_unique<MonoResampler>(wav_.sampleRate(), sampleRate);
    // Fails when the file's rate or the requested rate is out of range, or the converter cannot be
    // built.
    if (!resampler_->ok()) return fail(error, path + ": cannot be converted to the voice rate");
    pending_.clear();
    pendingPos_ = 0;
    sourceDone_ = false;
    return true;
}

double Mono16Reader::sourceDuration() const {
    const int rate = wav_.sampleRate();
    return rate > 0 ? static_cast<double>(wav_.frameCount()) / rate : 0.0;
}

// Pulls up to max mono samples at the open rate and answers 0 at the end. The source is read 8192
// frames at a time until enough samples are pending.
std::size_t Mono16Reader::read(std::int16_t* out, std::size_t max) {
    if (!resampler_) return 0;
    constexpr size_t kFrames = 8192;
    while (pending_.size() - pendingPos_ < max && !sourceDone_) {
        // Drops consumed samples before refilling, so pending_ holds only unread output plus the
        // new batch.
        if (pendingPos_ > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pendingPos_));
            pendingPos_ = 0;
        }
        const int channels = wav_.channels();
        frames_.resize(kFrames * static_cast<size_t>(channels));
        const size_t got = wav_.read(frames_.data(), kFrames);
        // The end or a read failure of the source: its error becomes ours and the resampler's tail
        // is flushed once.
        if (got == 0) {
            sourceDone_ = true;
            error_ = wav_.error();
            resampler_->finish(pending_);
            break;
        }
        mono_.resize(got);
        const float scale = 1.0f / static_cast<float>(channels);
        for (size_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) sum += frames_[i * channels + c];
            // Channels are averaged: the stereo frame (0.5, -0.1) becomes 0.2.
            mono_[i] = sum * scale;
        }
        resampler_->push(mono_.data(), got, pending_);
    }
    const size_t n = std::min(max, pending_.size() - pendingPos_);
    for (size_t i = 0; i < n; ++i) out[i] = floatToInt16(pending_[pendingPos_ + i]);
    pendingPos_ += n;
    return n;
}

const std::string& Mono16Reader::error() const {
    return error_;
}

// Mono input is returned as a copy. Otherwise each frame is the mean of its channels, as in
// Mono16Reader::read.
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
    // Equal rates or no samples give a copy. A converter that cannot be built, because a rate is
    // out of range, gives an empty vector.
    if (fromRate == toRate || count == 0) return std::vector<float>(samples, samples + count);
    MonoResampler resampler(fromRate, toRate);
    if (!resampler.ok()) return {};
    std::vector<float> out;
    // Reserves for the expected output length plus slack for the converter's rounding.
    out.reserve(static_cast<size_t>(static_cast<double>(count) * toRate / fromRate) + 64);
    resampler.push(samples, count, out);
    resampler.finish(out);
    return out;
}

std::int16_t floatToInt16(double sample) {
    if (std::isnan(sample)) return 0;
    // Clamped before scaling: anything beyond full scale is full scale, never a wrapped value.
    const double v = std::round(std::clamp(sample, -1.0, 1.0) * 32768.0);
    // 1.0 scales to 32768 and is held at 32767, -1.0 gives -32768, and 0.5 gives 16384. NaN
    // becomes 0, not a wrapped value.
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

std::vector<int16_t> floatToInt16(const std::vector<float>& samples) {
    std::vector<int16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) out[i] = floatToInt16(samples[i]);
    return out;
}

// Downmixes, resamples, then converts to 16-bit. An unsupported rate yields an empty result unless
// both rates are equal.
std::vector<int16_t> toMono16(const PcmAudio& audio, int sampleRate) {
    const std::vector<float> mono = downmixToMono(audio);
    return floatToInt16(resampleMono(mono.data(), mono.size(), audio.sampleRate, sampleRate));
}

}  // namespace plat
