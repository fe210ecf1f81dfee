// qube_keywords.cpp - reading a qube label's keywords into the qube state,
// the state's side-data text, and where the qube's items lie in its file.
//
// A qube label (ISIS-2 style, inside a QUBE or SPECTRAL_QUBE object):
//   AXES = 3   AXIS_NAME = (SAMPLE, LINE, BAND)   CORE_ITEMS = (100, 200, 432)
//   CORE_ITEM_BYTES = 2   CORE_ITEM_TYPE = SUN_INTEGER
//   SUFFIX_BYTES = 4   SUFFIX_ITEMS = (0, 0, 2)
//   BAND_BIN_CENTER = (0.35, 0.36, ...)   BAND_BIN_UNIT = MICROMETER
// The first axis varies fastest.  Suffix items follow the core along each
// axis: sample-axis suffixes end each core row, and band-axis suffixes
// (back-planes) follow the core bands.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ky_keywords.h"
#include "qube_keys.h"

const char* const qube_special_names[7] = {"CORE_NULL",
                                          "CORE_LOW_INSTR_SATURATION",
                                          "CORE_HIGH_INSTR_SATURATION",
                                          "CORE_LOW_REPR_SATURATION",
                                          "CORE_HIGH_REPR_SATURATION",
                                          "CORE_BELOW_THRESHOLD",
                                          "CORE_MISSING_SENSITIVITY"};

KEYWORD* qube_find_kwd(ODLTREE from, const char* name, unsigned short scope)
{
    if (!from || !name)
        return nullptr;
    for (unsigned long at = 1;; ++at) {
        KEYWORD* k = OdlFindKwd(from, name, nullptr, at, scope);
        if (!k || k->value)
            return k;
    }
}

namespace {

KEYWORD* first_kwd(ODLTREE from, const char* name) { return qube_find_kwd(from, name, ODL_SCOPE_SUBTREE); }

const char* value_of(ODLTREE from, const char* name)
{
    KEYWORD* k = first_kwd(from, name);
    return k ? OdlGetKwdValue(k) : nullptr;
}

// A new zero-filled copy of s in a buffer of at least min_size bytes.
char* new_text(const std::string& s, size_t min_size = 0)
{
    char* t = static_cast<char*>(xvt_mem_zalloc(std::max(s.size() + 1, min_size)));
    if (t)
        std::memcpy(t, s.c_str(), s.size());
    return t;
}

std::string first_chars(const char* text, size_t n) { return text ? std::string(text).substr(0, n) : std::string(); }

// Every integer of a list value "(10000, 10000, 432)", in order.  Elements
// that are not integers give false.
bool integer_list(const char* text, std::vector<long>* out)
{
    out->clear();
    if (!text)
        return false;
    std::string s = text;
    for (char& c : s)
        if (c == '(' || c == ')' || c == ',')
            c = ' ';
    const char* p = s.c_str();
    while (true) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            return true;
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p || (*end && !std::isspace(static_cast<unsigned char>(*end))))
            return false;
        out->push_back(v);
        p = end;
    }
}

// The band-bin list rule: blanks removed, then at every "(" or "," the
// number after it goes to the next band, until ")" or every band has one.
// A list longer than the bands (a cropped product keeps its original band
// bins) gives its first values; the rest is not read.  Returns the number of
// bands given.
long band_list(const char* text, long bands, double* out)
{
    std::string s = text ? text : "";
    const size_t b = s.find_first_not_of(' ');
    s = b == std::string::npos ? std::string() : s.substr(b);
    std::string packed;
    for (size_t i = 0; i < s.size(); ++i)
        if (i == 0 || (s[i] != ' ' && s[i] != '\r' && s[i] != '\n' && s[i] != '\t'))
            packed += s[i];
    long filled = 0;
    const char* p = packed.c_str();
    while (*p && filled < bands) {
        if (*p == '(' || *p == ',') {
            char* end = nullptr;
            const double v = std::strtod(p + 1, &end);
            if (end != p + 1) {
                out[filled++] = v;
                p = end;
                if (*p == ')')
                    break;
                continue;
            }
        } else if (*p == ')') {
            break;
        }
        ++p;
    }
    return filled;
}


// The bytes of the qube's file after the qube's start and the file's name;
// false when the file cannot be found (the band read reports that).  The
// object library names the file and the start for the record types it
// reads; for any other (BLOCKED) the pointer is read here, so that a claim
// is weighed whatever the record type: its file, and its start in bytes or
// in records of RECORD_BYTES (the file's first byte when that is unknown,
// which only makes the room larger).  Asked quietly: what the library
// would say of the record type or the pointer is the band read's to say,
// when it comes to that.
bool qube_file_room(ODLTREE op, long* room, std::string* name)
{
    ODLTREE root = op;
    while (root && root->parent)
        root = root->parent;
    if (!root || !root->file_name)
        return false;  // a label parsed from text has no file
    const QlQuietLibrary quiet;
    char *label_file = nullptr, *data_file = nullptr;
    int record_type = 0, format = 0;
    long record_bytes = 0, file_records = 0, offset = 0;
    const bool located = KyGetFileKeywords(op, &label_file, &data_file, &record_type, &record_bytes, &file_records,
                                           &offset, &format) == 0 && data_file;
    std::string path = located ? data_file : "";
    KyFree(label_file);
    KyFree(data_file);
    if (!located) {
        offset = 0;
        const std::string own = std::string("^") + (op->class_name ? op->class_name : "QUBE");
        KEYWORD* pointer = qube_find_kwd(root, own.c_str(), ODL_SCOPE_THIS_OBJECT);
        if (!pointer)
            pointer = qube_find_kwd(root, "^QUBE", ODL_SCOPE_THIS_OBJECT);
        unsigned long start = 0;
        unsigned short start_type = 0;
        char* named = pointer ? OdlGetFileName(pointer, &start, &start_type) : nullptr;
        if (!named)
            return false;
        const bool own_file = std::strcmp(named, root->file_name) == 0;
        char* found = own_file ? nullptr : OdlGetFileSpec(named, root->file_name, nullptr);
        path = own_file ? root->file_name : found ? found : "";
        KyFree(found);
        KyFree(named);
        long rb = 0;
        if (start >= 1 && start - 1 <= static_cast<unsigned long>(LONG_MAX)) {
            if (start_type == 1)
                offset = long(start - 1);
            else if (KyKwdValuetoLong("RECORD_BYTES", root, &rb) != 0 || rb < 1 ||
                     __builtin_mul_overflow(long(start - 1), rb, &offset))
                offset = 0;
        }
    }
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    *room = std::max(0L, long(st.st_size) - std::max(0L, offset));
    *name = path.substr(path.find_last_of('/') + 1);
    return true;
}

