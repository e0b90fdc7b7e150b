// The pieces of work the CRC benchmarks time, and the kernels among them: shared by the
// Wine benchmark and the native one against the peers, so both measure the same list.
#pragma once

#include "UCRC32Calc.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TWork {
    std::string Name;
    std::function<uint32_t()> Fn;
    double Best = 1e30;
    uint32_t Crc = 0;
};

// Appends a work for every kernel this processor and system have, over the len bytes at
// p; bestAt gets the index of the one the product chooses, missing names the others.
inline void AddKernelWorks(std::vector<TWork>& works, const uint8_t* p, int32_t len, size_t& bestAt,
                           std::string& missing) {
    const TCRC32Kernel best = CRC32BestKernel();
    for (TCRC32Kernel k :
         {TCRC32Kernel::Table, TCRC32Kernel::Clmul128, TCRC32Kernel::Clmul256, TCRC32Kernel::Clmul512}) {
        if (!CRC32HasKernel(k)) {
            missing += std::string(missing.empty() ? "" : ", ") + CRC32KernelName(k);
            continue;
        }
        if (k == best) bestAt = works.size();
        works.push_back({CRC32KernelName(k), [=] { return CRC32UpdateWith(k, 0xFFFFFFFFu, p, len) ^ 0xFFFFFFFFu; }});
    }
}
