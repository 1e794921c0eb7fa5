// The fast "%.6f" and "%.9g" against std::to_chars, which stands for printf: the values
// a lot's rows are made of (ratios of stored words, means of mesh cells, percentages,
// codes), exact halves at the sixth decimal, signs and zeros, and the edges of the fast
// way.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fields/decimal_text.h"

namespace {

std::string reference(double v, std::chars_format format, int precision)
{
    char text[400];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, format, precision);
    return std::string(text, r.ptr);
}

std::string fixed6(double v)
{
    std::string out;
    fields::append_fixed6(out, v);
    return out;
}

std::string general9(double v)
{
    std::string out;
    fields::append_general9(out, v);
    return out;
}

struct text_case {
    double value;
    const char *fixed;
    const char *general;
};

TEST(DecimalText, ChosenValues)
{
    const text_case CASES[] = {
        {0.0, "0.000000", "0"},
        {-0.0, "-0.000000", "-0"},
        {1.0 / 128, "0.007812", "0.0078125"}, // 7812.5 millionths, even below
        {3.0 / 128, "0.023438", "0.0234375"}, // 23437.5, even above
        {-1e-9, "-0.000000", "-1e-09"},       // rounds to zero, keeps its sign
        {0.9999995, "1.000000", "0.9999995"}, // just above the half: up to 1
        {563.0 / 1023, "0.550342", "0.550342131"},
        {1926.886877828054, "1926.886878", "1926.88688"},
        {4294.967295, "4294.967295", "4294.9673"}, // the last scaled value the fast way takes
        {4294.967296, "4294.967296", "4294.9673"},
        {65535.0, "65535.000000", "65535"},
        {999999999.0, "999999999.000000", "999999999"},
        {1e9, "1000000000.000000", "1e+09"},
        {-100.0, "-100.000000", "-100"},
        {12.5, "12.500000", "12.5"},
    };
    for (const text_case &c : CASES) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(fixed6(c.value), c.fixed);
        EXPECT_EQ(general9(c.value), c.general);
        EXPECT_EQ(fixed6(c.value), reference(c.value, std::chars_format::fixed, 6));
        EXPECT_EQ(general9(c.value), reference(c.value, std::chars_format::general, 9));
    }
}

// Every way a lot's value arises, many times over, the same bytes as to_chars.
void expect_same_as_to_chars(uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<double> values;
    for (int w = 0; w <= 65535; ++w) {
        values.push_back(static_cast<double>(static_cast<float>(w) / 1023.0f)); // a ratio
        values.push_back(static_cast<double>(w));                               // a code, a cell
        values.push_back(static_cast<double>(1.0f / (static_cast<float>(w) / 1023.0f)));
    }
    std::uniform_int_distribution<int64_t> sums(0, int64_t{65535} * 221);
    std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
    std::uniform_int_distribution<int64_t> halves(0, int64_t{1} << 40);
    for (int i = 0; i < 200000; ++i) {
        values.push_back(static_cast<double>(sums(random)) / 221);  // a mean of cells
        values.push_back(static_cast<double>(sums(random)) / 3200); // a percentage
        values.push_back(wide(random));
        // Dyadic values with exact halves at the sixth decimal, and their neighbours.
        const double half = (static_cast<double>(halves(random)) + 0.5) / 1e6;
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 1e10));
        values.push_back(static_cast<double>(halves(random) | 1) / 128);
    }
    int differ = 0;
    for (const double v : values) {
        if (fixed6(v) != reference(v, std::chars_format::fixed, 6) ||
            general9(v) != reference(v, std::chars_format::general, 9)) {
            ADD_FAILURE() << "value " << reference(v, std::chars_format::general, 17);
            if (++differ == 10) {
                break;
            }
        }
    }
}

TEST(DecimalText, SameAsToCharsOnRowValues)
{
    expect_same_as_to_chars(20261224);
}

// Each length of a small whole number, the step to the general way, and hex on both
// sides of one byte.
TEST(DecimalText, Integers)
{
    struct integer_case {
        int64_t value;
        const char *text;
    };
    const integer_case INTEGERS[] = {
        {0, "0"},
        {9, "9"},
        {10, "10"},
        {99, "99"},
        {100, "100"},
        {999, "999"},
        {1000, "1000"},
        {4954, "4954"},
        {9999, "9999"},
        {10000, "10000"},
        {-1, "-1"},
        {-32768, "-32768"},
        {INT64_MAX, "9223372036854775807"},
    };
    for (const integer_case &c : INTEGERS) {
        std::string out;
        fields::append_integer(out, c.value);
        EXPECT_EQ(out, c.text);
    }
    struct hex_case {
        uint64_t value;
        const char *text;
    };
    const hex_case HEXES[] = {
        {0x00, "0x00"},
        {0x05, "0x05"},
        {0x3f, "0x3f"},
        {0xff, "0xff"},
        {0x100, "0x100"},
        {0x123, "0x123"},
        {UINT64_MAX, "0xffffffffffffffff"},
    };
    for (const hex_case &c : HEXES) {
        std::string out;
        fields::append_hex(out, c.value);
        EXPECT_EQ(out, c.text);
    }
}

} // namespace
