#include "UOrvel.h"

#include "LintraLib_TLB_PREPARED.h"
#include "MSXML2_TLB_PREPARED.h"
#include "UComUtils.h"
#include "UFileUtils.h"
#include "UHandle.h"

#include <objbase.h>

#include <climits>

namespace {

const char kUnit[] = "UOrvel.cpp";

TAutoObjectCore* CreateOrvel(TAutoObjectFactory* factory, IUnknown* outer) { return new TOrvel(factory, outer); }

// Returns text to a script as a new wide string.
void SetResult(BSTR* value, const std::string& text) { *value = AnsiToBstr(text); }

// Runs one call of the host's IMainForm. The host reports a failure through the thread's
// error object (see IMainForm): it is cleared before the call and raised after it.
template <class F>
void HostCall(const char* method, F&& call) {
    SetErrorInfo(0, nullptr);
    call();
    ComRef<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return;
    BStr description;
    info->GetDescription(description.Put());
    DWORD helpContext = 0;
    info->GetHelpContext(&helpContext);
    std::string message = BstrToAnsi(description.Get());
    if (message.empty()) message = Format("IMainForm.%s failed", method);
    throw Exception(message, static_cast<int>(helpContext));
}

// The script counts slave windows from 0, the host from 1. The range is the host's
// affair, except the one index whose number the host's 32-bit argument cannot hold
// (it would wrap to the smallest number and ask for a window nobody meant).
int WindowNumber(LONG index, const char* method) {
    const long long number = static_cast<long long>(index) + 1;
    if (number > INT_MAX)
        throw Exception(Format("TOrvel.%s: slave window index %ld is out of range", method, static_cast<long>(index)));
    return static_cast<int>(number);
}

// Owns a title string the host allocated with CoTaskMemAlloc.
struct TaskString {
    char* Text = nullptr;
    ~TaskString() { CoTaskMemFree(Text); }
};

// The browser control of a slave window as the host hands it over: the control's OLE
// object. Its default interface, IWebBrowser2, is asked for on first use and kept.
class TWebBrowserControl {
public:
    explicit TWebBrowserControl(ComRef<IUnknown> oleObject) : FOleObject(std::move(oleObject)) {}
    const ComRef<IWebBrowser2>& DefaultInterface() {
        if (!FIntf) FIntf = QueryOrRaise<IWebBrowser2>(FOleObject);
        return FIntf;
    }

private:
    ComRef<IUnknown> FOleObject;
    ComRef<IWebBrowser2> FIntf;
};

}  // namespace

template <class F>
HRESULT TOrvel::StringResult(BSTR* value, F&& body) {
    if (!value) return E_POINTER;
    *value = nullptr;
    return Safe([&] { body(); });
}

void TOrvel::AssertHost(int line) { ORVEL_ASSERT(FMainForm, kUnit, line); }

std::string TOrvel::RegistryValue(const char* xpath) {
    TXMLNode root = GetLintraRegistryRoot();
    return GetNodeValueDef(root.Get(), xpath, "");
}

