// Property lists and keyed archives: round trips, the archive layout, damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PropertyList.h"
#include "support/HostileFiles.h"

using namespace plat;

namespace {

// mkdtemp replaces the XXXXXX in the buffer in place and returns it, so the name of the created
// folder is read from there. On failure it returns null, and the result is an empty string.
std::string tempDir(const std::string& tag) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / ("ym-core-" + tag + "-XXXXXX")).string();
    char* dir = ::mkdtemp(tmpl.data());
    return dir ? std::string(dir) : std::string();
}

// One dictionary holding each value kind the tests round-trip: both booleans, zero, the int64
// extremes, a real and a very large negative real, text with markup characters and a multibyte
// character, empty strings and containers, data containing zero bytes, a date, and arrays nested
// in arrays and dictionaries.
Value everyKind() {
    Data bytes{0, 1, 2, 0xff, 0, 0x7f};
    Dict inner{{"empty", Value(Array{})}, {"emptyDict", Value(Dict{})}, {"n", Value(-1)}};
    return Value(Dict{
        {"true", Value(true)},
        {"false", Value(false)},
        {"zero", Value(0)},
        {"negative", Value(std::int64_t{-123456789012})},
        {"max", Value(std::numeric_limits<std::int64_t>::max())},
        {"min", Value(std::numeric_limits<std::int64_t>::min())},
        {"real", Value(0.1)},
        {"bigReal", Value(-1.5e300)},
        {"string", Value("Ho ho ho \xE2\x9C\xA8 <&> \"quoted\"")},
        {"emptyString", Value("")},
        {"data", Value(bytes)},
        {"date", Value(Date{800000000.0})},  // XML keeps whole seconds
        {"array", Value(Array{Value(1), Value("two"), Value(3.25), Value(Array{Value(false)})})},
        {"dict", Value(inner)},
    });
}

TEST(PropertyList, RoundTripsEveryValueKindInBothFormats) {
    const Value original = everyKind();
    // Both formats must hold every kind. Binary output begins with the 8-byte "bplist00" magic,
    // while XML contains a <plist element.
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
        SCOPED_TRACE(format == PlistFormat::Xml ? "xml" : "binary");
        std::string bytes = serializePropertyList(original, format);
        ASSERT_FALSE(bytes.empty());
        if (format == PlistFormat::Binary) {
            EXPECT_EQ(bytes.substr(0, 8), "bplist00");
        } else {
            EXPECT_NE(bytes.find("<plist"), std::string::npos);
        }
        auto back = parsePropertyList(bytes);
        ASSERT_TRUE(back.has_value());
        // Comparing key by key first lets SCOPED_TRACE name the entry that changed; the
        // whole-value check follows.
        for (const auto& [key, value] : original.asDict()) {
            SCOPED_TRACE(key);
            EXPECT_EQ((*back)[key], value);
        }
        EXPECT_EQ(*back, original);
    }
}

