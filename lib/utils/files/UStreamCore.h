// Byte streams shared by the modules of the system. Modules built by the same compiler
// pass a TStream* across their interfaces (the packer component, the signature engine,
// the factory's GetPublicKey): a plain C++ abstract class, not a COM stream. No Windows
// here: the parsers of outside bytes read through it in the native (fuzzing) build too.
#pragma once

#include "USysCore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TSeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes count bytes or raises.
    virtual void Write(const void* buffer, size_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize() = 0;
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::Begin); }
    // Reads exactly count bytes or raises EStreamError.
    void ReadBuffer(void* buffer, size_t count);
    // Copies count bytes from source (all from its position to its end when count < 0).
    int64_t CopyFrom(TStream& source, int64_t count);
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : FData(bytes.begin(), bytes.end()) {}
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t size) override;

    const std::vector<unsigned char>& Data() const { return FData; }
    std::string Bytes() const { return std::string(FData.begin(), FData.end()); }

private:
    std::vector<unsigned char> FData;
    size_t FPos = 0;
};
