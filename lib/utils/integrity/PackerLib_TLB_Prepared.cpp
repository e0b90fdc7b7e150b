#include "PackerLib_TLB_Prepared.h"

#include "UComUtils.h"
#include "UHandle.h"
#include "USysUtils.h"

#include <limits>

const CLSID CLSID_Packer = {0x7571C094, 0x046D, 0x4767, {0xB8, 0x63, 0xAE, 0xD1, 0x6F, 0x40, 0x1C, 0x6C}};

// Runs one forwarded call and gives back the failed value if it throws, now or earlier. R comes
// from that value, so wrappers around void calls return a dummy 0.
template <class F, class R>
R TBoundaryStream::Guard(F&& call, R failed) {
    if (FError) return failed;  // after the first error the stream stays failed
    try {
        return call();
    } catch (...) {
        FError = std::current_exception();
        return failed;
    }
}

size_t TBoundaryStream::Read(void* buffer, size_t count) {
    return Guard([&] { return FInner.Read(buffer, count); }, size_t(0));
}

void TBoundaryStream::Write(const void* buffer, size_t count) {
    Guard(
        [&] {
            FInner.Write(buffer, count);
            return 0;
        },
        0);
}

int64_t TBoundaryStream::Seek(int64_t offset, TSeekOrigin origin) {
    return Guard([&] { return FInner.Seek(offset, origin); }, int64_t(-1));
}

int64_t TBoundaryStream::GetSize() {
    return Guard([&] { return FInner.GetSize(); }, int64_t(-1));
}

void TBoundaryStream::SetSize(int64_t size) {
    Guard(
        [&] {
            FInner.SetSize(size);
            return 0;
        },
        0);
}

void TBoundaryStream::RaiseIfFailed() const {
    if (FError) std::rethrow_exception(FError);
}

namespace {

LONG CountArg(int64_t count, const char* what) {
    if (count > std::numeric_limits<LONG>::max())
        throw EStreamError(
            Format("%s: %lld bytes are more than the packer takes in one call", what, static_cast<long long>(count)));
    return static_cast<LONG>(count < 0 ? -1 : count);
}

// A stream error comes first: the packer's own failure is then only its consequence.
void Finish(HRESULT hr, const TBoundaryStream& a, const TBoundaryStream& b) {
    a.RaiseIfFailed();
    b.RaiseIfFailed();
    OleCheck(hr);
}

}  // namespace

void PackerPack(IPacker* packer, TStream& source, TStream& target, int64_t count) {
    if (!packer) throw EOleError("PackerPack: no packer");
    // Resolved here rather than left to the packer, so that a remainder too large for LONG is
    // refused before the call.
    if (count < 0) count = source.GetSize() - source.Position();
    LONG n = CountArg(count, "PackerPack");
    TBoundaryStream src(source), dst(target);
    Finish(packer->Pack(&src, &dst, n), src, dst);
}

void PackerUnpack(IPacker* packer, TStream& source, TStream& target, int64_t count, int64_t maxSize) {
    if (!packer) throw EOleError("PackerUnpack: no packer");
    LONG n = CountArg(count, "PackerUnpack");
    const int64_t startSize = target.GetSize();
    const int64_t startPos = target.Position();
    TBoundaryStream src(source), dst(target);
    HRESULT hr = maxSize < 0 ? packer->Unpack(&src, &dst, n)
                             : packer->UnpackLimited(&src, &dst, n, CountArg(maxSize, "PackerUnpack"));
    if (FAILED(hr) || src.Failed() || dst.Failed()) {
        // The caller never sees a part of the content.
        try {
            target.SetSize(startSize);
            target.SetPosition(startPos);
        } catch (...) {}
    }
    Finish(hr, src, dst);
}

ComRef<IPacker> CreatePackerFromFile(const std::string& dllPath) {
    TModuleHandle lib(LoadLibraryA(dllPath.c_str()));
    if (!lib) {
        DWORD err = GetLastError();
        throw EOSError(
            Format("Cannot load packer library %s, error: %s", dllPath.c_str(), SysErrorMessage(err).c_str()), err);
    }
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(lib.Get(), "DllGetClassObject")));
    if (!getClassObject) throw EOleError(Format("Packer library %s has no DllGetClassObject", dllPath.c_str()));
    ComRef<IClassFactory> factory;
    OleCheck(getClassObject(CLSID_Packer, IID_IClassFactory, factory.PutVoid()));
    ComRef<IPacker> packer;
    OleCheck(factory->CreateInstance(nullptr, __uuidof(IPacker), packer.PutVoid()));
    factory.Reset();
    // The packer's code lives in the library: it stays loaded as long as the process.
    static_cast<void>(lib.Release());
    return packer;
}