// Strings that are not UTF-8 (a damaged or foreign file; bytes a caller stored) read and write
// as UTF-8 with U+FFFD in place of each stray byte: what was read always writes back readably,
// in both formats, to the same value. Before, the binary writer made a file it could not read.
TEST(PropertyList, StringsThatAreNotUtf8ReadAndWriteBackAsUtf8) {
    // A binary list by hand: {"\xF2at": "caf\xE9"} in one-byte strings.
    const std::string header = "bplist00";
    // The objects are laid out as dictionary, key, value. With the 8-byte header, the dictionary
    // starts at offset 8 (0x08). Its 3 bytes put the key at 11 (0x0B), and the key's 4 bytes put
    // the value at 15 (0x0F), which is the offset table on the next line.
    const std::string objects = std::string("\xD1\x01\x02") +
                                "\x53\xF2"
                                "at" +
                                "\x54"
                                "caf\xE9";
    const std::string table = "\x08\x0B\x0F";
    std::string trailer(32, '\0');
    trailer[6] = 1;                                                   // offset size
    trailer[7] = 1;                                                   // reference size
    trailer[15] = 3;                                                  // objects
    // The offset table follows the objects: 8 header bytes plus 3 + 4 + 5 object bytes gives 20.
    trailer[31] = static_cast<char>(header.size() + objects.size());  // offset table
    const std::string foreign = header + objects + table + trailer;
    const std::string fffd = "\xEF\xBF\xBD";
    const Value expected(Dict{{fffd + "at", Value("caf" + fffd)}});
    EXPECT_EQ(parsePropertyList(foreign), expected);

    // Each case puts the same bytes in both a key (after "k") and its value, so keys and values
    // are checked alike. stored is what a caller wrote; read is what any read gives back.
    const struct {
        std::string stored, read;
    } cases[] = {
        {"\xF2", fffd},                                   // a lead byte alone
        {"a\xC3", "a" + fffd},                            // cut short at the end
        {"\xC3(", fffd + "("},                            // a broken continuation
        {"\xC0\x80", fffd + fffd},                        // overlong NUL
        {"\xED\xA0\x80", fffd + fffd + fffd},             // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"\xFF\xFE", fffd + fffd},                        // never in UTF-8
        {"caf\xC3\xA9 \xE2\x9C\xA8 \xF0\x9F\x8E\x85", "caf\xC3\xA9 \xE2\x9C\xA8 \xF0\x9F\x8E\x85"},
        {std::string("cut\0here", 8), "cut"},  // the writer stores C strings
    };
    for (const auto& c : cases) {
        const Value stored(Dict{{"k" + c.stored, Value(c.stored)}});
        const Value read(Dict{{"k" + c.read, Value(c.read)}});
        for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
            SCOPED_TRACE(c.read + (format == PlistFormat::Xml ? " (xml)" : " (binary)"));
            // Writing once and reading back must already give the replaced text, in each format.
            const auto once = parsePropertyList(serializePropertyList(stored, format));
            ASSERT_TRUE(once.has_value());
            EXPECT_EQ(*once, read);
            // A second save of what was read changes nothing more, so the value stays the same
            // over every later save.
            const auto twice = parsePropertyList(serializePropertyList(*once, format));
            EXPECT_EQ(twice, read);
        }
    }
    // The whole list read from the foreign bytes survives a save in either format.
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml})
        EXPECT_EQ(parsePropertyList(serializePropertyList(*parsePropertyList(foreign), format)),
                  expected);
}

// {KEY: VALUE} as a binary list, from the key's and the value's encoded objects.
std::string oneEntryBinaryList(const std::string& key, const std::string& value) {
    // This builds the same layout as the hand-made list above. The dictionary is at 8, the key at
    // 11, and the value right after the key. Offsets are stored in single bytes, so everything
    // must stay under 256 bytes.
    const std::string header = "bplist00";
    const std::string objects = std::string("\xD1\x01\x02") + key + value;
    std::string table = "\x08\x0B";
    // For example, a 2-byte key puts the value at 8 + 3 + 2 = 13.
    table += static_cast<char>(header.size() + 3 + key.size());
    std::string trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // reference size
    trailer[15] = 3;  // objects
    trailer[31] = static_cast<char>(header.size() + objects.size());
    return header + objects + table + trailer;
}

// A binary list can give a dictionary key a NUL character, on which libplist aborts the whole
// process: such a list is refused as damaged before libplist reads it. NULs in values are read
// up to the NUL, as before.
TEST(PropertyList, ADictionaryKeyWithANulCharacterIsRefused) {
    // Two key encodings that each hold a NUL character among their characters. They are given with
    // explicit lengths, since a string literal would stop at the NUL.
    const std::string ascii3(
        "\x53"
        "a\0b",
        4),
        utf16_2("\x62\x00\x61\x00\x00", 5);
    const std::string plain("\x51k", 2), value("\x51v", 2),
        nulValue(
            "\x53"
            "x\0y",
            4);
    // ASSERT that a plain entry reads, so that a refusal below is due to the key and not to
    // oneEntryBinaryList.
    ASSERT_EQ(parsePropertyList(oneEntryBinaryList(plain, value)), Value(Dict{{"k", Value("v")}}));
    // A NUL in a value cuts the value there, "x\0y" reading as "x", and the list is still
    // accepted.
    EXPECT_EQ(parsePropertyList(oneEntryBinaryList(plain, nulValue)),
              Value(Dict{{"k", Value("x")}}));
    for (const std::string& key : {ascii3, utf16_2}) {
        std::string why;
        EXPECT_FALSE(parsePropertyList(oneEntryBinaryList(key, value), &why).has_value());
        // The reason comes back through the optional out parameter as a fixed text.
        EXPECT_EQ(why, "a dictionary key with a NUL character");
    }
    // As a stored file: set aside, and the app starts afresh.
    const std::string dir = tempDir("nulkey");
    const std::string path = joinPath(dir, "user-defaults.plist");
    ASSERT_TRUE(writeFileAtomically(path, oneEntryBinaryList(ascii3, value)));
    // Through readStoredPropertyList the same bytes give state Damaged and no value. The file is
    // moved aside with a ".damaged" suffix.
    const StoredPlist stored = readStoredPropertyList(path);
    EXPECT_FALSE(stored.value.has_value());
    EXPECT_EQ(stored.state, StoredPlist::State::Damaged);
    EXPECT_TRUE(fileExists(path + ".damaged"));
    removeItem(dir);
}

