// The real OrvelLib.dll loaded by path, with its exports.
#pragma once

#include "OrvelLib_TLB_Prepared.h"
#include "TestSupport.h"
#include "UComRef.h"
#include "USysUtils.h"

#include <gtest/gtest.h>

struct ServerModule {
    HMODULE Module = nullptr;
    HRESULT(WINAPI* GetClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(WINAPI* CanUnloadNow)() = nullptr;
    HRESULT(WINAPI* Register)() = nullptr;
    HRESULT(WINAPI* Unregister)() = nullptr;

    explicit ServerModule(const std::string& path = testsupport::BuiltFile(ORVEL_DLL)) {
        Module = LoadLibraryA(path.c_str());
        if (!Module) return;
        GetClassObject = reinterpret_cast<decltype(GetClassObject)>(
            reinterpret_cast<void*>(GetProcAddress(Module, "DllGetClassObject")));
        CanUnloadNow = reinterpret_cast<decltype(CanUnloadNow)>(
            reinterpret_cast<void*>(GetProcAddress(Module, MAKEINTRESOURCEA(3))));
        Register =
            reinterpret_cast<decltype(Register)>(reinterpret_cast<void*>(GetProcAddress(Module, MAKEINTRESOURCEA(2))));
        Unregister = reinterpret_cast<decltype(Unregister)>(
            reinterpret_cast<void*>(GetProcAddress(Module, MAKEINTRESOURCEA(1))));
    }

    // EXPECT_EQ records a failure but goes on, so the result can be null and callers check it.
    ComRef<IClassFactory> Factory() const {
        ComRef<IClassFactory> cf;
        EXPECT_EQ(S_OK, GetClassObject(CLSID_Orvel, IID_IClassFactory, cf.PutVoid()));
        return cf;
    }

    ComRef<IOrvel> NewOrvel() const {
        ComRef<IOrvel> o;
        ComRef<IClassFactory> cf = Factory();
        if (cf) {
            EXPECT_EQ(S_OK, cf->CreateInstance(nullptr, IID_IOrvel, o.PutVoid()));
        }
        return o;
    }
};
