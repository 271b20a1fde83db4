#pragma once
// Drives the whole app from a script (--script FILE): one command a line, run in order on the
// main run loop's clock, so a script plays the same on a virtual clock (headless) as in a window.
//
//   tap X Y                    a touch at (X, Y) points, lifted 0.05 s later
//   hold X Y SECONDS           a touch held still, then lifted
//   drag X1 Y1 X2 Y2 SECONDS   a touch moved in small steps (every 0.02 s) from the first point to
//                              the second over the duration, then lifted
//   shake                      a shake: a burst of accelerometer samples (see ShakeSource), so
//                              the screen's shake detector decides as it would on a device
//   button NAME                presses a button: snowball, photo, gift, bottom, milk (Santa's),
//                              record, grid, about, gallery (the screen's controls); on a
//                              screen shown over the main screen: close, next, back (grid
//                              pages), action, picture (news), facebook, twitter, newsletter
//                              (about); a hidden button cannot be pressed and is skipped with a
//                              warning
//   speak FILE.wav             feeds the file to the microphone; lasts as long as the file
//   wait SECONDS               lets the app run
//   snapshot NAME              writes NAME.png into the snapshot folder (--snapshot DIR)
//   video                      makes a video of the stopped recording and waits until it is
//                              made; prints where it went
//   share NAME                 presses a button of the share menu: close, play, photos, mail,
//                              facebook, youtube; then lets the share run until it rests (the
//                              video converted, a message or the menu shown)
//   press NAME                 presses a named control of the screen on top: done, cancel
//                              (the postcard's bar), close (a share message, or the share menu)
//   type TEXT                  types the rest of the line into the focused text
//   key NAME                   presses a key in the focused text: backspace, return, escape,
//                              left, right, home, end, ctrl+a (ctrl+ and shift+ combine)
//   video                      makes a video of the stopped recording (as the menu's "Make
//                              video" does) and waits until it is made; prints where it went
//   settle                     waits until the app's network requests (promotion server,
//                              pictures) have been answered, at most about 10 s
//   quit                       ends the run (exit code 0); so does the end of the file
//
// Blank lines are ignored; '#' at the start of a line or after a blank starts a comment. $NAME and
// ${NAME} are replaced by the environment variable's value (an unset one is an error; $$ is a
// dollar sign). Relative files of `speak` are taken from the script's folder. Coordinates are in
// the main view's points; touches go through the window like real input, buttons through their
// actions.
//
// A line that cannot be read, a `speak` file that is not a readable WAV file and a `snapshot`
// without a folder stop the run before anything happens; a command that fails stops the run
// where it is. Both print "FILE:LINE: message" (on the kept error stream, see platform/Log.h)
// and end with exit code 1 (the program answers 2 for a line that cannot be read).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/RunLoop.h"

class MimicorViewController;
class ShakeSource;

namespace plat {
class Window;
class Button;
}  // namespace plat

struct ScriptCommand {
    enum class Kind {
        Tap,
        Hold,
        Drag,
        Shake,
        Button,
        Speak,
        Wait,
        Snapshot,
        Video,
        Share,
        Press,
        Type,
        Key,
        Settle,
        Quit
    };
    Kind kind = Kind::Wait;
    int line = 0;
    std::vector<double> numbers;  // coordinates and seconds, in the order written
    std::string argument;         // button name, file or snapshot name
};

class AppScriptDriver {
  public:
    struct Options {
        std::string snapshotDir;            // where `snapshot` writes; empty: refused
        std::string scriptDir;              // base of relative `speak` files
        std::string sourceName = "script";  // used in messages
        bool stopLoopWhenDone = true;       // stop the main run loop with the exit code
        double stepInterval = 0.02;         // seconds between the moves of a drag
        double tapDuration = 0.05;          // seconds a tap stays down
    };

    // Feeds a WAV file to the microphone; answers its length in seconds, or nullopt with *error.
    using SpeakFunction =
        std::function<std::optional<double>(const std::string& path, std::string* error)>;

    // Reads the whole script; nullopt with "NAME:LINE: message" in *error at the first bad line.
    // Numbers are decimal and bounded (at most an hour of seconds, points within 100000 of the
    // corner); error lines quote at most a short, printable piece of the offending word.
    static std::optional<std::vector<ScriptCommand>> parse(const std::string& text,
                                                           const std::string& sourceName,
                                                           std::string* error);
    // Checks what a parsed script needs of the world before it starts: every `speak` file is a
    // readable WAV file (relative to options.scriptDir), and `snapshot` has a folder. False
    // with "NAME:LINE: message" in *error at the first problem.
    static bool check(const std::vector<ScriptCommand>& commands, const Options& options,
                      const std::string& sourceName, std::string* error);

    AppScriptDriver(std::vector<ScriptCommand> commands, MimicorViewController& screen,
                    plat::Window& window, Options options);
    ~AppScriptDriver();
    AppScriptDriver(const AppScriptDriver&) = delete;
    AppScriptDriver& operator=(const AppScriptDriver&) = delete;

    // Runs the first command on the next turn of the main loop.
    void start();
    bool finished() const { return finished_; }
    int exitCode() const { return exitCode_; }
    const std::string& error() const { return error_; }
    std::size_t commandsRun() const { return next_; }
    // Where the videos made by `video` commands went, in order.
    const std::vector<std::string>& videoPaths() const { return videoPaths_; }