// libplist keeps a date's seconds in 32 bits: a binary date beyond them would read as another
// date and drift with every save, so the list is refused as damaged.
TEST(PropertyList, ADateBeyondWhatCanBeKeptIsRefused) {
    // This builds the date object by hand: a marker byte followed by the double's 8 bytes, most
    // significant byte first. memcpy takes the bit pattern without type punning.
    const auto date = [](double seconds) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &seconds, sizeof bits);
        std::string out = "\x33";
        for (int i = 7; i >= 0; --i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
        return out;
    };
    const std::string key("\x51k", 2);
    // Accepted dates have whole seconds within the signed 32-bit range: 2147483647.5 is kept with
    // its fraction, and -2147483648.0 is the lowest accepted.
    for (double ok : {800000000.5, -978307200.0, 2147483647.5, -2147483648.0}) {
        const auto read = parsePropertyList(oneEntryBinaryList(key, date(ok)));
        ASSERT_TRUE(read.has_value()) << ok;
        // A tolerance of 1e-6 rather than equality, though the fractions are expected to come
        // back.
        EXPECT_NEAR((*read)["k"].asDate().secondsSinceReference, ok, 1e-6);
    }
    // One past each 32-bit bound is refused, as are 1e28, NaN and infinity, all with the same
    // reason.
    for (double bad : {1e28, -2147483649.0, 2147483648.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        std::string why;
        EXPECT_FALSE(parsePropertyList(oneEntryBinaryList(key, date(bad)), &why).has_value())
            << bad;
        EXPECT_EQ(why, "a date out of range") << bad;
    }
}

TEST(PropertyList, BinaryKeepsFractionsOfSecondsInDates) {
    // These cover a large time, a small fraction, a negative time with a fraction and a
    // microsecond. serializePropertyList is called without a format here, so these dates take its
    // default format.
    for (double t : {800000000.5, 0.25, -1000.75, 123.000001}) {
        auto back = parsePropertyList(serializePropertyList(Value(Array{Value(Date{t})})));
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->asArray().at(0).asDate().secondsSinceReference, t, 1e-6);
    }
}

// writePropertyList without a format writes binary. listDirectory finding only the one file shows
// that no temporary file is left beside it. A missing file reads as no value.
TEST(PropertyList, DefaultFormatIsBinaryAndFilesAreWrittenWhole) {
    std::string dir = tempDir("plist");
    std::string path = joinPath(dir, "settings.plist");
    ASSERT_TRUE(writePropertyList(path, everyKind()));
    auto bytes = readFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 8), "bplist00");
    EXPECT_EQ(readPropertyList(path), everyKind());
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"settings.plist"});
    EXPECT_FALSE(readPropertyList(joinPath(dir, "missing.plist")).has_value());
    removeItem(dir);
}

// Every prefix of a valid file, and random bytes, must parse to nothing or to something, never
// crash. The complete file parses back to the original.
void expectRobust(const std::string& valid, const Value& original) {
    // A prefix shorter than 8 bytes cannot hold the whole magic, so it must be refused. Longer
    // prefixes may parse or not; they only must not crash.
    for (size_t len = 0; len < valid.size(); ++len) {
        auto v = parsePropertyList(valid.substr(0, len));
        if (len < 8) {
            EXPECT_FALSE(v.has_value()) << len;
        }
    }
    EXPECT_EQ(parsePropertyList(valid), original);

    // The fixed seed 1234 makes every run try the same damaged inputs.
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        std::string junk = valid;
        // Flip a few bytes of a valid file, or start from pure noise after the magic.
        if (round % 3 == 0) {
            junk = valid.substr(0, 8);
            // Every third round keeps the first 8 bytes and adds 0 to 199 random bytes, a total
            // length of 8 to 207. The other rounds overwrite 1 to 8 bytes at random positions, as
            // 1 + round % 8.
            junk.resize(8 + rng() % 200);
            for (size_t i = 8; i < junk.size(); ++i) junk[i] = static_cast<char>(rng());
        } else {
            for (int k = 0; k < 1 + round % 8; ++k)
                junk[rng() % junk.size()] = static_cast<char>(rng());
        }
        (void)parsePropertyList(junk);
    }
}

