/*
 * Converts video as a small subset of the ffmpeg command line describes it. parseArguments turns
 * the arguments into a Job. Conversion then opens the inputs and takes the first video and first
 * audio stream found. It re-encodes the video at the chosen size, rate and pixel format, and
 * copies the audio packets interleaved by the video packets' times. Inputs with an intra-only
 * codec have their pictures decoded and scaled in parallel by PicturePipeline, with byte-identical
 * consecutive pictures made once; other inputs go through one decoder. main_ffmpeg runs one
 * conversion at a time, records its picture counts for main_ffmpeg_last_picture_counts, and
 * removes a partly written output when it fails.
 */
#include "platform/media/FFmpeg.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/FileSystem.h"

namespace {

// main_ffmpeg holds this for the whole conversion, so main_ffmpeg_last_picture_counts waits behind
// a conversion in progress.
std::mutex gRunMutex;             // one conversion at a time
// Reset when each conversion starts and set after it ends, whether or not it succeeded.
FFmpegPictureCounts gLastCounts;  // guarded by gRunMutex

// av_strerror writes a text for any code into the zeroed buffer, which is returned as a string.
std::string averr(int rc) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, buf, sizeof buf);
    return buf;
}

// One -i input, with the -f and -r values given before it.
struct InputFile {
    std::string path;
    std::string format;
    std::string rate;
};

// Audio can only be copied, so audioCodec starts as copy and parseArguments rejects anything else.
struct Job {
    std::vector<InputFile> inputs;
    std::string output;
    std::string outRate;
    std::string size;
    std::string videoCodec;
    std::string bitRate;
    std::string profile;
    std::string pixFmt;
    std::string preset;
    std::string tune;
    std::string audioCodec = "copy";
    std::string movflags;
    bool overwrite = false;
};

// argv[0] is skipped. Options before an -i describe that input; the others apply to the output.
// For example, "-f image2 -r 30 -i pic%03d.jpg -y out.mp4" gives one input with format image2 and
// rate 30, output rate 30, overwrite, and output out.mp4. On failure why holds the message.
bool parseArguments(int argc, const char* const argv[], Job* job, std::string* why) {
    InputFile pending;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        // Takes the next argument as the option's value and advances i past it; a missing or null
        // next argument fails with a message naming the option.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc || !argv[i + 1]) {
                *why = "option " + a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "-i") {
            ok = value(&pending.path);
            // The format and rate gathered since the previous -i go with this input; pending is
            // cleared for the next one.
            job->inputs.push_back(pending);
            pending = InputFile();
        } else if (a == "-f") {
            ok = value(&pending.format);
        } else if (a == "-r") {
            // Before an input: that input's rate; after the last input: the output's.
            std::string v;
            ok = value(&v);
            // Each -r sets both values. With "-r 10 -i a.jpg -r 30 out.mp4" the input reads at 10
            // and the output gets 30, and the pending copy of 30 is never attached to an input.
            pending.rate = v;
            job->outRate = v;
        } else if (a == "-s") {
            ok = value(&job->size);
        } else if (a == "-vcodec" || a == "-c:v") {
            ok = value(&job->videoCodec);
        } else if (a == "-b" || a == "-b:v") {
            ok = value(&job->bitRate);
        } else if (a == "-profile:v") {
            ok = value(&job->profile);
        } else if (a == "-pix_fmt") {
            ok = value(&job->pixFmt);
        } else if (a == "-preset" || a == "-preset:v") {
            ok = value(&job->preset);
        } else if (a == "-tune" || a == "-tune:v") {
            ok = value(&job->tune);
        } else if (a == "-acodec" || a == "-c:a") {
            ok = value(&job->audioCodec);
        } else if (a == "-movflags") {
            ok = value(&job->movflags);
        } else if (a == "-y") {
            job->overwrite = true;
        } else if (!a.empty() && a[0] == '-') {
            *why = "unsupported option " + a;
            return false;
        } else {
            // A bare argument is the output file; a second one is an error.
            if (!job->output.empty()) {
                *why = "more than one output (" + job->output + ", " + a + ")";
                return false;
            }
            job->output = a;
        }
        if (!ok) return false;
    }
    // A rate given after the last input belongs to the output only.
    if (job->inputs.empty()) {
        *why = "no input";
        return false;
    }
    if (job->output.empty()) {
        *why = "no output file";
        return false;
    }
    // Only copy is accepted, so an explicit "-c:a copy" passes and any other codec fails.
    if (job->audioCodec != "copy") {
        *why = "audio codec " + job->audioCodec + " (only copy)";
        return false;
    }
    return true;
}

