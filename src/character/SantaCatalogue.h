#pragma once
// The Santa character's resources: animation folders, the sounds they play and the still photos.
// The screen builds its animations from this table and the art generator draws exactly these
// folders, so a name lives here once.
#include <array>
#include <string_view>

struct SantaFolder {
    std::string_view folder;  // frame folder inside the class's animations folder
    int minFrames;            // frames the screen indexes: its highest frame index used + 1
    int framesDrawn;          // frames the generator draws (>= minFrames)
    std::array<std::string_view, 3> sounds;  // sound names ("" = unused slot)
};

struct SantaCatalogue {
    static constexpr std::string_view kSoundsFolder = "SoundsSanta";
    static constexpr std::string_view kFrameType = "jpg";
    static constexpr std::string_view kSoundType = "wav";
    static constexpr std::string_view kStillPhotoType = "jpg";
    static constexpr int kSoundSampleRate = 11025;

    // The 25 ordinary presents, in the order they are listed before shuffling, then the 4 money
    // presents. Each unwraps with "gift_opening" (money: "cashregister").
    static constexpr std::array<std::string_view, 25> kOrdinaryGifts = {
        "gift_rudolph", "gift_wheel", "gift_cake",     "gift_dollhouse",  "gift_flower",
        "gift_rocket",  "gift_boat",  "gift_bunny",    "gift_helicopter", "gift_skates",
        "gift_tractor", "gift_skate", "gift_truck",    "gift_monster",    "gift_doll",
        "gift_bear",    "gift_dog",   "gift_phone",    "gift_hedgehog",   "gift_alien",
        "gift_horse",   "gift_crown", "gift_goldfish", "gift_guitar",     "gift_saxophone"};
    static constexpr std::array<std::string_view, 4> kMoneyGifts = {"gift_gold", "gift_diamond",
                                                                    "gift_dollar", "gift_ring"};
    static constexpr int kGiftFrames = 8;  // every present's unwrap, 0.8 s (+ 4 s held by the app)

    // Every folder other than the 29 presents. minFrames follows the indices the screen uses:
    // "gift" and "milk_long" lend frames 0-17 and the present opens from frame 18 on,
    // "poke_laugh" loops frames 10-13, "stand_up" is checked at frame 11, "balls_kick" at frame 9,
    // "talk" holds the mouth positions 0 (closed) to 15 (widest), "listen" is one still.
    static constexpr std::array<SantaFolder, 22> kFolders = {{
        {"blink", 1, 7, {}},
        {"freezing", 1, 18, {"freezing"}},
        {"hohoho", 4, 24, {"hohoho5"}},
        {"gift_jack", 5, 14, {"jack"}},
        {"talk", 16, 16, {}},
        {"listen", 1, 1, {}},
        {"milk_long", 18, 28, {"milkAndCookies"}},
        {"milk_short", 1, 12, {"milkAndCookiesBix2"}},
        {"gift", 19, 22, {"giftOpen"}},
        {"gift_kick", 1, 16, {"giftKick3"}},
        {"swipe_left", 1, 8, {"slap_02", "slap_03"}},
        {"swipe_right", 1, 8, {"slap_02", "slap_03"}},
        {"poke_head", 4, 8, {"slap3", "slap4", "slap5"}},
        {"ass", 1, 18, {"pants_off"}},
        {"stand_up", 12, 18, {"standUp"}},
        {"intro", 1, 14, {"intro3"}},
        {"balls_kick", 10, 14, {"balls_kick"}},
        {"snowing", 1, 24, {"snowing3"}},
        {"poke_laugh", 14, 16, {"laugh1", "laugh_loop"}},
        {"snowball_hit", 5, 12, {"snowballhit5"}},
        {"snowball_loop", 4, 10, {"snowballhitloop5"}},
        {"photoshooting", 7, 16, {"photoshooting"}},
    }};

    // Every sound the catalogue plays (mono, 16-bit, 11025 Hz WAV in kSoundsFolder).
    static constexpr std::array<std::string_view, 24> kSounds = {"freezing",
                                                                 "hohoho5",
                                                                 "jack",
                                                                 "gift_opening",
                                                                 "cashregister",
                                                                 "milkAndCookies",
                                                                 "milkAndCookiesBix2",
                                                                 "giftOpen",
                                                                 "giftKick3",
                                                                 "slap_02",
                                                                 "slap_03",
                                                                 "slap3",
                                                                 "slap4",
                                                                 "slap5",
                                                                 "pants_off",
                                                                 "standUp",
                                                                 "intro3",
                                                                 "balls_kick",
                                                                 "snowing3",
                                                                 "laugh1",
                                                                 "laugh_loop",
                                                                 "snowballhit5",
                                                                 "snowballhitloop5",
                                                                 "photoshooting"};
    static constexpr std::string_view kGiftSound = "gift_opening";
    static constexpr std::string_view kMoneyGiftSound = "cashregister";

    // Still photos for the postcard (in each class's still-photo folder, ".jpg"). Exactly one
    // name contains "ass": Santa's bottom.
    static constexpr std::array<std::string_view, 5> kStillPhotos = {
        "santa_photo_wave", "santa_photo_laugh", "santa_photo_gift", "santa_photo_wink",
        "santa_photo_ass"};

    // Frame file name: the folder name, an underscore, the frame index in four digits.
    static constexpr int kFrameIndexDigits = 4;
};