// A claim of `count` bands or back-planes, each of samples x lines items
// of at least `item_bytes` bytes, against the bytes of the qube's file after
// the qube's start.  A count the file cannot hold is refused before
// anything is made per band or per plane, whatever the record type: the
// message, or empty when they fit (or the file cannot be found, which the
// band read reports).  `keyword` and `what` name the claim in the message;
// `show_bytes` adds the item size.
std::string claim_beyond_file(ODLTREE op, const char* keyword, long count, const char* what, long samples,
                              long lines, long item_bytes, bool show_bytes)
{
    long room = 0;
    std::string name;
    if (count < 1 || !qube_file_room(op, &room, &name))
        return {};
    long one = 0, all = 0;
    const bool fits = !__builtin_mul_overflow(samples, lines, &one) &&
                      !__builtin_mul_overflow(one, std::max(1L, item_bytes), &one) &&
                      !__builtin_mul_overflow(one, count, &all) && all <= room && count <= INT_MAX;
    if (fits)
        return {};
    char bytes[64] = "";
    if (show_bytes)
        std::snprintf(bytes, sizeof bytes, " of %ld bytes", item_bytes);
    char text[640];
    std::snprintf(text, sizeof text,
                  "Open Qube - %s claims %ld %s of %ld x %ld items%s; the %ld bytes of %s after the qube's start "
                  "cannot hold them.",
                  keyword, count, what, samples, lines, bytes, room, name.c_str());
    return text;
}

bool themis_label(ODLTREE lp)
{
    const char* id = value_of(lp, "INSTRUMENT_ID");
    return id && std::strstr(id, "THEMIS");
}

}  // namespace

bool qube_number_text(const char* text)
{
    short bad = 0;
    check_for_nonnum(text, 1, &bad, nullptr);
    return text && *text && !bad;
}

bool qube_whole_long(const char* text, long* out)
{
    if (!text)
        return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text)
        return false;
    while (*end == ' ')
        ++end;
    if (*end)
        return false;
    *out = v;
    return true;
}

char* find_q_code(const char* type_string, int bytes, short* float_flag_ptr, short* unsigned_flag_ptr)
{
    if (float_flag_ptr)
        *float_flag_ptr = 0;
    if (unsigned_flag_ptr)
        *unsigned_flag_ptr = 0;
    struct Row {
        const char* types[4];
        const char* one_byte;
        const char* prefix;
        int flag;  // 1 real, 2 unsigned
    };
    static const Row rows[] = {
        {{"IEEE_REAL", "FLOAT", "MAC_REAL", "REAL"}, "IEEE_REAL", "IEEE_REAL", 1},
        {{"SUN_REAL"}, "IEEE_REAL", "IEEE_REAL", 1},
        {{"PC_REAL"}, "PC_REAL", "PC_REAL", 1},
        {{"ASCII_REAL"}, "ASCII_REAL", "ASCII_REAL", 1},
        {{"VAX_REAL"}, "VAXF_REAL", "VAXF_REAL", 1},
        {{"MSB_INTEGER", "MAC_INTEGER", "INTEGER", "SUN_INTEGER"}, "INT", "MSB_INT", 0},
        {{"LSB_INTEGER", "VAX_INTEGER", "PC_INTEGER"}, "INT", "LSB_INT", 0},
        {{"ASCII_INTEGER"}, "INT", "ASCII_INT", 0},
        {{"MSB_UNSIGNED_INTEGER", "MAC_UNSIGNED_INTEGER", "UNSIGNED_INTEGER", "SUN_UNSIGNED_INTEGER"},
         "UINT", "MSB_UINT", 2},
        {{"LSB_UNSIGNED_INTEGER", "PC_UNSIGNED_INTEGER", "VAX_UNSIGNED_INTEGER"}, "UINT", "LSB_UINT", 2},
    };
    if (type_string) {
        for (const Row& r : rows) {
            for (const char* t : r.types) {
                if (!t || std::strcmp(t, type_string) != 0)
                    continue;
                char* code = static_cast<char*>(KyMalloc(20));
                if (!code)
                    return nullptr;
                std::snprintf(code, 20, "%s%d", bytes == 1 ? r.one_byte : r.prefix, bytes);
                if (r.flag == 1 && float_flag_ptr)
                    *float_flag_ptr = 1;
                if (r.flag == 2 && unsigned_flag_ptr)
                    *unsigned_flag_ptr = 1;
                return code;
            }
        }
    }
    xvt_dm_post_error("Encountered unknown data type in QUBE:  %s", type_string ? type_string : "");
    return nullptr;
}

