// Record streams: sniffing, name retries, each record format read and written,
// seeks, and the refusal of broken input (truncations, bad lengths, sizes).
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kyl.h"
#include "stream_fixtures.h"

using kyl_test::failing_stream;
using kyl_test::read_file;
using kyl_test::ScratchDir;
using kyl_test::vms_record;

namespace {

struct Records {
    std::vector<std::string> records;
    int last = 0;  // the result that ended the reading
};

// Reads records into the stream's own buffer until the result is not 0,
// with a cap so that a stream that never ends fails the test instead of
// hanging it.
Records read_all(KyStreamStruct* s, long bytes_to_read = 0)
{
    Records out;
    for (int i = 0; i < 100000; ++i) {
        char* buf = nullptr;
        long n = -7;
        int r = KylReadStream(s, bytes_to_read, &buf, -1, &n);
        if (r != 0) {
            out.last = r;
            EXPECT_TRUE(r == 1 || r == -1) << r;
            return out;
        }
        EXPECT_GE(n, 0);
        out.records.emplace_back(buf, static_cast<size_t>(n));
    }
    ADD_FAILURE() << "stream never ended";
    return out;
}

std::string as_string(const char* buf, long n) { return std::string(buf, static_cast<size_t>(n)); }

TEST(KylStreamOpen, SniffsTheRecordFormatFromTheFirstSixBytes)
{
    ScratchDir dir;
    struct Row {
        const char* what;
        std::string bytes;
        int type;
        long record_bytes;
    } rows[] = {
        {"VMS label (second byte 0)", vms_record("PDS_VERSION_ID = PDS3") + vms_record("END"),
         KY_VARIABLE_LENGTH, 8190},
        {"GIF89a", std::string("GIF89a\x01\x00\x01\x00", 10), KY_GIF_FILE, 8192},
        {"GIF87a", std::string("GIF87a\x01\x00\x01\x00", 10), KY_GIF_FILE, 8192},
        {"text label", "PDS_VERSION_ID = PDS3\r\nEND\r\n", KY_STREAM, 77},
        {"six bytes exactly", "ABCDEF", KY_STREAM, 77},
    };
    for (const Row& row : rows) {
        std::string path = dir.write("sniff.dat", row.bytes);
        KyStreamStruct* s = KylOpenStream(path.c_str(), KY_UNKNOWN_RECORD_TYPE, 77, 0, "r");
        ASSERT_NE(s, nullptr) << row.what;
        EXPECT_EQ(s->record_type, row.type) << row.what;
        EXPECT_EQ(s->record_bytes, row.record_bytes) << row.what;
        EXPECT_EQ(s->buf_siz, 8192) << row.what;
        EXPECT_EQ(s->current_position, 0) << row.what;
        EXPECT_EQ(s->flags & KY_IS_SEEKABLE, KY_IS_SEEKABLE) << row.what;
        // The sniffed bytes are read again: the first record starts at byte 0.
        if (row.type == KY_VARIABLE_LENGTH) {
            Records all = read_all(s);
            ASSERT_EQ(all.records.size(), 2u);
            EXPECT_EQ(all.records[0], "PDS_VERSION_ID = PDS3");
            EXPECT_EQ(all.records[1], "END");
            EXPECT_EQ(all.last, 1);
        } else if (row.type == KY_STREAM) {
            char* buf = nullptr;
            long n = 0;
            ASSERT_EQ(KylReadStream(s, 0, &buf, -1, &n), 0);
            EXPECT_EQ(as_string(buf, n).substr(0, 6), row.bytes.substr(0, 6)) << row.what;
        } else {
            // A GIF has no records: reading ends at once, delivering nothing.
            char* buf = nullptr;
            long n = -1;
            EXPECT_EQ(KylReadStream(s, 0, &buf, -1, &n), 1);
            EXPECT_EQ(n, 0);
        }
        KylCloseStream(s);
    }

    std::string five = dir.write("five.dat", "ABCDE");
    EXPECT_EQ(KylOpenStream(five.c_str(), KY_UNKNOWN_RECORD_TYPE, 0, 0, "r"), nullptr);
    EXPECT_EQ(ky_errno, 700);
    EXPECT_NE(std::strstr(error_string, "failed to read 6 bytes"), nullptr) << error_string;
}

TEST(KylStreamOpen, RefusesBadArgumentsWithTheirCodes)
{
    ScratchDir dir;
    std::string path = dir.write("data.dat", std::string(100, 'x'));
    struct Row {
        const char* what;
        const char* name;
        int type;
        long record_bytes;
        const char* mode;
        int code;
        const char* text;
    } rows[] = {
        {"null name", nullptr, KY_FIXED_LENGTH, 10, "r", 501, "filename is NULL"},
        {"type 6", path.c_str(), 6, 10, "r", 520, "invalid record_type: 6."},
        {"type -1", path.c_str(), -1, 10, "r", 520, "invalid record_type: -1."},
        {"mode a", path.c_str(), KY_FIXED_LENGTH, 10, "a", 502, "must be \"r\" or \"w\""},
        {"null mode", path.c_str(), KY_FIXED_LENGTH, 10, nullptr, 502, "must be \"r\" or \"w\""},
        {"sniffing a new file", path.c_str(), KY_UNKNOWN_RECORD_TYPE, 0, "w", 520,
         "can't create a file for write"},
        // A record size of 0 used to reach a division by zero on the first read.
        {"fixed, 0 bytes", path.c_str(), KY_FIXED_LENGTH, 0, "r", 502, "record_bytes is 0"},
        {"fixed, negative", path.c_str(), KY_FIXED_LENGTH, -4, "r", 502, "record_bytes is -4"},
        {"variable, 0 bytes", path.c_str(), KY_VARIABLE_LENGTH, 0, "r", 502, "record_bytes is 0"},
        {"fixed, absurd size", path.c_str(), KY_FIXED_LENGTH, 1L << 40, "r", 502, "at most"},
        {"missing file", "/nonexistent/dir/x.img", KY_FIXED_LENGTH, 10, "r", 700,
         "couldn't open /nonexistent/dir/x.img"},
    };
    for (const Row& row : rows) {
        ky_errno = 0;
        EXPECT_EQ(KylOpenStream(row.name, row.type, row.record_bytes, 0, row.mode), nullptr)
            << row.what;
        EXPECT_EQ(ky_errno, row.code) << row.what;
        EXPECT_NE(std::strstr(error_string, "KylOpenStream: "), nullptr) << row.what;
        EXPECT_NE(std::strstr(error_string, row.text), nullptr) << row.what << ": " << error_string;
    }
}

TEST(KylStreamOpen, RetriesVersionAndLowerCaseSpellingsOnly)
{
    ScratchDir dir;
    dir.mkdir("sub");
    dir.write("sub/image.img", "lower");
    dir.write("sub/LABEL.LBL;1", "versioned");
    dir.write("sub/table.tab;1", "lowerversioned");

    struct Row {
        const char* asked;
        const char* opened;  // relative to dir; null: must not open
        const char* content;
    } rows[] = {
        {"sub/IMAGE.IMG", "sub/image.img", "lower"},
        {"sub/LABEL.LBL", "sub/LABEL.LBL;1", "versioned"},
        {"sub/TABLE.TAB", "sub/table.tab;1", "lowerversioned"},
        // A name that holds ';' gets no ";1" tries.
        {"sub/TABLE.TAB;", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        ky_errno = 0;
        std::string asked = dir.file(row.asked);
        KyStreamStruct* s = KylOpenStream(asked.c_str(), KY_UNDEFINED_RECORD_TYPE, 0, 0, "r");
        if (row.opened == nullptr) {
            EXPECT_EQ(s, nullptr) << row.asked;
            EXPECT_EQ(ky_errno, 700) << row.asked;
            continue;
        }
        ASSERT_NE(s, nullptr) << row.asked;
        EXPECT_EQ(std::string(s->filename), dir.file(row.opened));
        EXPECT_EQ(ky_errno, 950) << row.asked;  // information, not printed
        char* buf = nullptr;
        long n = 0;
        ASSERT_EQ(KylReadStream(s, 0, &buf, -1, &n), 0);
        EXPECT_EQ(as_string(buf, n), row.content);
        KylCloseStream(s);
    }
}

TEST(KylStreamOpen, NeverFallsBackToTheBareNameInTheWorkingDirectory)
{
    // The working directory holds a file of the same base name: opening a
    // path whose directory lacks it must fail, not read this other file.
    ScratchDir dir;
    dir.write("frame.img", "the wrong file");
    dir.mkdir("empty");
    kyl_test::WorkingDir cwd(dir.path());
    ky_errno = 0;
    EXPECT_EQ(KylOpenStream("empty/frame.img", KY_UNDEFINED_RECORD_TYPE, 0, 0, "r"), nullptr);
    EXPECT_EQ(ky_errno, 700);
    EXPECT_EQ(KylOpenStream(dir.file("empty/frame.img").c_str(), KY_UNKNOWN_RECORD_TYPE, 0, 0, "r"),
              nullptr);
}

TEST(KylStreamFixed, ReadsRecordsCountsAndStopsAtATruncatedRecord)
{
    ScratchDir dir;
    // Three 4-byte records and 2 bytes of a fourth.
    std::string path = dir.write("fixed.dat", "AAAABBBBCCCCDD");
    KyStreamStruct* s = KylOpenStream(path.c_str(), KY_FIXED_LENGTH, 4, 4, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ky_errno, 901);  // size warning stored, silently
    EXPECT_EQ(s->flags & KY_MISSING_LAST_RECORD_BYTE, 0);
    EXPECT_EQ(s->buf_siz, 4);

    char* buf = nullptr;
    long n = 0;
    ASSERT_EQ(KylReadStream(s, 0, &buf, 4, &n), 0);  // seek to record 2
    EXPECT_EQ(as_string(buf, n), "BBBB");
    EXPECT_EQ(s->current_position, 8);
    // A byte count in the middle of a record, then the rest of that record.
    buf = nullptr;
    ASSERT_EQ(KylReadStream(s, 1, &buf, -1, &n), 0);
    EXPECT_EQ(as_string(buf, n), "C");
    buf = nullptr;
    ASSERT_EQ(KylReadStream(s, 0, &buf, -1, &n), 0);
    EXPECT_EQ(as_string(buf, n), "CCC");
    // The last record is cut short: end of file with the bytes that came.
    buf = nullptr;
    EXPECT_EQ(KylReadStream(s, 0, &buf, -1, &n), 1);
    EXPECT_EQ(as_string(buf, n), "DD");
    EXPECT_EQ(s->current_position, 12);
    // Sticky: later reads deliver nothing and do not move, even with a seek.
    EXPECT_EQ(s->failed, 1);
    EXPECT_EQ(s->failed_position, 12);
    buf = nullptr;
    EXPECT_EQ(KylReadStream(s, 0, &buf, 0, &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->current_position, 12);
    EXPECT_EQ(KylSeek(s, 0), 1);
    EXPECT_EQ(s->current_position, 12);
    KylCloseStream(s);

    // A clean end of file between records is not a failure.
    std::string whole = dir.write("whole.dat", "AAAABBBB");
    s = KylOpenStream(whole.c_str(), KY_FIXED_LENGTH, 4, 2, "r");
    ASSERT_NE(s, nullptr);
    Records all = read_all(s);
    EXPECT_EQ(all.records, (std::vector<std::string>{"AAAA", "BBBB"}));
    EXPECT_EQ(all.last, 1);
    EXPECT_EQ(s->failed, 0);
    buf = nullptr;
    ASSERT_EQ(KylReadStream(s, 0, &buf, 0, &n), 0);
    EXPECT_EQ(as_string(buf, n), "AAAA");
    KylCloseStream(s);
}

TEST(KylStreamFixed, RestoresTheLineFeedsOfRecordsThatLostTheirLastByte)
{
    ScratchDir dir;
    // FILE_RECORDS 3 x RECORD_BYTES 5, each record stored without its LF.
    std::string path = dir.write("stripped.lbl", "abcdefghijkl");
    KyStreamStruct* s = KylOpenStream(path.c_str(), KY_FIXED_LENGTH, 5, 3, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ky_errno, 901);
    EXPECT_NE(s->flags & KY_MISSING_LAST_RECORD_BYTE, 0);
    Records all = read_all(s);
    EXPECT_EQ(all.records, (std::vector<std::string>{"abcd\n", "efgh\n", "ijkl\n"}));
    EXPECT_EQ(all.last, 1);

    // Offsets computed from RECORD_BYTES land on the records on disk.
    char* buf = nullptr;
    long n = 0;
    ASSERT_EQ(KylReadStream(s, 0, &buf, 10, &n), 0);  // record 3
    EXPECT_EQ(as_string(buf, n), "ijkl\n");
    buf = nullptr;
    ASSERT_EQ(KylReadStream(s, 2, &buf, 6, &n), 0);  // second byte of record 2
    EXPECT_EQ(as_string(buf, n), "fg");
    KylCloseStream(s);

    // One-byte records cannot have lost a byte: an empty file is only short.
    std::string empty = dir.write("empty.dat", "");
    s = KylOpenStream(empty.c_str(), KY_FIXED_LENGTH, 1, 3, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags & KY_MISSING_LAST_RECORD_BYTE, 0);
    EXPECT_EQ(read_all(s).last, 1);
    KylCloseStream(s);
}

TEST(KylStreamText, ReturnsLinesWithTheirEndsAndCountsEveryByte)
{
    ScratchDir dir;
    std::string text("one\n\rtwo\r\nab\0cd\nlast", 20);
    std::string path = dir.write("text.lbl", text);
    KyStreamStruct* s = KylOpenStream(path.c_str(), KY_STREAM, 0, 0, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buf_siz, 8192);
    Records all = read_all(s);
    ASSERT_EQ(all.records.size(), 4u);
    EXPECT_EQ(all.records[0], "one\n\r");          // LF CR joined
    EXPECT_EQ(all.records[1], "two\r\n");          // CR LF as one record
    EXPECT_EQ(all.records[2], std::string("ab\0cd\n", 6));  // a NUL does not cut the count
    EXPECT_EQ(all.records[3], "last");
    EXPECT_EQ(all.last, 1);
    EXPECT_EQ(s->current_position, static_cast<long>(text.size()));

    // Positions are file offsets: a seek to the one after the NUL line reads it.
    char* buf = nullptr;
    long n = 0;
    ASSERT_EQ(KylReadStream(s, 0, &buf, 16, &n), 0);
    EXPECT_EQ(as_string(buf, n), "last");
    KylCloseStream(s);

    // A line longer than the buffer arrives in pieces of buf_siz - 1.
    std::string longline(9000, 'x');
    longline += "\n";
    path = dir.write("long.txt", longline);
    s = KylOpenStream(path.c_str(), KY_STREAM, 0, 0, "r");
    ASSERT_NE(s, nullptr);
    all = read_all(s);
    ASSERT_EQ(all.records.size(), 2u);
    EXPECT_EQ(all.records[0].size(), 8191u);
    EXPECT_EQ(all.records[1], std::string(809, 'x') + "\n");
    KylCloseStream(s);
}

TEST(KylStreamVariable, ReadsVmsRecordsAndSeeksByRecordNumber)
{
    ScratchDir dir;
    std::string bytes = vms_record("HELLO") + vms_record("") + vms_record("WORLD!") + vms_record("Z");
    EXPECT_EQ(vms_record("HELLO").size(), 8u);  // 2 + 5 + pad
    std::string path = dir.write("var.dat", bytes);
    KyStreamStruct* s = KylOpenStream(path.c_str(), KY_VARIABLE_LENGTH, 100, 0, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buf_siz, 102);
    Records all = read_all(s);
    EXPECT_EQ(all.records, (std::vector<std::string>{"HELLO", "", "WORLD!", "Z"}));
    EXPECT_EQ(all.last, 1);
    EXPECT_EQ(s->current_position, 4);

    char* buf = nullptr;
    long n = 0;
    ASSERT_EQ(KylReadStream(s, 0, &buf, 2, &n), 0);  // backwards: rewinds
    EXPECT_EQ(as_string(buf, n), "WORLD!");
    EXPECT_EQ(s->current_position, 3);
    // Into the caller's buffer, exactly as long as the record.
    char mine[5];
    char* p = mine;
    ASSERT_EQ(KylReadStream(s, 0, &p, 0, &n), 0);
    EXPECT_EQ(as_string(mine, n), "HELLO");
    KylCloseStream(s);
}

TEST(KylStreamVariable, RefusesLengthsItCannotHonour)
{
    ScratchDir dir;
    struct Row {
        const char* what;
        std::string bytes;
        long record_bytes;
        int result;
        const char* text;  // expected in error_string when the result is -1
    } rows[] = {
        {"length -1 (FF FF)", vms_record("AB") + std::string("\xFF\xFF", 2) + "xxxx", 100, -1,
         "invalid current variable-length record size: -1"},
        {"length above record_bytes", vms_record("AB") + vms_record("0123456789"), 8, -1,
         "invalid current variable-length record size: 10"},
        {"length runs past the end", vms_record("AB") + std::string("\x10\x00", 2) + "short", 100,
         -1, "runs past the end"},
        {"lone trailing byte", vms_record("AB") + std::string("\x03", 1), 100, 1, nullptr},
        {"last pad byte missing", vms_record("AB") + std::string("\x03\x00xyz", 5), 100, 0,
         nullptr},
    };
    for (const Row& row : rows) {
        std::string path = dir.write("bad.dat", row.bytes);
        KyStreamStruct* s = KylOpenStream(path.c_str(), KY_VARIABLE_LENGTH, row.record_bytes, 0, "r");
        ASSERT_NE(s, nullptr) << row.what;
        ky_errno = 0;
        Records all = read_all(s);
        ASSERT_GE(all.records.size(), 1u) << row.what;
        EXPECT_EQ(all.records[0], "AB") << row.what;
        if (row.result == 0) {
            ASSERT_EQ(all.records.size(), 2u) << row.what;
            EXPECT_EQ(all.records[1], "xyz");
            EXPECT_EQ(all.last, 1);
        } else {
            EXPECT_EQ(all.records.size(), 1u) << row.what;
            EXPECT_EQ(all.last, row.result) << row.what;
        }
        if (row.text != nullptr) {
            EXPECT_EQ(ky_errno, 700) << row.what;
            EXPECT_NE(std::strstr(error_string, row.text), nullptr) << row.what << ": " << error_string;
            // Sticky: nothing more, no movement, also through a seek.
            EXPECT_EQ(s->failed, -1);
            long pos = s->current_position;
            char* buf = nullptr;
            long n = 5;
            EXPECT_EQ(KylReadStream(s, 0, &buf, 0, &n), -1);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(s->current_position, pos);
        }
        KylCloseStream(s);
    }

    // A label claiming records longer than any VMS record gets a buffer for
    // the longest possible one, not for the claim.
    std::string path = dir.write("big.dat", vms_record(std::string(32767, 'q')));
    KyStreamStruct* s = KylOpenStream(path.c_str(), KY_VARIABLE_LENGTH, 1L << 40, 0, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buf_siz, 32769);
    Records all = read_all(s);
    ASSERT_EQ(all.records.size(), 1u);
    EXPECT_EQ(all.records[0].size(), 32767u);
    KylCloseStream(s);
}

TEST(KylStreamUndefined, DeliversChunksAndWhatRemains)
{
    ScratchDir dir;
    std::string bytes(10000, 'u');
    bytes[8192] = 'v';
    std::string path = dir.write("undef.dat", bytes);
    KyStreamStruct* s = KylOpenStream(path.c_str(), KY_UNDEFINED_RECORD_TYPE, 123, 0, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->record_bytes, 8192);
    Records all = read_all(s);
    ASSERT_EQ(all.records.size(), 2u);
    EXPECT_EQ(all.records[0].size(), 8192u);
    EXPECT_EQ(all.records[1][0], 'v');
    EXPECT_EQ(all.records[1].size(), 10000u - 8192u);
    // A count honoured into the caller's buffer, from an offset.
    std::vector<char> mine(9000);
    char* p = mine.data();
    long n = 0;
    ASSERT_EQ(KylReadStream(s, 9000, &p, 1000, &n), 0);
    EXPECT_EQ(n, 9000);
    EXPECT_EQ(mine[8192 - 1000], 'v');
    EXPECT_EQ(s->current_position, 10000);
    KylCloseStream(s);
}

TEST(KylStreamRead, RefusesNullArguments)
{
    ScratchDir dir;
    std::string path = dir.write("x.dat", "abcdef");
    KyStreamStruct* s = KylOpenStream(path.c_str(), KY_UNDEFINED_RECORD_TYPE, 0, 0, "r");
    ASSERT_NE(s, nullptr);
    char* buf = nullptr;
    long n = 0;
    EXPECT_EQ(KylReadStream(nullptr, 0, &buf, -1, &n), -1);
    EXPECT_EQ(ky_errno, 501);
    EXPECT_STREQ(error_string, "KylReadStream: stream_id is NULL.");
    EXPECT_EQ(KylReadStream(s, 0, nullptr, -1, &n), -1);
    EXPECT_STREQ(error_string, "KylReadStream: buf_ptr is NULL.");
    EXPECT_EQ(KylReadStream(s, 0, &buf, -1, nullptr), -1);
    EXPECT_STREQ(error_string, "KylReadStream: bytes_read is NULL.");
    EXPECT_EQ(KylSeek(s, -3), -1);
    EXPECT_EQ(ky_errno, 502);
    EXPECT_EQ(s->failed, 0);  // argument errors do not spoil the stream
    ASSERT_EQ(KylReadStream(s, 0, &buf, -1, &n), 0);
    EXPECT_EQ(as_string(buf, n), "abcdef");
    KylCloseStream(s);
}

// A read that fails (here: the stream's file handle is on a directory) is an
// error, not an end of file, and it sticks.
TEST(KylStreamRead, ReadErrorsAreReportedAndStick)
{
    ScratchDir dir;
    std::string folder = dir.mkdir("folder");
    struct Row {
        int type;
        long record_bytes;
        int code;
    } rows[] = {
        {KY_FIXED_LENGTH, 10, 700},
        {KY_STREAM, 0, 902},
        {KY_UNDEFINED_RECORD_TYPE, 0, 902},
        {KY_VARIABLE_LENGTH, 10, 900},
    };
    for (const Row& row : rows) {
        KyStreamStruct* s = failing_stream(folder, row.type, row.record_bytes);
        ASSERT_NE(s, nullptr) << row.type;
        ky_errno = 0;
        char* buf = nullptr;
        long n = 9;
        EXPECT_EQ(KylReadStream(s, 0, &buf, -1, &n), -1) << row.type;
        EXPECT_EQ(n, 0) << row.type;
        EXPECT_EQ(ky_errno, row.code) << row.type;
        EXPECT_EQ(s->failed, -1) << row.type;
        EXPECT_EQ(KylReadStream(s, 0, &buf, -1, &n), -1) << row.type;
        KylCloseStream(s);
    }
    ky_errno = 0;
    EXPECT_EQ(KylOpenStream(folder.c_str(), KY_UNKNOWN_RECORD_TYPE, 0, 0, "r"), nullptr);
    EXPECT_EQ(ky_errno, 700);
}

// Data that are no regular file are refused at the open, with a reason that
// names the file: a FIFO without a writer would hold the open for good, a
// device would be read without end, a directory not at all.
TEST(KylStreamOpen, WhatIsNoRegularFileIsRefusedAtOnce)
{
    ScratchDir dir;
    const std::string fifo = dir.file("FIFO");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.mkdir("folder");
    const struct {
        std::string path;
        const char* kind;
    } rows[] = {{fifo, "a FIFO"}, {"/dev/zero", "a character device"}, {folder, "a directory"}};
    alarm(60);  // an open that waits, or a read without end, ends the run here
    for (const auto& row : rows) {
        for (int type : {KY_STREAM, KY_FIXED_LENGTH, KY_UNKNOWN_RECORD_TYPE}) {
            ky_errno = 0;
            EXPECT_EQ(KylOpenStream(row.path.c_str(), type, 10, 0, "r"), nullptr) << row.path;
            EXPECT_EQ(ky_errno, 700) << row.path;
            const std::string said = row.path + " is " + row.kind + ", not a regular file";
            EXPECT_NE(std::strstr(error_string, said.c_str()), nullptr) << error_string;
        }
    }
    alarm(0);
}

// Every truncation of a product, read record by record, gives a prefix of its
// records and then one end (1 or -1): never an overrun, a hang or a record
// that was not in the file.
TEST(KylStreamTruncation, EveryCutGivesAPrefixOfTheRecords)
{
    ScratchDir dir;
    struct Format {
        int type;
        long record_bytes;
        std::string bytes;
    } formats[] = {
        {KY_VARIABLE_LENGTH, 20, vms_record("PDS_VERSION") + vms_record("ab") + vms_record("") +
                                     vms_record("odd")},
        {KY_FIXED_LENGTH, 6, "AAAAAABBBBBBCCCCCC"},
        {KY_STREAM, 0, "L1\r\nline two\n\nx"},
        {KY_UNDEFINED_RECORD_TYPE, 0, "0123456789"},
    };
    for (const Format& f : formats) {
        std::string path = dir.write("whole.dat", f.bytes);
        KyStreamStruct* s = KylOpenStream(path.c_str(), f.type, f.record_bytes, 0, "r");
        ASSERT_NE(s, nullptr);
        Records whole = read_all(s);
        KylCloseStream(s);
        for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
            path = dir.write("cut.dat", f.bytes.substr(0, cut));
            s = KylOpenStream(path.c_str(), f.type, f.record_bytes, 0, "r");
            ASSERT_NE(s, nullptr);
            Records part = read_all(s);
            ASSERT_LE(part.records.size(), whole.records.size()) << f.type << " cut " << cut;
            for (size_t i = 0; i < part.records.size(); ++i) {
                // Only the last delivered record of a byte format may be cut.
                bool last = i + 1 == part.records.size();
                if (last && f.type != KY_VARIABLE_LENGTH)
                    EXPECT_EQ(whole.records[i].compare(0, part.records[i].size(), part.records[i]), 0)
                        << f.type << " cut " << cut;
                else
                    EXPECT_EQ(part.records[i], whole.records[i]) << f.type << " cut " << cut;
            }
            KylCloseStream(s);
        }
    }
}

// What a reading delivered and where it left the stream.
struct Outcome {
    int seek = 0;        // the result of the seek to the start
    std::string bytes;   // every record delivered, back to back
    int last = 0;        // the result that ended the reading
    int failed = 0;
    long failed_position = 0;
    long position = 0;
    int err = 0;
    std::string message;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Outcome& r)
{
    return o << "seek " << r.seek << " bytes \"" << r.bytes << "\" last " << r.last << " failed " << r.failed
             << " at " << r.failed_position << " position " << r.position << " ky_errno " << r.err << " \""
             << r.message << "\"";
}

// Opens `path`, seeks to `start` and reads to the end, one record a call
// (room 0) or in runs of KylReadRecords into `room` bytes.  The bytes that
// came with the result that ended the reading go to *last_bytes.
Outcome read_through(const std::string& path, int type, long record_bytes, long file_records, bool stripped,
                     long start, long room, long* last_bytes)
{
    Outcome out;
    struct stat st {};
    const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    KyStreamStruct* s = folder ? failing_stream(path, type, record_bytes)
                               : KylOpenStream(path.c_str(), type, record_bytes, file_records, "r");
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return out;
    // As the open sets it for a file of whole records that lost their LFs.
    if (stripped) s->flags |= KY_MISSING_LAST_RECORD_BYTE;
    if (start > 0) out.seek = KylSeek(s, start);
    ky_errno = 0;
    error_string[0] = '\0';
    std::vector<char> dst(static_cast<size_t>(std::max(room, KylLongestRecord(s))));
    for (int i = 0; i < 100000 && out.last == 0; ++i) {
        char* buf = nullptr;
        long n = -7;
        out.last = room == 0 ? KylReadStream(s, 0, &buf, -1, &n) : KylReadRecords(s, dst.data(), room, &n);
        if (room != 0) buf = dst.data();
        if (out.last == 0) out.bytes.append(buf, static_cast<size_t>(n));
        else *last_bytes = n;
    }
    out.failed = s->failed;
    out.failed_position = s->failed_position;
    out.position = s->current_position;
    out.err = ky_errno;
    out.message = error_string;
    KylCloseStream(s);
    return out;
}

// Runs of records, into rooms of every size, deliver the bytes that the
// same records read one by one do, and end the same way on every cut of
// the file: with the same result, the same sticky failure at the same
// position and the same message.  Records that lost their LF get it back
// in runs too.  The part of a fixed-length record cut short comes with the
// end when no whole record came before it in the run.
TEST(KylStreamRecords, RunsDeliverWhatRecordByRecordReadsDo)
{
    ScratchDir dir;
    const std::string vms_bytes = vms_record("PDS_VERSION") + vms_record("ab") + vms_record("") + vms_record("odd") +
                                  vms_record("0123456789abcdefghij");
    struct Format {
        const char* what;
        int type;
        long record_bytes;
        long file_records;
        bool stripped;
        long start;
        std::string bytes;
    } formats[] = {
        {"fixed", KY_FIXED_LENGTH, 6, 0, false, 0, "AAAAAABBBBBBCCCCCCDDDDDD"},
        {"fixed from inside a record", KY_FIXED_LENGTH, 6, 0, false, 3, "AAAAAABBBBBBCCCCCCDDDDDD"},
        {"fixed without LFs", KY_FIXED_LENGTH, 6, 0, true, 0, "AAAAABBBBBCCCCCDDDDD"},
        {"fixed without LFs, inside a record", KY_FIXED_LENGTH, 6, 0, true, 8, "AAAAABBBBBCCCCCDDDDD"},
        {"stream", KY_STREAM, 0, 0, false, 0, std::string("L1\r\nline two\n\nx\n\r\0last", 22)},
        {"stream from inside a line", KY_STREAM, 0, 0, false, 6, std::string("L1\r\nline two\n\nx\n\r\0last", 22)},
        {"variable", KY_VARIABLE_LENGTH, 20, 0, false, 0, vms_bytes},
        {"variable from record 3", KY_VARIABLE_LENGTH, 20, 0, false, 2, vms_bytes},
        {"variable with a length past RECORD_BYTES", KY_VARIABLE_LENGTH, 20, 0, false, 0,
         vms_record("ab") + vms_record("odd") + std::string("\x30\x00", 2) + "junk" + vms_record("cd")},
        {"undefined", KY_UNDEFINED_RECORD_TYPE, 0, 0, false, 2, "0123456789"},
    };
    for (const Format& f : formats) {
        for (size_t cut = 0; cut <= f.bytes.size(); ++cut) {
            const std::string path = dir.write("cut.dat", f.bytes.substr(0, cut));
            long partial = 0, run_partial = 0;
            const Outcome one_by_one =
                read_through(path, f.type, f.record_bytes, f.file_records, f.stripped, f.start, 0, &partial);
            if (cut == f.bytes.size()) {
                // The whole file ends cleanly, unless it holds a record
                // that cannot be read.
                const bool bad = std::string(f.what).find("past RECORD_BYTES") != std::string::npos;
                EXPECT_EQ(one_by_one.last, bad ? -1 : 1) << f.what;
            }
            // Rooms beyond the longest text line too, where a run takes many
            // records with one read.
            for (long room : {1L, 5L, 6L, 7L, 13L, 20L, 64L, 4096L, KY_STREAM_BUFFER_BYTES + 2,
                              KY_STREAM_BUFFER_BYTES + 9, KY_STREAM_BUFFER_BYTES + 64}) {
                const Outcome runs =
                    read_through(path, f.type, f.record_bytes, f.file_records, f.stripped, f.start, room, &run_partial);
                EXPECT_EQ(runs, one_by_one) << f.what << ", cut " << cut << ", room " << room;
                EXPECT_TRUE(run_partial == partial || run_partial == 0) << f.what << ", cut " << cut << ", room " << room;
                if (runs.bytes.empty()) {
                    EXPECT_EQ(run_partial, partial) << f.what << ", cut " << cut << ", room " << room;
                }
            }
        }
    }

    // A read error ends both readings alike (runs of a byte stream asking
    // for the bytes that one read of it asks for, which its message gives).
    const std::string folder = dir.mkdir("folder");
    for (const Format& f : formats) {
        long partial = 0;
        const Outcome one_by_one = read_through(folder, f.type, f.record_bytes, 0, false, 0, 0, &partial);
        EXPECT_EQ(one_by_one.last, -1) << f.what;
        EXPECT_EQ(read_through(folder, f.type, f.record_bytes, 0, false, 0, KY_STREAM_BUFFER_BYTES, &partial), one_by_one) << f.what;
    }
}

TEST(KylStreamWrite, WritesEachFormatAsItReadsBack)
{
    ScratchDir dir;
    long n = 0;

    std::string fixed = dir.file("fixed.out");
    KyStreamStruct* s = KylOpenStream(fixed.c_str(), KY_FIXED_LENGTH, 10, 0, "w");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KylWriteStream(s, 3, "abc", &n), 0);
    EXPECT_EQ(n, 10);  // 3 data bytes and 7 zeros
    ASSERT_EQ(KylWriteStream(s, 13, "0123456789ABC", &n), 0);
    EXPECT_EQ(n, 20);
    ASSERT_EQ(KylWriteStream(s, 10, "exactlyten", &n), 0);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(s->current_position, 40);
    KylCloseStream(s);
    EXPECT_EQ(read_file(fixed), std::string("abc\0\0\0\0\0\0\0" "0123456789ABC\0\0\0\0\0\0\0" "exactlyten", 40));

    std::string var = dir.file("var.out");
    s = KylOpenStream(var.c_str(), KY_VARIABLE_LENGTH, 8, 0, "w");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KylWriteStream(s, 5, "HELLO", &n), 0);
    EXPECT_EQ(n, 8);
    ASSERT_EQ(KylWriteStream(s, 2, "AB", &n), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(KylWriteStream(s, 9, "123456789", &n), -1);
    EXPECT_EQ(ky_errno, 502);
    EXPECT_EQ(s->current_position, 2);
    KylCloseStream(s);
    EXPECT_EQ(read_file(var), vms_record("HELLO") + vms_record("AB"));

    // A record longer than the 16-bit length field can say is refused, even
    // when the stream's record_bytes would allow it.
    s = KylOpenStream(var.c_str(), KY_VARIABLE_LENGTH, 40000, 0, "w");
    ASSERT_NE(s, nullptr);
    std::string big(32768, 'b');
    EXPECT_EQ(KylWriteStream(s, 32768, big.data(), &n), -1);
    EXPECT_EQ(ky_errno, 502);
    ASSERT_EQ(KylWriteStream(s, 32767, big.data(), &n), 0);
    EXPECT_EQ(n, 2 + 32767 + 1);
    KylCloseStream(s);
    s = KylOpenStream(var.c_str(), KY_VARIABLE_LENGTH, 40000, 0, "r");
    ASSERT_NE(s, nullptr);
    Records back = read_all(s);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0], std::string(32767, 'b'));
    KylCloseStream(s);

    std::string text = dir.file("text.out");
    s = KylOpenStream(text.c_str(), KY_STREAM, 0, 0, "w");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KylWriteStream(s, 4, "abc\n", &n), 0);
    EXPECT_EQ(KylWriteStream(s, 0, "x", &n), -1);
    EXPECT_EQ(ky_errno, 501);
    EXPECT_EQ(KylWriteStream(s, 1, "x", nullptr), -1);
    EXPECT_STREQ(error_string, "KylWriteStream: bytes_written is NULL.");
    KylCloseStream(s);
    EXPECT_EQ(read_file(text), "abc\n");
}

}  // namespace
