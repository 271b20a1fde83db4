// The yulemimic program as a process: command-line errors, help, quiet standard streams and
// Ctrl-C through the termination path. Skipped when the program has not been built.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PropertyList.h"
#include "sharing/SharingSessionData.h"
#include "support/ChildProcess.h"
#include "support/MediaProbe.h"

extern char** environ;

namespace {

std::string programPath() {
    return plat::joinPath(plat::deletingLastPathComponent(YM_TEST_DATA_DIR), "src/shell/yulemimic");
}

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!plat::fileExists(programPath())) GTEST_SKIP() << "yulemimic is not built";
        dir = std::string(YM_TEST_DATA_DIR) + "/shell/program_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        plat::removeItem(dir);
        ASSERT_TRUE(plat::createDirectories(dir));
    }

    // Starts the program headless with its output in files; answers the process id.
    pid_t start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{programPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
            env.push_back(v);
        }
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (dir + "/out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (dir + "/err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, cargv.data(), cenv.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }
    RunResult finish(pid_t pid) {
        RunResult r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = plat::readFile(dir + "/out.txt").value_or("");
        r.err = plat::readFile(dir + "/err.txt").value_or("");
        return r;
    }
    RunResult run(const std::vector<std::string>& args) { return finish(start(args)); }

    // Waits (bounded) until the file exists.
    bool waitForFile(const std::string& path) {
        for (int i = 0; i < 600 && !plat::fileExists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return plat::fileExists(path);
    }

    std::string dir;
};

}  // namespace

TEST_F(Program, WrongCommandLinesExitWithTwoAndOneLine) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--frobnicate"}, {"--device", "watch"}, {"--snapshot"}, {"extra"}}) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_THAT(r.err, ::testing::MatchesRegex("yulemimic: [^\n]+\n")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Program, HelpListsTheOptions) {
    const RunResult r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, ::testing::HasSubstr("--device phone|phone-hd|tablet"));
    EXPECT_THAT(r.out, ::testing::HasSubstr("--verbose"));
    // Every exit status is explained.
    EXPECT_THAT(r.out, ::testing::HasSubstr("Exit status:"));
    for (const char* line : {"\n  0  the app quit normally", "\n  1  the app could not start",
                             "\n  2  a wrong command line"})
        EXPECT_THAT(r.out, ::testing::HasSubstr(line));
    EXPECT_THAT(r.out, ::testing::HasSubstr("SIGHUP"));
}

TEST_F(Program, VersionIsOneLine) {
    const RunResult r = run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("yulemimic ") + YM_VERSION + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run({"--version=2"}).exitCode, 2);
}

TEST_F(Program, InterruptRunsTheTerminationPathAndStaysQuiet) {
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        const std::string data = dir + (verbose ? "/verbose" : "/quiet");
        std::vector<std::string> args{"--headless", "--data-dir", data};
        if (verbose) args.push_back("--verbose");
        const pid_t pid = start(args);
        // The display class is written during the launch: the app is up.
        ASSERT_TRUE(waitForFile(data + "/Documents/displayRes.txt"));
        EXPECT_FALSE(plat::fileExists(data + "/Documents/sharingSettings.plist"));
        kill(pid, SIGINT);
        const RunResult r = finish(pid);
        EXPECT_EQ(r.exitCode, 0);
        // Saved by the termination path.
        EXPECT_TRUE(plat::fileExists(data + "/Documents/sharingSettings.plist"));
        if (!verbose) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, "");
        }
    }
}

