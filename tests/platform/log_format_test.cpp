// The log stand-in writes each kept line as the C library's vsnprintf writes it, byte for
// byte and with the same count: at the edges of its own way of writing numbers, at the
// buffer's end, and over every format the library logs with seeded random arguments.
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/types.h>
#include <gtest/gtest.h>

#include "library_sources.h"
#include "log_format.h"
#include "log_stub.h"

namespace {

// Fills every buffer before a call. The texts formatted here are plain ASCII, so this byte is
// never part of one, and a changed byte means that something was written there.
constexpr char UNWRITTEN = static_cast<char>(0xA5);
// Room for every text in EDGE_CASES, the longest of which has 18 characters, so none of them is
// cut.
constexpr size_t EDGE_BUFFER_SIZE = 64;
constexpr size_t GUARD_SIZE = 16; // bytes past the size a call is given, never to be written

// The whole buffer is kept, not just the text, so that two results also differ when one call wrote
// behind its terminating zero or past the size it was given.
struct formatted {
    std::string bytes; // the buffer and its guard after the call, UNWRITTEN where unwritten
    int count;
    bool direct; // written by the stand-in itself, not handed to vsnprintf
};

// The attribute has the compiler check the literal formats of the edge cases against their
// arguments: parameter 2 is the format, and the values start at 3.
formatted stand_in(size_t size, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
formatted stand_in(size_t size, const char *fmt, ...)
{
    std::string bytes(size + GUARD_SIZE, UNWRITTEN);
    std::string direct_bytes(size + GUARD_SIZE, UNWRITTEN);
    va_list args;
    va_start(args, fmt);
    // A va_list can be read through only once, so the second call needs a copy, and the copy has
    // to be taken before the first call uses up args.
    va_list again;
    va_copy(again, args);
    const int count = log_stub_vformat(bytes.data(), size, fmt, args);
    const int direct = log_stub_vformat_direct(direct_bytes.data(), size, fmt, again);
    va_end(again);
    va_end(args);
    return {bytes, count, direct != LOG_STUB_NOT_DIRECT};
}

formatted c_library(size_t size, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The reference for stand_in: the same size, guard and filler, so that the two results can be
// compared byte for byte. The direct flag has no meaning on this side and stays false.
formatted c_library(size_t size, const char *fmt, ...)
{
    std::string bytes(size + GUARD_SIZE, UNWRITTEN);
    va_list args;
    va_start(args, fmt);
    const int count = vsnprintf(bytes.data(), size, fmt, args);
    va_end(args);
    return {bytes, count, false};
}

// The text up to its terminating zero, or the whole buffer where it has none.
std::string kept_text(const formatted &f)
{
    // Without a zero, find gives npos and substr takes everything: for a call of size 0 that is
    // the 16 filler bytes of the guard.
    return f.bytes.substr(0, f.bytes.find('\0'));
}

// Takes the arguments by value, so that random ones are drawn once, at the call, and both
// formatters get the same values. The size may be 0. The flag direct is set whether or not the
// results agree.
template <typename... Args>
::testing::AssertionResult same_as_c_library(bool &direct, size_t size, const char *fmt,
                                             Args... args)
{
    const formatted ours = stand_in(size, fmt, args...);
    const formatted theirs = c_library(size, fmt, args...);
    direct = ours.direct;
    // The count is compared apart from the bytes, because in a cut line it tells the full length,
    // which the buffer no longer shows.
    if (ours.bytes == theirs.bytes && ours.count == theirs.count) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "in " << size << " bytes, the stand-in gives \"" << kept_text(ours) << "\" ("
           << ours.count << (ours.direct ? ", direct" : "") << "), vsnprintf \""
           << kept_text(theirs) << "\" (" << theirs.count << ")";
}

// One call with its fixed result. Variadic arguments of differing types cannot be stored in a
// table, so each case carries a lambda without captures that makes the call. The text is written
// out, so the expectation does not rest on vsnprintf.
struct edge_case {
    const char *name;
    formatted (*run)();
    const char *text;
    bool direct;
};

// Floats reach a conversion widened to double, as the library passes them.
double widened(float f)
{
    // A float in a variadic call becomes a double anyway; the cast makes that visible and loses
    // nothing, as every float is also a double.
    return static_cast<double>(f);
}

// The largest floats whose value times 10^N still lies below 2^53, and the next ones.
constexpr float LARGEST_AT_3 = 0x1.0624dcp+43f; // 9007198633984
// The limit is 2^53 = 9007199254740992, up to which a double holds every whole number.
// 9007198633984 * 1000 = 9007198633984000 lies below it; this next float, 2^20 higher, gives
// 9007199682560000 and lies above.
constexpr float FIRST_PAST_3 = 0x1.0624dep+43f; // 9007199682560
// The same limit at six places: 9007199232 * 10^6 = 9007199232000000 is still below 2^53.
constexpr float LARGEST_AT_6 = 0x1.0c6f7ap+33f; // 9007199232
// One float step, 1024, further on, the product is 9007200256000000 and past the limit.
constexpr float FIRST_PAST_6 = 0x1.0c6f7cp+33f; // 9007200256

const edge_case EDGE_CASES[] = {
    {"TieRoundsDownToEven", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", 0.0625); }, "0.062",
     true},
    {"TieRoundsUpToEven", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", 0.1875); }, "0.188", true},
    {"NegativeTie", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", -0.0625); }, "-0.062", true},
    {"TieAtNoDigitsDown", [] { return stand_in(EDGE_BUFFER_SIZE, "%.0f", 2.5); }, "2", true},
    {"TieAtNoDigitsUp", [] { return stand_in(EDGE_BUFFER_SIZE, "%.0f", 3.5); }, "4", true},
    {"HalfAtNoDigits", [] { return stand_in(EDGE_BUFFER_SIZE, "%.0f", 0.5); }, "0", true},
    {"EmptyPrecision", [] { return stand_in(EDGE_BUFFER_SIZE, "%.f", 1.5); }, "2", true},
    {"AboveTie", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", widened(0.0005f)); }, "0.001",
     true},
    {"CarryIntoWholePart", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", widened(9.9996f)); },
     "10.000", true},
    {"NegativeRoundsToZero", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", widened(-0.0004f)); },
     "-0.000", true},
    {"NegativeZero", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", -0.0); }, "-0.000", true},
    {"NegativeZeroDefault", [] { return stand_in(EDGE_BUFFER_SIZE, "%f", -0.0); }, "-0.000000",
     true},
    {"Zero", [] { return stand_in(EDGE_BUFFER_SIZE, "%f", 0.0); }, "0.000000", true},
    {"SmallestSubnormal", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", 0x1p-149); }, "0.000",
     true},
    {"FloatDefaultPrecision", [] { return stand_in(EDGE_BUFFER_SIZE, "%f", widened(1.1f)); },
     "1.100000", true},
    {"NinePlaces", [] { return stand_in(EDGE_BUFFER_SIZE, "%.9f", widened(0.1f)); }, "0.100000001",
     true},
    {"TenPlaces", [] { return stand_in(EDGE_BUFFER_SIZE, "%.10f", widened(0.1f)); }, "0.1000000015",
     false},
    {"LargestAtThree", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", widened(LARGEST_AT_3)); },
     "9007198633984.000", true},
    {"NegativeLargestAtThree",
     [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", widened(-LARGEST_AT_3)); },
     "-9007198633984.000", true},
    {"FirstPastThree", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", widened(FIRST_PAST_3)); },
     "9007199682560.000", false},
    {"LargestAtSix", [] { return stand_in(EDGE_BUFFER_SIZE, "%f", widened(LARGEST_AT_6)); },
     "9007199232.000000", true},
    {"FirstPastSix", [] { return stand_in(EDGE_BUFFER_SIZE, "%f", widened(FIRST_PAST_6)); },
     "9007200256.000000", false},
    {"DoubleThatIsNoFloat", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", 0.1); }, "0.100", false},
    {"Infinity", [] { return stand_in(EDGE_BUFFER_SIZE, "%f", HUGE_VAL); }, "inf", false},
    {"NegativeInfinity", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", -HUGE_VAL); }, "-inf",
     false},
    {"NotANumber", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3f", std::nan("")); }, "nan", false},
    {"NegativeNotANumber", [] { return stand_in(EDGE_BUFFER_SIZE, "%f", -std::nan("")); }, "-nan",
     false},
    {"IntMin", [] { return stand_in(EDGE_BUFFER_SIZE, "%d", INT_MIN); }, "-2147483648", true},
    {"IntMax", [] { return stand_in(EDGE_BUFFER_SIZE, "%d", INT_MAX); }, "2147483647", true},
    {"UnsignedMax", [] { return stand_in(EDGE_BUFFER_SIZE, "%u", UINT_MAX); }, "4294967295", true},
    {"HexZero", [] { return stand_in(EDGE_BUFFER_SIZE, "0x%x", 0U); }, "0x0", true},
    {"HexHighBit", [] { return stand_in(EDGE_BUFFER_SIZE, "%x", 0x80000000U); }, "80000000", true},
    {"SignedSizeNegative",
     [] { return stand_in(EDGE_BUFFER_SIZE, "%zd", static_cast<ssize_t>(-4954)); }, "-4954", true},
    {"SizeZero", [] { return stand_in(EDGE_BUFFER_SIZE, "%zu", static_cast<size_t>(0)); }, "0",
     true},
    {"NullString",
     [] {
         // Read at run time, so that the compiler does not object to the null it passes.
         const char *volatile none = nullptr;
         // Standard C leaves a null for %s undefined; the expected "(null)", like "(nil)" for a
         // null %p, is what glibc prints.
         return stand_in(EDGE_BUFFER_SIZE, "[%s]", none);
     },
     "[(null)]", true},
    {"EmptyString", [] { return stand_in(EDGE_BUFFER_SIZE, "[%s]", ""); }, "[]", true},
    {"NullPointer",
     [] { return stand_in(EDGE_BUFFER_SIZE, "%p", static_cast<const void *>(nullptr)); }, "(nil)",
     true},
    {"Pointer",
     [] {
         // Made from a number so that the printed text is known beforehand. The pointer is only
         // printed, never followed.
         const auto *pointer = reinterpret_cast<const void *>( // NOLINT(performance-no-int-to-ptr)
             uintptr_t{0x1a2b});
         return stand_in(EDGE_BUFFER_SIZE, "%p", pointer);
     },
     "0x1a2b", true},
    {"Percent", [] { return stand_in(EDGE_BUFFER_SIZE, "100%% of %d", 4954); }, "100% of 4954",
     true},
    {"Width", [] { return stand_in(EDGE_BUFFER_SIZE, "%5d|", 42); }, "   42|", false},
    {"Flag", [] { return stand_in(EDGE_BUFFER_SIZE, "%+d", 42); }, "+42", false},
    {"OtherLength", [] { return stand_in(EDGE_BUFFER_SIZE, "%ld", -42L); }, "-42", false},
    {"OtherConversion", [] { return stand_in(EDGE_BUFFER_SIZE, "%c%c", 'o', 'k'); }, "ok", false},
    {"PrecisionOnAnInteger", [] { return stand_in(EDGE_BUFFER_SIZE, "%.3d", 7); }, "007", false},
    {"SizeOnHex", [] { return stand_in(EDGE_BUFFER_SIZE, "%zx", static_cast<size_t>(255)); }, "ff",
     false},
    {"HandedOverAfterDirectOnes",
     [] { return stand_in(EDGE_BUFFER_SIZE, "%s:%d,%.3f %4d", "pdaf", 73, 1.5, 9); },
     "pdaf:73,1.500    9", false},
    {"ValueHandedOverAfterDirectOnes",
     [] { return stand_in(EDGE_BUFFER_SIZE, "%s:%d,%.3f %.3f", "lsc", 29, 1.5, 0.1); },
     "lsc:29,1.500 0.100", false},
};

// Checks each case against its written text, its count and its way of being formatted, and then
// the rest of the buffer.
TEST(LogFormat, EdgesOfTheDirectWay)
{
    for (const edge_case &c : EDGE_CASES) {
        SCOPED_TRACE(c.name);
        const formatted f = c.run();
        EXPECT_EQ(kept_text(f), c.text);
        // As with vsnprintf, the count leaves out the terminating zero.
        EXPECT_EQ(f.count, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(f.direct, c.direct);
        EXPECT_EQ(f.bytes.substr(std::strlen(c.text) + 1),
                  std::string(EDGE_BUFFER_SIZE + GUARD_SIZE - std::strlen(c.text) - 1, UNWRITTEN));
    }
}

// A null kept and an empty one differ: with size 0 not even a terminator may be written, with size
// 1 the terminator is all there is.
struct cut_case {
    size_t size;
    const char *kept; // nullptr: nothing written at all
};

// "ab: 12: 1.500" is 13 bytes.
const cut_case CUT_CASES[] = {
    {0, nullptr},          {1, ""},
    {5, "ab: "},           {6, "ab: 1"},
    {11, "ab: 12: 1."},    {13, "ab: 12: 1.50"},
    {14, "ab: 12: 1.500"}, {15, "ab: 12: 1.500"},
};

// The sizes lie on both sides of 14, the first that holds the 13 characters and their zero, and
// some of them cut the line inside a number.
TEST(LogFormat, CutAtTheBufferEnd)
{
    for (const cut_case &c : CUT_CASES) {
        SCOPED_TRACE(c.size);
        const formatted f = stand_in(c.size, "%s: %d: %.3f", "ab", 12, 1.5);
        std::string expected(c.size + GUARD_SIZE, UNWRITTEN);
        if (c.kept != nullptr) {
            // The length plus one takes in the terminator, and as many bytes are replaced as are
            // put in, so expected keeps its size. For size 5 that is "ab: " and a zero, then 16
            // filler bytes.
            expected.replace(0, std::strlen(c.kept) + 1, c.kept, std::strlen(c.kept) + 1);
        }
        EXPECT_EQ(f.bytes, expected);
        // The count is the length of the uncut line whatever the size, even 0, as vsnprintf
        // returns it.
        EXPECT_EQ(f.count, 13);
        // A short buffer is no reason to hand the line over; the direct way does its own cutting.
        EXPECT_TRUE(f.direct);
    }
}

// Random arguments of every kind the library's formats read. Most calls take values the
// stand-in writes itself; one in four takes values from every range, most of which it
// hands to vsnprintf.
struct random_values {
    // The seed repeats a run within one build. Other compilers or libraries may draw other values,
    // since neither the distributions nor the order in which a call's arguments are evaluated is
    // fixed by the language.
    std::mt19937_64 rng;
    // Set by compare_calls before each call; only random_ratio reads it.
    bool any_value;
    // Owns the characters that random_text points to. One text per call is the limit, as a second
    // would overwrite the first before it is printed.
    std::string text_storage;
};

// Draws the width first and then a number of at most that many bits, so that short numbers come up
// as often as long ones. With a width of 8 the shift by 56 leaves 0 to 255. Width 0 is answered
// apart, because shifting a 64-bit value by 64 is undefined. bits_max may be at most 64.
uint64_t random_bits(random_values &v, int bits_max)
{
    const int bits = std::uniform_int_distribution<int>(0, bits_max)(v.rng);
    return bits == 0 ? 0 : v.rng() >> (64 - bits);
}

bool coin(random_values &v)
{
    return (v.rng() & 1) != 0;
}

// Whole numbers of every size and both signs.
int random_int(random_values &v)
{
    // The sign is changed in unsigned arithmetic, which wraps instead of overflowing: 5 becomes
    // 4294967291, read as -5, and 0x80000000 stays itself, read as INT_MIN.
    auto u = static_cast<uint32_t>(random_bits(v, 32));
    return static_cast<int>(coin(v) ? 0U - u : u);
}

unsigned random_unsigned(random_values &v)
{
    return static_cast<unsigned>(random_bits(v, 32));
}

ssize_t random_signed_size(random_values &v)
{
    // The width follows the build's size_t, 32 or 64 bits, and the negation again wraps in the
    // unsigned type.
    auto u = static_cast<size_t>(random_bits(v, sizeof(size_t) * CHAR_BIT));
    return static_cast<ssize_t>(coin(v) ? 0U - u : u);
}

size_t random_size(random_values &v)
{
    return static_cast<size_t>(random_bits(v, sizeof(size_t) * CHAR_BIT));
}

const void *random_pointer(random_values &v)
{
    // Any address will do, as it is only printed. Zero comes up whenever the drawn width is 0, so
    // the null pointer's own text is compared too.
    return reinterpret_cast<const void *>( // NOLINT(performance-no-int-to-ptr)
        static_cast<uintptr_t>(random_bits(v, sizeof(uintptr_t) * CHAR_BIT)));
}

// A name as the library passes them, or now and then none; valid until the next call.
const char *random_text(random_values &v)
{
    // One text in sixteen is null, to compare the "(null)" both sides print for it.
    if (v.rng() % 16 == 0) {
        return nullptr;
    }
    // Lengths run from 0 to 47, so the empty text is among them.
    v.text_storage.assign(v.rng() % 48, ' ');
    for (char &c : v.text_storage) {
        // Gives the characters 32 to 126. A zero can never cut the text short, while a percent
        // sign can occur and has to come out as plain text, since it stands in an argument and not
        // in the format.
        c = static_cast<char>(' ' + v.rng() % 95);
    }
    return v.text_storage.c_str();
}

// A float widened to double: of any exponent from 2^-60 to 2^43, or a whole number over a
// power of two up to 2^12 (among them the ties of every precision up to 9 places); from
// every range, also any float at all (subnormals, infinities, NaN) or a double that is
// no float.
double random_ratio(random_values &v)
{
    const double sign = coin(v) ? -1.0 : 1.0;
    // Without any_value only the first two cases can be drawn, and both give values that are
    // exactly a float. With it all four are equally likely.
    switch (v.rng() % (v.any_value ? 4 : 2)) {
    case 0: {
        // 23 random bits are exactly a float's fraction, so the significand, from 1 up to just
        // below 2, goes into a float without rounding: 4194304 gives 1.5.
        const auto fraction = static_cast<double>(v.rng() % (1U << 23));
        const auto significand = static_cast<float>(1.0 + std::ldexp(fraction, -23));
        // The top of the range straddles the limit for three places: 2^43 = 8796093022208 is still
        // below 9007199254740, but most floats from there to 2^44 are above it.
        const int exponent = std::uniform_int_distribution<int>(-60, 43)(v.rng);
        return sign * std::ldexp(static_cast<double>(significand), exponent);
    }
    case 1:
        // The numerator needs at most 17 bits, so the quotient is exactly a float. 3 / 2^4 =
        // 0.1875 is a tie at three places, and 1 / 2^10 = 0.0009765625 one at nine.
        return sign * std::ldexp(static_cast<double>(v.rng() % 100000U),
                                 -std::uniform_int_distribution<int>(0, 12)(v.rng));
    case 2: {
        // Takes 32 random bits as a float by copying them, which reaches every pattern; the sign
        // is among the bits, so the one drawn above is not applied.
        const auto bits = static_cast<uint32_t>(v.rng());
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return static_cast<double>(f);
    }
    default: {
        // Hardly any random 64-bit pattern is exactly a float, so these values nearly always go to
        // vsnprintf.
        const uint64_t bits = v.rng();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    }
}

using random_call = ::testing::AssertionResult (*)(bool &direct, size_t size, const char *fmt,
                                                   random_values &v);

// The conversions of a format, each with its '%', one space between them.
std::string conversions_of(const std::string &fmt)
{
    // Reduces a format to the key used in LIBRARY_SHAPES: "%s: %d: %.3f" becomes "%s %d %.3f".
    // Formats that differ only in their words share one entry.
    std::string out;
    for (size_t at = fmt.find('%'); at != std::string::npos; at = fmt.find('%', at)) {
        // Skips flags, width, precision and length letters; the first other character is the
        // conversion, so "%zd" ends at its d. Each percent sign has to be followed by such a
        // character.
        const size_t letter = fmt.find_first_not_of("-+ #0123456789.hlzjt", at + 1);
        out += (out.empty() ? "" : " ") + fmt.substr(at, letter + 1 - at);
        // Goes on behind the conversion, so that the second sign of "%%" is not taken for the
        // start of another one.
        at = letter + 1;
    }
    return out;
}

// One call for each sequence of conversions in the library's formats.
const std::map<std::string, random_call> LIBRARY_SHAPES = {
    {"%s %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         // The format arrives at run time, so the compiler cannot check it: the arguments of each
         // entry must match its key in number, order and type, or the call is undefined.
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v));
     }},
    {"%s %d %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v), random_int(v));
     }},
    {"%s %d %d %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v), random_int(v),
                                  random_int(v));
     }},
    {"%s %d %d %d %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v));
     }},
    {"%s %d %d %d %d %d %d %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v), random_int(v), random_int(v),
                                  random_int(v));
     }},
    {"%s %d %d %d %d %d %d %d %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v));
     }},
    {"%s %d %d %d %d %d %d %d %d %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v), random_int(v));
     }},
    {"%s %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v), random_int(v), random_int(v),
                                  random_int(v), random_int(v), random_int(v), random_int(v));
     }},
    {"%s %d %f",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v),
                                  random_ratio(v));
     }},
    {"%s %d %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(
             direct, size, fmt, random_text(v), random_int(v), random_ratio(v), random_ratio(v),
             random_ratio(v), random_ratio(v), random_ratio(v), random_ratio(v), random_ratio(v),
             random_ratio(v), random_ratio(v), random_ratio(v), random_ratio(v), random_ratio(v),
             random_ratio(v), random_ratio(v), random_ratio(v), random_ratio(v), random_ratio(v));
     }},
    {"%s %d %x",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v),
                                  random_unsigned(v));
     }},
    {"%s %d %x %x %x %x",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v),
                                  random_unsigned(v), random_unsigned(v), random_unsigned(v),
                                  random_unsigned(v));
     }},
    {"%s %d %x %x %d %d %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v),
                                  random_unsigned(v), random_unsigned(v), random_int(v),
                                  random_int(v), random_int(v));
     }},
    {"%s %d %p %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v),
                                  random_pointer(v), random_int(v));
     }},
    {"%s %d %zd",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         // %zd needs a signed size, not an int: on a 64-bit build the two differ in width.
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v),
                                  random_signed_size(v));
     }},
    {"%s %d %zd %d",
     [](bool &direct, size_t size, const char *fmt, random_values &v) {
         return same_as_c_library(direct, size, fmt, random_text(v), random_int(v),
                                  random_signed_size(v), random_int(v));
     }},
};

