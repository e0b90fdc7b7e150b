#include "ULintra.h"
#include "ULintraError.h"

#include "UDist.h"
#include "UConsoleUtils.h"
#include "UStrContainers.h"
#include "UFileUtils.h"
#include "ULintraLog.h"
#include "USplashForm.h"

#include <chrono>

namespace {

const char kUnit[] = "ULintra.cpp";

void PinThisModule() { ThisModule(GET_MODULE_HANDLE_EX_FLAG_PIN); }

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

namespace {

const char kDllExt[] = ".dll";

bool HasDllExt(const std::string& fileName) { return SameTextAscii(ExtractFileExt(fileName), kDllExt); }

// The alias of a "file" element without "@alias": its path relative to the element's
// base path (a path on another drive stays full), without a ".dll" extension.
std::string DeriveAlias(const std::string& basePath, const std::string& fileSpec) {
    std::string alias;
    if (!RelativePathFrom(basePath, fileSpec, alias)) alias = fileSpec;
    if (HasDllExt(alias)) alias.erase(alias.size() - (sizeof kDllExt - 1));
    return alias;
}

TXMLNode ItemOf(IXMLDOMNodeList* list, long i) {
    TXMLNode node;
    OleCheck(list->get_item(i, node.Put()));
    return node;
}

}  // namespace

bool TLintraFactory::SaveNamed(const std::string& name, IUnknown* intf) {
    if (!FNamedIntfs) FNamedIntfs = std::make_unique<TStrIntfHash>();
    const bool isNew = !FNamedIntfs->Contains(name);
    FNamedIntfs->Put(name, ComRef<IUnknown>(intf));  // an earlier interface is released
    return isNew;
}

void TLintraFactory::Init(IXMLDOMNode* node) {
    // 1. Switches of this initialisation.
    const bool fullCheck = HasCmdLineSwitch("-full-check");
    const bool noCheckCRC = HasCmdLineSwitch("-no-check-crc");
    FDebugMode = HasCmdLineSwitch("-debug");

    // 2. The debug log, truncated, for this run.
    const auto started = std::chrono::steady_clock::now();
    if (FDebugMode) {
        OpenLintraDebugLog();
        LintraLogTimed("TLintraFactory.Init: started");
    }

    // 3. The element given is what GetRegistryNode answers from now on.
    FRegistryNode = TXMLNode(node);

    // 4. Its content, through a mount when it holds one.
    TXMLNode registry = ResolveMount(node, ".");
    TXMLNodeList files;
    if (!FindNodes(registry.Get(), "file", &files))
        throw ELintraError(Format("TLintraFactory.Init: Cannot find node list '%s' in Lintra registry", "file"));
    long fileCount = 0;
    OleCheck(files->get_length(&fileCount));

    // 5, 6. Versions and the shared folder.
    const std::string unpackedVersion = GetNodeValueDef(registry.Get(), "@unpacked-version", "");
    std::string loaderVersion = GetNodeValueDef(registry.Get(), "//file[text()=\"loader.ini\"]/@ver", "?.?.?.?");
    FSharedPath = GetNodePath(registry.Get(), "shared-path", "");
    FSharedPathTimeout = kDefaultSharedPathTimeout;
    if (!FSharedPath.empty()) {
        const std::string timeout = GetNodeValueDef(registry.Get(), "shared-path/@timeout", "");
        if (!timeout.empty()) FSharedPathTimeout = StrToTimeSep(timeout, ':');
    }

    // 7. Whether the splash window accompanies this initialisation.
    const bool splashElement = GetNodeBool(registry.Get(), "show-splash", false);
    const bool splashAttribute = GetNodeBool(registry.Get(), "@show-splash", false);
    const bool showSplash = (splashElement || splashAttribute) && !HasCmdLineSwitch("-no-splash");

    // 8. Aliases and classes are rebuilt; files, loaded libraries and named interfaces stay.
    FAliases->Clear();
    FClassPaths->Clear();
    FClsids->Clear();
    FHostTypeLibFile.clear();
    TStrSet seen;  // paths of this call, compared as written
    // Room for every file up front: the tables grow by small steps, which would copy a
    // large registry's items over and over.
    seen.SetCapacity(static_cast<int>(fileCount));
    FAliases->SetCapacity(static_cast<int>(fileCount));
    FFiles->SetCapacity(FFiles->Count() + static_cast<int>(fileCount));

    // 12. On a failure from here on, the splash window goes too.
    TSplashClearOnFailure splashGuard;

    // 9. The files, in document order.
    for (long i = 0; i < fileCount; ++i) {
        const int position = static_cast<int>(i) + 1;
        TXMLNode fileNode = ItemOf(files.Get(), i);
        IXMLDOMNode* const file = fileNode.Get();

        std::string basePath;
        const std::string fileSpec = GetNodePath(file, ".", "", &basePath);
        if (fileSpec.find("loader.ini") != std::string::npos)
            loaderVersion = GetNodeValueDef(file, "@ver", "?.?.?.?");

        if (seen.Contains(fileSpec))
            throw ELintraError(
                Format("TLintraFactory.Init: File name '%s' is duplicate in Lintra registry", fileSpec.c_str()));
        seen.Add(fileSpec);

        std::string alias = GetNodeValueDef(file, "@alias", "");
        if (alias.empty()) alias = DeriveAlias(basePath, fileSpec);
        if (!FAliases->TryAdd(alias, fileSpec))
            throw ELintraError(
                Format("TLintraFactory.Init: File alias '%s' has duplicate in Lintra registry", alias.c_str()));

        const std::string version = GetNodeValueDef(file, "@ver", "");

        if (!FSharedPath.empty()) CopyFromSharedPath(fileSpec, version);

        if (!version.empty() && !GetNodeBool(file, "@no-check-dist", false)) {
            TFileCheckContext ctx;
            ctx.FileNode = file;
            ctx.FileSpec = fileSpec;
            ctx.Version = version;
            ctx.Position = position;
            ctx.UnpackedVersion = unpackedVersion;
            ctx.LoaderVersion = loaderVersion;
            ctx.FullCheck = fullCheck;
            ctx.NoCheckCRC = noCheckCRC;
            CheckFileIntegrity(ctx);
        }

        if (!FileExistsA(fileSpec))
            throw ELintraError(Format("TLintraFactory.Init: Cannot found file %s, specified in Lintra registry",
                                      fileSpec.c_str()));

        if (GetNodeBool(file, "@has-tlb", HasDllExt(fileSpec))) InitDllFile(fileSpec, alias);

        TLintraFileRecord rec;
        rec.CacheXml = GetNodeBool(file, "@cache-xml", false);
        rec.FileSpec = fileSpec;
        rec.Alias = alias;
        rec.Version = version.empty() ? "no version info" : version;

        if (rec.CacheXml) {
            TXMLDocument doc = LoadDOMDocumentFromFile(fileSpec);
            ComRef<IXMLDOMElement> root;
            OleCheck(doc->get_documentElement(root.Put()));
            SaveNamed(alias, root.Get());
        }

        FFiles->Put(fileSpec, rec);  // replaces a record of an earlier initialisation

        if (showSplash) TSplashForm::ShowProgress(position, static_cast<int>(fileCount));
    }

    // 10. The loader version goes back into the ini variable that "@unpacked-version" names.
    if (NodeExists(registry.Get(), "@unpacked-version"))
        SetIniVarFromNode(registry.Get(), "@unpacked-version", loaderVersion);

    // 11. The finished line with the time since the started line.
    if (FDebugMode) {
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
        LintraLogTimed("TLintraFactory.Init: finished " + DurationToStr(true, true, elapsed.count() / kMSecsPerDay));
    }

    // 12. The splash window goes; a failure to hide it is the failure of the initialisation.
    splashGuard.Dismiss();
    TSplashForm::Clear();
}

HRESULT STDMETHODCALLTYPE TLintraFactory::InitFromXML(IUnknown* node) {
    return Safe([&] {
        try {
            ORVEL_ASSERT(node != nullptr, kUnit, __LINE__);
            ComRef<IUnknown> unk(node);
            TXMLNode xml = unk.Query<IXMLDOMNode>(IID_OrvelIXMLDOMNode);
            ORVEL_ASSERT(xml, kUnit, __LINE__);
            Init(xml.Get());
        } catch (const std::exception& e) {
            // The error log holds the failure of this run; the caller gets it as well.
            WriteLintraErrorLog(e.what());
            throw;
        }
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
        *isNew = SaveNamed(BstrToAnsi(name), intf) ? 1 : 0;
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
