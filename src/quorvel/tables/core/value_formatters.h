// value_formatters.h - the column value formatters: the raw bytes of one
// table item, exactly as stored in the data file, turned into display text
// for every binary and ASCII data type.  Every number is decoded bit by bit
// from the stored bytes; no byte is reinterpreted as a host number, so the
// texts are the same on every host.
//
// Results are new NUL-terminated heap texts (free() / xvt_mem_free) or null
// when the item cannot be formatted (size not handled, exponent out of
// range, a complex half missing).  The formatters keep no state.
#ifndef QUORVEL_VALUE_FORMATTERS_H
#define QUORVEL_VALUE_FORMATTERS_H

#include "table_utils.h"

char* ft_char(unsigned char* text, long size);
char* ft_hex(unsigned char* text, long size);
char* ft_octal(unsigned char* text, long size);
unsigned char* ft_lsb_binary(unsigned char* text, long size);
char* ft_lsb_integer(unsigned char* text, long size, LOGICAL signed_value);
char* ft_msb_integer(unsigned char* text, long size, LOGICAL signed_value);
unsigned char* ft_lsb_ieee_real(unsigned char* text, long size);
unsigned char* ft_msb_ieee_real(unsigned char* text, long size);
unsigned char* ft_vax_real(unsigned char* text, long size, LOGICAL vaxg_type);
unsigned char* ft_lsb_ieee_complex(unsigned char* text, long size);
unsigned char* ft_msb_ieee_complex(unsigned char* text, long size);
unsigned char* ft_vax_complex(unsigned char* text, long size, LOGICAL vaxg_type);

// Weighted sum of the byte's bits start_bit..min(stop_bit, 7) with the
// running weight *pow2 (bit stop_bit counts negative when signed_value).
long ftx_interpret_bits(unsigned char byte, long* pow2, long start_bit, long stop_bit, LOGICAL signed_value);
// Fraction weight of the byte's bits start_bit down to stop_bit with the
// running weight *inverse_pow2.
double ftx_interpret_fraction(unsigned char byte, double* inverse_pow2, long start_bit, long stop_bit);

// The 20-digit decimal accumulator: sum[0] the most significant digit.
enum { FT_SUM_DIGITS = 20 };
void ftx_interpret_64_bits(short int* sum, unsigned char byte, long offset, long start_bit, long stop_bit,
                           LOGICAL signed_value);
void calc_value(short int* sum, long bytenum, long bit, long stop_bit, LOGICAL sign);
// Decimal text of sum, "-" first when signed_value is 1; valid until the
// next call.
char* stringvalfmt(short int* sum, LOGICAL signed_value);

// "FATAL ERROR: Something awful happened. I'm leaving!\n", exit status 0.
// Only a formatter whose result memory cannot be had comes here.
[[noreturn]] void Exit_System_2(void);

#endif
