// Entry point and exports of an in-process COM module (a DLL built on UComServer): the
// module lists its units in a TUnitEntry table, places ORVEL_COM_MODULE_DLLMAIN(table) and
// ORVEL_COM_SERVER_EXPORTS() once; its .def file gives the exports their ordinals.
#pragma once

#include "UComServer.h"
#include "UUnits.h"

#include <windows.h>

// Runs the unit table on load and its shut-down on unload. A failing start-up makes the
// library fail to load.
inline BOOL ComModuleDllMain(DWORD reason, LPVOID reserved, const TUnitEntry* units, int count) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            try {
                InitializeUnits(units, count);
            } catch (...) {
                return FALSE;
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

// The module's DllMain, running the unit table (an array of TUnitEntry) given.
#define ORVEL_COM_MODULE_DLLMAIN(units)                                                            \
    extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {                     \
        return ComModuleDllMain(reason, reserved, units, sizeof units / sizeof units[0]);          \
    }

// The four server exports of the module, served by its TComServer.
#define ORVEL_COM_SERVER_EXPORTS()                                                                 \
    extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {          \
        return ComServerGetClassObject(clsid, iid, ppv);                                           \
    }                                                                                              \
    ORVEL_COM_SERVER_EXPORTS_BESIDE_CLASS_OBJECT()

// The three of them a module with a DllGetClassObject of its own still takes from the server.
#define ORVEL_COM_SERVER_EXPORTS_BESIDE_CLASS_OBJECT()                                             \
    extern "C" HRESULT WINAPI DllCanUnloadNow() { return ComServerCanUnloadNow(); }                \
    extern "C" HRESULT WINAPI DllRegisterServer() { return ComServerRegister(); }                  \
    extern "C" HRESULT WINAPI DllUnregisterServer() { return ComServerUnregister(); }
