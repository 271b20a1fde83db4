#pragma once
// Audio queues: the microphone's input queue and the loudspeaker's output queue.
//
// Input queue: created for a format with a callback and user data. Once started, every enqueued
// buffer is filled to its full capacity with microphone frames, in order, and handed to the
// callback on the queue's own thread; a buffer is the queue's again only after it is enqueued
// anew. Frames that arrive while no buffer is enqueued are lost, as with a real microphone.
// stop(true) is synchronous: when it returns, no callback runs and none will start (called from
// inside the callback, it returns at once and nothing more is delivered after that callback).
// When its device goes away (a microphone pulled out, a sound server gone), a running input queue
// stops by itself: isRunning() turns false, error() says kAudioNoDevice and its running listeners
// run on the main run loop (never after the queue was disposed of).
//
// Output queue: created for a format with a callback and the run loop its callbacks run on (the
// main run loop). Enqueued buffers are played in order; each one comes back to the callback when
// the device has consumed it. The running property turns 1 when the device really starts to
// consume data and 0 when the queue stopped (immediately, or after the enqueued buffers played);
// its listeners run on the run loop, or synchronously inside stop(true). Every operation of an
// output queue is called on its run loop's thread. When its device goes away while it plays (a
// sound card pulled out, a sound server gone), the output queue stops at once (the enqueued
// buffers do not come back, as with stop(true)): running turns 0 and error() says kAudioNoDevice.
//
// Where the frames come from and go to is chosen with AudioSystem::configure (AudioSystem.h):
// the desktop's default devices through SDL2, a WAV file as microphone, a WAV file capturing
// everything played, or nothing. On a virtual clock, file and null back ends move with the run
// loop's time (RunLoop::advance), so what happens is the same on every run.
//
// Destroying a queue disposes of it at once: nothing is delivered or called back afterwards.
#include <cstdint>
#include <memory>

#include "platform/audio/AudioTypes.h"

namespace plat {

class RunLoop;

class AudioInputQueue {
  public:
    enum class Property { IsRunning };
    using PropertyListener = void (*)(void* userData, AudioInputQueue* queue, Property property);
    using Callback = void (*)(void* userData, AudioInputQueue* queue, AudioQueueBuffer* buffer,
                              const AudioTimeStamp* startTime, std::uint32_t packetCount,
                              const PacketDescription* packetDescriptions);

    // Fails with kAudioUnsupportedFormat for anything but 16-bit linear PCM of 1 or 2 channels.
    static OSStatus create(const StreamFormat& format, Callback callback, void* userData,
                           std::unique_ptr<AudioInputQueue>* queue);
    ~AudioInputQueue();
    AudioInputQueue(const AudioInputQueue&) = delete;
    AudioInputQueue& operator=(const AudioInputQueue&) = delete;

    // The queue's current stream format (the one it was created for).
    OSStatus streamFormat(StreamFormat* format) const;
    // For constant-size packets, the packet size in bytes.
    OSStatus maximumOutputPacketSize(std::uint32_t* size) const;
    OSStatus allocateBuffer(std::uint32_t bytes, AudioQueueBuffer** buffer);
    OSStatus enqueueBuffer(AudioQueueBuffer* buffer);
    OSStatus start();
    // Immediate or not, the input queue stops at once (see above).
    OSStatus stop(bool immediate);
    bool isRunning() const;
    // Why the queue stopped by itself (kAudioNoDevice: its device went away); kAudioOK while it
    // runs, after start() and after an ordinary stop.
    OSStatus error() const;
    // Listeners of the running state: called on the main run loop when the queue stopped by
    // itself (not for start() and stop(), whose callers know).
    OSStatus addPropertyListener(Property property, PropertyListener listener, void* userData);
    OSStatus removePropertyListener(Property property, PropertyListener listener, void* userData);

    struct Impl;

  private:
    AudioInputQueue();
    // Shared with the worker thread and the pacing timer: a queue disposed of from inside its
    // own callback leaves them a live state to return to.
    std::shared_ptr<Impl> impl_;
};

class AudioOutputQueue {
  public:
    enum class Property { IsRunning };
    using Callback = void (*)(void* userData, AudioOutputQueue* queue, AudioQueueBuffer* buffer);
    using PropertyListener = void (*)(void* userData, AudioOutputQueue* queue, Property property);

    // loop: where callbacks and listeners run; nullptr means the main run loop.
    static OSStatus create(const StreamFormat& format, Callback callback, void* userData,
                           RunLoop* loop, std::unique_ptr<AudioOutputQueue>* queue);
    ~AudioOutputQueue();
    AudioOutputQueue(const AudioOutputQueue&) = delete;
    AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;

    OSStatus addPropertyListener(Property property, PropertyListener listener, void* userData);
    OSStatus removePropertyListener(Property property, PropertyListener listener, void* userData);
    // The running property: 1 while the device consumes the queue's data.
    OSStatus isRunning(std::uint32_t* running) const;
    OSStatus streamFormat(StreamFormat* format) const;

    // packetDescriptions: room for that many packet descriptions (0 for constant packet sizes).
    OSStatus allocateBuffer(std::uint32_t bytes, std::uint32_t packetDescriptions,
                            AudioQueueBuffer** buffer);
    // byteSize of the buffer says how much to play; an empty buffer comes back at once.
    OSStatus enqueueBuffer(AudioQueueBuffer* buffer);
    OSStatus start();
    // immediate: stop now, drop what is enqueued (the running listeners run before this returns
    // if the queue was running). Otherwise: stop once the enqueued buffers have played (also
    // when asked before start()).
    OSStatus stop(bool immediate);
    // Why the queue stopped by itself (kAudioNoDevice: its device went away); kAudioOK otherwise
    // (a new start() clears it).
    OSStatus error() const;
    OSStatus setVolume(float volume);  // 0..1, applied to what is played
    float volume() const;
    // Accepted and kept; linear PCM has no use for them.
    OSStatus setMagicCookie(const void* data, std::uint32_t size);
    OSStatus setChannelLayout(const void* data, std::uint32_t size);

    struct Impl;

  private:
    AudioOutputQueue();
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
