#include "shell/AppScriptDriver.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "character/MimicorViewController.h"
#include "character/ShakeSource.h"
#include "character/YulemimicViewController.h"
#include "platform/FileSystem.h"
#include "platform/Touch.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/audio/AudioSystem.h"

namespace {

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// $NAME / ${NAME} from the environment; "$$" is a dollar sign.
bool expandVariables(const std::string& in, std::string* out, std::string* error) {
    out->clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '$') {
            out->push_back(in[i]);
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '$') {
            out->push_back('$');
            ++i;
            continue;
        }
        std::string name;
        std::size_t j = i + 1;
        if (j < in.size() && in[j] == '{') {
            const std::size_t close = in.find('}', j);
            if (close == std::string::npos) {
                *error = "unclosed ${";
                return false;
            }
            name = in.substr(j + 1, close - j - 1);
            i = close;
        } else {
            while (j < in.size() &&
                   (std::isalnum(static_cast<unsigned char>(in[j])) || in[j] == '_'))
                ++j;
            name = in.substr(i + 1, j - i - 1);
            i = j - 1;
        }
        if (name.empty()) {
            *error = "'$' without a variable name (write $$ for a dollar sign)";
            return false;
        }
        const char* value = std::getenv(name.c_str());
        if (!value) {
            *error = "environment variable " + name + " is not set";
            return false;
        }
        out->append(value);
    }
    return true;
}

bool parseNumber(const std::string& word, double* v) {
    if (word.empty()) return false;
    char* end = nullptr;
    const double d = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(d)) return false;
    *v = d;
    return true;
}

// A snapshot name is a plain file name: it never leaves the snapshot folder.
bool isPlainName(const std::string& s) {
    if (s.empty() || s.size() > 100 || s[0] == '.') return false;
    for (char ch : s)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.'))
            return false;
    return true;
}

struct Syntax {
    const char* word;
    ScriptCommand::Kind kind;
    int numbers;    // count of numbers after the word
    bool argument;  // one word (or the rest of the line for speak) after the numbers
    const char* usage;
};

constexpr Syntax kSyntax[] = {
    {"tap", ScriptCommand::Kind::Tap, 2, false, "tap X Y"},
    {"hold", ScriptCommand::Kind::Hold, 3, false, "hold X Y SECONDS"},
    {"drag", ScriptCommand::Kind::Drag, 5, false, "drag X1 Y1 X2 Y2 SECONDS"},
    {"shake", ScriptCommand::Kind::Shake, 0, false, "shake"},
    {"button", ScriptCommand::Kind::Button, 0, true, "button NAME"},
    {"speak", ScriptCommand::Kind::Speak, 0, true, "speak FILE.wav"},
    {"wait", ScriptCommand::Kind::Wait, 1, false, "wait SECONDS"},
    {"snapshot", ScriptCommand::Kind::Snapshot, 0, true, "snapshot NAME"},
    {"video", ScriptCommand::Kind::Video, 0, false, "video"},
    {"quit", ScriptCommand::Kind::Quit, 0, false, "quit"},
};

// The file microphone hears the WAV once from now on (a real microphone on the desktop cannot
// be fed, and the audio system says so).
std::optional<double> feedMicrophone(const std::string& path, std::string* error) {
    return plat::AudioSystem::speak(path, error);
}

AppScriptDriver::SpeakFunction& defaultSpeak() {
    static AppScriptDriver::SpeakFunction f = feedMicrophone;
    return f;
}

}  // namespace

void AppScriptDriver::setDefaultSpeakFunction(SpeakFunction f) {
    defaultSpeak() = f ? std::move(f) : SpeakFunction(feedMicrophone);
}

const std::vector<std::string>& AppScriptDriver::buttonNames() {
    static const std::vector<std::string> names = {"snowball", "photo", "gift",  "bottom", "milk",
                                                   "record",   "grid",  "about", "gallery"};
    return names;
}

plat::Button* AppScriptDriver::buttonNamed(MimicorViewController& screen, const std::string& name) {
    if (name == "record") return screen.recordVideoButton();
    if (name == "grid") return screen.btnGrid();
    if (name == "about") return screen.aboutButton();
    if (name == "gallery") return screen.btnMedia();
    if (auto* santa = dynamic_cast<YulemimicViewController*>(&screen))
        return santa->characterButton(name);
    return nullptr;
}

