#include "ULintraSharedCopy.h"

#include "UDist.h"
#include "UDistIndex.h"
#include "UDistSource.h"
#include "UFileLock.h"
#include "UFileUtils.h"
#include "UKeyStatement.h"
#include "ULintraLog.h"
#include "UStrongSign.h"

#include <algorithm>
#include <cmath>

namespace {

// A side file is a few hundred bytes; anything much larger is no side file.
constexpr int64_t kSideFileLimit = 64 * 1024;

void LogCopyLine(const std::string& from, const std::string& to) {
    LintraLogLine(Format("Копируем \"%s\" => \"%s\"", from.c_str(), to.c_str()));
}

std::string ReadAll(TStream& stream) {
    std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
    stream.SetPosition(0);
    size_t got = 0;
    while (got < bytes.size()) {
        const size_t n = stream.Read(&bytes[got], bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

bool Failed(const TSourceFetch& fetch) {
    return fetch.Outcome == TCopyOutcome::Failed || fetch.Outcome == TCopyOutcome::TimedOut;
}

}  // namespace

TSharedCopy::TSharedCopy(const std::string& source, TDateTime timeout, std::function<void(TDistVerifier&)> prepare)
    : FSource(source), FTimeout(timeout), FPrepare(std::move(prepare)), FDistSource(MakeDistSource(source)) {}

TSharedCopy::~TSharedCopy() = default;

bool TSharedCopy::CopyRootFiles() {
    // The root files of the source (those that all its distributives depend on) are copied
    // here, before any distributive, within the same time limit; a source that does not
    // answer for them is out of reach like one that does not answer for a distributive.
    // The index first: with it, the statement's own request may be spared too.
    CopyIndex();
    return FReachable && CopyStatement();
}

bool TSharedCopy::CopyStatement() {
    keystatement::TPublicKeyList roots;
    try {
        const TLoaderKeys keys = ReadLoaderKeys();
        // Only a loader with root keys and no strong key follows a statement.
        if (keys.HasStrongKey || !keys.HasRootKey) return false;
        roots = DecodeRootKeys(keys.RootKey);
    } catch (const std::exception&) {
        return false;  // the first verification says why the loader's keys cannot be used
    }
    const std::string localDist = LocalDistFolder(), rel = keystatement::kStatementFileName;
    const std::string local = StatementFileIn(localDist), from = FDistSource->Locate(rel);
    if (!FSweeper) FSweeper = std::make_unique<TStaleTempSweeper>();
    FSweeper->Sweep(local);
    TSourceFetch got = FDistSource->Fetch(rel, local, true, keystatement::kMaxStatementSize, FTimeout);
    switch (got.Outcome) {
        case TCopyOutcome::Failed:
        case TCopyOutcome::TimedOut:
            LogCopyLine(from, local);
            GiveUp(got.ErrorText);
            return false;
        case TCopyOutcome::Missing:
            LintraLogLine(Format("В источнике нет файла \"%s\": действует \"%s\"", from.c_str(), local.c_str()));
            return false;
        case TCopyOutcome::TooLarge:
            LintraLogLine(Format("Файл \"%s\" не принят, \"%s\" остаётся прежним: он больше %u байт", from.c_str(),
                                 local.c_str(), static_cast<unsigned>(keystatement::kMaxStatementSize)));
            return false;
        case TCopyOutcome::Current:
            LintraLogLine(
                Format("Локальная копия \"%s\" совпадает с \"%s\": не копируем", local.c_str(), from.c_str()));
            return false;
        default:
            break;
    }
    LogCopyLine(from, local);
    std::string reason;
    try {
        const std::string bytes = ReadAll(got.Temp->Stream());
        // Under the statement's lock, which other start-ups copying it take too: the
        // number recorded is read and raised by one of them at a time.
        TFileLock lock(local, static_cast<uint32_t>(std::lround(FTimeout * 86400000.0)));
        uint64_t floor = ReadAcceptedSequence(localDist);
        TAcceptedStatement current, offered;
        std::string ignored;
        if (LoadStatementInForce(localDist, roots, current, ignored))
            floor = std::max(floor, current.Statement.Sequence);
        if (CheckStatementBytes(bytes, ShortFileName(from), roots, floor, offered, reason)) {
            got.Temp->Commit();
            FDistSource->LocalLooks().Refresh(local);
            RecordAcceptedSequence(localDist, offered.Statement.Sequence);
            FDistSource->Kept(rel, local, got.Stamp);
            FVerifier.reset();  // made again with the new statement
            return true;
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    LintraLogLine(
        Format("Файл \"%s\" не принят, \"%s\" остаётся прежним: %s", from.c_str(), local.c_str(), reason.c_str()));
    return false;
}

void TSharedCopy::CopyIndex() {
    if (!FDistSource->HasIndex()) return;
    // The index, a hint of what changed (every distributive is verified all the same): a
    // steady start-up makes this one request, answered without a body.
    const std::string local = GetDefaultDistDir() + ".dist\\" + kDistIndexName;
    const std::string from = FDistSource->Locate(kDistIndexName);
    TSourceFetch index = FDistSource->Fetch(kDistIndexName, local, true, kDistIndexLimit, FTimeout);
    std::string bytes;
    try {
        switch (index.Outcome) {
            case TCopyOutcome::Failed:
            case TCopyOutcome::TimedOut:
                LogCopyLine(from, local);
                GiveUp(index.ErrorText);
                return;
            case TCopyOutcome::Copied:
                LogCopyLine(from, local);
                bytes = ReadAll(index.Temp->Stream());
                index.Temp->Commit();
                FDistSource->LocalLooks().Refresh(local);
                FDistSource->Kept(kDistIndexName, local, index.Stamp);
                FDistSource->UseIndex(&bytes);
                return;
            case TCopyOutcome::Current:
                bytes = ReadFileBytes(local);
                FDistSource->UseIndex(&bytes);
                return;
            default:
                // No index (or none worth the name): every file is asked for on its own.
                FDistSource->UseIndex(nullptr);
                return;
        }
    } catch (const std::exception& e) {
        // A local index that cannot be kept or read: the files are asked for one by one.
        LintraLogLine(e.what());
        FDistSource->UseIndex(nullptr);
    }
}

void TSharedCopy::Copy(const std::string& fileSpec, const std::string& version) {
    if (FReachable) CopyPair(fileSpec, version, false);
}

void TSharedCopy::Finish() { FDistSource->Finish(); }

bool TSharedCopy::FetchAgain(const std::string& fileSpec, const std::string& version) {
    return FReachable && CopyPair(fileSpec, version, true) == TResult::Copied;
}

int64_t TSharedCopy::UnversionedLimit(const std::string& fileSpec) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    int64_t installed = 0;
    if (GetFileAttributesExA(fileSpec.c_str(), GetFileExInfoStandard, &data))
        installed = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return std::max(kUnversionedLimit, 4 * installed);
}

void TSharedCopy::GiveUp(const std::string& errorText) {
    FReachable = false;
    if (!errorText.empty())
        LintraLogLine(errorText);
    else
        LintraLogLine(Format("Копирование прервано из-за превышения лимита ожидания (%d сек)",
                             static_cast<int>(std::lround(FTimeout * 86400.0))));
}

TDistVerifier& TSharedCopy::Verifier() {
    if (!FVerifier) {
        auto verifier = std::make_unique<TDistVerifier>();
        FPrepare(*verifier);
        FVerifier = std::move(verifier);
    }
    return *FVerifier;
}

TSharedCopy::TResult TSharedCopy::CopyPair(const std::string& fileSpec, const std::string& version, bool force) {
    std::string local, rel;
    try {
        // The application folder and the default root once: finding the root expands the
        // folder's parent.
        if (!FNamer) {
            const std::string base = GetExeFolder();
            FNamer = std::make_unique<TDistNamer>(GetDefaultDistDir(base), base);
        }
        local = FNamer->Name(fileSpec, version);
        rel = local.substr(FNamer->Root().size() + 6);  // after "<root>\.dist\"
    } catch (const Exception& e) {
        // A file that has no distributive name cannot be copied: a failed copy like any
        // other, which never ends the initialisation.
        FReachable = false;
        LintraLogLine(e.Message());
        return TResult::Unreachable;
    }
    const std::string from = FDistSource->Locate(rel);
    const std::string sideRel = rel + ".sig", localSide = StrongSideFileName(local);
    // Named only for a line about it (a web source's name costs an encoding).
    const auto sideFrom = [&] { return FDistSource->Locate(sideRel); };
    if (!FSweeper) FSweeper = std::make_unique<TStaleTempSweeper>();
    FSweeper->Sweep(local);

    const bool versioned = !version.empty();
    TSourceFetch dist = FDistSource->Fetch(rel, local, !force, versioned ? -1 : kUnversionedLimit, FTimeout);
    // An unversioned file above the floor may still be within four times its installed
    // file: that size is looked at only then, and the file asked for again under it.
    if (!versioned && dist.Outcome == TCopyOutcome::TooLarge) {
        const int64_t limit = UnversionedLimit(fileSpec);
        if (limit > kUnversionedLimit) dist = FDistSource->Fetch(rel, local, !force, limit, FTimeout);
    }
    switch (dist.Outcome) {
        case TCopyOutcome::Failed:
        case TCopyOutcome::TimedOut:
            LogCopyLine(from, local);
            GiveUp(dist.ErrorText);
            return TResult::Unreachable;
        case TCopyOutcome::Missing:
            // A source that answers but lacks one file is no source out of reach.
            LintraLogLine(Format("В источнике нет файла \"%s\": \"%s\" не обновляется, копируем следующие",
                                 from.c_str(), local.c_str()));
            return TResult::Skipped;
        case TCopyOutcome::TooLarge:
            LintraLogLine(Format("Файл \"%s\" без версии больше %d МБ (и больше четырёх размеров \"%s\"): не копируем",
                                 from.c_str(), static_cast<int>(kUnversionedLimit >> 20), fileSpec.c_str()));
            return TResult::Skipped;
        default:
            break;
    }
    // Without a version there is nothing to verify the distributive against, and no
    // restore ever reads it: it is put in place as it came (whole or not at all).
    TSourceFetch side;
    side.Outcome = TCopyOutcome::Missing;
    if (versioned) {
        // With a new distributive its side file is always fetched: a side file that
        // looks current may still be the old distributive's.
        side = FDistSource->Fetch(sideRel, localSide, !force && dist.Outcome == TCopyOutcome::Current, kSideFileLimit,
                                  FTimeout);
        if (Failed(side)) {
            if (dist.Temp) LogCopyLine(from, local);
            LogCopyLine(sideFrom(), localSide);
            GiveUp(side.ErrorText);
            return TResult::Unreachable;
        }
        if (side.Outcome == TCopyOutcome::TooLarge) side.Outcome = TCopyOutcome::Failed;
    }
    TFolderLooks& looks = FDistSource->LocalLooks();
    const bool staleSide = side.Outcome == TCopyOutcome::Missing && looks.Look(localSide);
    if (!dist.Temp && !side.Temp && !staleSide) {
        LintraLogLine(Format("Локальная копия \"%s\" совпадает с \"%s\": не копируем", local.c_str(), from.c_str()));
        return TResult::Current;
    }
    if (dist.Temp) LogCopyLine(from, local);
    if (side.Temp) LogCopyLine(sideFrom(), localSide);
    bool distPlaced = false;  // the line of a refusal names what stayed as it was
    try {
        if (side.Outcome == TCopyOutcome::Failed)
            throw Exception(Format("файл \"%s\" слишком велик для файла подписи", sideFrom().c_str()));
        if (versioned) {
            // The pair is verified as it will stand: the new (or the kept) distributive
            // with the new (or no) side file.
            TSideFileGiven given;
            given.Shown = ShortFileName(sideFrom());
            if (side.Temp) {
                given.Present = true;
                given.Bytes = ReadAll(side.Temp->Stream());
            }
            if (dist.Temp) {
                Verifier().Verify(dist.Temp->Stream(), local, &given);
                dist.Temp->Stream().SetPosition(0);
            } else {
                TFileStream kept(local, TFileMode::OpenReadDenyWrite);
                Verifier().Verify(kept, local, &given);
            }
        }
        // Both or neither: under the local distributive's lock, which other start-ups
        // copying the same pair take too.
        TFileLock lock(local, static_cast<uint32_t>(std::lround(FTimeout * 86400000.0)));
        // The local looks follow what is put in place (or fails to be) here.
        struct TRefresh {
            TFolderLooks& Looks;
            const std::string &Dist, &Side;
            ~TRefresh() {
                Looks.Refresh(Side);
                Looks.Refresh(Dist);
            }
        } refresh{looks, local, localSide};
        // The distributive first: a restore reading the local one holds it shut to
        // writers, and a copy refused then must leave the old side file with it.
        if (dist.Temp) {
            dist.Temp->Commit();
            distPlaced = true;
        }
        if (side.Temp) side.Temp->Commit();
        if (staleSide) DeleteFileA(localSide.c_str());
    } catch (const std::exception& e) {
        const bool distRefused = dist.Temp && !distPlaced;
        GiveUp(Format("Файл \"%s\" не принят, \"%s\" остаётся прежним: %s", (distRefused ? from : sideFrom()).c_str(),
                      (distRefused ? local : localSide).c_str(), e.what()));
        return TResult::Unreachable;
    }
    if (dist.Temp) FDistSource->Kept(rel, local, dist.Stamp);
    if (side.Temp || staleSide) FDistSource->Kept(sideRel, localSide, side.Stamp);
    return TResult::Copied;
}
