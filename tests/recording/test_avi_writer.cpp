// The AVI writer: its bytes (header values, padding, the JUNK filler, the index) and the file as
// an independent reader (libavformat) sees it: streams, rates, frame count and chunk order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "recording/mjpeg/qavi.h"
#include "support/MediaProbe.h"

namespace {

namespace fs = std::filesystem;

// Reads a little-endian 32-bit value from the four bytes at `at`. Each byte goes through unsigned
// char first, so bytes of 0x80 and above are not sign-extended before the shift. b.at throws
// std::out_of_range when the offset runs past the end, so a file that is too short fails the test
// instead of being read out of bounds.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at))) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + 1))) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + 2))) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + 3))) << 24;
}

// Same little-endian read for 16 bits, used for the WAVE format fields in the sound stream's strf
// chunk.
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                      static_cast<unsigned char>(b.at(at + 1)) << 8);
}

// Offset of the first chunk or list named `tag` at or after `from`; npos when none.
std::size_t find(const std::string& b, const char* tag, std::size_t from = 0) {
    // This is a plain substring search, not a walk over chunks, so a match inside payload bytes
    // would count too. Passing `from` past an earlier hit reaches the second stream's headers.
    return b.find(std::string(tag, 4), from);
}

// One 16-byte idx1 record: chunk name, flags, the chunk's offset counted from the "movi" tag, and
// the chunk's size.
struct IndexEntry {
    std::string name;
    std::uint32_t flags, offset, size;
};

std::vector<IndexEntry> readIndex(const std::string& b) {
    // The index follows the movie list, whose size is known.
    const std::uint32_t moviSize = u32(b, 4096 + 4);
    std::size_t at = 4096 + 8 + moviSize;
    EXPECT_EQ(b.substr(at, 4), "idx1");
    const std::uint32_t size = u32(b, at + 4);
    std::vector<IndexEntry> out;
    // Records are read while a whole 16 bytes still fits inside the declared index size. A
    // trailing partial record is ignored.
    for (std::size_t p = at + 8; p + 16 <= at + 8 + size; p += 16)
        out.push_back({b.substr(p, 4), u32(b, p + 4), u32(b, p + 8), u32(b, p + 12)});
    return out;
}

class AviWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own folder named after the test. It is wiped first, so files left by
        // an earlier run cannot be read back by mistake.
        dir_ = fs::temp_directory_path() /
               ("ym-avi-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A small real JPEG picture of the given colour.
    static std::string jpeg(int w, int h, plat::Color c) {
        plat::Image img(w, h, 1.0);
        {
            plat::Canvas canvas(img);
            canvas.clear(c);
            // The white rectangle gives the picture some detail, so it is not a single flat
            // colour.
            canvas.fillRect(plat::Rect(2, 2, w / 3.0, h / 3.0), plat::Color{1, 1, 1, 1});
        }
        // Quality 0.4 keeps each frame small.
        return img.jpegData(0.4);
    }

    fs::path dir_;
};

