// Letter case of the process's ANSI code page (Cyrillic included), the one primitive of
// text the portable core takes from the platform: the native build supplies its own for
// the 1251 code page.
#pragma once

#include <string>

// The text in upper or lower case; same length.
std::string AnsiUpperCase(const std::string& text);
std::string AnsiLowerCase(const std::string& text);
