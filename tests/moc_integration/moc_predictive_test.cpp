// Predictive MOC files from the test encoder: tables 0 and 7 in every
// prediction mode, data spread over fragments, sync lines, a lost sync, data
// that end early and a short last fragment.
#include <random>

#include "moc_fixture.h"

using mocenc::Bytes;
using mocenc::Fragment;

namespace {

// An image whose steps along the line and down the columns are all among
// the symbols of table 7, so that it codes exactly in mode `mode`.
Bytes table7_image(long h, long w, int mode, unsigned seed)
{
    static const uint8_t symbols[] = {0, 1, 10, 100, 255, 246, 156};
    std::mt19937 rng(seed);
    Bytes img(size_t(h * w));
    for (long y = 0; y < h; ++y) {
        uint8_t s = 0;
        for (long x = 0; x < w; ++x) {
            const uint8_t v = symbols[rng() % 7];
            uint8_t& p = img[size_t(y * w + x)];
            if (y % 128 == 0)
                p = uint8_t(rng());  // sync lines are raw
            else if (mode == 1)
                p = s = uint8_t(s + v);
            else if (mode == 2)
                p = uint8_t(img[size_t((y - 1) * w + x)] + v);
            else
                p = uint8_t(img[size_t((y - 1) * w + x)] + (s = uint8_t(s + v)));
        }
    }
    return img;
}

// The stream cut into fragments of `per` bytes, the last one marked.
std::vector<Fragment> pred_fragments(const Bytes& stream, long h, long w, int table, int mode, size_t per,
                                     bool mark_last = true)
{
    std::vector<Fragment> f;
    for (size_t at = 0, n = 0; at < stream.size(); at += per, ++n) {
        const Bytes part(stream.begin() + long(at), stream.begin() + long(std::min(stream.size(), at + per)));
        f.push_back(mocenc::fragment(uint16_t(n), 16, w, part, mark_last && at + per >= stream.size()));
        f.back().h.compression[0] = uint8_t(mode);
        f.back().h.compression[1] = uint8_t(table);
        f.back().h.down_total = uint16_t(h / 16);
    }
    return f;
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Where the stream's last sync word (that of its last sync line) starts.
size_t last_sync_word(const Bytes& stream)
{
    size_t at = stream.size() - 2;
    while (!(stream[at] == 0xCA && stream[at + 1] == 0xF0))
        --at;
    return at;
}

}  // namespace

TEST_F(MocTest, PredictiveTablesAndModesDecodeExactly)
{
    const long h = 288, w = 48;  // three sync lines: 0, 128, 256
    for (int table : {0, 7})
        for (int mode : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "table " << table << " mode " << mode);
            const Bytes img = table == 0 ? ramp_image(h, w, 5) : table7_image(h, w, mode, unsigned(mode));
            const Bytes stream = mocenc::encode_predictive(img, h, w, table, mode);
            std::string out;
            // Lines and sync searches run across fragment borders.
            EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), pred_fragments(stream, h, w, table, mode, 701)), &out), 0);
            EXPECT_EQ(rows_of(out, w), str(img));
            EXPECT_EQ(label_value(out, "LINES"), "288");
        }
    EXPECT_TRUE(notes().empty());
}

// Fragment numbers of a predictive file may jump: nothing is padded.  A
// file without a fragment marked last, or with a zero-length header, is
// decoded where its fragments end.
TEST_F(MocTest, PredictiveDataDecodeWhereverTheFragmentsEnd)
{
    const long h = 64, w = 32;
    const Bytes img = ramp_image(h, w);
    const Bytes stream = mocenc::encode_predictive(img, h, w, 0, 1);
    auto jumps = pred_fragments(stream, h, w, 0, 1, 600);
    jumps.back().h.fragment = 9;
    std::string out;
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), jumps), &out), 0);
    EXPECT_EQ(rows_of(out, w), str(img));

    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), pred_fragments(stream, h, w, 0, 1, 600, false)), &out), 0);
    EXPECT_EQ(rows_of(out, w), str(img));

    auto ended = pred_fragments(stream, h, w, 0, 1, 600, false);
    ended.push_back(mocenc::fragment(7, 16, w, {}, true));  // len 0 ends the fragments
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), ended), &out), 0);
    EXPECT_EQ(rows_of(out, w), str(img));
}

