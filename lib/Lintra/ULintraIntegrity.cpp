// The integrity check of the registered files during initialisation: which files need a
// check, the quick CRC and size test of the registry's figures, and the check and restore
// against the local distributive.
#include "ULintra.h"
#include "ULintraError.h"

#include "MSXML2_TLB_PREPARED.h"
#include "ShaCrcUnit.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UIntegrityCheck.h"
#include "ULintraLog.h"
#include "ULintraSharedCopy.h"
#include "URegistryFile.h"

#include <chrono>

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
    if (verifier.RootPolicy())
        LintraLogTimed(
            Format("TLintraFactory.Init: strong check on: distributives need the RSA signature and an Ed25519 "
                   "signature by a key of the statement of signing keys (%s)",
                   verifier.StrongKeyDescription().c_str()));
    else if (verifier.StrongPolicy())
        LintraLogTimed(
            Format("TLintraFactory.Init: strong check on: distributives need the RSA and the Ed25519 "
                   "signature (%s)",
                   verifier.StrongKeyDescription().c_str()));
    else
        LintraLogTimed(
            "TLintraFactory.Init: strong check off: loader.exe holds no strong key, distributives need "
            "the RSA signature only");
}

TIntegrityVerdict TLintraFactory::CheckFileIntegrity(const TRegistryFile& file, TRegistryRun& run, int position) {
    const std::string& fileSpec = file.FileSpec();
    const auto started = std::chrono::steady_clock::now();
    // The file is asked about only when the installation may be intact as unpacked. Its
    // existence comes before "@cache-xml"; when every file's figures are compared, their
    // reading (one open) tells it.
    bool needsCheck = true, checked = false;
    if (!run.FullCheck && run.LoaderVersion == run.UnpackedVersion) {
        TFigures found = TFigures::NotGiven;
        bool figures = false;
        if (run.CheckFiguresAll && !run.NoCheckCRC) {
            figures = true;
            found = CompareFigures(file);
            if (found == TFigures::NotGiven && !FileExistsA(fileSpec)) found = TFigures::Missing;
        } else if (!FileExistsA(fileSpec)) {
            found = TFigures::Missing;
        } else if (!run.NoCheckCRC && file.CacheXml()) {
            figures = true;
            found = CompareFigures(file);
        }
        needsCheck = found == TFigures::Missing;
        if (figures && !needsCheck) {
            if (FDebugMode)
                LintraLogTimed(Format("TLintraFactory.Init: %d. CheckFileCRCAndSize %s", position, fileSpec.c_str()));
            needsCheck = found == TFigures::Differ;
            checked = true;
        }
    }
    TIntegrityVerdict verdict;
    verdict.Condition = TFileCondition::Intact;
    if (needsCheck) {
        if (FDebugMode)
            LintraLogTimed(Format("TLintraFactory.Init: %d. CheckIntegrity %s", position, fileSpec.c_str()));
        checked = true;
        try {
            verdict = CheckIntegrity(fileSpec, file.Version(), file.ReanimateFromDist());
        } catch (const std::exception&) {
            ++run.Integrity.Failed;
            ++run.Integrity.Checked;
            run.Integrity.Time += std::chrono::steady_clock::now() - started;
            throw;
        }
    }
    if (checked) {
        ++run.Integrity.Checked;
        run.Integrity.Time += std::chrono::steady_clock::now() - started;
    }
    if (verdict.Action == TIntegrityAction::Restored) ++run.Integrity.Restored;
    if (verdict.Action == TIntegrityAction::LeftAsItIs) ++run.Integrity.LeftAsItIs;
    return verdict;
}

TIntegrityVerdict TLintraFactory::CheckIntegrity(const std::string& fileSpec, const std::string& version,
                                                 bool reanimate) {
    TDistPacker& packer = EnsureDistPacker();
    // A restore cut short by a killed process leaves its temporary beside the file; looked
    // for only before a check (the one that can restore), once per folder.
    packer.RemoveStaleRestoreFiles(fileSpec);
    TIntegrityCheck check(packer);
    TIntegrityTarget target;
    TIntegrityVerdict verdict;
    try {
        target = check.Resolve(fileSpec, version, reanimate);
        verdict = check.Check(target, TIntegrityCheck::TMode::Restore);
        // A copy only of what changed would keep a damaged local pair for good: with a
        // source, the pair comes again (verified) and the check is made once more.
        if (verdict.Action == TIntegrityAction::Failed && verdict.DistributiveAtFault && FSharedCopy &&
            FSharedCopy->Reachable()) {
            LintraLogLine(Format("Локальная копия \"%s\" не прошла проверку, копируем её заново: %s",
                                 target.DistFileSpec.c_str(), verdict.Reason.c_str()));
            if (FSharedCopy->FetchAgain(fileSpec, version))
                verdict = check.Check(target, TIntegrityCheck::TMode::Restore);
        }
    } catch (const std::exception& e) {
        // A file whose distributive cannot even be named.
        target.FileSpec = fileSpec;
        verdict.Action = TIntegrityAction::Failed;
        verdict.Reason = e.what();
    }
    const std::string line = IntegrityLogLine(target, verdict);
    if (!line.empty()) LintraLogLine(line);
    if (verdict.Action == TIntegrityAction::Failed)
        throw ELintraError(
            Format("TLintraFactory.CheckIntegrity: Reanimate file \"%s\" from \"%s\" failed, error\r\n%s",
                   ShortFileName(target.FileSpec).c_str(), ShortFileName(target.DistFileSpec).c_str(),
                   verdict.Reason.c_str()));
    return verdict;
}

void TLintraFactory::LogIntegritySummary(const TRegistryRun& run) {
    if (!FDebugMode) return;
    const std::chrono::duration<double, std::milli> time = run.Integrity.Time;
    LintraLogTimed(
        Format("TLintraFactory.Init: integrity: %d file(s) checked, %d restored, %d left as they are, "
               "%d failed in %s",
               run.Integrity.Checked, run.Integrity.Restored, run.Integrity.LeftAsItIs, run.Integrity.Failed,
               DurationToStr(true, true, time.count() / kMSecsPerDay).c_str()));
}
