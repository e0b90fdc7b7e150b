// Process-global named text entries: environment variables of the current process,
// named "<name>_<pid in hex>" so a child that inherits the block does not see them.
#pragma once

#include <string>

std::string GetGlobalMemName(const std::string& name);
// Raises the system error when the variable cannot be set.
void SaveStrToGlobalMem(const std::string& name, const std::string& value);
// True with the value when the entry exists and is not empty.
[[nodiscard]] bool LoadStrFromGlobalMem(const std::string& name, std::string& value);
