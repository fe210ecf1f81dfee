// Label loading and version conversion.
//
// KyParseLabelFile gets from a file name to a label tree whatever the record
// format of the file: the stream layer sniffs the format, a GIF file gets a
// label built for it, VMS variable-length records are gathered into text
// first, anything else goes straight to the label parser.
//
// KyConvertLabel rewrites old labels into PDS3 shape so that the rest of the
// library knows only PDS3:
//   version 0   no child objects, a FILE_TYPE keyword; the whole layout is
//               in root keywords (IMAGE_LINES, LINE_SAMPLES, IMAGE_POINTER,
//               TABLE_ROWS, COLUMN_NAME = (...), ...);
//   version 1/2 the first keyword is an SFDU label naming PDS1 or PDS2; tables
//               use FORMAT, ROW_COLUMNS, BYTE/BIT, TYPE and *_STRUCTURE objects.
// KyCheckODLTree normalises the old keyword forms of one object just before it
// is read.
#include <cstdio>
#include <cstring>
#include <string>

#include "kyl.h"

namespace {

// The keyword utilities take the keyword name as a plain char*.
char* C(const char* text) { return const_cast<char*>(text); }

KEYWORD* own_kwd(ODLTREE node, const char* name)
{
    return node ? OdlFindKwd(node, name, nullptr, 0, ODL_SCOPE_THIS_OBJECT) : nullptr;
}

// Gives a keyword a new name; the value and everything else stay.
void set_kwd_name(KEYWORD* kwd, const char* name)
{
    char* copy = OdlDupText(name);
    KyFree(kwd->name);
    kwd->name = copy;
}

// Renames the node's first keyword called `old_name`; true when there was one.
bool rename_kwd(ODLTREE node, const char* old_name, const char* new_name)
{
    KEYWORD* kwd = own_kwd(node, old_name);
    if (!kwd) return false;
    set_kwd_name(kwd, new_name);
    return true;
}

void set_class_name(ODLTREE node, const char* name)
{
    char* copy = OdlDupText(name);
    KyFree(node->class_name);
    node->class_name = copy;
}

// Removes every keyword of the node with this exact name.
void delete_all(ODLTREE node, const char* name)
{
    while (KyDeleteKwd(C(name), node) == 0) {
    }
}

// Moves a keyword of `from` to the end of `to`'s keywords (comments and file
// name travel with it). True when there was one.
bool move_kwd(ODLTREE from, const char* name, ODLTREE to)
{
    KEYWORD* kwd = own_kwd(from, name);
    if (!kwd) return false;
    OdlPasteKwd(OdlCutKwd(kwd), to);
    return true;
}

// A keyword that holds an integer (reports 600 through KyKwdValuetoLong when
// it is present but not one).
bool long_kwd(ODLTREE node, const char* name, long* value)
{
    return KyKwdValuetoLong(C(name), node, value) == 0;
}

bool has_kwd(ODLTREE node, const char* name) { return own_kwd(node, name) != nullptr; }

std::string kwd_text(ODLTREE node, const char* name)
{
    KEYWORD* kwd = own_kwd(node, name);
    return kwd && kwd->value ? std::string(kwd->value) : std::string();
}

void free_str_array(char** array, int items)
{
    if (!array) return;
    for (int i = 0; i < items; ++i) KyFree(array[i]);
    KyFree(array);
}

bool is_pds3(ODLTREE root)
{
    KEYWORD* pds = own_kwd(root, "PDS_VERSION_ID");
    if (pds && pds->value && std::strcmp(pds->value, "PDS3") == 0) return true;
    KEYWORD* odl = own_kwd(root, "ODL_VERSION_ID");
    return odl && odl->value && std::strcmp(odl->value, "ODL3") == 0;
}

bool is_sfdu_name(const char* name)
{
    return name && (std::strncmp(name, "CCSD", 4) == 0 || std::strncmp(name, "NZVK", 4) == 0);
}

// ---------------------------------------------------------------------------
// Version 0

const char* kConvert = "KyConvertLabel";

ODLTREE v0_missing(const char* keyword)
{
    KylReportError(531, "%s: %s keyword missing from PDS Version 0 label", kConvert, keyword);
    return nullptr;
}

// TABLE layout: table size keywords and one COLUMN per item of the four
// COLUMN_* sequences, e.g. COLUMN_TYPE = (LITERAL, REAL, INTEGER, DATE).
bool v0_table(ODLTREE root, ODLTREE table, long record_bytes)
{
    if (!has_kwd(root, "TABLE_ROWS")) return v0_missing("TABLE_ROWS");
    if (!has_kwd(root, "ROW_COLUMNS")) return v0_missing("ROW_COLUMNS");
    KyStrtoKwdValue(C("INTERCHANGE_FORMAT"), table, C("ASCII"));
    KyStrtoKwdValue(C("ROWS"), table, C(kwd_text(root, "TABLE_ROWS").c_str()));
    KyStrtoKwdValue(C("COLUMNS"), table, C(kwd_text(root, "ROW_COLUMNS").c_str()));
    KyLongtoKwdValue(C("ROW_BYTES"), table, record_bytes);
    delete_all(root, "TABLE_ROWS");
    delete_all(root, "ROW_COLUMNS");

    static const char* const kSeq[4] = {"COLUMN_NAME", "COLUMN_TYPE", "COLUMN_START_BYTE", "COLUMN_BYTES"};
    char** items[4] = {nullptr, nullptr, nullptr, nullptr};
    int counts[4] = {0, 0, 0, 0};
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
        if (KySequencetoStrArray(C(kSeq[i]), root, &items[i], &counts[i]) != 0) {
            items[i] = nullptr;
            counts[i] = 0;
            v0_missing(kSeq[i]);
            ok = false;
        } else if (i > 0 && counts[i] != counts[0]) {
            KylReportError(532, "%s: %s must have the same number of sequence items as COLUMN_NAME", kConvert,
                           kSeq[i]);
            ok = false;
        }
    }
    if (ok) {
        for (const char* name : kSeq) delete_all(root, name);
        for (int i = 0; i < counts[0]; ++i) {
            ODLTREE column = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, root->file_name, 0, 0);
            const char* type = items[1][i] ? items[1][i] : "";
            if (std::strcmp(type, "LITERAL") == 0) type = "CHARACTER";
            else if (std::strcmp(type, "REAL") == 0) type = "ASCII_REAL";
            else if (std::strcmp(type, "INTEGER") == 0) type = "ASCII_INTEGER";
            KyStrtoKwdValue(C("NAME"), column, items[0][i]);
            KyStrtoKwdValue(C("DATA_TYPE"), column, C(type));
            KyStrtoKwdValue(C("START_BYTE"), column, items[2][i]);
            KyStrtoKwdValue(C("BYTES"), column, items[3][i]);
            OdlPasteObjDesc(column, table);
        }
    }
    for (int i = 0; i < 4; ++i) free_str_array(items[i], counts[i]);
    return ok;
}

