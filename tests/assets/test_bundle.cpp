// The generated bundle against the catalogue the screen loads it with: every folder in every
// device class, enough frames for the indices the screen uses, frames that decode at the class's
// size and sort into playback order, sounds in the voice format and not silent, one bottom
// photo among the stills, the control pictures, and touch zones that sit on the drawn Santa.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "character/SantaCatalogue.h"
#include "character/SantaLayout.h"
#include "platform/Image.h"
#include "platform/audio/WavFile.h"

namespace fs = std::filesystem;

namespace {

// Root of the generated bundle, fixed at build time by the YM_BUNDLE_DIR macro; every path these
// tests open is joined onto it.
const fs::path kBundle = YM_BUNDLE_DIR;

// One animation folder to check. minFrames is the fewest frames the screen needs and framesDrawn
// is the count the generator draws; the playback-order test asserts at least the first and expects
// exactly the second.
struct FolderCase {
    std::string folder;
    int minFrames;
    int framesDrawn;
};

// Lists the catalogue's folders first, then every ordinary gift and every money gift. A gift needs
// only one frame but is expected to have kGiftFrames drawn. Names are not de-duplicated, so a
// folder listed twice is checked twice.
std::vector<FolderCase> allFolders() {
    std::vector<FolderCase> v;
    for (const SantaFolder& f : SantaCatalogue::kFolders)
        v.push_back({std::string(f.folder), f.minFrames, f.framesDrawn});
    for (auto g : SantaCatalogue::kOrdinaryGifts)
        v.push_back({std::string(g), 1, SantaCatalogue::kGiftFrames});
    for (auto g : SantaCatalogue::kMoneyGifts)
        v.push_back({std::string(g), 1, SantaCatalogue::kGiftFrames});
    return v;
}

// Returns the files directly in dir whose extension equals "." plus ext, sorted by full path. A
// missing folder yields an empty list rather than an exception, so the frame-count assertion is
// what reports it.
std::vector<fs::path> filesOfType(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> v;
    if (!fs::is_directory(dir)) return v;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == "." + ext) v.push_back(e.path());
    std::sort(v.begin(), v.end());  // the loader takes frames in file-name order
    return v;
}

// Builds the expected frame file name: folder, underscore, the index zero-padded to
// kFrameIndexDigits digits, then ".jpg". With three digits, ("talk", 7) gives "talk_007.jpg".
std::string frameName(const std::string& folder, int i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s_%0*d.jpg", folder.c_str(), SantaCatalogue::kFrameIndexDigits,
                  i);
    return buf;
}