std::optional<std::vector<ScriptCommand>> AppScriptDriver::parse(const std::string& text,
                                                                 const std::string& sourceName,
                                                                 std::string* error) {
    std::vector<ScriptCommand> out;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto bad = [&](const std::string& msg) {
        if (error) *error = sourceName + ":" + std::to_string(lineNo) + ": " + msg;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // A '#' at the start of a line or after a blank starts a comment.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
                raw.resize(i);
                break;
            }
        }
        const std::string stripped = trim(raw);
        if (stripped.empty()) continue;
        std::string line, why;
        if (!expandVariables(stripped, &line, &why)) return bad(why);

        std::istringstream words(line);
        std::string word;
        words >> word;
        const Syntax* syntax = nullptr;
        for (const Syntax& s : kSyntax)
            if (word == s.word) syntax = &s;
        if (!syntax) return bad("unknown command '" + word + "'");

        ScriptCommand c;
        c.kind = syntax->kind;
        c.line = lineNo;
        for (int i = 0; i < syntax->numbers; ++i) {
            std::string w;
            double v = 0;
            if (!(words >> w)) return bad(std::string("too few values; usage: ") + syntax->usage);
            if (!parseNumber(w, &v)) return bad("'" + w + "' is not a number");
            c.numbers.push_back(v);
        }
        if (syntax->argument) {
            std::string rest;
            std::getline(words, rest);
            rest = trim(rest);
            if (rest.empty()) return bad(std::string("missing argument; usage: ") + syntax->usage);
            c.argument = rest;
        }
        std::string extra;
        if (words >> extra) return bad("unexpected '" + extra + "'; usage: " + syntax->usage);

        switch (c.kind) {
            case ScriptCommand::Kind::Hold:
            case ScriptCommand::Kind::Wait:
                if (c.numbers.back() < 0) return bad("seconds must not be negative");
                break;
            case ScriptCommand::Kind::Drag:
                if (c.numbers.back() <= 0) return bad("a drag needs a duration above 0 seconds");
                break;
            case ScriptCommand::Kind::Button: {
                bool known = false;
                for (const std::string& n : buttonNames()) known = known || n == c.argument;
                if (!known) {
                    std::string list;
                    for (const std::string& n : buttonNames())
                        list += (list.empty() ? "" : ", ") + n;
                    return bad("unknown button '" + c.argument + "' (one of: " + list + ")");
                }
                break;
            }
            case ScriptCommand::Kind::Snapshot:
                if (!isPlainName(c.argument))
                    return bad("snapshot name '" + c.argument +
                               "' must be a plain name (letters, digits, '_', '-', '.')");
                break;
            default:
                break;
        }
        out.push_back(std::move(c));
    }
    return out;
}

AppScriptDriver::AppScriptDriver(std::vector<ScriptCommand> commands, MimicorViewController& screen,
                                 plat::Window& window, Options options)
    : commands_(std::move(commands)),
      screen_(screen),
      window_(window),
      options_(std::move(options)),
      speak_(defaultSpeak()),
      log_(&std::cerr) {
    shaker_ = std::make_unique<ShakeSource>(ShakeSource::toWindow(window_));
}

AppScriptDriver::~AppScriptDriver() {
    if (!plat::RunLoop::hasMain()) return;
    for (plat::RunLoop::TimerId id : timers_) plat::RunLoop::main().invalidateTimer(id);
}

void AppScriptDriver::after(double delay, plat::RunLoop::Task fn) {
    timers_.push_back(
        plat::RunLoop::main().scheduleTimer(std::max(0.0, delay), false, std::move(fn)));
}

void AppScriptDriver::start() {
    after(0, [this] { runNext(); });
}

void AppScriptDriver::runNext() {
    timers_.clear();  // every timer scheduled so far has fired
    if (finished_) return;
    if (next_ >= commands_.size()) {
        finish(0);
        return;
    }
    const ScriptCommand& c = commands_[next_++];
    const std::optional<double> delay = execute(c);
    if (!delay || finished_) return;
    after(*delay, [this] { runNext(); });
}

void AppScriptDriver::fail(const ScriptCommand& c, const std::string& message) {
    error_ = options_.sourceName + ":" + std::to_string(c.line) + ": " + message;
    if (log_) *log_ << error_ << "\n";
    finish(1);
}

void AppScriptDriver::finish(int code) {
    if (finished_) return;
    finished_ = true;
    exitCode_ = code;
    if (options_.stopLoopWhenDone) plat::RunLoop::main().stop(code);
}

