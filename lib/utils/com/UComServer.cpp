#include "UComServer.h"

#include "UHandle.h"
#include "UTypeAttr.h"

#include <olectl.h>

#include <memory>

namespace {

// Null before Create and again from the start of Destroy, so the counting code tests it on every
// use.
TComServer* gServer = nullptr;

// Gives the short (8.3) form of a path with spaces, and falls back to the long path when there is
// none to be had.
std::string ShortPathIfSpaced(const std::string& path) {
    if (path.find(' ') == std::string::npos) return path;
    char buf[MAX_PATH * 2];
    DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
    // The call returns 0 on failure, and the size it needs when the buffer is too small.
    if (n == 0 || n >= sizeof buf) return path;
    return std::string(buf, n);
}

const char* ThreadingModelName(TThreadingModel m) {
    switch (m) {
        case TThreadingModel::Apartment:
            return "Apartment";
        case TThreadingModel::Free:
            return "Free";
        case TThreadingModel::Both:
            return "Both";
        default:
            return "";
    }
}

}  // namespace

std::string GUIDToString(REFGUID g) {
    return Format("{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(g.Data1), g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
}

// Opens the key or creates it with its missing parents, then writes one text value. An empty
// valueName sets the key's default value.
void CreateRegKey(const std::string& key, const std::string& valueName, const std::string& data, HKEY root) {
    TRegKey h;
    DWORD disp = 0;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, h.Put(), &disp) !=
        ERROR_SUCCESS)
        throw EOleRegistrationError("Error creating system registry entry");
    // REG_SZ data includes the terminating null, so "abc" is stored with size 4.
    LONG rc = RegSetValueExA(h.Get(), valueName.empty() ? nullptr : valueName.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
    if (rc != ERROR_SUCCESS) throw EOleRegistrationError("Error creating system registry entry");
}

// The result is ignored, so a key that is already absent is no error. RegDeleteKey refuses a key
// that still has subkeys, so callers delete the children first.
void DeleteRegKey(const std::string& key, HKEY root) { RegDeleteKeyA(root, key.c_str()); }

// ---------------------------------------------------------------- TAutoObjectCore

TAutoObjectCore::TAutoObjectCore(TAutoObjectFactory* factory, IUnknown* outer) : FFactory(factory), FOuter(outer) {
    FInner.Owner = this;
    if (TComServer* s = TComServer::Instance()) s->CountObject(true);
}

TAutoObjectCore::~TAutoObjectCore() {
    if (TComServer* s = TComServer::Instance()) s->CountObject(false);
}

// The object's own unknown, which never delegates: an outer object holds it to control the
// lifetime of the object it aggregates.
HRESULT STDMETHODCALLTYPE TAutoObjectCore::Inner::QueryInterface(REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(iid, IID_IUnknown))
        *ppv = static_cast<IUnknown*>(this);
    else
        *ppv = Owner->FindInterface(iid);
    if (!*ppv) return E_NOINTERFACE;
    // The reference is added through the pointer handed out, so it is counted by that interface's
    // own AddRef.
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE TAutoObjectCore::Inner::AddRef() { return static_cast<ULONG>(++Owner->FRefCount); }

ULONG STDMETHODCALLTYPE TAutoObjectCore::Inner::Release() {
    // The new count is kept in a local because Owner no longer exists after the delete.
    long n = --Owner->FRefCount;
    if (n == 0) delete Owner;
    return static_cast<ULONG>(n);
}

// Inside an aggregate, identity and lifetime belong to the outer object, so all three calls go
// there; a standalone object uses its inner unknown.
HRESULT TAutoObjectCore::OuterQueryInterface(REFIID iid, void** ppv) {
    return FOuter ? FOuter->QueryInterface(iid, ppv) : FInner.QueryInterface(iid, ppv);
}
ULONG TAutoObjectCore::OuterAddRef() { return FOuter ? FOuter->AddRef() : FInner.AddRef(); }
ULONG TAutoObjectCore::OuterRelease() { return FOuter ? FOuter->Release() : FInner.Release(); }

HRESULT TAutoObjectCore::DoGetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT TAutoObjectCore::DoGetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // There is one type description, at index 0.
    if (index != 0) return DISP_E_BADINDEX;
    *info = FFactory->DispTypeInfo();
    (*info)->AddRef();
    return S_OK;
}

HRESULT TAutoObjectCore::DoGetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    // Names are resolved by the type library alone; the language asked for plays no part.
    return FFactory->DispTypeInfo()->GetIDsOfNames(names, count, ids);
}

