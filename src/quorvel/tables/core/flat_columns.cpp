// flat_columns.cpp - a table's columns laid out flat without copying its
// description (see flat_columns.h).
//
// The steps are those of the label-tree form (table_flattening.cpp), in its
// order: containers expanded pass by pass (the containers a pass finds are
// cut, their members' copies appended repetition after repetition, nested
// containers left for the next pass), the named children with a START_BYTE
// put in START_BYTE order, a column appended for each ARRAY, multi-item
// columns divided in place, DATA_TYPE values put in normal form.  Where the
// tree form holds a copy of a member, this form holds the member and the
// copy's START_BYTE: each step reads what the copy's keywords would say.
#include "flat_columns.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "flattening_steps.h"
#include "ky_keywords.h"
#include "table_flattening.h"

using namespace flat_steps;

namespace {

// What the columns of one label object show: its NAME and DATA_TYPE, the
// type as the label writes it (normalise false) or in the table window's
// normal form.
flat_source source_of_node(ODLTREE node, bool normalise, bool ascii)
{
    flat_source s;
    char* text = nullptr;
    s.has_name = KyKwdValuetoStr("NAME", node, &text) == 0 && text;
    s.name = s.has_name ? text : "";
    text = nullptr;
    s.has_data_type = KyKwdValuetoStr("DATA_TYPE", node, &text) == 0 && text;
    s.data_type = !s.has_data_type ? "" : normalise ? normal_data_type(text, ascii) : std::string(text);
    return s;
}

// A child of the table as the tree form holds it at this step: a label
// object, or a container member's copy (then placed, at `start`).
struct part {
    ODLTREE node;
    long start;
    bool placed;
};

bool start_of(const part& p, long* value)
{
    if (p.placed) {
        *value = p.start;
        return true;
    }
    return get_long(p.node, "START_BYTE", value);
}

// A column an ARRAY is made into.
struct array_column {
    flat_source source;
    flat_column column;
};

class layout {
public:
    layout(ODLTREE table, flat_table* out) : out_(out)
    {
        long n = 0;
        columns_known_ = get_long(table, "COLUMNS", &n);
        ascii_ = ascii_table(table);
        for (ODLTREE c : kept_children(table))
            parts_.push_back({c, 0, false});
    }
    bool run()
    {
        if (!expand_containers())
            return false;
        sort_parts();
        return make_array_columns() && divide();
    }

private:
    // Every pass takes the containers among the children, each in turn.
    bool expand_containers()
    {
        for (;;) {
            std::vector<part> next;
            for (const part& p : parts_)
                if (!class_ends_with(p.node, "CONTAINER"))
                    next.push_back(p);
            if (next.size() == parts_.size())
                return true;
            long children = long(parts_.size());
            for (const part& p : parts_)
                if (class_ends_with(p.node, "CONTAINER") && !expand(p, &children, &next)) {
                    note("Container handling failure");
                    return false;
                }
            parts_ = std::move(next);
        }
    }
    bool expand(const part& c, long* children, std::vector<part>* added)
    {
        container_shape shape;
        if (!container_shape_of(c.node, &shape) || !container_fits(c.node, shape, *children))
            return false;
        long start = 0;
        if (!columns_known_) {
            note("Container handling:  COLUMNS read failed");
            return false;
        }
        if (!start_of(c, &start)) {
            note("Container handling:  START_BYTE read failed");
            return false;
        }
        for (long r = 0; r < shape.reps; ++r)
            for (ODLTREE m : shape.members) {
                long sb = 0, at = 0;
                get_long(m, "START_BYTE", &sb);
                if (!member_start(shape, r, sb, start, &at))
                    return false;
                added->push_back({m, at, true});
            }
        *children += long(shape.members.size()) * shape.reps - 1;
        columns_known_ = true;  // the expansion writes COLUMNS
        return true;
    }

    // The named children with a START_BYTE, in its order, after the others;
    // children already in order stay where they are.
    void sort_parts()
    {
        std::vector<std::pair<long, size_t>> items;
        for (size_t i = 0; i < parts_.size(); ++i) {
            long sb = 0;
            if (has_kwd(parts_[i].node, "NAME") && start_of(parts_[i], &sb))
                items.emplace_back(sb, i);
        }
        auto by_start = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (std::is_sorted(items.begin(), items.end(), by_start))
            return;
        std::stable_sort(items.begin(), items.end(), by_start);
        std::vector<bool> moved(parts_.size(), false);
        for (const auto& it : items)
            moved[it.second] = true;
        std::vector<part> next;
        for (size_t i = 0; i < parts_.size(); ++i)
            if (!moved[i])
                next.push_back(parts_[i]);
        for (const auto& it : items)
            next.push_back(parts_[it.second]);
        parts_ = std::move(next);
    }

