#include "libXSLHelper_TLB_Prepared.h"

#include "MSXML2_TLB_PREPARED.h"
#include "UFileUtils.h"
#include "UStrUtils.h"
#include "UVars.h"

namespace {

const char kUnit[] = "libXSLHelper_TLB_Prepared.cpp";

// Carries the version source to CreateXSLHelper, whose signature has no parameter for it. Each
// object copies the pointer when constructed, so a later change affects new objects only.
TXSLHelper::TVersionSource gLoaderVersion = nullptr;

TAutoObjectCore* CreateXSLHelper(TAutoObjectFactory* factory, IUnknown* outer) {
    return new TXSLHelper(factory, outer, gLoaderVersion);
}

}  // namespace

TXSLHelper::TXSLHelper(TAutoObjectFactory* factory, IUnknown* outer, TVersionSource loaderVersion)
    : TAutoObject<IXSLHelper>(factory, outer), FLoaderVersion(loaderVersion), FBasePath(GetAppFolder()) {}

HRESULT STDMETHODCALLTYPE TXSLHelper::QueryInterface(REFIID iid, void** ppv) {
    return TAutoObject<IXSLHelper>::QueryInterface(iid, ppv);
}
ULONG STDMETHODCALLTYPE TXSLHelper::AddRef() { return TAutoObject<IXSLHelper>::AddRef(); }
ULONG STDMETHODCALLTYPE TXSLHelper::Release() { return TAutoObject<IXSLHelper>::Release(); }
HRESULT STDMETHODCALLTYPE TXSLHelper::GetTypeInfoCount(UINT* count) { return DoGetTypeInfoCount(count); }
HRESULT STDMETHODCALLTYPE TXSLHelper::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
    return DoGetTypeInfo(index, lcid, info);
}
HRESULT STDMETHODCALLTYPE TXSLHelper::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    return DoGetIDsOfNames(riid, names, count, lcid, ids);
}
HRESULT STDMETHODCALLTYPE TXSLHelper::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                             VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    return DoInvoke(id, riid, lcid, flags, params, result, excep, argErr);
}

void* TXSLHelper::FindInterface(REFIID iid) {
    // The cast selects the IXMLDefinable base; a plain "this" turned into void* could point at
    // another base's method table.
    if (IsEqualIID(iid, __uuidof(IXMLDefinable))) return static_cast<IXMLDefinable*>(this);
    return TAutoObject<IXSLHelper>::FindInterface(iid);
}

template <class F>
HRESULT TXSLHelper::StringResult(BSTR* value, F&& body) {
    // The result is nulled before body runs, so a failing body leaves the caller a null string,
    // not an undefined pointer.
    if (!value) return E_POINTER;
    *value = nullptr;
    return Safe([&] { *value = AnsiToBstr(body()); });
}

HRESULT STDMETHODCALLTYPE TXSLHelper::InitFromXML(IUnknown* node) {
    return Safe([&] {
        ComRef<IUnknown> unk(node);
        TXMLNode element = QueryOrRaise<IXMLDOMNode>(unk);
        // Assigned last: if the node query or GetBasePath raises, the previous base path stays.
        FBasePath = GetBasePath(element.Get(), "");
    });
}

HRESULT STDMETHODCALLTYPE TXSLHelper::ExpandVars(BSTR Text, BSTR* Value) {
    return StringResult(Value, [&] { return SubstIniVars(BstrToAnsi(Text), FBasePath); });
}

HRESULT STDMETHODCALLTYPE TXSLHelper::FileExists(BSTR FileName, VARIANT_BOOL* Value) {
    if (!Value) return E_POINTER;
    *Value = VARIANT_FALSE;
    return Safe([&] {
        std::string name = Trim(BstrToAnsi(FileName));
        // A name of blanks only trims to "" and gives VARIANT_FALSE without being joined to the
        // base path.
        if (!name.empty() && FileExistsA(ExpandFileNameEx(name, FBasePath))) *Value = VARIANT_TRUE;
    });
}

HRESULT STDMETHODCALLTYPE TXSLHelper::UpperCase(BSTR Text, BSTR* Value) {
    return StringResult(Value, [&] { return AnsiUpperCase(BstrToAnsi(Text)); });
}

HRESULT STDMETHODCALLTYPE TXSLHelper::LowerCase(BSTR Text, BSTR* Value) {
    return StringResult(Value, [&] { return AnsiLowerCase(BstrToAnsi(Text)); });
}

HRESULT STDMETHODCALLTYPE TXSLHelper::LoaderVersion(BSTR* Value) {
    return StringResult(Value, [&] {
        ORVEL_ASSERT(FLoaderVersion != nullptr, kUnit, __LINE__);
        return FLoaderVersion();
    });
}

void XSLHelper_Initialize(TXSLHelper::TVersionSource loaderVersion) {
    TComServer* server = TComServer::Instance();
    ORVEL_ASSERT(server != nullptr, kUnit, __LINE__);
    gLoaderVersion = loaderVersion;
    server->AddFactory(
        new TAutoObjectFactory(CLSID_XSLHelper, "TXSLHelper", IID_IXSLHelper, &CreateXSLHelper, TThreadingModel::Both));
}
