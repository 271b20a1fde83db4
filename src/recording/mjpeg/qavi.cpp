/*
 * Writes an AVI file in one pass. qavi_open fills every header in memory, writes them with zero
 * counts, pads with a JUNK chunk to the fixed movi offset and opens the movi list. Each added
 * chunk is appended at once, and only its padded size, tagged with a sound bit, goes into the
 * index vector. qavi_close patches the movi size, writes idx1 from that vector, rewrites the
 * header region at offset 12 with the final counts and patches the RIFF size. Chunk sizes are
 * written as 0 and filled in later by seeking back.
 */
#include "recording/mjpeg/qavi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The main header ("avih"), 14 fields.
struct qiro_main_header_t {
    std::uint32_t time_delay = 0;  // microseconds per frame
    std::uint32_t data_rate = 0;
    std::uint32_t reserved = 0;
    std::uint32_t flags = 16;  // the file has an index
    std::uint32_t number_of_frames = 0;
    std::uint32_t initial_frames = 0;
    std::uint32_t data_streams = 1;
    std::uint32_t buffer_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t time_scale = 0;
    std::uint32_t playback_data_rate = 0;
    std::uint32_t starting_time = 0;
    std::uint32_t data_length = 0;
};

// The video stream's format ("strf", 40 bytes).
struct qiro_video_format_t {
    std::uint32_t header_size = 40;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t planes = 1;
    std::uint16_t bits_per_pixel = 24;
    std::uint32_t compression = 0;  // the codec's characters, the first in the lowest byte
    std::uint32_t image_size = 0;
    std::uint32_t x_resolution = 0;
    std::uint32_t y_resolution = 0;
    std::uint32_t colors_used = 0;
    std::uint32_t colors_important = 0;
};

// The sound stream's format ("strf", 18 bytes).
struct qiro_audio_format_t {
    std::uint16_t format_tag = 1;  // PCM
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 0;
    std::uint32_t bytes_per_second = 0;
    std::uint16_t block_size = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t extra_size = 0;
};

// Top bit of an index entry marks a sound chunk, so stored sizes must stay below it.
constexpr std::uint32_t kSoundChunkBit = 0x80000000u;
// Only its characters are written, not the terminating zero: kJunkLength subtracts one from
// sizeof.
constexpr char kJunk[] = "JUNK IN THE CHUNK! ";  // 19 characters

}  // namespace

// Headers are kept for the whole life of the handle so qavi_close can rewrite them with the final
// counts.
struct qavi_t {
    std::FILE* file = nullptr;
    bool failed = false;  // a write did not reach the file
    bool has_audio = false;
    qiro_main_header_t main_header;
    qiro_stream_header_t video_header;
    qiro_video_format_t video_format;
    qiro_stream_header_t audio_header;
    qiro_audio_format_t audio_format;
    std::vector<std::uint32_t> index;  // stored size of every chunk; top bit for sound
    // File offset of the movi list's size field, patched at close.
    long movi_size_position = 0;
};