int get_first_kwds(long* axes_p, ODLTREE op, char* axis_names_all, char** core_items_string_p, int* storage_order_p)
{
    if (core_items_string_p)
        *core_items_string_p = nullptr;
    long axes = 0;
    if (!op || KyKwdValuetoLong("AXES", op, &axes) != 0) {
        xvt_dm_post_error("AXES keyword not found in qube.");
        return 0;
    }
    if (axes_p)
        *axes_p = axes;
    if (axes != 3) {
        xvt_dm_post_error("This QUBE does not have exactly 3 axes and therefore cannot be processed.");
        return 0;
    }
    const char* axis_name = value_of(op, "AXIS_NAME");
    if (!axis_name) {
        xvt_dm_post_error("AXIS_NAME keyword not found in qube.");
        return 0;
    }
    const std::string kept = first_chars(axis_name, 29);
    if (axis_names_all) {
        std::memset(axis_names_all, 0, 30);
        std::memcpy(axis_names_all, kept.c_str(), kept.size());
    }
    std::string shrunk;
    for (char c : kept)
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t')
            shrunk += c;
    shrunk = shrunk.substr(0, 18);
    int order = -1;
    if (shrunk == "(SAMPLE,LINE,BAND)")
        order = QUBE_BSQ;
    else if (shrunk == "(SAMPLE,BAND,LINE)")
        order = QUBE_BIL;
    else if (shrunk == "(BAND,SAMPLE,LINE)")
        order = QUBE_BIP;
    if (order < 0) {
        xvt_dm_post_error("QUBE is not band-sequential or band-interleaved-by-line or band-interleved-by-pixel.  "
                          "Cannot process it.");
        return 0;
    }
    if (storage_order_p)
        *storage_order_p = order;
    const char* core_items = value_of(op, "CORE_ITEMS");
    if (!core_items) {
        xvt_dm_post_error("CORE_ITEMS keyword not found in qube.");
        return 0;
    }
    if (!*core_items) {
        xvt_dm_post_error("CORE_ITEMS keyword value invalid");
        return 0;
    }
    char* copy = new_text(core_items);
    if (!copy) {
        xvt_dm_post_error("Couldn't allocate memory");
        return 0;
    }
    if (core_items_string_p)
        *core_items_string_p = copy;
    else
        xvt_mem_free(copy);
    return 1;
}

void get_lots_of_kwds(ODLTREE op, char** pcore_item_type, char** pcore_name, char** pcore_unit,
                      char** pspacecraft_name, char** pmission_phase_name, char** pinstrument_id,
                      char** pobservation_name, char** pobs_note_1, char** pproduct_id, char** pinstrument_mode_id,
                      char** pgain_mode_id, char** ptarget_name, char** pnote, char** pproduct_note,
                      char** pproduct_creation_date, char** pstart_time, char** pstop_time,
                      char** pnative_start_time, char** pnative_stop_time, char** pmap_projection_type,
                      char** pmap_scale, char** pmap_resolution, char** pincidence_angle, char** pemission_angle,
                      char** pphase_angle)
{
    struct {
        const char* name;
        char** out;
    } wanted[] = {
        {"CORE_ITEM_TYPE", pcore_item_type},
        {"CORE_NAME", pcore_name},
        {"CORE_UNIT", pcore_unit},
        {"SPACECRAFT_NAME", pspacecraft_name},
        {"MISSION_PHASE_NAME", pmission_phase_name},
        {"INSTRUMENT_ID", pinstrument_id},
        {"OBSERVATION_NAME", pobservation_name},
        {"OBSERVATION_NOTE", pobs_note_1},
        {"PRODUCT_ID", pproduct_id},
        {"INSTRUMENT_MODE_ID", pinstrument_mode_id},
        {"GAIN_MODE_ID", pgain_mode_id},
        {"TARGET_NAME", ptarget_name},
        {"NOTE", pnote},
        {"PRODUCT_NOTE", pproduct_note},
        {"PRODUCT_CREATION_DATE", pproduct_creation_date},
        {"START_TIME", pstart_time},
        {"STOP_TIME", pstop_time},
        {"NATIVE_START_TIME", pnative_start_time},
        {"NATIVE_STOP_TIME", pnative_stop_time},
        {"MAP_PROJECTION_TYPE", pmap_projection_type},
        {"MAP_SCALE", pmap_scale},
        {"MAP_RESOLUTION", pmap_resolution},
        {"INCIDENCE_ANGLE", pincidence_angle},
        {"EMISSION_ANGLE", pemission_angle},
        {"PHASE_ANGLE", pphase_angle},
    };
    for (auto& w : wanted)
        if (w.out)
            *w.out = const_cast<char*>(value_of(op, w.name));
}

void do_special_value(ODLTREE lp, const char* keywd, double* special_vals, int component, long item_bytes,
                      char* core_item_type)
{
    if (!special_vals || component < 0 || component > 6)
        return;
    KEYWORD* k = qube_find_kwd(lp, keywd, ODL_SCOPE_SUBTREE);
    if (!k || !OdlGetKwdValue(k)) {
        special_vals[component] = 1e37;
        return;
    }
    // The whole text, as a table reads the same constant: a cut text is
    // another number (-3.4028226550889045e+38 is not -3.4028226550889045).
    if (!qube_constant_value(OdlGetKwdValue(k), item_bytes, core_item_type, &special_vals[component]))
        special_vals[component] = 9e36;
}

