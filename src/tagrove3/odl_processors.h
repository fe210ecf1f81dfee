// How many processors this process may use: every pool that sizes itself
// (the display fill's helpers, the JPEG 2000 tile decoders, the label
// printer's checkers) asks here, so that a viewer confined to some of the
// machine's processors, by its affinity or its control group's processor
// quota, starts no more threads than it can run at once.
#ifndef ODL_PROCESSORS_H
#define ODL_PROCESSORS_H

#include <string_view>

namespace odl {

// The processors this process may run on now: those of its affinity mask,
// fewer where its control group's quota allows less time than they would
// take.  At least 1.
int usable_processors();

// The whole processors a quota of `quota` microseconds of processor time
// in every `period` allows, rounded up; 0 for no limit (a quota of "max"
// or a negative one) or a text that says nothing readable.  The texts are
// those of a control group's files: cpu.max ("max 100000", "150000
// 100000") holds both, cpu.cfs_quota_us and cpu.cfs_period_us one each.
int quota_processors(std::string_view quota, std::string_view period);

} // namespace odl

#endif
