// Property-list values: lenient readers, lookups and printing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "platform/Value.h"

using namespace plat;

namespace {

// Each row gives a value and what asBool, asInt, asReal and asString should return when the
// fallbacks are false, 99, 99.0 and "fb". A result equal to the fallback means the reader refused
// that kind.
TEST(Value, LenientReadersConvertNumbersOnly) {
    struct Case {
        Value v;
        bool b;
        std::int64_t i;
        double d;
        std::string s;
    };
    // 2.9 truncates to 2 for asInt. NaN and 1e300 fall back to 99 because neither fits an int64,
    // yet both read as true. The string "12" is never parsed as a number, and null or an array
    // refuses every reader.
    const std::vector<Case> cases{
        {Value(true), true, 1, 1.0, "fb"},
        {Value(0), false, 0, 0.0, "fb"},
        {Value(-7), true, -7, -7.0, "fb"},
        {Value(2.9), true, 2, 2.9, "fb"},
        {Value(std::nan("")), true, 99, std::nan(""), "fb"},
        {Value(1e300), true, 99, 1e300, "fb"},
        {Value("12"), false, 99, 99.0, "12"},
        {Value(), false, 99, 99.0, "fb"},
        {Value(Array{Value(1)}), false, 99, 99.0, "fb"},
    };
    for (const Case& c : cases) {
        // Printing the value labels the row, so a failing expectation names its case.
        SCOPED_TRACE(testing::PrintToString(c.v));
        EXPECT_EQ(c.v.asBool(false), c.b);
        EXPECT_EQ(c.v.asInt(99), c.i);
        // NaN never equals itself, so NaN rows are checked with isnan instead of EXPECT_DOUBLE_EQ.
        if (std::isnan(c.d))
            EXPECT_TRUE(std::isnan(c.v.asReal(99)));
        else
            EXPECT_DOUBLE_EQ(c.v.asReal(99), c.d);
        EXPECT_EQ(c.v.asString("fb"), c.s);
    }
    // Container, data and date readers on an int give empty or default results rather than
    // failing.
    EXPECT_TRUE(Value(5).asArray().empty());
    EXPECT_TRUE(Value(5).asDict().empty());
    EXPECT_TRUE(Value(5).asData().empty());
    EXPECT_EQ(Value(5).asDate(), Date{});
}

TEST(Value, LookupsAndIntegerKinds) {
    Value d(Dict{{"a", Value(1)}, {"nested", Value(Dict{{"b", Value("x")}})}});
    EXPECT_EQ(d["nested"]["b"], Value("x"));
    // A missing key, or indexing a non-dictionary, yields null, so chained lookups need no checks
    // between steps.
    EXPECT_TRUE(d["missing"]["deeper"].isNull());
    EXPECT_TRUE(Value(3)["a"].isNull());
    EXPECT_TRUE(d.contains("a"));
    EXPECT_FALSE(d.contains("b"));
    // size() is an unsigned std::size_t, and it must still compare equal to Value(2), the integer
    // kind.
    d.dict()["c"] = Value(std::vector<int>{1, 2}.size());  // sizes are integers
    EXPECT_EQ(d["c"], Value(2));
    EXPECT_TRUE(Value(3u).isInt());
    EXPECT_TRUE(Value(3LL).isInt());
    EXPECT_TRUE(Value(3ULL).isInt());
    EXPECT_TRUE(Value(1.5f).isReal());
    // A bool counts as a number, matching the readers above, while a numeric string does not.
    EXPECT_TRUE(Value(true).isNumber());
    EXPECT_FALSE(Value("1").isNumber());
}

TEST(Value, PrintsReadably) {
    Value v(Dict{{"list", Value(Array{Value(1), Value(2.0), Value("t\"x\n")})},
                 {"n", Value()},
                 {"ok", Value(true)},
                 {"raw", Value(Data{1, 2, 3})}});
    std::ostringstream os;
    // Strings print quoted with escapes (a newline as \x0a), reals keep ".0", null prints as null
    // and data only as its byte count. The trailing 42 shows the stream is returned for chaining.
    os << v << ' ' << 42;
    EXPECT_EQ(os.str(),
              "{\"list\": [1, 2.0, \"t\\\"x\\x0a\"], \"n\": null, \"ok\": true, \"raw\": <3 "
              "bytes>} 42");
}

}  // namespace
