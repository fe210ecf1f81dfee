// Writing products: objects built in memory go into data files of each
// record format with detached labels, detached labels are joined with their
// data into attached-label files, and everything is read back through the
// library's own readers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kyl.h"
#include "write_fixtures.h"

using namespace write_test;

namespace {

// Parses a label file written by the library; the caller frees the tree.
ODLTREE load_label(const std::string& path)
{
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    return KyParseLabelFile(name.data(), nullptr, 0, 1);
}

ODLTREE child_of_class(ODLTREE root, const char* cls)
{
    return OdlFindObjDesc(root, cls, nullptr, nullptr, 0, ODL_SCOPE_CHILDREN);
}

// `bytes` bytes of an object's data, read through the stream layer from
// where the label's pointer says they start.
std::string stored_bytes(ODLTREE node, long bytes)
{
    char *label_file = nullptr, *data_file = nullptr;
    int record_type = 0, format = 0;
    long record_bytes = 0, file_records = 0, offset = 0;
    std::string out;
    if (KyGetFileKeywords(node, &label_file, &data_file, &record_type, &record_bytes, &file_records, &offset,
                          &format) == 0) {
        KyStreamStruct* s = KylOpenStream(data_file, record_type, record_bytes, file_records, "r");
        long at = offset;
        while (s && static_cast<long>(out.size()) < bytes) {
            char* chunk = nullptr;
            long got = 0;
            const int rc = KylReadStream(s, 0, &chunk, at, &got);
            at = -1;
            out.append(chunk ? chunk : "", static_cast<size_t>(got));
            if (rc != 0) break;
        }
        if (s) KylCloseStream(s);
    }
    KyFree(label_file);
    KyFree(data_file);
    out.resize(std::min<size_t>(out.size(), static_cast<size_t>(bytes)));
    return out;
}

// The objects that each round trip writes.
struct Written {
    std::string table;   // ASCII TABLE
    std::string series;  // binary SERIES (not in STREAM files)
    std::string image;   // 16-bit image (not in STREAM files)
};

// Reads the TABLE, SERIES and IMAGE that `label_path` describes and checks
// them against what was written.
void expect_product(const std::string& label_path, const Written& w, const std::string& what)
{
    SCOPED_TRACE(what);
    ODLTREE root = load_label(label_path);
    ASSERT_NE(root, nullptr);
    ODLTREE table = child_of_class(root, "TABLE");
    ASSERT_NE(table, nullptr);
    KY_OBJECT t = KyReadTable(table);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(data_of(t), w.table);
    EXPECT_EQ(kwd_long(t->odltree, "ROWS"), static_cast<long>(w.table.size() / 20));
    EXPECT_EQ(child_names(t->odltree), "A B C");
    KyDeleteObject(t);
    if (!w.series.empty()) {
        KY_OBJECT s = KyReadTable(child_of_class(root, "SERIES"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(data_of(s), w.series);
        KyDeleteObject(s);
        ODLTREE image = child_of_class(root, "IMAGE");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(kwd_long(image, "LINES"), 5);
        EXPECT_EQ(kwd_long(image, "LINE_SAMPLES"), 7);
        EXPECT_EQ(stored_bytes(image, static_cast<long>(w.image.size())), w.image);
        // The image reader takes every record format but variable length.
        if (kwd_text(root, "RECORD_TYPE") != "VARIABLE_LENGTH") {
            KY_OBJECT read = KyReadImage(image, 1);
            EXPECT_NE(read, nullptr);
            EXPECT_EQ(data_of(read), w.image);
            KyDeleteObject(read);
        }
    }
    OdlFreeTree(root);
}

std::string image_data()
{
    std::string d;
    for (int i = 0; i < 35; ++i) {
        unsigned short v = static_cast<unsigned short>(i * 1871 + 3);
        d.append(reinterpret_cast<const char*>(&v), 2);
    }
    return d;
}

KY_OBJECT import_image(const std::string& bytes)
{
    PTR buf = KyMalloc(static_cast<long>(bytes.size()));
    std::memcpy(buf, bytes.data(), bytes.size());
    return KyImportImage(buf, 5, 7, "LSB_INTEGER", 16);
}

}  // namespace

TEST(KyWriteTest, OpenRefusesBadArguments)
{
    struct Case {
        const char* name;
        int record_type;
        long record_bytes;
        int code;
        const char* text;
    } cases[] = {
        {nullptr, 1, 10, 501, "KyOpenOutputFile: data_filename is NULL."},
        {"x.dat", 1, 0, 502, "KyOpenOutputFile: record bytes must be greater than 0 for a FIXED_LENGTH"},
        {"x.dat", 3, -4, 502, "KyOpenOutputFile: record bytes must be greater than 0"},
        {"x.dat", 5, 10, 502, "KyOpenOutputFile: invalid record type: 5."},
        {"x.dat", 0, 10, 502, "KyOpenOutputFile: invalid record type: 0."},
        {"x.dat", 3, 40000, 502, "at most 32767"},
        {"/no/such/dir/x.dat", 2, 0, 700, "couldn't write /no/such/dir/x.dat: No such file or directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KyOpenOutputFile(c.name, c.record_type, c.record_bytes), nullptr);
        EXPECT_EQ(ky_errno, c.code);
        EXPECT_NE(std::string(error_string).find(c.text), std::string::npos) << error_string;
    }
}

// Every record format: written with a detached label, then joined into an
// attached-label file (from the label file and from the tree in memory),
// and each time read back byte for byte.
TEST(KyWriteTest, RoundTripsEveryRecordFormatDetachedAndAttached)
{
    ProfileGuard profile;
    struct Format {
        int record_type;
        long record_bytes;
        const char* name;
    } formats[] = {{KY_FIXED_LENGTH, 64, "fixed"},
                   {KY_VARIABLE_LENGTH, 64, "variable"},
                   {KY_STREAM, 0, "stream"},
                   {KY_UNDEFINED_RECORD_TYPE, 0, "undefined"}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        const std::string dir = scratch_dir(std::string("round_") + f.name);
        const std::string data = dir + "/prod.dat", label = dir + "/prod.lbl";
        Written w;
        w.table = ascii_table_data(7);
        KY_OBJECT out = KyOpenOutputFile(data.c_str(), f.record_type, f.record_bytes);
        ASSERT_NE(out, nullptr);
        KY_OBJECT table = make_object(ascii_table_label(7), w.table);
        EXPECT_EQ(KyWriteObject(out, table), 0);
        KyDeleteObject(table);
        if (f.record_type != KY_STREAM) {
            w.series = binary_table_data(9);
            w.image = image_data();
            KY_OBJECT series = make_object(binary_table_label(9, "SERIES"), w.series);
            KY_OBJECT image = import_image(w.image);
            EXPECT_EQ(KyWriteObject(out, series), 0);
            EXPECT_EQ(KyWriteObject(out, image), 0);
            KyDeleteObject(series);
            KyDeleteObject(image);
        }
        // Nothing appears under the data file's name before the close.
        EXPECT_FALSE(std::filesystem::exists(data));
        ASSERT_EQ(KyCloseOutputFile(out, label.c_str()), 0);
        EXPECT_EQ(out->stream_id, nullptr);
        expect_product(label, w, "detached");

        if (f.record_type == KY_FIXED_LENGTH) {
            // 140 table bytes fill three records, the series' 126 two, the
            // image's 70 two more.
            EXPECT_EQ(kwd_long(out->odltree, "FILE_RECORDS"), 7);
            EXPECT_EQ(kwd_text(out->odltree, "^SERIES"), "(\"" + data + "\",4)");
            EXPECT_EQ(read_file(data).size(), 7u * 64);
        }
        if (f.record_type == KY_STREAM) {
            EXPECT_EQ(kwd_text(out->odltree, "^TABLE"), "(\"" + data + "\",1<BYTES>)");
        }

        const std::string attached = dir + "/attached.img", from_tree = dir + "/from_tree.img";
        ASSERT_EQ(KyCreateAttachedLabel(nullptr, label.c_str(), attached.c_str()), 0);
        expect_product(attached, w, "attached from the label file");
        ASSERT_EQ(KyCreateAttachedLabel(out->odltree, nullptr, from_tree.c_str()), 0);
        expect_product(from_tree, w, "attached from the tree");
        EXPECT_EQ(read_file(attached), read_file(from_tree));
        KyDeleteObject(out);

        std::vector<std::string> names = dir_entries(dir);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"attached.img", "from_tree.img", "prod.dat", "prod.lbl"}));
    }
}

