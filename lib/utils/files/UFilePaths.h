// Names of files and folders as text: their parts, their full form, their comparison.
// Nothing here opens a file, so every unit that handles files (the locks and temporaries
// too) can build on it.
#pragma once

#include <string>
#include <vector>

// True for "\\" and "/", the separators the system accepts in a path.
bool IsPathSeparator(char c);
// The folder with a trailing separator ("" stays "", "C" becomes "C:\").
std::string AddPathDelimiter(const std::string& folder);
// The text without one trailing "\" (a whole character in a multi-byte code page).
std::string ExcludeTrailingBackslash(const std::string& text);
// Full, normalised path of name (a relative name counts from the current folder); the
// name itself when the system cannot make one.
std::string ExpandFileName(const std::string& name);
std::wstring ExpandFileNameW(const std::wstring& name);
// Folder part of a path (up to and including the last "\" or ":").
std::string ExtractFilePath(const std::string& fileName);
// Name part of a path (after the last "\" or ":").
std::string ExtractFileName(const std::string& fileName);
// Extension with its dot, or "" (only a dot after the last "\" or ":" counts).
std::string ExtractFileExt(const std::string& fileName);
// The name with its extension replaced (or added when it has none).
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
// "C:" or "\\server\share" at the start of a path, "" when it has neither.
std::string ExtractFileDrive(const std::string& path);
// Folder components of a path after its drive part (empty components skipped).
std::vector<std::string> PathComponents(const std::string& path);
// path written relative to the folder baseFolder: "..\\" for each of its folders below
// the ones they share (compared without letter case), then the rest of path. False when
// the two lie on different drives.
bool RelativePathFrom(const std::string& baseFolder, const std::string& path, std::string& rel);
// Folder part without its trailing "\" (a root such as "C:\" keeps it).
std::string ExtractFileDir(const std::string& fileName);
// ANSI file-name comparison without regard to letter case.
bool SameFileName(const std::string& a, const std::string& b);
