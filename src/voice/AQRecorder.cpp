/*
 * Runs the microphone side of listening. StartRecord clears the owned SoundProcessing under its
 * lock, creates the input queue with MyInputBufferHandler and isRunningProc as callbacks, sizes
 * and enqueues the buffers from the format the queue reports, and then starts it. Each filled
 * buffer passes through the ListenGate before it reaches the processor. Once the processor reports
 * that speech ended, the handler flushes once and raises isDone. StopRecord clears isRunning
 * before it stops and disposes of the queue, so the handler stops handing buffers back. ListenGate
 * keeps the paused bit and the resume count-down in one atomic word, changed by compare-and-swap.
 */
#include "voice/AQRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/audio/AudioError.h"
#include "voice/SoundProcessing.h"

using plat::AudioError;
using plat::throwIfError;

AQRecorder::AQRecorder()
    : soundProcessing(std::make_unique<SoundProcessing>(SoundProcessing::kRecorderCapacity,
                                                        SoundProcessing::kRecorderReceiveSize)),
      recordFormat(GetRecordingAudioFormat()) {}

AQRecorder::~AQRecorder() {
    isRunning = false;
    queue.reset();  // disposes at once: no callback runs after this
    fileName.clear();
    soundProcessing.reset();
}

CAStreamBasicDescription AQRecorder::GetRecordingAudioFormat() {
    return CAStreamBasicDescription::voiceFormat();
}

// Frames are rounded up: 0.1 s at 11025 Hz is 1102.5 frames, so 1103 frames at 2 bytes give 2206
// bytes. Only a format without a fixed frame size falls through to packet sizes. If the format
// gives no packet size either, the queue is asked for its largest packet, and without a queue that
// lookup raises.
int AQRecorder::ComputeRecordBufferSize(const CAStreamBasicDescription& format, float seconds) {
    const int frames =
        static_cast<int>(std::ceil(static_cast<double>(seconds) * format.mSampleRate));
    if (format.mBytesPerFrame > 0) return frames * static_cast<int>(format.mBytesPerFrame);
    std::uint32_t maxPacketSize = format.mBytesPerPacket;
    if (maxPacketSize == 0) {
        plat::OSStatus status =
            queue ? queue->maximumOutputPacketSize(&maxPacketSize) : plat::kAudioParamError;
        throwIfError(status, "couldn't get queue's maximum output packet size");
    }
    int packets =
        format.mFramesPerPacket > 0 ? frames / static_cast<int>(format.mFramesPerPacket) : frames;
    // At least one packet, so a very short duration still gives a usable buffer.
    if (packets == 0) packets = 1;
    return packets * static_cast<int>(maxPacketSize);
}

void AQRecorder::MyInputBufferHandler(void* inUserData, plat::AudioInputQueue* inAQ,
                                      plat::AudioQueueBuffer* inBuffer,
                                      const plat::AudioTimeStamp* /*inStartTime*/,
                                      std::uint32_t inNumPackets,
                                      const plat::PacketDescription* /*inPacketDesc*/) {
    auto* self = static_cast<AQRecorder*>(inUserData);
    try {
        // An empty delivery is not passed on, but the buffer is still handed back below.
        if (inNumPackets > 0) {
            SoundProcessing& sp = *self->soundProcessing;
            std::lock_guard lock(sp.processingLock);
            // After speech ended, incoming sound is dropped. The isDone check makes the flush
            // happen once per utterance, until StartRecord clears isDone.
            if (sp.speechEnded) {
                if (!self->isDone) {
                    sp.FlushProcessingBuffer();
                    self->isDone = true;
                }
            } else {
                // Each buffer is one step of a running count-down, so the gate is asked even while
                // listening is paused.
                if (self->listenGate.admit())
                    sp.Add16BitData(static_cast<const int16_t*>(inBuffer->data), inNumPackets);
            }
        }
        // Once StopRecord or the destructor has cleared isRunning, buffers are no longer handed
        // back to the queue.
        if (self->isRunning)
            throwIfError(inAQ->enqueueBuffer(inBuffer), "AudioQueueEnqueueBuffer failed");
    } catch (const AudioError& e) {
        e.print(stderr);
    } catch (...) {
        std::fputs("An unknown error occurred\n", stderr);
    }
}

