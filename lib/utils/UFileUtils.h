// File and path helpers of the system.
#pragma once

#include <string>
#include <vector>

// ---- Application paths
// The folder with a trailing separator ("" stays "", "C" becomes "C:\").
std::string AddPathDelimiter(const std::string& folder);
// Folder of the process's executable, with trailing separator.
std::string GetExeFolder();
// Full path of the process's executable (asserted not empty).
std::string GetAppFileName();
// Full path of the file of the current module (a library's own file in a library).
std::string GetModuleFileSpec();
// True when the file's extension (dot included) equals one of exts, ASCII case ignored.
bool ExtInList(const std::string& fileName, const std::vector<std::string>& exts);

// ---- File utilities
// Full, normalised path of name taken relative to the folder of base (a file name;
// a folder ends with "\"). Raises when that folder does not exist.
std::string ExpandFileNameEx(const std::string& name, const std::string& base);

// Folder part of a path (up to and including the last "\" or ":").
std::string ExtractFilePath(const std::string& fileName);
// Name part of a path (after the last "\" or ":").
std::string ExtractFileName(const std::string& fileName);
// Extension with its dot, or "" (only a dot after the last "\" or ":" counts).
std::string ExtractFileExt(const std::string& fileName);
// The name with its extension replaced (or added when it has none).
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
// True when a file or folder of that name exists.
bool FileOrDirExists(const std::string& name);
// True when a file (not a folder) of that name exists.
bool FileExistsA(const std::string& name);
bool DirectoryExists(const std::string& name);
