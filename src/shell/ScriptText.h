#pragma once
// The script driver's words: the small text helpers its parser and its command families share.
#include <optional>
#include <string>

namespace script_text {

std::string trim(const std::string& s);
// At most `max` printable characters of a text from the script, for error lines.
std::string printable(const std::string& text, std::size_t max);
std::string quoted(const std::string& word);

struct KeyPress {
    std::string name;
    bool shift = false, ctrl = false;
};
// "ctrl+a", "shift+left", "backspace": a key the text views know, with its modifiers.
std::optional<KeyPress> parseKey(const std::string& text);

// A `speak` file relative to the script's folder.
std::string speakPath(const std::string& argument, const std::string& scriptDir);

}  // namespace script_text
