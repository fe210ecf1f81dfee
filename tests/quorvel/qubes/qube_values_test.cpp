// The values a qube view shows against the qube's own bytes, read here from
// the file with the layout written out for each storage order: a band image
// (rescaled to physical values) and the spectrum of one pixel.  The corpus
// holds band-sequential qubes (THEMIS VIS without suffixes, THEMIS IR with
// sample and line suffixes) and a band-interleaved-by-line one (VIMS, with a
// sample suffix and back-planes); it has no qube interleaved by pixel, so
// that order is a generated qube with back-planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qube_fixture.h"

namespace {

// A qube's layout and scaling, as its label states them.
struct Layout {
    std::string file;
    int order = QUBE_BSQ;
    long offset = 0;                     // byte of the first core item
    int samples = 0, lines = 0, bands = 0;
    int sample_suffix = 0, line_suffix = 0, backplanes = 0;  // 4-byte suffix items
    long vmin = -32768, vmax = 32767;    // CORE_VALID_MINIMUM / MAXIMUM
    double multiplier = 1.0, base = 0.0;  // CORE_MULTIPLIER / CORE_BASE
    std::vector<double> band_multipliers, band_bases;  // BAND_BIN_MULTIPLIER / BASE, when given

    double m(int band) const { return band_multipliers.empty() ? multiplier : band_multipliers[size_t(band - 1)]; }
    double b(int band) const { return band_bases.empty() ? base : band_bases[size_t(band - 1)]; }
};

// The stored big-endian 2-byte core item at (s, l, b), 1-based.
class QubeBytes {
public:
    explicit QubeBytes(const Layout& q) : q_(q)
    {
        std::ifstream in(q.file, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    int stored(int s, int l, int b) const
    {
        const long N = q_.samples, B = q_.bands, ss = q_.sample_suffix;
        long at = 0;
        switch (q_.order) {
        case QUBE_BSQ: {
            const long row = N * 2 + ss * 4;
            const long plane = q_.lines * row + q_.line_suffix * (N + ss) * 4;
            at = (b - 1) * plane + (l - 1) * row + (s - 1) * 2;
            break;
        }
        case QUBE_BIL: {
            const long row = N * 2 + ss * 4;
            const long line = B * row + q_.backplanes * (N + ss) * 4;
            at = (l - 1) * line + (b - 1) * row + (s - 1) * 2;
            break;
        }
        default: {
            const long pixel = B * 2 + q_.backplanes * 4;
            at = ((l - 1) * N + (s - 1)) * pixel + (b - 1) * 2;
            break;
        }
        }
        at += q_.offset;
        EXPECT_LE(at + 2, long(bytes_.size()));
        if (at + 2 > long(bytes_.size()))
            return 0;
        return int16_t((uint8_t(bytes_[size_t(at)]) << 8) | uint8_t(bytes_[size_t(at) + 1]));
    }

private:
    Layout q_;
    std::string bytes_;
};

bool valid(const Layout& q, int v) { return v >= q.vmin && v <= q.vmax; }

// The band image's value of a stored item: valid values at their physical
// value, the larger magnitude of the valid physical range filling 90 % of
// the signed 16-bit range; others as stored.
int band_value(const Layout& q, int band, int v)
{
    if (!valid(q, v))
        return v;
    const double m = q.m(band), b = q.b(band);
    const double e1 = q.vmax * m + b, e2 = q.vmin * m + b;
    const double top = std::max(e1, e2), bottom = std::min(e1, e2);
    const double f = top >= -bottom ? 32767.0 / top * 0.9 : -32768.0 / bottom * 0.9;
    return int(std::trunc((v * m + b) * f));
}

// The spectrum row of a stored item: the physical value, or the stored value
// in brackets outside the valid range.
std::string spectrum_row(const Layout& q, int band, int v)
{
    char text[64];
    if (valid(q, v))
        std::snprintf(text, sizeof text, "   %.5g", v * q.m(band) + q.b(band));
    else
        std::snprintf(text, sizeof text, "   [%d]", v);
    return text;
}

class QubeValuesTest : public QubeTest {
protected:
    // Go To along one axis of the control centre.
    void go_to(int field, int n)
    {
        ASSERT_TRUE(xvtq::edit(control_centre(), field, std::to_string(n)));
        ASSERT_TRUE(xvtq::press(control_centre(), field + 6));
        xvtq::pump();
    }

    // The rows of the spectrum that the current spectrum view holds, every
    // band whatever page its table shows.
    static std::vector<std::string> spectrum_shown()
    {
        std::vector<std::string> rows;
        Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(state()->existing_win));
        if (!g || !g->tstate || !g->tstate->qube_oop)
            return rows;
        const char* data = static_cast<const char*>(g->tstate->qube_oop->data_ptr);
        const long slot = g->tstate->row_bytes;
        for (long b = 0; b < state()->last_band; ++b)
            rows.emplace_back(data + b * slot, strnlen(data + b * slot, size_t(slot)));
        return rows;
    }

    void check(const Layout& q, int band, int sample, int line)
    {
        const QubeBytes file(q);
        xvtq::clear_log();
        xvtq::auto_dismiss_messages(true);
        ASSERT_NE(open(q.file), NULL_WIN);
        EXPECT_EQ(state()->storage_order, q.order);
        go_to(12, band);
        const std::vector<int> shown = band_values(state()->existing_win);
        std::vector<int> expected;
        for (int l = 1; l <= q.lines; ++l)
            for (int s = 1; s <= q.samples; ++s)
                expected.push_back(band_value(q, band, file.stored(s, l, band)));
        EXPECT_EQ(shown, expected);

        go_to(10, sample);
        go_to(11, line);
        EXPECT_EQ(state()->view_as_image, 0);
        std::vector<std::string> rows;
        for (int b = 1; b <= q.bands; ++b)
            rows.push_back(spectrum_row(q, b, file.stored(sample, line, b)));
        EXPECT_EQ(spectrum_shown(), rows);
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
        xvtq::close(control_centre());
        for (WINDOW w : xvtq::windows())
            if (w != xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN))
                xvt_vobj_destroy(w);
        xvtq::pump();
    }
};

const std::string kCorpus = QUORVEL_CORPUS_DIR;

}  // namespace

