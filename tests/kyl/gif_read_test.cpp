// GIF reader: label trees built for GIF files, image decoding, and broken
// files (truncated, corrupt LZW data) giving an error rather than a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "kc_test_util.h"
#include "kyl.h"
#include "object_fixtures.h"

using namespace gif_fixture;

namespace {

using kc_test::Tree;
// Object owns a decoded KY_Object and frees it with KyDeleteObject when it leaves scope, so a test
// that stops early at an ASSERT still releases every image it decoded.
struct ObjectFree {
    void operator()(KY_Object* o) const { KyDeleteObject(o); }
};
using Object = std::unique_ptr<KY_Object, ObjectFree>;

// Builds the label tree from an open stream, then closes the file before returning. The tree is
// handed to kc_test::Tree. If the file cannot be opened, a default Tree comes back and nothing is
// read.
Tree tree_of(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Tree();
    // The reader takes a non-const char*. The string behind path lives for the whole call.
    ODLTREE t = KylCreateODLTreeFromGif(f, const_cast<char*>(path.c_str()));
    std::fclose(f);
    return Tree(t);
}

// Looks only at this node (ODL_SCOPE_THIS_OBJECT), not its children. It returns "<no value>" when
// the keyword exists with a null value and "<missing>" when it is absent, so tests can check both
// cases with plain EXPECT_EQ.
std::string kwd(ODLTREE node, const char* name)
{
    KEYWORD* k = OdlFindKwd(node, name, nullptr, 0, ODL_SCOPE_THIS_OBJECT);
    return k && k->value ? k->value : (k ? "<no value>" : "<missing>");
}

// A nonzero return from KyKwdValuetoLong is recorded as a non-fatal failure tagged with the
// keyword name. The test goes on with whatever v then holds, starting from -1.
long kwd_long(ODLTREE node, const char* name)
{
    long v = -1;
    EXPECT_EQ(KyKwdValuetoLong(name, node, &v), 0) << name;
    return v;
}

// Returns the class names of the direct children in sibling order, which is how the tests check
// the order of objects in the file.
std::vector<std::string> children(ODLTREE node)
{
    std::vector<std::string> names;
    for (ODLTREE c = node->first_child; c; c = c->right_sibling) names.push_back(c->class_name);
    return names;
}

// Returns only root keywords flagged as pointers, in keyword order, for example "^GIF_IMAGE".
std::vector<std::string> pointer_names(ODLTREE root)
{
    std::vector<std::string> names;
    for (KEYWORD* k = root->first_keyword; k; k = k->right_sibling)
        if (k->is_a_pointer) names.push_back(k->name);
    return names;
}

// 1-based byte position of an object from its pointer keyword, written as
// ("file",N<BYTES>).
long position_of(ODLTREE root, const std::string& object)
{
    // The pointer keyword is the object name with a leading "^". A missing keyword or a null value
    // gives -1.
    KEYWORD* k = OdlFindKwd(root, ("^" + object).c_str(), nullptr, 0, ODL_SCOPE_THIS_OBJECT);
    if (!k || !k->value) return -1;
    std::string v = k->value;
    // rfind takes the last comma, so a comma inside the quoted path does not confuse the parse.
    // For ("a.gif",792<BYTES>) the text between the comma and "<BYTES>)" is "792", which gives
    // 792.
    size_t comma = v.rfind(','), units = v.rfind("<BYTES>)");
    // A value that does not end exactly in "<BYTES>)" is flagged here. Only a missing comma or a
    // missing suffix stops the parse.
    EXPECT_TRUE(comma != std::string::npos && units == v.size() - 8) << v;
    if (comma == std::string::npos || units == std::string::npos) return -1;
    return std::stol(v.substr(comma + 1, units - comma - 1));
}

// Searches the direct children of root for the named object.
ODLTREE child(ODLTREE root, const char* name)
{
    return OdlFindObjDesc(root, name, nullptr, nullptr, 0, ODL_SCOPE_CHILDREN);
}

// Converts the 1-based pointer to the 0-based offset the reader takes, for example 792 becomes
// 791. Line and sample counts come from the object's own keywords. An unknown object name gives an
// empty Object.
Object decode(const std::string& path, ODLTREE root, const char* name)
{
    ODLTREE image = child(root, name);
    if (!image) return Object();
    return Object(KylReadImageFromGif(const_cast<char*>(path.c_str()), position_of(root, name) - 1,
                                      kwd_long(image, "LINES"), kwd_long(image, "LINE_SAMPLES"), image));
}

// Copies size bytes starting at data_ptr. The caller must pass a non-empty Object.
Bytes pixels_of(const Object& o) { return Bytes(o->data_ptr, o->data_ptr + o->size); }

// Returns the path that kc_test::write_file reports for dir/name.
std::string write_gif(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    return kc_test::write_file(dir + "/" + name, bytes);
}

TEST(GifRead, Gif87aWithGlobalTableBuildsTreeAndDecodes)
{
    std::string dir = kc_test::scratch_dir("gif87a");
    Gif g;
    g.version = "87a";
    g.global_table_bits = 7;  // 256 entries
    Image im;
    im.width = 7;
    im.height = 5;
    im.pixels = ramp(7, 5);
    g.images.push_back(im);
    Bytes bytes = build(g);
    std::string path = write_gif(dir, "a.gif", bytes);

    Tree root = tree_of(path);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->class_name, "ROOT");
    EXPECT_STREQ(root->file_name, path.c_str());
    EXPECT_EQ(kwd(root.get(), "PDS_VERSION_ID"), "PDS3");
    EXPECT_EQ(kwd(root.get(), "RECORD_TYPE"), "UNDEFINED");
    // The table starts right after the 6-byte signature and the 7-byte screen descriptor, so 13
    // bytes come before it and its 1-based position is 14.
    EXPECT_EQ(kwd(root.get(), "^GLOBAL_COLOR_TABLE"), "(\"" + path + "\",14<BYTES>)");
    // 13 header bytes, 768 table bytes (256 × 3) and the 10-byte image descriptor make 791 bytes,
    // so the image pointer is 1-based position 792, which is index 791 in bytes.
    EXPECT_EQ(position_of(root.get(), "GIF_IMAGE"), 792);
    EXPECT_EQ(bytes[791], 8) << "the image pointer names the LZW minimum code size byte";
    EXPECT_EQ(children(root.get()), (std::vector<std::string>{"GLOBAL_COLOR_TABLE", "GIF_IMAGE"}));

