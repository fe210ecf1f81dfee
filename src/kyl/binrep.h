/*
 * binrep.h - binary representation descriptors and the bit-level number
 * conversion of the object access library.
 *
 * Every machine number format that PDS products use (integers of 1 to 127
 * bytes in either byte order, IEEE and PC reals of 4, 8 and 10 bytes, the
 * VAX F, D, G and H reals, IBM hexadecimal reals) is described by one
 * `binrep_desc`; `BinrepConvert` moves a value between any two descriptors
 * of the same class using nothing but those descriptions.  Problems found
 * while converting are counted in `binrep_errors` rather than reported, so
 * that a caller converting a whole object can reset the counters, convert,
 * and report once.
 *
 * Not reentrant: the counters and the work areas are process-wide.
 */
#ifndef QUORVEL_KYL_BINREP_H
#define QUORVEL_KYL_BINREP_H

#include "kyl.h"

/* Marker items of a parsed mantissa order; they lie above every bit number. */
#define KY_BINREP_HIDDEN_ONE 32765  /* '1.': a leading 1 that is not stored */
#define KY_BINREP_HIDDEN_ZERO 32766 /* '0.': a leading 0 that is not stored */
#define KY_BINREP_POINT 32767       /* '.': the binary point, no bit */

/* Largest item a descriptor can describe: `bytes` is a signed 8-bit field. */
#define KY_BINREP_MAX_BYTES 127

/* How a real format spends its special exponent values. */
typedef enum {
    KY_REAL_PLAIN = 0, /* no special values: only an all-zero value is zero */
    KY_REAL_IEEE = 1,  /* exponent 0: zero and denormals; all ones: inf, NaN */
    KY_REAL_VAX = 2,   /* exponent 0: zero, or with the sign set a reserved operand */
    KY_REAL_IBM = 3    /* a zero fraction is zero; no other special values */
} ky_real_family_enum;

/*
 * One number format.  Bits are numbered in storage order: bit k lies in
 * byte k / 8 with weight 2^(7 - k % 8), so bit 0 is the top bit of the first
 * byte stored.
 *
 * The three order fields are arrays of 16-bit numbers:
 *  - integer_order: {index of the most significant byte, index of the least}.
 *  - exponent_order: {2 x number of ranges, a1, b1, a2, b2, ...}; the exponent
 *    is ranges concatenated in order, bit a of each range most significant.
 *  - mantissa_order: {number of entries that follow, items...}; a range is two
 *    entries (a, b), a marker (KY_BINREP_HIDDEN_ONE/ZERO, KY_BINREP_POINT) one.
 * The built-in rows get their arrays on first use; a dynamic descriptor
 * carries its integer_order from birth.
 */
typedef struct binrep_desc {
    const char* q_code;     /* name, such as "MSB_INT2" or "VAXF_REAL4" */
    signed char bytes;      /* size of one value in bytes, 1..127 */
    unsigned char type;     /* 0 integer, 1 real */
    int sign_bit;           /* reals: bit number of the sign; integers: -1 or 0 */
    char complement;        /* integers: '0' unsigned, '2' two's complement */
    short* integer_order;   /* integers only, see above */
    int bias;               /* reals: exponent bias for a mantissa 1.f (0.f for IBM) */
    short* exponent_order;  /* reals only, see above */
    short* mantissa_order;  /* reals only, see above */
    unsigned char is_dynamic; /* 1: made by KylFindBinrepDescrip, freed by its owner */
    unsigned char real_family;    /* ky_real_family_enum */
    unsigned char exponent_scale; /* reals: bits per exponent step, 1 (radix 2) or 4 (radix 16) */
} binrep_desc;

/* Number of built-in descriptors in `binrep_descriptions`. */
#define KY_BINREP_BUILTIN_COUNT 26

/*
 * The built-in descriptors, in a fixed order: UINT1, INT1, MSB_UINT2/4/8,
 * MSB_INT2/4/8, LSB_UINT2/4/8, LSB_INT2/4/8, IEEE_REAL4/8/10, VAXF_REAL4,
 * VAXD_REAL8, VAXG_REAL8, VAXH_REAL16, PC_REAL4/8/10, IBM_REAL4, IBM_REAL8.
 * Look rows up with KylFindBinrepDescrip, which also makes sure that their
 * order arrays are ready.
 */
extern binrep_desc binrep_descriptions[KY_BINREP_BUILTIN_COUNT];

/* Conversion counters; they only grow until KylResetBinrepErrors. */
typedef struct binrep_error_counts {
    unsigned long int_truncations;
    unsigned long neg_to_unsigned_int_conversions;
    unsigned long exponent_underflows;
    unsigned long exponent_overflows;
    unsigned long precision_losses;
} binrep_error_counts;

extern binrep_error_counts binrep_errors;

/*
 * Returns the built-in descriptor named `binrep_q_code` (exact match), else
 * a new dynamic integer descriptor for names of the form MSB_INTn, MSB_UINTn,
 * LSB_INTn, LSB_UINTn with n from 1 to 127, else NULL (also for NULL, empty
 * or uninterpretable names and for sizes the descriptor cannot hold).  A
 * dynamic descriptor belongs to the caller: free it with KylFreeBinrepDescrip.
 */
binrep_desc* KylFindBinrepDescrip(const char* binrep_q_code);

/* Returns a new dynamic descriptor equal to `desc` (its own name and order
   arrays), or `desc` itself for a built-in row.  NULL for NULL. */
binrep_desc* KylCopyBinrepDescrip(binrep_desc* desc);

/* Frees a dynamic descriptor with its name and arrays; built-in rows and
   NULL are ignored. */
void KylFreeBinrepDescrip(binrep_desc* desc);

/*
 * Converts the value of src_descrip->bytes bytes at srcp into
 * dst_descrip->bytes bytes at dstp; srcp and dstp may overlap.  Both
 * descriptors must be of the same class.  Returns 0 on success (a loss of
 * precision is counted but still succeeds) and 1 on failure: class mismatch
 * or unknown class (nothing written or counted), or an integer truncation,
 * a negative value going to an unsigned integer, an exponent out of range,
 * a value the destination cannot represent (each counted in binrep_errors).
 * Reals are truncated toward zero, never rounded.
 */
int BinrepConvert(binrep_desc* src_descrip, binrep_desc* dst_descrip, PTR srcp, PTR dstp);

/* Zeroes the five counters; returns 0. */
int KylResetBinrepErrors(void);

/*
 * When any counter is non-zero, composes "<proc_name>: " (nothing for NULL)
 * and one "name = count  " piece per non-zero counter in error_string (at
 * most 128 characters), sets ky_errno to 904 and hands it to KyReportError,
 * which keeps it quiet.  Leaves ky_errno alone when all counters are 0.
 * Returns 0.
 */
int KylReportBinrepErrors(const char* proc_name);

/* One row of the PDS data type table. */
typedef struct ky_PDS_data_type_info {
    int PDS_data_type;         /* ky_PDS_data_types_enum code of the name */
    const char* data_type_str; /* DATA_TYPE / SAMPLE_TYPE name */
    int ASCII_data_type;       /* code of the name inside an ASCII object */
    int is_an_alias;           /* 1: a second name for a code */
} ky_PDS_data_type_info;

#define KY_PDS_DATA_TYPE_COUNT 50

/* The PDS data type names in search order; the last row is "N/A" (code 0). */
extern const ky_PDS_data_type_info KyPDS_data_type_info[KY_PDS_DATA_TYPE_COUNT];

#endif /* QUORVEL_KYL_BINREP_H */
