// Entry point and exports of an in-process COM module (a DLL built on UComServer): the
// module joins its layers' unit lists in a TUnitList table, places
// ORVEL_COM_MODULE_DLLMAIN(table) and ORVEL_COM_SERVER_EXPORTS() once; its .def file gives
// the exports their ordinals.
#pragma once

#include "UComServer.h"
#include "UUnits.h"

#include <windows.h>

// Keeps the module's table on load (its units start on the first call of an export that
// needs them, never under the loader lock) and runs their shut-down on unload.
inline BOOL ComModuleDllMain(DWORD reason, LPVOID reserved, const TUnitList* units, int count) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            SetModuleUnits(units, count);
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

// The module's units started (the first call does it): S_OK, or the failure of a unit's
// start-up as a failed call with its message.
inline HRESULT ComModuleStart() noexcept {
    return SafeCall(IID_NULL, nullptr, [] { StartModuleUnits(); });
}

// The module's DllMain, keeping the unit table (an array of TUnitList) given.
#define ORVEL_COM_MODULE_DLLMAIN(units)                                                   \
    extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {            \
        return ComModuleDllMain(reason, reserved, units, sizeof units / sizeof units[0]); \
    }

// The four server exports of the module, served by its TComServer. Asking whether the
// module may be unloaded starts nothing: a module that never started has no server.
#define ORVEL_COM_SERVER_EXPORTS()                                                        \
    extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) { \
        const HRESULT started = ComModuleStart();                                         \
        if (FAILED(started)) {                                                            \
            if (ppv) *ppv = nullptr;                                                      \
            return started;                                                               \
        }                                                                                 \
        return ComServerGetClassObject(clsid, iid, ppv);                                  \
    }                                                                                     \
    ORVEL_COM_SERVER_EXPORTS_BESIDE_CLASS_OBJECT()

// The three of them a module with a DllGetClassObject of its own (which starts the module
// with ComModuleStart first) still takes from the server.
#define ORVEL_COM_SERVER_EXPORTS_BESIDE_CLASS_OBJECT()                              \
    extern "C" HRESULT WINAPI DllCanUnloadNow() { return ComServerCanUnloadNow(); } \
    extern "C" HRESULT WINAPI DllRegisterServer() {                                 \
        const HRESULT started = ComModuleStart();                                   \
        return FAILED(started) ? E_FAIL : ComServerRegister();                      \
    }                                                                               \
    extern "C" HRESULT WINAPI DllUnregisterServer() {                               \
        const HRESULT started = ComModuleStart();                                   \
        return FAILED(started) ? E_FAIL : ComServerUnregister();                    \
    }
