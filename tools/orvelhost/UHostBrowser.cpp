/*
 * Builds and serves the chain of objects that a page script walks: the browser gives its document,
 * and an HTML document gives its window object. CreateSlaveBrowser puts the chain together from
 * the inside out, as each object receives the next one in its constructor. A late-bound script
 * reaches the window's name through GetIDsOfNames and then Invoke, which end in the same get_name
 * and put_name as a direct call.
 */
#include "UHostBrowser.h"

#include "USysUtils.h"

#include <mshtmdid.h>

// Leaves kind untouched when the word is unknown.
bool ParseSlaveKind(const std::string& word, TSlaveKind& kind) {
    static const struct {
        const char* Name;
        TSlaveKind Kind;
    } kKinds[] = {{"html", TSlaveKind::Html}, {"none", TSlaveKind::None}, {"text", TSlaveKind::Text}};
    for (const auto& k : kKinds) {
        if (SameTextAscii(word, k.Name)) {
            kind = k.Kind;
            return true;
        }
    }
    return false;
}

const char* SlaveKindName(TSlaveKind kind) {
    switch (kind) {
        case TSlaveKind::Html:
            return "html";
        case TSlaveKind::None:
            return "none";
        case TSlaveKind::Text:
            return "text";
    }
    return "?";
}

HRESULT STDMETHODCALLTYPE TPageWindow::get_name(BSTR* p) {
    if (!p) return E_POINTER;
    *p = SysAllocStringLen(FName.data(), static_cast<UINT>(FName.size()));
    return *p ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE TPageWindow::put_name(BSTR v) {
    // A null BSTR stands for the empty string. The length comes from the BSTR itself, so embedded
    // zero characters are kept.
    FName.assign(v ? v : L"", v ? SysStringLen(v) : 0);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TPageWindow::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TPageWindow::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    // Names after the first would be argument names, and a property read or written this way has
    // none.
    if (count != 1 || !names[0] || lstrcmpiW(names[0], L"name") != 0) return DISP_E_UNKNOWNNAME;
    ids[0] = DISPID_IHTMLWINDOW2_NAME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TPageWindow::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                              EXCEPINFO*, UINT* argErr) {
    if (id != DISPID_IHTMLWINDOW2_NAME) return DISP_E_MEMBERNOTFOUND;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        Variant text;
        // The value is converted into a variant of its own, leaving the caller's argument as it
        // was; a script may thus assign the number 5 and get the name "5".
        HRESULT hr = VariantChangeType(text.Put(), &params->rgvarg[0], 0, VT_BSTR);
        if (FAILED(hr)) {
            if (argErr) *argErr = 0;
            return DISP_E_TYPEMISMATCH;
        }
        return put_name(V_BSTR(&text.Ref()));
    }
    // Tested as a bit, since script engines may ask for a property get and a method call together.
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (!result) return S_OK;
    VariantInit(result);
    // The type is set first: if get_name fails, the result is a null BSTR, which is still a valid
    // variant to clear.
    V_VT(result) = VT_BSTR;
    return get_name(&V_BSTR(result));
}

// Name only interfaces from the base's own inheritance chain here, because QueryInterface returns
// the same Base pointer for each of them.
bool TPageWindow::Answers(REFIID iid) const {
    return IsEqualIID(iid, IID_IHTMLWindow2) || IsEqualIID(iid, IID_IHTMLFramesCollection2);
}

HRESULT STDMETHODCALLTYPE THTMLDocument::get_parentWindow(IHTMLWindow2** p) {
    if (!p) return E_POINTER;
    *p = FWindow.CopyOut();
    return S_OK;
}

bool THTMLDocument::Answers(REFIID iid) const {
    return IsEqualIID(iid, IID_IHTMLDocument2) || IsEqualIID(iid, IID_IHTMLDocument);
}

HRESULT STDMETHODCALLTYPE TWebBrowser::get_Document(IDispatch** p) {
    if (!p) return E_POINTER;
    *p = FDocument.CopyOut();
    return S_OK;
}

bool TWebBrowser::Answers(REFIID iid) const {
    return IsEqualIID(iid, IID_IWebBrowser2) || IsEqualIID(iid, IID_IWebBrowserApp) || IsEqualIID(iid, IID_IWebBrowser);
}

ComRef<IUnknown> CreateSlaveBrowser(TSlaveKind kind, int number) {
    ComRef<IDispatch> document;
    switch (kind) {
        case TSlaveKind::Html: {
            ComRef<IHTMLWindow2> window(new TPageWindow(L"slave" + std::to_wstring(number)));
            document = ComRef<IDispatch>(new THTMLDocument(window));
            break;
        }
        case TSlaveKind::Text:
            document = ComRef<IDispatch>(new TTextDocument());
            break;
        // The browser is still created, with a null document.
        case TSlaveKind::None:
            break;
    }
    return ComRef<IUnknown>(new TWebBrowser(document));
}
