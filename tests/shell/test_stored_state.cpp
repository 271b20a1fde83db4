// The stored sharing session and settings: round trips, partial and damaged files.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "shell_test_support.h"
#include "support/HostileFiles.h"

using shelltest::ShellTest;

namespace {

// Every field gets a different, non-default value, so a field written under the wrong key or
// dropped would change the comparison.
SharingSessionData fullSession() {
    SharingSessionData s;
    s.setVideoPath("/docs/AR_Video.mp4");
    s.setImagePath("/caches/vqpct/SantaPostcard.jpg");
    s.setShareType(7);
    s.setIsSingleSignOnActive(true);
    s.setIsFacebookRetry(true);
    s.setFbDescription("Ho ho ho");
    s.setYtTitle("Santa says");
    s.setYtDescription("Santa repeats my greeting");
    s.setYoutubeVideoUrl("http://youtube.example/watch?v=abc");
    s.setYoutubeVideoSwfUrl("http://youtube.example/v/abc");
    s.setYoutubeVideoThumbUrl("http://img.example/abc.jpg");
    return s;
}

// Wraps the session under the root key "sharingDataKey", the key every decoding test below looks
// up.
plat::Value archiveOf(const SharingSessionData& s) {
    plat::KeyedArchiver a;
    a.encodeObject("sharingDataKey", &s);
    return a.finish();
}

}  // namespace

TEST(SharingSessionData, FreshObjectRoundTripsEmpty) {
    const SharingSessionData fresh;
    auto archive = plat::KeyedUnarchiver::fromValue(archiveOf(fresh));
    ASSERT_TRUE(archive);
    auto object = archive->decodeObject("sharingDataKey");
    ASSERT_TRUE(object);
    const SharingSessionData back = SharingSessionData::initWithCoder(*object);
    EXPECT_EQ(back.shareType(), 0);
    EXPECT_FALSE(back.isSingleSignOnActive());
    EXPECT_FALSE(back.isFacebookRetry());
    // Every string field is optional, and a fresh session stores none of them.
    for (const auto* s : {&back.videoPath(), &back.imagePath(), &back.fbDescription(),
                          &back.ytTitle(), &back.ytDescription(), &back.youtubeVideoUrl(),
                          &back.youtubeVideoSwfUrl(), &back.youtubeVideoThumbUrl()})
        EXPECT_FALSE(s->has_value());
}

// Checks the stored form itself: the class name, each field's key and value type, and that
// decoding gives back a session equal to the one written.
TEST(SharingSessionData, EveryFieldUnderItsKey) {
    const SharingSessionData s = fullSession();
    auto archive = plat::KeyedUnarchiver::fromValue(archiveOf(s));
    ASSERT_TRUE(archive);
    auto o = archive->decodeObject("sharingDataKey");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->className(), "SharingSessionData");
    EXPECT_EQ(o->decodeString("VideoPathKey"), "/docs/AR_Video.mp4");
    EXPECT_EQ(o->decodeString("ImagePathKey"), "/caches/vqpct/SantaPostcard.jpg");
    EXPECT_EQ(o->decodeInt("sharingModeKey"), 7);
    // The single sign-on flag must be stored as a boolean value, not as an integer.
    EXPECT_TRUE(o->decodeValue("singleSignOnKey").isBool());
    EXPECT_TRUE(o->decodeBool("singleSignOnKey"));
    EXPECT_TRUE(o->decodeBool("facebookRetryKey"));
    EXPECT_EQ(o->decodeString("kFbDescriptionKey"), "Ho ho ho");
    EXPECT_EQ(o->decodeString("kYtTitleKey"), "Santa says");
    EXPECT_EQ(o->decodeString("kYtDescriptionKey"), "Santa repeats my greeting");
    EXPECT_EQ(o->decodeString("kYtVideoUrlKey"), "http://youtube.example/watch?v=abc");
    EXPECT_EQ(o->decodeString("kYtVideoSwfUrlKey"), "http://youtube.example/v/abc");
    EXPECT_EQ(o->decodeString("kYtThumbUrlKey"), "http://img.example/abc.jpg");
    EXPECT_EQ(SharingSessionData::initWithCoder(*o), s);
}

// clearSingleSignOnData resets every field except youtubeVideoUrl, so the result equals a fresh
// session holding only that link.
TEST(SharingSessionData, ClearKeepsOnlyTheYouTubeLink) {
    SharingSessionData s = fullSession();
    s.clearSingleSignOnData();
    SharingSessionData expected;
    expected.setYoutubeVideoUrl("http://youtube.example/watch?v=abc");
    EXPECT_EQ(s, expected);
}

