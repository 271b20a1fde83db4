// Device model codes and the program's command line.
#include <gmock/gmock.h>

#include <cstdlib>

#include "platform/Device.h"
#include "shell/CommandLine.h"
#include "voice/AudioSessionListener.h"
#include "voice/UIDeviceHardware.h"

// Only exact ids match: wrong case, a trailing space, an empty string, later models, "f" and
// x86_64 all give 0. The nine known ids map to 1 through 9 in the table's order.
TEST(UIDeviceHardware, ModelCodeTable) {
    const std::pair<const char*, int> cases[] = {
        {"iPhone1,1", 1},  {"iPhone1,2", 2}, {"iPhone2,1", 3}, {"iPhone3,1", 4},
        {"iPod1,1", 5},    {"iPod2,1", 6},   {"iPod3,1", 7},   {"iPod4,1", 8},
        {"i386", 9},       {"iPad1,1", 0},   {"iPhone4,1", 0}, {"iphone1,1", 0},
        {"iPhone1,1 ", 0}, {"", 0},          {"f", 0},         {"x86_64", 0},
    };
    for (const auto& [id, code] : cases) EXPECT_EQ(UIDeviceHardware::modelCode(id), code) << id;
}

TEST(UIDeviceHardware, PlatformComesFromTheSystem) {
    const std::string model = plat::Device::readHardwareModel();
    // When the system reports no model, platform() falls back to "f", which the table maps to 0,
    // so platformString() is then 0 as well.
    EXPECT_EQ(UIDeviceHardware::platform(), model.empty() ? "f" : model);
    EXPECT_EQ(UIDeviceHardware::platformString(),
              UIDeviceHardware::modelCode(model.empty() ? "f" : model));
}

TEST(UIDeviceHardware, FollowsTheDeviceAndDecidesTheAudioSessionsMediaPlayerCase) {
    // The real device is saved and restored at the end so later tests see the actual hardware
    // model.
    const plat::DeviceInfo saved = plat::Device::current();
    const std::pair<const char*, bool> cases[] = {
        {"iPhone1,1", false}, {"iPod1,1", true}, {"iPod2,1", true},  {"iPod3,1", true},
        {"iPod4,1", false},   {"i386", false},   {"iPad1,1", false},
    };
    // Of the listed ids, only iPod1,1, iPod2,1 and iPod3,1 count as the media player case; iPod4,1
    // and the rest do not.
    for (const auto& [id, firstPlayer] : cases) {
        plat::DeviceInfo info = saved;
        info.hardwareModel = id;
        plat::Device::setCurrent(info);
        EXPECT_EQ(UIDeviceHardware::platform(), id);
        EXPECT_EQ(UIDeviceHardware::platformString(), UIDeviceHardware::modelCode(id)) << id;
        EXPECT_EQ(AudioSessionListener::isPodTouch(), firstPlayer) << id;
    }
    plat::Device::setCurrent(saved);
}

namespace {

// On failure the result is empty and error holds the message.
std::optional<CommandLineOptions> parse(std::vector<std::string> args, std::string* error) {
    return parseCommandLine(args, error);
}

}  // namespace

// No arguments at all gives the phone-hd device, no snapshots and every flag off.
TEST(CommandLine, Defaults) {
    std::string error;
    auto o = parse({}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->device, "phone-hd");
    EXPECT_FALSE(o->headless);
    EXPECT_FALSE(o->verbose);
    EXPECT_FALSE(o->demo);
    EXPECT_EQ(o->snapshotIntervalMs, 0);
    EXPECT_TRUE(o->snapshotDir.empty());
}