    bool has_array(ODLTREE node)
    {
        auto known = arrays_under_.find(node);
        if (known != arrays_under_.end())
            return known->second;
        bool found = false;
        for (std::vector<ODLTREE> todo{node}; !todo.empty() && !found;) {
            ODLTREE n = todo.back();
            todo.pop_back();
            found = class_ends_with(n, "ARRAY");
            for (ODLTREE c : kept_children(n))
                todo.push_back(c);
        }
        return arrays_under_[node] = found;
    }
    bool make_array_columns()
    {
        bool any = false;
        for (const part& p : parts_)
            any = any || has_array(p.node);
        if (!any)
            return true;
        bool direct = false;
        for (const part& p : parts_) {
            if (!class_ends_with(p.node, "ARRAY"))
                continue;
            direct = true;
            long bytes = 0;
            char* name = nullptr;
            if (!array_column_bytes(p.node, &bytes)) {
                note("ARRAY object:  couldn't process ARRAY object");
                return false;
            }
            if (KyKwdValuetoStr("NAME", p.node, &name) != 0 || !(p.placed || has_kwd(p.node, "START_BYTE"))) {
                note("Array handling:  copying array data failed");
                note("ARRAY object:  couldn't process ARRAY object");
                return false;
            }
            array_column a;
            a.source.has_name = name != nullptr;
            a.source.name = name ? name : "";
            a.source.data_type = normal_data_type("CHARACTER", false);
            a.source.has_data_type = true;
            a.column.has_start = start_of(p, &a.column.start);
            a.column.has_bytes = true;
            a.column.bytes = bytes;
            arrays_.push_back(std::move(a));
        }
        if (!direct)
            note("ARRAY object:  array not child of table");
        if (!columns_known_) {
            note("ARRAY object handling:  couldn't find number of columns in table");
            return false;
        }
        return true;
    }

    unsigned source_of(ODLTREE node)
    {
        auto known = sources_.find(node);
        if (known != sources_.end())
            return known->second;
        out_->sources.push_back(source_of_node(node, true, ascii_));
        return sources_[node] = unsigned(out_->sources.size() - 1);
    }
    // Each column of more than one item becomes one a column, where it stood.
    bool divide()
    {
        __int128 total = __int128(arrays_.size());
        for (const part& p : parts_)
            total += divided_count_of(p.node, 1);
        if (!divided_total_fits(total))
            return false;
        for (const part& p : parts_) {
            if (!class_ends_with(p.node, "COLUMN"))
                continue;
            flat_column c;
            c.source = source_of(p.node);
            c.has_start = start_of(p, &c.start);
            item_layout items;
            const int laid = item_layout_of(p.node, c.has_start, c.start, 1, &items);
            if (laid < 0)
                return false;
            if (laid == 0) {
                c.has_bytes = get_long(p.node, "BYTES", &c.bytes);
                out_->columns.push_back(c);
                continue;
            }
            c.has_bytes = true;
            c.bytes = items.size;
            for (long k = 0; k < items.count; ++k) {
                c.start = items.first + k * items.step;
                out_->columns.push_back(c);
            }
        }
        for (array_column& a : arrays_) {
            out_->sources.push_back(std::move(a.source));
            a.column.source = unsigned(out_->sources.size() - 1);
            out_->columns.push_back(a.column);
        }
        return true;
    }

    flat_table* out_;
    bool columns_known_ = false;  // the table's COLUMNS reads as a number
    bool ascii_ = false;          // the table's rows are text
    std::vector<part> parts_;
    std::vector<array_column> arrays_;
    std::unordered_map<ODLTREE, bool> arrays_under_;
    std::unordered_map<ODLTREE, unsigned> sources_;
};

}  // namespace

long flat_table::largest_bytes() const
{
    long largest = 0;
    for (const flat_column& c : columns)
        if (c.has_bytes)
            largest = std::max(largest, c.bytes);
    return largest;
}

bool table_flat_columns(ODLTREE root, flat_table* out)
{
    *out = flat_table{};
    ODLTREE table = table_select_find_table(root);
    if (!table) {
        note("Table-type object not found");
        return false;
    }
    if (!layout(table, out).run()) {
        *out = flat_table{};
        return false;
    }
    return true;
}

flat_table flat_table_of_nodes(const std::vector<ODLTREE>& nodes)
{
    flat_table t;
    for (ODLTREE node : nodes) {
        flat_column c;
        c.source = unsigned(t.sources.size());
        c.has_start = get_long(node, "START_BYTE", &c.start);
        c.has_bytes = get_long(node, "BYTES", &c.bytes);
        t.sources.push_back(source_of_node(node, false, false));
        t.columns.push_back(c);
    }
    return t;
}
