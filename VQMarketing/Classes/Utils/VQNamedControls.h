#pragma once
// Screens that name their controls, so a script (or a test) can press "close" or "next" on
// whatever screen is on top without knowing where the button lies.
#include <string>

namespace plat {
class Button;
}

class VQNamedControls {
  public:
    virtual ~VQNamedControls() = default;
    // The visible control of that name, or nullptr.
    virtual plat::Button* controlNamed(const std::string& name) = 0;
};
