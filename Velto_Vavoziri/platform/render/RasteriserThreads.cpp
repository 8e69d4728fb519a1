#include "platform/render/RasteriserThreads.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <sched.h>

namespace vv::sg {

int rasteriserThreads(int cores) {
    return std::clamp(cores / 2, 1, 4);
}

void limitRasteriserThreads() {
    // The cores this process may run on (taskset narrows them), as nproc counts them.
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    ::setenv("LP_NUM_THREADS", std::to_string(rasteriserThreads(cores)).c_str(),
             /*overwrite*/ 0);
}

} // namespace vv::sg
