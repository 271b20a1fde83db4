#pragma once
// A property-list value: what user defaults, property lists and keyed archives hold.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plat {

class Value;
using Array = std::vector<Value>;
using Dict = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;
struct Date {
    double secondsSinceReference = 0;  // same scale as plat::now()
    bool operator==(const Date&) const = default;
};

class Value {
  public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Data,
                                 Date, Array, Dict>;
    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(std::int64_t i) : v_(i) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}  // sizes; wraps above 2^63
    Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dict d) : v_(std::move(d)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
    bool isReal() const { return std::holds_alternative<double>(v_); }
    bool isNumber() const { return isInt() || isReal() || isBool(); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }
    bool isData() const { return std::holds_alternative<Data>(v_); }
    bool isDate() const { return std::holds_alternative<Date>(v_); }
    bool isArray() const { return std::holds_alternative<Array>(v_); }
    bool isDict() const { return std::holds_alternative<Dict>(v_); }

    // Lenient readers: numbers convert among themselves; anything else gives the fallback.
    bool asBool(bool fallback = false) const;
    std::int64_t asInt(std::int64_t fallback = 0) const;
    double asReal(double fallback = 0) const;
    std::string asString(const std::string& fallback = {}) const;  // numbers are not converted
    const Array& asArray() const;                                  // empty array when not an array
    const Dict& asDict() const;                                    // empty dict when not a dict
    const Data& asData() const;
    Date asDate() const;

    Array& array() { return std::get<Array>(v_); }  // precondition: isArray()
    Dict& dict() { return std::get<Dict>(v_); }     // precondition: isDict()

    // Dictionary lookup; a null Value when absent or not a dict.
    const Value& operator[](const std::string& key) const;
    bool contains(const std::string& key) const;

    const Storage& storage() const { return v_; }
    bool operator==(const Value&) const = default;

  private:
    Storage v_;
};

// Readable text of a value (for logs and test failure messages), e.g. {"k": [1, "two"]}.
std::ostream& operator<<(std::ostream& os, const Value& v);

}  // namespace plat
