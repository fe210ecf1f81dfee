// Fixture of the image command tests: 8-bit products written into the
// scratch directory (8-bit samples show as they are, so the display image
// holds exactly the bytes written) and opened as the user opens them.
#ifndef QUORVEL_TESTS_IMAGE_COMMANDS_FIXTURE_H
#define QUORVEL_TESTS_IMAGE_COMMANDS_FIXTURE_H

#include <string>
#include <vector>

#include "image_display.h"
#include "label_windows_fixture.h"
#include "menu_ops.h"

class ImageCommandsTest : public LabelWindowsTest {
protected:
    void SetUp() override
    {
        LabelWindowsTest::SetUp();
        // Message boxes are read from the log.
        xvtq::auto_dismiss_messages(true);
    }

    void TearDown() override
    {
        cmdline_fname.clear();
        LabelWindowsTest::TearDown();
    }

    // The label of an attached-label 8-bit product, padded to 2048 bytes.
    static std::string label8(long lines, long samples)
    {
        std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 2049 <BYTES>\r\n"
                            "OBJECT = IMAGE\r\n LINES = " +
                            std::to_string(lines) + "\r\n LINE_SAMPLES = " + std::to_string(samples) +
                            "\r\n SAMPLE_BITS = 8\r\n SAMPLE_TYPE = UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
        label.resize(2048, ' ');
        return label;
    }

    // Opens the file as the user would; the newest image window.
    static WINDOW open(const std::string& p)
    {
        cmdline_fname = p;
        open_object(0);
        xvtq::pump();
        return xvtq::find_window(QL_WIN_IMAGE_RID);
    }

    // Writes and opens an 8-bit product of these pixels, row after row.
    WINDOW open8(const std::string& leaf, long lines, long samples, const std::vector<unsigned char>& px)
    {
        return open(write(leaf, label8(lines, samples) + std::string(px.begin(), px.end())));
    }

    static Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }
    static XVT_IMAGE image_of(WINDOW w) { return bundle_of(w)->istate->curr_image; }

    static std::vector<unsigned char> pixels(WINDOW w)
    {
        std::vector<unsigned char> out;
        XVT_IMAGE img = image_of(w);
        short iw = 0, ih = 0;
        xvt_image_get_dimensions(img, &iw, &ih);
        for (short y = 0; y < ih; ++y) {
            const unsigned char* row = xvt_image_get_scanline(img, y);
            out.insert(out.end(), row, row + iw);
        }
        return out;
    }

    // The lookup table entries as 0xRRGGBB.
    static std::vector<unsigned long> clut(WINDOW w)
    {
        std::vector<unsigned long> out;
        for (int i = 0; i < 256; ++i)
            out.push_back(xvt_image_get_clut(image_of(w), short(i)) & 0xFFFFFF);
        return out;
    }

    static unsigned long grey(unsigned v) { return (v << 16) | (v << 8) | v; }
};

#endif
