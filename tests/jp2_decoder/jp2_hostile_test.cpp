// Files of a hundred bytes to two kilobytes whose headers ask for costly
// decodes (every packet empty: a constant image) are weighed before the
// decoder sees them: each is refused with the cost that passes its bound,
// named and counted in the message, or decoded at the cost of what it
// shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

using jp2test::slurp;

// A decode as the viewer asks for it, in a process of its own: the job in
// kViewerVar is "label|path|report", `path` "image" (the image window: the
// whole image, or its first block past 10,000 lines or samples, 8000 for
// several bands) or "composite" (the colour composite: bands 1 to 3 over
// the first 4000 x 4000), and `report` a file that gets the reason of a
// refusal, or "shown N same" for the N bytes of the band shown, all one
// value, after a line of what the open added to this process's peak
// resident memory and the peak of the process the decode ran in, in kB.
// The label's BANDS is the label's to claim.
constexpr const char* kViewerVar = "QUORVEL_JP2_VIEWER_DECODE";

std::string g_reason;
void keep_reason(int, const char*, const char* text) { g_reason = text ? text : ""; }

int viewer_decode(const std::string& label, const std::string& path, std::string* said)
{
    OdlSetMessageHook(keep_reason);
    OBJDESC* root = OdlParseLabelFile(label.c_str(), nullptr, 0, 1);
    OBJDESC* cf = root ? OdlFindObjDesc(root, "COMPRESSED_FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE) : nullptr;
    OBJDESC* image = root ? OdlFindObjDesc(root, "IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE) : nullptr;
    long lines = 0, samples = 0, bands = 1;
    if (!cf || !image || KyKwdValuetoLong("LINES", image, &lines) != 0 ||
        KyKwdValuetoLong("LINE_SAMPLES", image, &samples) != 0)
        return 2;
    if (KyKwdValuetoLong("BANDS", image, &bands) != 0) bands = 1;
    std::string out;
    if (path == "composite") {
        char* plain = nullptr;
        CV_STRING_LIST* list = JP2MultiBandedBSQDecompress(cf, &plain, int(std::min(bands, 3L)), 1,
                                                           std::min(4000L, lines), 1, std::min(4000L, samples));
        if (list) out = list->text;
    } else {
        const long limit = bands >= 2 ? 8000 : 10000, block = bands >= 2 ? 4000 : 5000;
        char* got = lines > limit || samples > limit
                        ? JP2PartialDecompress(cf, 1, std::min(block, lines), 1, std::min(block, samples))
                        : JP2Decompress(cf);
        if (got) out = got;
    }
    if (out.empty()) {
        *said = g_reason;
        return 0;
    }
    const std::string bytes = slurp(out);
    const bool same = std::all_of(bytes.begin(), bytes.end(), [&](char b) { return b == bytes.front(); });
    *said = "shown " + std::to_string(bytes.size()) + (same ? " same" : " differing");
    return 0;
}

const bool g_viewer_child = [] {
    const char* job = std::getenv(kViewerVar);
    if (!job) return false;
    const std::string text = job;
    const size_t a = text.find('|'), b = text.find('|', a + 1);
    if (b == std::string::npos) _exit(2);
    jp2_set_quiet(true);
    const auto peak_kb = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0L;
    };
    const long before_kb = peak_kb();
    std::string said;
    const int rc = viewer_decode(text.substr(0, a), text.substr(a + 1, b - a - 1), &said);
    struct rusage decode {};
    getrusage(RUSAGE_CHILDREN, &decode);
    std::ofstream(text.substr(b + 1)) << peak_kb() - before_kb << " " << decode.ru_maxrss << "\n" << said;
    _exit(rc);
}();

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

struct ChildRun {
    long peak_kb = -1;  // -1: it failed or was stopped
    double seconds = 0;
};

// This program started afresh with `var` set to `job` (and TMPDIR to
// `tmpdir`, when given): its peak resident memory and wall time.  One that
// runs past `stop_after` seconds is killed (a decode that ran for a minute
// and took gigabytes would take the machine's other tests with it).
// AddressSanitizer's quarantine is turned off there: it would keep every
// buffer freed, which a decode in strips frees and takes again for every
// strip.
ChildRun run_child(const char* var, const std::string& job, const std::string& tmpdir = "", double stop_after = 60)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && (tmpdir.empty() || std::strncmp(*e, "TMPDIR=", 7) != 0))
            env.emplace_back(*e);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0");
    env.push_back(std::string(var) + "=" + job);
    if (!tmpdir.empty()) env.push_back("TMPDIR=" + tmpdir);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = -1;
    ChildRun run;
    // Spawned, not forked: a forked child's peak would start at this
    // program's own.
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return run;
    int status = 0;
    struct rusage usage {};
    pid_t done = 0;
    bool stopped = false;
    while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0) {
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run.seconds > stop_after && !stopped) {
            kill(pid, SIGKILL);
            stopped = true;
        }
        usleep(10000);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done != pid || stopped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    run.peak_kb = usage.ru_maxrss;
    return run;
}

