// The CRC kernels against zlib's crc32 (an independent implementation): every length
// 0-4096 at every address alignment 0-63, a register carried in from earlier data, and
// random lengths and alignments up to 64 MB. Shared by the Wine tests and the native
// sanitizer build; portable. Each function returns the first failure, or "".
#pragma once

#include "UCRC32Calc.h"

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace crcsweep {

inline uint32_t Zlib(uint32_t crc, const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t w = rng();
        for (int k = 0; k < 4; ++k) v[i + k] = static_cast<uint8_t>(w >> (8 * k));
    }
    for (size_t i = n & ~size_t(3); i < n; ++i) v[i] = static_cast<uint8_t>(rng());
    return v;
}

inline std::string Mismatch(TCRC32Kernel k, size_t align, size_t len, uint32_t want, uint32_t got) {
    return std::string(CRC32KernelName(k)) + ": alignment " + std::to_string(align) + ", length " +
           std::to_string(len) + ": zlib " + std::to_string(want) + ", kernel " + std::to_string(got);
}

// Every length 0-4096 x every alignment 0-63 for each kernel given, through
// CRC32UpdateWith and through CRC32UpdateFast with the kernel selected.
inline std::string SweepShort(const std::vector<TCRC32Kernel>& kernels) {
    const std::vector<uint8_t> buf = RandomBytes(4096 + 64, 17);
    const uint32_t carried = 0x9E3779B9u;  // the register after some earlier data
    std::string failure;
    for (size_t align = 0; align < 64 && failure.empty(); ++align)
        for (size_t len = 0; len <= 4096 && failure.empty(); ++len) {
            const uint8_t* p = buf.data() + align;
            const uint32_t want = Zlib(0, p, len);
            const uint32_t wantCarried = Zlib(carried ^ 0xFFFFFFFFu, p, len) ^ 0xFFFFFFFFu;
            for (TCRC32Kernel k : kernels) {
                uint32_t got = CRC32UpdateWith(k, 0xFFFFFFFFu, p, static_cast<int32_t>(len)) ^ 0xFFFFFFFFu;
                if (got != want) return Mismatch(k, align, len, want, got);
                got = CRC32UpdateWith(k, carried, p, static_cast<int32_t>(len));
                if (got != wantCarried) return Mismatch(k, align, len, wantCarried, got) + " (carried register)";
            }
        }
    for (TCRC32Kernel k : kernels) {
        CRC32SelectKernel(k);
        for (size_t len : {0, 1, 63, 64, 127, 511, 512, 4095, 4096}) {
            const uint8_t* p = buf.data() + len % 61;
            uint32_t got = CRC32UpdateFast(0xFFFFFFFFu, p, static_cast<int32_t>(len)) ^ 0xFFFFFFFFu;
            if (got != Zlib(0, p, len)) failure = Mismatch(k, len % 61, len, Zlib(0, p, len), got) + " (selected)";
        }
    }
    CRC32SelectKernel(CRC32BestKernel());
    return failure;
}

// Random lengths up to 64 MB at random alignments, and the whole 64 MB.
inline std::string SweepLong(const std::vector<TCRC32Kernel>& kernels, unsigned seed) {
    const size_t kMax = size_t(64) << 20;
    const std::vector<uint8_t> buf = RandomBytes(kMax + 64, seed);
    std::mt19937 rng(seed);
    std::vector<std::pair<size_t, size_t>> cases = {{0, kMax}, {63, kMax}};
    for (int i = 0; i < 6; ++i) cases.push_back({rng() % 64, rng() % (kMax + 1)});
    for (auto [align, len] : cases) {
        const uint8_t* p = buf.data() + align;
        const uint32_t want = Zlib(0, p, len);
        for (TCRC32Kernel k : kernels) {
            uint32_t got = CRC32UpdateWith(k, 0xFFFFFFFFu, p, static_cast<int32_t>(len)) ^ 0xFFFFFFFFu;
            if (got != want) return Mismatch(k, align, len, want, got);
        }
    }
    return "";
}

// The kernels this processor can run; the others are named in *missing.
inline std::vector<TCRC32Kernel> KernelsHere(std::string* missing) {
    std::vector<TCRC32Kernel> here;
    for (TCRC32Kernel k :
         {TCRC32Kernel::Table, TCRC32Kernel::Clmul128, TCRC32Kernel::Clmul256, TCRC32Kernel::Clmul512}) {
        if (CRC32HasKernel(k))
            here.push_back(k);
        else if (missing)
            *missing += std::string(missing->empty() ? "" : ", ") + CRC32KernelName(k);
    }
    return here;
}

// The kernels found here against the processor's flags as the system lists them (the
// "flags" line of a Linux cpuinfo text): a detection that runs a kernel the processor
// lacks, or never runs one it has, is a failure. "" when they agree or the text has no
// flags line (*checked false then).
inline std::string CheckDetection(const std::string& cpuinfo, bool* checked) {
    *checked = false;
    size_t at = cpuinfo.find("\nflags");
    if (at == std::string::npos) return "";
    size_t colon = cpuinfo.find(':', at), end = cpuinfo.find('\n', at + 1);
    if (colon == std::string::npos || (end != std::string::npos && colon > end)) return "";
    const std::string flags = " " + cpuinfo.substr(colon + 1, end == std::string::npos ? end : end - colon - 1) + " ";
    auto has = [&](const char* f) { return flags.find(std::string(" ") + f + " ") != std::string::npos; };
    *checked = true;
    const bool clmul = has("pclmulqdq") && has("sse4_1"), vclmul = clmul && has("vpclmulqdq") && has("avx2");
    // The system lists the AVX-512 flags only when it saves the ZMM state.
    const bool vclmul512 = vclmul && has("avx512f") && has("avx512bw");
    std::string failure;
    if (CRC32HasKernel(TCRC32Kernel::Clmul128) != clmul)
        failure += "PCLMULQDQ kernel detection disagrees with the flags; ";
    if (CRC32HasKernel(TCRC32Kernel::Clmul256) != vclmul)
        failure += "VPCLMULQDQ kernel detection disagrees with the flags; ";
    if (CRC32HasKernel(TCRC32Kernel::Clmul512) != vclmul512)
        failure += "VPCLMULQDQ 512-bit kernel detection disagrees with the flags; ";
    if (!CRC32HasKernel(TCRC32Kernel::Table)) failure += "no table kernel; ";
    return failure;
}

}  // namespace crcsweep
