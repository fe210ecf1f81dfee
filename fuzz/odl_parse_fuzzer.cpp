// Fuzz target for the label parser: any byte string must parse into a tree
// (possibly with messages) and free cleanly, without a crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tagrove3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // Messages go nowhere: a null message file with messages suppressed.
    OBJDESC* root = OdlParseLabelString(text.data(), nullptr, 0, 1);
    if (root) OdlFreeTree(root);
    return 0;
}
