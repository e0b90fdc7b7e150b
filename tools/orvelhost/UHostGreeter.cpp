#include "UHostGreeter.h"

#include "OrvelHost_h.h"
#include "UComServer.h"

#include <atomic>

namespace {

std::atomic<long> gExportCalls{0};

class THostGreeter : public TAutoObject<IHostGreeter> {
public:
    using TAutoObject<IHostGreeter>::TAutoObject;

    HRESULT STDMETHODCALLTYPE Greet(BSTR name, BSTR* text) override {
        return SafeText(text, [&] { return "Hello, " + BstrToAnsi(name) + ", from the host"; });
    }
    HRESULT STDMETHODCALLTYPE get_HostFile(BSTR* path) override {
        return SafeText(path, [] { return TComServer::Instance()->ModuleFileName(); });
    }
    HRESULT STDMETHODCALLTYPE get_ExportCalls(long* count) override {
        if (!count) return E_POINTER;
        *count = gExportCalls.load();
        return S_OK;
    }
};

TAutoObjectCore* CreateGreeter(TAutoObjectFactory* f, IUnknown* outer) { return new THostGreeter(f, outer); }

}  // namespace

void UHostGreeter_Initialize() {
    TComServer::Instance()->AddFactory(
        new TAutoObjectFactory(CLSID_HostGreeter, "THostGreeter", IID_IHostGreeter, &CreateGreeter));
}

// The executable's class objects for a library that loads it by path (a factory created
// by a library of the process asks the file's exported entry point).
extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    ++gExportCalls;
    return ComServerGetClassObject(clsid, iid, ppv);
}
