// qube_spectrum.cpp - the computing half of a qube pixel's spectrum (see
// qube_spectrum.h).
#include "qube_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ky_image.h"
#include "ky_keywords.h"
#include "ky_object_convert.h"
#include "ky_table.h"
#include "odl_format.h"
#include "ascii_profile.h"
#include "qube_keys.h"

namespace {

using odl::format;

// The first COLUMN child of a node.
ODLTREE first_column(ODLTREE node)
{
    // Walks only the direct children of node, left to right, and takes the first whose class name
    // contains "COLUMN" anywhere; a null node gives null.
    for (ODLTREE c = node ? node->first_child : nullptr; c; c = c->right_sibling)
        if (c->class_name && std::strstr(c->class_name, "COLUMN"))
            return c;
    return nullptr;
}

// A double held to the signed 32-bit range (NaN as 0), truncated.
long clamp32(double v)
{
    // NaN is tested first because it fails both range comparisons and would otherwise reach the
    // conversion to long. Examples: 3e9 gives 2147483647, and -7.9 gives -7.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647L;
    if (v <= -2147483648.0)
        return -2147483648L;
    return long(std::trunc(v));
}

}  // namespace

// Reads the pixel's spectrum as text, learns the item type and width from the root or its first
// column, and turns each band's item into one fixed-width slot through qube_spectrum_slot. It then
// swaps the object's data for those slots and rewrites ROWS, ROW_BYTES and the column keywords to
// match. Every failure deletes the object before returning null.
KY_OBJECT qs_read_spectrum_table(ODLTREE qube_node, int line, int sample, int bands, const double* mult,
                                 const double* base, const char* vmin_text, const char* vmax_text,
                                 const char* file_id, std::string* error, int* bands_held)
{
    KY_OBJECT spectrum = nullptr;
    // Bands whose items arrived, when the file ends inside the spectrum.
    long arrived = -1, wanted = 0;
    {
        // The values come as text whatever the last view left in the profile.
        AsciiProfile ascii;
        // Cleared before the read so that a value left by an earlier call is not taken for this
        // one's.
        ky_errno = 0;
        spectrum = KyReadSpectrumFromQube(qube_node, line, sample, 1);
        // When the library reports no short read, arrived stays -1, meaning the whole spectrum
        // arrived; 0 means none did and is refused below.
        if (spectrum && !KyDataShortUnits(&arrived, &wanted))
            arrived = -1;
    }
    if (!spectrum || !spectrum->odltree || !spectrum->data_ptr || arrived == 0) {
        KyDeleteObject(spectrum);
        *error = "Unable to extract spectrum from QUBE";
        return nullptr;
    }
    ODLTREE root = spectrum->odltree;
    ODLTREE column = first_column(root);
    char* type = nullptr;
    // A nonzero return is a failure, so the error is raised only when both the root and the column
    // (if any) lack DATA_TYPE.
    if (KyKwdValuetoStr("DATA_TYPE", root, &type) != 0 && (!column || KyKwdValuetoStr("DATA_TYPE", column, &type) != 0)) {
        KyDeleteObject(spectrum);
        *error = "Open Qube - couldn't get data type of spectrum";
        return nullptr;
    }
    long width = 0;
    // The column's BYTES is preferred; the root's ROW_BYTES is the fallback.
    if ((!column || KyKwdValuetoLong("BYTES", column, &width) != 0) && KyKwdValuetoLong("ROW_BYTES", root, &width) != 0) {
        KyDeleteObject(spectrum);
        *error = "Open Qube - couldn't get bytes or row bytes of spectrum";
        return nullptr;
    }
    const bool real = std::strstr(type, "REAL") != nullptr;
    // A width below 1 is refused here as well, since it divides the data size below.
    if ((!real && !std::strstr(type, "INTEGER")) || width < 1) {
        KyDeleteObject(spectrum);
        *error = "Couldn't recognize data type";
        return nullptr;
    }
    long rows = 0;
    // A missing or non-positive ROWS falls back to the caller's band count.
    if (KyKwdValuetoLong("ROWS", root, &rows) != 0 || rows < 1)
        rows = bands;
    // Only the bands the caller has multipliers for, and only text the read
    // delivered.
    long count = std::min<long>({rows, long(std::max(bands, 0)), spectrum->size / width});
    if (arrived > 0)
        count = std::min(count, arrived);
    // Limits that are not numbers do not limit; integer values take whole
    // limits.
    const bool has_vmin = qube_number_text(vmin_text), has_vmax = qube_number_text(vmax_text);
    // Outside the limits a non-number can reach, so an absent limit never cuts a value.
    double vmin = has_vmin ? std::strtod(vmin_text, nullptr) : -1e37;
    double vmax = has_vmax ? std::strtod(vmax_text, nullptr) : 1e37;
    // For integer data the limits are truncated toward zero, so a valid minimum of 10.7 becomes
    // 10.
    if (!real)
        vmin = std::trunc(vmin), vmax = std::trunc(vmax);
    const long slot = real ? QS_REAL_SLOT : QS_INT_SLOT;
    // Two spare bytes follow the slots. The memset zeroes them, along with any slot bytes a
    // shorter text leaves, so the buffer is NUL-padded. With count 0, only the spare bytes are
    // allocated.
    char* slots = static_cast<char*>(KyMalloc(count * slot + 2));
    if (!slots) {
        KyDeleteObject(spectrum);
        *error = "Memory allocation failure";
        return nullptr;
    }
    std::memset(slots, 0, size_t(count * slot + 2));
    const char* data = static_cast<const char*>(spectrum->data_ptr);
    // Each item is copied alone into this buffer, so strtod/strtol stop at its terminating NUL
    // instead of running into the next item.
    std::string value(size_t(width), ' ');
    for (long i = 0; i < count; ++i) {
        value.assign(data + i * width, size_t(width));
        const double stored = real ? std::strtod(value.c_str(), nullptr) : double(std::strtol(value.c_str(), nullptr, 10));
        // A null mult or base array acts as 1 and 0 for every band.
        const std::string text = qube_spectrum_slot(real, stored, mult ? mult[i] : 1.0, base ? base[i] : 0.0, vmin,
                                                    vmax, has_vmin, has_vmax);
        // A text longer than the slot is cut to the slot width.
        std::memcpy(slots + i * slot, text.data(), std::min<size_t>(text.size(), size_t(slot)));
    }
    KyFree(spectrum->data_ptr);
    spectrum->data_ptr = slots;
    // The recorded size covers only the slots, not the two spare bytes.
    spectrum->size = count * slot;
    // Rewritten so that the table's keywords describe the new character buffer rather than the
    // original items.
    KyLongtoKwdValue("ROWS", root, count);
    KyLongtoKwdValue("ROW_BYTES", root, slot);
    if (column) {
        KyStrtoKwdValue("DATA_TYPE", column, "CHARACTER");
        KyLongtoKwdValue("BYTES", column, slot);
        KyStrtoKwdValue("NAME", column, "\"BAND   CORE VALUE\"");
    }
    if (file_id) {
        // file_id is read for at most 100 characters.
        const std::string name(file_id, strnlen(file_id, 100));
        OdlSetObjFilename(root, name.c_str());
    }
    if (bands_held)
        *bands_held = int(count);
    return spectrum;
}

