// The XSL helper object: the functions that configuration stylesheets call under the
// namespace "urn:help-object" (prefix HelpObj). It is created through the factory from
// "<obj class="XSLHelper.XSLHelper"/>", so it is also IXMLDefinable: its definition
// element gives the folder against which relative names resolve.
#pragma once

#include "LintraLib_h.h"
#include "UComServer.h"
#include "XSLHelperLib_h.h"

#include <string>

class TXSLHelper : public TAutoObject<IXSLHelper>, public IXMLDefinable {
public:
    // The loader's version comes from the factory's layer, which the module links.
    using TVersionSource = std::string (*)();
    TXSLHelper(TAutoObjectFactory* factory, IUnknown* outer, TVersionSource loaderVersion);

    // IUnknown and IDispatch of the second interface: the object's own.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* argErr) override;

    // IXMLDefinable
    HRESULT STDMETHODCALLTYPE InitFromXML(IUnknown* node) override;

    // IXSLHelper
    // The text with its ini variables ("${file:Section\Key}") expanded.
    HRESULT STDMETHODCALLTYPE ExpandVars(BSTR Text, BSTR* Value) override;
    // Whether the file exists; a relative name against the definition's base path.
    HRESULT STDMETHODCALLTYPE FileExists(BSTR FileName, VARIANT_BOOL* Value) override;
    // Letter case of the ANSI code page (Cyrillic of Windows-1251 included).
    HRESULT STDMETHODCALLTYPE UpperCase(BSTR Text, BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE LowerCase(BSTR Text, BSTR* Value) override;
    // The version of the application's loader in the registry ("?.?.?.?" when none).
    HRESULT STDMETHODCALLTYPE LoaderVersion(BSTR* Value) override;

protected:
    void* FindInterface(REFIID iid) override;

private:
    template <class F>
    [[nodiscard]] HRESULT StringResult(BSTR* value, F&& body);

    TVersionSource FLoaderVersion;
    std::string FBasePath;  // with trailing "\"
};

// Unit start-up of a module serving the helper: its class object.
void XSLHelper_Initialize(TXSLHelper::TVersionSource loaderVersion);