// The promotion server program on a free port of 127.0.0.1, as `make run` starts it.
class PromoServerProcess {
  public:
    explicit PromoServerProcess(const std::string& dir) {
        const std::string exe = plat::joinPath(plat::deletingLastPathComponent(YM_TEST_DATA_DIR),
                                               "server/yulemimic-promo-server");
        if (!plat::fileExists(exe)) return;
        const std::string portFile = dir + "/promo.port";
        std::vector<std::string> args{
            exe,     "--port",          "0", "--port-file", portFile, "--db", dir + "/promo.sqlite",
            "--log", dir + "/promo.log"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return;
        }
        for (int i = 0; i < 600 && port_.empty(); ++i) {
            port_ = plat::readFile(portFile).value_or("");
            while (!port_.empty() && !std::isdigit(static_cast<unsigned char>(port_.back())))
                port_.pop_back();
            if (port_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PromoServerProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0 && !port_.empty(); }
    std::string base() const { return "http://127.0.0.1:" + port_; }

  private:
    pid_t pid_ = -1;
    std::string port_;
};

TEST_F(Program, TheDemoScriptRunsHeadlessLeavingSnapshotsAndWhatSantaSaid) {
    const std::string build = plat::deletingLastPathComponent(YM_TEST_DATA_DIR);
    const std::string phrase = plat::joinPath(build, "demo/phrase.wav");
    if (!plat::fileExists(phrase)) GTEST_SKIP() << "the demo phrase was not built";
    ::setenv("DEMO_PHRASE", phrase.c_str(), 1);
    // The demo ends in the video gallery, filled by the local promotion server.
    PromoServerProcess promo(dir);
    ASSERT_TRUE(promo.running()) << "the promotion server did not start";
    const std::string snaps = dir + "/snap", speaker = dir + "/speaker.wav";
    const RunResult r =
        run({"--headless", "--script", std::string(YM_SOURCE_DIR) + "/scripts/demo.script",
             "--snapshot", snaps, "--snapshot-interval", "2000", "--data-dir", dir + "/data",
             "--speaker", speaker, "--promo-host", promo.base()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Santa, the share menu, the saved video, the mail, the postcard editor and its share, the
    // gallery.
    for (const char* name :
         {"01-ready", "03-slap", "06-jack", "07-talking", "08-share-menu", "09-video-saved",
          "10-share-menu-again", "11-mail-ready", "12-postcard-editor", "13-postcard-typed",
          "14-postcard-share-menu", "15-postcard-saved", "16-back-to-santa", "17-gallery",
          "18-video-page", "19-gallery-new"})
        EXPECT_TRUE(plat::fileExists(snaps + "/" + name + ".png")) << name;
    // The postcard was made with the typed greeting.
    EXPECT_TRUE(plat::fileExists(dir + "/data/Caches/vqpct/SantaPostcard.jpg"));
    // Everything played, the repeated phrase included: far more than a WAV header.
    const auto size = plat::fileSize(speaker);
    EXPECT_GT(size.value_or(0), 11025u * 2 * 10) << "at least 10 s of sound";
    EXPECT_EQ(r.err, "") << "quiet without --verbose";
    // The recording became a video, and the run said where it went.
    const std::string video = dir + "/data/Caches/vqarc/AR_Video.mp4";
    EXPECT_EQ(r.out, "Snapshots go to " + snaps + "\nVideo saved to " + video + "\n");
    const auto media = testsupport::probeMedia(video);
    ASSERT_TRUE(media);
    ASSERT_TRUE(media->stream("video") && media->stream("audio"));
    EXPECT_EQ(media->stream("video")->codec, "h264");
    EXPECT_GT(media->duration, 20.0);
}

TEST_F(Program, WithoutAacTheScriptsVideoIsAnAvi) {
    const std::string script = dir + "/video.script";
    ASSERT_TRUE(plat::writeFileAtomically(
        script, "wait 7.6\nbutton record\ntap 160 80\nwait 2\nbutton record\nwait 1\nvideo\n"));
    const RunResult r =
        run({"--headless", "--no-aac", "--script", script, "--data-dir", dir + "/data"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string video = dir + "/data/Caches/vqarc/AR_Video.avi";
    EXPECT_EQ(r.out, "Video saved to " + video + "\n");
    const auto media = testsupport::probeMedia(video);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->format, "avi");
    ASSERT_TRUE(media->stream("video") && media->stream("audio"));
    EXPECT_EQ(media->stream("video")->codec, "mjpeg");
    EXPECT_EQ(media->stream("audio")->codec, "pcm_s16le");
    EXPECT_EQ(media->stream("video")->packets, 30);  // 2.x s recorded: whole seconds plus a tail
}

TEST_F(Program, AScriptThatFailsAtALineSaysWhichAndExitsWithOne) {
    const std::string script = dir + "/bad.script";
    ASSERT_TRUE(plat::writeFileAtomically(script, "wait 0.1\nspeak /no/such/phrase.wav\n"));
    const RunResult r = run({"--headless", "--verbose", "--script", script, "--data-dir",
                             dir + "/data", "--snapshot", dir + "/snap"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, ::testing::HasSubstr("bad.script:2:"));
}

TEST_F(Program, TheWidgetGalleryTakesItsTourHeadlessAndQuits) {
    const std::string snaps = dir + "/snap";
    const RunResult r = run({"--headless", "--widgets", "--snapshot", snaps, "--snapshot-interval",
                             "500", "--data-dir", dir + "/data"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The tour changes the screen at every step: typing, paging, the table, an alert, a sheet.
    int pictures = 0;
    for (int i = 1; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", i);
        if (plat::fileExists(snaps + name)) ++pictures;
    }
    EXPECT_GE(pictures, 10);
}

TEST_F(Program, HangupRunsTheTerminationPathLikeInterrupt) {
    const std::string data = dir + "/data";
    const pid_t pid = start({"--headless", "--data-dir", data});
    ASSERT_TRUE(waitForFile(data + "/Documents/displayRes.txt"));
    kill(pid, SIGHUP);
    const RunResult r = finish(pid);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(plat::fileExists(data + "/Documents/sharingSettings.plist"));
}

// A data folder where nothing could ever be saved is said in one line at the start (exit 2),
// not found out silently at the end.
TEST_F(Program, UnusableDataFoldersAreSaidAtOnce) {
    const std::string file = dir + "/a-file";
    ASSERT_TRUE(plat::writeFileAtomically(file, "x"));
    const std::string docsFile = dir + "/docs-file";
    ASSERT_TRUE(plat::createDirectories(docsFile));
    ASSERT_TRUE(plat::writeFileAtomically(docsFile + "/Documents", "x"));
    const struct {
        std::string dataDir;
        const char* message;
    } cases[] = {
        {file, "a-file/Documents cannot be made: "},
        {file + "/below", "is a file, not a folder"},
        {docsFile, "docs-file/Documents is a file, not a folder"},
        {"/proc/yulemimic-cannot-be-here", "cannot be made"},
    };
    const std::string script = dir + "/quit.script";
    ASSERT_TRUE(plat::writeFileAtomically(script, "wait 1\nquit\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataDir);
        const RunResult r = run({"--headless", "--data-dir", c.dataDir, "--script", script});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_THAT(r.err, ::testing::MatchesRegex("yulemimic: [^\n]+\n")) << r.err;
        EXPECT_THAT(r.err, ::testing::HasSubstr(c.message));
    }
    // A stored file that is a folder: the app runs, and says so even without --verbose.
    const std::string data = dir + "/session-folder";
    ASSERT_TRUE(plat::createDirectories(data + "/Documents/sharingSettings.plist"));
    const RunResult r = run({"--headless", "--data-dir", data, "--script", script});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.err, ::testing::HasSubstr("sharingSettings.plist cannot be read (is a folder)"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Problems of a script reach standard error without --verbose: what is found before the start
// and what fails while it runs.
TEST_F(Program, ScriptProblemsAreSaidWithoutVerbose) {
    const std::string data = dir + "/data";
    const std::string noFolder = dir + "/snap.script";
    ASSERT_TRUE(plat::writeFileAtomically(noFolder, "wait 1\nsnapshot one\n"));
    const std::string noSound = dir + "/speak.script";
    ASSERT_TRUE(plat::writeFileAtomically(noSound, "wait 1\nspeak /dev/urandom\n"));
    const std::string hex = dir + "/hex.script";
    ASSERT_TRUE(plat::writeFileAtomically(hex, "wait 0x10\n"));
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"--script", noFolder}, 1, "snap.script:2: snapshot needs a snapshot folder"},
        {{"--script", noSound}, 1, "speak.script:2: speak: /dev/urandom: not a regular file"},
        {{"--script", hex}, 2, "hex.script:1: '0x10' is not a number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--headless", "--data-dir", data};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_THAT(r.err, ::testing::HasSubstr(c.message));
    }
    // A failure while the script runs, after the chatter has been sent away: the snapshot
    // cannot be written on a full disk. No cut-off picture is left, and the reason is said.
    const std::string shot = dir + "/shot.script";
    ASSERT_TRUE(plat::writeFileAtomically(shot, "wait 0.5\nsnapshot one\n"));
    hostile::ChildOptions full;
    full.fileSizeLimit = 8 * 1024;  // settings fit, a picture of the screen does not
    const auto r = hostile::runChild({programPath(), "--headless", "--data-dir", data, "--script",
                                      shot, "--snapshot", dir + "/shots"},
                                     dir, full);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, ::testing::HasSubstr("shot.script:2: could not write"));
    EXPECT_THAT(r.err, ::testing::HasSubstr("(File too large)"));
    EXPECT_FALSE(plat::fileExists(dir + "/shots/one.png"));
    for (const std::string& name : plat::listDirectory(dir + "/shots"))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// The speaker file on a full disk: the first failure is said, nothing more is written, the
// header counts what is there, and the exit status says it went wrong.
TEST_F(Program, ASpeakerFileThatCannotBeWrittenIsReportedAndStaysValid) {
    const std::string script = dir + "/pokes.script";
    std::string text = "wait 7.5\n";
    for (int i = 0; i < 12; ++i) text += "tap 160 150\nwait 1.5\ntap 160 300\nwait 1.5\n";
    ASSERT_TRUE(plat::writeFileAtomically(script, text));
    const std::string speaker = dir + "/speaker.wav";
    hostile::ChildOptions full;
    full.fileSizeLimit = 200 * 1024;  // a few seconds of sound
    const auto r = hostile::runChild({programPath(), "--headless", "--data-dir", dir + "/data",
                                      "--script", script, "--speaker", speaker},
                                     dir, full);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, ::testing::HasSubstr("cannot write the sound to " + speaker));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::string wav = plat::readFile(speaker).value_or("");
    ASSERT_GT(wav.size(), 44u);
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 3])) << 24;
    };
    EXPECT_EQ(le32(40), wav.size() - 44) << "the data size in the header";
    EXPECT_EQ(le32(4), wav.size() - 8) << "the RIFF size in the header";
    // A device that is always full fails at once.
    const RunResult dev = run(
        {"--headless", "--data-dir", dir + "/data", "--script", script, "--speaker", "/dev/full"});
    EXPECT_NE(dev.exitCode, 0);
    EXPECT_THAT(dev.err, ::testing::HasSubstr("/dev/full: No space left on device"));
}

namespace {

// A promotion server that misbehaves on 127.0.0.1: gone (nobody listens: connections are
// refused), silent (connections are taken but never answered), garbage (an answer that is not
// JSON) or trickling (an answer promising 1 MB that comes a byte every half second).
class BadPromoServer {
  public:
    enum class Kind { Gone, Silent, Garbage, Trickle };
    explicit BadPromoServer(Kind kind) : kind_(kind) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (kind == Kind::Gone) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        ::listen(fd_, 64);
        if (kind == Kind::Silent) return;  // the kernel takes connections; nobody answers
        thread_ = std::thread([this] { serve(); });
    }
    ~BadPromoServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int c : clients_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return accepted_; }

  private:
    void serve() {
        const std::string garbage =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 28\r\n\r\n"
            "{\"appGroups\": [{\"x\":\x01\xff]]]";
        const std::string promise =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n{";
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 500) > 0) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                ++accepted_;
                char buf[4096];
                pollfd r{c, POLLIN, 0};
                if (::poll(&r, 1, 2000) > 0) (void)::recv(c, buf, sizeof buf, 0);
                if (kind_ == Kind::Garbage) {
                    (void)::send(c, garbage.data(), garbage.size(), MSG_NOSIGNAL);
                    ::close(c);
                } else {
                    (void)::send(c, promise.data(), promise.size(), MSG_NOSIGNAL);
                    clients_.push_back(c);
                }
            }
            for (int c : clients_) (void)::send(c, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }

    Kind kind_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<int> clients_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
};

}  // namespace