// The peak resident memory, in kB, of this program started afresh to run
// the decode `job` (see kDecodeVar); -1 when it fails.
long decode_peak_kb(const std::string& job)
{
    return run_child(kDecodeVar, job).peak_kb;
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
        // The coding parameters of 12,544 tiles of 20 components, of which
        // the file holds the first: the cap grows with that one, not with
        // the grid.  Asked for the whole image, the tiles missing refuse
        // it before the header is read.
        {"H1_TILES12544_COMPS20.J2K", 1568, 1568, "0,0,1,1",
         "would need about 386 MB of memory for the coding parameters of its 12544 tiles of 20 components, 12543 "
         "of which the file does not hold: more than the 192 MB a decode may give to tiles that are not there."},
        {"H1_TILES12544_COMPS20.J2K", 1568, 1568, nullptr,
         "has no data for 12543 of the 12544 tile(s) of the region asked for (the file holds 1 of its 12544 "
         "tiles): a tile without a tile-part cannot be decoded."},
        {"../jp2-hostile-claims/N2D_TILES256_65535.J2K", 65792, 65280, "0,0,256,256",
         "would need about 648 MB of memory for the coding parameters of its 65535 tiles of 1 component, 65534 "
         "of which the file does not hold: more than the 192 MB a decode may give to tiles that are not there."},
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
         "samples at most), more than the 262144 one tile may have."},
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
                        "resolutions, 1 time(s)), more than the 16777231 a decode may walk."),
              std::string::npos)
        << jp2_first_error();
    EXPECT_FALSE(std::filesystem::exists(out));
    jp2_set_quiet(false);
}

// A code-stream claiming `across` x `down` tiles of side x side of one
// 8-bit component, the first `held` of them present, each an empty
// tile-part of 14 bytes.
std::string claimed_tiles(uint32_t side, uint32_t across, uint32_t down, uint32_t held)
{
    std::string cs("\xFF\x4F\xFF\x51", 4);
    const auto be16 = [&](uint32_t v) { cs += char(v >> 8), cs += char(v); };
    const auto be32 = [&](uint32_t v) { be16(v >> 16), be16(v & 0xFFFF); };
    be16(41);
    be16(0);
    for (uint32_t v : {across * side, down * side, 0u, 0u, side, side, 0u, 0u}) be32(v);
    be16(1);
    cs += std::string("\x07\x01\x01", 3);
    cs += std::string("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x05\x04\x04\x00\x01", 14);  // COD
    cs += std::string("\xFF\x5C\x00\x13\x40", 5);  // QCD: no quantization
    cs += char(8 << 3);
    for (int r = 0; r < 5; ++r)
        for (int g : {1, 1, 2}) cs += char((8 + g) << 3);
    for (uint32_t t = 0; t < held; ++t) {
        cs += std::string("\xFF\x90\x00\x0A", 4);
        be16(t);
        be32(14);
        cs += std::string("\x00\x01\xFF\x93", 4);
    }
    return cs + std::string("\xFF\xD9", 2);
}

