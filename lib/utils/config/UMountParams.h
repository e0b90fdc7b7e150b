// Mount parameters: the "params" list of a mount ("name=value" items separated by ";")
// and the filling of the placeholders ${name} and ${name=default} in XML text.
// Portable C++ (also built natively for the sanitizer and fuzz runs).
#pragma once

#include <string>
#include <vector>

struct TMountParam {
    std::string Name;   // up to the first "=" (empty for an item without one)
    std::string Value;  // after it, as written
};

// The items of a list: cut at ";", each trimmed, empty ones dropped. Names and values
// are not trimmed further.
std::vector<TMountParam> ParseMountParams(const std::string& list);

// The text with the list's values put in, then every placeholder left over with a
// default replaced by its default. Names of the list and of ${name} compare ignoring
// letter case of the ANSI code page. Values go in as they are, without escaping. A name
// that is no valid part of a regular expression raises ERegExprError.
std::string SubstMountParamsText(const std::string& xml, const std::string& list);
