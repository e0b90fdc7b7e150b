// Distributives: signed, packed copies of the application's files. Their byte layout,
// how their names are formed from a target file and its version and back, and the ".ver"
// side file that gives a version to files without version information.
#pragma once

#include "UDistLayout.h"
#include "UFileVer.h"
#include "USysUtils.h"

#include <cstdint>
#include <string>

class TStream;

// ---- Naming
// The parent of the base folder (empty: the application folder), ending in "\". The base
// folder must exist.
std::string GetDefaultDistDir(const std::string& baseDir = std::string());
// root + ".dist\" + the target's path relative to base + "." + version + ".dist".
// Empty base: the application folder; empty root: GetDefaultDistDir(base). A target on
// another drive than base has no such name: EDistPackerError.
std::string MakeDistFileName(const std::string& fileSpec, const std::string& fileVerStr,
                             const std::string& rootDir = std::string(), const std::string& baseDir = std::string());
// The target path of a distributive: its ".<version>.dist" suffix removed and ".dist\"
// replaced by targetDirName + "\" (empty and not keepEmpty: the name of the application's
// folder; empty and keepEmpty: ".dist\" simply removed).
std::string DistFileNameToFileSpec(const std::string& distFileSpec, const std::string& targetDirName,
                                   bool keepEmpty);
// The four-part version written before the name's last extension, as written (leading
// zeros kept); EDistPackerError when there is none.
std::string GetDistFileVersion(const std::string& distFileSpec);

// ---- The public key of the distributives travels in the loader program as the raw-data
// resource "PublicKey" (a key record).
constexpr char kPublicKeyResource[] = "PublicKey";
constexpr char kLoaderExeName[] = "loader.exe";
// The bytes of that resource of module (loaded normally or as a resource-only module);
// false when the module has none.
bool ReadPublicKeyResource(HMODULE module, std::string& record);

// ---- The ".ver" side file: ini section "DistPack", keys "Version" and "CRC".
std::string GetVerFileName(const std::string& fileSpec);
// Missing file or keys read as empty texts; true when both are non-empty.
bool ReadVerFile(const std::string& fileSpec, std::string& version, std::string& crc);

// ---- The working object of the distributives (verification and restore). Until the
// verification work arrives it has no operations: the factory holds none and reports
// the checks that need one as not available.
class TDistPacker {
public:
    virtual ~TDistPacker() = default;
};
