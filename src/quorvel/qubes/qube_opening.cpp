// qube_opening.cpp - opening a qube product's views: one band of the core as
// an image in window 101 (signed 16-bit cores spread over the 16-bit range at
// physical values first), or the spectrum of one pixel as a one-column text
// table in window 106.  The first call also builds the qube state and
// creates the Qube Control Center (dialog 117).
//
// Every view window gets a bundle of its own, holding the object read and
// that object's own label tree; it holds the product's bundle too, with the
// control centre and the qube's other windows (see qube_state.h).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_display.h"
#include "open_internal.h"
#include "qube_keys.h"
#include "qube_spectrum.h"
#include "table_rows.h"  // timeparse, hexparse
#include "tables.h"      // open_table

namespace {

// A band or spectrum the file ends inside is shown as far as it holds it:
// the library's "returned error, aborting." before its count of what
// arrived would contradict the view it is shown with, so the count alone
// follows the viewer's words.
void shown_short(const char* reader)
{
    ql_withdraw_library_reports((std::string(reader) + ": KylReadStream returned error, aborting.").c_str());
}

// The keyword copy that lets the object access library read a THEMIS qube
// without SUFFIX_ITEMS, put on the qube node once.
bool mark_themis(ODLTREE lp, ODLTREE op)
{
    KEYWORD* id = OdlFindKwd(lp, "INSTRUMENT_ID", "*", 1, ODL_SCOPE_SUBTREE);
    if (!id || !OdlGetKwdValue(id) || !std::strstr(OdlGetKwdValue(id), "THEMIS"))
        return false;
    KEYWORD* own = OdlFindKwd(op, "INSTRUMENT_ID", "*", 1, ODL_SCOPE_THIS_OBJECT);
    if (!own || !OdlGetKwdValue(own) || !std::strstr(OdlGetKwdValue(own), "THEMIS"))
        OdlPasteKwd(OdlCopyKwd(id), op);
    return true;
}

const char* host_int2() { return std::endian::native == std::endian::little ? "LSB_INT2" : "MSB_INT2"; }
const char* host_int4() { return std::endian::native == std::endian::little ? "LSB_INT4" : "MSB_INT4"; }

DIRECTORY* copy_dir(const Genstate* product)
{
    auto* d = static_cast<DIRECTORY*>(xvt_mem_zalloc(sizeof(DIRECTORY)));
    if (d && product->tstate && product->tstate->dir)
        *d = *product->tstate->dir;
    return d;
}

// A view bundle: its own label state and table state over the object read.
Genstate* new_view_bundle(Genstate* product, ODLTREE tree, const char* op_class, WINDOW qube_dialog)
{
    Genstate* v = ql_bundle_create("Open Qube - couldn't allocate memory");
    if (!v)
        return nullptr;
    auto* t = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
    if (!t) {
        ql_bundle_free(v);
        xvt_dm_post_error("Couldn't allocate memory");
        return nullptr;
    }
    v->tstate = t;
    t->is_from_qube = 1;
    t->qcc_flag = 0;
    t->second_paging_dialog = qube_dialog;
    t->dir = copy_dir(product);
    Lstate* l = v->lstate;
    const Lstate* pl = product->lstate;
    l->lp = tree;
    l->op = OdlFindObjDesc(tree, op_class, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    std::memcpy(l->file_id, pl->file_id, sizeof l->file_id);
    std::memcpy(l->file_path, pl->file_path, sizeof l->file_path);
    std::memcpy(l->data_file_id, pl->data_file_id, sizeof l->data_file_id);
    l->vflag = pl->vflag;
    l->l_s_counter = 0;
    return v;
}

// Sets the menu items every qube view shows the same way; a band image also
// offers the qube's side data.
void set_view_menus(WINDOW w, bool band_image)
{
    xvt_menu_set_item_enabled(w, 1054, TRUE);
    if (band_image)
        xvt_menu_set_item_enabled(w, 1052, TRUE);
    timeparse = 0;
    hexparse = 0;
    xvt_menu_set_item_checked(w, 1032, FALSE);
    xvt_menu_set_item_checked(w, 1057, FALSE);
    xvt_menu_set_item_enabled(w, 1032, FALSE);
    xvt_menu_set_item_enabled(w, 1057, FALSE);
}

void set_count_text(WINDOW dlg, int id, long at, long of)
{
    char text[64];
    std::snprintf(text, sizeof text, "%ld of %ld", at, of);
    if (WINDOW c = xvt_win_get_ctl(dlg, id))
        xvt_vobj_set_title(c, text);
}

struct Planes {
    char **name = nullptr, **unit = nullptr, **type = nullptr;
    double *mult = nullptr, *base = nullptr, *vmin = nullptr, *vmax = nullptr, *nulls = nullptr, *lis = nullptr,
           *his = nullptr, *lrs = nullptr, *hrs = nullptr;
    ky_interchange_format_enum* fmt = nullptr;
    int* bytes = nullptr;
    long n = 0;
    Planes() = default;
    Planes(const Planes&) = delete;
    Planes& operator=(const Planes&) = delete;
    ~Planes()
    {
        for (char** t : {name, unit, type}) {
            if (!t)
                continue;
            for (long i = 0; i < n; ++i)
                xvt_mem_free(t[i]);
            xvt_mem_free(t);
        }
        for (void* p : {static_cast<void*>(mult), static_cast<void*>(base), static_cast<void*>(vmin),
                        static_cast<void*>(vmax), static_cast<void*>(nulls), static_cast<void*>(lis),
                        static_cast<void*>(his), static_cast<void*>(lrs), static_cast<void*>(hrs),
                        static_cast<void*>(fmt), static_cast<void*>(bytes)})
            xvt_mem_free(p);
    }
    void handed_over() { name = unit = type = nullptr, mult = base = vmin = vmax = nulls = lis = his = lrs = hrs = nullptr,
                         fmt = nullptr, bytes = nullptr; }
};

// The rescale of a signed 2-byte band: stored values inside the valid range
// [vmin, vmax] go to their physical value v x m + b times the factor f that
// lets the larger magnitude of the valid physical range fill 90 % of the
// signed 16-bit range.  Values outside the range are left as they are.
struct BandRescale {
    long vmin = -32768, vmax = 32767;
    double m = 1.0, b = 0.0, f = 1.0;
    double top = 0.0, bottom = 0.0;  // the valid range's physical ends, top >= bottom

    BandRescale(const char* vmin_text, const char* vmax_text, double multiplier, double base)
        : m(multiplier), b(base)
    {
        long parsed = 0;
        if (qube_whole_long(vmin_text, &parsed))
            vmin = parsed;
        if (qube_whole_long(vmax_text, &parsed))
            vmax = parsed;
        const double e1 = double(vmax) * m + b, e2 = double(vmin) * m + b;
        top = std::max(e1, e2);
        bottom = std::min(e1, e2);
        // A range of only 0 (a zero multiplier and base) has nothing to
        // spread: its values are shown as they are.
        if (top >= -bottom && top != 0)
            f = 32767.0 / top * 0.9;
        else if (top < -bottom && bottom != 0)
            f = -32768.0 / bottom * 0.9;
    }
    // Whether the scale gives numbers over the whole valid range: a
    // multiplier or base that is not finite (1E400), or one whose products
    // pass the largest double (the largest double times 4095), has no
    // display scaling, and none of its results may reach an integer.
    bool finite() const
    {
        return std::isfinite(m) && std::isfinite(b) && std::isfinite(top) && std::isfinite(bottom) &&
               std::isfinite(f) && f > 0;
    }
    bool valid(long v) const { return v >= vmin && v <= vmax; }
    long scaled(long v) const { return long(std::clamp(std::trunc((double(v) * m + b) * f), -32768.0, 32767.0)); }
};

bool host_order_int2(const binrep_desc* src) { return src->q_code && std::strcmp(src->q_code, host_int2()) == 0; }

// The band's items in the host's order: begin and item count.
int16_t* host_items(KY_OBJECT obj, char* end, long* count)
{
    char* p = static_cast<char*>(obj->data_ptr);
    char* last = p + obj->size;
    if (end && end < last)
        last = end;
    *count = last > p ? long(last - p) / 2 : 0;
    return reinterpret_cast<int16_t*>(p);
}

// Visits each 2-byte item of a band image not in the host's order (those
// go through the tables above) up to `end` (the object's end when null),
// through its number format: `visit(v, &out)` gets the stored value and
// returns true to have `out` written in its place.  false after a message.
template <typename Visit>
bool each_band_item(KY_OBJECT obj, char* end, binrep_desc* src, Visit visit)
{
    char* p = static_cast<char*>(obj->data_ptr);
    char* last = p + obj->size;
    if (end && end < last)
        last = end;
    binrep_desc* wide = KylFindBinrepDescrip(host_int4());
    if (!wide)
        return false;
    bool ok = true;
    for (; p + 2 <= last; p += 2) {
        int32_t v = 0;
        if (BinrepConvert(src, wide, reinterpret_cast<PTR>(p), reinterpret_cast<PTR>(&v)) != 0) {
            xvt_dm_post_error("Couldn't convert binary data");
            ok = false;
            break;
        }
        long out = 0;
        if (!visit(long(v), &out))
            continue;
        int32_t s = int32_t(out);
        if (BinrepConvert(wide, src, reinterpret_cast<PTR>(&s), reinterpret_cast<PTR>(p)) != 0) {
            xvt_dm_post_error("Couldn't convert binary data");
            ok = false;
            break;
        }
    }
    KylFreeBinrepDescrip(wide);
    return ok;
}

// The least and greatest of a band's 16-bit items (host order) that lie in
// [lo, hi] and, with `Specials`, are none of the `skip` values; false when
// none does.  Each item's test is a mask, without branches, so that the loop
// runs on vectors: a band of a million items is one quick pass.
template <bool Specials>
bool counted_extremes(const int16_t* item, long n, int16_t lo, int16_t hi, const int16_t (&skip)[7], int16_t* least,
                      int16_t* greatest)
{
    int16_t mn = INT16_MAX, mx = INT16_MIN;
    const uint16_t span = uint16_t(hi - lo);
    for (long k = 0; k < n; ++k) {
        const int16_t v = item[k];
        bool counts = uint16_t(v - lo) <= span;
        if constexpr (Specials)
            counts = counts & (v != skip[0]) & (v != skip[1]) & (v != skip[2]) & (v != skip[3]) & (v != skip[4]) &
                     (v != skip[5]) & (v != skip[6]);
        const int16_t mask = int16_t(-int(counts));
        const int16_t low = int16_t((v & mask) | (INT16_MAX & ~mask));
        const int16_t high = int16_t((v & mask) | (INT16_MIN & ~mask));
        mn = low < mn ? low : mn;
        mx = high > mx ? high : mx;
    }
    *least = mn;
    *greatest = mx;
    return mn <= mx;  // a value counted lies between them
}

// The display range of a rescaled band: the rescaled values of the band's
// own valid items (inside the valid range and none of the core's special
// values), or the whole rescaled valid range when the band has none.  So a
// band fills the grey scale as an image does, whatever part of the valid
// range its data take.  Read before the rescale, which leaves special
// values inside the valid range indistinguishable from data.
bool band_display_range(KY_OBJECT obj, binrep_desc* src, const BandRescale& r,
                        const cv_detail::NoDataMarks& specials, long* lo, long* hi)
{
    long smin = 0, smax = 0;
    bool any = false;
    auto counts = [&](long v) { return r.valid(v) && specials.of_signed(v) == cv_detail::NoDataMarks::VALUE; };
    bool ok = true;
    if (host_order_int2(src)) {
        // Only the special values a valid 16-bit item can equal are left
        // out item by item (the integers of_signed matches); the rest of
        // the seven slots repeat one of them.
        const long first = std::max(r.vmin, -32768L), last = std::min(r.vmax, 32767L);
        int16_t skip[7] = {};
        int kept = 0;
        for (int i = 1; i <= 7; ++i)
            if (long v = 0; specials.signed_value(i, &v) && v >= first && v <= last)
                skip[kept++] = int16_t(v);
        for (int i = kept; i < 7; ++i)
            skip[i] = skip[0];
        long n = 0;
        const int16_t* item = host_items(obj, nullptr, &n);
        int16_t least = 0, greatest = 0;
        if (first <= last)
            any = kept ? counted_extremes<true>(item, n, int16_t(first), int16_t(last), skip, &least, &greatest)
                       : counted_extremes<false>(item, n, int16_t(first), int16_t(last), skip, &least, &greatest);
        smin = least;
        smax = greatest;
    } else {
        ok = each_band_item(obj, nullptr, src, [&](long v, long*) {
            if (!counts(v))
                return false;
            smin = any ? std::min(smin, v) : v;
            smax = any ? std::max(smax, v) : v;
            any = true;
            return false;
        });
    }
    if (!ok)
        return false;
    const long top = long(r.top * r.f), bottom = long(r.bottom * r.f);
    if (any) {
        const long a = r.scaled(smin), b = r.scaled(smax);
        *lo = std::clamp(std::min(a, b), bottom, top);
        *hi = std::clamp(std::max(a, b), bottom, top);
    } else {
        *lo = bottom;
        *hi = top;
    }
    // -1 in MINIMUM or MAXIMUM reads as "not given" to the image window.
    if (*lo == -1)
        *lo = -2;
    if (*hi == -1)
        *hi = 0;
    return true;
}

// The core's special values go with the band image as the numbers its
// samples hold, under their own names: the image window's scans then leave
// them out of the stretch and the histogram, draw them as no data, and its
// read-out names them, as for any image's no-data values.  A rescaled band
// keeps as stored only the values outside its valid range; those inside are
// rescaled with the data (band_display_range leaves them out of its range).
// The library hands the band over in the core's own type (signed bytes as
// signed bytes), so the values stand as the label gives them.
void put_band_specials(ODLTREE image, const QubeKeys& k, const BandRescale* rescaled)
{
    for (int s = 0; s < 7; ++s) {
        const double v = k.special_vals[s];
        if (v == 1e37 || v == 9e36 || !std::isfinite(v))
            continue;
        if (rescaled && (v != std::trunc(v) || v < -32768 || v > 32767 || rescaled->valid(long(v))))
            continue;
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        KyStrtoKwdValue(qube_special_names[s], image, text);
    }
}

// The band view: the band read, rescaled when its core is signed 16-bit,
// and shown in a new image window.
WINDOW band_view(Genstate* g, const QubeKeys& k, int band, short sample_bits, WINDOW qube_dialog)
{
    ql_restore_profile();
    ky_errno = 0;
    KY_OBJECT obj = KyReadImageFromQube(g->lstate->op, band);
    if (!obj) {
        xvt_dm_post_error("%s", ql_image_refusal("Unable to extract image from QUBE", g->lstate).c_str());
        return NULL_WIN;
    }
    // A band the file ends inside shows what it holds; the box says so in
    // the viewer's words, the library's report after them.  One of which
    // no line arrived whole has nothing to show, and is refused as an
    // image is.
    if (long got = 0, of = 0; KyDataShortUnits(&got, &of) && got == 0) {
        KyDeleteObject(obj);
        xvt_dm_post_error("%s", ql_image_refusal("Unable to extract image from QUBE", g->lstate).c_str());
        return NULL_WIN;
    }
    if (ky_errno == KY_WARN_DATA_SHORT && timed_browse != 1) {
        shown_short("KyReadImageFromQube");
        xvt_dm_post_note("Band %d: the qube's file ends inside this band, which is shown as far as the file holds it.",
                         band);
    }
    ODLTREE image = OdlFindObjDesc(obj->odltree, "*IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    char* sample_type = nullptr;
    if (!image || KyKwdValuetoStr("SAMPLE_TYPE", image, &sample_type) != 0 || !sample_type) {
        KyDeleteObject(obj);
        xvt_dm_post_error("Couldn't get SAMPLE_TYPE of image");
        return NULL_WIN;
    }
    short is_real = 0, is_unsigned = 0;
    char* src_code = find_q_code(sample_type, int(k.core_item_bytes), &is_real, &is_unsigned);
    char* dst_code = find_q_code(sample_type, 4, nullptr, nullptr);
    binrep_desc* src = src_code ? KylFindBinrepDescrip(src_code) : nullptr;
    binrep_desc* dst = dst_code ? KylFindBinrepDescrip(dst_code) : nullptr;
    KyFree(src_code);
    KyFree(dst_code);
    bool ok = src && dst;
    if (!ok)
        xvt_dm_post_error("Can't recognize image data type");
    const bool rescale = ok && !is_real && !is_unsigned && k.core_item_bytes == 2;
    long shown_min = 0, shown_max = 0;
    const BandRescale r(k.core_vm_string, k.core_vmax_string, k.mults ? k.mults[band - 1] : 1.0,
                        k.bases ? k.bases[band - 1] : 0.0);
    if (ok)
        put_band_specials(image, k, rescale ? &r : nullptr);
    if (rescale) {
        if (!r.finite()) {
            xvt_dm_post_error("Band %d cannot be shown: its scale (multiplier %g, base %g, from CORE_MULTIPLIER, "
                              "CORE_BASE and the band bin keywords) gives no finite values over the band's valid "
                              "range, so its display scaling is refused.",
                              band, r.m, r.b);
            KylFreeBinrepDescrip(src);
            KylFreeBinrepDescrip(dst);
            KyDeleteObject(obj);
            return NULL_WIN;
        }
        ok = band_display_range(obj, src, r, qube_special_marks(k.special_vals, k.core_item_type, k.core_item_bytes),
                                &shown_min, &shown_max);
        long abs_max = 0, abs_min = 0;
        char* end = static_cast<char*>(obj->data_ptr) + obj->size;
        ok = ok && scaler_signed(k.core_item_bytes, nullptr, obj, end, src, dst, k.mults, band, k.bases,
                                 k.core_vm_string, k.core_vmax_string, &abs_max, &abs_min) == 1;
        if (!ok)
            xvt_dm_post_error("Data scaling failure");
    }
    KylFreeBinrepDescrip(src);
    KylFreeBinrepDescrip(dst);
    if (!ok) {
        KyDeleteObject(obj);
        return NULL_WIN;
    }
    OdlSetObjFilename(obj->odltree, std::string(g->lstate->file_id).substr(0, 100).c_str());
    Genstate* v = new_view_bundle(g, obj->odltree, "*IMAGE", qube_dialog);
    if (!v) {
        KyDeleteObject(obj);
        return NULL_WIN;
    }
    v->lstate->oop = obj;
    std::memcpy(v->browse_call, g->browse_call, sizeof v->browse_call);
    ODLTREE op = v->lstate->op;
    if ((sample_bits && KyLongtoKwdValue("SAMPLE_BITS", op, sample_bits) != 0)) {
        xvt_dm_post_error("Couldn't set SAMPLE_BITS keyword");
        ql_bundle_free(v);
        return NULL_WIN;
    }
    // The image window's 16-bit scaling spans the band's own valid values;
    // the samples keep their rescaled physical values for the read-out.
    if (rescale && KyLongtoKwdValue("MINIMUM", op, shown_min) != 0) {
        xvt_dm_post_error("Couldn't set MINIMUM keyword");
        ql_bundle_free(v);
        return NULL_WIN;
    }
    if (rescale && KyLongtoKwdValue("MAXIMUM", op, shown_max) != 0) {
        xvt_dm_post_error("Couldn't set MAXIMUM keyword");
        ql_bundle_free(v);
        return NULL_WIN;
    }
    bool gone = false;
    const QlStepMark step;
    WINDOW w = ql_open_image_window(v, true, &gone);
    if (w == NULL_WIN) {
        // The image window says why it refuses a band; this box only where
        // nothing was said.
        step.refuse("Image opening routine failed");
        if (!gone)
            ql_bundle_free(v);
        return NULL_WIN;
    }
    return w;
}

// Builds the qube state and the control centre over the first band image.
// The state, or null after a message.
Qstate* first_open(Genstate* g, QubeKeys& k, Planes& planes, WINDOW w, int sample, int line, int band)
{
    auto* q = static_cast<Qstate*>(xvt_mem_zalloc(sizeof(Qstate)));
    char* side = static_cast<char*>(xvt_mem_zalloc(QL_SIDE_DATA_MAX + 1));
    if (!q || !side) {
        xvt_mem_free(q);
        xvt_mem_free(side);
        xvt_dm_post_error("Open QUBE - couldn't allocate memory");
        return nullptr;
    }
    if (!g->tstate) {
        g->tstate = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
        if (!g->tstate) {
            xvt_mem_free(q);
            xvt_mem_free(side);
            xvt_dm_post_error("Open Qube -- can't allocate memory");
            return nullptr;
        }
    }
    if (!g->tstate->dir) {
        g->tstate->dir = static_cast<DIRECTORY*>(xvt_mem_zalloc(sizeof(DIRECTORY)));
        if (!g->tstate->dir || !xvt_fsys_get_dir(g->tstate->dir)) {
            xvt_mem_free(q);
            xvt_mem_free(side);
            xvt_dm_post_error("Unable to find current directory for QUBE.");
            return nullptr;
        }
    }
    q->side_data = side;
    long last_plane[3] = {k.suffix[0], k.suffix[1], k.suffix[2]};
    build_qstate(q, w, sample, line, band, g, k.samples, k.lines, k.bands, k.axes, k.axis_names, k.core_items,
                 k.core_item_bytes, k.core_item_type, k.core_name, k.core_unit, k.spacecraft_name,
                 k.mission_phase_name, k.instrument_id, k.observation_name, k.observation_note, k.product_id,
                 k.instrument_mode_id, k.gain_mode_id, k.core_vm_string, k.core_vmax_string, k.band_bin_unit,
                 k.centres, k.target_name, k.note, k.product_note, k.product_creation_date, k.start_time,
                 k.stop_time, k.native_start_time, k.native_stop_time, k.map_projection_type, k.map_scale,
                 k.map_resolution, k.incidence_angle, k.emission_angle, k.phase_angle, k.record_bytes, k.qube_start,
                 k.suffix_bytes, last_plane, k.storage_order, k.special_vals, planes.name, planes.unit, planes.type,
                 planes.mult, planes.base, planes.fmt, planes.vmin, planes.vmax, planes.nulls, planes.his, planes.lrs,
                 planes.hrs, planes.lis, planes.bytes);
    planes.handed_over();
    // A THEMIS qube has no back-plane descriptors and no floating spectrum.
    q->themis = q->themis_id_added = k.themis ? 1 : 0;
    q->first_image_open = q->first_table_open = 0;
    const WINDOW dlg = xvt_dlg_create_res(WD_MODELESS, QL_DLG_QUBE, -1, DLG_QUBE_eh, reinterpret_cast<long>(q));
    // A dialog whose destroy ran while it was made has let its data go; one
    // whose close waits for a modal loop still has it, and lets it go then.
    if (dlg == NULL_WIN || xvt_vobj_get_data(dlg) != reinterpret_cast<long>(q)) {
        xvt_dm_post_error("Open Qube - couldn't create qube controls");
        q->genstate = nullptr;  // a failed first open leaves the bundle with its caller
        qube_state_free(q);
        return nullptr;
    }
    // From here the state and the product's bundle are the qube's windows'.
    qube_state_adopt(q, dlg);
    xvt_vobj_set_title(dlg, ql_title("QUBE Control Center - ", g->lstate->file_id).c_str());
    Genstate* v = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    if (v && v->tstate) {
        v->tstate->second_paging_dialog = dlg;
        q->i_rct = v->tstate->init_rct;
        q->i_win_rct = v->tstate->rct;
    }
    set_count_text(dlg, 15, band, k.bands);
    set_count_text(dlg, 14, line, k.lines);
    set_count_text(dlg, 13, sample, k.samples);
    for (int id : {14, 13, 5})
        if (WINDOW c = xvt_win_get_ctl(dlg, id))
            xvt_vobj_set_enabled(c, FALSE);
    if (k.bands <= 1)
        if (WINDOW c = xvt_win_get_ctl(dlg, 6))
            xvt_vobj_set_enabled(c, FALSE);
    q->curr_image_win = w;
    return q;
}

}  // namespace

// ---------------------------------------------------------------------------

QubeKeys::~QubeKeys()
{
    free_stuff(centres, bases, mults, bbctr_string, bbb_string, bbm_string, band_bin_unit, observation_note,
               core_vm_string, core_vmax_string);
    xvt_mem_free(core_items);
}

long QubeKeys::backplanes() const
{
    switch (storage_order) {
    case QUBE_BIL: return suffix[1];
    case QUBE_BIP: return suffix[0];
    default: return suffix[2];
    }
}

bool qube_read_keys(ODLTREE lp, ODLTREE op, QubeKeys* k)
{
    KEYWORD* id = OdlFindKwd(lp, "INSTRUMENT_ID", "*", 1, ODL_SCOPE_SUBTREE);
    k->themis = id && OdlGetKwdValue(id) && std::strstr(OdlGetKwdValue(id), "THEMIS");
    if (!get_first_kwds(&k->axes, op, k->axis_names, &k->core_items, &k->storage_order))
        return false;
    get_lots_of_kwds(op, &k->core_item_type, &k->core_name, &k->core_unit, &k->spacecraft_name,
                     &k->mission_phase_name, &k->instrument_id, &k->observation_name, &k->obs_note_1,
                     &k->product_id, &k->instrument_mode_id, &k->gain_mode_id, &k->target_name, &k->note,
                     &k->product_note, &k->product_creation_date, &k->start_time, &k->stop_time,
                     &k->native_start_time, &k->native_stop_time, &k->map_projection_type, &k->map_scale,
                     &k->map_resolution, &k->incidence_angle, &k->emission_angle, &k->phase_angle);
    if (!get_third_kwds(&k->observation_note, k->obs_note_1, op, &k->core_item_bytes, k->core_items, &k->samples,
                        &k->lines, &k->bands, lp, &k->bbctr_string, &k->centres, &k->bases, &k->bbb_string,
                        &k->mults, &k->bbm_string, &k->band_bin_unit, &k->core_vm_string, &k->core_vmax_string,
                        &k->record_bytes, &k->qube_start, &k->suffix_bytes, k->suffix, k->storage_order,
                        k->special_vals, k->core_item_type, k->say_assumed))
        return false;
    return true;
}

int scaler_signed(long core_item_bytes, void* test_ptr, KY_OBJECT image_object, void* final_ptr,
                  binrep_desc* src_descrp, binrep_desc* dst_descrp, double* bbm_array, int band, double* bbb_array,
                  char* core_vm_string, char* core_vmax_string, long* pabs_max_scaled_core,
                  long* pabs_min_scaled_core)
{
    (void)test_ptr;
    (void)dst_descrp;
    if (!image_object || !image_object->data_ptr || !src_descrp || core_item_bytes != 2 || band < 1)
        return 0;
    const BandRescale r(core_vm_string, core_vmax_string, bbm_array ? bbm_array[band - 1] : 1.0,
                        bbb_array ? bbb_array[band - 1] : 0.0);
    if (!r.finite())
        return 0;
    if (pabs_max_scaled_core)
        *pabs_max_scaled_core = long(r.top * r.f);
    if (pabs_min_scaled_core)
        *pabs_min_scaled_core = long(r.bottom * r.f);
    if (host_order_int2(src_descrp)) {
        // Through a table of what each value the band holds becomes: one
        // lookup an item rather than the arithmetic on each of a million
        // items, and a table only as wide as the band's values, which a
        // real band keeps to a small part of the 65536.
        long n = 0;
        int16_t* item = host_items(image_object, static_cast<char*>(final_ptr), &n);
        if (n == 0)
            return 1;
        int16_t least = INT16_MAX, greatest = INT16_MIN;
        for (long k = 0; k < n; ++k) {
            least = std::min(least, item[k]);
            greatest = std::max(greatest, item[k]);
        }
        std::vector<int16_t> to(size_t(long(greatest) - long(least) + 1));
        for (long v = least; v <= greatest; ++v)
            to[size_t(v - least)] = int16_t(r.valid(v) ? r.scaled(v) : v);
        for (long k = 0; k < n; ++k)
            item[k] = to[size_t(item[k] - least)];
        return 1;
    }
    return each_band_item(image_object, static_cast<char*>(final_ptr), src_descrp, [&r](long v, long* out) {
        if (!r.valid(v))
            return false;
        *out = r.scaled(v);
        return true;
    });
}

std::string qube_spectrum_slot(bool real, double stored, double multiplier, double base, double vmin, double vmax,
                               bool has_vmin, bool has_vmax)
{
    const size_t slot = real ? 19 : 18;
    const bool outside = (has_vmin && stored < vmin) || (has_vmax && stored > vmax);
    char text[96];
    if (!real) {
        if (outside)
            std::snprintf(text, sizeof text, "   [%lld]", static_cast<long long>(stored));
        else
            std::snprintf(text, sizeof text, "   %.5g", stored * multiplier + base);
        return std::string(text).substr(0, slot);
    }
    const double v = outside ? stored : stored * multiplier + base;
    // The most digits that leave the exponent whole inside the slot.
    for (int precision = 16; precision >= 1; --precision) {
        std::snprintf(text, sizeof text, outside ? "  [%.*g]" : "   %.*g", precision, v);
        if (std::strlen(text) <= slot)
            return text;
    }
    return std::string(text).substr(0, slot);
}

Genstate* qube_spectrum_bundle(Genstate* product, const QubeKeys& k, int sample, int line, int band,
                               WINDOW qube_dialog, short is_floating)
{
    (void)band;  // a spectrum holds every band of the pixel
    std::string error;
    int held = 0;
    KY_OBJECT obj = qs_read_spectrum_table(product->lstate->op, line, sample, int(k.bands), k.mults, k.bases,
                                           k.core_vm_string, k.core_vmax_string, product->lstate->file_id, &error,
                                           &held);
    if (!obj) {
        xvt_dm_post_error("%s", error.c_str());
        return nullptr;
    }
    // A spectrum the file ends inside shows the bands it holds; the box
    // says which in the viewer's words, the library's report after them,
    // as for a band image the file ends inside.
    if (held < k.bands && timed_browse != 1) {
        shown_short("KyReadSpectrumFromQube");
        if (held == 1)
            xvt_dm_post_note("Sample %d, line %d: the qube's file ends inside this pixel's spectrum, which is shown "
                             "as far as the file holds it: band 1 of %ld.",
                             sample, line, k.bands);
        else
            xvt_dm_post_note("Sample %d, line %d: the qube's file ends inside this pixel's spectrum, which is shown "
                             "as far as the file holds it: bands 1 to %d of %ld.",
                             sample, line, held, k.bands);
    }
    ODLTREE root = obj->odltree;
    const long bands = k.bands;
    const bool has_vmin = qube_number_text(k.core_vm_string), has_vmax = qube_number_text(k.core_vmax_string);
    const double vmin = has_vmin ? std::strtod(k.core_vm_string, nullptr) : -1e37;
    const double vmax = has_vmax ? std::strtod(k.core_vmax_string, nullptr) : 1e37;

    Genstate* v = new_view_bundle(product, root, "*SPECTRUM", qube_dialog);
    if (!v) {
        KyDeleteObject(obj);
        return nullptr;
    }
    Tstate* t = v->tstate;
    t->qube_oop = obj;
    t->bands_in_qube = int(bands);
    t->bands_held = held;
    t->core_valid_min = vmin;
    t->core_valid_max = vmax;
    t->floating_table = is_floating;
    t->base_array = static_cast<double*>(xvt_mem_zalloc(sizeof(double) * size_t(bands)));
    t->mult_array = static_cast<double*>(xvt_mem_zalloc(sizeof(double) * size_t(bands)));
    t->center_array = static_cast<double*>(xvt_mem_zalloc(sizeof(double) * size_t(bands)));
    t->unit_string = static_cast<char*>(xvt_mem_zalloc(16));
    if (!t->base_array || !t->mult_array || !t->center_array || !t->unit_string) {
        xvt_dm_post_error("Insufficient memory");
        qube_free_view_bundle(v);
        return nullptr;
    }
    std::memcpy(t->base_array, k.bases, sizeof(double) * size_t(bands));
    std::memcpy(t->mult_array, k.mults, sizeof(double) * size_t(bands));
    std::memcpy(t->center_array, k.centres, sizeof(double) * size_t(bands));
    const std::string unit = k.band_bin_unit ? k.band_bin_unit : "";
    const std::string shown = unit.size() < 16 ? unit : unit.substr(0, 12) + "...";
    std::memcpy(t->unit_string, shown.c_str(), std::min<size_t>(shown.size(), 15));
    return v;
}

void qube_free_view_bundle(Genstate* v)
{
    if (!v)
        return;
    if (Tstate* t = v->tstate) {
        KyDeleteObject(t->qube_oop);
        t->qube_oop = nullptr;
        xvt_mem_free(t->base_array);
        xvt_mem_free(t->mult_array);
        xvt_mem_free(t->center_array);
        xvt_mem_free(t->unit_string);
        t->base_array = t->mult_array = t->center_array = nullptr;
        t->unit_string = nullptr;
    }
    ql_bundle_free(v);
}

WINDOW open_qube(Genstate* genstate, int sample, int line, int band, short already_opened, short view_as_image,
                 short sample_bits, RCT* rectangle, WINDOW qube_dialog, short is_floating)
{
    (void)rectangle;
    if (!genstate || !genstate->lstate || !genstate->lstate->op || !genstate->lstate->lp) {
        xvt_dm_post_error("Open Qube - invalid state");
        return NULL_WIN;
    }
    // A view made for an open qube: the product's bundle stays whole for
    // the whole making, whatever closes while it is made.
    struct Keep {
        Genstate* g;
        explicit Keep(Genstate* held) : g(held) { if (g) ql_bundle_hold(g, NULL_WIN); }
        ~Keep() { if (g) ql_bundle_drop(g); }
        Keep(const Keep&) = delete;
        Keep& operator=(const Keep&) = delete;
    } keep(already_opened && ql_bundle_holders(genstate) > 0 ? genstate : nullptr);
    ODLTREE lp = genstate->lstate->lp, op = genstate->lstate->op;
    mark_themis(lp, op);
    QubeKeys k;
    k.say_assumed = !already_opened;
    if (!qube_read_keys(lp, op, &k))
        return NULL_WIN;

    Planes planes;
    if (!k.themis && !already_opened) {
        planes.n = k.backplanes();
        if (!prep_backplanes(planes.n, genstate, &planes.name, &planes.unit, &planes.type, &planes.mult,
                             &planes.base, &planes.fmt, &planes.bytes, &planes.vmin, &planes.vmax, &planes.nulls,
                             &planes.lis, &planes.his, &planes.lrs, &planes.hrs))
            return NULL_WIN;
    }
    // Marked for as long as the view is made, however the making ends; the
    // state is taken afresh at the end, as the making can close the centre.
    struct OpeningView {
        WINDOW dialog;
        explicit OpeningView(WINDOW d) : dialog(d)
        {
            if (Qstate* q = qube_state_of_dialog(dialog))
                q->opening_view = 1;
        }
        ~OpeningView()
        {
            if (Qstate* q = qube_state_of_dialog(dialog))
                q->opening_view = 0;
        }
    } opening(already_opened ? qube_dialog : NULL_WIN);
    // Files are reached through the product's path; the working directory
    // stays where the user left it.
    WINDOW w = NULL_WIN;
    Genstate* view = nullptr;
    Qstate* first = nullptr;
    if (view_as_image) {
        w = band_view(genstate, k, band, sample_bits, qube_dialog);
        if (w == NULL_WIN)
            return NULL_WIN;
        view = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
        if (!already_opened && !(first = first_open(genstate, k, planes, w, sample, line, band)))
            return NULL_WIN;
    } else {
        Genstate* v = qube_spectrum_bundle(genstate, k, sample, line, band, qube_dialog, is_floating);
        if (!v)
            return NULL_WIN;
        const QlStepMark step;
        w = open_table(v);
        if (w == NULL_WIN) {
            step.refuse("Table opening routine failed");
            qube_free_view_bundle(v);
            return NULL_WIN;
        }
        view = v;
    }
    // Taken only now: opening the view can close the control centre.
    Qstate* q = already_opened ? qube_state_of_dialog(qube_dialog) : nullptr;
    // The view holds the product's bundle while it is open: a view closed
    // while it was made holds its own bundle no more.
    if (view && ql_window_holds(w, view))
        qube_window_holds(q ? q : first, w, false);
    if (view_as_image) {
        if (q)
            q->curr_image_win = w;
    } else if (q) {
        q->floating_table = is_floating;
    } else if (already_opened && is_floating) {
        // The centre closed while the hidden table was made: nothing would
        // ever show or close it.
        xvt_vobj_destroy(w);
        return NULL_WIN;
    } else {
        xvt_dm_post_warning("Spectrum error.  Displayed QUBE may not behave correctly.");
    }
    set_view_menus(w, view_as_image != 0);
    return w;
}

int show_spectrum_table(Qstate* qube_state, WINDOW parent_win, int sample, int line, int band)
{
    (void)band;
    if (!qube_state || !qube_state->genstate || !qube_state->genstate->lstate)
        return 0;
    // A THEMIS qube moves the cursor only; its spectra are the control
    // centre's spectrum view.
    KEYWORD* id = OdlFindKwd(qube_state->genstate->lstate->lp, "INSTRUMENT_ID", "*", 1, ODL_SCOPE_SUBTREE);
    if (id && OdlGetKwdValue(id) && std::strstr(OdlGetKwdValue(id), "THEMIS"))
        return 1;
    const WINDOW image = qube_state->curr_image_win;
    if (image == NULL_WIN) {
        xvt_dm_post_warning("Unable to find existing window");
        return 0;
    }
    if (!qube_window_open(qube_state, image)) {
        xvt_dm_post_warning("Unable to find valid existing window");
        return 0;
    }
    Genstate* ig = reinterpret_cast<Genstate*>(xvt_vobj_get_data(image));
    long bits = 0;
    if (!ig || !ig->lstate || KyKwdValuetoLong("SAMPLE_BITS", ig->lstate->op, &bits) != 0) {
        xvt_dm_post_error("Couldn't get SAMPLE_BITS keyword");
        return 0;
    }
    if (qube_state_of_dialog(parent_win) != qube_state) {
        xvt_dm_post_warning("Unable to find window");
        return 0;
    }
    const WINDOW table =
        open_qube(qube_state->genstate, sample, line, qube_state->band, 1, 0, short(bits), nullptr, parent_win, 1);
    // The opening may have closed the control centre and freed the state.
    Qstate* q = qube_state_of_dialog(parent_win);
    if (!q || !qube_window_open(q, table))
        return 0;
    q->view_as_image = 0;
    return 1;
}

void qube_band_image_click(WINDOW image_win, PNT pixel)
{
    Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(image_win));
    if (!g || !g->tstate || !g->tstate->is_from_qube || pixel.h < 0 || pixel.v < 0)
        return;
    const WINDOW dlg = g->tstate->second_paging_dialog;
    Qstate* q = qube_state_of_dialog(dlg);
    if (!q)
        return;
    // The spectrum is read at the cursor, which moves to the pixel clicked;
    // a spectrum that cannot be shown leaves it, and everything else of the
    // qube, where it was.
    const int sample_was = q->sample, line_was = q->line;
    q->sample = pixel.h + 1;
    q->line = pixel.v + 1;
    // The counts and step buttons follow the click as they follow a step:
    // a button left as the last position set it would refuse a step the
    // new position allows.  A button that goes off takes the focus with
    // it, perhaps into a Go To field, whose event closes a control centre
    // left without a view: the state is taken again.
    qube_show_cursor(dlg, q);
    q = qube_state_of_dialog(dlg);
    if (!q)
        return;
    const QlStepMark step;
    if (show_spectrum_table(q, dlg, q->sample, q->line, q->band))
        return;
    if ((q = qube_state_of_dialog(dlg)) != nullptr) {
        q->sample = sample_was;
        q->line = line_was;
        qube_show_cursor(dlg, q);
    }
    step.refuse("Spectrum cannot be displayed");
}