// Each conversion the stand-in writes itself, alone between two marks.
const std::map<std::string, random_call> SINGLE_CONVERSIONS = [] {
    // Serves %f and the ten precisions alike, because the precision is in the format and the
    // argument is a double each time.
    const random_call ratio = [](bool &direct, size_t size, const char *fmt, random_values &v) {
        return same_as_c_library(direct, size, fmt, random_ratio(v));
    };
    std::map<std::string, random_call> calls = {
        {"<%d>",
         [](bool &direct, size_t size, const char *fmt, random_values &v) {
             return same_as_c_library(direct, size, fmt, random_int(v));
         }},
        {"<%u>",
         [](bool &direct, size_t size, const char *fmt, random_values &v) {
             // No entry of LIBRARY_SHAPES has %u or %zu, so random values reach these two
             // conversions only through this table.
             return same_as_c_library(direct, size, fmt, random_unsigned(v));
         }},
        {"<%x>",
         [](bool &direct, size_t size, const char *fmt, random_values &v) {
             return same_as_c_library(direct, size, fmt, random_unsigned(v));
         }},
        {"<%zd>",
         [](bool &direct, size_t size, const char *fmt, random_values &v) {
             return same_as_c_library(direct, size, fmt, random_signed_size(v));
         }},
        {"<%zu>",
         [](bool &direct, size_t size, const char *fmt, random_values &v) {
             return same_as_c_library(direct, size, fmt, random_size(v));
         }},
        {"<%s>",
         [](bool &direct, size_t size, const char *fmt, random_values &v) {
             return same_as_c_library(direct, size, fmt, random_text(v));
         }},
        {"<%p>",
         [](bool &direct, size_t size, const char *fmt, random_values &v) {
             return same_as_c_library(direct, size, fmt, random_pointer(v));
         }},
        {"<%f>", ratio},
    };
    for (int places = 0; places <= 9; ++places) {
        calls.emplace("<%." + std::to_string(places) + "f>", ratio);
    }
    return calls;
}();

