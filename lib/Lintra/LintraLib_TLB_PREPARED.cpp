#include "LintraLib_TLB_PREPARED.h"

#include "UComUtils.h"
#include "UFileUtils.h"
#include "UGlobalMem.h"
#include "ULintra.h"
#include "ULintraLog.h"

namespace {
const char kUnit[] = "LintraLib_TLB_PREPARED.cpp";
// Stored in place of the pointer text, so a factory already freed can be told from one never
// published.
const char kFreed[] = "LintraFactoryFreed";
const char kRegistryXPath[] = "//*[@id=\"LintraRegistry\"]";

// Set while this thread builds the process's first factory. Its registry holds no
// aliases yet, and asking for the factory then would start building another one.
thread_local int tBuildingFactory = 0;
struct TBuildingFactory {
    explicit TBuildingFactory(bool active) : FActive(active) {
        if (FActive) ++tBuildingFactory;
    }
    ~TBuildingFactory() {
        if (FActive) --tBuildingFactory;
    }
    bool FActive;
};
// The access of the layers below: while this thread builds the first factory there is
// none to give.
ComRef<ILintraFactory> AccessFromBelow() {
    if (tBuildingFactory > 0 && !IsLintraFactoryLoaded()) return ComRef<ILintraFactory>();
    return LintraFactory();
}
}  // namespace

void LintraLib_Initialize() { SetLintraFactoryAccess(&AccessFromBelow); }

TLintraFileRecord TakeFileInfo(TLintraFileInfo& info) {
    TLintraFileRecord r;
    r.CacheXml = info.CacheXml != 0;
    BStr spec = BStr::Attach(info.FileSpec), alias = BStr::Attach(info.Alias), ver = BStr::Attach(info.Version);
    // All three strings have owners by now, so a conversion that throws below still frees them,
    // and the caller's record no longer points at them.
    info.FileSpec = info.Alias = info.Version = nullptr;
    r.FileSpec = BstrToAnsi(spec.Get());
    r.Alias = BstrToAnsi(alias.Get());
    r.Version = BstrToAnsi(ver.Get());
    return r;
}

// Overwrites the pointers without freeing them, so info must not own strings on entry.
// TakeFileInfo is the counterpart that frees them.
void FillFileInfo(const TLintraFileRecord& rec, TLintraFileInfo* info) {
    info->CacheXml = rec.CacheXml ? 1 : 0;
    info->FileSpec = AnsiToBstr(rec.FileSpec);
    info->Alias = AnsiToBstr(rec.Alias);
    info->Version = AnsiToBstr(rec.Version);
}

std::string GetLintraXmlFileName() { return ChangeFileExt(GetAppFileName(), ".xml"); }

// Constantly false, so LintraFactory refuses XML for a factory that is already published.
bool IsDesignTimeHost() { return false; }

// Returns false with an empty reference when nothing is published. After the factory has been
// freed it does not return at all: the calling thread ends.
bool LoadLintraFactory(ComRef<ILintraFactory>& factory) {
    factory.Reset();
    std::string value;
    if (!LoadStrFromGlobalMem(GetLintraFactoryId(), value)) return false;
    if (value == kFreed) {
        AppMessageBox("LoadLintraFactory(): Attempt get LintraFactory after finalization", MB_ICONERROR);
        ExitThread(1);
    }
    ComRef<IUnknown> unk = StrToIntf(value);
    factory = QueryOrRaise<ILintraFactory>(unk);
    return true;
}

void SaveLintraFactory(ILintraFactory* factory) {
    ORVEL_ASSERT(factory != nullptr, kUnit, 1191);
    // The reference meant for the entry. If the write throws, this releases it again.
    ComRef<ILintraFactory> publication(factory);
    SaveStrToGlobalMem(GetLintraFactoryId(), IntfToStr(factory));
    // Written: the entry holds the process's reference from now on, given back only by
    // FreeLintraFactory.
    static_cast<void>(publication.Detach());
}

// Does nothing when no factory was published. It is meant to run once: a second call would meet
// the marker in LoadLintraFactory and end the thread.
bool FreeLintraFactory() {
    ComRef<ILintraFactory> factory;
    if (LoadLintraFactory(factory)) {
        // The entry's reference, taken back and given up before ours.
        ComRef<ILintraFactory> publication = ComRef<ILintraFactory>::Attach(factory.Get());
        publication.Reset();
        factory.Reset();
        // A marker rather than an empty entry: otherwise a late LintraFactory call would build a
        // new factory during shutdown.
        SaveStrToGlobalMem(GetLintraFactoryId(), kFreed);
    }
    return true;
}

