// A component library of the factory tests, never registered with the system: its
// classes are created from their file by path through the factory.
//
// Observable from outside without calling into the library:
// - ORVEL_TESTCOMP_JOURNAL names a file to which the library appends one line per event:
//   "load <file>", "unload <file>", "release <file> <class>" (an object destroyed);
// - ORVEL_TESTCOMP_REFUSE, when it names this library's file (any letter case), makes
//   the library refuse to load.
#include "LintraLib_h.h"
#include "MSXML2_TLB_PREPARED.h"
#include TESTCOMP_HEADER
#include "UComModule.h"
#include "UOleSupport.h"

#include <fstream>

namespace {

std::string EnvVar(const char* name) {
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

HMODULE gModule = nullptr;  // this library, from its entry point

std::string ModuleBaseName() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(gModule, path, sizeof path);
    const std::string name = path;
    return name.substr(name.find_last_of("\\/") + 1);
}

void Journal(const std::string& line) {
    std::string file = EnvVar("ORVEL_TESTCOMP_JOURNAL");
    if (file.empty()) return;
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << line << "\r\n";
}

void SetText(BSTR* out, const std::string& text) { *out = AnsiToBstr(text); }

// "name=value" of every attribute of the element, joined by "|".
std::string DescribeAttributes(IUnknown* node) {
    ComRef<IUnknown> unk(node);
    ComRef<IXMLDOMElement> element = unk.Query<IXMLDOMElement>();
    if (!element) throw Exception("TDefinable.InitFromXML: the definition is not an element");
    ComRef<IXMLDOMNamedNodeMap> attrs;
    OleCheck(element->get_attributes(attrs.Put()));
    long count = 0;
    OleCheck(attrs->get_length(&count));
    std::string text;
    for (long i = 0; i < count; ++i) {
        ComRef<IXMLDOMNode> attr;
        OleCheck(attrs->get_item(i, attr.Put()));
        BStr name, value;
        OleCheck(attr->get_nodeName(name.Put()));
        OleCheck(attr->get_text(value.Put()));
        if (i) text += "|";
        text += BstrToAnsi(name.Get()) + "=" + BstrToAnsi(value.Get());
    }
    return text;
}

class TPlain : public TAutoObject<ITestPlain> {
public:
    using TAutoObject<ITestPlain>::TAutoObject;
    ~TPlain() override { Journal("release " + ModuleBaseName() + " Plain"); }

    HRESULT STDMETHODCALLTYPE Echo(BSTR text, BSTR* result) override {
        if (!result) return E_POINTER;
        return Safe([&] { SetText(result, "Plain says: " + BstrToAnsi(text)); });
    }
    HRESULT STDMETHODCALLTYPE get_Module(BSTR* path) override {
        if (!path) return E_POINTER;
        return Safe([&] { SetText(path, TComServer::Instance()->ModuleFileName()); });
    }
};

class TDefinable : public TAutoObject<ITestDefinable> {
public:
    TDefinable(TAutoObjectFactory* factory, IUnknown* outer) : TAutoObject<ITestDefinable>(factory, outer) {
        FXml.Owner = this;
    }
    ~TDefinable() override { Journal("release " + ModuleBaseName() + " Definable"); }

    HRESULT STDMETHODCALLTYPE get_Seen(BSTR* text) override {
        if (!text) return E_POINTER;
        return Safe([&] { SetText(text, FSeen); });
    }
    HRESULT STDMETHODCALLTYPE get_InitCount(long* count) override {
        if (!count) return E_POINTER;
        *count = FInitCount;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Echo(BSTR text, BSTR* result) override {
        if (!result) return E_POINTER;
        return Safe([&] { SetText(result, "Definable says: " + BstrToAnsi(text)); });
    }

protected:
    void* FindInterface(REFIID iid) override {
        if (IsEqualIID(iid, __uuidof(IXMLDefinable))) return static_cast<IXMLDefinable*>(&FXml);
        return TAutoObject<ITestDefinable>::FindInterface(iid);
    }

private:
    // IXMLDefinable beside the automation interface; its IUnknown is the object's.
    struct TXml : TNoLateBinding<IXMLDefinable> {
        TDefinable* Owner = nullptr;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
            return Owner->QueryInterface(iid, ppv);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return Owner->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return Owner->Release(); }
        // Records the attributes; an attribute "fail" makes the call fail, its message
        // carrying what was seen.
        HRESULT STDMETHODCALLTYPE InitFromXML(IUnknown* node) override {
            return SafeCall(__uuidof(IXMLDefinable), nullptr, [&] {
                std::string seen = DescribeAttributes(node);
                ++Owner->FInitCount;
                Owner->FSeen = seen;
                if (("|" + seen).find("|fail=") != std::string::npos)
                    throw Exception("TDefinable.InitFromXML: failure requested; seen " + seen);
            });
        }
    };

    TXml FXml;
    std::string FSeen;
    long FInitCount = 0;
};

TAutoObjectCore* CreatePlain(TAutoObjectFactory* f, IUnknown* outer) { return new TPlain(f, outer); }
TAutoObjectCore* CreateDefinable(TAutoObjectFactory* f, IUnknown* outer) { return new TDefinable(f, outer); }

// The class object of Failing: exists, but refuses every instance.
struct TRefusingClassObject : IClassFactory {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static object
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};
TRefusingClassObject gRefusing;

// A refusal is the loader's answer to the library's entry point: it does not load at all.
bool RefusesToLoad() {
    std::string refuse = EnvVar("ORVEL_TESTCOMP_REFUSE");
    if (refuse.empty() || lstrcmpiA(refuse.c_str(), ModuleBaseName().c_str()) != 0) return false;
    Journal("refuse " + ModuleBaseName());
    return true;
}

void TestComp_Initialize() {
    TComServer* server = TComServer::Instance();
    server->AddFactory(new TAutoObjectFactory(CLSID_Definable, "TDefinable", IID_ITestDefinable, &CreateDefinable));
    server->AddFactory(new TAutoObjectFactory(CLSID_Plain, "TPlain", IID_ITestPlain, &CreatePlain));
    Journal("load " + ModuleBaseName());
}

void TestComp_Finalize() { Journal("unload " + ModuleBaseName()); }

const TUnitEntry kTestCompUnits[] = {
    {"TestComp", TestComp_Initialize, TestComp_Finalize},
};

const TUnitList kUnits[] = {kComServerUnits, kTestCompUnits};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        gModule = module;
        if (RefusesToLoad()) return FALSE;
    }
    return ComModuleDllMain(reason, reserved, kUnits, sizeof kUnits / sizeof kUnits[0]);
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    const HRESULT started = ComModuleStart();
    if (FAILED(started)) return started;
    if (IsEqualCLSID(clsid, CLSID_Failing)) return gRefusing.QueryInterface(iid, ppv);
    return ComServerGetClassObject(clsid, iid, ppv);
}
ORVEL_COM_SERVER_EXPORTS_BESIDE_CLASS_OBJECT()
