// Owners for operating-system handles and locks: one template, each kind a traits
// struct with its invalid value and its close function. Whatever a function opens is
// closed on every path, also when it raises, so no error path leaks a handle.
//
//   TFileHandle f(CreateFileA(...));
//   if (!f) ... GetLastError() ...;
//   ReadFile(f.Get(), ...);
#pragma once

#include <windows.h>

#include <utility>

template <class Traits>
class THandleOwner {
public:
    using Type = typename Traits::Type;

    THandleOwner() noexcept = default;
    explicit THandleOwner(Type h) noexcept : FHandle(h) {}
    THandleOwner(const THandleOwner&) = delete;
    THandleOwner& operator=(const THandleOwner&) = delete;
    THandleOwner(THandleOwner&& other) noexcept : FHandle(other.Release()) {}
    THandleOwner& operator=(THandleOwner&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~THandleOwner() { Reset(); }

    Type Get() const noexcept { return FHandle; }
    bool Valid() const noexcept { return FHandle != Traits::Invalid(); }
    explicit operator bool() const noexcept { return Valid(); }

    // Closes what is held and takes h.
    void Reset(Type h = Traits::Invalid()) noexcept {
        Type old = FHandle;
        FHandle = h;
        if (old != Traits::Invalid()) Traits::Close(old);
    }
    // Gives the handle away without closing it: the caller owns it now.
    [[nodiscard]] Type Release() noexcept {
        Type h = FHandle;
        FHandle = Traits::Invalid();
        return h;
    }
    // For out-parameters: closes what is held and gives the slot.
    Type* Put() noexcept {
        Reset();
        return &FHandle;
    }

private:
    Type FHandle = Traits::Invalid();
};

// A kind of handle: its type, its close function and whether its creators fail with
// null or with INVALID_HANDLE_VALUE (which is no constant, hence the flag).
template <class T, auto CloseFn, bool FailsWithNull = true>
struct THandleTraits {
    using Type = T;
    static T Invalid() noexcept {
        if constexpr (FailsWithNull)
            return nullptr;
        else
            return INVALID_HANDLE_VALUE;
    }
    static void Close(T h) noexcept { CloseFn(h); }
};

// Files, pipes, console buffers (CreateFile).
using TFileHandle = THandleOwner<THandleTraits<HANDLE, &CloseHandle, false>>;
// Kernel objects whose creators fail with null: mappings, events, threads, processes, tokens.
using TKernelHandle = THandleOwner<THandleTraits<HANDLE, &CloseHandle>>;
using TMappingHandle = TKernelHandle;
using TEventHandle = TKernelHandle;
// Directory searches (FindFirstFile).
using TFindHandle = THandleOwner<THandleTraits<HANDLE, &FindClose, false>>;
// Loaded libraries (LoadLibrary, LoadLibraryEx).
using TModuleHandle = THandleOwner<THandleTraits<HMODULE, &FreeLibrary>>;
// Mapped views (MapViewOfFile).
using TMapView = THandleOwner<THandleTraits<const void*, &UnmapViewOfFile>>;
// Open registry keys.
using TRegKey = THandleOwner<THandleTraits<HKEY, &RegCloseKey>>;
// Blocks the system allocates for its caller (LocalAlloc: access lists, message texts).
using TLocalMem = THandleOwner<THandleTraits<void*, &LocalFree>>;

// Holds a slim reader/writer lock for one scope, shared or exclusive.
class TSRWLockGuard {
public:
    enum TMode { Shared, Exclusive };
    TSRWLockGuard(SRWLOCK& lock, TMode mode) noexcept : FLock(lock), FMode(mode) {
        if (FMode == Exclusive)
            AcquireSRWLockExclusive(&FLock);
        else
            AcquireSRWLockShared(&FLock);
    }
    ~TSRWLockGuard() {
        if (FMode == Exclusive)
            ReleaseSRWLockExclusive(&FLock);
        else
            ReleaseSRWLockShared(&FLock);
    }
    TSRWLockGuard(const TSRWLockGuard&) = delete;
    TSRWLockGuard& operator=(const TSRWLockGuard&) = delete;

private:
    SRWLOCK& FLock;
    TMode FMode;
};
