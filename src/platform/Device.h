#pragma once
// Facts about the device the app believes it runs on. On the desktop the device class comes from
// --device: phone (320x480 points, scale 1), phone-hd (320x480 points, scale 2, the default) or
// tablet (768x1024 points, scale 1).
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace plat {

enum class InterfaceIdiom { Phone, Tablet };

struct DeviceInfo {
    InterfaceIdiom idiom = InterfaceIdiom::Phone;
    double scale = 2.0;         // pixels per point
    Size screenSize{320, 480};  // points
    std::string hardwareModel;  // "hw.machine"-style identifier; may be empty
    std::string uniqueIdentifier;
    std::string modelName = "Desktop";
    std::string systemVersion;
    std::vector<std::string> preferredLanguages{"en"};
    std::string timeZone;
};

class Device {
  public:
    static const DeviceInfo& current();
    static void setCurrent(const DeviceInfo& info);
    // "phone", "phone-hd" or "tablet"; false for anything else.
    static bool configureClass(const std::string& name);
    static bool isTablet() { return current().idiom == InterfaceIdiom::Tablet; }
    // The art class that best matches a screen showing `pixelsPerPoint` pixels a point: the
    // phone's scale-1 art gives way to its scale-2 art once the picture has 1.5 pixels a point
    // or more (points, layout and touches stay as they are). The tablet has one art class, and
    // a class is never lowered. Answers the scale now current.
    static double matchScreen(double pixelsPerPoint);
    static double screenScale() { return current().scale; }
    // The hardware model identifier from the operating system (DMI product name or the CPU
    // architecture on Linux); empty when none can be read.
    static std::string readHardwareModel();
    // The facts read from the operating system (what `current()` starts from): hardware model,
    // unique identifier, system version, preferred languages and time zone.
    static DeviceInfo fromOperatingSystem();
};

}  // namespace plat
