// The portable string helpers: blanks, letter case of the ANSI code page, replacement
// ignoring case. No Windows here, so the parsers that use them build natively too.
#pragma once

#include <string>
#include <vector>

// Trims characters with codes up to 32 at both ends (the system's idea of blank).
std::string Trim(const std::string& s);
void TrimInPlace(std::string& s);  // the same, without a copy
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);

// Every occurrence of from (letter case ignored as AnsiUpperCase of UAnsiCase sees it)
// replaced by to.
std::string ReplaceAllNoCase(const std::string& text, const std::string& from, const std::string& to);
// Cuts at every separator character, trims the pieces, appends the non-empty ones.
void SplitString(const std::string& text, const std::string& separators, std::vector<std::string>* list);