TEST(SharingSessionData, MissingKeysReadAsNoneZeroOrFalse) {
    // A file written with only some keys.
    struct Partial : plat::Coding {
        std::string archiveClassName() const override { return "SharingSessionData"; }
        void encodeWithCoder(plat::KeyedArchiver& c) const override {
            c.encodeString("kYtTitleKey", "only a title");
            c.encodeBool("singleSignOnKey", true);
        }
    } partial;
    plat::KeyedArchiver a;
    a.encodeObject("sharingDataKey", &partial);
    auto archive = plat::KeyedUnarchiver::fromValue(a.finish());
    ASSERT_TRUE(archive);
    auto o = archive->decodeObject("sharingDataKey");
    ASSERT_TRUE(o);
    const SharingSessionData s = SharingSessionData::initWithCoder(*o);
    SharingSessionData expected;
    expected.setYtTitle("only a title");
    expected.setIsSingleSignOnActive(true);
    EXPECT_EQ(s, expected);
}

// A share type of 2^40 (1099511627776) is out of range, and it must decode as 0 rather than as a
// cut-down number.
TEST(SharingSessionData, OutOfRangeShareTypeReadsAsNone) {
    struct Wide : plat::Coding {
        std::string archiveClassName() const override { return "SharingSessionData"; }
        void encodeWithCoder(plat::KeyedArchiver& c) const override {
            c.encodeInt("sharingModeKey", std::int64_t{1} << 40);
        }
    } wide;
    plat::KeyedArchiver a;
    a.encodeObject("sharingDataKey", &wide);
    auto o = plat::KeyedUnarchiver::fromValue(a.finish())->decodeObject("sharingDataKey");
    ASSERT_TRUE(o);
    EXPECT_EQ(SharingSessionData::initWithCoder(*o).shareType(), 0);
}

// The session saved in one world is read back after relaunchWorld and a new launch.
TEST_F(ShellTest, SavedSessionIsRestoredAtTheNextLaunch) {
    launch();
    delegate->sharingSessionData() = fullSession();
    ASSERT_TRUE(delegate->saveSharingData());
    relaunchWorld();
    launch();
    EXPECT_EQ(delegate->sharingSessionData(), fullSession());
}

// Each damaged file is written into a fresh world before launch, and the launch must give a
// default session and record exactly one launch event.
TEST_F(ShellTest, DamagedSharingSettingsGiveAFreshSession) {
    // A valid archive to cut short.
    plat::KeyedArchiver a;
    const SharingSessionData full = fullSession();
    a.encodeObject("sharingDataKey", &full);
    // The same full archive in binary and in XML form, so both can be cut short in different ways
    // below.
    const std::string valid = plat::serializePropertyList(a.finish(), plat::PlistFormat::Binary);
    const std::string validXml =
        plat::serializePropertyList(archiveOf(fullSession()), plat::PlistFormat::Xml);
    struct Other : plat::Coding {
        std::string archiveClassName() const override { return "UserCredentials"; }
        void encodeWithCoder(plat::KeyedArchiver& c) const override { c.encodeString("user", "x"); }
    } other;
    plat::KeyedArchiver foreign;
    foreign.encodeObject("sharingDataKey", &other);
    plat::KeyedArchiver nilRoot;
    nilRoot.encodeObject("sharingDataKey", nullptr);
    plat::KeyedArchiver otherKey;
    otherKey.encodeObject("somethingElse", &full);

    // The binary copy loses half its bytes or its last 8; the rest are well-formed lists that are
    // not a session archive: a plain dictionary, another class, a null root, and the root under
    // another key.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"garbage", std::string("\x00\x01garbage\xff\xfe", 12)},
        {"binary cut in half", valid.substr(0, valid.size() / 2)},
        {"binary without its trailer", valid.substr(0, valid.size() - 8)},
        {"xml cut short", validXml.substr(0, validXml.size() - 40)},
        {"plain property list", plat::serializePropertyList(plat::Dict{{"a", 1}})},
        {"another class", plat::serializePropertyList(foreign.finish())},
        {"nil root object", plat::serializePropertyList(nilRoot.finish())},
        {"no root key", plat::serializePropertyList(otherKey.finish())},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        relaunchWorld();
        ASSERT_TRUE(plat::writeFileAtomically(documents("sharingSettings.plist"), bytes));
        launch();
        EXPECT_EQ(delegate->sharingSessionData(), SharingSessionData());
        EXPECT_EQ(launchEvents().size(), 1u);
    }
    // And a folder where the file should be.
    relaunchWorld();
    plat::removeItem(documents("sharingSettings.plist"));
    // A directory where the file should be: loading gives a fresh session, and saving must return
    // false.
    ASSERT_TRUE(plat::createDirectories(documents("sharingSettings.plist")));
    launch();
    EXPECT_EQ(delegate->sharingSessionData(), SharingSessionData());
    EXPECT_FALSE(delegate->saveSharingData());  // reported, not claimed
}

