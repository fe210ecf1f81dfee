// Qube spectrum speed: what a cursor move to a new pixel costs the spectrum
// view of a 256-band band-sequential qube (the pixel's values read and
// turned into the spectrum table's rows), against reading the same 256
// values with pread in the same run.  The bound of 50 ms a move is a guard
// (a move costs well under a millisecond), not a speed target; the read
// must seek to each band's item, not read the planes around it.
//
// Usage: qube_spectrum_bench [scratch dir] [side]   (side defaults to 512)
// Exit status 0 when every move is under 50 ms and the reads keep to the
// items (at most a 4 KiB block a band, a plane being 512 KB), 1 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qube_spectrum.h"
#include "tagrove3.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every cursor move under this; a read of at most one 4 KiB block for each
// band's item.
constexpr double kMoveTargetMs = 50, kBandReadTarget = 4096;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

long rchar()
{
    std::ifstream f("/proc/self/io");
    std::string key;
    long value = 0;
    while (f >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const long side = argc > 2 ? std::atol(argv[2]) : 512;
    const long bands = 256, item = 2;
    const std::string data = dir + "/qube_spectrum_bench_" + std::to_string(getpid()) + ".qub";
    const std::string label = data + ".lbl";
    {
        std::ofstream f(label);
        f << "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n^QUBE = (\"" << data.substr(data.rfind('/') + 1)
          << "\", 1 <BYTES>)\nOBJECT = QUBE\nAXES = 3\nAXIS_NAME = (SAMPLE,LINE,BAND)\nCORE_ITEMS = (" << side << ","
          << side << "," << bands << ")\nCORE_ITEM_BYTES = 2\nCORE_ITEM_TYPE = MSB_INTEGER\nSUFFIX_ITEMS = (0,0,0)\n"
          << "END_OBJECT = QUBE\nEND\n";
    }
    {
        std::vector<unsigned char> plane(size_t(side * side * item));
        std::mt19937 rng(11);
        FILE* f = std::fopen(data.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", data.c_str());
            return 1;
        }
        for (long b = 0; b < bands; ++b) {
            for (auto& byte : plane)
                byte = static_cast<unsigned char>(rng() & 0x3F);
            std::fwrite(plane.data(), 1, plane.size(), f);
        }
        std::fclose(f);
    }
    ODLTREE root = OdlParseLabelFile(label.c_str(), nullptr, 0, 1);
    ODLTREE node = root ? OdlFindObjDesc(root, "QUBE", nullptr, nullptr, 0, 0) : nullptr;
    if (!node) {
        std::fprintf(stderr, "label did not parse\n");
        return 1;
    }
    std::vector<double> mult(size_t(bands), 1.0), base(size_t(bands), 0.0);
    std::mt19937 rng(5);
    const int moves = 200;
    std::vector<std::pair<int, int>> pixels;
    for (int i = 0; i < moves; ++i)
        pixels.emplace_back(int(rng() % side) + 1, int(rng() % side) + 1);

    // Baseline: the pixel's 256 items with one pread each.
    double base_ms = 0;
    long checksum = 0;
    for (const auto& [line, sample] : pixels) {
        const auto t0 = Clock::now();
        const int fd = open(data.c_str(), O_RDONLY);
        unsigned char v[2];
        for (long b = 0; b < bands; ++b) {
            const off_t at = off_t(((b * side + (line - 1)) * side + (sample - 1)) * item);
            if (pread(fd, v, 2, at) == 2)
                checksum += (v[0] << 8) | v[1];
        }
        close(fd);
        base_ms += ms_since(t0);
    }

    double spec_ms = 0, worst = 0;
    const long r0 = rchar();
    for (const auto& [line, sample] : pixels) {
        const auto t0 = Clock::now();
        std::string error;
        KY_OBJECT t = qs_read_spectrum_table(node, line, sample, int(bands), mult.data(), base.data(), nullptr,
                                             nullptr, "bench.qub", &error);
        const double ms = ms_since(t0);
        spec_ms += ms;
        worst = std::max(worst, ms);
        if (!t) {
            std::fprintf(stderr, "spectrum failed: %s\n", error.c_str());
            return 1;
        }
        KyDeleteObject(t);
    }
    const long read_bytes = rchar() - r0;
    std::printf("qube spectrum, %ldx%ldx%ld BSQ MSB 16-bit, %d cursor moves (checksum %ld)\n", side, side, bands,
                moves, checksum);
    std::printf("  pread baseline:    %8.3f ms per pixel\n", base_ms / moves);
    const bool moves_met = worst < kMoveTargetMs;
    const double per_band = double(read_bytes) / moves / bands;
    const bool reads_met = per_band <= kBandReadTarget;
    std::printf("  spectrum table:    %8.3f ms per pixel (worst %.3f ms; guard, not a speed target: under %.0f ms, "
                "%.0fx headroom)%s\n",
                spec_ms / moves, worst, kMoveTargetMs, kMoveTargetMs / worst, moves_met ? "" : " MISSED");
    std::printf("  ratio:             %8.2f x the baseline (no target)\n", spec_ms / base_ms);
    std::printf("  bytes read/band:   %8.1f (a plane is %ld bytes; target <= %.0f)%s\n", per_band, side * side * item,
                kBandReadTarget, reads_met ? "" : " MISSED");
    OdlFreeTree(root);
    std::remove(data.c_str());
    std::remove(label.c_str());
    return moves_met && reads_met ? 0 : 1;
}