    // The default speak function is the audio system's file microphone (AudioSystem::speak).
    void setSpeakFunction(SpeakFunction f) { speak_ = std::move(f); }
    static void setDefaultSpeakFunction(SpeakFunction f);
    // Where errors and warnings go; by default plat::problemStream().
    void setLog(std::ostream* log) { log_ = log; }

    // Reads and runs a script on the main run loop until it ends; answers the exit code (0 after
    // `quit` or the end of the file, 1 after an error). Messages go to stderr.
    static int runFile(const std::string& path, MimicorViewController& screen, plat::Window& window,
                       const Options& options);
    static int runFile(const std::string& path, MimicorViewController& screen, plat::Window& window,
                       const std::string& snapshotDir);

    // The screen's button for a script name; nullptr when the screen has none by that name.
    static plat::Button* buttonNamed(MimicorViewController& screen, const std::string& name);
    static const std::vector<std::string>& buttonNames();
    // Names of controls on the screens shown over the main screen (news, grid, about): a
    // `button` naming one while no such screen is shown is skipped with a warning.
    static bool isOverlayControl(const std::string& name);
    // The share menu's button for a script name (nullptr when the menu is not shown or has no
    // such button), and the names.
    static plat::Button* shareMenuButtonNamed(MimicorViewController& screen,
                                              const std::string& name);
    static const std::vector<std::string>& shareNames();
    // A named control of the screen on top of the main screen (see `press`), or nullptr.
    static plat::Button* controlNamed(MimicorViewController& screen, const std::string& name);

  private:
    // One command: its word and syntax, and what runs it, answering the seconds until the next
    // command, or nullopt when the run ended or goes on by itself. Each family of commands
    // lists its own in the file named after it: ScriptTouchCommands.cpp (tap, hold, drag,
    // shake), ScriptScreenCommands.cpp (button, snapshot, type, key), ScriptShareCommands.cpp
    // (video, share, press), ScriptSoundAndTimeCommands.cpp (speak, wait, settle, quit). A new
    // command is a Kind, a row in its family's table and its run function.
    using Run = std::optional<double> (AppScriptDriver::*)(const ScriptCommand&);
    struct Command {
        const char* word;
        ScriptCommand::Kind kind;
        int numbers;    // count of numbers after the word
        bool argument;  // one word (or the rest of the line for speak) after the numbers
        const char* usage;
        Run run;
    };
    static const std::vector<Command>& touchCommands();
    static const std::vector<Command>& screenCommands();
    static const std::vector<Command>& shareCommands();
    static const std::vector<Command>& soundAndTimeCommands();
    static const std::vector<Command>& commands();  // every family's, in that order
    static const Command* commandNamed(const std::string& word);
    static const Command* commandOfKind(ScriptCommand::Kind kind);
    static const SpeakFunction& defaultSpeakFunction();

    void runNext();
    // Runs one command; answers the seconds until the next one, or nullopt when the run ended.
    std::optional<double> execute(const ScriptCommand& c);
    // execute()'s answer for a command that runs the next one itself when it is done.
    static constexpr double kContinuesItself = -1.0;

    // Touches.
    std::optional<double> runTouch(const ScriptCommand& c);  // tap and hold
    std::optional<double> runDrag(const ScriptCommand& c);
    std::optional<double> runShake(const ScriptCommand& c);
    void dragStep(std::uint64_t id, plat::Point a, plat::Point b, double start, double duration,
                  long k, long steps);
    // Screens.
    std::optional<double> runButton(const ScriptCommand& c);
    std::optional<double> runSnapshot(const ScriptCommand& c);
    std::optional<double> runType(const ScriptCommand& c);
    std::optional<double> runKey(const ScriptCommand& c);
    // Sharing.
    std::optional<double> runVideo(const ScriptCommand& c);
    std::optional<double> runShare(const ScriptCommand& c);
    std::optional<double> runPress(const ScriptCommand& c);
    // Runs the next command once no video is being made and the share screen has had a moment
    // to show its next step.
    void waitForShareToRest(double quietSince);
    // Sound and time.
    std::optional<double> runSpeak(const ScriptCommand& c);
    std::optional<double> runWait(const ScriptCommand& c);
    std::optional<double> runSettle(const ScriptCommand& c);
    std::optional<double> runQuit(const ScriptCommand& c);
    void settleStep(int polls);

    void fail(const ScriptCommand& c, const std::string& message);
    // Taps a button where it is on screen, through the window's hit-testing.
    void tapButton(plat::Button* button);
    void finish(int code);
    void after(double delay, plat::RunLoop::Task fn);
    std::uint64_t newTouchId() { return nextTouchId_++; }

    std::vector<ScriptCommand> commands_;
    MimicorViewController& screen_;
    plat::Window& window_;
    Options options_;
    SpeakFunction speak_;
    std::unique_ptr<ShakeSource> shaker_;
    std::ostream* log_;
    std::size_t next_ = 0;
    bool finished_ = false;
    int exitCode_ = 0;
    std::string error_;
    std::uint64_t nextTouchId_ = 0x5C000000;  // apart from the mouse's and touch-screen's ids
    std::vector<plat::RunLoop::TimerId> timers_;
    std::vector<std::string> videoPaths_;
};
