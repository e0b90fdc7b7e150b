// The page utility object's host-window methods against host objects of the host
// program: window numbers, the road to the page's window object, failures passed on and
// every reference given back.
#include "ServerModule.h"
#include "TestSupport.h"
#include "UComUtils.h"
#include "UHostForm.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace {

std::string TakeErrorDescription() { return testsupport::ErrorInfo::Take().Description; }

// ASSERT_EQ leaves the function on failure, which needs a void return type. The description is
// written through ICreateErrorInfo, but the thread's error slot takes the same object as
// IErrorInfo.
void SetError(const char* text) {
    ComRef<ICreateErrorInfo> c;
    ASSERT_EQ(S_OK, CreateErrorInfo(c.Put()));
    BStr d(AnsiToWide(text));
    c->SetDescription(d.Get());
    ComRef<IErrorInfo> ei = c.Query<IErrorInfo>();
    SetErrorInfo(0, ei.Get());
}

// A host that records what the library asks and can fail each call through the
// thread's error object.
class TTestForm : public TComObject<TDispatchNotImpl>, public IMainForm {
public:
    // Keyed by window number, not by script index; the references here keep the browsers alive.
    std::map<int, ComRef<IUnknown>> Browsers;
    // Asked takes every request, even one that then fails; Closed takes only the closes that
    // succeeded.
    std::vector<int> Asked, Closed;
    std::string TitleText = "start";
    // Null lets the calls succeed. Only the pointer is kept, so the text must outlive its use.
    const char* FailWith = nullptr;

    // The cast picks the IMainForm part of the object, whose address can differ from that of the
    // dispatch part. The reference added here belongs to the caller.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (IsEqualIID(iid, __uuidof(IMainForm))) {
            *ppv = static_cast<IMainForm*>(this);
            AddRef();
            return S_OK;
        }
        return TComObject<TDispatchNotImpl>::QueryInterface(iid, ppv);
    }
    // Calls through either interface end in the one count of TComObject, so the object lives until
    // both kinds of references are gone.
    ULONG STDMETHODCALLTYPE AddRef() override { return TComObject<TDispatchNotImpl>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TComObject<TDispatchNotImpl>::Release(); }

    // Null alone means that there is no such browser; null with the thread's error object set
    // means that the call failed. The return type has no room for an HRESULT.
    IUnknown* STDMETHODCALLTYPE GetSlaveBrowser(int index) override {
        Asked.push_back(index);
        if (Fail()) return nullptr;
        auto it = Browsers.find(index);
        return it == Browsers.end() ? nullptr : it->second.CopyOut();
    }
    void STDMETHODCALLTYPE CloseSlave(int index) override {
        if (!Fail()) Closed.push_back(index);
    }
    // The caller gets its own copy from the COM task allocator and has to free it with
    // CoTaskMemFree. The extra byte holds the terminating zero.
    char* STDMETHODCALLTYPE GetTitle() override {
        if (Fail()) return nullptr;
        char* p = static_cast<char*>(CoTaskMemAlloc(TitleText.size() + 1));
        memcpy(p, TitleText.c_str(), TitleText.size() + 1);
        return p;
    }
    // title must not be null, because std::string cannot be assigned from a null pointer.
    void STDMETHODCALLTYPE SetTitle(const char* title) override {
        if (!Fail()) TitleText = title;
    }

private:
    bool Fail() {
        if (!FailWith) return false;
        SetError(FailWith);
        return true;
    }
};

// A read that fails: nothing handed out, the error's text given, hr returned.
template <class T>
HRESULT FailedRead(T** p, const char* text, HRESULT hr) {
    *p = nullptr;
    SetError(text);
    return hr;
}

// A browser whose document read fails, and an HTML document whose window read fails.
class TFailingBrowser : public TWebBrowser {
public:
    TFailingBrowser() : TWebBrowser(nullptr) {}
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** p) override {
        return FailedRead(p, "document is locked", E_ACCESSDENIED);
    }
};
class TFailingDocument : public THTMLDocument {
public:
    TFailingDocument() : THTMLDocument(nullptr) {}
    HRESULT STDMETHODCALLTYPE get_parentWindow(IHTMLWindow2** p) override {
        return FailedRead(p, "window is gone", E_ABORT);
    }
};

