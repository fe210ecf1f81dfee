// The pixel read-out over a qube's band image gives the band's own value,
// also after Stretch Image has changed the shown greys.
#include "open_product.h"
#include "qubes/qube_fixture.h"

namespace {

class QubeReadoutTest : public QubeTest {
protected:
    static std::string readout(WINDOW w)
    {
        char buf[256] = "";
        xvt_vobj_get_title(reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->istate->pixdisp, buf, sizeof buf);
        return buf;
    }
};

TEST_F(QubeReadoutTest, BandImageReadsTheQubesValueAlsoAfterStretchImage)
{
    // Band 3, whose stored values are multiplied by 0.5 and raised by 7.
    QubeSpec q;
    q.band_bin += " BAND_BIN_BASE = (0, 0, 7, 0, 0)\r\n BAND_BIN_MULTIPLIER = (1, 1, 0.5, 1, 1)\r\n";
    const WINDOW w = open(write_qube("ro", q));
    ASSERT_NE(w, NULL_WIN);
    xvtq::auto_dismiss_messages(true);
    const int mag = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->tstate->magnification;
    const int at_h = 2 * mag + 1, at_v = 1 * mag + 1;  // sample 3, line 2
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, at_h, at_v));
    xvtq::pump();
    const std::string dn1 = "DN: " + std::to_string(core_value(3, 2, 1)) + " ";
    EXPECT_NE(readout(w).find(dn1), std::string::npos) << readout(w);
    xvtq::send(w, command(1028));  // Stretch Image
    xvtq::pump();
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_MOVE, at_h, at_v));
    EXPECT_NE(readout(w).find(dn1), std::string::npos) << readout(w);

    // On to band 3 with the control centre: its physical value.
    Qstate* s = state();
    ASSERT_NE(s, nullptr);
    s->band = 3;
    const double physical = core_value(3, 2, 3) * 0.5 + 7;
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_MOVE, at_h, at_v));
    char want[64];
    std::snprintf(want, sizeof want, "DN: %.9g ", physical);
    EXPECT_NE(readout(w).find(want), std::string::npos) << readout(w);
}

}  // namespace

namespace {

// A click leaves the read-out on show over a band image, on the client
// area's bottom edge.  No row of the band lies under it for good: a band
// that fits shows every row above the strip, and a tall one scrolled to its
// end shows its last row above it.
TEST_F(QubeReadoutTest, KeptReadOutLeavesEveryRowOfTheBandInSight)
{
    xvtq::auto_dismiss_messages(true);
    for (int lines : {3, 46, 190, 900}) {
        SCOPED_TRACE(lines);
        QubeSpec q;
        q.lines = lines;
        q.samples = 2;
        const WINDOW w = open(write_qube("rows" + std::to_string(lines), q));
        ASSERT_NE(w, NULL_WIN);
        EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 1, 1));
        EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_UP, 1, 1));
        xvtq::pump();
        Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
        ASSERT_FALSE(xvt_vobj_get_flags(g->istate->pixdisp) & WSF_INVISIBLE);
        RCT strip{};
        ASSERT_TRUE(xvt_vobj_get_outer_rect(g->istate->pixdisp, &strip));
        // The band's rows as drawn: magnified when the band is small.
        short iw = 0, ih = 0;
        xvt_image_get_dimensions(g->istate->curr_image, &iw, &ih);
        const int drawn = ih * ql_band_magnification(ih, iw);
        const xvtq::SbarInfo bar = xvtq::sbar(w, VSCROLL);
        if (bar.exists) {
            do_scroll(w, VSCROLL, SC_THUMB, short(bar.max));
            xvtq::pump();
        }
        const int last_row_bottom = drawn - g->lstate->org.v;
        EXPECT_LE(last_row_bottom, strip.top) << "the read-out covers the band's last "
                                              << last_row_bottom - strip.top << " rows";
        for (WINDOW left : xvtq::windows())
            if (left != task_)
                xvt_vobj_destroy(left);
        xvtq::pump();
    }
}

}  // namespace
