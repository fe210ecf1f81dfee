// JPEG 2000 decoding speed: the decode driver against OpenJPEG's own
// command-line decoder (opj_decompress, package libopenjp2-tools) on the same
// generated file with the same worker threads, and a 1000-line block of a
// 10240-line tiled file against the whole file (the block must not cost a
// whole decode).  Printed as ratios against the baselines measured here.
//
// Usage: jp2_decode_bench [side] [scratch dir]   (side defaults to 4096)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "jp2_decoder.h"
#include "jp2_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of `runs` wall-clock times of fn, in seconds.
template <class F>
double best_of(int runs, F fn)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        if (!fn()) return -1;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// The driver's statistics go to the standard output; the bench's figures
// are what matter, so the decode runs with that stream sent away.
bool decode_quietly(const std::string& in, const std::string& out, const char* region)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    const int rc = jp2_decoder(in.c_str(), out.c_str(), region);
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    return rc == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int side = argc > 1 ? std::atoi(argv[1]) : 4096;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "jp2_decode_bench";
    std::filesystem::create_directories(dir);
    const int threads = jp2_thread_count();

    // Whole-file decode against opj_decompress.
    const std::string file = (dir / "bench.jp2").string();
    jp2test::Spec s{side, side, 1, 8, false, true, 1024, 1024};
    std::printf("encoding a %dx%d 8-bit JP2 file (1024x1024 tiles)...\n", side, side);
    if (!jp2test::encode(file, s)) {
        std::fprintf(stderr, "encoding failed\n");
        return 1;
    }
    const std::string ours_out = (dir / "ours.IMG").string();
    const std::string theirs_out = (dir / "theirs.raw").string();
    const std::string cmd = "opj_decompress -quiet -i '" + file + "' -o '" + theirs_out + "' -threads " +
                            std::to_string(threads) + " > /dev/null 2>&1";
    const double theirs = best_of(3, [&] { return std::system(cmd.c_str()) == 0; });
    const double ours = best_of(3, [&] { return decode_quietly(file, ours_out, nullptr); });
    if (theirs < 0)
        std::printf("opj_decompress not available (apt-get install libopenjp2-tools): no baseline\n");
    if (ours < 0) {
        std::fprintf(stderr, "decode failed\n");
        return 1;
    }
    std::printf("whole %dx%d file, %d worker threads: driver %.3f s, opj_decompress %.3f s, ratio %.2f "
                "(target <= 1.10)\n",
                side, side, threads, ours, theirs, theirs > 0 ? ours / theirs : 0.0);

    // A 1000-line block of a 10240-line tiled file against the whole file.
    const std::string tall = (dir / "tall.jp2").string();
    jp2test::Spec t{1024, 10240, 1, 8, false, true, 512, 512};
    std::printf("encoding a 10240-line tiled file (512x512 tiles)...\n");
    if (!jp2test::encode(tall, t)) {
        std::fprintf(stderr, "encoding failed\n");
        return 1;
    }
    const double whole = best_of(3, [&] { return decode_quietly(tall, (dir / "whole.IMG").string(), nullptr); });
    const double block =
        best_of(3, [&] { return decode_quietly(tall, (dir / "block.IMG").string(), "5000,0,1000,1024"); });
    std::printf("1000-line block of 10240 lines: block %.3f s, whole %.3f s, ratio %.2f (a whole decode "
                "would be 1.00; the block's tiles are 3 of 20 rows)\n",
                block, whole, whole > 0 ? block / whole : 0.0);
    std::printf("block file bytes %ld (1000 x 1024 expected)\n",
                long(std::filesystem::file_size(dir / "block.IMG")));
    std::filesystem::remove_all(dir);
    return 0;
}
