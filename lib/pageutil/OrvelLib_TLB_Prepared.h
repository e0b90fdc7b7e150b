// Interfaces of the page utility library: IOrvel and its coclass from the type library,
// and IMainForm, the host's main form as the library calls it.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtml.h>
#include <unknwn.h>

// winbase.h maps GetUserName to GetUserNameA; IOrvel has a method of that name.
#ifdef GetUserName
#undef GetUserName
#endif

#include "OrvelLib_h.h"

// The host's main form ({922B133E-019A-4ECE-925C-5795FCDD7803}). Implemented by the host;
// called on the thread of the page utility object. Methods return their results directly.
// Window numbers count from 1. Titles are ANSI text (code page of the process).
struct IMainForm : public IUnknown {
    // The browser control of a slave window, as a new reference (caller releases), or null.
    // The control answers IBrowserControl.
    virtual IUnknown* STDMETHODCALLTYPE GetSlaveBrowser(int index) = 0;
    virtual void STDMETHODCALLTYPE CloseSlave(int index) = 0;
    // The title as a new string allocated with CoTaskMemAlloc (caller frees), or null.
    virtual char* STDMETHODCALLTYPE GetTitle() = 0;
    virtual void STDMETHODCALLTYPE SetTitle(const char* title) = 0;
};
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IMainForm, 0x922B133E, 0x019A, 0x4ECE, 0x92, 0x5C, 0x57, 0x95, 0xFC, 0xDD, 0x78, 0x03)
#endif
extern const IID IID_IMainForm;
