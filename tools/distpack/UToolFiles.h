// The files the verbs name and write: full names, files that must exist and be files,
// application folders, and new files put in place all together.
#pragma once

#include "UFileUtils.h"

#include <memory>
#include <string>
#include <vector>

namespace distpack {

std::string FullName(const std::string& name);
// The full name of a file that must exist; what names it in the messages ("File",
// "Distributive file"). A folder, a pipe or a device of that name is said to be one.
std::string ExistingFile(const std::string& name, const char* what = "File");
// "a folder", "a pipe" or "a device" for a name that is one; "" for a regular file or
// nothing at all.
std::string NotAFile(const std::string& full);
// A folder that exists, ending in "\".
std::string AppDir(const std::string& name);

// A new content for target, open for writing; a secret one is closed to others before
// anything is in it.
std::unique_ptr<TFileReplacer> NewFile(const std::string& target, bool secret);
// The same holding bytes.
std::unique_ptr<TFileReplacer> NewFile(const std::string& target, const std::string& bytes, bool secret);

// Puts the new files in place all together or not at all: the old ones are moved aside
// first, then the new ones in; any refusal puts every old file back where it was. gone:
// old files that go without a successor, in the same step. unchanged names what a refusal
// leaves as it was.
void PlaceTogether(const std::vector<TFileReplacer*>& files, const std::vector<std::string>& gone = {},
                   const char* unchanged = "the old key pair");

}  // namespace distpack
