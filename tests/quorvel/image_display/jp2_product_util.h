// JPEG 2000 products for the display tests: the detached label of a file
// made with jp2_fixture.h, and HOME pointed at a scratch directory so that
// a test can prove nothing is written there.
#ifndef QUORVEL_TESTS_JP2_PRODUCT_UTIL_H
#define QUORVEL_TESTS_JP2_PRODUCT_UTIL_H

#include <cstdlib>
#include <string>

#include "jp2_decoder.h"
#include "jp2_fixture.h"

// The label of X.IMG, stored compressed as X.JP2 beside the label;
// `image_extra` holds further IMAGE keyword lines.
inline std::string jp2_label(const jp2test::Spec& s, const char* sample_type, const std::string& image_extra)
{
    const int bits = ((s.prec + 7) / 8) * 8;
    return "PDS_VERSION_ID = PDS3\r\nOBJECT = COMPRESSED_FILE\r\n FILE_NAME = \"X.JP2\"\r\n"
           " RECORD_TYPE = UNDEFINED\r\n ENCODING_TYPE = \"JP2\"\r\n UNCOMPRESSED_FILE_NAME = \"X.IMG\"\r\n"
           "END_OBJECT = COMPRESSED_FILE\r\nOBJECT = UNCOMPRESSED_FILE\r\n FILE_NAME = \"X.IMG\"\r\n"
           " RECORD_TYPE = FIXED_LENGTH\r\n RECORD_BYTES = " +
           std::to_string(long(s.width) * bits / 8) + "\r\n ^IMAGE = \"X.IMG\"\r\n OBJECT = IMAGE\r\n  LINES = " +
           std::to_string(s.height) + "\r\n  LINE_SAMPLES = " + std::to_string(s.width) +
           "\r\n  SAMPLE_BITS = " + std::to_string(bits) + "\r\n  SAMPLE_TYPE = " + sample_type + "\r\n" +
           image_extra + " END_OBJECT = IMAGE\r\nEND_OBJECT = UNCOMPRESSED_FILE\r\nEND\r\n";
}

// For its life: HOME is `home` and the decoder runs on the calling thread
// alone; both are put back afterwards.
class Jp2TestHome {
public:
    explicit Jp2TestHome(const std::string& home)
    {
        const char* h = std::getenv("HOME");
        old_home_ = h ? h : "";
        setenv("HOME", home.c_str(), 1);
        jp2_set_thread_count(0);
    }
    ~Jp2TestHome()
    {
        setenv("HOME", old_home_.c_str(), 1);
        jp2_set_thread_count(-1);
    }
    Jp2TestHome(const Jp2TestHome&) = delete;
    Jp2TestHome& operator=(const Jp2TestHome&) = delete;

private:
    std::string old_home_;
};

#endif