int qs_parse_spectrum(const char* text, long len, int bands, double* out, bool* stopped)
{
    *stopped = false;
    // Null or empty text, or no bands, gives 0 with *stopped left false.
    if (!text || len <= 0 || bands <= 0)
        return 0;
    // Copied so the text need not be NUL-terminated. Brackets and NULs become blanks, which strtod
    // skips as white space: "[12.5] 3" reads 12.5, then 3.
    std::string copy(text, size_t(len));
    for (char& c : copy)
        if (c == '\0' || c == '[' || c == ']')
            c = ' ';
    const char* p = copy.c_str();
    int n = 0;
    while (n < bands) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // No characters converted. This covers both a non-number and text that simply runs out, so
        // "1 2" with 3 bands returns 2 with *stopped true.
        if (end == p) {
            *stopped = true;
            break;
        }
        out[n++] = v;
        p = end;
    }
    return n;
}

cv_detail::NoDataMarks qube_special_marks(const double special_vals[7], const char* core_item_type,
                                          long core_item_bytes)
{
    using cv_detail::NoDataMarks;
    // The 1e37 (absent) and 9e36 (unreadable) markers are not treated as special values.
    bool given[7] = {};
    for (int i = 0; i < 7; ++i)
        given[i] = special_vals[i] != 1e37 && special_vals[i] != 9e36;
    NoDataMarks::Item item;
    item.kind = NoDataMarks::kind_of(core_item_type);
    // Only 1 to 8 bytes give a bit width (8 to 64); any other size gives 0.
    item.bits = core_item_bytes >= 1 && core_item_bytes <= 8 ? 8 * core_item_bytes : 0;
    item.binary = true;
    return NoDataMarks(special_vals, given, qube_special_names, 7, item);
}

