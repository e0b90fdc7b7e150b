#include "UStreamCore.h"

#include <algorithm>
#include <cstring>

void TStream::ReadBuffer(void* buffer, size_t count) {
    char* p = static_cast<char*>(buffer);
    while (count > 0) {
        size_t n = Read(p, count);
        // Bytes read before the early end stay consumed; the position is not put back.
        if (n == 0) throw EStreamError("Stream read error");
        p += n;
        count -= n;
    }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count < 0) count = source.GetSize() - source.Position();
    // The extra byte keeps the buffer non-empty for a count of 0. A 3 MiB copy thus moves 1048577,
    // 1048577 and 1048574 bytes.
    std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)) + 1);
    int64_t done = 0;
    while (done < count) {
        size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, static_cast<int64_t>(buf.size())));
        source.ReadBuffer(buf.data(), chunk);
        Write(buf.data(), chunk);
        done += static_cast<int64_t>(chunk);
    }
    return done;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    // Seek may have gone past the end, where the subtraction below would wrap around.
    if (FPos >= FData.size()) return 0;
    size_t n = std::min(count, FData.size() - FPos);
    std::memcpy(buffer, FData.data() + FPos, n);
    FPos += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    if (FPos == FData.size()) {
        // Appending (the usual case) copies once, without zero-filling the new room first.
        FData.insert(FData.end(), p, p + count);
    } else {
        // Overwrites in place and grows only by what sticks out: size 10, position 8, 5 bytes
        // gives size 13. From position 15 the gap 10 to 14 is filled with zeros.
        if (FPos + count > FData.size()) FData.resize(FPos + count);
        std::memcpy(FData.data() + FPos, p, count);
    }
    FPos += count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::Begin     ? 0
                   : origin == TSeekOrigin::Current ? static_cast<int64_t>(FPos)
                                                    : GetSize();
    int64_t p = base + offset;
    if (p < 0) throw EStreamError("Stream seek error");
    FPos = static_cast<size_t>(p);
    return p;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Stream size error");
    FData.resize(static_cast<size_t>(size));
    if (FPos > FData.size()) FPos = FData.size();
}
