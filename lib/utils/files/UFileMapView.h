// Read-only memory-mapped view of a whole file with one bounds-checked accessor, so that
// CRCs and signature digests run over a file's bytes without reading or copying them.
#pragma once

#include "UHandle.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Map: the whole file is mapped. OpenOnly: the file is opened and sized with the same
// checks and messages, and not mapped, for reading it in pieces (ForEachFilePiece).
enum class TViewMode { Map, OpenOnly };

class TFileMapView {
public:
    // Maps the whole file (name must not be empty). Raises Exception with the view's
    // Russian messages; nothing stays open when it raises.
    explicit TFileMapView(const std::string& fileName, TViewMode mode = TViewMode::Map);
    ~TFileMapView();
    TFileMapView(const TFileMapView&) = delete;
    TFileMapView& operator=(const TFileMapView&) = delete;

    // Address of byte ofs of the file, valid for sz bytes; raises when [ofs, ofs + sz)
    // is not inside the file. A zero-length access at ofs = Size is allowed (for an empty
    // file it gives the null address).
    const uint8_t* Access(int32_t ofs, int32_t sz) const;
    // The checks of Access alone, with its messages: for a view opened without mapping.
    void CheckRange(int32_t ofs, int32_t sz) const;

    int32_t Size() const { return FSize; }
    const uint8_t* Data() const { return FData; }
    const std::string& FileName() const { return FFileName; }
    HANDLE FileHandle() const { return FFileHandle.Get(); }

private:
    [[noreturn]] void Fail(const char* method, const std::string& text) const;

    // Owners: a constructor that raises half-way closes what it opened.
    TFileHandle FFileHandle;
    TMappingHandle FMapHandle;
    TMapView FView;
    const uint8_t* FData = nullptr;
    int32_t FSize = 0;
    std::string FFileName;
};

// Hands [0, size) of an open file (read access) to fn in order, through consecutive
// read-only mapped windows of at most 64 MB: the bytes are read without copying and a
// file larger than the free address space of the process still fits. Every window is
// unmapped before the next; a file of 256 KB or less is read at once instead (cheaper
// than a mapping; the file pointer is left where it was). Raises Exception
// "TFileMapView.Map: <system text>".
void ForEachMappedWindow(HANDLE file, int64_t size, const std::function<void(const uint8_t*, size_t)>& fn);

// The largest file ForEachMappedWindow reads at once instead of mapping it.
constexpr int64_t kWholeReadLimit = 256 << 10;
// A file of size bytes (at most kWholeReadLimit) read whole into bytes, from its start
// through the file pointer, which is put back: ERROR_SUCCESS, or the system's error
// (ERROR_HANDLE_EOF when the file ends sooner; ERROR_INVALID_PARAMETER for a larger size).
DWORD ReadFileWhole(HANDLE file, int64_t size, std::vector<uint8_t>& bytes);

// The largest piece ForEachFilePiece reads at once: the piece and the CRC over it stay
// in the processor's caches (bench_crc measures the other sizes and ways).
const size_t kFilePieceSize = 256 << 10;

// Hands [ofs, ofs + len) of an open file (read access) to fn in order, read in pieces of
// at most kFilePieceSize bytes into one buffer aligned to a page (kept for the next
// call), from the file pointer (set to ofs first, left after the range). The file is
// never mapped: a file of any size fits and no page fault per 4 KB is paid. A file cut
// short meanwhile (a mapped one cannot be) raises; bytes appended are not read.
// Raises Exception "TFileMapView.Read: <system text>" (the end-of-file text when the
// file ends before ofs + len).
void ForEachFilePiece(HANDLE file, int64_t ofs, int64_t len, const std::function<void(const uint8_t*, size_t)>& fn);
