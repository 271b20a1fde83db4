// The loudspeaker's queue. Everything happens on its run loop's thread.
//  - Null and Capture: buffers are consumed at the pace of the run loop's clock, one after the
//    other, by one-shot timers (exact on a virtual clock). The device "starts" on the first turn
//    of the loop after start(). Capture writes each buffer (or the part of it played before an
//    immediate stop) to the capture file at the time it began to play.
//  - Device: SDL2 playback; buffers are queued on the device as they are enqueued and come back
//    when SDL has consumed them (a 10 ms poll on the run loop). The running report comes when
//    the device has taken the first data.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioInternal.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSystem.h"

namespace plat {

namespace {

// The buffer's data and packet descriptions point into this box's own vectors; boxes are held
// through unique_ptr, so those addresses stay put as the buffers vector grows.
struct OutBufferBox {
    OutBufferBox(std::uint32_t bytes, std::uint32_t descriptions)
        : storage(bytes), packets(descriptions), buffer{bytes,
                                                        storage.data(),
                                                        0,
                                                        nullptr,
                                                        descriptions,
                                                        descriptions ? packets.data() : nullptr,
                                                        0} {}
    std::vector<unsigned char> storage;
    std::vector<PacketDescription> packets;
    AudioQueueBuffer buffer;
};

// Period of the repeating timer that polls an SDL device for consumed data.
constexpr double kDevicePollInterval = 0.01;

}  // namespace

// All queue state; it is touched only from the run loop's thread, so nothing here is locked.
struct AudioOutputQueue::Impl {
    AudioOutputQueue* self = nullptr;
    StreamFormat format;
    Callback callback = nullptr;
    void* userData = nullptr;
    RunLoop* loop = nullptr;
    AudioConfig::Output mode = AudioConfig::Output::Null;
    std::shared_ptr<audio_detail::CaptureWriter> capture;
    // Expires when the destructor runs; the call-out helpers hold a weak_ptr to it so they can
    // tell that a callback or listener disposed of the queue.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    struct Listener {
        PropertyListener fn;
        void* userData;
    };
    std::vector<Listener> listeners;
    std::vector<std::unique_ptr<OutBufferBox>> buffers;
    std::deque<AudioQueueBuffer*> pending;  // enqueued, not yet handed to the device
    bool started = false;                   // start() called and not stopped since
    bool deviceStarted = false;             // the device consumes our data
    bool stopPending = false;               // stop once the enqueued buffers have played
    // The last value reported to listeners, 0 or 1; isRunning returns it.
    std::uint32_t running = 0;
    OSStatus error = kAudioOK;  // why it stopped by itself
    float volume = 1.0f;
    std::vector<unsigned char> cookie, layout;

    // Null / Capture.
    AudioQueueBuffer* playing = nullptr;
    // Run-loop time at which the playing buffer began; capture stamps frames with it, and an
    // immediate stop uses it to work out how much was played.
    double playingStart = 0;
    RunLoop::TimerId startTimer = 0, endTimer = 0;

    // Device.
    SDL_AudioDeviceID device = 0;
    RunLoop::TimerId pollTimer = 0;
    std::uint64_t submitted = 0;  // bytes queued on the device since it was opened / cleared
    std::deque<std::pair<AudioQueueBuffer*, std::uint64_t>> inDevice;  // buffer, end offset
    // Scratch space for volume-scaled samples, reused by each submit.
    std::vector<std::int16_t> scaled;

    // Null and Capture are paced by run-loop timers; only Device relies on SDL.
    bool clockPaced() const { return mode != AudioConfig::Output::Device; }
    double frameRate() const { return format.mSampleRate; }

    // --- calling out; each returns false when the queue was disposed of meanwhile ---
    bool report(std::uint32_t value) {
        // running is set before listeners run, so a listener reading isRunning sees the new value;
        // the list is copied so listeners may add or remove themselves while it is walked.
        running = value;
        std::weak_ptr<bool> guard = alive;
        const std::vector<Listener> copy = listeners;
        for (const Listener& l : copy) {
            l.fn(l.userData, self, Property::IsRunning);
            if (guard.expired()) return false;
        }
        return true;
    }

    bool giveBack(AudioQueueBuffer* b) {
        std::weak_ptr<bool> guard = alive;
        // The callback may dispose of the queue, so the caller must stop touching members when
        // this returns false.
        callback(userData, self, b);
        return !guard.expired();
    }

