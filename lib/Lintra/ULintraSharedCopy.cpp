// The copy of distributives from the registry's shared folder during initialisation,
// before each file's integrity check: one copy per file, with a time limit, logged always.
#include "ULintra.h"

#include "UDist.h"
#include "UFileUtils.h"
#include "ULintraLog.h"

#include <cmath>

void TLintraFactory::CopyFromSharedPath(const std::string& fileSpec, const std::string& version) {
    std::string shared, local;
    try {
        shared = MakeDistFileName(fileSpec, version, FSharedPath, std::string());
        local = MakeDistFileName(fileSpec, version, std::string(), std::string());
    } catch (const Exception& e) {
        // A file that has no distributive name cannot be copied: a failed copy like any
        // other, which never ends the initialisation.
        FSharedPath.clear();
        LintraLogLine(e.Message());
        return;
    }
    LintraLogLine(Format("Копируем \"%s\" => \"%s\"", shared.c_str(), local.c_str()));
    std::string errorText;
    if (CopyFileWithTimeout(shared, local, FSharedPathTimeout, errorText)) return;
    // The shared folder is taken to be out of reach: no later file of this
    // initialisation waits for it again.
    FSharedPath.clear();
    if (!errorText.empty())
        LintraLogLine(errorText);
    else
        LintraLogLine(Format("Копирование прервано из-за превышения лимита ожидания (%d сек)",
                             static_cast<int>(std::lround(FSharedPathTimeout * 86400.0))));
}
