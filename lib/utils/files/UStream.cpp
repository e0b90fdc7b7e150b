#include "UStream.h"

#include "USysUtils.h"

#include <algorithm>
#include <cstring>

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(fileName) {
    const bool readOnly = mode == TFileMode::OpenRead || mode == TFileMode::OpenReadDenyWrite;
    DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    DWORD share = mode == TFileMode::OpenRead ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    DWORD disp = mode == TFileMode::Create ? CREATE_ALWAYS : OPEN_EXISTING;
    FHandle.Reset(CreateFileA(fileName.c_str(), access, share, nullptr, disp, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!FHandle) {
        DWORD err = GetLastError();
        throw EStreamError(
            Format(mode == TFileMode::Create ? "Cannot create file \"%s\". %s" : "Cannot open file \"%s\". %s",
                   fileName.c_str(), SysErrorMessage(err).c_str()));
    }
}

TFileStream::TFileStream(const std::string& fileName, TFileHandle handle)
    : FFileName(fileName), FHandle(std::move(handle)) {}

TFileStream::~TFileStream() = default;

size_t TFileStream::Read(void* buffer, size_t count) {
    size_t total = 0;
    char* p = static_cast<char*>(buffer);
    while (count > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(FHandle.Get(), p, chunk, &got, nullptr))
            throw EStreamError(
                Format("Read error on \"%s\": %s", FFileName.c_str(), SysErrorMessage(GetLastError()).c_str()));
        if (got == 0) break;
        total += got;
        p += got;
        count -= got;
    }
    return total;
}

void TFileStream::Write(const void* buffer, size_t count) {
    const char* p = static_cast<const char*>(buffer);
    while (count > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(FHandle.Get(), p, chunk, &put, nullptr) || put == 0)
            throw EStreamError(
                Format("Write error on \"%s\": %s", FFileName.c_str(), SysErrorMessage(GetLastError()).c_str()));
        p += put;
        count -= put;
    }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    LARGE_INTEGER d, r;
    d.QuadPart = offset;
    DWORD how = origin == TSeekOrigin::Begin ? FILE_BEGIN : origin == TSeekOrigin::Current ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(FHandle.Get(), d, &r, how)) throw EStreamError("Stream seek error");
    return r.QuadPart;
}

int64_t TFileStream::GetSize() {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(FHandle.Get(), &s)) throw EStreamError("Stream size error");
    return s.QuadPart;
}

void TFileStream::SetSize(int64_t size) {
    int64_t pos = Position();
    Seek(size, TSeekOrigin::Begin);
    if (!SetEndOfFile(FHandle.Get())) throw EStreamError("Stream size error");
    // SetEndOfFile cuts at the file pointer, so the pointer was moved. It goes back only if the
    // old position is still inside: at 100, shrinking to 40 leaves it at 40.
    if (pos < size) Seek(pos, TSeekOrigin::Begin);
}
