// The photo library: pictures into the user's Pictures folder and videos into Videos (both as
// xdg-user-dirs names them), under "Yulemimic", with unique names from the date; the video
// compatibility probe; completions on the main thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/PhotoLibrary.h"
#include "platform/RunLoop.h"
#include "platform/ServicesFixture.h"

using namespace plat;
using ymtest::ServicesTest;

namespace {

void put32(std::string& s, std::uint32_t v) {
    // Appends the value little-endian: 0x11223344 becomes the bytes 44 33 22 11.
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string& s, std::uint16_t v) {
    // Same little-endian order for two bytes: 0x0102 becomes 02 01.
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}
// Builds a RIFF chunk of id, 32-bit data size, and data, padded to even length; three data bytes
// give 4+4+3+1 = 12 bytes while the size field still says 3.
std::string chunk(const std::string& id, const std::string& data) {
    std::string c = id;
    put32(c, static_cast<std::uint32_t>(data.size()));
    c += data;
    if (data.size() % 2) c += '\0';
    return c;
}
std::string list(const std::string& type, const std::string& data) {
    // The list type becomes the first four bytes of the LIST chunk's data, so its size counts
    // those bytes plus the contents.
    return chunk("LIST", type + data);
}

// A small motion-JPEG AVI of `frames` pictures, 10 frames a second.
std::string mjpegAvi(int w, int h, int frames) {
    // One JPEG is encoded once and reused for every frame.
    Image img(w, h);
    const std::string jpeg = img.jpegData(0.8);
    std::string avih;
    for (std::uint32_t v :
         {100000u, 0u, 0u, 0x10u, static_cast<std::uint32_t>(frames), 0u, 1u, 0u,
          static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 0u, 0u, 0u, 0u})
        put32(avih, v);
    std::string strh = "vidsMJPG";
    for (std::uint32_t v :
         {0u, 0u, 0u, 1u, 10u, 0u, static_cast<std::uint32_t>(frames), 0u, 0xffffffffu, 0u})
        put32(strh, v);
    for (int v : {0, 0, w, h}) put16(strh, static_cast<std::uint16_t>(v));
    std::string strf;
    put32(strf, 40);
    put32(strf, static_cast<std::uint32_t>(w));
    put32(strf, static_cast<std::uint32_t>(h));
    put16(strf, 1);
    put16(strf, 24);
    strf += "MJPG";
    put32(strf, static_cast<std::uint32_t>(w * h * 3));
    for (int i = 0; i < 4; ++i) put32(strf, 0);
    const std::string hdrl =
        list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    std::string movi, idx;
    // Each index entry is 16 bytes. Offsets count from the start of the movi list's data, where
    // its four-byte type comes first, so frame 0 sits at 4 and frame 1 at 4 plus the padded size
    // of frame 0's chunk.
    for (int i = 0; i < frames; ++i) {
        idx += "00dc";
        put32(idx, 0x10);
        put32(idx, static_cast<std::uint32_t>(4 + movi.size()));
        put32(idx, static_cast<std::uint32_t>(jpeg.size()));
        movi += chunk("00dc", jpeg);
    }
    return chunk("RIFF", "AVI " + hdrl + list("movi", movi) + chunk("idx1", idx));
}

class Photos : public ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // A fixed UTC zone keeps the date-based file stem independent of the host's time zone.
        env.set("TZ", "UTC");
        ::tzset();
        // The pictures folder is given relative to $HOME and the videos folder as an absolute path
        // outside home, so both forms of the setting are exercised.
        writeUserDirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"" + root +
                      "/elsewhere/Filme\"\n");
    }
    void TearDown() override {
        ServicesTest::TearDown();
        ::tzset();
    }

    std::pair<std::string, std::string> wait(DesktopPhotoLibrary& lib) {
        // The save runs off the main thread; waiting for it and then one loop pass delivers the
        // completion, and the last answer recorded is returned.
        lib.waitForPendingWork();
        RunLoop::main().runOnce();
        return last;
    }
    PhotoLibrary::Completion recordAnswer() {
        // Every completion overwrites last and bumps answers, so the count shows how many saves
        // have answered.
        return [this](const std::string& path, const std::string& error) {
            last = {path, error};
            ++answers;
        };
    }

    std::pair<std::string, std::string> last;
    int answers = 0;
};

