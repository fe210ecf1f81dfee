// Whole-object conversion and import: objects in memory converted by the
// profile and to one type (with rescaling), images relabelled as arrays,
// copies, and buffers wrapped as images and histograms.  Values are checked
// against what the test put in; labels against the data; the profile and
// the conversion table against their state before the call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kyl.h"
#include "object_fixtures.h"

namespace {

using ConvertObjectTest = kc_test::PcProfileTest;
using kc_test::Owned;

std::string kwd(ODLTREE node, const char* name) {
    char* v = nullptr;
    return KyKwdValuetoStr(name, node, &v) == 0 && v ? v : "<none>";
}

// Copies the bytes into a buffer from KyMalloc, so data passed to KyImportImage and to
// table_object comes from the library's own allocator rather than from a std::vector.
PTR buffer_of(const std::vector<unsigned char>& bytes) {
    PTR p = KyMalloc(static_cast<long>(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// Packs each value as a big-endian 16-bit two's-complement integer, the layout MSB_INTEGER 2
// describes. For example, -2 becomes 0xFFFE, which gives the bytes 0xFF then 0xFE.
std::vector<unsigned char> msb16(const std::vector<int>& values) {
    std::vector<unsigned char> b;
    for (int v : values) {
        b.push_back(static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8));
        // Narrowing the int to unsigned char keeps only its low 8 bits, which is the second byte
        // of the pair.
        b.push_back(static_cast<unsigned char>(v));
    }
    return b;
}

// An image of MSB_INTEGER 2 samples, with extra keywords.
KY_OBJECT msb_image(const std::vector<int>& values, long lines, std::vector<std::pair<const char*, const char*>> more = {}) {
    // line_samples is values.size() / lines in integer division, so the value count must be a
    // multiple of lines. For example, six values over 2 lines give 3 samples per line.
    KY_OBJECT o = KyImportImage(buffer_of(msb16(values)), lines, static_cast<long>(values.size()) / lines, "msb_integer", 16);
    // The extra keywords are added to the imported image's label, for example the SCALING_FACTOR
    // and OFFSET that the rescaling test relies on.
    for (auto& k : more) KyStrtoKwdValue(k.first, o->odltree, k.second);
    return o;
}

template <typename T>
std::vector<T> values_of(KY_OBJECT o) {
    // The element count is o->size / sizeof(T), so any trailing bytes that don't fill a whole T
    // are dropped. memcpy reads data_ptr whatever its alignment.
    std::vector<T> v(static_cast<size_t>(o->size) / sizeof(T));
    std::memcpy(v.data(), o->data_ptr, v.size() * sizeof(T));
    return v;
}

// A binary table in memory with the given columns, all rows of `row` bytes.
KY_OBJECT table_object(long rows, const std::vector<unsigned char>& data,
                       const std::vector<std::vector<std::pair<const char*, std::string>>>& columns,
                       const char* format = "BINARY") {
    // Builds a TABLE label by hand. Because the test supplies the columns and the bytes directly,
    // the conversion under test is the only step between input and output.
    ODLTREE t = OdlNewObjDesc("TABLE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyLongtoKwdValue("ROWS", t, rows);
    // ROW_BYTES is the data length divided by rows, so data must hold exactly rows times the row
    // size. For example, 8 bytes over 2 rows give ROW_BYTES 4.
    KyLongtoKwdValue("ROW_BYTES", t, static_cast<long>(data.size()) / rows);
    KyStrtoKwdValue("INTERCHANGE_FORMAT", t, format);
    for (const auto& col : columns) {
        // The object's class is ALIAS when the first pair's value is "ALIAS", and COLUMN
        // otherwise. The CLASS pair in each column list only serves to make that choice.
        ODLTREE c = OdlNewObjDesc(col.front().second == "ALIAS" ? "ALIAS" : "COLUMN", nullptr, nullptr, nullptr,
                                  nullptr, nullptr, 0, 0);
        for (const auto& k : col)
            if (std::strcmp(k.first, "CLASS") != 0) KyStrtoKwdValue(k.first, c, k.second.c_str());
        OdlPasteObjDesc(c, t);
    }
    KY_OBJECT o = KyNewKyObject();
    o->odltree = t;
    o->data_ptr = buffer_of(data);
    o->size = static_cast<long>(data.size());
    // The object is marked as in memory and gets a copy of the current global profile.
    // KyCopyObject refuses objects whose flag is 0, as a later test shows.
    o->is_in_memory = 1;
    o->profile = Ky_profile;
    return o;
}

// The profile and the whole conversion table, to see that a call left both
// as it found them.
struct GlobalState {
    // Snapshots the global profile by value at construction, so a later GlobalState can be
    // compared against it.
    ky_profile profile = Ky_profile;
    std::vector<ky_type_conversion_info> table;
    GlobalState() {
        // Flattens the conversion table: each block of Ky_type_conversion_info contributes
        // KY_CONVERSION_ROWS entries to one vector.
        for (auto& block : Ky_type_conversion_info) table.insert(table.end(), block, block + KY_CONVERSION_ROWS);
    }
    // Compares both snapshots byte for byte. Any change to a profile field or to a table entry
    // makes the states unequal.
    bool operator==(const GlobalState& o) const {
        return std::memcmp(&profile, &o.profile, sizeof profile) == 0 &&
               std::memcmp(table.data(), o.table.data(), table.size() * sizeof table[0]) == 0;
    }
};

// Native and PDS targets from one MSB 16-bit image: the values, the label's
// type and size, and the profile and table unchanged afterwards, whether the
// call worked or not.
TEST_F(ConvertObjectTest, OneTypeTargets) {
    // The values include both ends of the signed 16-bit range and small values of each sign, so
    // each target type's range and sign handling get exercised.
    const std::vector<int> v = {-32768, -2, 0, 3, 255, 32767};
    Owned image(msb_image(v, 2));
    ASSERT_NE(image.o, nullptr);
    // The snapshot is taken before any conversion, so the final check covers the successful calls
    // as well as the refused ones.
    const GlobalState before;

    // A bytes argument of 0 asks for the type's own size. For "double" the label becomes PC_REAL
    // with 64 bits.
    Owned d(KyConvertObjecttoOneType(image.o, "double", 0, 0));
    ASSERT_NE(d.o, nullptr);
    EXPECT_EQ(values_of<double>(d.o), std::vector<double>(v.begin(), v.end()));
    EXPECT_EQ(kwd(d.o->odltree, "SAMPLE_TYPE"), "PC_REAL");
    EXPECT_EQ(kwd(d.o->odltree, "SAMPLE_BITS"), "64");

    Owned s(KyConvertObjecttoOneType(image.o, "short", 0, 0));
    ASSERT_NE(s.o, nullptr);
    EXPECT_EQ(values_of<int16_t>(s.o), std::vector<int16_t>(v.begin(), v.end()));
    EXPECT_EQ(kwd(s.o->odltree, "SAMPLE_TYPE"), "LSB_INTEGER");

    // A PDS target with an explicit size: six values at 4 bytes each give the asserted 24 bytes,
    // stored big-endian.
    Owned be(KyConvertObjecttoOneType(image.o, "ieee_real", 4, 0));
    ASSERT_NE(be.o, nullptr);
    ASSERT_EQ(be.o->size, 24);
    for (size_t k = 0; k < v.size(); ++k) {
        uint32_t u;
        std::memcpy(&u, be.o->data_ptr + 4 * k, 4);
        // Swaps each big-endian word into the byte order the comparison below reads as a host
        // float.
        u = __builtin_bswap32(u);
        float f;
        std::memcpy(&f, &u, 4);
        EXPECT_EQ(f, static_cast<float>(v[k])) << k;
    }

    // Values that do not fit are counted, not wrapped silently.
    Owned c(KyConvertObjecttoOneType(image.o, "unsigned char", 0, 0));
    ASSERT_NE(c.o, nullptr);
    EXPECT_EQ(ky_errno, KY_INFO_BINREP_COUNTERS);
    EXPECT_NE(std::string(error_string).find("KyConvertObjecttoOneType: "), std::string::npos);
    EXPECT_EQ(values_of<unsigned char>(c.o)[4], 255);

    // Each refusal is checked by its exact error code and exact message. Unknown names, and known
    // types asked for at sizes they don't have (MSB_INTEGER at 8 bytes, CHARACTER at 4), all give
    // a null result.
    const struct {
        const char* type;
        int bytes;
        int code;
        const char* message;
    } refused[] = {
        {"unsigned", 0, 501, "KylGetNativeCTypeInfo: c_type input is invalid: unsigned."},
        {"FOO", 2, 530, "KyConvertObjecttoOneType: input data_type is unknown: FOO."},
        {"MSB_INTEGER", 8, 530, "KyConvertObjecttoOneType: can't translate to data_type: MSB_INTEGER, bytes: 8."},
        {"CHARACTER", 4, 530, "KyConvertObjecttoOneType: can't translate to data_type: CHARACTER, bytes: 4."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.type);
        // The error code is reset before each call, so a code left over from an earlier row cannot
        // satisfy the check.
        ky_errno = 0;
        EXPECT_EQ(KyConvertObjecttoOneType(image.o, r.type, r.bytes, 0), nullptr);
        EXPECT_EQ(ky_errno, r.code);
        EXPECT_STREQ(error_string, r.message);
    }
    EXPECT_EQ(KyConvertObjecttoOneType(image.o, nullptr, 0, 0), nullptr);
    EXPECT_STREQ(error_string, "KyConvertObjecttoOneType: input data_type is NULL.");
    EXPECT_EQ(KyConvertObjecttoOneType(nullptr, "double", 0, 0), nullptr);
    EXPECT_STREQ(error_string, "KyConvertObjecttoOneType: input Ky_Object is NULL.");
    // Both the successful and the refused conversions must have left the profile and the
    // conversion table exactly as they were.
    EXPECT_TRUE(GlobalState() == before);

    // A plain conversion afterwards follows the unchanged profile.
    Owned plain(KyConvertObject(image.o));
    // With the profile unchanged, converting by profile gives the same host 16-bit integers as the
    // explicit "short" target.
    ASSERT_NE(plain.o, nullptr);
    EXPECT_EQ(values_of<int16_t>(plain.o), std::vector<int16_t>(v.begin(), v.end()));
    EXPECT_EQ(kwd(image.o->odltree, "SAMPLE_TYPE"), "MSB_INTEGER");  // the input is left as it was
}

// ASCII targets: text fields of the asked width, or the defaults (15 for
// reals, 10 for the other types).
TEST_F(ConvertObjectTest, AsciiTargets) {
    // One line of three samples: a negative value, a five-digit value and a one-digit value.
    Owned image(msb_image({-7, 12345, 3}, 1));
    const struct {
        const char* type;
        int bytes;
        long width;
        const char* data_type;
    } rows[] = {{"ASCII_REAL", 15, 15, "ASCII_REAL"},
                {"ascii_real", 0, 15, "ASCII_REAL"},
                {"ASCII_INTEGER", 0, 10, "ASCII_INTEGER"},
                {"ASCII_INTEGER", 8, 8, "ASCII_INTEGER"}};
    // Each field is as wide as the bytes argument when it is nonzero. Otherwise it takes the
    // default, 15 for ASCII_REAL and 10 for ASCII_INTEGER. So size is 3 times the width, and
    // SAMPLE_BITS is 8 times the width, for example 120 for the real default.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.bytes));
        Owned a(KyConvertObjecttoOneType(image.o, r.type, r.bytes, 0));
        ASSERT_NE(a.o, nullptr) << error_string;
        ASSERT_EQ(a.o->size, 3 * r.width);
        EXPECT_EQ(kwd(a.o->odltree, "SAMPLE_TYPE"), r.data_type);
        EXPECT_EQ(kwd(a.o->odltree, "SAMPLE_BITS"), std::to_string(8 * r.width));
        const std::string text(a.o->data_ptr, static_cast<size_t>(a.o->size));
        const int want[] = {-7, 12345, 3};
        for (int k = 0; k < 3; ++k) {
            const std::string field = text.substr(static_cast<size_t>(k * r.width), static_cast<size_t>(r.width));
            // Each field must begin with a blank, even 12345 at width 8, and strtod must read the
            // padded field back as the original value.
            EXPECT_EQ(field[0], ' ') << field;
            EXPECT_EQ(std::strtod(field.c_str(), nullptr), want[k]) << field;
        }
    }
}

// Complex targets: each part of a complex value becomes a real of half the
// size (IEEE_COMPLEX 16: two big-endian doubles).
TEST_F(ConvertObjectTest, ComplexTargets) {
    // Four floats make two complex values, one per table row. The values 1e20 and -0.0 are exactly
    // representable and survive widening to double.
    const float parts[] = {1.5f, -2.25f, 1e20f, -0.0f};
    std::vector<unsigned char> data(sizeof parts);
    std::memcpy(data.data(), parts, sizeof parts);
    // One PC_COMPLEX column of 8 bytes over 2 rows matches the 16 bytes of data.
    Owned t(table_object(2, data, {{{"NAME", "Z"}, {"DATA_TYPE", "PC_COMPLEX"}, {"START_BYTE", "1"}, {"BYTES", "8"}}}));
    // Each 4-byte part becomes an 8-byte big-endian double, so 2 rows of 16 bytes give 32.
    Owned c(KyConvertObjecttoOneType(t.o, "IEEE_COMPLEX", 16, 0));
    ASSERT_NE(c.o, nullptr) << error_string;
    ASSERT_EQ(c.o->size, 32);
    for (int k = 0; k < 4; ++k) {
        uint64_t u;
        std::memcpy(&u, c.o->data_ptr + 8 * k, 8);
        u = __builtin_bswap64(u);
        double d;
        std::memcpy(&d, &u, 8);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so this check does not test the sign of the last
        // part.
        EXPECT_EQ(d, static_cast<double>(parts[k])) << k;
    }
    // The output table's first child is the converted column, and its label must now state the new
    // type and width.
    ODLTREE col = c.o->odltree->first_child;
    EXPECT_EQ(kwd(col, "DATA_TYPE"), "IEEE_COMPLEX");
    EXPECT_EQ(kwd(col, "BYTES"), "16");
}

// Rescaling: v x SCALING_FACTOR + OFFSET in double, the label then says 1.0
// and 0.0; to another type through doubles.  Two holders of one keyword,
// and text values, are refused.
TEST_F(ConvertObjectTest, Rescaling) {
    // With factor 2 and offset 1: 3 becomes 7, -4 becomes -7, and 10 becomes 21.
    Owned image(msb_image({3, -4, 10}, 1, {{"SCALING_FACTOR", "2.0"}, {"OFFSET", "1.0"}}));
    const GlobalState before;
    Owned d(KyConvertObjecttoOneType(image.o, "double", 0, 1));
    ASSERT_NE(d.o, nullptr) << error_string;
    EXPECT_EQ(values_of<double>(d.o), (std::vector<double>{7.0, -7.0, 21.0}));
    // After rescaling, the output label must show the identity scaling. The check at the end shows
    // the input's keywords stay as they were.
    EXPECT_EQ(kwd(d.o->odltree, "OFFSET"), "0.0");
    EXPECT_EQ(kwd(d.o->odltree, "SCALING_FACTOR"), "1.0");
    EXPECT_EQ(kwd(image.o->odltree, "OFFSET"), "1.0");

    // A non-double target is also rescaled through doubles. Here 7, -7 and 21 all fit in a short.
    Owned s(KyConvertObjecttoOneType(image.o, "short", 0, 1));
    ASSERT_NE(s.o, nullptr) << error_string;
    EXPECT_EQ(values_of<int16_t>(s.o), (std::vector<int16_t>{7, -7, 21}));
    EXPECT_EQ(kwd(s.o->odltree, "SAMPLE_TYPE"), "LSB_INTEGER");
    EXPECT_EQ(kwd(s.o->odltree, "SCALING_FACTOR"), "1.0");

    // Without rescale the keywords are ignored.
    Owned raw(KyConvertObjecttoOneType(image.o, "double", 0, 0));
    ASSERT_NE(raw.o, nullptr);
    EXPECT_EQ(values_of<double>(raw.o), (std::vector<double>{3.0, -4.0, 10.0}));

    // Only the factor: the offset stays 0.
    Owned f(msb_image({5}, 1, {{"SCALING_FACTOR", "0.5"}}));
    // With no OFFSET keyword the offset counts as 0, so 5 × 0.5 gives 2.5.
    Owned fd(KyConvertObjecttoOneType(f.o, "float", 0, 1));
    ASSERT_NE(fd.o, nullptr);
    EXPECT_EQ(values_of<float>(fd.o), (std::vector<float>{2.5f}));

    // OFFSET is set both on the column and, just below, on the table, and rescaling refuses to
    // choose between the two.
    Owned twice(table_object(1, msb16({1}),
                             {{{"NAME", "A"}, {"DATA_TYPE", "MSB_INTEGER"}, {"START_BYTE", "1"}, {"BYTES", "2"},
                               {"OFFSET", "3"}}}));
    KyStrtoKwdValue("OFFSET", twice.o->odltree, "1");
    EXPECT_EQ(KyConvertObjecttoOneType(twice.o, "double", 0, 1), nullptr);
    EXPECT_EQ(ky_errno, 530);
    EXPECT_STREQ(error_string, "KyConvertObjecttoOneType: found two instances of OFFSET keyword.");

    // A CHARACTER column can't be rescaled even with a valid SCALING_FACTOR. The refusal code
    // differs from the 530 used for the other refusals.
    Owned text(table_object(2, {'a', 'b', 'c', 'd'},
                            {{{"NAME", "T"}, {"DATA_TYPE", "CHARACTER"}, {"START_BYTE", "1"}, {"BYTES", "2"},
                              {"SCALING_FACTOR", "2"}}}));
    EXPECT_EQ(KyConvertObjecttoOneType(text.o, "double", 0, 1), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_CONVERSION_REQUEST);
    EXPECT_TRUE(GlobalState() == before);
}

// Only simple objects convert to one type: an ALIAS beside the one column
// does not count.
TEST_F(ConvertObjectTest, SimpleObjectsOnly) {
    const std::vector<unsigned char> data = msb16({1, 2, 3, 4});
    // Two columns make the table not simple, so it can't become one type.
    Owned two(table_object(2, data,
                           {{{"NAME", "A"}, {"DATA_TYPE", "MSB_INTEGER"}, {"START_BYTE", "1"}, {"BYTES", "2"}},
                            {{"NAME", "B"}, {"DATA_TYPE", "MSB_INTEGER"}, {"START_BYTE", "3"}, {"BYTES", "2"}}}));
    EXPECT_EQ(KyConvertObjecttoOneType(two.o, "double", 0, 0), nullptr);
    EXPECT_EQ(ky_errno, 530);
    EXPECT_STREQ(error_string, "KyConvertObjecttoOneType: input object must be simple.");

    // One column of two 2-byte items, next to an ALIAS object that does not count as a second
    // column.
    Owned aliased(table_object(2, data,
                               {{{"NAME", "A"}, {"DATA_TYPE", "MSB_INTEGER"}, {"START_BYTE", "1"}, {"BYTES", "4"},
                                 {"ITEMS", "2"}},
                                {{"CLASS", "ALIAS"}, {"NAME", "OTHER_NAME"}}}));
    Owned d(KyConvertObjecttoOneType(aliased.o, "double", 0, 0));
    ASSERT_NE(d.o, nullptr) << error_string;
    EXPECT_EQ(values_of<double>(d.o), (std::vector<double>{1, 2, 3, 4}));
    // Two items widened to doubles give 2 × 8 = 16 row bytes, up from 4. The values come out in
    // row order.
    EXPECT_EQ(kwd(d.o->odltree, "ROW_BYTES"), "16");
}

// KyConvertObject follows the profile; data shorter than the label
// describes are refused rather than read past.
TEST_F(ConvertObjectTest, ConvertByProfile) {
    // Each row is laid out as follows: bytes 1 to 4 hold two MSB shorts, 5 to 8 a float, and 9 to
    // 10 the text "xy".
    std::vector<unsigned char> data = msb16({-3, 400});
    const float f = 0.5f;
    unsigned char b[4];
    std::memcpy(b, &f, 4);
    // Writes the float's host bytes in reverse order to form the big-endian IEEE_REAL, which
    // assumes a little-endian host.
    for (int k = 3; k >= 0; --k) data.push_back(b[k]);
    data.insert(data.end(), {'x', 'y'});
    Owned t(table_object(1, data,
                         {{{"NAME", "I"}, {"DATA_TYPE", "MSB_INTEGER"}, {"START_BYTE", "1"}, {"BYTES", "4"},
                           {"ITEMS", "2"}},
                          {{"NAME", "R"}, {"DATA_TYPE", "IEEE_REAL"}, {"START_BYTE", "5"}, {"BYTES", "4"}},
                          {{"NAME", "C"}, {"DATA_TYPE", "CHARACTER"}, {"START_BYTE", "9"}, {"BYTES", "2"}}}));
    // Converting by profile keeps each field's width (two shorts, a float and two characters), so
    // the 10-byte row stays 10 bytes.
    Owned host(KyConvertObject(t.o));
    ASSERT_NE(host.o, nullptr) << error_string;
    ASSERT_EQ(host.o->size, 10);
    int16_t i[2];
    float r;
    std::memcpy(i, host.o->data_ptr, 4);
    std::memcpy(&r, host.o->data_ptr + 4, 4);
    EXPECT_EQ(i[0], -3);
    EXPECT_EQ(i[1], 400);
    EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(std::string(host.o->data_ptr + 8, 2), "xy");

    // Sets the global profile field so a binary source converts to an ASCII table.
    Ky_profile.dst_format_for_binary_src = KY_ASCII_INTERCHANGE_FORMAT;
    Owned text(KyConvertObject(t.o));
    ASSERT_NE(text.o, nullptr);
    EXPECT_EQ(kwd(text.o->odltree, "INTERCHANGE_FORMAT"), "ASCII");
    // ... and back to binary from the ASCII object.
    Ky_profile.dst_format_for_ASCII_src = KY_BINARY_INTERCHANGE_FORMAT;
    Owned back(KyConvertObject(text.o));
    ASSERT_NE(back.o, nullptr);
    // Looks up column R in the converted label, because its START_BYTE may have moved once the
    // fields changed width.
    ODLTREE rc = OdlFindObjDesc(back.o->odltree, nullptr, "NAME", "R", 1, ODL_SCOPE_CHILDREN);
    ASSERT_NE(rc, nullptr);
    long start = 0;
    KyKwdValuetoLong("START_BYTE", rc, &start);
    double rd;
    // START_BYTE counts from 1, so one is subtracted to get the offset. R now reads back as an
    // 8-byte double.
    std::memcpy(&rd, back.o->data_ptr + start - 1, 8);
    EXPECT_EQ(rd, 0.5);

    // A size smaller than the label's 10 bytes is refused with a size-mismatch code rather than
    // read past.
    t.o->size = 7;  // the label describes 10 bytes
    EXPECT_EQ(KyConvertObject(t.o), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_SIZE_MISMATCH);
    EXPECT_STREQ(error_string, "KyConvertObject: KylProcessSDT returned error.");
    EXPECT_EQ(KyConvertObject(nullptr), nullptr);
    EXPECT_STREQ(error_string, "KyConvertObject: input Ky_Object is NULL.");
    t.o->size = 0;
    EXPECT_EQ(KyConvertObject(t.o), nullptr);
    EXPECT_STREQ(error_string, "KyConvertObject: input Ky_Object's data_ptr is NULL or size is 0.");
    // Restores the true size so the object matches its data again.
    t.o->size = 10;
}

// An image relabelled as an array: the array's label reads the same data.
TEST_F(ConvertObjectTest, ImagesAsArrays) {
    // 100 lines by 200 samples. Each pixel is k × 7 reduced to its low byte, which gives a varied
    // pattern.
    std::vector<unsigned char> pixels(100 * 200);
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<unsigned char>(k * 7);
    Owned image(KyImportImage(buffer_of(pixels), 100, 200, "MSB_UNSIGNED_INTEGER", 8));
    ASSERT_NE(image.o, nullptr);
    // The two extra keywords go different ways: CHECKSUM stays on the array, and SAMPLE_BIT_MASK
    // moves to the element as BIT_MASK.
    KyStrtoKwdValue("CHECKSUM", image.o->odltree, "12345");
    KyStrtoKwdValue("SAMPLE_BIT_MASK", image.o->odltree, "2#11111111#");
    // The conversion is done in place: on success the same object comes back, now with an ARRAY
    // label.
    ASSERT_EQ(KyConvertImagetoArray(image.o), image.o);
    ODLTREE array = image.o->odltree;
    EXPECT_STREQ(array->class_name, "ARRAY");
    EXPECT_EQ(kwd(array, "AXES"), "2");
    // AXIS_ITEMS lists the lines first and then the samples.
    EXPECT_EQ(kwd(array, "AXIS_ITEMS"), "(100,200)");
    EXPECT_EQ(kwd(array, "NAME"), "IMAGE");
    EXPECT_EQ(kwd(array, "CHECKSUM"), "12345");
    ODLTREE element = array->first_child;
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(kwd(element, "BYTES"), "1");
    EXPECT_EQ(kwd(element, "DATA_TYPE"), "MSB_UNSIGNED_INTEGER");
    EXPECT_EQ(kwd(element, "NAME"), "IMAGE_PIXEL");
    EXPECT_EQ(kwd(element, "BIT_MASK"), "2#11111111#");
    // Converting the relabelled object must return the original pixels unchanged, which shows the
    // ARRAY label describes the same bytes.
    Owned converted(KyConvertObject(image.o));
    ASSERT_NE(converted.o, nullptr) << error_string;
    ASSERT_EQ(converted.o->size, 20000);
    EXPECT_EQ(std::memcmp(converted.o->data_ptr, pixels.data(), pixels.size()), 0);

    // Each row changes one keyword on a fresh image. Every change is refused with its code, and
    // the refused image keeps its IMAGE label.
    const struct {
        const char* what;
        const char* kwd;
        const char* value;
        long shrink;
        int code;
    } refused[] = {
        {"two bands", "BANDS", "2", 0, 520},
        {"line prefix", "LINE_PREFIX_BYTES", "4", 0, 520},
        {"compressed", "ENCODING_TYPE", "HUFFMAN_FIRST_DIFFERENCE", 0, 520},
        {"12-bit samples", "SAMPLE_BITS", "12", 0, 502},
        {"label larger than the data", "LINES", "101", 0, 511},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        Owned im(KyImportImage(buffer_of(pixels), 100, 200, "MSB_UNSIGNED_INTEGER", 8));
        KyStrtoKwdValue(r.kwd, im.o->odltree, r.value);
        ky_errno = 0;
        EXPECT_EQ(KyConvertImagetoArray(im.o), nullptr);
        EXPECT_EQ(ky_errno, r.code) << error_string;
        EXPECT_STREQ(im.o->odltree->class_name, "IMAGE");
    }
    // An image that has a child object is also refused with code 530.
    Owned parented(KyImportImage(buffer_of(pixels), 100, 200, "MSB_UNSIGNED_INTEGER", 8));
    OdlPasteObjDesc(OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), parented.o->odltree);
    EXPECT_EQ(KyConvertImagetoArray(parented.o), nullptr);
    EXPECT_EQ(ky_errno, 530);
}

// Copies own their data; contradictory objects are refused.
TEST_F(ConvertObjectTest, Copies) {
    Owned image(msb_image({1, 2, 3, 4}, 2));
    // The object's own profile is set here so the check below can show that a copy keeps it.
    image.o->profile.data_translation_profile = KY_SUN4;
    Owned copy(KyCopyObject(image.o));
    ASSERT_NE(copy.o, nullptr);
    // A different data pointer and a different label tree show the copy does not share them with
    // the source.
    EXPECT_NE(copy.o->data_ptr, image.o->data_ptr);
    EXPECT_NE(copy.o->odltree, image.o->odltree);
    ASSERT_EQ(copy.o->size, 8);
    EXPECT_EQ(std::memcmp(copy.o->data_ptr, image.o->data_ptr, 8), 0);
    EXPECT_EQ(copy.o->profile.data_translation_profile, KY_SUN4);
    EXPECT_EQ(kwd(copy.o->odltree, "LINES"), "2");

    // An object with a label but no data. Copying it gives a null data_ptr, and its profile is
    // that of a new object rather than the source's.
    KY_OBJECT label_only = KyNewKyObject();
    label_only->odltree = KyCopyTree(image.o->odltree, 0);
    label_only->profile = Ky_profile;
    Owned lo(label_only);
    Owned lcopy(KyCopyObject(lo.o));
    ASSERT_NE(lcopy.o, nullptr);
    EXPECT_EQ(lcopy.o->data_ptr, nullptr);
    EXPECT_EQ(lcopy.o->profile.dst_format_for_binary_src, 0);  // a new object's profile

    // A copy is refused with code 510 when the object is not marked in memory. The flag is then
    // restored.
    image.o->is_in_memory = 0;
    EXPECT_EQ(KyCopyObject(image.o), nullptr);
    EXPECT_EQ(ky_errno, 510);
    image.o->is_in_memory = 1;
    EXPECT_EQ(KyCopyObject(nullptr), nullptr);
}

// Buffers wrapped as images and histograms.
TEST_F(ConvertObjectTest, Imports) {
    // 2 lines of 3 samples at 16 bits make 12 bytes.
    PTR buf = KyMalloc(12);
    Owned image(KyImportImage(buf, 2, 3, "msb_integer", 16));
    ASSERT_NE(image.o, nullptr);
    EXPECT_EQ(image.o->size, 12);
    EXPECT_EQ(kwd(image.o->odltree, "SAMPLE_TYPE"), "MSB_INTEGER");
    EXPECT_EQ(kwd(image.o->odltree, "LINES"), "2");
    EXPECT_EQ(kwd(image.o->odltree, "LINE_SAMPLES"), "3");
    EXPECT_EQ(kwd(image.o->odltree, "SAMPLE_BITS"), "16");
    EXPECT_EQ(image.o->is_in_memory, 1);

    // A histogram of 3 items of 2 bytes makes 6 bytes.
    PTR h = KyMalloc(6);
    Owned hist(KyImportHistogram(h, 3, 2, "lsb_unsigned_integer", KY_BINARY_INTERCHANGE_FORMAT));
    ASSERT_NE(hist.o, nullptr);
    EXPECT_EQ(hist.o->size, 6);
    EXPECT_EQ(kwd(hist.o->odltree, "DATA_TYPE"), "LSB_UNSIGNED_INTEGER");
    EXPECT_EQ(kwd(hist.o->odltree, "INTERCHANGE_FORMAT"), "BINARY");

    // One buffer is shared by all the refused calls and freed at the end, since none of them
    // returns an object.
    PTR keep = KyMalloc(16);
    const struct {
        const char* what;
        // Each row holds a lambda with no captures, which converts to a plain function pointer.
        KY_OBJECT (*call)(PTR);
        int code;
        const char* message;
    } refused[] = {
        {"12-bit samples", [](PTR p) { return KyImportImage(p, 2, 2, "MSB_INTEGER", 12); }, 502,
         "KyImportImage: input parameter sample_bits must be a multiple of 8."},
        {"no lines", [](PTR p) { return KyImportImage(p, 0, 2, "MSB_INTEGER", 8); }, 502,
         "KyImportImage: invalid input lines or line_samples."},
        {"unknown sample type", [](PTR p) { return KyImportImage(p, 2, 2, "MSB_FLOAT", 8); }, 531,
         "KyImportImage: input parameter sample_type: MSB_FLOAT is an unknown PDS data type."},
        {"no sample type", [](PTR p) { return KyImportImage(p, 2, 2, nullptr, 8); }, 501,
         "KyImportImage: input parameter sample_type must not be a NULL string."},
        {"no data", [](PTR) { return KyImportImage(nullptr, 2, 2, "MSB_INTEGER", 8); }, 501,
         "KyImportImage: input parameter data_ptr cannot be NULL."},
        {"huge image", [](PTR p) { return KyImportImage(p, 1L << 40, 1L << 40, "MSB_INTEGER", 8); }, 502,
         "KyImportImage: invalid input lines or line_samples."},
        {"histogram of no items", [](PTR p) { return KyImportHistogram(p, 0, 2, "MSB_INTEGER", 2); }, 502,
         "KyImportHistogram: bad input parameter value."},
        {"histogram type", [](PTR p) { return KyImportHistogram(p, 2, 2, "NOPE", 2); }, 531,
         "KyImportHistogram: input parameter data_type: NOPE is an unknown PDS data type."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        ky_errno = 0;
        EXPECT_EQ(r.call(keep), nullptr);
        EXPECT_EQ(ky_errno, r.code);
        EXPECT_STREQ(error_string, r.message);
    }
    KyFree(keep);
}

} // namespace