// An object without IHTMLWindow2 leaves w empty and is not called, so a wrong window shows up as a
// wrong name and not as a crash.
std::wstring NameOf(IUnknown* window) {
    ComRef<IHTMLWindow2> w = ComRef<IUnknown>(window).Query<IHTMLWindow2>();
    BStr name;
    if (w) w->get_name(name.Put());
    return name.Str();
}

// The order of the members matters: they are built from top to bottom and destroyed in reverse, so
// Orvel is released while Module still exists. Form is a plain pointer for looking inside the
// host; FormRef is what keeps it alive.
struct Fixture {
    ServerModule Module;
    ComRef<IOrvel> Orvel = Module.NewOrvel();
    TTestForm* Form = new TTestForm();
    ComRef<IDispatch> FormRef{static_cast<TDispatchNotImpl*>(Form)};
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure
    // here is recorded and the test goes on.
    Fixture() { EXPECT_EQ(S_OK, Orvel->SetHostInfo(FormRef.Get())); }
};

}  // namespace

TEST(HostWindows, ScriptIndexIsWindowNumberMinusOne) {
    Fixture f;
    // Number 2 is left out, so an index passed on without the added one would find a wrong browser
    // or none: index 0 has to reach 1 and index 2 has to reach 3.
    for (int n : {1, 3}) f.Form->Browsers[n] = CreateSlaveBrowser(TSlaveKind::Html, n);
    ComRef<IUnknown> w1, w3, none;
    EXPECT_EQ(S_OK, f.Orvel->GetSlaveWindow(0, w1.Put()));
    EXPECT_EQ(S_OK, f.Orvel->GetSlaveWindow(2, w3.Put()));
    EXPECT_EQ(L"slave1", NameOf(w1.Get()));
    EXPECT_EQ(L"slave3", NameOf(w3.Get()));
    // The largest index has no number the host could take: refused, the host not asked
    // (it once wrapped to the smallest number). The smallest index is passed on as it is.
    EXPECT_EQ(E_UNEXPECTED, f.Orvel->GetSlaveWindow(LONG_MAX, none.Put()));
    EXPECT_EQ("TOrvel.GetSlaveWindow: slave window index 2147483647 is out of range", TakeErrorDescription());
    EXPECT_FALSE(none);
    EXPECT_EQ(E_UNEXPECTED, f.Orvel->GetSlaveWindow(LONG_MIN, none.Put()));
    EXPECT_EQ("TOrvel.GetSlaveWindow: the host has no browser control for slave window -2147483647",
              TakeErrorDescription());
    // The refused largest index left no entry, while the smallest one arrived as INT_MIN + 1.
    EXPECT_EQ((std::vector<int>{1, 3, INT_MIN + 1}), f.Form->Asked);
    EXPECT_EQ(S_OK, f.Orvel->CloseSlaveWindow(0));
    // The form has no browser 5 and does not check, so the close is simply recorded.
    EXPECT_EQ(S_OK, f.Orvel->CloseSlaveWindow(4));
    EXPECT_EQ(E_UNEXPECTED, f.Orvel->CloseSlaveWindow(LONG_MAX));
    EXPECT_EQ("TOrvel.CloseSlaveWindow: slave window index 2147483647 is out of range", TakeErrorDescription());
    EXPECT_EQ(S_OK, f.Orvel->CloseSlaveWindow(LONG_MIN));
    EXPECT_EQ((std::vector<int>{1, 5, INT_MIN + 1}), f.Form->Closed);
}

