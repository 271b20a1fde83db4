#include "platform/Value.h"

namespace plat {

namespace {
const Array kEmptyArray;
const Dict kEmptyDict;
const Data kEmptyData;
const Value kNullValue;
}  // namespace

bool Value::asBool(bool fallback) const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i != 0;
    if (auto* d = std::get_if<double>(&v_)) return *d != 0;
    return fallback;
}

std::int64_t Value::asInt(std::int64_t fallback) const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&v_)) {
        // Out-of-range and NaN reals have no integer meaning.
        if (!(*d >= -9.2233720368547758e18 && *d < 9.2233720368547758e18)) return fallback;
        return static_cast<std::int64_t>(*d);
    }
    return fallback;
}

double Value::asReal(double fallback) const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
    return fallback;
}

std::string Value::asString(const std::string& fallback) const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return fallback;
}

const Array& Value::asArray() const {
    if (auto* a = std::get_if<Array>(&v_)) return *a;
    return kEmptyArray;
}

const Dict& Value::asDict() const {
    if (auto* d = std::get_if<Dict>(&v_)) return *d;
    return kEmptyDict;
}

const Data& Value::asData() const {
    if (auto* d = std::get_if<Data>(&v_)) return *d;
    return kEmptyData;
}

Date Value::asDate() const {
    if (auto* d = std::get_if<Date>(&v_)) return *d;
    return Date{};
}

const Value& Value::operator[](const std::string& key) const {
    if (auto* d = std::get_if<Dict>(&v_)) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    return kNullValue;
}

bool Value::contains(const std::string& key) const {
    auto* d = std::get_if<Dict>(&v_);
    return d && d->count(key) > 0;
}

}  // namespace plat
