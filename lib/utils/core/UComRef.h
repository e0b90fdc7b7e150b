// Counted COM references: one smart pointer type for every interface, plus owners
// for BSTR and VARIANT. No manual Release in normal code paths.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>
#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

template <class T>
class ComRef {
public:
    ComRef() noexcept = default;
    ComRef(std::nullptr_t) noexcept {}
    // Takes a new reference of its own on p.
    explicit ComRef(T* p) noexcept : FPtr(p) {
        if (FPtr) FPtr->AddRef();
    }
    ComRef(const ComRef& other) noexcept : FPtr(other.FPtr) {
        if (FPtr) FPtr->AddRef();
    }
    ComRef(ComRef&& other) noexcept : FPtr(other.FPtr) { other.FPtr = nullptr; }
    ~ComRef() { Reset(); }

    ComRef& operator=(const ComRef& other) noexcept {
        if (this != &other) {
            ComRef tmp(other);
            Swap(tmp);
        }
        return *this;
    }
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            FPtr = other.FPtr;
            other.FPtr = nullptr;
        }
        return *this;
    }
    ComRef& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    // Adopts a reference the caller already owns (an out-parameter, a new object).
    static ComRef Attach(T* p) noexcept {
        ComRef r;
        r.FPtr = p;
        return r;
    }
    // Gives the reference away: the caller releases it.
    [[nodiscard]] T* Detach() noexcept {
        T* p = FPtr;
        FPtr = nullptr;
        return p;
    }
    void Reset() noexcept {
        if (FPtr) {
            T* p = FPtr;
            FPtr = nullptr;
            p->Release();
        }
    }
    void Swap(ComRef& other) noexcept { std::swap(FPtr, other.FPtr); }

    T* Get() const noexcept { return FPtr; }
    T* operator->() const noexcept { return FPtr; }
    explicit operator bool() const noexcept { return FPtr != nullptr; }

    // For out-parameters: releases what is held and gives the slot.
    T** Put() noexcept {
        Reset();
        return &FPtr;
    }
    void** PutVoid() noexcept {
        Reset();
        return reinterpret_cast<void**>(&FPtr);
    }
    // Hands out a new reference (for an out-parameter of our own).
    T* CopyOut() const noexcept {
        if (FPtr) FPtr->AddRef();
        return FPtr;
    }

    // QueryInterface for U by the identifier declared with its type; an empty reference
    // when the object does not answer it.
    template <class U>
    ComRef<U> Query() const noexcept {
        return Query<U>(__uuidof(U));
    }
    // The same for an identifier that is not U's own (an interface seen through a base).
    template <class U>
    ComRef<U> Query(REFIID iid) const noexcept {
        ComRef<U> r;
        if (FPtr) FPtr->QueryInterface(iid, r.PutVoid());
        return r;
    }

private:
    T* FPtr = nullptr;
};

template <class T, class U>
bool operator==(const ComRef<T>& a, const ComRef<U>& b) {
    return a.Get() == b.Get();
}

// The reference count of a COM object that deletes itself at its last Release:
//   ULONG AddRef() override { return FRefs.AddRef(); }
//   ULONG Release() override { return FRefs.Release(this); }
class TRefCount {
public:
    ULONG AddRef() noexcept { return static_cast<ULONG>(++FCount); }
    template <class T>
    ULONG Release(T* owner) noexcept {
        long n = --FCount;
        if (n == 0) delete owner;
        return static_cast<ULONG>(n);
    }
    long Count() const noexcept { return FCount.load(); }

private:
    std::atomic<long> FCount{0};
};

// Owns one BSTR.
class BStr {
public:
    BStr() noexcept = default;
    explicit BStr(const wchar_t* s) : FStr(s ? SysAllocString(s) : nullptr) {}
    explicit BStr(const std::wstring& s) : FStr(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;
    BStr(BStr&& o) noexcept : FStr(o.FStr) { o.FStr = nullptr; }
    BStr& operator=(BStr&& o) noexcept {
        if (this != &o) {
            Reset();
            FStr = o.FStr;
            o.FStr = nullptr;
        }
        return *this;
    }
    ~BStr() { Reset(); }

    static BStr Attach(BSTR s) noexcept {
        BStr b;
        b.FStr = s;
        return b;
    }
    [[nodiscard]] BSTR Detach() noexcept {
        BSTR s = FStr;
        FStr = nullptr;
        return s;
    }
    void Reset() noexcept {
        if (FStr) {
            SysFreeString(FStr);
            FStr = nullptr;
        }
    }
    BSTR Get() const noexcept { return FStr; }
    BSTR* Put() noexcept {
        Reset();
        return &FStr;
    }
    UINT Length() const noexcept { return FStr ? SysStringLen(FStr) : 0; }
    std::wstring Str() const { return FStr ? std::wstring(FStr, SysStringLen(FStr)) : std::wstring(); }

private:
    BSTR FStr = nullptr;
};

// Owns one VARIANT.
class Variant {
public:
    Variant() noexcept { VariantInit(&FVar); }
    // A string variant that takes over s.
    explicit Variant(BStr s) noexcept {
        VariantInit(&FVar);
        FVar.vt = VT_BSTR;
        FVar.bstrVal = s.Detach();
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&FVar); }
    VARIANT* Put() noexcept {
        VariantClear(&FVar);
        return &FVar;
    }
    VARIANT& Ref() noexcept { return FVar; }
    const VARIANT& Ref() const noexcept { return FVar; }

private:
    VARIANT FVar;
};
