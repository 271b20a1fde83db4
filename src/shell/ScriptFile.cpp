/*
 * Turns script text into checked commands and runs them. parse splits lines, cuts comments,
 * expands environment variables, looks the first word up in the shared command table and validates
 * the numbers and arguments. check then handles what depends on files and folders. runFile reads
 * the file and runs both passes, and only after both succeed does it start a driver and the main
 * run loop. Every error is prefixed "source:line:", so a bad line rejects the whole script before
 * any command runs.
 */
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "platform/FileSystem.h"
#include "platform/audio/WavFile.h"
#include "shell/AppScriptDriver.h"
#include "shell/ScriptText.h"

// A script file: its lines, words and numbers, read and checked before anything runs, and the
// run of a whole file. What each word means and does is in the command families (see
// AppScriptDriver.h).

namespace script_text {

// Strips leading and trailing whitespace; an all-blank string gives an empty result because b
// reaches e.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Every byte outside printable ASCII becomes '?' and at most max characters are kept, with "..."
// added when the text was longer; with max 32, a 40-byte word gives 32 characters plus "...".
std::string printable(const std::string& text, std::size_t max) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < max; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    }
    if (text.size() > max) out += "...";
    return out;
}

// Every error message shows words through this, so control bytes or very long words come out
// shortened and readable.
std::string quoted(const std::string& word) {
    return "'" + printable(word, 32) + "'";
}

// Accepts any number of ctrl+ and shift+ prefixes in any order, then one named key or one
// lowercase letter. "ctrl+shift+a" gives ctrl, shift and name "a"; "A" or "F1" give nullopt.
std::optional<KeyPress> parseKey(const std::string& text) {
    static const char* named[] = {"backspace", "delete", "return", "escape", "tab", "left",
                                  "right",     "up",     "down",   "home",   "end"};
    KeyPress k;
    std::string rest = text;
    // Repeated prefixes are allowed: "ctrl+ctrl+a" is the same as "ctrl+a".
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

// A relative speak path resolves against the script's folder; an absolute path, an empty argument
// or an empty folder leaves the argument unchanged.
std::string speakPath(const std::string& argument, const std::string& scriptDir) {
    if (!argument.empty() && argument[0] != '/' && !scriptDir.empty())
        return plat::joinPath(scriptDir, argument);
    return argument;
}

}  // namespace script_text

using namespace script_text;

namespace {

// $NAME / ${NAME} from the environment; "$$" is a dollar sign.
bool expandVariables(const std::string& in, std::string* out, std::string* error) {
    out->clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '$') {
            out->push_back(in[i]);
            continue;
        }
        // "$$" emits one dollar sign and skips the second.
        if (i + 1 < in.size() && in[i + 1] == '$') {
            out->push_back('$');
            ++i;
            continue;
        }
        std::string name;
        std::size_t j = i + 1;
        // In ${NAME} everything up to the next '}' is the name, so braces can hold characters a
        // bare name cannot; i jumps to the brace.
        if (j < in.size() && in[j] == '{') {
            const std::size_t close = in.find('}', j);
            if (close == std::string::npos) {
                *error = "unclosed ${";
                return false;
            }
            name = in.substr(j + 1, close - j - 1);
            i = close;
        } else {
            // A bare name is the longest run of letters, digits and '_'. i is left on its last
            // character so the loop's ++i resumes after it: "$HOME/x" reads HOME and continues at
            // '/'.
            while (j < in.size() &&
                   (std::isalnum(static_cast<unsigned char>(in[j])) || in[j] == '_'))
                ++j;
            name = in.substr(i + 1, j - i - 1);
            i = j - 1;
        }
        // Catches a '$' at the end of a line, "$/" and "${}".
        if (name.empty()) {
            *error = "'$' without a variable name (write $$ for a dollar sign)";
            return false;
        }
        // An unset variable is an error, not an empty expansion.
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
    // The whole word is checked by hand before strtod, so strtod's wider grammar (hex, inf, nan,
    // leading spaces) is never reached. The mantissa needs at least one digit: "." and "-" fail,
    // but ".5" and "5." pass.
    std::size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    // An exponent needs at least one digit, so "1e" and "1e+" fail.
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i, ++exp;
        if (exp == 0) return false;
    }
    // Trailing characters reject the word, as in "12px".
    if (i != word.size()) return false;
    const double d = std::strtod(word.c_str(), nullptr);
    // An overflowing value such as "1e999" comes back from strtod as infinity and is rejected
    // here.
    if (!std::isfinite(d)) return false;
    *v = d;
    return true;
}

