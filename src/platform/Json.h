#pragma once
// JSON text to and from property-list values.
//
// Reading: objects become Dict, arrays Array, strings string, integers int64 (unsigned ones that
// do not fit become double), other numbers double, true/false bool, null a null Value. Input is
// bounded: nesting deeper than maxDepth, or invalid UTF-8 or JSON, gives nullopt.
// Writing: Data becomes a Base64 string, Date its seconds since the reference date, a null Value
// null; non-finite numbers are written as null.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace plat {

std::optional<Value> parseJson(std::string_view text, int maxDepth = 64);
// A JSON object's Dict, or nullopt when the text is not exactly one JSON object.
std::optional<Dict> parseJsonObject(std::string_view text, int maxDepth = 64);
std::string toJson(const Value& v);

// The value with every null removed from dictionaries and arrays (property lists have no null).
Value droppingNulls(const Value& v);

}  // namespace plat
