// A library of the system's world used by the factory tests: asks the factory through
// its own copy of the access code.
#include "LintraLib_TLB_PREPARED.h"
#include "UComUtils.h"
#include "UFileUtils.h"

extern "C" __declspec(dllexport) HRESULT ProbeLintraFactory(const char* xml, IUnknown** out) {
    *out = nullptr;
    return SafeCall(IID_NULL, nullptr, [&] {
        ComRef<ILintraFactory> f = LintraFactory(xml ? xml : "");
        *out = f.Query<IUnknown>().Detach();
    });
}

// Path answers as seen from inside a library.
extern "C" __declspec(dllexport) void ProbePaths(char* moduleFile, char* exeFolder, int size) {
    lstrcpynA(moduleFile, GetModuleFileSpec().c_str(), size);
    lstrcpynA(exeFolder, GetExeFolder().c_str(), size);
}
