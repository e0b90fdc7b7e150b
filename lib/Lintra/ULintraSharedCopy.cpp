// The copy of distributives from the registry's shared folder during initialisation,
// before each file's integrity check: one copy per file, with a time limit, logged always.
#include "ULintra.h"

#include "UDist.h"
#include "UFileUtils.h"
#include "ULintraLog.h"

#include <cmath>

namespace {

// The side file of the strong signature travels with its distributive, within the same
// time limit: one that the shared folder does not have is no failure, one that fails to
// copy is.
bool CopySideFile(const std::string& shared, const std::string& local, double timeout, std::string& errorText) {
    const std::string from = StrongSideFileName(shared), to = StrongSideFileName(local);
    if (!FileExistsA(from)) return true;
    LintraLogLine(Format("Копируем \"%s\" => \"%s\"", from.c_str(), to.c_str()));
    return CopyFileWithTimeout(from, to, timeout, errorText);
}

}  // namespace

void TLintraFactory::CopyFromSharedPath(const std::string& fileSpec, const std::string& version) {
    std::string shared, local;
    try {
        shared = MakeDistFileName(fileSpec, version, FSharedPath, std::string());
        local = MakeDistFileName(fileSpec, version, std::string(), std::string());
    } catch (const Exception& e) {
        // A file that has no distributive name cannot be copied: a failed copy like any
        // other, which never ends the initialisation.
        FSharedPath.clear();
        LintraLogLine(e.Message());
        return;
    }
    LintraLogLine(Format("Копируем \"%s\" => \"%s\"", shared.c_str(), local.c_str()));
    std::string errorText;
    if (CopyVerified(shared, local, !version.empty(), errorText) &&
        CopySideFile(shared, local, FSharedPathTimeout, errorText))
        return;
    // The shared folder is taken to be out of reach: no later file of this
    // initialisation waits for it again.
    FSharedPath.clear();
    if (!errorText.empty())
        LintraLogLine(errorText);
    else
        LintraLogLine(Format("Копирование прервано из-за превышения лимита ожидания (%d сек)",
                             static_cast<int>(std::lround(FSharedPathTimeout * 86400.0))));
}

bool TLintraFactory::CopyVerified(const std::string& shared, const std::string& local, bool versioned,
                                  std::string& errorText) {
    if (!FCopySweeper) FCopySweeper = std::make_unique<TStaleTempSweeper>();
    FCopySweeper->Sweep(local);
    // The copy goes to a temporary beside the local distributive and replaces it only once
    // it verifies: a damaged or cut shared copy never takes the place of a good one.
    std::unique_ptr<TFileReplacer> copy =
        CopyToTempWithTimeout(shared, local, TDistPacker::kRestoreTempSuffix, FSharedPathTimeout, errorText);
    if (!copy) return false;
    try {
        // Without a version there is nothing to verify a distributive against, and no
        // restore ever reads it: it is put in place as it came (whole or not at all).
        if (versioned) EnsureCopyVerifier().Verify(copy->Stream(), shared);
        copy->Commit();
        return true;
    } catch (const std::exception& e) {
        errorText =
            Format("Файл \"%s\" не принят, \"%s\" остаётся прежним: %s", shared.c_str(), local.c_str(), e.what());
        return false;
    }
}

TDistVerifier& TLintraFactory::EnsureCopyVerifier() {
    if (!FCopyVerifier) {
        auto verifier = std::make_unique<TDistVerifier>();
        PrepareVerifier(*verifier);
        FCopyVerifier = std::move(verifier);
    }
    return *FCopyVerifier;
}
