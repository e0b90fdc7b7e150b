// OrvelLib.dll: the module's unit table, its entry point and the four COM exports.
#include "UComModule.h"
#include "UContainersUnits.h"
#include "ULintraUnits.h"
#include "UOleSupport.h"
#include "UOrvel.h"
#include "UUtilsUnits.h"

#include <windows.h>

namespace {

const TUnitEntry kOrvelUnits[] = {
    {"UOrvel", UOrvel_Initialize, nullptr},
};

// Start-up order of the module's units, its layers' lists joined; shut-down runs
// backwards. The memory manager and the runtime are the C++ runtime's, started before
// this table runs.
const TUnitList kUnits[] = {kComServerUnits, kBrowserSupportUnits, kContainersUnits,
                            kUtilsUnits,     kLintraUnits,         kOrvelUnits};

}  // namespace

ORVEL_COM_MODULE_DLLMAIN(kUnits)

ORVEL_COM_SERVER_EXPORTS()
