// JPEG 2000 decoding speed and memory: the decode driver against OpenJPEG's
// own decode of the whole image into its image buffer (opj_decode, nothing
// written: what GDAL's JPEG 2000 driver does underneath), on the same
// generated tiled file with the same number of threads; a 1000-line block
// of a 10240-line tiled file against the whole file (the block must not
// cost a whole decode); and a 4000 x 4000 file in 64 x 64 tiles, whose
// header the decoders must not multiply past 4x the image, nor its decode
// take longer than OpenJPEG's at its fastest thread count on that file
// (1, 2 and the bench's threads are tried).  Every decode
// runs in a fresh process of its own, which reports its peak resident
// memory (VmHWM); memory is printed as a ratio to the decoded image's
// bytes.  Each decode timed runs between two runs of its baseline, in
// turns; printed as ratios against the baselines measured here, each
// beside its target, which stands with the spread the baseline shows
// against itself in the run (how far its two runs around a decode
// differ, the median over the decodes).
//
// Usage: jp2_decode_bench [side [threads [scratch dir]]]
//        (side defaults to 10000, threads to 7)
// Exit status 0 when every target is met and every output is right, 1
// otherwise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "child_runs.h"
#include "jp2_decoder.h"
#include "jp2_fixture.h"


namespace {

using Clock = std::chrono::steady_clock;

// ---- the child: one decode, its wall-clock seconds on the standard output ----

// OpenJPEG's whole-image decode into its own buffer, nothing written.
bool opj_whole(const std::string& file, int threads)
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
    ok = ok && st && opj_read_header(st, codec, &img) && opj_decode(codec, st, img) && opj_end_decompress(codec, st);
    opj_image_destroy(img);
    if (st) opj_stream_destroy(st);
    opj_destroy_codec(codec);
    return ok;
}

// The driver's decode on `threads` threads of execution, its statistics
// sent away.
bool driver(const std::string& file, const std::string& out, int threads, const char* region)
{
    jp2_set_thread_count(threads > 1 ? threads - 1 : 0);
    return child_runs::with_output_silenced([&] { return jp2_decoder(file.c_str(), out.c_str(), region); }) == 0;
}

int child(int argc, char** argv)
{
    // --child opj|driver file threads [out [region]]
    if (argc < 5) return 2;
    const std::string what = argv[2], file = argv[3];
    const int threads = std::atoi(argv[4]);
    const auto t0 = Clock::now();
    const bool ok = what == "opj" ? opj_whole(file, threads)
                                  : driver(file, argc > 5 ? argv[5] : "", threads, argc > 6 ? argv[6] : nullptr);
    if (!ok) return 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The peak of this process's own memory since it was started: the
    // spawning process's peak would show in ru_maxrss.
    const long peak_kb = child_runs::peak_kb();
    std::printf("%.6f %ld\n", seconds, peak_kb);
    return 0;
}

// ---- the parent ---------------------------------------------------------------