bool v0_image(ODLTREE root, ODLTREE image)
{
    KyDealiasKwdName(C("LINES"), root);
    KEYWORD* lines = own_kwd(root, "LINES");
    if (!lines) {
        KylReportError(531, "%s: PDS Version 0 version of LINES keyword missing", kConvert);
        return false;
    }
    if (!has_kwd(root, "LINE_SAMPLES")) return v0_missing("LINE_SAMPLES");
    KyStrtoKwdValue(C("LINES"), image, lines->value);
    KyDeleteKwd(C("LINES"), root);
    move_kwd(root, "LINE_SAMPLES", image);
    if (!move_kwd(root, "SAMPLE_BITS", image)) KyStrtoKwdValue(C("SAMPLE_BITS"), image, C("8"));
    KyStrtoKwdValue(C("SAMPLE_TYPE"), image, C("UNSIGNED_INTEGER"));
    move_kwd(root, "SAMPLE_BIT_MASK", image);
    move_kwd(root, "LINE_SUFFIX_BYTES", image);
    move_kwd(root, "LINE_PREFIX_BYTES", image);
    return true;
}

// The pointer to the data: from IMAGE_POINTER / TABLE_POINTER and the header
// size, or, for data behind an attached label, from the label's size:
//   IMAGE_POINTER = 'F.IMG'  HEADER_RECORD_BYTES = 100  ->  ^IMAGE = ('F.IMG',101 <BYTES>)
//   IMAGE_POINTER = 'F.IMG'  HEADER_RECORDS = 2         ->  ^IMAGE = ('F.IMG',3)
//   LABEL_RECORDS = 2 (record bytes 1600)               ->  ^IMAGE = 3201 <BYTES>
bool v0_pointer(ODLTREE root, bool is_image, long record_bytes)
{
    const char* old_name = is_image ? "IMAGE_POINTER" : "TABLE_POINTER";
    const char* new_name = is_image ? "^IMAGE" : "^TABLE";
    KEYWORD* old_ptr = own_kwd(root, old_name);
    std::string value;
    long n = 0;
    if (old_ptr) {
        std::string old_text = old_ptr->value ? old_ptr->value : "";
        if (long_kwd(root, "HEADER_RECORD_BYTES", &n) && n >= 0 && n < 0x7fffffffffffffffL) {
            value = "(" + old_text + "," + std::to_string(n + 1) + " <BYTES>)";
            delete_all(root, "HEADER_RECORD_BYTES");
        } else if (long_kwd(root, "HEADER_RECORDS", &n) && n >= 0 && n < 0x7fffffffffffffffL) {
            value = "(" + old_text + "," + std::to_string(n + 1) + ")";
        } else {
            value = old_text;
        }
    } else {
        long label_record_bytes = 0, label_records = 0;
        bool have_bytes = long_kwd(root, "LABEL_RECORD_BYTES", &label_record_bytes);
        bool have_records = long_kwd(root, "LABEL_RECORDS", &label_records);
        if (!have_bytes && !have_records) {
            KylReportError(531, "%s: attached label missing LABEL_RECORDS and LABEL_RECORD_BYTES keywords", kConvert);
            return false;
        }
        if (!have_bytes) label_record_bytes = record_bytes;
        if (!have_records) label_records = 1;
        long start = 0;
        // A label size that is negative or does not fit a file offset would
        // place the data before the file or wrap around.
        if (label_record_bytes < 0 || label_records < 0 ||
            __builtin_mul_overflow(label_record_bytes, label_records, &start) ||
            __builtin_add_overflow(start, 1L, &start)) {
            KylReportError(531, "%s: LABEL_RECORDS (%ld) x LABEL_RECORD_BYTES (%ld) is not a valid label size",
                           kConvert, label_records, label_record_bytes);
            return false;
        }
        value = std::to_string(start) + " <BYTES>";
    }

    for (const char* name : {"HEADER_RECORDS", "LABEL_RECORD_BYTES", "LABEL_RECORDS", "IMAGE_RECORDS", old_name})
        delete_all(root, name);

    KEYWORD* ptr = own_kwd(root, new_name);
    if (ptr) {
        OdlCutKwd(ptr);
        KyFree(ptr->value);
        ptr->value = OdlDupText(value.c_str());
        ptr->size = value.size();
        ptr->is_a_list = value[0] == '(' || value[0] == '{';
        OdlSetKwdFilename(ptr, root->file_name);
    } else {
        ptr = OdlNewKwd(new_name, value.c_str(), nullptr, nullptr, root->file_name, 0);
    }
    KEYWORD* after = nullptr;
    for (KEYWORD* k = root->first_keyword; k; k = k->right_sibling)
        if (k->name && std::strstr(k->name, "RECORD")) after = k;
    if (!after) after = root->first_keyword;
    if (after) OdlPasteKwdAfter(ptr, after);
    else OdlPasteKwd(ptr, root);
    return true;
}