// Writes least significant byte first, so the output is little-endian on any host; errors surface
// only through ferror on the stream.
void write_int(std::FILE* f, std::uint32_t value) {
    const unsigned char b[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::fwrite(b, 1, 4, f);
}

void write_short(std::FILE* f, std::uint16_t value) {
    const unsigned char b[2] = {static_cast<unsigned char>(value),
                                static_cast<unsigned char>(value >> 8)};
    std::fwrite(b, 1, 2, f);
}

void write_chars_bin(std::FILE* f, const void* bytes, std::size_t count) {
    if (count > 0) std::fwrite(bytes, 1, count, f);
}

void write_chars(std::FILE* f, const char* text) {
    // strnlen stops at 255 bytes even when the text has no zero within them.
    write_chars_bin(f, text, strnlen(text, 255));
}

namespace {

// A chunk or list whose size is written as 0 first and set once its content is written.
long begin_sized(std::FILE* f, const char* name) {
    write_chars_bin(f, name, 4);
    // The size field's offset is returned so end_sized can patch it.
    const long at = std::ftell(f);
    write_int(f, 0);
    return at;
}

void end_sized(std::FILE* f, long size_position) {
    const long now = std::ftell(f);
    std::fseek(f, size_position, SEEK_SET);
    // The size counts the bytes after the size field: size field at 100 and position now 160 give
    // 56.
    write_int(f, static_cast<std::uint32_t>(now - size_position - 4));
    // Returns to the end so writing continues after the chunk.
    std::fseek(f, now, SEEK_SET);
}

void write_main_header(std::FILE* f, const qiro_main_header_t& h) {
    write_chars_bin(f, "avih", 4);
    // 56 bytes: the 14 fields of 4 bytes each.
    write_int(f, 56);
    for (std::uint32_t v : {h.time_delay, h.data_rate, h.reserved, h.flags, h.number_of_frames,
                            h.initial_frames, h.data_streams, h.buffer_size, h.width, h.height,
                            h.time_scale, h.playback_data_rate, h.starting_time, h.data_length})
        write_int(f, v);
}

void write_video_format(std::FILE* f, const qiro_video_format_t& v) {
    write_chars_bin(f, "strf", 4);
    // 40 bytes: nine 4-byte fields plus two 2-byte fields.
    write_int(f, 40);
    write_int(f, v.header_size);
    write_int(f, v.width);
    write_int(f, v.height);
    write_short(f, v.planes);
    write_short(f, v.bits_per_pixel);
    write_int(f, v.compression);
    write_int(f, v.image_size);
    write_int(f, v.x_resolution);
    write_int(f, v.y_resolution);
    write_int(f, v.colors_used);
    write_int(f, v.colors_important);
}

void write_audio_format(std::FILE* f, const qiro_audio_format_t& a) {
    write_chars_bin(f, "strf", 4);
    // 18 bytes: two 4-byte fields plus five 2-byte fields.
    write_int(f, 18);
    write_short(f, a.format_tag);
    write_short(f, a.channels);
    write_int(f, a.sample_rate);
    write_int(f, a.bytes_per_second);
    write_short(f, a.block_size);
    write_short(f, a.bits_per_sample);
    write_short(f, a.extra_size);
}

bool add_chunk(qavi_t* avi, const char* name, const void* data, std::size_t length, bool sound) {
    if (!avi || !avi->file) return false;
    if (length > 0 && !data) return false;
    // Example: length 1001 gives padding 3 and stored size 1004.
    const std::size_t padding = length % 4 == 0 ? 0 : 4 - length % 4;
    const std::size_t stored = length + padding;
    if (stored >= kSoundChunkBit) return false;  // the index keeps the sound flag in the top bit
    // Capacity grows by kQaviIndexGrowth entries at a time rather than by the vector's own growth
    // policy.
    if (avi->index.size() == avi->index.capacity())
        avi->index.reserve(avi->index.capacity() + kQaviIndexGrowth);
    // The entry is recorded before the data is written; a failed write then shows up through
    // failed.
    avi->index.push_back(static_cast<std::uint32_t>(stored) | (sound ? kSoundChunkBit : 0));

    std::FILE* f = avi->file;
    write_chars_bin(f, name, 4);
    write_int(f, static_cast<std::uint32_t>(stored));
    write_chars_bin(f, data, length);
    static const unsigned char zeros[4] = {};
    write_chars_bin(f, zeros, padding);
    // ferror is sticky, so an earlier failed write, headers included, makes this and every later
    // add return false.
    if (std::ferror(f)) avi->failed = true;
    return !avi->failed;
}

}  // namespace

// Its size comes to 56: two 4-character fields, ten numbers and the two rectangle words.
void write_stream_header(std::FILE* f, const qiro_stream_header_t& h) {
    const long size_at = begin_sized(f, "strh");
    write_chars_bin(f, h.data_type, 4);
    write_chars_bin(f, h.codec, 4);
    for (std::uint32_t v : {h.flags, h.priority, h.initial_frames, h.time_scale, h.data_rate,
                            h.start_time, h.data_length, h.buffer_size, h.quality, h.sample_size})
        write_int(f, v);
    // The rectangle's four 16-bit values are written as two zero 32-bit words.
    write_int(f, 0);  // the frame rectangle
    write_int(f, 0);
    end_sized(f, size_at);
}

// Called at open and again at close; its output length depends only on has_audio, so the rewrite
// at offset 12 covers the same bytes and the filler again ends at kQaviMoviOffset.
void write_avi_header_chunk(qavi_t* avi) {
    std::FILE* f = avi->file;
    const long hdrl = begin_sized(f, "LIST");
    write_chars_bin(f, "hdrl", 4);
    write_main_header(f, avi->main_header);

    const long video = begin_sized(f, "LIST");
    write_chars_bin(f, "strl", 4);
    write_stream_header(f, avi->video_header);
    write_video_format(f, avi->video_format);
    end_sized(f, video);

    if (avi->has_audio) {
        const long audio = begin_sized(f, "LIST");
        write_chars_bin(f, "strl", 4);
        write_stream_header(f, avi->audio_header);
        write_audio_format(f, avi->audio_format);
        end_sized(f, audio);
    }
    end_sized(f, hdrl);

    const long junk = begin_sized(f, "JUNK");
    constexpr std::size_t kJunkLength = sizeof kJunk - 1;
    // Writes up to 19 filler bytes at a time until the position reaches kQaviMoviOffset, e.g. at
    // 4090 only 6 more; nothing is written if the header already reaches past it or ftell fails.
    for (long at = std::ftell(f); at >= 0 && at < kQaviMoviOffset;) {
        const std::size_t n = std::min<std::size_t>(kJunkLength, kQaviMoviOffset - at);
        write_chars_bin(f, kJunk, n);
        at += static_cast<long>(n);
    }
    end_sized(f, junk);
}

qavi_t* qavi_open(const char* path, int width, int height, const char* codec, int fps,
                  const qiro_avi_audio_t* audio) {
    if (!path || !codec || std::strlen(codec) != 4 || width <= 0 || height <= 0 || fps <= 0)
        return nullptr;
    if (audio &&
        (audio->channels <= 0 || audio->bits <= 0 || audio->bits % 8 != 0 || audio->rate <= 0))
        return nullptr;
    // A picture of more than 16383 x 16383 pixels would overflow the 32-bit sizes.
    if (width > 16383 || height > 16383) return nullptr;
    // Creates the file or truncates an existing one.
    std::FILE* f = std::fopen(path, "w+b");
    if (!f) return nullptr;

    auto* avi = new qavi_t;
    avi->file = f;
    avi->has_audio = audio != nullptr;
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(height);
    // 3 bytes per pixel, matching bits_per_pixel 24; used as the rate and buffer size hints.
    const std::uint32_t frame_bytes = w * h * 3;

    qiro_main_header_t& m = avi->main_header;
    // Integer division: 30 fps gives 33333 microseconds.
    m.time_delay = 1000000u / static_cast<std::uint32_t>(fps);
    m.data_rate = frame_bytes;
    m.data_streams = audio ? 2 : 1;
    m.buffer_size = frame_bytes;
    m.width = w;
    m.height = h;

    qiro_stream_header_t& v = avi->video_header;
    std::memcpy(v.data_type, "vids", 4);
    std::memcpy(v.codec, codec, 4);
    v.time_scale = 1;
    // With time_scale 1 the stream's rate is data_rate frames per second.
    v.data_rate = static_cast<std::uint32_t>(fps);
    v.buffer_size = frame_bytes;

    qiro_video_format_t& vf = avi->video_format;
    vf.width = w;
    vf.height = h;
    // Packed so that on disk the bytes appear in the codec string's own order.
    vf.compression = static_cast<unsigned char>(codec[0]) |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(codec[1])) << 8 |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(codec[2])) << 16 |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(codec[3])) << 24;
    vf.image_size = frame_bytes;

    if (audio) {
        // Bytes per sample of every channel: 16-bit mono gives 2.
        const std::uint32_t block = static_cast<std::uint32_t>(audio->channels) *
                                    static_cast<std::uint32_t>(audio->bits / 8);
        const std::uint32_t rate = static_cast<std::uint32_t>(audio->rate);
        qiro_stream_header_t& a = avi->audio_header;
        std::memcpy(a.data_type, "auds", 4);
        const char pcm[4] = {1, 0, 0, 0};
        std::memcpy(a.codec, pcm, 4);
        a.time_scale = 1;
        a.data_rate = rate;
        // One second of sound: 2 x 11025 = 22050 bytes for 16-bit mono at 11025 Hz.
        a.buffer_size = block * rate;
        a.quality = 0xFFFFFFFFu;
        a.sample_size = block;

        qiro_audio_format_t& af = avi->audio_format;
        af.channels = static_cast<std::uint16_t>(audio->channels);
        af.sample_rate = rate;
        af.bytes_per_second = block * rate;
        af.block_size = static_cast<std::uint16_t>(block);
        af.bits_per_sample = static_cast<std::uint16_t>(audio->bits);
    }

    write_chars_bin(f, "RIFF", 4);
    // RIFF size placeholder, patched in qavi_close.
    write_int(f, 0);
    write_chars_bin(f, "AVI ", 4);
    write_avi_header_chunk(avi);
    avi->movi_size_position = begin_sized(f, "LIST");
    write_chars_bin(f, "movi", 4);
    avi->index.reserve(kQaviIndexGrowth);
    // The handle is returned even when a header write failed; the flag makes every later call
    // report it.
    if (std::ferror(f)) avi->failed = true;
    return avi;
}

