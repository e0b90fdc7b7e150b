// The integrity check of the registered files during initialisation: which files need a
// check, the quick CRC and size test of the registry's figures, and the check and restore
// against the local distributive.
#include "ULintra.h"
#include "ULintraError.h"

#include "MSXML2_TLB_PREPARED.h"
#include "ShaCrcUnit.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "ULintraLog.h"
#include "URegistryFile.h"

void TLintraFactory::PrepareVerifier(TDistVerifier& verifier) { verifier.LoadPublicKey(); }

TDistPacker& TLintraFactory::EnsureDistPacker() {
    if (!FDistPacker) {
        // Kept even when the key cannot be loaded: every verification then fails with
        // "Invalid RSA public key", which is reported as an integrity failure.
        FDistPacker = std::make_unique<TDistPacker>(static_cast<ILintraFactory*>(this));
        PrepareVerifier(FDistPacker->Verifier());
        LogStrongPolicy();
    }
    return *FDistPacker;
}

void TLintraFactory::LogStrongPolicy() {
    if (!FDebugMode) return;
    const TDistVerifier& verifier = FDistPacker->Verifier();
    if (verifier.StrongPolicy())
        LintraLogTimed(
            Format("TLintraFactory.Init: strong check on: distributives need the RSA and the Ed25519 "
                   "signature (%s)",
                   verifier.StrongKeyDescription().c_str()));
    else
        LintraLogTimed(
            "TLintraFactory.Init: strong check off: loader.exe holds no strong key, distributives need "
            "the RSA signature only");
}

bool TLintraFactory::CheckFileIntegrity(const TRegistryFile& file, const TRegistryRun& run, int position) {
    const std::string& fileSpec = file.FileSpec();
    // The file's existence is asked only when the installation may be intact as unpacked.
    const bool present = !run.FullCheck && run.LoaderVersion == run.UnpackedVersion && FileExistsA(fileSpec);
    bool needsCheck = !present;
    if (!needsCheck && !run.NoCheckCRC && file.CacheXml()) {
        if (FDebugMode)
            LintraLogTimed(Format("TLintraFactory.Init: %d. CheckFileCRCAndSize %s", position, fileSpec.c_str()));
        needsCheck = !CheckFileCRCAndSize(file);
    }
    if (!needsCheck) return true;
    if (FDebugMode) LintraLogTimed(Format("TLintraFactory.Init: %d. CheckIntegrity %s", position, fileSpec.c_str()));
    CheckIntegrity(fileSpec, file.Version(), file.ReanimateFromDist());
    return false;
}

bool TLintraFactory::CheckFileCRCAndSize(const TRegistryFile& file) { return FileMatchesCRCAndSize(file); }

void TLintraFactory::CheckIntegrity(const std::string& fileSpec, const std::string& version, bool reanimate) {
    TDistPacker& packer = EnsureDistPacker();
    // A restore cut short by a killed process leaves its temporary beside the file; looked
    // for only before a check (the one that can restore), once per folder.
    packer.RemoveStaleRestoreFiles(fileSpec);
    try {
        packer.SetTarget(fileSpec, version);
        packer.CheckAndReplace(reanimate);
    } catch (const std::exception& e) {
        throw ELintraError(
            Format("TLintraFactory.CheckIntegrity: Reanimate file \"%s\" from \"%s\" failed, error\r\n%s",
                   ShortFileName(packer.FileSpec).c_str(), ShortFileName(packer.DistFileSpec).c_str(), e.what()));
    }
}
