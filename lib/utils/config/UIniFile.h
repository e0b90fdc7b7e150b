// Ini files held in memory, the ".vendor" overlay of shipped defaults and local
// overrides, and references to ini keys of the form file:Section\Key.
#pragma once

#include "UIniCore.h"

#include <string>
#include <vector>

// An ini file read and written as a whole. Section names and keys are compared without
// regard to letter case (ANSI code page); a line's key is its text before the first "=".
class TImprovedMemIniFile {
public:
    // Reads the file when the name is not empty and the file exists.
    explicit TImprovedMemIniFile(const std::string& fileName, bool keepComments = false);

    const std::string& FileName() const { return FFileName; }
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void DeleteKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);
    void ReadSection(const std::string& section, std::vector<std::string>& keys) const;
    void ReadSections(std::vector<std::string>& sections) const;
    void ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const;
    // Number of lines of the section, -1 when it is missing.
    int GetSectionSize(const std::string& section) const;
    // Rewrites the file (CR LF, one empty line after each section). The new content
    // replaces the old one as a whole.
    void UpdateFile() const;

    // Parsing and writing of the text form.
    void SetStrings(const std::string& text);
    std::string GetStrings() const;

private:
    using TSection = TIniSection;
    const TSection* Find(const std::string& section) const;
    TSection* Find(const std::string& section);

    std::string FFileName;
    std::vector<TSection> FSections;
    bool FKeepComments;
};

// The default passed when reading a key, so that a missing key and an empty value differ.
extern const char kIniEmptyValue[];
extern const char kVendorExt[];  // ".vendor"

bool HasFileExt(const std::string& fileName, const std::string& ext);
std::string RemoveFileExt(const std::string& fileName, const std::string& ext);
std::string AddVendorExt(const std::string& fileName, const std::string& ext);
// The plain name when the name has ext and a file of the plain name exists.
std::string ResolveVendorFile(const std::string& fileName, const std::string& ext);

struct TIniRef {
    std::string FileName;
    std::string Section;
    std::string Key;
};
// file:Section\Key (file, "file:" and "Section\" optional; "/" separates the section
// when there is no "\"). False for an empty reference.
[[nodiscard]] bool ParseIniRef(const std::string& ref, TIniRef& parsed);
// Full name of an ini file of a reference: the application-data macro, or the name
// expanded against basePath (empty: the executable's folder).
std::string ResolveIniFileName(const std::string& fileName, const std::string& basePath);
// The per-user application-data folder of the application, with trailing "\".
std::string GetAppDataFolder();

// The file's parsed form is kept by full name and serves later reads while one attribute
// query finds its size and last-write time unchanged (the answers are those of reading
// it anew each time); a file written within two seconds of the read is read again, and
// writes through this unit drop its entry.
[[nodiscard]] bool ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                                 std::string& value);
[[nodiscard]] bool ReadIniVar(const std::string& ref, const std::string& basePath, std::string& value);
void WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value);
// Writes into the override file; writing back the vendor default removes the override.
void WriteIniVar(const std::string& ref, const std::string& value, const std::string& basePath);