// A snapshot name is a plain file name: it never leaves the snapshot folder.
bool isPlainName(const std::string& s) {
    // Up to 100 letters, digits, '_', '-' or '.', and no leading '.': a name without '/' and
    // without a leading dot stays inside the snapshot folder once ".png" is added.
    if (s.empty() || s.size() > 100 || s[0] == '.') return false;
    for (char ch : s)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.'))
            return false;
    return true;
}

// What a script may ask for. Beyond these a line is a mistake, not a wish: an hour of waiting,
// a point far off any screen.
constexpr double kMaxSeconds = 3600.0;
// Compared with the absolute value of each coordinate, so negative points are bounded too.
constexpr double kMaxCoordinate = 100000.0;
// The most commands one script may hold.
constexpr std::size_t kMaxCommands = 1000000;

}  // namespace

// Built once on first use, with the families in order: touch, screen, share, then sound and time.
// commandNamed returns the first match, so if a word appears twice the earlier family wins.
const std::vector<AppScriptDriver::Command>& AppScriptDriver::commands() {
    static const std::vector<Command> all = [] {
        std::vector<Command> v;
        for (const auto* family :
             {&touchCommands(), &screenCommands(), &shareCommands(), &soundAndTimeCommands()})
            v.insert(v.end(), family->begin(), family->end());
        return v;
    }();
    return all;
}

const AppScriptDriver::Command* AppScriptDriver::commandNamed(const std::string& word) {
    for (const Command& c : commands())
        if (word == c.word) return &c;
    return nullptr;
}

// The first command with this kind, in the same family order.
const AppScriptDriver::Command* AppScriptDriver::commandOfKind(ScriptCommand::Kind kind) {
    for (const Command& c : commands())
        if (kind == c.kind) return &c;
    return nullptr;
}

