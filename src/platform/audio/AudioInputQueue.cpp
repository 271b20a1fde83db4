// The microphone's queue. A worker thread of its own fills the enqueued buffers and calls the
// callback. Where the frames come from:
//  - Device: SDL2 capture at the queue's format (SDL converts), drained every 10 ms;
//  - File on a real clock: the worker sleeps until each buffer's last frame is due;
//  - File on a virtual clock: a one-shot timer of the main run loop fires when a buffer's last
//    frame is due, hands the frames to the worker and waits until the worker has delivered them,
//    so that after RunLoop::advance every buffer due has been through the callback;
//  - None: nothing arrives.
// A queue whose device goes away (SDL reports the capture device stopped; the file microphone
// unplugged by a test) stops by itself and tells its running listeners on the main run loop.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioInternal.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSystem.h"

namespace plat {

namespace {

struct BufferBox {
    explicit BufferBox(std::uint32_t bytes)
        : storage(bytes), buffer{bytes, storage.data(), 0, nullptr, 0, nullptr, 0} {}
    std::vector<unsigned char> storage;
    AudioQueueBuffer buffer;
};

}  // namespace

struct AudioInputQueue::Impl : std::enable_shared_from_this<AudioInputQueue::Impl> {
    AudioInputQueue* self = nullptr;
    StreamFormat format;
    Callback callback = nullptr;
    void* userData = nullptr;
    AudioConfig::Input mode = AudioConfig::Input::None;

    std::vector<std::unique_ptr<BufferBox>> buffers;
    std::vector<std::int16_t> staging;  // worker only
    std::uint32_t stagingFrames = 0;

    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<AudioQueueBuffer*> enqueued;
    std::uint32_t fill = 0;  // bytes already in enqueued.front()
    bool running = false;
    bool quit = false;
    bool workerBusy = false;  // in the callback or in SDL, outside the lock
    std::thread::id workerId;
    std::thread worker;

    std::int64_t position = 0;     // next frame of the microphone time line
    double epoch = 0;              // plat::now() of microphone frame 0
    double bufferStartSample = 0;  // sample time of the buffer being filled
    bool virtualPacing = false;
    RunLoop* loop = nullptr;
    RunLoop::TimerId timer = 0;
    bool handoff = false;
    std::uint32_t handoffFrames = 0;
    SDL_AudioDeviceID device = 0;

    // Stopped by itself: why, and who is told (main thread).
    OSStatus error = kAudioOK;
    struct Listener {
        PropertyListener fn;
        void* userData;
    };
    std::vector<Listener> listeners;

    double rate() const { return format.mSampleRate; }
    std::uint32_t frameBytes() const { return format.mBytesPerFrame; }

    // Frames wanted to complete the buffer being filled (0.1 s when none is enqueued).
    std::uint32_t nextChunkFrames() const {
        std::uint32_t frames;
        if (enqueued.empty()) {
            frames = static_cast<std::uint32_t>(std::ceil(rate() * 0.1));
        } else {
            frames = (enqueued.front()->capacity - fill) / frameBytes();
        }
        return std::clamp<std::uint32_t>(frames, 1, stagingFrames);
    }

    void deliverLocked(std::unique_lock<std::mutex>& lock, const std::int16_t* samples,
                       std::uint32_t frames) {
        const std::uint32_t channels = format.mChannelsPerFrame;
        while (frames > 0 && running) {
            if (enqueued.empty()) {
                bufferStartSample += frames;  // lost: nobody listening
                return;
            }
            AudioQueueBuffer* b = enqueued.front();
            const std::uint32_t room = (b->capacity - fill) / frameBytes();
            const std::uint32_t take = std::min(room, frames);
            if (take > 0) {
                std::memcpy(static_cast<unsigned char*>(b->data) + fill, samples,
                            static_cast<std::size_t>(take) * frameBytes());
                fill += take * frameBytes();
                samples += static_cast<std::size_t>(take) * channels;
                frames -= take;
            }
            if (b->capacity - fill < frameBytes()) {
                enqueued.pop_front();
                b->byteSize = fill;
                fill = 0;
                const std::uint32_t packets = b->byteSize / frameBytes();
                const AudioTimeStamp stamp{bufferStartSample, plat::now()};
                bufferStartSample += packets;
                workerBusy = true;
                lock.unlock();
                callback(userData, self, b, &stamp, packets, nullptr);
                lock.lock();
                workerBusy = false;
                cv.notify_all();
            }
        }
    }

    void readMic(std::uint32_t frames) {
        const std::shared_ptr<const audio_detail::MicFeed> feed = audio_detail::currentFeed();
        audio_detail::readMicFrames(feed.get(), epoch, position, frames, rate(),
                                    format.mChannelsPerFrame, staging.data());
        position += frames;
    }