bool convert_v0(ODLTREE root)
{
    KEYWORD* file_type = own_kwd(root, "FILE_TYPE");
    const char* value = file_type->value ? file_type->value : "";
    bool is_image;
    if (std::strcmp(value, "IMAGE") == 0) is_image = true;
    else if (std::strcmp(value, "TABLE") == 0) is_image = false;
    else {
        KylReportError(531, "%s: unknown FILE_TYPE: %s", kConvert, value);
        return false;
    }
    ODLTREE object =
        OdlNewObjDesc(is_image ? "IMAGE" : "TABLE", nullptr, nullptr, nullptr, nullptr, root->file_name, 0, 0);
    OdlPasteObjDesc(object, root);
    delete_all(root, "FILE_TYPE");

    if (!has_kwd(root, "RECORD_TYPE")) KyStrtoKwdValue(C("RECORD_TYPE"), root, C("FIXED_LENGTH"));

    long record_bytes = 0;
    if (has_kwd(root, "RECORD_BYTES")) {
        if (!long_kwd(root, "RECORD_BYTES", &record_bytes)) return false;
    } else if (!is_image) {
        return v0_missing("RECORD_BYTES");
    } else {
        long line_samples = 0, sample_bits = 8;
        if (!has_kwd(root, "LINE_SAMPLES")) return v0_missing("LINE_SAMPLES");
        if (!long_kwd(root, "LINE_SAMPLES", &line_samples)) return false;
        if (has_kwd(root, "SAMPLE_BITS") && !long_kwd(root, "SAMPLE_BITS", &sample_bits)) return false;
        if (__builtin_mul_overflow(line_samples, sample_bits / 8, &record_bytes)) {
            KylReportError(531, "%s: LINE_SAMPLES (%ld) x SAMPLE_BITS (%ld) / 8 is not a record size", kConvert,
                           line_samples, sample_bits);
            return false;
        }
        if (record_bytes >= 1) KyLongtoKwdValue(C("RECORD_BYTES"), root, record_bytes);
    }
    // Record sizes below one byte would make every record offset 0 and
    // divide by zero further on.
    if (record_bytes < 1) {
        KylReportError(531, "%s: RECORD_BYTES of %ld is not a record size", kConvert, record_bytes);
        return false;
    }

    if (!is_image && !v0_table(root, object, record_bytes)) return false;
    if (is_image && !v0_image(root, object)) return false;
    return v0_pointer(root, is_image, record_bytes);
}

