// Creating an object by class path through the factory (the library loaded by path,
// never registered) against CoCreateInstance of the same class registered with the
// system, in the same run. The library registers itself for the run and is
// unregistered afterwards.
#include "BenchTiming.h"
#include "LintraLib_TLB_PREPARED.h"
#include "UComUtils.h"
#include "UFileUtils.h"
#include "UHandle.h"

#include <objbase.h>

#include <cstdio>
#include <string>

namespace {

// Plain of the test component library.
const CLSID kPlain = {0xC75E1F6E, 0x4769, 0x4EF8, {0xBD, 0x95, 0xDA, 0xBD, 0xBB, 0x3A, 0x75, 0x90}};
const int kObjects = 20000;

// Runs the library's own registration export ("DllRegisterServer"/"DllUnregisterServer").
bool CallServerExport(const std::string& dll, const char* name) {
    TModuleHandle m(LoadLibraryA(dll.c_str()));
    if (!m) return false;
    auto fn = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(m.Get(), name)));
    return fn && SUCCEEDED(fn());
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::string dll = GetExeFolder() + "LintraTestComp.dll";
    if (!CallServerExport(dll, "DllRegisterServer")) {
        std::printf("cannot register %s\n", dll.c_str());
        return 1;
    }
    int rc = 0;
    try {
        ComRef<ILintraFactory> factory = LintraFactory("<root><lintra id=\"LintraRegistry\"><file alias=\"TestComp\">" +
                                                       dll + "</file></lintra></root>");
        BStr classPath(L"TestComp.Plain"), clsidText(L"{C75E1F6E-4769-4EF8-BD95-DABDBB3A7590}");
        auto byFactory = [&](BSTR name) {
            for (int i = 0; i < kObjects; ++i) {
                ComRef<IUnknown> obj;
                OleCheck(factory->CreateObject(name, obj.Put()));
            }
        };
        auto bySystem = [&] {
            for (int i = 0; i < kObjects; ++i) {
                ComRef<IUnknown> obj;
                OleCheck(CoCreateInstance(kPlain, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.PutVoid()));
            }
        };
        bySystem();  // both paths warm: the library loaded, the registry cached
        byFactory(classPath.Get());
        double system = BestSeconds(bySystem, 5);
        double path = BestSeconds([&] { byFactory(classPath.Get()); }, 5);
        double text = BestSeconds([&] { byFactory(clsidText.Get()); }, 5);
        double us = 1e6 / kObjects;
        std::printf("%d objects of one class, per object:\n", kObjects);
        std::printf("  CoCreateInstance (registered)   %7.2f us\n", system * us);
        std::printf("  factory, class path             %7.2f us   ratio %.2f (goal <= 1.0)\n", path * us,
                    path / system);
        std::printf("  factory, braced CLSID text      %7.2f us   ratio %.2f\n", text * us, text / system);
    } catch (const std::exception& e) {
        std::printf("bench_creation: %s\n", e.what());
        rc = 1;
    }
    CallServerExport(dll, "DllUnregisterServer");
    return rc;
}
