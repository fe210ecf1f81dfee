// Large real JPEG 2000 products as the viewer opens them: HiRISE RDRs
// coded as one tile (the corpus's ESP_013951_1955_RED at 19,243 x 67,395,
// the largest RED at 30,000 x 120,000, a 3-band COLOR product of 12,000 x
// 60,000), every packet empty so that the file costs little to make and
// the decoder sets up and walks it as it does the real one, with bytes
// after the packets standing for the data a real product holds.  For each, the
// decode driver decodes the block the viewer asks for (with the label's
// size and bands, as the viewer passes them), against OpenJPEG's own decode
// of the same window of every component in one go (opj_set_decode_area and
// opj_decode, nothing written), on the same threads, OpenJPEG before and
// after each driver decode.  Each decode runs in a fresh process, which
// reports its time and peak resident memory (VmHWM).  Printed as ratios
// against OpenJPEG, beside the targets; the time target stands with the
// spread OpenJPEG shows against itself in the run (how far its two runs
// around a driver decode differ, the median).  A shape the driver refuses is a miss.
//
// Usage: jp2_real_shapes_bench [threads [scratch dir]]   (threads: 8)
// Exit status 0 when every target is met, 1 otherwise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


#include <openjpeg.h>

#include "child_runs.h"
#include "jp2_decoder.h"
#include "jp2_real_shapes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTimeTarget = 1.5;  // the driver's time against OpenJPEG's
constexpr double kPeakTarget = 1.0;  // ... and its peak memory

// OpenJPEG's decode of the window x0, y0, x1, y1 of every component.
bool opj_window(const std::string& file, int threads, int x0, int y0, int x1, int y1)
{
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_set_error_handler(codec, [](const char*, void*) {}, nullptr);
    opj_set_warning_handler(codec, [](const char*, void*) {}, nullptr);
    opj_set_info_handler(codec, [](const char*, void*) {}, nullptr);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    bool ok = opj_setup_decoder(codec, &p);
    if (ok && threads > 1) ok = opj_codec_set_threads(codec, threads);
    opj_stream_t* st = opj_stream_create_default_file_stream(file.c_str(), OPJ_TRUE);
    opj_image_t* img = nullptr;
    ok = ok && st && opj_read_header(st, codec, &img) && opj_set_decode_area(codec, img, x0, y0, x1, y1) &&
         opj_decode(codec, st, img) && opj_end_decompress(codec, st);
    opj_image_destroy(img);
    if (st) opj_stream_destroy(st);
    opj_destroy_codec(codec);
    return ok;
}

// The driver's decode of the region into `bands` raw files, weighed against
// the label's size and bands; its statistics sent away.
bool driver(const std::string& file, const std::string& dir, int threads, const char* region, long lines,
            long samples, int bands)
{
    jp2_set_thread_count(threads > 1 ? threads - 1 : 0);
    jp2_set_quiet(true);
    std::vector<std::string> outs;
    for (int b = 1; b <= bands; ++b) outs.push_back(dir + "/band" + std::to_string(b) + ".IMG");
    const Jp2LabelSize label{lines, samples, bands};
    const int rc =
        child_runs::with_output_silenced([&] { return jp2_decode_files(file.c_str(), outs, region, nullptr, &label); });
    if (rc != 0) std::fprintf(stderr, "refused: %s\n", jp2_first_error());
    for (const std::string& o : outs) std::remove(o.c_str());
    return rc == 0;
}

int child(int argc, char** argv)
{
    // --child opj file threads x0 y0 x1 y1
    // --child driver file threads region lines samples bands dir
    if (argc < 9) return 2;
    const std::string what = argv[2], file = argv[3];
    const int threads = std::atoi(argv[4]);
    const auto t0 = Clock::now();
    const bool ok = what == "opj" ? opj_window(file, threads, std::atoi(argv[5]), std::atoi(argv[6]),
                                               std::atoi(argv[7]), std::atoi(argv[8]))
                                  : argc > 9 && driver(file, argv[9], threads, argv[5], std::atol(argv[6]),
                                                       std::atol(argv[7]), std::atoi(argv[8]));
    if (!ok) return 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%.6f %ld\n", seconds, child_runs::peak_kb());
    return 0;
}