// A TABLE of 100 bytes and a HISTOGRAM of 30 into 64-byte records.
TEST(KyWriteTest, FixedRecordsPadObjectsAndNumberPointersByRecord)
{
    ProfileGuard profile;
    const std::string dir = scratch_dir("fixed_layout");
    const std::string data = dir + "/f.dat";
    KY_OBJECT out = KyOpenOutputFile(data.c_str(), KY_FIXED_LENGTH, 64);
    ASSERT_NE(out, nullptr);
    KY_OBJECT table = make_object(ascii_table_label(5), ascii_table_data(5));
    PTR counts = KyMalloc(30);
    for (int i = 0; i < 30; ++i) counts[i] = static_cast<char>(i + 1);
    KY_OBJECT histogram = KyImportHistogram(counts, 15, 2, "LSB_INTEGER", KY_BINARY_INTERCHANGE_FORMAT);
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(KyWriteObject(out, table), 0);
    EXPECT_EQ(KyWriteObject(out, histogram), 0);
    EXPECT_EQ(KyWriteObject(out, table), 1);
    EXPECT_EQ(ky_errno, 520);
    EXPECT_STREQ(error_string, "KyWriteObject: an object named TABLE already exists in this file.");

    ODLTREE file = out->odltree;
    EXPECT_EQ(kwd_text(file, "^TABLE"), "(\"" + data + "\",1)");
    EXPECT_EQ(kwd_text(file, "^HISTOGRAM"), "(\"" + data + "\",3)");
    // Pointers follow FILE_RECORDS in the order written; each object's
    // description is a child.
    std::string order;
    for (KEYWORD* k = file->first_keyword; k; k = k->right_sibling) order += std::string(k->name) + " ";
    EXPECT_EQ(order, "PDS_VERSION_ID RECORD_TYPE RECORD_BYTES FILE_RECORDS ^TABLE ^HISTOGRAM ");
    EXPECT_EQ(child_names(file), "TABLE HISTOGRAM");
    ASSERT_EQ(KyCloseOutputFile(out, (dir + "/f.lbl").c_str()), 0);
    EXPECT_EQ(kwd_long(file, "FILE_RECORDS"), 3);
    const std::string bytes = read_file(data);
    ASSERT_EQ(bytes.size(), 192u);
    EXPECT_EQ(bytes.substr(0, 100), ascii_table_data(5));
    EXPECT_EQ(bytes.substr(100, 28), std::string(28, '\0'));
    EXPECT_EQ(bytes.substr(128, 30), std::string(counts, 30));
    KyDeleteObject(table);
    KyDeleteObject(histogram);
    KyDeleteObject(out);
}

