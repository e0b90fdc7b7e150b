// Distributives made by the tests from the byte layout: tag, packed image (the real
// packer), trailer, and the signature with a key generated for the test run.
#pragma once

#include "PackerLib_TLB_Prepared.h"
#include "UDigSign.h"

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
// Runs commandLine in folder (output to output when given, else none), waits for its end
// (at most a minute); false when it could not be started.
bool RunAndWait(std::string commandLine, const std::string& folder, void* output = nullptr);

}  // namespace distfixture
