// Ini variables inside configuration values: "${...}" references expanded whenever a
// value is read. basePath is the folder against which relative ini file names resolve.
#pragma once

#include <string>

bool HasVars(const std::string& text);
// The text with every ${ref} replaced by the value of the ini key it names (empty when
// missing). A value that itself holds "${" is an error, and so is an expansion more than
// 64 MiB longer than the text or one that reads more than 10000 values beyond one per
// reference of the text itself (values that complete new references can grow it without
// end).
std::string SubstIniVars(const std::string& text, const std::string& basePath);
// Writes value into the ini key that the first ${ref} of text names; nothing without one.
void SetIniVar(const std::string& text, const std::string& value, const std::string& basePath);
