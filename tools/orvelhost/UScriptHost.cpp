#include "UScriptHost.h"

#include "UComUtils.h"
#include "USysUtils.h"

#include <activscp.h>

#include <atomic>
#include <new>

namespace {

// An EXCEPINFO that a callee fills in, its strings freed with it.
class TExcepInfo {
public:
    TExcepInfo() = default;
    ~TExcepInfo() { Clear(); }
    TExcepInfo(const TExcepInfo&) = delete;
    TExcepInfo& operator=(const TExcepInfo&) = delete;

    // Empties the structure before lending it out, since the callee overwrites the string pointers
    // without freeing them.
    EXCEPINFO* Put() {
        Clear();
        return &FInfo;
    }
    // The part the callee left to be filled in later, filled in now.
    void FillIn() {
        // A callee may leave only this function pointer and delay building the strings, so call it
        // before reading them.
        if (FInfo.pfnDeferredFillIn) FInfo.pfnDeferredFillIn(&FInfo);
    }
    const EXCEPINFO& Get() const { return FInfo; }
    static std::wstring Text(BSTR s) { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }

private:
    void Clear() {
        SysFreeString(FInfo.bstrSource);
        SysFreeString(FInfo.bstrDescription);
        SysFreeString(FInfo.bstrHelpFile);
        // Resetting the pointers after the frees keeps the destructor from freeing the same
        // strings again. SysFreeString accepts null, so an unused structure needs no check.
        FInfo = EXCEPINFO();
    }
    EXCEPINFO FInfo = {};
};

// The error host.Quit raises to end the script; recognised only while a quit is pending.
const HRESULT kQuitScript = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A51);

enum : DISPID {
    kMainForm = 1,
    kEcho,
    kArguments,
    kArgumentCount,
    kTitle,
    kClosedSlaves,
    kQuit,
    kScriptFullName,
    kWindowTitle,
    kCreateObject
};
const struct {
    const wchar_t* Name;
    DISPID Id;
} kHostNames[] = {
    {L"MainForm", kMainForm},
    {L"Echo", kEcho},
    {L"Arguments", kArguments},
    {L"ArgumentCount", kArgumentCount},
    {L"Title", kTitle},
    {L"ClosedSlaves", kClosedSlaves},
    {L"Quit", kQuit},
    {L"ScriptFullName", kScriptFullName},
    {L"WindowTitle", kWindowTitle},
    {L"CreateObject", kCreateObject},
};

