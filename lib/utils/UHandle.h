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
    // Gives the handle away without closing it.
    Type Release() noexcept {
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

// Files, pipes, console buffers: CreateFile's failure value.
struct TFileHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) noexcept { CloseHandle(h); }
};

// Kernel objects whose creators fail with null: mappings, events, threads, processes, tokens.
struct TKernelHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() noexcept { return nullptr; }
    static void Close(HANDLE h) noexcept { CloseHandle(h); }
};

// Directory searches (FindFirstFile).
struct TFindHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) noexcept { FindClose(h); }
};

// Loaded libraries (LoadLibrary, LoadLibraryEx).
struct TModuleHandleTraits {
    using Type = HMODULE;
    static HMODULE Invalid() noexcept { return nullptr; }
    static void Close(HMODULE h) noexcept { FreeLibrary(h); }
};

// Mapped views (MapViewOfFile).
struct TMapViewTraits {
    using Type = const void*;
    static const void* Invalid() noexcept { return nullptr; }
    static void Close(const void* p) noexcept { UnmapViewOfFile(p); }
};

// Open registry keys.
struct TRegKeyTraits {
    using Type = HKEY;
    static HKEY Invalid() noexcept { return nullptr; }
    static void Close(HKEY h) noexcept { RegCloseKey(h); }
};

// Blocks the system allocates for its caller (LocalAlloc: access lists, message texts).
struct TLocalMemTraits {
    using Type = void*;
    static void* Invalid() noexcept { return nullptr; }
    static void Close(void* p) noexcept { LocalFree(p); }
};

using TFileHandle = THandleOwner<TFileHandleTraits>;
using TKernelHandle = THandleOwner<TKernelHandleTraits>;
using TMappingHandle = TKernelHandle;
using TEventHandle = TKernelHandle;
using TFindHandle = THandleOwner<TFindHandleTraits>;
using TModuleHandle = THandleOwner<TModuleHandleTraits>;
using TMapView = THandleOwner<TMapViewTraits>;
using TRegKey = THandleOwner<TRegKeyTraits>;
using TLocalMem = THandleOwner<TLocalMemTraits>;

// Holds a slim reader/writer lock for one scope, shared or exclusive.
class TSRWLockGuard {
public:
    enum TMode { Shared, Exclusive };
    TSRWLockGuard(SRWLOCK& lock, TMode mode) noexcept : FLock(lock), FMode(mode) {
        if (FMode == Exclusive) AcquireSRWLockExclusive(&FLock);
        else AcquireSRWLockShared(&FLock);
    }
    ~TSRWLockGuard() {
        if (FMode == Exclusive) ReleaseSRWLockExclusive(&FLock);
        else ReleaseSRWLockShared(&FLock);
    }
    TSRWLockGuard(const TSRWLockGuard&) = delete;
    TSRWLockGuard& operator=(const TSRWLockGuard&) = delete;

private:
    SRWLOCK& FLock;
    TMode FMode;
};
