#include "shell/AppScriptDriver.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Utils/VQNamedControls.h"
#include "character/MimicorViewController.h"
#include "character/ShakeSource.h"
#include "character/YulemimicViewController.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/TextInput.h"
#include "platform/Touch.h"
#include "platform/View.h"
#include "platform/ViewController.h"
#include "platform/Window.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/WavFile.h"
#include "sharing/MakeVideoController.h"
#include "sharing/PostcardEdit.h"
#include "sharing/Preshare.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareWidgets.h"

namespace {

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// At most `max` printable characters of a text from the script, for error lines.
std::string printable(const std::string& text, std::size_t max) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < max; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    }
    if (text.size() > max) out += "...";
    return out;
}

std::string quoted(const std::string& word) {
    return "'" + printable(word, 32) + "'";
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
            *error = "environment variable " + quoted(name) + " is not set";
            return false;
        }
        out->append(value);
    }
    return true;
}

// Decimal numbers only ("12", "-0.5", "1e3"): no hexadecimal, infinities or NaN.
bool parseNumber(const std::string& word, double* v) {
    std::size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i, ++exp;
        if (exp == 0) return false;
    }
    if (i != word.size()) return false;
    const double d = std::strtod(word.c_str(), nullptr);
    if (!std::isfinite(d)) return false;
    *v = d;
    return true;
}

// A snapshot name is a plain file name: it never leaves the snapshot folder.
struct KeyPress {
    std::string name;
    bool shift = false, ctrl = false;
};

// "ctrl+a", "shift+left", "backspace": a key the text views know, with its modifiers.
std::optional<KeyPress> parseKey(const std::string& text) {
    static const char* named[] = {"backspace", "delete", "return", "escape", "tab", "left",
                                  "right",     "up",     "down",   "home",   "end"};
    KeyPress k;
    std::string rest = text;
    for (;;) {
        if (rest.rfind("ctrl+", 0) == 0) {
            k.ctrl = true;
            rest = rest.substr(5);
        } else if (rest.rfind("shift+", 0) == 0) {
            k.shift = true;
            rest = rest.substr(6);
        } else {
            break;
        }
    }
    for (const char* n : named)
        if (rest == n) {
            k.name = rest;
            return k;
        }
    if (rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z') {
        k.name = rest;
        return k;
    }
    return std::nullopt;
}

bool isPlainName(const std::string& s) {
    if (s.empty() || s.size() > 100 || s[0] == '.') return false;
    for (char ch : s)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.'))
            return false;
    return true;
}

// What a script may ask for. Beyond these a line is a mistake, not a wish: an hour of waiting,
// a point far off any screen.
constexpr double kMaxSeconds = 3600.0;
constexpr double kMaxCoordinate = 100000.0;
constexpr std::size_t kMaxCommands = 1000000;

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
    {"share", ScriptCommand::Kind::Share, 0, true, "share NAME"},
    {"press", ScriptCommand::Kind::Press, 0, true, "press NAME"},
    {"type", ScriptCommand::Kind::Type, 0, true, "type TEXT"},
    {"key", ScriptCommand::Kind::Key, 0, true, "key NAME"},
    {"settle", ScriptCommand::Kind::Settle, 0, false, "settle"},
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
    static const std::vector<std::string> names = {
        "snowball", "photo", "gift", "bottom", "milk", "record", "grid", "about", "gallery",
        // Controls of the screen shown over the main screen (news splash, grid, about).
        "close", "next", "back", "action", "picture", "facebook", "twitter", "newsletter"};
    return names;
}

bool AppScriptDriver::isOverlayControl(const std::string& name) {
    for (const char* n :
         {"close", "next", "back", "action", "picture", "facebook", "twitter", "newsletter"})
        if (name == n) return true;
    return false;
}