constexpr int CALLS_PER_FORMAT = 2000;
constexpr size_t CUT_SIZE_MAX = 300; // past the longest line of values written directly

// CALLS_PER_FORMAT calls of fmt, half of them into a line-sized buffer, the others into a
// buffer of a random size up to CUT_SIZE_MAX; fails at the first difference.
void compare_calls(const std::string &fmt, random_call call, uint64_t seed)
{
    SCOPED_TRACE(fmt);
    // A new generator for each format, so that its values do not depend on how many draws the
    // formats before it made.
    random_values v{std::mt19937_64(seed), false, {}};
    int direct_calls = 0;
    for (int i = 0; i < CALLS_PER_FORMAT; ++i) {
        // Every fourth call, 500 of the 2000, may take a ratio from every range.
        v.any_value = i % 4 == 3;
        // The remainder runs from 0 to 300, so some calls are given no room at all and many cut
        // the line at a random place.
        const size_t size = coin(v) ? size_t{LOG_STUB_TEXT_SIZE} : v.rng() % (CUT_SIZE_MAX + 1);
        bool direct = false;
        // A failed assertion leaves only this function, so the calling test goes on with its next
        // format.
        ASSERT_TRUE(call(direct, size, fmt.c_str(), v)) << "call " << i;
        // More than 500 of the 2000 calls have to be direct. The bar is well below the 1500
        // ordinary calls, because some of those hold a ratio past the 2^53 limit and are handed
        // over as well.
        direct_calls += direct ? 1 : 0;
    }
    // The comparison would say nothing of the direct way if it never took it.
    EXPECT_GT(direct_calls, CALLS_PER_FORMAT / 4);
}

