#pragma once
// Where things sit on the Santa screen, per device class: the five touch zones over the drawn
// body and the five character buttons. The art generator draws Santa to exactly this geometry and
// the main screen hit-tests with it, so both read this one header.
//
// All rectangles are in the main view's points (x, y, width, height). Santa is drawn in a
// 320x480 "design" space; phones show it 1:1 in points (phone-hd at 2 pixels per point), the
// tablet scales it by 1024/480 and centres it horizontally on its 768-point-wide screen.
#include <array>
#include <string_view>

struct SantaRect {
    double x = 0, y = 0, width = 0, height = 0;
    constexpr bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    constexpr bool operator==(const SantaRect&) const = default;
};

enum class SantaDeviceClass { Phone, PhoneHd, Tablet };

// One device class's art: folder names, pixel and point sizes.
struct SantaDeviceArt {
    SantaDeviceClass deviceClass;
    std::string_view name;               // "phone", "phone-hd", "tablet" (the --device names)
    std::string_view animationsFolder;   // with the trailing slash
    std::string_view stillPhotosFolder;  // without
    int pixelWidth, pixelHeight;         // frame size in pixels
    double scale;                        // pixels per point
    double pointWidth, pointHeight;      // screen size in points
};

struct SantaZones {
    SantaRect head;       // btnSantaHead
    SantaRect headSlap;   // btnSantaHeadSlap: a band across the head, wider than it
    SantaRect body;       // btnSantaBody
    SantaRect balls;      // btnSantaBalls
    SantaRect touchGift;  // btnSantaTouchGift: the present Santa offers
};

struct SantaButtons {
    SantaRect snowball;        // btnSantaSnowball
    SantaRect photoshooting;   // btnSantaPhotoshooting
    SantaRect gift;            // btnSantaGift
    SantaRect bottom;          // btnSantaBottom
    SantaRect milkAndCookies;  // btnSantaMilkAndCookies
};

// Picture names of the five character buttons (bundle root). Phones use "<name>.png" (with a
// twice-as-large "<name>@2x.png" for phone-hd), the tablet "<name>Ipad.png".
struct SantaButtonPictures {
    static constexpr std::string_view snowball = "SantaBtnSnowball";
    static constexpr std::string_view photoshooting = "SantaBtnCamera";
    static constexpr std::string_view gift = "SantaBtnGift";
    static constexpr std::string_view bottom = "SantaBtnBottom";
    static constexpr std::string_view milkAndCookies = "SantaBtnMilk";
    static constexpr std::array<std::string_view, 5> all = {snowball, photoshooting, gift, bottom,
                                                            milkAndCookies};
};

struct SantaLayout {
    // The design space Santa is drawn in (equal to the phone's points).
    static constexpr double kDesignWidth = 320, kDesignHeight = 480;

    static constexpr std::array<SantaDeviceArt, 3> kDevices = {{
        {SantaDeviceClass::Phone, "phone", "AnimationsSantaLow/", "StillPhotosSantaLow", 320, 480,
         1.0, 320, 480},
        {SantaDeviceClass::PhoneHd, "phone-hd", "AnimationsSanta/", "StillPhotosSanta", 640, 960,
         2.0, 320, 480},
        {SantaDeviceClass::Tablet, "tablet", "AnimationsSantaIpad/", "StillPhotosSantaIpad", 768,
         1024, 1.0, 768, 1024},
    }};

    static constexpr const SantaDeviceArt& device(SantaDeviceClass c) {
        return kDevices[static_cast<int>(c)];
    }

    // Design units -> the class's points: scale and horizontal offset.
    static constexpr double designScale(SantaDeviceClass c) {
        return c == SantaDeviceClass::Tablet ? 1024.0 / kDesignHeight : 1.0;
    }
    static constexpr double designOffsetX(SantaDeviceClass c) {
        return c == SantaDeviceClass::Tablet ? (768.0 - kDesignWidth * designScale(c)) / 2 : 0.0;
    }
    static constexpr SantaRect fromDesign(SantaDeviceClass c, SantaRect r) {
        const double s = designScale(c);
        return {designOffsetX(c) + r.x * s, r.y * s, r.width * s, r.height * s};
    }

    // The touch zones in design units, fitted to the drawn body: head from the hat's tip to the
    // chin, the slap band across the face, the round belly, the groin below the belt, and the
    // present Santa holds out in front of his belly while he offers it.
    static constexpr SantaZones kDesignZones = {
        {104, 62, 112, 146},   // head
        {56, 112, 208, 90},    // slap band
        {66, 214, 188, 160},   // body
        {118, 374, 84, 52},    // groin
        {102, 284, 116, 108},  // offered present
    };

    static constexpr SantaZones zones(SantaDeviceClass c) {
        return {fromDesign(c, kDesignZones.head), fromDesign(c, kDesignZones.headSlap),
                fromDesign(c, kDesignZones.body), fromDesign(c, kDesignZones.balls),
                fromDesign(c, kDesignZones.touchGift)};
    }

    // Character buttons: two columns at the screen's sides, beside Santa's body.
    static constexpr SantaButtons kPhoneButtons = {
        {264, 262, 50, 50},  // snowball
        {264, 330, 50, 50},  // photoshooting
        {6, 262, 50, 50},    // gift
        {264, 398, 50, 50},  // bottom
        {6, 330, 50, 50},    // milk and cookies
    };
    static constexpr SantaButtons kTabletButtons = {
        {656, 560, 96, 96},  // snowball
        {656, 690, 96, 96},  // photoshooting
        {16, 560, 96, 96},   // gift
        {656, 820, 96, 96},  // bottom
        {16, 690, 96, 96},   // milk and cookies
    };

    static constexpr SantaButtons buttons(SantaDeviceClass c) {
        return c == SantaDeviceClass::Tablet ? kTabletButtons : kPhoneButtons;
    }
};