TEST_F(QubeValuesTest, BandSequentialCorpusQubes)
{
    Layout vis;
    vis.file = kCorpus + "/isis3/isis/tests/data/thm2isis/V00821003RDR_cropped.QUB";
    vis.offset = 2848;  // ^SPECTRAL_QUBE = 2849 <BYTES>
    vis.samples = 1024, vis.lines = 200, vis.bands = 5;
    vis.vmin = -32752;
    vis.multiplier = 7.085889e-08, vis.base = 0.00283896;
    check(vis, 3, 700, 150);

    Layout ir;
    ir.file = kCorpus + "/isis3/isis/tests/data/thm2isis/I00831002RDR_cropped.QUB";
    ir.offset = 18 * 644;  // ^SPECTRAL_QUBE = 19, 644-byte records
    ir.samples = 10, ir.lines = 5, ir.bands = 10;
    ir.sample_suffix = 1, ir.line_suffix = 1;
    ir.vmin = -32752;
    ir.band_multipliers = {5.645739432e-09, 5.623893795e-09, 7.194636886e-09, 6.573529721e-09, 6.127306218e-09,
                           5.915145262e-09, 5.932691227e-09, 5.969225558e-09, 5.166187034e-09, 1.658951643e-09};
    ir.band_bases = {0.000469920109,  0.0004698236007, 0.0005473547499, 0.0005496712402, 0.0005685614888,
                     0.000608077622,  0.0006249796133, 0.0006268768338, 0.0006204918027, 0.000181255964};
    check(ir, 4, 7, 5);
}

TEST_F(QubeValuesTest, BandInterleavedByLineCorpusQube)
{
    Layout vims;
    vims.file = kCorpus + "/rms-pdsparser/test_files/v1877838443_1.qub";
    vims.order = QUBE_BIL;
    vims.offset = 46 * 512;  // ^QUBE = 47
    vims.samples = 16, vims.lines = 4, vims.bands = 352;
    vims.sample_suffix = 1, vims.backplanes = 4;
    vims.vmin = -4095;
    check(vims, 317, 9, 3);
}

TEST_F(QubeValuesTest, BandInterleavedByPixelGeneratedQube)
{
    QubeSpec spec;
    spec.order = QUBE_BIP;
    spec.sample_suffix = 0;
    spec.samples = 6, spec.lines = 4;
    Layout bip;
    bip.file = write_qube("bip", spec);
    bip.order = QUBE_BIP;
    bip.offset = 2048;  // four 512-byte label records
    bip.samples = 6, bip.lines = 4, bip.bands = 5;
    bip.backplanes = 2;
    check(bip, 4, 5, 3);
}
