// Generated spectral qubes for the spectrum tests: an attached-label qube
// in any of the three storage orders, with sample, line and band suffixes,
// whose core value at (sample, line, band) and back-plane value at (sample,
// line, plane) are known functions.
#ifndef QUORVEL_TESTS_SPECTRUM_QUBE_FIXTURE_H
#define QUORVEL_TESTS_SPECTRUM_QUBE_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Each field shapes both the label and the data bytes, so the two always agree; `order` picks the
// row used in every per-order table below (0, 1 or 2), and the suffix counts are whole 4-byte
// items, with `backplanes` being the band-axis suffix count.
struct SpectrumQubeSpec {
    int order = 0;  // 0 BSQ, 1 BIL, 2 BIP
    int samples = 4, lines = 3, bands = 5;
    int sample_suffix = 0, line_suffix = 0, backplanes = 0;
    // With `real` the core value is written as a 4-byte float; otherwise it is cast to int16_t,
    // which drops any fraction.
    bool real = false;  // IEEE_REAL 4-byte core, else MSB_INTEGER 2-byte
    std::string extra_qube_keywords;  // more keyword lines inside the QUBE object
    // The default list is built in label_text as 0.5 + 0.5 * b cut to five characters, so band 1
    // is "1.000", band 2 "1.500", and so on.
    std::string centers;              // BAND_BIN_CENTER value; empty: 1.0, 1.5, 2.0 ...
    std::string instrument = "\"TEST_SPECTROMETER\"";
    // Stored core value and back-plane value (plane from 0) at a 1-based pixel.
    std::function<double(int s, int l, int b)> core = [](int s, int l, int b) { return s * 100 + l * 10 + b; };
    std::function<float(int s, int l, int k)> plane = [](int s, int l, int k) {
        return float(1000 * (k + 1) + s + l / 100.0);
    };
};

// Construction writes the whole file, label then data, and destruction deletes it, so the object
// owns the file for its lifetime.
class SpectrumQube {
public:
    // The label and the data are each padded to whole records of this size, and ^QUBE counts
    // records from 1.
    static constexpr int kRecord = 512;

    SpectrumQube(const std::string& path, const SpectrumQubeSpec& spec) : path_(path), spec_(spec)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::string data = bytes();
        std::string label;
        int label_records = 1;
        // The label states its own record count, so a larger count can lengthen the text; the
        // count is raised until the text fits. For example, 600 bytes of label with 1 record needs
        // 2 records, and it is built again with 2.
        for (;;) {
            label = label_text(label_records, long((data.size() + kRecord - 1) / kRecord));
            if (label.size() <= size_t(label_records) * kRecord)
                break;
            label_records = int((label.size() + kRecord - 1) / kRecord);
        }
        // Padding with blanks makes the core start exactly at label_records * 512, which is where
        // ^QUBE points.
        label.resize(size_t(label_records) * kRecord, ' ');
        std::string body = data;
        // The data is zero-filled up to a record boundary, matching the data_records that
        // FILE_RECORDS was given.
        body.resize((data.size() + kRecord - 1) / kRecord * kRecord, '\0');
        FILE* f = std::fopen(path.c_str(), "wb");
        // If the file can't be opened, nothing is written, yet the offset below is still set.
        if (f) {
            std::fwrite(label.data(), 1, label.size(), f);
            std::fwrite(body.data(), 1, body.size(), f);
            std::fclose(f);
        }
        // This is the byte offset of the first core item in the file.
        offset_ = long(label.size());
    }
    ~SpectrumQube() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }
    long qube_offset() const { return offset_; }

    // Big-endian item bytes.
    static void put_be(std::string* out, const void* v, size_t n)
    {
        const unsigned char* p = static_cast<const unsigned char*>(v);
        for (size_t i = 0; i < n; ++i)
            out->push_back(char(p[n - 1 - i]));
    }

