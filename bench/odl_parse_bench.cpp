// Label parser and printer speed against a plain line-by-line read.
//
// Generates a label of about 10 MB (some 20,000 objects: tables with their
// columns) into a temporary file, then times, the median of several runs
// (the machine may be busy: one lucky run is no figure):
//   read   std::getline over the file (the baseline)
//   parse  OdlParseLabelFile, messages suppressed, no includes
//   print  OdlPrintLabel of the parsed tree into an open temporary stream:
//          the printer's own work, as the read is the reader's
// and prints MB/s of each and the ratio of parse and print to the read.
// Each round reads, parses or prints, and reads again; the ratio is the
// median over the rounds of the time against the two reads around it, and
// every time target stands with the read's own spread in the run (how
// far its two reads of a round differ, the median over the rounds): a
// bench fails only on a loss beyond it.
//
// A user's Save prints once in its process: the first print, on a heap and
// a buffer that no print has used yet, is timed as well, each in a fresh
// process of its own (this program run again) that reads the label,
// parses it, prints it once and reads it again, its print against its own
// reads.  The print into a named file is printed beside it, without a
// target: that file is replaced only once it is whole and synced to the
// disk, so its time is mostly the disk's.  The first parse, on a heap
// that has never held a tree, is printed as well: that is what a fresh
// process pays, page faults for the tree's memory included.
//
// Targets: parse within 10x of the read; the print, first and later,
// within 4x: the previous release's later prints took 5.7-6.1x the read
// here and its first print some 5x (load 25-37), and a print must be no
// slower than that.
//
// Memory: the heap the parsed tree holds (malloc's bytes in use with the
// tree alive, less those before the parse, block overhead included) as a
// ratio to the label's size, for the label read from a short path and from
// a path of 100 characters.  Every node records its file's name, so a tree
// that copied the name into each node would grow with the path.  Target: at
// most 8x the label from the 100-character path.  Sanitizer builds replace
// malloc and report no figures.
//
// Exit status 0 when every target is met, 1 otherwise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "child_runs.h"
#include "floor_verdict.h"
#include "tagrove3.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string temp_path(const char* stem)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    close(fd);
    return path;
}

// A label of `tables` TABLE objects with `columns` COLUMN objects each.
std::string make_label(int tables, int columns)
{
    std::string s;
    s += "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n"
         "/* Generated for timing the label parser and printer. */\r\n";
    for (int t = 0; t < tables; ++t) {
        std::string n = std::to_string(t);
        s += "^TABLE_" + n + " = (\"DATA_" + n + ".TAB\", 1)\r\n";
        s += "OBJECT = TABLE\r\n"
             "  NAME = TABLE_" + n + "\r\n"
             "  INTERCHANGE_FORMAT = BINARY\r\n"
             "  ROWS = 1024\r\n  ROW_BYTES = " + std::to_string(columns * 8) + "\r\n"
             "  COLUMNS = " + std::to_string(columns) + "\r\n"
             "  DESCRIPTION = \"A generated table whose columns hold samples of a\r\n"
             "    made-up instrument, for timing only.\"\r\n";
        for (int c = 0; c < columns; ++c) {
            std::string m = std::to_string(c + 1);
            s += "  OBJECT = COLUMN\r\n"
                 "    NAME = COLUMN_" + m + "\r\n"
                 "    COLUMN_NUMBER = " + m + "\r\n"
                 "    DATA_TYPE = MSB_INTEGER\r\n"
                 "    START_BYTE = " + std::to_string(c * 8 + 1) + "\r\n"
                 "    BYTES = 8\r\n"
                 "    FORMAT = \"I11\"\r\n"
                 "    UNIT = \"COUNTS\"\r\n"
                 "    SCALING_FACTOR = 1.0E-3\r\n"
                 "    OFFSET = 0.0\r\n"
                 "    MISSING_CONSTANT = 16#FFFF#\r\n"
                 "    VALID_RANGE = (0, 65535) /* inclusive */\r\n"
                 "    DESCRIPTION = \"Column " + m + " of table " + n +
                 " holds the raw sample count of one\r\n"
                 "      detector element, before the calibration of the ground pipeline\r\n"
                 "      is applied; see the instrument paper for the response model.\"\r\n"
                 "  END_OBJECT = COLUMN\r\n";
        }
        s += "END_OBJECT = TABLE\r\n";
    }
    s += "END\r\n";
    return s;
}