void free_stuff(double* bbctr_array, double* bbb_array, double* bbm_array, char* bbctr_string, char* bbb_string,
                char* bbm_string, char* band_bin_unit, char* observation_note, char* core_vm_string,
                char* core_vmax_string)
{
    void* all[] = {bbctr_array, bbb_array,     bbm_array,        bbctr_string,   bbb_string,
                   bbm_string,  band_bin_unit, observation_note, core_vm_string, core_vmax_string};
    for (void* p : all)
        if (p)
            xvt_mem_free(p);
}

int get_third_kwds(char** observation_note_p, char* obs_note_1, ODLTREE op, long* core_item_bytes_p,
                   char* core_items_string, long* last_sample_p, long* last_line_p, long* last_band_p, ODLTREE lp,
                   char** bbctr_string_p, double** bbctr_array_p, double** bbb_array_p, char** bbb_string_p,
                   double** bbm_array_p, char** bbm_string_p, char** band_bin_unit_p, char** core_vm_string_p,
                   char** core_vmax_string_p, long* record_bytes_p, long* qube_start_p, long* suffix_bytes_p,
                   long* last_plane, int storage_order, double* special_vals, char* core_item_type,
                   bool say_assumed)
{
    char** texts[] = {observation_note_p, bbctr_string_p, bbb_string_p,      bbm_string_p,
                      band_bin_unit_p,    core_vm_string_p, core_vmax_string_p};
    for (char** t : texts)
        if (t)
            *t = nullptr;
    double** arrays[] = {bbctr_array_p, bbb_array_p, bbm_array_p};
    for (double** a : arrays)
        if (a)
            *a = nullptr;
    // Whatever was made is handed back only on success.
    auto fail = [&](const char* msg) {
        if (msg)
            xvt_dm_post_error("%s", msg);
        for (char** t : texts)
            if (t && *t)
                xvt_mem_free(*t), *t = nullptr;
        for (double** a : arrays)
            if (a && *a)
                xvt_mem_free(*a), *a = nullptr;
        return 0;
    };
    if (!op || !lp)
        return fail("Couldn't allocate memory");

    // A THEMIS qube carries no suffix description; its warnings are not shown.
    const bool themis = themis_label(lp);

    if (obs_note_1 && observation_note_p) {
        *observation_note_p = new_text(obs_note_1);
        if (!*observation_note_p)
            return fail("Memory allocation failed");
    }

    KEYWORD* bytes_kwd = first_kwd(op, "CORE_ITEM_BYTES");
    if (!bytes_kwd)
        return fail("Couldn't find CORE_ITEM_BYTES keyword");
    const char* bytes_text = OdlGetKwdValue(bytes_kwd);
    char* end = nullptr;
    const long item_bytes = bytes_text ? std::strtol(bytes_text, &end, 10) : 0;
    if (!bytes_text || end == bytes_text)
        return fail(("Couldn't get CORE_ITEM_BYTES keyword value\n" + KylNodeWords(op) + " gives CORE_ITEM_BYTES " +
                     (bytes_text ? "= " + std::string(bytes_text) + ", not a whole number." : std::string("no value.")))
                        .c_str());
    // An item takes a byte at least, and its size reaches the number
    // formats as an int: a size past that is refused, never cut to its low
    // bits (4294967298 is not 2).
    if (item_bytes < 1 || item_bytes > INT_MAX) {
        char text[160];
        std::snprintf(text, sizeof text, "Open Qube - CORE_ITEM_BYTES is %ld; a core item takes 1 to %d bytes.",
                      item_bytes, INT_MAX);
        return fail(text);
    }
    if (core_item_bytes_p)
        *core_item_bytes_p = item_bytes;

    // The dimensions, in the axis order of the storage order.  The whole list
    // is read: a cut text lost digits of the last dimension.
    std::vector<long> dims;
    if (!integer_list(core_items_string, &dims) || dims.size() != 3 || dims[0] < 1 || dims[1] < 1 || dims[2] < 1)
        return fail("CORE_ITEMS keyword value invalid");
    long samples = 0, lines = 0, bands = 0;
    switch (storage_order) {
    case QUBE_BIL: samples = dims[0], bands = dims[1], lines = dims[2]; break;
    case QUBE_BIP: bands = dims[0], samples = dims[1], lines = dims[2]; break;
    default: samples = dims[0], lines = dims[1], bands = dims[2]; break;
    }
    // Before anything is made per band: in every storage order the qube's
    // bytes hold at least its core items, so a file with fewer bytes than
    // those after the qube's start cannot hold its bands.  Suffix items are
    // left out of this floor: a cropped qube may end inside back-planes it
    // still claims, and those are checked on their own below.
    const std::string core_beyond =
        claim_beyond_file(op, "CORE_ITEMS", bands, "bands", samples, lines, item_bytes, true);
    if (!core_beyond.empty())
        return fail(core_beyond.c_str());
    // The cursor's sample and line are ints.
    if (bands > 10000000 || samples > INT_MAX || lines > INT_MAX)
        return fail("CORE_ITEMS keyword value invalid");

    const char* centre = value_of(lp, "BAND_BIN_CENTER");
    if (!centre)
        return fail("Couldn't get BAND_BIN_CENTER keyword");
    if (!*centre)
        return fail("Couldn't process BAND_BIN_CENTER keyword");
    double* centres = static_cast<double*>(xvt_mem_zalloc(long(sizeof(double)) * bands));
    double* bases = static_cast<double*>(xvt_mem_zalloc(long(sizeof(double)) * bands));
    double* mults = static_cast<double*>(xvt_mem_zalloc(long(sizeof(double)) * bands));
    if (bbctr_array_p) *bbctr_array_p = centres;
    if (bbb_array_p) *bbb_array_p = bases;
    if (bbm_array_p) *bbm_array_p = mults;
    if (!bbctr_array_p || !bbb_array_p || !bbm_array_p) {
        xvt_mem_free(centres), xvt_mem_free(bases), xvt_mem_free(mults);
        return fail(nullptr);
    }
    if (!centres || !bases || !mults)
        return fail("Couldn't allocate memory");
    band_list(centre, bands, centres);
    if (bbctr_string_p && !(*bbctr_string_p = new_text(centre)))
        return fail("Couldn't allocate memory");

    double core_base = 0, core_mult = 1.0;
    const char* core_base_text = value_of(lp, "CORE_BASE");
    const char* core_mult_text = value_of(lp, "CORE_MULTIPLIER");
    const bool has_core_base = qube_number_text(core_base_text);
    const bool has_core_mult = qube_number_text(core_mult_text);
    if (has_core_base)
        core_base = std::strtod(core_base_text, nullptr);
    if (has_core_mult)
        core_mult = std::strtod(core_mult_text, nullptr);

    if (const char* t = value_of(lp, "BAND_BIN_BASE")) {
        if (!*t)
            return fail("Couldn't process BAND_BIN_BASE keyword");
        band_list(t, bands, bases);
        if (has_core_base && core_base != 0)
            for (long b = 0; b < bands; ++b)
                bases[b] += core_base;
        if (bbb_string_p && !(*bbb_string_p = new_text(t)))
            return fail("Couldn't allocate memory");
    } else {
        for (long b = 0; b < bands; ++b)
            bases[b] = core_base;
    }
    if (const char* t = value_of(lp, "BAND_BIN_MULTIPLIER")) {
        if (!*t)
            return fail("Couldn't process BAND_BIN_MULTIPLIER keyword");
        // Bands the list leaves out scale by 1, not by 0.
        for (long b = 0; b < bands; ++b)
            mults[b] = 1.0;
        band_list(t, bands, mults);
        if (has_core_mult && core_mult != 1.0)
            for (long b = 0; b < bands; ++b)
                mults[b] *= core_mult;
        if (bbm_string_p && !(*bbm_string_p = new_text(t)))
            return fail("Couldn't allocate memory");
    } else {
        for (long b = 0; b < bands; ++b)
            mults[b] = core_mult;
    }

    const char* unit = value_of(lp, "BAND_BIN_UNIT");
    if (!unit)
        return fail("Couldn't get BAND_BIN_UNIT keyword");
    if (band_bin_unit_p && !(*band_bin_unit_p = new_text(first_chars(unit, 49))))
        return fail("Couldn't allocate memory");
    // The valid-range texts are kept whole: a number is read from all of
    // its text, however long.  Those written as an item's bits (based, or
    // an ISIS decimal pattern on a real core) are rewritten in place into
    // the decimal text of their value, for which 30 bytes are room enough.
    for (auto [name, out] :
         {std::pair{"CORE_VALID_MINIMUM", core_vm_string_p}, {"CORE_VALID_MAXIMUM", core_vmax_string_p}})
        if (const char* t = value_of(lp, name); t && out) {
            const size_t room = std::max(std::strlen(t) + 1, size_t(30));
            if (!(*out = new_text(t, room)))
                return fail("Couldn't allocate memory");
            convert_special_hex(*out, item_bytes, int(std::min(room, size_t(INT_MAX))), core_item_type);
        }

    if (last_sample_p) *last_sample_p = samples;
    if (last_line_p) *last_line_p = lines;
    if (last_band_p) *last_band_p = bands;

    long record_bytes = 0;
    if (!ql_label_long(lp, "RECORD_BYTES", &record_bytes, "Couldn't get RECORD_BYTES keyword"))
        return fail(nullptr);
    if (record_bytes_p)
        *record_bytes_p = record_bytes;
    // A pointer that names a file is not a record number here; its file is
    // resolved when the state is built.
    long start = 0;
    const std::string pointer = std::string("^") + (op->class_name ? op->class_name : "QUBE");
    if (KEYWORD* p = qube_find_kwd(lp, pointer.c_str(), ODL_SCOPE_THIS_OBJECT))
        if (!qube_whole_long(OdlGetKwdValue(p), &start))
            start = 0;
    if (qube_start_p)
        *qube_start_p = start;

    long suffix_bytes = 4;
    if (const char* t = value_of(lp, "SUFFIX_BYTES")) {
        suffix_bytes = std::strtol(t, nullptr, 10);  // the whole number, however written
    } else if (!themis && say_assumed) {
        xvt_dm_post_warning("Couldn't find SUFFIX_BYTES keyword.  Assuming a value of 4.");
    }
    if (suffix_bytes_p)
        *suffix_bytes_p = suffix_bytes;
    long counts[3] = {0, 0, 0};
    if (const char* t = value_of(lp, "SUFFIX_ITEMS")) {
        std::vector<long> items;
        integer_list(t, &items);
        for (size_t k = 0; k < 3 && k < items.size(); ++k)
            counts[k] = items[k] > 0 ? items[k] : 0;
    } else if (!themis && say_assumed) {
        xvt_dm_post_warning("Couldn't find SUFFIX_ITEMS keyword.  Will assume no suffixes.");
    }
    // Every back-plane holds at least one suffix item per core pixel: the
    // count is weighed before it reaches an allocation or a loop.  The
    // suffix counts of the other axes only place items (each offset is
    // checked), and a qube may end inside them after its first band.
    const long planes = storage_order == QUBE_BIL ? counts[1] : storage_order == QUBE_BIP ? counts[0] : counts[2];
    const std::string beyond =
        claim_beyond_file(op, "SUFFIX_ITEMS", planes, "back-planes", samples, lines, suffix_bytes, false);
    if (!beyond.empty())
        return fail(beyond.c_str());
    if (last_plane)
        for (int k = 0; k < 3; ++k)
            last_plane[k] = counts[k];

    for (int s = 0; s < 7; ++s)
        do_special_value(lp, qube_special_names[s], special_vals, s, item_bytes, core_item_type);
    return 1;
}

