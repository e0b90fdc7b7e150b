#include "UVars.h"

// Ini files and their variables arrive with the configuration work; until then a
// value is returned as written.
std::string SubstIniVars(const std::string& value, const std::string& /*basePath*/) { return value; }
