#include "UOrvel.h"

#include "LintraLib_TLB_PREPARED.h"
#include "MSXML2_TLB_PREPARED.h"

#include <objbase.h>

namespace {

const char kUnit[] = "UOrvel.cpp";

TAutoObjectCore* CreateOrvel(TAutoObjectFactory* factory, IUnknown* outer) { return new TOrvel(factory, outer); }

// Returns text to a script as a new wide string.
void SetResult(BSTR* value, const std::string& text) { *value = AnsiToBstr(text); }

}  // namespace

const IID IID_IMainForm = {0x922B133E, 0x019A, 0x4ECE, {0x92, 0x5C, 0x57, 0x95, 0xFC, 0xDD, 0x78, 0x03}};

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
        // The directory search answers for its first match, so a wildcard pattern
        // answers for the first entry it finds.
        WIN32_FIND_DATAA fd;
        HANDLE h = name.empty() ? INVALID_HANDLE_VALUE : FindFirstFileA(name.c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) *Value = 1;
            FindClose(h);
        }
        if (SameTextAscii(name, "RaiseException")) throw Exception("TOrvel.FileExists('RaiseException')");
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::SetHostInfo(IUnknown* MainForm) {
    return Safe([&] {
        ORVEL_ASSERT(MainForm != nullptr, kUnit, 49);
        FMainForm.Reset();
        ComRef<IUnknown> unk(MainForm);
        FMainForm = unk.Query<IMainForm>(IID_IMainForm);
        ORVEL_ASSERT(FMainForm, kUnit, 50);
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::GetSlaveWindow(LONG Index, IUnknown** Value) {
    if (!Value) return E_POINTER;
    *Value = nullptr;
    return Safe([&] {
        AssertHost(62);
        throw Exception(Format("TOrvel.GetSlaveWindow(%ld): slave windows are not available in this build",
                               static_cast<long>(Index)));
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
        char* title = FMainForm->GetTitle();
        std::string text = title ? title : "";
        if (title) CoTaskMemFree(title);
        SetResult(Value, text);
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::SetHostAppTitle(BSTR Value) {
    return Safe([&] {
        AssertHost(90);
        std::string text = BstrToAnsi(Value);
        FMainForm->SetTitle(text.c_str());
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
            if (c == '\n') out += "; ";
            else out += c;
        }
        SetResult(Value, out);
    });
}

HRESULT STDMETHODCALLTYPE TOrvel::CloseSlaveWindow(LONG Index) {
    return Safe([&] {
        AssertHost(151);
        FMainForm->CloseSlave(static_cast<int>(Index) + 1);
    });
}

void UOrvel_Initialize() {
    TComServer* server = TComServer::Instance();
    ORVEL_ASSERT(server != nullptr, kUnit, __LINE__);
    server->AddFactory(new TAutoObjectFactory(CLSID_Orvel, "TOrvel", IID_IOrvel, &CreateOrvel,
                                              TThreadingModel::Apartment));
}
