// The fast ways, and std::to_chars behind them. A value v with v * 10^6 below 2^32 is
// rounded to six decimals in whole numbers: the product's own rounding is off by less
// than 2^-21, so its fraction tells the rounding unless it lies within 2^-20 of one
// half, where the product's exact error decides (half_side), or for the tiniest values
// to_chars. A whole number below 10^9 is "%.9g" as its digits.
#include "fields/decimal_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace fields {
namespace {

constexpr double FIXED6_SCALE = 1e6;
constexpr double FIXED6_FAST_LIMIT = 4294967296.0; // 2^32
constexpr double TIE_MARGIN = 1.0 / 1048576.0;     // 2^-20
constexpr double GENERAL9_FAST_LIMIT = 1e9;
constexpr int FIXED_PRECISION = 6;
constexpr size_t FIXED_DECIMALS = 6;
constexpr int GENERAL_PRECISION = 9;

constexpr uint64_t MILLION = 1000000;
constexpr uint64_t SMALL_WHOLE_LIMIT = 10000; // put_small takes the numbers below it
static_assert(FIXED6_FAST_LIMIT / FIXED6_SCALE <
              SMALL_WHOLE_LIMIT); // the whole part of the fast way
constexpr uint64_t BYTE_LIMIT = 0x100;
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// "00", "01", ... "99", two characters each.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
        pairs[i * 2] = static_cast<char>('0' + i / 10);
        pairs[i * 2 + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The two digits of v, below 100, copied as one piece.
void put_pair(char *at, uint32_t v)
{
    std::memcpy(at, &DIGIT_PAIRS[v * 2], 2);
}

// v, below SMALL_WHOLE_LIMIT, in its one to four digits; the end returned. Most whole
// numbers of a row (codes, cells, sizes, the whole part of a ratio or a mean) are
// small, and telling their length by three comparisons costs less than the general
// digit loop of to_chars.
char *put_small(char *at, uint32_t v)
{
    if (v >= 1000) {
        put_pair(at, v / 100);
        put_pair(at + 2, v % 100);
        return at + 4;
    }
    if (v >= 100) {
        at[0] = static_cast<char>('0' + v / 100);
        put_pair(at + 1, v % 100);
        return at + 3;
    }
    if (v >= 10) {
        put_pair(at, v);
        return at + 2;
    }
    at[0] = static_cast<char>('0' + v);
    return at + 1;
}

// A whole number of any size, small ones by put_small.
char *put_whole_number(char *at, char *limit, uint64_t v)
{
    if (v < SMALL_WHOLE_LIMIT) {
        return put_small(at, static_cast<uint32_t>(v));
    }
    return std::to_chars(at, limit, v).ptr;
}

constexpr int UNDECIDED = 2;
constexpr double EXACT_PRODUCT_LEAST = 0x1p-900; // far above where the product's error underflows

// Whether magnitude * 10^6 lies above (1), below (-1) or exactly on (0) the half between
// two whole millionths, from its rounded product scaled and that product's fraction;
// UNDECIDED where that cannot be told here. Away from the half the rounded fraction tells
// (the product is off by less than 2^-21). Near it the product's exact error, which fma
// gives for a magnitude whose product does not underflow, is added: fraction - 0.5 is
// exact there, and the sign of the rounded sum is the sign of the exact one.
int half_side(double magnitude, double scaled, double fraction)
{
    const double off = fraction - 0.5;
    if (std::fabs(off) > TIE_MARGIN) {
        return off > 0 ? 1 : -1;
    }
    if (magnitude < EXACT_PRODUCT_LEAST) {
        return UNDECIDED;
    }
    const double error = std::fma(magnitude, FIXED6_SCALE, -scaled);
    const double exact_off = off + error;
    return exact_off > 0 ? 1 : (exact_off < 0 ? -1 : 0);
}

// "%.6f" or "%.9g" of any finite double by to_chars.
char *put_to_chars(char *out, double v, std::chars_format format, int precision)
{
    return std::to_chars(out, out + NUMBER_TEXT_MAX, v, format, precision).ptr;
}

} // namespace

char *put_fixed6(char *out, double v)
{
    const double scaled = std::fabs(v) * FIXED6_SCALE;
    if (scaled < FIXED6_FAST_LIMIT) {
        // The conversion drops the fraction, which for a value this far from 2^64 and
        // not below zero is the floor (std::floor is a library call or a longer
        // sequence without SSE4.1).
        const auto floor_n = static_cast<uint64_t>(scaled);
        const double fraction = scaled - static_cast<double>(floor_n);
        const int side = half_side(std::fabs(v), scaled, fraction);
        if (side != UNDECIDED) {
            // Above the half up; on it exactly, to the even neighbour, as printf does.
            const uint64_t n = floor_n + (side > 0 || (side == 0 && floor_n % 2 == 1) ? 1 : 0);
            // The sign, the whole part (at most four digits below 2^32 / 10^6), the point
            // and the six decimals as three pairs of digits, which do not wait on each
            // other as a digit after digit division would.
            const uint64_t units = n / MILLION;
            const auto millionths = static_cast<uint32_t>(n % MILLION);
            char *at = out;
            if (std::signbit(v)) {
                *at++ = '-';
            }
            at = put_small(at, static_cast<uint32_t>(units));
            *at++ = '.';
            put_pair(at, millionths / 10000);
            put_pair(at + 2, millionths / 100 % 100);
            put_pair(at + 4, millionths % 100);
            return at + FIXED_DECIMALS;
        }
    }
    return put_to_chars(out, v, std::chars_format::fixed, FIXED_PRECISION);
}

char *put_general9(char *out, double v)
{
    if (std::fabs(v) < GENERAL9_FAST_LIMIT && v == std::trunc(v)) {
        char *at = out;
        if (std::signbit(v)) {
            *at++ = '-';
        }
        return put_whole_number(at, out + NUMBER_TEXT_MAX, static_cast<uint64_t>(std::fabs(v)));
    }
    return put_to_chars(out, v, std::chars_format::general, GENERAL_PRECISION);
}

char *put_integer(char *out, int64_t v)
{
    if (v < 0) {
        return std::to_chars(out, out + NUMBER_TEXT_MAX, v).ptr;
    }
    return put_whole_number(out, out + NUMBER_TEXT_MAX, static_cast<uint64_t>(v));
}

char *put_hex(char *out, uint64_t v)
{
    // "0x", then at least two digits: a byte's two (most hex values of a row are ids
    // and masks below 0x100), a larger value's by to_chars.
    out[0] = '0';
    out[1] = 'x';
    if (v < BYTE_LIMIT) {
        out[2] = HEX_DIGITS[v >> 4];
        out[3] = HEX_DIGITS[v & 0xFu];
        return out + 4;
    }
    return std::to_chars(out + 2, out + NUMBER_TEXT_MAX, v, 16).ptr;
}

namespace {

// The text put gives of v, appended to out.
template <typename T> void append_put(std::string &out, char *(*put)(char *, T), T v)
{
    char text[NUMBER_TEXT_MAX];
    out.append(text, static_cast<size_t>(put(text, v) - text));
}

} // namespace

void append_fixed6(std::string &out, double v)
{
    append_put(out, put_fixed6, v);
}

void append_general9(std::string &out, double v)
{
    append_put(out, put_general9, v);
}

void append_integer(std::string &out, int64_t v)
{
    append_put(out, put_integer, v);
}

void append_hex(std::string &out, uint64_t v)
{
    append_put(out, put_hex, v);
}

} // namespace fields