plat::Button* AppScriptDriver::buttonNamed(MimicorViewController& screen, const std::string& name) {
    // The screen on top answers first: it covers the main screen's buttons.
    std::vector<plat::ViewController*> shown;
    for (plat::ViewController* c = plat::ViewController::screenHost().presentedViewController(); c;
         c = c->presentedViewController())
        shown.push_back(c);
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (auto* named = dynamic_cast<VQNamedControls*>(*it)) {
            if (plat::Button* b = named->controlNamed(name)) return b;
            break;
        }
    }
    if (name == "record") return screen.recordVideoButton();
    if (name == "grid") return screen.btnGrid();
    if (name == "about") return screen.aboutButton();
    if (name == "gallery") return screen.btnMedia();
    if (auto* santa = dynamic_cast<YulemimicViewController*>(&screen))
        return santa->characterButton(name);
    return nullptr;
}

const std::vector<std::string>& AppScriptDriver::shareNames() {
    static const std::vector<std::string> names = {"close", "play",     "photos",
                                                   "mail",  "facebook", "youtube"};
    return names;
}

plat::Button* AppScriptDriver::shareMenuButtonNamed(MimicorViewController& screen,
                                                    const std::string& name) {
    Preshare* menu = screen.preshare();
    if (!menu) return nullptr;
    const auto& names = shareNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return menu->buttonWithTag(static_cast<int>(i));
    return nullptr;
}

plat::Button* AppScriptDriver::controlNamed(MimicorViewController& screen,
                                            const std::string& name) {
    plat::ViewController* top = nullptr;
    for (plat::ViewController* p = plat::ViewController::screenHost().presentedViewController(); p;
         p = p->presentedViewController())
        top = p;
    if (auto* card = dynamic_cast<PostcardEdit*>(top)) {
        plat::NavigationBar* bar = card->navigationBar();
        if (name == "done") return bar ? bar->rightButton() : nullptr;
        if (name == "cancel") return bar ? bar->leftButton() : nullptr;
        return nullptr;
    }
    if (auto* share = dynamic_cast<ShareMainView*>(top)) {
        if (name == "close" && share->shareMessage()) return share->shareMessage()->closeButton();
        return nullptr;
    }
    if (dynamic_cast<Preshare*>(top)) return shareMenuButtonNamed(screen, name);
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
        if (!syntax) return bad("unknown command " + quoted(word));
        if (out.size() >= kMaxCommands)
            return bad("more than " + std::to_string(kMaxCommands) + " commands");

        ScriptCommand c;
        c.kind = syntax->kind;
        c.line = lineNo;
        for (int i = 0; i < syntax->numbers; ++i) {
            std::string w;
            double v = 0;
            if (!(words >> w)) return bad(std::string("too few values; usage: ") + syntax->usage);
            if (!parseNumber(w, &v))
                return bad(quoted(w) + " is not a number (decimal numbers only)");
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
        if (words >> extra) return bad("unexpected " + quoted(extra) + "; usage: " + syntax->usage);

        // Points come first, seconds last.
        const bool timed = c.kind == ScriptCommand::Kind::Hold ||
                           c.kind == ScriptCommand::Kind::Wait ||
                           c.kind == ScriptCommand::Kind::Drag;
        for (std::size_t i = 0; i + (timed ? 1 : 0) < c.numbers.size(); ++i)
            if (std::fabs(c.numbers[i]) > kMaxCoordinate)
                return bad("a point must lie within " + std::to_string(int(kMaxCoordinate)) +
                           " points of the screen's corner");
        if (timed && c.numbers.back() > kMaxSeconds)
            return bad("at most " + std::to_string(int(kMaxSeconds)) + " seconds");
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
                        if (!isOverlayControl(n)) list += (list.empty() ? "" : ", ") + n;
                    return bad("unknown button " + quoted(c.argument) + " (one of: " + list +
                               "; or close, next, back... of a shown screen)");
                }
                break;
            }
            case ScriptCommand::Kind::Share: {
                bool known = false;
                for (const std::string& n : shareNames()) known = known || n == c.argument;
                if (!known)
                    return bad("unknown share menu button " + quoted(c.argument) +
                               " (one of: close, play, photos, mail, facebook, youtube)");
                break;
            }
            case ScriptCommand::Kind::Key:
                if (!parseKey(c.argument))
                    return bad("unknown key " + quoted(c.argument) +
                               " (backspace, delete, return, escape, tab, left, right, up, "
                               "down, home, end, a letter; with ctrl+ or shift+)");
                break;
            case ScriptCommand::Kind::Snapshot:
                if (!isPlainName(c.argument))
                    return bad("snapshot name " + quoted(c.argument) +
                               " must be a plain name (letters, digits, '_', '-', '.')");
                break;
            default:
                break;
        }
        out.push_back(std::move(c));
    }
    return out;
}

