// The versions that distributives are made at: checked for their one canonical text, and
// read from a file's version resource or its ".ver" file.
#pragma once

#include "UFileVer.h"

#include <functional>
#include <string>

namespace distpack {

// A version that the distributive's name and trailer carry alike: the system compares the
// name's text with the trailer printed back, so only the canonical text works.
TVersionParts CheckedVersion(const std::string& text, const std::string& from);

// The file's own version: its version resource, else its ".ver" file; from names the
// source. Empty when it has none. exists, when given, tells whether a ".ver" file is
// there (a caller that has listed the folder: asking the file system for a name that is
// missing searches the whole folder).
std::string OwnVersion(const std::string& file, std::string& from,
                       const std::function<bool(const std::string&)>& exists = nullptr);
// The same for a caller that knows whether the file begins as a program ("MZ").
std::string OwnVersion(const std::string& file, bool program, std::string& from,
                       const std::function<bool(const std::string&)>& exists);

}  // namespace distpack
