// jp2_limits.cpp - the limits a decode in a process of its own runs under,
// from what its weighing found (see jp2_child_limits in jp2_decoder.h):
// the caller watches the child by them, and the child sets them on itself.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

#include "jp2_decoder.h"

namespace {

// Beyond the memory weighed: the program and its libraries, and a
// quarter of the memory weighed for the allocator's slack and what the
// estimate misses (the least address space the decodes of the benchmark
// products ran in was 40-90 MB above their weighing); and a stack for
// each thread the decode may start, twice over (the decoders' own and
// OpenJPEG's).
constexpr uint64_t kMemoryMargin = uint64_t(128) << 20;
constexpr double kMemoryShare = 1.25;
// Under the address sanitizer the child holds its shadow, redzones and
// quarantine of freed blocks beside the decode's own memory.
constexpr uint64_t kAsanMemoryMargin = uint64_t(1024) << 20;
constexpr double kAsanMemoryShare = 2.0;
// Processor time: a floor for what any small file may cost (the header's
// bounds allow a few seconds of work on a busy machine), and beyond it
// kCpuMargin times what the dearest valid data took.  Full-range 16-bit
// noise, lossless, every sample coded in every bit-plane, took 113-151 ns
// of processor time for each code-stream byte (245-321 ns a sample),
// untiled or tiled, one band or three; data of fewer bits a sample cost
// more a byte and less a sample (8-bit images at 4.8-6.8 bits a sample
// 190-290 ns a byte, 120-190 ns a sample; 16-bit at 3.8 bits a sample
// 263-367 ns a byte, 125-174 ns a sample).  The decodes took more of it
// on a machine otherwise idle (load 3-4 on 8 processors: more of their
// threads run at once) than on a busy one (load 20-27).  kNsPerByte for
// each byte read with kNsPerSample for each sample decoded gives each of
// them 1.5-1.9 times what it took, and kCpuMargin times that leaves room
// for machines slower or busier still: a 6000 x 6000 composite of three
// such noise bands (232 MB) took 36-39 s of a limit of 502 s (its
// strips read the code-stream four times).
// Bytes and samples alone miss what OpenJPEG spends on each code-block
// and each tile whatever their data: 1024 x 1024 in code-blocks of 4 x 4
// (65,552 of them) took 70-490 ms where the bytes and samples gave 218
// ms for a ramp of a few bits a sample (up to 2.25 times), 169-550 ms in
// ten layers, 300-550 ms for noise; a window of 4300 x 4300 of 4500 x
// 4500 in code-blocks of 4 x 4, decoded in strips that each walk every
// code-block of the tile again, 8.5-10.2 s where they gave 7.8 s; and
// 150 x 150 in tiles of 1 x 1 (22,500 tiles, each read with the header
// and again when decoded) 700-720 ms where they gave 70 ms.  So each
// code-block walked costs kNsPerBlock, each tile read or decoded
// kNsPerTile, which cover those (measured beside eight busy loops and
// other developers' builds, load 47-75 on 8 processors) with the dearest
// at about the model: 0.17-0.70 of it, the ramp's slowest run 1.02.
constexpr long kCpuFloorMs = 20'000;
constexpr double kNsPerByte = 150;
constexpr double kNsPerSample = 200;
constexpr double kNsPerBlock = 4000;
constexpr double kNsPerTile = 20000;
constexpr double kCpuMargin = 3;

// The most address space a thread's stack takes: the stack limit, which
// new threads take as their size.
uint64_t thread_stack_bytes()
{
    rlimit r{};
    if (getrlimit(RLIMIT_STACK, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return uint64_t(8) << 20;
    return std::max<uint64_t>(uint64_t(r.rlim_cur), uint64_t(2) << 20);
}

}  // namespace

Jp2ChildLimits jp2_child_limits(const Jp2Weight& weight)
{
    Jp2ChildLimits lim;
    const uint64_t stacks = 2 * uint64_t(jp2_thread_count() + 1) * thread_stack_bytes();
    const double memory = double(weight.memory_bytes) * (kJp2UnderAsan ? kAsanMemoryShare : kMemoryShare) +
                          double(kMemoryMargin + stacks + (kJp2UnderAsan ? kAsanMemoryMargin : 0));
    lim.memory_bytes = memory >= 1.8e19 ? UINT64_MAX : uint64_t(memory);
    const double work_ns = double(weight.read_bytes) * kNsPerByte + double(weight.samples) * kNsPerSample +
                           double(weight.blocks) * kNsPerBlock + double(weight.tiles) * kNsPerTile;
    const double ms = double(kCpuFloorMs) + kCpuMargin * work_ns / 1e6;
    lim.cpu_ms = long(std::min(ms * (kJp2UnderAsan ? 4 : 1), 24.0 * 3600 * 1000));
    return lim;
}
