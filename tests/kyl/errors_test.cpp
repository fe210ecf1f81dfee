// The error reporter, message routing, the object lifecycle and the shared
// tables of the object access library.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kyl.h"
#include "object_fixtures.h"
#include "stream_fixtures.h"

using kyl_test::read_file;
using kyl_test::ScratchDir;

namespace {

// Restores standard error as the message stream after a test reroutes it.
struct RouteGuard {
    ~RouteGuard() { KyRouteErrorMessages(nullptr, nullptr); }
};

TEST(KylErrors, PrintsBelow900AndKeepsEveryTextInTheBuffer)
{
    RouteGuard guard;
    KyRouteErrorMessages(nullptr, stderr);
    struct Row {
        int code;
        const char* text;
        const char* printed;  // null: nothing printed
    } rows[] = {
        {950, "KyX: information", nullptr},
        {900, "KyX: a warning", nullptr},
        {904, "KyX: counters", nullptr},
        {531, "KyX: RECORD_TYPE keyword not found.", "KyX: RECORD_TYPE keyword not found.\n"},
        {899, "KyX: line one\nline two\n", "KyX: line one\nline two\n\n"},
        {1000, "KyX: label library", nullptr},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(KylReportError(row.code, "%s", row.text), 0);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ky_errno, row.code);
        EXPECT_STREQ(error_string, row.text);
        EXPECT_EQ(out, row.printed ? row.printed : "") << row.code;
    }
}

// With no message stream chosen, reports go through the label library's
// message hook, where the application shows them in a box: errors as errors,
// warnings as warnings, and 900 and above not at all except the data-short
// warning, which the user must see.
TEST(KylErrors, WithoutAStreamReportsGoToTheMessageHookWithTheirKind)
{
    RouteGuard guard;
    KyRouteErrorMessages(nullptr, nullptr);
    EXPECT_EQ(Ky_message_fptr, nullptr);
    kc_test::MessageRecorder hook;
    KylReportError(700, "KyX: Bytes read: 10 Bytes attempted: 20");
    KylReportError(601, "KyX: bad FORMAT, default used");
    KylReportError(KY_WARN_DATA_SHORT, "KyX: the data end early: 10 of 20 bytes read.");
    for (int silent : {900, 901, 902, 903, 904, 950, 1000}) KylReportError(silent, "KyX: silent %d", silent);
    EXPECT_EQ(hook.texts(ODL_MESSAGE_ERROR), "KyX: Bytes read: 10 Bytes attempted: 20\n");
    EXPECT_EQ(hook.texts(ODL_MESSAGE_WARNING),
              "KyX: bad FORMAT, default used\nKyX: the data end early: 10 of 20 bytes read.\n");
    EXPECT_EQ(hook.seen().size(), 3u);
    EXPECT_STREQ(error_string, "KyX: silent 1000");  // the buffer still holds every text

    // A chosen stream takes the reports instead of the hook, the data-short
    // warning included.
    testing::internal::CaptureStderr();
    KyRouteErrorMessages(nullptr, stderr);
    KylReportError(KY_WARN_DATA_SHORT, "KyX: short");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KyX: short\n");
    EXPECT_EQ(hook.seen().size(), 3u);
}

TEST(KylErrors, LongMessagesAreCutInsideTheBuffer)
{
    std::string name(1000, 'n');
    testing::internal::CaptureStderr();
    KylReportError(700, "%s: couldn't open %s ", "KylOpenStream", name.c_str());
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::strlen(error_string), sizeof error_string - 1);
    EXPECT_EQ(out.size(), sizeof error_string);  // the cut text and its newline
}

TEST(KylErrors, RoutesMessagesToAFileOrBackToStandardError)
{
    RouteGuard guard;
    ScratchDir dir;
    std::string log = dir.file("messages.log");
    EXPECT_EQ(KyRouteErrorMessages(log.c_str(), nullptr), 0);
    KylReportError(502, "KyX: first");
    KylReportError(950, "KyX: silent");
    KylReportError(720, "KyX: second");
    EXPECT_EQ(read_file(log), "KyX: first\nKyX: second\n");
    std::fclose(Ky_message_fptr);
    Ky_message_fptr = nullptr;

    std::string missing = dir.file("no/such/dir/messages.log");
    testing::internal::CaptureStderr();
    KyRouteErrorMessages(missing.c_str(), nullptr);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Ky_message_fptr, stderr);
    EXPECT_EQ(out, "Couldn't open file: " + missing + ". Messages will be written to stderr\n");
}

TEST(KylObject, NewObjectsAreZeroAndDeleteReleasesEverything)
{
    KY_OBJECT object = KyNewKyObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->odltree, nullptr);
    EXPECT_EQ(object->data_ptr, nullptr);
    EXPECT_EQ(object->size, 0);
    EXPECT_EQ(object->stream_id, nullptr);
    EXPECT_EQ(object->is_in_memory, 0);
    // The profile is zero, not a copy of Ky_profile.
    EXPECT_EQ(object->profile.dst_format_for_ASCII_src, 0);
    EXPECT_EQ(object->profile.dst_format_for_binary_src, 0);
    EXPECT_EQ(object->profile.data_translation_profile, 0);
    EXPECT_EQ(object->profile.check_ASCII_writes, 0);

    // An object holding a tree, data and an open stream: deleting it frees
    // all three (the sanitizer's leak check sees the rest) and closes the file.
    ScratchDir dir;
    std::string path = dir.write("data.dat", "0123456789");
    object->odltree = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    object->data_ptr = KyMalloc(16);
    object->size = 16;
    object->stream_id = KylOpenStream(path.c_str(), KY_FIXED_LENGTH, 5, 2, "r");
    ASSERT_NE(object->stream_id, nullptr);
    int fd = fileno(object->stream_id->fp);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(KyDeleteObject(object), 0);
    errno = 0;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);

    EXPECT_EQ(KyDeleteObject(nullptr), 0);
}

}  // namespace