bool qavi_add_frame(qavi_t* avi, const void* data, std::size_t length) {
    if (!avi) return false;
    if (!add_chunk(avi, "00dc", data, length, false)) return false;
    // Counts video chunks; qavi_close copies it into number_of_frames.
    avi->video_header.data_length += 1;
    return true;
}

bool qavi_add_audio(qavi_t* avi, const void* data, std::size_t length) {
    if (!avi || !avi->has_audio) return false;
    if (!add_chunk(avi, "01wb", data, length, true)) return false;
    // The stream's length counts its units (sample_size bytes each: one sample of every
    // channel), padding included, so a reader's duration is the sound's own.
    const std::uint32_t stored = avi->index.back() & ~kSoundChunkBit;
    // Falls back to 1 so a zero sample_size cannot divide by zero.
    const std::uint32_t block = avi->audio_header.sample_size ? avi->audio_header.sample_size : 1;
    avi->audio_header.data_length += stored / block;
    return true;
}

// Order matters: the movi list must be closed before idx1 follows it, and the headers are
// rewritten only once the frame count is known.
bool qavi_close(qavi_t* avi) {
    if (!avi) return false;
    std::FILE* f = avi->file;
    end_sized(f, avi->movi_size_position);

    const long idx1 = begin_sized(f, "idx1");
    // idx1 offsets are measured from the "movi" fourcc, so the first chunk sits at 4.
    std::uint32_t offset = 4;
    for (std::uint32_t entry : avi->index) {
        const bool sound = (entry & kSoundChunkBit) != 0;
        const std::uint32_t stored = entry & ~kSoundChunkBit;
        write_chars_bin(f, sound ? "01wb" : "00dc", 4);
        write_int(f, 16);  // key frame
        write_int(f, offset);
        write_int(f, stored);
        // Each chunk takes 8 header bytes plus its stored size: a 1004-byte chunk at 4 puts the
        // next at 1016.
        offset += stored + 8;
    }
    end_sized(f, idx1);
    // Swapping with an empty vector releases the index memory, not just its contents.
    std::vector<std::uint32_t>().swap(avi->index);

    avi->main_header.number_of_frames = avi->video_header.data_length;
    const long end = std::ftell(f);
    // Offset 12 is just past "RIFF", its size and "AVI ".
    std::fseek(f, 12, SEEK_SET);
    write_avi_header_chunk(avi);
    std::fseek(f, end, SEEK_SET);

    std::fseek(f, 4, SEEK_SET);
    // The RIFF size excludes the 8 bytes of "RIFF" and the size itself.
    write_int(f, static_cast<std::uint32_t>(end - 8));
    std::fseek(f, end, SEEK_SET);

    // A file ending before kQaviMoviOffset also counts as a failure.
    bool ok = !avi->failed && !std::ferror(f) && end >= kQaviMoviOffset;
    if (std::fflush(f) != 0) ok = false;
    if (std::fclose(f) != 0) ok = false;
    // The handle is freed whatever the result; it must not be used afterwards.
    delete avi;
    return ok;
}