    ODLTREE table = child(root.get(), "GLOBAL_COLOR_TABLE");
    EXPECT_EQ(kwd(table, "ROWS"), "256");
    EXPECT_EQ(kwd(table, "COLUMNS"), "3");
    EXPECT_EQ(kwd(table, "ROW_BYTES"), "3");
    EXPECT_EQ(kwd(table, "INTERCHANGE_FORMAT"), "BINARY");
    const char* names[3] = {"RED", "GREEN", "BLUE"};
    int i = 0;
    // The COLUMN children must be RED, GREEN and BLUE, in that order, at START_BYTE 1, 2 and 3.
    // ASSERT_LT stops the test on a fourth child, and the count check after the loop catches fewer
    // than three.
    for (ODLTREE c = table->first_child; c; c = c->right_sibling, ++i) {
        ASSERT_LT(i, 3);
        EXPECT_STREQ(c->class_name, "COLUMN");
        EXPECT_EQ(kwd(c, "NAME"), names[i]);
        EXPECT_EQ(kwd(c, "DATA_TYPE"), "UNSIGNED_INTEGER");
        EXPECT_EQ(kwd(c, "START_BYTE"), std::to_string(i + 1));
        EXPECT_EQ(kwd(c, "BYTES"), "1");
    }
    EXPECT_EQ(i, 3);

    ODLTREE image = child(root.get(), "GIF_IMAGE");
    EXPECT_EQ(kwd(image, "LINES"), "5");
    EXPECT_EQ(kwd(image, "LINE_SAMPLES"), "7");
    EXPECT_EQ(kwd(image, "SAMPLE_BITS"), "8");
    EXPECT_EQ(kwd(image, "SAMPLE_TYPE"), "UNSIGNED_INTEGER");
    EXPECT_EQ(kwd(image, "ENCODING_TYPE"), "GIF");
    // A non-interlaced image carries no INTERLACE keyword at all, rather than a zero value.
    EXPECT_EQ(kwd(image, "INTERLACE"), "<missing>");

