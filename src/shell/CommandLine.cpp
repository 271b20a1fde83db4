/*
 * Turns the program's arguments into a CommandLineOptions value, and supplies the help text, the
 * version line and a check for a display. parseCommandLine walks the arguments once, left to
 * right, and stops at the first mistake with a one-line message. Options with values take them
 * either as "--name=value" or from the next argument. One cross-option rule is checked after the
 * loop, so the order of the options does not matter for it. Repeating an option that takes a value
 * keeps the last value given.
 */
#include "shell/CommandLine.h"

#include <charconv>
#include <cstdlib>

#include "Classes/Dependencies/VQSettings.h"

#ifndef YM_VERSION
// When the build defines no version, versionText prints "yulemimic unknown".
#define YM_VERSION "unknown"
#endif

namespace {

// Accepts only a whole decimal string. std::from_chars skips no whitespace and takes no '+', and
// the end-pointer check rejects trailing text, so "12ms" fails at 'm'. "-5" parses but fails the v
// < 0 test, and a number too large for int fails with result_out_of_range. *out is written only on
// success, so "250" gives 250 and a failure leaves the previous value.
bool parseNonNegativeInt(const std::string& s, int* out) {
    if (s.empty()) return false;
    int v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || v < 0) return false;
    *out = v;
    return true;
}

}  // namespace

std::optional<CommandLineOptions> parseCommandLine(const std::vector<std::string>& args,
                                                   std::string* error) {
    CommandLineOptions o;
    bool intervalGiven = false;
    // Writes the message only when the caller passed an error pointer, and always yields nullopt,
    // so each error branch is a single return.
    auto fail = [&](const std::string& message) -> std::optional<CommandLineOptions> {
        if (error) *error = message;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only arguments starting with "--" are split, at the first '='. "--device=tablet" becomes
        // the name "--device" with the value "tablet", and "--snapshot=a=b" keeps "a=b" as the
        // value. "-h=1" is not split and falls through to the unknown-option branch.
        if (name.rfind("--", 0) == 0) {
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }
        // An attached value wins; otherwise the next argument is consumed by advancing i, so the
        // loop does not visit it again. The next argument is taken even if it starts with '-':
        // "--snapshot --verbose" makes "--verbose" the folder. The lambda answers false when no
        // argument is left or the value is empty, so "--data-dir=" fails.
        auto value = [&](std::string* out) -> bool {
            if (inlineValue) {
                *out = *inlineValue;
            } else {
                if (i + 1 >= args.size()) return false;
                *out = args[++i];
            }
            return !out->empty();
        };
        // True only when no "=value" was attached, so "--help=yes" is rejected for the options
        // that take no value.
        auto flag = [&]() { return !inlineValue.has_value(); };

        if (name == "--help" || name == "-h") {
            if (!flag()) return fail("option " + name + " takes no value");
            o.help = true;
        } else if (name == "--version") {
            if (!flag()) return fail("option " + name + " takes no value");
            o.version = true;
        } else if (name == "--headless" || name == "--verbose" || name == "--demo" ||
                   name == "--settings" || name == "--widgets") {
            // The conditional expression yields a reference to the matching bool member, so one
            // assignment serves all five options; anything not matched earlier in the chain is
            // --widgets.
            if (!flag()) return fail("option " + name + " takes no value");
            (name == "--headless"   ? o.headless
             : name == "--verbose"  ? o.verbose
             : name == "--demo"     ? o.demo
             : name == "--settings" ? o.settings
                                    : o.widgets) = true;
        } else if (name == "--no-aac") {
            if (!flag()) return fail("option " + name + " takes no value");
            o.noAac = true;
        } else if (name == "--device") {
            // A missing value gives this message; a value that is present but not one of the three
            // names gives the next one.
            if (!value(&o.device)) return fail("option --device needs phone, phone-hd or tablet");
            if (o.device != "phone" && o.device != "phone-hd" && o.device != "tablet")
                return fail("unknown device '" + o.device + "' (phone, phone-hd or tablet)");
        } else if (name == "--snapshot") {
            if (!value(&o.snapshotDir)) return fail("option --snapshot needs a folder");
        } else if (name == "--snapshot-interval") {
            std::string ms;
            // The value is read first, and the number is parsed only if a value was found.
            // "--snapshot-interval -5" consumes "-5" and then fails the non-negative check.
            if (!value(&ms) || !parseNonNegativeInt(ms, &o.snapshotIntervalMs))
                return fail("option --snapshot-interval needs a whole number of milliseconds");
            // Recorded separately because an explicit 0 equals the default and could not otherwise
            // be told apart from no option.
            intervalGiven = true;
        } else if (name == "--data-dir") {
            if (!value(&o.dataDir)) return fail("option --data-dir needs a folder");
        } else if (name == "--promo-host" || name == "--promo-alt-host") {
            // Points at the member to fill, so both host options share one check and one message.
            std::string* target = name == "--promo-host" ? &o.promoHost : &o.promoAltHost;
            // The option is accepted only when VQSettings::normalizedHost gives a true result for
            // the stored text.
            if (!value(target) || !VQSettings::normalizedHost(*target))
                return fail("option " + name + " needs an http or https address such as " +
                            "http://127.0.0.1:8080");
        } else if (name == "--mic") {
            if (!value(&o.micFile)) return fail("option --mic needs a WAV file");
        } else if (name == "--speaker") {
            if (!value(&o.speakerFile)) return fail("option --speaker needs a WAV file");
        } else if (name == "--script") {
            if (!value(&o.scriptFile)) return fail("option --script needs a file");
        } else if (name.rfind("-", 0) == 0) {
            return fail("unknown option '" + name + "'");
        } else {
            // Bare words are never accepted.
            return fail("unexpected argument '" + name + "'");
        }
    }
    // The check runs after every argument has been seen, so "--snapshot-interval 500 --snapshot
    // out" passes just as the reverse order does.
    if (intervalGiven && o.snapshotDir.empty())
        return fail("option --snapshot-interval needs --snapshot DIR");
    return o;
}

