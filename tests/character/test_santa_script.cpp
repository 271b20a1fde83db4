// The scripted driver: what it accepts, where it stops, and a short run of the app.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "SantaHarness.h"
#include "animation/TalkAnimation.h"
#include "platform/FileSystem.h"
#include "platform/audio/WavFile.h"

using namespace santa_test;

namespace {

TEST(SantaScriptParse, BadLinesAreReportedWithTheirNumber) {
    struct Case {
        const char* script;
        const char* expected;  // part of the message
    } cases[] = {
        {"tap 1 2\njump 3 4\n", "x.script:2: unknown command 'jump'"},
        {"\n# comment\ntap 1\n", "x.script:3: too few values"},
        {"tap 1 2 3\n", "x.script:1: unexpected '3'"},
        {"hold 10 10 -1\n", "x.script:1: seconds must not be negative"},
        {"drag 1 2 3 4 0\n", "x.script:1: a drag needs a duration"},
        {"wait soon\n", "x.script:1: 'soon' is not a number"},
        {"button rocket\n", "x.script:1: unknown button 'rocket'"},
        {"snapshot ../escape\n", "x.script:1: snapshot name '../escape' must be a plain name"},
        {"speak\n", "x.script:1: missing argument"},
        {"speak $SANTA_TEST_SURELY_UNSET_VAR\n", "x.script:1: environment variable"},
        {"wait nan\n", "x.script:1: 'nan' is not a number"},
    };
    for (const Case& c : cases) {
        std::string error;
        // parse returns an empty result on any error and writes the message through the last
        // argument.
        EXPECT_FALSE(AppScriptDriver::parse(c.script, "x.script", &error)) << c.script;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(SantaScriptParse, GoodScriptWithCommentsBlankLinesAndVariables) {
    ::setenv("SANTA_TEST_PHRASE", "/tmp/phrase.wav", 1);
    std::string error;
    // Leading and trailing spaces, a CRLF line end and ${VAR} expansion are all part of what must
    // be accepted.
    auto cmds = AppScriptDriver::parse(
        "# demo\n\n  tap 160 80  \nhold 1 2 0.5\ndrag 1 2 3 4 0.2\nshake\nbutton gift\r\n"
        "speak ${SANTA_TEST_PHRASE}\nwait 2\nsnapshot after-gift_1\nquit\n",
        "ok", &error);
    ASSERT_TRUE(cmds) << error;
    // Eleven lines give nine commands: the comment and the blank line are dropped, so the indexes
    // run tap, hold, drag, shake, button, speak, wait, snapshot, quit.
    ASSERT_EQ(cmds->size(), 9u);
    // The tap keeps its source line, 3, after the comment and the blank line.
    EXPECT_EQ((*cmds)[0].line, 3);
    EXPECT_EQ((*cmds)[0].kind, ScriptCommand::Kind::Tap);
    // The trailing '\r' of the CRLF line is not part of the argument.
    EXPECT_EQ((*cmds)[4].argument, "gift");
    // The ${...} reference is replaced by the value set above.
    EXPECT_EQ((*cmds)[5].argument, "/tmp/phrase.wav");
    EXPECT_EQ((*cmds)[7].argument, "after-gift_1");
}

TEST(SantaScript, RunsTouchesButtonsAndSnapshots) {
    SantaHarness h;
    // No finishIntro here: the script's own 7.5 s wait lets the intro pass before the tap and the
    // gift button.
    ASSERT_EQ(h.run("wait 7.5\n" + tapAt(kBody) + "wait 0.3\nsnapshot poke\nbutton gift\nwait 0.3"),
              0);
    // A snapshot name becomes a PNG under the data folder's snapshots directory.
    EXPECT_TRUE(std::filesystem::exists(h.dataDir() + "/snapshots/poke.png"));
    EXPECT_EQ(h.current(), h.santa().animGift()) << h.current()->imagesFolderName();
}

TEST(SantaScript, AHiddenButtonIsSkippedAndQuitEndsTheRun) {
    SantaHarness h;  // during the intro the buttons are hidden
    std::string log;
    // A hidden button is a warning in the log, not an error, so the run still returns 0; quit then
    // ends it before "button gift", leaving the intro on screen.
    ASSERT_EQ(h.run("button snowball\nquit\nbutton gift\n", &log), 0);
    EXPECT_NE(log.find("test:1: warning: the 'snowball' button is hidden"), std::string::npos)
        << log;
    EXPECT_EQ(h.current(), h.santa().animIntro());
}

TEST(SantaScript, AFailingCommandStopsTheRunAtItsLine) {
    SantaHarness h;
    std::string error;
    EXPECT_EQ(h.run("wait 0.1\nspeak /no/such/file.wav\nbutton gift\n", &error), 1);
    EXPECT_NE(error.find("test:2: no such sound file"), std::string::npos) << error;
}

TEST(SantaScript, RunFileReportsAParseErrorWithoutRunning) {
    SantaHarness h;
    const std::string path = h.dataDir() + "/bad.script";
    // The temporary stream is flushed and closed at the end of this statement, before runFile
    // reads the file.
    std::ofstream(path) << "tap 1 2\nfly away\n";
    AppScriptDriver::Options o;
    EXPECT_EQ(AppScriptDriver::runFile(path, h.santa(), h.window(), o), 1);
}

}  // namespace

namespace {

// A voice-like sound: quiet noise, 1.2 s of a 140 Hz voice with syllables, quiet noise again.
std::string writeVoice(const std::string& dir) {
    // Layout: 0.5 s of noise, 1.2 s of voice, 2 s of noise, 3.7 s in all.
    const int rate = 11025;
    std::vector<std::int16_t> s;
    std::uint32_t seed = 7;
    auto noise = [&] {
        // A fixed seed makes the noise identical on every run; the value below lies in -30..30
        // ((0..60) - 30).
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 16) % 61) - 30;
    };
    for (int i = 0; i < rate / 2; ++i) s.push_back(static_cast<std::int16_t>(noise()));
    for (int i = 0; i < rate * 12 / 10; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The envelope swings between 0.1 and 1.0 four times a second.
        const double env = 0.55 + 0.45 * std::sin(2 * M_PI * 4 * t);
        double v = 0;
        // Six harmonics of 140 Hz with amplitude 1/k; their sum is at most about 2.45, so 9000 ×
        // 1.0 × 2.45 ≈ 22050 plus noise stays inside the 16-bit range.
        for (int k = 1; k <= 6; ++k) v += std::sin(2 * M_PI * 140 * k * t) / k;
        s.push_back(static_cast<std::int16_t>(9000 * env * v + noise()));
    }
    for (int i = 0; i < rate * 2; ++i) s.push_back(static_cast<std::int16_t>(noise()));
    const std::string path = dir + "/voice.wav";
    plat::WavFile::writeMono16(path, s.data(), s.size(), rate);
    return path;
}

TEST(SantaScript, SpeakFeedsTheMicrophoneAndSantaRepeatsIt) {
    SantaHarness h;
    h.finishIntro();
    const std::string voice = writeVoice(h.dataDir());
    // speak only starts the microphone feed; Santa's reaction comes as simulated time passes.
    ASSERT_EQ(h.run("speak " + voice), 0);
    // The file lasts 3.7 s; by its end Santa has heard the phrase and repeats it.
    ASSERT_TRUE(h.advanceUntil([&] { return h.current() == h.santa().talkAnimation(); }, 3.0))
        << (h.current() ? h.current()->imagesFolderName() : "none");
}

}  // namespace

