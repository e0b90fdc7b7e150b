// COM server support of an in-process module: the server object (list of class
// objects, live-object and class-object counts, the module's type library), the class
// object, registration, and the automation-object base that serves IDispatch from the
// type information of the class's default interface.
#pragma once

#include "UComRef.h"
#include "UComUtils.h"
#include "USysUtils.h"

#include <oaidl.h>
#include <ocidl.h>
#include <atomic>
#include <string>
#include <vector>

class TAutoObjectFactory;

// Base of every automation object: reference count (aggregatable), live-object count,
// ISupportErrorInfo, IProvideClassInfo and IDispatch through type information.
class TAutoObjectCore {
public:
    TAutoObjectCore(TAutoObjectFactory* factory, IUnknown* outer);
    virtual ~TAutoObjectCore();
    TAutoObjectCore(const TAutoObjectCore&) = delete;
    TAutoObjectCore& operator=(const TAutoObjectCore&) = delete;

    // The non-delegating IUnknown (the object itself when it is not aggregated).
    IUnknown* InnerUnknown() noexcept { return &FInner; }
    TAutoObjectFactory* Factory() const noexcept { return FFactory; }

protected:
    // Interfaces of the concrete object; null when not supported.
    virtual void* FindInterface(REFIID iid) = 0;
    // The object's own IDispatch-derived interface, the this-pointer of Invoke.
    virtual IDispatch* DispatchInstance() = 0;

    [[nodiscard]] HRESULT OuterQueryInterface(REFIID iid, void** ppv);
    ULONG OuterAddRef();
    ULONG OuterRelease();

    [[nodiscard]] HRESULT DoGetTypeInfoCount(UINT* count);
    [[nodiscard]] HRESULT DoGetTypeInfo(UINT index, LCID lcid, ITypeInfo** info);
    [[nodiscard]] HRESULT DoGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
    [[nodiscard]] HRESULT DoInvoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, UINT* argErr);
    [[nodiscard]] HRESULT DoInterfaceSupportsErrorInfo(REFIID iid);
    [[nodiscard]] HRESULT DoGetClassInfo(ITypeInfo** info);

    // Body of an interface method: the error conversion with the class's error
    // interface identifier and its ProgID as source.
    template <class F>
    [[nodiscard]] HRESULT Safe(F&& body) noexcept;
    // Body of a method with a text out-parameter: E_POINTER for a null one, else the
    // text of text() inside the error conversion.
    template <class F>
    HRESULT SafeText(BSTR* out, F&& text) noexcept;

private:
    struct Inner : IUnknown {
        TAutoObjectCore* Owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
    };
    Inner FInner;
    TAutoObjectFactory* FFactory;
    IUnknown* FOuter;  // not counted: the outer object owns us
    std::atomic<long> FRefCount{0};
};

// Automation object implementing Intf (derived from IDispatch).
template <class Intf>
class TAutoObject : public Intf, public ISupportErrorInfo, public IProvideClassInfo, public TAutoObjectCore {
public:
    TAutoObject(TAutoObjectFactory* factory, IUnknown* outer) : TAutoObjectCore(factory, outer) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override { return OuterQueryInterface(iid, ppv); }
    ULONG STDMETHODCALLTYPE AddRef() override { return OuterAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return OuterRelease(); }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return DoGetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return DoGetTypeInfo(index, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return DoGetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* argErr) override {
        return DoInvoke(id, riid, lcid, flags, params, result, excep, argErr);
    }
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
        return DoInterfaceSupportsErrorInfo(iid);
    }
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override { return DoGetClassInfo(info); }

protected:
    void* FindInterface(REFIID iid) override {
        if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, __uuidof(Intf))) return static_cast<Intf*>(this);
        if (IsEqualIID(iid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
        if (IsEqualIID(iid, IID_IProvideClassInfo)) return static_cast<IProvideClassInfo*>(this);
        return nullptr;
    }
    IDispatch* DispatchInstance() override { return static_cast<Intf*>(this); }
};

using TAutoObjectCreator = TAutoObjectCore* (*)(TAutoObjectFactory* factory, IUnknown* outer);

enum class TThreadingModel { Single, Apartment, Free, Both };

