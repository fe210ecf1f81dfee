// value_formatters.cpp - the column value formatters and the 20-digit
// decimal accumulator of 6- and 8-byte integers.
#include "value_formatters.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Row k holds 2^k as 20 decimal digits, most significant first.
struct PowerTable {
    // The 65 rows hold 2^0 through 2^64, each of which fits in 20 digits; calc_value reads only
    // rows 0 to 63.
    short int rows[65][FT_SUM_DIGITS];
    PowerTable()
    {
        std::memset(rows, 0, sizeof rows);
        rows[0][FT_SUM_DIGITS - 1] = 1;
        // Each row doubles the one before, digit by digit from the least significant end with a
        // carry: row 3, ...08, is row 2, ...04, doubled.
        for (int k = 1; k <= 64; ++k) {
            int carry = 0;
            for (int d = FT_SUM_DIGITS - 1; d >= 0; --d) {
                int v = rows[k - 1][d] * 2 + carry;
                rows[k][d] = static_cast<short>(v % 10);
                carry = v / 10;
            }
        }
    }
};
// Built once during static initialisation, so the table is filled before any formatter runs.
const PowerTable kPowers;

// A heap copy of the text; the formatter's message and Exit_System_2 when
// memory is out.
char* result_of(const std::string& text, const char* oom_message)
{
    // calloc leaves the terminator in place after the copied text. The caller frees the block with
    // free(), as complex_text does with its two parts.
    char* p = static_cast<char*>(std::calloc(1, text.size() + 1));
    if (!p) {
        cv_post_note(oom_message);
        Exit_System_2();
    }
    std::memcpy(p, text.data(), text.size());
    return p;
}


// One field of bits within a stored byte: byte index, highest and lowest bit.
struct BitRange {
    // byte indexes the field's bytes as stored; high and low are inclusive bit numbers, with 7 the
    // top bit of the byte.
    int byte;
    int high;
    int low;
};

// Layout of a real: sign bit, exponent parts (low part first as they are
// summed), bias and fraction parts, most significant first.
struct RealLayout {
    int sign_byte;
    BitRange exp_low;
    BitRange exp_high;
    long bias;
    BitRange fraction[8];
    int fraction_parts;
};

// Decodes a real by the layout; false when its exponent is beyond 1023.
bool decode_real(const unsigned char* b, const RealLayout& L, bool hidden_zero_rule, double* value)
{
    // The exponent is built from two bit ranges that share one running power of two, low part
    // first, so the high part's weights carry on from the low part's. For kLsb4, bit 7 of byte 2
    // has weight 1 and bits 0 to 6 of byte 3 have weights 2 to 128.
    long pow2 = 1;
    long E = ftx_interpret_bits(b[L.exp_low.byte], &pow2, L.exp_low.low, L.exp_low.high, 0);
    E += ftx_interpret_bits(b[L.exp_high.byte], &pow2, L.exp_high.low, L.exp_high.high, 0);
    long e = E - L.bias;
    // A larger exponent would put the value beyond a double's range; the caller then gets null
    // instead of a number.
    if (e > 1023)
        return false;
    // Fraction bits take weights 1/2, 1/4 and so on, continuing across the parts from the most
    // significant bit down.
    double inverse_pow2 = 0.5;
    double fraction = 0.0;
    for (int i = 0; i < L.fraction_parts; ++i)
        fraction += ftx_interpret_fraction(b[L.fraction[i].byte], &inverse_pow2, L.fraction[i].high,
                                           L.fraction[i].low);
    double mantissa = 1.0 + fraction;
    // With the rule on and a stored exponent of zero, the value has no implicit leading 1 and its
    // exponent is fixed at 1 - bias, as IEEE subnormals require. The VAX layouts pass false.
    if (hidden_zero_rule && E == 0) {
        mantissa = fraction;
        e = 1 - L.bias;
    }
    // ldexp gives mantissa times 2^e; the sign is applied afterwards from the top bit of the sign
    // byte.
    double v = std::ldexp(mantissa, int(e));
    if (b[L.sign_byte] & 0x80)
        v = -v;
    *value = v;
    return true;
}

