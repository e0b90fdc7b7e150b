// Platform layer: the system's exception classes, assertions, ANSI/wide text,
// formatting, system error texts and interface-pointer text.
#pragma once

#include "UComRef.h"

#include <windows.h>
#include <exception>
#include <string>

// Base of every error the system raises itself; carries a message (ANSI, code page of
// the process) and a help context.
class Exception : public std::exception {
public:
    explicit Exception(std::string message, int helpContext = 0)
        : FMessage(std::move(message)), FHelpContext(helpContext) {}
    const std::string& Message() const noexcept { return FMessage; }
    int HelpContext() const noexcept { return FHelpContext; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
    int FHelpContext;
};

#define ORVEL_DECLARE_EXCEPTION(Name, Base)              \
    class Name : public Base {                           \
    public:                                              \
        using Base::Base;                                \
    };

ORVEL_DECLARE_EXCEPTION(EAssertionFailed, Exception)
ORVEL_DECLARE_EXCEPTION(EConvertError, Exception)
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
    EOleException(std::string message, HRESULT code, std::string source, std::string helpFile,
                  int helpContext)
        : EOleSysError(std::move(message), code, helpContext),
          FSource(std::move(source)), FHelpFile(std::move(helpFile)) {}
    const std::string& Source() const noexcept { return FSource; }
    const std::string& HelpFile() const noexcept { return FHelpFile; }

private:
    std::string FSource;
    std::string FHelpFile;
};

// printf-style formatting into an ANSI string.
std::string Format(const char* fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// "Assertion failure (<unit file>, line N)" or "<message> (<unit file>, line N)".
[[noreturn]] void AssertionFailed(const char* message, const char* unitFile, int line);

// Assertions name the unit's source file and the line that the unit's contract gives.
#define ORVEL_ASSERT(cond, unitFile, line)                                     \
    do {                                                                       \
        if (!(cond)) ::AssertionFailed("Assertion failure", unitFile, line);   \
    } while (0)
#define ORVEL_ASSERT_MSG(cond, message, unitFile, line)                        \
    do {                                                                       \
        if (!(cond)) ::AssertionFailed(message, unitFile, line);               \
    } while (0)

// Text conversion between the process's ANSI code page and UTF-16. Characters the
// code page cannot hold become its replacement character.
std::wstring AnsiToWide(const std::string& s);
std::string WideToAnsi(const wchar_t* s, size_t len);
std::string WideToAnsi(const std::wstring& s);
// BSTR forms for COM boundaries (a null BSTR is the empty text).
BSTR AnsiToBstr(const std::string& s);
std::string BstrToAnsi(BSTR s);

// The system's message text for an error code, trailing blanks and dots removed.
std::string SysErrorMessage(DWORD code);
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseOSError(DWORD code);

// Trims characters with codes up to 32 at both ends (the system's idea of blank).
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
std::string UpperCaseAscii(std::string s);
std::string LowerCaseAscii(std::string s);
bool SameTextAscii(const std::string& a, const std::string& b);
// Strict signed 32-bit decimal (or $hex) conversion; raises EConvertError.
int StrToInt(const std::string& s);

// Interface pointer as signed 32-bit decimal text, and back (with a reference added).
std::string IntfToStr(IUnknown* intf);
// Raises "Pointer on IUnknown in string %s is invalid" when the address is no live
// interface of this process (checked before it is touched).
ComRef<IUnknown> StrToIntf(const std::string& text);

// Message box without owner, the executable's path as caption.
int AppMessageBox(const std::string& text, UINT flags);
[[noreturn]] void FatalError(const std::string& text);
