/*
 * Plays sound through a platform output queue from one of three sources: a file read packet by
 * packet when it already matches the voice format, the whole file converted to mono 16-bit voice
 * samples held in memory, or a sample source such as a sound processor or an animation recording.
 * Each Create method drops the previous queue and source, sets the new one and calls
 * SetupNewQueue, which builds the queue, its buffers and a listener for running changes.
 * StartQueue primes every buffer by calling AQBufferCallback directly and then starts the queue.
 * The queue then returns each played buffer to that callback, which refills it from currentPacket
 * and copies the heard samples to soundTap, until no packets remain and it stops the queue.
 * isRunningProc turns running changes into notifications and device errors, and it lets the
 * recorder listen again when pausesListening is set.
 */
#include "voice/AQPlayer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioError.h"
#include "platform/audio/WavFile.h"
#include "voice/AQRecorder.h"
#include "voice/SoundProcessing.h"

using plat::AudioError;
using plat::throwIfError;

AQPlayer::AQPlayer() = default;

AQPlayer::~AQPlayer() {
    DisposeQueue(true);
}

// Sizes a buffer to hold inSeconds of sound, kept between 16 KB and 64 KB. For example, at 44100
// Hz with 1 frame and at most 2 bytes per packet, 0.5 s gives 22050 packets and 44100 bytes. The
// same format over 4 s gives 352800 bytes, which is cut to 65536 bytes and 32768 packets.
void AQPlayer::CalculateBytesForTime(const CAStreamBasicDescription& inDesc,
                                     std::uint32_t inMaxPacketSize, double inSeconds,
                                     std::uint32_t* outBufferSize, std::uint32_t* outNumPackets) {
    static const std::uint32_t maxBufferSize = 0x10000;  // 64 KB
    static const std::uint32_t minBufferSize = 0x4000;   // 16 KB
    std::uint32_t bytes;
    if (inDesc.mFramesPerPacket) {
        const double numPacketsForTime = inDesc.mSampleRate / inDesc.mFramesPerPacket * inSeconds;
        bytes = static_cast<std::uint32_t>(numPacketsForTime * inMaxPacketSize);
    } else {
        // With no fixed frame count per packet, the duration cannot be turned into bytes, so the
        // buffer starts at the largest size or the largest packet, whichever is bigger.
        bytes = std::max(maxBufferSize, inMaxPacketSize);
    }
    // The 64 KB cap gives way when a single packet is bigger, so at least one packet always fits
    // in a buffer.
    if (bytes > maxBufferSize && bytes > inMaxPacketSize) {
        bytes = maxBufferSize;
    } else if (bytes < minBufferSize) {
        bytes = minBufferSize;
    }
    *outBufferSize = bytes;
    // A largest packet size of 0 would divide by zero: no packet fits.
    *outNumPackets = inMaxPacketSize > 0 ? bytes / inMaxPacketSize : 0;
}