// Garbage before line 128's sync word: one lost sync, the search finds the
// word further on, and the image comes out whole.
TEST_F(MocTest, LostSyncIsFoundAgain)
{
    const long h = 160, w = 48;
    const Bytes img = ramp_image(h, w);
    Bytes stream = mocenc::encode_predictive(img, h, w, 0, 3);
    const size_t at = last_sync_word(stream);  // line 128's
    stream.insert(stream.begin() + long(at), {0x11, 0x22});
    std::string out;
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), pred_fragments(stream, h, w, 0, 3, 5000)), &out),
              16 | MOC_FLAG_PROBLEM);
    EXPECT_EQ(rows_of(out, w), str(img));
    char restart[32];
    std::snprintf(restart, sizeof restart, "restart at %zx\n", at + 2);
    EXPECT_EQ(notes(), (std::vector<std::string>{"lost sync, line 128 -- ", restart}));

    // A slide show shows neither note.
    notes().clear();
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), pred_fragments(stream, h, w, 0, 3, 5000)), nullptr, 1),
              16 | MOC_FLAG_PROBLEM);
    EXPECT_TRUE(notes().empty());

    // A candidate followed by a jump of 65 between its bytes 1 and 2 is
    // passed over; the real word after it is taken.
    const uint8_t fake[] = {0xCA, 0xF0, 0, 0, 65};
    Bytes with_decoy(stream.begin(), stream.begin() + long(at) + 2);
    with_decoy.insert(with_decoy.end(), fake, fake + sizeof fake);
    with_decoy.resize(with_decoy.size() + 31, 65);
    with_decoy.insert(with_decoy.end(), stream.begin() + long(at) + 2, stream.end());
    notes().clear();
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), pred_fragments(with_decoy, h, w, 0, 3, 5000)), &out),
              16 | MOC_FLAG_PROBLEM);
    EXPECT_EQ(rows_of(out, w), str(img));
}

// With no sync word to be found again the lines before it are kept and the
// label says how many there are.
TEST_F(MocTest, NoFurtherSyncKeepsTheLinesBefore)
{
    const long h = 160, w = 48;
    const Bytes img = ramp_image(h, w);
    Bytes stream = mocenc::encode_predictive(img, h, w, 0, 1);
    stream[last_sync_word(stream)] = 0;  // line 128's sync word is gone
    std::string out;
    EXPECT_EQ(decode(mocenc::file_bytes(mocenc::label(), pred_fragments(stream, h, w, 0, 1, 5000)), &out),
              16 | MOC_FLAG_ROWS_DIFFER | MOC_FLAG_PROBLEM);
    EXPECT_EQ(rows_of(out, w), str(img).substr(0, 128 * w));
    EXPECT_EQ(label_value(out, "LINES"), "128");
    ASSERT_EQ(notes().size(), 2u);
    EXPECT_EQ(notes()[1], "predictive_decomp_main tried to read past EOF, error 1033");
}

// A short read ends the fragments, but the predictive data collected so far
// (and what arrived of the short fragment) are still decoded.
TEST_F(MocTest, ShortReadDecodesWhatWasCollected)
{
    const long h = 64, w = 32;
    const Bytes img = ramp_image(h, w);
    const Bytes stream = mocenc::encode_predictive(img, h, w, 0, 1);
    const auto frags = pred_fragments(stream, h, w, 0, 1, 1200);
    ASSERT_EQ(frags.size(), 2u);
    std::string bytes = mocenc::file_bytes(mocenc::label(), frags);
    bytes.resize(bytes.size() - 200);  // the second fragment's data end early
    std::string out;
    EXPECT_EQ(decode(bytes, &out), 16 | MOC_FLAG_ROWS_DIFFER | MOC_FLAG_PROBLEM);
    const std::string rows = rows_of(out, w);
    // 1200 + 600 of the 2048 + sync bytes arrived: at least the lines they hold.
    ASSERT_GE(rows.size(), size_t(50 * w));
    EXPECT_EQ(rows, str(img).substr(0, rows.size()));
    EXPECT_EQ(label_value(out, "LINES"), std::to_string(rows.size() / w));
}

// The built-in tables are complete prefix codes, and table 7 carries the
// seven symbols of the format with their runs.
TEST_F(MocTest, PredictiveTablesAreCompleteCodes)
{
    for (int t : {0, 7}) {
        SCOPED_TRACE(t);
        const moc_pred_table& tab = moc_pred_tables[t];
        ASSERT_NE(tab.bits, nullptr);
        double kraft = 0;
        for (int j = 0; j < 256; ++j)
            if (j == 0 || tab.requant[j] != tab.requant[j - 1])
                kraft += 1.0 / double(1u << tab.lens[j]);
        EXPECT_DOUBLE_EQ(kraft, 1.0);
    }
    const uint8_t* rq = moc_pred_tables[7].requant;
    EXPECT_EQ(rq[5], 1);
    EXPECT_EQ(rq[6], 10);
    EXPECT_EQ(rq[56], 100);
    EXPECT_EQ(rq[200], 156);
    EXPECT_EQ(rq[201], 246);
    EXPECT_EQ(rq[251], 255);
    for (int t = 1; t <= 6; ++t)
        EXPECT_EQ(moc_pred_tables[t].bits, nullptr) << t;
}
