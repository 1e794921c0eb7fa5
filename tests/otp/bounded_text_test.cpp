// The bounded text the library builds its export path and status value with: it
// never writes past the buffer and always leaves it terminated.
#include <cstring>
#include <gtest/gtest.h>

#include "../../src/otp/otp_text.h"

TEST(BoundedText, AppendsAndStopsAtTheBufferEnd)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    otp::text_buffer out = {buf, sizeof buf, 0};
    otp::append_text(out, "abc");
    EXPECT_EQ(out.len, 3u);
    EXPECT_STREQ(buf, "abc");
    otp::append_text(out, "defg"); // 7 characters fit, 8 do not
    EXPECT_EQ(out.len, 7u);
    EXPECT_TRUE(otp::text_fits(out));
    EXPECT_STREQ(buf, "abcdefg");
    otp::append_text(out, "h");
    EXPECT_FALSE(otp::text_fits(out));
    EXPECT_STREQ(buf, "abcdefg");

    std::memset(buf, 'x', sizeof buf);
    otp::text_buffer cut = {buf, sizeof buf, 0};
    otp::append_text(cut, "abcdefghij");
    EXPECT_FALSE(otp::text_fits(cut));
    EXPECT_STREQ(buf, "abcdefg");
    otp::append_text(cut, "k"); // nothing more after an overflow
    EXPECT_STREQ(buf, "abcdefg");
}

TEST(BoundedText, DecimalAsPercentD)
{
    struct decimal_case {
        uint32_t value;
        const char *text;
    };
    const decimal_case CASES[] = {
        {0, "0"}, {7, "7"}, {32, "32"}, {63, "63"}, {4294967295u, "4294967295"}};
    for (const decimal_case &c : CASES) {
        char buf[92];
        std::memset(buf, 0, sizeof buf);
        otp::text_buffer out = {buf, sizeof buf, 0};
        otp::append_decimal(out, c.value);
        EXPECT_EQ(out.len, std::strlen(c.text));
        EXPECT_STREQ(buf, c.text);
    }
    char small[3];
    otp::text_buffer out = {small, sizeof small, 0};
    otp::append_decimal(out, 123);
    EXPECT_FALSE(otp::text_fits(out));
    EXPECT_STREQ(small, "12");
}