using child_runs::best_of;
using child_runs::Run;

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
    const int side = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::filesystem::path dir =
        argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path() / "jp2_decode_bench";
    std::filesystem::create_directories(dir);
    const std::string self = argv[0];

    // Whole tiled file: the driver against OpenJPEG's whole decode.
    const std::string file = (dir / "bench.jp2").string();
    const jp2test::Spec s{side, side, 1, 8, false, true, 1024, 1024};
    std::printf("encoding a %dx%d 8-bit JP2 file (1024x1024 tiles)...\n", side, side);
    std::fflush(stdout);
    if (!jp2test::encode(file, s)) {
        std::fprintf(stderr, "encoding failed\n");
        return 1;
    }
    const double image_bytes = double(side) * side;  // 8-bit samples, one byte each
    const std::string ours_n = (dir / "ours_n.IMG").string(), ours_1 = (dir / "ours_1.IMG").string();
    std::printf("baseline: OpenJPEG's opj_decode of the whole image into its buffer, nothing written, with the "
                "same threads (what GDAL does underneath)\n");
    bool failed = false;
    for (int n : {threads, 1}) {
        Run base, ours;
        const floor_verdict::Rounds rounds = child_runs::rounds_in_turns(
            3, {self, "--child", "opj", file, std::to_string(n)},
            {self, "--child", "driver", file, std::to_string(n), n == 1 ? ours_1 : ours_n}, &base, &ours);
        if (rounds.empty()) {
            std::fprintf(stderr, "decode failed (%d threads)\n", n);
            return 1;
        }
        // The targets hold for the threaded decode; one thread is shown
        // for comparison (the decode itself is OpenJPEG's either way).
        const bool target = n == threads && n > 1;
        std::printf("whole %dx%d file, %d thread(s): driver %.3f s, OpenJPEG %.3f s, %s\n", side, side, n,
                    rounds.timed_seconds(), rounds.floor_seconds(),
                    target ? rounds.verdict(1.0).c_str() : "no target: for comparison");
        std::printf("    peak memory: driver %.0f MB = %.2f x the decoded image (%s); OpenJPEG %.0f MB = %.2f x\n",
                    ours.peak_bytes / 1e6, ours.peak_bytes / image_bytes, target ? "target <= 2.00" : "no target",
                    base.peak_bytes / 1e6, base.peak_bytes / image_bytes);
        if (target) failed = rounds.missed(1.0) || ours.peak_bytes / image_bytes > 2.0;
    }
    // The threads change nothing in the output, which holds the samples
    // that went in.
    const std::string a = slurp(ours_n), b = slurp(ours_1);
    bool same = a == b && a.size() == size_t(side) * size_t(side);
    for (size_t i = 0; same && i < a.size(); i += 997)
        same = uint8_t(a[i]) == uint8_t(jp2test::sample(s, 0, int(i % size_t(side)), int(i / size_t(side))));
    std::printf("output of %d threads identical to one thread's and to the encoded samples: %s\n", threads,
                same ? "yes" : "NO");
    std::filesystem::remove(ours_n);
    std::filesystem::remove(ours_1);
    std::filesystem::remove(file);

    // A 1000-line block of a 10240-line tiled file against the whole file.
    const std::string tall = (dir / "tall.jp2").string();
    const jp2test::Spec t{1024, 10240, 1, 8, false, true, 512, 512};
    std::printf("encoding a 10240-line tiled file (512x512 tiles)...\n");
    std::fflush(stdout);
    if (!jp2test::encode(tall, t)) {
        std::fprintf(stderr, "encoding failed\n");
        return 1;
    }
    const std::string n = std::to_string(threads);
    const floor_verdict::Rounds block_rounds =
        child_runs::rounds_in_turns(3, {self, "--child", "driver", tall, n, (dir / "whole.IMG").string()},
                                    {self, "--child", "driver", tall, n, (dir / "block.IMG").string(), "5000,0,1000,1024"});
    if (block_rounds.empty()) {
        std::fprintf(stderr, "decode failed\n");
        return 1;
    }
    // A block must not cost a whole decode (1.00): its tiles are 3 of 20 rows.
    const bool block_met = !block_rounds.missed(1.0);
    std::printf("1000-line block of 10240 lines: block %.3f s, whole %.3f s, %s (a whole decode; the block's tiles "
                "are 3 of 20 rows)\n",
                block_rounds.timed_seconds(), block_rounds.floor_seconds(), block_rounds.verdict(1.0).c_str());
    const long block_bytes = long(std::filesystem::file_size(dir / "block.IMG"));
    std::printf("block file bytes %ld (1000 x 1024 expected)%s\n", block_bytes,
                block_bytes == 1000L * 1024 ? "" : " WRONG");

    // Many small tiles: 3,969 of 64 x 64 over a 4000 x 4000 8-bit image.
    // Every decoder reads the header, every tile's coding parameters, for
    // itself: their number may not multiply it past the image.
    const std::string small = (dir / "small_tiles.jp2").string();
    const jp2test::Spec st{4000, 4000, 1, 8, false, true, 64, 64};
    std::printf("encoding a 4000x4000 file in 64x64 tiles...\n");
    std::fflush(stdout);
    if (!jp2test::encode(small, st)) {
        std::fprintf(stderr, "encoding failed\n");
        return 1;
    }
    // OpenJPEG's baseline is its fastest thread count on this file: its
    // threads share out each tile's code-blocks, which 64 x 64 tiles make
    // too few to gain from, so that one thread is usually its fastest.
    Run tiles_opj{-1, 0};
    int opj_threads = 1;
    std::vector<int> counts = {1};
    for (int k : {2, threads})
        if (k <= threads && k != counts.back()) counts.push_back(k);
    for (int k : counts) {
        const Run r = best_of(3, {self, "--child", "opj", small, std::to_string(k)});
        if (r.seconds < 0) {
            tiles_opj = r;
            break;
        }
        std::printf("    OpenJPEG on the 64 x 64 tiles with %d thread(s): %.3f s\n", k, r.seconds);
        if (tiles_opj.seconds < 0 || r.seconds < tiles_opj.seconds) {
            tiles_opj = r;
            opj_threads = k;
        }
    }
    if (tiles_opj.seconds < 0) {
        std::fprintf(stderr, "decode failed\n");
        return 1;
    }
    // The driver against OpenJPEG at its fastest, in turns.
    Run tiles_ours;
    const floor_verdict::Rounds tiles = child_runs::rounds_in_turns(
        3, {self, "--child", "opj", small, std::to_string(opj_threads)},
        {self, "--child", "driver", small, n, (dir / "small.IMG").string()}, nullptr, &tiles_ours);
    if (tiles.empty()) {
        std::fprintf(stderr, "decode failed\n");
        return 1;
    }
    // Each of the driver's decoders reads a code-stream of its own chunk of
    // tiles, so that their headers stay small beside the image.
    const double small_image = 4000.0 * 4000.0;
    const bool small_met = tiles_ours.peak_bytes / small_image <= 4.0 && !tiles.missed(1.0);
    std::printf("4000x4000 in 3969 tiles of 64x64: driver %.3f s on %d threads, OpenJPEG at its fastest (%d "
                "thread(s)) %.3f s, %s; peak %.0f MB = %.2f x the decoded image (target <= 4.00)%s; OpenJPEG %.2f x\n",
                tiles.timed_seconds(), threads, opj_threads, tiles.floor_seconds(), tiles.verdict(1.0).c_str(),
                tiles_ours.peak_bytes / 1e6, tiles_ours.peak_bytes / small_image, small_met ? "" : " MISSED",
                tiles_opj.peak_bytes / small_image);
    std::filesystem::remove_all(dir);
    return failed || !same || !block_met || block_bytes != 1000L * 1024 || !small_met ? 1 : 0;
}