// ---------------------------------------------------------------------------
// Versions 1 and 2

// One child of an old table: BYTE/BIT positions, BYTES or BITS, TYPE.
void v12_fix_column(ODLTREE c)
{
    if (!has_kwd(c, "NAME")) {
        KEYWORD* name = OdlNewKwd("NAME", c->class_name, nullptr, nullptr, nullptr, 0);
        if (c->first_keyword) OdlPasteKwdBefore(name, c->first_keyword);
        else OdlPasteKwd(name, c);
    }
    long items = 0, item_bytes = 0, bytes = 0;
    if (!has_kwd(c, "BYTES") && long_kwd(c, "ITEMS", &items) && long_kwd(c, "ITEM_BYTES", &item_bytes)) {
        long product = 0;
        if (__builtin_mul_overflow(items, item_bytes, &product)) {
            KylReportError(531, "%s: ITEMS (%ld) x ITEM_BYTES (%ld) of %s is too large", kConvert, items, item_bytes,
                           c->class_name ? c->class_name : "");
        } else {
            KEYWORD* kwd = OdlNewKwd("BYTES", std::to_string(product).c_str(), nullptr, nullptr, nullptr, 0);
            OdlPasteKwdAfter(kwd, own_kwd(c, "ITEM_BYTES"));
        }
    }
    bool no_size = !has_kwd(c, "BYTES") && !has_kwd(c, "BITS");
    if (no_size && has_kwd(c, "BYTE")) {
        KyStrtoKwdValue(C("START_BYTE"), c, own_kwd(c, "BYTE")->value);
        KyStrtoKwdValue(C("BYTES"), c, C("1"));
        KyDeleteKwd(C("BYTE"), c);
    }
    if (no_size && has_kwd(c, "BIT")) {
        KyStrtoKwdValue(C("START_BIT"), c, own_kwd(c, "BIT")->value);
        KyStrtoKwdValue(C("BITS"), c, C("1"));
        KyDeleteKwd(C("BIT"), c);
    }
    long bits = 0;
    if (long_kwd(c, "BYTES", &bytes)) {
        set_class_name(c, "COLUMN");
    } else if (long_kwd(c, "BITS", &bits)) {
        if (has_kwd(c, "START_BIT") || bits % 8 != 0) {
            set_class_name(c, "BIT_COLUMN");
        } else {
            set_class_name(c, "COLUMN");
            KyDeleteKwd(C("BITS"), c);
            KyLongtoKwdValue(C("BYTES"), c, bits / 8);
        }
    } else {
        KylReportError(531, "%s: BYTES or BITS keyword missing from %s node", kConvert,
                       c->class_name ? c->class_name : "");
        return;
    }
    rename_kwd(c, "TYPE", "DATA_TYPE");
    rename_kwd(c, "ITEM_TYPE", "DATA_TYPE");
}

bool ends_with_structure(const char* class_name)
{
    const char* at = class_name ? std::strstr(class_name, "STRUCTURE") : nullptr;
    return at && at[9] == '\0';
}