// One picture of an intra-only input: its packet, decoded and scaled to the output's size and
// pixel format by one of the workers; or, when its bytes are those of the picture before it,
// that picture again (nothing is decoded or scaled for it).
struct PictureJob {
    AVPacket* packet = nullptr;
    bool repeat = false;
    bool done = false;
    std::string why;                    // set when it failed
    AVFrame* picture = nullptr;         // the scaled picture (not for a repeat)
    std::int64_t pts = AV_NOPTS_VALUE;  // the packet's, in the input stream's time base
    // Frees whichever of the packet and picture the job still owns; make frees the packet early,
    // and encodeNext takes the picture away.
    ~PictureJob() {
        av_packet_free(&packet);
        av_frame_free(&picture);
    }
};

// Decodes and scales the pictures of an intra-only input on several threads (each picture
// stands alone), while the caller hands them to the encoder in order.
class PicturePipeline {
  public:
    ~PicturePipeline() {
        {
            std::lock_guard lock(m_);
            stopping_ = true;
            todo_.clear();
        }
        work_.notify_all();
        for (auto& w : workers_)
            if (w->thread.joinable()) w->thread.join();
    }

    // Opens one decoder per worker, plus one for the caller, then starts the threads. A failure
    // midway returns before any thread has been started, so the destructor's joinable check skips
    // them all.
    bool start(const AVCodecParameters* par, int width, int height, AVPixelFormat format,
               std::string* why) {
        width_ = width;
        height_ = height;
        format_ = format;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        if (!decoder) {
            *why = "no decoder for the video input";
            return false;
        }
        // One worker per core, and the decoder and scaler of the caller, who makes pictures too
        // rather than wait for one.
        const int count = std::clamp(av_cpu_count(), 1, 8);
        for (int i = 0; i < count + 1; ++i) {
            auto w = std::make_unique<Worker>();
            {
                AVCodecContext*& ctx = w->dec;
                // Only what every picture shares: the first picture's size and format would
                // make the JPEG decoder refuse a first picture of another size.
                ctx = avcodec_alloc_context3(decoder);
                if (!ctx) {
                    *why = "out of memory";
                    return false;
                }
                ctx->codec_tag = par->codec_tag;
                // The copy gets AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes past its end, as
                // libavcodec expects of the buffers it reads.
                if (par->extradata_size > 0) {
                    ctx->extradata = static_cast<std::uint8_t*>(
                        av_mallocz(par->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
                    if (!ctx->extradata) {
                        *why = "out of memory";
                        return false;
                    }
                    std::memcpy(ctx->extradata, par->extradata, par->extradata_size);
                    ctx->extradata_size = par->extradata_size;
                }
                // Each decoder uses one thread; the parallelism comes from the workers.
                ctx->thread_count = 1;
                const int rc = avcodec_open2(ctx, decoder, nullptr);
                if (rc < 0) {
                    *why = "video decoder: " + averr(rc);
                    return false;
                }
            }
            w->decoded = av_frame_alloc();
            if (!w->decoded) {
                *why = "out of memory";
                return false;
            }
            workers_.push_back(std::move(w));
        }
        // The caller's worker gets no thread; waitUntilDone uses it.
        caller_ = workers_.back().get();
        // Each thread gets a pointer to its own Worker, which the unique_ptr keeps at a fixed
        // address.
        for (int i = 0; i < count; ++i)
            workers_[static_cast<std::size_t>(i)]->thread = std::thread(
                [this, raw = workers_[static_cast<std::size_t>(i)].get()] { run(raw); });
        return true;
    }

    // At most this many pictures are on their way at once.
    std::size_t window() const { return workers_.size() * 4; }

    // Queues the picture; a repeat is done at once.
    void submit(const std::shared_ptr<PictureJob>& job) {
        {
            std::lock_guard lock(m_);
            // A repeat carries no packet and is done at once, because encodeNext shows the picture
            // before it again.
            if (job->repeat)
                job->done = true;
            else
                todo_.push_back(job);
        }
        work_.notify_one();
    }

    // Until the picture is made; meanwhile the caller makes the pictures no worker has taken.
    void waitUntilDone(const PictureJob& job) {
        // Each pass takes the oldest queued picture and makes it on the caller's decoder. When
        // nothing is queued, the awaited picture is in a worker's hands, and each finished picture
        // wakes this wait.
        std::unique_lock lock(m_);
        while (!job.done) {
            if (todo_.empty()) {
                finished_.wait(lock);
                continue;
            }
            std::shared_ptr<PictureJob> next = std::move(todo_.front());
            todo_.pop_front();
            lock.unlock();
            make(caller_, next.get());
            lock.lock();
            // done is set under the lock, as the workers do, so the loop's check sees it.
            next->done = true;
            finished_.notify_all();
        }
    }

  private:
    // Each worker has its own decoder, scaler and frame, so workers share only the queue.
    struct Worker {
        std::thread thread;
        AVCodecContext* dec = nullptr;
        SwsContext* sws = nullptr;
        AVFrame* decoded = nullptr;
        ~Worker() {
            avcodec_free_context(&dec);
            sws_freeContext(sws);
            av_frame_free(&decoded);
        }
    };

    // Returns only when stopping is set and the queue is empty; otherwise it takes pictures in
    // queue order and makes them outside the lock.
    void run(Worker* w) {
        for (;;) {
            std::shared_ptr<PictureJob> job;
            {
                std::unique_lock lock(m_);
                work_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
                if (todo_.empty()) return;
                job = std::move(todo_.front());
                todo_.pop_front();
            }
            make(w, job.get());
            {
                std::lock_guard lock(m_);
                job->done = true;
            }
            finished_.notify_all();
        }
    }

    // Intra-only pictures decode alone, so one packet sent gives one frame. On a decoding failure
    // why is set and the decoder is flushed, so the next picture starts from a clean state.
    void make(Worker* w, PictureJob* job) {
        AVCodecContext* dec = w->dec;
        int rc = avcodec_send_packet(dec, job->packet);
        if (rc >= 0) rc = avcodec_receive_frame(dec, w->decoded);
        if (rc < 0) {
            job->why = "decoding a picture: " + averr(rc);
            avcodec_flush_buffers(dec);
            return;
        }
        AVFrame* in = w->decoded;
        // The cached scaler is reused while the input size and format stay the same and rebuilt
        // when they change, such as a 640x480 picture followed by an 800x600 one.
        w->sws = sws_getCachedContext(w->sws, in->width, in->height,
                                      static_cast<AVPixelFormat>(in->format), width_, height_,
                                      format_, SWS_BICUBIC, nullptr, nullptr, nullptr);
        AVFrame* out = av_frame_alloc();
        if (!w->sws || !out) {
            // A null scaler gives the scaler message; otherwise the frame allocation failed.
            job->why = w->sws ? "out of memory" : "no scaler for the picture";
            av_frame_free(&out);
            av_frame_unref(in);
            return;
        }
        out->format = format_;
        out->width = width_;
        out->height = height_;
        rc = av_frame_get_buffer(out, 0);
        if (rc < 0) {
            job->why = "picture buffer: " + averr(rc);
            av_frame_free(&out);
            av_frame_unref(in);
            return;
        }
        sws_scale(w->sws, in->data, in->linesize, 0, in->height, out->data, out->linesize);
        // The decoded frame is unreferenced so the same AVFrame can take the next picture.
        av_frame_unref(in);
        job->picture = out;
        // The packet is freed as soon as the picture exists, so a full window holds pictures but
        // not their packets.
        av_packet_free(&job->packet);  // no longer needed
    }

    int width_ = 0, height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    std::vector<std::unique_ptr<Worker>> workers_;  // the last one is the caller's
    Worker* caller_ = nullptr;
    std::mutex m_;
    std::condition_variable work_, finished_;
    std::deque<std::shared_ptr<PictureJob>> todo_;
    bool stopping_ = false;
};

// Owns one opened input and closes it when destroyed.
struct Input {
    AVFormatContext* fmt = nullptr;
    ~Input() { avformat_close_input(&fmt); }
};

// Holds all state of one conversion: run drives it, and the destructor frees whatever was
// allocated. vin and ain point into inputs and are not freed separately.
struct Conversion {
    Job job;
    FFmpegProgressCallback progress = nullptr;
    FFmpegStopCallback shouldStop = nullptr;
    std::vector<std::unique_ptr<Input>> inputs;
    AVFormatContext* out = nullptr;
    bool outputOpened = false;
    bool headerWritten = false;

    // Video.
    AVFormatContext* vin = nullptr;
    AVStream* vinStream = nullptr;
    AVCodecContext* dec = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* vout = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* scaled = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* lastPicture = nullptr;  // the last picture made (intra-only inputs)
    // Last time handed to the encoder, in enc->time_base; AV_NOPTS_VALUE until the first picture.
    std::int64_t lastPts = AV_NOPTS_VALUE;
    int framesDecoded = 0;
    FFmpegPictureCounts counts;
    int framesEncoded = 0;
    int framesWritten = 0;

    // Audio (copied).
    AVFormatContext* ain = nullptr;
    AVStream* ainStream = nullptr;
    AVStream* aout = nullptr;
    AVPacket* apkt = nullptr;
    // A packet read into apkt but held back because its time lies after the current video packet.
    bool audioPending = false;
    // Starts true, so without sound writeAudioUntil does nothing; setUpAudio clears it.
    bool audioDone = true;

    std::string why;

    // pb is closed here only if it is still open, since finish and main_ffmpeg clear outputOpened
    // after closing it.
    ~Conversion() {
        av_packet_free(&pkt);
        av_packet_free(&apkt);
        av_frame_free(&decoded);
        av_frame_free(&scaled);
        av_frame_free(&lastPicture);
        sws_freeContext(sws);
        avcodec_free_context(&dec);
        avcodec_free_context(&enc);
        if (out) {
            if (outputOpened) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    // Always returns false, so callers can "return fail(...)"; with rc 0 only the text is kept.
    bool fail(const std::string& what, int rc = 0) {
        why = rc ? what + ": " + averr(rc) : what;
        return false;
    }

    // Inputs are scanned in order, and the first video stream and the first audio stream found
    // anywhere are used. An image sequence followed by a sound file gives video from the first
    // input and sound from the second.
    bool openInputs() {
        for (const InputFile& input : job.inputs) {
            auto in = std::make_unique<Input>();
            const AVInputFormat* format = nullptr;
            if (!input.format.empty()) {
                format = av_find_input_format(input.format.c_str());
                if (!format) return fail("unknown input format " + input.format);
            }
            AVDictionary* opts = nullptr;
            // The framerate option tells demuxers such as image sequences how fast to read.
            if (!input.rate.empty()) av_dict_set(&opts, "framerate", input.rate.c_str(), 0);
            int rc = avformat_open_input(&in->fmt, input.path.c_str(), format, &opts);
            av_dict_free(&opts);
            if (rc < 0) return fail(input.path, rc);
            rc = avformat_find_stream_info(in->fmt, nullptr);
            if (rc < 0) return fail(input.path, rc);
            for (unsigned s = 0; s < in->fmt->nb_streams; ++s) {
                AVStream* st = in->fmt->streams[s];
                if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !vin) {
                    vin = in->fmt;
                    vinStream = st;
                } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !ain) {
                    ain = in->fmt;
                    ainStream = st;
                }
            }
            inputs.push_back(std::move(in));
        }
        if (!vin) return fail("no video stream in the inputs");
        return true;
    }

    bool setUpVideo() {
        const AVCodec* decoder = avcodec_find_decoder(vinStream->codecpar->codec_id);
        if (!decoder) return fail("no decoder for the video input");
        dec = avcodec_alloc_context3(decoder);
        if (!dec) return fail("out of memory");
        int rc = avcodec_parameters_to_context(dec, vinStream->codecpar);
        if (rc < 0) return fail("video decoder", rc);
        // A thread count of 0 lets libavcodec pick one.
        dec->thread_count = 0;
        rc = avcodec_open2(dec, decoder, nullptr);
        if (rc < 0) return fail("video decoder", rc);

        // Without -vcodec, the output format's default video codec is used.
        const AVCodec* encoder = job.videoCodec.empty()
                                     ? avcodec_find_encoder(out->oformat->video_codec)
                                     : avcodec_find_encoder_by_name(job.videoCodec.c_str());
        if (!encoder)
            return fail("no video encoder " +
                        (job.videoCodec.empty() ? "for the output" : job.videoCodec));
        enc = avcodec_alloc_context3(encoder);
        if (!enc) return fail("out of memory");
        // The size defaults to the decoder's. Both dimensions must be positive and even:
        // "1280x720" passes, "1281x720" fails.
        int w = dec->width, h = dec->height;
        if (!job.size.empty() && std::sscanf(job.size.c_str(), "%dx%d", &w, &h) != 2)
            return fail("bad size " + job.size);
        if (w <= 0 || h <= 0 || w % 2 || h % 2) return fail("bad picture size " + job.size);
        enc->width = w;
        enc->height = h;
        // avg_frame_rate is used first, then r_frame_rate; -r overrides both; anything still not
        // positive falls back to 25/1. For 30000/1001, time_base becomes 1001/30000, so one tick
        // is one frame.
        AVRational rate =
            vinStream->avg_frame_rate.num ? vinStream->avg_frame_rate : vinStream->r_frame_rate;
        if (!job.outRate.empty() && av_parse_video_rate(&rate, job.outRate.c_str()) < 0)
            return fail("bad rate " + job.outRate);
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        enc->time_base = av_inv_q(rate);
        enc->framerate = rate;
        enc->sample_aspect_ratio = AVRational{1, 1};
        // Without -pix_fmt, the encoder's first listed format is used, or yuv420p when it lists
        // none.
        enc->pix_fmt = !job.pixFmt.empty() ? av_get_pix_fmt(job.pixFmt.c_str())
                       : encoder->pix_fmts ? encoder->pix_fmts[0]
                                           : AV_PIX_FMT_YUV420P;
        if (enc->pix_fmt == AV_PIX_FMT_NONE) return fail("unknown pixel format " + job.pixFmt);
        // The value is taken as a plain number of bits per second.
        if (!job.bitRate.empty()) enc->bit_rate = std::atoll(job.bitRate.c_str());
        enc->thread_count = 0;
        // Formats that need global headers get the codec headers in extradata rather than in each
        // keyframe.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* opts = nullptr;
        if (!job.profile.empty()) av_dict_set(&opts, "profile", job.profile.c_str(), 0);
        if (!job.preset.empty()) av_dict_set(&opts, "preset", job.preset.c_str(), 0);
        if (!job.tune.empty()) av_dict_set(&opts, "tune", job.tune.c_str(), 0);
        // avcodec_open2 removes the options it used from opts. Anything left, such as a tune for
        // an encoder with no tune option, makes the setup fail with those names.
        rc = avcodec_open2(enc, encoder, &opts);
        std::string leftOver;
        for (const AVDictionaryEntry* e = nullptr;
             (e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX));)
            leftOver += std::string(leftOver.empty() ? "" : ", ") + e->key + " " + e->value;
        av_dict_free(&opts);
        if (rc < 0) return fail("video encoder " + std::string(encoder->name), rc);
        if (!leftOver.empty()) return fail("the video encoder takes no " + leftOver);

        vout = avformat_new_stream(out, nullptr);
        if (!vout) return fail("out of memory");
        rc = avcodec_parameters_from_context(vout->codecpar, enc);
        if (rc < 0) return fail("video stream", rc);
        // Writing the header may change vout->time_base; drainEncoder rescales each packet to
        // whatever it is then.
        vout->time_base = enc->time_base;
        vout->avg_frame_rate = rate;

        decoded = av_frame_alloc();
        scaled = av_frame_alloc();
        if (!decoded || !scaled) return fail("out of memory");
        scaled->format = enc->pix_fmt;
        scaled->width = w;
        scaled->height = h;
        // scaled's buffer is allocated once and reused for every picture on the single-decoder
        // path.
        rc = av_frame_get_buffer(scaled, 0);
        if (rc < 0) return fail("picture buffer", rc);
        return true;
    }

    bool setUpAudio() {
        if (!ain) return true;
        aout = avformat_new_stream(out, nullptr);
        if (!aout) return fail("out of memory");
        int rc = avcodec_parameters_copy(aout->codecpar, ainStream->codecpar);
        if (rc < 0) return fail("audio stream", rc);
        // A zero tag lets the output format choose its own tag for the copied codec.
        aout->codecpar->codec_tag = 0;
        // Writing the header may change aout->time_base too, so each packet is rescaled when it is
        // written.
        aout->time_base = ainStream->time_base;
        apkt = av_packet_alloc();
        if (!apkt) return fail("out of memory");
        audioDone = false;
        return true;
    }

    // Writes the copied sound up to `until` seconds (all of it with infinity).
    bool writeAudioUntil(double until) {
        // A packet past until stays in apkt with audioPending set and is checked again on the next
        // call.
        while (!audioDone) {
            if (!audioPending) {
                int rc = av_read_frame(ain, apkt);
                if (rc == AVERROR_EOF) {
                    audioDone = true;
                    break;
                }
                if (rc < 0) return fail("reading the sound", rc);
                if (apkt->stream_index != ainStream->index) {
                    av_packet_unref(apkt);
                    continue;
                }
                audioPending = true;
            }
            // dts is used first; a packet with neither time is written at once.
            const std::int64_t ts = apkt->dts != AV_NOPTS_VALUE ? apkt->dts : apkt->pts;
            // With time_base 1/44100, dts 88200 is 2.0 s; against until 1.5 the packet waits.
            if (ts != AV_NOPTS_VALUE && ts * av_q2d(ainStream->time_base) > until) break;
            av_packet_rescale_ts(apkt, ainStream->time_base, aout->time_base);
            apkt->stream_index = aout->index;
            // The packet's position in the input file means nothing in the output.
            apkt->pos = -1;
            const int rc = av_interleaved_write_frame(out, apkt);
            audioPending = false;
            if (rc < 0) return fail("writing the sound", rc);
        }
        return true;
    }

    // Writes every packet the encoder has ready. Before each one, the sound up to its dts is
    // written, which interleaves the two streams.
    bool drainEncoder() {
        for (;;) {
            int rc = avcodec_receive_packet(enc, pkt);
            // EAGAIN (needs more pictures) and EOF (flushed) both end this drain normally.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return fail("encoding", rc);
            av_packet_rescale_ts(pkt, enc->time_base, vout->time_base);
            pkt->stream_index = vout->index;
            const double t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts * av_q2d(vout->time_base) : 0;
            if (!writeAudioUntil(t)) return false;
            rc = av_interleaved_write_frame(out, pkt);
            if (rc < 0) return fail("writing the video", rc);
            ++framesWritten;
            if (progress) progress(framesWritten);
            // The stop callback is checked after each written packet; stopping fails the
            // conversion with "stopped".
            if (shouldStop && shouldStop()) return fail("stopped", AVERROR_EXIT);
        }
    }

    // A null frame flushes the encoder. framesEncoded counts only real pictures, and finish
    // compares it with framesWritten.
    bool encode(AVFrame* frame) {
        const int rc = avcodec_send_frame(enc, frame);
        if (rc < 0) return fail("encoding", rc);
        if (frame) ++framesEncoded;
        return drainEncoder();
    }

    bool drainDecoder() {
        for (;;) {
            int rc = avcodec_receive_frame(dec, decoded);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return fail("decoding a picture", rc);
            ++framesDecoded;
            ++counts.decoded;
            // The picture's time at the output rate; pictures that fall on an output frame
            // already taken are dropped (input and output rates are normally equal).
            std::int64_t pts = decoded->best_effort_timestamp;
            // For example, pts 3003 in 1/90000 rescaled to 1001/30000 gives frame 1. A picture
            // without a time takes the frame after the last one.
            pts = pts == AV_NOPTS_VALUE ? lastPts + 1
                                        : av_rescale_q(pts, vinStream->time_base, enc->time_base);
            // Two pictures landing on the same output frame keep only the first.
            if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) {
                av_frame_unref(decoded);
                continue;
            }
            sws = sws_getCachedContext(
                sws, decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
                enc->width, enc->height, enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!sws) return fail("no scaler for the picture");
            // The encoder may still hold a reference to scaled's buffer; this gives scaled its own
            // buffer first if so, so a queued frame is never overwritten.
            rc = av_frame_make_writable(scaled);
            if (rc < 0) return fail("picture buffer", rc);
            sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, scaled->data,
                      scaled->linesize);
            scaled->pts = pts;
            lastPts = pts;
            av_frame_unref(decoded);
            if (!encode(scaled)) return false;
        }
    }

    // Hands the oldest picture on its way to the encoder, once it is made.
    bool encodeNext(PicturePipeline& pipeline, std::deque<std::shared_ptr<PictureJob>>& inFlight) {
        // The oldest picture in flight goes first, so pictures reach the encoder in read order
        // whichever worker made them.
        std::shared_ptr<PictureJob> job = std::move(inFlight.front());
        inFlight.pop_front();
        pipeline.waitUntilDone(*job);
        if (!job->why.empty()) return fail(job->why);
        ++framesDecoded;
        ++(job->repeat ? counts.repeated : counts.decoded);
        // A new picture replaces lastPicture, which now owns it. A repeat reuses lastPicture as it
        // is.
        if (!job->repeat) {
            av_frame_free(&lastPicture);
            lastPicture = job->picture;
            job->picture = nullptr;
        }
        if (!lastPicture) return fail("decoding a picture");
        // As in drainDecoder: the time at the output rate; a picture on a taken frame is dropped.
        const std::int64_t pts = job->pts == AV_NOPTS_VALUE
                                     ? lastPts + 1
                                     : av_rescale_q(job->pts, vinStream->time_base, enc->time_base);
        // A dropped picture is not a failure.
        if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) return true;
        lastPicture->pts = pts;
        lastPts = pts;
        // The encoder takes its own reference to the frame, so a later repeat can give lastPicture
        // a new pts and send it again.
        return encode(lastPicture);
    }

    // Every picture of an intra-only input: read in order, made on the pipeline's workers, a
    // picture that repeats the one before it made only once, encoded in order.
    bool encodeIntraOnlyPictures() {
        PicturePipeline pipeline;
        std::string problem;
        if (!pipeline.start(vinStream->codecpar, enc->width, enc->height, enc->pix_fmt, &problem))
            return fail(problem);
        std::deque<std::shared_ptr<PictureJob>> inFlight;
        // previous keeps the last packet read so the next one can be compared with it.
        AVPacket* in = av_packet_alloc();
        AVPacket* previous = av_packet_alloc();
        if (!in || !previous) {
            av_packet_free(&in);
            av_packet_free(&previous);
            return fail("out of memory");
        }
        bool ok = true;
        for (;;) {
            int rc = av_read_frame(vin, in);
            if (rc == AVERROR_EOF) break;
            if (rc < 0) {
                ok = fail("reading the pictures", rc);
                break;
            }
            if (in->stream_index != vinStream->index) {
                av_packet_unref(in);
                continue;
            }
            // The job is shared: the pipeline's queue or worker holds one reference and inFlight
            // the other.
            auto job = std::make_shared<PictureJob>();
            job->pts = in->pts;
            // A packet with the same size and bytes as the one before it is a repeat. A slide show
            // with one JPEG read 30 times is decoded once, with 29 repeats; the first packet never
            // repeats because previous is still empty.
            job->repeat = previous->data && previous->size == in->size &&
                          std::memcmp(previous->data, in->data, in->size) == 0;
            av_packet_unref(previous);
            // previous now holds this packet, and a non-repeat job gets a clone sharing its data.
            av_packet_move_ref(previous, in);
            if (!job->repeat && !(job->packet = av_packet_clone(previous))) {
                ok = fail("out of memory");
                break;
            }
            pipeline.submit(job);
            inFlight.push_back(std::move(job));
            while (ok && inFlight.size() >= pipeline.window()) ok = encodeNext(pipeline, inFlight);
            if (!ok) break;
        }
        while (ok && !inFlight.empty()) ok = encodeNext(pipeline, inFlight);
        av_packet_free(&in);
        av_packet_free(&previous);
        return ok;
    }

    // The order matters. Streams must be added before the header is written, and the header only
    // after avio_open. Intra-only codecs take the parallel path, and other codecs are decoded
    // packet by packet.
    bool run() {
        if (!openInputs()) return false;
        // An existing output is refused unless -y was given.
        if (!job.overwrite && plat::fileExists(job.output))
            return fail(job.output + " exists (use -y to replace it)");
        int rc = avformat_alloc_output_context2(&out, nullptr, nullptr, job.output.c_str());
        // A failure that leaves no context and no code is reported as EINVAL.
        if (rc < 0 || !out) return fail(job.output, rc ? rc : AVERROR(EINVAL));
        if (!setUpVideo() || !setUpAudio()) return false;
        pkt = av_packet_alloc();
        if (!pkt) return fail("out of memory");

        rc = avio_open(&out->pb, job.output.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) return fail(job.output, rc);
        outputOpened = true;
        AVDictionary* opts = nullptr;
        if (!job.movflags.empty()) av_dict_set(&opts, "movflags", job.movflags.c_str(), 0);
        rc = avformat_write_header(out, &opts);
        av_dict_free(&opts);
        if (rc < 0) return fail("writing the header", rc);
        headerWritten = true;

        const AVCodecDescriptor* kind = avcodec_descriptor_get(vinStream->codecpar->codec_id);
        if (kind && (kind->props & AV_CODEC_PROP_INTRA_ONLY)) {
            // encode(nullptr) flushes the encoder's remaining packets before finish.
            if (!encodeIntraOnlyPictures() || !encode(nullptr)) return false;
            return finish();
        }
        AVPacket* in = av_packet_alloc();
        if (!in) return fail("out of memory");
        bool ok = true;
        for (;;) {
            rc = av_read_frame(vin, in);
            if (rc == AVERROR_EOF) break;
            if (rc < 0) {
                ok = fail("reading the pictures", rc);
                break;
            }
            if (in->stream_index != vinStream->index) {
                av_packet_unref(in);
                continue;
            }
            rc = avcodec_send_packet(dec, in);
            // The decoder keeps its own reference to the data, so the packet can be unreferenced
            // at once.
            av_packet_unref(in);
            if (rc < 0) {
                ok = fail("decoding a picture", rc);
                break;
            }
            if (!drainDecoder()) {
                ok = false;
                break;
            }
        }
        av_packet_free(&in);
        if (!ok) return false;
        // A null packet flushes the decoder; EOF means it was already flushed.
        rc = avcodec_send_packet(dec, nullptr);
        if (rc < 0 && rc != AVERROR_EOF) return fail("decoding a picture", rc);
        if (!drainDecoder() || !encode(nullptr)) return false;
        return finish();
    }

    // After the last picture: the rest of the sound, the index, the file closed.
    bool finish() {
        // Fails when no picture reached the encoder or when not all encoded frames were written.
        if (framesEncoded == 0) return fail("no pictures in the input");
        if (framesWritten != framesEncoded)
            return fail("the encoder wrote " + std::to_string(framesWritten) + " of " +
                        std::to_string(framesEncoded) + " frames");
        // The sound after the last video packet is written last.
        if (!writeAudioUntil(INFINITY)) return false;
        int rc = av_write_trailer(out);
        if (rc < 0) return fail("finishing the file", rc);
        rc = avio_closep(&out->pb);
        // Cleared even when closing fails, so nothing closes pb again.
        outputOpened = false;
        if (rc < 0) return fail("closing the file", rc);
        return true;
    }
};

}  // namespace

