#include "UFileMapView.h"

#include "UHandle.h"
#include "USysUtils.h"

#include <algorithm>
#include <cinttypes>
#include <atomic>
#include <new>
#include <vector>

namespace {
const char kUnit[] = "UFileMapView.cpp";
}

void TFileMapView::Fail(const char* method, const std::string& text) const {
    std::string msg = std::string("TFileMapView.") + method + text;
    ORVEL_ASSERT(!msg.empty(), kUnit, __LINE__);
    throw Exception(msg);
}

TFileMapView::TFileMapView(const std::string& fileName, TViewMode mode) : FFileName(fileName) {
    ORVEL_ASSERT(!fileName.empty(), kUnit, __LINE__);
    FFileHandle.Reset(CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!FFileHandle) {
        DWORD err = GetLastError();
        Fail("Create", ": Не удалось открыть файл \"" + fileName + "\": " + SysErrorMessage(err));
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(FFileHandle.Get(), &size))
        Fail("Create", ": Не удалось узнать размер файла \"" + fileName + "\"");
    if (size.QuadPart > INT32_MAX)
        Fail("Create",
             Format(": Слишком большой размер (0x%08" PRIX64 ") файла \"", static_cast<uint64_t>(size.QuadPart)) +
                 fileName + "\"");
    FSize = static_cast<int32_t>(size.QuadPart);
    if (FSize > 0 && mode == TViewMode::Map) {
        FMapHandle.Reset(
            CreateFileMappingA(FFileHandle.Get(), nullptr, PAGE_READONLY, 0, static_cast<DWORD>(FSize), nullptr));
        if (!FMapHandle) {
            DWORD err = GetLastError();
            Fail("Create", ": " + SysErrorMessage(err));
        }
        FView.Reset(MapViewOfFile(FMapHandle.Get(), FILE_MAP_READ, 0, 0, 0));
        if (!FView) {
            DWORD err = GetLastError();
            Fail("Create", ": " + SysErrorMessage(err));
        }
        FData = static_cast<const uint8_t*>(FView.Get());
    }
}

TFileMapView::~TFileMapView() = default;

const uint8_t* TFileMapView::Access(int32_t ofs, int32_t sz) const {
    CheckRange(ofs, sz);
    return FData ? FData + ofs : nullptr;
}

void TFileMapView::CheckRange(int32_t ofs, int32_t sz) const {
    if (ofs < 0) Fail("Access", Format(": ofs (%d) выходит за пределы файла", ofs));
    // The end is computed in 64 bits: a large offset plus a length must not wrap around
    // into the file. A negative length is refused like a range beyond the end.
    int64_t end = static_cast<int64_t>(ofs) + sz;
    if (sz < 0 || end > FSize)
        Fail("Access",
             Format(": ofs + sz (ofs: %d; sz: %d; ofs + sz: %" PRId64 ") выходит за пределы файла '", ofs, sz, end) +
                 FFileName + Format("' (FileSize: %d)", FSize));
}

namespace {
[[noreturn]] void FailMap(DWORD err) { throw Exception("TFileMapView.Map: " + SysErrorMessage(err)); }
[[noreturn]] void FailRead(DWORD err) { throw Exception("TFileMapView.Read: " + SysErrorMessage(err)); }

uint8_t* NewPiece() { return new (std::align_val_t(4096)) uint8_t[kFilePieceSize]; }
void FreePiece(uint8_t* p) { ::operator delete[](p, std::align_val_t(4096)); }

// The piece buffer of the last read, kept for the next one: fresh memory costs a page
// fault per 4 KB on every call, a fifth of the time of a CRC over 8 MB. One is kept;
// a read running beside another takes a buffer of its own.
struct TSparePiece {
    std::atomic<uint8_t*> Buffer{nullptr};
    ~TSparePiece() { FreePiece(Buffer.exchange(nullptr)); }
};

TSparePiece& Spare() {
    static TSparePiece spare;
    return spare;
}

class TPieceBuffer {
public:
    TPieceBuffer() : FBuf(Spare().Buffer.exchange(nullptr)) {
        if (!FBuf) FBuf = NewPiece();
    }
    ~TPieceBuffer() {
        uint8_t* none = nullptr;
        if (!Spare().Buffer.compare_exchange_strong(none, FBuf)) FreePiece(FBuf);
    }
    TPieceBuffer(const TPieceBuffer&) = delete;
    TPieceBuffer& operator=(const TPieceBuffer&) = delete;
    uint8_t* Get() const { return FBuf; }

private:
    uint8_t* FBuf;
};
}  // namespace

void ForEachFilePiece(HANDLE file, int64_t ofs, int64_t len, const std::function<void(const uint8_t*, size_t)>& fn) {
    if (len <= 0) return;
    TPieceBuffer buf;
    // Sequential reads from the file pointer: a read at an offset of its own costs the
    // system more per call.
    LARGE_INTEGER at;
    at.QuadPart = ofs;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) FailRead(GetLastError());
    for (int64_t left = len; left > 0;) {
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(left, static_cast<int64_t>(kFilePieceSize)));
        DWORD got = 0;
        if (!ReadFile(file, buf.Get(), want, &got, nullptr)) FailRead(GetLastError());
        if (got == 0) FailRead(ERROR_HANDLE_EOF);  // cut short since its size was taken
        fn(buf.Get(), got);
        left -= got;
    }
}

DWORD ReadFileWhole(HANDLE file, int64_t size, std::vector<uint8_t>& bytes) {
    if (size < 0 || size > kWholeReadLimit) return ERROR_INVALID_PARAMETER;
    // From offset 0 through the file pointer, which is put back afterwards: a read at an
    // offset of its own costs ten times more (twenty microseconds under Wine).
    bytes.resize(static_cast<size_t>(size));
    if (size == 0) return ERROR_SUCCESS;
    LARGE_INTEGER zero{}, was{};
    if (!SetFilePointerEx(file, zero, &was, FILE_CURRENT) || !SetFilePointerEx(file, zero, nullptr, FILE_BEGIN))
        return GetLastError();
    DWORD got = 0;
    const BOOL read = ReadFile(file, bytes.data(), static_cast<DWORD>(size), &got, nullptr);
    const DWORD err = GetLastError();
    SetFilePointerEx(file, was, nullptr, FILE_BEGIN);
    if (!read) return err;
    return got == static_cast<DWORD>(size) ? ERROR_SUCCESS : ERROR_HANDLE_EOF;
}

void ForEachMappedWindow(HANDLE file, int64_t size, const std::function<void(const uint8_t*, size_t)>& fn) {
    if (size <= 0) return;
    if (size <= kWholeReadLimit) {
        // A mapping costs four calls to the system (create, map, unmap, close), more than
        // reading a small file once: start-up checks hundreds of them.
        std::vector<uint8_t> bytes;
        if (const DWORD err = ReadFileWhole(file, size, bytes)) FailMap(err);
        fn(bytes.data(), bytes.size());
        return;
    }
    const int64_t kWindow = 64 << 20;  // a multiple of the allocation granularity
    TMappingHandle mapping(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) FailMap(GetLastError());
    for (int64_t ofs = 0; ofs < size; ofs += kWindow) {
        const size_t len = static_cast<size_t>(std::min(kWindow, size - ofs));
        TMapView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, static_cast<DWORD>(static_cast<uint64_t>(ofs) >> 32),
                                    static_cast<DWORD>(ofs), len));
        if (!view) FailMap(GetLastError());
        fn(static_cast<const uint8_t*>(view.Get()), len);
    }
}
