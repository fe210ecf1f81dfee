// Image access speed: whole-image reads of a generated MSB 16-bit image and
// of an IEEE real image through KyReadImage against the floor, the least a
// correct read does (the file read into a fresh buffer and swapped, whole
// or a block at a time, the faster), in turns in the same run (target:
// within 2x, as for the image reads of kyl_table_bench, times the floor's
// own spread in the run), and spectra of a band-sequential qube (time per call and
// bytes read per band).
//
// Usage: kyl_image_bench [side] [scratch dir]   (side defaults to 4000)
// Exit status 0 when every read equals its baseline and meets its target,
// 1 otherwise.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "floor_verdict.h"
#include "kyl.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

long rchar()
{
    std::ifstream f("/proc/self/io");
    std::string key;
    long value = 0;
    while (f >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

void write_label(const std::string& path, const std::string& data_name, const std::string& object)
{
    std::ofstream f(path);
    f << "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n^" << (object.find("QUBE") != std::string::npos ? "QUBE" : "IMAGE")
      << " = (\"" << data_name << "\", 1 <BYTES>)\n"
      << object << "END\n";
}

// A generated data file of `bytes` bytes: a pattern that differs in every byte.
void write_data(const std::string& path, long bytes)
{
    std::vector<unsigned char> block(1 << 20);
    std::mt19937 rng(7);
    for (auto& b : block) b = static_cast<unsigned char>(rng());
    FILE* f = std::fopen(path.c_str(), "wb");
    for (long done = 0; done < bytes;) {
        const long n = std::min<long>(bytes - done, static_cast<long>(block.size()));
        std::fwrite(block.data(), 1, static_cast<size_t>(n), f);
        block[static_cast<size_t>(done / 4096 % block.size())] ^= 0x5A;
        done += n;
    }
    std::fclose(f);
}

// The floor: the least a correct read must do, in either of its two
// forms, the faster of them on each run.  A fresh buffer for the image (as
// KyReadImage makes one), nothing zero-filled, and either the whole file
// read into it in one read and swapped in one pass, or read a block at a
// time with each block swapped while it is still in the cache.  The image,
// in `*out`, is checked against the library's.
constexpr size_t kFloorBlock = size_t(1) << 18;

void swap_items(unsigned char* p, size_t bytes, int item_bytes)
{
    if (item_bytes == 2) {
        for (size_t i = 0; i + 2 <= bytes; i += 2) {
            uint16_t v;
            std::memcpy(&v, p + i, 2);
            v = __builtin_bswap16(v);
            std::memcpy(p + i, &v, 2);
        }
    } else {
        for (size_t i = 0; i + 4 <= bytes; i += 4) {
            uint32_t v;
            std::memcpy(&v, p + i, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p + i, &v, 4);
        }
    }
}

// One form of the floor: reads of `block` bytes (the whole file when it
// is larger), each swapped as it arrives.  Regular files give every read
// in full, so each block is a whole number of items.
double floor_read(const std::string& path, long bytes, int item_bytes, size_t block,
                  std::unique_ptr<unsigned char[]>* out)
{
    const auto t0 = Clock::now();
    std::unique_ptr<unsigned char[]> image(new unsigned char[static_cast<size_t>(bytes)]);  // not zero-filled
    const int fd = ::open(path.c_str(), O_RDONLY);
    size_t done = 0;
    while (fd >= 0 && done < size_t(bytes)) {
        const ssize_t got = ::read(fd, image.get() + done, std::min(block, size_t(bytes) - done));
        if (got <= 0) break;
        swap_items(image.get() + done, size_t(got), item_bytes);
        done += size_t(got);
    }
    if (fd >= 0) ::close(fd);
    if (done != size_t(bytes)) std::fprintf(stderr, "short read\n");
    const double s = seconds_since(t0);
    *out = std::move(image);
    return s;
}

double baseline(const std::string& path, long bytes, int item_bytes, std::unique_ptr<unsigned char[]>* out)
{
    const double whole = floor_read(path, bytes, item_bytes, size_t(bytes), out);
    out->reset();
    return std::min(whole, floor_read(path, bytes, item_bytes, kFloorBlock, out));
}

constexpr double kTarget = 2.0;

// False when a read differs from the baseline or misses the target.
bool compare_whole(const std::string& dir, const char* what, const char* sample_type, int bits, long side)
{
    const std::string data = dir + "/" + what + ".img", label = dir + "/" + what + ".lbl";
    const long bytes = side * side * bits / 8;
    write_data(data, bytes);
    write_label(label, std::string(what) + ".img",
                "OBJECT = IMAGE\nLINES = " + std::to_string(side) + "\nLINE_SAMPLES = " + std::to_string(side) +
                    "\nSAMPLE_TYPE = " + sample_type + "\nSAMPLE_BITS = " + std::to_string(bits) + "\nEND_OBJECT = IMAGE\n");
    ODLTREE root = KyParseLabelFile(const_cast<char*>(label.c_str()), nullptr, 0, 1);
    ODLTREE node = OdlFindObjDesc(root, "IMAGE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    std::unique_ptr<unsigned char[]> expected;
    baseline(data, bytes, bits / 8, &expected);  // warms the page cache
    bool same = true;
    // The floor, the read and the floor again in turns; freeing what each
    // made is not timed.
    floor_verdict::Rounds rounds;
    auto floor = [&] {
        std::unique_ptr<unsigned char[]> b;
        const double s = floor_verdict::seconds_of_run([&] { baseline(data, bytes, bits / 8, &b); });
        return s;
    };
    for (int run = 0; run < 5; ++run) {
        const double before = floor();
        KY_OBJECT image = nullptr;
        const double read = floor_verdict::seconds_of_run([&] { image = KyReadImage(node, 1); });
        if (!image || image->size != bytes ||
            std::memcmp(image->data_ptr, expected.get(), static_cast<size_t>(bytes)) != 0) {
            std::printf("  MISMATCH in %s\n", what);
            same = false;
        }
        KyDeleteObject(image);
        rounds.add(before, read, floor());
    }
    std::printf("%-22s %ldx%ld  floor (read and swap) %7.1f ms  KyReadImage %7.1f ms  %s\n", what, side, side,
                rounds.floor_seconds() * 1e3, rounds.timed_seconds() * 1e3, rounds.verdict(kTarget).c_str());
    OdlFreeTree(root);
    std::remove(data.c_str());
    std::remove(label.c_str());
    return same && !rounds.missed(kTarget);
}

void spectra(const std::string& dir)
{
    const long N = 512, L = 512, B = 256;
    const std::string data = dir + "/qube.qub", label = dir + "/qube.lbl";
    write_data(data, N * L * B * 2);
    write_label(label, "qube.qub",
                "OBJECT = QUBE\nAXES = 3\nAXIS_NAME = (SAMPLE,LINE,BAND)\nCORE_ITEMS = (512,512,256)\n"
                "CORE_ITEM_BYTES = 2\nCORE_ITEM_TYPE = MSB_INTEGER\nSUFFIX_ITEMS = (0,0,0)\nEND_OBJECT = QUBE\n");
    ODLTREE root = KyParseLabelFile(const_cast<char*>(label.c_str()), nullptr, 0, 1);
    ODLTREE node = OdlFindObjDesc(root, "QUBE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    std::mt19937 rng(11);
    const int calls = 50;
    double total = 0, worst = 0;
    long bytes = 0;
    // What reading /proc/self/io itself adds to the count.
    const long probe0 = rchar();
    const long probe = rchar() - probe0;
    for (int i = 0; i < calls; ++i) {
        const int line = int(rng() % L) + 1, sample = int(rng() % N) + 1;
        const long r0 = rchar();
        const auto t0 = Clock::now();
        KY_OBJECT s = KyReadSpectrumFromQube(node, line, sample, 1);
        const double t = seconds_since(t0);
        bytes += rchar() - r0 - probe;
        total += t;
        worst = std::max(worst, t);
        if (!s || s->size != B * 2) std::printf("  spectrum failed\n");
        KyDeleteObject(s);
    }
    std::printf("spectrum of a 512x512x256 BSQ qube: %.3f ms per call (worst %.3f ms), %.0f bytes read per band\n",
                total / calls * 1e3, worst * 1e3, double(bytes) / calls / B);
    OdlFreeTree(root);
    std::remove(data.c_str());
    std::remove(label.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const long side = argc > 1 ? std::atol(argv[1]) : 4000;
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    bool ok = compare_whole(dir, "msb_integer_16", "MSB_INTEGER", 16, side);
    ok = compare_whole(dir, "ieee_real_32", "IEEE_REAL", 32, side) && ok;
    spectra(dir);
    return ok ? 0 : 1;
}