// Refills one played buffer and sends it back to the queue. The sources are tried in this order:
// the open file, then the converted samples, then the sample source. The two in-memory paths count
// a packet as one 2-byte sample, so a buffer holds at most capacity / 2 of them.
void AQPlayer::AQBufferCallback(void* inUserData, plat::AudioOutputQueue* inAQ,
                                plat::AudioQueueBuffer* inCompleteAQBuffer) {
    auto* self = static_cast<AQPlayer*>(inUserData);
    // Once playback has ended, buffers are not refilled, so the queue runs dry.
    if (self->isDone) return;

    std::uint32_t numPackets = self->packetsPerBuffer;
    std::uint32_t numBytes = 0;
    auto* samples = static_cast<std::int16_t*>(inCompleteAQBuffer->data);
    const std::uint32_t maxBytePackets = inCompleteAQBuffer->capacity / 2;
    if (!self->filePath.empty() && self->audioFile) {
        const std::uint32_t frameBytes =
            std::max<std::uint32_t>(1, self->dataFormat.mBytesPerPacket);
        // Bytes per packet is 0 for variable-size formats, so at least 1 is used as the divisor.
        // Packet descriptions are passed to the read only when the buffer has room for one per
        // packet.
        numPackets = std::min(numPackets, inCompleteAQBuffer->capacity / frameBytes);
        const plat::OSStatus result = self->audioFile->readPackets(
            self->currentPacket, &numPackets, inCompleteAQBuffer->data, &numBytes,
            inCompleteAQBuffer->packetDescriptionCapacity >= numPackets
                ? inCompleteAQBuffer->packetDescriptions
                : nullptr);
        if (result != plat::kAudioOK)
            std::fprintf(stderr, "AudioFileReadPackets failed: %d", result);
    } else if (!self->filePath.empty() && !self->convertedFile.empty()) {
        // Here currentPacket is a sample index into convertedFile. For example, with 1000 samples,
        // currentPacket at 900 and a 4096-byte buffer, 100 samples (200 bytes) are copied. A
        // position past the end clamps to 0 samples, which ends playback.
        const std::int64_t left =
            static_cast<std::int64_t>(self->convertedFile.size()) - self->currentPacket;
        numPackets = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(left, 0, std::min(numPackets, maxBytePackets)));
        if (numPackets > 0)
            std::copy_n(self->convertedFile.data() + self->currentPacket, numPackets, samples);
        numBytes = numPackets * 2;
    } else if (self->source) {
        // A negative count from the source becomes 0, which is treated as the end of the sound.
        numPackets = static_cast<std::uint32_t>(std::max(
            0, self->source->readSamples(samples, self->currentPacket,
                                         static_cast<int>(std::min(numPackets, maxBytePackets)))));
        numBytes = numPackets * 2;
    } else {
        numPackets = 0;
    }

    if (numPackets > 0) {
        // The performance recorder keeps what is heard (mono 16-bit samples).
        const int frames = static_cast<int>(
            numBytes / 2 / std::max<std::uint32_t>(1, self->dataFormat.mChannelsPerFrame));
        // Multichannel sound is averaged into mono for the tap. For example, a stereo frame of
        // (100, -50) becomes 25.
        if (self->soundTap && self->dataFormat.mChannelsPerFrame <= 1) {
            self->soundTap->addAudio(samples, frames);
        } else if (self->soundTap) {
            std::vector<std::int16_t> mono(static_cast<std::size_t>(frames));
            const std::uint32_t ch = self->dataFormat.mChannelsPerFrame;
            for (int i = 0; i < frames; ++i) {
                int sum = 0;
                for (std::uint32_t c = 0; c < ch; ++c) sum += samples[i * ch + c];
                mono[static_cast<std::size_t>(i)] =
                    static_cast<std::int16_t>(sum / static_cast<int>(ch));
            }
            self->soundTap->addAudio(mono.data(), frames);
        }
        inCompleteAQBuffer->byteSize = numBytes;
        // A description count is given only when the buffer has description slots for every
        // packet.
        inCompleteAQBuffer->packetDescriptionCount =
            inCompleteAQBuffer->packetDescriptionCapacity >= numPackets &&
                    inCompleteAQBuffer->packetDescriptionCapacity > 0
                ? numPackets
                : 0;
        const plat::OSStatus result = inAQ->enqueueBuffer(inCompleteAQBuffer);
        if (result != plat::kAudioOK)
            std::fprintf(stderr, "Error: AudioQueueEnqueueBuffer failed (%s)\n",
                         AudioError::formatStatus(result).c_str());
        self->currentPacket += numPackets;
    } else {
        // isDone makes any later callback return at once. Unlike StopQueue, which stops with true,
        // this stops the queue with false.
        self->isDone = true;
        inAQ->stop(false);
    }
}

// The queue calls this when its running state changes. Each report clears isStarted, which marks
// only the gap between StartQueue and the first report.
void AQPlayer::isRunningProc(void* inUserData, plat::AudioOutputQueue* inAQ,
                             plat::AudioOutputQueue::Property /*inID*/) {
    auto* self = static_cast<AQPlayer*>(inUserData);
    std::uint32_t running = 0;
    if (inAQ->isRunning(&running) != plat::kAudioOK) return;
    // The earlier state tells a stop after real playing apart from other stop reports. Only a stop
    // after real playing clears deviceError.
    const bool wasRunning = self->isRunning != 0;
    self->isRunning = running;
    self->isStarted = false;
    if (running) {
        // The object is the moment the output really started (seconds on the reference clock).
        plat::Notification n;
        n.name = kPlaybackQueueStarted;
        n.date = plat::now();
        n.object = n.date;
        plat::NotificationCenter::defaultCenter().post(std::move(n));
    } else {
        // Read before anyone hears of the stop (an observer may dispose of the queue).
        const plat::OSStatus lost = inAQ->error();
        if (lost != plat::kAudioOK)
            self->deviceError = lost;
        else if (wasRunning)
            self->deviceError = plat::kAudioOK;  // the device played a sound through
        // The recorder is told to listen again before observers hear of the stop.
        if (self->pausesListening && self->recorder) self->recorder->ResumeListening();
        plat::NotificationCenter::defaultCenter().post(kPlaybackQueueStopped);
        if (lost != plat::kAudioOK && self->onDeviceLost) self->onDeviceLost();
    }
}