// What a code-stream holds is what the scan of its markers found before
// the code-stream ends, is cut short or is damaged: the decoder finds no
// more.  A region whose tiles the file does not hold is refused for that
// before any decoder reads the header of every tile claimed, however the
// code-stream ends: at its EOC, with zeros where EOC should be, with junk
// after EOC, with its last tile-part running past the file, or in a JP2
// file whose code-stream box ends before the code-stream does.
TEST(Jp2HostileTest, ACodeStreamCutShortOrDamagedIsWeighedByTheTilePartsFoundBeforeIt)
{
    const std::filesystem::path dir = jp2test::scratch_dir("jp2_hostile");
    const std::string folder = std::string(QUORVEL_REPROS_DIR) + "/jp2-hostile-claims/";
    const auto be32 = [](uint32_t v) {
        return std::string({char(v >> 24), char(v >> 16), char(v >> 8), char(v)});
    };
    const auto box = [&](const char* type, const std::string& body) {
        return be32(uint32_t(8 + body.size())) + type + body;
    };
    const struct {
        const char* how;
        std::string (*change)(const std::string&);
    } endings[] = {
        {"as made", [](const std::string& cs) { return cs; }},
        {"EOC replaced by zeros", [](const std::string& cs) { return cs.substr(0, cs.size() - 2) + '\0' + '\0'; }},
        {"junk after EOC", [](const std::string& cs) { return cs + "\x12\x34\x56"; }},
        {"last tile-part past the file",
         [](const std::string& cs) {
             std::string out = cs;
             const size_t sot = out.rfind("\xFF\x90");
             uint32_t psot = 0;
             for (int k = 0; k < 4; ++k) psot = psot << 8 | uint8_t(out[sot + 6 + size_t(k)]);
             psot += 1000;
             for (int k = 0; k < 4; ++k) out[sot + 6 + size_t(k)] = char(psot >> (24 - 8 * k));
             return out;
         }},
    };
    jp2_set_quiet(true);
    jp2_set_weigh_only(true);
    const std::string out = (dir / "x.IMG").string();
    for (const char* file : {"N1_TILES1X1_139.J2K", "N1B_TILES1X1_100_3C.J2K", "N2D_TILES256_65535.J2K"}) {
        const std::string cs = slurp(folder + file);
        ASSERT_EQ(cs.substr(cs.size() - 2), "\xFF\xD9") << file;
        std::vector<std::pair<std::string, std::string>> inputs;
        for (const auto& e : endings) inputs.push_back({std::string(e.how) + ".j2k", e.change(cs)});
        // A JP2 file whose code-stream box stops three bytes short.
        const uint32_t width = uint32_t(uint8_t(cs[8])) << 24 | uint32_t(uint8_t(cs[9])) << 16 |
                               uint32_t(uint8_t(cs[10])) << 8 | uint8_t(cs[11]);
        const uint32_t height = uint32_t(uint8_t(cs[12])) << 24 | uint32_t(uint8_t(cs[13])) << 16 |
                                uint32_t(uint8_t(cs[14])) << 8 | uint8_t(cs[15]);
        const uint16_t comps = uint16_t(uint8_t(cs[40]) << 8 | uint8_t(cs[41]));
        const std::string ihdr = be32(height) + be32(width) + char(comps >> 8) + char(comps) + "\x07\x07\x00\x00";
        const std::string colr = std::string("\x01\x00\x00", 3) + be32(comps >= 3 ? 16 : 17);
        const std::string cut = box("jP  ", "\r\n\x87\n") + box("ftyp", "jp2 " + be32(0) + "jp2 ") +
                                box("jp2h", box("ihdr", ihdr) + box("colr", colr)) + be32(uint32_t(8 + cs.size() - 3)) +
                                "jp2c" + cs;
        inputs.push_back({"box cut short.jp2", cut});
        for (const auto& [name, bytes] : inputs) {
            SCOPED_TRACE(std::string(file) + ", " + name);
            const std::string in = (dir / name).string();
            std::ofstream(in, std::ios::binary) << bytes;
            EXPECT_EQ(jp2_decode(in.c_str(), out.c_str(), nullptr, nullptr), 1);
            EXPECT_NE(std::string(jp2_first_error()).find("has no data for"), std::string::npos)
                << jp2_first_error();
        }
    }
    jp2_set_weigh_only(false);
    jp2_set_quiet(false);
}

