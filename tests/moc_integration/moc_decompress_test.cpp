// The fragment driver and its output product: raw, mbr and transform files
// made by the test encoder, the product byte for byte, missing fragments,
// checksums, the label rewrite and every refusal.
#include <algorithm>

#include "moc_fixture.h"

using mocenc::Bytes;
using mocenc::Fragment;

namespace {

Bytes slice(const Bytes& img, long y0, long lines, long w)
{
    return Bytes(img.begin() + y0 * w, img.begin() + (y0 + lines) * w);
}

// A raw file of `frags` fragments of 16 lines, w samples, down_total
// announcing `total` fragments.
std::vector<Fragment> raw_fragments(const Bytes& img, long w, std::vector<uint16_t> numbers, int total)
{
    std::vector<Fragment> f;
    for (size_t i = 0; i < numbers.size(); ++i) {
        f.push_back(mocenc::fragment(numbers[i], 16, w, slice(img, long(i) * 16, 16, w), i + 1 == numbers.size()));
        f.back().h.down_total = uint16_t(total);
    }
    return f;
}

// A DC-only Walsh-Hadamard fragment of 16 lines whose samples are all `v`.
Fragment dc_fragment(uint16_t number, long w, uint8_t v, int total, bool last)
{
    const Bytes d(size_t(w / 16), v);
    Fragment f = mocenc::fragment(number, 16, w, mocenc::encode_dc_only(16, w, d, 0, 255 * 256), last);
    f.h.compression[0] = 1 << 2;  // Walsh-Hadamard
    f.h.down_total = uint16_t(total);
    return f;
}

}  // namespace

// The label is rewritten for what is written: record keywords, the image's
// geometry wherever its keywords stand (the input says 16-bit signed samples
// of another width), the output's own name; ENCODING_TYPE goes.
TEST_F(MocTest, RawFileGivesTheProductByteForByte)
{
    const long w = 64;
    const Bytes img = ramp_image(32, w, 3);
    const std::string lbl = mocenc::label("  LINES = 7\r\n  LINE_SAMPLES = 999\r\n  SAMPLE_TYPE = MSB_INTEGER\r\n"
                                          "  SAMPLE_BITS = 16\r\n");
    std::string out;
    ASSERT_EQ(decode(mocenc::file_bytes(lbl, raw_fragments(img, w, {0, 1}, 2)), &out), 0);

    std::string want = "PDS_VERSION_ID = PDS3\r\n"
                       "FILE_NAME = \"" + path("AB000001.tmp") + "\"\r\n"
                       "RECORD_TYPE = FIXED_LENGTH\r\n"
                       "RECORD_BYTES = 64\r\n"
                       "FILE_RECORDS = 64\r\n"
                       "LABEL_RECORDS = 32\r\n"
                       "^IMAGE = 33\r\n"
                       "SPACECRAFT_NAME = MARS_GLOBAL_SURVEYOR\r\n"
                       "INSTRUMENT_ID = MOC\r\n"
                       "OBJECT = IMAGE\r\n"
                       "  LINES = 32\r\n"
                       "  LINE_SAMPLES = 64\r\n"
                       "  SAMPLE_TYPE = UNSIGNED_INTEGER\r\n"
                       "  SAMPLE_BITS = 8\r\n"
                       "END_OBJECT = IMAGE\r\n"
                       "END\r\n";
    want.resize(2048, ' ');
    want.append(img.begin(), img.end());
    EXPECT_EQ(out, want);
    EXPECT_TRUE(notes().empty());
}

TEST_F(MocTest, LabelRecordsFollowTheWidth)
{
    struct Row {
        int edit_length;
        const char* records, *pointer;
    } rows[] = {{32, "4", "5"}, {64, "2", "3"}, {128, "1", "2"}, {188, "1", "2"}};  // W 512, 1024, 2048, 3008
    for (const Row& r : rows) {
        SCOPED_TRACE(r.edit_length);
        const long w = r.edit_length * 16;
        std::string out;
        ASSERT_EQ(decode(mocenc::file_bytes(mocenc::label(), raw_fragments(Bytes(size_t(16 * w), 7), w, {0}, 1)), &out), 0);
        EXPECT_EQ(label_value(out, "LABEL_RECORDS"), r.records);
        EXPECT_EQ(label_value(out, "^IMAGE"), r.pointer);
        EXPECT_EQ(out.size(), size_t(std::stol(r.records) * w + 16 * w));
    }
}