HRESULT TAutoObjectCore::DoInvoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* excep, UINT* argErr) {
    // A put by value or by reference is widened to both (4 or 8 becomes 12), which leaves it to
    // the type information to match the kind of setter the member has.
    const WORD puts = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    if (flags & puts) flags |= puts;
    return FFactory->DispTypeInfo()->Invoke(DispatchInstance(), id, flags, params, result, excep, argErr);
}

HRESULT TAutoObjectCore::DoInterfaceSupportsErrorInfo(REFIID iid) { return FindInterface(iid) ? S_OK : S_FALSE; }

HRESULT TAutoObjectCore::DoGetClassInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = FFactory->ClassInfo();
    (*info)->AddRef();
    return S_OK;
}

// ---------------------------------------------------------------- TAutoObjectFactory

TAutoObjectFactory::TAutoObjectFactory(REFCLSID clsid, const char* implClassName, REFIID implementedIID,
                                       TAutoObjectCreator creator, TThreadingModel threading)
    : FClassID(clsid), FImplName(implClassName), FErrorIID(IID_NULL), FCreator(creator), FThreading(threading) {
    // The type library has to describe the class under this CLSID. Without a server there is no
    // library, and the constructor raises.
    TComServer* server = TComServer::Instance();
    ITypeLib* lib = server ? server->TypeLib() : nullptr;
    if (!lib || FAILED(lib->GetTypeInfoOfGuid(clsid, FClassInfo.Put())) || !FClassInfo)
        throw EOleError(Format("Type information missing for class %s", FImplName.c_str()));

    BStr name, doc;
    OleCheck(FClassInfo->GetDocumentation(MEMBERID_NIL, name.Put(), doc.Put(), nullptr, nullptr));
    FClassName = BstrToAnsi(name.Get());
    FDescription = BstrToAnsi(doc.Get());

    WORD implCount = 0;
    {
        TTypeAttr attr(FClassInfo.Get());
        OleCheck(attr.Result());
        implCount = attr->cImplTypes;
    }
    // Looks for the default incoming interface. The default event interface carries the default
    // flag too, so the source flag has to be tested as well. The search stops at the first
    // interface whose type information is obtained.
    for (UINT i = 0; i < implCount && !FDispTypeInfo; ++i) {
        INT implFlags = 0;
        if (FAILED(FClassInfo->GetImplTypeFlags(i, &implFlags))) continue;
        if ((implFlags & IMPLTYPEFLAG_FDEFAULT) == 0 || (implFlags & IMPLTYPEFLAG_FSOURCE) != 0) continue;
        HREFTYPE ref = 0;
        if (SUCCEEDED(FClassInfo->GetRefTypeOfImplType(i, &ref))) FClassInfo->GetRefTypeInfo(ref, FDispTypeInfo.Put());
    }
    if (!FDispTypeInfo) throw EOleError(Format("Incorrect type information for class %s", FImplName.c_str()));
    IID intfId = GUID_NULL;
    {
        TTypeAttr attr(FDispTypeInfo.Get());
        OleCheck(attr.Result());
        intfId = attr->guid;
    }
    // Invoke calls through the vtable that the type information describes, so the library's
    // default interface must be the one the class implements.
    if (!IsEqualIID(intfId, implementedIID))
        throw EOleError(Format("Dispatch interface missing from class %s", FImplName.c_str()));
    FErrorIID = intfId;
    // Library "Lib" and class "Thing" give the ProgID "Lib.Thing".
    FProgID = server->ServerName() + "." + FClassName;
    FProgIDW = AnsiToWide(FProgID);
}

TAutoObjectFactory::~TAutoObjectFactory() = default;

HRESULT STDMETHODCALLTYPE TAutoObjectFactory::QueryInterface(REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The class object lives until the server shuts down; the count only tells
// DllCanUnloadNow whether someone still holds it.
ULONG STDMETHODCALLTYPE TAutoObjectFactory::AddRef() {
    if (TComServer* s = TComServer::Instance()) s->CountFactory(true);
    // A fixed number will do, since COM callers may not rely on the returned count.
    return 2;
}

ULONG STDMETHODCALLTYPE TAutoObjectFactory::Release() {
    if (TComServer* s = TComServer::Instance()) s->CountFactory(false);
    return 1;
}

HRESULT STDMETHODCALLTYPE TAutoObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // COM lets an outer object ask only for IUnknown at creation, as it needs the inner unknown to
    // own the object.
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    TAutoObjectCore* obj = nullptr;
    try {
        obj = FCreator(this, outer);
    } catch (...) {
        std::string message;
        try {
            // Rethrown inside the handler just to learn its type; the exception stays current for
            // CurrentExceptionResult below.
            throw;
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "Unknown error";
        }
        // Adds a full stop after characters with codes above '.': "Failed" becomes "Failed.",
        // while "Failed." and "Failed!" stay as they are. The unsigned comparison puts codes above
        // 127 on the letters' side.
        if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
            message += '.';
        MessageBoxA(nullptr, message.c_str(), "DAX Error", MB_ICONSTOP | MB_SETFOREGROUND);
        return CurrentExceptionResult(E_UNEXPECTED);
    }
    IUnknown* inner = obj->InnerUnknown();
    // A temporary reference keeps the object alive during the query; after a success, the caller's
    // own reference does so.
    inner->AddRef();
    HRESULT hr = inner->QueryInterface(iid, ppv);
    inner->Release();  // destroys the object when the query gave no reference
    return hr;
}

