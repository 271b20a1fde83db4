/*
 * Opens a media file with libavformat, records the container format and duration and each stream's
 * codec, size, rate and declared length, then reads every packet, logging its stream, size and
 * time and adding it to its stream's packet and byte totals. When decode is set, each video stream
 * whose decoder opens is fed its packets as they are read and flushed at the end, counting decoded
 * frames, the mean of each frame's first plane and rejected packets. stream and streamIndex return
 * the first stream whose media type string matches. Open and stream-info failures return nullopt,
 * with a message in error when it is non-null.
 */
#include "support/MediaProbe.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace testsupport {

// Returns null when no stream has that type; otherwise it points into streams, so the pointer
// lasts only while that vector is not resized.
const ProbedStream* ProbedMedia::stream(const std::string& type) const {
    const int i = streamIndex(type);
    return i < 0 ? nullptr : &streams[static_cast<std::size_t>(i)];
}

int ProbedMedia::streamIndex(const std::string& type) const {
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i].type == type) return static_cast<int>(i);
    return -1;
}

std::optional<ProbedMedia> probeMedia(const std::string& path, bool decode, std::string* error) {
    // The message is "path: why (library error text)" and is written only when the caller passed
    // an error string.
    auto fail = [&](const std::string& why, int rc) -> std::optional<ProbedMedia> {
        if (error) {
            char buf[128] = {};
            av_strerror(rc, buf, sizeof buf);
            *error = path + ": " + why + " (" + buf + ")";
        }
        return std::nullopt;
    };
    // Only errors are logged, so probing damaged files does not flood test output with warnings.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* fmt = nullptr;
    int rc = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    if (rc < 0) return fail("cannot open", rc);
    rc = avformat_find_stream_info(fmt, nullptr);
    if (rc < 0) {
        avformat_close_input(&fmt);
        return fail("no stream information", rc);
    }
    ProbedMedia media;
    media.format = fmt->iformat->name;
    // The container duration is in AV_TIME_BASE units (microseconds), so 2500000 becomes 2.5
    // seconds; an unknown or non-positive duration is stored as 0.
    media.duration = fmt->duration > 0 ? fmt->duration / static_cast<double>(AV_TIME_BASE) : 0;
    // One slot per stream, indexed by a packet's stream_index; a null slot means that stream's
    // packets are counted but not decoded.
    std::vector<AVCodecContext*> decoders(fmt->nb_streams, nullptr);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        ProbedStream s;
        s.type = av_get_media_type_string(par->codec_type)
                     ? av_get_media_type_string(par->codec_type)
                     : "";
        s.codec = avcodec_get_name(par->codec_id);
        if (const char* p = avcodec_profile_name(par->codec_id, par->profile)) s.profile = p;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->format >= 0)
            s.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
        s.width = par->width;
        s.height = par->height;
        // A zero denominator marks an unknown average rate, which is stored as 0 rather than
        // divided.
        s.frameRate = st->avg_frame_rate.den ? av_q2d(st->avg_frame_rate) : 0;
        s.sampleRate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        s.declaredFrames = st->nb_frames;
        // Stream durations are in time_base ticks: 180000 ticks at 1/90000 give 2 seconds.
        s.duration = st->duration > 0 ? st->duration * av_q2d(st->time_base) : 0;
        media.streams.push_back(s);
        if (decode && par->codec_type == AVMEDIA_TYPE_VIDEO) {
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
            // If any step fails the context is freed at once (freeing a null context does
            // nothing), leaving the slot null.
            if (ctx && avcodec_parameters_to_context(ctx, par) >= 0 &&
                avcodec_open2(ctx, codec, nullptr) >= 0)
                decoders[i] = ctx;
            else
                avcodec_free_context(&ctx);
        }
    }
    // The frame count starts at zero only when decoding was asked for; without decode it keeps its
    // default.
    if (decode) media.decodedVideoFrames = 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Pulls every frame the decoder has ready, stopping when it needs more input or is finished,
    // and releases each frame before receiving the next.
    auto drain = [&](AVCodecContext* ctx) {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            ++media.decodedVideoFrames;
            // Mean of the first plane (the luma of YUV pictures).
            double sum = 0;
            for (int y = 0; y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x)
                    sum += frame->data[0][y * frame->linesize[0] + x];
            media.videoFrameLuma.push_back(
                frame->width && frame->height ? sum / (double(frame->width) * frame->height) : 0);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        const AVStream* st = fmt->streams[pkt->stream_index];
        ProbedPacket p;
        p.stream = pkt->stream_index;
        p.size = pkt->size;
        // A packet without a timestamp is recorded with NaN as its time.
        p.time = pkt->pts != AV_NOPTS_VALUE ? pkt->pts * av_q2d(st->time_base) : NAN;
        media.packets.push_back(p);
        ProbedStream& s = media.streams[static_cast<std::size_t>(pkt->stream_index)];
        s.packets += 1;
        s.bytes += pkt->size;
        if (AVCodecContext* ctx = decoders[static_cast<std::size_t>(pkt->stream_index)]) {
            // A rejected packet only raises the error count; draining still runs so frames already
            // buffered are not lost.
            if (avcodec_send_packet(ctx, pkt) < 0) ++media.decodeErrors;
            drain(ctx);
        }
        av_packet_unref(pkt);
    }
    for (AVCodecContext*& ctx : decoders) {
        if (!ctx) continue;
        // Sending a null packet puts the decoder into draining mode, so frames it still holds are
        // received before its context is freed.
        avcodec_send_packet(ctx, nullptr);
        drain(ctx);
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return media;
}

}  // namespace testsupport
