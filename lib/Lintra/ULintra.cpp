#include "ULintra.h"

#include "UDist.h"
#include "UFileUtils.h"

namespace {

const char kUnit[] = "ULintra.cpp";

void PinThisModule() {
    static const char anchor = 0;
    HMODULE m = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, &anchor, &m);
}

}  // namespace

TLintraFactory::TLintraFactory()
    : TFakeAutoIntfObject<IXMLDefinable, ILintraFactory>(__uuidof(ILintraFactory)) {}

void TLintraFactory::AfterConstruction() {
    FAliases = std::make_unique<TNoCaseStrStrHashList>();
    FClassPaths = std::make_unique<TStrGUIDHash>();
    FClsids = std::make_unique<TGUIDStrHashList>();
    FLoadedModules = std::make_unique<TStrHandleHashList>();
    FFiles = std::make_unique<TStrLintraFileInfoHashList>();
    // The executable's own type library; an executable without one has none to offer.
    try {
        if (SUCCEEDED(LoadTypeLibFromFile(GetAppFileName(), FHostTypeLib)) && FHostTypeLib)
            FHostLibId = GetTypeLibGUID(FHostTypeLib.Get());
        else
            FHostTypeLib.Reset();
    } catch (const std::exception&) {
        FHostTypeLib.Reset();
        FHostLibId = GUID{};
    }
}

TLintraFactory::~TLintraFactory() {
    // Named interfaces go before any library is unloaded: they may live in one.
    FDistPacker.reset();
    FAliases.reset();
    FClassPaths.reset();
    FClsids.reset();
    FNamedIntfs.reset();
    try {
        FreeLoadedHandles();
    } catch (const std::exception&) {
        // A library that cannot be unloaded stays; the rest is freed all the same.
    }
    FLoadedModules.reset();
    FFiles.reset();
}

ComRef<ILintraFactory> TLintraFactory::Create() {
    PinThisModule();
    ComRef<ILintraFactory> factory(static_cast<ILintraFactory*>(new TLintraFactory()));
    static_cast<TLintraFactory*>(factory.Get())->AfterConstruction();
    return factory;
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

// ---- Services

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
        if (!FNamedIntfs) FNamedIntfs = std::make_unique<TStrIntfHash>();
        std::string key = BstrToAnsi(name);
        *isNew = FNamedIntfs->Contains(key) ? 0 : 1;
        FNamedIntfs->Put(key, ComRef<IUnknown>(intf));  // an earlier interface is released
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::DeleteNamedIntf(BSTR name, unsigned char* existed) {
    if (!existed) return E_POINTER;
    *existed = 0;
    return Safe([&] {
        if (!FNamedIntfs) return;
        std::string key = BstrToAnsi(name);
        if (!FNamedIntfs->Contains(key)) return;
        FNamedIntfs->Remove(key);
        *existed = 1;
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::LoadNamedIntf(BSTR name, IUnknown** intf, unsigned char* found) {
    if (!intf || !found) return E_POINTER;
    *intf = nullptr;
    *found = 0;
    return Safe([&] {
        if (!FNamedIntfs) return;
        const ComRef<IUnknown>* value = FNamedIntfs->FindValue(BstrToAnsi(name));
        if (!value) return;
        *intf = value->CopyOut();
        *found = 1;
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetFileSpecByAlias(BSTR alias, BSTR* fileSpec, unsigned char* found) {
    if (!fileSpec || !found) return E_POINTER;
    *fileSpec = nullptr;
    *found = 0;
    return Safe([&] {
        const std::string* path = FAliases->FindValue(BstrToAnsi(alias));
        *fileSpec = AnsiToBstr(path ? *path : std::string());
        *found = path ? 1 : 0;
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetFileCount(long* count) {
    if (!count) return E_POINTER;
    *count = FFiles->Count();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetFileInfo(long index, TLintraFileInfo* info, unsigned char* given) {
    if (!info || !given) return E_POINTER;
    *info = TLintraFileInfo();
    *given = 0;
    return Safe([&] {
        if (index < 0 || index >= FFiles->Count())
            throw ELintraError(Format("TLintraFactory.GetFileInfo: index %d out of bounds", static_cast<int>(index)));
        FillFileInfo(FFiles->At(static_cast<int>(index)).Value, info);
        *given = 1;
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetFileVersion(LPCSTR fileName, TLintraFileInfo* info,
                                                         unsigned char* found) {
    if (!info || !found) return E_POINTER;
    *info = TLintraFileInfo();
    *found = 0;
    return Safe([&] {
        std::string name = fileName ? fileName : "";
        const TLintraFileRecord* rec = FFiles->FindValue(name);
        if (!rec) {
            // Not a registered path: perhaps the alias of one.
            if (const std::string* path = FAliases->FindValue(name)) rec = FFiles->FindValue(*path);
        }
        TLintraFileRecord empty;
        FillFileInfo(rec ? *rec : empty, info);
        *found = rec ? 1 : 0;
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::GetPublicKey(void* keyHolder) {
    return Safe([&] {
        ORVEL_ASSERT(keyHolder != nullptr, kUnit, __LINE__);
        try {
            EnsureDistPacker().SavePublicKey(static_cast<TStream*>(keyHolder));
        } catch (const std::exception& e) {
            throw ELintraError(Format("TLintraFactory.GetPublicKey: %s", e.what()));
        }
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::IsDesignMode(unsigned char* value) {
    if (!value) return E_POINTER;
    *value = 0;
    return Safe([&] {
        if (!FDesignModeKnown) {
            FDesignMode = IsDesignTimeHost();
            FDesignModeKnown = true;
        }
        *value = FDesignMode ? 1 : 0;
    });
}
