// Object creation from the registered component files and class registration. Not
// built yet: every creation slot reports it, and so does a file whose classes would
// have to be registered.
#include "ULintra.h"

namespace {

[[noreturn]] void NotAvailable(const char* operation) {
    throw ELintraError(Format("TLintraFactory.%s: object creation is not available in this build", operation));
}

template <class T>
void ClearOut(T** p) {
    if (p) *p = nullptr;
}

}  // namespace

HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectFromXMLNode(IUnknown*, BSTR, IUnknown** obj) {
    return Safe([&] { ClearOut(obj); NotAvailable("CreateObjectFromXMLNode"); });
}
HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectFromXMLStr(BSTR, IUnknown** obj) {
    return Safe([&] { ClearOut(obj); NotAvailable("CreateObjectFromXMLStr"); });
}
HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectFromXMLFile(BSTR, IUnknown** obj) {
    return Safe([&] { ClearOut(obj); NotAvailable("CreateObjectFromXMLFile"); });
}
HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectByCLSID(REFCLSID, IUnknown** obj) {
    return Safe([&] { ClearOut(obj); NotAvailable("CreateObjectByCLSID"); });
}
HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObject(BSTR, IUnknown** obj) {
    return Safe([&] { ClearOut(obj); NotAvailable("CreateObject"); });
}
HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectFromXPath(BSTR, IUnknown** obj) {
    return Safe([&] { ClearOut(obj); NotAvailable("CreateObjectFromXPath"); });
}

bool TLintraFactory::FindCLSID(const std::string&, GUID& clsid) {
    clsid = GUID{};
    return false;
}

void TLintraFactory::CreateObjectFromDll(const std::string&, const GUID&, ComRef<IUnknown>& object,
                                         LPFNGETCLASSOBJECT) {
    object.Reset();
    NotAvailable("CreateObjectFromDll");
}

void TLintraFactory::InitDllFile(const std::string& fileSpec, const std::string&) {
    throw ELintraError(Format("TLintraFactory.InitDllFile: class registration is not available in this build (%s)",
                              fileSpec.c_str()));
}

// Nothing is loaded while creation is not built.
void TLintraFactory::FreeLoadedHandles() {}