void AQRecorder::StartRecord(const std::string& inFileName) {
    try {
        {
            // Takes the same lock the input handler holds, so the clear cannot interleave with a
            // buffer being processed.
            std::lock_guard lock(soundProcessing->processingLock);
            soundProcessing->ClearBuffer();
        }
        isDone = false;
        fileName = inFileName;
        startError = plat::kAudioOK;

        std::unique_ptr<plat::AudioInputQueue> created;
        throwIfError(
            plat::AudioInputQueue::create(recordFormat, MyInputBufferHandler, this, &created),
            "AudioQueueNewInput failed");
        // Only a created queue replaces the current one; a failed create leaves queue as it was.
        queue = std::move(created);
        throwIfError(queue->addPropertyListener(plat::AudioInputQueue::Property::IsRunning,
                                                isRunningProc, this),
                     "adding property listener");

        recordPacket = 0;
        plat::StreamFormat reported;
        throwIfError(queue->streamFormat(&reported), "couldn't get queue's format");
        // The buffer size is computed from the format the queue actually uses.
        recordFormat = reported;

        const int bufferByteSize = ComputeRecordBufferSize(recordFormat, kBufferDurationSeconds);
        for (auto& buffer : buffers) {
            throwIfError(queue->allocateBuffer(static_cast<std::uint32_t>(bufferByteSize), &buffer),
                         "AudioQueueAllocateBuffer failed");
            throwIfError(queue->enqueueBuffer(buffer), "AudioQueueEnqueueBuffer failed");
        }

        // Set before start, so a buffer delivered as soon as the queue runs is handed back.
        isRunning = true;
        const plat::OSStatus started = queue->start();
        // A queue that did not start delivers nothing: do not claim to run, so that the next
        // start of listening tries again instead of waiting for ever.
        if (started != plat::kAudioOK) isRunning = false;
        throwIfError(started, "AudioQueueStart failed");
    } catch (const AudioError& e) {
        startError = e.status();
        e.print(stderr);
    } catch (...) {
        // A non-audio exception still leaves a failure status for the caller.
        startError = plat::kAudioInvalidState;
        std::fputs("An unknown error occurred\n", stderr);
    }
}

void AQRecorder::isRunningProc(void* inUserData, plat::AudioInputQueue* inAQ,
                               plat::AudioInputQueue::Property /*inID*/) {
    auto* self = static_cast<AQRecorder*>(inUserData);
    // Only the current queue stopping counts as a lost device. Reports from another queue, or
    // reports that it runs, are ignored.
    if (inAQ != self->queue.get() || inAQ->isRunning()) return;
    self->isRunning = false;
    if (self->onDeviceLost) self->onDeviceLost();
}

void AQRecorder::StopRecord() {
    // Cleared first, so the handler stops enqueueing while the queue stops.
    isRunning = false;
    if (queue) {
        try {
            throwIfError(queue->stop(true), "AudioQueueStop failed");
        } catch (const AudioError& e) {
            e.print(stderr);
        }
    }
    fileName.clear();
    queue.reset();  // disposes at once
    // The buffers belonged to the disposed queue.
    for (auto& buffer : buffers) buffer = nullptr;
    isDone = true;
}

void AQRecorder::PauseListening() {
    // The clear is only requested; the processor performs it at the start of its next chunk on the
    // input thread.
    soundProcessing->clearRequested = true;
    listenGate.pause();
}

void AQRecorder::ResumeListening() {
    // With listening paused, four buffers are dropped and the fifth clears the pause and is heard.
    listenGate.resumeAfter(5);
}

void ListenGate::setPaused(bool paused) {
    if (paused)
        word_.fetch_or(kPausedBit);
    else
        word_.fetch_and(~kPausedBit);
}

void ListenGate::resumeAfter(std::int32_t buffers) {
    // Negative counts become 0, and the count is kept to 31 bits so it never reaches the paused
    // bit.
    const std::uint32_t n = static_cast<std::uint32_t>(std::max(buffers, 0)) & kSkipMask;
    std::uint32_t w = word_.load();
    // Retried until the swap succeeds, so a concurrent pause or admit step is never overwritten.
    while (!word_.compare_exchange_weak(w, (w & kPausedBit) | n)) {
    }
}

bool ListenGate::admit() {
    std::uint32_t w = word_.load();
    for (;;) {
        const std::uint32_t skip = w & kSkipMask;
        // With no count-down running, a buffer is heard exactly when listening is not paused.
        if (skip == 0) return (w & kPausedBit) == 0;
        // The count-down's last buffer ends the pause and is itself heard.
        const std::uint32_t next = skip == 1 ? 0u : (w & kPausedBit) | (skip - 1);
        // When the swap loses a race, w holds the fresh word and the step is recomputed. Example:
        // paused with skip 2 becomes paused with skip 1 and answers false; the next call gives 0
        // and answers true.
        if (word_.compare_exchange_weak(w, next)) return (next & kPausedBit) == 0;
    }
}
