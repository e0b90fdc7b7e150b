// Portable stand-in for the platform layer in the native (sanitizer) build of the
// containers: the base exception, assertions and Format, nothing of Windows.
#pragma once

#include <exception>
#include <string>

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

class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void AssertionFailed(const char* message, const char* unitFile, int line);

#define ORVEL_ASSERT(cond, unitFile, line)                                     \
    do {                                                                       \
        if (!(cond)) ::AssertionFailed("Assertion failure", unitFile, line);   \
    } while (0)
