#pragma once
// Property lists (XML or binary, read either) and keyed archives, on libplist.
//
// A keyed archive uses the standard "$archiver"/"$objects"/"$top" layout with UID references, so
// files written here read as keyed archives anywhere; objects carry their class name in "$class".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace plat {

enum class PlistFormat { Xml, Binary };

// Limits of what a property list may expand to. A binary list can name one object from many
// places, so a small file can stand for an enormous tree; lists are measured before anything is
// built and refused when they exceed these (or nest deeper, or loop).
struct PlistLimits {
    std::uint64_t maxObjects = 200000;       // objects of the tree, counting each reference
    std::uint64_t maxBytes = 32u << 20;      // bytes of strings and data in the tree
    int maxDepth = 256;                      // nesting of arrays and dictionaries
    std::uint64_t maxFileBytes = 32u << 20;  // size of the file or download
};

// The entry point for every property list from outside (files, downloads): XML or binary, read
// only when it stays within the limits. nullopt for anything else, with a one-line reason in
// *why when given ("not a property list", "expands beyond 200000 objects", ...).
std::optional<Value> parsePropertyList(const std::string& bytes, std::string* why = nullptr,
                                       const PlistLimits& limits = {});
std::optional<Value> readPropertyList(const std::string& path);

// A stored file (settings, session, caches) as found at start-up.
struct StoredPlist {
    enum class State {
        Read,        // value holds the contents
        Missing,     // no such file: start afresh
        Unreadable,  // it exists but cannot be read (permissions, a folder, ...): never save over
                     // it
        Damaged,     // read, but not a property list within the limits: set aside as NAME.damaged
    };
    State state = State::Missing;
    std::optional<Value> value;
    std::string reason;  // for Unreadable and Damaged: one line naming the file
};
// Reads a stored property list. A damaged file is renamed to PATH.damaged (replacing an older
// one) so a fresh file can take its place without losing it; unreadable and damaged files are
// reported once through reportProblem.
StoredPlist readStoredPropertyList(const std::string& path, const PlistLimits& limits = {});
std::string serializePropertyList(const Value& v, PlistFormat format = PlistFormat::Binary);
// Atomic write (temporary file, flush, rename).
bool writePropertyList(const std::string& path, const Value& v,
                       PlistFormat format = PlistFormat::Binary);

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be put into a keyed archive.
class Coding {
  public:
    virtual ~Coding() = default;
    virtual std::string archiveClassName() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

class KeyedArchiver {
  public:
    KeyedArchiver();
    ~KeyedArchiver();
    // Values of plain property-list type are stored as themselves.
    void encodeValue(const std::string& key, const Value& v);
    void encodeBool(const std::string& key, bool b) { encodeValue(key, Value(b)); }
    void encodeInt(const std::string& key, std::int64_t i) { encodeValue(key, Value(i)); }
    void encodeDouble(const std::string& key, double d) { encodeValue(key, Value(d)); }
    void encodeString(const std::string& key, const std::string& s) { encodeValue(key, Value(s)); }
    void encodeObject(const std::string& key, const Coding* object);  // nullptr encodes nil
    void encodeObjects(const std::string& key, const std::vector<const Coding*>& objects);
    // The finished archive as a property-list value, and written to a file atomically.
    Value finish();
    bool writeToFile(const std::string& path, PlistFormat format = PlistFormat::Binary);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class KeyedUnarchiver {
  public:
    // nullopt when the bytes are not a keyed archive.
    static std::optional<KeyedUnarchiver> fromValue(const Value& archive);
    static std::optional<KeyedUnarchiver> fromFile(const std::string& path);
    // A stored archive: as readStoredPropertyList, *state says why there is none.
    static std::optional<KeyedUnarchiver> fromStoredFile(const std::string& path,
                                                         StoredPlist::State* state);
    KeyedUnarchiver(KeyedUnarchiver&&) noexcept;
    KeyedUnarchiver& operator=(KeyedUnarchiver&&) noexcept;
    ~KeyedUnarchiver();

    bool containsKey(const std::string& key) const;
    Value decodeValue(const std::string& key) const;  // plain values; null when absent
    bool decodeBool(const std::string& key) const { return decodeValue(key).asBool(); }
    std::int64_t decodeInt(const std::string& key) const { return decodeValue(key).asInt(); }
    double decodeDouble(const std::string& key) const { return decodeValue(key).asReal(); }
    std::string decodeString(const std::string& key) const { return decodeValue(key).asString(); }
    // A nested object: an unarchiver positioned on it, and its class name; nullopt for nil.
    std::optional<KeyedUnarchiver> decodeObject(const std::string& key) const;
    std::vector<KeyedUnarchiver> decodeObjects(const std::string& key) const;
    std::string className() const;

  private:
    KeyedUnarchiver();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