// ---------------------------------------------------------------------------
// Layout

namespace {

// Sizes of the qube's layout, in bytes: sb is a suffix item, x1 and x2 the
// suffix counts along the first and second storage axes.
//   BSQ  row = N c + x1 sb; band plane = L rows + x2 suffix rows of N + x1
//        items; back-planes are whole planes of (N + x1) (L + x2) items
//        after the B core planes.
//   BIL  row as BSQ; a line holds the rows of its B bands, then x2 suffix
//        rows (the back-planes) of N + x1 items.
//   BIP  pixel = B c + x1 sb (its back-plane items after its core items);
//        a line holds N pixels, then x2 suffix pixels of B + x1 items.
struct Layout {
    long c, sb, N, L, B, x1, x2;
    long row, core_plane, whole_line, pixel;
    long suffix_row;  // (N + x1) suffix items (BSQ, BIL)
    long back_plane;  // (L + x2) such rows (BSQ)
    bool fits;        // false: a size the order needs does not fit a long
};

// a x b + c x d, false when it does not fit a long.
bool mul_add(long a, long b, long c, long d, long* out)
{
    long p = 0, q = 0;
    return !__builtin_mul_overflow(a, b, &p) && !__builtin_mul_overflow(c, d, &q) &&
           !__builtin_add_overflow(p, q, out);
}

// The sizes are the label's numbers multiplied: each is checked, and a
// layout that does not fit addresses nothing.
Layout layout_of(const Qstate* q)
{
    Layout y{};
    y.c = q->core_item_bytes, y.sb = q->suffix_bytes, y.N = q->last_sample, y.L = q->last_line, y.B = q->last_band;
    switch (q->storage_order) {
    case QUBE_BIL: y.x1 = q->last_bottomplane, y.x2 = q->last_backplane; break;
    case QUBE_BIP: y.x1 = q->last_backplane, y.x2 = q->last_bottomplane; break;
    default: y.x1 = q->last_bottomplane, y.x2 = q->last_sideplane; break;
    }
    long n_x1 = 0, b_x1 = 0, l_x2 = 0, suffix_pixel = 0;
    switch (q->storage_order) {
    case QUBE_BIP:
        y.fits = !__builtin_add_overflow(y.B, y.x1, &b_x1) && !__builtin_mul_overflow(b_x1, y.sb, &suffix_pixel) &&
                 mul_add(y.B, y.c, y.x1, y.sb, &y.pixel) && mul_add(y.N, y.pixel, y.x2, suffix_pixel, &y.whole_line);
        break;
    default:
        y.fits = !__builtin_add_overflow(y.N, y.x1, &n_x1) && !__builtin_mul_overflow(n_x1, y.sb, &y.suffix_row) &&
                 mul_add(y.N, y.c, y.x1, y.sb, &y.row) &&
                 (q->storage_order == QUBE_BIL
                      ? mul_add(y.row, y.B, y.x2, y.suffix_row, &y.whole_line)
                      : mul_add(y.row, y.L, y.x2, y.suffix_row, &y.core_plane) &&
                            !__builtin_add_overflow(y.L, y.x2, &l_x2) &&
                            !__builtin_mul_overflow(l_x2, y.suffix_row, &y.back_plane));
        break;
    }
    return y;
}

// q0 + the sum of a_i x b_i, or -1 when it does not fit a long.
long offset_of(long q0, std::initializer_list<std::pair<long, long>> terms)
{
    long sum = q0;
    for (const auto& [a, b] : terms) {
        long t = 0;
        if (__builtin_mul_overflow(a, b, &t) || __builtin_add_overflow(sum, t, &sum))
            return -1;
    }
    return sum;
}

bool inside(const Qstate* q, long sample, long line)
{
    return q && sample >= 1 && sample <= q->last_sample && line >= 1 && line <= q->last_line;
}

}  // namespace

