// A page of 15 rows of a 1,000,000-row binary table, read and formatted as
// the table display window shows it, against a plain fread of those rows
// measured in the same run.  The page must not read the whole table: the
// bound of 10 ms a page is a guard against that (a page costs hundredths
// of a millisecond), not a speed target.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "column_values.h"
#include "table_descriptions.h"

int main()
{
    const long rows = 1000000, row_bytes = 16;
    // A directory of this run's own, removed at the end.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel_table_page_bench_XXXXXX";
    if (!mkdtemp(dir.data()))
        return 1;
    const std::string data = dir + "/T.DAT", label = dir + "/T.LBL";
    {
        FILE* f = std::fopen(data.c_str(), "wb");
        std::vector<unsigned char> row(row_bytes);
        for (long r = 0; r < rows; ++r) {
            for (int i = 0; i < 8; ++i)
                row[i] = static_cast<unsigned char>(r >> (8 * (7 - i)));
            std::fwrite(row.data(), 1, row.size(), f);
        }
        std::fclose(f);
        f = std::fopen(label.c_str(), "wb");
        std::fprintf(f, "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = %ld\n ROW_BYTES = %ld\n"
                        " OBJECT = COLUMN\n NAME = N\n DATA_TYPE = MSB_UNSIGNED_INTEGER\n START_BYTE = 1\n BYTES = 8\n"
                        " END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n", rows, row_bytes);
        std::fclose(f);
    }
    OBJDESC* root = OdlParseLabelFile(label.c_str(), nullptr, 0, 1);
    cv_file_values fv{};
    cv_read_file_values(root, &fv);
    TABLE_INFO* t = cv_build_table_list(root, label.c_str(), &fv);
    const int pages = 200;
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    size_t check = 0;
    for (int p = 0; p < pages; ++p) {
        cv_view v;
        v.row_offset = (p * 4999L) % (rows - 15);
        cv_page page;
        cv_read_page(fv, t, t->columns, nullptr, v, &page);
        check += page.lines.size();
    }
    auto t1 = clock::now();
    for (int p = 0; p < pages; ++p) {
        FILE* f = std::fopen(data.c_str(), "rb");
        std::vector<unsigned char> buf(15 * row_bytes);
        std::fseek(f, ((p * 4999L) % (rows - 15)) * row_bytes, SEEK_SET);
        check += std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
    }
    auto t2 = clock::now();
    const double page_ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / pages;
    const double base_ms = std::chrono::duration<double, std::milli>(t2 - t1).count() / pages;
    // The 10 ms bound sits far above what a page costs (hundreds of times
    // the fread): it is a guard against a page reading the whole table,
    // not a speed target, and says so.
    std::printf("table page (15 rows of %ld): %.4f ms per page; plain fread of the rows: %.4f ms; ratio %.1f "
                "(guard, not a speed target: under 10 ms per page, %.0fx headroom) [%zu]%s\n",
                rows, page_ms, base_ms, page_ms / base_ms, 10.0 / page_ms, check, page_ms < 10.0 ? "" : " MISSED");
    cv_free_table_list(t);
    cv_free_file_values(&fv);
    OdlFreeTree(root);
    std::remove(data.c_str());
    std::remove(label.c_str());
    std::remove(dir.c_str());
    return page_ms < 10.0 ? 0 : 1;
}