// Missing fragments are zero lines of the file's own width and fragment
// height (never a fixed 480 x 512 block); the result names the padding.
TEST_F(MocTest, MissingFragmentsArePaddedByWidthAndFragmentHeight)
{
    const long w = 64;
    const Bytes img = ramp_image(48, w);
    std::string out;
    testing::internal::CaptureStderr();
    const int rc = decode(mocenc::file_bytes(mocenc::label(), raw_fragments(img, w, {0, 1, 3}, 4)), &out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "padding 1 frags\n");
    EXPECT_EQ(rc, MOC_FLAG_PADDED | MOC_FLAG_PROBLEM);
    Bytes want = slice(img, 0, 32, w);
    want.resize(want.size() + 16 * w, 0);
    const Bytes third = slice(img, 32, 16, w);
    want.insert(want.end(), third.begin(), third.end());
    EXPECT_EQ(rows_of(out, w), std::string(want.begin(), want.end()));
    EXPECT_EQ(label_value(out, "LINES"), "64");

    // The transform file of the format's own example: 2 x 16 | 4 | 1.
    const long tw = 32;
    const int trc = decode(mocenc::file_bytes(mocenc::label(), {dc_fragment(0, tw, 10, 4, false),
                                                                dc_fragment(1, tw, 20, 4, false),
                                                                dc_fragment(3, tw, 40, 4, true)}),
                           &out);
    EXPECT_EQ(trc, 37);
    const std::string rows = rows_of(out, tw);
    ASSERT_EQ(rows.size(), size_t(64 * tw));
    EXPECT_EQ(rows.substr(0, 16 * tw), std::string(16 * tw, char(10)));
    EXPECT_EQ(rows.substr(32 * tw, 16 * tw), std::string(16 * tw, '\0'));
    EXPECT_EQ(rows.substr(48 * tw), std::string(16 * tw, char(40)));
}

TEST_F(MocTest, ChecksumFailureIsFlaggedAndTheSamplesKept)
{
    const long w = 32;
    const Bytes img = ramp_image(16, w);
    auto frags = raw_fragments(img, w, {0}, 1);
    frags[0].bad_checksum = true;
    std::string out;
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), frags), &out), MOC_FLAG_CHECKSUM | MOC_FLAG_PROBLEM);
    EXPECT_EQ(rows_of(out, w), std::string(img.begin(), img.end()));
}

// mbr products are raw, 512 samples by 480 lines a fragment whatever the
// header says; the first label's 512 lines are corrected to the rows made.
TEST_F(MocTest, MbrProductIsFiveHundredTwelveWide)
{
    Bytes data(512 * 480);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i / 512);
    Fragment f = mocenc::fragment(0, 16, 64, data, true);
    f.h.cmd[0] = 21;
    std::string out;
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), {f}), &out), MOC_FLAG_ROWS_DIFFER | MOC_FLAG_PROBLEM);
    EXPECT_EQ(label_value(out, "LINES"), "480");
    EXPECT_EQ(label_value(out, "LINE_SAMPLES"), "512");
    EXPECT_EQ(rows_of(out, 512), std::string(data.begin(), data.end()));
}

