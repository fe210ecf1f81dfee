// The pixel read-out over a qube's band image gives the band's own value,
// also after Stretch Image has changed the shown greys.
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