// Stored layouts, LSB order; the MSB layouts mirror them.
const RealLayout kLsb4 = {3, {2, 7, 7}, {3, 6, 0}, 127, {{2, 6, 0}, {1, 7, 0}, {0, 7, 0}}, 3};
// Each entry reads {sign byte, exponent low part, exponent high part, bias, fraction parts, part
// count}. Here 4 exponent bits of byte 6 and 7 of byte 7 make 11 bits, and the fraction has 4 + 6
// × 8 = 52 bits.
const RealLayout kLsb8 = {7, {6, 7, 4}, {7, 6, 0}, 1023,
                          {{6, 3, 0}, {5, 7, 0}, {4, 7, 0}, {3, 7, 0}, {2, 7, 0}, {1, 7, 0}, {0, 7, 0}}, 7};
const RealLayout kLsb10 = {9, {8, 7, 0}, {9, 6, 0}, 16383,
                           {{7, 6, 0}, {6, 7, 0}, {5, 7, 0}, {4, 7, 0}, {3, 7, 0}, {2, 7, 0}, {1, 7, 3}}, 7};
// The MSB layouts map each byte index i of the LSB layout of the same size to size - 1 - i; the
// bit ranges are unchanged.
const RealLayout kMsb4 = {0, {1, 7, 7}, {0, 6, 0}, 127, {{1, 6, 0}, {2, 7, 0}, {3, 7, 0}}, 3};
const RealLayout kMsb8 = {0, {1, 7, 4}, {0, 6, 0}, 1023,
                          {{1, 3, 0}, {2, 7, 0}, {3, 7, 0}, {4, 7, 0}, {5, 7, 0}, {6, 7, 0}, {7, 7, 0}}, 7};
const RealLayout kMsb10 = {0, {1, 7, 0}, {0, 6, 0}, 16383,
                           {{2, 6, 0}, {3, 7, 0}, {4, 7, 0}, {5, 7, 0}, {6, 7, 0}, {7, 7, 0}, {8, 7, 3}}, 7};
// The VAX layouts read the fraction bytes in swapped pairs (0, 3, 2, 5, 4, ...) and, because
// decode_real is called with false for them, have no zero-exponent rule.
const RealLayout kVaxF = {1, {0, 7, 7}, {1, 6, 0}, 129, {{0, 6, 0}, {3, 7, 0}, {2, 7, 0}}, 3};
const RealLayout kVaxD = {1, {0, 7, 7}, {1, 6, 0}, 129,
                          {{0, 6, 0}, {3, 7, 0}, {2, 7, 0}, {5, 7, 0}, {4, 7, 0}, {7, 7, 0}, {6, 7, 3}}, 7};
const RealLayout kVaxG = {1, {0, 7, 4}, {1, 6, 0}, 1025,
                          {{0, 3, 0}, {3, 7, 0}, {2, 7, 0}, {5, 7, 0}, {4, 7, 0}, {7, 7, 0}, {6, 7, 0}}, 7};
const RealLayout kVaxH = {1, {0, 7, 0}, {1, 6, 0}, 16385,
                          {{3, 7, 0}, {2, 7, 0}, {5, 7, 0}, {4, 7, 0}, {7, 7, 0}, {6, 7, 0}, {9, 7, 4}}, 7};

// Groups of bytes: a blank before every byte whose index is a positive
// multiple of 4.
std::string grouped(const unsigned char* text, long size, const char* small_fmt, const char* fmt, unsigned limit)
{
    // Bytes below limit use small_fmt, which pads them to two digits: hex bytes 0A FF 00 01 02
    // give "0aff0001 02".
    std::string s;
    char piece[8];
    for (long i = 0; i < size; ++i) {
        if (i > 0 && i % 4 == 0)
            s += ' ';
        std::snprintf(piece, sizeof piece, text[i] < limit ? small_fmt : fmt, unsigned(text[i]));
        s += piece;
    }
    return s;
}

void append_bits(std::string* s, unsigned char byte)
{
    // Bits are appended most significant first.
    for (int b = 7; b >= 0; --b)
        *s += (byte >> b) & 1 ? '1' : '0';
}