TEST(KyWriteTest, WriteRefusals)
{
    ProfileGuard profile;
    const std::string dir = scratch_dir("refusals");
    KY_OBJECT stream_file = KyOpenOutputFile((dir + "/s.dat").c_str(), KY_STREAM, 0);
    ASSERT_NE(stream_file, nullptr);

    // A tab in an ASCII table, then a binary image into a STREAM file.
    std::string tabbed = ascii_table_data(2);
    tabbed[25] = '\t';
    KY_OBJECT table = make_object(ascii_table_label(2), tabbed);
    EXPECT_EQ(KyWriteObject(stream_file, table), -1);
    EXPECT_EQ(ky_errno, 520);
    EXPECT_NE(std::string(error_string).find("The byte is (in hex): 9, at byte offset: 25."), std::string::npos);
    KY_OBJECT image = import_image(image_data());
    EXPECT_EQ(KyWriteObject(stream_file, image), -1);
    EXPECT_EQ(ky_errno, 520);
    EXPECT_STREQ(error_string, "KyWriteObject: binary objects not allowed in STREAM files.");
    EXPECT_EQ(stream_file->stream_id->current_position, 0);
    EXPECT_EQ(child_names(stream_file->odltree), "");

    // Unchecked, the tab goes in; the next object starts one byte past it.
    Ky_profile.check_ASCII_writes = 0;
    EXPECT_EQ(KyWriteObject(stream_file, table), 0);
    KY_OBJECT series = make_object(ascii_table_label(3, "SERIES"), ascii_table_data(3));
    EXPECT_EQ(KyWriteObject(stream_file, series), 0);
    EXPECT_EQ(kwd_text(stream_file->odltree, "^SERIES"), "(\"" + dir + "/s.dat\",41<BYTES>)");

    // Missing pieces.
    KY_OBJECT empty = KyNewKyObject();
    empty->odltree = parse_object(ascii_table_label(1));
    EXPECT_EQ(KyWriteObject(stream_file, empty), -1);
    EXPECT_EQ(ky_errno, 501);
    EXPECT_EQ(KyWriteObject(nullptr, table), -1);
    EXPECT_EQ(KyWriteObject(stream_file, nullptr), -1);

    // The label may not be written over the data file.
    EXPECT_EQ(KyCloseOutputFile(stream_file, (dir + "/./s.dat").c_str()), -1);
    EXPECT_EQ(ky_errno, 520);
    EXPECT_NE(stream_file->stream_id, nullptr);
    EXPECT_EQ(KyCloseOutputFile(stream_file, (dir + "/s.lbl").c_str()), 0);
    EXPECT_EQ(KyCloseOutputFile(stream_file, (dir + "/s.lbl").c_str()), -1);
    EXPECT_EQ(read_file(dir + "/s.dat"), tabbed + ascii_table_data(3));
    for (KY_OBJECT o : {stream_file, table, image, series, empty}) KyDeleteObject(o);
}

