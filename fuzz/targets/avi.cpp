// The AVI writer's output, read back: the input chooses the picture size, the frame rate, the
// sound format and a sequence of video and sound chunks of any length; the written file is then
// walked as a reader would and must hold exactly what was written, with every size, count and
// index entry agreeing (the video conversion reads these files, and a player may too).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recording/mjpeg/qavi.h"

namespace {

// Takes numbers and bytes from the front of the input; zeros once it runs out.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint32_t number(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | (pos_ < size_ ? data_[pos_++] : 0u);
        return v;
    }
    std::string bytes(std::size_t n) {
        const std::size_t take = std::min(n, size_ - std::min(pos_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + pos_), take);
        pos_ += take;
        out.resize(n, '\x5a');  // a chunk longer than what is left is filled
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_, pos_ = 0;
};

std::uint32_t u32(const std::string& b, std::size_t at) {
    if (at + 4 > b.size()) std::abort();
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void expect(bool ok) {
    if (!ok) std::abort();
}

struct Chunk {
    bool sound;
    std::string data;
};

std::string readAll(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Walks the chunks of a list from `at` to `end`, answering name and data position of each.
struct Sub {
    std::string name;
    std::size_t data, size;
};
std::vector<Sub> chunks(const std::string& b, std::size_t at, std::size_t end) {
    std::vector<Sub> out;
    while (at < end) {
        expect(at + 8 <= end);
        const std::uint32_t size = u32(b, at + 4);
        expect(at + 8 + size <= end);
        out.push_back({b.substr(at, 4), at + 8, size});
        at += 8 + size + (size & 1);
    }
    expect(at == end);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/ym-fuzz-avi-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        return std::string(name);
    }();
    Input in(data, size);
    // Sizes and rates as the recorder could be asked for, and some it must refuse.
    const int width = static_cast<int>(in.number(2) % 20000) - 100;
    const int height = static_cast<int>(in.number(2) % 20000) - 100;
    const int fps = static_cast<int>(in.number(1)) - 2;
    const std::uint32_t soundByte = in.number(1);
    qiro_avi_audio_t sound;
    sound.channels = static_cast<int>(soundByte & 3);
    sound.bits = static_cast<int>((soundByte >> 2) & 7) * 8 - 8;
    sound.rate = static_cast<int>(in.number(3)) - 16;
    const bool withSound = (soundByte & 0x80) != 0;
    const bool valid = width > 0 && height > 0 && width <= 16383 && height <= 16383 && fps > 0 &&
                       (!withSound || (sound.channels > 0 && sound.bits > 0 && sound.rate > 0));

    qavi_t* avi = qavi_open(path.c_str(), width, height, "MJPG", fps, withSound ? &sound : nullptr);
    expect((avi != nullptr) == valid);
    if (!avi) return 0;
    std::vector<Chunk> written;
    while (!in.empty() && written.size() < 2000) {
        const std::uint32_t op = in.number(1);
        const std::size_t length = in.number(2) % 5000;
        Chunk c{(op & 1) != 0, in.bytes(length)};
        const bool ok = c.sound ? qavi_add_audio(avi, c.data.data(), c.data.size())
                                : qavi_add_frame(avi, c.data.data(), c.data.size());
        expect(ok == (!c.sound || withSound));
        if (ok) written.push_back(std::move(c));
    }
    expect(qavi_close(avi));

    // Read back: RIFF, the header list, the filler, the movie list, the index, nothing else.
    const std::string b = readAll(path);
    expect(b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "AVI ") == 0);
    expect(u32(b, 4) == b.size() - 8);
    const auto top = chunks(b, 12, b.size());
    expect(top.size() == 4);
    expect(top[0].name == "LIST" && b.compare(top[0].data, 4, "hdrl") == 0);
    expect(top[1].name == "JUNK" && top[1].data + top[1].size == kQaviMoviOffset);
    expect(top[2].name == "LIST" && b.compare(top[2].data, 4, "movi") == 0);
    expect(top[2].data - 8 == kQaviMoviOffset);
    expect(top[3].name == "idx1");

    std::uint32_t frames = 0, soundUnits = 0;
    const std::uint32_t block = withSound ? static_cast<std::uint32_t>(sound.channels) *
                                                static_cast<std::uint32_t>(sound.bits / 8)
                                          : 1;
    const auto movi = chunks(b, top[2].data + 4, top[2].data + top[2].size);
    expect(movi.size() == written.size());
    expect(top[3].size == 16 * written.size());
    for (std::size_t i = 0; i < movi.size(); ++i) {
        const Chunk& c = written[i];
        const std::size_t stored = (c.data.size() + 3) / 4 * 4;
        expect(movi[i].name == (c.sound ? "01wb" : "00dc"));
        expect(movi[i].size == stored);
        expect(b.compare(movi[i].data, c.data.size(), c.data) == 0);
        expect(b.find_first_not_of('\0', movi[i].data + c.data.size()) >= movi[i].data + stored);
        // The index entry: name, key frame, offset from "movi", size.
        const std::size_t e = top[3].data + 16 * i;
        expect(b.compare(e, 4, movi[i].name) == 0);
        expect(u32(b, e + 4) == 16);
        expect(u32(b, e + 8) == movi[i].data - 8 - (top[2].data));
        expect(u32(b, e + 12) == stored);
        if (c.sound)
            soundUnits += static_cast<std::uint32_t>(stored) / block;
        else
            ++frames;
    }

    // The headers: frame counts and the sound's length agree with the chunks.
    const auto hdrl = chunks(b, top[0].data + 4, top[0].data + top[0].size);
    expect(hdrl.size() == (withSound ? 3u : 2u) && hdrl[0].name == "avih");
    expect(u32(b, hdrl[0].data + 16) == frames);
    expect(u32(b, hdrl[0].data + 24) == (withSound ? 2u : 1u));
    expect(u32(b, hdrl[0].data + 32) == static_cast<std::uint32_t>(width));
    expect(u32(b, hdrl[0].data + 36) == static_cast<std::uint32_t>(height));
    for (std::size_t s = 1; s < hdrl.size(); ++s) {
        expect(hdrl[s].name == "LIST" && b.compare(hdrl[s].data, 4, "strl") == 0);
        const auto strl = chunks(b, hdrl[s].data + 4, hdrl[s].data + hdrl[s].size);
        expect(strl.size() == 2 && strl[0].name == "strh" && strl[1].name == "strf");
        const bool video = s == 1;
        expect(b.compare(strl[0].data, 4, video ? "vids" : "auds") == 0);
        expect(u32(b, strl[0].data + 24) ==
               (video ? static_cast<std::uint32_t>(fps) : static_cast<std::uint32_t>(sound.rate)));
        expect(u32(b, strl[0].data + 32) == (video ? frames : soundUnits));
    }
    return 0;
}