// Damaged defaults files: empty, plain text, a binary header with two stray bytes, XML cut at 60
// bytes, and an array where a dictionary is expected.
TEST_F(ShellTest, DamagedDefaultsFileGivesFreshSettings) {
    const std::string cases[] = {
        "",
        "not a property list at all",
        std::string("bplist00\x01\x02", 10),
        plat::serializePropertyList(plat::Dict{{"clear_login_data", true}}, plat::PlistFormat::Xml)
            .substr(0, 60),
        plat::serializePropertyList(plat::Array{1, 2, 3}),
    };
    for (const auto& bytes : cases) {
        relaunchWorld();
        ASSERT_TRUE(plat::createDirectories(plat::Paths::preferences()));
        ASSERT_TRUE(plat::writeFileAtomically(defaultsPath(), bytes));
        // The standard defaults is reset after the bytes are written, so it reads the damaged
        // file.
        plat::UserDefaults::resetStandard(defaultsPath());
        launch();
        // A damaged defaults file must not be read as a request to reset settings.
        EXPECT_FALSE(delegate->shouldResetSettings());
        EXPECT_EQ(launchEvents().size(), 1u);
        // Settings can be stored again afterwards.
        plat::UserDefaults::standard().setBool("violence_enabled", false);
        EXPECT_TRUE(plat::UserDefaults::standard().synchronize());
        // A separate UserDefaults on the same path rereads the file to show the new value reached
        // disk.
        plat::UserDefaults reread(defaultsPath());
        EXPECT_TRUE(reread.hasKey("violence_enabled"));
    }
}

TEST_F(ShellTest, ASmallSessionFileThatExpandsWithoutEndIsSetAsideAndTheAppStarts) {
    const std::string bomb = hostile::binaryPlistBomb();
    // The bomb goes first into the session file and then into the defaults file; both are removed
    // at the start of each pass so only one file is damaged at a time.
    for (const char* file : {"sharingSettings.plist", "defaults"}) {
        SCOPED_TRACE(file);
        relaunchWorld();
        plat::removeItem(documents("sharingSettings.plist"));
        plat::removeItem(defaultsPath());
        // "defaults" selects defaultsPath(); any other name is taken inside documents.
        const std::string path = std::string(file) == "defaults" ? defaultsPath() : documents(file);
        ASSERT_TRUE(plat::createDirectories(plat::deletingLastPathComponent(path)));
        ASSERT_TRUE(plat::writeFileAtomically(path, bomb));
        plat::UserDefaults::resetStandard(defaultsPath());
        launch();
        EXPECT_EQ(delegate->sharingSessionData(), SharingSessionData());
        EXPECT_EQ(launchEvents().size(), 1u);
        // Kept aside, and fresh state saves in its place at every later start.
        EXPECT_EQ(plat::readFile(path + ".damaged"), bomb);
        delegate->sharingSessionData() = fullSession();
        ASSERT_TRUE(delegate->saveSharingData());
        plat::UserDefaults::standard().setBool("violence_enabled", false);
        ASSERT_TRUE(plat::UserDefaults::standard().synchronize());
        // A second launch shows the fresh state saved over the set-aside file loads normally.
        relaunchWorld();
        plat::UserDefaults::resetStandard(defaultsPath());
        launch();
        EXPECT_EQ(delegate->sharingSessionData(), fullSession());
        EXPECT_TRUE(plat::UserDefaults::standard().hasKey("violence_enabled"));
    }
}

// A named pipe sits at the session path: loading gives a fresh session, neither saveSharingData
// nor applicationWillTerminate replaces it, and lstat confirms the path is still a pipe
// afterwards.
TEST_F(ShellTest, ASessionThatExistsButCannotBeReadIsNeverSavedOver) {
    // Something that is there but cannot be read as a file: a pipe nobody writes to (reading
    // it must not hang either).
    const std::string path = documents("sharingSettings.plist");
    ASSERT_TRUE(plat::createDirectories(plat::deletingLastPathComponent(path)));
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    launch();
    EXPECT_EQ(delegate->sharingSessionData(), SharingSessionData());
    delegate->sharingSessionData() = fullSession();
    EXPECT_FALSE(delegate->saveSharingData());
    delegate->applicationWillTerminate();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
