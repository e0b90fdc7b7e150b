// DemoLib.dll: the demo application's component (class Greeting).
#include "DemoLib_h.h"
#include "UComModule.h"
#include "UOleSupport.h"

namespace {

class TGreeting : public TAutoObject<IGreeting> {
public:
    using TAutoObject<IGreeting>::TAutoObject;

    // The lambda builds the whole answer and SafeText deals with the out parameter: the name
    // "Anna" gives "Здравствуйте, Anna!".
    HRESULT STDMETHODCALLTYPE Greet(BSTR name, BSTR* text) override {
        return SafeText(text, [&] { return "Здравствуйте, " + BstrToAnsi(name) + "!"; });
    }
    HRESULT STDMETHODCALLTYPE get_Module(BSTR* path) override {
        return SafeText(path, [] { return TComServer::Instance()->ModuleFileName(); });
    }
};

TAutoObjectCore* CreateGreeting(TAutoObjectFactory* f, IUnknown* outer) { return new TGreeting(f, outer); }

// Ties the class id to CreateGreeting, through which the factory makes its objects.
void DemoLib_Initialize() {
    TComServer::Instance()->AddFactory(
        new TAutoObjectFactory(CLSID_Greeting, "TGreeting", IID_IGreeting, &CreateGreeting));
}

const TUnitEntry kDemoUnits[] = {
    {"DemoLib", DemoLib_Initialize, nullptr},
};

// The server's own units stand ahead of the demo's, whose initializer already calls
// TComServer::Instance().
const TUnitList kUnits[] = {kComServerUnits, kDemoUnits};

}  // namespace

ORVEL_COM_MODULE_DLLMAIN(kUnits)

ORVEL_COM_SERVER_EXPORTS()