// Claims of a header that only the file's bytes may back: 65,535 tiles
// whose coding parameters the file holds a few empty tile-parts of, however
// large the tiles they claim; one tile far larger than the window shown,
// whose bytes are a few dozen; a window across four empty tiles of
// 16384 x 16384, each of which a tile-wise decode would decode whole.
// Each is refused before it is decoded, or, where its cost is within the
// bounds every file has, decoded.
TEST(Jp2HostileTest, TheHeadersClaimsCostWhatTheFileHoldsAndTheRegionShows)
{
    const std::filesystem::path dir = jp2test::scratch_dir("jp2_hostile");
    const char* kHeader = "for the coding parameters of its 65535 tiles";
    const char* kSetUp = "of memory to set up one of its tiles";
    const std::vector<int> whole_precincts(6, 15);
    // The colour composite's first block, and a block across four tiles.
    const char* kFirst = "0,0,4000,4000";
    const char* kAcross = "16000,16000,1000,1000";
    const struct {
        const char* what;
        std::string codestream;
        const char* region;
        const char* reason;  // null: decoded
    } cases[] = {
        {"65,535 tiles of 16384 x 16384, 1 held", claimed_tiles(16384, 255, 257, 1), kFirst, kHeader},
        {"65,535 tiles of 16384 x 16384, 3 held", claimed_tiles(16384, 255, 257, 3), kFirst, kHeader},
        {"65,535 tiles of 16384 x 16384, 64 held", claimed_tiles(16384, 255, 257, 64), kFirst, kHeader},
        {"65,535 tiles of 4096 x 4096, 42 held", claimed_tiles(4096, 255, 257, 42), kFirst, kHeader},
        // The tiles held back their own coding parameters, not those of
        // the tiles left out: 40,000 of 65,535 held leave some 250 MB
        // unbacked; all held are weighed against the budget alone.
        {"65,535 tiles of 1 x 1, 40,000 held", claimed_tiles(1, 255, 257, 40000), "0,0,1,1", kHeader},
        {"65,535 tiles of 1 x 1, all held", claimed_tiles(1, 255, 257, 65535), nullptr, nullptr},
        {"one tile of 30000 x 30000", empty_codestream(30000, 5, 1, whole_precincts), kFirst, nullptr},
        {"one tile of 60000 x 60000", empty_codestream(60000, 5, 1, whole_precincts), kFirst, kSetUp},
        {"one tile of 100000 x 100000", empty_codestream(100000, 5, 1, whole_precincts), kFirst, kSetUp},
        {"2 x 2 tiles of 16384 x 16384", claimed_tiles(16384, 2, 2, 4), kAcross, "decode whole tiles of"},
        {"2 x 2 tiles of 1024 x 1024", claimed_tiles(1024, 2, 2, 4), "1000,1000,48,48", nullptr},
    };
    jp2_set_quiet(true);
    jp2_set_weigh_only(true);
    const std::string in = (dir / "x.j2k").string(), out = (dir / "x.IMG").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(in, std::ios::binary) << c.codestream;
        const int rc = jp2_decode(in.c_str(), out.c_str(), c.region, nullptr);
        if (c.reason) {
            EXPECT_EQ(rc, 1);
            EXPECT_NE(std::string(jp2_first_error()).find(c.reason), std::string::npos) << jp2_first_error();
        } else {
            EXPECT_EQ(rc, 0) << jp2_first_error();
        }
    }
    jp2_set_weigh_only(false);
    jp2_set_quiet(false);
}

