// Generated table products for the table display tests: a label and its
// data file written into a scratch directory, parsed and described.
#ifndef QUORVEL_TESTS_TABLE_FIXTURE_H
#define QUORVEL_TESTS_TABLE_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "column_values.h"
#include "shell_fixture.h"
#include "table_descriptions.h"

struct TableProduct {
    std::string dir, label_path;
    OBJDESC* root = nullptr;
    cv_file_values fv{};
    TABLE_INFO* tables = nullptr;

    // Writes label (as L.LBL) and data (as the file data_name) into dir.
    TableProduct(const std::string& in_dir, const std::string& label, const std::string& data,
                 const std::string& data_name = "T.DAT")
        : dir(in_dir), label_path(in_dir + "/L.LBL")
    {
        std::filesystem::create_directories(dir);
        write(label_path, label);
        if (!data_name.empty())
            write(dir + "/" + data_name, data);
        root = OdlParseLabelFile(label_path.c_str(), nullptr, 0, 1);
        EXPECT_NE(root, nullptr);
        cv_read_file_values(root, &fv);
        tables = cv_build_table_list(root, label_path.c_str(), &fv);
    }
    ~TableProduct()
    {
        cv_free_table_list(tables);
        cv_free_file_values(&fv);
        OdlFreeTree(root);
        std::filesystem::remove_all(dir);
    }
    static void write(const std::string& path, const std::string& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    TABLE_INFO* table(int n) const
    {
        TABLE_INFO* t = tables;
        while (t && n-- > 0)
            t = t->next;
        return t;
    }
    static COLUMN_INFO* column(TABLE_INFO* t, int n)
    {
        COLUMN_INFO* c = t ? cv_first_column(t->columns) : nullptr;
        while (c && n-- > 0)
            c = c->next;
        return c;
    }
    // The page's value texts (the part after "N)\t"), continuation lines
    // left out.
    std::vector<std::string> page(TABLE_INFO* t, COLUMN_INFO* c, COLUMN_INFO* bit, cv_view v,
                                  cv_page* out = nullptr) const
    {
        cv_page p;
        cv_read_page(fv, t, c, bit, v, &p);
        std::vector<std::string> values;
        for (const std::string& line : p.lines)
            if (line.find(")\t") != std::string::npos)
                values.push_back(line.substr(line.find(")\t") + 2));
        if (out)
            *out = p;
        return values;
    }
};

// A table product opened through the shell's File Open command; the
// window of that resource id, or NULL_WIN.
class TableShellTest : public ShellTest {
protected:
    void TearDown() override
    {
        cmdline_fname.clear();
        ShellTest::TearDown();
    }
    WINDOW open(const std::string& path, long window_id)
    {
        task_ = start();
        xvtq::auto_dismiss_messages(true);
        cmdline_fname = path;
        xvtq::menu(task_, 1007);
        xvtq::pump();
        return xvtq::find_window(window_id);
    }
    // Another product through File Open of the running viewer (started
    // first when it is not running), the message log emptied before.
    WINDOW open_next(const std::string& path, long window_id)
    {
        if (!xvtq::app_running() || task_ == NULL_WIN)
            return open(path, window_id);
        xvtq::clear_log();
        cmdline_fname = path;
        xvtq::menu(task_, 1007);
        xvtq::pump();
        return xvtq::find_window(window_id);
    }
    WINDOW task_ = NULL_WIN;
};

inline std::string test_dir(const char* tag)
{
    return std::string(QUORVEL_TEST_TMP) + "/tables_" + tag + "_" + std::to_string(getpid());
}

// Records as a VMS variable-length file holds them: a 2-byte little-endian
// length, the data, a pad byte after odd data.
inline std::string vms(const std::vector<std::string>& records)
{
    std::string out;
    for (const std::string& r : records) {
        out += char(r.size() & 0xFF);
        out += char(r.size() >> 8);
        out += r;
        if (r.size() % 2)
            out += '\0';
    }
    return out;
}

#endif
