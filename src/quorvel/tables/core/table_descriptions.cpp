// table_descriptions.cpp - table, column, container, bit-column and pointer
// descriptions read from a parsed label.
#include "table_descriptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "column_values.h"
#include "data_start.h"
#include "ky_keywords.h"
#include "table_records.h"
#include "text_lines.h"

// Column data types as cv_normalise leaves them (underscores as blanks, upper case), in
// alphabetical order and ended by a null; listed_value keeps a label's type only when
// search_string_array_1 finds it here, up to cv_type_end_1.
char* cv_type_list_1[] = {
    (char*)"ASCII COMPLEX", (char*)"ASCII INTEGER", (char*)"ASCII REAL", (char*)"BOOLEAN", (char*)"CHARACTER",
    (char*)"COMPLEX", (char*)"DATE", (char*)"FLOAT", (char*)"IBM COMPLEX", (char*)"IBM INTEGER", (char*)"IBM REAL",
    (char*)"IBM UNSIGNED INTEGER", (char*)"IEEE COMPLEX", (char*)"IEEE REAL", (char*)"INTEGER",
    (char*)"LSB BIT STRING", (char*)"LSB IEEE COMPLEX", (char*)"LSB IEEE REAL", (char*)"LSB INTEGER",
    (char*)"LSB UNSIGNED INTEGER", (char*)"MAC COMPLEX", (char*)"MAC INTEGER", (char*)"MAC REAL",
    (char*)"MAC UNSIGNED INTEGER", (char*)"MSB BIT STRING", (char*)"MSB IEEE COMPLEX", (char*)"MSB IEEE REAL",
    (char*)"MSB INTEGER", (char*)"MSB UNSIGNED INTEGER", (char*)"PC COMPLEX", (char*)"PC INTEGER", (char*)"PC REAL",
    (char*)"PC UNSIGNED INTEGER", (char*)"REAL", (char*)"SUN COMPLEX", (char*)"SUN INTEGER", (char*)"SUN REAL",
    (char*)"SUN UNSIGNED INTEGER", (char*)"TIME", (char*)"UNSIGNED INTEGER", (char*)"VAX COMPLEX",
    (char*)"VAX DOUBLE", (char*)"VAX INTEGER", (char*)"VAX REAL", (char*)"VAX UNSIGNED INTEGER",
    (char*)"VAXG COMPLEX", (char*)"VAXG REAL", nullptr};
// The types a bit column may take, checked the same way up to cv_bit_type_end_1.
char* cv_bit_type_list_1[] = {(char*)"BOOLEAN", (char*)"INTEGER", (char*)"MSB INTEGER", (char*)"MSB UNSIGNED INTEGER",
                              (char*)"UNSIGNED INTEGER", nullptr};
char* cv_display_list_1[] = {(char*)"BINARY", (char*)"HEX", (char*)"OCTAL", (char*)"TEXT", nullptr};
char* cv_format_list_1[] = {(char*)"ASCII", (char*)"BINARY", nullptr};
char* cv_record_type_list_1[] = {(char*)"FIXED LENGTH", (char*)"STREAM", (char*)"UNKNOWN", (char*)"VARIABLE LENGTH",
                                 nullptr};
char* cv_blocking_type_list_1[] = {(char*)"SPANNED", (char*)"UNSPANNED", nullptr};

// The index of each list's last entry, set by cv_setup before any lookup uses it.
long cv_type_end_1, cv_bit_type_end_1, cv_display_end_1, cv_format_end_1, cv_record_type_end_1,
    cv_blocking_type_end_1;

// Class patterns for the objects cv_build_table_list takes as tables, each compared with an
// object's class by OdlWildCardCompare; the null ends the list.
const char* const ql_table_classes[] = {"*TABLE",     "*SERIES", "*SPECTRUM",    "*PALETTE",
                                        "*GAZETTEER", "*INDEX",  "*SPREADSHEET", nullptr};

namespace {

long last_index(char** list)
{
    // Counts the entries up to the null; an empty list gives -1.
    long n = 0;
    while (list[n])
        ++n;
    return n - 1;
}

bool kwd_long(OBJDESC* node, const char* name, long* value)
{
    // *value is written only on success, so callers set a default first and a missing or
    // unreadable keyword keeps it (size -1, items 1).
    long v = 0;
    if (KyKwdValuetoLong(name, node, &v) != 0)
        return false;
    *value = v;
    return true;
}

const char* kwd_text(OBJDESC* node, const char* name)
{
    // The text is not copied here; every caller that keeps it copies it, with cv_strdup or
    // cv_normalise.
    char* v = nullptr;
    if (KyKwdValuetoStr(name, node, &v) != 0)
        return nullptr;
    return v;
}

// NAME of the node without double quotes, or the fallback.
char* name_of(OBJDESC* node, const char* fallback)
{
    const char* v = kwd_text(node, "NAME");
    // The returned copy belongs to the caller; replace frees the one it takes the place of.
    return util_remove_char(cv_strdup(v ? v : fallback), '"');
}

void replace(char** field, char* value)
{
    // Frees the field's old text and takes ownership of value; every caller passes a cv_strdup or
    // cv_normalise result.
    std::free(*field);
    *field = value;
}

// The normalised value of the first keyword present, when it is in the list.
void listed_value(OBJDESC* node, const char* const* names, char** list, long end, bool drop_quotes, char** field)
{
    // Only the first keyword present decides: if its value is not in the list, the field keeps
    // what it held and later names are not tried. Example: ITEM_TYPE = FOO with DATA_TYPE = REAL
    // leaves data_type "Unknown".
    for (; *names; ++names) {
        const char* v = kwd_text(node, *names);
        if (!v)
            continue;
        char* n = cv_normalise(v, drop_quotes);
        if (search_string_array_1(list, end, n) >= 0)
            replace(field, n);
        else
            std::free(n);
        return;
    }
}

bool contains(const char* text, const char* part) { return text && std::strstr(text, part); }

// a + b, or -1 when either is -1 or the sum does not fit.
long add_known(long a, long b)
{
    // -1 stands for an unknown place and stays unknown through every sum, so a column under an
    // unplaced container is unplaced too.
    long r = 0;
    if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r))
        return -1;
    return r;
}

