// The program in a real X window: an Xvfb server of 1920x1080 (started here, on a free display
// number) with a small window manager, real X input sent by xdotool, and the screen read back
// with xwd. The window opens at a comfortable size, grows, keeps Santa's proportions with bars,
// maps clicks through the same transform, toggles full screen with F11 and remembers its size.
// Skipped (with the reason) where Xvfb or xdotool is not installed; scripts/setup installs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "support/XServer.h"

namespace {

using xserver::environment;
using xserver::spawn;
using xserver::stop;
using xserver::which;

std::string realWindowProgramPath() {
    return plat::joinPath(plat::deletingLastPathComponent(YM_TEST_DATA_DIR), "src/shell/yulemimic");
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits (bounded, polling) until the condition holds.
bool eventually(const std::function<bool()>& cond, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        if (cond()) return true;
        sleepMs(100);
    }
    return cond();
}

// Runs a program to its end; answers its standard output (empty on failure).
std::string capture(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& dir, int* exitCode = nullptr) {
    const pid_t pid = spawn(args, env, dir + "/cmd.out", dir + "/cmd.err");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return slurp(dir + "/cmd.out");
}

// An X screenshot (xwd's format, 24/32 bits per pixel, either byte order) as RGB rows.
struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB
    std::uint32_t at(int x, int y) const {
        return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    static bool dark(std::uint32_t c) {
        return ((c >> 16) & 255) < 24 && ((c >> 8) & 255) < 24 && (c & 255) < 24;
    }
};

bool readXwd(const std::string& bytes, Shot* shot) {
    auto be32 = [&](std::size_t off) -> std::uint32_t {
        if (off + 4 > bytes.size()) return 0;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + off);
        return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
               b[3];
    };
    const std::uint32_t headerSize = be32(0), version = be32(4);
    const std::uint32_t width = be32(16), height = be32(20), byteOrder = be32(28);
    const std::uint32_t bitsPerPixel = be32(44), bytesPerLine = be32(48);
    const std::uint32_t ncolors = be32(76);
    if (version != 7 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0)
        return false;
    const std::size_t data = std::size_t(headerSize) + std::size_t(ncolors) * 12;
    if (data + std::size_t(bytesPerLine) * height > bytes.size()) return false;
    shot->width = int(width);
    shot->height = int(height);
    shot->rgb.resize(std::size_t(width) * height);
    const std::size_t bpp = bitsPerPixel / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(bytes.data() + data +
                                                                 std::size_t(y) * bytesPerLine);
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + x * bpp;
            std::uint32_t v = 0;
            if (byteOrder == 0)  // least significant byte first
                for (std::size_t k = 0; k < bpp; ++k) v |= std::uint32_t(p[k]) << (8 * k);
            else
                for (std::size_t k = 0; k < bpp; ++k) v = v << 8 | p[k];
            shot->rgb[std::size_t(y) * width + x] = v & 0xFFFFFF;
        }
    }
    return true;
}

class RealWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        xdotool_ = which("xdotool");
        if (!xserver::Xvfb::installed() || xdotool_.empty() || which("xwd").empty())
            GTEST_SKIP() << "Xvfb, xdotool and xwd are needed to run the app in a real X window "
                            "(scripts/setup installs them: xvfb, xdotool, x11-apps)";
        if (!plat::fileExists(realWindowProgramPath())) GTEST_SKIP() << "yulemimic is not built";
        dir_ = std::string(YM_TEST_DATA_DIR) + "/shell/real_window";
        plat::removeItem(dir_);
        ASSERT_TRUE(plat::createDirectories(dir_ + "/data"));

        std::string why;
        ASSERT_TRUE(xvfb_.start("1920x1080x24", dir_ + "/xvfb", &why))
            << why << ": " << slurp(dir_ + "/xvfb.err");
        display_ = xvfb_.display();
        // A window manager, as on a desktop: decorations, maximise and full screen.
        if (const std::string wm = which("openbox"); !wm.empty()) {
            wmPid_ = spawn({wm}, env(), dir_ + "/wm.out", dir_ + "/wm.err");
            sleepMs(500);
        }
    }

    void TearDown() override {
        stop(appPid_);
        stop(wmPid_);
        xvfb_.stop();
    }

    std::vector<std::string> env() const {
        return environment({"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"});
    }

    std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> a{xdotool_};
        a.insert(a.end(), args.begin(), args.end());
        return capture(a, env(), dir_);
    }

    void startApp(const std::string& device) {
        appPid_ = spawn({realWindowProgramPath(), "--device", device, "--data-dir", dir_ + "/data",
                         "--verbose"},
                        env(), dir_ + "/app.out", dir_ + "/app.err");
        window_.clear();
        ASSERT_TRUE(eventually(
            [&] {
                std::string ids = xdotool({"search", "--onlyvisible", "--name", "^Yulemimic$"});
                std::stringstream ss(ids);
                ss >> window_;
                return !window_.empty();
            },
            20000))
            << "no window; the app said: " << slurp(dir_ + "/app.err");
        xdotool({"windowactivate", "--sync", window_});
    }

    // The window's inside size, as the window manager gave it.
    std::pair<int, int> windowSize() {
        const std::string g = xdotool({"getwindowgeometry", window_});
        const std::size_t at = g.find("Geometry: ");
        if (at == std::string::npos) return {0, 0};
        int w = 0, h = 0;
        std::sscanf(g.c_str() + at, "Geometry: %dx%d", &w, &h);
        return {w, h};
    }

    // Answers every alert the app raised so far with Esc (the start-up question about usage
    // statistics, the missing microphone), one at a time as they show.
    void answerAlerts() {
        std::size_t answered = 0;
        auto raised = [&] {
            const std::string err = slurp(dir_ + "/app.err");
            std::size_t n = 0;
            for (std::size_t p = err.find("Alert: "); p != std::string::npos;
                 p = err.find("Alert: ", p + 1))
                ++n;
            return n;
        };
        // Until no new alert has come for two seconds.
        for (int quiet = 0; quiet < 20;) {
            if (raised() > answered) {
                sleepMs(700);  // shown at the next turn of the app's loop
                xdotool({"key", "Escape"});
                ++answered;
                quiet = 0;
            } else {
                sleepMs(100);
                ++quiet;
            }
        }
    }

    std::size_t countInOutput(const std::string& what) {
        const std::string out = slurp(dir_ + "/app.out");
        std::size_t n = 0;
        for (std::size_t p = out.find(what); p != std::string::npos; p = out.find(what, p + 1)) ++n;
        return n;
    }

    void click(int x, int y) {
        xdotool(
            {"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
    }

    Shot screenshot() {
        const std::string path = dir_ + "/shot.xwd";
        capture({which("xwd"), "-silent", "-id", window_, "-out", path}, env(), dir_);
        Shot s;
        EXPECT_TRUE(readXwd(slurp(path), &s)) << "cannot read " << path;
        return s;
    }

    xserver::Xvfb xvfb_;
    std::string xdotool_, dir_, display_, window_;
    pid_t wmPid_ = -1, appPid_ = -1;
};

TEST_F(RealWindow, GrowsKeepsSantasProportionsMapsClicksAndRemembersItsSize) {
    startApp("phone-hd");
    // A comfortable size on a 1920x1080 screen: 85 % of the usable height, Santa's proportions.
    auto [w0, h0] = windowSize();
    EXPECT_GT(w0, 320);
    EXPECT_GT(h0, 480);
    EXPECT_GE(h0, 850);
    EXPECT_NEAR(double(w0) / h0, 320.0 / 480.0, 0.02);
    answerAlerts();

    // Grown to a square: Santa keeps his proportions, centred between black bars.
    xdotool({"windowsize", "--sync", window_, "1000", "1000"});
    ASSERT_TRUE(eventually([&] { return windowSize() == std::make_pair(1000, 1000); }, 10000))
        << "the window cannot be resized: " << windowSize().first << "x" << windowSize().second;
    sleepMs(500);
    const Shot shot = screenshot();
    ASSERT_EQ(shot.width, 1000);
    ASSERT_EQ(shot.height, 1000);
    int left = shot.width, right = -1;
    for (int x = 0; x < shot.width; ++x) {
        int lit = 0;
        for (int y = 0; y < shot.height; y += 10) lit += !Shot::dark(shot.at(x, y));
        if (lit > 10) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_GT(right, left) << "nothing drawn";
    const double pictureWidth = right - left + 1;
    EXPECT_NEAR(pictureWidth / 1000.0, 320.0 / 480.0, 0.02) << "Santa is stretched";
    EXPECT_NEAR((left + right) / 2.0, 500, 4) << "Santa is not centred";
    for (int y = 0; y < shot.height; y += 25) {
        EXPECT_TRUE(Shot::dark(shot.at(20, y))) << "the left bar is not empty at y " << y;
        EXPECT_TRUE(Shot::dark(shot.at(980, y))) << "the right bar is not empty at y " << y;
    }

    // Points to window: 1000 / 480 window pixels a point, the picture starting at x 166.7.
    const double k = 1000.0 / 480.0, x0 = (1000 - 320 * k) / 2;
    auto windowX = [&](double px) { return int(x0 + px * k); };
    auto windowY = [&](double py) { return int(py * k); };
    // Clicks in the bars (beside his head) do nothing.
    const std::size_t pokesBefore = countInOutput("poke_head");
    click(60, windowY(80));
    click(940, windowY(80));
    sleepMs(1500);
    EXPECT_EQ(countInOutput("poke_head"), pokesBefore) << "a click in the bars reached Santa";
    // A click on his head (off the middle, so the transform matters) makes him react; the intro
    // may still hold him for a moment, so the click is repeated until it does.
    bool reacted = false;
    for (int attempt = 0; attempt < 10 && !reacted; ++attempt) {
        click(windowX(135), windowY(85));
        reacted = eventually([&] { return countInOutput("poke_head") > pokesBefore; }, 1500);
    }
    EXPECT_TRUE(reacted) << "Santa did not react to a click on his head; he played:\n"
                         << slurp(dir_ + "/app.out");

    // A round button at the picture's edge, the present: a stretched mapping would miss it.
    const std::size_t giftsBefore = countInOutput("Animation: gift");
    click(windowX(31), windowY(287));
    EXPECT_TRUE(eventually([&] { return countInOutput("Animation: gift") > giftsBefore; }, 3000))
        << "the present button did not take the click";
    // The main screen's keys: 1 is the snowball (pressed again while Santa is still busy).
    bool snowball = false;
    for (int attempt = 0; attempt < 10 && !snowball; ++attempt) {
        xdotool({"key", "1"});
        snowball = eventually([&] { return countInOutput("Animation: snowball") > 0; }, 1500);
    }
    EXPECT_TRUE(snowball) << "the 1 key did not throw the snowball";

    // F11: full screen (the whole 1920x1080) and back.
    xdotool({"key", "F11"});
    EXPECT_TRUE(eventually([&] { return windowSize() == std::make_pair(1920, 1080); }, 10000))
        << windowSize().first << "x" << windowSize().second;
    xdotool({"key", "F11"});
    EXPECT_TRUE(eventually([&] { return windowSize() == std::make_pair(1000, 1000); }, 10000))
        << windowSize().first << "x" << windowSize().second;

    // The next run opens at the size this one had.
    stop(appPid_);
    startApp("phone-hd");
    EXPECT_TRUE(eventually([&] { return windowSize() == std::make_pair(1000, 1000); }, 5000))
        << windowSize().first << "x" << windowSize().second;
}

TEST_F(RealWindow, TheTabletOpensInItsProportionsToo) {
    startApp("tablet");
    auto [w, h] = windowSize();
    EXPECT_GE(h, 850);
    EXPECT_LE(h, 1080);
    EXPECT_NEAR(double(w) / h, 768.0 / 1024.0, 0.02);
}

}  // namespace
