// spectrum_rows.h - the rows a clicked pixel's spectrum shows in the table
// window, as the tests of qubes of every kind read them.
#ifndef QUORVEL_TESTS_SPECTRUM_ROWS_H
#define QUORVEL_TESTS_SPECTRUM_ROWS_H

#include <string>
#include <vector>

#include "table_window.h"
#include "tables.h"
#include "xvt_test_hooks.h"

// Each row's text after its band number, of every table window open.
inline std::vector<std::string> spectrum_rows()
{
    std::vector<std::string> rows;
    for (WINDOW w : xvtq::windows_of(QL_WIN_TABLE)) {
        const WINDOW ctl = xvtcm_get_ctl_window(w, 1);
        for (long i = 0; i < xvtq::table_line_count(ctl); ++i) {
            const std::string line = table_get_line(ctl, i) ? table_get_line(ctl, i) : "";
            std::string row = line.substr(line.find('\t') + 1);
            if (!row.empty() && row.back() == '\t')
                row.pop_back();
            rows.push_back(row);
        }
    }
    return rows;
}

#endif