int qs_special_index(double v, const cv_detail::NoDataMarks* specials)
{
    // The index of_number gives is lowered by one; without any special values the result is -1.
    return specials ? specials->of_number(v) - 1 : -1;
}

std::vector<std::string> qs_left_out_lines(const qs_band_values& v)
{
    if (v.left_out == 0)
        return {};
    // special holds one entry per band, so its size is the band count.
    std::vector<std::string> lines{format("Left out: %ld of %zu bands", v.left_out, v.special.size())};
    std::string names;
    // Counts run from index 0 up to and including QS_PAST_END, so the past-end count comes last.
    // Zero counts are skipped, and the entries are joined with ", ", e.g. "96 CORE_NULL, 3 past
    // end of file".
    for (int k = 0; k <= QS_PAST_END; ++k)
        if (const long n = long(std::count(v.special.begin(), v.special.end(), k)))
            names += (names.empty() ? "" : ", ") +
                     format("%ld %s", n, k == QS_PAST_END ? qs_past_end_text : qube_special_names[k]);
    lines.push_back(names);
    return lines;
}

qs_band_values qs_compute_band_values(int bands, const double* spectrum, const double* base, const double* mult,
                                      double valid_min, double valid_max, bool scaled,
                                      const cv_detail::NoDataMarks* specials, int held)
{
    qs_band_values r;
    if (bands <= 0 || !spectrum)
        return r;
    r.shown.resize(size_t(bands));
    r.flag.resize(size_t(bands));
    r.value_s.resize(size_t(bands));
    r.special.assign(size_t(bands), -1);
    for (int i = 0; i < bands; ++i) {
        const double v = spectrum[i];
        // A band at or after held is past the end whatever its value; held -1 turns this off.
        // Example: held 300 of 352 marks indices 300 to 351.
        r.special[i] = held >= 0 && i >= held ? int(QS_PAST_END) : qs_special_index(v, specials);
        if (r.special[i] >= 0)
            ++r.left_out;
        // flag and shown are filled for special bands too; only the extremes and value_s below
        // skip them.
        if (v < valid_min) {
            r.shown[i] = v;
            r.flag[i] = 0;
        } else if (v > valid_max) {
            r.shown[i] = v;
            r.flag[i] = 2;
        } else {
            r.flag[i] = 1;
            const double b = base ? base[i] : 0.0, m = mult ? mult[i] : 1.0;
            // Example with scaled false: v 12, base 2, mult 0.5 gives (12 - 2) / 0.5 = 20. A zero
            // or non-finite mult gives 10.
            r.shown[i] = scaled ? v : (m != 0.0 && std::isfinite(m) ? (v - b) / m : v - b);
        }
    }
    // The extremes of the values only: 0 when every band is special.
    bool any = false;
    // The first band that is not special seeds both extremes, so an all-negative spectrum still
    // gets its true maximum.
    for (int i = 0; i < bands; ++i) {
        if (r.special[i] >= 0)
            continue;
        const double v = r.shown[i];
        r.max_double = any ? std::max(r.max_double, v) : v;
        r.min_double = any ? std::min(r.min_double, v) : v;
        any = true;
    }
    r.norm_factor = 1;
    // When both extremes are 0 (including every band special), norm_factor stays 1.
    if (r.max_double != 0.0 || r.min_double != 0.0) {
        const double L = std::max(std::fabs(r.max_double), std::fabs(r.min_double));
        // Example: L = 100 gives f = 294.903 and a norm_factor of 294. With L = 50000, f is below
        // 1 and the factor stays 1, so values are never shrunk.
        const double f = 29490.3 / L;  // 0.9 x 32767
        if (f >= 1.0)
            r.norm_factor = f >= 2147483647.0 ? 2147483647L : long(std::trunc(f));
    }
    for (int i = 0; i < bands; ++i)
        r.value_s[i] = r.special[i] >= 0 ? 0 : clamp32(double(r.norm_factor) * r.shown[i]);
    // bands > 0 is checked at the top, so value_s is never empty here.
    r.maxval_s = *std::max_element(r.value_s.begin(), r.value_s.end());
    r.minval_s = *std::min_element(r.value_s.begin(), r.value_s.end());
    return r;
}

