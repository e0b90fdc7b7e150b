// A module of the process written without any of the system's headers: it declares the
// factory's slot table itself, finds the published factory in the process environment
// and creates objects through it, as a component library of another vendor would.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>

// The record of a registered file as the factory hands it out; the strings are ours.
struct TFileRecordSlots {
    unsigned char CacheXml;
    BSTR FileSpec;
    BSTR Alias;
    BSTR Version;
};

// Slots 7 to 22 of the factory (0 to 6 are IUnknown's and IDispatch's). Outside the
// anonymous namespace: implemented elsewhere, so the compiler must not assume no object
// of it can exist.
struct IFactorySlots : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE CreateObjectFromXMLNode(IUnknown* node, BSTR classPath, IUnknown** obj) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateObjectFromXMLStr(BSTR xml, IUnknown** obj) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateObjectFromXMLFile(BSTR fileSpec, IUnknown** obj) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateObjectByCLSID(REFCLSID clsid, IUnknown** obj) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateObject(BSTR classPath, IUnknown** obj) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRegistryNode(IUnknown** node) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateObjectFromXPath(BSTR xpath, IUnknown** obj) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveNamedIntf(BSTR name, IUnknown* intf, unsigned char* isNew) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteNamedIntf(BSTR name, unsigned char* existed) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadNamedIntf(BSTR name, IUnknown** intf, unsigned char* found) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFileSpecByAlias(BSTR alias, BSTR* fileSpec, unsigned char* found) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFileCount(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFileInfo(long index, TFileRecordSlots* info, unsigned char* given) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFileVersion(LPCSTR fileName, TFileRecordSlots* info, unsigned char* found) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPublicKey(void* keyHolder) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsDesignMode(unsigned char* value) = 0;
};

namespace {

// {0E778AD9-FBAF-489F-990B-F21880A58C43}
const IID kIID_Factory = {0x0E778AD9, 0xFBAF, 0x489F, {0x99, 0x0B, 0xF2, 0x18, 0x80, 0xA5, 0x8C, 0x43}};

HRESULT FindFactory(IFactorySlots** factory) {
    *factory = nullptr;
    char name[64], value[64];
    std::snprintf(name, sizeof name, "LintraFactory_%lX", static_cast<unsigned long>(GetCurrentProcessId()));
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n == 0 || n >= sizeof value) return E_FAIL;
    IUnknown* published = reinterpret_cast<IUnknown*>(static_cast<LONG_PTR>(std::strtol(value, nullptr, 10)));
    if (!published) return E_FAIL;
    return published->QueryInterface(kIID_Factory, reinterpret_cast<void**>(factory));
}

// Calls method(text) late-bound and copies the text result.
HRESULT CallLateBound(IUnknown* object, const wchar_t* method, const wchar_t* text, wchar_t* out, int size) {
    IDispatch* disp = nullptr;
    HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
    if (FAILED(hr)) return hr;
    LPOLESTR names[] = {const_cast<LPOLESTR>(method)};
    DISPID id = 0;
    hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    VARIANT arg, result;
    VariantInit(&arg);
    VariantInit(&result);
    if (SUCCEEDED(hr)) {
        V_VT(&arg) = VT_BSTR;
        V_BSTR(&arg) = SysAllocString(text);
        DISPPARAMS params = {&arg, nullptr, 1, 0};
        hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    }
    if (SUCCEEDED(hr) && V_VT(&result) == VT_BSTR)
        lstrcpynW(out, V_BSTR(&result), size);
    else if (SUCCEEDED(hr))
        hr = DISP_E_TYPEMISMATCH;
    VariantClear(&arg);
    VariantClear(&result);
    disp->Release();
    return hr;
}

// The description of the calling thread's error information ("" when there is none).
void LastDescription(wchar_t* out, int size) {
    out[0] = 0;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description) lstrcpynW(out, description, size);
        SysFreeString(description);
        info->Release();
    }
}

void FreeRecord(TFileRecordSlots& r) {
    SysFreeString(r.FileSpec);
    SysFreeString(r.Alias);
    SysFreeString(r.Version);
}

const wchar_t* Text(BSTR s) { return s ? s : L""; }

}  // namespace

// The factory's services as this module sees them, as one line of text in out:
//   count=<GetFileCount>; first=<alias>|<version>|<cache-xml>; beyond=<HRESULT>|<description>;
//   alias=<GetFileSpecByAlias(alias) or "-">; version=<GetFileVersion(fileName) or "-">;
//   saved=<SaveNamedIntf(name, registry node) new flag>; design=<IsDesignMode>
extern "C" __declspec(dllexport) HRESULT
    ForeignServices(const wchar_t* alias, const char* fileName, const wchar_t* name, wchar_t* out, int size) {
    out[0] = 0;
    IFactorySlots* factory = nullptr;
    HRESULT hr = FindFactory(&factory);
    if (FAILED(hr)) return hr;
    long count = -1;
    factory->GetFileCount(&count);
    TFileRecordSlots first = {}, beyond = {}, byName = {};
    unsigned char given = 0, found = 0, isNew = 0, design = 9;
    factory->GetFileInfo(0, &first, &given);
    HRESULT beyondResult = factory->GetFileInfo(count, &beyond, &given);
    wchar_t beyondText[256];
    LastDescription(beyondText, 256);
    BSTR wideAlias = SysAllocString(alias), path = nullptr;
    factory->GetFileSpecByAlias(wideAlias, &path, &found);
    const bool aliasFound = found != 0;
    factory->GetFileVersion(fileName, &byName, &found);
    IUnknown* node = nullptr;
    factory->GetRegistryNode(&node);
    BSTR wideName = SysAllocString(name);
    factory->SaveNamedIntf(wideName, node, &isNew);
    factory->IsDesignMode(&design);
    _snwprintf(out, static_cast<size_t>(size),
               L"count=%ld; first=%ls|%ls|%d; beyond=%08lX|%ls; alias=%ls; "
               L"version=%ls; saved=%d; design=%d",
               count, Text(first.Alias), Text(first.Version), first.CacheXml, static_cast<unsigned long>(beyondResult),
               beyondText, aliasFound ? Text(path) : L"-", found ? Text(byName.Version) : L"-", isNew, design);
    out[size - 1] = 0;
    if (node) node->Release();
    SysFreeString(wideName);
    SysFreeString(wideAlias);
    SysFreeString(path);
    FreeRecord(first);
    FreeRecord(beyond);
    FreeRecord(byName);
    factory->Release();
    return S_OK;
}

// Creates classPath (a class path, or XML text when it starts with "<") through the
// published factory and returns Echo(text) of the new object; a failure gives the
// HRESULT and, in out, the factory's error description.
extern "C" __declspec(dllexport) HRESULT
    ForeignCreateAndEcho(const wchar_t* classPath, const wchar_t* text, wchar_t* out, int size) {
    out[0] = 0;
    IFactorySlots* factory = nullptr;
    HRESULT hr = FindFactory(&factory);
    if (FAILED(hr)) return hr;
    BSTR arg = SysAllocString(classPath);
    IUnknown* object = nullptr;
    hr = classPath[0] == L'<' ? factory->CreateObjectFromXMLStr(arg, &object) : factory->CreateObject(arg, &object);
    SysFreeString(arg);
    factory->Release();
    if (FAILED(hr)) {
        LastDescription(out, size);
        return hr;
    }
    hr = CallLateBound(object, L"Echo", text, out, size);
    object->Release();
    return hr;
}