// Stores a new string that the receiver of the variant must free. A null target means the caller
// wants no result. The old content is overwritten without being cleared, so the variant must be
// empty on entry; Invoke sees to that with VariantInit.
void SetText(VARIANT* v, const std::wstring& s) {
    if (!v) return;
    V_VT(v) = VT_BSTR;
    V_BSTR(v) = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

// Returns DISP_E_EXCEPTION, which tells the engine to look in the EXCEPINFO for the text. The
// strings pass to the caller, who frees them.
HRESULT Fail(EXCEPINFO* info, const std::wstring& text) {
    if (info) {
        *info = EXCEPINFO();
        info->bstrSource = SysAllocString(L"host");
        info->bstrDescription = SysAllocString(text.c_str());
        info->scode = DISP_E_EXCEPTION;
    }
    return DISP_E_EXCEPTION;
}

// The global object `host`.
class THostObject : public TComObject<TDispatchNotImpl> {
public:
    THostObject(const TScriptJob& job, TScriptOutcome& outcome) : FJob(job), FOutcome(outcome) {}
    bool QuitPending() const noexcept { return FQuit; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return Boundary([&] { return IdsOfNames(names, count, ids); });
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* info, UINT* argErr) override {
        return Boundary([&] { return Call(id, flags, params, result, info, argErr); });
    }

private:
    // Every method of the object goes through the library's one conversion of an
    // exception (a failed allocation among them) into error information and an HRESULT:
    // nothing raised here crosses into the script engine.
    template <class F>
    static HRESULT Boundary(F&& body) noexcept {
        return SafeCallResult(IID_IDispatch, L"host", std::forward<F>(body));
    }

    HRESULT IdsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        if (count != 1 || !names[0]) return DISP_E_UNKNOWNNAME;
        for (const auto& n : kHostNames) {
            if (lstrcmpiW(names[0], n.Name) == 0) {
                ids[0] = n.Id;
                return S_OK;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Call(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT* argErr) {
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
        UINT argc = params ? params->cArgs : 0;
        if (result) VariantInit(result);
        // Argument i counted from the left (DISPPARAMS holds them right to left).
        auto arg = [&](UINT i, VARTYPE vt, Variant& out) -> HRESULT {
            HRESULT hr = VariantChangeType(out.Put(), &params->rgvarg[argc - 1 - i], 0, vt);
            if (FAILED(hr) && argErr) *argErr = argc - 1 - i;
            return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
        };
        switch (id) {
            case kMainForm:
                if (result) {
                    V_VT(result) = VT_DISPATCH;
                    V_DISPATCH(result) = FJob.MainForm.CopyOut();
                }
                return S_OK;
            case kEcho: {
                std::wstring line;
                for (UINT i = 0; i < argc; ++i) {
                    if (i) line += L" ";
                    VARTYPE vt = V_VT(&params->rgvarg[argc - 1 - i]);
                    if (vt == VT_NULL) {
                        line += L"null";
                        continue;
                    }
                    if (vt == VT_EMPTY) continue;
                    Variant v;
                    if (HRESULT hr = arg(i, VT_BSTR, v); FAILED(hr)) return hr;
                    line.append(V_BSTR(&v.Ref()), SysStringLen(V_BSTR(&v.Ref())));
                }
                WriteTextLine(STD_OUTPUT_HANDLE, line);
                return S_OK;
            }
            case kArguments: {
                if (argc != 1) return DISP_E_BADPARAMCOUNT;
                Variant v;
                if (HRESULT hr = arg(0, VT_I4, v); FAILED(hr)) return hr;
                LONG i = V_I4(&v.Ref());
                if (i < 0 || static_cast<size_t>(i) >= FJob.Arguments.size())
                    return Fail(info, L"host.Arguments: no argument " + std::to_wstring(i) + L" (there are " +
                                          std::to_wstring(FJob.Arguments.size()) + L")");
                SetText(result, FJob.Arguments[static_cast<size_t>(i)]);
                return S_OK;
            }
            case kArgumentCount:
                if (result) {
                    V_VT(result) = VT_I4;
                    V_I4(result) = static_cast<LONG>(FJob.Arguments.size());
                }
                return S_OK;
            case kTitle:
                SetText(result, AnsiToWide(FJob.Form->Title()));
                return S_OK;
            case kClosedSlaves:
                SetText(result, AnsiToWide(FJob.Form->ClosedSlaves()));
                return S_OK;
            case kScriptFullName:
                SetText(result, FJob.FileName);
                return S_OK;
            case kWindowTitle: {
                std::wstring text;
                if (FJob.Form->WindowText(text))
                    SetText(result, text);
                else if (result)
                    V_VT(result) = VT_NULL;
                return S_OK;
            }
            case kCreateObject: {
                if (argc != 1) return DISP_E_BADPARAMCOUNT;
                Variant v;
                if (HRESULT hr = arg(0, VT_BSTR, v); FAILED(hr)) return hr;
                if (!FJob.CreateObject) return Fail(info, L"host.CreateObject: the host has no component factory");
                try {
                    ComRef<IDispatch> object = FJob.CreateObject(BstrToAnsi(V_BSTR(&v.Ref())));
                    if (result) {
                        V_VT(result) = VT_DISPATCH;
                        V_DISPATCH(result) = object.Detach();
                    }
                } catch (const std::bad_alloc&) {
                    throw;  // the boundary's E_OUTOFMEMORY
                } catch (const std::exception& e) {
                    // The factory's message, for the script to show or catch.
                    return Fail(info, AnsiToWide(e.what()));
                }
                return S_OK;
            }
            case kQuit: {
                int code = 0;
                if (argc > 0) {
                    Variant v;
                    if (HRESULT hr = arg(0, VT_I4, v); FAILED(hr)) return hr;
                    code = V_I4(&v.Ref());
                }
                FOutcome.ExitCode = code;
                FQuit = true;
                if (info) {
                    *info = EXCEPINFO();
                    info->scode = kQuitScript;
                }
                return DISP_E_EXCEPTION;
            }
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

    const TScriptJob& FJob;
    TScriptOutcome& FOutcome;
    bool FQuit = false;
};

class TScriptSite : public IActiveScriptSite {
public:
    TScriptSite(THostObject* host, TScriptOutcome& outcome, std::wstring fileName)
        : FHost(host), FOutcome(outcome), FFileName(std::move(fileName)) {}
    virtual ~TScriptSite() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IActiveScriptSite)) return E_NOINTERFACE;
        *ppv = static_cast<IActiveScriptSite*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return FRefs.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return FRefs.Release(this); }

    HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unk, ITypeInfo** ti) override {
        return Boundary([&] { return ItemInfo(name, mask, unk, ti); });
    }
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
        return Boundary([&] { return ScriptError(error); });
    }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

private:
    template <class F>
    static HRESULT Boundary(F&& body) noexcept {
        return SafeCallResult(IID_IActiveScriptSite, L"host", std::forward<F>(body));
    }

    HRESULT ItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unk, ITypeInfo** ti) {
        if (unk) *unk = nullptr;
        if (ti) *ti = nullptr;
        if (!name || lstrcmpW(name, L"host") != 0) return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_ITYPEINFO) return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_IUNKNOWN) {
            if (!unk) return E_POINTER;
            *unk = static_cast<IDispatch*>(FHost);
            (*unk)->AddRef();
        }
        return S_OK;
    }
    HRESULT ScriptError(IActiveScriptError* error) {
        if (!error) return E_POINTER;
        TExcepInfo excep;
        error->GetExceptionInfo(excep.Put());
        excep.FillIn();
        const EXCEPINFO& info = excep.Get();
        const std::wstring source = TExcepInfo::Text(info.bstrSource);
        const std::wstring description = TExcepInfo::Text(info.bstrDescription);
        HRESULT code = info.scode ? info.scode : static_cast<HRESULT>(info.wCode);
        if (FHost->QuitPending() && code == kQuitScript) return S_OK;  // host.Quit, not an error
        DWORD context = 0;
        ULONG line = 0;
        LONG column = 0;
        error->GetSourcePosition(&context, &line, &column);
        std::wstring text = FFileName + L"(" + std::to_wstring(line + 1) + L", " + std::to_wstring(column + 1) + L") ";
        if (!source.empty()) text += source + L": ";
        wchar_t hex[16];
        wsprintfW(hex, L"0x%08lX", static_cast<unsigned long>(code));
        text += !description.empty() ? description : L"error " + std::wstring(hex);
        FOutcome.Failed = true;
        FOutcome.Message = text;
        return S_OK;
    }

    TRefCount FRefs;
    // Not counted: RunScript creates the host object before the site and keeps it until after
    // engine->Close().
    THostObject* FHost;
    TScriptOutcome& FOutcome;
    std::wstring FFileName;
};

}  // namespace

