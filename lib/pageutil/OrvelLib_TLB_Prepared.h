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

// The host's main form ({922B133E-019A-4ECE-925C-5795FCDD7803}), implemented by the host
// and called on the thread of the page utility object, without marshalling. The methods
// return their results directly. Window numbers count from 1; the host decides what a
// number that names no window does.
//
// Contract between host and library:
// - The browser control travels as its OLE object: GetSlaveBrowser hands a new reference
//   (the caller releases it) to the embedded web-browser control, whose default interface
//   the library asks for (IWebBrowser2), or null when there is no such control.
// - Titles are ANSI text in the process's code page. GetTitle returns a new zero-ended
//   string allocated with CoTaskMemAlloc, which the caller frees with CoTaskMemFree (null
//   counts as the empty title); SetTitle's text stays the caller's, the host copies it.
// - Exceptions never cross the interface. A call that fails sets the thread's error
//   object (SetErrorInfo) with the error's description and returns (null for the two
//   results); a call that succeeds leaves the error object empty. The library clears the
//   error object before each call and raises what it finds there afterwards.
struct IMainForm : public IUnknown {
    virtual IUnknown* STDMETHODCALLTYPE GetSlaveBrowser(int index) = 0;
    virtual void STDMETHODCALLTYPE CloseSlave(int index) = 0;
    virtual char* STDMETHODCALLTYPE GetTitle() = 0;
    virtual void STDMETHODCALLTYPE SetTitle(const char* title) = 0;
};
__CRT_UUID_DECL(IMainForm, 0x922B133E, 0x019A, 0x4ECE, 0x92, 0x5C, 0x57, 0x95, 0xFC, 0xDD, 0x78, 0x03)