TEST(PropertyList, TruncatedOrDamagedBytesNeverCrash) {
    const Value original = everyKind();
    expectRobust(serializePropertyList(original, PlistFormat::Binary), original);
    expectRobust(serializePropertyList(original, PlistFormat::Xml), original);
    // These are refused: empty input, plain text, and 64 zero bytes, which have no magic.
    EXPECT_FALSE(parsePropertyList("").has_value());
    EXPECT_FALSE(parsePropertyList("not a property list at all").has_value());
    EXPECT_FALSE(parsePropertyList(std::string(64, '\0')).has_value());
    // Absurdly deep nesting is refused rather than overflowing the stack.
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // 5000 nested arrays; the parser must refuse them instead of recursing that deep.
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    for (int i = 0; i < 5000; ++i) deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(parsePropertyList(deep).has_value());
}

TEST(PropertyList, SmallListsThatExpandBeyondTheLimitsAreRefusedBeforeBuilding) {
    // Refused quickly rather than built until memory runs out.
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } refused[] = {
        {"2^40 objects", hostile::binaryPlistBomb(40, 2), "objects"},
        {"3^20 objects", hostile::binaryPlistBomb(20, 3), "objects"},
        {"a megabyte string named 2^14 times", hostile::binaryPlistBomb(14, 2, 1 << 20), "bytes"},
        {"nested 300 deep", hostile::binaryPlistBomb(300, 1), "deeper"},
    };
    // Each hostile input must be refused, and the reason must contain the case's word.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // Every input stays under 2u << 20 = 2,097,152 bytes: small on disk, which is what makes
        // their expansion the thing being refused.
        EXPECT_LT(c.bytes.size(), 2u << 20);
        std::string why;
        EXPECT_FALSE(parsePropertyList(c.bytes, &why).has_value());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The same shape within the limits reads, every reference becoming its own copy.
    auto small = parsePropertyList(hostile::binaryPlistBomb(10, 2));
    ASSERT_TRUE(small.has_value());
    const Value* v = &*small;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(v->isArray());
        ASSERT_EQ(v->asArray().size(), 2u);
        v = &v->asArray()[1];
    }
    EXPECT_EQ(v->asString(), "xxxxxxxx");
    // Limits are the caller's to choose (downloads may want tighter ones).
    PlistLimits tight;
    // With maxObjects at 100, the 10-level shape that the default limits accept is refused.
    tight.maxObjects = 100;
    EXPECT_FALSE(parsePropertyList(hostile::binaryPlistBomb(10, 2), nullptr, tight).has_value());
    // A flat XML array of 200 integers also exceeds a limit of 100 objects, yet reads with the
    // default limits.
    Array many(200, Value(1));
    EXPECT_FALSE(
        parsePropertyList(serializePropertyList(Value(many), PlistFormat::Xml), nullptr, tight)
            .has_value());
    EXPECT_TRUE(parsePropertyList(serializePropertyList(Value(many), PlistFormat::Xml)));
}

TEST(PropertyList, StoredFilesAreReadMissingUnreadableOrDamagedAndSetAside) {
    const std::string dir = tempDir("stored");
    const std::string path = joinPath(dir, "settings.plist");
    // A path with no file gives state Missing.
    EXPECT_EQ(readStoredPropertyList(path).state, StoredPlist::State::Missing);
    ASSERT_TRUE(writePropertyList(path, Value(Dict{{"a", Value(1)}})));
    StoredPlist r = readStoredPropertyList(path);
    EXPECT_EQ(r.state, StoredPlist::State::Read);
    EXPECT_EQ((*r.value)["a"].asInt(), 1);

    // Each of these is refused as a stored file: the default hostile list, text, and an empty
    // file.
    for (const std::string& bytes :
         {hostile::binaryPlistBomb(), std::string("garbage"), std::string()}) {
        // Written afresh on each round, because the previous round moved the file to ".damaged".
        // The new bytes replace the old set-aside copy, as the equality check after it shows.
        ASSERT_TRUE(writeFileAtomically(path, bytes));
        r = readStoredPropertyList(path);
        EXPECT_EQ(r.state, StoredPlist::State::Damaged);
        EXPECT_FALSE(r.value.has_value());
        EXPECT_FALSE(fileExists(path));                 // out of the way of a fresh file...
        EXPECT_EQ(readFile(path + ".damaged"), bytes);  // ...and not lost
        // The reason names where the bytes went, so the message leads to the ".damaged" file.
        EXPECT_NE(r.reason.find(path + ".damaged"), std::string::npos) << r.reason;
    }
    // A folder in its place cannot be read, and is left alone.
    ASSERT_TRUE(createDirectories(path));
    // A folder at the path is Unreadable, not Damaged, and it is neither moved nor removed.
    r = readStoredPropertyList(path);
    EXPECT_EQ(r.state, StoredPlist::State::Unreadable);
    EXPECT_TRUE(isDirectory(path));
    removeItem(dir);
}

