// The component factory of the process: its tables, its initialisation from the
// registry element, object creation and the services of ILintraFactory.
//
// The bodies live in one file per concern:
//   ULintra.cpp            construction, destruction, InitFromXML, the services
//   URegistryFile.cpp      the record of one "file" element (TRegistryFile)
//   ULintraCreate.cpp      object creation and class registration (InitDllFile)
//   ULintraIntegrity.cpp   the integrity decision (with the figures' test), CheckIntegrity
//                          (the check itself is TIntegrityCheck, UIntegrityCheck.h)
//   ULintraSharedCopy.cpp  the copy of distributives from the shared path (TSharedCopy)
#pragma once

#include "LintraLib_TLB_PREPARED.h"
#include "UComUtils.h"
#include "UDateTimeUtils.h"
#include "UIntegrityCheck.h"
#include "ULintraContainers.h"
#include "UStrContainers.h"
#include "URegistryFile.h"

#include <chrono>
#include <memory>
#include <string>

class TDistPacker;    // UDist.h
class TDistVerifier;  // UDist.h
class TSharedCopy;    // ULintraSharedCopy.h

// One initialisation: what it reads once from the command line and the registry element,
// and what its file loop carries from one file to the next.
struct TRegistryRun {
    TXMLNode Registry;            // the registry's content (through its mount)
    TRegistryFileList Files;      // its "file" elements
    TDOMDocumentMaker Documents;  // makes the documents of "@cache-xml" files
    int FileCount = 0;
    std::string UnpackedVersion;  // the registry's "@unpacked-version" ("" when absent)
    std::string LoaderVersion;    // the loader version as the loop has it now
    bool FullCheck = false;       // "-full-check"
    bool NoCheckCRC = false;      // "-no-check-crc"
    bool ShowSplash = false;      // the splash window accompanies this initialisation
    // "<check-figures>all</check-figures>": "@file-size" and "@file-crc" are compared for
    // every file that has both, not only for "@cache-xml" files.
    bool CheckFiguresAll = false;
    std::chrono::steady_clock::time_point Started;
    // What the integrity checks of this run did, for the summary with "-debug".
    struct TIntegrityCounts {
        int Checked = 0, Restored = 0, LeftAsItIs = 0, Failed = 0;
        std::chrono::steady_clock::duration Time{};
    } Integrity;
    TStrSet Seen;  // paths of this call, compared as written
};

class TLintraFactory : public TFakeAutoIntfObject<IXMLDefinable, ILintraFactory> {
public:
    // A new factory (after AfterConstruction) with its ILintraFactory reference. The
    // module holding the factory's code is pinned: the factory must outlive every
    // module that may still call it.
    static ComRef<ILintraFactory> Create();

    // IXMLDefinable: the factory's initialisation from the registry element (named
    // TLintraFactory.Init in its messages).
    HRESULT STDMETHODCALLTYPE InitFromXML(IUnknown* node) override;