void qs_trunc_limits(long orig_min, long orig_max, long* trunc_min, long* trunc_max)
{
    long lo = 0, hi = 0;
    // Each limit moves 5 % outward. Examples: a minimum of 100 gives 95, and -100 gives -105. A
    // minimum of 0 with a maximum of 200 gives -10.
    if (orig_min < 0)
        lo = long(double(orig_min) * 1.05);
    else if (orig_min > 0)
        lo = long(double(orig_min) * 0.95);
    else
        lo = orig_max > 0 ? -long(double(orig_max) * 0.05) : 0;
    // Where truncation leaves the limit unchanged it still moves by one: -1 x 1.05 truncates back
    // to -1, so lo becomes -2. Extremes of 0 and 0 give -1 and 1.
    if (lo == orig_min)
        lo -= 1;
    if (orig_max < 0)
        hi = long(double(orig_max) * 0.95);
    else if (orig_max > 0)
        hi = long(double(orig_max) * 1.05);
    else
        hi = orig_min < 0 ? -long(double(orig_min) * 0.05) : 0;
    // Example: a maximum of 10 x 1.05 truncates back to 10, so hi becomes 11.
    if (hi == orig_max)
        hi += 1;
    *trunc_min = lo;
    *trunc_max = hi;
}

double qs_user_scale(long pos)
{
    if (pos == 0)
        return 1.0;
    pos = std::clamp(pos, -32000L, 32000L);
    // 10^(6 pos / 32000): 32000 gives 1e6, 16000 gives 1000, and -32000 gives 1e-6.
    return std::pow(10.0, double(6 * pos) / 32000.0);
}

// Integer division: 76 gives 152 / 150 + 1 = 2, and 150 gives 3.
long qs_scale_for(long amplitude) { return amplitude <= 75 ? 1 : 2 * amplitude / 150 + 1; }

long qs_refit_scale(const std::vector<long>& value_s, long floor, long ceiling)
{
    // Both extremes start at 0, so 0 always counts as a value. Values outside floor..ceiling are
    // ignored, and an empty vector gives a scale of 1.
    long largest = 0, smallest = 0;
    for (long v : value_s)
        if (v >= floor && v <= ceiling) {
            largest = std::max(largest, v);
            smallest = std::min(smallest, v);
        }
    return qs_scale_for(std::max(std::labs(largest), std::labs(smallest)));
}

