// CRC-32 of 8 MB and 256 MB files: every kernel on the bytes of one open mapped view,
// against zlib's crc32 and against a vector read of the same bytes (the memory's speed),
// and FileCRC32 of the file against that read, beside the other ways of reading the
// file it was chosen from; all measured in this run, alternated. Prints throughputs,
// ratios, and the best kernel's "figure" lines that make bench compares with the same
// kernel compiled natively (bench/native).
#include "BenchFiles.h"
#include "BenchCRCWorks.h"
#include "BenchRead.h"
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
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

volatile uint32_t gSink;

std::string MakeFile(const std::string& dir, size_t size) {
    std::string name = dir + "crc-" + std::to_string(size) + ".bin";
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

// The ways of reading a whole file for its CRC that FileCRC32 was chosen from (it reads
// in pieces of kFilePieceSize into one aligned buffer).
uint32_t MappedWhole(const std::string& name) {
    TFileMapView view(name);
    return CRC32UpdateFast(0xFFFFFFFFu, view.Data(), view.Size()) ^ 0xFFFFFFFFu;
}

// Mapped windows, each prefetched as a whole before its CRC (the system reads the pages
// in ahead instead of faulting them in one by one).
uint32_t MappedWindowsPrefetched(const std::string& name, size_t window) {
    struct TRange {  // WIN32_MEMORY_RANGE_ENTRY, of systems newer than the headers' target
        void* Address;
        SIZE_T Bytes;
    };
    using TPrefetch = BOOL(WINAPI*)(HANDLE, ULONG_PTR, TRange*, ULONG);
    static const auto prefetch = reinterpret_cast<TPrefetch>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "PrefetchVirtualMemory")));
    TFileHandle file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    GetFileSizeEx(file.Get(), &size);
    TMappingHandle mapping(CreateFileMappingA(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    uint32_t reg = 0xFFFFFFFFu;
    for (int64_t ofs = 0; ofs < size.QuadPart; ofs += static_cast<int64_t>(window)) {
        const size_t len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(window), size.QuadPart - ofs));
        TMapView view(
            MapViewOfFile(mapping.Get(), FILE_MAP_READ, static_cast<DWORD>(ofs >> 32), static_cast<DWORD>(ofs), len));
        if (prefetch) {
            TRange range{const_cast<void*>(view.Get()), len};
            prefetch(GetCurrentProcess(), 1, &range, 0);
        }
        reg = CRC32UpdateFast(reg, view.Get(), static_cast<int32_t>(len));
    }
    return reg ^ 0xFFFFFFFFu;
}

// Reads in pieces into one aligned buffer; flags FILE_FLAG_NO_BUFFERING: past the
// system's cache (pieces are multiples of the sector size).
uint32_t ReadInPieces(const std::string& name, size_t piece, DWORD flags) {
    TFileHandle file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr));
    static std::vector<uint8_t> raw((16u << 20) + 4096);  // one buffer for every size, as FileCRC32 keeps one
    uint8_t* buf = raw.data() + (4096 - reinterpret_cast<uintptr_t>(raw.data()) % 4096) % 4096;
    uint32_t reg = 0xFFFFFFFFu;
    DWORD got = 0;
    while (ReadFile(file.Get(), buf, static_cast<DWORD>(piece), &got, nullptr) && got > 0)
        reg = CRC32UpdateFast(reg, buf, static_cast<int32_t>(got));
    return reg ^ 0xFFFFFFFFu;
}

// Whether the system keeps to unbuffered reads: it must refuse one into an unaligned
// buffer (Wine does not, and reads through its cache).
bool UnbufferedHonoured(const std::string& name) {
    TFileHandle file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_NO_BUFFERING, nullptr));
    static char buf[8192];
    DWORD got = 0;
    return !ReadFile(file.Get(), buf + 1, 100, &got, nullptr);
}