    Object obj = decode(path, root.get(), "GIF_IMAGE");
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->is_in_memory, 1);
    // 35 is 7 × 5, one byte per pixel.
    EXPECT_EQ(obj->size, 35);
    EXPECT_EQ(pixels_of(obj), im.pixels);
    // The decoded object's tree drops ENCODING_TYPE but keeps the size keywords such as LINES.
    EXPECT_EQ(kwd(obj->odltree, "ENCODING_TYPE"), "<missing>");
    EXPECT_EQ(kwd(obj->odltree, "LINES"), "5");
    EXPECT_EQ(obj->profile.dst_format_for_binary_src, Ky_profile.dst_format_for_binary_src);
}

TEST(GifRead, SeveralImagesWithLocalTablesAndExtensionsInFileOrder)
{
    std::string dir = kc_test::scratch_dir("gifmany");
    Gif g;
    g.global_table_bits = 1;
    for (int n = 0; n < 3; ++n) {
        Image im;
        im.width = 4 + n;
        im.height = 3 + 2 * n;
        im.pixels = ramp(im.width, im.height, n == 0 ? 4 : 16);
        im.min_code_size = n == 0 ? 2 : 4;
        // Local table bits of 4 and 5 give 32 and 64 rows, checked below. Rows are 2^(bits+1),
        // just as the global bits of 1 give 4 rows.
        if (n > 0) im.local_table_bits = 3 + n;
        im.extension = graphic_control();
        if (n == 2) {
            // A comment extension: the '!' introducer, label 0xFE, one 5-byte sub-block holding
            // "hello", then a zero-length terminator.
            Bytes comment = {'!', 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0};
            im.extension.insert(im.extension.end(), comment.begin(), comment.end());
        }
        g.images.push_back(im);
    }
    std::string path = write_gif(dir, "many.gif", build(g));
    Tree root = tree_of(path);
    ASSERT_TRUE(root);
    // The first image has no local table, so LOCAL_COLOR_TABLE belongs to the second image and
    // LOCAL_2_COLOR_TABLE to the third. Table names count tables, not images, and each table comes
    // just before the image it belongs to.
    std::vector<std::string> order = {"GLOBAL_COLOR_TABLE", "GIF_IMAGE",           "LOCAL_COLOR_TABLE",
                                      "GIF_2_IMAGE",        "LOCAL_2_COLOR_TABLE", "GIF_3_IMAGE"};
    EXPECT_EQ(children(root.get()), order);
    std::vector<std::string> pointers;
    for (const std::string& o : order) pointers.push_back("^" + o);
    // There is one pointer keyword per object, in the same order as the objects.
    EXPECT_EQ(pointer_names(root.get()), pointers);
    EXPECT_EQ(kwd(child(root.get(), "GLOBAL_COLOR_TABLE"), "ROWS"), "4");
    EXPECT_EQ(kwd(child(root.get(), "LOCAL_COLOR_TABLE"), "ROWS"), "32");
    EXPECT_EQ(kwd(child(root.get(), "LOCAL_2_COLOR_TABLE"), "ROWS"), "64");

    const char* images[3] = {"GIF_IMAGE", "GIF_2_IMAGE", "GIF_3_IMAGE"};
    for (int n = 0; n < 3; ++n) {
        Object obj = decode(path, root.get(), images[n]);
        ASSERT_TRUE(obj) << images[n];
        EXPECT_EQ(pixels_of(obj), g.images[size_t(n)].pixels) << images[n];
    }
}

