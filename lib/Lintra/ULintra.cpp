#include "ULintra.h"

#include "UFileUtils.h"

namespace {

const char kUnit[] = "ULintra.cpp";

void PinThisModule() {
    static const char anchor = 0;
    HMODULE m = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, &anchor, &m);
}

template <class T>
void ClearOut(T** p) {
    if (p) *p = nullptr;
}

}  // namespace

TLintraFactory::TLintraFactory()
    : TFakeAutoIntfObject<IXMLDefinable, ILintraFactory>(__uuidof(ILintraFactory)) {}

TLintraFactory::~TLintraFactory() {
    // Named interfaces go before anything else the factory holds.
    FNamedIntfs.clear();
}

ComRef<ILintraFactory> TLintraFactory::Create() {
    PinThisModule();
    TLintraFactory* f = new TLintraFactory();
    return ComRef<ILintraFactory>(static_cast<ILintraFactory*>(f));
}

void TLintraFactory::NotAvailable(const char* operation) {
    throw ELintraError(Format("TLintraFactory.%s: object creation is not available in this build", operation));
}

void TLintraFactory::Init(IXMLDOMNode* registry) {
    ORVEL_ASSERT(registry != nullptr, kUnit, __LINE__);
    FRegistryNode = TXMLNode(registry);
}

HRESULT STDMETHODCALLTYPE TLintraFactory::InitFromXML(IUnknown* node) {
    return Safe([&] {
        ComRef<IUnknown> unk(node);
        TXMLNode xml = unk.Query<IXMLDOMNode>(IID_OrvelIXMLDOMNode);
        if (!xml) throw ELintraError("TLintraFactory.Init: the registry is not an XML node");
        Init(xml.Get());
    });
}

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

HRESULT STDMETHODCALLTYPE TLintraFactory::GetRegistryNode(IUnknown** node) {
    if (!node) return E_POINTER;
    *node = nullptr;
    return Safe([&] {
        if (FRegistryNode) *node = FRegistryNode.Query<IUnknown>(IID_IUnknown).Detach();
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::SaveNamedIntf(BSTR name, IUnknown* intf, unsigned char* isNew) {
    if (!isNew) return E_POINTER;
    return Safe([&] {
        std::string key = UpperCaseAscii(BstrToAnsi(name));
        auto it = FNamedIntfs.find(key);
        *isNew = it == FNamedIntfs.end() ? 1 : 0;
        FNamedIntfs[key] = ComRef<IUnknown>(intf);
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::DeleteNamedIntf(BSTR name, unsigned char* existed) {
    if (!existed) return E_POINTER;
    return Safe([&] { *existed = FNamedIntfs.erase(UpperCaseAscii(BstrToAnsi(name))) ? 1 : 0; });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::LoadNamedIntf(BSTR name, IUnknown** intf, unsigned char* found) {
    if (!intf || !found) return E_POINTER;
    *intf = nullptr;
    *found = 0;
    return Safe([&] {
        auto it = FNamedIntfs.find(UpperCaseAscii(BstrToAnsi(name)));
        if (it == FNamedIntfs.end()) return;
        *intf = it->second.CopyOut();
        *found = 1;
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetFileSpecByAlias(BSTR alias, BSTR* fileSpec, unsigned char* found) {
    if (!fileSpec || !found) return E_POINTER;
    *fileSpec = nullptr;
    *found = 0;
    return Safe([&] {
        auto it = FAliasIndex.find(UpperCaseAscii(BstrToAnsi(alias)));
        if (it == FAliasIndex.end()) return;
        *fileSpec = AnsiToBstr(FFiles[it->second].FileSpec);
        *found = 1;
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetFileCount(long* count) {
    if (!count) return E_POINTER;
    *count = static_cast<long>(FFiles.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetFileInfo(long index, TLintraFileInfo* info, unsigned char* given) {
    if (!info || !given) return E_POINTER;
    *info = TLintraFileInfo();
    *given = 0;
    return Safe([&] {
        if (index < 0 || static_cast<size_t>(index) >= FFiles.size()) return;
        FillFileInfo(FFiles[static_cast<size_t>(index)], info);
        *given = 1;
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetFileVersion(LPCSTR fileName, TLintraFileInfo* info,
                                                         unsigned char* found) {
    if (!info || !found) return E_POINTER;
    *info = TLintraFileInfo();
    *found = 0;
    return Safe([&] {
        std::string key = UpperCaseAscii(fileName ? fileName : "");
        auto it = FFileIndex.find(key);
        if (it == FFileIndex.end()) {
            it = FAliasIndex.find(key);
            if (it == FAliasIndex.end()) return;
        }
        FillFileInfo(FFiles[it->second], info);
        *found = 1;
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetPublicKey(void* keyHolder) {
    return Safe([&] {
        ORVEL_ASSERT(keyHolder != nullptr, kUnit, __LINE__);
        throw ELintraError("TLintraFactory.GetPublicKey: the distributive checks are not available in this build");
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::IsDesignMode(unsigned char* value) {
    if (!value) return E_POINTER;
    *value = IsDesignTimeHost() ? 1 : 0;
    return S_OK;
}