    void cancelTimers() {
        // Each id is cleared even when it was already 0, so these members never refer to a dead
        // timer.
        for (RunLoop::TimerId* t : {&startTimer, &endTimer, &pollTimer}) {
            if (*t != 0) loop->invalidateTimer(*t);
            *t = 0;
        }
    }

    // Drained with a stop pending: the queue stops.
    bool finish() {
        // Reached from playNext, poll or stop once nothing is left to play; it resets the started
        // flags before reporting 0.
        cancelTimers();
        if (device != 0) {
            SDL_PauseAudioDevice(device, 1);
            SDL_ClearQueuedAudio(device);
            submitted = 0;
        }
        started = false;
        deviceStarted = false;
        stopPending = false;
        return report(0);
    }

    // --- Null / Capture ---
    void onDeviceStart() {
        // The one-shot timer has fired, so its id is no longer valid.
        startTimer = 0;
        deviceStarted = true;
        if (!report(1)) return;
        playNext();
    }

    void playNext() {
        // Buffers holding less than one frame go back at once without a timer; with 4-byte frames,
        // a byteSize of 3 is 0 frames. Otherwise the buffer lasts frames over rate: 11025 frames
        // at 11025 Hz is a 1 s timer.
        while (!playing && deviceStarted) {
            if (pending.empty()) {
                if (stopPending) finish();
                return;
            }
            AudioQueueBuffer* b = pending.front();
            pending.pop_front();
            const std::uint32_t frames = b->byteSize / format.mBytesPerFrame;
            if (frames == 0) {
                if (!giveBack(b)) return;
                continue;
            }
            playing = b;
            playingStart = loop->now();
            endTimer = loop->scheduleTimer(frames / frameRate(), false, [this] { onBufferEnd(); });
        }
    }

    void captureFrames(AudioQueueBuffer* b, std::uint32_t frames) {
        if (!capture || frames == 0) return;
        // The volume in force when the frames are written is passed along, so the capture hears
        // the same level as playback.
        capture->write(static_cast<const std::int16_t*>(b->data), frames, format.mChannelsPerFrame,
                       frameRate(), playingStart, volume);
    }

    void onBufferEnd() {
        endTimer = 0;
        AudioQueueBuffer* b = playing;
        if (!b) return;
        // The whole buffer is written to the capture before it is handed back, because the
        // callback may refill it at once.
        captureFrames(b, b->byteSize / format.mBytesPerFrame);
        playing = nullptr;
        if (!giveBack(b)) return;
        playNext();
    }

    // --- Device ---
    OSStatus openDevice() {
        // Opening a second time does nothing. A null have spec with no allowed changes makes SDL
        // convert to exactly this rate, format and channel count.
        if (device != 0) return kAudioOK;
        if (!audio_detail::ensureSdlAudio()) return kAudioNoDevice;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(std::lround(frameRate()));
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(format.mChannelsPerFrame);
        want.samples = 512;
        want.callback = nullptr;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device == 0) return kAudioNoDevice;
        submitted = 0;
        return kAudioOK;
    }

    void submit(AudioQueueBuffer* b) {
        // A trailing partial frame is dropped: a byteSize of 10 with 4-byte frames queues 8 bytes.
        const std::uint32_t bytes = b->byteSize - b->byteSize % format.mBytesPerFrame;
        if (bytes > 0) {
            const auto* src = static_cast<const std::int16_t*>(b->data);
            const std::size_t n = bytes / 2;
            // Volumes this close to 1 are queued unscaled; otherwise each int16 sample is
            // multiplied and rounded into scaled.
            if (volume >= 0.9999f) {
                SDL_QueueAudio(device, src, bytes);
            } else {
                scaled.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    scaled[i] = static_cast<std::int16_t>(std::lround(src[i] * volume));
                SDL_QueueAudio(device, scaled.data(), bytes);
            }
        }
        // submitted grows even by 0, so an empty buffer's end offset equals the previous one's and
        // it comes back together with it.
        submitted += bytes;
        inDevice.emplace_back(b, submitted);
    }

    void poll() {
        if (device == 0) return;
        // A device pulled out (or whose server went away) is stopped for good: the queue stops.
        if (SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
            // stopNow sends no report, so the lost device is reported here after the error is
            // recorded.
            stopNow();
            SDL_CloseAudioDevice(device);
            device = 0;
            error = kAudioNoDevice;
            report(0);
            return;
        }
        const std::uint64_t queued = SDL_GetQueuedAudioSize(device);
        // SDL reports what is still queued; what it has consumed is everything submitted minus
        // that.
        const std::uint64_t consumed = submitted > queued ? submitted - queued : 0;
        // The device counts as started once it has consumed something, or when there is nothing
        // queued, or when the first queued buffer was empty (end offset 0); the running report is
        // sent only once.
        if (!deviceStarted && (consumed > 0 || inDevice.empty() || inDevice.front().second == 0)) {
            deviceStarted = true;
            if (!report(1)) return;
        }
        if (!deviceStarted) return;
        // Buffers come back in order once SDL has consumed past their end: with ends 4096 and 8192
        // and 8192 submitted, 3000 still queued means 5192 consumed and only the first comes back.
        while (!inDevice.empty() && inDevice.front().second <= consumed) {
            AudioQueueBuffer* b = inDevice.front().first;
            inDevice.pop_front();
            if (!giveBack(b)) return;
        }
        if (inDevice.empty() && pending.empty() && stopPending) finish();
    }

    // Stops without reporting; the caller decides whether to report. Buffers still pending or
    // queued on the device are dropped without going through the callback.
    void stopNow() {
        cancelTimers();
        if (playing) {
            // Only the part already played reaches the capture: 0.25 s at 11025 Hz is about 2756
            // frames, clamped to the buffer's length.
            const double played = (loop->now() - playingStart) * frameRate();
            const auto frames = static_cast<std::uint32_t>(std::clamp(
                played, 0.0, static_cast<double>(playing->byteSize / format.mBytesPerFrame)));
            captureFrames(playing, frames);
            playing = nullptr;
        }
        if (device != 0) {
            SDL_PauseAudioDevice(device, 1);
            SDL_ClearQueuedAudio(device);
            submitted = 0;
        }
        inDevice.clear();
        pending.clear();
        started = false;
        deviceStarted = false;
        stopPending = false;
    }
};