long qube_core_item_offset(const Qstate* q, long sample, long line, long band)
{
    if (!inside(q, sample, line) || band < 1 || band > q->last_band)
        return -1;
    const Layout y = layout_of(q);
    if (!y.fits)
        return -1;
    switch (q->storage_order) {
    case QUBE_BSQ: return offset_of(q->qube_offset, {{band - 1, y.core_plane}, {line - 1, y.row}, {sample - 1, y.c}});
    case QUBE_BIL:
        return offset_of(q->qube_offset, {{line - 1, y.whole_line}, {band - 1, y.row}, {sample - 1, y.c}});
    default: return offset_of(q->qube_offset, {{line - 1, y.whole_line}, {sample - 1, y.pixel}, {band - 1, y.c}});
    }
}

long qube_backplane_item_offset(const Qstate* q, long sample, long line, long plane)
{
    if (!inside(q, sample, line) || plane < 1 || plane > q->last_backplane)
        return -1;
    const Layout y = layout_of(q);
    if (!y.fits)
        return -1;
    switch (q->storage_order) {
    case QUBE_BSQ:
        return offset_of(q->qube_offset, {{y.B, y.core_plane},
                                          {plane - 1, y.back_plane},
                                          {line - 1, y.suffix_row},
                                          {sample - 1, y.sb}});
    case QUBE_BIL:
        return offset_of(q->qube_offset, {{line - 1, y.whole_line},
                                          {y.B, y.row},
                                          {plane - 1, y.suffix_row},
                                          {sample - 1, y.sb}});
    default:
        return offset_of(q->qube_offset,
                         {{line - 1, y.whole_line}, {sample - 1, y.pixel}, {y.B, y.c}, {plane - 1, y.sb}});
    }
}

