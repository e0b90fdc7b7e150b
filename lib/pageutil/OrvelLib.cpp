// OrvelLib.dll: the module's unit table, its entry point and the four COM exports.
#include "LintraLib_TLB_PREPARED.h"
#include "UComServer.h"
#include "UOleSupport.h"
#include "UOrvel.h"
#include "UUnits.h"

#include <windows.h>

namespace {

void LintraLibFinalize() { LintraLib_Finalize(/*moduleIsLibrary=*/true); }

// Start-up order of the module's units; shut-down runs backwards. The memory manager
// and the runtime are the C++ runtime's, started before this table runs.
const TUnitEntry kUnits[] = {
    {"COM server support", ComServerSupport_Initialize, ComServerSupport_Finalize},
    {"browser-control support", BrowserSupport_Initialize, BrowserSupport_Finalize},
    {"LintraLib_TLB_PREPARED", nullptr, LintraLibFinalize},
    {"UOrvel", UOrvel_Initialize, nullptr},
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            try {
                InitializeUnits(kUnits, sizeof kUnits / sizeof kUnits[0]);
            } catch (...) {
                return FALSE;  // the library does not load
            }
            break;
        case DLL_PROCESS_DETACH:
            // At process exit the COM runtime and other modules may be gone already:
            // only an unload (FreeLibrary) runs the units' shut-down.
            if (reserved == nullptr) FinalizeUnits();
            break;
        default:
            break;
    }
    return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return ComServerGetClassObject(clsid, iid, ppv);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return ComServerCanUnloadNow(); }

extern "C" HRESULT WINAPI DllRegisterServer() { return ComServerRegister(); }

extern "C" HRESULT WINAPI DllUnregisterServer() { return ComServerUnregister(); }
