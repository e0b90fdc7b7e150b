// The portable core of the platform layer: the base exception, assertions and
// formatting. No Windows here, so it also builds natively (sanitizer runs).
#pragma once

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

#define ORVEL_DECLARE_EXCEPTION(Name, Base) \
    class Name : public Base {              \
    public:                                 \
        using Base::Base;                   \
    };

ORVEL_DECLARE_EXCEPTION(EAssertionFailed, Exception)
ORVEL_DECLARE_EXCEPTION(EConvertError, Exception)

// printf-style formatting into an ANSI string.
std::string Format(const char* fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The platform's integer conversion: blanks (codes up to 32) around the number are
// ignored; an optional sign, then decimal within the signed 32-bit range, or up to eight
// hexadecimal digits (either case) after "$", "x" or "0x" (either case), which cover the
// whole unsigned range and are taken as its two's-complement value (a sign negates that
// modulo 2^32). Anything else raises EConvertError "'%s' is not a valid integer value".
int StrToInt(const std::string& text);

// "Assertion failure (<unit file>, line N)" or "<message> (<unit file>, line N)".
[[noreturn]] void AssertionFailed(const char* message, const char* unitFile, int line);

// Assertions name the unit's source file and the line that the unit's contract gives.
#define ORVEL_ASSERT(cond, unitFile, line)                                   \
    do {                                                                     \
        if (!(cond)) ::AssertionFailed("Assertion failure", unitFile, line); \
    } while (0)
#define ORVEL_ASSERT_MSG(cond, message, unitFile, line)          \
    do {                                                         \
        if (!(cond)) ::AssertionFailed(message, unitFile, line); \
    } while (0)