namespace {

TEST(SantaScript, TheDemoScriptRunsToTheEndAndRecordsIt) {
    SantaHarness h;
    ::setenv("DEMO_PHRASE", writeVoice(h.dataDir()).c_str(), 1);
    const std::optional<std::string> text =
        plat::readFile(std::string(YM_SOURCE_DIR) + "/scripts/demo.script");
    ASSERT_TRUE(text);
    const double start = h.now();
    std::string error;
    ASSERT_EQ(h.run(*text, &error), 0) << error;
    // The whole demo must fit in less than 120 s of simulated time.
    EXPECT_LT(h.now() - start, 120.0);
    for (const char* name :
         {"01-ready", "05-gift-offered", "06-jack", "07-talking", "08-share-menu", "09-video-saved",
          "12-postcard-editor", "14-postcard-share-menu", "16-back-to-santa"})
        EXPECT_TRUE(std::filesystem::exists(h.dataDir() + "/snapshots/" + name + ".png")) << name;
    EXPECT_EQ(h.santa().preshare(), nullptr) << "the share menu was closed at the end";
    EXPECT_FALSE(AnimRecording::sharedRecording().isRecording());
    // More than 100 recorded images show the recording actually captured frames, not just started
    // and stopped.
    EXPECT_GT(AnimRecording::sharedRecording().imagePaths().size(), 100u);
}

}  // namespace

