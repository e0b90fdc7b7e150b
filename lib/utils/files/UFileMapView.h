// Read-only memory-mapped view of a whole file with one bounds-checked accessor, so that
// CRCs and signature digests run over a file's bytes without reading or copying them.
#pragma once

#include "UHandle.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

class TFileMapView {
public:
    // Maps the whole file (name must not be empty). Raises Exception with the view's
    // Russian messages; nothing stays open when it raises.
    explicit TFileMapView(const std::string& fileName);
    ~TFileMapView();
    TFileMapView(const TFileMapView&) = delete;
    TFileMapView& operator=(const TFileMapView&) = delete;

    // Address of byte ofs of the file, valid for sz bytes; raises when [ofs, ofs + sz)
    // is not inside the file. A zero-length access at ofs = Size is allowed (for an empty
    // file it gives the null address).
    const uint8_t* Access(int32_t ofs, int32_t sz) const;

    int32_t Size() const { return FSize; }
    const uint8_t* Data() const { return FData; }
    const std::string& FileName() const { return FFileName; }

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
// than a mapping). Raises Exception "TFileMapView.Map: <system text>".
void ForEachMappedWindow(HANDLE file, int64_t size, const std::function<void(const uint8_t*, size_t)>& fn);