// The class object of one creatable class, described from the module's type library.
class TAutoObjectFactory : public IClassFactory {
public:
    // Builds the class object from the coclass clsid of the module's type library;
    // raises EOleError when the type information is missing or incomplete.
    // implementedIID is the IDispatch-derived interface that the C++ class implements.
    TAutoObjectFactory(REFCLSID clsid, const char* implClassName, REFIID implementedIID, TAutoObjectCreator creator,
                       TThreadingModel threading = TThreadingModel::Apartment);
    virtual ~TAutoObjectFactory();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    const CLSID& ClassID() const noexcept { return FClassID; }
    const std::string& ClassName() const noexcept { return FClassName; }
    const std::string& Description() const noexcept { return FDescription; }
    const std::string& ProgID() const noexcept { return FProgID; }
    const std::wstring& ProgIDW() const noexcept { return FProgIDW; }
    const IID& ErrorIID() const noexcept { return FErrorIID; }
    ITypeInfo* DispTypeInfo() const noexcept { return FDispTypeInfo.Get(); }
    ITypeInfo* ClassInfo() const noexcept { return FClassInfo.Get(); }
    TThreadingModel ThreadingModel() const noexcept { return FThreading; }
    bool Internal() const noexcept { return false; }

    // Writes (or removes) entries 2..9 of the class; raises EOleRegistrationError.
    void UpdateRegistry(bool doRegister);

private:
    CLSID FClassID;
    std::string FImplName;
    std::string FClassName;
    std::string FDescription;
    std::string FProgID;
    std::wstring FProgIDW;
    IID FErrorIID;
    ComRef<ITypeInfo> FDispTypeInfo;
    ComRef<ITypeInfo> FClassInfo;
    TAutoObjectCreator FCreator;
    TThreadingModel FThreading;
};

template <class F>
HRESULT TAutoObjectCore::Safe(F&& body) noexcept {
    return SafeCall(FFactory->ErrorIID(), FFactory->ProgIDW().c_str(), std::forward<F>(body));
}

template <class F>
HRESULT TAutoObjectCore::SafeText(BSTR* out, F&& text) noexcept {
    if (!out) return E_POINTER;
    return Safe([&] { *out = AnsiToBstr(text()); });
}

// The server object of the module.
class TComServer {
public:
    static TComServer* Instance() noexcept;  // null before start-up and after shut-down
    static void Create();                    // COM server support start-up
    static void Destroy();                   // shut-down: destroys every class object

    HMODULE Module() const noexcept { return FModule; }
    std::string ModuleFileName() const;
    // The module's type library (resource TYPELIB 1), loaded on first need.
    ITypeLib* TypeLib();
    std::string ServerName();  // the type library's name

    void AddFactory(TAutoObjectFactory* factory);  // takes ownership
    TAutoObjectFactory* FindFactory(REFCLSID clsid);

    void CountObject(bool created) noexcept;
    void CountFactory(bool added) noexcept;
    long ObjectCount() const noexcept { return FObjectCount.load(); }
    long FactoryCount() const noexcept { return FFactoryCount.load(); }

    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
    [[nodiscard]] HRESULT CanUnloadNow();
    [[nodiscard]] HRESULT RegisterServer();
    [[nodiscard]] HRESULT UnregisterServer();

private:
    TComServer();
    ~TComServer();
    void UpdateRegistry(bool doRegister);

    HMODULE FModule;
    ComRef<ITypeLib> FTypeLib;
    SRWLOCK FLock = SRWLOCK_INIT;
    std::vector<TAutoObjectFactory*> FFactories;
    std::atomic<long> FObjectCount{0};
    std::atomic<long> FFactoryCount{0};
};

// The four exports, for a module's own export stubs.
[[nodiscard]] HRESULT ComServerGetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
[[nodiscard]] HRESULT ComServerCanUnloadNow();
[[nodiscard]] HRESULT ComServerRegister();
[[nodiscard]] HRESULT ComServerUnregister();

std::string GUIDToString(REFGUID guid);  // "{XXXXXXXX-...}"

// Registry helpers used by registration: create the key and write a REG_SZ value with
// its terminating zero; raise EOleRegistrationError on failure. Delete ignores errors.
void CreateRegKey(const std::string& key, const std::string& valueName, const std::string& data,
                  HKEY root = HKEY_CLASSES_ROOT);
void DeleteRegKey(const std::string& key, HKEY root = HKEY_CLASSES_ROOT);
