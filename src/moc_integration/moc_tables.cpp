// moc_tables.cpp - every built-in code table of the MOC decoders, as data.
//
// Predictive coding has eight code tables, chosen by the fragment header.
// This decoder has tables 0 (plain 8-bit differences) and 7 (the coarse
// seven-symbol table); tables 1 to 6 are prefix codes of 1 to 15 bits whose
// full code lists we do not have, so fragments that name them are refused.
// Transform coding has eight coefficient tables of 25 to 609 entries; we
// have none of their full code lists, so a block that needs a coefficient
// from any of them is refused, while blocks that carry only their mean
// value (every other coefficient zeroed) decode.  A table added here must be
// the MOC coder's own: a guessed code would decode to a wrong image
// without any sign of it.
#include <array>
#include <cstdint>

#include "moc_internal.h"

namespace {

// Table 0: byte value j is sent as itself in 8 bits.
constexpr std::array<uint16_t, 256> make_code0_bits()
{
    std::array<uint16_t, 256> a{};
    for (int j = 0; j < 256; ++j)
        a[size_t(j)] = uint16_t(j);
    return a;
}
constexpr std::array<uint8_t, 256> make_fill(uint8_t v)
{
    std::array<uint8_t, 256> a{};
    for (auto& x : a)
        x = v;
    return a;
}
constexpr std::array<uint8_t, 256> make_identity()
{
    std::array<uint8_t, 256> a{};
    for (int j = 0; j < 256; ++j)
        a[size_t(j)] = uint8_t(j);
    return a;
}

constexpr auto Code0Bits = make_code0_bits();
constexpr auto Code0Len = make_fill(8);
constexpr auto CodeIdentRequant = make_identity();

// Table 7: runs of byte values share one symbol (the requantised
// difference) and its code.  Codes as sent, first bit first, and as stored
// (least significant bit first):
//   symbol    0   "1010"   0x05 / 4      symbol   -1   "01"     0x02 / 2
//   symbol    1   "00"     0x00 / 2      symbol  -10   "11"     0x03 / 2
//   symbol   10   "100"    0x01 / 3      symbol -100   "10110"  0x0D / 5
//   symbol  100   "10111"  0x1D / 5
struct Run {
    int first, last;   // byte values of the run
    uint8_t symbol;    // requantised value
    uint16_t code;
    uint8_t len;
};
constexpr Run kCode7Runs[] = {
    {0, 0, 0, 0x05, 4},       {1, 5, 1, 0x00, 2},       {6, 55, 10, 0x01, 3},
    {56, 127, 100, 0x1D, 5},  {128, 200, 156, 0x0D, 5}, {201, 250, 246, 0x03, 2},
    {251, 255, 255, 0x02, 2},
};

struct Code7 {
    std::array<uint16_t, 256> bits{};
    std::array<uint8_t, 256> len{};
    std::array<uint8_t, 256> requant{};
};
constexpr Code7 make_code7()
{
    Code7 t{};
    for (const Run& r : kCode7Runs)
        for (int j = r.first; j <= r.last; ++j) {
            t.bits[size_t(j)] = r.code;
            t.len[size_t(j)] = r.len;
            t.requant[size_t(j)] = r.symbol;
        }
    return t;
}
constexpr Code7 kCode7 = make_code7();

// Sending order of the 256 coefficients of a 16 x 16 block.
constexpr std::array<uint8_t, 256> make_trans()
{
    std::array<uint8_t, 256> t{};
    int place = 0;
    for (int r2 = 0; r2 <= 2 * 15 * 15; ++r2)
        for (int u = 0; u < 16; ++u)
            for (int v = 0; v < 16; ++v)
                if (u * u + v * v == r2)
                    t[size_t(u * 16 + v)] = uint8_t(place++);
    return t;
}
constexpr auto kTrans = make_trans();

}  // namespace

const moc_pred_table moc_pred_tables[MOC_PRED_TABLES] = {
    {Code0Bits.data(), Code0Len.data(), CodeIdentRequant.data()},
    {nullptr, nullptr, nullptr},  // 1: 0 "0", +1 "100", -1 "11"; the rest unknown
    {nullptr, nullptr, nullptr},  // 2: 0 "01", +1 "000", -1 "11"
    {nullptr, nullptr, nullptr},  // 3: 0 "001", +1 "011", -1 "010"
    {nullptr, nullptr, nullptr},  // 4: 0 "101", +1 "111", -1 "110"
    {nullptr, nullptr, nullptr},  // 5: 0 "0001", +1 "0011", -1 "0010"
    {nullptr, nullptr, nullptr},  // 6: 0 "0101", +1 "0111", -1 "0110"
    {kCode7.bits.data(), kCode7.len.data(), kCode7.requant.data()},
};

// Sizes as the coder uses them; what is known of each code is a handful of
// rows (table 0: 0 "0", +1 "10", -1 "110", escapes 24 and 23 bits), not
// enough to decode.
const moc_coef_table moc_coef_tables[MOC_COEF_TABLES] = {
    {25, nullptr, nullptr},  {47, nullptr, nullptr},  {69, nullptr, nullptr},  {109, nullptr, nullptr},
    {169, nullptr, nullptr}, {247, nullptr, nullptr}, {395, nullptr, nullptr}, {609, nullptr, nullptr},
};

const uint8_t* const moc_trans = kTrans.data();
