// A print is one walk of its tree, however long its text and wherever it
// goes: a second walk (a check of the whole print before its text goes
// out) would read the whole tree from memory again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "label_fixtures.h"
#include "odl_print_out.h"
#include "tagrove3.h"

namespace {

// A label of `tables` tables of five columns (about 2.3 kB of text each).
std::string tables_label(int tables)
{
    // Opens with one top-level keyword, then adds one TABLE object per loop pass, so the object
    // count grows linearly with `tables`.
    std::string text = "PDS_VERSION_ID = PDS3\n";
    for (int t = 0; t < tables; ++t) {
        const std::string n = std::to_string(t);
        text += "OBJECT = TABLE\n  NAME = T" + n + "\n  ROWS = 1024\n  DESCRIPTION = \"table " + n +
                " of a made-up instrument\"\n";
        // Each table holds five COLUMN objects, making six objects per table.
        for (int c = 1; c <= 5; ++c)
            text += "  OBJECT = COLUMN\n    NAME = C" + std::to_string(c) + "\n    START_BYTE = " + std::to_string(c) +
                    "\n    DATA_TYPE = MSB_INTEGER\n    VALID_RANGE = (0, 65535)\n    DESCRIPTION = \"column " +
                    std::to_string(c) + " of table " + n + ", the raw count of one detector element\"\n  END_OBJECT\n";
        text += "END_OBJECT = TABLE\n";
    }
    return text + "END\n";
}

TEST(PrinterWalk, EveryPrintWalksItsTreeOnce)
{
    // Each case sets a table count and the options passed to every print of that label; the large
    // cases run the same walk check on much longer text.
    const struct {
        const char* name;
        int tables;
        MASK options;
    } labels[] = {
        {"within a block", 100, 0},
        {"some 3 MB", 1400, 0},
        {"some 3 MB, no END", 1400, ODL_NOEND},
        {"some 3 MB, include options", 1400, ODL_EXPAND_STRUCTURE | ODL_EXPAND_CATALOG},
    };
    fixtures::ScratchDir dir;
    for (const auto& l : labels) {
        fixtures::Parsed p;
        fixtures::parse_text(p, tables_label(l.tables));
        ASSERT_NE(p.root, nullptr);
        // The root plus six objects per table, e.g. 100 tables give 1 + 600 = 601 objects.
        const unsigned long objects = 1 + 6 * static_cast<unsigned long>(l.tables);
        const auto walked_by = [&](const char* where, auto print) {
            SCOPED_TRACE(std::string(l.name) + ", " + where);
            // The counter is read before and after, so only this print's visits are counted; a
            // second walk would double the difference.
            const unsigned long before = odl_print::objects_walked();
            const long bytes = print();
            EXPECT_EQ(odl_print::objects_walked() - before, objects);
            // A loose lower bound that shows the print wrote the tables' text.
            EXPECT_GT(bytes, 70L * l.tables);
        };
        walked_by("into a stream in memory", [&] { return long(fixtures::capture([&](FILE* out) {
                                                         OdlPrintLabel(p.root, nullptr, out, 0, l.options);
                                                     }).size()); });
        // The temporary stream starts empty, so ftell after the first print equals that print's
        // byte count.
        FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        walked_by("at a file's end", [&] {
            OdlPrintLabel(p.root, nullptr, stream, 0, l.options);
            return std::ftell(stream);
        });
        walked_by("over a file", [&] {
            // Rewinding makes this print overwrite the earlier text from offset zero, so ftell
            // counts only its own bytes.
            std::rewind(stream);
            OdlPrintLabel(p.root, nullptr, stream, 0, l.options);
            return std::ftell(stream);
        });
        std::fclose(stream);
        const std::string named = dir / "walked.lbl";
        // Printing by file name with no stream; the file is read back to count the bytes written.
        walked_by("into a named file", [&] {
            OdlPrintLabel(p.root, named.c_str(), nullptr, 0, l.options);
            return long(fixtures::read_file(named).size());
        });
    }
}

}  // namespace
