#include "ShaCrcUnit.h"

#include "UCRC32Calc.h"

#ifdef _WIN32
#include "UFileMapView.h"
#include "UStream.h"
#endif

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

uint32_t CalcCRC32(const void* data, int32_t len, TCRC32Progress progress, bool fast) {
    uint32_t crc = 0xFFFFFFFFu;
    if (fast) return CRC32UpdateFast(crc, data, len) ^ 0xFFFFFFFFu;
    if (!progress) return CRC32Update(crc, data, len) ^ 0xFFFFFFFFu;
    if (!data || len <= 0) return 0;
    const int32_t step = len > 100 ? len / 100 : 1;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (int32_t r = len; r > 0; --r) {
        crc = CRC32Update(crc, p++, 1);
        // r is the number of bytes that were left before this one.
        if (r % step == 0 && (r / step) % 10 == 0) progress(100 - r / step);
    }
    return crc ^ 0xFFFFFFFFu;
}

namespace {
// From this size a range is read in parts on several threads (below it the threads'
// start costs more than they save), each part at least kLeastPart.
const int64_t kParallelFrom = int64_t(32) << 20;
const int64_t kLeastPart = int64_t(16) << 20;
const unsigned kMostThreads = 4;
}  // namespace

unsigned CRC32ReadThreads(int64_t len) {
    if (len < kParallelFrom) return 1;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<int64_t>({kMostThreads, cores, len / kLeastPart}));
}

#ifdef _WIN32
namespace {
uint32_t SequentialCRC32(HANDLE file, int64_t ofs, int64_t len) {
    uint32_t reg = 0xFFFFFFFFu;
    ForEachFilePiece(file, ofs, len,
                     [&](const uint8_t* p, size_t n) { reg = CRC32UpdateFast(reg, p, static_cast<int32_t>(n)); });
    return reg ^ 0xFFFFFFFFu;
}

// A handle of its own (with its own file pointer) to the file that file is open on, for
// reading; null when the system gives none.
HANDLE ReopenForReading(HANDLE file) {
    using TReOpenFile = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);
    static const auto reopen = reinterpret_cast<TReOpenFile>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ReOpenFile")));
    if (!reopen) return nullptr;
    // Sharing everything: the open must not stand in the way of the handles already there.
    const HANDLE own = reopen(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    return own == INVALID_HANDLE_VALUE ? nullptr : own;
}

// One part of a range, read on a thread of its own through a handle of its own.
struct TPart {
    int64_t Ofs = 0, Len = 0;
    TFileHandle Own;
    uint32_t Crc = 0;
    std::exception_ptr Error;
    std::thread Worker;
};

// Joins the parts' threads, also when the range is left by an exception.
struct TJoinParts {
    std::vector<TPart>& Parts;
    ~TJoinParts() {
        for (TPart& p : Parts)
            if (p.Worker.joinable()) p.Worker.join();
    }
};

// The parts of a large range on threads of their own, the last one on the calling
// thread through the caller's handle (which then ends after the range, as when read in
// one go). A part that meets the end of a file cut short raises the read message as
// the reading in one go would; the first such part's error is raised.
uint32_t RangeCRC32(void* fileHandle, int64_t ofs, int64_t len) {
    const HANDLE file = static_cast<HANDLE>(fileHandle);
    const unsigned threads = CRC32ReadThreads(len);
    if (threads < 2) return SequentialCRC32(file, ofs, len);
    std::vector<TPart> parts(threads);
    // Parts of whole read pieces, the last one taking the rest.
    const int64_t step = len / threads / static_cast<int64_t>(kFilePieceSize) * static_cast<int64_t>(kFilePieceSize);
    for (unsigned i = 0; i < threads; ++i) {
        parts[i].Ofs = ofs + step * i;
        parts[i].Len = i + 1 < threads ? step : len - step * i;
        if (i + 1 < threads) {
            parts[i].Own.Reset(ReopenForReading(file));
            if (!parts[i].Own) return SequentialCRC32(file, ofs, len);
        }
    }
    {
        TJoinParts join{parts};
        for (unsigned i = 0; i + 1 < threads; ++i) {
            TPart& part = parts[i];
            part.Worker = std::thread([&part] {
                try {
                    part.Crc = SequentialCRC32(part.Own.Get(), part.Ofs, part.Len);
                } catch (...) {
                    part.Error = std::current_exception();
                }
            });
        }
        TPart& last = parts.back();
        try {
            last.Crc = SequentialCRC32(file, last.Ofs, last.Len);
        } catch (...) {
            last.Error = std::current_exception();
        }
    }
    uint32_t crc = 0;
    for (const TPart& part : parts) {
        if (part.Error) std::rethrow_exception(part.Error);
        crc = &part == &parts.front() ? part.Crc : CRC32Combine(crc, part.Crc, part.Len);
    }
    return crc;
}
}  // namespace

uint32_t FileCRC32(const std::string& fileName, int32_t ofs, int32_t len, TCRC32Progress progress, bool fast) {
    // The byte-wise path reports progress over the whole block, so it keeps the mapping;
    // the fast one reads the range in pieces (cheaper than a page fault per 4 KB).
    TFileMapView view(fileName, fast ? TViewMode::OpenOnly : TViewMode::Map);
    // "Up to the end"; an offset outside the file keeps length 0, so that the view still
    // refuses it with its range message.
    if (len == -1) len = ofs >= 0 && ofs <= view.Size() ? view.Size() - ofs : 0;
    if (!fast) return CalcCRC32(view.Access(ofs, len), len, progress, false);
    view.CheckRange(ofs, len);
    return RangeCRC32(view.FileHandle(), ofs, len);
}

uint32_t StreamCRC32(TStream& stream, int32_t count, TCRC32Progress progress, bool fast) {
    uint32_t crc = 0xFFFFFFFFu;
    const int32_t step = count > 100 ? count / 100 : 1;
    uint8_t buf[1024];
    int32_t pos = 0;
    while (pos < count) {
        size_t want = static_cast<size_t>(std::min<int32_t>(count - pos, sizeof buf));
        size_t got = stream.Read(buf, want);
        if (got == 0) break;
        crc = fast ? CRC32UpdateFast(crc, buf, static_cast<int32_t>(got))
                   : CRC32Update(crc, buf, static_cast<int32_t>(got));
        pos += static_cast<int32_t>(got);
        if (progress && pos % step == 0) progress(pos / step);
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t OpenFileCRC32(void* fileHandle, int64_t size) { return RangeCRC32(fileHandle, 0, size); }

uint32_t WholeFileCRC32(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::OpenRead);
    return OpenFileCRC32(file.Handle(), file.GetSize());
}
#endif
