// Access to the process-wide component factory and its sharing between the modules of
// a process (published in a process-global entry), with the helpers built on it.
#pragma once

#include "LintraLib_h.h"
#include "MSXML2_TLB_PREPARED.h"
#include "ULintraAccess.h"
#include "UComRef.h"
#include "ULintraError.h"
#include "UStrLintraFileInfoHashContainers.h"
#include "USysUtils.h"

#include <string>

// Takes the strings out of info (freeing them).
TLintraFileRecord TakeFileInfo(TLintraFileInfo& info);
// Fills info with new strings (for an out-parameter).
void FillFileInfo(const TLintraFileRecord& rec, TLintraFileInfo* info);

// The process's factory: found when published, else created from xmlStr or from the
// bootstrap XML beside the executable, initialised and published.
ComRef<ILintraFactory> LintraFactory(const std::string& xmlStr = std::string());
std::string GetLintraXmlFileName();
// The registry element of a bootstrap document: its root mount resolved, then the element
// whose id is "LintraRegistry" (also for tools that read an application's registry
// without building its factory).
TXMLNode FindLintraRegistry(IXMLDOMDocument* doc);
[[nodiscard]] bool LoadLintraFactory(ComRef<ILintraFactory>& factory);
void SaveLintraFactory(ILintraFactory* factory);
[[nodiscard]] bool FreeLintraFactory();
// Whether the process runs inside a design-time host.
bool IsDesignTimeHost();

// Root element of the document that holds the factory's registry element.
TXMLNode GetLintraRegistryRoot();

[[nodiscard]] bool TryGetLintraFileVersion(const std::string& fileSpec, std::string& version);
std::string GetLintraFileVersion(const std::string& fileSpec);
std::string GetLoaderVersion();

// Unit start-up: the layers below reach the factory through LintraFactory (they see
// only ILintraFactory, ULintraAccess.h). LintraFactory installs this itself too.
void LintraLib_Initialize();
// Unit shut-down: an executable gives the factory back; a library never does.
void LintraLib_Finalize(bool moduleIsLibrary);
// The same for the module this code is linked into, an executable or a library.
void LintraLib_FinalizeModule();
