// Shared set-up of the MOC tests: a scratch folder per test, the decoder's
// notes recorded instead of shown, and a read_moc call over strings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "moc_encoder.h"
#include "moc_integration.h"
#include "tagrove3.h"

class MocTest : public ::testing::Test {
protected:
    static std::vector<std::string>& notes()
    {
        static std::vector<std::string> n;
        return n;
    }
    static void record(int, const char*, const char* text) { notes().push_back(text); }

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::string(QUORVEL_TEST_TMP) + "/moc/" + info->test_suite_name() + "." + info->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        notes().clear();
        previous_ = OdlSetMessageHook(record);
    }
    void TearDown() override
    {
        OdlSetMessageHook(previous_);
        moc_max_image_bytes = int64_t(1) << 28;
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string& leaf) const { return dir_ + "/" + leaf; }

    // Writes the fragment file, decodes it into out.tmp and returns the
    // result; *out gets the output's bytes.
    int decode(const std::string& bytes, std::string* out = nullptr, int auto_browse = 0)
    {
        const std::string in = path("AB000001.IMQ"), o = path("AB000001.tmp");
        mocenc::write_file(in, bytes);
        std::string in_copy = in, out_copy = o;
        const int rc = read_moc(in_copy.data(), out_copy.data(), auto_browse);
        if (out)
            *out = mocenc::read_file(o);
        return rc;
    }

    // The rows of an output product of width w (after its label records).
    static std::string rows_of(const std::string& product, long w)
    {
        const size_t label = size_t((2048 + w - 1) / w * w);
        return product.size() > label ? product.substr(label) : std::string();
    }

    // The value of the first label line beginning with `kwd` (blanks before
    // it allowed), up to its CR.
    static std::string label_value(const std::string& product, const std::string& kwd)
    {
        size_t at = 0;
        while ((at = product.find(kwd + " = ", at)) != std::string::npos) {
            if (at == 0 || product[at - 1] == '\n' || product[at - 1] == ' ') {
                const size_t v = at + kwd.size() + 3;
                return product.substr(v, product.find('\r', v) - v);
            }
            ++at;
        }
        return "";
    }

    std::string dir_;
    OdlMessageHook previous_ = nullptr;
};

// A smooth test image: rows of gentle ramps.
inline mocenc::Bytes ramp_image(long h, long w, int step = 1)
{
    mocenc::Bytes img(size_t(h * w));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            img[size_t(y * w + x)] = uint8_t((y + x * step) & 0xFF);
    return img;
}
