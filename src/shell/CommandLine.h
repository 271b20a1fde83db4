#pragma once
// The command line of the yulemimic program.
#include <optional>
#include <string>
#include <vector>

struct CommandLineOptions {
    std::string device = "phone-hd";  // phone | phone-hd | tablet
    bool headless = false;            // asked for with --headless
    std::string snapshotDir;
    int snapshotIntervalMs = 0;  // 0: one picture per change of the screen (each shown frame)
    std::string dataDir;
    bool verbose = false;
    std::string micFile;
    std::string speakerFile;
    std::string scriptFile;
    bool demo = false;
    bool settings = false;  // open the settings page at start
    bool widgets = false;   // show the widget gallery
    bool noAac = false;  // videos as AVI, as on a device without an AAC encoder
    std::string promoHost;     // --promo-host: the promotion server (scheme://host[:port])
    std::string promoAltHost;  // --promo-alt-host: its alternate host
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. On a mistake answers nullopt with a one-line
// description in *error.
std::optional<CommandLineOptions> parseCommandLine(const std::vector<std::string>& args,
                                                   std::string* error);

// Is there a display to open a window on (DISPLAY or WAYLAND_DISPLAY set and not empty)?
bool displayAvailable();

// The --help text: every option, the keys and the script commands.
std::string usageText();

// The --version text: the program's name and version, one line.
std::string versionText();