private:
    std::string label_text(int label_records, long data_records) const
    {
        const SpectrumQubeSpec& q = spec_;
        // Each table has one row per storage order, and its first entry is the fastest-varying
        // axis.
        static const char* const axes[3] = {"(SAMPLE,LINE,BAND)", "(SAMPLE,BAND,LINE)", "(BAND,SAMPLE,LINE)"};
        const int dims[3][3] = {{q.samples, q.lines, q.bands}, {q.samples, q.bands, q.lines},
                                {q.bands, q.samples, q.lines}};
        // The suffix counts follow the same axis order, so the back-plane count sits at the band
        // axis's place.
        const int sfx[3][3] = {{q.sample_suffix, q.line_suffix, q.backplanes},
                               {q.sample_suffix, q.backplanes, q.line_suffix},
                               {q.backplanes, q.sample_suffix, q.line_suffix}};
        const int* d = dims[q.order];
        const int* x = sfx[q.order];
        std::string centers = q.centers;
        if (centers.empty()) {
            centers = "(";
            for (int b = 1; b <= q.bands; ++b)
                centers += std::to_string(0.5 + 0.5 * b).substr(0, 5) + (b < q.bands ? "," : ")");
        }
        std::string t = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n";
        // The total is the label records plus the padded data records.
        t += "FILE_RECORDS = " + std::to_string(label_records + data_records) + "\r\n";
        t += "LABEL_RECORDS = " + std::to_string(label_records) + "\r\n";
        t += "^QUBE = " + std::to_string(label_records + 1) + "\r\n";
        t += "INSTRUMENT_ID = " + q.instrument + "\r\n";
        t += "OBJECT = QUBE\r\n  AXES = 3\r\n  AXIS_NAME = " + std::string(axes[q.order]) + "\r\n";
        t += "  CORE_ITEMS = (" + std::to_string(d[0]) + "," + std::to_string(d[1]) + "," + std::to_string(d[2]) +
             ")\r\n";
        t += q.real ? "  CORE_ITEM_BYTES = 4\r\n  CORE_ITEM_TYPE = IEEE_REAL\r\n"
                    : "  CORE_ITEM_BYTES = 2\r\n  CORE_ITEM_TYPE = MSB_INTEGER\r\n";
        t += "  CORE_BASE = 0.0\r\n  CORE_MULTIPLIER = 1.0\r\n  CORE_NAME = RADIANCE\r\n"
             "  CORE_UNIT = \"W/m^2\"\r\n";
        // SUFFIX_BYTES is fixed at 4 because bytes() writes every suffix item as 4 bytes.
        t += "  SUFFIX_BYTES = 4\r\n  SUFFIX_ITEMS = (" + std::to_string(x[0]) + "," + std::to_string(x[1]) + "," +
             std::to_string(x[2]) + ")\r\n";
        // The band-suffix keywords appear only when there are back-planes; each plane is named
        // PLANE_k, with unit DEGREE and a 4-byte IEEE_REAL item.
        if (q.backplanes > 0) {
            std::string names = "(", units = "(", types = "(", bytes = "(";
            for (int k = 0; k < q.backplanes; ++k) {
                const char* sep = k + 1 < q.backplanes ? "," : ")";
                names += "PLANE_" + std::to_string(k + 1) + sep;
                units += std::string("DEGREE") + sep;
                types += std::string("IEEE_REAL") + sep;
                bytes += std::string("4") + sep;
            }
            t += "  BAND_SUFFIX_NAME = " + names + "\r\n  BAND_SUFFIX_UNIT = " + units +
                 "\r\n  BAND_SUFFIX_ITEM_TYPE = " + types + "\r\n  BAND_SUFFIX_ITEM_BYTES = " + bytes + "\r\n";
        }
        // Caller keywords land inside the QUBE object, just before the BAND_BIN group.
        t += q.extra_qube_keywords;
        t += "  GROUP = BAND_BIN\r\n    BAND_BIN_CENTER = " + centers + "\r\n    BAND_BIN_UNIT = MICROMETER\r\n"
             "  END_GROUP = BAND_BIN\r\nEND_OBJECT = QUBE\r\nEND\r\n";
        return t;
    }

    // The qube's bytes in storage order: core items of 2 or 4 bytes, every
    // suffix item 4 bytes (back-plane items the plane values, others 0).
    std::string bytes() const
    {
        const SpectrumQubeSpec& q = spec_;
        std::string out;
        // Axis sizes and suffixes in storage order, and which axis is which.
        int K[3], X[3];
        char role[3];
        if (q.order == 0) {
            K[0] = q.samples, K[1] = q.lines, K[2] = q.bands;
            X[0] = q.sample_suffix, X[1] = q.line_suffix, X[2] = q.backplanes;
            role[0] = 's', role[1] = 'l', role[2] = 'b';
        } else if (q.order == 1) {
            K[0] = q.samples, K[1] = q.bands, K[2] = q.lines;
            X[0] = q.sample_suffix, X[1] = q.backplanes, X[2] = q.line_suffix;
            role[0] = 's', role[1] = 'b', role[2] = 'l';
        } else {
            K[0] = q.bands, K[1] = q.samples, K[2] = q.lines;
            X[0] = q.backplanes, X[1] = q.sample_suffix, X[2] = q.line_suffix;
            role[0] = 'b', role[1] = 's', role[2] = 'l';
        }
        // The innermost loop walks the fastest axis; each axis runs over its core size plus its
        // suffix count, so the suffixes follow the core along that axis.
        for (int i3 = 0; i3 < K[2] + X[2]; ++i3)
            for (int i2 = 0; i2 < K[1] + X[1]; ++i2)
                for (int i1 = 0; i1 < K[0] + X[0]; ++i1) {
                    const int idx[3] = {i1, i2, i3};
                    int s = 0, l = 0, b = 0;
                    bool in_core = true, backplane = true;
                    for (int a = 0; a < 3; ++a) {
                        // An item is core only when its index is inside the core on all three
                        // axes.
                        const bool core = idx[a] < K[a];
                        in_core = in_core && core;
                        // A back-plane item needs the sample and the line inside the core and the
                        // band in its suffix; suffix corners, such as a sample-suffix column
                        // crossing a back-plane, fall through and are written as zero.
                        if (role[a] == 's')
                            s = idx[a] + 1, backplane = backplane && core;
                        else if (role[a] == 'l')
                            l = idx[a] + 1, backplane = backplane && core;
                        else
                            b = idx[a] + 1, backplane = backplane && !core;
                    }
                    if (in_core) {
                        const double v = q.core(s, l, b);
                        if (q.real) {
                            const float f = float(v);
                            put_be(&out, &f, 4);
                        } else {
                            const int16_t i = int16_t(v);
                            put_be(&out, &i, 2);
                        }
                    } else if (backplane) {
                        // For a band-suffix item, b is bands + k + 1, so k = b - 1 - bands; with 5
                        // bands, the first plane has b = 6 and k = 0.
                        const float f = q.plane(s, l, b - 1 - q.bands);
                        put_be(&out, &f, 4);
                    } else {
                        out.append(4, '\0');
                    }
                }
        return out;
    }

    std::string path_;
    SpectrumQubeSpec spec_;
    long offset_ = 0;
};

#endif
