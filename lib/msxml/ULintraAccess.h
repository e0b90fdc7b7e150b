// The road from the layers below the factory to the process's factory: they reach it
// only through ILintraFactory. The factory's layer installs how the factory is obtained
// (found or created, SetLintraFactoryAccess); without that, the published factory is
// used and its absence is an error.
#pragma once

#include "LintraLib_h.h"
#include "UComRef.h"

#include <string>

// Gives the process's factory, or null while none may be asked for (the first factory
// of the process is being built on this thread and is not published yet).
using TLintraFactoryAccess = ComRef<ILintraFactory> (*)();
void SetLintraFactoryAccess(TLintraFactoryAccess access);

// The factory through the installed access; null only in the case named above.
ComRef<ILintraFactory> LintraFactoryIntf();

std::string GetLintraFactoryId();
// The factory entry exists and is not empty, whatever its value.
bool IsLintraFactoryLoaded();

[[nodiscard]] bool FindFileSpecByAlias(const std::string& alias, std::string& fileSpec);
std::string FileSpecByAlias(const std::string& alias);