TEST_F(AviWriterTest, SixtyFramesWithASecondOfSoundAheadOfEveryTen) {
    const std::string file = path("movie.avi");
    // Mono, 16-bit, 11025 Hz: one second of sound is 11025 samples, which is 22050 bytes.
    const qiro_avi_audio_t sound{1, 16, 11025};
    qavi_t* avi = qavi_open(file.c_str(), 240, 360, "MJPG", 10, &sound);
    ASSERT_NE(avi, nullptr);
    const std::vector<std::string> pictures = {jpeg(240, 360, plat::Color{1, 0, 0, 1}),
                                               jpeg(240, 360, plat::Color{0, 0, 1, 1})};
    std::vector<std::int16_t> second(11025);
    // A ramp that repeats every 300 values, so the samples are not all equal.
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::int16_t>(i % 300);
    for (int i = 0; i < 60; ++i) {
        // One second of sound before frames 0, 10, 20, 30, 40 and 50. That makes six sound chunks
        // and 66 chunks in all.
        if (i % 10 == 0) {
            // The length is in bytes: 22050 is 11025 samples × 2 bytes.
            ASSERT_TRUE(qavi_add_audio(avi, second.data(), 22050));
        }
        // i / 10 % 2 switches between red and blue every ten frames.
        const std::string& p = pictures[static_cast<std::size_t>(i / 10 % 2)];
        ASSERT_TRUE(qavi_add_frame(avi, p.data(), p.size()));
    }
    ASSERT_TRUE(qavi_close(avi));

    const std::string b = *plat::readFile(file);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size counts everything after the first 8 bytes.
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 4), "AVI ");
    // The header area has a fixed size, so the movie list always begins at 4096.
    EXPECT_EQ(b.substr(4096, 4), "LIST");
    EXPECT_EQ(b.substr(4104, 4), "movi");
    // Main header: 100000 us per frame, index flag, 60 frames, two streams, the size.
    const std::size_t avih = find(b, "avih");
    // The avih payload is 56 bytes. From avih + 8 the fields are: microseconds per frame (1e6 / 10
    // = 100000), flags at +12 (16 marks an index), total frames at +16, streams at +24, and width
    // and height at +32 and +36.
    EXPECT_EQ(u32(b, avih + 4), 56u);
    EXPECT_EQ(u32(b, avih + 8), 100000u);
    EXPECT_EQ(u32(b, avih + 8 + 12), 16u);
    EXPECT_EQ(u32(b, avih + 8 + 16), 60u);
    EXPECT_EQ(u32(b, avih + 8 + 24), 2u);
    EXPECT_EQ(u32(b, avih + 8 + 32), 240u);
    EXPECT_EQ(u32(b, avih + 8 + 36), 360u);
    // Video stream header: MJPG, rate 10, 60 frames; sound: PCM at 11025, block 2.
    const std::size_t vstrh = find(b, "strh");
    // The strh payload starts with fccType and then fccHandler, so 8 bytes read "vids" and "MJPG"
    // together. dwRate sits at payload offset 24 and dwLength at 32.
    EXPECT_EQ(b.substr(vstrh + 8, 8), "vidsMJPG");
    EXPECT_EQ(u32(b, vstrh + 16 + 16), 10u);
    EXPECT_EQ(u32(b, vstrh + 16 + 24), 60u);
    const std::size_t astrh = find(b, "strh", vstrh + 8);
    EXPECT_EQ(b.substr(astrh + 8, 4), "auds");
    // Payload offset 4 of the sound header is its handler field, here 1.
    EXPECT_EQ(u32(b, astrh + 12), 1u);
    EXPECT_EQ(u32(b, astrh + 16 + 16), 11025u);
    // Six chunks of 22052 bytes (22050 bytes of data plus 2 bytes of padding to a multiple of
    // four), at 2 bytes per sample: 66156 samples.
    EXPECT_EQ(u32(b, astrh + 16 + 24), 6u * 22052u / 2u);  // in samples, padding included
    // Payload offsets 40 and 44 are the quality field (all ones) and the sample size (2 bytes per
    // mono 16-bit sample).
    EXPECT_EQ(u32(b, astrh + 16 + 32), 0xFFFFFFFFu);
    EXPECT_EQ(u32(b, astrh + 16 + 36), 2u);
    const std::size_t astrf = find(b, "strf", astrh);
    // An 18-byte WAVEFORMATEX: format tag 1 (PCM), 1 channel, 11025 Hz, 22050 bytes per second
    // (11025 × 2), block align 2, 16 bits.
    EXPECT_EQ(u32(b, astrf + 4), 18u);
    EXPECT_EQ(u16(b, astrf + 8), 1u);
    EXPECT_EQ(u16(b, astrf + 10), 1u);
    EXPECT_EQ(u32(b, astrf + 12), 11025u);
    EXPECT_EQ(u32(b, astrf + 16), 22050u);
    EXPECT_EQ(u16(b, astrf + 20), 2u);
    EXPECT_EQ(u16(b, astrf + 22), 16u);
    // The filler reaches exactly to the movie list.
    const std::size_t junk = find(b, "JUNK");
    // The JUNK payload ends at 4096, exactly where the LIST begins.
    EXPECT_EQ(junk + 8 + u32(b, junk + 4), 4096u);
    EXPECT_EQ(b.substr(junk + 8, 19), "JUNK IN THE CHUNK! ");

    // 66 index entries; the first at offset 4, each next one after the previous chunk.
    const auto index = readIndex(b);
    ASSERT_EQ(index.size(), 66u);
    // idx1 offsets count from the "movi" tag at 4104. The first chunk follows that 4-byte tag,
    // hence 4.
    std::uint32_t expected = 4;
    for (std::size_t i = 0; i < index.size(); ++i) {
        // Entries 0, 11, …, 55 are sound: each group is one sound chunk followed by ten frames.
        EXPECT_EQ(index[i].name, i % 11 == 0 ? "01wb" : "00dc") << i;
        // Every entry carries flags 16, including the sound chunks.
        EXPECT_EQ(index[i].flags, 16u);
        EXPECT_EQ(index[i].offset, expected) << i;
        // The offset must land on a chunk header whose name and size match the entry.
        EXPECT_EQ(b.substr(4104 + index[i].offset, 4), index[i].name) << i;
        EXPECT_EQ(u32(b, 4104 + index[i].offset + 4), index[i].size) << i;
        if (index[i].name == "01wb") {
            EXPECT_EQ(index[i].size, 22052u);
        }
        // The next chunk starts after this one's 8-byte header and its payload. Sizes are already
        // padded, so no rounding is needed.
        expected += index[i].size + 8;
    }

    // What an independent reader sees.
    std::string why;
    const auto media = testsupport::probeMedia(file, true, &why);
    ASSERT_TRUE(media) << why;
    EXPECT_EQ(media->format, "avi");
    const auto* video = media->stream("video");
    const auto* audio = media->stream("audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codec, "mjpeg");
    EXPECT_EQ(video->width, 240);
    EXPECT_EQ(video->height, 360);
    EXPECT_DOUBLE_EQ(video->frameRate, 10.0);
    EXPECT_EQ(video->declaredFrames, 60);
    EXPECT_EQ(video->packets, 60);
    EXPECT_EQ(media->decodedVideoFrames, 60);
    EXPECT_EQ(media->decodeErrors, 0);
    EXPECT_EQ(audio->codec, "pcm_s16le");
    EXPECT_EQ(audio->sampleRate, 11025);
    EXPECT_EQ(audio->channels, 1);
    // The sound lasts 66156 / 11025 ≈ 6.0005 s, inside the 0.05 margin.
    EXPECT_NEAR(media->duration, 6.0, 0.05);
    EXPECT_NEAR(video->duration, 6.0, 1e-9);
    // The reader splits the sound into packets of its own; all of it is there.
    EXPECT_EQ(audio->bytes, 6 * 22052);
}