// The coding of a JPEG file by its start-of-frame marker: 0xc0 baseline, 0xc2 progressive...;
// -1 when none is found.
int startOfFrame(const fs::path& p) {
    // Reads the whole file into memory; a file that cannot be opened gives an empty buffer, and
    // the loop then returns -1 at once.
    std::ifstream f(p, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Starts after the two-byte start-of-image marker and walks one segment at a time; each step
    // needs the marker and its two length bytes inside the buffer.
    std::size_t i = 2;
    // The walk stops at the first byte that is not 0xff, which yields -1 when no frame header came
    // before it.
    while (i + 4 <= b.size() && std::uint8_t(b[i]) == 0xff) {
        const int marker = std::uint8_t(b[i + 1]);
        // In the 0xc0 to 0xcf range the JPEG standard gives 0xc4, 0xc8 and 0xcc to segments that
        // are not frame headers, so these are stepped over.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            return marker;
        // Skips the segment. Its big-endian length counts its own two bytes but not the marker, so
        // the next marker lies 2 + length bytes on; for example, ff e0 00 10 moves i forward by
        // 18.
        i += 2 + (std::size_t(std::uint8_t(b[i + 2])) << 8 | std::uint8_t(b[i + 3]));
    }
    return -1;
}

// Parameterised over each entry of SantaLayout::kDevices (see the instantiation below), so every
// test in the fixture runs once per device class.
class BundleClass : public ::testing::TestWithParam<SantaDeviceArt> {};

TEST_P(BundleClass, EveryFolderHasItsFramesInPlaybackOrder) {
    const SantaDeviceArt& d = GetParam();
    const fs::path anim = kBundle / std::string(d.animationsFolder);
    for (const FolderCase& f : allFolders()) {
        SCOPED_TRACE(f.folder);
        auto frames = filesOfType(anim / f.folder, std::string(SantaCatalogue::kFrameType));
        // An ASSERT ends the whole test, so after a short folder the later folders of this class
        // go unchecked.
        ASSERT_GE(int(frames.size()), f.minFrames) << "missing frames in " << anim / f.folder;
        EXPECT_EQ(int(frames.size()), f.framesDrawn);
        // The list is sorted, so entry i must carry index i: a gap or a stray file shifts every
        // later name and fails from there on.
        for (int i = 0; i < int(frames.size()); ++i)
            EXPECT_EQ(frames[i].filename().string(), frameName(f.folder, i));
    }
}

TEST_P(BundleClass, EveryFrameDecodesAtTheClassSize) {
    const SantaDeviceArt& d = GetParam();
    const fs::path anim = kBundle / std::string(d.animationsFolder);
    std::set<std::pair<dev_t, ino_t>> decoded;  // identical frames are links to one file
    int count = 0;
    for (const FolderCase& f : allFolders()) {
        for (const fs::path& p : filesOfType(anim / f.folder, "jpg")) {
            struct stat st {};
            ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
            // Keyed by device and inode, so a frame hard-linked from several folders or indices is
            // decoded, measured and counted only once.
            if (!decoded.insert({st.st_dev, st.st_ino}).second) continue;
            plat::ImagePtr img = plat::Image::decodeFile(p.string(), d.scale);
            ASSERT_TRUE(img) << p;
            EXPECT_EQ(img->pixelWidth(), d.pixelWidth) << p;
            EXPECT_EQ(img->pixelHeight(), d.pixelHeight) << p;
            // Baseline: decoded in half the time of a progressive file, and in part.
            EXPECT_EQ(startOfFrame(p), 0xc0) << p;
            ++count;
        }
    }
    // The count covers distinct files only, so the floor of 300 applies after the linked frames
    // are merged.
    EXPECT_GT(count, 300);
}

TEST_P(BundleClass, StillPhotosIncludeExactlyOneBottom) {
    const SantaDeviceArt& d = GetParam();
    auto photos = filesOfType(kBundle / std::string(d.stillPhotosFolder),
                              std::string(SantaCatalogue::kStillPhotoType));
    // Fewer than three stills stops the test before the bottom count, since photos.size() is
    // compared as an unsigned count.
    ASSERT_GE(photos.size(), 3u);
    int bottoms = 0;
    for (const fs::path& p : photos) {
        // A still counts as the bottom photo when its file name contains that substring; exactly
        // one among all stills may match.
        if (p.filename().string().find("ass") != std::string::npos) ++bottoms;
        plat::ImagePtr img = plat::Image::decodeFile(p.string(), d.scale);
        ASSERT_TRUE(img) << p;
        EXPECT_EQ(img->pixelWidth(), d.pixelWidth);
        EXPECT_EQ(img->pixelHeight(), d.pixelHeight);
    }
    EXPECT_EQ(bottoms, 1);
}

// The zones are where the drawing is: sample the rest picture (talk frame 0) at the middle of
// each zone and expect Santa's colours rather than the green room.
TEST_P(BundleClass, TouchZonesSitOnTheDrawnBody) {
    const SantaDeviceArt& d = GetParam();
    auto img = plat::Image::decodeFile(
        (kBundle / std::string(d.animationsFolder) / "talk" / frameName("talk", 0)).string(),
        d.scale);
    ASSERT_TRUE(img);
    // Converts a point coordinate to a pixel by multiplying by the class scale and truncating; at
    // scale 2, point (160.5, 80) reads pixel (321, 160).
    auto at = [&](double px, double py) {
        return img->pixel(int(px * d.scale), int(py * d.scale));
    };
    auto isRoom = [](plat::Color c) { return c.g > c.r + 0.08 && c.g > c.b; };  // green wall
    // Red suit: red above 0.45 and at least 0.3 more than green, a stricter test than merely not
    // being the room.
    auto isSuit = [](plat::Color c) { return c.r > 0.45 && c.r > c.g + 0.3; };
    const SantaZones z = SantaLayout::zones(d.deviceClass);
    for (const SantaRect* r : {&z.head, &z.body, &z.balls, &z.touchGift}) {
        // Samples only the middle of each zone, so a zone whose edges spill onto the wall still
        // passes.
        plat::Color c = at(r->x + r->width / 2, r->y + r->height / 2);
        EXPECT_FALSE(isRoom(c)) << "zone at " << r->x << "," << r->y << " is on the background";
    }
    // Left and right of the belt buckle the suit is red.
    EXPECT_TRUE(isSuit(at(z.body.x + z.body.width * 0.22, z.body.y + z.body.height * 0.5)));
    // The slap band is wider than the head so a stroke across the face starts inside it.
    EXPECT_LT(z.headSlap.x, z.head.x);
    // Together with the line above, the slap band must stick out on both sides of the head.
    EXPECT_GT(z.headSlap.x + z.headSlap.width, z.head.x + z.head.width);
}

// gtest parameter names may hold only letters, digits and underscores, so each device name has its
// '-' replaced by '_'.
INSTANTIATE_TEST_SUITE_P(AllClasses, BundleClass, ::testing::ValuesIn(SantaLayout::kDevices),
                         [](const auto& info) {
                             std::string n(info.param.name);
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Reads the WAV header's format fields directly: format tag, channels, rate, bits.
struct WavHeader {
    // Stays all zero unless a format chunk is found, and h is written only on success.
    int format = 0, channels = 0, rate = 0, bits = 0;
};
// Accepts only a file that starts with RIFF, has WAVE at byte 8 and contains a "fmt " chunk whose
// 16 field bytes all lie inside the file.
bool readHeader(const fs::path& p, WavHeader& h) {
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE"))
        return false;
    // WAV fields are little-endian: bytes 0x11 0x2b read as 0x2b11, which is 11025.
    auto u16 = [&](size_t o) { return int(uint8_t(bytes[o]) | uint8_t(bytes[o + 1]) << 8); };
    auto u32 = [&](size_t o) { return uint32_t(u16(o)) | uint32_t(u16(o + 2)) << 16; };
    // Chunks begin at byte 12, after the RIFF header; each chunk has an 8-byte id and length
    // followed by its data.
    for (size_t o = 12; o + 8 <= bytes.size();) {
        uint32_t len = u32(o + 4);
        if (!bytes.compare(o, 4, "fmt ") && o + 24 <= bytes.size()) {
            // Offsets are from the chunk id: format tag at +8, channels at +10, sample rate at +12
            // and bits per sample at +22, which skips byte rate and block align.
            h = {u16(o + 8), u16(o + 10), int(u32(o + 12)), u16(o + 22)};
            return true;
        }
        // A chunk of odd length is followed by a pad byte, so a length of 5 moves o forward by 14.
        o += 8 + len + (len & 1);
    }
    return false;
}

TEST(BundleSounds, EverySoundIsMono16Bit11025AndAudible) {
    for (auto name : SantaCatalogue::kSounds) {
        SCOPED_TRACE(std::string(name));
        fs::path p = kBundle / std::string(SantaCatalogue::kSoundsFolder) /
                     (std::string(name) + "." + std::string(SantaCatalogue::kSoundType));
        WavHeader h;
        ASSERT_TRUE(readHeader(p, h)) << p;
        // Format tag 1 is uncompressed PCM.
        EXPECT_EQ(h.format, 1);
        EXPECT_EQ(h.channels, 1);
        EXPECT_EQ(h.rate, SantaCatalogue::kSoundSampleRate);
        EXPECT_EQ(h.bits, 16);
        plat::PcmAudio audio;
        std::string error;
        ASSERT_TRUE(plat::WavFile::read(p.string(), audio, &error)) << error;
        // Duration bounds are 0.3 to 6.0 seconds.
        EXPECT_GT(audio.duration(), 0.3);
        EXPECT_LT(audio.duration(), 6.0);
        double peak = 0, energy = 0;
        for (float s : audio.samples) {
            peak = std::max(peak, double(std::abs(s)));
            energy += double(s) * s;
        }
        // The peak catches a file that is too quiet throughout; the RMS floor over all samples
        // catches a single click in near silence.
        EXPECT_GT(peak, 0.3);
        EXPECT_GT(std::sqrt(energy / audio.samples.size()), 0.02);
    }
}

// Each non-empty sound named by a folder, plus both gift sounds, must be in kSounds, so the format
// test above covers it. Empty entries mean the folder has no sound.
TEST(BundleSounds, EverySoundTheCatalogueNamesIsListed) {
    std::set<std::string_view> listed(SantaCatalogue::kSounds.begin(),
                                      SantaCatalogue::kSounds.end());
    for (const SantaFolder& f : SantaCatalogue::kFolders)
        for (auto s : f.sounds) {
            if (!s.empty()) {
                EXPECT_TRUE(listed.count(s)) << s;
            }
        }
    EXPECT_TRUE(listed.count(SantaCatalogue::kGiftSound));
    EXPECT_TRUE(listed.count(SantaCatalogue::kMoneyGiftSound));
}

// Each picture comes in three files: phone at 1x, phone @2x decoded at scale 2, and a tablet one.
// The @2x file must be exactly twice as wide and the tablet file wider.
TEST(BundlePictures, ControlAndButtonPicturesInEverySize) {
    std::vector<std::pair<std::string, std::string>> sets;  // phone name, tablet name
    // RecButton0 to RecButton3 use a "-120" suffix for the tablet, while the other pictures use
    // "Ipad".
    for (int i = 0; i < 4; ++i) {
        std::string n = "RecButton" + std::to_string(i);
        sets.push_back({n, n + "-120"});
    }
    for (std::string n : {"movieWhite", "Info2White", "facebookT25", "twitterT25"})
        sets.push_back({n, n + "Ipad"});
    for (auto n : SantaButtonPictures::all)
        sets.push_back({std::string(n), std::string(n) + "Ipad"});
    for (auto& [phone, tablet] : sets) {
        SCOPED_TRACE(phone);
        auto one = plat::Image::decodeFile((kBundle / (phone + ".png")).string());
        auto two = plat::Image::decodeFile((kBundle / (phone + "@2x.png")).string(), 2.0);
        auto pad = plat::Image::decodeFile((kBundle / (tablet + ".png")).string());
        ASSERT_TRUE(one && two && pad);
        EXPECT_EQ(two->pixelWidth(), one->pixelWidth() * 2);
        EXPECT_GT(pad->pixelWidth(), one->pixelWidth());
        // Only the phone 1x file's top-left pixel is checked for transparency.
        EXPECT_LT(one->pixel(0, 0).a, 0.1);  // transparent corners
    }
}

TEST(SantaLayoutTable, ZonesAndButtonsStayOnScreenAndApart) {
    for (const SantaDeviceArt& d : SantaLayout::kDevices) {
        SCOPED_TRACE(std::string(d.name));
        const SantaZones z = SantaLayout::zones(d.deviceClass);
        const SantaButtons b = SantaLayout::buttons(d.deviceClass);
        std::vector<SantaRect> all = {z.head, z.headSlap, z.body, z.balls, z.touchGift};
        std::vector<SantaRect> buttons = {b.snowball, b.photoshooting, b.gift, b.bottom,
                                          b.milkAndCookies};
        // The record and grid buttons sit in the top corners.
        const bool tablet = d.deviceClass == SantaDeviceClass::Tablet;
        // The record and grid buttons are fixed here: 120-point squares at x 0 and 648 on the
        // tablet, so the second ends at 768, and 60-point squares at x 0 and 260 on the phone,
        // ending at 320.
        buttons.push_back(tablet ? SantaRect{0, 0, 120, 120} : SantaRect{0, 0, 60, 60});
        buttons.push_back(tablet ? SantaRect{648, 0, 120, 120} : SantaRect{260, 0, 60, 60});
        all.insert(all.end(), buttons.begin(), buttons.end());
        // Every zone and every button must have a positive size and lie inside the class's point
        // screen; a right edge exactly on pointWidth passes.
        for (const SantaRect& r : all) {
            EXPECT_GT(r.width, 0);
            EXPECT_GT(r.height, 0);
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.width, d.pointWidth);
            EXPECT_LE(r.y + r.height, d.pointHeight);
        }
        // Strict comparisons, so shared edges do not overlap: a at x 0, width 60, and c at x 60
        // pass.
        auto overlap = [](const SantaRect& a, const SantaRect& c) {
            return a.x < c.x + c.width && c.x < a.x + a.width && a.y < c.y + c.height &&
                   c.y < a.y + a.height;
        };
        // Only buttons are checked pairwise. Zones may overlap each other, such as the present
        // inside the body.
        for (size_t i = 0; i < buttons.size(); ++i)
            for (size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(overlap(buttons[i], buttons[j])) << i << " and " << j;
        // The groin lies below the body's middle and inside its width.
        EXPECT_GT(z.balls.y, z.body.y + z.body.height / 2);
        EXPECT_GE(z.balls.x, z.body.x);
        EXPECT_LE(z.balls.x + z.balls.width, z.body.x + z.body.width);
    }
}

}  // namespace