// If the path is empty or any step fails, no queue is left, so a later StartQueue returns
// kAudioParamError. The file is played as it is only when its sample rate, PCM encoding, bit depth
// and flags match the voice format; its channel count is not compared.
void AQPlayer::CreateQueueForFile(const std::string& inFilePath) {
    source = nullptr;
    DisposeQueue(true);
    if (inFilePath.empty()) {
        std::fputs("can't parse file path\n", stderr);
        return;
    }
    try {
        std::unique_ptr<plat::AudioFile> file;
        throwIfError(plat::AudioFile::openForReading(inFilePath, &file), "can't open file");
        audioFile = std::move(file);
        plat::StreamFormat format;
        throwIfError(audioFile->dataFormat(&format), "couldn't get file's data format");
        const CAStreamBasicDescription voice = CAStreamBasicDescription::voiceFormat();
        const CAStreamBasicDescription found(format);
        if (found.mSampleRate != voice.mSampleRate || !found.IsPCM() ||
            found.mBitsPerChannel != voice.mBitsPerChannel ||
            found.mFormatFlags != voice.mFormatFlags) {
            std::string why;
            std::vector<std::int16_t> samples;
            // Closing the file sends the callback to the convertedFile branch, which reads samples
            // as the voice format.
            audioFile.reset();
            if (!plat::WavFile::readMono16(inFilePath, static_cast<int>(voice.mSampleRate), samples,
                                           &why))
                throw AudioError("can't convert the sound file to 11025 Hz: " + why,
                                 plat::kAudioInvalidFile);
            convertedFile = std::move(samples);
            dataFormat = voice;
        } else {
            dataFormat = format;
        }
        filePath = inFilePath;
        SetupNewQueue();
    } catch (const AudioError& e) {
        e.print(stderr);
    } catch (...) {
        std::fputs("An unknown error occurred\n", stderr);
    }
}

void AQPlayer::CreateQueueForSoundProcessingBuffer(SoundProcessing* processing,
                                                   const CAStreamBasicDescription& format) {
    source = nullptr;
    DisposeQueue(true);
    // Only the pointer is kept: the callback reads from it during playback, so the object must
    // stay alive until the queue is disposed of.
    source = processing;
    dataFormat = format;
    setupNewQueueReportingErrors();
}

void AQPlayer::CreateQueueForAnimRecordingBuffer(const plat::SampleSource* recording,
                                                 const CAStreamBasicDescription& format) {
    source = nullptr;
    DisposeQueue(true);
    source = recording;
    dataFormat = format;
    setupNewQueueReportingErrors();
}

// Creating a queue is an entry point for errors: they are reported, never thrown further.
void AQPlayer::setupNewQueueReportingErrors() {
    try {
        SetupNewQueue();
    } catch (const AudioError& e) {
        e.print(stderr);
    } catch (...) {
        std::fputs("An unknown error occurred\n", stderr);
    }
}