TEST_F(AviWriterTest, OddFramesArePaddedToFourBytesWithZeros) {
    const std::string file = path("odd.avi");
    qavi_t* avi = qavi_open(file.c_str(), 16, 16, "MJPG", 10, nullptr);
    ASSERT_NE(avi, nullptr);
    // 1001 is one more than a multiple of four, so three zero bytes must follow.
    const std::string data(1001, '\x7f');
    ASSERT_TRUE(qavi_add_frame(avi, data.data(), data.size()));
    // 8 is already a multiple of four, so this frame gets no padding.
    const std::string aligned(8, '\x11');
    ASSERT_TRUE(qavi_add_frame(avi, aligned.data(), aligned.size()));
    ASSERT_TRUE(qavi_close(avi));
    const std::string b = *plat::readFile(file);
    // The first chunk header sits at 4108, right after "movi" (4104 + 4). Its payload begins at
    // 4116.
    EXPECT_EQ(b.substr(4108, 4), "00dc");
    // The declared size is the padded 1004, not the 1001 bytes that were written.
    EXPECT_EQ(u32(b, 4112), 1004u);
    EXPECT_EQ(b.substr(4116, 1001), data);
    EXPECT_EQ(b.substr(4116 + 1001, 3), std::string(3, '\0'));
    EXPECT_EQ(b.substr(4116 + 1004, 4), "00dc");
    EXPECT_EQ(u32(b, 4116 + 1004 + 4), 8u);
    const auto index = readIndex(b);
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].size, 1004u);
    // Second offset: 4 + 1004 bytes of padded payload + 8 bytes of header = 1016.
    EXPECT_EQ(index[1].offset, 4u + 1004u + 8u);
}

