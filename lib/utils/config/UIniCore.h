// The text form of an ini file: sections of lines, read from and written to 8-bit text.
// No Windows here: the parser of these hand-edited files also runs in the native fuzzing
// build.
#pragma once

#include <string>
#include <vector>

struct TIniSection {
    std::string Name;
    std::vector<std::string> Lines;
};

// Lines end at CR LF, LF or CR; each line is trimmed and empty lines are dropped, so are
// "#" and ";" lines unless keepComments; "[name]" opens a section (a repeated name opens
// another one); lines before the first section are dropped.
std::vector<TIniSection> ParseIniText(const std::string& text, bool keepComments);
// "[name]" and the lines of each section, then one empty line; CR LF line ends.
std::string FormatIniText(const std::vector<TIniSection>& sections);
