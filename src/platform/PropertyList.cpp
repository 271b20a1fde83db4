/*
 * Converts between the app's Value trees and property lists through libplist, with two guards
 * around the library. First, every file is measured before parsing: binary lists by walking their
 * object graph, XML lists by counting tags. A list that would expand past the limits, or make
 * libplist abort, is refused before it is parsed. Second, every string is forced to valid UTF-8 in
 * both directions. Stored lists that fail to read are moved aside as damaged. On top of this,
 * KeyedArchiver flattens objects and values into a "$top" dictionary and a "$objects" table joined
 * by UID references. KeyedUnarchiver walks such an archive back, and each nested unarchiver shares
 * the one parsed archive.
 */
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Log.h"

namespace plat {

namespace {

// Deeper nesting than this is treated as a damaged file.
constexpr int kMaxDepth = 256;
// A UID travels through Value as a dictionary holding only this key, with a non-negative integer.
// toPlist writes such a dictionary as a real UID, and fromPlist turns UIDs back into it.
constexpr const char* kUidKey = "CF$UID";

// Deleter that frees a parsed or built libplist tree on every return path.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// A dictionary with any other key, or with a second key, is an ordinary dictionary, not a
// reference.
bool uidOf(const Value& v, std::uint64_t& uid) {
    if (!v.isDict()) return false;
    const Dict& d = v.asDict();
    if (d.size() != 1) return false;
    auto it = d.find(kUidKey);
    if (it == d.end() || !it->second.isInt() || it->second.asInt() < 0) return false;
    uid = static_cast<std::uint64_t>(it->second.asInt());
    return true;
}

// Strings are UTF-8 inside the app. A list from outside can hold other bytes (a binary list's
// one-byte strings are taken as they stand), and libplist writes a string that is not UTF-8 as a
// binary list it cannot read again, so saving such a value would lose the whole file. Strings are
// made valid both ways: every byte that does not start a well-formed sequence (overlong forms,
// surrogates and code points past U+10FFFF included) becomes U+FFFD, and a NUL ends the string,
// as the writer takes C strings.
std::string validUtf8(const char* p, std::size_t n) {
    std::string out;
    out.reserve(n);
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    std::size_t i = 0;
    while (i < n && s[i] != 0) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        std::uint32_t cp = 0, min = 0;
        // ASCII is copied byte by byte. For a lead byte, len is the sequence length, cp starts
        // from its payload bits, and min is the smallest code point that length may carry, which
        // rejects overlong forms.
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        // A continuation byte or a byte from 0xF8 to 0xFF leaves len at 0 and fails here, as does
        // a sequence that runs past the end.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Example: C0 80 decodes to 0, below min 0x80, so C0 becomes U+FFFD; the scan then moves
        // on one byte, and the lone 80 becomes a second U+FFFD. Each failure skips only one byte,
        // so valid text after a bad byte is kept.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(p + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}
std::string validUtf8(const std::string& s) {
    return validUtf8(s.data(), s.size());
}

// The integer is stored as int64; fromPlist refuses UIDs above the int64 range before calling
// this.
Value makeUid(std::uint64_t uid) {
    return Value(Dict{{kUidKey, Value(static_cast<std::int64_t>(uid))}});
}

plist_t toPlist(const Value& v) {
    struct Visitor {
        const Value& value;
        // A null value builds no node; the array and dictionary cases below simply leave such
        // members out.
        plist_t operator()(std::monostate) const { return nullptr; }
        plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
        // A negative number is written as its two's-complement bit pattern; fromPlist casts the
        // unsigned value back to int64.
        plist_t operator()(std::int64_t i) const {
            return plist_new_uint(static_cast<std::uint64_t>(i));
        }
        plist_t operator()(double d) const { return plist_new_real(d); }
        plist_t operator()(const std::string& s) const {
            return plist_new_string(validUtf8(s).c_str());
        }
        plist_t operator()(const Data& d) const {
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        plist_t operator()(const Date& d) const {
            // Dates are clamped to the 32-bit seconds libplist stores. Example: -1.25 gives sec -2
            // and usec 750000. 0.9999999 rounds to usec 1000000, which the step below carries into
            // sec 1, usec 0.
            double t = std::clamp(d.secondsSinceReference, -2147483648.0, 2147483647.0);
            double sec = std::floor(t);
            int32_t usec = static_cast<int32_t>(std::lround((t - sec) * 1e6));
            if (usec >= 1000000) {
                sec += 1;
                usec -= 1000000;
            }
            return plist_new_date(static_cast<int32_t>(sec), usec);
        }
        plist_t operator()(const Array& a) const {
            plist_t node = plist_new_array();
            for (const Value& item : a)
                if (plist_t child = toPlist(item)) plist_array_append_item(node, child);
            return node;
        }
        plist_t operator()(const Dict& d) const {
            std::uint64_t uid;
            // The check runs against the whole value, so a one-key CF$UID dictionary written by
            // the app also becomes a UID.
            if (uidOf(value, uid)) return plist_new_uid(uid);
            plist_t node = plist_new_dict();
            for (const auto& [key, item] : d)
                if (plist_t child = toPlist(item))
                    plist_dict_set_item(node, validUtf8(key).c_str(), child);
            return node;
        }
    };
    return std::visit(Visitor{v}, v.storage());
}

std::optional<Value> fromPlist(plist_t node, int depth) {
    // Depth past kMaxDepth fails the whole conversion, as does any node of an unhandled type.
    if (!node || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t len = 0;
            const char* p = plist_get_string_ptr(node, &len);
            // Keys and strings are repaired to UTF-8 on the way in; len bounds the copy.
            return Value(p ? validUtf8(p, static_cast<std::size_t>(len)) : std::string());
        }
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* p = plist_get_data_ptr(node, &len);
            const auto* b = reinterpret_cast<const std::uint8_t*>(p);
            return Value(p ? Data(b, b + len) : Data());
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The reader truncates towards zero and keeps the fraction's magnitude.
            double frac = static_cast<double>(usec) / 1e6;
            return Value(Date{sec < 0 ? sec - std::fabs(frac) : sec + frac});
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            // A UID that does not fit int64 makes the whole list unreadable instead of wrapping.
            if (u > static_cast<uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return makeUid(u);
        }
        case PLIST_ARRAY: {
            Array a;
            uint32_t n = plist_array_get_size(node);
            a.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                auto item = fromPlist(plist_array_get_item(node, i), depth + 1);
                // One bad member fails the whole array, and the failure travels up to the root.
                if (!item) return std::nullopt;
                a.push_back(std::move(*item));
            }
            return Value(std::move(a));
        }
        case PLIST_DICT: {
            Dict d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // Without an iterator, the dictionary is read as empty.
            if (!it) return Value(std::move(d));
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(node, it, &key, &val);
                // A null value marks the end of the iteration; the key is still freed, since each
                // key is handed to the caller to free.
                if (!val) {
                    std::free(key);
                    break;
                }
                auto item = fromPlist(val, depth + 1);
                if (!item || !key) {
                    std::free(key);
                    ok = false;
                    break;
                }
                // Keys are repaired to UTF-8; if two keys repair to the same text, the later value
                // is kept.
                d[validUtf8(key)] = std::move(*item);
                std::free(key);
            }
            std::free(it);
            if (!ok) return std::nullopt;
            return Value(std::move(d));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

namespace {

// ---- Measuring a property list before it is built ----------------------------------------

std::uint64_t beUint(const unsigned char* p, std::size_t n) {
    // Reads n bytes as a big-endian unsigned number; n is at most 8 at every call.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Walks a binary list's object graph from the top object, counting every object as often as it
// is referred to (that is the size of the tree it turns into), with each object measured once.
class BinaryPlistMeter {
  public:
    BinaryPlistMeter(const std::string& bytes, const PlistLimits& limits)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
          size_(bytes.size()),
          limits_(limits) {}

    bool measure(std::string* why) {
        // The file needs at least the 8-byte header and the 32-byte trailer.
        if (size_ < 8 + 32) return fail(why, "a binary property list cut short");
        // The trailer's bytes 6 and 7 give the sizes of offset-table entries and object
        // references. Then come three big-endian 8-byte fields: object count, top object index and
        // offset-table position.
        const unsigned char* t = data_ + size_ - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        const std::uint64_t count = beUint(t + 8, 8);
        const std::uint64_t top = beUint(t + 16, 8);
        const std::uint64_t tableOffset = beUint(t + 24, 8);
        // The offset table must lie between the header and the trailer and hold count entries.
        // Example: a 100-byte file with the table at 60 and 2-byte offsets leaves 8 bytes, room
        // for 4 objects, so a count of 5 is refused.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count == 0 ||
            top >= count || tableOffset < 8 || tableOffset >= size_ - 32 ||
            count > (size_ - 32 - tableOffset) / offsetSize_)
            return fail(why, "a damaged binary property list");
        count_ = count;
        tableOffset_ = tableOffset;
        // One state per object, all marked new.
        state_.assign(static_cast<std::size_t>(count), {});
        Size total;
        // The total is not compared here, because visit has checked the limits at every step.
        if (!visit(top, 0, total, why)) return false;
        return true;
    }

  private:
    struct Size {
        std::uint64_t objects = 0, bytes = 0;
        int depth = 0;
    };
    struct State {
        std::uint8_t mark = 0;  // 0 new, 1 being measured, 2 measured
        Size size;
    };

    static bool fail(std::string* why, const std::string& text) {
        if (why) *why = text;
        return false;
    }

    // True (with the reason) when the tree measured so far is over the limits.
    bool tooBig(const Size& s, std::string* why) const {
        // Objects are checked before bytes, so a list over both limits reports the object count.
        if (s.objects > limits_.maxObjects) {
            fail(why, "expands beyond " + std::to_string(limits_.maxObjects) + " objects");
            return true;
        }
        if (s.bytes > limits_.maxBytes) {
            fail(why, "expands beyond " + std::to_string(limits_.maxBytes) + " bytes");
            return true;
        }
        return false;
    }

    // Length of a variable-sized object: the marker's low nibble, or an integer after it.
    bool lengthAt(std::size_t& pos, unsigned nibble, std::uint64_t& length) const {
        // Example: marker 0x5F followed by 0x10 0x20 is an ASCII string of 32 characters, while
        // 0x11 would take the next two bytes. A length integer wider than 8 bytes, or one running
        // past the end, is refused.
        if (nibble != 0xF) {
            length = nibble;
            return true;
        }
        if (pos >= size_ || (data_[pos] & 0xF0) != 0x10) return false;
        const std::size_t n = std::size_t{1} << (data_[pos] & 0x0F);
        if (n > 8 || pos + 1 + n > size_) return false;
        length = beUint(data_ + pos + 1, n);
        pos += 1 + n;
        return true;
    }

    // Whether a string object (a dictionary key) holds a NUL character; objects that are not
    // strings, or not whole, are left to the reader to refuse.
    bool keyHoldsNul(std::uint64_t index) const {
        const std::uint64_t offset =
            beUint(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
        // The offset must point past the header and before the table.
        if (offset < 8 || offset >= tableOffset_) return false;
        std::size_t pos = static_cast<std::size_t>(offset);
        const unsigned marker = data_[pos++];
        const unsigned kind = marker >> 4;
        std::uint64_t length = 0;
        if ((kind != 0x5 && kind != 0x6) || !lengthAt(pos, marker & 0x0F, length)) return false;
        const std::uint64_t unit = kind == 0x6 ? 2 : 1;
        // The string must end before the offset table.
        if (length > (tableOffset_ - pos) / unit) return false;
        for (std::uint64_t i = 0; i < length; ++i) {
            const unsigned char* c = data_ + pos + i * unit;
            // A UTF-16 character is NUL only when both of its bytes are zero.
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
        }
        return false;
    }

    bool visit(std::uint64_t index, int depth, Size& out, std::string* why) {
        if (depth > limits_.maxDepth)
            return fail(why, "nests deeper than " + std::to_string(limits_.maxDepth) + " levels");
        // index is below count_: measure checked the top, and every child is checked before its
        // visit.
        State& st = state_[static_cast<std::size_t>(index)];
        // An object measured before is not walked again, but its size is added once more, so the
        // count follows references. An array that names one 1000-object array 1000 times counts
        // about a million objects without a million steps, and is refused once that passes
        // maxObjects. The stored depth is added to the present depth, as the object may now sit
        // deeper than where it was first seen.
        if (st.mark == 2) {
            if (depth + st.size.depth > limits_.maxDepth)
                return fail(why,
                            "nests deeper than " + std::to_string(limits_.maxDepth) + " levels");
            out = st.size;
            return true;
        }
        // Reaching an object still being measured means a reference cycle, which would make the
        // tree infinite.
        if (st.mark == 1) return fail(why, "a binary property list that refers to itself");
        st.mark = 1;
        const std::uint64_t offset =
            beUint(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_)
            return fail(why, "a damaged binary property list");
        std::size_t pos = static_cast<std::size_t>(offset);
        const unsigned marker = data_[pos++];
        const unsigned kind = marker >> 4, nibble = marker & 0x0F;
        Size size;
        size.objects = 1;
        std::uint64_t length = 0;
        switch (kind) {
            case 0x4:  // data
            case 0x5:  // ASCII string
            case 0x6:  // UTF-16 string
                if (!lengthAt(pos, nibble, length))
                    return fail(why, "a damaged binary property list");
                // Data and ASCII strings count one byte per unit; a UTF-16 unit counts three, the
                // most one unit takes in UTF-8.
                size.bytes = kind == 0x6 ? length * 3 : length;  // as UTF-8, at worst
                break;
            case 0xA:    // array
            case 0xC:    // set
            case 0xD: {  // dictionary: keys, then values
                if (!lengthAt(pos, nibble, length))
                    return fail(why, "a damaged binary property list");
                // A dictionary holds length key references followed by length value references, so
                // i below length picks out the keys.
                const std::uint64_t refs = kind == 0xD ? length * 2 : length;
                // All references must fit in the file before any of them is read.
                if (refs > (size_ - pos) / refSize_)
                    return fail(why, "a damaged binary property list");
                for (std::uint64_t i = 0; i < refs; ++i) {
                    const std::uint64_t child =
                        beUint(data_ + pos + static_cast<std::size_t>(i) * refSize_, refSize_);
                    if (child >= count_) return fail(why, "a damaged binary property list");
                    // libplist aborts the process on a key holding a NUL character.
                    if (kind == 0xD && i < length && keyHoldsNul(child))
                        return fail(why, "a dictionary key with a NUL character");
                    Size c;
                    if (!visit(child, depth + 1, c, why)) return false;
                    size.objects += c.objects;
                    size.bytes += c.bytes;
                    // Sums are checked after each child, so a huge list stops early instead of
                    // after walking everything.
                    size.depth = std::max(size.depth, c.depth + 1);
                    if (tooBig(size, why)) return false;
                }
                break;
            }
            case 0x3: {  // date: seconds since 2001 as an 8-byte float
                // libplist keeps a date's seconds in 32 bits: a date beyond them would read
                // as another date, and change again with every save.
                if (marker != 0x33 || pos + 8 > size_)
                    return fail(why, "a damaged binary property list");
                // The float's bits are read big-endian and copied into a double; the negated range
                // test also refuses NaN.
                const std::uint64_t bits = beUint(data_ + pos, 8);
                double seconds = 0;
                std::memcpy(&seconds, &bits, sizeof seconds);
                if (!(seconds >= -2147483648.0 && seconds < 2147483648.0))
                    return fail(why, "a date out of range");
                break;
            }
            default:
                break;  // scalars: one object
        }
        // Scalars and strings can reach the limits here only through their own bytes.
        if (tooBig(size, why)) return false;
        st.mark = 2;
        st.size = size;
        out = size;
        return true;
    }

    const unsigned char* data_;
    std::size_t size_;
    const PlistLimits& limits_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t count_ = 0, tableOffset_ = 0;
    std::vector<State> state_;
};

// An XML list has no references: its tree is as big as its text. Only elements and nesting are
// counted (every start tag is an object; <array> and <dict> nest).
bool measureXmlPlist(const std::string& text, const PlistLimits& limits, std::string* why) {
    // The scan is textual: it does not parse attributes or quotes. It stops at an unterminated
    // comment, section or tag and leaves libplist to judge the rest.
    std::uint64_t objects = 0;
    int depth = 0;
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string::npos) {
        // Comments and CDATA sections are skipped whole, so tags inside them are not counted.
        if (text.compare(pos, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", pos + 4);
            if (end == std::string::npos) break;
            pos = end + 3;
            continue;
        }
        if (text.compare(pos, 9, "<![CDATA[") == 0) {
            const std::size_t end = text.find("]]>", pos + 9);
            if (end == std::string::npos) break;
            pos = end + 3;
            continue;
        }
        const std::size_t close = text.find('>', pos);
        if (close == std::string::npos) break;
        const char first = pos + 1 < text.size() ? text[pos + 1] : '\0';
        const bool selfClosing = text[close - 1] == '/';
        // The offset-2 forms catch closing tags such as </dict>; the offset-1 forms catch opening
        // ones.
        const bool nests =
            text.compare(pos + 1, 5, "array") == 0 || text.compare(pos + 1, 4, "dict") == 0 ||
            text.compare(pos + 2, 5, "array") == 0 || text.compare(pos + 2, 4, "dict") == 0;
        if (first == '/') {
            if (nests && depth > 0) --depth;
        } else if (first != '?' && first != '!') {
            if (++objects > limits.maxObjects) {
                if (why) *why = "holds more than " + std::to_string(limits.maxObjects) + " objects";
                return false;
            }
            if (nests && !selfClosing && ++depth > limits.maxDepth) {
                if (why) *why = "nests deeper than " + std::to_string(limits.maxDepth) + " levels";
                return false;
            }
        }
        pos = close + 1;
    }
    return true;
}

}  // namespace

// why gets a short reason on every refusal and is left untouched on success.
std::optional<Value> parsePropertyList(const std::string& bytes, std::string* why,
                                       const PlistLimits& limits) {
    std::string reason;
    auto refuse = [&](const std::string& text) -> std::optional<Value> {
        if (why) *why = text;
        return std::nullopt;
    };
    if (bytes.empty()) return refuse("an empty file");
    // The uint32 bound exists because plist_from_memory takes a 32-bit length.
    if (bytes.size() > limits.maxFileBytes || bytes.size() > std::numeric_limits<uint32_t>::max())
        return refuse("larger than " + std::to_string(limits.maxFileBytes) + " bytes");
    // Anything that does not start with the binary signature is measured as XML.
    if (bytes.compare(0, 6, "bplist") == 0) {
        if (!BinaryPlistMeter(bytes, limits).measure(&reason)) return refuse(reason);
    } else if (!measureXmlPlist(bytes, limits, &reason)) {
        return refuse(reason);
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return refuse("not a property list");
    // The tree is owned from here, so it is freed after conversion whether that succeeds or not.
    PlistPtr owner(root);
    auto value = fromPlist(root, 0);
    if (!value) return refuse("not a property list");
    return value;
}

std::optional<Value> readPropertyList(const std::string& path) {
    const PlistLimits limits;
    // Every failure here, whether missing, unreadable, too large or damaged, gives an empty result
    // with no reason attached.
    FileRead file = readFileBounded(path, limits.maxFileBytes);
    if (file.status != FileRead::Status::Ok) return std::nullopt;
    return parsePropertyList(file.bytes, nullptr, limits);
}

StoredPlist readStoredPropertyList(const std::string& path, const PlistLimits& limits) {
    StoredPlist r;
    FileRead file = readFileBounded(path, limits.maxFileBytes);
    // A missing file is quiet; an unreadable file is reported and left where it is.
    switch (file.status) {
        case FileRead::Status::Missing:
            r.state = StoredPlist::State::Missing;
            return r;
        case FileRead::Status::Unreadable:
            r.state = StoredPlist::State::Unreadable;
            r.reason = path + " cannot be read (" + file.reason + "); it is left as it is";
            reportProblem(r.reason);
            return r;
        // A file over the size limit is handled as damaged, with the reader's reason.
        case FileRead::Status::TooLarge:
        case FileRead::Status::Ok:
            break;
    }
    std::string why = file.reason;
    if (file.status == FileRead::Status::Ok) {
        r.value = parsePropertyList(file.bytes, &why, limits);
        if (r.value) {
            r.state = StoredPlist::State::Read;
            return r;
        }
    }
    r.state = StoredPlist::State::Damaged;
    const std::string aside = path + ".damaged";
    // The damaged file is renamed to path.damaged; the message says whether that rename worked.
    const bool kept = moveItem(path, aside);
    r.reason = path + " is damaged (" + why + "); starting afresh" +
               (kept ? ", the damaged file is kept as " + aside : "");
    reportProblem(r.reason);
    return r;
}

std::string serializePropertyList(const Value& v, PlistFormat format) {
    plist_t root = toPlist(v);
    // A null value is written as an empty dictionary, so the file always gets a valid list.
    if (!root) root = plist_new_dict();
    PlistPtr owner(root);
    char* out = nullptr;
    uint32_t len = 0;
    std::string bytes;
    if (format == PlistFormat::Xml) {
        plist_to_xml(root, &out, &len);
        if (out) bytes.assign(out, len);
        plist_to_xml_free(out);
    } else {
        plist_to_bin(root, &out, &len);
        if (out) bytes.assign(out, len);
        plist_to_bin_free(out);
    }
    return bytes;
}

bool writePropertyList(const std::string& path, const Value& v, PlistFormat format) {
    std::string bytes = serializePropertyList(v, format);
    // Empty output means libplist produced nothing, and the file is left untouched.
    if (bytes.empty()) return false;
    return writeFileAtomically(path, bytes);
}

// ---------------------------------------------------------------------------------------------
// Keyed archives

namespace {

constexpr const char* kArchiverName = "NSKeyedArchiver";
constexpr std::int64_t kArchiveVersion = 100000;
// Most values one decodeValue() call turns out.
constexpr long kDecodeBudget = 250000;

}  // namespace

// Builds the archive in memory. objects is the "$objects" table, whose index 0 is the "$null"
// entry that UID 0 stands for. Encode calls write into the dictionary of the object on top of
// stack, or into top when the stack is empty.
struct KeyedArchiver::Impl {
    Array objects{Value("$null")};
    Dict top;
    std::vector<std::int64_t> stack;  // objects being encoded; empty: the top level
    // Objects whose encoding has begun and not yet ended, with their reserved index. A second
    // encodeObject of one of them meanwhile refers back instead of recursing forever.
    std::map<const Coding*, std::int64_t> inProgress;
    // Each class description is written once and shared by every object of that class.
    std::map<std::string, std::int64_t> classUids;

    Dict& current() {
        if (stack.empty()) return top;
        // A fresh reference is taken each time, because reserve() can move the entries of objects.
        return objects[static_cast<std::size_t>(stack.back())].dict();
    }

    std::int64_t reserve() {
        objects.emplace_back();
        return static_cast<std::int64_t>(objects.size() - 1);
    }

    std::int64_t classUid(const std::string& name) {
        auto it = classUids.find(name);
        if (it != classUids.end()) return it->second;
        Array classes{Value(name)};
        // Example: "Foo" is described with $classes ["Foo", "NSObject"], while NSObject lists only
        // itself.
        if (name != "NSObject") classes.emplace_back("NSObject");
        std::int64_t uid = reserve();
        objects[static_cast<std::size_t>(uid)] =
            Value(Dict{{"$classname", Value(name)}, {"$classes", Value(std::move(classes))}});
        classUids[name] = uid;
        return uid;
    }

    // A value as an entry of "$objects"; answers its index.
    std::int64_t objectFor(const Value& v) {
        // A null value is the nil reference 0 and adds no entry.
        if (v.isNull()) return 0;
        // The index is reserved before the members, so a container always comes before its
        // contents in the table. Equal strings or numbers are not shared: each occurrence gets its
        // own entry.
        std::int64_t idx = reserve();
        Value entry;
        if (v.isArray()) {
            Array refs;
            for (const Value& item : v.asArray()) refs.push_back(makeUid(objectFor(item)));
            entry = Dict{{"NS.objects", Value(std::move(refs))},
                         {"$class", makeUid(classUid("NSArray"))}};
        } else if (v.isDict()) {
            Array keys, vals;
            for (const auto& [k, item] : v.asDict()) {
                keys.push_back(makeUid(objectFor(Value(k))));
                vals.push_back(makeUid(objectFor(item)));
            }
            entry = Dict{{"NS.keys", Value(std::move(keys))},
                         {"NS.objects", Value(std::move(vals))},
                         {"$class", makeUid(classUid("NSDictionary"))}};
        } else if (v.isDate()) {
            entry = Dict{{"NS.time", Value(v.asDate().secondsSinceReference)},
                         {"$class", makeUid(classUid("NSDate"))}};
        } else {
            entry = v;  // strings, data and numbers stand for themselves
        }
        objects[static_cast<std::size_t>(idx)] = std::move(entry);
        return idx;
    }
};

KeyedArchiver::KeyedArchiver() : impl_(std::make_unique<Impl>()) {}
KeyedArchiver::~KeyedArchiver() = default;

void KeyedArchiver::encodeValue(const std::string& key, const Value& v) {
    Value stored;
    if (v.isBool() || v.isInt() || v.isReal())
        stored = v;  // scalars are kept inline, as encodeBool/encodeInt/encodeDouble do
    else
        stored = makeUid(impl_->objectFor(v));
    impl_->current()[key] = std::move(stored);
}

void KeyedArchiver::encodeObject(const std::string& key, const Coding* object) {
    std::int64_t uid = 0;
    if (object) {
        // Only an object still being encoded is reused. The same object encoded twice in turn gets
        // two entries, since it is erased from inProgress when done.
        auto cycle = impl_->inProgress.find(object);
        if (cycle != impl_->inProgress.end()) {
            uid = cycle->second;
        } else {
            uid = impl_->reserve();
            impl_->objects[static_cast<std::size_t>(uid)] = Value(Dict{});
            impl_->inProgress[object] = uid;
            // Pushing its index makes the object's own encode calls fill its entry.
            impl_->stack.push_back(uid);
            object->encodeWithCoder(*this);
            impl_->stack.pop_back();
            impl_->inProgress.erase(object);
            // The class reference is added after the members, so a new class entry follows the
            // object's children in the table.
            std::int64_t cls = impl_->classUid(object->archiveClassName());
            impl_->objects[static_cast<std::size_t>(uid)].dict()["$class"] = makeUid(cls);
        }
    }
    impl_->current()[key] = makeUid(uid);
}

void KeyedArchiver::encodeObjects(const std::string& key,
                                  const std::vector<const Coding*>& objects) {
    // The array object takes its place in "$objects" before its elements.
    std::int64_t arrayUid = impl_->reserve();
    impl_->objects[static_cast<std::size_t>(arrayUid)] = Value(Dict{});
    impl_->stack.push_back(arrayUid);
    Array refs;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Encode each element under a scratch key of the array entry, then move the reference.
        const std::string scratch = "$element";
        // encodeObject writes into the dictionary on top of the stack, which is this array's
        // entry; the reference is taken back from there.
        encodeObject(scratch, objects[i]);
        // The entry is fetched again after each element, since encoding the element can grow
        // objects and move the entry.
        Dict& entry = impl_->objects[static_cast<std::size_t>(arrayUid)].dict();
        refs.push_back(entry[scratch]);
        entry.erase(scratch);
    }
    impl_->stack.pop_back();
    std::int64_t cls = impl_->classUid("NSArray");
    // The scratch dictionary is replaced by the array's final form.
    impl_->objects[static_cast<std::size_t>(arrayUid)] =
        Value(Dict{{"NS.objects", Value(std::move(refs))}, {"$class", makeUid(cls)}});
    impl_->current()[key] = makeUid(arrayUid);
}

Value KeyedArchiver::finish() {
    return Value(Dict{{"$archiver", Value(kArchiverName)},
                      {"$version", Value(kArchiveVersion)},
                      {"$top", Value(impl_->top)},
                      {"$objects", Value(impl_->objects)}});
}

bool KeyedArchiver::writeToFile(const std::string& path, PlistFormat format) {
    return writePropertyList(path, finish(), format);
}

struct KeyedUnarchiver::Impl {
    // Shared between an unarchiver and every unarchiver that decodeObject or decodeObjects makes
    // from it, so current pointers into it stay valid as long as any of them lives.
    std::shared_ptr<const Value> archive;
    // The dictionary being read: "$top" for the first unarchiver, an object's entry for the rest.
    const Dict* current = nullptr;

    const Array& objects() const { return (*archive)["$objects"].asArray(); }

    // The "$objects" entry a reference points at; nullptr for nil or a bad reference.
    const Value* resolve(const Value& ref) const {
        std::uint64_t uid;
        // A value that is not a UID, such as an inline number, resolves to itself.
        if (!uidOf(ref, uid)) return &ref;
        const Array& objs = objects();
        // UID 0 is nil, and a UID past the end of the table is treated as nil too.
        if (uid == 0 || uid >= objs.size()) return nullptr;
        return &objs[uid];
    }

    std::string classNameOf(const Value& object) const {
        const Value* cls = resolve(object["$class"]);
        // A $class that is not a reference resolves to itself, and the object then has no class
        // name.
        if (!cls || cls == &object["$class"]) return {};
        return (*cls)["$classname"].asString();
    }

    // Plain value of a reference. `budget` bounds the work on damaged archives whose references
    // loop or fan out.
    Value plain(const Value& ref, int depth, long& budget) const {
        // One budget is shared across the whole walk and spent one unit per visit. A damaged
        // archive whose references fan out or loop therefore returns nulls once 250000 visits are
        // spent, and depth past kMaxDepth also gives null.
        if (depth > kMaxDepth || --budget < 0) return Value();
        const Value* obj = resolve(ref);
        if (!obj) return Value();
        // Entries without $class, such as strings and numbers, are plain already.
        if (!obj->isDict() || !obj->contains("$class")) return *obj;
        std::string cls = classNameOf(*obj);
        if (cls == "NSArray" || cls == "NSMutableArray" || cls == "NSSet" ||
            cls == "NSMutableSet" || cls == "NSOrderedSet" || cls == "NSMutableOrderedSet") {
            Array a;
            for (const Value& item : (*obj)["NS.objects"].asArray())
                a.push_back(plain(item, depth + 1, budget));
            return Value(std::move(a));
        }
        if (cls == "NSDictionary" || cls == "NSMutableDictionary") {
            Dict d;
            const Array& keys = (*obj)["NS.keys"].asArray();
            const Array& vals = (*obj)["NS.objects"].asArray();
            // Keys and values pair up by position, up to the shorter list; a key that is not a
            // string drops its pair.
            for (std::size_t i = 0; i < keys.size() && i < vals.size(); ++i) {
                Value k = plain(keys[i], depth + 1, budget);
                if (k.isString()) d[k.asString()] = plain(vals[i], depth + 1, budget);
            }
            return Value(std::move(d));
        }
        if (cls == "NSDate") return Value(Date{(*obj)["NS.time"].asReal()});
        if (cls == "NSString" || cls == "NSMutableString")
            return Value((*obj)["NS.string"].asString());
        if (cls == "NSData" || cls == "NSMutableData") return Value((*obj)["NS.data"].asData());
        return Value();  // a coded object: read it with decodeObject
    }
};

KeyedUnarchiver::KeyedUnarchiver() : impl_(std::make_unique<Impl>()) {}
KeyedUnarchiver::KeyedUnarchiver(KeyedUnarchiver&&) noexcept = default;
KeyedUnarchiver& KeyedUnarchiver::operator=(KeyedUnarchiver&&) noexcept = default;
KeyedUnarchiver::~KeyedUnarchiver() = default;

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromValue(const Value& archive) {
    // An archive needs a $top dictionary and a non-empty $objects table; $archiver is optional but
    // must match when present.
    if (!archive.isDict() || !archive["$top"].isDict() || !archive["$objects"].isArray() ||
        archive["$objects"].asArray().empty())
        return std::nullopt;
    if (archive.contains("$archiver") && archive["$archiver"].asString() != kArchiverName)
        return std::nullopt;
    KeyedUnarchiver u;
    // A copy of the archive is kept, so the unarchiver does not depend on the caller's value.
    u.impl_->archive = std::make_shared<const Value>(archive);
    u.impl_->current = &(*u.impl_->archive)["$top"].asDict();
    return u;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromFile(const std::string& path) {
    auto v = readPropertyList(path);
    if (!v) return std::nullopt;
    return fromValue(*v);
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromStoredFile(const std::string& path,
                                                               StoredPlist::State* state) {
    // Missing, unreadable and damaged files all answer nothing; state tells them apart, and a
    // damaged file has already been moved aside by then.
    StoredPlist stored = readStoredPropertyList(path);
    if (state) *state = stored.state;
    if (!stored.value) return std::nullopt;
    return fromValue(*stored.value);
}

bool KeyedUnarchiver::containsKey(const std::string& key) const {
    return impl_->current && impl_->current->count(key) > 0;
}

Value KeyedUnarchiver::decodeValue(const std::string& key) const {
    if (!impl_->current) return Value();
    auto it = impl_->current->find(key);
    if (it == impl_->current->end()) return Value();
    long budget = kDecodeBudget;
    return impl_->plain(it->second, 0, budget);
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::decodeObject(const std::string& key) const {
    if (!impl_->current) return std::nullopt;
    auto it = impl_->current->find(key);
    if (it == impl_->current->end()) return std::nullopt;
    std::uint64_t uid;
    // Only a reference is accepted; an inline dictionary under the key is not an object.
    if (!uidOf(it->second, uid)) return std::nullopt;
    const Value* obj = impl_->resolve(it->second);
    if (!obj || !obj->isDict()) return std::nullopt;
    KeyedUnarchiver u;
    u.impl_->archive = impl_->archive;
    u.impl_->current = &obj->asDict();
    return u;
}

std::vector<KeyedUnarchiver> KeyedUnarchiver::decodeObjects(const std::string& key) const {
    std::vector<KeyedUnarchiver> out;
    if (!impl_->current) return out;
    auto it = impl_->current->find(key);
    if (it == impl_->current->end()) return out;
    const Value* array = impl_->resolve(it->second);
    if (!array || !array->isDict()) return out;
    // Members that are not references to dictionaries are skipped, so the result can be shorter
    // than the stored array.
    for (const Value& ref : (*array)["NS.objects"].asArray()) {
        std::uint64_t uid;
        if (!uidOf(ref, uid)) continue;
        const Value* obj = impl_->resolve(ref);
        if (!obj || !obj->isDict()) continue;
        KeyedUnarchiver u;
        u.impl_->archive = impl_->archive;
        u.impl_->current = &obj->asDict();
        out.push_back(std::move(u));
    }
    return out;
}

std::string KeyedUnarchiver::className() const {
    if (!impl_->current) return {};
    auto it = impl_->current->find("$class");
    if (it == impl_->current->end()) return {};
    const Value* cls = impl_->resolve(it->second);
    // Same rule as classNameOf: a $class that is not a reference gives no name.
    if (!cls || cls == &it->second) return {};
    return (*cls)["$classname"].asString();
}

}  // namespace plat