namespace {

// Numbers a script may not ask for: endless waits, drags that would schedule millions of steps,
// points far off any screen, hexadecimal. Refused when the script is read, naming the line.
TEST(SantaScriptParse, NumbersAreDecimalAndBounded) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"wait 1e300\n", "x.script:1: at most 3600 seconds"},
        {"wait 10000\n", "x.script:1: at most 3600 seconds"},
        {"tap 1 1\nhold 1 1 1e9\n", "x.script:2: at most 3600 seconds"},
        {"drag 0 0 10 10 999999999\n", "x.script:1: at most 3600 seconds"},
        {"wait 0x10\n", "x.script:1: '0x10' is not a number"},
        {"wait 1e\n", "x.script:1: '1e' is not a number"},
        {"wait inf\n", "x.script:1: 'inf' is not a number"},
        {"tap 1e9 5\n", "x.script:1: a point must lie within"},
        {"drag 0 -200000 1 1 1\n", "x.script:1: a point must lie within"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(AppScriptDriver::parse(c.script, "x.script", &error)) << c.script;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    std::string error;
    // Edge cases that pass: exactly 3600 s, a negative coordinate, 2e3 = 2000 within bounds, a
    // leading dot and a plus sign with a capital E (+1.5E1 = 15).
    auto ok = AppScriptDriver::parse("wait 3600\ntap -5 2e3\ndrag 0 0 1 1 .5\nwait +1.5E1\n",
                                     "x.script", &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ((*ok)[3].numbers[0], 15.0);
}

TEST(SantaScriptParse, ErrorLinesQuoteOnlyAShortPrintablePiece) {
    // Non-printable bytes, a 5000-character run and a byte above 0x7f, placed in every position an
    // error message might quote.
    const std::string junk = std::string("\x01\x1b[2J") + std::string(5000, 'z') + "\xff";
    for (const std::string& script :
         {junk + " 1 2\n", "wait " + junk + "\n", "tap 1 2 " + junk + "\n", "button " + junk + "\n",
          "snapshot " + junk + "\n", "speak ${" + junk + "}\n"}) {
        std::string error;
        EXPECT_FALSE(AppScriptDriver::parse(script, "x.script", &error));
        // rfind with position 0 only matches at the start, so this checks the prefix.
        EXPECT_EQ(error.rfind("x.script:1: ", 0), 0u) << error;
        // Fewer than 200 bytes although the bad text alone is over 5000.
        EXPECT_LT(error.size(), 200u) << error;
        for (char ch : error)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "byte " << int(static_cast<unsigned char>(ch));
    }
}

// A long drag holds one timer at a time on the run loop, not one per step up front.
TEST(SantaScript, ALongDragSchedulesItsStepsOneAtATime) {
    SantaHarness h;
    h.finishIntro();
    auto commands = AppScriptDriver::parse("drag 10 10 300 300 600\nwait 1\n", "test", nullptr);
    ASSERT_TRUE(commands);
    AppScriptDriver::Options opt;
    // The driver must not stop the run loop when it finishes, so the harness can go on advancing
    // time and query it afterwards.
    opt.stopLoopWhenDone = false;
    AppScriptDriver driver(std::move(*commands), h.santa(), h.window(), opt);
    // The baseline is taken before start so only the drag's own timers are counted.
    const std::size_t before = plat::RunLoop::main().pendingEventCount();
    driver.start();
    h.advance(0.05);
    // Fewer than 20 new events after 0.05 s: the steps are not all queued up front.
    EXPECT_LT(plat::RunLoop::main().pendingEventCount(), before + 20);
    EXPECT_FALSE(driver.finished());
    // And it does end, after its ten minutes, followed by the next command.
    h.advance(600.0);
    // At 600.05 s the drag has ended but the one-second wait after it is still running, until
    // about 601 s.
    EXPECT_FALSE(driver.finished());
    h.advance(1.1);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(driver.exitCode(), 0);
}

// What a script needs of the world is checked before it starts.
TEST(SantaScriptParse, SpeakFilesAndTheSnapshotFolderAreCheckedBeforeTheStart) {
    SantaHarness h;
    const std::string text = h.dataDir() + "/text.wav";
    std::ofstream(text) << "not a sound\n";
    AppScriptDriver::Options withFolder;
    withFolder.snapshotDir = h.dataDir() + "/shots";
    withFolder.scriptDir = h.dataDir();
    // Identical options except for the empty snapshot folder.
    AppScriptDriver::Options noFolder = withFolder;
    noFolder.snapshotDir.clear();
    const struct {
        std::string script;
        const AppScriptDriver::Options* options;
        const char* expected;  // empty: accepted
    } cases[] = {
        {"wait 1\nspeak /no/such/file.wav\n", &withFolder,
         "x:2: speak: /no/such/file.wav: cannot open"},
        {"speak text.wav\n", &withFolder, "x:1: speak: "},
        {"speak /dev/zero\n", &withFolder, "not a regular file"},
        {"wait 1\nsnapshot one\n", &noFolder, "x:2: snapshot needs a snapshot folder"},
        {"wait 1\nsnapshot one\n", &withFolder, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // All scripts here parse; only check() should refuse them.
        auto commands = AppScriptDriver::parse(c.script, "x", nullptr);
        ASSERT_TRUE(commands);
        std::string error;
        const bool ok = AppScriptDriver::check(*commands, *c.options, "x", &error);
        // An empty expected text means the script must be accepted.
        EXPECT_EQ(ok, std::string(c.expected).empty()) << error;
        // find("") returns 0, so for the accepted case this check always passes.
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

}  // namespace