// --- keyed archives -------------------------------------------------------------------------

struct Child : Coding {
    // A small object that encodes two keys under the class name "MediaInfo". decode reads back the
    // same two keys, so the two must change together.
    std::string name;
    std::int64_t size = 0;
    std::string archiveClassName() const override { return "MediaInfo"; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeString("kName", name);
        c.encodeInt("kSize", size);
    }
    static Child decode(const KeyedUnarchiver& u) {
        Child c;
        c.name = u.decodeString("kName");
        c.size = u.decodeInt("kSize");
        return c;
    }
};

// Session calls each kind of encode the archiver offers once: string, bool, double, int, several
// plain values, a nested object, a null object and a list of objects.
struct Session : Coding {
    std::string title = "My video";
    bool loggedIn = true;
    double progress = 0.75;
    std::int64_t count = -3;
    Date when{812345678.25};
    Array tags{Value("santa"), Value(3), Value(Array{Value("nested")})};
    Dict extra{{"a", Value(1)}, {"b", Value("two")}};
    Data blob{9, 8, 7};
    Child favourite;
    std::vector<Child> children;
    std::string archiveClassName() const override { return "SharingSessionData"; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeString("kYtTitleKey", title);
        c.encodeBool("loggedIn", loggedIn);
        c.encodeDouble("progress", progress);
        c.encodeInt("count", count);
        c.encodeValue("when", Value(when));
        c.encodeValue("tags", Value(tags));
        c.encodeValue("extra", Value(extra));
        c.encodeValue("blob", Value(blob));
        c.encodeObject("favourite", &favourite);
        c.encodeObject("nothing", nullptr);
        // encodeObjects takes pointers; they point into children, which lives as long as this
        // call.
        std::vector<const Coding*> list;
        for (const Child& ch : children) list.push_back(&ch);
        c.encodeObjects("children", list);
    }
};

Session sampleSession() {
    Session s;
    s.favourite.name = "fav";
    s.favourite.size = 1;
    for (int i = 0; i < 3; ++i) {
        Child c;
        c.name = "clip" + std::to_string(i);
        c.size = 100 * i;
        s.children.push_back(c);
    }
    return s;
}

// The archive has one top-level key, "sharingDataKey". finish() returns it as a property list
// Value.
Value archiveOf(const Session& s) {
    KeyedArchiver a;
    a.encodeObject("sharingDataKey", &s);
    return a.finish();
}

// In the Value model a reference is a dictionary with the single entry "CF$UID" holding an
// integer.
bool isUid(const Value& v) {
    return v.isDict() && v.asDict().size() == 1 && v["CF$UID"].isInt();
}
// A reference's number is an index into "$objects". at() throws on an index out of range instead
// of reading past the array.
const Value& deref(const Value& archive, const Value& uid) {
    return archive["$objects"].asArray().at(static_cast<size_t>(uid["CF$UID"].asInt()));
}