HRESULT STDMETHODCALLTYPE TAutoObjectFactory::LockServer(BOOL lock) {
    HRESULT hr = CoLockObjectExternal(static_cast<IClassFactory*>(this), lock, TRUE);
    // A lock counts like a live object, so the module stays loaded even when no object exists;
    // unlocking takes the same count back.
    if (TComServer* s = TComServer::Instance()) s->CountObject(lock != FALSE);
    return hr;
}

void TAutoObjectFactory::UpdateRegistry(bool doRegister) {
    const std::string clsid = GUIDToString(FClassID);
    const std::string classKey = "CLSID\\" + clsid;
    const std::string& progId = FProgID;
    TComServer* server = TComServer::Instance();
    if (doRegister) {
        std::string libId, version;
        {
            // Read before the first key is written, so a library that cannot be read leaves no
            // half-registered class.
            TLibAttr la(server->TypeLib());
            OleCheck(la.Result());
            libId = GUIDToString(la->guid);
            version = Format("%d.%d", la->wMajorVerNum, la->wMinorVerNum);
        }

        CreateRegKey(classKey, "", FDescription);
        CreateRegKey(classKey + "\\InprocServer32", "", ShortPathIfSpaced(server->ModuleFileName()));
        // COM takes a missing ThreadingModel value to mean a class for the main single-threaded
        // apartment.
        if (FThreading != TThreadingModel::Single)
            CreateRegKey(classKey + "\\InprocServer32", "ThreadingModel", ThreadingModelName(FThreading));
        if (!progId.empty()) {
            CreateRegKey(progId, "", FDescription);
            CreateRegKey(progId + "\\Clsid", "", clsid);
            CreateRegKey(classKey + "\\ProgID", "", progId);
        }
        CreateRegKey(classKey + "\\Version", "", version);
        CreateRegKey(classKey + "\\TypeLib", "", libId);
    } else {
        // Children go before their parents, and the CLSID key itself last.
        DeleteRegKey(classKey + "\\TypeLib");
        DeleteRegKey(classKey + "\\Version");
        if (!progId.empty()) {
            DeleteRegKey(classKey + "\\ProgID");
            DeleteRegKey(progId + "\\Clsid");
            DeleteRegKey(progId);
        }
        DeleteRegKey(classKey + "\\InprocServer32");
        DeleteRegKey(classKey);
    }
}

// ---------------------------------------------------------------- TComServer

TComServer::TComServer() : FModule(ThisModule()) {}

TComServer::~TComServer() {
    std::vector<TAutoObjectFactory*> list;
    {
        // The list is emptied under the lock, but the factories are deleted after it is released,
        // so no destructor runs with the lock held.
        TSRWLockGuard guard(FLock, TSRWLockGuard::Exclusive);
        list.swap(FFactories);
    }
    for (TAutoObjectFactory* f : list) delete f;
}

TComServer* TComServer::Instance() noexcept { return gServer; }

void TComServer::Create() {
    // A repeated call keeps the existing server.
    if (!gServer) gServer = new TComServer();
}

void TComServer::Destroy() {
    TComServer* s = gServer;
    gServer = nullptr;
    // Class objects are destroyed while the server is gone: their counts no longer matter.
    delete s;
}

std::string TComServer::ModuleFileName() const { return WideToAnsi(ModuleFileNameW(FModule)); }

ITypeLib* TComServer::TypeLib() {
    // Loaded from the module's own file on first use and then kept; REGKIND_NONE leaves the
    // registry untouched. The server keeps ownership, so callers do not release the result.
    if (!FTypeLib) {
        std::wstring path = ModuleFileNameW(FModule);
        OleCheck(LoadTypeLibEx(path.c_str(), REGKIND_NONE, FTypeLib.Put()));
    }
    return FTypeLib.Get();
}