AudioOutputQueue::AudioOutputQueue() : impl_(std::make_unique<Impl>()) {}

OSStatus AudioOutputQueue::create(const StreamFormat& format, Callback callback, void* userData,
                                  RunLoop* loop, std::unique_ptr<AudioOutputQueue>* queue) {
    if (!queue || !callback) return kAudioParamError;
    queue->reset();
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::OutputCreate)) return s;
    if (!format.isPlayablePCM16()) return kAudioUnsupportedFormat;
    std::unique_ptr<AudioOutputQueue> q(new AudioOutputQueue);
    Impl& d = *q->impl_;
    d.self = q.get();
    d.format = format;
    d.callback = callback;
    d.userData = userData;
    // A null loop means the main run loop; every timer and callback of this queue then runs on
    // that loop's thread.
    d.loop = loop ? loop : &RunLoop::main();
    d.mode = AudioSystem::config().output;
    // The capture writer is chosen when the queue is created, not when it starts.
    if (d.mode == AudioConfig::Output::Capture) d.capture = audio_detail::currentCapture();
    *queue = std::move(q);
    return kAudioOK;
}

AudioOutputQueue::~AudioOutputQueue() {
    // Reset first, so a callback or listener that is disposing of this queue sees its guard expire
    // and returns without touching freed state.
    impl_->alive.reset();
    impl_->stopNow();
    if (impl_->device != 0) SDL_CloseAudioDevice(impl_->device);
}

OSStatus AudioOutputQueue::addPropertyListener(Property, PropertyListener listener,
                                               void* userData) {
    if (!listener) return kAudioParamError;
    // Duplicates are kept; removePropertyListener drops every entry with the same function and
    // userData.
    impl_->listeners.push_back({listener, userData});
    return kAudioOK;
}

OSStatus AudioOutputQueue::removePropertyListener(Property, PropertyListener listener,
                                                  void* userData) {
    auto& l = impl_->listeners;
    l.erase(std::remove_if(l.begin(), l.end(),
                           [&](const Impl::Listener& x) {
                               return x.fn == listener && x.userData == userData;
                           }),
            l.end());
    return kAudioOK;
}

OSStatus AudioOutputQueue::isRunning(std::uint32_t* running) const {
    if (!running) return kAudioParamError;
    *running = impl_->running;
    return kAudioOK;
}

OSStatus AudioOutputQueue::streamFormat(StreamFormat* format) const {
    if (!format) return kAudioParamError;
    *format = impl_->format;
    return kAudioOK;
}

