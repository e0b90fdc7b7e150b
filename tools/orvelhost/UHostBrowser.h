// The browser side of the host's slave windows. Without an HTML engine in the process
// the host provides the objects a page script reaches itself: the browser control
// (IWebBrowser2), its document (an HTML document answering IHTMLDocument2, or a
// document that is not HTML) and the HTML page's window object, which scripts call
// through IDispatch. Members the host does not use answer E_NOTIMPL.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtml.h>

#include "HostNotImpl.h"
#include "UComRef.h"

#include <atomic>
#include <string>

// A counted object over one interface chain: answers IUnknown, IDispatch and the
// interfaces its class names in Answers().
template <class Base>
class TComObject : public Base {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) && !Answers(iid)) return E_NOINTERFACE;
        *ppv = static_cast<Base*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return FRefs.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return FRefs.Release(this); }
    long RefCount() const noexcept { return FRefs.Count(); }

protected:
    virtual bool Answers(REFIID) const { return false; }

private:
    TRefCount FRefs;
};

enum class TSlaveKind { Html, None, Text };

// "html", "none", "text" (ASCII case ignored); false for any other word.
[[nodiscard]] bool ParseSlaveKind(const std::string& word, TSlaveKind& kind);
const char* SlaveKindName(TSlaveKind kind);

// The window object of an HTML page; scripts read and write its name.
class TPageWindow : public TComObject<THTMLWindow2NotImpl> {
public:
    explicit TPageWindow(std::wstring name) : FName(std::move(name)) {}

    HRESULT STDMETHODCALLTYPE get_name(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE put_name(BSTR v) override;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT* argErr) override;

protected:
    bool Answers(REFIID iid) const override;

private:
    std::wstring FName;
};

// An HTML document: its parent window is the page's window object.
class THTMLDocument : public TComObject<THTMLDocument2NotImpl> {
public:
    explicit THTMLDocument(ComRef<IHTMLWindow2> window) : FWindow(std::move(window)) {}
    HRESULT STDMETHODCALLTYPE get_parentWindow(IHTMLWindow2** p) override;

protected:
    bool Answers(REFIID iid) const override;

private:
    ComRef<IHTMLWindow2> FWindow;
};

// A document that is not HTML (a text file shown by the browser): IDispatch only.
class TTextDocument : public TComObject<TDispatchNotImpl> {};

// The browser control of a slave window: its OLE object answers IWebBrowser2 and gives
// the loaded document, or null when nothing is loaded.
class TWebBrowser : public TComObject<TWebBrowser2NotImpl> {
public:
    explicit TWebBrowser(ComRef<IDispatch> document) : FDocument(std::move(document)) {}
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** p) override;

protected:
    bool Answers(REFIID iid) const override;

private:
    ComRef<IDispatch> FDocument;
};

// The browser control of slave window `number` showing a page of the given kind; the
// window object of an HTML page is named "slave<number>".
ComRef<IUnknown> CreateSlaveBrowser(TSlaveKind kind, int number);