// A readable regular file, or a special file (a FIFO, a device): the
// latter is found here, never opened, and refused with its reason.
bool is_file(const std::string& path)
{
    struct stat st;
    // An empty path, a path that stat cannot reach, or a directory is never taken as the data
    // file.
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    FILE* f = OdlOpenRegularFile(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

std::string lower_leaf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string out = path;
    // Only the characters after the last slash change: "Data/FILE.DAT" becomes "Data/file.dat".
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < out.size(); ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

// The data file `name` names, looked for in the label's directory first (a
// relative name), then as written, each spelling also with its leaf in lower
// case.  The last spelling tried when none opens.
std::string find_data_file(const std::string& name, const char* file_id)
{
    std::string tries[4];
    int n = 0;
    // Only a relative name is tried in the label's directory, and only when sys_get_path_1 gives
    // one; tries[0] is then the joined spelling and tries[1] the name as written.
    if (!name.empty() && name[0] != '/') {
        char* dir = sys_get_path_1(file_id);
        if (dir) {
            char* joined = util_create_file_spec_1(dir, name.c_str());
            tries[n++] = joined ? joined : name;
            std::free(joined);
            std::free(dir);
        }
    }
    tries[n++] = name;
    const int plain = n;
    // Each plain spelling gets its lower-case leaf at plain + i, so with two spellings tries holds
    // joined, as written, joined lowered, as written lowered.
    for (int i = 0; i < plain; ++i)
        tries[n++] = lower_leaf(tries[i]);
    // Order: label directory, label directory lower-cased, as written, as
    // written lower-cased.
    const int order2[4] = {0, 2, 1, 3};
    const int order1[2] = {0, 1};
    const int* order = plain == 2 ? order2 : order1;
    for (int i = 0; i < n; ++i)
        if (is_file(tries[order[i]]))
            return tries[order[i]];
    // In both orders the last spelling is the name as written with its leaf lowered.
    return tries[order[n - 1]];
}

void append_column(COLUMN_INFO** first, COLUMN_INFO** last, COLUMN_INFO* c)
{
    // c may be a whole chain, as build_columns returns; a null chain, as from a container of no
    // columns, changes nothing.
    if (!c)
        return;
    COLUMN_INFO* tail = c;
    // *last must end at the chain's tail so that the next append links after all of it.
    while (tail->next)
        tail = tail->next;
    if (!*first) {
        *first = c;
        c->prev = nullptr;
    } else {
        (*last)->next = c;
        c->prev = *last;
    }
    *last = tail;
}

COLUMN_INFO* new_column(const char* default_class)
{
    // size and start -1 mean not given, items is 1 until ITEMS says otherwise, and data_type stays
    // "Unknown" until a listed type is found.
    auto* c = static_cast<COLUMN_INFO*>(cv_zalloc(sizeof(COLUMN_INFO), "Quorvel cv_get_column_info ran out of memory"));
    c->name = cv_strdup("Unknown");
    c->col_class = cv_strdup(default_class);
    c->data_type = cv_strdup("Unknown");
    c->display_format = cv_strdup("TEXT");
    c->size = -1;
    c->start = -1;
    c->items = 1;
    c->display = 1;
    return c;
}

// The no-data constants of a column or bit column node.
void read_constants(OBJDESC* node, COLUMN_INFO* c)
{
    // The constants are kept as the label writes them; NoDataMarks reads them later.
    if (const char* v = kwd_text(node, "MISSING_CONSTANT"))
        c->missing_constant = cv_strdup(v);
    if (const char* v = kwd_text(node, "INVALID_CONSTANT"))
        c->invalid_constant = cv_strdup(v);
}

void free_columns(COLUMN_INFO* c)
{
    // Any member of a list may be given: freeing starts from its head.
    c = cv_first_column(c);
    while (c) {
        COLUMN_INFO* next = c->next;
        free_columns(c->bit_columns);
        // A record made by record_like shares its texts with the first record of the same label
        // object, which alone frees them.
        if (!c->shares_text) {
            std::free(c->name);
            std::free(c->col_class);
            std::free(c->data_type);
            std::free(c->display_format);
            std::free(c->missing_constant);
            std::free(c->invalid_constant);
        }
        std::free(c);
        c = next;
    }
}

// The records a container's repetitions are building, counted for the cap:
// containers nested in containers make a container record for every
// repetition of the outer one, whether or not they hold columns.
struct ColumnBudget {
    TABLE_INFO* table;
    bool full() const
    {
        // Full once either the column records or the container records reach kCvMaxColumnRecords.
        return table->column_count >= kCvMaxColumnRecords || table->container_count >= kCvMaxColumnRecords;
    }
    // Records the label asks for and the list leaves out (a count for the
    // note only; it stops at LONG_MAX).
    void not_listed(long n) const
    {
        // The count saturates at LONG_MAX instead of wrapping.
        if (__builtin_add_overflow(table->columns_not_listed, n, &table->columns_not_listed))
            table->columns_not_listed = LONG_MAX;
    }
};

bool makes_records(const char* cls)
{
    // The same test build_columns uses to make a record: a CONTAINER, a class with COLUMN but not
    // BIT_COLUMN, or a class with FIELD.
    return (cls && std::strcmp(cls, "CONTAINER") == 0) || (contains(cls, "COLUMN") && !contains(cls, "BIT_COLUMN")) ||
           contains(cls, "FIELD");
}

// The first record made from each label object of the table being listed.
typedef std::unordered_map<OBJDESC*, COLUMN_INFO*> made_records;

COLUMN_INFO* build_columns(OBJDESC* op, TABLE_INFO* table, long start_byte, made_records* made);

}  // namespace

void cv_setup(void)
{
    // The ends are recomputed on every call; cv_read_file_values and cv_build_table_list each call
    // this so that the ends are set before listed_value searches.
    cv_type_end_1 = last_index(cv_type_list_1);
    cv_bit_type_end_1 = last_index(cv_bit_type_list_1);
    cv_display_end_1 = last_index(cv_display_list_1);
    cv_format_end_1 = last_index(cv_format_list_1);
    cv_record_type_end_1 = last_index(cv_record_type_list_1);
    cv_blocking_type_end_1 = last_index(cv_blocking_type_list_1);
}

// Returns a new heap copy, changed in this order: underscores to blanks, double quotes removed
// when drop_quotes, blanks trimmed, one pair of enclosing double and then single quotes dropped,
// blank runs compressed, trimmed again, upper case. Example: "'fixed_length'" becomes "FIXED
// LENGTH".
char* cv_normalise(const char* value, bool drop_quotes)
{
    char* s = cv_strdup(value);
    for (char* p = s; *p; ++p)
        if (*p == '_')
            *p = ' ';
    if (drop_quotes)
        util_remove_char(s, '"');
    util_strip_lead_and_trail(s, ' ');
    // "FIXED_LENGTH" and 'ASCII' are the words themselves.
    for (const char q : {'"', '\''}) {
        const size_t n = std::strlen(s);
        if (n >= 2 && s[0] == q && s[n - 1] == q) {
            s[n - 1] = '\0';
            std::memmove(s, s + 1, n - 1);
        }
    }
    util_compress_char_2(s, ' ');
    util_strip_lead_and_trail(s, ' ');
    return util_upper_case_2(s);
}

bool cv_value_is(const char* value, const char* word)
{
    // Either text null gives false. Both sides are normalised, so "fixed_length" matches "FIXED
    // LENGTH".
    if (!value || !word)
        return false;
    char* a = cv_normalise(value, false);
    char* b = cv_normalise(word, false);
    const bool same = std::strcmp(a, b) == 0;
    std::free(a);
    std::free(b);
    return same;
}

void cv_read_file_values(OBJDESC* root, cv_file_values* out)
{
    // The lists' ends must be set before listed_value runs.
    cv_setup();
    *out = cv_file_values{};
    out->cv_record_type = cv_strdup("Unknown");
    const char* const rt[] = {"RECORD_TYPE", nullptr};
    listed_value(root, rt, cv_record_type_list_1, cv_record_type_end_1, false, &out->cv_record_type);
    out->cv_record_bytes = -1;
    kwd_long(root, "RECORD_BYTES", &out->cv_record_bytes);
    out->cv_file_records = -1;
    kwd_long(root, "FILE_RECORDS", &out->cv_file_records);
    out->cv_blocking_type = cv_strdup("Unknown");
    const char* const bt[] = {"BLOCKING_TYPE", nullptr};
    listed_value(root, bt, cv_blocking_type_list_1, cv_blocking_type_end_1, false, &out->cv_blocking_type);
    out->cv_block_bytes = -1;
    const bool has_block_bytes = kwd_long(root, "BLOCK_BYTES", &out->cv_block_bytes);
    // BLOCK_RECORDS defaults to 0 when BLOCK_BYTES is given and to -1 otherwise; BLOCK_RECORDS
    // itself overrides either.
    out->cv_block_records = has_block_bytes ? 0 : -1;
    kwd_long(root, "BLOCK_RECORDS", &out->cv_block_records);
}

void cv_table_file_values(const cv_file_values& root_values, const TABLE_INFO* t, cv_file_values* out)
{
    OBJDESC* holder = nullptr;
    // The nearest enclosing FILE object that has a parent of its own, so the root itself is never
    // taken.
    for (OBJDESC* n = t && t->table ? t->table->parent : nullptr; n && !holder; n = n->parent)
        if (n->parent && n->class_name && std::strcmp(n->class_name, "FILE") == 0)
            holder = n;
    cv_file_values own{};
    if (holder)
        cv_read_file_values(holder, &own);
    // What the FILE object does not give (the first one's keywords may have
    // been moved up to the root) is the root's.
    const bool has_type = holder && std::strcmp(own.cv_record_type, "Unknown") != 0;
    const bool has_blocking = holder && std::strcmp(own.cv_blocking_type, "Unknown") != 0;
    *out = root_values;
    out->cv_record_type =
        cv_strdup(has_type ? own.cv_record_type : root_values.cv_record_type ? root_values.cv_record_type : "Unknown");
    out->cv_blocking_type = cv_strdup(has_blocking          ? own.cv_blocking_type
                                      : root_values.cv_blocking_type ? root_values.cv_blocking_type
                                                                     : "Unknown");
    // A FILE's number replaces the root's only where it gives one (not -1); its BLOCK_RECORDS
    // comes along only with its BLOCK_BYTES.
    if (holder && own.cv_record_bytes != -1)
        out->cv_record_bytes = own.cv_record_bytes;
    if (holder && own.cv_file_records != -1)
        out->cv_file_records = own.cv_file_records;
    if (holder && own.cv_block_bytes != -1) {
        out->cv_block_bytes = own.cv_block_bytes;
        out->cv_block_records = own.cv_block_records;
    }
    cv_free_file_values(&own);
}

namespace {

// How a SPREADSHEET's lines hold their fields: the delimiter (a comma where
// the label names none it knows; the page says so) and FIELDS, or the FIELD
// objects the label lists.
KylDelimitedRows spreadsheet_rows(OBJDESC* node)
{
    KylDelimitedRows d{',', 0};
    std::string error;
    cv_field_delimiter(node, &d.delimiter, &error);
    long fields = 0;
    if (KyKwdValuetoLong("FIELDS", node, &fields) == 0 && fields > 0) {
        d.fields = fields;
    } else {
        for (OBJDESC* c = node ? node->first_child : nullptr; c; c = c->right_sibling)
            d.fields += c->class_name && std::strcmp(c->class_name, "FIELD") == 0;
    }
    // A line holds at least one field, even when FIELDS is not positive and no FIELD objects are
    // listed.
    d.fields = std::max(d.fields, 1L);
    return d;
}

}  // namespace

const cv_row_places* cv_table_row_places(TABLE_INFO* t)
{
    // Fixed-length rows need no places: null.
    if (!t || t->row_kind == CV_ROWS_FIXED)
        return nullptr;
    // The places are worked out once and kept in t->places for later calls; cv_free_table_list
    // deletes them.
    if (!t->places) {
        t->places = new cv_row_places;
        cv_row_source src;
        src.file = t->fname ? t->fname : "";
        src.kind = t->row_kind;
        // data_location counts from 1; the offset given here counts from 0.
        src.first = t->data_location - 1;
        src.rows = t->row_count;
        // A SPREADSHEET's lines are split into fields by the delimiter and field count
        // spreadsheet_rows finds.
        if (std::strcmp(t->cv_class, "SPREADSHEET") == 0)
            src.delimited = spreadsheet_rows(t->table);
        // The row length is summed in 128 bits, so large ROW_BYTES and prefix values cannot
        // overflow before the check against LONG_MAX.
        const __int128 len = __int128(t->row_bytes) + t->prefix_bytes + t->suffix_bytes;
        // Without a data file, a place, a positive row length, or a non-negative prefix and
        // suffix, the places stay empty but are still kept, so the same empty record is returned
        // each time.
        if (t->has_data_file && t->data_location >= 1 && t->row_bytes > 0 && t->prefix_bytes >= 0 &&
            t->suffix_bytes >= 0 && len <= __int128(__LONG_MAX__)) {
            src.row_len = long(len);
            cv_place_rows(src, t->places);
        }
    }
    return t->places;
}

void cv_free_file_values(cv_file_values* values)
{
    if (!values)
        return;
    std::free(values->cv_record_type);
    std::free(values->cv_blocking_type);
    // The pointers are cleared, so a second call frees nothing.
    values->cv_record_type = values->cv_blocking_type = nullptr;
}

COLUMN_INFO* cv_first_column(COLUMN_INFO* c)
{
    while (c && c->prev)
        c = c->prev;
    return c;
}

TABLE_INFO* cv_first_table(TABLE_INFO* t)
{
    while (t && t->prev)
        t = t->prev;
    return t;
}

CONTAINER_INFO* cv_container_of(TABLE_INFO* t, long container_id)
{
    // Container ids start at 1 (get_container_params); the result is null when none has the id.
    for (CONTAINER_INFO* c = t ? t->container : nullptr; c; c = c->next_container)
        if (c->container_id == container_id)
            return c;
    return nullptr;
}

namespace {

// A count keyword of `node`: true with *value set when it is there as a
// whole number of at least 0; else the fault in *fault ("" when missing).
bool count_keyword(OBJDESC* node, const char* name, long* value, std::string* fault)
{
    fault->clear();
    if (!node || !OdlFindKwd(node, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT))
        return false;
    *fault = KylKeywordFault(node, name);
    long v = 0;
    if (!fault->empty() || KyKwdValuetoLong(name, node, &v) != 0)
        return false;
    // A negative value gives false, with a message naming the object and the value.
    if (v < 0) {
        *fault = KylNodeWords(node) + " gives " + name + " = " + std::to_string(v) + ", not a count of rows.";
        return false;
    }
    *value = v;
    return true;
}

}  // namespace

cv_row_count cv_table_rows(OBJDESC* table, OBJDESC* also, OBJDESC* records_of)
{
    // The table's ROWS wins. Its absence (an empty fault) lets `also` be tried, but a faulty ROWS
    // does not. Failing both, rows is 1 unless RECORDS of records_of gives a count.
    cv_row_count out;
    std::string fault;
    if (count_keyword(table, "ROWS", &out.rows, &fault))
        return out;
    std::string also_fault;
    if (fault.empty() && also && also != table && count_keyword(also, "ROWS", &out.rows, &also_fault))
        return out;
    if (fault.empty())
        fault = also_fault;
    std::string records_fault;
    out.rows = 1;
    const bool records = count_keyword(records_of, "RECORDS", &out.rows, &records_fault);
    // With no fault anywhere, the table simply has no ROWS: it is flagged as missing, and
    // no_records is set when RECORDS was also absent or unusable.
    if (fault.empty()) {
        out.missing = true;
        out.no_records = !records;
        return out;
    }
    // Otherwise the fault is given with the row count used. Example: ROWS = -5 and RECORDS = 12
    // give rows 12 and "... gives ROWS = -5, not a count of rows. The table is shown with the 12
    // rows its RECORDS gives."
    out.said = fault + (records ? " The table is shown with the " + std::to_string(out.rows) +
                                      (out.rows == 1 ? " row" : " rows") + " its RECORDS gives."
                                : " The table is shown with 1 row.");
    return out;
}

void get_table_key_words(OBJDESC* op, TABLE_INFO* t, long* record_bytes)
{
    replace(&t->name, name_of(op, op->class_name ? op->class_name : "Unknown"));
    // Only the count is kept here; the notes cv_table_rows makes are not used.
    t->row_count = cv_table_rows(op, nullptr, op).rows;
    // ROW_BYTES, or else BYTES, overrides the record length the table's file gives; neither leaves
    // that length in place.
    t->row_bytes = record_bytes ? *record_bytes : -1;
    if (!kwd_long(op, "ROW_BYTES", &t->row_bytes))
        kwd_long(op, "BYTES", &t->row_bytes);
    kwd_long(op, "ROW_PREFIX_BYTES", &t->prefix_bytes);
    kwd_long(op, "ROW_SUFFIX_BYTES", &t->suffix_bytes);
    const char* f = kwd_text(op, "INTERCHANGE_FORMAT");
    if (!f)
        f = kwd_text(op, "FORMAT");
    if (f) {
        char* n = cv_normalise(f, false);
        // The normalised text is kept only when it is found within "BINARY,ASCII,NONE"; otherwise
        // interchange_format keeps its value.
        if (*n && std::strstr("BINARY,ASCII,NONE", n))
            replace(&t->interchange_format, n);
        else
            std::free(n);
    }
}

CONTAINER_INFO* get_container_params(OBJDESC* node, TABLE_INFO* table)
{
    auto* c = static_cast<CONTAINER_INFO*>(
        cv_zalloc(sizeof(CONTAINER_INFO), "Quorvel cv_get_column_info ran out of memory"));
    if (const char* v = kwd_text(node, "NAME"))
        c->name = cv_strdup(v);
    kwd_long(node, "BYTES", &c->bytes);
    kwd_long(node, "START_BYTE", &c->start_byte);
    kwd_long(node, "REPETITIONS", &c->repetitions);
    // Appended at the kept end: walking the list for each record would take
    // a time that grows with the square of a deeply nested table's records.
    CONTAINER_INFO* prev = table->last_container;
    // Without a kept end, the list is walked once to find it.
    if (!prev)
        for (prev = table->container; prev && prev->next_container;)
            prev = prev->next_container;
    (prev ? prev->next_container : table->container) = c;
    c->prev_container = prev;
    table->last_container = c;
    // Ids count from 1 in the order the containers are built, one for each pass that builds a
    // nested container.
    c->container_id = ++table->container_count;
    return c;
}

COLUMN_INFO* cv_get_bit_column_info_1(OBJDESC* op, COLUMN_INFO* column)
{
    COLUMN_INFO* first = nullptr;
    COLUMN_INFO* last = nullptr;
    // Only children whose class contains BIT_COLUMN are read, and each one adds to the column's
    // bit_column_count.
    for (OBJDESC* child = op ? op->first_child : nullptr; child; child = child->right_sibling) {
        if (!contains(child->class_name, "BIT_COLUMN"))
            continue;
        COLUMN_INFO* b = new_column("BIT_COLUMN");
        replace(&b->col_class, cv_strdup(child->class_name));
        replace(&b->name, name_of(child, "Unknown"));
        const char* const types[] = {"BIT_ITEM_TYPE", "BIT_DATA_TYPE", "ITEM_TYPE", "DATA_TYPE", nullptr};
        listed_value(child, types, cv_bit_type_list_1, cv_bit_type_end_1, true, &b->data_type);
        if (!kwd_long(child, "ITEM_BITS", &b->size))
            kwd_long(child, "BITS", &b->size);
        kwd_long(child, "START_BIT", &b->start);
        kwd_long(child, "ITEMS", &b->items);
        // ITEM_OFFSET defaults to the item width, so that items lie end to end.
        b->item_offset = b->size;
        kwd_long(child, "ITEM_OFFSET", &b->item_offset);
        read_constants(child, b);
        append_column(&first, &last, b);
        ++column->bit_column_count;
    }
    return first;
}

COLUMN_INFO* cv_get_column_info_2(OBJDESC* op, TABLE_INFO* table, long start_byte)
{
    // A fresh map is made for each table, so records share texts only within one table.
    made_records made;
    return build_columns(op, table, start_byte, &made);
}

namespace {

// A record with the texts of `from` (shared: they stay with `from`) and its
// sizes, and the same for each of its bit columns.
COLUMN_INFO* record_like(const COLUMN_INFO* from)
{
    auto* c = static_cast<COLUMN_INFO*>(cv_zalloc(sizeof(COLUMN_INFO), "Quorvel cv_get_column_info ran out of memory"));
    *c = *from;
    c->shares_text = 1;
    c->next = c->prev = c->bit_columns = nullptr;
    COLUMN_INFO* last = nullptr;
    for (const COLUMN_INFO* b = cv_first_column(from->bit_columns); b; b = b->next)
        append_column(&c->bit_columns, &last, record_like(b));
    return c;
}

COLUMN_INFO* column_record(OBJDESC* child, long pass_start, CONTAINER_INFO* container, long col_num, long rep,
                           made_records* made)
{
    COLUMN_INFO* c = nullptr;
    // A label object seen on an earlier repetition gives a copy of its first record, so its
    // keywords are read once.
    if (const auto earlier = made->find(child); earlier != made->end()) {
        c = record_like(earlier->second);
    } else {
        c = new_column("COLUMN");
        replace(&c->col_class, cv_strdup(child->class_name));
        replace(&c->name, name_of(child, "Unknown"));
        if (!kwd_long(child, "ITEM_BYTES", &c->size))
            kwd_long(child, "BYTES", &c->size);
        const char* const types[] = {"ITEM_TYPE", "DATA_TYPE", nullptr};
        listed_value(child, types, cv_type_list_1, cv_type_end_1, true, &c->data_type);
        kwd_long(child, "ITEMS", &c->items);
        c->item_offset = c->size;
        kwd_long(child, "ITEM_OFFSET", &c->item_offset);
        read_constants(child, c);
        c->bit_columns = cv_get_bit_column_info_1(child, c);
        (*made)[child] = c;
    }
    // The place is worked out again on each repetition, with a container's column counted from the
    // container's start on this pass. Example: container START_BYTE 11, BYTES 20 and pass r = 2
    // give pass_start 51, so a column with START_BYTE 3 lands at 53. An unknown pass start leaves
    // it -1.
    c->start = -1;
    if (kwd_long(child, "START_BYTE", &c->start) && container)
        c->start = pass_start < 1 ? -1 : add_known(c->start, pass_start - 1);
    if (container) {
        c->is_in_container = 1;
        c->col_num = col_num;
        // rep_num counts the repetitions from 1; col_num counts one pass's columns from 1.
        c->rep_num = rep + 1;
        c->which_container = container->container_id;
    }
    return c;
}

COLUMN_INFO* build_columns(OBJDESC* op, TABLE_INFO* table, long start_byte, made_records* made)
{
    COLUMN_INFO* first = nullptr;
    COLUMN_INFO* last = nullptr;
    CONTAINER_INFO* container = nullptr;
    // The table object itself also comes through here, and it makes no container record.
    const bool is_container = op->class_name && std::strcmp(op->class_name, "CONTAINER") == 0;
    if (is_container) {
        container = get_container_params(op, table);
        // A container inside a container has its START_BYTE counted from the outer one's start on
        // the pass that builds it; start_byte is that pass start.
        if (op->parent && op->parent->class_name && std::strcmp(op->parent->class_name, "CONTAINER") == 0)
            container->start_byte = add_known(container->start_byte, start_byte < 1 ? -1 : start_byte - 1);
    }
    // Only COLUMN, FIELD and CONTAINER children make records: a container
    // of none is gone through once, however often it repeats (REPETITIONS
    // = 2^62 over an ELEMENT would never finish).
    bool repeats_records = false;
    for (OBJDESC* child = op->first_child; child && !repeats_records; child = child->right_sibling)
        repeats_records = makes_records(child->class_name);
    // A container with no record-making children, or one repeating at most once, is gone through
    // in a single pass.
    const long passes = container && container->repetitions > 1 && repeats_records ? container->repetitions : 1;
    ColumnBudget budget{table};
    for (long r = 0; r < passes; ++r) {
        long pass_start = 0;
        if (container) {
            long step = 0;
            // Pass r begins r * BYTES after the container's start; an unknown start or an
            // overflowing product leaves the pass start -1.
            if (container->start_byte < 0 || __builtin_mul_overflow(container->bytes, r, &step))
                pass_start = -1;
            else
                pass_start = add_known(container->start_byte, step);
        }
        long col_num = 0;
        for (OBJDESC* child = op->first_child; child; child = child->right_sibling) {
            // The cap is checked before each child, so it can stop a pass midway.
            if (budget.full()) {
                // Counted, not listed: the label asks for more than fits.
                budget.not_listed(1);
                break;
            }
            const char* cls = child->class_name;
            if (cls && std::strcmp(cls, "CONTAINER") == 0) {
                // A nested container is built afresh on every pass with this pass's start, adding
                // its own container record each time.
                append_column(&first, &last, build_columns(child, table, pass_start, made));
            } else if ((contains(cls, "COLUMN") && !contains(cls, "BIT_COLUMN")) || contains(cls, "FIELD")) {
                append_column(&first, &last, column_record(child, pass_start, container, ++col_num, r, made));
                ++table->column_count;
            }
        }
        // columns counts one pass's columns, taken from the first pass.
        if (container && r == 0)
            container->columns = col_num;
        // With the cap reached, the passes left are counted as not listed and the loop ends.
        if (budget.full() && r + 1 < passes) {
            budget.not_listed(passes - r - 1);
            break;
        }
    }
    return first;
}

}  // namespace

int cv_get_pointer(OBJDESC* root, const char* pointer_name, int pointer_position, POINTER_INFO* info)
{
    *info = POINTER_INFO{};
    info->is_attached = 1;
    info->location = 1;
    std::snprintf(info->name, sizeof info->name, "%s", pointer_name ? pointer_name : "");
    const std::string kwd_name = std::string("^") + (pointer_name ? pointer_name : "");
    // This is the pointer_position-th ^NAME keyword from root on; if none is found, the call
    // returns 0 with the defaults.
    KEYWORD* kw = OdlFindKwd(root, kwd_name.c_str(), nullptr, pointer_position, ODL_SCOPE_TO_END);
    if (!kw)
        return 0;
    unsigned long location = 0;
    unsigned short type = 0;
    char* file = OdlGetFileName(kw, &location, &type);
    int result = 1;
    // A bare location names no file: the label's own file holds the data.
    const bool names_file = file && !(kw->file_name && std::strcmp(file, kw->file_name) == 0);
    if (names_file) {
        // A file name too long for info->file_name is not copied, and the call returns -1.
        if (std::strlen(file) < sizeof info->file_name)
            std::memcpy(info->file_name, file, std::strlen(file) + 1);
        else
            result = -1;
    }
    // The name OdlGetFileName returned is freed either way.
    KyFree(file);
    // A location of 0 is taken as 1.
    info->location = location ? location : 1;
    info->has_byte_loc = type == 1;
    return result;
}

namespace {

// The byte (from 1) of the table's first byte from its pointer, as the
// object access library places it for its own reads; -1, with the reason
// kept in the table's record, when it has no place in the file.
long data_location_of(const POINTER_INFO& p, const cv_file_values& fv, TABLE_INFO* t)
{
    const char* type = fv.cv_record_type ? fv.cv_record_type : "";
    // Record types other than the three known ones become KY_UNDEFINED_RECORD_TYPE.
    const int record_type = std::strcmp(type, "STREAM") == 0            ? KY_STREAM
                            : std::strcmp(type, "VARIABLE LENGTH") == 0 ? KY_VARIABLE_LENGTH
                            : std::strcmp(type, "FIXED LENGTH") == 0    ? KY_FIXED_LENGTH
                                                                        : KY_UNDEFINED_RECORD_TYPE;
    const KylDataStart at = KylLocateDataStart(t->has_data_file ? t->fname : "", record_type, fv.cv_record_bytes,
                                               p.location, p.has_byte_loc != 0);
    if (!at.problem.empty()) {
        // The reason is kept as "^NAME: problem" for the table's display.
        replace(&t->data_problem, cv_strdup(cv_printf("^%s: %s", p.name, at.problem.c_str()).c_str()));
        return -1;
    }
    // KylLocateDataStart's byte counts from 0; the table keeps it counted from 1.
    return at.byte + 1;
}

// A fixed-length table of text whose lines disagree with its rows by their
// line end alone is read from its lines, as the object access library
// reads it.
void read_fixed_rows_from_lines(TABLE_INFO* t)
{
    const __int128 len = __int128(t->row_bytes) + t->prefix_bytes + t->suffix_bytes;
    // Only an ASCII fixed-length table with a data file, a place and no problem, with a positive
    // row length and a row that fits a long, is checked.
    if (t->row_kind != CV_ROWS_FIXED || !t->has_data_file || t->data_problem || t->data_location < 1 ||
        std::strcmp(t->interchange_format, "ASCII") != 0 || t->row_bytes <= 0 || t->prefix_bytes < 0 ||
        t->suffix_bytes < 0 || len > __int128(__LONG_MAX__))
        return;
    const KylFixedLines lines = KylFixedRowsAsLines(t->fname, t->data_location - 1, long(len), t->row_count);
    if (!lines.by_lines)
        return;
    // From here on the table is read by lines, with the library's note kept.
    t->row_kind = CV_ROWS_LINES;
    replace(&t->rows_note, cv_strdup(lines.note.c_str()));
}

}  // namespace

TABLE_INFO* cv_build_table_list(OBJDESC* root, const char* file_id, cv_file_values* fv)
{
    if (!root)
        return nullptr;
    cv_setup();
    TABLE_INFO* first = nullptr;
    TABLE_INFO* last = nullptr;
    std::map<std::string, int> seen;  // tables of each class so far
    // Every object under root is looked at in traversal order; root itself is skipped.
    for (OBJDESC* node = root; node; node = OdlTraverseTree(node, 0)) {
        if (node == root || !node->class_name)
            continue;
        bool is_table = false;
        for (const char* const* cls = ql_table_classes; *cls && !is_table; ++cls)
            is_table = OdlWildCardCompare(*cls, node->class_name);
        if (!is_table)
            continue;
        auto* t = static_cast<TABLE_INFO*>(cv_zalloc(sizeof(TABLE_INFO), "Quorvel cv_get_table_info ran out of memory"));
        t->table = node;
        t->name = cv_strdup("Unknown");
        t->cv_class = cv_strdup(node->class_name);
        t->fname = cv_strdup("Unknown");
        t->data_file_name = cv_strdup("Unknown");
        t->interchange_format = cv_strdup("Unknown");
        t->row_count = -1;
        t->row_bytes = -1;
        t->data_location = 1;
        // The records of the FILE object that holds the table, if one does.
        cv_file_values own{};
        cv_table_file_values(*fv, t, &own);
        // The enclosing FILE object's record length is the default row length.
        get_table_key_words(node, t, &own.cv_record_bytes);
        // A SPREADSHEET's rows are lines of delimited fields, whatever the
        // file's records.
        t->row_kind = std::strcmp(t->cv_class, "SPREADSHEET") == 0
                          ? CV_ROWS_LINES
                          : cv_row_kind_of(own.cv_record_type, t->interchange_format);

        // The k-th table of a class takes the k-th pointer of that class, or
        // the last one before it.
        const int k = ++seen[node->class_name];
        // The search stops at the first pointer found or at a -1 (a file name too long), which
        // leaves the table with no data file. Example: with two TABLE objects and one ^TABLE, both
        // tables read from that pointer.
        POINTER_INFO p{};
        int found = 0;
        for (int j = k; j >= 1 && found == 0; --j)
            found = cv_get_pointer(root, t->cv_class, j, &p);
        if (found == 1) {
            // A pointer naming no file puts the data in the label's own file, file_id.
            const std::string name = p.file_name[0] ? p.file_name : (file_id ? file_id : "");
            if (!name.empty()) {
                replace(&t->fname, cv_strdup(find_data_file(name, file_id).c_str()));
                char* dir = sys_get_path_1(name.c_str());
                // data_file_name is the name without the directory part that sys_get_path_1 finds
                // in it.
                replace(&t->data_file_name, cv_strdup(name.c_str() + (dir ? std::strlen(dir) : 0)));
                std::free(dir);
                t->has_data_file = 1;
                // A device or a FIFO is never read: the first would not end,
                // the second may never be written.
                if (const std::string why = KylNotRegularFile(t->fname); !why.empty())
                    replace(&t->data_problem, cv_strdup(why.c_str()));
            }
            // The place is looked up only when nothing is wrong so far, so a device or a FIFO
            // keeps data_location 1 and is never placed.
            if (!t->data_problem)
                t->data_location = data_location_of(p, own, t);
        }
        // This runs after the place is known, since it needs data_location and row_kind.
        read_fixed_rows_from_lines(t);
        cv_free_file_values(&own);
        // Columns are read from byte offset 0, afresh for each table.
        t->columns = cv_get_column_info_2(node, t, 0);
        if (!first) {
            first = t;
        } else {
            last->next = t;
            t->prev = last;
        }
        last = t;
    }
    return first;
}

void cv_free_table_list(TABLE_INFO* any)
{
    // Any member may be given; freeing runs from the head.
    TABLE_INFO* t = cv_first_table(any);
    while (t) {
        TABLE_INFO* next = t->next;
        std::free(t->name);
        std::free(t->cv_class);
        std::free(t->fname);
        std::free(t->data_file_name);
        std::free(t->interchange_format);
        std::free(t->data_problem);
        std::free(t->rows_note);
        free_columns(t->columns);
        // places was made with new, so it is deleted rather than freed.
        delete t->places;
        for (CONTAINER_INFO* c = t->container; c;) {
            CONTAINER_INFO* n = c->next_container;
            std::free(c->name);
            std::free(c);
            c = n;
        }
        std::free(t);
        t = next;
    }
}
