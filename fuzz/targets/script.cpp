// The --script reader: any text either reads into commands whose numbers are usable (finite,
// durations not negative) or is refused with "NAME:LINE: message".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/AppScriptDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto commands = AppScriptDriver::parse(text, "fuzz.script", &error);
    if (!commands) {
        if (error.rfind("fuzz.script:", 0) != 0) std::abort();
        return 0;
    }
    for (const ScriptCommand& c : *commands) {
        for (double v : c.numbers)
            if (!std::isfinite(v)) std::abort();
        const bool timed = c.kind == ScriptCommand::Kind::Wait ||
                           c.kind == ScriptCommand::Kind::Hold ||
                           c.kind == ScriptCommand::Kind::Drag;
        if (timed && (c.numbers.empty() || c.numbers.back() < 0)) std::abort();
    }
    return 0;
}
