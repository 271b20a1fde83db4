#pragma once
// The user's own folders (Documents, Pictures, Videos) as the desktop names them (xdg-user-dirs:
// $XDG_CONFIG_HOME/user-dirs.dirs, default ~/.config/user-dirs.dirs), and a way to add a file to
// such a folder without ever replacing one that is there.
#include <string>

namespace plat {

class UserDirs {
  public:
    // Absolute paths; a folder the settings file does not name is $HOME/Documents, $HOME/Pictures
    // or $HOME/Videos. The folders are not created here.
    static std::string documents();
    static std::string pictures();
    static std::string videos();

    // The folder named XDG_<key>_DIR ("DOCUMENTS", "PICTURES", "VIDEOS"), or $HOME/<fallback>.
    static std::string lookup(const std::string& key, const std::string& fallback);
};

// A path as the user is shown it: the home folder written "~" ("~/Pictures/Yulemimic/a.jpg").
// Paths outside the home folder, and relative ones, are answered as they are.
std::string pathForDisplay(const std::string& path);

// Creates `dir` if needed and puts a new file there named "<stem>.<ext>", or "<stem> 2.<ext>",
// "<stem> 3.<ext>" ... (the first that does not exist), holding `bytes` or, when `sourcePath` is
// not empty, a copy of that file. The file appears whole or not at all. Answers its path, or
// an empty string and a description of what failed in `error`.
std::string addUniqueFile(const std::string& dir, const std::string& stem, const std::string& ext,
                          const std::string& bytes, const std::string& sourcePath,
                          std::string* error);

}  // namespace plat
