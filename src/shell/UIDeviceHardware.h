#pragma once
// The exact device model, for the little behaviour that depends on it rather than on the
// screen class (the audio session treats the first three media-player models, codes 5 to 7,
// differently).
#include <string>

class UIDeviceHardware {
  public:
    // The hardware model identifier; "f" when the system reports none.
    static std::string platform();
    // The model code of platform(): 1-9 for the known identifiers, 0 for anything else.
    static int platformString();
    // The model code of a given identifier (exact comparison).
    static int modelCode(const std::string& identifier);
};
