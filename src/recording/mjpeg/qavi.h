#pragma once
// A small AVI writer: one video stream of already-compressed frames (Motion-JPEG here) and,
// optionally, one stream of uncompressed PCM sound. Frames and sound are written as they come;
// only the index (4 bytes per chunk) is kept in memory and written, with the final header
// values, when the file is closed.
//
// Layout: "RIFF" "AVI ", the "hdrl" list (main header, one "strl" per stream), a "JUNK" filler up
// to offset 4096, the "movi" list with the chunks in the order written ("00dc" video, "01wb"
// sound), then the "idx1" index. Every chunk's data is padded with zeros to a multiple of 4 bytes
// and its stored size is the padded size. All numbers are little-endian.
//
// Write errors are remembered: qavi_add_frame, qavi_add_audio and qavi_close answer false once
// anything failed to reach the file, so a full disk is noticed and the caller can drop the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The sound stream's description.
struct qiro_avi_audio_t {
    std::int32_t channels = 1;
    std::int32_t bits = 16;
    std::int32_t rate = 11025;
};

// One "strh" record.
struct qiro_stream_header_t {
    char data_type[4] = {};  // "vids" or "auds"
    char codec[4] = {};      // the video codec's characters, or 1, 0, 0, 0 for PCM sound
    std::uint32_t flags = 0;
    std::uint32_t priority = 0;
    std::uint32_t initial_frames = 0;
    std::uint32_t time_scale = 1;
    std::uint32_t data_rate = 0;
    std::uint32_t start_time = 0;
    std::uint32_t data_length = 0;
    std::uint32_t buffer_size = 0;
    std::uint32_t quality = 0;
    std::uint32_t sample_size = 0;
};

// The open file and its headers; created by qavi_open, freed by qavi_close.
struct qavi_t;

// Creates (or replaces) the file and writes its headers. nullptr when the file cannot be created
// or the arguments make no sense (size or rate not positive, codec not four characters).
qavi_t* qavi_open(const char* path, int width, int height, const char* codec, int fps,
                  const qiro_avi_audio_t* audio);
// Appends one video chunk. False when the write failed (or failed earlier).
bool qavi_add_frame(qavi_t* avi, const void* data, std::size_t length);
// Appends one sound chunk; false when the file has no sound stream or the write failed.
bool qavi_add_audio(qavi_t* avi, const void* data, std::size_t length);
// Writes the index and the final headers, closes the file and frees the handle. True when every
// write since qavi_open succeeded and the file was closed cleanly.
bool qavi_close(qavi_t* avi);

// The byte writers (little-endian). write_chars writes a text up to its zero, at most 255 bytes.
void write_int(std::FILE* f, std::uint32_t value);
void write_short(std::FILE* f, std::uint16_t value);
void write_chars_bin(std::FILE* f, const void* bytes, std::size_t count);
void write_chars(std::FILE* f, const char* text);

// Writes everything from "LIST" "hdrl" to the end of the "JUNK" filler at the current position.
void write_avi_header_chunk(qavi_t* avi);
// Writes one "strh" chunk.
void write_stream_header(std::FILE* f, const qiro_stream_header_t& header);

// Numbers a reader may want to check.
inline constexpr long kQaviMoviOffset = 4096;  // the "movi" list starts here
inline constexpr std::uint32_t kQaviIndexGrowth = 1024;
