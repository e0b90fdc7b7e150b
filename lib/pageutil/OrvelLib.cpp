// OrvelLib.dll: the module's unit table, its entry point and the four COM exports.
#include "LintraLib_TLB_PREPARED.h"
#include "UBasicCont.h"
#include "UComModule.h"
#include "UComUtils.h"
#include "UCRC32Calc.h"
#include "UFileVer.h"
#include "UConsoleUtils.h"
#include "ULintraContainers.h"
#include "UOleSupport.h"
#include "UOrvel.h"
#include "USplashForm.h"

#include <windows.h>

namespace {

void LintraLibFinalize() { LintraLib_Finalize(/*moduleIsLibrary=*/true); }

// Start-up order of the module's units; shut-down runs backwards. The memory manager
// and the runtime are the C++ runtime's, started before this table runs.
const TUnitEntry kUnits[] = {
    {"COM server support", ComServerSupport_Initialize, ComServerSupport_Finalize},
    {"browser-control support", BrowserSupport_Initialize, BrowserSupport_Finalize},
    {"UBasicCont", nullptr, UBasicCont_Finalize},
    {"UComUtils", nullptr, ReleaseClassInfoListHolder},
    {"UFileVer", nullptr, UFileVer_Finalize},
    {"UCRC32Calc", UCRC32Calc_Initialize, nullptr},
    {"UConsoleUtils", UConsoleUtils_Initialize, UConsoleUtils_Finalize},
    {"USplashForm", USplashForm_Initialize, USplashForm_Finalize},
    {"ULintra", nullptr, ReleaseLintraContainerHolders},
    {"LintraLib_TLB_PREPARED", LintraLib_Initialize, LintraLibFinalize},
    {"UOrvel", UOrvel_Initialize, nullptr},
};

}  // namespace

ORVEL_COM_MODULE_DLLMAIN(kUnits)

ORVEL_COM_SERVER_EXPORTS()