void WriteTextLine(DWORD stdHandle, const std::wstring& text) {
    HANDLE h = GetStdHandle(stdHandle);
    // A process without a console can have no standard handle; the line is then dropped silently.
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
    DWORD mode = 0;
    // GetConsoleMode fails for character devices that are not consoles, such as NUL, so both tests
    // are needed. A console gets its own output code page, while files and pipes get the OEM one.
    bool console = GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
    UINT cp = console ? GetConsoleOutputCP() : CP_OEMCP;
    std::wstring line = text + L"\r\n";
    // The first call measures and the second converts. Characters missing from the code page are
    // replaced by its default character.
    int n = WideCharToMultiByte(cp, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return;
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, line.data(), static_cast<int>(line.size()), &bytes[0], n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring DecodeScriptText(const std::string& bytes) {
    auto decode = [](UINT cp, const char* p, size_t n) {
        std::wstring w;
        // MultiByteToWideChar treats a length of 0 as an error, so an empty script, or one holding
        // only a byte order mark, returns early.
        if (n == 0) return w;
        int len = MultiByteToWideChar(cp, 0, p, static_cast<int>(n), nullptr, 0);
        w.resize(static_cast<size_t>(len > 0 ? len : 0));
        if (len > 0) MultiByteToWideChar(cp, 0, p, static_cast<int>(n), &w[0], len);
        return w;
    };
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // UTF-16 little-endian text is copied as it stands, two bytes to a character. A stray last
        // byte is dropped: 7 bytes give (7 - 2) / 2 = 2 characters.
        std::wstring w((bytes.size() - 2) / 2, L'\0');
        if (!w.empty()) memcpy(&w[0], bytes.data() + 2, w.size() * 2);
        return w;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return decode(CP_UTF8, bytes.data() + 3, bytes.size() - 3);
    // Text without a mark is read in the system's ANSI code page, so a UTF-8 script needs its mark
    // for characters outside ASCII to come out right.
    return decode(CP_ACP, bytes.data(), bytes.size());
}

TScriptOutcome RunScript(const TScriptJob& job) {
    TScriptOutcome outcome;
    ComRef<THostObject> host(new THostObject(job, outcome));
    ComRef<TScriptSite> site(new TScriptSite(host.Get(), outcome, job.FileName));

    CLSID clsid;
    ComRef<IActiveScript> engine;
    HRESULT hr = CLSIDFromProgID(L"JScript", &clsid);
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript, engine.PutVoid());
    if (FAILED(hr)) {
        outcome.Failed = true;
        outcome.Message = L"orvelhost: the JScript engine is not available: " + AnsiToWide(SysErrorMessage(hr));
        return outcome;
    }
    ComRef<IActiveScriptParse32> parse = engine.Query<IActiveScriptParse32>();
    hr = parse ? S_OK : E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = engine->SetScriptSite(site.Get());
    if (SUCCEEDED(hr)) hr = parse->InitNew();
    if (SUCCEEDED(hr)) hr = engine->AddNamedItem(L"host", SCRIPTITEM_ISVISIBLE);
    if (SUCCEEDED(hr)) hr = engine->SetScriptState(SCRIPTSTATE_STARTED);
    if (FAILED(hr)) {
        engine->Close();
        outcome.Failed = true;
        outcome.Message = L"orvelhost: the JScript engine cannot start: " + AnsiToWide(SysErrorMessage(hr));
        return outcome;
    }
    // In the started state the text runs at once; an error reaches the site first.
    TExcepInfo info;
    hr = parse->ParseScriptText(job.Text.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE, nullptr,
                                info.Put());
    if (FAILED(hr) && !outcome.Failed && !host->QuitPending()) {
        outcome.Failed = true;
        outcome.Message = job.FileName + L": " + AnsiToWide(SysErrorMessage(hr));
    }
    engine->Close();
    return outcome;
}