std::optional<std::vector<ScriptCommand>> AppScriptDriver::parse(const std::string& text,
                                                                 const std::string& sourceName,
                                                                 std::string* error) {
    std::vector<ScriptCommand> out;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Prefixes the message with the source name and the current line number, and returns nullopt
    // so the whole parse fails; error may be null.
    auto bad = [&](const std::string& msg) {
        if (error) *error = sourceName + ":" + std::to_string(lineNo) + ": " + msg;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // Drops the '\r' of files with CRLF line endings.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // A '#' at the start of a line or after a blank starts a comment.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A '#' inside a word, as in "a#b", is kept. Comments are cut before variable
            // expansion, so a '#' that comes from an environment value never starts a comment.
            if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
                raw.resize(i);
                break;
            }
        }
        const std::string stripped = trim(raw);
        // Blank and comment-only lines are skipped but still counted, so reported line numbers
        // match the file.
        if (stripped.empty()) continue;
        std::string line, why;
        // Expansion happens before the line is split, so a variable's value can add words.
        if (!expandVariables(stripped, &line, &why)) return bad(why);

        std::istringstream words(line);
        std::string word;
        words >> word;
        const Command* syntax = commandNamed(word);
        if (!syntax) return bad("unknown command " + quoted(word));
        // Checked before the command is added, so the command after the limit is the one rejected.
        if (out.size() >= kMaxCommands)
            return bad("more than " + std::to_string(kMaxCommands) + " commands");

        ScriptCommand c;
        c.kind = syntax->kind;
        c.line = lineNo;
        // Each required number is a separate word, read in order.
        for (int i = 0; i < syntax->numbers; ++i) {
            std::string w;
            double v = 0;
            if (!(words >> w)) return bad(std::string("too few values; usage: ") + syntax->usage);
            if (!parseNumber(w, &v))
                return bad(quoted(w) + " is not a number (decimal numbers only)");
            c.numbers.push_back(v);
        }
        // The argument is the rest of the line, trimmed, so it may contain spaces.
        if (syntax->argument) {
            std::string rest;
            std::getline(words, rest);
            rest = trim(rest);
            if (rest.empty()) return bad(std::string("missing argument; usage: ") + syntax->usage);
            c.argument = rest;
        }
        std::string extra;
        // Only commands without an argument can have leftover words, because an argument takes the
        // rest of the line.
        if (words >> extra) return bad("unexpected " + quoted(extra) + "; usage: " + syntax->usage);

        // Points come first, seconds last.
        const bool timed = c.kind == ScriptCommand::Kind::Hold ||
                           c.kind == ScriptCommand::Kind::Wait ||
                           c.kind == ScriptCommand::Kind::Drag;
        // For hold, wait and drag the last number is seconds and is left out of the coordinate
        // check; every other number must lie within kMaxCoordinate.
        for (std::size_t i = 0; i + (timed ? 1 : 0) < c.numbers.size(); ++i)
            if (std::fabs(c.numbers[i]) > kMaxCoordinate)
                return bad("a point must lie within " + std::to_string(int(kMaxCoordinate)) +
                           " points of the screen's corner");
        // Only the upper limit on seconds is checked here; the lower limit depends on the kind
        // below.
        if (timed && c.numbers.back() > kMaxSeconds)
            return bad("at most " + std::to_string(int(kMaxSeconds)) + " seconds");
        switch (c.kind) {
            case ScriptCommand::Kind::Hold:
            case ScriptCommand::Kind::Wait:
                // Hold and wait accept zero seconds.
                if (c.numbers.back() < 0) return bad("seconds must not be negative");
                break;
            case ScriptCommand::Kind::Drag:
                // A drag needs a positive duration.
                if (c.numbers.back() <= 0) return bad("a drag needs a duration above 0 seconds");
                break;
            case ScriptCommand::Kind::Button: {
                bool known = false;
                // Overlay controls count as known names. The message lists only the main screen's
                // buttons and mentions the overlay controls separately.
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
                // Validated here so the key handler can use the parsed key without checking it
                // again.
                if (!parseKey(c.argument))
                    return bad("unknown key " + quoted(c.argument) +
                               " (backspace, delete, return, escape, tab, left, right, up, "
                               "down, home, end, a letter; with ctrl+ or shift+)");
                break;
            case ScriptCommand::Kind::Snapshot:
                // Snapshot names become file names in the snapshot folder.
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

// The second pass needs options: it checks problems that depend on files or folders, reports them
// with each command's own line and stops at the first.
bool AppScriptDriver::check(const std::vector<ScriptCommand>& commands, const Options& options,
                            const std::string& sourceName, std::string* error) {
    for (const ScriptCommand& c : commands) {
        std::string problem;
        if (c.kind == ScriptCommand::Kind::Speak) {
            // Only the header is read: the file is heard when its turn comes.
            plat::WavReader reader;
            // Opening the reader checks only that the sound file exists and has a readable header.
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

int AppScriptDriver::runFile(const std::string& path, MimicorViewController& screen,
                             plat::Window& window, const Options& options) {
    // An unreadable file returns 1 before any parsing.
    const std::optional<std::string> text = plat::readFile(path);
    if (!text) {
        std::cerr << path << ": cannot read the script\n";
        return 1;
    }
    Options o = options;
    // The default source name "script" is replaced by the path, so messages name the file.
    if (o.sourceName == "script") o.sourceName = path;
    // With no folder given, relative speak paths resolve beside the script.
    if (o.scriptDir.empty()) o.scriptDir = plat::deletingLastPathComponent(path);
    std::string error;
    auto commands = parse(*text, o.sourceName, &error);
    if (!commands || !check(*commands, o, o.sourceName, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    // The driver stops the main loop when it finishes, which lets run() below return.
    o.stopLoopWhenDone = true;
    AppScriptDriver driver(std::move(*commands), screen, window, o);
    driver.start();
    const int rc = plat::RunLoop::main().run();
    // If the driver finished, its exit code is returned; otherwise the run loop's own return code
    // is.
    return driver.finished() ? driver.exitCode() : rc;
}

// Leaves every other option at its default.
int AppScriptDriver::runFile(const std::string& path, MimicorViewController& screen,
                             plat::Window& window, const std::string& snapshotDir) {
    Options o;
    o.snapshotDir = snapshotDir;
    return runFile(path, screen, window, o);
}