// Integers of 1, 2 and 4 bytes; `order` lists the bytes from the least
// significant up.
std::string small_integer(const unsigned char* bytes, long size, LOGICAL signed_value)
{
    // Bytes arrive least significant first, so pow2 keeps growing across them. Only the top bit of
    // the last byte is given a negative weight, which yields two's complement: signed FE FF gives
    // 254 + 32512 - 32768 = -2.
    long pow2 = 1;
    long v = 0;
    for (long i = 0; i < size; ++i)
        v += ftx_interpret_bits(bytes[i], &pow2, 0, 7, signed_value && i == size - 1);
    if (signed_value)
        return size == 4 ? cv_printf("%ld", v) : cv_printf("%d", int(v));
    return size == 4 ? cv_printf("%lu", static_cast<unsigned long>(v)) : cv_printf("%u", unsigned(v));
}

std::string wide_integer(const unsigned char* bytes, long size, LOGICAL signed_value)
{
    // Each set bit of a 6- or 8-byte value adds its power of two as decimal digits into the
    // 20-digit accumulator.
    short int sum[FT_SUM_DIGITS] = {};
    for (long i = 0; i < size; ++i)
        ftx_interpret_64_bits(sum, bytes[i], i, 0, 7, signed_value && i == size - 1);
    // The last byte's top bit is processed last, and calc_value then replaces the sum with
    // 2^(bits-1) minus it, which is the magnitude of the negative value; the minus sign is added
    // as text. Six 0xFF bytes sum to 2^47 - 1 in their low bits, become 1, and are shown as "-1".
    const bool negative = signed_value && (bytes[size - 1] & 0x80);
    return stringvalfmt(sum, negative ? 1 : 0);
}

// Bytes from the least significant up, for either stored order.
char* integer_text(unsigned char* text, long size, LOGICAL signed_value, bool msb, const char* oom)
{
    if (!text || !(size == 1 || size == 2 || size == 4 || size == 6 || size == 8))
        return nullptr;
    unsigned char lsb_first[8];
    // MSB bytes are reversed into an LSB-first scratch copy so both orders share one path; the
    // size check above keeps size within the 8-byte buffer.
    for (long i = 0; i < size; ++i)
        lsb_first[i] = msb ? text[size - 1 - i] : text[i];
    const std::string s = size <= 4 ? small_integer(lsb_first, size, signed_value)
                                    : wide_integer(lsb_first, size, signed_value);
    return result_of(s, oom);
}

unsigned char* ieee_text(unsigned char* text, long size, bool msb, const char* oom)
{
    if (!text)
        return nullptr;
    const RealLayout* L = nullptr;
    if (size == 4)
        L = msb ? &kMsb4 : &kLsb4;
    else if (size == 8)
        L = msb ? &kMsb8 : &kLsb8;
    else if (size == 10)
        L = msb ? &kMsb10 : &kLsb10;
    else
        return nullptr;
    double v = 0;
    if (!decode_real(text, *L, true, &v))
        return nullptr;
    // MSB reals are printed with up to 20 significant digits in %g style, LSB reals in fixed
    // notation with 10 decimals; both are padded to 20 characters.
    const std::string s = msb ? cv_printf("%20.20g", v) : cv_printf("%20.10lf", v);
    return reinterpret_cast<unsigned char*>(result_of(s, oom));
}

unsigned char* complex_text(unsigned char* text, long size, const char* oom,
                            unsigned char* (*part)(unsigned char*, long, LOGICAL), LOGICAL flag)
{
    if (!text || size < 2)
        return nullptr;
    // The real part is read from the first half and the imaginary part from the second, joined by
    // a blank. If either part gives null the result is null, and both parts are freed in every
    // case.
    const long half = size / 2;
    unsigned char* re = part(text, half, flag);
    unsigned char* im = part(text + half, half, flag);
    unsigned char* out = nullptr;
    if (re && im)
        out = reinterpret_cast<unsigned char*>(result_of(
            std::string(reinterpret_cast<char*>(re)) + " " + reinterpret_cast<char*>(im), oom));
    std::free(re);
    std::free(im);
    return out;
}