// A HISTORY object is written as its label text and read back as a tree.
TEST(KyWriteTest, HistoryIsWrittenAsLabelText)
{
    ProfileGuard profile;
    const std::string dir = scratch_dir("history");
    KY_OBJECT out = KyOpenOutputFile((dir + "/h.dat").c_str(), KY_FIXED_LENGTH, 80);
    KY_OBJECT history = KyNewKyObject();
    history->odltree = parse_object(
        "OBJECT = HISTORY\n GROUP = STEP\n  SOFTWARE = QUORVEL\n  VERSION = 3\n END_GROUP = STEP\nEND_OBJECT = HISTORY");
    ASSERT_EQ(KyWriteObject(out, history), 0);
    EXPECT_EQ(history->data_ptr, nullptr);
    EXPECT_EQ(child_names(out->odltree), "");  // no description for a HISTORY
    ASSERT_EQ(KyCloseOutputFile(out, (dir + "/h.lbl").c_str()), 0);
    ODLTREE root = load_label(dir + "/h.lbl");
    ASSERT_NE(root, nullptr);
    KY_OBJECT back = KyReadHistory(root);
    ASSERT_NE(back, nullptr);
    ODLTREE step = OdlFindObjDesc(back->odltree, "STEP", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(kwd_text(step, "SOFTWARE"), "QUORVEL");
    EXPECT_EQ(kwd_long(step, "VERSION"), 3);
    OdlFreeTree(root);
    for (KY_OBJECT o : {back, history, out}) KyDeleteObject(o);
}

// LABEL_RECORDS and the moved pointers must count the records the label
// finally takes, its own growth included, for every record size.  The data
// start at record 99, so the pointer crosses a power of ten as it moves.
TEST(KyAttachedLabelTest, LabelRecordsCountTheLabelsOwnGrowth)
{
    ProfileGuard profile;
    const std::string dir = scratch_dir("label_records");
    const std::string rows = ascii_table_data(5);
    // A NOTE of every length up to a record moves the label's end across
    // each record boundary.
    for (long rb : {20L, 64L}) for (long note = 0; note <= rb + 3; ++note) {
        SCOPED_TRACE("RECORD_BYTES " + std::to_string(rb) + ", NOTE of " + std::to_string(note));
        const std::string data = dir + "/d.dat", label = dir + "/d.lbl", out = dir + "/a.img";
        write_file(data, std::string(static_cast<size_t>(98 * rb), 'x') + rows +
                             std::string(static_cast<size_t>((rb - 100 % rb) % rb), '\0'));
        const long file_records = 98 + (100 + rb - 1) / rb;
        write_file(label, "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = " +
                              std::to_string(rb) + "\r\nFILE_RECORDS = " + std::to_string(file_records) +
                              "\r\nLABEL_RECORDS = 1\r\nNOTE = \"" + std::string(static_cast<size_t>(note), 'n') +
                              "\"\r\n^TABLE = (\"d.dat\",99)\r\n" + ascii_table_label(5) +
                              "\r\nEND\r\n");
        ASSERT_EQ(KyCreateAttachedLabel(nullptr, label.c_str(), out.c_str()), 0);
        ODLTREE root = load_label(out);
        ASSERT_NE(root, nullptr);
        const long label_records = kwd_long(root, "LABEL_RECORDS");
        const long pointer = kwd_long(root, "^TABLE");
        EXPECT_EQ(pointer, label_records + 99);
        EXPECT_EQ(kwd_long(root, "FILE_RECORDS"), file_records + label_records);
        const std::string bytes = read_file(out);
        EXPECT_EQ(static_cast<long>(bytes.size()), (file_records + label_records) * rb);
        // The label's text ends within its records, and no record is spare.
        const size_t end = bytes.find("\r\nEND\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(static_cast<long>(end + 7), label_records * rb);
        EXPECT_GT(static_cast<long>(end + 7), (label_records - 1) * rb);
        KY_OBJECT t = KyReadTable(child_of_class(root, "TABLE"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(data_of(t), rows);
        KyDeleteObject(t);
        OdlFreeTree(root);
    }
}

// A byte start that is no record start keeps its byte: rounding it to its
// record would move the object.
TEST(KyAttachedLabelTest, UnalignedByteStartStaysInBytes)
{
    ProfileGuard profile;
    const std::string dir = scratch_dir("byte_start");
    const std::string rows = ascii_table_data(3);
    write_file(dir + "/d.dat", std::string(37, 'h') + rows + std::string(128 - 37 - 60, '\0'));
    write_file(dir + "/d.lbl", "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 64\r\n"
                               "FILE_RECORDS = 2\r\n^TABLE = (\"d.dat\",38<BYTES>)\r\n" +
                                   ascii_table_label(3) + "\r\nEND\r\n");
    ASSERT_EQ(KyCreateAttachedLabel(nullptr, (dir + "/d.lbl").c_str(), (dir + "/a.img").c_str()), 0);
    ODLTREE root = load_label(dir + "/a.img");
    ASSERT_NE(root, nullptr);
    KY_OBJECT t = KyReadTable(child_of_class(root, "TABLE"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(data_of(t), rows);
    EXPECT_NE(kwd_text(root, "^TABLE").find("<BYTES>"), std::string::npos);
    KyDeleteObject(t);
    OdlFreeTree(root);
}

// An attached-label file written onto one of its own inputs would truncate
// the data before copying them; the same file under another name (a hard
// link, a path through "..") is refused too, and the inputs stay whole.
TEST(KyAttachedLabelTest, RefusesToWriteOntoItsOwnInputs)
{
    ProfileGuard profile;
    const std::string dir = scratch_dir("same_file");
    const std::string data = dir + "/d.dat", label = dir + "/d.lbl";
    KY_OBJECT out = KyOpenOutputFile(data.c_str(), KY_FIXED_LENGTH, 40);
    KY_OBJECT table = make_object(ascii_table_label(4), ascii_table_data(4));
    ASSERT_EQ(KyWriteObject(out, table), 0);
    ASSERT_EQ(KyCloseOutputFile(out, label.c_str()), 0);
    ASSERT_EQ(link(data.c_str(), (dir + "/alias.dat").c_str()), 0);
    const std::string data_before = read_file(data), label_before = read_file(label);
    std::filesystem::create_directories(dir + "/sub");
    for (const std::string& target : {data, dir + "/alias.dat", dir + "/sub/../d.dat", label}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(KyCreateAttachedLabel(nullptr, label.c_str(), target.c_str()), 1);
        EXPECT_EQ(ky_errno, 520);
        EXPECT_EQ(KyCreateAttachedLabel(out->odltree, nullptr, target.c_str()), 1);
    }
    EXPECT_EQ(read_file(data), data_before);
    EXPECT_EQ(read_file(label), label_before);
    KyDeleteObject(table);
    KyDeleteObject(out);
}

namespace {

// Limits the size of files this process writes, so that writes past the
// limit fail (EFBIG) as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit now = old_;
        now.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    struct rlimit old_;
    sighandler_t old_handler_;
};

}  // namespace

// A write that fails part way leaves nothing under the output's name: an
// older file of that name stays as it was, and no temporary file remains.
TEST(KyWriteTest, FailedWritesLeaveNoHalfWrittenFile)
{
    ProfileGuard profile;
    const std::string dir = scratch_dir("short_write");
    const std::string data = dir + "/big.dat", label = dir + "/big.lbl", attached = dir + "/big.img";
    write_file(label, "old label");
    const std::string rows = ascii_table_data(2000);  // 40000 bytes
    KY_OBJECT table = make_object(ascii_table_label(2000), rows);
    {
        FileSizeLimit limit(16384);
        KY_OBJECT out = KyOpenOutputFile(data.c_str(), KY_FIXED_LENGTH, 100);
        ASSERT_NE(out, nullptr);
        const int wrote = KyWriteObject(out, table);
        const int closed = KyCloseOutputFile(out, label.c_str());
        EXPECT_TRUE(wrote != 0 || closed != 0);
        EXPECT_EQ(closed, -1);
        EXPECT_EQ(ky_errno, 700);
        KyDeleteObject(out);
    }
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_EQ(read_file(label), "old label");
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"big.lbl"});

    // The same product written whole, then joined under a limit.
    KY_OBJECT out = KyOpenOutputFile(data.c_str(), KY_FIXED_LENGTH, 100);
    ASSERT_EQ(KyWriteObject(out, table), 0);
    ASSERT_EQ(KyCloseOutputFile(out, label.c_str()), 0);
    write_file(attached, "old image");
    {
        FileSizeLimit limit(32768);
        EXPECT_EQ(KyCreateAttachedLabel(nullptr, label.c_str(), attached.c_str()), 1);
        EXPECT_EQ(ky_errno, 700);
    }
    EXPECT_EQ(read_file(attached), "old image");
    std::vector<std::string> names = dir_entries(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.dat", "big.img", "big.lbl"}));
    KyDeleteObject(out);
    KyDeleteObject(table);
}

// A write the system refuses is reported with the system's reason, whichever
// write met it and however late stdio noticed: a full disk is "No space left
// on device" and a file-size limit "File too large", never a bare I/O error.
TEST(KyWriteTest, AFailedWriteNamesTheSystemsReason)
{
    ProfileGuard profile;
    const std::string rows = ascii_table_data(2000);  // 40000 bytes
    KY_OBJECT table = make_object(ascii_table_label(2000), rows);
    struct Case {
        const char* name;
        bool joined;          // the attached-label writer, else the product writer's data file
        bool to_full_device;  // written to /dev/full, else under a file-size limit
        const char* reason;
    } cases[] = {
        {"data file, full disk", false, true, "No space left on device"},
        {"data file, file-size limit", false, false, "File too large"},
        {"attached label, full disk", true, true, "No space left on device"},
        {"attached label, file-size limit", true, false, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratch_dir("reason");
        const std::string label = dir + "/p.lbl";
        const std::string data = c.joined || !c.to_full_device ? dir + "/p.dat" : std::string("/dev/full");
        if (c.joined) {
            KY_OBJECT whole = KyOpenOutputFile(data.c_str(), KY_FIXED_LENGTH, 100);
            ASSERT_EQ(KyWriteObject(whole, table), 0);
            ASSERT_EQ(KyCloseOutputFile(whole, label.c_str()), 0);
            KyDeleteObject(whole);
            const std::string target = c.to_full_device ? std::string("/dev/full") : dir + "/p.img";
            std::unique_ptr<FileSizeLimit> limit(c.to_full_device ? nullptr : new FileSizeLimit(16384));
            EXPECT_EQ(KyCreateAttachedLabel(nullptr, label.c_str(), target.c_str()), 1);
        } else {
            std::unique_ptr<FileSizeLimit> limit(c.to_full_device ? nullptr : new FileSizeLimit(16384));
            KY_OBJECT out = KyOpenOutputFile(data.c_str(), KY_FIXED_LENGTH, 100);
            ASSERT_NE(out, nullptr);
            KyWriteObject(out, table);
            EXPECT_EQ(KyCloseOutputFile(out, label.c_str()), -1);
            KyDeleteObject(out);
        }
        EXPECT_EQ(ky_errno, 700);
        EXPECT_NE(std::string(error_string).find(c.reason), std::string::npos) << error_string;
    }
    KyDeleteObject(table);
}

// A product's data file and its label go in place together or not at all:
// a label that cannot be written, whatever stops it (a directory under its
// name, a device that takes no byte), leaves the old data file as it was,
// and no temporary file of either stays.  A file object deleted unclosed
// leaves nothing either.
TEST(KyWriteTest, DataAndLabelGoInPlaceBothOrNeither)
{
    ProfileGuard profile;
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<std::string(const std::string& dir)> label;  // makes the label's name
    } cases[] = {
        {"a directory stands under the label's name",
         [](const std::string& dir) {
             fs::create_directories(dir + "/p.lbl/inside");
             return dir + "/p.lbl";
         }},
        {"the label's directory does not exist", [](const std::string& dir) { return dir + "/none/p.lbl"; }},
        {"a device that takes no byte", [](const std::string&) { return std::string("/dev/full"); }},
    };
    KY_OBJECT table = make_object(ascii_table_label(20), ascii_table_data(20));
    for (const Case& c : cases)
        for (bool old_data : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (old_data ? ", over an old data file" : ", no data file before"));
            const std::string dir = scratch_dir("both_or_neither");
            const std::string data = dir + "/p.dat";
            if (old_data) write_file(data, "old data");
            const std::string label = c.label(dir);
            const std::vector<std::string> before = dir_entries(dir);
            KY_OBJECT out = KyOpenOutputFile(data.c_str(), KY_FIXED_LENGTH, 100);
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(KyWriteObject(out, table), 0);
            EXPECT_EQ(KyCloseOutputFile(out, label.c_str()), -1);
            EXPECT_EQ(ky_errno, 700);
            // The message says what is on the disk: the old data file as it
            // was, and no label written (none of these names holds a file).
            // The message buffer may cut the second long path short.
            const std::string left =
                old_data ? data + " was not changed and no file " : std::string("; no file was written.");
            EXPECT_NE(std::string(error_string).find(left), std::string::npos) << error_string;
            if (old_data) {
                EXPECT_EQ(read_file(data), "old data");
            }
            EXPECT_EQ(dir_entries(dir), before) << "a temporary file was left";
            KyDeleteObject(out);
        }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    const std::string dir = scratch_dir("unclosed");
    KY_OBJECT out = KyOpenOutputFile((dir + "/u.dat").c_str(), KY_FIXED_LENGTH, 100);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(KyWriteObject(out, table), 0);
    KyDeleteObject(out);
    EXPECT_TRUE(dir_entries(dir).empty());
    KyDeleteObject(table);
}

// A written product replaces older files of its names as they were meant:
// each keeps its mode, and a name that is a symbolic link still leads to
// the new file (the file linked to is the one replaced, the link stays).
TEST(KyWriteTest, ReplacedFilesKeepTheirModeAndTheirLinks)
{
    ProfileGuard profile;
    namespace fs = std::filesystem;
    const std::string dir = scratch_dir("replace_kept");
    const std::string data = dir + "/t.dat", label = dir + "/t.lbl", attached = dir + "/t.img";
    const std::string real_label = dir + "/store/t.lbl", real_attached = dir + "/store/t.img";
    fs::create_directories(dir + "/store");
    write_file(data, "old data");
    write_file(real_label, "old label");
    write_file(real_attached, "old image");
    chmod(data.c_str(), 0640);
    chmod(real_label.c_str(), 0604);
    chmod(real_attached.c_str(), 0600);
    fs::create_symlink("store/t.lbl", label);
    fs::create_symlink(real_attached, attached);

    KY_OBJECT table = make_object(ascii_table_label(20), ascii_table_data(20));
    KY_OBJECT out = KyOpenOutputFile(data.c_str(), KY_FIXED_LENGTH, 100);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(KyWriteObject(out, table), 0);
    ASSERT_EQ(KyCloseOutputFile(out, label.c_str()), 0);
    ASSERT_EQ(KyCreateAttachedLabel(nullptr, label.c_str(), attached.c_str()), 0);

    auto mode = [](const std::string& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(data), fs::perms(0640));
    EXPECT_EQ(mode(real_label), fs::perms(0604));
    EXPECT_EQ(mode(real_attached), fs::perms(0600));
    EXPECT_TRUE(fs::is_symlink(label));
    EXPECT_TRUE(fs::is_symlink(attached));
    EXPECT_NE(read_file(label).find("OBJECT"), std::string::npos);
    EXPECT_NE(read_file(attached).find("OBJECT"), std::string::npos);
    std::vector<std::string> names = dir_entries(dir + "/store");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"t.img", "t.lbl"}));
    KyDeleteObject(out);
    KyDeleteObject(table);
}