HRESULT STDMETHODCALLTYPE TOrvel::FileExists(BSTR FileSpec, unsigned char* Value) {
    if (!Value) return E_POINTER;
    return Safe([&] {
        std::string name = BstrToAnsi(FileSpec);
        *Value = 0;
        // Only a name that reaches the search as it was given: a character the code page
        // cannot hold would come back as "?" (a wildcard), a NUL would end the name early,
        // and a device answers the search without being a file.
        const bool searchable = !name.empty() && name.find('\0') == std::string::npos &&
                                AnsiHoldsWide(FileSpec, SysStringLen(FileSpec)) && !IsDeviceName(name);
        if (searchable) {
            // The directory search answers for its first match, so a wildcard pattern
            // answers for the first entry it finds.
            WIN32_FIND_DATAA fd;
            TFindHandle h(FindFirstFileA(name.c_str(), &fd));
            if (h && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) *Value = 1;
        }
        if (SameTextAscii(name, "RaiseException")) throw Exception("TOrvel.FileExists('RaiseException')");
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::SetHostInfo(IUnknown* MainForm) {
    return Safe([&] {
        ORVEL_ASSERT(MainForm != nullptr, kUnit, 49);
        FMainForm.Reset();
        ComRef<IUnknown> unk(MainForm);
        FMainForm = unk.Query<IMainForm>();
        ORVEL_ASSERT(FMainForm, kUnit, 50);
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::GetSlaveWindow(LONG Index, IUnknown** Value) {
    if (!Value) return E_POINTER;
    *Value = nullptr;
    return Safe([&] {
        AssertHost(62);
        int window = WindowNumber(Index, "GetSlaveWindow");
        ComRef<IUnknown> control;
        HostCall("GetSlaveBrowser", [&] { control = ComRef<IUnknown>::Attach(FMainForm->GetSlaveBrowser(window)); });
        if (!control)
            throw Exception(
                Format("TOrvel.GetSlaveWindow: the host has no browser control for slave window %d", window));
        TWebBrowserControl browser(std::move(control));
        ComRef<IDispatch> document;
        OleCheck(browser.DefaultInterface()->get_Document(document.Put()));
        if (!document) return;
        // Something other than an HTML page (a text or office document) has no window object.
        ComRef<IHTMLDocument2> html = document.Query<IHTMLDocument2>();
        if (!html) return;
        ComRef<IHTMLWindow2> pageWindow;
        OleCheck(html->get_parentWindow(pageWindow.Put()));
        *Value = pageWindow.Detach();
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::GetHostAppVersion(BSTR* Value) {
    return StringResult(Value, [&] { SetResult(Value, GetLoaderVersion()); });
}

HRESULT STDMETHODCALLTYPE TOrvel::GetHostAppBranch(BSTR* Value) {
    return StringResult(Value, [&] { SetResult(Value, RegistryValue("//branch-name")); });
}

HRESULT STDMETHODCALLTYPE TOrvel::GetHostAppTitle(BSTR* Value) {
    return StringResult(Value, [&] {
        AssertHost(79);
        TaskString title;
        HostCall("GetTitle", [&] { title.Text = FMainForm->GetTitle(); });
        SetResult(Value, title.Text ? title.Text : "");
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::SetHostAppTitle(BSTR Value) {
    return Safe([&] {
        AssertHost(90);
        std::string text = BstrToAnsi(Value);
        HostCall("SetTitle", [&] { FMainForm->SetTitle(text.c_str()); });
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::GetUserLogin(BSTR* Value) {
    return StringResult(Value, [&] { SetResult(Value, RegistryValue("//user-login")); });
}

HRESULT STDMETHODCALLTYPE TOrvel::GetUserName(BSTR* Value) {
    return StringResult(Value, [&] { SetResult(Value, RegistryValue("//user-name")); });
}

HRESULT STDMETHODCALLTYPE TOrvel::GetDatabaseInfo(BSTR* Value) {
    return StringResult(Value, [&] {
        TXMLNode root = GetLintraRegistryRoot();
        TXMLNode info = ResolveMount(root.Get(), "//files-info");
        std::string text = GetNodeValueDef(info.Get(), "//result-cache/as-text", "");
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            if (c == '\n')
                out += "; ";
            else
                out += c;
        }
        SetResult(Value, out);
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::CloseSlaveWindow(LONG Index) {
    return Safe([&] {
        AssertHost(151);
        HostCall("CloseSlave", [&] { FMainForm->CloseSlave(WindowNumber(Index, "CloseSlaveWindow")); });
    });
}

void UOrvel_Initialize() {
    TComServer* server = TComServer::Instance();
    ORVEL_ASSERT(server != nullptr, kUnit, __LINE__);
    server->AddFactory(
        new TAutoObjectFactory(CLSID_Orvel, "TOrvel", IID_IOrvel, &CreateOrvel, TThreadingModel::Apartment));
}
