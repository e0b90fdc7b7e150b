// CRC-32 of 8 MB and 256 MB in memory, natively: each of our kernels against ISA-L's
// crc32_gzip_refl (the fastest peer) and zlib's crc32, and against a vector read of every
// byte, all on the same buffers in one process, alternated round by round. Prints
// throughputs, ratios, and "figure" lines that make bench compares with the Wine run.
#include "BenchCRCWorks.h"
#include "BenchRead.h"
#include "UCRC32Calc.h"

#include <isa-l/crc.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

void Run(size_t size, int rounds) {
    // 64-byte aligned, random.
    std::vector<uint8_t> raw(size + 64);
    uint8_t* p = raw.data() + (64 - reinterpret_cast<uintptr_t>(raw.data()) % 64) % 64;
    std::mt19937 rng(1);
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t w = rng();
        for (size_t k = 0; k < 4 && i + k < size; ++k) p[i + k] = static_cast<uint8_t>(w >> (8 * k));
    }
    const int32_t len = static_cast<int32_t>(size);
    std::vector<TWork> works;
    works.push_back({BenchVectorReadName(), [=] { return BenchVectorRead(p, size); }});
    works.push_back({"ISA-L crc32_gzip_refl", [=] { return crc32_gzip_refl(0, p, size); }});
    works.push_back({"zlib crc32", [=] { return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(size))); }});
    const TCRC32Kernel best = CRC32BestKernel();
    size_t bestAt = 0;
    std::string missing;
    AddKernelWorks(works, p, len, bestAt, missing);
    for (TWork& w : works) w.Crc = w.Fn();  // warm
    using Clock = std::chrono::steady_clock;
    for (int r = 0; r < rounds; ++r)
        for (TWork& w : works) {
            const auto t0 = Clock::now();
            w.Crc = w.Fn();
            w.Best = std::min(w.Best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
    const double mb = size / 1048576.0, tRead = works[0].Best, tIsal = works[1].Best;
    std::printf("%4.0f MB  %-30s %9.1f MB/s\n", mb, works[0].Name.c_str(), mb / tRead);
    for (size_t i = 1; i < works.size(); ++i)
        std::printf("          %-30s %9.1f MB/s  x%.2f ISA-L, x%.2f read%s\n", works[i].Name.c_str(),
                    mb / works[i].Best, tIsal / works[i].Best, tRead / works[i].Best,
                    works[i].Crc == works[2].Crc ? "" : "  CRC MISMATCH");
    if (!missing.empty()) std::printf("          not on this processor or system: %s\n", missing.c_str());
    std::printf("%4.0f MB: best kernel (%s) x%.2f of ISA-L (goal >= 1.0)\n", mb, works[bestAt].Name.c_str(),
                tIsal / works[bestAt].Best);
    std::printf("figure native %s %.0fMB %.1f\n", CRC32KernelName(best), mb, mb / works[bestAt].Best);
}

}  // namespace

int main(int argc, char** argv) {
    // --quick: the best kernel's figures with fewer rounds (make bench runs it around the
    // Wine benchmark).
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    std::printf("native_bench_crc: CRC-32 in memory, our kernels against ISA-L and zlib (best of several rounds)\n");
    Run(8u << 20, quick ? 15 : 40);
    Run(256u << 20, quick ? 3 : 8);
    return 0;
}