    void run() {
        std::unique_lock lock(m);
        while (!quit) {
            if (!running) {
                cv.wait(lock);
                continue;
            }
            if (mode == AudioConfig::Input::File && virtualPacing) {
                if (!handoff) {
                    cv.wait(lock);
                    continue;
                }
                readMic(handoffFrames);
                deliverLocked(lock, staging.data(), handoffFrames);
                handoff = false;
                cv.notify_all();
                continue;
            }
            if (mode == AudioConfig::Input::File) {
                const std::uint32_t n = nextChunkFrames();
                const double due = epoch + static_cast<double>(position + n) / rate();
                const double wait = due - plat::now();
                if (wait > 0) {
                    cv.wait_for(lock, std::chrono::duration<double>(std::min(wait, 0.5)));
                    continue;
                }
                readMic(n);
                deliverLocked(lock, staging.data(), n);
                continue;
            }
            if (mode == AudioConfig::Input::Device && device != 0) {
                const SDL_AudioDeviceID dev = device;
                workerBusy = true;
                lock.unlock();
                const Uint32 got =
                    SDL_DequeueAudio(dev, staging.data(), stagingFrames * frameBytes());
                // A device that was pulled out (or whose server went away) is stopped for good.
                const bool lost =
                    got < frameBytes() && SDL_GetAudioDeviceStatus(dev) == SDL_AUDIO_STOPPED;
                lock.lock();
                workerBusy = false;
                cv.notify_all();
                if (!running) continue;
                if (got >= frameBytes()) {
                    deliverLocked(lock, staging.data(), got / frameBytes());
                } else if (lost) {
                    loseDeviceLocked(lock);
                } else {
                    // Nothing queued: sleep until the rest of the buffer being filled can have
                    // arrived (10 to 100 ms), not ten milliseconds at a time.
                    const double rest = static_cast<double>(nextChunkFrames()) / rate();
                    cv.wait_for(lock, std::chrono::duration<double>(std::clamp(rest, 0.01, 0.1)));
                }
                continue;
            }
            cv.wait(lock);
        }
    }

    // Main run loop, virtual clock: the buffer being filled is due.
    void tick() {
        std::unique_lock lock(m);
        timer = 0;
        if (!running) return;
        handoffFrames = nextChunkFrames();
        handoff = true;
        cv.notify_all();
        cv.wait(lock, [&] { return !handoff || !running; });
        scheduleTickLocked();
    }

    void scheduleTickLocked() {
        if (!running || !loop) return;
        const double due = epoch + static_cast<double>(position + nextChunkFrames()) / rate();
        timer = loop->scheduleTimer(std::max(0.0, due - loop->now()), false,
                                    [keep = shared_from_this()] { keep->tick(); });
    }

    // The device went away while running: stop, and tell the listeners on the main run loop.
    void loseDeviceLocked(std::unique_lock<std::mutex>& lock) {
        if (!running) return;
        stopLocked(lock);
        error = kAudioNoDevice;
        if (!RunLoop::hasMain()) return;
        RunLoop::main().post([weak = weak_from_this()] {
            if (auto d = weak.lock()) d->reportStopped();
        });
    }

    // Main thread. A listener may dispose of the queue: nobody is called after that.
    void reportStopped() {
        std::vector<Listener> copy;
        {
            std::lock_guard lock(m);
            if (!self || running) return;
            copy = listeners;
        }
        for (const Listener& l : copy) {
            AudioInputQueue* q = nullptr;
            {
                std::lock_guard lock(m);
                q = self;
            }
            if (!q) return;
            l.fn(l.userData, q, Property::IsRunning);
        }
    }

    void stopLocked(std::unique_lock<std::mutex>& lock) {
        if (!running) return;
        running = false;
        handoff = false;
        cv.notify_all();
        if (std::this_thread::get_id() != workerId) cv.wait(lock, [&] { return !workerBusy; });
        enqueued.clear();
        fill = 0;
        if (timer != 0 && loop) loop->invalidateTimer(timer);
        timer = 0;
        if (device != 0) {
            SDL_CloseAudioDevice(device);
            device = 0;
        }
    }
};

namespace {

// Every input queue made, for loseInputDevices().
std::mutex gQueuesMutex;
std::vector<std::weak_ptr<AudioInputQueue::Impl>> gQueues;

}  // namespace

namespace audio_detail {

void loseInputDevices() {
    std::vector<std::shared_ptr<AudioInputQueue::Impl>> live;
    {
        std::lock_guard lock(gQueuesMutex);
        std::erase_if(gQueues, [](const auto& w) { return w.expired(); });
        for (const auto& w : gQueues)
            if (auto d = w.lock()) live.push_back(std::move(d));
    }
    for (const auto& d : live) {
        std::unique_lock lock(d->m);
        d->loseDeviceLocked(lock);
    }
}

}  // namespace audio_detail

AudioInputQueue::AudioInputQueue() : impl_(std::make_shared<Impl>()) {}

OSStatus AudioInputQueue::create(const StreamFormat& format, Callback callback, void* userData,
                                 std::unique_ptr<AudioInputQueue>* queue) {
    if (!queue || !callback) return kAudioParamError;
    queue->reset();
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::InputCreate)) return s;
    if (!format.isPlayablePCM16()) return kAudioUnsupportedFormat;
    std::unique_ptr<AudioInputQueue> q(new AudioInputQueue);
    Impl& d = *q->impl_;
    d.self = q.get();
    d.format = format;
    d.callback = callback;
    d.userData = userData;
    d.mode = AudioSystem::config().input;
    // One second of frames: the most the worker handles at a time.
    d.stagingFrames = static_cast<std::uint32_t>(std::ceil(format.mSampleRate));
    d.staging.assign(static_cast<std::size_t>(d.stagingFrames) * format.mChannelsPerFrame, 0);
    d.worker = std::thread([keep = q->impl_] { keep->run(); });
    d.workerId = d.worker.get_id();
    {
        std::lock_guard lock(gQueuesMutex);
        gQueues.push_back(q->impl_);
    }
    *queue = std::move(q);
    return kAudioOK;
}