// Every piece of work once per round, best of the rounds: a load that comes and goes on
// the machine then falls on all of them alike.
void Measure(std::vector<TWork>& works, int rounds) {
    for (int r = 0; r < rounds; ++r)
        for (TWork& w : works) w.Best = std::min(w.Best, BestSeconds([&] { w.Crc = w.Fn(); }, 1));
}

void Run(const std::string& dir, size_t size, int runs) {
    const std::string name = MakeFile(dir, size);
    const double mb = size / 1048576.0;
    const int32_t len = static_cast<int32_t>(size);
    TFileMapView view(name);
    const uint8_t* p = view.Access(0, view.Size());
    gSink = BenchVectorRead(p, size);  // fault the pages in once

    std::vector<TWork> works;
    works.push_back({std::string(BenchVectorReadName()) + " of the view", [&] { return BenchVectorRead(p, size); }});
    works.push_back({"zlib crc32", [&] { return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(size))); }});
    works.push_back(
        {"slicing-by-8 (reference)", [&] { return CRC32UpdateSlicing8(0xFFFFFFFFu, p, len) ^ 0xFFFFFFFFu; }});
    const TCRC32Kernel best = CRC32BestKernel();
    size_t bestAt = 0;
    std::string missing;
    AddKernelWorks(works, p, len, bestAt, missing);
    const size_t fileAt = works.size();
    works.push_back(
        {std::string("FileCRC32 (") + CRC32KernelName(CRC32SelectedKernel()) + ")", [&] { return FileCRC32(name); }});
    works.push_back({"  whole file mapped", [&] { return MappedWhole(name); }});
    works.push_back({"  whole file mapped, prefetched", [&] { return MappedWindowsPrefetched(name, 1u << 30); }});
    works.push_back({"  4 MB windows, prefetched", [&] { return MappedWindowsPrefetched(name, 4u << 20); }});
    works.push_back({"  64 MB windows, prefetched", [&] { return MappedWindowsPrefetched(name, 64u << 20); }});
    for (size_t piece : {256u << 10, 1u << 20, 4u << 20, 16u << 20})
        works.push_back(
            {"  reads of " + std::to_string(piece >> 10) + " KB", [&, piece] { return ReadInPieces(name, piece, 0); }});
    works.push_back({UnbufferedHonoured(name) ? "  unbuffered reads of 1024 KB" : "  unbuffered (ignored: cached)",
                     [&] { return ReadInPieces(name, 1u << 20, FILE_FLAG_NO_BUFFERING); }});
    Measure(works, runs);

    const double tRead = works[0].Best, tZlib = works[1].Best;
    std::printf("%4.0f MB  %-32s %8.1f MB/s\n", mb, works[0].Name.c_str(), mb / tRead);
    for (size_t i = 1; i < works.size(); ++i)
        std::printf("          %-32s %8.1f MB/s  x%.2f zlib, x%.2f read%s\n", works[i].Name.c_str(), mb / works[i].Best,
                    tZlib / works[i].Best, tRead / works[i].Best, works[i].Crc == works[1].Crc ? "" : "  CRC MISMATCH");
    if (!missing.empty()) std::printf("          not on this processor or system: %s\n", missing.c_str());
    if (size >= (256u << 20))
        std::printf("%4.0f MB: FileCRC32 x%.2f of the %s (goal >= 0.75)\n", mb, tRead / works[fileAt].Best,
                    BenchVectorReadName());
    std::printf("figure wine %s %.0fMB %.1f\n", CRC32KernelName(best), mb, mb / works[bestAt].Best);
}

}  // namespace

int main() {
    std::printf("bench_crc: CRC-32 kernels and FileCRC32 (times are the best of several runs)\n");
    return BenchMain([] {
        // The files go with the folder, after every view of them is closed.
        TBenchFolder dir("orvel-bench-crc");
        Run(dir.Path(), 8u << 20, 30);
        Run(dir.Path(), 256u << 20, 6);
        return 0;
    });
}