std::vector<int> qs_band_positions(int bands, const double* centres, double* axis_max, bool* by_number)
{
    std::vector<int> x;
    if (bands <= 0)
        return x;
    // Null centres leave C at 0, which places the bands by number.
    double C = centres ? centres[0] : 0.0;
    for (int i = 1; centres && i < bands; ++i)
        C = std::max(C, centres[i]);
    *by_number = !(C > 0.0 && std::isfinite(C));
    if (*by_number)
        C = bands;
    *axis_max = C;
    x.resize(size_t(bands));
    for (int i = 0; i < bands; ++i) {
        const double c = *by_number ? double(i + 1) : centres[i];
        // Example by number with 10 bands: band 1 goes to 25.344, which truncates to 25, and band
        // 10 goes to 253.
        const double at = c * 253.44 / C;
        // A non-finite place gives 0, and negative centres clamp to 0.
        x[i] = std::isfinite(at) ? int(std::clamp(std::trunc(at), 0.0, 253.0)) : 0;
    }
    return x;
}

double qs_decade(double x)
{
    // Zero, negative, NaN and infinite inputs give 1.
    if (!(x > 0.0) || !std::isfinite(x))
        return 1.0;
    // Examples: 0.034 becomes 3.4, and 4500 becomes 4.5. Each loop stops after 310 steps, and
    // exactly 10 is left as 10.
    for (int i = 0; i < 310 && x < 1.0; ++i)
        x *= 10.0;
    for (int i = 0; i < 310 && x > 10.0; ++i)
        x *= 0.1;
    return x;
}

std::string qs_data_value_text(double v, const cv_detail::NoDataMarks& specials, const char* core_unit)
{
    // Special values are checked before any number is shown.
    if (const int i = qs_special_index(v, &specials); i >= 0)
        return std::string("Data Value: ") + qube_special_names[i];
    std::string unit = core_unit ? std::string(core_unit, strnlen(core_unit, 50)) : "";
    // A quoted unit shows without its quotes.
    const size_t last = unit.size() > 1 ? unit.find_last_of("'\"") : std::string::npos;
    if (last != std::string::npos && last > 0)
        unit[last] = ' ';
    const size_t first = unit.size() > 1 ? unit.find_first_of("'\"") : std::string::npos;
    if (first != std::string::npos && first < unit.size() - 1)
        unit[first] = ' ';
    char buf[160];
    // The text is cut to 159 characters.
    std::snprintf(buf, sizeof buf, "Data Value: %g %s", v, unit.c_str());
    return buf;
}

