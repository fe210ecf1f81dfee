// jp2_palette.cpp - a JP2 file's palette and component mapping, applied by
// the driver itself.  OpenJPEG decodes every component of a file with a
// palette and then builds every channel the mapping lists, at four bytes a
// sample: a palette of 255 columns over an image of 1000 x 1000 asked for a
// gigabyte to show one band.  Here the decoder is told to leave the boxes
// alone; it decodes only the components the channels shown come from, and
// only those channels are built, with OpenJPEG's own rules (an index
// outside the palette takes its nearest entry, an entry its column's bits
// as they stand).  A raw output takes its channel through the palette as
// its rows are packed, tile by tile or strip by strip like any other
// product's; the other writers take an image of the channels shown, built
// from the whole decode.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "jp2_driver.h"

namespace jp2d {

namespace {

uint32_t be(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v = v << 8 | p[k];
    return v;
}

}  // namespace

bool read_palette(const uint8_t* b, size_t n, Source::Palette* p)
{
    if (n < 3) return false;
    const int entries = int(be(b, 2)), columns = b[2];
    if (entries < 1 || entries > 1024 || columns < 1 || n < 3 + size_t(columns)) return false;
    p->entries = entries;
    p->prec.resize(size_t(columns));
    p->sgnd.resize(size_t(columns));
    for (int i = 0; i < columns; ++i) {
        p->prec[size_t(i)] = (b[3 + i] & 0x7F) + 1;
        p->sgnd[size_t(i)] = (b[3 + i] & 0x80) != 0;
    }
    size_t at = 3 + size_t(columns);
    p->values.resize(size_t(entries) * size_t(columns));
    for (size_t v = 0; v < p->values.size(); ++v) {
        const int bytes = std::min((p->prec[v % size_t(columns)] + 7) / 8, 4);
        if (n < at + size_t(bytes)) return false;
        // Kept as OpenJPEG keeps them: the bits as they stand, not widened
        // by their sign.
        p->values[v] = int32_t(be(b + at, bytes));
        at += size_t(bytes);
    }
    return true;
}

bool read_mapping(const uint8_t* b, size_t n, std::vector<Source::Mapping>* m)
{
    m->clear();
    for (size_t at = 0; at + 4 <= n; at += 4) m->push_back({uint16_t(be(b + at, 2)), b[at + 2], b[at + 3]});
    return !m->empty() && n % 4 == 0;
}

bool choose_palette_channels(Source& src, const Siz& siz, const std::vector<OPJ_UINT32>& shown,
                             std::vector<OPJ_UINT32>* from)
{
    const size_t columns = src.palette.prec.size();
    for (size_t i = 0; i < src.mapping.size(); ++i) {
        const Source::Mapping& m = src.mapping[i];
        std::string wrong;
        if (m.cmp >= siz.comps.size())
            wrong = "names component " + std::to_string(m.cmp) + " of " + std::to_string(siz.comps.size());
        else if (m.mtyp > 1)
            wrong = "has the mapping type " + std::to_string(m.mtyp);
        else if (m.mtyp == 1 && m.pcol >= columns)
            wrong = "names palette column " + std::to_string(m.pcol) + " of " + std::to_string(columns);
        if (!wrong.empty()) {
            report_error("The JP2 file's component mapping box " + wrong + " for channel " + std::to_string(i + 1) +
                         ".");
            return false;
        }
    }
    src.shown.assign(shown.begin(), shown.end());
    from->clear();
    for (OPJ_UINT32 ch : shown) from->push_back(src.mapping[ch].cmp);
    std::sort(from->begin(), from->end());
    from->erase(std::unique(from->begin(), from->end()), from->end());
    return true;
}

void take_palette_column(const Source& src, int ch, RawOut* o)
{
    const Source::Mapping& m = src.mapping[size_t(ch)];
    if (m.mtyp != 1) return;
    o->palette = src.palette.values.data() + m.pcol;
    o->palette_stride = src.palette.prec.size();
    o->palette_top = src.palette.entries - 1;
    o->palette_prec = src.palette.prec[m.pcol];
    o->palette_sgnd = src.palette.sgnd[m.pcol];
}

void pack_out(const RawOut& o, const opj_image_comp_t& c, const OPJ_INT32* src, size_t n, uint8_t* d)
{
    if (!o.palette) {
        pack_row(c, src, n, o.bytes, o.big_endian, d);
        return;
    }
    // The column's entries in runs of a few thousand, each packed before
    // the next is read: the packed bytes of a run end no later than its
    // indices did, so a row packed over its own samples loses none unread.
    opj_image_comp_t column = c;
    column.prec = OPJ_UINT32(o.palette_prec);
    column.sgnd = o.palette_sgnd ? 1 : 0;
    constexpr size_t kRun = 4096;
    OPJ_INT32 run[kRun];
    for (size_t at = 0; at < n; at += kRun) {
        const size_t k = std::min(kRun, n - at);
        for (size_t i = 0; i < k; ++i)
            run[i] = o.palette[size_t(std::clamp(src[at + i], 0, o.palette_top)) * o.palette_stride];
        pack_row(column, run, k, o.bytes, o.big_endian, d + at * size_t(o.bytes));
    }
}

Image map_palette(const Source& src, opj_image_t* decoded)
{
    const auto place = [&](uint16_t cmp) {
        if (src.shown_from.empty()) return size_t(cmp);
        return size_t(std::lower_bound(src.shown_from.begin(), src.shown_from.end(), OPJ_UINT32(cmp)) -
                      src.shown_from.begin());
    };
    // A component that makes one channel alone is mapped in its own
    // buffer, which the channel takes over: the decode holds no second
    // copy of it.
    std::vector<int> uses(decoded->numcomps);
    for (int ch : src.shown) ++uses[place(src.mapping[size_t(ch)].cmp)];
    std::vector<opj_image_cmptparm_t> shape(src.shown.size());
    for (size_t j = 0; j < src.shown.size(); ++j) {
        const Source::Mapping& m = src.mapping[size_t(src.shown[j])];
        const opj_image_comp_t& c = decoded->comps[place(m.cmp)];
        opj_image_cmptparm_t& p = shape[j];
        p = opj_image_cmptparm_t{};
        p.dx = c.dx, p.dy = c.dy, p.w = c.w, p.h = c.h, p.x0 = c.x0, p.y0 = c.y0;
        p.prec = m.mtyp == 1 ? OPJ_UINT32(src.palette.prec[m.pcol]) : c.prec;
        p.sgnd = m.mtyp == 1 ? (src.palette.sgnd[m.pcol] ? 1 : 0) : c.sgnd;
    }
    Image out(opj_image_tile_create(OPJ_UINT32(shape.size()), shape.data(), OPJ_CLRSPC_UNKNOWN));
    if (!out) return out;
    out->x0 = decoded->x0, out->y0 = decoded->y0, out->x1 = decoded->x1, out->y1 = decoded->y1;
    const size_t columns = src.palette.prec.size();
    const int32_t top = src.palette.entries - 1;
    for (size_t j = 0; j < src.shown.size(); ++j) {
        const Source::Mapping& m = src.mapping[size_t(src.shown[j])];
        opj_image_comp_t& c = decoded->comps[place(m.cmp)];
        const size_t n = size_t(c.w) * c.h;
        OPJ_INT32* dst = nullptr;
        if (uses[place(m.cmp)] == 1) {
            dst = c.data;
            c.data = nullptr;
        } else {
            dst = static_cast<OPJ_INT32*>(opj_image_data_alloc(n * sizeof(OPJ_INT32)));
            if (!dst) return nullptr;
            std::copy(c.data, c.data + n, dst);
        }
        out->comps[j].data = dst;
        if (m.mtyp == 0) continue;
        const int32_t* column = src.palette.values.data() + m.pcol;
        for (size_t i = 0; i < n; ++i) dst[i] = column[size_t(std::clamp(dst[i], 0, top)) * columns];
    }
    return out;
}

}  // namespace jp2d
