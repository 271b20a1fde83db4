/*
 * Implements the lenient readers, the dictionary lookup and the text printing of the property-list
 * Value variant. Each reader checks which alternative the variant holds with get_if, then either
 * converts among bool, integer and real or answers the fallback. The readers that return
 * references fall back to file-level empty constants, so the caller always gets a valid reference.
 * operator<< visits the variant with a local Printer, which prints arrays and dicts by calling
 * operator<< again on each element.
 */
#include "platform/Value.h"

#include <cmath>
#include <iomanip>
#include <ostream>

namespace plat {

namespace {
// These static empties give the reference-returning readers and operator[] an object to return
// that outlives any call.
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
    // A missing key or a non-dict answers the shared null, so lookups can be chained: v["a"]["b"]
    // stays null instead of failing.
    return kNullValue;
}

bool Value::contains(const std::string& key) const {
    auto* d = std::get_if<Dict>(&v_);
    return d && d->count(key) > 0;
}

namespace {

void writeString(std::ostream& os, const std::string& s) {
    os << '"';
    for (char c : s) {
        if (c == '"' || c == '\\')
            os << '\\' << c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            // Fill and base are set only for this escape and then put back (fill restored,
            // std::dec reset), so the stream's later output is unchanged.
            char fill = os.fill('0');
            os << "\\x" << std::hex << std::setw(2)
               << static_cast<int>(static_cast<unsigned char>(c)) << std::dec;
            os.fill(fill);
        } else
            os << c;
    }
    os << '"';
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Value& v) {
    struct Printer {
        std::ostream& os;
        void operator()(std::monostate) const { os << "null"; }
        void operator()(bool b) const { os << (b ? "true" : "false"); }
        void operator()(std::int64_t i) const { os << i; }
        void operator()(double d) const {
            // 17 significant digits are enough to read a double back exactly; the earlier
            // precision is restored afterwards.
            auto precision = os.precision(17);
            os << d;
            os.precision(precision);
            // An integral real gets ".0" so that it reads apart from an integer: 3.0 prints "3.0"
            // and 3 prints "3". The suffix is added only for finite magnitudes below 1e15.
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) os << ".0";
        }
        void operator()(const std::string& s) const { writeString(os, s); }
        void operator()(const Data& d) const { os << "<" << d.size() << " bytes>"; }
        void operator()(const Date& d) const { os << "date(" << d.secondsSinceReference << ")"; }
        void operator()(const Array& a) const {
            os << '[';
            for (std::size_t i = 0; i < a.size(); ++i) os << (i ? ", " : "") << a[i];
            os << ']';
        }
        void operator()(const Dict& d) const {
            os << '{';
            bool first = true;
            // Dict is a std::map, so keys always print in sorted order.
            for (const auto& [k, item] : d) {
                os << (first ? "" : ", ");
                first = false;
                writeString(os, k);
                os << ": " << item;
            }
            os << '}';
        }
    };
    // Dispatches on the variant's current alternative; nested arrays and dicts reach Printer again
    // through operator<<.
    std::visit(Printer{os}, v.storage());
    return os;
}

}  // namespace plat
