// A library of the system's world used by the factory tests: asks the factory through
// its own copy of the access code.
#include "LintraLib_TLB_PREPARED.h"
#include "UComUtils.h"

extern "C" __declspec(dllexport) HRESULT ProbeLintraFactory(const char* xml, IUnknown** out) {
    *out = nullptr;
    return SafeCall(IID_NULL, nullptr, [&] {
        ComRef<ILintraFactory> f = LintraFactory(xml ? xml : "");
        *out = f.Query<IUnknown>(IID_IUnknown).Detach();
    });
}