void v12_fix_table(ODLTREE table)
{
    ODLTREE only = table->first_child;
    if (only && !only->right_sibling && ends_with_structure(only->class_name)) {
        while (KEYWORD* kwd = only->first_keyword) OdlPasteKwd(OdlCutKwd(kwd), table);
        while (ODLTREE child = only->first_child) OdlPasteObjDesc(OdlCutObjDesc(child), table);
        OdlFreeTree(OdlCutObjDesc(only));
    }
    if (!has_kwd(table, "INTERCHANGE_FORMAT") && !rename_kwd(table, "FORMAT", "INTERCHANGE_FORMAT"))
        KyStrtoKwdValue(C("INTERCHANGE_FORMAT"), table, C("ASCII"));
    rename_kwd(table, "ROW_COLUMNS", "COLUMNS");
    for (ODLTREE c = table->first_child; c; c = c->right_sibling) v12_fix_column(c);
}

void convert_v12(ODLTREE root)
{
    for (ODLTREE child = root->first_child; child; child = child->right_sibling) {
        if (KyGetObjectClass(child) == KY_IMAGE && child->first_child) {
            // The first object inside an old IMAGE is its table, whatever its class.
            for (ODLTREE inner = child->first_child; inner; inner = inner->right_sibling)
                if (inner == child->first_child || KyGetObjectClass(inner) == KY_TABLE) v12_fix_table(inner);
        } else if (KyGetObjectClass(child) == KY_TABLE) {
            v12_fix_table(child);
        }
    }
}

void insert_version(ODLTREE root)
{
    KEYWORD* first = root->first_keyword;
    KEYWORD* version = OdlNewKwd("PDS_VERSION_ID", "PDS3", nullptr, nullptr, nullptr, 0);
    if (first && is_sfdu_name(first->name)) {
        OdlPasteKwdAfter(version, first);
        if (!first->value || first->value[0] == '\0') {
            KyFree(first->value);
            first->value = OdlDupText("SFDU_LABEL");
            first->size = std::strlen(first->value);
        }
    } else if (first) {
        OdlPasteKwdBefore(version, first);
    } else {
        OdlPasteKwd(version, root);
    }
}

// The label's last record: END, with any blanks around it.  Records of
// even length are common, so a writer pads "END" with a blank; others pad
// every record to one width.
bool is_end_record(const char* record, long n)
{
    long b = 0, e = n;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    while (b < e && blank(record[b])) ++b;
    while (e > b && blank(record[e - 1])) --e;
    return e - b == 3 && std::memcmp(record + b, "END", 3) == 0;
}

}  // namespace

ODLTREE KyParseLabelFile(char* filespec, char* errfilespec, MASK expand, unsigned short nomsgs)
{
    static const char* op = "KyParseLabelFile";
    KyStreamStruct* stream = KylOpenStream(filespec, KY_UNKNOWN_RECORD_TYPE, 0, 0, "r");
    if (!stream) {
        // ky_errno keeps the stream layer's code.
        std::snprintf(error_string, sizeof error_string, "%s: KylOpenStream returned error.", op);
        KyReportError(error_string);
        return nullptr;
    }
    // The name that actually opened (the stream layer may have found the
    // file under a ";1" or lower-case spelling): parsing and the file names
    // stored in the tree use it, so that pointers resolve beside the file.
    std::string opened = stream->filename ? stream->filename : (filespec ? filespec : "");

    if (stream->record_type == KY_GIF_FILE) {
        std::fseek(stream->fp, 0, SEEK_SET);
        ODLTREE tree = KylCreateODLTreeFromGif(stream->fp, opened.data());
        KylCloseStream(stream);
        return tree;
    }
    if (stream->record_type != KY_VARIABLE_LENGTH) {
        KylCloseStream(stream);
        ODLTREE tree = OdlParseLabelFile(opened.c_str(), errfilespec, expand, nomsgs);
        if (!tree) KylReportError(1000, "%s: OdlParseLabelFile returned NULL!", op);
        return tree;
    }

    // VMS variable-length records: " " + record + LF ... up to a record "END".
    std::string text = " ";
    for (;;) {
        char* buf = nullptr;
        long n = 0;
        int result = KylReadStream(stream, 0, &buf, -1, &n);
        if (result != 0) {
            std::snprintf(error_string, sizeof error_string, "%s: KylReadStream returned error, aborting.", op);
            KyReportError(error_string);
            KylCloseStream(stream);
            return nullptr;
        }
        if (n > 0) text.append(buf, size_t(n));
        if (is_end_record(buf, n)) break;
        text += '\n';
    }
    KylCloseStream(stream);

    ODLTREE tree = OdlParseLabelString(text.data(), errfilespec, 0, nomsgs);
    if (!tree) {
        KylReportError(1000, "%s: OdlParseLabelString returned NULL!", op);
        return nullptr;
    }
    // Data location and pointer lookups resolve names beside the label file.
    for (ODLTREE node = tree; node; node = OdlTraverseTree(node, 0)) {
        if (!node->file_name) OdlSetObjFilename(node, opened.c_str());
        for (KEYWORD* kwd = node->first_keyword; kwd; kwd = kwd->right_sibling)
            if (!kwd->file_name) OdlSetKwdFilename(kwd, opened.c_str());
    }
    return OdlExpandLabelFile(tree, errfilespec, expand, nomsgs);
}