TEST(KeyedArchive, UsesTheStandardLayout) {
    Session s = sampleSession();
    Value archive = archiveOf(s);
    // The header: the archiver's name, version 100000, the object table and "$top", which holds
    // only the one key archived.
    EXPECT_EQ(archive["$archiver"], Value("NSKeyedArchiver"));
    EXPECT_EQ(archive["$version"], Value(100000));
    const Array& objects = archive["$objects"].asArray();
    ASSERT_FALSE(objects.empty());
    // Object 0 is the string "$null", so a reference numbered 0 stands for nil.
    EXPECT_EQ(objects[0], Value("$null"));
    ASSERT_EQ(archive["$top"].asDict().size(), 1u);
    const Value& rootRef = archive["$top"]["sharingDataKey"];
    ASSERT_TRUE(isUid(rootRef));
    const Value& root = deref(archive, rootRef);
    const Value& cls = deref(archive, root["$class"]);
    EXPECT_EQ(cls["$classname"], Value("SharingSessionData"));
    // "$classes" lists the class and then "NSObject".
    EXPECT_EQ(cls["$classes"], Value(Array{Value("SharingSessionData"), Value("NSObject")}));
    // Scalars inline; strings as objects; nil as the null reference.
    EXPECT_EQ(root["loggedIn"], Value(true));
    EXPECT_EQ(root["count"], Value(-3));
    EXPECT_EQ(deref(archive, root["kYtTitleKey"]), Value("My video"));
    EXPECT_EQ(root["nothing"]["CF$UID"], Value(0));
    // Arrays of objects as "NS.objects" lists of references.
    const Value& list = deref(archive, root["children"]);
    EXPECT_EQ(deref(archive, list["$class"])["$classname"], Value("NSArray"));
    ASSERT_EQ(list["NS.objects"].asArray().size(), 3u);
    // The second child was made with i = 1, so its size is 100 * 1 = 100.
    const Value& second = deref(archive, list["NS.objects"].asArray()[1]);
    EXPECT_EQ(deref(archive, second["$class"])["$classname"], Value("MediaInfo"));
    EXPECT_EQ(second["kSize"], Value(100));

    // The UIDs survive the trip through both file formats as real UIDs.
    std::string xml = serializePropertyList(archive, PlistFormat::Xml);
    EXPECT_NE(xml.find("CF$UID"), std::string::npos);
    EXPECT_EQ(parsePropertyList(xml), archive);
    EXPECT_EQ(parsePropertyList(serializePropertyList(archive)), archive);
}

TEST(KeyedArchive, RoundTripsNestedObjectsAndArraysThroughFiles) {
    std::string dir = tempDir("archive");
    const Session s = sampleSession();
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
        // Both rounds write the same path; the second format replaces the first file.
        std::string path = joinPath(dir, "sharingSettings.plist");
        KeyedArchiver a;
        a.encodeObject("sharingDataKey", &s);
        // A plain integer can sit beside an object at the top level and is decoded straight from
        // the top.
        a.encodeInt("topLevelInt", 5);
        ASSERT_TRUE(a.writeToFile(path, format));

        auto top = KeyedUnarchiver::fromFile(path);
        ASSERT_TRUE(top);
        EXPECT_EQ(top->decodeInt("topLevelInt"), 5);
        auto root = top->decodeObject("sharingDataKey");
        ASSERT_TRUE(root);
        EXPECT_EQ(root->className(), "SharingSessionData");
        EXPECT_EQ(root->decodeString("kYtTitleKey"), s.title);
        EXPECT_TRUE(root->decodeBool("loggedIn"));
        EXPECT_DOUBLE_EQ(root->decodeDouble("progress"), 0.75);
        EXPECT_EQ(root->decodeInt("count"), -3);
        EXPECT_EQ(root->decodeValue("when"), Value(s.when));
        EXPECT_EQ(root->decodeValue("tags"), Value(s.tags));
        EXPECT_EQ(root->decodeValue("extra"), Value(s.extra));
        EXPECT_EQ(root->decodeValue("blob"), Value(s.blob));
        // An encoded nil and an absent key both decode to a null value. Only containsKey tells
        // them apart: it is true for "nothing" and false for "absent".
        EXPECT_TRUE(root->containsKey("nothing"));
        EXPECT_FALSE(root->decodeObject("nothing").has_value());
        EXPECT_TRUE(root->decodeValue("nothing").isNull());
        EXPECT_FALSE(root->containsKey("absent"));
        EXPECT_TRUE(root->decodeValue("absent").isNull());

        auto fav = root->decodeObject("favourite");
        ASSERT_TRUE(fav);
        EXPECT_EQ(fav->className(), "MediaInfo");
        EXPECT_EQ(Child::decode(*fav).name, "fav");

        // decodeObjects returns one unarchiver per element, in the order they were encoded.
        auto kids = root->decodeObjects("children");
        ASSERT_EQ(kids.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            Child c = Child::decode(kids[i]);
            EXPECT_EQ(c.name, "clip" + std::to_string(i));
            EXPECT_EQ(c.size, 100 * i);
        }
    }
    removeItem(dir);
}