TEST_F(Photos, PicturesGoToTheUsersPicturesFolderWithUniqueDatedNames) {
    DesktopPhotoLibrary lib;
    auto img = std::make_shared<Image>(64, 48);
    const std::string folder = joinPath(home, "Bilder/Yulemimic");
    EXPECT_EQ(DesktopPhotoLibrary::fileStem(plat::now()), "Yulemimic 2026-05-09 06.13.20");

    lib.saveImage(img, recordAnswer());
    EXPECT_EQ(answers, 0);  // the answer comes on the main thread
    auto [path, error] = wait(lib);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(path, joinPath(folder, "Yulemimic 2026-05-09 06.13.20.jpg"));
    auto decoded = Image::decodeFile(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 64);
    EXPECT_EQ(decoded->pixelHeight(), 48);

    // Saved twice in the same second: a name of its own, the first picture untouched.
    const auto firstBytes = readFile(path);
    lib.saveImage(img, recordAnswer());
    lib.saveImage(img, recordAnswer());
    wait(lib);
    EXPECT_EQ(answers, 3);
    // A clash adds " 2", " 3" and so on. In the expected listing those names come before the plain
    // ".jpg" because a space sorts before a dot.
    EXPECT_EQ(listDirectory(folder),
              (std::vector<std::string>{"Yulemimic 2026-05-09 06.13.20 2.jpg",
                                        "Yulemimic 2026-05-09 06.13.20 3.jpg",
                                        "Yulemimic 2026-05-09 06.13.20.jpg"}));
    EXPECT_EQ(readFile(path), firstBytes);

    // 3661 seconds is one hour, one minute and one second, so the hour, minute and second fields
    // of the stem each move up by one.
    RunLoop::main().advance(3661);
    lib.saveImage(img, recordAnswer());
    EXPECT_EQ(wait(lib).first, joinPath(folder, "Yulemimic 2026-05-09 07.14.21.jpg"));
}

TEST_F(Photos, VideosAreCopiedIntoTheVideosFolderKeepingTheirKind) {
    DesktopPhotoLibrary lib;
    const std::string mp4 = joinPath(root, "AR_Video.mp4");
    const std::string avi = joinPath(root, "AR_Video.AVI");
    ASSERT_TRUE(writeFileAtomically(mp4, "mp4 bytes"));
    ASSERT_TRUE(writeFileAtomically(avi, mjpegAvi(32, 16, 3)));
    const std::string folder = joinPath(root, "elsewhere/Filme/Yulemimic");

    lib.saveVideo(mp4, recordAnswer());
    EXPECT_EQ(wait(lib),
              std::pair(joinPath(folder, "Yulemimic 2026-05-09 06.13.20.mp4"), std::string()));
    lib.saveVideo(avi, recordAnswer());
    // The extension is kept but lower-cased, and the source file is copied rather than moved.
    EXPECT_EQ(wait(lib).first, joinPath(folder, "Yulemimic 2026-05-09 06.13.20.avi"));
    EXPECT_EQ(readFile(joinPath(folder, "Yulemimic 2026-05-09 06.13.20.mp4")), "mp4 bytes");
    EXPECT_EQ(readFile(joinPath(folder, "Yulemimic 2026-05-09 06.13.20.avi")), readFile(avi));
    EXPECT_TRUE(fileExists(mp4));  // the original stays for the next share
    // Nothing half-written or temporary is left beside them.
    EXPECT_EQ(listDirectory(folder).size(), 2u);
}