TEST(KyWriteTest, ExportHandsOverTheDataBlock)
{
    EXPECT_EQ(KyExportObject(nullptr), nullptr);
    KY_OBJECT table = make_object(ascii_table_label(2), ascii_table_data(2));
    PTR data = table->data_ptr;
    PTR exported = KyExportObject(table);
    EXPECT_EQ(exported, data);
    EXPECT_EQ(std::string(exported, 40), ascii_table_data(2));
    KyFree(exported);
}

// An object whose label carries its own record format (the M3 IMAGE has
// RECORD_TYPE, RECORD_BYTES and FILE_RECORDS inside it) is described in the
// written label by the file's format only: kept, its RECORD_BYTES of 3125
// would place the image by the wrong record size and read back other bytes.
TEST(KyWriteTest, RecordFormatInsideAnObjectIsNotCopied)
{
    const std::string m3 =
        std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/pds2isis/BILtestData_cropped.LBL";
    ASSERT_TRUE(std::filesystem::exists(m3)) << m3;
    ProfileGuard profile;
    ODLTREE source = load_label(m3);
    ASSERT_NE(source, nullptr);
    ODLTREE source_image = child_of_class(source, "IMAGE");
    ASSERT_NE(source_image, nullptr);
    ASSERT_EQ(kwd_long(source_image, "RECORD_BYTES"), 3125);
    KY_OBJECT image = KyReadImage(source_image, 1);
    OdlFreeTree(source);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->size, 304 * 4);

    for (int record_type : {KY_FIXED_LENGTH, KY_UNDEFINED_RECORD_TYPE}) {
        SCOPED_TRACE(record_type);
        const std::string dir = scratch_dir("own_record_format_" + std::to_string(record_type));
        KY_OBJECT out = KyOpenOutputFile((dir + "/m3.dat").c_str(), record_type, 64);
        ASSERT_NE(out, nullptr);
        // A table first, so that the image does not start at the file's start.
        KY_OBJECT table = make_object(ascii_table_label(5), ascii_table_data(5));
        EXPECT_EQ(KyWriteObject(out, table), 0);
        EXPECT_EQ(KyWriteObject(out, image), 0);
        ASSERT_EQ(KyCloseOutputFile(out, (dir + "/m3.lbl").c_str()), 0);
        KyDeleteObject(out);
        KyDeleteObject(table);

        ODLTREE root = load_label(dir + "/m3.lbl");
        ASSERT_NE(root, nullptr);
        ODLTREE written = child_of_class(root, "IMAGE");
        ASSERT_NE(written, nullptr);
        for (const char* name : {"RECORD_TYPE", "RECORD_BYTES", "FILE_RECORDS"})
            EXPECT_EQ(OdlFindKwd(written, name, nullptr, 0, ODL_SCOPE_THIS_OBJECT), nullptr) << name;
        KY_OBJECT back = KyReadImage(written, 1);
        ASSERT_NE(back, nullptr) << error_string;
        EXPECT_EQ(data_of(back), data_of(image));
        KyDeleteObject(back);
        OdlFreeTree(root);
    }
    KyDeleteObject(image);
}