std::optional<double> AppScriptDriver::execute(const ScriptCommand& c) {
    using Kind = ScriptCommand::Kind;
    const auto& n = c.numbers;
    switch (c.kind) {
        case Kind::Tap:
        case Kind::Hold: {
            const plat::Point p{n[0], n[1]};
            const double down = c.kind == Kind::Tap ? options_.tapDuration : n[2];
            const std::uint64_t id = newTouchId();
            window_.injectTouch(plat::TouchPhase::Began, id, p);
            after(down, [this, id, p] { window_.injectTouch(plat::TouchPhase::Ended, id, p); });
            return down;
        }
        case Kind::Drag: {
            const plat::Point a{n[0], n[1]}, b{n[2], n[3]};
            const double duration = n[4];
            const int steps =
                std::max(1, static_cast<int>(std::ceil(duration / options_.stepInterval - 1e-9)));
            const std::uint64_t id = newTouchId();
            window_.injectTouch(plat::TouchPhase::Began, id, a);
            for (int k = 1; k <= steps; ++k) {
                const double f = static_cast<double>(k) / steps;
                const plat::Point p{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
                after(duration * f,
                      [this, id, p] { window_.injectTouch(plat::TouchPhase::Moved, id, p); });
            }
            after(duration, [this, id, b] { window_.injectTouch(plat::TouchPhase::Ended, id, b); });
            return duration;
        }
        case Kind::Shake:
            shaker_->shake();
            return ShakeSource::kBurstSamples * ShakeSource::kSampleInterval;
        case Kind::Button: {
            plat::Button* button = buttonNamed(screen_, c.argument);
            if (!button) {
                fail(c, "this screen has no '" + c.argument + "' button");
                return std::nullopt;
            }
            bool visible = true;
            for (const plat::View* v = button; v; v = v->superview())
                visible = visible && !v->isHidden();
            if (!visible) {
                if (log_)
                    *log_ << options_.sourceName << ":" << c.line << ": warning: the '"
                          << c.argument << "' button is hidden; not pressed\n";
                return 0.0;
            }
            // A real tap at the button's centre, through the window's hit-testing: whatever
            // lies over the button takes the touch, as it would take a finger's.
            const plat::Rect b = button->bounds();
            const plat::Point p = button->convertToWindow({b.midX(), b.midY()});
            const std::uint64_t id = newTouchId();
            window_.injectTouch(plat::TouchPhase::Began, id, p);
            after(options_.tapDuration,
                  [this, id, p] { window_.injectTouch(plat::TouchPhase::Ended, id, p); });
            return options_.tapDuration;
        }
        case Kind::Speak: {
            std::string path = c.argument;
            if (!path.empty() && path[0] != '/' && !options_.scriptDir.empty())
                path = plat::joinPath(options_.scriptDir, path);
            if (!plat::fileExists(path)) {
                fail(c, "no such sound file: " + path);
                return std::nullopt;
            }
            std::string why;
            const std::optional<double> seconds = speak_ ? speak_(path, &why) : std::nullopt;
            if (!seconds) {
                fail(c, "speak " + path + ": " + (why.empty() ? "failed" : why));
                return std::nullopt;
            }
            return *seconds;
        }
        case Kind::Wait:
            return n[0];
        case Kind::Snapshot: {
            if (options_.snapshotDir.empty()) {
                fail(c, "snapshot needs a snapshot folder (--snapshot DIR)");
                return std::nullopt;
            }
            plat::createDirectories(options_.snapshotDir);
            const std::string path = plat::joinPath(options_.snapshotDir, c.argument + ".png");
            if (!window_.snapshot(path)) {
                fail(c, "could not write " + path);
                return std::nullopt;
            }
            return 0.0;
        }
        case Kind::Video: {
            // The run goes on when the video is made (the conversion runs on its own thread).
            const int line = c.line;
            const bool started = screen_.makeVideo([this, line](bool ok, const std::string& path) {
                if (finished_) return;
                if (!ok) {
                    ScriptCommand failed;
                    failed.line = line;
                    fail(failed, "making the video failed");
                    return;
                }
                videoPaths_.push_back(path);
                if (log_) *log_ << "Video: " << path << "\n";
                after(0, [this] { runNext(); });
            });
            if (!started) {
                fail(c, "there is no stopped recording to make a video of");
                return std::nullopt;
            }
            return std::nullopt;
        }
        case Kind::Quit:
            finish(0);
            return std::nullopt;
    }
    return 0.0;
}

int AppScriptDriver::runFile(const std::string& path, MimicorViewController& screen,
                             plat::Window& window, const Options& options) {
    const std::optional<std::string> text = plat::readFile(path);
    if (!text) {
        std::cerr << path << ": cannot read the script\n";
        return 1;
    }
    Options o = options;
    if (o.sourceName == "script") o.sourceName = path;
    if (o.scriptDir.empty()) o.scriptDir = plat::deletingLastPathComponent(path);
    std::string error;
    auto commands = parse(*text, o.sourceName, &error);
    if (!commands) {
        std::cerr << error << "\n";
        return 1;
    }
    o.stopLoopWhenDone = true;
    AppScriptDriver driver(std::move(*commands), screen, window, o);
    driver.start();
    const int rc = plat::RunLoop::main().run();
    return driver.finished() ? driver.exitCode() : rc;
}

int AppScriptDriver::runFile(const std::string& path, MimicorViewController& screen,
                             plat::Window& window, const std::string& snapshotDir) {
    Options o;
    o.snapshotDir = snapshotDir;
    return runFile(path, screen, window, o);
}