// A variable counts only if it is set and non-empty. With DISPLAY="" and WAYLAND_DISPLAY unset,
// the answer is false.
bool displayAvailable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// A fixed raw string literal; nothing in it, including the version, is filled in at run time.
std::string usageText() {
    return R"(Usage: yulemimic [options]

A cartoon Santa fills the window and reacts to clicks, drags and shakes; he listens to the
microphone and repeats what you said in a deeper voice.

Options:
  --device phone|phone-hd|tablet
                     device class: phone (320x480 points), phone-hd (320x480 points at
                     scale 2, the default) or tablet (768x1024 points)
  --headless         no window: an off-screen framebuffer and a silent audio device (also
                     the case when neither DISPLAY nor WAYLAND_DISPLAY is set)
  --snapshot DIR     write the screen as PNG files into DIR (000001.png, ...): one picture
                     per change of the screen (each shown frame), or see below
  --snapshot-interval MS
                     with --snapshot: at most one picture every MS milliseconds of app time
  --data-dir DIR     keep documents, caches and settings under DIR instead of the XDG
                     folders ($XDG_DATA_HOME/yulemimic, $XDG_CACHE_HOME/yulemimic)
  --verbose          keep standard error and standard output (by default both go to
                     /dev/null once the app has started)
  --promo-host URL   the promotion server (grid, news, gallery lists), e.g.
                     http://127.0.0.1:8080; plain http only to this computer
  --promo-alt-host URL
                     its alternate host (default: the --promo-host address)
  --mic FILE.wav     use the WAV file as the microphone
  --speaker FILE.wav write everything the app plays into the WAV file instead of the speakers
  --script FILE      play the input events of FILE (see below)
  --demo             play a short built-in demo (poke, shake, swipe, and a spoken phrase as
                     microphone when it was built) and quit; headless runs take app time, not
                     wall time, so the demo is over in moments
  --settings         open the settings page at start (also the ',' key)
  --widgets          show the gallery of widgets (labels, buttons, text input, scrolling,
                     a table, alerts, screens, the web view); headless runs take a short
                     tour of it on app time and quit
  --no-aac           make videos as AVI (Motion-JPEG and PCM sound), as on a device without an
                     AAC encoder, instead of MP4 (also the user default "force_avi_video")
  --help             show this text
  --version          show the version

Keys (in the window):
  1 2 3 4 5          Santa's round buttons: snowball, photo shoot, present, bottom, milk
                     and cookies
  r                  start or stop recording
  v                  the video gallery      g  the app grid      a  the about screen
                     (each only while its button is shown on the main screen)
  s                  shake the device
  i                  simulate an audio interruption (a phone call)
  ,                  open the settings page (Done closes it)
  F11                full screen on and off (the window can also be resized and maximised;
                     Santa keeps his proportions, with bars beside or above him)
  In text fields: arrows, Home, End, Backspace, Delete, Ctrl+A/C/X/V; Return ends editing
  (Shift+Return starts a new line in the postcard's greeting), Esc cancels it (the text goes
  back to what it was), Tab moves to the next field.
  In alerts: Return presses the default (bold) button, Esc the cancel button.

Script commands (one per line; lines starting with '#' are comments; times in seconds,
points in the device's screen coordinates; $NAME is an environment variable):
  tap X Y                        a touch at the point
  hold X Y SECONDS               a touch held still, then lifted
  drag X1 Y1 X2 Y2 SECONDS       a touch moved from the first point to the second
  shake                          shake the device
  button NAME                    press a button: snowball, photo, gift, bottom, milk, record,
                                 grid, about, gallery (a touch at its centre; a hidden button
                                 is not pressed: the grid and gallery buttons stay hidden
                                 until the promotion server has sent them); on the news
                                 splash, grid or about screen: close, next, back, action,
                                 picture, facebook, twitter, newsletter
  speak FILE.wav                 say the file into the microphone (the script goes on once
                                 it has been said; scripted runs use no sound device as
                                 microphone unless --mic is given)
  wait SECONDS                   let the app run
  snapshot NAME                  write NAME.png into the --snapshot folder
  video                          make a video of the stopped recording and wait for it; where
                                 it went is printed when the run ends
  share NAME                     press a share menu button: close, play, photos, mail,
                                 facebook, youtube; the script goes on once the share rests
  press NAME                     press a control of the screen on top: done, cancel (the
                                 postcard editor), close (a share message or the share menu)
  type TEXT                      type the rest of the line into the focused text
  key NAME                       a key in the focused text: backspace, delete, return,
                                 escape, tab, left, right, up, down, home, end or a letter,
                                 with ctrl+ or shift+ (key ctrl+a selects all)
  settle                         wait until the app's network requests (promotion server,
                                 pictures) have been answered, at most about 10 seconds
  quit                           quit (so does the end of the script)

Numbers in scripts are decimal; times are at most 3600 seconds and points lie within
100000 of the screen's corner. Files to speak and the snapshot folder are checked before
the script starts.

Closing the window, Ctrl-C, SIGTERM and SIGHUP quit through the normal termination (the
sharing session is saved). Problems (a script line that fails, a file that cannot be
written, settings that cannot be read) are always written to standard error, even
without --verbose.

Sharing to YouTube (for whoever builds or installs the app):
  Uploading needs an OAuth client of the type "Desktop app" for the YouTube Data API, made
  in the Google Cloud console. Give its id and secret in the environment
  (YM_YOUTUBE_CLIENT_ID, YM_YOUTUBE_CLIENT_SECRET) or as "googleClientId" and
  "googleClientSecret" in sharing-settings.json in the settings folder (or the file named
  by YM_SHARING_SETTINGS). Without a client id the YouTube choice only says that uploading
  is not available.

Exit status:
  0  the app quit normally (window closed, Ctrl-C, quit, the end of the script or demo)
  1  the app could not start (no sound device, the --mic file cannot be heard, ...), a
     script command cannot run (a file to speak that is missing or not audio, a snapshot
     without --snapshot: found before the script starts) or failed while it ran, or the
     --speaker file could not be written whole
  2  a wrong command line, a script that cannot be read or has a line that makes no
     sense, or a data folder where nothing can be saved
)";
}

// For example, with YM_VERSION defined as "1.2" this gives "yulemimic 1.2" followed by a newline.
std::string versionText() {
    return std::string("yulemimic ") + YM_VERSION + "\n";
}