// Every path gives back what it took: the browser, its document and the page window keep
// only the references they had before the call.
TEST(HostWindows, DocumentKindsAndReferences) {
    Fixture f;
    auto* window = new TPageWindow(L"page");
    ComRef<IHTMLWindow2> windowRef(window);
    auto* html = new THTMLDocument(windowRef);
    auto* text = new TTextDocument();
    auto* failingDoc = new TFailingDocument();
    // These references keep the documents alive to the end, so that their counts can still be read
    // through the plain pointers after a browser is gone.
    ComRef<IDispatch> keep[] = {ComRef<IDispatch>(html), ComRef<IDispatch>(text), ComRef<IDispatch>(failingDoc)};
    struct Case {
        TWebBrowser* Browser;
        HRESULT Expect;
        const char* Error;
        bool Window;
    } cases[] = {
        {new TWebBrowser(ComRef<IDispatch>(html)), S_OK, "", true},
        {new TWebBrowser(nullptr), S_OK, "", false},
        {new TWebBrowser(ComRef<IDispatch>(text)), S_OK, "", false},
        {new TFailingBrowser(), E_ACCESSDENIED, "document is locked", false},
        {new TWebBrowser(ComRef<IDispatch>(failingDoc)), E_ABORT, "window is gone", false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        // The form's map is the only owner of the browser. Storing the next one releases it, so
        // c.Browser may be used only until the next round.
        f.Form->Browsers[1] = ComRef<IUnknown>(c.Browser);
        // Read after the map took its reference, so that one is part of the number to return to.
        long browserRefs = c.Browser->RefCount(), htmlRefs = html->RefCount(), textRefs = text->RefCount(),
             windowRefs = window->RefCount(), failingRefs = failingDoc->RefCount();
        // A value that is neither null nor a real object: if the method left the result unwritten,
        // the null check below would notice.
        IUnknown* result = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(c.Expect, f.Orvel->GetSlaveWindow(0, &result)) << i;
        EXPECT_EQ(c.Error, TakeErrorDescription()) << i;
        EXPECT_EQ(c.Window, result != nullptr) << i;
        if (result) {
            EXPECT_EQ(L"page", NameOf(result));
            // The result holds exactly one new reference, which has to be released before the
            // counts are compared again.
            EXPECT_EQ(windowRefs + 1, window->RefCount());
            result->Release();
        }
        EXPECT_EQ(browserRefs, c.Browser->RefCount()) << i;
        EXPECT_EQ(htmlRefs, html->RefCount()) << i;
        EXPECT_EQ(textRefs, text->RefCount()) << i;
        EXPECT_EQ(windowRefs, window->RefCount()) << i;
        EXPECT_EQ(failingRefs, failingDoc->RefCount()) << i;
    }
}

TEST(HostWindows, ControlWithoutBrowserInterfaceIsACastError) {
    Fixture f;
    auto* notABrowser = new TTextDocument();
    f.Form->Browsers[2] = ComRef<IUnknown>(notABrowser);
    ComRef<IUnknown> w;
    EXPECT_EQ(E_UNEXPECTED, f.Orvel->GetSlaveWindow(1, w.Put()));
    EXPECT_EQ("Interface not supported", TakeErrorDescription());
    // Only the map's reference is left, so the failed interface query kept nothing.
    EXPECT_EQ(1, notABrowser->RefCount());
}

TEST(HostWindows, TitlesAreAnsiText) {
    Fixture f;
    // Windows-1251 has the euro sign but not U+4E2D, so only the latter is lost.
    BStr title(L"\u041F\u0440\u0438\u0432\u0435\u0442 \u4E2D\u20AC!");
    EXPECT_EQ(S_OK, f.Orvel->SetHostAppTitle(title.Get()));
    // Characters outside the code page reach the host as its replacement character.
    EXPECT_EQ(testsupport::Cp1251(u8"Привет ?€!"), f.Form->TitleText);
    BStr back;
    EXPECT_EQ(S_OK, f.Orvel->GetHostAppTitle(back.Put()));
    // The title is read back from the stored bytes, so the lost character stays a question mark.
    EXPECT_EQ(std::wstring(L"\u041F\u0440\u0438\u0432\u0435\u0442 ?\u20AC!"), back.Str());
    // A null BSTR counts as an empty string in COM.
    EXPECT_EQ(S_OK, f.Orvel->SetHostAppTitle(nullptr));
    EXPECT_EQ("", f.Form->TitleText);
}

// A host call that fails through the error object makes the method fail with its text.
TEST(HostWindows, HostFailuresPassOn) {
    Fixture f;
    // The browser does exist, so the failure below can come only from the error object.
    f.Form->Browsers[1] = CreateSlaveBrowser(TSlaveKind::Html, 1);
    f.Form->FailWith = "Окно занято";
    const std::string expect = "Окно занято";
    ComRef<IUnknown> w;
    EXPECT_EQ(E_UNEXPECTED, f.Orvel->GetSlaveWindow(0, w.Put()));
    EXPECT_EQ(expect, TakeErrorDescription());
    EXPECT_EQ(E_UNEXPECTED, f.Orvel->CloseSlaveWindow(0));
    EXPECT_EQ(expect, TakeErrorDescription());
    BStr t(L"x");
    EXPECT_EQ(E_UNEXPECTED, f.Orvel->SetHostAppTitle(t.Get()));
    EXPECT_EQ(expect, TakeErrorDescription());
    // t still holds "x" from the call before; the null check below shows that the failed read left
    // no old text behind.
    EXPECT_EQ(E_UNEXPECTED, f.Orvel->GetHostAppTitle(t.Put()));
    EXPECT_EQ(expect, TakeErrorDescription());
    EXPECT_EQ(nullptr, t.Get());
    EXPECT_TRUE(f.Form->Closed.empty());
    EXPECT_EQ("start", f.Form->TitleText);
    // A stale error of an earlier call is not taken for the host's failure.
    f.Form->FailWith = nullptr;
    // The host sets no error in this call, so success requires that what was in the slot
    // beforehand is not counted.
    SetError("stale");
    EXPECT_EQ(S_OK, f.Orvel->CloseSlaveWindow(0));
}

TEST(HostWindows, NoHostAssertions) {
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    auto* form = new TTestForm();
    // This reference keeps the form alive after the library has let go of it, so its records can
    // be read in both rounds.
    ComRef<IDispatch> formRef(static_cast<TDispatchNotImpl*>(form));
    ComRef<IDispatch> notAHost(new TTextDocument());
    // Never given a host, and left without one by a second SetHostInfo that fails.
    for (bool hadHost : {false, true}) {
        // The round without a host has to come first, since the object is shared and the second
        // round gives it one.
        if (hadHost) {
            EXPECT_EQ(S_OK, o->SetHostInfo(formRef.Get()));
            EXPECT_EQ(E_UNEXPECTED, o->SetHostInfo(notAHost.Get()));
            EXPECT_EQ("Assertion failure (UOrvel.cpp, line 50)", TakeErrorDescription());
            // Only formRef is left: the failed second call released the earlier host as well.
            EXPECT_EQ(1, form->RefCount());
        }
        ComRef<IUnknown> w;
        BStr t(L"x");
        EXPECT_EQ(E_UNEXPECTED, o->GetSlaveWindow(0, w.Put()));
        EXPECT_EQ("Assertion failure (UOrvel.cpp, line 62)", TakeErrorDescription());
        EXPECT_EQ(E_UNEXPECTED, o->CloseSlaveWindow(0));
        EXPECT_EQ("Assertion failure (UOrvel.cpp, line 151)", TakeErrorDescription());
        EXPECT_EQ(E_UNEXPECTED, o->SetHostAppTitle(t.Get()));
        EXPECT_EQ("Assertion failure (UOrvel.cpp, line 90)", TakeErrorDescription());
        EXPECT_EQ(E_UNEXPECTED, o->GetHostAppTitle(t.Put()));
        EXPECT_EQ("Assertion failure (UOrvel.cpp, line 79)", TakeErrorDescription());
        // The methods failed before reaching the form, even in the round where it had been the
        // host.
        EXPECT_TRUE(form->Asked.empty() && form->Closed.empty());
    }
}
