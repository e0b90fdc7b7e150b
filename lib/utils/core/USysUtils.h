// Platform layer: the Windows-bound exception classes, ANSI/wide text, system error
// texts and interface-pointer text (the portable core is USysCore.h).
#pragma once

#include "UComRef.h"
#include "UStrCore.h"
#include "USysCore.h"

#include <windows.h>
#include <exception>
#include <string>

ORVEL_DECLARE_EXCEPTION(EIntfCastError, Exception)
ORVEL_DECLARE_EXCEPTION(EOleError, Exception)
ORVEL_DECLARE_EXCEPTION(EOleRegistrationError, EOleError)

// A system call failed: the message is the system's text for the code.
class EOSError : public Exception {
public:
    EOSError(std::string message, DWORD code) : Exception(std::move(message)), FErrorCode(code) {}
    DWORD ErrorCode() const noexcept { return FErrorCode; }

private:
    DWORD FErrorCode;
};

// An error that carries a COM error code; it is returned unchanged at a COM boundary.
class EOleSysError : public EOleError {
public:
    EOleSysError(std::string message, HRESULT code, int helpContext = 0)
        : EOleError(std::move(message), helpContext), FErrorCode(code) {}
    HRESULT ErrorCode() const noexcept { return FErrorCode; }

private:
    HRESULT FErrorCode;
};

// A failed COM call as seen by its caller: the callee's error information.
class EOleException : public EOleSysError {
public:
    EOleException(std::string message, HRESULT code, std::string source, std::string helpFile, int helpContext)
        : EOleSysError(std::move(message), code, helpContext),
          FSource(std::move(source)),
          FHelpFile(std::move(helpFile)) {}
    const std::string& Source() const noexcept { return FSource; }
    const std::string& HelpFile() const noexcept { return FHelpFile; }

private:
    std::string FSource;
    std::string FHelpFile;
};

// Text conversion between the process's ANSI code page and UTF-16. Characters the
// code page cannot hold become its replacement character.
std::wstring AnsiToWide(const std::string& s);
std::string WideToAnsi(const wchar_t* s, size_t len);
std::string WideToAnsi(const std::wstring& s);
// Between UTF-8 (URI text, file names in URLs) and UTF-16.
std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& s);
// True when the text comes back unchanged from the ANSI code page: no character lost
// or replaced by a look-alike on the way.
bool AnsiHoldsWide(const wchar_t* s, size_t len);
// BSTR forms for COM boundaries (a null BSTR is the empty text).
BSTR AnsiToBstr(const std::string& s);
std::string BstrToAnsi(BSTR s);

// The system's message text for an error code, trailing blanks and dots removed.
std::string SysErrorMessage(DWORD code);
// The same text with its insert "%1" (the file or object the system names, as in "%1 is
// not a valid Win32 application") filled with insert, so that no placeholder is shown.
std::string SysErrorMessage(DWORD code, const std::string& insert);
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseOSError(DWORD code);

std::string UpperCaseAscii(std::string s);
std::string LowerCaseAscii(std::string s);
bool SameTextAscii(const std::string& a, const std::string& b);

// Interface pointer as signed 32-bit decimal text, and back (with a reference added).
std::string IntfToStr(IUnknown* intf);
// Raises "Pointer on IUnknown in string %s is invalid" when the address is no live
// interface of this process (checked before it is touched).
ComRef<IUnknown> StrToIntf(const std::string& text);

// Message box without owner, the executable's path as caption.
int AppMessageBox(const std::string& text, UINT flags);

// ---- Modules
// The module whose code calls this (every module links this library of its own), found
// from an address inside it. flags: more flags of GetModuleHandleEx; by default no
// reference is taken, 0 takes one that the caller gives back.
HMODULE ThisModule(DWORD flags = GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
// Full file name of a loaded module (null: the process's executable), of any length.
std::wstring ModuleFileNameW(HMODULE module);
std::string ModuleFileName(HMODULE module);

// ---- Text comparison in the user's locale, letter case ignored (Cyrillic included):
// -1, 0 or 1. Raises the system's error when the comparison cannot be made.
int CompareTextLocale(const std::string& a, const std::string& b);
int CompareTextLocale(const char* a, size_t aLength, const char* b, size_t bLength);
bool SameTextLocale(const std::string& a, const std::string& b);
[[noreturn]] void FatalError(const std::string& text);