TEST(LogFormat, EveryLibraryFormatAsTheCLibrary)
{
    // The set drops repeated formats and sorts the rest, and that order decides which seed each
    // format gets.
    std::set<std::string> formats;
    for (const fixture::call_site &site : fixture::library_call_sites()) {
        formats.insert(site.format);
    }
    // With no formats found, the loop below would compare nothing and pass.
    ASSERT_GT(formats.size(), 50U);
    uint64_t seed = 1;
    for (const std::string &fmt : formats) {
        const auto shape = LIBRARY_SHAPES.find(conversions_of(fmt));
        // A library format with a new sequence of conversions stops the test here until
        // LIBRARY_SHAPES has an entry for it.
        ASSERT_NE(shape, LIBRARY_SHAPES.end()) << "no random call for: " << fmt;
        compare_calls(fmt, shape->second, seed++);
    }
}

TEST(LogFormat, EachConversionAsTheCLibrary)
{
    // Starts far above the seeds of the test before, so that the two do not go through the same
    // random values.
    uint64_t seed = 1000;
    for (const auto &[fmt, call] : SINGLE_CONVERSIONS) {
        compare_calls(fmt, call, seed++);
    }
}

// Sizes count characters without the terminating zero. The kept sizes are what must remain of each
// part, and dropped is the expected log_stub_dropped() after the one call.
struct capture_case {
    const char *name;
    size_t tag_size;
    size_t format_size; // of a format that is format_size - 2 letters, then "%s"
    size_t text_size;
    size_t tag_kept;
    size_t format_kept;
    size_t text_kept;
    size_t dropped;
};

