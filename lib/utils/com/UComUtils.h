// COM helpers: the two error conversions (exception -> error information + HRESULT at
// every COM method; failed HRESULT -> exception on the calling side) and the
// reference-counted base of objects whose IDispatch-derived interfaces are called
// through their vtables only.
#pragma once

#include "UComRef.h"
#include "USysUtils.h"

#include <oaidl.h>
#include <atomic>
#include <functional>
#include <cstring>
#include <string>

// Assertions of the type-library helpers name this unit.
inline constexpr char kUComUtilsUnit[] = "UComUtils.cpp";

// Inside a catch block: turns the current exception into error information for the
// calling thread (iid, source when given, the message, its help context) and returns
// E_UNEXPECTED, E_OUTOFMEMORY for std::bad_alloc, or the code of an EOleSysError that
// carries a negative code.
[[nodiscard]] HRESULT HandleSafeCallException(REFIID iid, const wchar_t* source) noexcept;
// Inside a catch block of a boundary that reports no error information: E_OUTOFMEMORY
// for std::bad_alloc, other for anything else, so that every boundary reports memory
// running out with the same code.
[[nodiscard]] HRESULT CurrentExceptionResult(HRESULT other) noexcept;

// Runs body as a COM method body: S_OK, or the converted error.
template <class F>
[[nodiscard]] HRESULT SafeCall(REFIID iid, const wchar_t* source, F&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return HandleSafeCallException(iid, source);
    }
}

// The same for a body that gives its own result: what it returns, or the converted error.
template <class F>
[[nodiscard]] HRESULT SafeCallResult(REFIID iid, const wchar_t* source, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return HandleSafeCallException(iid, source);
    }
}

// A failed HRESULT raises EOleException with the callee's error information
// (description, source, help), or EOleSysError with the system's text for the code.
void OleCheck(HRESULT hr);
inline void OleCheck(HRESULT hr, const char* /*what*/) { OleCheck(hr); }
// The system's text for a COM result code, "OLE error XXXXXXXX" when it has none.
std::string OleErrorText(HRESULT hr);

// QueryInterface that raises the platform's interface-cast error when unsupported.
template <class U, class T>
ComRef<U> QueryOrRaise(const ComRef<T>& from, REFIID iid) {
    ComRef<U> r = from.template Query<U>(iid);
    if (!r) throw EIntfCastError("Interface not supported");
    return r;
}
template <class U, class T>
ComRef<U> QueryOrRaise(const ComRef<T>& from) {
    return QueryOrRaise<U>(from, __uuidof(U));
}

// The IDispatch slots of an interface that is called through its vtable only: no type
// information, no late binding; E_NOTIMPL without touching the out-parameters.
template <class I>
struct TNoLateBinding : I {
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// Reference-counted base: implements IUnknown for the listed interfaces (the first is
// the object's identity), ISupportErrorInfo answering for one interface identifier,
// and the IDispatch slots of TNoLateBinding.
template <class First, class... Rest>
class TFakeAutoIntfObject : public TNoLateBinding<First>, public TNoLateBinding<Rest>..., public ISupportErrorInfo {
public:
    explicit TFakeAutoIntfObject(REFIID iid) : FIID(iid) {}
    virtual ~TFakeAutoIntfObject() = default;
    TFakeAutoIntfObject(const TFakeAutoIntfObject&) = delete;
    TFakeAutoIntfObject& operator=(const TFakeAutoIntfObject&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch))
            *ppv = static_cast<First*>(this);
        else if (IsEqualIID(riid, IID_ISupportErrorInfo))
            *ppv = static_cast<ISupportErrorInfo*>(this);
        else if (IsEqualIID(riid, __uuidof(First)))
            *ppv = static_cast<First*>(this);
        else
            *ppv = FindRest<Rest...>(riid);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return FRefs.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return FRefs.Release(this); }

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
        return IsEqualIID(riid, FIID) ? S_OK : S_FALSE;
    }

    const IID& ErrorIID() const noexcept { return FIID; }
    long RefCount() const noexcept { return FRefs.Count(); }

protected:
    // Body of a method of a derived class: the error conversion tagged with FIID.
    template <class F>
    [[nodiscard]] HRESULT Safe(F&& body) noexcept {
        return SafeCall(FIID, nullptr, std::forward<F>(body));
    }

private:
    template <class... Ts>
    void* FindRest(REFIID riid) {
        void* p = nullptr;
        ((p == nullptr && IsEqualIID(riid, __uuidof(Ts)) ? (p = static_cast<Ts*>(this), 0) : 0), ...);
        return p;
    }

    IID FIID;
    TRefCount FRefs;
};

// A creatable class of a type library (the item of TClassInfoList, lib/containers).
struct TClassInfo {
    GUID CLSID{};
    std::string ClassName;
};

// Reads CLSID and name of every coclass of typeLib, in the library's order, handing each
// to add. The list filler below builds on it; the list itself is a container of the
// layer above, so the filler is a template over it.
void ForEachCoClass(ITypeLib* typeLib, const std::function<void(const TClassInfo&)>& add);

// Loads a type library from a file without registering anything. typeLib is cleared
// first and set on success; the result is the loader's HRESULT; raises nothing.
[[nodiscard]] HRESULT LoadTypeLibFromFile(const std::string& fileName, ComRef<ITypeLib>& typeLib);
// The library identifier; a failed call raises the EOleSysError family.
GUID GetTypeLibGUID(ITypeLib* typeLib);
// Appends CLSID and name of every coclass, in the library's order; list is not cleared.
template <class TList>
void ExtractClassesInfo(ITypeLib* typeLib, TList* list) {
    ORVEL_ASSERT(typeLib != nullptr, kUComUtilsUnit, 115);
    ORVEL_ASSERT(list != nullptr, kUComUtilsUnit, 116);
    ForEachCoClass(typeLib, [list](const TClassInfo& item) { list->Add(item); });
}
