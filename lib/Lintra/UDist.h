// Distributives: signed, packed copies of the application's files. Their byte layout,
// how their names are formed from a target file and its version and back, and the ".ver"
// side file that gives a version to files without version information.
#pragma once

#include "UFileVer.h"
#include "USysUtils.h"

#include <cstdint>
#include <string>

class TStream;

class EDistPackerError : public Exception {
public:
    using Exception::Exception;
};

// ---- Byte layout (integers little-endian):
//   tag "DSIG" (4) | packed image (N) | CRC (4) | size (4) | version (16) | signature (64)
// The trailer is found from the end: it starts at file size - 88. The signature covers
// every byte before it.
constexpr char kDistTag[] = "DSIG";
constexpr int kDistTagSize = 4;
constexpr int kDistTrailerSize = 24;
constexpr int kDistSignatureSize = 64;
constexpr int kDistOverhead = kDistTagSize + kDistTrailerSize + kDistSignatureSize;  // 92

struct TDistTrailer {
    uint32_t CRC = 0;   // CRC-32 of the unpacked content
    uint32_t Size = 0;  // length of the unpacked content
    TVersionParts Version;
};

// The 24 trailer bytes and back.
std::string EncodeDistTrailer(const TDistTrailer& trailer);
TDistTrailer DecodeDistTrailer(const unsigned char* bytes);

// What the layout of one distributive says, read without unpacking or verifying.
struct TDistLayout {
    std::string Tag;           // the first four bytes as found
    int64_t FileSize = 0;
    int64_t PackedOffset = kDistTagSize;
    int64_t PackedSize = 0;    // file size - 92
    TDistTrailer Trailer;
    bool TagValid() const { return Tag == kDistTag; }
};

// Reads tag and trailer of the distributive held by the whole stream (its position is
// left after the trailer). A stream shorter than 92 bytes raises EDistPackerError
// "Distributive file %s is too short" with shownName.
TDistLayout ReadDistLayout(TStream& stream, const std::string& shownName);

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