struct Bench {
    jp2test::RealShape shape;
    int top, left, side;  // the block the viewer asks for
    int bands;            // the outputs (the composite's three, or one)
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--child") return child(argc, argv);
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "jp2_real_shapes_bench";
    std::filesystem::create_directories(dir);

    const auto shape = [](const char* name, uint32_t samples, uint32_t lines, int bands, int levels, int layers,
                          std::vector<int> precincts, int progression) {
        jp2test::RealShape s;
        s.name = name;
        s.width = samples;
        s.height = lines;
        s.components = bands;
        s.prec = 10;
        s.levels = levels;
        s.layers = layers;
        s.precincts = std::move(precincts);
        s.progression = progression;
        s.plt = true;
        // A real product holds its code-block data, which the weighing
        // counts as what backs the tile's set-up; a file of empty packets
        // alone backs nothing and is refused as a hostile one would be.  A
        // byte for every 128 samples is far less than any archive product
        // holds.
        s.data_per = 128;
        return s;
    };
    std::vector<Bench> benches = {
        {shape("HiRISE RED 19243 x 67395, first block", 19243, 67395, 1, 8, 10, {8}, 3), 0, 0, 5000, 1},
        {shape("HiRISE RED 30000 x 120000, a block from its middle", 30000, 120000, 1, 10, 20, {7}, 2), 60000,
         15000, 5000, 1},
        {shape("HiRISE COLOR 12000 x 60000, the composite's first block", 12000, 60000, 3, 8, 10, {8, 8, 7}, 3), 0,
         0, 4000, 3},
    };
    benches[1].shape.tlm = true;

    std::printf("load: %s", [] {
        static char text[64] = "?\n";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(text, sizeof text, f)) std::snprintf(text, sizeof text, "?\n");
            std::fclose(f);
        }
        return text;
    }());
    std::printf("baseline: OpenJPEG's decode of the same window of every component at once, %d thread(s)\n",
                threads);
    bool all_met = true;
    for (const Bench& b : benches) {
        const std::string file = (dir / "shape.jp2").string();
        jp2test::write_real_shape(file, b.shape);
        const std::string region = std::to_string(b.top) + "," + std::to_string(b.left) + "," +
                                   std::to_string(b.side) + "," + std::to_string(b.side);
        const std::vector<std::string> drv = {argv[0], "--child", "driver", file, std::to_string(threads), region,
                                              std::to_string(b.shape.height), std::to_string(b.shape.width),
                                              std::to_string(b.bands), dir.string()};
        const std::vector<std::string> opj = {argv[0],
                                              "--child",
                                              "opj",
                                              file,
                                              std::to_string(threads),
                                              std::to_string(b.left),
                                              std::to_string(b.top),
                                              std::to_string(b.left + b.side),
                                              std::to_string(b.top + b.side)};
        // OpenJPEG, the driver and OpenJPEG again, in turns.
        child_runs::Run o_best, d_best;
        const floor_verdict::Rounds rounds = child_runs::rounds_in_turns(2, opj, drv, &o_best, &d_best);
        std::filesystem::remove(file);
        if (rounds.empty()) {
            std::printf("%s: the driver refused it or a decode failed: MISS\n", b.shape.name);
            all_met = false;
            continue;
        }
        const double peak_ratio = d_best.peak_bytes / o_best.peak_bytes;
        const bool met = !rounds.missed(kTimeTarget) && peak_ratio <= kPeakTarget;
        all_met = all_met && met;
        std::printf("%s (%d x %d block, %d band(s)):\n    driver %.2f s, OpenJPEG %.2f s, time %s; peak %.0f MB "
                    "against %.0f MB, ratio %.2f (target %.2f): %s\n",
                    b.shape.name, b.side, b.side, b.bands, rounds.timed_seconds(), rounds.floor_seconds(),
                    rounds.verdict(kTimeTarget).c_str(), d_best.peak_bytes / 1048576.0, o_best.peak_bytes / 1048576.0,
                    peak_ratio, kPeakTarget, met ? "met" : "MISS");
    }
    std::filesystem::remove_all(dir);
    return all_met ? 0 : 1;
}
