// Owners for the objects and label trees a test reads, and the fixture that
// runs a test under the PC profile, shared by the kyl tests.
#ifndef KYL_TESTS_OBJECT_FIXTURES_H
#define KYL_TESTS_OBJECT_FIXTURES_H

#include <gtest/gtest.h>

#include <memory>

#include "kyl.h"

namespace kc_test {

// An object owned by the test; deleted with the owner.
struct Owned {
    KY_OBJECT o = nullptr;
    explicit Owned(KY_OBJECT x) : o(x) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { KyDeleteObject(o); }
    KY_OBJECT operator->() const { return o; }
    explicit operator bool() const { return o != nullptr; }
};

// A label tree owned by the test; freed with the owner.
struct Label {
    ODLTREE t = nullptr;
    explicit Label(ODLTREE x) : t(x) {}
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;
    ~Label() { OdlFreeTree(t); }
};

// A label tree that frees itself, for trees passed around by value.
struct TreeFree {
    void operator()(OBJDESC* t) const { OdlFreeTree(t); }
};
using Tree = std::unique_ptr<OBJDESC, TreeFree>;

// Runs each test under the PC profile (IBM PC conversions, no destination
// alignment) with ky_errno cleared, and puts back the profile the test found.
class PcProfileTest : public ::testing::Test {
protected:
    ky_profile saved_ = Ky_profile;
    void SetUp() override {
        Ky_profile = ky_profile{2, 2, KY_NO_ALIGN, KY_IBM_PC, 1};
        ky_errno = 0;
    }
    void TearDown() override { Ky_profile = saved_; }
};

}  // namespace kc_test

#endif