// A failure to create the queue is stored in deviceError before it is thrown. Every later error
// throws and leaves the queue partly set up.
void AQPlayer::SetupNewQueue() {
    isRunning = 0;
    std::unique_ptr<plat::AudioOutputQueue> created;
    const plat::OSStatus made =
        plat::AudioOutputQueue::create(dataFormat, AQBufferCallback, this, nullptr, &created);
    if (made != plat::kAudioOK) deviceError = made;
    throwIfError(made, "AudioQueueNew failed");
    queue = std::move(created);

    std::uint32_t bufferByteSize = 0;
    if (!filePath.empty() && audioFile) {
        std::uint32_t maxPacketSize = 0;
        throwIfError(audioFile->maximumPacketSize(&maxPacketSize),
                     "couldn't get file's max packet size");
        // A largest packet of 0 bytes leaves nothing to read by: the file cannot be played.
        if (maxPacketSize == 0) throw AudioError("can't open file", plat::kAudioInvalidFile);
        // File buffers are sized from the file's largest packet. Buffers for the in-memory and
        // source paths use fixed constants.
        CalculateBytesForTime(dataFormat, maxPacketSize, kBufferDurationSeconds, &bufferByteSize,
                              &packetsPerBuffer);
        std::vector<std::uint8_t> cookie;
        if (audioFile->magicCookie(&cookie) == plat::kAudioOK && !cookie.empty())
            throwIfError(
                queue->setMagicCookie(cookie.data(), static_cast<std::uint32_t>(cookie.size())),
                "set cookie on queue");
        std::vector<std::uint8_t> layout;
        if (audioFile->channelLayout(&layout) == plat::kAudioOK && !layout.empty())
            throwIfError(
                queue->setChannelLayout(layout.data(), static_cast<std::uint32_t>(layout.size())),
                "set channel layout on queue");
    } else {
        packetsPerBuffer = kBufferSourcePackets;
        bufferByteSize = kBufferSourceBytes;
    }

    throwIfError(queue->addPropertyListener(plat::AudioOutputQueue::Property::IsRunning,
                                            isRunningProc, this),
                 "adding property listener");

    // Packet description slots are allocated only for formats whose packets vary in size.
    const bool isFormatVBR = dataFormat.PacketsHaveVariableSize();
    for (auto& buffer : buffers) {
        throwIfError(
            queue->allocateBuffer(bufferByteSize, isFormatVBR ? packetsPerBuffer : 0, &buffer),
            "AudioQueueAllocateBuffer failed");
    }
    throwIfError(queue->setVolume(1.0f), "set queue volume");
}

// A resume keeps currentPacket. Otherwise playback restarts from the first packet. The recorder is
// paused before anything is heard.
plat::OSStatus AQPlayer::StartQueue(bool inResume) {
    if (pausesListening && recorder) recorder->PauseListening();
    isDone = false;
    if (!inResume) currentPacket = 0;
    if (soundTap) soundTap->soundWillStart();

    if (!queue || !buffers[0]) {
        // Nothing to start (creation failed): do not leave the microphone deaf.
        if (pausesListening && recorder) recorder->ResumeListening();
        isStarted = false;
        return plat::kAudioParamError;
    }
    // Priming fills every buffer before the queue starts. An empty source ends playback already in
    // this first call.
    for (auto* buffer : buffers) {
        if (buffer) AQBufferCallback(this, queue.get(), buffer);
    }
    isStarted = true;
    const plat::OSStatus result = queue->start();
    if (result != plat::kAudioOK) deviceError = result;
    if (result != plat::kAudioOK) {
        // The platform refused: no running report will ever come. Leave the player as after a
        // disposal so that WasQueueStarted answers false, and let the microphone listen again.
        DisposeQueue(true);
        if (pausesListening && recorder) recorder->ResumeListening();
    }
    return result;
}

plat::OSStatus AQPlayer::StopQueue() {
    // Having no queue gives kAudioParamError without a message. stop(true) is the immediate form.
    const plat::OSStatus result = queue ? queue->stop(true) : plat::kAudioParamError;
    if (result != plat::kAudioOK && result != plat::kAudioParamError)
        std::fprintf(stderr, "ERROR STOPPING QUEUE! %d\n", static_cast<int>(result));
    return result;
}

void AQPlayer::DisposeQueue(bool inDisposeFile) {
    if (queue) {
        queue.reset();
        for (auto& buffer : buffers) buffer = nullptr;
    }
    if (inDisposeFile) {
        audioFile.reset();
        filePath.clear();
        convertedFile.clear();
    }
    // Listening is resumed here only if the queue was still reported running, because a stop
    // report from isRunningProc has already resumed it.
    if (isRunning && pausesListening && recorder) recorder->ResumeListening();
    isRunning = 0;
    isStarted = false;
}
