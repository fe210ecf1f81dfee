// An image that cannot be read is refused in one box: the window's own
// words and, in the same box, the library's reason, for every path that
// reads image samples (the image window whole and in blocks, the colour
// composite's band opening and band reading).  The reason no longer follows
// in a second box after the window's generic one.
#include "colour_composite_fixture.h"

namespace {

class ImageRefusalsTest : public ColourCompositeTest {};

TEST_F(ImageRefusalsTest, OneBoxGivesTheRefusalAndItsReason)
{
    const std::string x2048(2048, 'x');
    const struct Case {
        const char* name;
        std::function<void()> open;
        xvtq::Modal kind;
        const char* what;    // the box starts so
        const char* reason;  // the library's words, in the same box
    } cases[] = {
        {"image in blocks, a claim past the file",
         [&] { open_from_menu(write("block.img", label8(2, 2147483647) + x2048)); },
         xvtq::Modal::Error, "Image Create - could not find partial image\n",
         "the label claims 2147483647 bytes from byte 2048 of "},
        {"whole image, no data in the file",
         [&] { open_from_menu(write("whole.img", label8(100, 100))); }, xvtq::Modal::Error,
         "Image Create - could not find image\n", "band 1 starts at byte 2048, beyond the end of "},
        {"colour composite, a band claim past the file",
         [&] {
             open_composite(product("c.img", 2, 2147483647, 8, "UNSIGNED_INTEGER", x2048), 1, 2, 3);
         },
         xvtq::Modal::Note, "Quorvel unable to open image\n", "the label claims 2147483647 bytes from byte 2048 of "},
        {"colour composite, bands cut short",
         [&] {
             open_composite(product("s.img", 100, 100, 8, "UNSIGNED_INTEGER", std::string(20, 'x')), 1, 2, 3);
         },
         xvtq::Modal::Error, "Multi-banded image could not be processed.\n",
         "KyReadPartialImage: band 1, line 1 ends at byte 2147, beyond the end of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xvtq::clear_log();
        c.open();
        // What the toolkit shows once the user's action is over.
        ql_show_library_reports();
        std::vector<const xvtq::ModalRecord*> boxes;
        for (const xvtq::ModalRecord& r : xvtq::log())
            if (r.kind == xvtq::Modal::Error || r.kind == xvtq::Modal::Warning || r.kind == xvtq::Modal::Note)
                boxes.push_back(&r);
        ASSERT_EQ(boxes.size(), 1u) << boxes.back()->text;
        EXPECT_EQ(boxes[0]->kind, c.kind);
        EXPECT_EQ(boxes[0]->text.rfind(c.what, 0), 0u) << boxes[0]->text;
        EXPECT_NE(boxes[0]->text.find(c.reason), std::string::npos) << boxes[0]->text;
        EXPECT_EQ(xvtq::find_window(QL_WIN_IMAGE_RID), NULL_WIN);
        EXPECT_EQ(xvtq::find_window(kWindow), NULL_WIN);
    }
}

}  // namespace