TEST(CommandLine, EveryOption) {
    std::string error;
    auto o = parse({"--device", "tablet", "--headless", "--snapshot", "out", "--snapshot-interval",
                    "250", "--data-dir", "/tmp/d", "--verbose", "--mic", "in.wav", "--speaker",
                    "out.wav", "--script", "s.txt", "--demo"},
                   &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->device, "tablet");
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->snapshotDir, "out");
    EXPECT_EQ(o->snapshotIntervalMs, 250);
    EXPECT_EQ(o->dataDir, "/tmp/d");
    EXPECT_TRUE(o->verbose);
    EXPECT_EQ(o->micFile, "in.wav");
    EXPECT_EQ(o->speakerFile, "out.wav");
    EXPECT_EQ(o->scriptFile, "s.txt");
    EXPECT_TRUE(o->demo);
    // Options that take a value also accept the --name=value form.
    auto eq = parse({"--device=phone", "--snapshot=dir"}, &error);
    ASSERT_TRUE(eq) << error;
    EXPECT_EQ(eq->device, "phone");
    EXPECT_EQ(eq->snapshotDir, "dir");
    auto help = parse({"--help"}, &error);
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
    EXPECT_FALSE(help->version);
    auto version = parse({"--version"}, &error);
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->version);
}

// The cases cover an unknown option, a stray word, a missing or invalid value, a negative or
// non-numeric interval, an interval without --snapshot, and =value given to a flag that takes
// none.
TEST(CommandLine, MistakesAreOneLineErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"},
        {"-x"},
        {"stray"},
        {"--device"},
        {"--device", "watch"},
        {"--device", ""},
        {"--snapshot"},
        {"--snapshot", "d", "--snapshot-interval", "-5"},
        {"--snapshot", "d", "--snapshot-interval", "fast"},
        {"--snapshot-interval", "100"},
        {"--data-dir"},
        {"--mic"},
        {"--speaker"},
        {"--script"},
        {"--verbose=yes"},
        {"--headless=1"},
    };
    for (const auto& args : cases) {
        std::string error;
        // args[0] labels which case failed.
        EXPECT_FALSE(parse(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    std::string error;
    // The message names the offending option.
    parse({"--frobnicate"}, &error);
    EXPECT_THAT(error, ::testing::HasSubstr("--frobnicate"));
}

TEST(CommandLine, HelpListsEveryOptionAndTheKeys) {
    const std::string help = usageText();
    for (const char* s : {"--device phone|phone-hd|tablet", "--headless", "--snapshot DIR",
                          "--snapshot-interval MS", "--data-dir DIR", "--verbose", "--mic FILE.wav",
                          "--speaker FILE.wav", "--script FILE", "--demo", "--help", "--version",
                          "DISPLAY", "WAYLAND_DISPLAY", "/dev/null"})
        EXPECT_THAT(help, ::testing::HasSubstr(s));
    // Each key line is indented two spaces, then the key, at least one space, and its description.
    EXPECT_THAT(help, ::testing::ContainsRegex("\n  s +shake"));
    EXPECT_THAT(help, ::testing::ContainsRegex("\n  i +simulate an audio interruption"));
    // \s+ lets the phrase wrap onto a new line.
    EXPECT_THAT(help, ::testing::ContainsRegex("grid and gallery buttons stay hidden\\s+until"));
    EXPECT_THAT(help, ::testing::ContainsRegex("\n  settle +wait until the app's network"));
}

TEST(CommandLine, DisplayDetection) {
    // Unset is kept apart from empty so the restore can bring back the exact earlier state.
    auto save = [](const char* n) {
        const char* v = std::getenv(n);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto display = save("DISPLAY"), wayland = save("WAYLAND_DISPLAY");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(displayAvailable());
    ::setenv("DISPLAY", "", 1);
    // A variable that is set but empty does not count as a display.
    EXPECT_FALSE(displayAvailable());
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    // One non-empty variable of the two is enough.
    EXPECT_TRUE(displayAvailable());
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":0", 1);
    EXPECT_TRUE(displayAvailable());
    auto restore = [](const char* n, const std::optional<std::string>& v) {
        if (v)
            ::setenv(n, v->c_str(), 1);
        else
            ::unsetenv(n);
    };
    // EXPECT does not return, so this restore is always reached, even after a failed check.
    restore("DISPLAY", display);
    restore("WAYLAND_DISPLAY", wayland);
}
