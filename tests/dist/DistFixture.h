// Distributives made by the tests from the byte layout: tag, packed image (the real
// packer), trailer, and the signature with a key generated for the test run.
#pragma once

#include "PackerLib_TLB_Prepared.h"
#include "UDigSign.h"
#include "UStrongSignCore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace distfixture {

// PackerLib.dll at path, loaded once for the process.
IPacker* Packer(const char* path);
// A key pair generated once for the process.
TRSASSA& Signer();
// Half compressible bytes.
std::string Content(size_t n, unsigned seed);

// What goes into a distributive; the trailer fields default to the truth.
struct TDistSpec {
    std::string Content;
    int32_t Version[4] = {5, 1, 2, 3};
    std::string Tag = "DSIG";
    bool CRCGiven = false;
    uint32_t CRC = 0;
    bool SizeGiven = false;
    uint32_t Size = 0;
};
std::string MakeDistBytes(IPacker* packer, const TDistSpec& spec, TRSASSA& signer = Signer());

// The restore temporaries of fileSpec in its folder (fileSpec + "*" + ".~dist.tmp"), names only.
std::vector<std::string> RestoreTemps(const std::string& fileSpec);

// The key record of Signer()'s public key.
std::string PublicKeyRecord();
// Puts record into the program exe as its raw-data resource "PublicKey"; false on failure.
bool EmbedPublicKey(const std::string& exe, const std::string& record);
// The same for any raw-data resource (name in upper case, as the resource writer keeps it).
bool EmbedResource(const std::string& exe, const char* name, const std::string& bytes);

// Strong (Ed25519) keys generated once for the process: which = 0 is the one the tests'
// loaders trust, 1 to 5 others (the root-key tests take 4 and 5 as root keys).
const strongsign::TSeed& StrongSeed(int which = 0);
// The "ed25519.pub" file of StrongSeed(which).
std::string StrongPublicKeyFile(int which = 0);
// Puts StrongPublicKeyFile(which) into exe as its resource "StrongKey".
bool EmbedStrongKey(const std::string& exe, int which = 0);
// The side file of a distributive of these bytes, signed by StrongSeed(which) for the
// target's relative path and version.
std::string SideFileFor(const std::string& distBytes, const std::string& relativePath, const std::string& version,
                        int which = 0);
// Runs commandLine in folder (output to output when given, else none), waits for its end
// (at most a minute); false when it could not be started.
bool RunAndWait(std::string commandLine, const std::string& folder, void* output = nullptr);

}  // namespace distfixture