// Returns 0 on success and 1 on failure, as a process exit code would, with the reason written to
// stderr after "ffmpeg:".
int main_ffmpeg(int argc, const char* const argv[], FFmpegProgressCallback progress,
                FFmpegDurationCallback duration, FFmpegStopCallback shouldStop) {
    std::lock_guard<std::mutex> lock(gRunMutex);
    gLastCounts = {};
    // The libav log level is process-wide; only errors are printed.
    av_log_set_level(AV_LOG_ERROR);
    Conversion c;
    c.progress = progress;
    c.shouldStop = shouldStop;
    std::string why;
    if (!parseArguments(argc, argv, &c.job, &why)) {
        std::fprintf(stderr, "ffmpeg: %s\n", why.c_str());
        return 1;
    }
    bool ok = c.run();
    // Counts are saved even when the conversion failed.
    gLastCounts = c.counts;
    if (ok && duration && c.vin && c.vin->duration > 0)
        duration(c.vin->duration / static_cast<double>(AV_TIME_BASE));
    if (!ok) {
        std::fprintf(stderr, "ffmpeg: %s\n", c.why.c_str());
        // Taken before pb is closed below, since closing clears outputOpened. A file opened for
        // writing, or one with a header written and then closed in finish, is removed.
        const bool created = c.outputOpened || c.headerWritten;
        if (c.out && c.outputOpened) {
            // pb is closed before removal; outputOpened is cleared so the destructor does not
            // close it again.
            avio_closep(&c.out->pb);
            c.outputOpened = false;
        }
        if (created) plat::removeItem(c.job.output);
    }
    return ok ? 0 : 1;
}

FFmpegPictureCounts main_ffmpeg_last_picture_counts() {
    // Waits for a running conversion, then returns the counts of the last one finished.
    std::lock_guard<std::mutex> lock(gRunMutex);
    return gLastCounts;
}
