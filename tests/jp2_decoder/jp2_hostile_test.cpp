// Files of a hundred bytes to two kilobytes whose headers ask for costly
// decodes (every packet empty: a constant image) are weighed before the
// decoder sees them: each is refused with the cost that passes its bound,
// named and counted in the message, or decoded at the cost of what it
// shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jp2_decoder.h"
#include "jp2_test_dir.h"

extern char** environ;

namespace {

// A decode whose peak memory is measured runs in a process of its own,
// this program started afresh with the decode named in kDecodeVar: "-"
// for none, else "input|output|lines|samples".  It runs before the tests
// are even listed, and ends the process.
constexpr const char* kDecodeVar = "QUORVEL_JP2_PEAK_DECODE";

const bool g_decode_child = [] {
    const char* job = std::getenv(kDecodeVar);
    if (!job) return false;
    const std::string text = job;
    if (text == "-") _exit(0);
    const size_t a = text.find('|'), b = text.find('|', a + 1), c = text.find('|', b + 1);
    if (c == std::string::npos) _exit(2);
    const std::string in = text.substr(0, a), out = text.substr(a + 1, b - a - 1);
    const Jp2LabelSize label{std::atol(text.c_str() + b + 1), std::atol(text.c_str() + c + 1)};
    jp2_set_quiet(true);
    jp2_set_thread_count(0);
    _exit(jp2_decode(in.c_str(), out.c_str(), nullptr, nullptr, &label) == 0 ? 0 : 1);
}();

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A code-stream of one square tile of one 8-bit component whose packets
// are all empty: `levels` decompositions, `layers` quality layers and
// precincts of 2^exp lines at each resolution, lowest first.
std::string empty_codestream(uint32_t side, int levels, int layers, const std::vector<int>& exps)
{
    std::string cs("\xFF\x4F\xFF\x51", 4);
    const auto be16 = [&](uint32_t v) { cs += char(v >> 8), cs += char(v); };
    const auto be32 = [&](uint32_t v) { be16(v >> 16), be16(v & 0xFFFF); };
    be16(41);
    be16(0);
    for (uint32_t v : {side, side, 0u, 0u, side, side, 0u, 0u}) be32(v);
    be16(1);
    cs += std::string("\x07\x01\x01", 3);
    cs += std::string("\xFF\x52", 2);  // COD: precincts given, LRCP, 64 x 64 code-blocks, 5-3 wavelet
    be16(uint32_t(12 + exps.size()));
    cs += char(1), cs += char(0);
    be16(uint32_t(layers));
    cs += char(0), cs += char(levels), cs += std::string("\x04\x04\x00\x01", 4);
    for (int e : exps) cs += char(e | e << 4);
    cs += std::string("\xFF\x5C", 2);  // QCD: no quantization
    be16(uint32_t(3 + 3 * levels + 1));
    cs += char(0x40), cs += char(8 << 3);
    for (int r = 0; r < levels; ++r)
        for (int g : {1, 1, 2}) cs += char((8 + g) << 3);
    cs += std::string("\xFF\x90", 2);  // one tile-part, one byte of data: an empty packet
    be16(10), be16(0), be32(12 + 2 + 1);
    cs += std::string("\x00\x01\xFF\x93\x00", 5);
    return cs + std::string("\xFF\xD9", 2);
}

// The peak resident memory, in kB, of this program started afresh to run
// the decode `job` (see kDecodeVar); -1 when it fails.  AddressSanitizer's
// quarantine is turned off there: it would keep every buffer freed, which
// a decode in strips frees and takes again for every strip.
long decode_peak_kb(const std::string& job)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0");
    env.push_back(std::string(kDecodeVar) + "=" + job);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = -1;
    // Spawned, not forked: a forked child's peak would start at this
    // program's own.
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// Palettes decoded as the viewer asks for them, the whole image of one
// band: a palette of 255 columns over one component of 1000 x 1000, built
// whole, takes a gigabyte, and one band shown the component and its
// channel.  A palette over one of 9 components of 10000 x 10000 decoded
// whole holds the component at four bytes a sample, 400 MB, and more
// beside; in strips the set-up of its 9 components and a strip.
TEST(Jp2HostileTest, APaletteBuildsOnlyTheChannelShownAStripAtATime)
{
    const struct {
        const char* file;
        long side;
        long most_kb;  // above the process's own peak
    } cases[] = {
        {"H3C_PCLR1X255_1000.JP2", 1000, 200 << 10},
        {"H9C_PCLR_9COMPS_10000.JP2", 10000, 400 << 10},
    };
    const std::string out = (jp2test::scratch_dir("jp2_hostile") / "x.IMG").string();
    const long idle = decode_peak_kb("-");
    ASSERT_GT(idle, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string in = std::string(QUORVEL_REPROS_DIR) + "/jp2-small-hostile/" + c.file;
        const std::string side = std::to_string(c.side);
        const long decode = decode_peak_kb(in + "|" + out + "|" + side + "|" + side);
        ASSERT_GT(decode, 0);
        EXPECT_LT(decode - idle, c.most_kb) << "peak " << decode << " kB, " << idle << " kB before";
        EXPECT_EQ(std::filesystem::file_size(out), uint64_t(c.side * c.side));
        std::filesystem::remove(out);
    }
}

TEST(Jp2HostileTest, SmallFilesAreRefusedForWhatTheirHeadersAskOrShownAtTheCostOfWhatIsShown)
{
    struct Restore {
        ~Restore() { jp2_set_thread_count(-1); }
    } restore;
    const std::string folder = std::string(QUORVEL_REPROS_DIR) + "/jp2-small-hostile/";
    const struct {
        const char* file;
        long lines, samples;  // the label's
        const char* region;   // as the viewer asks (a block of an image past 10000 lines)
        const char* reason;   // null: decoded
    } cases[] = {
        // The coding parameters of 12,544 tiles of 20 components.
        {"H1_TILES12544_COMPS20.J2K", 1568, 1568, nullptr,
         "would need about 386 MB of memory for the coding parameters of its 12544 tiles of 20 components, more "
         "than the 192 MB a decode may use."},
        // OpenJPEG sets up every component of a tile, decoded or not.
        {"H10_COMPS255_4000.J2K", 4000, 4000, nullptr,
         "would need about 511 MB of memory to set up one of its tiles, more than the 384 MB a decode may use."},
        {"H10B_COMPS255_8000.J2K", 8000, 8000, nullptr, "would need about 1994 MB of memory to set up one of its tiles"},
        // The packet walk's table of inclusions: 65,536 layers x 12
        // resolutions x 255 components x 2 bytes.
        {"H4_LAYERS65535_COMPS255.J2K", 2048, 2048, nullptr,
         "would need about 514 MB of memory to set up one of its tiles"},
        {"H4C_LAYERS65535_COMPS255_12000.J2K", 12000, 12000, "0,0,5000,5000",
         "would need about 4799 MB of memory to set up one of its tiles"},
        {"H5_CBLK4X4_3000.J2K", 3000, 3000, nullptr,
         "would set up 563362 code-blocks and precincts for one of its tiles (1 component(s), code-blocks of 4 x 4 "
         "samples at most), more than the 524288 one tile may have."},
        {"H2B_PRECINCTS2X2_720.J2K", 720, 720, nullptr,
         "would set up 1036212 code-blocks and precincts for one of its tiles"},
        {"H8_MCT_15COMPS.J2K", 10000, 10000, nullptr,
         "the 12 no output takes would add 1200000000 samples to the decode, more than the 134217728 a decode may "
         "spend on them."},
        {"H8B_MCT_12COMPS.J2K", 10000, 10000, nullptr, "the 9 no output takes would add 900000000 samples"},
        {"H6_CDEF_OUT_OF_RANGE.JP2", 1000, 1000, nullptr,
         "channel definition box does not define each of its 1 components once"},
        // Palettes: only the component of the channel shown is decoded,
        // and only that channel built (blocks of the largest).
        {"H3C_PCLR1X255_1000.JP2", 1000, 1000, nullptr, nullptr},
        {"H3D_PCLR1X255_10000.JP2", 10000, 10000, "4000,4000,64,64", nullptr},
        {"H9_PCLR_9COMPS_6000.JP2", 6000, 6000, "0,0,100,100", nullptr},
        {"H9C_PCLR_9COMPS_10000.JP2", 10000, 10000, "9000,0,64,300", nullptr},
    };
    const std::filesystem::path dir = jp2test::scratch_dir("jp2_hostile");
    const std::string out = (dir / "x.IMG").string();
    jp2_set_quiet(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Jp2LabelSize label{c.lines, c.samples};
        Jp2DecodeInfo info;
        const int rc = jp2_decode((folder + c.file).c_str(), out.c_str(), c.region, &info, &label);
        if (c.reason) {
            EXPECT_EQ(rc, 1);
            EXPECT_NE(std::string(jp2_first_error()).find(c.reason), std::string::npos) << jp2_first_error();
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        ASSERT_EQ(rc, 0) << jp2_first_error();
        // Every palette entry is 0.
        EXPECT_TRUE(slurp(out) == std::string(size_t(info.lines * info.line_samples), '\0'));
        std::filesystem::remove(out);
    }

    // 10,000 layers over the 1878 precincts of 12 resolutions, 256 at each
    // of the finest seven: 19 million packets to walk, in 127 bytes.
    std::vector<int> exps;
    for (int r = 0; r <= 11; ++r) exps.push_back(r == 0 ? 0 : std::max(7 - (11 - r), 1));
    const std::string layered = (dir / "layered.j2k").string();
    std::ofstream(layered, std::ios::binary) << empty_codestream(2048, 11, 10000, exps);
    const Jp2LabelSize label{2048, 2048};
    EXPECT_EQ(jp2_decode(layered.c_str(), out.c_str(), nullptr, nullptr, &label), 1);
    EXPECT_NE(std::string(jp2_first_error())
                  .find("would walk 18780000 packets (10000 layer(s) over the precincts of 1 component(s) and 12 "
                        "resolutions, 1 time(s)), more than the 16777216 a decode may walk."),
              std::string::npos)
        << jp2_first_error();
    EXPECT_FALSE(std::filesystem::exists(out));
    jp2_set_quiet(false);
}

}  // namespace