// Every way a file is refused: the result, and the note that says why.
TEST_F(MocTest, RefusalsNameTheirCause)
{
    const long w = 32;
    const Bytes img = ramp_image(16, w);
    auto raw = [&](auto change) {
        auto f = raw_fragments(img, w, {0}, 1);
        change(f[0]);
        return mocenc::file_bytes(mocenc::label(), f);
    };
    auto pred_table = [&](int table) {
        return raw([&](Fragment& f) {
            f.h.compression[0] = 1;
            f.h.compression[1] = uint8_t(table);
            f.data = mocenc::encode_predictive(img, 16, w, 0, 1);
        });
    };
    std::string no_end = mocenc::label();
    no_end.replace(no_end.find("END\r\n"), 5, "XND\r\n");
    struct Row {
        const char* name;
        std::string bytes;
        int rc;
        std::string note;  // a part of the note shown
    } rows[] = {
        {"edit_length 0", raw([](Fragment& f) { f.h.edit_length = 0; }), MOC_ERR_NO_WIDTH, "edit_length 0"},
        {"predictive table 9", pred_table(9), MOC_ERR_TABLE_INDEX, "names predictive code table 9; only tables 0 to 7"},
        {"predictive table 3", pred_table(3), MOC_ERR_TABLE_MISSING, "predictive code table 3 is not built into"},
        {"raw short", raw([](Fragment& f) { f.data.resize(f.data.size() - 1); }), MOC_ERR_RAW_SHORT,
         "raw fragment 0 holds 511 bytes, fewer than its 16 lines of 32 samples"},
        {"both modes", raw([](Fragment& f) { f.h.compression[0] = 1 | 4; }), MOC_ERR_BOTH_MODES,
         "readmoc: error: both pcomp and xcomp set, error 1026"},
        {"coefficient table", raw([&](Fragment& f) {
             mocenc::BitWriter bw;  // one block, one coefficient (place 1, table 1) to read
             bw.field(0, 3);
             bw.field(0, 16);
             bw.field(65280, 16);
             for (int k = 1; k < 256; ++k)
                 bw.field(uint32_t(k % 8), 3);
             bw.field(100, 8);
             bw.field(254, 8);
             bw.field(0, 8);
             f.data = bw.bytes;
             f.h.edit_length = 1;
             f.h.compression[0] = 2 << 2;
         }),
         MOC_ERR_TABLE_MISSING, "transform coefficient table 1 (47 entries) is not built into this decoder"},
        {"no END line", mocenc::file_bytes(no_end, raw_fragments(img, w, {0}, 1)), MOC_ERR_HEADER_TOO_LARGE,
         "read_moc write_header: Error: header too large, error 1009"},
        {"no fragment", mocenc::label(), MOC_ERR_NO_ROWS, "holds no image fragment"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        notes().clear();
        EXPECT_EQ(decode(r.bytes), r.rc);
        ASSERT_FALSE(notes().empty());
        EXPECT_NE(notes()[0].find(r.note), std::string::npos) << notes()[0];
    }

    // Sizes are held to the limit, computed in 64 bits.
    moc_max_image_bytes = 16 * 32 - 1;
    notes().clear();
    EXPECT_EQ(decode(raw([](Fragment&) {})), MOC_ERR_TOO_LARGE);
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_NE(notes()[0].find("would exceed 511 bytes"), std::string::npos) << notes()[0];
    moc_max_image_bytes = int64_t(1) << 28;
    notes().clear();
    EXPECT_EQ(decode(raw([&](Fragment& f) {
                  f.h.compression[0] = 1;
                  f.h.down_total = 0xFFFF;  // 1,048,560 lines of 4080 samples
                  f.h.edit_length = 255;
                  f.data = mocenc::encode_predictive(img, 16, w, 0, 1);
              })),
              MOC_ERR_TOO_LARGE);
    EXPECT_NE(notes().at(0).find("claims 1048560 x 4080 samples"), std::string::npos) << notes()[0];

    // Input that cannot be read, output that cannot be made.
    notes().clear();
    std::string missing = path("none.IMQ"), out = path("x.tmp");
    EXPECT_EQ(read_moc(missing.data(), out.data(), 1), MOC_ERR_OPEN_INPUT);
    EXPECT_EQ(notes(), std::vector<std::string>{"read moc can't open input file " + missing + ", error 1025"});
    mocenc::write_file(path("in.IMQ"), raw([](Fragment&) {}));
    std::string in = path("in.IMQ"), nowhere = path("no/such/dir/x.tmp");
    EXPECT_EQ(read_moc(in.data(), nowhere.data(), 0), MOC_ERR_OUTPUT);
    EXPECT_FALSE(std::filesystem::exists(path("no")));
}

// In a slide show only the notes the format marks as always shown appear.
TEST_F(MocTest, SlideShowWithholdsMostNotes)
{
    std::string no_end = mocenc::label();
    no_end.replace(no_end.find("END\r\n"), 5, "XND\r\n");
    const long w = 32;
    EXPECT_EQ(decode(mocenc::file_bytes(no_end, raw_fragments(ramp_image(16, w), w, {0}, 1)), nullptr, 1),
              MOC_ERR_HEADER_TOO_LARGE);
    EXPECT_TRUE(notes().empty());
    auto f = raw_fragments(ramp_image(16, w), w, {0}, 1);
    f[0].h.compression[0] = 3 << 0 | 1 << 2;
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), f), nullptr, 1), MOC_ERR_BOTH_MODES);
    EXPECT_EQ(notes().size(), 1u);
}

// A fragment that fails among good ones contributes nothing; the label
// follows the rows written and the result says so.
TEST_F(MocTest, FailedFragmentLeavesTheOthers)
{
    const long w = 32;
    const Bytes img = ramp_image(32, w);
    auto f = raw_fragments(img, w, {0, 1}, 2);
    f[0].data.resize(100);  // refused: too short
    std::string out;
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), f), &out), MOC_FLAG_ROWS_DIFFER | MOC_FLAG_PROBLEM);
    EXPECT_EQ(label_value(out, "LINES"), "16");
    const Bytes second = slice(img, 16, 16, w);
    EXPECT_EQ(rows_of(out, w), std::string(second.begin(), second.end()));
}
