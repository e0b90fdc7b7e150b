#include "ULintra.h"
#include "ULintraError.h"

#include "UDist.h"
#include "UConsoleUtils.h"
#include "UStrContainers.h"
#include "UFileUtils.h"
#include "ULintraLog.h"
#include "ULintraSharedCopy.h"
#include "UDistSource.h"
#include "URegistryFile.h"
#include "USplashForm.h"

#include <chrono>

namespace {

const char kUnit[] = "ULintra.cpp";

void PinThisModule() { ThisModule(GET_MODULE_HANDLE_EX_FLAG_PIN); }

}  // namespace

TLintraFactory::TLintraFactory() : TFakeAutoIntfObject<IXMLDefinable, ILintraFactory>(__uuidof(ILintraFactory)) {}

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

bool TLintraFactory::SaveNamed(const std::string& name, IUnknown* intf) {
    if (!FNamedIntfs) FNamedIntfs = std::make_unique<TStrIntfHash>();
    const bool isNew = !FNamedIntfs->Contains(name);
    FNamedIntfs->Put(name, ComRef<IUnknown>(intf));  // an earlier interface is released
    return isNew;
}

void TLintraFactory::Init(IXMLDOMNode* node) {
    TRegistryRun run;
    StartRun(run);
    ReadRegistrySettings(run, node);
    ResetTables(run);
    // On a failure from here on, the splash window goes too.
    TSplashClearOnFailure splashGuard;
    // The keys that sign distributives come first: every distributive of this start-up is
    // judged by the newest statement.
    if (FSharedCopy && FSharedCopy->CopyRootFiles() && FDistPacker) PrepareVerifier(FDistPacker->Verifier());
    try {
        for (int i = 0; i < run.FileCount; ++i) InitFile(run, i + 1);
    } catch (const std::exception&) {
        if (FSharedCopy) FSharedCopy->Finish();
        LogIntegritySummary(run);
        throw;
    }
    if (FSharedCopy) FSharedCopy->Finish();
    LogIntegritySummary(run);
    FinishRun(run);
    // A failure to hide the splash window is the failure of the initialisation.
    splashGuard.Dismiss();
    TSplashForm::Clear();
}

// The switches of this initialisation and, with "-debug", the debug log, truncated.
void TLintraFactory::StartRun(TRegistryRun& run) {
    run.FullCheck = HasCmdLineSwitch("-full-check");
    run.NoCheckCRC = HasCmdLineSwitch("-no-check-crc");
    FDebugMode = HasCmdLineSwitch("-debug");
    run.Started = std::chrono::steady_clock::now();
    if (FDebugMode) {
        OpenLintraDebugLog();
        LintraLogTimed("TLintraFactory.Init: started");
    }
}

// The registry element (what GetRegistryNode answers from now on), its content through a
// mount, its "file" elements, the versions, the shared folder and the splash setting.
void TLintraFactory::ReadRegistrySettings(TRegistryRun& run, IXMLDOMNode* node) {
    FRegistryNode = TXMLNode(node);
    run.Registry = ResolveMount(node, ".");
    IXMLDOMNode* const registry = run.Registry.Get();
    run.Files = TRegistryFileList(registry);
    if (run.Files.Count() == 0)
        throw ELintraError(Format("TLintraFactory.Init: Cannot find node list '%s' in Lintra registry", "file"));
    run.FileCount = static_cast<int>(run.Files.Count());

    run.UnpackedVersion = GetNodeValueDef(registry, "@unpacked-version", "");
    run.LoaderVersion = GetNodeValueDef(registry, "//file[text()=\"loader.ini\"]/@ver", "?.?.?.?");
    // A web source is an address, not a path to expand against the base path.
    std::string source = GetNodeValueDef(registry, "shared-path", "");
    if (!IsWebSource(source)) source = GetNodePath(registry, "shared-path", "");
    FSharedCopy.reset();
    if (!source.empty()) {
        TDateTime timeout = kDefaultSharedPathTimeout;
        const std::string timeoutText = GetNodeValueDef(registry, "shared-path/@timeout", "");
        if (!timeoutText.empty()) timeout = StrToTimeSep(timeoutText, ':');
        FSharedCopy = std::make_unique<TSharedCopy>(source, timeout,
                                                    [this](TDistVerifier& verifier) { PrepareVerifier(verifier); });
    }

    run.CheckFiguresAll = RegistryChecksAllFigures(registry);

    const bool splashElement = GetNodeBool(registry, "show-splash", false);
    const bool splashAttribute = GetNodeBool(registry, "@show-splash", false);
    run.ShowSplash = (splashElement || splashAttribute) && !HasCmdLineSwitch("-no-splash");
}

// Aliases and classes are rebuilt; files, loaded libraries and named interfaces stay.
void TLintraFactory::ResetTables(TRegistryRun& run) {
    FAliases->Clear();
    FClassPaths->Clear();
    FClsids->Clear();
    FHostTypeLibFile.clear();
    // Room for every file up front: the tables grow by small steps, which would copy a
    // large registry's items over and over.
    run.Seen.SetCapacity(run.FileCount);
    FAliases->SetCapacity(run.FileCount);
    FFiles->SetCapacity(FFiles->Count() + run.FileCount);
}