std::string TComServer::ServerName() {
    BStr name;
    // The server is named after its type library, so this raises when the library cannot be
    // loaded.
    OleCheck(TypeLib()->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr));
    return BstrToAnsi(name.Get());
}

void TComServer::AddFactory(TAutoObjectFactory* factory) {
    // Owned from the call on: a list that cannot grow frees the class object, and the
    // lock is given back whatever happens.
    std::unique_ptr<TAutoObjectFactory> owned(factory);
    TSRWLockGuard guard(FLock, TSRWLockGuard::Exclusive);
    FFactories.push_back(owned.get());
    owned.release();
}

TAutoObjectFactory* TComServer::FindFactory(REFCLSID clsid) {
    // The pointer stays usable after the lock is released, because listed factories are deleted
    // only with the server.
    TSRWLockGuard guard(FLock, TSRWLockGuard::Shared);
    for (TAutoObjectFactory* f : FFactories)
        if (IsEqualCLSID(f->ClassID(), clsid)) return f;
    return nullptr;
}

void TComServer::CountObject(bool created) noexcept {
    if (created)
        ++FObjectCount;
    else
        --FObjectCount;
}

void TComServer::CountFactory(bool added) noexcept {
    if (added)
        ++FFactoryCount;
    else
        --FFactoryCount;
}

HRESULT TComServer::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    TAutoObjectFactory* f = FindFactory(clsid);
    if (!f) return CLASS_E_CLASSNOTAVAILABLE;
    // On success this also counts the caller's reference, through the factory's AddRef.
    return f->QueryInterface(iid, ppv);
}

HRESULT TComServer::CanUnloadNow() { return (FObjectCount.load() == 0 && FFactoryCount.load() == 0) ? S_OK : S_FALSE; }

void TComServer::UpdateRegistry(bool doRegister) {
    std::vector<TAutoObjectFactory*> list;
    {
        TSRWLockGuard guard(FLock, TSRWLockGuard::Shared);
        // Works on a copy, so the lock is not held during the slow registry calls.
        list = FFactories;
    }
    for (TAutoObjectFactory* f : list)
        if (!f->Internal()) f->UpdateRegistry(doRegister);
}

HRESULT TComServer::RegisterServer() {
    try {
        std::wstring path = ModuleFileNameW(FModule);
        std::wstring folder = path.substr(0, path.find_last_of(L"\\/:") + 1);
        OleCheck(RegisterTypeLib(TypeLib(), const_cast<LPOLESTR>(path.c_str()), const_cast<LPOLESTR>(folder.c_str())));
        UpdateRegistry(true);
        return S_OK;
    } catch (...) {
        return CurrentExceptionResult(E_FAIL);
    }
}

HRESULT TComServer::UnregisterServer() {
    try {
        // Looked up at run time: where the function is not found, the type library step is skipped
        // and the class keys are still removed.
        typedef HRESULT(WINAPI * UnRegisterTypeLibFn)(REFGUID, WORD, WORD, LCID, SYSKIND);
        HMODULE oleaut = GetModuleHandleA("oleaut32.dll");
        auto unreg = oleaut ? reinterpret_cast<UnRegisterTypeLibFn>(
                                  reinterpret_cast<void*>(GetProcAddress(oleaut, "UnRegisterTypeLib")))
                            : nullptr;
        if (unreg) {
            TLibAttr la(TypeLib());
            // The result is ignored, so a library that was not registered does not stop the
            // removal of the class keys.
            if (la) unreg(la->guid, la->wMajorVerNum, la->wMinorVerNum, la->lcid, la->syskind);
        }
        UpdateRegistry(false);
        return S_OK;
    } catch (...) {
        return CurrentExceptionResult(E_FAIL);
    }
}

HRESULT ComServerGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    TComServer* s = TComServer::Instance();
    if (!s) {
        if (ppv) *ppv = nullptr;
        // Without a server no class can be offered, and the out pointer is cleared as COM expects
        // on failure.
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return s->GetClassObject(clsid, iid, ppv);
}

HRESULT ComServerCanUnloadNow() {
    TComServer* s = TComServer::Instance();
    return s ? s->CanUnloadNow() : S_OK;
}

HRESULT ComServerRegister() {
    TComServer* s = TComServer::Instance();
    // Registration needs the server's factory list, so a missing server is a failure here, unlike
    // in the unload query.
    return s ? s->RegisterServer() : E_FAIL;
}

HRESULT ComServerUnregister() {
    TComServer* s = TComServer::Instance();
    return s ? s->UnregisterServer() : E_FAIL;
}