namespace {

std::string speakPath(const std::string& argument, const std::string& scriptDir) {
    if (!argument.empty() && argument[0] != '/' && !scriptDir.empty())
        return plat::joinPath(scriptDir, argument);
    return argument;
}

}  // namespace

bool AppScriptDriver::check(const std::vector<ScriptCommand>& commands, const Options& options,
                            const std::string& sourceName, std::string* error) {
    for (const ScriptCommand& c : commands) {
        std::string problem;
        if (c.kind == ScriptCommand::Kind::Speak) {
            // Only the header is read: the file is heard when its turn comes.
            plat::WavReader reader;
            if (!reader.open(speakPath(c.argument, options.scriptDir), &problem))
                problem = "speak: " + printable(problem, 200);
        } else if (c.kind == ScriptCommand::Kind::Snapshot && options.snapshotDir.empty()) {
            problem = "snapshot needs a snapshot folder (--snapshot DIR)";
        }
        if (!problem.empty()) {
            if (error) *error = sourceName + ":" + std::to_string(c.line) + ": " + problem;
            return false;
        }
    }
    return true;
}

AppScriptDriver::AppScriptDriver(std::vector<ScriptCommand> commands, MimicorViewController& screen,
                                 plat::Window& window, Options options)
    : commands_(std::move(commands)),
      screen_(screen),
      window_(window),
      options_(std::move(options)),
      speak_(defaultSpeak()),
      log_(&plat::problemStream()) {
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

// One move of a drag; the next is scheduled when this one has run, so a long drag holds one
// timer at a time.
void AppScriptDriver::dragStep(std::uint64_t id, plat::Point a, plat::Point b, double start,
                               double duration, long k, long steps) {
    const double f = static_cast<double>(k) / static_cast<double>(steps);
    after(start + duration * f - plat::RunLoop::main().now(), [=, this] {
        if (finished_) return;
        const plat::Point p{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
        window_.injectTouch(plat::TouchPhase::Moved, id, p);
        if (k < steps) {
            dragStep(id, a, b, start, duration, k + 1, steps);
            return;
        }
        window_.injectTouch(plat::TouchPhase::Ended, id, b);
        runNext();
    });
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
    if (!delay || finished_ || *delay == kContinuesItself) return;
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
            const auto steps = static_cast<long>(
                std::max(1.0, std::ceil(duration / options_.stepInterval - 1e-9)));
            const std::uint64_t id = newTouchId();
            window_.injectTouch(plat::TouchPhase::Began, id, a);
            dragStep(id, a, b, plat::RunLoop::main().now(), duration, 1, steps);
            return kContinuesItself;  // the last move goes on with the script
        }
        case Kind::Shake:
            shaker_->shake();
            return ShakeSource::kBurstSamples * ShakeSource::kSampleInterval;
        case Kind::Button: {
            plat::Button* button = buttonNamed(screen_, c.argument);
            if (!button && isOverlayControl(c.argument)) {
                // The screen that has it is not shown (no news today, no grid): go on.
                if (log_)
                    *log_ << options_.sourceName << ":" << c.line << ": warning: no screen with a '"
                          << c.argument << "' button is shown; not pressed\n";
                return 0.0;
            }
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
            const std::string path = speakPath(c.argument, options_.scriptDir);
            if (!plat::fileExists(path)) {
                fail(c, "no such sound file: " + printable(path, 200));
                return std::nullopt;
            }
            std::string why;
            const std::optional<double> seconds = speak_ ? speak_(path, &why) : std::nullopt;
            if (!seconds) {
                fail(c, "speak: " + printable(why.empty() ? path + ": failed" : why, 200));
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
            std::string why;
            if (!window_.snapshot(path, &why)) {
                fail(c, "could not write " + path + " (" + why + ")");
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
                // Chatter, not a problem: it goes where standard error goes (nowhere unless
                // verbose).
                std::cerr << "Video: " << path << "\n";
                after(0, [this] { runNext(); });
            });
            if (!started) {
                fail(c, "there is no stopped recording to make a video of");
                return std::nullopt;
            }
            return std::nullopt;
        }
        case Kind::Share: {
            plat::Button* button = shareMenuButtonNamed(screen_, c.argument);
            if (!button) {
                fail(c, screen_.preshare() ? "the share menu has no '" + c.argument + "' button"
                                           : "the share menu is not shown");
                return std::nullopt;
            }
            tapButton(button);
            after(options_.tapDuration,
                  [this] { waitForShareToRest(plat::RunLoop::main().now()); });
            return kContinuesItself;
        }
        case Kind::Press: {
            plat::Button* button = controlNamed(screen_, c.argument);
            bool visible = button != nullptr;
            for (const plat::View* v = button; v; v = v->superview())
                visible = visible && !v->isHidden();
            if (!visible) {
                fail(c, "no '" + c.argument + "' control is shown now");
                return std::nullopt;
            }
            tapButton(button);
            return options_.tapDuration;
        }
        case Kind::Type:
            if (!plat::TextInputView::firstResponder()) {
                fail(c, "no text has the focus to type into");
                return std::nullopt;
            }
            window_.injectText(c.argument);
            return 0.0;
        case Kind::Key: {
            const std::optional<KeyPress> key = parseKey(c.argument);
            if (!plat::TextInputView::firstResponder()) {
                fail(c, "no text has the focus for the key");
                return std::nullopt;
            }
            window_.injectKey(key->name, key->shift, key->ctrl);
            return 0.0;
        }
        case Kind::Quit:
            finish(0);
            return std::nullopt;
        case Kind::Settle:
            settleStep(0);
            return std::nullopt;
    }
    return 0.0;
}

