// Object creation from the registered component files, without any system registration
// of them, and the registration of their classes from their embedded type libraries.
#include "ULintra.h"
#include "ULintraError.h"

#include "UComServer.h"
#include "UFileUtils.h"
#include "UHandle.h"

namespace {

const char kUnit[] = "ULintraCreate.cpp";

// The executable's own class objects: the COM server support of the module that holds
// this code (every module links its own copy). In the host executable, that is the
// executable's server, with the classes of its embedded type library.
HRESULT STDAPICALLTYPE OwnModuleGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return ComServerGetClassObject(clsid, iid, ppv);
}

// Whether the factory's code runs in the process's executable rather than in a library.
bool FactoryRunsInExecutable() {
    static const char anchor = 0;
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &anchor,
                       &self);
    return self != nullptr && self == GetModuleHandleA(nullptr);
}

// The attributes a definition carries while its object initialises itself; removed on
// every path, "base-path" only when it was added here.
class TDefinitionAttributes {
public:
    // The element is held as a plain pointer without a reference, so it must outlive this object.
    // CreateObjectFromXMLNode declares its element first, which makes it go last.
    explicit TDefinitionAttributes(IXMLDOMNode* element) : FElement(element) {}
    TDefinitionAttributes(const TDefinitionAttributes&) = delete;
    TDefinitionAttributes& operator=(const TDefinitionAttributes&) = delete;
    ~TDefinitionAttributes() {
        try {
            Remove();
        } catch (...) {
            // Already failing: the first error is the one to report.
        }
    }
    // The flag is set before the attribute is written, so a write that fails halfway is still
    // followed by a removal.
    void AddBasePath(const std::string& value) {
        FBasePath = true;
        SetNodeAttribute(FElement, "base-path", value);
    }
    void AddLintraIntf(IUnknown* factory) {
        FLintraIntf = true;
        SetNodeIntfAttribute(FElement, "lintra-intf", factory);
    }
    // Each flag drops before its removal, so a second call does nothing and a failed removal is
    // not tried again. If removing "lintra-intf" throws, "base-path" is still flagged and the
    // destructor takes it off. Called directly, a failure reaches the caller; from the destructor
    // it is swallowed.
    void Remove() {
        if (FLintraIntf) {
            FLintraIntf = false;
            RemoveNodeAttribute(FElement, "lintra-intf");
        }
        if (FBasePath) {
            FBasePath = false;
            RemoveNodeAttribute(FElement, "base-path");
        }
    }

private:
    IXMLDOMNode* FElement;
    bool FBasePath = false;
    bool FLintraIntf = false;
};

// The object of a definition element, created with the class its "@class" names.
void CreateFromDefinition(ILintraFactory* factory, IXMLDOMNode* definition, IUnknown** obj) {
    // An empty class path makes CreateObjectFromXMLNode fall back to the "@class" attribute.
    BStr none(L"");
    OleCheck(factory->CreateObjectFromXMLNode(definition, none.Get(), obj));
}

// The object that the root element of the document from load defines; a failed load
// raises "<method>: <its message>".
template <class F>
void CreateFromDocument(ILintraFactory* factory, const char* method, F&& load, IUnknown** obj) {
    // Declared outside the try block so that only a failed load gets the method prefix. Errors
    // from creating the object keep their own text.
    TXMLDocument doc;
    try {
        doc = load();
    } catch (const std::exception& e) {
        throw ELintraError(Format("%s: %s", method, e.what()));
    }
    TXMLNode root = OwnerDocumentElement(doc.Query<IXMLDOMNode>().Get());
    CreateFromDefinition(factory, root.Get(), obj);
}

}  // namespace

// ---- Internal operations

