// Ini variables inside configuration values: "${...}" references expanded whenever a
// value is read. basePath is the folder against which relative ini file names resolve.
#pragma once

#include <string>

std::string SubstIniVars(const std::string& value, const std::string& basePath);
