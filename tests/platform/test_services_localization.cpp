// Localisation: literals as keys and fallbacks, the user's language from the environment, the
// English table shipped in the bundle.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/ServicesFixture.h"

using namespace plat;
using ymtest::ServicesTest;

namespace {

// Fixture for the localisation tests. Each test decides the language through the variables it sets
// itself, and the tables are emptied at teardown.
class Texts : public ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // These four variables are cleared so that the machine's own locale cannot choose a table.
        // Only what a test sets counts.
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.unset(v);
    }
    void TearDown() override {
        // Localization keeps its tables in shared static state, so emptying them here stops one
        // test's language from reaching the next.
        Localization::setTables({});
        ServicesTest::TearDown();
    }
    // Writes three tables into one folder and returns that folder for loadFromFolder. English has
    // one entry whose value is a number, German has one key English lacks, and French is not valid
    // JSON.
    std::string tables() {
        const std::string dir = joinPath(root, "Localization");
        EXPECT_TRUE(createDirectories(dir));
        EXPECT_TRUE(writeFileAtomically(joinPath(dir, "en.json"),
                                        R"({"Play": "Play", "OK": "Okay", "Broken": 3})"));
        EXPECT_TRUE(
            writeFileAtomically(joinPath(dir, "de.json"),
                                R"({"Play": "Abspielen", "Mail was sent.": "Mail ist fertig."})"));
        EXPECT_TRUE(writeFileAtomically(joinPath(dir, "fr.json"), "{ not json"));
        return dir;
    }
};

TEST_F(Texts, WithoutATableEveryLiteralIsShownAsItStands) {
    Localization::setTables({});
    EXPECT_EQ(localized("Your performance is ready."), "Your performance is ready.");
    EXPECT_EQ(localized(""), "");
    EXPECT_EQ(Localization::language(), "");
}

TEST_F(Texts, FormatsFillTheirPlaceholdersInOrder) {
    Localization::setTables({{{"Cannot read %@: %@", "%@ ist nicht lesbar (%@)"}}});
    EXPECT_EQ(localizedFormat("Cannot read %@: %@", {"/a/b.mp4", "Permission denied"}),
              "/a/b.mp4 ist nicht lesbar (Permission denied)");
    // A missing argument leaves its placeholder in the text. A text with no placeholder ignores
    // its arguments.
    EXPECT_EQ(localizedFormat("Only %@ and %@", {"one"}), "Only one and %@");
    EXPECT_EQ(localizedFormat("No places", {"x"}), "No places");
    EXPECT_EQ(localizedFormat("%@%@", {"%@", "b"}), "%@b");  // arguments are not re-read
}

TEST_F(Texts, PreferredLanguagesFromTheEnvironment) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> vars;
        std::vector<std::string> expected;
    };
    // LANGUAGE entries come first and LANG's are added after them, but LC_ALL replaces LANG. Each
    // region tag is followed by its bare language. Encodings after '.' and modifiers after '@' are
    // dropped. "C", a path-like value and no variables all give an empty list.
    for (const Case& c : std::vector<Case>{
             {{{"LANG", "de_AT.UTF-8"}}, {"de_AT", "de"}},
             {{{"LANGUAGE", "fr:de_AT"}, {"LANG", "en_US.UTF-8"}},
              {"fr", "de_AT", "de", "en_US", "en"}},
             {{{"LC_ALL", "pt_BR@latin"}, {"LANG", "de_DE"}}, {"pt_BR", "pt"}},
             {{{"LC_MESSAGES", "sv_SE"}}, {"sv_SE", "sv"}},
             {{{"LANG", "C"}}, {}},
             {{{"LANG", "../../etc/x"}}, {}},
             {{}, {}},
         }) {
        // Declared inside the loop, so each case gets its own scope object.
        ymtest::ScopedEnv scoped;
        for (const auto& [k, v] : c.vars) scoped.set(k, v);
        EXPECT_EQ(Localization::preferredLanguages(), c.expected)
            << (c.vars.empty() ? "" : c.vars[0].second);
    }
}

TEST_F(Texts, TheUsersLanguageFirstThenEnglishThenTheLiteral) {
    const std::string dir = tables();
    env.set("LANGUAGE", "fr:de_AT");  // no usable French table; German is there
    // French comes first but its file does not parse, so the search falls through de_AT to de.
    // language() then reports "de".
    Localization::loadFromFolder(dir);
    EXPECT_EQ(Localization::language(), "de");
    EXPECT_EQ(localized("Play"), "Abspielen");
    EXPECT_EQ(localized("Mail was sent."), "Mail ist fertig.");
    EXPECT_EQ(localized("OK"), "Okay");          // only in English
    EXPECT_EQ(localized("Broken"), "Broken");    // not a text in the table
    EXPECT_EQ(localized("Nowhere"), "Nowhere");  // in no table

    // No en_GB table exists, so the bare "en" is chosen and the German entries no longer apply.
    env.set("LANGUAGE", "en_GB");
    Localization::loadFromFolder(dir);
    EXPECT_EQ(Localization::language(), "en");
    EXPECT_EQ(localized("Play"), "Play");
    EXPECT_EQ(localized("Mail was sent."), "Mail was sent.");

    // A folder that does not exist leaves no table at all. language() is empty and every literal
    // comes back unchanged.
    Localization::loadFromFolder(joinPath(root, "missing"));
    EXPECT_EQ(Localization::language(), "");
    EXPECT_EQ(localized("OK"), "OK");
}

TEST_F(Texts, TheShippedEnglishTableWordsTheDesktopsResults) {
    const std::string dir = joinPath(YM_BUNDLE_DIR, "Localization");
    const auto text = readFile(joinPath(dir, "en.json"));
    ASSERT_TRUE(text) << "the English table is missing from the bundle";
    // Parsed with exceptions turned off, so a malformed file fails is_object instead of throwing.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_TRUE(json.is_object());
    for (const auto& [key, value] : json.items()) {
        ASSERT_TRUE(value.is_string()) << key;
        EXPECT_FALSE(value.get<std::string>().empty()) << key;
    }
    Localization::loadFromFolder(dir);
    EXPECT_EQ(Localization::language(), "en");
    // The app's literals are the keys and the values are desktop wording. "Cancel" comes out as
    // written.
    EXPECT_EQ(localized("Mail was sent."), "Your mail is ready in your mail program.");
    EXPECT_EQ(localized("Your video was saved to Photos."),
              "Your video was saved in your Videos folder.");
    EXPECT_EQ(localized("Cancel"), "Cancel");
}

}  // namespace
