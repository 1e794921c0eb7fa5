// Numbers as text the way printf writes them, fast for the values a lot's rows are made
// of: "%.6f" (six decimals) and "%.9g" (nine significant digits), each the same bytes as
// std::to_chars with that format and precision gives, which stands behind every value
// the fast way does not take.
#ifndef ZORBEL_OTP_FIELDS_DECIMAL_TEXT_H
#define ZORBEL_OTP_FIELDS_DECIMAL_TEXT_H

#include <cstdint>
#include <string>

namespace fields {

// Room for any of the texts below: "%.6f" of the largest double takes 316 bytes.
constexpr size_t NUMBER_TEXT_MAX = 400;

// A finite v as "%.6f" writes it.
void append_fixed6(std::string &out, double v);
// A finite v as "%.9g" writes it.
void append_general9(std::string &out, double v);
// A whole number in decimal, and in hex with at least two digits ("0x%02llx").
void append_integer(std::string &out, int64_t v);
void append_hex(std::string &out, uint64_t v);
// The same written at out, which has room for NUMBER_TEXT_MAX characters; each returns
// the end of what it wrote.
char *put_fixed6(char *out, double v);
char *put_general9(char *out, double v);
char *put_integer(char *out, int64_t v);
char *put_hex(char *out, uint64_t v);

} // namespace fields

#endif