// These adapters give the IEEE formatters the three-argument shape of ft_vax_real so complex_text
// can take any of them; the flag is ignored.
unsigned char* lsb_part(unsigned char* t, long n, LOGICAL) { return ft_lsb_ieee_real(t, n); }
unsigned char* msb_part(unsigned char* t, long n, LOGICAL) { return ft_msb_ieee_real(t, n); }

}  // namespace

// Posts the note, then ends the program with exit status 0.
void Exit_System_2(void)
{
    cv_post_note("FATAL ERROR: Something awful happened. I'm leaving!\n");
    std::exit(0);
}

// Adds the weights of bits start_bit through stop_bit, bit 0 being the lowest. Each bit in range
// takes *pow2 and then doubles it, so calls made byte after byte continue the weights. With
// signed_value the stop bit's weight is subtracted, and bits above 7 are never read. Byte 0x05
// with pow2 at 1 over bits 0 to 7 gives 1 + 4 = 5 and leaves pow2 at 256.
long ftx_interpret_bits(unsigned char byte, long* pow2, long start_bit, long stop_bit, LOGICAL signed_value)
{
    long sum = 0;
    const long last = stop_bit < 7 ? stop_bit : 7;
    for (long b = 0; b <= last; ++b) {
        if (b < start_bit)
            continue;
        if (byte & (1u << b)) {
            if (signed_value && b == stop_bit)
                sum -= *pow2;
            else
                sum += *pow2;
        }
        *pow2 *= 2;
    }
    return sum;
}

// Walks from bit 7 down to stop_bit, skipping bits above start_bit; each bit takes *inverse_pow2
// and then halves it. Byte 0xC0 read from bit 7, starting at 0.5, gives 0.5 + 0.25 = 0.75.
double ftx_interpret_fraction(unsigned char byte, double* inverse_pow2, long start_bit, long stop_bit)
{
    double sum = 0.0;
    for (long b = 7; b >= stop_bit && b >= 0; --b) {
        if (b > start_bit)
            continue;
        if (byte & (1u << b))
            sum += *inverse_pow2;
        *inverse_pow2 /= 2.0;
    }
    return sum;
}

void ftx_interpret_64_bits(short int* sum, unsigned char byte, long offset, long start_bit, long stop_bit,
                           LOGICAL signed_value)
{
    for (long b = start_bit < 0 ? 0 : start_bit; b <= stop_bit && b <= 7; ++b)
        if (byte & (1u << b))
            calc_value(sum, offset, b, stop_bit, signed_value);
}

void calc_value(short int* sum, long bytenum, long bit, long stop_bit, LOGICAL sign)
{
    // k is the bit's place within the whole integer: bit 3 of byte 2 stands for 2^19.
    const long k = 8 * bytenum + bit;
    if (k < 0 || k > 63)
        return;
    const short int* P = kPowers.rows[k];
    // The running sum then holds only lower bits and so is below P; the subtraction P - sum
    // therefore never borrows out of digit 0.
    if (sign && bit == stop_bit) {
        int borrow = 0;
        for (int d = FT_SUM_DIGITS - 1; d >= 0; --d) {
            int v = P[d] - sum[d] - borrow;
            borrow = v < 0;
            sum[d] = static_cast<short>(v < 0 ? v + 10 : v);
        }
        return;
    }
    int carry = 0;
    for (int d = FT_SUM_DIGITS - 1; d >= 0; --d) {
        int v = sum[d] + P[d] + carry;
        carry = v > 9;
        sum[d] = static_cast<short>(carry ? v - 10 : v);
    }
    // 2^64 - 1 has 20 digits, so a zeroed accumulator fed with at most 64
    // bits cannot carry out of digit 0; should a caller ever do so, the
    // value is shown as it wrapped rather than ending the program.
    if (carry) {
        std::fputs("ERROR: Overflow occurred. Value is too big.\n", stdout);
        std::fputs("Ending program...................\n", stdout);
    }
}

