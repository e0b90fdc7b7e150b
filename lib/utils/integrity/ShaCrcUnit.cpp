#include "ShaCrcUnit.h"

#include "UCRC32Calc.h"

#ifdef _WIN32
#include "UFileMapView.h"
#include "UStream.h"
#endif

#include <algorithm>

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

#ifdef _WIN32
namespace {
uint32_t RangeCRC32(void* fileHandle, int64_t ofs, int64_t len) {
    uint32_t reg = 0xFFFFFFFFu;
    ForEachFilePiece(static_cast<HANDLE>(fileHandle), ofs, len,
                     [&](const uint8_t* p, size_t n) { reg = CRC32UpdateFast(reg, p, static_cast<int32_t>(n)); });
    return reg ^ 0xFFFFFFFFu;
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