// glibc defers the merging of freed small blocks to the next large
// allocation.  After a tree of a million blocks is freed, that work would
// land in whatever is timed next; one large allocation settles it first, so
// each run times its own work only.  The block goes through a volatile
// pointer: a plain malloc/free pair whose block is never used is removed by
// the optimizer, and then nothing is settled.
void settle_allocator()
{
    void* volatile block = std::malloc(1 << 16);
    std::free(block);
}

// A directory in the temporary directory and, in it, a file name that
// makes the whole path `length` characters long (the directory's name is
// padded to fit).  The directory is returned through `dir`.
std::string path_of_length(std::size_t length, std::string* dir)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/odl_bench_XXXXXX";
    if (mkdtemp(base.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string file = "/LABEL.LBL";
    std::string sub = base + "/";
    if (sub.size() + file.size() < length) sub += std::string(length - sub.size() - file.size(), 'D');
    else sub += "D";
    if (mkdir(sub.c_str(), 0700) != 0) {
        std::perror("mkdir");
        std::exit(1);
    }
    *dir = base;
    return sub + file;
}

// Bytes malloc holds in use; 0 where that cannot be known.
std::size_t heap_in_use()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

// The heap the tree of the label at `path` holds while it is alive.
std::size_t tree_bytes(const std::string& path)
{
    settle_allocator();
    const std::size_t before = heap_in_use();
    OBJDESC* tree = OdlParseLabelFile(path.c_str(), nullptr, 0, 1);
    const std::size_t after = heap_in_use();
    OdlFreeTree(tree);
    return after > before ? after - before : 0;
}

constexpr double kParseTarget = 10, kPrintTarget = 4, kMemoryTarget = 8;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename Fn> double median_seconds(int runs, Fn fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        settle_allocator();
        auto start = Clock::now();
        fn();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(times);
}

// The child's side of the first print: "read_seconds print_seconds
// read_again_seconds" of this process's read of the label, its first
// print, and its read again.
int first_print_child(const char* input)
{
    auto read = [input] {
        const auto start = Clock::now();
        std::ifstream in(input, std::ios::binary);
        std::string line;
        std::size_t lines = 0;
        while (std::getline(in, line)) ++lines;
        return lines == 0 ? -1.0 : std::chrono::duration<double>(Clock::now() - start).count();
    };
    const double read_s = read();
    OBJDESC* root = OdlParseLabelFile(input, nullptr, 0, 1);
    FILE* stream = std::tmpfile();
    if (root == nullptr || stream == nullptr || read_s < 0) return 1;
    const auto start = Clock::now();
    OdlPrintLabel(root, nullptr, stream, 0, 0);
    std::fflush(stream);
    const double print_s = std::chrono::duration<double>(Clock::now() - start).count();
    std::fclose(stream);
    std::printf("%.6f %.6f %.6f\n", read_s, print_s, read());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--first-print") return first_print_child(argv[2]);
#ifdef __GLIBC__
    // A freed tree's memory stays with the process.  Otherwise glibc hands
    // the top of the heap back to the system after a free whenever the
    // layout allows it, the next parse pays the page faults of taking it
    // back, and runs differ by where the last live block happened to lie
    // rather than by the parser's work.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    const int tables = 1800, columns = 10;  // 19,800 objects
    std::string label = make_label(tables, columns);
    std::string input = temp_path("odl_bench_in");
    std::string output = temp_path("odl_bench_out");
    std::ofstream(input, std::ios::binary) << label;
    const double mb = static_cast<double>(label.size()) / 1e6;
    const int runs = 9;

    // The read runs in turns with the parse and with the print, so that a
    // busy machine weighs on the baseline as on what it is compared with.
    std::size_t lines = 0;
    auto read_lines = [&] {
        std::ifstream in(input, std::ios::binary);
        std::string line;
        lines = 0;
        while (std::getline(in, line)) ++lines;
    };

    // The parse alone is timed; counting and freeing the tree are not.
    long objects = 0;
    double first_parse_s = 0;
    floor_verdict::Rounds parse;
    for (int i = 0; i < runs; ++i) {
        const double before = median_seconds(1, read_lines);
        settle_allocator();
        auto start = Clock::now();
        OBJDESC* tree = OdlParseLabelFile(input.c_str(), nullptr, 0, 1);
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        if (i == 0) first_parse_s = s;
        objects = 0;
        for (OBJDESC* o = tree; o != nullptr; o = OdlTraverseTree(o, 0)) ++objects;
        OdlFreeTree(tree);
        parse.add(before, s, median_seconds(1, read_lines));
    }

    OBJDESC* root = OdlParseLabelFile(input.c_str(), nullptr, 0, 1);
    std::vector<double> named_times;
    FILE* stream = std::tmpfile();
    if (stream == nullptr)
        return 1;
    floor_verdict::Rounds print;
    for (int i = 0; i < runs; ++i) {
        const double before = median_seconds(1, read_lines);
        const double s = median_seconds(1, [&] {
            std::rewind(stream);
            OdlPrintLabel(root, nullptr, stream, 0, 0);
            std::fflush(stream);
        });
        print.add(before, s, median_seconds(1, read_lines));
        named_times.push_back(median_seconds(1, [&] { OdlPrintLabel(root, output.c_str(), nullptr, 0, 0); }));
    }
    std::fclose(stream);
    OdlFreeTree(root);
    const double read_s = print.floor_seconds(), parse_s = parse.timed_seconds(), print_s = print.timed_seconds(),
                 named_s = median(named_times);

    // The first print of a process, in processes of their own.
    floor_verdict::Rounds first;
    for (int i = 0; i < runs; ++i) {
        std::string text;
        double child_read = 0, child_print = 0, child_again = 0;
        if (!child_runs::output_of({argv[0], "--first-print", input}, &text) ||
            std::sscanf(text.c_str(), "%lf %lf %lf", &child_read, &child_print, &child_again) != 3 ||
            child_read <= 0) {
            std::fprintf(stderr, "the first-print child failed\n");
            return 1;
        }
        first.add(child_read, child_print, child_again);
    }
    const double first_print_s = first.timed_seconds();

    // The tree's memory, from a short path and from a 100-character one.
    std::string long_dir;
    const std::string long_input = path_of_length(100, &long_dir);
    std::ofstream(long_input, std::ios::binary) << label;
    const std::size_t short_bytes = tree_bytes(input);
    const std::size_t long_bytes = tree_bytes(long_input);
    std::remove(long_input.c_str());
    rmdir(long_input.substr(0, long_input.rfind('/')).c_str());
    rmdir(long_dir.c_str());

    const bool parse_met = !parse.missed(kParseTarget), print_met = !print.missed(kPrintTarget);
    const bool first_met = !first.missed(kPrintTarget);
    std::printf("label: %.1f MB, %zu lines, %ld objects (with the root)\n", mb, lines, objects);
    std::printf("read  (getline): %8.1f MB/s  %7.3f s\n", mb / read_s, read_s);
    std::printf("parse:           %8.1f MB/s  %7.3f s  the read's %s\n", mb / parse_s, parse_s,
                parse.verdict(kParseTarget).c_str());
    std::printf("  first parse:   %8.1f MB/s  %7.3f s  %5.2fx the read (fresh heap; no target)\n",
                mb / first_parse_s, first_parse_s, first_parse_s / read_s);
    std::printf("print:           %8.1f MB/s  %7.3f s  the read's %s\n", mb / print_s, print_s,
                print.verdict(kPrintTarget).c_str());
    std::printf("  first print:   %8.1f MB/s  %7.3f s  its process's reads' %s (fresh process)\n",
                mb / first_print_s, first_print_s, first.verdict(kPrintTarget).c_str());
    std::printf("  to a file:     %8.1f MB/s  %7.3f s  %5.2fx the read (replaced whole, synced; no target)\n",
                mb / named_s, named_s, named_s / read_s);

    bool memory_met = true;
    if (short_bytes == 0 || long_bytes == 0) {
        std::printf("tree memory:     not measurable here (malloc replaced or not glibc)\n");
    } else {
        const double size = static_cast<double>(label.size());
        memory_met = long_bytes / size <= kMemoryTarget;
        std::printf("tree memory, %3zu-character path: %7.1f MB  %5.2fx the label (no target)\n",
                    input.size(), short_bytes / 1e6, short_bytes / size);
        std::printf("tree memory, %3zu-character path: %7.1f MB  %5.2fx the label (target <= %.0fx)%s\n",
                    long_input.size(), long_bytes / 1e6, long_bytes / size, kMemoryTarget,
                    memory_met ? "" : " MISSED");
    }

    std::remove(input.c_str());
    std::remove(output.c_str());
    return parse_met && print_met && first_met && memory_met ? 0 : 1;
}