bool TLintraFactory::FindCLSID(const std::string& classPathOrCLSID, GUID& clsid) {
    // Registered class paths are tried before GUID text. A braced GUID is only parsed here, not
    // looked up among the registered classes, so an unknown one passes and fails later in
    // CreateObjectByCLSID.
    if (const GUID* found = FClassPaths->FindValue(classPathOrCLSID)) {
        clsid = *found;
        return true;
    }
    clsid = GUID{};
    std::wstring text = AnsiToWide(classPathOrCLSID);
    GUID parsed{};
    // Parsing goes into a local, so clsid stays all zero whenever the answer is false.
    if (text.empty() || text[0] != L'{' || FAILED(IIDFromString(text.c_str(), &parsed))) return false;
    clsid = parsed;
    return true;
}

void TLintraFactory::CreateObjectFromDll(const std::string& fileSpec, const GUID& clsid, ComRef<IUnknown>& object,
                                         LPFNGETCLASSOBJECT classObjectGetter) {
    object.Reset();
    std::string clsidText = GUIDToString(clsid);
    LPFNGETCLASSOBJECT getter = classObjectGetter;
    if (!getter) {
        HMODULE module = nullptr;
        if (const HMODULE* loaded = FLoadedModules->FindValue(fileSpec)) {
            module = *loaded;
        } else {
            // A full path: the library's own dependencies are looked for beside it.
            TModuleHandle owner(LoadLibraryExA(fileSpec.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
            DWORD error = GetLastError();
            OutputDebugStringA(Format("TLintraFactory.CreateObjectFromDll: LoadLibrary(%s)", fileSpec.c_str()).c_str());
            if (!owner)
                throw ELintraError(Format("TLintraFactory.CreateObjectFromDll: Cannot load dll %s, error: %s",
                                          fileSpec.c_str(), SysErrorMessage(error).c_str()));
            FLoadedModules->Put(fileSpec, owner.Get());
            module = owner.Release();
        }
        getter =
            reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        if (!getter)
            throw ELintraError(Format(
                "TLintraFactory.CreateObjectFromDll: Cannot get DllGetClassObject from %s for object with CLSID = %s",
                fileSpec.c_str(), clsidText.c_str()));
    }
    ComRef<IClassFactory> classFactory;
    if (FAILED(getter(clsid, IID_IClassFactory, classFactory.PutVoid())) || !classFactory)
        throw ELintraError(
            Format("TLintraFactory.CreateObjectFromDll: Cannot get IClassFactory for object in %s, CLSID = %s",
                   fileSpec.c_str(), clsidText.c_str()));
    if (FAILED(classFactory->CreateInstance(nullptr, IID_IUnknown, object.PutVoid())))
        throw ELintraError(
            Format("TLintraFactory.CreateObjectFromDll: Cannot create instance of object in %s, CLSID = %s",
                   fileSpec.c_str(), clsidText.c_str()));
    ORVEL_ASSERT(object, kUnit, __LINE__);
}

void TLintraFactory::InitDllFile(const std::string& fileSpec, const std::string& alias) {
    ComRef<ITypeLib> typeLib;
    if (FAILED(LoadTypeLibFromFile(fileSpec, typeLib)) || !typeLib)
        throw ELintraError(
            Format("TLintraFactory.InitDllFile: Cannot get type library from file %s, specified in Lintra registry",
                   fileSpec.c_str()));
    if (FHostTypeLib && IsEqualGUID(GetTypeLibGUID(typeLib.Get()), FHostLibId)) FHostTypeLibFile = fileSpec;

    TClassInfoList classes;
    try {
        ExtractClassesInfo(typeLib.Get(), &classes);
    } catch (const std::exception& e) {
        throw ELintraError(Format("TLintraFactory.InitDllFile: Cannot extract classes info from %s, error: %s",
                                  fileSpec.c_str(), e.what()));
    }
    // Every class of the file is checked before any is registered: a file is registered
    // whole or not at all.
    for (int i = 0; i < classes.Count(); ++i) {
        const TClassInfo& c = classes.At(i);
        bool seenInFile = false;
        for (int j = 0; j < i && !seenInFile; ++j) seenInFile = IsEqualGUID(classes.At(j).CLSID, c.CLSID);
        if (seenInFile || FClsids->Contains(c.CLSID))
            throw ELintraError(
                Format("TLintraFactory.InitDllFile: Duplicated CLSID %s (class %s) is found at loading %s",
                       GUIDToString(c.CLSID).c_str(), c.ClassName.c_str(), fileSpec.c_str()));
    }
    for (int i = 0; i < classes.Count(); ++i) {
        const TClassInfo& c = classes.At(i);
        FClsids->Put(c.CLSID, fileSpec);
        FClassPaths->Put(alias + "." + c.ClassName, c.CLSID);
    }
}

void TLintraFactory::FreeLoadedHandles() {
    // Going down from the end keeps the remaining indexes valid as items are removed: three
    // libraries go in the order 2, 1, 0. The first failure ends the loop, leaving that library and
    // those loaded before it in the table.
    for (int i = FLoadedModules->Count() - 1; i >= 0; --i) {
        // A copy, because its key is still needed while the table drops the entry.
        TStrHandleHashItem item = FLoadedModules->At(i);
        // By hand, not through a module owner: the failure of an unload is reported, and
        // the library stays in the table when it cannot be unloaded.
        if (!FreeLibrary(item.Value)) RaiseLastOSError();
        FLoadedModules->Remove(item.Key);
    }
}

// ---- Interface operations

HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObject(BSTR classPath, IUnknown** obj) {
    // A null out pointer is answered before anything else. After that the result is null until
    // creation succeeds, so a failed call leaves the caller nothing to release.
    if (!obj) return E_POINTER;
    *obj = nullptr;
    return Safe([&] {
        std::string text = BstrToAnsi(classPath);
        GUID clsid;
        if (!FindCLSID(text, clsid))
            throw ELintraError(
                Format("TLintraFactory.CreateObject: Class path '%s' not found in Lintra registry", text.c_str()));
        // Class paths and GUID texts join the same route here, so the choice of host or library is
        // made in one place.
        OleCheck(CreateObjectByCLSID(clsid, obj));
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectByCLSID(REFCLSID clsid, IUnknown** obj) {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    return Safe([&] {
        const std::string* found = FClsids->FindValue(clsid);
        if (!found)
            throw ELintraError(Format("TLintraFactory.CreateObjectByCLSID: Cannot find dll for CLSID = %s",
                                      GUIDToString(clsid).c_str()));
        const std::string fileSpec = *found;
        const std::string hostFile = GetAppFileName();
        ComRef<IUnknown> object;
        if (fileSpec == FHostTypeLibFile || fileSpec == hostFile) {
            ORVEL_ASSERT(FHostTypeLib, kUnit, __LINE__);
            if (FactoryRunsInExecutable()) {
                CreateObjectFromDll(fileSpec, clsid, object, &OwnModuleGetClassObject);
            } else {
                std::string clsidText = GUIDToString(clsid);
                ComRef<ITypeInfo> info;
                HRESULT hr = FHostTypeLib->GetTypeInfoOfGuid(clsid, info.Put());
                if (hr != TYPE_E_REGISTRYACCESS) {
                    if (FAILED(hr))
                        throw ELintraError(
                            Format("TLintraFactory.CreateObjectByCLSID: Cannot get ITypeInfo for object in %s, CLSID = "
                                   "%s, error: %s",
                                   hostFile.c_str(), clsidText.c_str(), OleErrorText(hr).c_str()));
                    ORVEL_ASSERT(info, kUnit, __LINE__);
                    // Goes through the system's registration of the class.
                    hr = info->CreateInstance(nullptr, IID_IUnknown, object.PutVoid());
                    if (FAILED(hr) && hr != REGDB_E_CLASSNOTREG)
                        throw ELintraError(
                            Format("TLintraFactory.CreateObjectByCLSID: Cannot ITypeInfo.CreateInstance for object in "
                                   "%s, CLSID = %s, error: %s",
                                   hostFile.c_str(), clsidText.c_str(), OleErrorText(hr).c_str()));
                    if (FAILED(hr)) object.Reset();
                }
            }
        }
        if (!object) CreateObjectFromDll(fileSpec, clsid, object, nullptr);
        ORVEL_ASSERT(object, kUnit, __LINE__);
        *obj = object.Detach();
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectFromXMLNode(IUnknown* node, BSTR classPath, IUnknown** obj) {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    return Safe([&] {
        ORVEL_ASSERT(node != nullptr, kUnit, __LINE__);
        TXMLNode xml = ComRef<IUnknown>(node).Query<IXMLDOMNode>();
        ORVEL_ASSERT(xml, kUnit, __LINE__);
        TXMLNode resolved = ResolveMount(xml.Get(), ".");
        ComRef<IXMLDOMElement> asElement = QueryOrRaise<IXMLDOMElement>(resolved);
        TXMLNode element = asElement.Query<IXMLDOMNode>();

        std::string classText = BstrToAnsi(classPath);
        if (classText.empty()) classText = GetNodeValueDef(element.Get(), "@class", "");
        if (classText.empty())
            throw ELintraError(Format(
                "TLintraFactory.CreateObjectFromXMLNode: Attribute %s not found or empty in xml definition", "@class"));
        GUID clsid;
        if (!FindCLSID(classText, clsid))
            throw ELintraError(
                Format("TLintraFactory.CreateObjectFromXMLNode: Cannot found CLSID for ClassPathOrCLSID %s",
                       classText.c_str()));
        ComRef<IUnknown> object;
        OleCheck(CreateObjectByCLSID(clsid, object.Put()));
        ComRef<IXMLDefinable> definable;
        HRESULT hr = object->QueryInterface(__uuidof(IXMLDefinable), definable.PutVoid());
        if (FAILED(hr) || !definable)
            throw ELintraError(
                Format("TLintraFactory.CreateObjectFromXMLNode: Cannot query IXMLDefinable from object %s, error: %s",
                       classText.c_str(), OleErrorText(FAILED(hr) ? hr : E_NOINTERFACE).c_str()));

        TDefinitionAttributes attributes(element.Get());
        if (GetNodeValueDef(element.Get(), "@base-path", "").empty())
            attributes.AddBasePath(GetBasePath(element.Get(), "."));
        attributes.AddLintraIntf(static_cast<IXMLDefinable*>(this));
        OleCheck(definable->InitFromXML(element.Get()));
        attributes.Remove();
        *obj = object.Detach();
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectFromXMLStr(BSTR xml, IUnknown** obj) {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    return Safe([&] {
        // The text is converted inside the loader, so a failed conversion gets the method prefix
        // just as a parse error does.
        CreateFromDocument(
            this, "TLintraFactory.CreateObjectFromXMLStr", [&] { return LoadDOMDocumentFromString(BstrToAnsi(xml)); },
            obj);
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectFromXMLFile(BSTR fileSpec, IUnknown** obj) {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    return Safe([&] {
        CreateFromDocument(
            this, "TLintraFactory.CreateObjectFromXMLFile",
            [&] {
                std::string file = BstrToAnsi(fileSpec);
                if (!FileExistsA(file)) {
                    BStr path;
                    unsigned char found = 0;
                    OleCheck(GetFileSpecByAlias(fileSpec, path.Put(), &found));
                    if (!found)
                        throw ELintraError(
                            Format("File \"%s\" not exists and not found by GetFileSpecByAlias", file.c_str()));
                    file = BstrToAnsi(path.Get());
                }
                return LoadDOMDocumentFromFile(file);
            },
            obj);
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::CreateObjectFromXPath(BSTR xpath, IUnknown** obj) {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    return Safe([&] {
        // The registry element is set by InitFromXML, so this call needs an initialisation first.
        ORVEL_ASSERT(FRegistryNode, kUnit, __LINE__);
        std::string query = BstrToAnsi(xpath);
        TXMLNode found;
        // The search starts at the element given to InitFromXML, not at the content its mount
        // resolves to. A mount at the found node is resolved later by CreateObjectFromXMLNode.
        if (!FindNode(FRegistryNode.Get(), query, &found))
            throw ELintraError(
                Format("TLintraFactory.CreateObjectFromXPath: XPath '%s' not found in Lintra registry", query.c_str()));
        CreateFromDefinition(this, found.Get(), obj);
    });
}