// The most that is kept is 31, 319 and 1023 characters, which with their zero make 32, 320 and
// 1024 bytes. Each case either stays within these or goes one byte past, which adds one to dropped
// for each field that is cut.
const capture_case CAPTURE_CASES[] = {
    {"EachFillsItsField", 31, 300, 1023, 31, 300, 1023, 0},
    {"TagOneBytePast", 32, 300, 1023, 31, 300, 1023, 1},
    {"FormatFillsItsField", 31, 319, 1023, 31, 319, 1023, 0},
    {"FormatOneBytePast", 31, 320, 1023, 31, 319, 1023, 1},
    {"TextOneBytePast", 31, 300, 1024, 31, 300, 1023, 1},
    {"EachOneBytePast", 32, 320, 1024, 31, 319, 1023, 3},
};

TEST(LogCapture, FieldsCutAtTheirSizeAreCountedAsDropped)
{
    for (const capture_case &c : CAPTURE_CASES) {
        SCOPED_TRACE(c.name);
        // Has to come before each case: the checks for one entry and for this case's own dropped
        // count hold only if nothing is left from the case before.
        log_stub_set_mode(LOG_STUB_CAPTURE);
        const std::string tag(c.tag_size, 't');
        const std::string fmt = std::string(c.format_size - 2, 'f') + "%s";
        // Makes the printed text exactly text_size long: for a format of 300 the 298 letters leave
        // 1023 - 298 = 725 for the argument. text_size must not be below format_size - 2, as the
        // unsigned difference would wrap.
        const std::string arg(c.text_size - (c.format_size - 2), 'a');
        __android_log_print(6, tag.c_str(), fmt.c_str(), arg.c_str());
        ASSERT_EQ(log_stub_count(), 1U);
        const log_stub_record *e = log_stub_entry(0);
        EXPECT_EQ(e->prio, 6);
        EXPECT_EQ(std::string(e->tag), tag.substr(0, c.tag_kept));
        // A format of 320 is kept as its 318 letters and the percent sign, without the s.
        EXPECT_EQ(std::string(e->fmt), fmt.substr(0, c.format_kept));
        // The text comes from the whole format even where the kept copy of the format is cut, so
        // the argument still appears in it.
        EXPECT_EQ(std::string(e->text),
                  (std::string(c.format_size - 2, 'f') + arg).substr(0, c.text_kept));
        EXPECT_EQ(log_stub_dropped(), c.dropped);
    }
}

// The missing tag is replaced by a text and the line is kept whole, its newline included; nothing
// counts as dropped.
TEST(LogCapture, NullTagIsKeptAsTheCLibraryPrintsIt)
{
    log_stub_set_mode(LOG_STUB_CAPTURE);
    __android_log_print(6, nullptr, "%s: %d: Enter\n", "step", 14);
    ASSERT_EQ(log_stub_count(), 1U);
    EXPECT_STREQ(log_stub_entry(0)->tag, "(null)");
    EXPECT_STREQ(log_stub_entry(0)->text, "step: 14: Enter\n");
    EXPECT_EQ(log_stub_dropped(), 0U);
}

} // namespace
