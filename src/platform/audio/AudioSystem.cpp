/*
 * Holds the process-wide audio back-end choice and what the queues share: the configuration, the
 * file microphone's samples, the capture writer and the injected failures. Configuration and
 * capture pointer sit in a mutex-guarded state that is never destroyed; the feed, its epoch and
 * the unplugged flag are atomics that audio threads read without the lock. configure() loads the
 * new feed and opens the new capture before touching the state, so a failure leaves the old
 * configuration in place. readMicFrames maps frame positions onto feed samples; CaptureWriter
 * appends mono 16-bit frames to a WAV file and rewrites its 44-byte header after each write.
 */
#include "platform/audio/AudioSystem.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/audio/AudioInternal.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/WavFile.h"

namespace plat {

namespace audio_detail {
namespace {

constexpr int kMicRate = 11025;  // the voice format: the file microphone is kept at this rate
constexpr double kMaxMicSeconds = 3600.0;  // longest file the microphone keeps in memory

struct SystemState {
    std::mutex m;
    AudioConfig config;
    std::shared_ptr<CaptureWriter> capture;
    // Per operation: the status to return and how many more calls get it.
    std::map<AudioSystem::Op, std::pair<OSStatus, int>> faults;
    // SDL audio is initialized at most once; shutdown clears both flags so the next use tries
    // again.
    bool sdlTried = false;
    bool sdlReady = false;
    bool atexitInstalled = false;
};

SystemState& state() {
    static SystemState* s = new SystemState;  // lives to the very end (atexit handlers use it)
    return *s;
}

std::atomic<bool> g_micUnplugged{false};
// NaN means no epoch yet; the first micEpoch call fixes it.
std::atomic<double> g_micEpoch{std::numeric_limits<double>::quiet_NaN()};
// An atomic shared_ptr lets audio threads load the feed while configure or speak replace it.
std::atomic<std::shared_ptr<const MicFeed>> g_feed;

// A WAV file as microphone sound, at the voice rate.
std::shared_ptr<const MicFeed> loadFeed(const std::string& path, bool loop, double startTime,
                                        std::string* error) {
    auto feed = std::make_shared<MicFeed>();
    std::string why;
    // Streamed and converted on the way in: only the voice-rate samples are kept.
    if (!WavFile::readMono16(path, kMicRate, feed->samples, &why, kMaxMicSeconds)) {
        // An empty reason is replaced with a generic message naming the file.
        if (error) *error = why.empty() ? path + ": cannot be read" : why;
        return nullptr;
    }
    feed->rate = kMicRate;
    feed->loop = loop;
    // NaN makes the feed start at the microphone epoch; speak passes the current time instead.
    feed->startTime = startTime;
    return feed;
}

void closeCaptureAtExit() {
    // The pointer is copied under the state lock and closed outside it, so the close and its fsync
    // do not hold the state lock.
    std::shared_ptr<CaptureWriter> capture;
    {
        std::lock_guard lock(state().m);
        capture = state().capture;
    }
    if (capture) capture->close();
}

// WAV fields are little-endian: 0x12345678 is stored as 78 56 34 12.
void putLE32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void putLE16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// pwrite at an explicit offset lets header rewrites at 0 and data appends work without a shared
// file position. Interrupted writes are retried, partial writes continue, and a zero-byte write
// becomes ENOSPC so the caller's errno describes the failure.
bool writeAll(int fd, const void* data, std::size_t size, off_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

void readMicFrames(const MicFeed* feed, double epoch, std::int64_t position, std::uint32_t frames,
                   double rate, std::uint32_t channels, std::int16_t* out) {
    // A null or empty feed yields silence for every frame and channel.
    const auto size = feed ? static_cast<std::int64_t>(feed->samples.size()) : 0;
    if (size == 0) {
        std::fill(out, out + static_cast<std::size_t>(frames) * channels, std::int16_t{0});
        return;
    }
    const double start = std::isnan(feed->startTime) ? epoch : feed->startTime;
    // Compared after rounding, so a rate of 11025.0 takes the direct indexing path.
    const bool sameRate = std::lround(rate) == feed->rate;
    // Example at 11025 Hz with the feed starting 2 s after the epoch: offset is 22050, position
    // 22050 reads sample 0, and earlier positions get negative indices and stay silent.
    const std::int64_t offset = std::llround((start - epoch) * rate);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::int64_t p = position + i;
        std::int64_t idx;
        if (sameRate) {
            idx = p - offset;
        } else {
            // Different rates pick the nearest earlier sample: at 44100 Hz from an 11025 Hz feed
            // starting at the epoch, position 4 gives 4/44100*11025 = 1, so each sample repeats
            // four times; the 1e-9 keeps exact multiples from rounding down one index.
            idx = static_cast<std::int64_t>(
                std::floor((static_cast<double>(p) / rate - (start - epoch)) * feed->rate + 1e-9));
        }
        std::int16_t s = 0;
        if (idx >= 0) {
            if (idx < size) {
                s = feed->samples[static_cast<std::size_t>(idx)];
            } else if (feed->loop) {
                // Past the end a looping feed wraps around (idx % size); a non-looping one falls
                // silent.
                s = feed->samples[static_cast<std::size_t>(idx % size)];
            }
        }
        // The mono sample is copied into every channel of the frame.
        for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = s;
    }
}

CaptureWriter::~CaptureWriter() {
    close();
}

std::shared_ptr<CaptureWriter> CaptureWriter::open(const std::string& path, int rate, bool gaps,
                                                   std::string* error) {
    // The file is truncated, and a header for zero frames is written at once.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::shared_ptr<CaptureWriter> w(new CaptureWriter);
    w->fd_ = fd;
    w->path_ = path;
    w->rate_ = rate;
    w->gaps_ = gaps;
    std::lock_guard lock(w->m_);
    if (!w->writeHeaderLocked()) {
        if (error) *error = path + ": " + std::strerror(errno);
        struct stat st {};
        // Only a regular file is removed, so a device path given as the capture is never unlinked.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
        ::close(fd);
        w->fd_ = -1;
        return nullptr;
    }
    return w;
}

std::string CaptureWriter::error() const {
    std::lock_guard lock(m_);
    return error_;
}

void CaptureWriter::failLocked(int error) {
    // Only the first failure is recorded; appendLocked refuses every later write once error_ is
    // set.
    if (!error_.empty()) return;
    error_ = path_ + ": " + std::strerror(error);
    // What is in the file stays a valid WAV of everything written before the failure.
    [[maybe_unused]] int r = ::ftruncate(fd_, static_cast<off_t>(44 + frames_ * 2));
    writeHeaderLocked();
    reportProblem("cannot write the sound to " + error_ + "; nothing more is written to it");
}

bool CaptureWriter::writeHeaderLocked() {
    if (fd_ < 0) return false;
    // Clamps the data size so the RIFF size 36 + dataBytes still fits in 32 bits: (0xFFFFFFFF -
    // 44) / 2 = 2147483625 frames give 4294967250 data bytes.
    const std::uint64_t maxFrames = (0xFFFFFFFFull - 44) / 2;
    const auto dataBytes = static_cast<std::uint32_t>(std::min(frames_, maxFrames) * 2);
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    putLE32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLE32(h + 16, 16);
    putLE16(h + 20, 1);  // integer PCM
    putLE16(h + 22, 1);  // mono
    putLE32(h + 24, static_cast<std::uint32_t>(rate_));
    // Byte rate and block align follow from mono 16-bit: 2 bytes per frame.
    putLE32(h + 28, static_cast<std::uint32_t>(rate_) * 2);
    putLE16(h + 32, 2);
    putLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLE32(h + 40, dataBytes);
    return writeAll(fd_, h, sizeof h, 0);
}

bool CaptureWriter::appendLocked(const std::int16_t* samples, std::size_t count) {
    if (fd_ < 0 || !error_.empty()) return false;
    if (count == 0) return true;
    // Data goes at 44 + frames_ * 2, and frames_ grows only after the whole block is written.
    if (!writeAll(fd_, samples, count * 2, static_cast<off_t>(44 + frames_ * 2))) {
        failLocked(errno);
        return false;
    }
    frames_ += count;
    return true;
}

void CaptureWriter::write(const std::int16_t* samples, std::uint32_t frames, std::uint32_t channels,
                          double rate, double startTime, float volume) {
    if (frames == 0 || channels == 0) return;
    // Down-mix, volume, and the capture's rate.
    std::vector<float> mono(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) sum += samples[i * channels + c];
        // Down-mix by averaging: a stereo frame (1000, 3000) becomes 2000 / 32768, then scaled by
        // volume.
        mono[i] = sum / static_cast<float>(channels) / 32768.0f * volume;
    }
    const int inRate = static_cast<int>(std::lround(rate));
    // Resampled only when the rounded input rate differs from the capture's rate.
    std::vector<std::int16_t> out = floatToInt16(
        inRate == rate_ ? mono : resampleMono(mono.data(), mono.size(), inRate, rate_));