// Whatever the promotion server does, the app goes on without it: the script (which opens the
// grid and the gallery and waits for their answers) runs to its end, the app quits cleanly and
// saves its state; nothing waits for an answer that never comes.
TEST_F(Program, APromotionServerThatIsGoneSilentOrBrokenNeverHoldsTheAppUp) {
    using Kind = BadPromoServer::Kind;
    const std::string script = dir + "/promo.script";
    ASSERT_TRUE(plat::writeFileAtomically(
        script, "wait 3\nbutton grid\nwait 1\nbutton gallery\nwait 3\nquit\n"));
    for (Kind kind : {Kind::Gone, Kind::Silent, Kind::Garbage, Kind::Trickle}) {
        SCOPED_TRACE(static_cast<int>(kind));
        BadPromoServer server(kind);
        const std::string data = dir + "/data" + std::to_string(static_cast<int>(kind));
        const pid_t pid = start(
            {"--headless", "--data-dir", data, "--promo-host", server.url(), "--script", script});
        // A guard against a hang, not a measure of speed: headless runs take app time, so the
        // script's 7 s are over in moments whatever the server does.
        std::atomic<bool> done{false};
        std::thread guard([&] {
            for (int i = 0; i < 1200 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done) ::kill(pid, SIGKILL);
        });
        const RunResult r = finish(pid);
        done = true;
        guard.join();
        EXPECT_EQ(r.exitCode, 0) << "137 means the app hung and was killed\n" << r.err;
        EXPECT_TRUE(plat::fileExists(data + "/Documents/sharingSettings.plist"));
        // The app did ask, so the test tried what it says.
        if (kind == Kind::Garbage || kind == Kind::Trickle) {
            EXPECT_GT(server.connections(), 0);
        }
    }
}

