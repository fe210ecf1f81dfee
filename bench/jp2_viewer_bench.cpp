// The viewer on a JPEG 2000 product: its peak memory and time from the
// open to the first paint of image window 101, headless through the
// toolkit layer's test mode, for a generated 10000 x 10000 8-bit product,
// tiled (1024 x 1024) and untiled.  Each open runs in a fresh process of its
// own (the viewer as the command line starts it, every box answered), whose
// peak resident memory (VmHWM, the toolkit and the viewer included) is
// printed as a ratio to the decoded image's bytes.  The baseline of time is
// OpenJPEG's own decode of the whole image into its buffer with the same
// threads (nothing written, nothing shown), measured in the same run.
//
// Targets: peak within 2.00x the decoded image, tiled and untiled; for the
// tiled product, open to first paint within 1.25x OpenJPEG's decode.  The
// untiled product is decoded in strips, each decode holding the tile's
// code-stream and set-up and one strip's work, with the decoder opened
// afresh now and then to bound what it keeps between strips, where
// OpenJPEG's own decode of the tile whole holds four bytes a sample: its
// time is shown for comparison, within the default budget and within one
// of 120 MB.
//
// Usage: jp2_viewer_bench [scratch dir]   Exit status 1 on a missed target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <openjpeg.h>
#include <unistd.h>

#include "child_runs.h"
#include "jp2_fixture.h"
#include "jp2_product_util.h"
#include "viewer_bench.h"


namespace {

constexpr int kSide = 10000;
constexpr int kThreads = 8;

// ---- the children: one run each, "seconds peak_kb" on the standard output ----

int child_viewer(const std::string& label, uint64_t budget)
{
    jp2_set_thread_count(kThreads - 1);
    jp2_set_memory_budget(budget);
    viewer_bench::start_viewer("jp2_viewer_bench");
    xvtq::auto_dismiss_messages(true);
    // The decode's statistics are not the bench's output.
    std::fflush(stdout);
    const int saved = dup(1);
    std::freopen("/dev/null", "w", stdout);
    WINDOW w = NULL_WIN;
    const double s = viewer_bench::seconds_of([&] { w = viewer_bench::open_window(label); });
    std::fflush(stdout);
    dup2(saved, 1);
    if (w == NULL_WIN)
        return 1;
    std::printf("%.6f %ld\n", s, child_runs::peak_kb());
    return 0;
}

int child_openjpeg(const std::string& file)
{
    const auto t0 = std::chrono::steady_clock::now();
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    bool ok = opj_setup_decoder(codec, &p) && opj_codec_set_threads(codec, kThreads);
    opj_stream_t* st = opj_stream_create_default_file_stream(file.c_str(), OPJ_TRUE);
    opj_image_t* img = nullptr;
    ok = ok && st && opj_read_header(st, codec, &img) && opj_decode(codec, st, img) && opj_end_decompress(codec, st);
    opj_image_destroy(img);
    if (st)
        opj_stream_destroy(st);
    opj_destroy_codec(codec);
    if (!ok)
        return 1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.6f %ld\n", s, child_runs::peak_kb());
    return 0;
}

// ---- the parent -------------------------------------------------------------

using child_runs::best_of;
using child_runs::Run;

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--viewer") == 0)
        return child_viewer(argv[2], argc > 3 ? uint64_t(std::strtoull(argv[3], nullptr, 10)) << 20 : 0);
    if (argc > 2 && std::strcmp(argv[1], "--openjpeg") == 0)
        return child_openjpeg(argv[2]);
    const std::filesystem::path dir =
        std::filesystem::path(viewer_bench::scratch_dir(argc, argv)) / "quorvel_jp2_viewer_bench";
    std::filesystem::create_directories(dir);
    const double image_bytes = double(kSide) * kSide;
    bool failed = false;
    struct Case {
        const char* name;
        bool tiled;
        int budget_mb;  // the decode budget; 0: the default
        bool time_target;
    };
    const Case cases[] = {
        {"tiled", true, 0, true},
        {"untiled", false, 0, false},
        {"untiled in a 120 MB decode budget", false, 120, false},
    };
    std::string file, label;
    int encoded = -1;  // the product on disk: 1 tiled, 0 untiled
    for (const Case& c : cases) {
        if (encoded != int(c.tiled)) {
            encoded = int(c.tiled);
            const std::filesystem::path sub = dir / (c.tiled ? "tiled" : "untiled");
            std::filesystem::create_directories(sub);
            jp2test::Spec s{kSide, kSide, 1, 8, false, true};
            if (c.tiled)
                s.tile_w = s.tile_h = 1024;
            std::printf("encoding a %dx%d 8-bit JP2 product (%s)...\n", kSide, kSide,
                        c.tiled ? "1024x1024 tiles" : "untiled");
            std::fflush(stdout);
            file = (sub / "X.JP2").string();
            label = (sub / "x.lbl").string();
            if (!jp2test::encode(file, s)) {
                std::fprintf(stderr, "encoding failed\n");
                return 1;
            }
            std::ofstream(label, std::ios::binary) << jp2_label(s, "MSB_UNSIGNED_INTEGER", "");
        }
        const Run base = best_of(2, {"jp2_viewer_bench", "--openjpeg", file});
        const Run ours = best_of(2, {"jp2_viewer_bench", "--viewer", label, std::to_string(c.budget_mb)});
        if (base.seconds < 0 || ours.seconds < 0) {
            std::fprintf(stderr, "an open or decode failed (%s)\n", c.name);
            return 1;
        }
        const double time_ratio = ours.seconds / base.seconds, peak_ratio = ours.peak_bytes / image_bytes;
        std::printf("%s: viewer open to first paint %.3f s, OpenJPEG's decode %.3f s, time ratio %.2f (%s)\n",
                    c.name, ours.seconds, base.seconds, time_ratio,
                    c.time_target ? "target <= 1.25" : "no target: for comparison");
        std::printf("    viewer peak %.0f MB = %.2f x the decoded image (target <= 2.00); "
                    "OpenJPEG's decode alone %.0f MB = %.2f x\n",
                    ours.peak_bytes / 1e6, peak_ratio, base.peak_bytes / 1e6, base.peak_bytes / image_bytes);
        failed = failed || (c.time_target && time_ratio > 1.25) || peak_ratio > 2.0;
    }
    std::filesystem::remove_all(dir);
    return failed ? 1 : 0;
}
