// The packer component as our modules call it: IPacker of type library PackerLib
// (class Packer), and the caller-side helpers that load it and move streams through it.
//
// Streams cross the interface as pointers to the system's own C++ stream class
// (TStream, UStream.h), not as COM stream interfaces: every module of the system is built
// by the same compiler, so the class layout is shared, and the packer works directly on
// the caller's memory or file stream without a COM wrapper per call. The type library
// declares these parameters as plain pointers (void*); only in-process callers can use
// them, which is the only way the packer is used.
//
// Exceptions never cross the interface: each module links its own copy of the C++
// runtime, so an exception raised in the caller's stream code cannot unwind through the
// packer's frames. Callers therefore pass their streams through PackerPack/PackerUnpack,
// which wrap them in TBoundaryStream (caller-side: stream errors are caught where they
// arise and raised again after the call returns).
#pragma once

#include "UComRef.h"
#include "UStream.h"

#include <oaidl.h>

#include <cstdint>
#include <exception>
#include <string>

// IPacker {B9785AF2-1680-40CB-8290-2098C08C9999}. Own methods in slot order (after
// IUnknown and IDispatch): Pack, Unpack, UnpackLimited. Every method reports failure
// through its HRESULT with error information (the message); E_POINTER for a missing
// stream. The packed image is the component's own format (see components/packer).
struct IPacker : public IDispatch {
    // Packs count bytes from Source's position (count < 0: up to its end) and writes the
    // packed image at Target's position.
    virtual HRESULT STDMETHODCALLTYPE Pack(TStream* Source, TStream* Target, LONG Count) = 0;
    // Reads count bytes of packed image from Source's position and writes the unpacked
    // content at Target's position. Never writes more than the image declares; on failure
    // Target may hold a part of the content (the caller discards it).
    virtual HRESULT STDMETHODCALLTYPE Unpack(TStream* Source, TStream* Target, LONG Count) = 0;
    // Unpack that also refuses content larger than maxSize bytes before writing anything.
    virtual HRESULT STDMETHODCALLTYPE UnpackLimited(TStream* Source, TStream* Target, LONG Count, LONG MaxSize) = 0;
};
__CRT_UUID_DECL(IPacker, 0xB9785AF2, 0x1680, 0x40CB, 0x82, 0x90, 0x20, 0x98, 0xC0, 0x8C, 0x99, 0x99)
extern const CLSID CLSID_Packer;  // {7571C094-046D-4767-B863-AED16F401C6C}

// Caller-side wrapper of a stream handed to another module: forwards every call, and
// turns an exception of the wrapped stream into a quiet failure (Read gives 0, Write
// drops the bytes, Seek/GetSize give -1) that is kept for RaiseIfFailed.
class TBoundaryStream : public TStream {
public:
    explicit TBoundaryStream(TStream& inner) : FInner(inner) {}
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t size) override;

    bool Failed() const { return static_cast<bool>(FError); }
    // Raises the first error of the wrapped stream again, in the caller's module.
    void RaiseIfFailed() const;

private:
    template <class F, class R>
    R Guard(F&& call, R failed);
    TStream& FInner;
    std::exception_ptr FError;
};

// Packs count bytes (count < 0: all) from source's position into target's position.
// Errors of the streams are raised as they were; a packer failure as EOleException with
// the packer's message.
void PackerPack(IPacker* packer, TStream& source, TStream& target, int64_t count = -1);
// Unpacks count bytes of packed image from source's position into target's position
// (maxSize >= 0: content larger than that is refused). On failure target is set back to
// the size it had and the error raised.
void PackerUnpack(IPacker* packer, TStream& source, TStream& target, int64_t count, int64_t maxSize = -1);

// A packer created from the component library at dllPath through its exported class
// object, without system registration. The library stays loaded for the process.
ComRef<IPacker> CreatePackerFromFile(const std::string& dllPath);