OSStatus AudioOutputQueue::allocateBuffer(std::uint32_t bytes, std::uint32_t packetDescriptions,
                                          AudioQueueBuffer** buffer) {
    if (!buffer || bytes == 0) return kAudioParamError;
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::OutputAllocate)) return s;
    // The buffer stays owned by the queue until the queue is destroyed; there is no way to free it
    // on its own.
    impl_->buffers.push_back(std::make_unique<OutBufferBox>(bytes, packetDescriptions));
    *buffer = &impl_->buffers.back()->buffer;
    return kAudioOK;
}

OSStatus AudioOutputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    Impl& d = *impl_;
    const bool ours = std::any_of(d.buffers.begin(), d.buffers.end(),
                                  [&](const auto& b) { return &b->buffer == buffer; });
    if (!buffer || !ours) return kAudioInvalidBuffer;
    if (buffer->byteSize > buffer->capacity) return kAudioParamError;
    // A buffer is the queue's until it comes back: it cannot be enqueued twice.
    const bool queued = buffer == d.playing ||
                        std::find(d.pending.begin(), d.pending.end(), buffer) != d.pending.end() ||
                        std::any_of(d.inDevice.begin(), d.inDevice.end(),
                                    [&](const auto& e) { return e.first == buffer; });
    if (queued) return kAudioInvalidBuffer;
    // In clock-paced modes an idle queue whose device has started begins playing the new buffer
    // right away; in Device mode buffers wait in pending until start() opens the device.
    if (d.clockPaced()) {
        d.pending.push_back(buffer);
        if (d.deviceStarted && !d.playing) d.playNext();
    } else if (d.started && d.device != 0) {
        d.submit(buffer);
    } else {
        d.pending.push_back(buffer);
    }
    return kAudioOK;
}

OSStatus AudioOutputQueue::start() {
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::OutputStart)) return s;
    Impl& d = *impl_;
    // start() is a no-op while started; a new start clears the error left by a lost device.
    if (d.started) return kAudioOK;
    d.error = kAudioOK;
    if (d.clockPaced()) {
        d.started = true;
        // A zero delay makes the device start on the next turn of the loop; the timer holds a
        // reference to the Impl, which stopNow cancels in the destructor.
        d.startTimer = d.loop->scheduleTimer(0.0, false, [&d] { d.onDeviceStart(); });
        return kAudioOK;
    }
    if (OSStatus s = d.openDevice()) return s;
    d.started = true;
    // Buffers enqueued before start are submitted in the order they were enqueued, before the
    // device is unpaused.
    while (!d.pending.empty()) {
        d.submit(d.pending.front());
        d.pending.pop_front();
    }
    SDL_PauseAudioDevice(d.device, 0);
    d.pollTimer = d.loop->scheduleTimer(kDevicePollInterval, true, [&d] { d.poll(); });
    return kAudioOK;
}

OSStatus AudioOutputQueue::stop(bool immediate) {
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::OutputStop)) return s;
    Impl& d = *impl_;
    // A deferred stop finishes at once only if everything has already played; otherwise playNext
    // or poll finishes when the queue drains, which may be after the device starts.
    if (!immediate) {
        d.stopPending = true;
        if (d.deviceStarted && !d.playing && d.pending.empty() && d.inDevice.empty()) d.finish();
        return kAudioOK;
    }
    const bool wasRunning = d.running != 0;
    d.stopNow();
    // A queue that never reported running gets no stopped report either.
    if (wasRunning) d.report(0);
    return kAudioOK;
}

OSStatus AudioOutputQueue::error() const {
    return impl_->error;
}

OSStatus AudioOutputQueue::setVolume(float volume) {
    // Written in negated form so that NaN is rejected too; the new volume applies to later submits
    // and captures, not to data already queued on SDL.
    if (!(volume >= 0.0f && volume <= 1.0f)) return kAudioParamError;
    impl_->volume = volume;
    return kAudioOK;
}

float AudioOutputQueue::volume() const {
    return impl_->volume;
}

OSStatus AudioOutputQueue::setMagicCookie(const void* data, std::uint32_t size) {
    // A null pointer with size 0 clears the stored cookie.
    if (!data && size > 0) return kAudioParamError;
    const auto* p = static_cast<const unsigned char*>(data);
    impl_->cookie.assign(p, p + size);
    return kAudioOK;
}

OSStatus AudioOutputQueue::setChannelLayout(const void* data, std::uint32_t size) {
    if (!data && size > 0) return kAudioParamError;
    const auto* p = static_cast<const unsigned char*>(data);
    impl_->layout.assign(p, p + size);
    return kAudioOK;
}

}  // namespace plat