// Every stored file damaged in turn (cut short, overwritten with noise, or a folder in its
// place): the app starts and quits normally, starts that file afresh (a damaged list is kept
// aside as NAME.damaged; a folder is left alone), and loses nothing of the other files.
TEST_F(Program, AStoredFileDamagedInTurnStartsAfreshAndTheOthersAreKept) {
    const std::string script = dir + "/quit.script";
    ASSERT_TRUE(plat::writeFileAtomically(script, "wait 1\nquit\n"));
    const std::string base = dir + "/base";
    ASSERT_EQ(run({"--headless", "--data-dir", base, "--script", script}).exitCode, 0);
    // Something of the user's in each file, to look for afterwards.
    const std::string defaults = "Preferences/user-defaults.plist";
    const std::string session = "Documents/sharingSettings.plist";
    const std::string proxy = "Documents/hphs.txt";
    const std::string display = "Documents/displayRes.txt";
    {
        auto d = plat::readPropertyList(base + "/" + defaults);
        ASSERT_TRUE(d && d->isDict());
        plat::Dict dict = d->asDict();
        dict["violence_enabled"] = plat::Value(false);
        ASSERT_TRUE(plat::writePropertyList(base + "/" + defaults, plat::Value(dict)));
        SharingSessionData data;
        data.setYtTitle("Santa says hello");
        data.setYoutubeVideoUrl("http://youtube.example/watch?v=kept");
        plat::KeyedArchiver a;
        a.encodeObject("sharingDataKey", &data);
        ASSERT_TRUE(a.writeToFile(base + "/" + session));
        ASSERT_TRUE(plat::fileExists(base + "/" + proxy));
        ASSERT_TRUE(plat::fileExists(base + "/" + display));
    }
    auto userDataKept = [&](const std::string& data, const std::string& except) {
        if (except != defaults) {
            const auto d = plat::readPropertyList(data + "/" + defaults);
            EXPECT_TRUE(d && (*d)["violence_enabled"].isBool() &&
                        !(*d)["violence_enabled"].asBool())
                << "the settings were lost";
        }
        if (except != session) {
            const std::string bytes = plat::readFile(data + "/" + session).value_or("");
            EXPECT_NE(bytes.find("Santa says hello"), std::string::npos) << "the session was lost";
        }
        if (except != proxy) {
            EXPECT_TRUE(plat::readPropertyList(data + "/" + proxy).has_value());
        }
        if (except != display) {
            EXPECT_FALSE(plat::readFile(data + "/" + display).value_or("").empty());
        }
    };

    enum class Damage { CutShort, Noise, Folder };
    int round = 0;
    for (const std::string& file : {defaults, session, proxy, display}) {
        for (Damage damage : {Damage::CutShort, Damage::Noise, Damage::Folder}) {
            SCOPED_TRACE(file + " damage " + std::to_string(static_cast<int>(damage)));
            const std::string data = dir + "/run" + std::to_string(++round);
            plat::removeItem(data);
            for (const std::string& f : {defaults, session, proxy, display}) {
                ASSERT_TRUE(
                    plat::createDirectories(plat::deletingLastPathComponent(data + "/" + f)));
                ASSERT_TRUE(plat::copyFile(base + "/" + f, data + "/" + f));
            }
            const std::string path = data + "/" + file;
            const std::string good = plat::readFile(path).value_or("");
            std::string bad;
            if (damage == Damage::CutShort) {
                bad = good.substr(0, good.size() / 2);
            } else if (damage == Damage::Noise) {
                bad = good;
                for (std::size_t i = bad.size() / 4; i < bad.size(); i += 3)
                    bad[i] = static_cast<char>(bad[i] * 31 + 7);
            }
            plat::removeItem(path);
            if (damage == Damage::Folder) {
                ASSERT_TRUE(plat::createDirectories(path + "/inside"));
            } else {
                ASSERT_TRUE(plat::writeFileAtomically(path, bad));
            }

            const RunResult r = run({"--headless", "--data-dir", data, "--script", script});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            userDataKept(data, file);
            if (damage == Damage::Folder) {
                EXPECT_TRUE(plat::isDirectory(path + "/inside")) << "a folder is left alone";
            } else if (file == defaults || file == session) {
                EXPECT_TRUE(plat::readPropertyList(path).has_value()) << "saved afresh";
                // What the reader refuses is kept aside whole, not thrown away.
                if (!plat::parsePropertyList(bad)) {
                    EXPECT_EQ(plat::readFile(path + ".damaged"), bad);
                }
            }
        }
    }
}