void AppScriptDriver::tapButton(plat::Button* button) {
    const plat::Rect b = button->bounds();
    const plat::Point p = button->convertToWindow({b.midX(), b.midY()});
    const std::uint64_t id = newTouchId();
    window_.injectTouch(plat::TouchPhase::Began, id, p);
    after(options_.tapDuration,
          [this, id, p] { window_.injectTouch(plat::TouchPhase::Ended, id, p); });
}

void AppScriptDriver::waitForShareToRest(double quietSince) {
    if (finished_) return;
    plat::RunLoop& loop = plat::RunLoop::main();
    const bool converting = MakeVideoController::runningCount() > 0;
    if (converting) {
        quietSince = loop.now();
        // The conversion runs in real time on its own thread; app time waits for it.
        if (loop.isVirtual()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Two seconds without a conversion: the step that follows (message, mail, menu) is up.
    if (!converting && loop.now() - quietSince >= 2.0) {
        runNext();
        return;
    }
    after(converting ? 0.0 : 0.05, [this, quietSince] { waitForShareToRest(quietSince); });
}

// Looks every 0.05 s of clock time for network requests still running; on a virtual clock each
// look also lets 5 ms of real time pass, so the answers have time to arrive. Gives up after about
// 10 s either way.
void AppScriptDriver::settleStep(int polls) {
    constexpr int kMaxPolls = 200;
    const bool virtualClock = plat::RunLoop::main().isVirtual();
    if (VQAsyncHttpRequest::registeredCount() == 0 ||
        polls >= kMaxPolls * (virtualClock ? 10 : 1)) {
        after(0, [this] { runNext(); });
        return;
    }
    if (virtualClock) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    after(0.05, [this, polls] {
        if (!finished_) settleStep(polls + 1);
    });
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
    if (!commands || !check(*commands, o, o.sourceName, &error)) {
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
