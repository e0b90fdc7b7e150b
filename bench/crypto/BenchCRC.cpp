// Whole-file CRC-32 through the mapped view against zlib's crc32 and against a plain
// read of the same mapped bytes (memory bandwidth), on 8 MB and 256 MB files; all
// measured in this run. Prints times, throughputs and ratios.
#include "BenchTiming.h"
#include "ShaCrcUnit.h"
#include "UCRC32Calc.h"
#include "UFileMapView.h"
#include "UHandle.h"

#include <zlib.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

volatile uint32_t gSink;

// Reads every byte of the block (16 bytes per step), the floor any CRC pays.
uint32_t PlainRead(const uint8_t* p, size_t n) {
    uint64_t a = 0, b = 0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint64_t x, y;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, p + i + 8, 8);
        a ^= x;
        b += y;
    }
    for (; i < n; ++i) a ^= p[i];
    return static_cast<uint32_t>(a ^ b ^ (a >> 32));
}

std::string MakeFile(size_t size) {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string name = std::string(tmp) + "orvel-bench-crc-" + std::to_string(size) + ".bin";
    TFileHandle h(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    std::mt19937 rng(1);
    std::vector<uint32_t> chunk(1 << 18);
    for (size_t done = 0; done < size; done += chunk.size() * 4) {
        for (auto& w : chunk) w = rng();
        DWORD put;
        WriteFile(h.Get(), chunk.data(), static_cast<DWORD>(std::min(size - done, chunk.size() * 4)), &put, nullptr);
    }
    h.Reset();
    return name;
}

void Run(size_t size, int runs) {
    std::string name = MakeFile(size);
    const double mb = size / 1048576.0;
    uint32_t crcFast = 0, crcTable = 0, crcZlib = 0;
    TFileMapView view(name);
    const uint8_t* p = view.Access(0, view.Size());
    gSink = PlainRead(p, size);  // fault the pages in once

    double tRead = BestSeconds([&] { gSink = PlainRead(p, size); }, runs);
    double tZlib = BestSeconds([&] { crcZlib = static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(size))); }, runs);
    CRC32UseClmul(false);
    double tTable = BestSeconds([&] { crcTable = FileCRC32(name); }, runs);
    CRC32UseClmul(true);
    double tFast = BestSeconds([&] { crcFast = FileCRC32(name); }, runs);
    uint32_t crcKernel = 0;
    double tKernel = BestSeconds([&] { crcKernel = CRC32UpdateFast(0xFFFFFFFFu, p, static_cast<int32_t>(size)) ^ 0xFFFFFFFFu; }, runs);

    std::printf("%4.0f MB  plain read %7.1f MB/s | zlib crc32 %7.1f MB/s | FileCRC32 slicing-by-8 %7.1f MB/s"
                " (x%.2f zlib, x%.2f read) | FileCRC32 fast%s %7.1f MB/s (x%.2f zlib, x%.2f read)%s\n",
                mb, mb / tRead, mb / tZlib, mb / tTable, tZlib / tTable, tRead / tTable,
                CRC32HasClmul() ? " (carry-less)" : " (no carry-less multiply: table)", mb / tFast, tZlib / tFast,
                tRead / tFast, crcFast == crcZlib && crcTable == crcZlib && crcKernel == crcZlib ? "" : "  CRC MISMATCH");
    std::printf("          CRC32UpdateFast on the bytes of one open view %7.1f MB/s (x%.2f zlib, x%.2f read)\n", mb / tKernel,
                tZlib / tKernel, tRead / tKernel);
    DeleteFileA(name.c_str());
}

}  // namespace

int main() {
    std::printf("bench_crc: whole-file CRC-32 through the mapped view (times are the best of several runs)\n");
    Run(8u << 20, 20);
    Run(256u << 20, 4);
    return 0;
}
