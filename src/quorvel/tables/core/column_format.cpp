// column_format.cpp - the text of one column value: the formatter its data
// type (binary tables) or display format (others) chooses, blanks trimmed,
// asterisks where no formatter can show it.
#include "column_format.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "column_values.h"
#include "value_formatters.h"

namespace cv_detail {

// A null name returns -1 without a search, just as an absent name does.
long index_in(char** list, long end, const char* name) { return name ? search_string_array_1(list, end, name) : -1; }

char* asterisks(long n, const char* oom)
{
    // A negative count gives an empty string rather than a negative allocation.
    if (n < 0)
        n = 0;
    // One byte beyond the asterisks stays zero from cv_zalloc and ends the string. For example, n
    // = 3 gives "***".
    char* p = static_cast<char*>(cv_zalloc(size_t(n) + 1, oom));
    std::memset(p, '*', size_t(n));
    return p;
}

// The text is trimmed in place, so the pointer returned is the one the caller frees.
char* trimmed(char* text) { return text ? util_strip_lead_and_trail(text, ' ') : nullptr; }

char* by_display_format(long d, unsigned char* bytes, long size)
{
    switch (d) {
    case 0: return reinterpret_cast<char*>(ft_msb_binary_2(bytes, size));
    case 1: return ft_hex(bytes, size);
    case 2: return ft_octal(bytes, size);
    case 3: return ft_char(bytes, size);
    // An unlisted display format (index -1) gives null, and the callers turn that into asterisks.
    default: return nullptr;
    }
}

ColumnFormatter column_formatter_of(const COLUMN_INFO* c, const TABLE_INFO* t, long* d_out)
{
    cv_setup();
    const long f = index_in(cv_format_list_1, cv_format_end_1, t ? t->interchange_format : nullptr);
    const long d = index_in(cv_display_list_1, cv_display_end_1, c->display_format);
    *d_out = d;
    // This is the same gate as bit_formatter_of. A non-binary table, or a display format other
    // than index 3, is formatted by its display format whatever its data type.
    if (!(f != 0 && d == 3))
        return FMT_BY_DISPLAY;
    // Each index is a position in cv_type_list_1, grouped by the formatter it needs. A type name
    // not in the list gives -1 and falls to FMT_NONE.
    switch (index_in(cv_type_list_1, cv_type_end_1, c->data_type)) {
    case 0: case 1: case 2: case 4: case 6: case 38: return FMT_CHAR;
    case 3: case 23: case 28: case 37: case 39: return FMT_MSB_UNSIGNED;
    case 14: case 21: case 27: case 35: return FMT_MSB_SIGNED;
    case 18: case 30: case 42: return FMT_LSB_SIGNED;
    case 19: case 32: case 44: return FMT_LSB_UNSIGNED;
    case 7: case 13: case 22: case 26: case 33: case 36: return FMT_MSB_IEEE;
    case 17: case 31: return FMT_LSB_IEEE;
    case 5: case 12: case 20: case 25: case 34: return FMT_MSB_IEEE_COMPLEX;
    case 16: case 29: return FMT_LSB_IEEE_COMPLEX;
    case 41: case 43: return FMT_VAX_REAL;
    case 46: return FMT_VAXG_REAL;
    case 40: return FMT_VAX_COMPLEX;
    case 45: return FMT_VAXG_COMPLEX;
    case 24: return FMT_MSB_BINARY;
    case 15: return FMT_LSB_BINARY;
    default: return FMT_NONE;  // IBM types and unlisted names
    }
}

}  // namespace cv_detail

using namespace cv_detail;

unsigned char* ft_msb_binary_2(unsigned char* text, long size)
{
    std::string s;
    // Each byte becomes eight digits, high bit first, with a blank between bytes. For example,
    // bytes 0x05 0xA0 give "00000101 10100000". A null buffer yields a copy of the empty string.
    for (long i = 0; text && i < size; ++i) {
        if (i > 0)
            s += ' ';
        for (int b = 7; b >= 0; --b)
            s += (text[i] >> b) & 1 ? '1' : '0';
    }
    return reinterpret_cast<unsigned char*>(cv_strdup(s.c_str()));
}

char* cv_format_column_value_1(COLUMN_INFO* c, unsigned char* buffer, long size, TABLE_INFO* t)
{
    long d = -1;
    // The real, complex and binary formatters return unsigned char*, and u gives every branch the
    // same char* result.
    auto u = [](unsigned char* p) { return reinterpret_cast<char*>(p); };
    char* text = nullptr;
    switch (column_formatter_of(c, t, &d)) {
    case FMT_CHAR: text = ft_char(buffer, size); break;
    case FMT_MSB_UNSIGNED: text = ft_msb_integer(buffer, size, 0); break;
    case FMT_MSB_SIGNED: text = ft_msb_integer(buffer, size, 1); break;
    case FMT_LSB_SIGNED: text = ft_lsb_integer(buffer, size, 1); break;
    case FMT_LSB_UNSIGNED: text = ft_lsb_integer(buffer, size, 0); break;
    case FMT_MSB_IEEE: text = u(ft_msb_ieee_real(buffer, size)); break;
    case FMT_LSB_IEEE: text = u(ft_lsb_ieee_real(buffer, size)); break;
    case FMT_MSB_IEEE_COMPLEX: text = u(ft_msb_ieee_complex(buffer, size)); break;
    case FMT_LSB_IEEE_COMPLEX: text = u(ft_lsb_ieee_complex(buffer, size)); break;
    case FMT_VAX_REAL: text = u(ft_vax_real(buffer, size, 0)); break;
    case FMT_VAXG_REAL: text = u(ft_vax_real(buffer, size, 1)); break;
    case FMT_VAX_COMPLEX: text = u(ft_vax_complex(buffer, size, 0)); break;
    case FMT_VAXG_COMPLEX: text = u(ft_vax_complex(buffer, size, 1)); break;
    case FMT_MSB_BINARY: text = u(ft_msb_binary_2(buffer, size)); break;
    case FMT_LSB_BINARY: text = u(ft_lsb_binary(buffer, size)); break;
    case FMT_BY_DISPLAY: text = by_display_format(d, buffer, size); break;
    case FMT_NONE: break;
    }
    // FMT_NONE, or a formatter that returns null, shows as one asterisk per byte of the value. For
    // example, a 4-byte value shows as "****".
    if (!text)
        return asterisks(size, "Quorvel cv_format_column_value_1 ran out of memory");
    return trimmed(text);
}