// Leading zero digits are skipped. An all-zero sum prints "0" with no sign, and '-' is written
// only when signed_value is exactly 1. The result lives in a static buffer of sign, 20 digits and
// terminator that the next call overwrites, so callers must copy it; wide_integer does this
// through its std::string return.
char* stringvalfmt(short int* sum, LOGICAL signed_value)
{
    static char text[FT_SUM_DIGITS + 2];
    int first = 0;
    while (first < FT_SUM_DIGITS && sum[first] == 0)
        ++first;
    if (first == FT_SUM_DIGITS) {
        std::strcpy(text, "0");
        return text;
    }
    int n = 0;
    if (signed_value == 1)
        text[n++] = '-';
    for (int d = first; d < FT_SUM_DIGITS; ++d)
        text[n++] = static_cast<char>('0' + sum[d]);
    text[n] = '\0';
    return text;
}

// Printable ASCII from 0x20 to 0x7E is kept and every other byte is shown as '.'; null text gives
// an empty heap string.
char* ft_char(unsigned char* text, long size)
{
    std::string s;
    for (long i = 0; text && i < size; ++i)
        s += (text[i] >= 0x20 && text[i] <= 0x7E) ? char(text[i]) : '.';
    return result_of(s, "bit col conversion (ft-hex) - unable to allocate memory");
}

char* ft_hex(unsigned char* text, long size)
{
    return result_of(text ? grouped(text, size, "0%x", "%x", 16) : std::string(),
                     "bit col conversion ft-hex - unable to allocate memory");
}

char* ft_octal(unsigned char* text, long size)
{
    return result_of(text ? grouped(text, size, "0%o", "%o", 8) : std::string(),
                     "bit col conversion ft_octal - unable to allocate memory");
}

// The last byte comes first, each byte as 8 bits, with blanks between bytes: bytes 01 80 give
// "10000000 00000001".
unsigned char* ft_lsb_binary(unsigned char* text, long size)
{
    std::string s;
    for (long i = size - 1; text && i >= 0; --i) {
        append_bits(&s, text[i]);
        if (i > 0)
            s += ' ';
    }
    return reinterpret_cast<unsigned char*>(
        result_of(s, "bit col conversion ft_lsb_binary - unable to allocate memory"));
}

char* ft_lsb_integer(unsigned char* text, long size, LOGICAL signed_value)
{
    return integer_text(text, size, signed_value, false, "ft_lsb_integer - unable to allocate memory");
}

char* ft_msb_integer(unsigned char* text, long size, LOGICAL signed_value)
{
    return integer_text(text, size, signed_value, true, "bit col conversion ft_msb_integer - unable to allocate memory");
}

unsigned char* ft_lsb_ieee_real(unsigned char* text, long size)
{
    return ieee_text(text, size, false, "bit col conversion ft_lsb_ieee_real - unable to allocate memory");
}

unsigned char* ft_msb_ieee_real(unsigned char* text, long size)
{
    return ieee_text(text, size, true, "bit col conversion ft_msb_ieee_real - unable to allocate memory");
}

// Only sizes 4, 8 and 16 are formatted, and vaxg_type chooses between the two 8-byte layouts; any
// other size, or a refused exponent, gives null.
unsigned char* ft_vax_real(unsigned char* text, long size, LOGICAL vaxg_type)
{
    if (!text)
        return nullptr;
    const RealLayout* L = nullptr;
    if (size == 4)
        L = &kVaxF;
    else if (size == 8)
        L = vaxg_type ? &kVaxG : &kVaxD;
    else if (size == 16)
        L = &kVaxH;
    else
        return nullptr;
    double v = 0;
    if (!decode_real(text, *L, false, &v))
        return nullptr;
    return reinterpret_cast<unsigned char*>(
        result_of(cv_printf("%20.10lf", v), "ft_vax_real - unable to allocate memory"));
}

unsigned char* ft_lsb_ieee_complex(unsigned char* text, long size)
{
    return complex_text(text, size, "ft_lsb_ieee_complex - unable to allocate memory", lsb_part, 0);
}

unsigned char* ft_msb_ieee_complex(unsigned char* text, long size)
{
    return complex_text(text, size, "bit col conversion ft_msb_ieee_complex - unable to allocate memory", msb_part, 0);
}

unsigned char* ft_vax_complex(unsigned char* text, long size, LOGICAL vaxg_type)
{
    // vaxg_type is passed on to both halves, so each half is decoded with the same layout.
    return complex_text(text, size, "ft_vax_complex - unable to allocate memory", ft_vax_real, vaxg_type);
}