    // ILintraFactory: object creation (ULintraCreate.cpp)
    HRESULT STDMETHODCALLTYPE CreateObjectFromXMLNode(IUnknown* node, BSTR classPath, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE CreateObjectFromXMLStr(BSTR xml, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE CreateObjectFromXMLFile(BSTR fileSpec, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE CreateObjectByCLSID(REFCLSID clsid, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE CreateObject(BSTR classPath, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE CreateObjectFromXPath(BSTR xpath, IUnknown** obj) override;
    // ILintraFactory: services (ULintra.cpp)
    HRESULT STDMETHODCALLTYPE GetRegistryNode(IUnknown** node) override;
    HRESULT STDMETHODCALLTYPE SaveNamedIntf(BSTR name, IUnknown* intf, unsigned char* isNew) override;
    HRESULT STDMETHODCALLTYPE DeleteNamedIntf(BSTR name, unsigned char* existed) override;
    HRESULT STDMETHODCALLTYPE LoadNamedIntf(BSTR name, IUnknown** intf, unsigned char* found) override;
    HRESULT STDMETHODCALLTYPE GetFileSpecByAlias(BSTR alias, BSTR* fileSpec, unsigned char* found) override;
    HRESULT STDMETHODCALLTYPE GetFileCount(long* count) override;
    HRESULT STDMETHODCALLTYPE GetFileInfo(long index, TLintraFileInfo* info, unsigned char* given) override;
    HRESULT STDMETHODCALLTYPE GetFileVersion(LPCSTR fileName, TLintraFileInfo* info, unsigned char* found) override;
    HRESULT STDMETHODCALLTYPE GetPublicKey(void* keyHolder) override;
    HRESULT STDMETHODCALLTYPE IsDesignMode(unsigned char* value) override;

private:
    TLintraFactory();
    // Frees what the tables hold before the libraries are unloaded: an object may live in one.
    ~TLintraFactory() override;
    // Creates the tables and loads the host executable's own type library.
    void AfterConstruction();

    // InitFromXML, step by step: the settings of the run, then per file its record, the
    // shared-path copy, the integrity check, the class registration and its entry in
    // Files, then the write-back and the finished line.
    void Init(IXMLDOMNode* node);
    void StartRun(TRegistryRun& run);
    void ReadRegistrySettings(TRegistryRun& run, IXMLDOMNode* node);
    void ResetTables(TRegistryRun& run);
    void InitFile(TRegistryRun& run, int position);
    // The record of the file at position, its path and alias taken (both unique).
    TRegistryFile ReadFileRecord(TRegistryRun& run, int position);
    // verdict: what the integrity check found and did (whether the file is there).
    void RegisterFile(const TRegistryFile& file, const std::string& alias, const TIntegrityVerdict& verdict);
    void RememberFile(TRegistryRun& run, const TRegistryFile& file, const std::string& alias);
    void FinishRun(const TRegistryRun& run);
    // With "-debug": files checked, restored, left, failed, and the time it took.
    void LogIntegritySummary(const TRegistryRun& run);
    // Keeps intf under name (case-insensitive); true when the name was new.
    [[nodiscard]] bool SaveNamed(const std::string& name, IUnknown* intf);

    // ---- Object creation and class registration (ULintraCreate.cpp)
    // A class path of ClassPaths, else a braced GUID text; false when neither.
    [[nodiscard]] bool FindCLSID(const std::string& classPathOrCLSID, GUID& clsid);
    // classObjectGetter: null (load fileSpec, once, into LoadedModules) or the class-object
    // entry point to use instead.
    void CreateObjectFromDll(const std::string& fileSpec, const GUID& clsid, ComRef<IUnknown>& object,
                             LPFNGETCLASSOBJECT classObjectGetter);
    // Registers the coclasses of one file's type library, when initialisation reaches the file.
    void InitDllFile(const std::string& fileSpec, const std::string& alias);
    // Unloads the loaded libraries, last loaded first (Destroy).
    void FreeLoadedHandles();

    // ---- Integrity (ULintraIntegrity.cpp)
    // The decision for one file with a version and without "@no-check-dist" and, when it
    // needs it, the check; counted in run. A file that needs no check is taken to be
    // intact (it was seen a moment ago).
    [[nodiscard]] TIntegrityVerdict CheckFileIntegrity(const TRegistryFile& file, TRegistryRun& run, int position);
    // The check and restore against the local distributive; a file that was not whole
    // gets its line. A failed restore raises the check's message.
    [[nodiscard]] TIntegrityVerdict CheckIntegrity(const std::string& fileSpec, const std::string& version,
                                                   bool reanimate);
    // FDistPacker, created with its public key on first use (also by GetPublicKey).
    TDistPacker& EnsureDistPacker();
    // With "-debug": whether the loader asks for the strong signature too.
    void LogStrongPolicy();

    // The public key (and whatever else a verification needs) for a new verifier: the
    // packer's and the shared copy's.
    void PrepareVerifier(TDistVerifier& verifier);

    // ---- Fields.
    TXMLNode FRegistryNode;                              // the element of the last InitFromXML
    ComRef<ITypeLib> FHostTypeLib;                       // the executable's own; null when none
    GUID FHostLibId{};                                   // library identifier of FHostTypeLib
    std::string FHostTypeLibFile;                        // registered file with that library id
    std::unique_ptr<TStrIntfHash> FNamedIntfs;           // null until the first save
    std::unique_ptr<TDistPacker> FDistPacker;            // created on first use
    std::unique_ptr<TNoCaseStrStrHashList> FAliases;     // alias -> file path
    std::unique_ptr<TStrGUIDHash> FClassPaths;           // class path -> CLSID
    std::unique_ptr<TGUIDStrHashList> FClsids;           // CLSID -> file path
    std::unique_ptr<TStrHandleHashList> FLoadedModules;  // file path -> module, load order
    std::unique_ptr<TStrLintraFileInfoHashList> FFiles;  // file path -> record, registry order
    // The copy from the registry's "shared-path" of this initialisation; null without one.
    std::unique_ptr<TSharedCopy> FSharedCopy;
    // Time limit of one copy as a fraction of a day (the unit of StrToTimeSep and of
    // CopyFileWithTimeout); 5 seconds unless the registry gives one.
    static constexpr TDateTime kDefaultSharedPathTimeout = 5.0 / 86400.0;
    bool FDesignMode = false;
    bool FDesignModeKnown = false;
    bool FDebugMode = false;  // "-debug" at the last InitFromXML
};
