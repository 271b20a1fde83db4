#pragma once
// The exact device model, for the little behaviour that depends on it rather than on the
// screen class (the audio session treats the first three media-player models, codes 5 to 7,
// differently). It lives with the audio session, its one user, below the shell.
#include <string>

class UIDeviceHardware {
  public:
    // The hardware model identifier (the current device's); "f" when the system reports none.
    static std::string platform();
    // The model code of platform(): 1-9 for the known identifiers, 0 for anything else.
    static int platformString();
    // The model code of a given identifier (exact comparison).
    static int modelCode(const std::string& identifier);
    // Codes 5 to 7: the first three generations of the media player.
    static bool isFirstMediaPlayer(int code) { return code >= 5 && code <= 7; }
};
