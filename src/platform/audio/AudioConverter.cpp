/*
 * Lists encoders, completes stream formats, and converts a WAV file into AAC through FFmpeg's
 * libavcodec and libavformat. convertFile first checks the format with encoders(), so a disabled
 * or absent AAC encoder fails it before any file is touched. It then reads the whole WAV into
 * memory and sets up the encoder and an output container chosen from the output path. Next it
 * writes the header, feeds planar float frames, flushes the encoder and writes the trailer. All
 * FFmpeg objects live in one Encoding so every early return frees them, and the process-wide flag
 * set by setEncoderDisabled is read by encoders().
 */
#include "platform/audio/AudioConverter.h"

#include <algorithm>
#include <atomic>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "platform/FileSystem.h"
#include "platform/audio/WavFile.h"

namespace plat {

namespace {

// Atomic, so the flag can be switched and read from different threads without a lock.
std::atomic<bool> gAacDisabled{false};

// Frees everything of one conversion, closing the output when it was opened.
struct Encoding {
    AVCodecContext* enc = nullptr;
    AVFormatContext* out = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    // Set only after avio_open succeeds, so the destructor closes pb only then; fail and the final
    // close reset it, so the file is never closed twice.
    bool opened = false;
    ~Encoding() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&enc);
        if (out) {
            if (opened) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

}  // namespace

OSStatus AudioConverter::encoders(std::uint32_t formatID, std::vector<std::string>* names) {
    if (!names) return kAudioParamError;
    names->clear();
    if (formatID == kAudioFormatLinearPCM) {
        names->push_back("pcm_s16le");
        return kAudioOK;
    }
    if (formatID != kAudioFormatMPEG4AAC) return kAudioUnsupportedFormat;
    // Disabled is not an error here: the list stays empty, and convertFile treats an empty list as
    // an unsupported format.
    if (gAacDisabled.load()) return kAudioOK;
    // An FFmpeg build without an AAC encoder also leaves the list empty.
    if (const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_AAC)) names->push_back(c->name);
    return kAudioOK;
}

void AudioConverter::setEncoderDisabled(std::uint32_t formatID, bool disabled) {
    if (formatID == kAudioFormatMPEG4AAC) gAacDisabled.store(disabled);
}

OSStatus AudioConverter::formatInfo(StreamFormat* format) {
    if (!format) return kAudioParamError;
    if (format->mFormatID == kAudioFormatLinearPCM) {
        // A channel count of 0 is taken as mono, so rate 44100 with 0 channels becomes
        // pcm16(44100, 1); pcm16 replaces every other field.
        const std::uint32_t ch = format->mChannelsPerFrame ? format->mChannelsPerFrame : 1;
        *format = StreamFormat::pcm16(format->mSampleRate, ch);
        return kAudioOK;
    }
    if (format->mFormatID != kAudioFormatMPEG4AAC) return kAudioUnsupportedFormat;
    if (format->mSampleRate <= 0 || format->mChannelsPerFrame == 0) return kAudioParamError;
    format->mFormatFlags = 0;
    format->mBytesPerPacket = 0;  // variable
    // Keeps the identifier, rate and channel count and sets AAC's fixed 1024 frames per packet;
    // the other size fields stay 0 because packets vary in size.
    format->mFramesPerPacket = 1024;
    format->mBytesPerFrame = 0;
    format->mBitsPerChannel = 0;
    return kAudioOK;
}

OSStatus AudioConverter::convertFile(const std::string& inPath, const std::string& outPath,
                                     const StreamFormat& outFormat, std::string* failedOperation) {
    // Only records the step and returns the status; used before the output is opened, so no file
    // cleanup is needed.
    auto failed = [&](const char* operation, OSStatus status) {
        if (failedOperation) *failedOperation = operation;
        return status;
    };
    if (outFormat.mFormatID != kAudioFormatMPEG4AAC)
        return failed("AudioFormatGetProperty kAudioFormatProperty_FormatInfo",
                      kAudioUnsupportedFormat);
    std::vector<std::string> names;
    if (encoders(kAudioFormatMPEG4AAC, &names) != kAudioOK || names.empty())
        return failed("AudioFormatGetProperty kAudioFormatProperty_Encoders",
                      kAudioUnsupportedFormat);

    PcmAudio pcm;
    if (!fileExists(inPath)) return failed("AudioFileOpen", kAudioFileNotFound);
    if (!WavFile::read(inPath, pcm)) return failed("AudioFileOpen", kAudioInvalidFile);
    // A rate or channel count of 0 in outFormat means "same as the input". There is no resampling
    // or remixing, so asking for 48000 Hz from a 44100 Hz WAV fails below.
    const int rate =
        outFormat.mSampleRate > 0 ? static_cast<int>(outFormat.mSampleRate) : pcm.sampleRate;
    const int channels =
        outFormat.mChannelsPerFrame ? static_cast<int>(outFormat.mChannelsPerFrame) : pcm.channels;
    if (rate != pcm.sampleRate || channels != pcm.channels)
        return failed("ExtAudioFileSetProperty outFile, kExtAudioFileProperty_ClientDataFormat",
                      kAudioUnsupportedFormat);

    av_log_set_level(AV_LOG_ERROR);
    Encoding e;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    e.enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!e.enc) return failed("ExtAudioFileCreateNew", kAudioUnsupportedFormat);
    e.enc->sample_rate = rate;
    av_channel_layout_default(&e.enc->ch_layout, channels);
    // Planar float: each channel gets its own plane, filled in the copy loop below.
    e.enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.enc->time_base = AVRational{1, rate};
    // With no format given, FFmpeg picks the container from outPath's extension; a negative rc is
    // FFmpeg's error code, passed on as the status.
    int rc = avformat_alloc_output_context2(&e.out, nullptr, nullptr, outPath.c_str());
    if (rc < 0 || !e.out) return failed("ExtAudioFileCreateNew", rc < 0 ? rc : kAudioParamError);
    // Containers that want the codec setup in their header need the encoder to emit global
    // extradata; this must be set before avcodec_open2.
    if (e.out->oformat->flags & AVFMT_GLOBALHEADER) e.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(e.enc, codec, nullptr);
    if (rc < 0)
        return failed("ExtAudioFileSetProperty outFile, kExtAudioFileProperty_ClientDataFormat",
                      rc);
    AVStream* st = avformat_new_stream(e.out, nullptr);
    if (!st) return failed("ExtAudioFileCreateNew", kAudioParamError);
    // Copied after avcodec_open2 so the stream gets the opened encoder's parameters, extradata
    // included.
    avcodec_parameters_from_context(st->codecpar, e.enc);
    st->time_base = e.enc->time_base;
    rc = avio_open(&e.out->pb, outPath.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return failed("ExtAudioFileCreateNew", rc);
    e.opened = true;
    // Once the file is open, any failure closes it first and then deletes the partial output.
    auto fail = [&](const char* operation, int status) {
        avio_closep(&e.out->pb);
        e.opened = false;
        removeItem(outPath);
        return failed(operation, status);
    };
    rc = avformat_write_header(e.out, nullptr);
    if (rc < 0) return fail("ExtAudioFileCreateNew", rc);

    e.frame = av_frame_alloc();
    e.pkt = av_packet_alloc();
    if (!e.frame || !e.pkt) return fail("ExtAudioFileWrite", kAudioParamError);
    // Encoders that accept any frame length report 0; 1024 is used then.
    const int frameSize = e.enc->frame_size > 0 ? e.enc->frame_size : 1024;
    // Pulls every packet ready now. EAGAIN (needs more input) and EOF (after the flush) both count
    // as success. Timestamps are rescaled because write_header may change the stream's time base.
    auto drain = [&]() -> int {
        for (;;) {
            int r = avcodec_receive_packet(e.enc, e.pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            av_packet_rescale_ts(e.pkt, e.enc->time_base, st->time_base);
            e.pkt->stream_index = st->index;
            r = av_interleaved_write_frame(e.out, e.pkt);
            if (r < 0) return r;
        }
    };
    const std::size_t frames = pcm.frameCount();
    std::int64_t pts = 0;
    // Chunks of frameSize frames: 2500 frames with frameSize 1024 give chunks of 1024, 1024 and
    // 452.
    for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(frameSize)) {
        const int n = static_cast<int>(std::min<std::size_t>(frameSize, frames - at));
        e.frame->nb_samples = n;
        e.frame->format = e.enc->sample_fmt;
        av_channel_layout_copy(&e.frame->ch_layout, &e.enc->ch_layout);
        e.frame->sample_rate = rate;
        // The fields and a fresh buffer are set on every pass because av_frame_unref below
        // released the previous ones.
        rc = av_frame_get_buffer(e.frame, 0);
        if (rc < 0) return fail("ExtAudioFileWrite", rc);
        for (int c = 0; c < channels; ++c) {
            float* dst = reinterpret_cast<float*>(e.frame->data[c]);
            // The WAV samples are interleaved: frame index times channels plus channel.
            for (int i = 0; i < n; ++i)
                dst[i] = pcm.samples[(at + static_cast<std::size_t>(i)) * channels + c];
        }
        // pts counts samples in the 1/rate time base, so the second chunk starts at 1024.
        e.frame->pts = pts;
        pts += n;
        rc = avcodec_send_frame(e.enc, e.frame);
        av_frame_unref(e.frame);
        if (rc < 0 || (rc = drain()) < 0) return fail("ExtAudioFileWrite", rc);
    }
    // A null frame starts the flush; the drain then collects the packets the encoder held back.
    rc = avcodec_send_frame(e.enc, nullptr);
    if (rc < 0 || (rc = drain()) < 0) return fail("ExtAudioFileWrite", rc);
    rc = av_write_trailer(e.out);
    if (rc < 0) return fail("ExtAudioFileWrite", rc);
    // The close result is checked too; opened is cleared first so the destructor does not close
    // again, and a failed close removes the file.
    rc = avio_closep(&e.out->pb);
    e.opened = false;
    if (rc < 0) {
        removeItem(outPath);
        return failed("ExtAudioFileDispose", rc);
    }
    return kAudioOK;
}

}  // namespace plat
