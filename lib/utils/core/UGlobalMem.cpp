#include "UGlobalMem.h"

#include "USysUtils.h"

namespace {
const char kUnit[] = "UGlobalMem.cpp";
const DWORD kValueBuffer = 260;  // the entry holds at most 259 characters
}  // namespace

std::string GetGlobalMemName(const std::string& name) {
    return Format("%s_%X", name.c_str(), static_cast<unsigned>(GetCurrentProcessId()));
}

void SaveStrToGlobalMem(const std::string& name, const std::string& value) {
    if (!SetEnvironmentVariableA(GetGlobalMemName(name).c_str(), value.c_str())) RaiseLastOSError();
}

bool LoadStrFromGlobalMem(const std::string& name, std::string& value) {
    value.clear();
    char buf[kValueBuffer];
    DWORD n = GetEnvironmentVariableA(GetGlobalMemName(name).c_str(), buf, kValueBuffer);
    // n is the required size (with the terminator) when the value did not fit.
    ORVEL_ASSERT(n < kValueBuffer, kUnit, 54);
    value.assign(buf, n);
    return n > 0;
}