TEST(KeyedArchive, RejectsWhatIsNotAnArchive) {
    // Refused: a value that is not a dictionary, a dictionary with only "$top", an archive whose
    // "$archiver" name differs, and a file that does not exist.
    EXPECT_FALSE(KeyedUnarchiver::fromValue(Value(Array{})));
    EXPECT_FALSE(KeyedUnarchiver::fromValue(Value(Dict{{"$top", Value(Dict{})}})));
    EXPECT_FALSE(
        KeyedUnarchiver::fromValue(Value(Dict{{"$archiver", Value("Other")},
                                              {"$top", Value(Dict{})},
                                              {"$objects", Value(Array{Value("$null")})}})));
    EXPECT_FALSE(KeyedUnarchiver::fromFile("/nonexistent/sharingSettings.plist"));
}

// Object 1 lists itself twice. The top keys point at 99, past the four objects. Object 3 has class
// 42 and child 7, both past the end as well.
TEST(KeyedArchive, DamagedReferencesDecodeToNothing) {
    auto uid = [](std::int64_t n) { return Value(Dict{{"CF$UID", Value(n)}}); };
    Value cls = Value(Dict{{"$classname", Value("NSArray")}, {"$classes", Value(Array{})}});
    // Object 1 is an array that contains itself twice; object 3 points out of range.
    Value archive(Dict{
        {"$archiver", Value("NSKeyedArchiver")},
        {"$top", Value(Dict{{"loop", uid(1)}, {"bad", uid(99)}, {"root", uid(3)}})},
        {"$objects",
         Value(Array{Value("$null"),
                     Value(Dict{{"NS.objects", Value(Array{uid(1), uid(1)})}, {"$class", uid(2)}}),
                     cls, Value(Dict{{"$class", uid(42)}, {"child", uid(7)}})})},
    });
    auto u = KeyedUnarchiver::fromValue(archive);
    ASSERT_TRUE(u);
    (void)u->decodeValue("loop");  // terminates
    // An out-of-range reference decodes to a null value and to no object.
    EXPECT_TRUE(u->decodeValue("bad").isNull());
    EXPECT_FALSE(u->decodeObject("bad"));
    auto root = u->decodeObject("root");
    ASSERT_TRUE(root);
    // An object whose class reference is out of range still decodes, with an empty class name. Its
    // broken child gives no object and an empty list.
    EXPECT_EQ(root->className(), "");
    EXPECT_FALSE(root->decodeObject("child"));
    EXPECT_TRUE(root->decodeObjects("child").empty());
}

TEST(KeyedArchive, TruncatedArchivesGiveNothingOrSomethingHarmless) {
    const Session s = sampleSession();
    // This takes the path an application would through the decoded archive. Each step may find
    // nothing, and the helper then stops quietly.
    auto exercise = [](const std::optional<KeyedUnarchiver>& u) {
        if (!u) return;
        auto root = u->decodeObject("sharingDataKey");
        if (!root) return;
        (void)root->decodeString("kYtTitleKey");
        (void)root->decodeValue("tags");
        for (auto& kid : root->decodeObjects("children")) (void)kid.decodeInt("kSize");
    };
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
        std::string full = serializePropertyList(archiveOf(s), format);
        // Each prefix that still parses as a list is offered to fromValue; those that do not parse
        // pass nullopt.
        for (size_t len = 0; len < full.size(); ++len) {
            auto v = parsePropertyList(full.substr(0, len));
            exercise(v ? KeyedUnarchiver::fromValue(*v) : std::nullopt);
        }
    }
    // And through a file, as the application reads it.
    std::string dir = tempDir("trunc");
    std::string path = joinPath(dir, "sharingSettings.plist");
    std::string full = serializePropertyList(archiveOf(s));
    // Lengths 0, 7 (short of the 8-byte magic), half and all but the last byte. Read from the
    // file, each truncated archive gives no unarchiver.
    for (size_t len : {size_t{0}, size_t{7}, full.size() / 2, full.size() - 1}) {
        ASSERT_TRUE(writeFileAtomically(path, full.substr(0, len)));
        EXPECT_FALSE(KeyedUnarchiver::fromFile(path)) << len;
    }
    removeItem(dir);
}

}  // namespace
