// The generator draws the same bytes every time, whatever the split of the work, and refuses
// arguments it does not know.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a frame missing from the second output
// fails the comparison unless the first one is empty too.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs the generator through the shell with all output discarded and returns system()'s raw
// status; tests only compare it with 0.
int run(const std::string& args) {
    std::string cmd = std::string(YM_ASSETS_TOOL) + " " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
}

class GeneratorRun : public ::testing::Test {
  protected:
    // Named from the gtest random seed and this fixture's address, so runs and fixtures do not
    // share a folder; anything left there is removed first.
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() /
            ("ym-assets-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(GeneratorRun, SameFramesWhateverTheSplit) {
    const fs::path a = dir_ / "a", b = dir_ / "b";
    // Output a is made in one run with one job. Output b is made in two separate runs that write
    // parts 0/2 and 1/2 into the same folder.
    ASSERT_EQ(run("--out " + a.string() + " --class phone --only blink --jobs 1"), 0);
    ASSERT_EQ(run("--out " + b.string() + " --class phone --only blink --jobs 2 --part 0/2"), 0);
    ASSERT_EQ(run("--out " + b.string() + " --class phone --only blink --jobs 1 --part 1/2"), 0);
    const fs::path fa = a / "AnimationsSantaLow" / "blink", fb = b / "AnimationsSantaLow" / "blink";
    int frames = 0;
    // Only files in a are iterated; each must have byte-identical contents under the same name in
    // b.
    for (auto& e : fs::directory_iterator(fa)) {
        ++frames;
        EXPECT_EQ(readAll(e.path()), readAll(fb / e.path().filename())) << e.path();
    }
    // At least four frames, so an empty or near-empty output cannot pass.
    EXPECT_GT(frames, 3);
}

TEST_F(GeneratorRun, SoundsComeOutTheSameTwice) {
    ASSERT_EQ(run("--out " + (dir_ / "a").string() + " --sounds"), 0);
    ASSERT_EQ(run("--out " + (dir_ / "b").string() + " --sounds"), 0);
    // Two runs into different folders must give byte-identical sound files.
    for (auto& e : fs::directory_iterator(dir_ / "a" / "SoundsSanta"))
        EXPECT_EQ(readAll(e.path()), readAll(dir_ / "b" / "SoundsSanta" / e.path().filename()));
}

TEST_F(GeneratorRun, RefusesUnknownArguments) {
    // Each call must exit non-zero: an unknown option, an unknown class, a part index equal to the
    // part count (the split test numbers parts from 0), and --out with no value.
    EXPECT_NE(run("--out " + dir_.string() + " --colour red"), 0);
    EXPECT_NE(run("--out " + dir_.string() + " --class watch"), 0);
    EXPECT_NE(run("--out " + dir_.string() + " --part 2/2"), 0);
    EXPECT_NE(run("--out"), 0);
}

}  // namespace