ODLTREE KyConvertLabel(ODLTREE root_node)
{
    if (!root_node) {
        ky_errno = 501;
        return nullptr;
    }
    if (root_node->parent) KylReportError(530, "%s: input argument must be the root node", kConvert);
    if (is_pds3(root_node)) return root_node;

    KEYWORD* first = root_node->first_keyword;
    bool v0 = !root_node->first_child && has_kwd(root_node, "FILE_TYPE");
    bool v12 = !v0 && first && first->name && (std::strstr(first->name, "PDS1") || std::strstr(first->name, "PDS2"));
    if (v0) {
        if (!convert_v0(root_node)) return nullptr;
    } else if (v12) {
        convert_v12(root_node);
    } else {
        KylReportError(532, "%s: Unknown PDS Version number, couldn't convert tree", kConvert);
        return nullptr;
    }
    insert_version(root_node);
    return root_node;
}

int KyCheckODLTree(ODLTREE TLO_node)
{
    static const char* op = "KyCheckODLTree";
    if (!TLO_node) return 0;
    switch (KyGetObjectClass(TLO_node)) {
    case KY_GAZETTEER:
    case KY_PALETTE:
    case KY_SERIES:
    case KY_SPECTRUM:
    case KY_TABLE:
        rename_kwd(TLO_node, "BYTES", "ROW_BYTES");
        for (ODLTREE node = TLO_node->first_child ? OdlTraverseTree(TLO_node, TLO_node->level) : nullptr; node;
             node = OdlTraverseTree(node, TLO_node->level)) {
            if (KyGetObjectClass(node) != KY_COLUMN) continue;
            long items = 0, item_bytes = 0, item_offset = 0, bytes = 0;
            // A COLUMN of ITEMS items whose BYTES gives one item's size.
            if (!long_kwd(node, "ITEMS", &items) || long_kwd(node, "ITEM_BYTES", &item_bytes) ||
                long_kwd(node, "ITEM_OFFSET", &item_offset) || !long_kwd(node, "BYTES", &bytes) || bytes >= items)
                continue;
            long total = 0;
            if (bytes < 1 || __builtin_mul_overflow(bytes, items, &total)) {
                KylReportError(531, "%s: BYTES (%ld) x ITEMS (%ld) is not a column size", op, bytes, items);
                continue;
            }
            KyLongtoKwdValue(C("ITEM_BYTES"), node, bytes);
            KyLongtoKwdValue(C("BYTES"), node, total);
        }
        break;
    case KY_IMAGE:
        while (ODLTREE child = TLO_node->first_child) OdlFreeTree(OdlCutObjDesc(child));
        if (!has_kwd(TLO_node, "SAMPLE_BITS")) KyStrtoKwdValue(C("SAMPLE_BITS"), TLO_node, C("8"));
        break;
    case KY_HISTOGRAM: {
        rename_kwd(TLO_node, "ITEM_TYPE", "DATA_TYPE");
        if (rename_kwd(TLO_node, "ITEM_BITS", "ITEM_BYTES")) {
            long bits = 0;
            if (long_kwd(TLO_node, "ITEM_BYTES", &bits)) KyLongtoKwdValue(C("ITEM_BYTES"), TLO_node, bits / 8);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}