    // Conversion runs before the lock is taken; only the file writes are serialized.
    std::lock_guard lock(m_);
    if (fd_ < 0 || !error_.empty()) return;
    if (gaps_) {
        if (!haveEpoch_) {
            haveEpoch_ = true;
            epoch_ = startTime;
        }
        // The first write fixes the epoch; later ones are placed by start time. At 11025 Hz, a
        // buffer 0.5 s later gives target floor(5512.5 + 0.5) = 5513, so with 2000 frames written,
        // 3513 zero frames come first. An earlier target adds no silence.
        const double target = std::floor((startTime - epoch_) * rate_ + 0.5);
        // The silence in between, a piece at a time (a long pause is no big allocation).
        static const std::vector<std::int16_t> silence(1 << 15, 0);
        while (target > static_cast<double>(frames_)) {
            const auto n = static_cast<std::size_t>(
                std::min(target - static_cast<double>(frames_), double(silence.size())));
            if (!appendLocked(silence.data(), n)) return;
        }
    }
    if (!appendLocked(out.data(), out.size())) return;
    // The header is rewritten after every write so the sizes match what is on disk.
    if (!writeHeaderLocked()) failLocked(errno);
}

void CaptureWriter::close() {
    std::lock_guard lock(m_);
    if (fd_ < 0) return;
    // After a failure the header and fsync are skipped; the descriptor is closed either way, and a
    // second close returns at once.
    if (error_.empty()) {
        if (!writeHeaderLocked())
            failLocked(errno);
        else if (::fsync(fd_) != 0 && errno != EINVAL)  // devices and pipes cannot be synced
            failLocked(errno);
    }
    ::close(fd_);
    fd_ = -1;
}

std::uint64_t CaptureWriter::frames() const {
    std::lock_guard lock(m_);
    return frames_;
}

bool microphoneUnplugged() {
    return g_micUnplugged.load();
}

std::shared_ptr<const MicFeed> currentFeed() {
    return g_feed.load();
}

std::shared_ptr<CaptureWriter> currentCapture() {
    std::lock_guard lock(state().m);
    return state().capture;
}

double micEpoch(double now) {
    // The compare-exchange makes concurrent first callers agree: the loser returns the winner's
    // epoch.
    double e = g_micEpoch.load();
    if (std::isnan(e)) {
        double expected = e;
        if (g_micEpoch.compare_exchange_strong(expected, now)) return now;
        return g_micEpoch.load();
    }
    return e;
}

bool ensureSdlAudio() {
    std::lock_guard lock(state().m);
    if (!state().sdlTried) {
        state().sdlTried = true;
        state().sdlReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return state().sdlReady;
}

int sdlCaptureDeviceCount() {
    if (!ensureSdlAudio()) return 0;
    // 1 asks for capture devices; a negative error count becomes 0.
    return std::max(0, SDL_GetNumAudioDevices(1));
}

}  // namespace audio_detail

using namespace audio_detail;

bool AudioSystem::configure(const AudioConfig& config, std::string* error) {
    std::shared_ptr<const MicFeed> mic;
    std::shared_ptr<CaptureWriter> capture;
    if (config.input == AudioConfig::Input::File) {
        mic = loadFeed(config.micFile, config.loopMic, std::numeric_limits<double>::quiet_NaN(),
                       error);
        if (!mic) return false;
    }
    if (config.output == AudioConfig::Output::Capture) {
        // A missing or non-positive rate falls back to 11025 Hz.
        const int rate = config.captureRate > 0 ? config.captureRate : 11025;
        capture = CaptureWriter::open(config.speakerFile, rate, config.captureGaps, error);
        if (!capture) return false;
    }
    std::shared_ptr<CaptureWriter> old;
    {
        std::lock_guard lock(state().m);
        old = std::move(state().capture);
        state().config = config;
        g_feed.store(std::move(mic));
        state().capture = std::move(capture);
        if (!state().atexitInstalled) {
            state().atexitInstalled = true;
            // The exit handler is installed once, whatever the number of configure calls.
            std::atexit(closeCaptureAtExit);
        }
    }
    // The old writer is closed after the swap and outside the lock.
    if (old) old->close();
    // The next microphone read starts a new timeline, and the new configuration starts with its
    // microphone plugged in.
    g_micEpoch.store(std::numeric_limits<double>::quiet_NaN());
    g_micUnplugged.store(false);  // a new configuration has its microphone plugged in
    return true;
}

const AudioConfig& AudioSystem::config() {
    std::lock_guard lock(state().m);
    return state().config;
}

void AudioSystem::shutdown() {
    std::shared_ptr<CaptureWriter> capture;
    bool sdl = false;
    {
        std::lock_guard lock(state().m);
        // The writer stays in the state after closing; later writes return at once because its
        // descriptor is -1.
        capture = state().capture;
        sdl = state().sdlReady;
        state().sdlReady = false;
        state().sdlTried = false;
    }
    if (capture) capture->close();
    if (sdl) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioSystem::inputAvailable() {
    AudioConfig::Input input;
    {
        std::lock_guard lock(state().m);
        input = state().config.input;
    }
    // The lock is released first: sdlCaptureDeviceCount takes the same non-recursive mutex through
    // ensureSdlAudio.
    switch (input) {
        case AudioConfig::Input::File:
            return !g_micUnplugged.load();
        case AudioConfig::Input::Device:
            return sdlCaptureDeviceCount() > 0;
        case AudioConfig::Input::None:
            break;
    }
    return false;
}

double AudioSystem::micDuration() {
    auto mic = currentFeed();
    return mic ? mic->duration() : 0.0;
}

std::optional<double> AudioSystem::speak(const std::string& path, std::string* error) {
    // The file is read before taking the lock and stamped with the current time, so it plays from
    // the moment of the call.
    auto feed = loadFeed(path, false, plat::now(), error);
    if (!feed) return std::nullopt;
    const double duration = feed->duration();
    bool becameAvailable = false;
    {
        std::lock_guard lock(state().m);
        if (state().config.input == AudioConfig::Input::Device) {
            if (error) *error = "the microphone is a sound device; it cannot play a file";
            return std::nullopt;
        }
        if (state().config.input == AudioConfig::Input::None) {
            state().config.input = AudioConfig::Input::File;
            state().config.micFile = path;
            becameAvailable = true;
        }
        g_feed.store(std::move(feed));
    }
    // Notified outside the lock, after the feed is in place.
    if (becameAvailable) AudioSession::shared().setInputAvailable(true);
    return duration;
}

double AudioSystem::micTime() {
    double e = g_micEpoch.load();
    // -1 until the first microphone read fixed an epoch.
    if (std::isnan(e)) return -1.0;
    return plat::now() - e;
}

std::string AudioSystem::capturePath() {
    auto c = currentCapture();
    return c ? c->path() : std::string();
}

std::uint64_t AudioSystem::capturedFrames() {
    auto c = currentCapture();
    return c ? c->frames() : 0;
}

std::string AudioSystem::captureError() {
    auto c = currentCapture();
    return c ? c->error() : std::string();
}

void AudioSystem::setMicrophonePlugged(bool plugged) {
    // exchange returns the previous unplugged flag; if it already matches the new one, nothing
    // changes, so unplugging twice does nothing the second time.
    if (g_micUnplugged.exchange(!plugged) == !plugged) return;
    if (!plugged) loseInputDevices();
    AudioSession::shared().setInputAvailable(inputAvailable());
}

bool AudioSystem::microphonePlugged() {
    return !g_micUnplugged.load();
}

void AudioSystem::failRunningInputQueues() {
    loseInputDevices();
}

void AudioSystem::injectFailure(Op op, OSStatus status, int times) {
    std::lock_guard lock(state().m);
    // A count of zero or less removes any pending failure for the operation.
    if (times <= 0) {
        state().faults.erase(op);
    } else {
        state().faults[op] = {status, times};
    }
}

void AudioSystem::clearInjectedFailures() {
    std::lock_guard lock(state().m);
    state().faults.clear();
}

OSStatus AudioSystem::takeInjectedFailure(Op op) {
    std::lock_guard lock(state().m);
    auto it = state().faults.find(op);
    if (it == state().faults.end()) return kAudioOK;
    OSStatus s = it->second.first;
    // Each call uses up one occurrence; the entry is dropped when the count reaches zero.
    if (--it->second.second <= 0) state().faults.erase(it);
    // FileZeroPacketSize is a value fault: report it with a non-zero marker.
    if (op == Op::FileZeroPacketSize && s == kAudioOK) s = kAudioInvalidFile;
    return s;
}

}  // namespace plat
