// Access to the process-wide component factory and its sharing between the modules of
// a process (published in a process-global entry), with the helpers built on it.
#pragma once

#include "LintraLib_h.h"
#include "MSXML2_TLB_PREPARED.h"
#include "UComRef.h"
#include "USysUtils.h"

#include <string>

class ELintraError : public Exception {
public:
    using Exception::Exception;
};

// The record of a registered file with owned strings.
struct TLintraFileRecord {
    bool CacheXml = false;
    std::string FileSpec;
    std::string Alias;
    std::string Version;
};
// Takes the strings out of info (freeing them).
TLintraFileRecord TakeFileInfo(TLintraFileInfo& info);
// Fills info with new strings (for an out-parameter).
void FillFileInfo(const TLintraFileRecord& rec, TLintraFileInfo* info);

// The process's factory: found when published, else created from xmlStr or from the
// bootstrap XML beside the executable, initialised and published.
ComRef<ILintraFactory> LintraFactory(const std::string& xmlStr = std::string());
std::string GetLintraFactoryId();
std::string GetLintraXmlFileName();
bool LoadLintraFactory(ComRef<ILintraFactory>& factory);
void SaveLintraFactory(ILintraFactory* factory);
bool IsLintraFactoryLoaded();
bool FreeLintraFactory();
// Whether the process runs inside a design-time host.
bool IsDesignTimeHost();

// Root element of the document that holds the factory's registry element.
TXMLNode GetLintraRegistryRoot();

bool TryGetLintraFileVersion(const std::string& fileSpec, std::string& version);
std::string GetLintraFileVersion(const std::string& fileSpec);
std::string GetLoaderVersion();

bool FindFileSpecByAlias(const std::string& alias, std::string& fileSpec);
std::string FileSpecByAlias(const std::string& alias);

// Unit shut-down: an executable gives the factory back; a library never does.
void LintraLib_Finalize(bool moduleIsLibrary);
