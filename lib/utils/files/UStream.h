// Byte streams shared by the modules of the system: the file stream here, the abstract
// stream and the memory stream in the portable UStreamCore.h.
#pragma once

#include "UHandle.h"
#include "UStreamCore.h"
#include "USysUtils.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// OpenRead lets others read and write; OpenReadDenyWrite shuts other writers out.
enum class TFileMode { OpenRead, OpenReadWrite, Create, OpenReadDenyWrite };

class TFileStream : public TStream {
public:
    // Raises EStreamError with the file name and the system's text on failure.
    TFileStream(const std::string& fileName, TFileMode mode);
    // Takes over a handle the caller opened (valid) for the file of that name.
    TFileStream(const std::string& fileName, TFileHandle handle);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t size) override;
    HANDLE Handle() const { return FHandle.Get(); }
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    TFileHandle FHandle;
};