// The promotion screens end to end, as `make run` shows them: a first launch against the real
// promotion server fetches the grid and the news with its picture; a second launch runs the
// promotion tour, which finds the news splash, the grid with a second page and the about screen,
// each shown (no control is missing) and kept as a snapshot.
TEST_F(Program, ThePromotionTourShowsTheNewsGridAndAboutScreens) {
    const std::string build = plat::deletingLastPathComponent(YM_TEST_DATA_DIR);
    std::string server = plat::joinPath(build, "server/yulemimic-promo-server");
    if (!plat::fileExists(server)) GTEST_SKIP() << "the promotion server is not built";
    const std::string portFile = dir + "/port";
    std::vector<std::string> sargv{
        server, "--port", "0", "--port-file", portFile, "--db", dir + "/promo.sqlite"};
    std::vector<char*> cs;
    for (auto& a : sargv) cs.push_back(a.data());
    cs.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (dir + "/server.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (dir + "/server.out").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t serverPid = -1;
    const int spawned = posix_spawn(&serverPid, server.c_str(), &fa, nullptr, cs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(spawned, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stop{serverPid};
    ASSERT_TRUE(waitForFile(portFile));
    std::string port;
    for (int i = 0; i < 100 && port.empty(); ++i) {
        port = plat::readFile(portFile).value_or("");
        if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (!port.empty() && (port.back() == '\n' || port.back() == ' ')) port.pop_back();
    ASSERT_FALSE(port.empty());
    const std::string host = "http://127.0.0.1:" + port;
    const std::string data = dir + "/data";

    // The first launch, on the wall clock, until the news picture is kept
    const pid_t first = start({"--headless", "--data-dir", data, "--promo-host", host});
    // (and the grid button's picture, which the tour's grid button shows).
    auto buttonCached = [&] {
        for (const std::string& f : plat::listDirectory(data + "/Documents/GridCache"))
            if (f.size() > 26 && f.substr(f.size() - 26) == "vqyulemimic-button-120.png")
                return true;
        return false;
    };
    bool fetched = waitForFile(data + "/Documents/newsSplashImage");
    for (int i = 0; i < 600 && fetched && !buttonCached(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fetched = fetched && buttonCached();
    ::kill(first, SIGTERM);
    const RunResult r1 = finish(first);
    ASSERT_TRUE(fetched) << r1.err;
    EXPECT_EQ(r1.exitCode, 0) << r1.err;

    const std::string snaps = dir + "/snap";
    const RunResult r =
        run({"--headless", "--script", std::string(YM_SOURCE_DIR) + "/scripts/promo-tour.script",
             "--snapshot", snaps, "--snapshot-interval", "2000", "--data-dir", data, "--promo-host",
             host});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << "every screen of the tour was shown";
    for (const char* name : {"01-news", "03-grid", "04-grid-page-2", "05-about", "06-back"})
        EXPECT_TRUE(plat::fileExists(snaps + "/" + name + ".png")) << name;
    // The splash was left through its close button: it is gone for good.
    EXPECT_FALSE(plat::fileExists(data + "/Documents/newsSplashImage"));
}
