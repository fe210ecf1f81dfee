// Value data types: one table of value texts against their type codes.
#include <gtest/gtest.h>

#include <string>

#include "tagrove3.h"

namespace {

struct TypeRow {
    const char* text;
    unsigned short type;
};

const TypeRow type_rows[] = {
    // integers, also in radix notation
    {"12", ODL_INTEGER},
    {"-12", ODL_INTEGER},
    {"+12", ODL_INTEGER},
    {"0012", ODL_INTEGER},
    {"16#FF#", ODL_INTEGER},
    {"16#ff#", ODL_INTEGER},
    {"2#1010#", ODL_INTEGER},
    {"8#-17#", ODL_INTEGER},
    {"-16#FF#", ODL_UNKNOWN},  // no sign before a radix
    {"17#1#", ODL_UNKNOWN},    // base above 16
    {"1#0#", ODL_UNKNOWN},     // base below 2
    {"2#102#", ODL_UNKNOWN},   // digit outside the base
    {"16#FF", ODL_UNKNOWN},    // unclosed
    {"16#F#F#", ODL_UNKNOWN},  // closing '#' not last
    {"99999999999999999999999#1#", ODL_UNKNOWN},
    // reals
    {"1.5", ODL_REAL},
    {".5", ODL_REAL},
    {"-.5", ODL_REAL},
    {"5.", ODL_REAL},
    {"1.5E3", ODL_REAL},
    {"1E-3", ODL_REAL},
    {"1e+3", ODL_REAL},
    {"1E", ODL_UNKNOWN},
    {"1.2.3", ODL_UNKNOWN},
    {"1E5X", ODL_UNKNOWN},
    {"1E'5'", ODL_UNKNOWN},
    // dates and times
    {"2001-01-01", ODL_DATE},
    {"2001-001", ODL_DATE},
    {"2001-01-01T12:00:00", ODL_DATE_TIME},
    {"2001-01-01T12:00:00.25", ODL_DATE_TIME},
    {"2001-01-01T12:00:00.25Z", ODL_DATE_TIME},
    {"2001-01-01t12:00:00z", ODL_DATE_TIME},
    {"2001-01-01T12", ODL_DATE_TIME},
    {"2001-01-01T12:00.5:00", ODL_UNKNOWN},  // point before a colon
    {"2001-01-01T12:00:00.2.5", ODL_UNKNOWN},
    {"2001-01-01T12:00:00Z5", ODL_UNKNOWN},  // 'Z' not last
    {"2001-01-01T12:00:00:00:00", ODL_UNKNOWN},
    {"2001-01-01T12:", ODL_UNKNOWN},  // colon needs digits on both sides
    {"12:30", ODL_UNKNOWN},
    {"1-2-3-4", ODL_UNKNOWN},
    {"-2001-01", ODL_UNKNOWN},  // sign on a date
    // symbols and texts
    {"ABC", ODL_SYMBOL},
    {"_ABC", ODL_SYMBOL},
    {"EAST", ODL_SYMBOL},
    {"MSB_INTEGER", ODL_SYMBOL},
    {"'N/A, anything'", ODL_SYMBOL},
    {"A-B", ODL_UNKNOWN},
    {"N/A", ODL_UNKNOWN},
    {"3*4", ODL_UNKNOWN},
    {"-ABC", ODL_UNKNOWN},
    {"\"a text, with /* anything */\"", ODL_TEXT},
    // lists, units, blanks
    {"(1, 2)", ODL_SEQUENCE},
    {"{A, B}", ODL_SET},
    {"TWO WORDS", ODL_UNKNOWN},
    {"5 <KM>", ODL_INTEGER},
    {"  7.5<km/s>  ", ODL_REAL},
    {"\xC3\xA9T\xC3\xA9", ODL_UNKNOWN},  // bytes beyond ASCII are no letters
};

} // namespace

TEST(ValueTypes, ClassifiesValueTexts)
{
    for (const TypeRow& row : type_rows) {
        std::string before = row.text;
        EXPECT_EQ(OdlDataType(row.text), row.type) << "value: " << row.text;
        EXPECT_EQ(before, row.text);  // the text is not changed
    }
    EXPECT_EQ(OdlDataType(nullptr), ODL_UNKNOWN);
}

TEST(ValueTypes, UnclassifiableValuesSetTheErrorNumber)
{
    odl_errno = 0;
    EXPECT_EQ(OdlDataType("12"), ODL_INTEGER);
    EXPECT_EQ(odl_errno, 0);
    EXPECT_EQ(OdlDataType("1.2.3"), ODL_UNKNOWN);
    EXPECT_EQ(odl_errno, 311);
    odl_errno = 0;
    EXPECT_EQ(OdlDataType("1E"), ODL_UNKNOWN);
    EXPECT_EQ(odl_errno, 311);
}

// Long values of one repeated exponent pattern must classify quickly and
// without recursion.
TEST(ValueTypes, LongValuesClassifyWithoutRecursion)
{
    std::string chained;
    for (int i = 0; i < 200000; ++i) chained += "1E";
    chained += "5";
    EXPECT_EQ(OdlDataType(chained.c_str()), ODL_REAL);
    chained += "X";
    EXPECT_EQ(OdlDataType(chained.c_str()), ODL_UNKNOWN);
    EXPECT_EQ(OdlDataType(std::string(1000000, '7').c_str()), ODL_INTEGER);
}

TEST(ValueTypes, KeywordValueType)
{
    KEYWORD* with = OdlNewKwd("LINES", "512", nullptr, nullptr, nullptr, 1);
    KEYWORD* without = OdlNewKwd("SFDU", nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(OdlGetKwdValueType(with), ODL_INTEGER);
    EXPECT_EQ(OdlGetKwdValueType(without), ODL_UNKNOWN);
    odl_errno = 0;
    EXPECT_EQ(OdlGetKwdValueType(nullptr), ODL_UNKNOWN);
    EXPECT_EQ(odl_errno, 1);
    OdlFreeKwd(with);
    OdlFreeKwd(without);
}

TEST(ValueTypes, TypeNames)
{
    const char* names[] = {"UNKNOWN", "INTEGER",   "REAL",     "SYMBOL", "TEXT",
                           "DATE",    "DATE-TIME", "SEQUENCE", "SET"};
    for (unsigned short t = 0; t <= 8; ++t) {
        char buffer[10] = "";
        odl_errno = 0;
        EXPECT_STREQ(OdlTypeString(t, buffer), names[t]);
        EXPECT_STREQ(buffer, names[t]);
        EXPECT_EQ(odl_errno, 0);
    }
    odl_errno = 0;
    EXPECT_STREQ(OdlTypeString(9, nullptr), "UNKNOWN");
    EXPECT_EQ(odl_errno, 311);
}