TEST_F(AviWriterTest, WithoutSoundThereIsOneStreamAndNoSoundChunks) {
    const std::string file = path("silent.avi");
    qavi_t* avi = qavi_open(file.c_str(), 64, 48, "MJPG", 10, nullptr);
    ASSERT_NE(avi, nullptr);
    const std::string picture = jpeg(64, 48, plat::Color{0, 1, 0, 1});
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(qavi_add_frame(avi, picture.data(), picture.size()));
    // The file was opened with no sound format, so adding sound is refused.
    EXPECT_FALSE(qavi_add_audio(avi, picture.data(), 4));  // no sound stream to add to
    ASSERT_TRUE(qavi_close(avi));
    const std::string b = *plat::readFile(file);
    // The stream count at avih payload offset 24 is 1.
    EXPECT_EQ(u32(b, find(b, "avih") + 8 + 24), 1u);
    // There is no second stream list after the first.
    EXPECT_EQ(find(b, "strl", find(b, "strl") + 4), std::string::npos);
    EXPECT_EQ(find(b, "01wb"), std::string::npos);
    // With one stream the header area still fills up to 4096.
    EXPECT_EQ(b.substr(4096, 4), "LIST");
    const auto media = testsupport::probeMedia(file);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->streams.size(), 1u);
    EXPECT_EQ(media->stream("video")->packets, 5);
}

TEST_F(AviWriterTest, TheIndexGrowsPastItsFirstRoomAndKeepsEveryEntry) {
    const std::string file = path("long.avi");
    const qiro_avi_audio_t sound{1, 16, 11025};
    qavi_t* avi = qavi_open(file.c_str(), 8, 8, "MJPG", 10, &sound);
    ASSERT_NE(avi, nullptr);
    // Frames of 6 bytes are stored padded to 8, and sound chunks of 10 bytes padded to 12.
    const std::string frame(6, 'f'), chunk(10, 's');
    // Indices 0, 3, …, 2499 are sound: 834 sound chunks and 1666 frames.
    for (int i = 0; i < 2500; ++i) {
        ASSERT_TRUE(i % 3 == 0 ? qavi_add_audio(avi, chunk.data(), chunk.size())
                               : qavi_add_frame(avi, frame.data(), frame.size()));
    }
    ASSERT_TRUE(qavi_close(avi));
    const std::string b = *plat::readFile(file);
    const auto index = readIndex(b);
    // All 2500 entries survive, whatever room the index had to begin with.
    ASSERT_EQ(index.size(), 2500u);
    std::uint32_t offset = 4;
    for (std::size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(index[i].name, i % 3 == 0 ? "01wb" : "00dc") << i;
        EXPECT_EQ(index[i].size, i % 3 == 0 ? 12u : 8u) << i;
        ASSERT_EQ(index[i].offset, offset) << i;
        offset += index[i].size + 8;
    }
    // The total frame count covers video chunks only: 2500 − 834 = 1666.
    EXPECT_EQ(u32(b, find(b, "avih") + 8 + 16), 1666u);
}

TEST_F(AviWriterTest, AFileThatCannotBeCreatedOrWrittenIsReported) {
    // The folder does not exist.
    EXPECT_EQ(qavi_open(path("no/such/folder/x.avi").c_str(), 8, 8, "MJPG", 10, nullptr), nullptr);
    // Zero width is refused.
    EXPECT_EQ(qavi_open(path("x.avi").c_str(), 0, 8, "MJPG", 10, nullptr), nullptr);
    // "MJPEG" has five characters, and that codec name is refused.
    EXPECT_EQ(qavi_open(path("x.avi").c_str(), 8, 8, "MJPEG", 10, nullptr), nullptr);
    // A full device: the writes fail, and closing says so.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    qavi_t* avi = qavi_open("/dev/full", 8, 8, "MJPG", 10, nullptr);
    ASSERT_NE(avi, nullptr);
    const std::string frame(100000, 'f');
    // The frame's own result is not checked. Only close is required to report the failure.
    qavi_add_frame(avi, frame.data(), frame.size());
    EXPECT_FALSE(qavi_close(avi));
}

}  // namespace