TXMLNode FindLintraRegistry(IXMLDOMDocument* doc) {
    ComRef<IXMLDOMElement> root;
    OleCheck(doc->get_documentElement(root.Put()));
    TXMLNode start = root ? root.Query<IXMLDOMNode>() : ComRef<IXMLDOMDocument>(doc).Query<IXMLDOMNode>();
    TXMLNode composed = ResolveMount(start.Get(), "/");
    TXMLNode registry;
    if (!FindNode(composed.Get(), kRegistryXPath, &registry))
        throw ELintraError(
            Format("LintraFactory(): Cannot found xpath %s in xml document of Lintra registry", kRegistryXPath));
    return registry;
}

namespace {

// The registry element of the document the factory is to be initialised from: from the
// given text, or on first use from the bootstrap file; none when a factory exists and no
// text is given.
TXMLNode LoadFirstRegistry(bool found, const std::string& xmlStr) {
    TXMLDocument doc;
    if (!xmlStr.empty()) {
        if (!found || IsDesignTimeHost())
            doc = LoadDOMDocumentFromString(xmlStr);
        else
            throw ELintraError(
                Format("LintraFactory(): Attempt to reinitialize in RUN_MODE XMLStr = %s", xmlStr.c_str()));
    } else if (!found) {
        std::string fileName = GetLintraXmlFileName();
        if (!FileExistsA(fileName))
            throw ELintraError(Format(
                "LintraFactory(): Must have first initialization xml, XMLStr is empty, xml file %s also not found",
                fileName.c_str()));
        doc = LoadDOMDocumentFromFile(fileName);
    }

    return doc ? FindLintraRegistry(doc.Get()) : TXMLNode();
}

}  // namespace

ComRef<ILintraFactory> LintraFactory(const std::string& xmlStr) {
    LintraLib_Initialize();
    ComRef<ILintraFactory> factory;
    const bool found = LoadLintraFactory(factory);
    if (!found) {
        factory = TLintraFactory::Create();
        ORVEL_ASSERT(factory, kUnit, 1362);
    }

    TBuildingFactory building(!found);
    TXMLNode registry;
    try {
        registry = LoadFirstRegistry(found, xmlStr);
    } catch (const std::exception& e) {
        // A bootstrap that cannot be read or composed fails the first initialisation as
        // surely as a bad registry does, and the administrator looks for it in the same
        // place: the error log.
        if (!found) WriteLintraErrorLog(e.what());
        throw;
    }
    if (registry) {
        ComRef<IXMLDefinable> definable = QueryOrRaise<IXMLDefinable>(factory);
        OleCheck(definable->InitFromXML(registry.Get()));
    }

    if (!found) SaveLintraFactory(factory.Get());
    return factory;
}

TXMLNode GetLintraRegistryRoot() {
    ComRef<ILintraFactory> factory = LintraFactory();
    ComRef<IUnknown> unk;
    OleCheck(factory->GetRegistryNode(unk.Put()));
    TXMLNode node = unk.Query<IXMLDOMNode>();
    if (!node) throw ELintraError("GetLintraRegistryRoot: the factory holds no registry element");
    // The registry element may lie deeper in its document, hence the step up to the document's
    // root element.
    TXMLNode root = OwnerDocumentElement(node.Get());
    ORVEL_ASSERT(root, kUnit, 1563);
    return root;
}

bool TryGetLintraFileVersion(const std::string& fileSpec, std::string& version) {
    version.clear();
    ComRef<ILintraFactory> factory = LintraFactory();
    TLintraFileInfo info = {};
    unsigned char found = 0;
    OleCheck(factory->GetFileVersion(fileSpec.c_str(), &info, &found));
    // Called before found is looked at, so strings are freed in either case; the zeroed record
    // covers fields left unfilled.
    TLintraFileRecord rec = TakeFileInfo(info);
    if (found) version = rec.Version;
    return found != 0;
}

// The question marks are for display; callers that must tell a missing version use
// TryGetLintraFileVersion.
std::string GetLintraFileVersion(const std::string& fileSpec) {
    std::string version;
    return TryGetLintraFileVersion(fileSpec, version) ? version : "?.?.?.?";
}

std::string GetLoaderVersion() { return GetLintraFileVersion(GetExeFolder() + "loader.ini"); }

void LintraLib_Finalize(bool moduleIsLibrary) {
    if (moduleIsLibrary) return;
    try {
        static_cast<void>(FreeLintraFactory());  // none published is as good as freed at unload
    } catch (const std::exception& e) {
        FatalError(std::string("LintraLib_TLB_PREPARED::finalization: ") + e.what());
    }
}

// GetModuleHandleA(nullptr) is the process's executable, so a different handle means this code
// sits in a library.
void LintraLib_FinalizeModule() { LintraLib_Finalize(ThisModule() != GetModuleHandleA(nullptr)); }
