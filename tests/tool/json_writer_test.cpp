// The JSON writer against texts written out by hand: the layout nlohmann's dump gives
// (compact, and indented by 2 under a margin), strings escaped and replaced as it
// escapes and replaces them, and its number texts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "fields/json_writer.h"

namespace {

using fields::json_writer;

// {"a": 1, "b": [1, 2], "c": [], "d": {}, "e": [{"f": null}], "g": "x"}
void put_sample(json_writer &w)
{
    w.open_object();
    w.put_key("a");
    w.put_integer(1);
    w.put_key("b");
    w.open_array();
    w.put_unsigned(1);
    w.put_unsigned(2);
    w.close_array();
    w.put_key("c");
    w.open_array();
    w.close_array();
    w.put_key("d");
    w.open_object();
    w.close_object();
    w.put_key("e");
    w.open_array();
    w.open_object();
    w.put_key("f");
    w.put_null();
    w.close_object();
    w.close_array();
    w.put_key("g");
    w.put_string("x");
    w.close_object();
}

std::string written(bool indented, unsigned margin, void (*put)(json_writer &))
{
    std::string out;
    json_writer w(out, indented, margin);
    put(w);
    w.finish();
    return out;
}

TEST(JsonWriter, LaysOutAsNlohmannDumps)
{
    EXPECT_EQ(written(false, 0, put_sample),
              R"({"a":1,"b":[1,2],"c":[],"d":{},"e":[{"f":null}],"g":"x"})");
    EXPECT_EQ(written(true, 0, put_sample), "{\n"
                                            "  \"a\": 1,\n"
                                            "  \"b\": [\n"
                                            "    1,\n"
                                            "    2\n"
                                            "  ],\n"
                                            "  \"c\": [],\n"
                                            "  \"d\": {},\n"
                                            "  \"e\": [\n"
                                            "    {\n"
                                            "      \"f\": null\n"
                                            "    }\n"
                                            "  ],\n"
                                            "  \"g\": \"x\"\n"
                                            "}");
    // Under a margin: the first line is the caller's, every later one four deeper.
    EXPECT_EQ(written(true, 4, put_sample), "{\n"
                                            "      \"a\": 1,\n"
                                            "      \"b\": [\n"
                                            "        1,\n"
                                            "        2\n"
                                            "      ],\n"
                                            "      \"c\": [],\n"
                                            "      \"d\": {},\n"
                                            "      \"e\": [\n"
                                            "        {\n"
                                            "          \"f\": null\n"
                                            "        }\n"
                                            "      ],\n"
                                            "      \"g\": \"x\"\n"
                                            "    }");
}

// A value nlohmann holds, nested at the writer's depth; a hole's place.
TEST(JsonWriter, NlohmannValuesAndHoles)
{
    const auto put_limit = [](json_writer &w) {
        w.open_object();
        w.put_key("limit");
        w.put_json({{"max", 3.8}, {"min", {1, 2}}});
        w.put_key("rule");
        w.put_bool(true);
        w.close_object();
    };
    EXPECT_EQ(written(false, 0, put_limit), R"({"limit":{"max":3.8,"min":[1,2]},"rule":true})");
    EXPECT_EQ(written(true, 2, put_limit), "{\n"
                                           "    \"limit\": {\n"
                                           "      \"max\": 3.8,\n"
                                           "      \"min\": [\n"
                                           "        1,\n"
                                           "        2\n"
                                           "      ]\n"
                                           "    },\n"
                                           "    \"rule\": true\n"
                                           "  }");

    std::string out;
    json_writer w(out, false);
    w.open_object();
    w.put_key("export");
    w.put_placeholder();
    const size_t hole = out.size();
    w.put_key("file_size");
    w.put_unsigned(4954);
    w.close_object();
    w.finish();
    out.insert(hole, "{}");
    EXPECT_EQ(out, R"({"export":{},"file_size":4954})");
}

struct text_case {
    const char *name;
    std::string text;
    std::string json;
};

const text_case TEXT_CASES[] = {
    {"Plain", "lot/m01.bin", "\"lot/m01.bin\""},
    {"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")"},
    {"NamedEscapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
    {"OtherControlBytesInLowerCaseHex", "\x01\x0b\x0e\x1f", R"("\u0001\u000b\u000e\u001f")"},
    {"NulByte", std::string("a\0b", 3), R"("a\u0000b")"},
    {"DeleteAsItIs", "a\x7f", "\"a\x7f\""},
    {"Utf8AsItIs", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
    {"InvalidByteReplaced",
     "a\xff"
     "b",
     "\"a\xef\xbf\xbd"
     "b\""},
    {"LoneContinuationReplaced", "\x80x", "\"\xef\xbf\xbdx\""},
    {"SequenceCutByPlainByte", "\xc3(", "\"\xef\xbf\xbd(\""},
    {"SequenceCutByTheEnd", "ab\xe2\x82", "\"ab\xef\xbf\xbd\""},
    {"EscapesBetweenUtf8", "\xc3\xa9\n\xc3\xa9", "\"\xc3\xa9\\n\xc3\xa9\""},
    // Around the 16 bytes looked at together: the byte that needs escaping last in the
    // first 16, first in the next 16, and after 31 plain ones.
    {"ControlAt15", "aaaaaaaaaaaaaaa\nb", "\"aaaaaaaaaaaaaaa\\nb\""},
    {"ControlAt16", "aaaaaaaaaaaaaaaa\nb", "\"aaaaaaaaaaaaaaaa\\nb\""},
    {"QuoteAt31", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"", "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\\"\""},
    // Longer than what the writer holds before it appends.
    {"LongerThanTheWritersRoom", std::string(5000, 'x') + "\t",
     "\"" + std::string(5000, 'x') + "\\t\""},
    {"Empty", "", "\"\""},
};

TEST(JsonWriter, StringsAsNlohmannEscapesThem)
{
    for (const text_case &c : TEXT_CASES) {
        SCOPED_TRACE(c.name);
        std::string out;
        json_writer w(out, true);
        w.open_array();
        w.put_string(c.text);
        w.close_array();
        w.finish();
        EXPECT_EQ(out, "[\n  " + c.json + "\n]");
    }
}

struct number_case {
    const char *name;
    double v;
    const char *json;
};

const number_case NUMBER_CASES[] = {
    {"Zero", 0.0, "0.0"},
    {"NegativeZero", -0.0, "-0.0"},
    {"WholeCell", 1024.0, "1024.0"},
    {"NegativeWhole", -3.0, "-3.0"},
    {"LargestWholeOfTheShortWay", 999999999.0, "999999999.0"},
    {"FirstWholeOfNlohmannsWay", 1e9, "1000000000.0"},
    {"FifteenDigits", 123456789012345.0, "123456789012345.0"},
    {"SixteenDigitsInExponentForm", 1e15, "1e+15"},
    {"LargeExponent", 1e20, "1e+20"},
    {"FloatWidened", static_cast<double>(0.15f), "0.15000000596046448"},
    {"FloatRatio", static_cast<double>(563.0f / 1023.0f), "0.5503421425819397"},
    {"BinaryFraction", 3000.0 / 1024.0, "2.9296875"},
    {"MeshMean", 1926.8868778280544, "1926.8868778280544"},
    {"SmallFixed", 0.0001, "0.0001"},
    {"SmallInExponentForm", 0.00001, "1e-05"},
    {"NegativeFraction", -1.5, "-1.5"},
    {"NotANumber", std::nan(""), "null"},
    {"Infinity", std::numeric_limits<double>::infinity(), "null"},
};

TEST(JsonWriter, NumbersAsNlohmannWritesThem)
{
    for (const number_case &c : NUMBER_CASES) {
        SCOPED_TRACE(c.name);
        std::string out;
        json_writer w(out, false);
        w.put_number(c.v);
        w.finish();
        EXPECT_EQ(out, c.json);
    }
    std::string out;
    json_writer w(out, false);
    w.open_array();
    w.put_integer(INT64_MIN);
    w.put_integer(-1);
    w.put_integer(0);
    w.put_unsigned(4954);
    w.put_unsigned(UINT64_MAX);
    w.close_array();
    w.finish();
    EXPECT_EQ(out, "[-9223372036854775808,-1,0,4954,18446744073709551615]");
}

} // namespace
