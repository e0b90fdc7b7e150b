// distpack manifest: the "file" elements of an application's files, made from the files
// themselves; with --update, those figures rewritten in a registry that lists them.
#pragma once

#include "UCommandLine.h"

#include <vector>

namespace distpack {

struct TManifestOptions {
    std::string AppDir;
    std::vector<std::string> Files;    // default: every file under AppDir
    std::vector<std::string> Exclude;  // patterns of files and folders left out
    std::string Bootstrap;             // default: the one beside the application's program
    bool Registry = false;             // a whole registry, to save as the bootstrap
    std::string Update;                // the registry to rewrite
    bool Json = false;
};
int Manifest(const TManifestOptions& o);
void AddManifest(TCommandLine& line);

}  // namespace distpack
