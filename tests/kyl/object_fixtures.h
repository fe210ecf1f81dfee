// Owners for the objects and label trees a test reads, and the fixture that
// runs a test under the PC profile, shared by the kyl tests.
#ifndef KYL_TESTS_OBJECT_FIXTURES_H
#define KYL_TESTS_OBJECT_FIXTURES_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Collects what the library posts through the label library's message
// hook (kind, text) while it lives, and puts the previous hook back.
class MessageRecorder {
public:
    MessageRecorder() : previous_(OdlSetMessageHook(record)) { seen().clear(); }
    ~MessageRecorder() { OdlSetMessageHook(previous_); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    static std::vector<std::pair<int, std::string>>& seen() {
        static std::vector<std::pair<int, std::string>> messages;
        return messages;
    }
    // The texts posted with `kind`, one per line.
    static std::string texts(int kind) {
        std::string out;
        for (const auto& m : seen())
            if (m.first == kind) out += m.second + "\n";
        return out;
    }

private:
    static void record(int kind, const char*, const char* text) { seen().emplace_back(kind, text ? text : ""); }
    OdlMessageHook previous_;
};

}  // namespace kc_test

#endif