TEST_F(Photos, FailuresAreDescribedAndLeaveNothingBehind) {
    DesktopPhotoLibrary lib;
    // A missing source gives an empty path and an error that names the file.
    lib.saveVideo(joinPath(root, "gone.mp4"), recordAnswer());
    auto [path, error] = wait(lib);
    EXPECT_EQ(path, "");
    EXPECT_NE(error.find("gone.mp4"), std::string::npos) << error;

    lib.saveImage(nullptr, recordAnswer());
    EXPECT_EQ(wait(lib).second, "There is no picture to save.");

    // The Videos folder cannot be created: a file stands where it should be.
    ASSERT_TRUE(createDirectories(joinPath(root, "elsewhere")));
    // A regular file stands where the Videos folder should be, so creating the folder fails and
    // the error names the path it tried.
    ASSERT_TRUE(writeFileAtomically(joinPath(root, "elsewhere/Filme"), "not a folder"));
    const std::string mp4 = joinPath(root, "v.mp4");
    ASSERT_TRUE(writeFileAtomically(mp4, "x"));
    lib.saveVideo(mp4, recordAnswer());
    std::tie(path, error) = wait(lib);
    EXPECT_EQ(path, "");
    EXPECT_NE(error.find("Filme/Yulemimic"), std::string::npos) << error;
}

TEST_F(Photos, DefaultFoldersWithoutUserDirsSettings) {
    // Without a user-dirs.dirs file, pictures fall back to Pictures under home.
    ASSERT_TRUE(removeItem(joinPath(home, ".config/user-dirs.dirs")));
    DesktopPhotoLibrary lib;
    lib.saveImage(std::make_shared<Image>(8, 8), recordAnswer());
    EXPECT_EQ(wait(lib).first,
              joinPath(home, "Pictures/Yulemimic/Yulemimic 2026-05-09 06.13.20.jpg"));
}

TEST_F(Photos, CompatibilityIsProbedFromTheFileItself) {
    DesktopPhotoLibrary lib;
    const std::string good = joinPath(root, "good.avi");
    ASSERT_TRUE(writeFileAtomically(good, mjpegAvi(32, 16, 3)));
    EXPECT_TRUE(lib.isVideoCompatible(good));

    const std::string text = joinPath(root, "text.mp4");
    // The .mp4 name does not matter; the probe looks at the contents.
    ASSERT_TRUE(writeFileAtomically(text, "this is not a video at all, whatever its name says"));
    EXPECT_FALSE(lib.isVideoCompatible(text));

    const std::string cut = joinPath(root, "cut.avi");
    // Only the first 60 bytes are kept, cutting the file off inside its headers.
    ASSERT_TRUE(writeFileAtomically(cut, mjpegAvi(32, 16, 3).substr(0, 60)));
    EXPECT_FALSE(lib.isVideoCompatible(cut));

    // Sound only: a WAVE file has no picture.
    std::string wav = "RIFF";
    put32(wav, 36 + 8);
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, 11025);
    put32(wav, 22050);
    put16(wav, 2);
    put16(wav, 16);
    wav += "data";
    put32(wav, 8);
    wav += std::string(8, '\0');
    const std::string sound = joinPath(root, "sound.avi");
    ASSERT_TRUE(writeFileAtomically(sound, wav));
    EXPECT_FALSE(lib.isVideoCompatible(sound));

    EXPECT_FALSE(lib.isVideoCompatible(joinPath(root, "missing.mp4")));
}

TEST_F(Photos, RecordingLibraryAnswersWhatTheTestScripts) {
    RecordingPhotoLibrary rec;
    // The recording library answers on the next loop pass with a scripted path built from the
    // file's base name.
    rec.saveVideo("/tmp/v.mp4", recordAnswer());
    EXPECT_EQ(answers, 0);
    RunLoop::main().runOnce();
    EXPECT_EQ(last, std::pair(std::string("Videos/Yulemimic/v.mp4"), std::string()));
    // A non-empty answerError turns later answers into that error with an empty path, yet the
    // inputs are still recorded below.
    rec.answerError = "The disk is full.";
    rec.compatible = false;
    rec.saveImage(std::make_shared<Image>(2, 2), recordAnswer());
    RunLoop::main().runOnce();
    EXPECT_EQ(last, std::pair(std::string(), std::string("The disk is full.")));
    EXPECT_FALSE(rec.isVideoCompatible("/tmp/v.mp4"));
    EXPECT_EQ(rec.savedVideos, std::vector<std::string>{"/tmp/v.mp4"});
    EXPECT_EQ(rec.savedImages.size(), 1u);
}

}  // namespace