AudioInputQueue::~AudioInputQueue() {
    {
        std::unique_lock lock(impl_->m);
        impl_->self = nullptr;  // a pending report of a lost device calls nobody
        impl_->listeners.clear();
        impl_->stopLocked(lock);
        impl_->quit = true;
        impl_->cv.notify_all();
    }
    if (impl_->worker.joinable()) {
        if (std::this_thread::get_id() == impl_->workerId) {
            impl_->worker.detach();  // disposed of from its own callback
        } else {
            impl_->worker.join();
        }
    }
}

OSStatus AudioInputQueue::streamFormat(StreamFormat* format) const {
    if (!format) return kAudioParamError;
    *format = impl_->format;
    return kAudioOK;
}

OSStatus AudioInputQueue::maximumOutputPacketSize(std::uint32_t* size) const {
    if (!size) return kAudioParamError;
    *size = impl_->format.mBytesPerPacket;
    return kAudioOK;
}

OSStatus AudioInputQueue::allocateBuffer(std::uint32_t bytes, AudioQueueBuffer** buffer) {
    if (!buffer || bytes == 0) return kAudioParamError;
    std::lock_guard lock(impl_->m);
    impl_->buffers.push_back(std::make_unique<BufferBox>(bytes));
    *buffer = &impl_->buffers.back()->buffer;
    return kAudioOK;
}

OSStatus AudioInputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    std::lock_guard lock(impl_->m);
    const bool ours = std::any_of(impl_->buffers.begin(), impl_->buffers.end(),
                                  [&](const auto& b) { return &b->buffer == buffer; });
    if (!buffer || !ours) return kAudioInvalidBuffer;
    if (buffer->capacity < impl_->frameBytes()) return kAudioBufferTooSmall;
    if (std::find(impl_->enqueued.begin(), impl_->enqueued.end(), buffer) != impl_->enqueued.end())
        return kAudioInvalidBuffer;
    buffer->byteSize = 0;
    impl_->enqueued.push_back(buffer);
    return kAudioOK;
}

OSStatus AudioInputQueue::start() {
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::InputStart)) return s;
    Impl& d = *impl_;
    std::unique_lock lock(d.m);
    if (d.running) return kAudioOK;
    const double now = plat::now();
    d.error = kAudioOK;
    if (d.mode == AudioConfig::Input::File && audio_detail::microphoneUnplugged())
        return kAudioNoDevice;
    if (d.mode == AudioConfig::Input::Device) {
        if (!audio_detail::ensureSdlAudio()) return kAudioNoDevice;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(std::lround(d.rate()));
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(d.format.mChannelsPerFrame);
        want.samples = 512;
        want.callback = nullptr;
        SDL_AudioSpec have{};
        d.device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (d.device == 0) return kAudioNoDevice;
        SDL_PauseAudioDevice(d.device, 0);
        d.epoch = now;
        d.position = 0;
    } else if (d.mode == AudioConfig::Input::File) {
        d.epoch = audio_detail::micEpoch(now);
        d.position = static_cast<std::int64_t>(std::floor((now - d.epoch) * d.rate() + 1e-6));
    }
    d.bufferStartSample = static_cast<double>(d.position);
    d.running = true;
    d.virtualPacing = RunLoop::main().isVirtual();
    d.loop = &RunLoop::main();
    if (d.mode == AudioConfig::Input::File && d.virtualPacing) d.scheduleTickLocked();
    d.cv.notify_all();
    return kAudioOK;
}

OSStatus AudioInputQueue::stop(bool /*immediate*/) {
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::InputStop)) return s;
    std::unique_lock lock(impl_->m);
    impl_->stopLocked(lock);
    return kAudioOK;
}

bool AudioInputQueue::isRunning() const {
    std::lock_guard lock(impl_->m);
    return impl_->running;
}

OSStatus AudioInputQueue::error() const {
    std::lock_guard lock(impl_->m);
    return impl_->error;
}

OSStatus AudioInputQueue::addPropertyListener(Property, PropertyListener listener, void* userData) {
    if (!listener) return kAudioParamError;
    std::lock_guard lock(impl_->m);
    impl_->listeners.push_back({listener, userData});
    return kAudioOK;
}

OSStatus AudioInputQueue::removePropertyListener(Property, PropertyListener listener,
                                                 void* userData) {
    std::lock_guard lock(impl_->m);
    std::erase_if(impl_->listeners, [&](const Impl::Listener& l) {
        return l.fn == listener && l.userData == userData;
    });
    return kAudioOK;
}

}  // namespace plat