std::string qs_trim(const std::string& s)
{
    // Only blanks are trimmed; tabs and other white space stay.
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string qs_backplane_value(const unsigned char* item, long bytes, const qs_plane& p, std::string* error)
{
    if (!p.type || bytes < 1) {
        *error = "Can't process backplane data";
        return "";
    }
    // The item is copied into a KyMalloc buffer for KyImportColumn; this function frees the copy
    // only when the import fails.
    char* copy = static_cast<char*>(KyMalloc(bytes));
    if (!copy) {
        *error = "Memory allocation failure";
        return "";
    }
    std::memcpy(copy, item, size_t(bytes));
    std::string type = qs_trim(p.type);
    // Drops the first and last characters when the type starts with a quote: "'MSB_INTEGER'"
    // becomes MSB_INTEGER.
    if (type.size() > 1 && (type.front() == '"' || type.front() == '\''))
        type = type.substr(1, type.size() - 2);
    KY_OBJECT one = KyImportColumn(copy, 1, 1, bytes, type.c_str(), p.format == 1 ? 1 : 2, "new object");
    if (!one) {
        KyFree(copy);
        *error = "Can't process backplane data";
        return "";
    }
    // The item is rendered as ASCII_REAL text 15 characters wide and read back as a double below.
    KY_OBJECT text = KyConvertObjecttoOneType(one, "ASCII_REAL", 15, 0);
    KyDeleteObject(one);
    if (!text || !text->data_ptr || text->size < 1) {
        KyDeleteObject(text);
        *error = "Can't process backplane data";
        return "";
    }
    std::string value(static_cast<const char*>(text->data_ptr), size_t(std::min<long>(text->size, 15)));
    KyDeleteObject(text);
    // Reassigning from c_str() cuts the text at its first NUL.
    value = value.c_str();  // up to a NUL, if any
    const double d = std::strtod(value.c_str(), nullptr);
    // The parsed value is compared exactly, in the order NULL, LIS, HIS, LRS, HRS, and the first
    // match wins.
    if (p.null && d == *p.null)
        return "NULL";
    if (p.lis && d == *p.lis)
        return "LOW_INSTR_SAT";
    if (p.his && d == *p.his)
        return "HIGH_INSTR_SAT";
    if (p.lrs && d == *p.lrs)
        return "LOW_REPR_SAT";
    if (p.hrs && d == *p.hrs)
        return "HIGH_REPR_SAT";
    // An out-of-range value is shown raw in brackets, unscaled.
    if ((p.vmin && d < *p.vmin) || (p.vmax && d > *p.vmax))
        return format("[%g]", d);
    // Example: d 100, mult 0.01, base 5 shows "6".
    if (p.mult != 1.0 || p.base != 0.0)
        return format("%g", d * p.mult + p.base);
    return qs_trim(value);
}

const char* const qs_past_end_text = "past end of file";

bool qs_read_backplanes(const std::string& path, const std::vector<long long>& offsets, long bytes,
                        const std::vector<qs_plane>& planes, std::vector<qs_backplane_row>* rows, std::string* error)
{
    rows->clear();
    if (planes.empty())
        return true;
    // Items are limited to 1 to 64 bytes, and there must be an offset for every plane.
    if (bytes < 1 || bytes > 64 || offsets.size() < planes.size()) {
        *error = "Can't process backplane data";
        return false;
    }
    // The file is closed through fclose on every return.
    std::unique_ptr<FILE, int (*)(FILE*)> f(OdlOpenRegularFile(path.c_str(), "rb"), std::fclose);
    if (!f) {
        *error = "Couldn't open QUBE to view backplanes";
        return false;
    }
    std::vector<unsigned char> item(static_cast<size_t>(bytes));
    // Names, units and values are cut to 30 characters, then trimmed.
    auto cut = [](std::string s) { return qs_trim(s.size() > 30 ? s.substr(0, 30) : s); };
    for (size_t k = 0; k < planes.size(); ++k) {
        // A negative offset or a failed seek ends the whole read; the first plane's failure is
        // reported as missing core data.
        if (offsets[k] < 0 || fseeko(f.get(), off_t(offsets[k]), SEEK_SET) != 0) {
            *error = k == 0 ? "Couldn't find data in QUBE" : "Couldn't find backplane data";
            return false;
        }
        qs_backplane_row row;
        const qs_plane& p = planes[k];
        row.name = cut(p.name ? p.name : " ");
        row.unit = cut(p.unit ? p.unit : " ");
        // A short read without a stream error is taken as the end of the file.
        if (std::fread(item.data(), 1, item.size(), f.get()) != item.size()) {
            if (std::ferror(f.get())) {
                *error = "Unable to read backplane data";
                return false;
            }
            // A cropped product: the planes the file holds are shown, the
            // others say why they have no value.
            row.value = qs_past_end_text;
            row.past_end = true;
            rows->push_back(row);
            continue;
        }
        std::string why;
        row.value = cut(qs_backplane_value(item.data(), bytes, p, &why));
        // Only the first conversion error is kept; the row is still added, and the call still
        // returns true.
        if (!why.empty() && error->empty())
            *error = why;
        rows->push_back(row);
    }
    return true;
}
