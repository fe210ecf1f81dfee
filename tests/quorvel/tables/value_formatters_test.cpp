// The column value formatters: texts byte-identical for every data type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "value_formatters.h"

namespace {

using Fmt = std::function<char*(unsigned char*, long)>;

// One table row: a label that SCOPED_TRACE prints on failure, the formatter under test, its input
// bytes, and the text it must produce.
struct Case {
    const char* what;
    Fmt fmt;
    std::vector<unsigned char> bytes;
    const char* expected;  // null: no text
};

// Casts the unsigned char* texts of the real, complex and binary formatters to char*, so every
// formatter fits Fmt; the integer formatters already return char*.
char* u(unsigned char* p) { return reinterpret_cast<char*>(p); }

TEST(ValueFormatters, TextsOfEveryType)
{
    // Each lambda fixes a formatter's extra argument so all share one signature. ft_vax_real gets
    // 1 only for the G case and 0 for the F, D and H cases. The integer formatters get 1 for
    // signed text and 0 for unsigned.
    const Fmt lsb_real = [](unsigned char* t, long n) { return u(ft_lsb_ieee_real(t, n)); };
    const Fmt msb_real = [](unsigned char* t, long n) { return u(ft_msb_ieee_real(t, n)); };
    const Fmt vax = [](unsigned char* t, long n) { return u(ft_vax_real(t, n, 0)); };
    const Fmt vaxg = [](unsigned char* t, long n) { return u(ft_vax_real(t, n, 1)); };
    const Fmt msb_s = [](unsigned char* t, long n) { return ft_msb_integer(t, n, 1); };
    const Fmt msb_u = [](unsigned char* t, long n) { return ft_msb_integer(t, n, 0); };
    const Fmt lsb_s = [](unsigned char* t, long n) { return ft_lsb_integer(t, n, 1); };
    const Fmt lsb_u = [](unsigned char* t, long n) { return ft_lsb_integer(t, n, 0); };
    const Fmt lsb_cx = [](unsigned char* t, long n) { return u(ft_lsb_ieee_complex(t, n)); };
    const Fmt msb_cx = [](unsigned char* t, long n) { return u(ft_msb_ieee_complex(t, n)); };
    const Fmt vax_cx = [](unsigned char* t, long n) { return u(ft_vax_complex(t, n, 0)); };
    const Fmt lsb_bin = [](unsigned char* t, long n) { return u(ft_lsb_binary(t, n)); };
    const Fmt FF8 = nullptr;
    (void)FF8;
    // Eight 0xFF bytes read two ways: unsigned as 2^64 - 1 = 18446744073709551615, signed as -1.
    const std::vector<unsigned char> ff8(8, 0xFF);
    // Worked row: LSB bytes 15 CD 5B 07 form 0x075BCD15, which is 123456789. Integer widths 3, 5
    // and 7 and IEEE width 6 must give no text. Byte dumps group their output: hex puts a blank
    // after four bytes, and binary prints the bytes in reverse order, eight bits each.
    const Case cases[] = {
        {"LSB IEEE 4 one", lsb_real, {0x00, 0x00, 0x80, 0x3F}, "        1.0000000000"},
        {"MSB IEEE 8 one", msb_real, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, "                   1"},
        {"MSB IEEE 8 0.1", msb_real, {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, "0.10000000000000000555"},
        {"LSB zero", lsb_real, {0, 0, 0, 0}, "        0.0000000000"},
        {"MSB zero", msb_real, {0, 0, 0, 0}, "                   0"},
        {"MSB IEEE 4 all-ones exponent", msb_real, {0x7F, 0x80, 0, 0}, "3.4028236692093846346e+38"},
        {"MSB IEEE 8 e = 1024", msb_real, {0x7F, 0xF0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"LSB IEEE 8 -2", lsb_real, {0, 0, 0, 0, 0, 0, 0, 0xC0}, "       -2.0000000000"},
        {"LSB IEEE 10 one", lsb_real, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, "        1.0000000000"},
        {"MSB IEEE 10 one", msb_real, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, "                   1"},
        {"IEEE 10 e above 1023", lsb_real, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, nullptr},
        {"IEEE 6 bytes", lsb_real, {0, 0, 0, 0, 0, 0}, nullptr},
        {"VAX F one", vax, {0x80, 0x40, 0, 0}, "        1.0000000000"},
        {"VAX F -2.5", vax, {0x20, 0xC1, 0, 0}, "       -2.5000000000"},
        {"VAX F zero", vax, {0, 0, 0, 0}, "        0.0000000000"},
        {"VAX D one", vax, {0x80, 0x40, 0, 0, 0, 0, 0, 0}, "        1.0000000000"},
        {"VAX G one", vaxg, {0x10, 0x40, 0, 0, 0, 0, 0, 0}, "        1.0000000000"},
        {"VAX H one", vax, {0x01, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "        1.0000000000"},
        {"VAX H beyond doubles", vax, {0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"VAX 6 bytes", vax, {0, 0, 0, 0, 0, 0}, nullptr},
        {"unsigned 8 all ones", msb_u, ff8, "18446744073709551615"},
        {"signed 8 all ones", msb_s, ff8, "-1"},
        {"signed 8 minimum", msb_s, {0x80, 0, 0, 0, 0, 0, 0, 0}, "-9223372036854775808"},
        {"LSB signed 8 minimum", lsb_s, {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808"},
        {"unsigned 6 all ones", msb_u, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "281474976710655"},
        {"8 zero", lsb_u, {0, 0, 0, 0, 0, 0, 0, 0}, "0"},
        {"LSB 8 value", lsb_u, {0x15, 0xCD, 0x5B, 0x07, 0, 0, 0, 0}, "123456789"},
        {"signed 1 FF", msb_s, {0xFF}, "-1"},
        {"unsigned 1 FF", msb_u, {0xFF}, "255"},
        {"MSB 2 FF FE signed", msb_s, {0xFF, 0xFE}, "-2"},
        {"MSB 2 FF FE unsigned", msb_u, {0xFF, 0xFE}, "65534"},
        {"LSB 4 signed", lsb_s, {0xFE, 0xFF, 0xFF, 0xFF}, "-2"},
        {"LSB 4 unsigned", lsb_u, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        {"3 bytes", msb_u, {1, 2, 3}, nullptr},
        {"5 bytes", lsb_s, {1, 2, 3, 4, 5}, nullptr},
        {"7 bytes", msb_s, {1, 2, 3, 4, 5, 6, 7}, nullptr},
        {"hex", ft_hex, {1, 2, 3, 4, 5}, "01020304 05"},
        {"octal", ft_octal, {0x08, 0xFF}, "10377"},
        {"octal small", ft_octal, {0x07, 0x40}, "07100"},
        {"lsb binary", lsb_bin, {0x01, 0x80}, "10000000 00000001"},
        {"char", ft_char, {0x41, 0x00, 0x42}, "A.B"},
        {"LSB complex", lsb_cx, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}, "        1.0000000000         2.0000000000"},
        {"LSB complex halves of 3", lsb_cx, {0, 0, 0, 0, 0, 0}, nullptr},
        {"MSB complex", msb_cx, {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}, "                   1                   -2"},
        {"VAX complex", vax_cx, {0x80, 0x40, 0, 0, 0x20, 0xC1, 0, 0}, "        1.0000000000        -2.5000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes are copied so the formatter gets a writable buffer while the table stays
        // const.
        std::vector<unsigned char> b = c.bytes;
        char* text = c.fmt(b.data(), long(b.size()));
        // EXPECT rather than ASSERT keeps the loop going after a wrong non-null result.
        if (!c.expected) {
            EXPECT_EQ(text, nullptr);
        } else {
            // ASSERT stops the test here, so EXPECT_STREQ is never handed a null text.
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.expected);
        }
        // The caller owns each returned text and releases it with free; in refusal rows text is
        // null, and free ignores a null pointer.
        std::free(text);
    }
}

TEST(ValueFormatters, LargeRealHasRoomForEveryDigit)
{
    // These are the bytes of 0x7FEFFFFFFFFFFFFF in least-significant-first order.
    unsigned char max[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F};  // largest double, LSB
    char* text = reinterpret_cast<char*>(ft_lsb_ieee_real(max, 8));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).substr(0, 6), "179769");
    // About 1.797e308 has 309 integer digits. The extra 11 characters are the point and ten
    // decimals, as in "1.0000000000", so the text is not cut to a fixed width.
    EXPECT_EQ(std::string(text).size(), 309u + 11u);
    std::free(text);
}

TEST(ValueFormatters, BitRoutines)
{
    long pow2 = 1;
    // Bits 0 through 7 of 0xFF are read with the top bit weighted negatively when the last
    // argument is 1, giving 127 - 128 = -1. pow2 doubles once per bit read, going from 1 to 256.
    EXPECT_EQ(ftx_interpret_bits(0xFF, &pow2, 0, 7, 1), 127 - 128);
    EXPECT_EQ(pow2, 256);
    pow2 = 1;
    // Bits 4 through 7 of 0xF0 are all set, and their weights start from 1, so they sum to 1 + 2 +
    // 4 + 8 = 15.
    EXPECT_EQ(ftx_interpret_bits(0xF0, &pow2, 4, 7, 0), 15);  // bits below start do not double the weight
    double inv = 0.5;
    // Bits 7 and 6 of 0xC0 are set; with inv starting at 0.5 they add 0.5 + 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(ftx_interpret_fraction(0xC0, &inv, 7, 6), 0.75);
    // The digit array must start zeroed, because calc_value adds into it.
    short int sum[FT_SUM_DIGITS] = {};
    // The test expects the resulting digits to read 2^63, which is one more than the largest
    // signed 64-bit value.
    calc_value(sum, 7, 7, 7, 0);
    EXPECT_STREQ(stringvalfmt(sum, 0), "9223372036854775808");
}

}  // namespace
