/*
 * Converts between JSON text and Value trees with nlohmann::json. Parsing feeds the library's SAX
 * events into ValueBuilder. ValueBuilder keeps a stack of open containers and a parallel stack of
 * pending keys, and attaches each finished value to the innermost container, so depth is checked
 * as each container opens. Writing goes the other way: toJsonTree maps each Value alternative onto
 * a json node, and toJson dumps that node compactly. droppingNulls is a separate pass that strips
 * nulls before values become property lists.
 */
#include "platform/Json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace plat {

namespace {

// Builds Values straight from the parser's events, so a hostile document never becomes a deep
// intermediate tree and nesting is bounded.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit ValueBuilder(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() override { return put(Value()); }
    bool boolean(bool b) override { return put(Value(b)); }
    bool number_integer(number_integer_t i) override { return put(Value(std::int64_t{i})); }
    bool number_unsigned(number_unsigned_t u) override {
        // Unsigned values up to INT64_MAX stay integers; larger ones, such as
        // 18446744073709551615, become doubles and may lose precision.
        if (u <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return put(Value(static_cast<std::int64_t>(u)));
        return put(Value(static_cast<double>(u)));
    }
    bool number_float(number_float_t f, const string_t&) override { return put(Value(f)); }
    bool string(string_t& s) override { return put(Value(std::move(s))); }
    // Returning false from any handler stops the parse, and sax_parse then reports failure.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Value(Dict{})); }
    bool key(string_t& k) override {
        // keys_ holds one slot per open container; the key waits in the innermost slot until the
        // next put uses it, and the slots of arrays stay empty.
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    std::optional<Value> result() { return std::move(root_); }

  private:
    bool open(Value container) {
        // Depth counts the open containers. With maxDepth 2, [[1]] opens two and passes, while
        // [[[1]]] fails on the third start_array, which ends the parse.
        if (static_cast<int>(stack_.size()) >= maxDepth_) return false;
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }
    bool close() {
        // Pops the finished container and hands it to put, which attaches it to its parent or
        // makes it the root when it was the outermost.
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return put(std::move(done));
    }
    bool put(Value v) {
        // With no container open, the value is the whole document, such as a bare 5 or "x".
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Value& top = stack_.back();
        if (top.isArray())
            top.array().push_back(std::move(v));
        else
            top.dict()[keys_.back()] = std::move(v);  // a repeated key keeps the last value
        return true;
    }

    int maxDepth_;
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    std::optional<Value> root_;
};

nlohmann::json toJsonTree(const Value& v, int depth);

// Produces Base64 with '=' padding: each 3 bytes become 4 characters. A trailing single byte gives
// 2 characters plus "==", and two bytes give 3 plus "=". For example, 4 bytes give 8 characters,
// as the reserve computes: (4+2)/3*4 = 8.
std::string base64(const Data& d) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((d.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < d.size(); i += 3) {
        // Packs up to three bytes into 24 bits, counting missing bytes as zero; each 6-bit group
        // then indexes table.
        const unsigned n = (d[i] << 16) | ((i + 1 < d.size() ? d[i + 1] : 0) << 8) |
                           (i + 2 < d.size() ? d[i + 2] : 0);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < d.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < d.size() ? table[n & 63] : '=';
    }
    return out;
}

nlohmann::json toJsonTree(const Value& v, int depth) {
    // Past 512 levels the subtree is written as null instead of recursing further.
    if (depth > 512) return nullptr;
    return std::visit(
        [&](const auto& x) -> nlohmann::json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no NaN or infinity, so these are written as null.
                if (!std::isfinite(x)) return nullptr;
                return x;
            } else if constexpr (std::is_same_v<T, Data>) {
                return base64(x);
            } else if constexpr (std::is_same_v<T, Date>) {
                return x.secondsSinceReference;
            } else if constexpr (std::is_same_v<T, Array>) {
                nlohmann::json a = nlohmann::json::array();
                for (const auto& e : x) a.push_back(toJsonTree(e, depth + 1));
                return a;
            } else if constexpr (std::is_same_v<T, Dict>) {
                nlohmann::json o = nlohmann::json::object();
                for (const auto& [k, e] : x) o[k] = toJsonTree(e, depth + 1);
                return o;
            } else {
                // The remaining alternatives go through nlohmann::json's own conversions.
                return x;
            }
        },
        v.storage());
}

}  // namespace

std::optional<Value> parseJson(std::string_view text, int maxDepth) {
    ValueBuilder builder(maxDepth);
    bool ok = false;
    try {
        // The final true makes the parse strict, so text after the value fails. Exceptions thrown
        // during parsing also end in nullopt.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return std::nullopt;
    return builder.result();
}

std::optional<Dict> parseJsonObject(std::string_view text, int maxDepth) {
    auto v = parseJson(text, maxDepth);
    // A top-level array or scalar gives nullopt, just as invalid text does.
    if (!v || !v->isDict()) return std::nullopt;
    return std::move(v->dict());
}

std::string toJson(const Value& v) {
    // An indent of -1 gives compact output; replace turns invalid UTF-8 in strings into U+FFFD
    // instead of throwing.
    return toJsonTree(v, 0).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Removes nulls at every depth, not only at the top: [1, null, [null]] becomes [1, []]. Any other
// value is returned as is.
Value droppingNulls(const Value& v) {
    if (v.isArray()) {
        Array out;
        for (const auto& e : v.asArray())
            if (!e.isNull()) out.push_back(droppingNulls(e));
        return Value(std::move(out));
    }
    if (v.isDict()) {
        Dict out;
        for (const auto& [k, e] : v.asDict())
            if (!e.isNull()) out[k] = droppingNulls(e);
        return Value(std::move(out));
    }
    return v;
}

}  // namespace plat
