#pragma once
// Property lists (XML or binary, read either) and keyed archives, on libplist.
//
// A keyed archive uses the standard "$archiver"/"$objects"/"$top" layout with UID references, so
// files written here read as keyed archives anywhere; objects carry their class name in "$class".
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace plat {

enum class PlistFormat { Xml, Binary };

std::optional<Value> parsePropertyList(const std::string& bytes);
std::optional<Value> readPropertyList(const std::string& path);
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