// ---------------------------------------------------------------------------
// The state

namespace {

void add(char* side, const std::string& s) { safecat(side, s.c_str(), QL_SIDE_DATA_MAX); }

void add_value(char* side, const char* label, const char* value)
{
    add(side, std::string("\r") + label);
    safecat2(side, value, QL_SIDE_DATA_MAX);
}

// A description block: "(none found)" and a CR when absent, nothing when
// empty, else the wrapped text.
void add_block(char* side, const char* value)
{
    if (!value)
        add(side, "(none found)\r");
    else if (*value)
        parse_for_window(side, value, "");
}

void add_valid_limit(char* side, const char* label, const char* text)
{
    add_value(side, label, text);
    if (text && !qube_number_text(text))
        add(side, " (not readable)");
}

}  // namespace

void build_qstate(Qstate* q, WINDOW existing_win, int sample, int line, int band, Genstate* genstate,
                  long last_sample, long last_line, long last_band, long axes, char* axis_names,
                  char* core_items_string, long core_item_bytes, char* core_item_type, char* core_name,
                  char* core_unit, char* spacecraft_name, char* mission_phase_name, char* instrument_id,
                  char* observation_name, char* observation_note, char* product_id, char* instrument_mode_id,
                  char* gain_mode_id, char* core_vm_string, char* core_vmax_string, char* band_bin_unit,
                  double* bbctr_array, char* target_name, char* note, char* product_note,
                  char* product_creation_date, char* start_time, char* stop_time, char* native_start_time,
                  char* native_stop_time, char* map_projection_type, char* map_scale, char* map_resolution,
                  char* incidence_angle, char* emission_angle, char* phase_angle, long record_bytes,
                  long qube_start, long suffix_bytes, long* last_plane, int storage_order, double* special_vals,
                  char** plane_name, char** plane_unit, char** plane_type, double* plane_mult, double* plane_base,
                  ky_interchange_format_enum* plane_fmt, double* plane_vmin, double* plane_vmax,
                  double* plane_nulls, double* plane_his, double* plane_lrs, double* plane_hrs, double* plane_lis,
                  int* plane_bytes)
{
    (void)axes;
    if (!q)
        return;
    q->existing_win = existing_win;
    q->sample = sample;
    q->line = line;
    q->band = band;
    q->genstate = genstate;
    q->last_sample = last_sample;
    q->last_line = last_line;
    q->last_band = last_band;
    q->is_visible = q->view_as_image = q->table_pgr_visible = 1;
    q->floating_table = 0;
    q->sec_win = q->spectrogram_win = q->backplane_win = NULL_WIN;
    q->spec_rct[0] = RCT{};
    q->old_spec_rct[0] = RCT{};
    q->spec_closed_rct = RCT{};
    q->suffix_bytes = suffix_bytes;
    q->core_item_bytes = core_item_bytes;
    q->storage_order = storage_order;
    const long s0 = last_plane ? last_plane[0] : 0, s1 = last_plane ? last_plane[1] : 0,
               s2 = last_plane ? last_plane[2] : 0;
    switch (storage_order) {
    case QUBE_BIL: q->last_bottomplane = s0, q->last_backplane = s1, q->last_sideplane = s2; break;
    case QUBE_BIP: q->last_backplane = s0, q->last_bottomplane = s1, q->last_sideplane = s2; break;
    default: q->last_bottomplane = s0, q->last_sideplane = s1, q->last_backplane = s2; break;
    }

    // Where the qube's bytes are: the file its pointer names (or the label
    // file for an attached label) at the pointer's record or byte.
    q->data_file[0] = 0;
    q->qube_offset = 0;
    char *label_file = nullptr, *data_file = nullptr;
    int record_type = 0, format = 0;
    long rb = 0, file_records = 0, offset = 0;
    OBJDESC* op = genstate && genstate->lstate ? genstate->lstate->op : nullptr;
    if (op && KyGetFileKeywords(op, &label_file, &data_file, &record_type, &rb, &file_records, &offset, &format) == 0 &&
        data_file && std::strlen(data_file) < sizeof q->data_file) {
        std::strcpy(q->data_file, data_file);
        q->qube_offset = offset;
    } else {
        if (genstate && genstate->lstate)
            std::snprintf(q->data_file, sizeof q->data_file, "%s", ql_bundle_path(genstate->lstate));
        q->qube_offset = qube_start > 0 ? record_bytes * (qube_start - 1) : 0;
    }
    KyFree(label_file);
    KyFree(data_file);

    q->plane_name = plane_name;
    q->plane_unit = plane_unit;
    q->plane_type = plane_type;
    q->plane_multiplier = plane_mult;
    q->plane_base = plane_base;
    q->plane_fmt = plane_fmt;
    q->plane_vmin = plane_vmin;
    q->plane_vmax = plane_vmax;
    q->plane_nulls = plane_nulls;
    q->plane_his = plane_his;
    q->plane_lrs = plane_lrs;
    q->plane_hrs = plane_hrs;
    q->plane_lis = plane_lis;
    q->plane_bytes = plane_bytes;
    for (int s = 0; s < 7; ++s)
        q->special_vals[s] = special_vals ? special_vals[s] : 1e37;
    std::snprintf(q->core_unit, sizeof q->core_unit, "%s", core_unit ? core_unit : "");
    std::snprintf(q->core_item_type, sizeof q->core_item_type, "%s", core_item_type ? core_item_type : "");
    std::snprintf(q->core_name, sizeof q->core_name, "%s", core_name ? core_name : "");
    q->band_bar_pos = 1;
    q->band_bar_last = int(last_band);

    char* side = q->side_data;
    if (!side)
        return;
    side[0] = 0;
    add(side, "\r");
    add(side, std::string("QUBE name: ") + (genstate && genstate->lstate ? genstate->lstate->file_id : ""));
    add_value(side, "Axis names:  ", axis_names);
    add_value(side, "Core items:  ", core_items_string);
    add_value(side, "Core name:  ", core_name);
    add_value(side, "Core unit:  ", core_unit);
    add_value(side, "Core item type:  ", core_item_type);
    char num[64];
    std::snprintf(num, sizeof num, "Core item bytes:  %ld", core_item_bytes);
    add(side, std::string("\r") + num);
    add_value(side, "Spacecraft name:  ", spacecraft_name);
    add_value(side, "Mission phase name:  ", mission_phase_name);
    add_value(side, "Instrument ID:  ", instrument_id);
    add_value(side, "Target name:  ", target_name);
    add_value(side, "Observation name:  ", observation_name);
    add(side, "\rNote:  ");
    add_block(side, note);
    add(side, "Observation note:  ");
    add_block(side, observation_note);
    add(side, "Product note:  ");
    add_block(side, product_note);
    add(side, "Product ID:  ");
    safecat2(side, product_id, QL_SIDE_DATA_MAX);
    add_value(side, "Product creation date:  ", product_creation_date);
    add_value(side, "Start time:  ", start_time);
    add_value(side, "Stop time:  ", stop_time);
    add_value(side, "Native start time:  ", native_start_time);
    add_value(side, "Native stop time:  ", native_stop_time);
    add_value(side, "Instrument mode ID:  ", instrument_mode_id);
    add_value(side, "Gain mode ID:  ", gain_mode_id);
    add_value(side, "Map projection type:  ", map_projection_type);
    add_value(side, "Map scale:  ", map_scale);
    add_value(side, "Map resolution:  ", map_resolution);
    add_value(side, "Incidence angle:  ", incidence_angle);
    add_value(side, "Emission angle:  ", emission_angle);
    add_value(side, "Phase angle:  ", phase_angle);
    add(side, "\r");
    add_valid_limit(side, "Core valid minimum:  ", core_vm_string);
    add_valid_limit(side, "Core valid maximum:  ", core_vmax_string);
    add(side, "\r\rSpecial core values:");
    static const char* const names[7] = {"Core null",
                                         "Low instrument saturation",
                                         "High instrument saturation",
                                         "Low representation saturation",
                                         "High representation saturation",
                                         "Below threshold",
                                         "Missing sensitivity"};
    for (int s = 0; s < 7; ++s) {
        const double v = q->special_vals[s];
        if (dbleq(v, 1e37))
            std::snprintf(num, sizeof num, "(none found)");
        else if (dbleq(v, 9e36))
            std::snprintf(num, sizeof num, "(not readable)");
        else
            std::snprintf(num, sizeof num, "%g", v);
        add(side, std::string("\r  ") + names[s] + ": " + num);
    }
    add(side, std::string("\r\rBand bin centers (units: ") + first_chars(band_bin_unit, 49) + "):\r");
    for (long b = 0; b < last_band && std::strlen(side) < QL_SIDE_DATA_MAX; ++b) {
        std::snprintf(num, sizeof num, "  Band %ld  %g\r", b + 1, bbctr_array ? bbctr_array[b] : 0.0);
        add(side, num);
    }
}

void qube_state_free(Qstate* q)
{
    if (!q)
        return;
    xvt_mem_free(q->side_data);
    char** texts[] = {q->plane_name, q->plane_unit, q->plane_type};
    for (char** t : texts) {
        if (!t)
            continue;
        for (long i = 0; i < q->last_backplane; ++i)
            xvt_mem_free(t[i]);
        xvt_mem_free(t);
    }
    void* arrays[] = {q->plane_multiplier, q->plane_base, q->plane_vmax, q->plane_vmin, q->plane_nulls,
                      q->plane_his,        q->plane_lrs,  q->plane_hrs,  q->plane_lis,  q->plane_fmt,
                      q->plane_bytes};
    for (void* a : arrays)
        xvt_mem_free(a);
    // The product's bundle came with the state; its label tree goes with it.
    ql_bundle_free(q->genstate);
    xvt_mem_free(q);
}