void TLintraFactory::InitFile(TRegistryRun& run, int position) {
    const TRegistryFile file = ReadFileRecord(run, position);
    const std::string alias = file.AliasOrDerived();
    if (!FAliases->TryAdd(alias, file.FileSpec()))
        throw ELintraError(
            Format("TLintraFactory.Init: File alias '%s' has duplicate in Lintra registry", alias.c_str()));

    // Distributive names are built from the version: anything but a version (a path,
    // above all) must not choose which file is installed.
    if (!file.Version().empty() && !IsVersionText(file.Version()))
        throw ELintraError(
            Format("TLintraFactory.Init: File %s has version '%s' in Lintra registry, which is not four "
                   "numbers separated by dots",
                   file.FileSpec().c_str(), file.Version().c_str()));
    if (FSharedCopy) FSharedCopy->Copy(file.FileSpec(), file.Version());
    // Without a version or with "@no-check-dist" nothing is known of the file yet.
    TIntegrityVerdict verdict;
    if (!file.Version().empty() && !file.NoCheckDist()) verdict = CheckFileIntegrity(file, run, position);
    RegisterFile(file, alias, verdict);
    RememberFile(run, file, alias);
    if (run.ShowSplash) TSplashForm::ShowProgress(position, run.FileCount);
}

TRegistryFile TLintraFactory::ReadFileRecord(TRegistryRun& run, int position) {
    TRegistryFile file = run.Files.Read(run.Files.Element(position - 1).Get());
    const std::string& fileSpec = file.FileSpec();
    if (fileSpec.find("loader.ini") != std::string::npos)
        run.LoaderVersion = file.Version().empty() ? "?.?.?.?" : file.Version();
    if (run.Seen.Contains(fileSpec))
        throw ELintraError(
            Format("TLintraFactory.Init: File name '%s' is duplicate in Lintra registry", fileSpec.c_str()));
    run.Seen.Add(fileSpec);
    return file;
}

// A file missing now (after its check and restore) ends the initialisation; a type
// library's classes are registered.
void TLintraFactory::RegisterFile(const TRegistryFile& file, const std::string& alias,
                                  const TIntegrityVerdict& verdict) {
    if (!verdict.Present() && !FileExistsA(file.FileSpec()))
        throw ELintraError(
            Format("TLintraFactory.Init: Cannot found file %s, specified in Lintra registry", file.FileSpec().c_str()));
    if (file.HasTlb()) InitDllFile(file.FileSpec(), alias);
}

// The file's entry in Files (replacing one of an earlier initialisation) and, for a
// cached XML document, its document element under the alias.
void TLintraFactory::RememberFile(TRegistryRun& run, const TRegistryFile& file, const std::string& alias) {
    TLintraFileRecord rec;
    rec.CacheXml = file.CacheXml();
    rec.FileSpec = file.FileSpec();
    rec.Alias = alias;
    rec.Version = file.Version().empty() ? "no version info" : file.Version();
    if (rec.CacheXml) {
        TXMLDocument doc = LoadDOMDocumentFromFile(rec.FileSpec, run.Documents);
        ComRef<IXMLDOMElement> root;
        OleCheck(doc->get_documentElement(root.Put()));
        static_cast<void>(SaveNamed(alias, root.Get()));  // a later file of the alias replaces the document
    }
    FFiles->Put(file.FileSpec(), std::move(rec));
}

// The loader version goes back into the ini variable that "@unpacked-version" names; with
// "-debug" the finished line gives the time since the started line.
void TLintraFactory::FinishRun(const TRegistryRun& run) {
    if (NodeExists(run.Registry.Get(), "@unpacked-version"))
        SetIniVarFromNode(run.Registry.Get(), "@unpacked-version", run.LoaderVersion);
    if (FDebugMode) {
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - run.Started;
        LintraLogTimed("TLintraFactory.Init: finished " + DurationToStr(true, true, elapsed.count() / kMSecsPerDay));
    }
}

HRESULT STDMETHODCALLTYPE TLintraFactory::InitFromXML(IUnknown* node) {
    return Safe([&] {
        try {
            ORVEL_ASSERT(node != nullptr, kUnit, __LINE__);
            ComRef<IUnknown> unk(node);
            TXMLNode xml = unk.Query<IXMLDOMNode>();
            ORVEL_ASSERT(xml, kUnit, __LINE__);
            Init(xml.Get());
        } catch (const std::exception& e) {
            // The error log holds the failure of this run (and with "-debug" the debug log
            // ends with it too); the caller gets it as well.
            WriteLintraErrorLog(e.what(), FDebugMode);
            throw;
        }
    });
}

// ---- Services

HRESULT STDMETHODCALLTYPE TLintraFactory::GetRegistryNode(IUnknown** node) {
    if (!node) return E_POINTER;
    *node = nullptr;
    return Safe([&] {
        if (FRegistryNode) *node = FRegistryNode.Query<IUnknown>().Detach();
    });
}

HRESULT STDMETHODCALLTYPE TLintraFactory::SaveNamedIntf(BSTR name, IUnknown* intf, unsigned char* isNew) {
    if (!isNew) return E_POINTER;
    return Safe([&] { *isNew = SaveNamed(BstrToAnsi(name), intf) ? 1 : 0; });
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

HRESULT STDMETHODCALLTYPE TLintraFactory::GetFileVersion(LPCSTR fileName, TLintraFileInfo* info, unsigned char* found) {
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