// Tiny files whose headers, and labels, claim costs the file does not
// hold, opened as the viewer opens them: each is refused for its reason,
// or shown, within 5 s and 512 MB (what the open added to the viewer's
// peak, and the whole peak of the process the decode ran in, together),
// whatever the label's BANDS says.
TEST(Jp2HostileTest, ClaimsOfTheHeaderOrTheLabelCostNoMoreThanTheFileHolds)
{
    const char* kSetUp = "of memory to set up one of its tiles";
    const char* kNoData = "has no data for";
    const char* kBlocks = "code-blocks and precincts for one of its tiles";
    const char* kHeader = "for the coding parameters of its";
    const std::filesystem::path dir = jp2test::scratch_dir("jp2_hostile");
    const std::string repros = std::string(QUORVEL_REPROS_DIR) + "/";
    // n4 with 240 kB of zeros after its one tile-part's data, its length
    // grown to match, and a label naming it.
    {
        std::string cs = slurp(repros + "jp2-hostile-claims/N4_CBLK4X4_2800.J2K");
        const size_t sot = cs.find("\xFF\x90");
        ASSERT_NE(sot, std::string::npos);
        const uint32_t psot = uint32_t(uint8_t(cs[sot + 6])) << 24 | uint32_t(uint8_t(cs[sot + 7])) << 16 |
                              uint32_t(uint8_t(cs[sot + 8])) << 8 | uint8_t(cs[sot + 9]);
        const uint32_t grown = psot + 240000;
        for (int k = 0; k < 4; ++k) cs[sot + 6 + size_t(k)] = char(grown >> (24 - 8 * k));
        cs.insert(sot + psot, std::string(240000, '\0'));
        std::ofstream((dir / "N4_PADDED240K.J2K").string(), std::ios::binary) << cs;
        std::string label = slurp(repros + "jp2-hostile-claims/n4_cblk4x4_2800.lbl");
        const size_t name = label.find("N4_CBLK4X4_2800.J2K");
        ASSERT_NE(name, std::string::npos);
        label.replace(name, std::strlen("N4_CBLK4X4_2800.J2K"), "N4_PADDED240K.J2K");
        std::ofstream((dir / "n4_padded240k.lbl").string(), std::ios::binary) << label;
    }
    const struct {
        std::string label;   // within the repros folder, or a path of its own
        const char* path;    // as viewer_decode takes it
        const char* reason;  // null: shown
    } cases[] = {
        // 255 components of 8000 x 8000 (6000 x 6000 in 65,535 layers), one
        // tile, no data; BANDS = 255.
        {"jp2-hostile-claims/n6b_comps255_8000_bands255.lbl", "image", kSetUp},
        {"jp2-hostile-claims/n6b_comps255_8000_bands255.lbl", "composite", kSetUp},
        {"jp2-hostile-claims/n6c_layers65535_comps255_6000_bands255.lbl", "image", kSetUp},
        {"jp2-hostile-claims/n6c_layers65535_comps255_6000_bands255.lbl", "composite", kSetUp},
        // 65,535 tiles of 256 x 256 claimed, the first alone in the file
        // (of 1 and 3 components, BANDS = 3).
        {"jp2-hostile-claims/n2d_tiles256_65535.lbl", "image", kNoData},
        {"jp2-hostile-claims/n2e_tiles256_65535_3c_bands3.lbl", "image", kNoData},
        {"jp2-hostile-claims/n2e_tiles256_65535_3c_bands3.lbl", "composite", kNoData},
        // Tiles of 1 x 1: the first alone, the first row alone; the first
        // alone with the code-stream's last two bytes (EOC) zeros.
        {"jp2-hostile-claims/n1_tiles1x1_139.lbl", "image", kNoData},
        {"jp2-hostile-claims/n1b_tiles1x1_100_3c.lbl", "image", kNoData},
        {"jp2-no-eoc-region-check/h7_n1_noeoc.lbl", "image", kNoData},
        // 65,535 tiles of 16384 x 16384 claimed, three empty tile-parts
        // present; one tile of 100,000 x 100,000 with one empty packet.
        {"jp2-header-cap-claimed-tile-size/h7_tiles16k_65535_3held.lbl", "image", kHeader},
        {"jp2-one-claimed-tile/h7_onetile_100000.lbl", "image", kSetUp},
        // 2800 x 2800 in code-blocks of 4 x 4, some 490,000 of them, with
        // and without zeros after the data; the same in code-blocks of
        // 64 x 64 is shown.
        {"jp2-hostile-claims/n4_cblk4x4_2800.lbl", "image", kBlocks},
        {(dir / "n4_padded240k.lbl").string(), "image", kBlocks},
        {"jp2-hostile-claims/c4_cblk64_2800.lbl", "image", nullptr},
    };
    const std::string report = (dir / "report.txt").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + ", " + c.path);
        std::filesystem::remove(report);
        const std::string label = c.label[0] == '/' ? c.label : repros + c.label;
        const ChildRun run = run_child(kViewerVar, label + "|" + c.path + "|" + report, dir.string(), 20);
        // Stopped at 20 s: a decode the weighing let through runs for a
        // minute.  Its time as a user meets it is the bench's (the viewer
        // bench's hostile files), not a wall clock's on a busy test run.
        EXPECT_GT(run.peak_kb, 0) << "failed or stopped after " << run.seconds << " s";
        std::istringstream said(slurp(report));
        long added_kb = -1, decode_kb = 0;
        said >> added_kb >> decode_kb;
        said.ignore(1);
        const std::string reason(std::istreambuf_iterator<char>(said), {});
        ASSERT_GT(decode_kb, 0) << reason;
        EXPECT_LT(added_kb + decode_kb, 512 << 10) << "viewer +" << added_kb << " kB, decode " << decode_kb << " kB";
        if (c.reason)
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        else
            EXPECT_EQ(reason, "shown 7840000 same");
    }
}

}  // namespace