TEST(GifRead, InterlacedRowsLandInPlace)
{
    // The storage order the fixture writes, anchored to hand-worked cases.
    EXPECT_EQ(interlace_order(5), (std::vector<int>{0, 4, 2, 1, 3}));
    // Traced by hand for 3 rows: pass one takes row 0, pass two (starting at row 4) takes nothing,
    // pass three takes row 2 and pass four takes row 1, giving 0, 2, 1.
    EXPECT_EQ(interlace_order(3), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(interlace_order(2), (std::vector<int>{0, 1}));

    std::string dir = kc_test::scratch_dir("gifinterlace");
    // Heights 9 and 17 reach rows 8 and 16, so the first pass stores more than one row. Heights 1
    // and 2 leave the later passes empty or short.
    for (int height : {1, 2, 3, 5, 9, 17}) {
        Gif g;
        Image im;
        im.width = 3;
        im.height = height;
        im.interlace = true;
        // Every row holds its own value y + 1, so a row written to the wrong place shows up as a
        // mismatch.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x) im.pixels.push_back(uint8_t(y + 1));
        g.images.push_back(im);
        std::string path = write_gif(dir, "i" + std::to_string(height) + ".gif", build(g));
        Tree root = tree_of(path);
        ASSERT_TRUE(root) << height;
        EXPECT_EQ(kwd(child(root.get(), "GIF_IMAGE"), "INTERLACE"), "1");
        Object obj = decode(path, root.get(), "GIF_IMAGE");
        ASSERT_TRUE(obj) << height;
        EXPECT_EQ(pixels_of(obj), im.pixels) << "height " << height;
        // Like ENCODING_TYPE, INTERLACE is dropped from the decoded object's tree, while the label
        // tree keeps it as "1".
        EXPECT_EQ(kwd(obj->odltree, "INTERLACE"), "<missing>");
    }
}

TEST(GifRead, WideCodesTableResetsAndLongRuns)
{
    // Random pixels fill the 4096-entry table (12-bit codes, clear codes);
    // a uniform image builds long prefix chains (KwKwK codes).
    std::string dir = kc_test::scratch_dir("gifwide");
    // A fixed seed makes the noisy image the same on every run.
    std::mt19937 rng(7);
    Gif g;
    Image noisy;
    noisy.width = 300;
    noisy.height = 200;
    for (int i = 0; i < 300 * 200; ++i) noisy.pixels.push_back(uint8_t(rng() % 256));
    Image flat;
    flat.width = 500;
    flat.height = 400;
    // One repeated value makes each new string extend the last one, which exercises the code that
    // is about to be added.
    flat.pixels.assign(500 * 400, 3);
    flat.min_code_size = 2;
    Image tiny_codes;  // minimum code size 1 would be out of range for GIF encoders; 2 is the floor
    tiny_codes.width = 64;
    tiny_codes.height = 64;
    tiny_codes.pixels = ramp(64, 64, 2);
    tiny_codes.min_code_size = 2;
    g.images = {noisy, flat, tiny_codes};
    std::string path = write_gif(dir, "wide.gif", build(g));
    Tree root = tree_of(path);
    ASSERT_TRUE(root);
    const char* names[3] = {"GIF_IMAGE", "GIF_2_IMAGE", "GIF_3_IMAGE"};
    for (int n = 0; n < 3; ++n) {
        Object obj = decode(path, root.get(), names[n]);
        ASSERT_TRUE(obj) << names[n];
        EXPECT_EQ(pixels_of(obj), g.images[size_t(n)].pixels) << names[n];
    }
}

TEST(GifRead, DataEndingEarlyLeavesZerosAndSucceeds)
{
    std::string dir = kc_test::scratch_dir("gifshort");
    Gif g;
    Image im;
    im.width = 8;
    im.height = 4;
    // Two rows of eight give 16 pixels, half of the declared 8 × 4 image.
    Bytes half = ramp(8, 2, 200);
    for (auto& p : half) p = uint8_t(p + 1);  // no zero among the decoded pixels
    im.codes = lzw_encode(half, 8);          // end code after 16 of 32 pixels
    g.images.push_back(im);
    std::string path = write_gif(dir, "short.gif", build(g));
    Tree root = tree_of(path);
    ASSERT_TRUE(root);
    Object obj = decode(path, root.get(), "GIF_IMAGE");
    ASSERT_TRUE(obj);
    Bytes expect = half;
    // The 16 encoded pixels are followed by 16 zeros for the rows the data never reached. Because
    // no decoded pixel is 0, the zeros mark exactly the part that was not written.
    expect.resize(32, 0);
    EXPECT_EQ(pixels_of(obj), expect);
}

TEST(GifRead, OddVersionStrayBytesAndAspectAreNotFatal)
{
    std::string dir = kc_test::scratch_dir("gifodd");
    Gif g;
    g.version = "88a";
    Image im;
    im.width = 2;
    im.height = 2;
    im.pixels = {1, 2, 3, 4};
    g.images.push_back(im);
    Tree root = tree_of(write_gif(dir, "v88.gif", build(g)));
    ASSERT_TRUE(root) << "a bad version is reported and the file is still read";
    EXPECT_EQ(children(root.get()), (std::vector<std::string>{"GIF_IMAGE"}));

    g.version = "89a";
    g.images[0].extension = {0x07};  // a stray byte between blocks
    root = tree_of(write_gif(dir, "stray.gif", build(g)));
    ASSERT_TRUE(root);
    EXPECT_EQ(children(root.get()), (std::vector<std::string>{"GIF_IMAGE"}));
    // The stray byte is reported through ky_errno and error_string, yet the tree is still built.
    EXPECT_EQ(ky_errno, 950);
    EXPECT_NE(std::strstr(error_string, "bogus character 0x07, ignoring"), nullptr) << error_string;

    g.images[0].extension.clear();
    // A nonzero aspect byte is accepted with only a warning.
    g.aspect = 10;
    root = tree_of(write_gif(dir, "aspect.gif", build(g)));
    ASSERT_TRUE(root);
    EXPECT_EQ(ky_errno, 950);
    EXPECT_NE(std::strstr(error_string, "warning - non-square pixels"), nullptr) << error_string;
}

TEST(GifRead, BrokenFilesGiveNoTreeAndNameTheFault)
{
    std::string dir = kc_test::scratch_dir("gifbroken");
    Gif g;
    g.global_table_bits = 2;
    Image im;
    im.width = 3;
    im.height = 3;
    im.pixels = ramp(3, 3, 8);
    im.local_table_bits = 1;
    g.images.push_back(im);
    Bytes good = build(g);
    // The signature and screen descriptor take 13 bytes. Two global bits give 8 entries of 3
    // bytes, so the table ends at 37, and the 10-byte descriptor ends at 47. Each cut below falls
    // inside one of these parts; the local table (one bit, 4 entries, 12 bytes) is cut after 2
    // bytes.
    const size_t header = 13, global = 13 + 24, descriptor_end = global + 10;
    struct Row {
        const char* what;
        Bytes bytes;
        const char* message;
    } rows[] = {
        {"short magic", Bytes(good.begin(), good.begin() + 4), "error reading magic number"},
        {"not a GIF", Bytes{'P', 'N', 'G', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0}, "not a GIF file"},
        {"short screen", Bytes(good.begin(), good.begin() + 10), "failed to read screen descriptor"},
        {"short global table", Bytes(good.begin(), good.begin() + header + 5), "error reading global colormap"},
        {"short descriptor", Bytes(good.begin(), good.begin() + global + 4), "couldn't read left/top/width/height"},
        {"short local table", Bytes(good.begin(), good.begin() + descriptor_end + 2), "error reading local colormap"},
        {"no trailer", Bytes(good.begin(), good.end() - 1), "EOF or read error on image data"},
        {"cut inside the data", Bytes(good.begin(), good.end() - 4), "EOF or read error on image data"},
    };
    // The trailer is replaced by an extension introducer with nothing after it, so the reader
    // fails while fetching the extension's function code.
    Bytes ext_at_end(good.begin(), good.end() - 1);
    ext_at_end.push_back('!');
    for (const Row& r : rows) {
        // Reset before each read so that the 700 checked below comes from this file alone.
        ky_errno = 0;
        Tree root = tree_of(write_gif(dir, "broken.gif", r.bytes));
        EXPECT_FALSE(root) << r.what;
        EXPECT_EQ(ky_errno, 700) << r.what;
        EXPECT_NE(std::strstr(error_string, r.message), nullptr) << r.what << ": " << error_string;
    }
    Tree root = tree_of(write_gif(dir, "ext.gif", ext_at_end));
    EXPECT_FALSE(root);
    EXPECT_NE(std::strstr(error_string, "EOF or read error on extension function code"), nullptr) << error_string;
}

// Codes packed LSB first at the given widths.
Bytes pack(const std::vector<std::pair<int, int>>& codes)
{
    BitWriter bw;
    // Each pair is a code and its width in bits.
    for (auto [code, width] : codes) bw.put(code, width);
    return bw.finish();
}

TEST(GifRead, CorruptLzwDataIsRefusedWithoutOverrun)
{
    std::string dir = kc_test::scratch_dir("giflzw");
    Image good;
    good.width = 4;
    good.height = 4;
    good.pixels = ramp(4, 4, 16);

    struct Row {
        const char* what;
        Bytes codes;
        int min_code_size;
        const char* message;
    } rows[] = {
        // 300 names no entry (the next free one is 258): in a decoder that
        // takes it, the table chain can loop and run the stack over.
        {"code beyond the table", pack({{256, 9}, {5, 9}, {300, 9}, {259, 9}, {300, 9}}), 8, "invalid code 300"},
        {"undefined code after clear", pack({{256, 9}, {400, 9}}), 8, "invalid code 400 after a clear code"},
        {"code size above 11", pack({{4096, 13}}), 12, "LZW minimum code size 12"},
    };
    // The corrupt image comes first and a good one second. The label builder must skip the bad
    // data's sub-blocks to find the second image, and the failure to decode the first must not
    // stop the second from decoding.
    for (const Row& r : rows) {
        Gif g;
        Image bad;
        bad.width = 4;
        bad.height = 4;
        bad.codes = r.codes;
        bad.min_code_size = r.min_code_size;
        g.images = {bad, good};
        std::string path = write_gif(dir, "lzw.gif", build(g));
        Tree root = tree_of(path);
        ASSERT_TRUE(root) << r.what << ": the data are passed over and the next image is found";
        EXPECT_EQ(children(root.get()), (std::vector<std::string>{"GIF_IMAGE", "GIF_2_IMAGE"})) << r.what;
        // Reset here because building the tree may already have set ky_errno.
        ky_errno = 0;
        Object obj = decode(path, root.get(), "GIF_IMAGE");
        EXPECT_FALSE(obj) << r.what;
        EXPECT_EQ(ky_errno, 700) << r.what;
        EXPECT_NE(std::strstr(error_string, r.message), nullptr) << r.what << ": " << error_string;
        Object second = decode(path, root.get(), "GIF_2_IMAGE");
        ASSERT_TRUE(second) << r.what;
        EXPECT_EQ(pixels_of(second), good.pixels) << r.what;
    }
}

TEST(GifRead, TruncatedDataDecodesWhatIsThere)
{
    std::string dir = kc_test::scratch_dir("giftrunc");
    Gif g;
    Image im;
    im.width = 40;
    im.height = 40;
    im.pixels = ramp(40, 40);
    g.images.push_back(im);
    Bytes full = build(g);
    std::string path = write_gif(dir, "full.gif", full);
    Tree root = tree_of(path);
    ASSERT_TRUE(root);
    // This is the 0-based offset of the minimum code size byte.
    long offset = position_of(root.get(), "GIF_IMAGE") - 1;
    // Cut the file inside its second data sub-block: the reader stops at the
    // cut (no endless retry, no stale bytes) and keeps the pixels of the
    // first sub-block.
    Bytes cut(full.begin(), full.begin() + offset + 1 + 256 + 10);
    std::string cut_path = write_gif(dir, "cut.gif", cut);
    // The tree, offset and size come from the full file; only the pixel data is read from the cut
    // copy.
    Object obj(KylReadImageFromGif(const_cast<char*>(cut_path.c_str()), offset, 40, 40, child(root.get(), "GIF_IMAGE")));
    ASSERT_TRUE(obj);
    Bytes got = pixels_of(obj);
    // Only the first 100 pixels are compared, a part that the first sub-block decodes. The last
    // pixel must be 0 because the data never reached it.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 100), Bytes(im.pixels.begin(), im.pixels.begin() + 100));
    EXPECT_EQ(got.back(), 0);
}

TEST(GifRead, ReadImageChecksItsArguments)
{
    std::string dir = kc_test::scratch_dir("gifargs");
    Gif g;
    Image im;
    im.width = 2;
    im.height = 2;
    im.pixels = {1, 2, 3, 4};
    g.images.push_back(im);
    std::string path = write_gif(dir, "a.gif", build(g));
    Tree root = tree_of(path);
    ASSERT_TRUE(root);
    ODLTREE image = child(root.get(), "GIF_IMAGE");
    long offset = position_of(root.get(), "GIF_IMAGE") - 1;
    char* p = const_cast<char*>(path.c_str());

    KyStrtoKwdValue("ENCODING_TYPE", image, "gif");
    EXPECT_FALSE(Object(KylReadImageFromGif(p, offset, 2, 2, image)));
    // Lowercase "gif" is refused, which shows the value is not matched case-insensitively.
    EXPECT_EQ(ky_errno, 520) << "the value is compared exactly";
    KyDeleteKwd("ENCODING_TYPE", image);
    EXPECT_FALSE(Object(KylReadImageFromGif(p, offset, 2, 2, image)));
    // With no ENCODING_TYPE on the node the call gives 531, a different code from a wrong value.
    EXPECT_EQ(ky_errno, 531);
    KyStrtoKwdValue("ENCODING_TYPE", image, "GIF");
    std::string missing = dir + "/none.gif";
    EXPECT_FALSE(Object(KylReadImageFromGif(const_cast<char*>(missing.c_str()), offset, 2, 2, image)));
    EXPECT_EQ(ky_errno, 700);
    // Zero lines gives 502.
    EXPECT_FALSE(Object(KylReadImageFromGif(p, offset, 0, 2, image)));
    EXPECT_EQ(ky_errno, 502);
    // A negative offset gives the same 700 as a missing file.
    EXPECT_FALSE(Object(KylReadImageFromGif(p, -5, 2, 2, image)));
    EXPECT_EQ(ky_errno, 700);
    // After all the refusals, the same node with "GIF" restored still decodes, so the failed calls
    // left it usable.
    Object ok(KylReadImageFromGif(p, offset, 2, 2, image));
    ASSERT_TRUE(ok);
    EXPECT_EQ(pixels_of(ok), im.pixels);
}

TEST(GifRead, ManyTinyImages)
{
    // Thousands of 1 x 1 images: every one gets its object and pointer, in
    // order (and the builder stays linear in their number).
    std::string dir = kc_test::scratch_dir("giftiny");
    Gif g;
    Image im;
    im.pixels = {1};
    im.min_code_size = 2;
    g.images.assign(5000, im);
    std::string path = write_gif(dir, "tiny.gif", build(g));
    Tree root = tree_of(path);
    ASSERT_TRUE(root);
    // The count is 5000 because no global table is set, so every child is an image.
    EXPECT_EQ(OdlGetObjDescChildCount(root.get()), 5000u);
    // Numbering runs up to GIF_5000_IMAGE, and that image is both the last child and the last
    // pointer keyword.
    EXPECT_STREQ(root->last_child->class_name, "GIF_5000_IMAGE");
    EXPECT_STREQ(root->last_keyword->name, "^GIF_5000_IMAGE");
    Object last = decode(path, root.get(), "GIF_5000_IMAGE");
    ASSERT_TRUE(last);
    EXPECT_EQ(pixels_of(last), im.pixels);
}

// Seeded mutations of a valid file: every outcome is a tree or a reported
// failure, and every image the tree describes decodes or fails cleanly.
TEST(GifRead, MutatedFilesNeverCrash)
{
    std::string dir = kc_test::scratch_dir("gifmutate");
    Gif g;
    g.global_table_bits = 3;
    for (int n = 0; n < 3; ++n) {
        Image im;
        im.width = 9 + n;
        im.height = 7;
        im.pixels = ramp(im.width, 7, 16);
        im.min_code_size = 4;
        im.interlace = n == 1;
        if (n == 2) im.local_table_bits = 2;
        g.images.push_back(im);
    }
    // The valid file is built once; each round mutates a fresh copy of it.
    const Bytes good = build(g);
    std::mt19937 rng(12345);
    std::string path = dir + "/m.gif";
    int trees = 0;
    for (int round = 0; round < 1500; ++round) {
        Bytes b = good;
        // Each round makes between one and four edits.
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = rng() % b.size();
            // The four kinds of edit are: replace a byte, flip one bit, cut the file just after
            // the chosen byte, or insert a random byte.
            switch (rng() % 4) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: b.resize(at + 1); break;
            default: b.insert(b.begin() + long(at), uint8_t(rng())); break;
            }
        }
        kc_test::write_file(path, b);
        Tree root = tree_of(path);
        // A file with no tree is an accepted outcome; only files that give a tree go on to
        // decoding.
        if (!root) continue;
        ++trees;
        for (ODLTREE c = root->first_child; c; c = c->right_sibling) {
            // Only children carrying ENCODING_TYPE are passed to the image reader.
            if (!OdlFindKwd(c, "ENCODING_TYPE", nullptr, 0, ODL_SCOPE_THIS_OBJECT)) continue;
            long lines = kwd_long(c, "LINES"), samples = kwd_long(c, "LINE_SAMPLES");
            if (lines * samples > (1L << 20)) continue;  // keep the run small
            // A damaged pointer makes position_of return -1, so the reader gets offset -2.
            // Negative offsets are refused, as the argument test shows.
            Object obj(KylReadImageFromGif(const_cast<char*>(path.c_str()), position_of(root.get(), c->class_name) - 1,
                                           lines, samples, c));
            if (obj) {
                // A decode that succeeds always has exactly lines × samples bytes, even for
                // damaged data.
                EXPECT_EQ(obj->size, lines * samples);
            }
        }
    }
    EXPECT_GT(trees, 100) << "most single edits leave a readable file";
}

}  // namespace
