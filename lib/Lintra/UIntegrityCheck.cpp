/*
 * Checks installed files against their distributives and words the outcome for the log. Resolve
 * turns a file and version into a target; Check loads that target into the shared FPacker, lets it
 * compare and perhaps replace the file, and maps the findings to a verdict. A deep check in Report
 * mode then unpacks the content too, comparing it byte by byte through TContentComparer when the
 * file seemed intact. IntegrityLogLine renders the verdict, and FindLeftovers separately lists
 * unused temporary and lock files in a folder.
 */
#include "UIntegrityCheck.h"

#include "UDateTimeUtils.h"
#include "UDist.h"
#include "UFileLock.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStream.h"
#include "USysUtils.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

// A target for the unpacked content that holds it against the installed file as it
// passes: where the first byte differs (-1 while none does).
class TContentComparer : public TStream {
public:
    // Only a reference is kept, so installed must outlive the comparer; comparing starts at its
    // current position.
    explicit TContentComparer(TStream& installed) : FInstalled(installed) {}
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* buffer, size_t count) override {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        // After the first difference further content is accepted and ignored, so the unpacking
        // runs to its end and can still check the whole content.
        while (count > 0 && FDifference < 0) {
            const size_t n = std::min(count, FBuffer.size());
            const size_t got = FInstalled.Read(FBuffer.data(), n);
            const auto mismatch = std::mismatch(p, p + got, FBuffer.begin());
            // A short read counts as a difference where the installed file ends. With FCount at
            // 65536, a mismatch at p + 10 gives 65546; if the read returns only 10 bytes and they
            // all match, the result is 65546 as well. Setting FDifference also ends the loop when
            // nothing more can be read.
            if (mismatch.first != p + got || got < n) FDifference = FCount + (mismatch.first - p);
            FCount += static_cast<int64_t>(got);
            p += got;
            count -= got;
        }
    }
    // Moves nothing: whatever is asked, the answer is the count of bytes compared so far.
    int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
    int64_t GetSize() override { return FCount; }
    void SetSize(int64_t) override {
        // A failed unpack discards what it wrote: compared anew from the start.
        FInstalled.SetPosition(0);
        FCount = 0;
        FDifference = -1;
    }
    int64_t Difference() const { return FDifference; }

private:
    TStream& FInstalled;
    std::vector<uint8_t> FBuffer = std::vector<uint8_t>(1 << 16);
    int64_t FCount = 0;
    int64_t FDifference = -1;
};

// The order of the tests matters: the other findings count only once a comparison took place, and
// FoundCRC is looked at only when it was taken. A CRC not taken for a file that exists is reported
// as a size difference.
TIntegrityVerdict FromFindings(const TDistFindings& found) {
    TIntegrityVerdict v;
    v.ExpectedSize = found.Expected.Size;
    v.ExpectedCRC = found.Expected.CRC;
    v.FoundSize = found.FoundSize;
    v.FoundCRC = found.FoundCRC;
    v.DistributiveAtFault = found.DistributiveAtFault;
    if (!found.Compared)
        v.Condition = TFileCondition::NotCompared;
    else if (found.Missing)
        v.Condition = TFileCondition::Missing;
    else if (!found.CRCTaken)
        v.Condition = TFileCondition::SizeDiffers;
    else if (found.FoundCRC != found.Expected.CRC)
        v.Condition = TFileCondition::CRCDiffers;
    else
        v.Condition = TFileCondition::Intact;
    return v;
}

}  // namespace

TIntegrityTarget TIntegrityCheck::Resolve(const std::string& fileSpec, const std::string& version, bool reanimate,
                                          const std::string& rootDir, const std::string& baseDir) {
    // SetTarget works out the distributive's path inside FPacker; the target copies it, so several
    // targets can be resolved first and checked later.
    FPacker.SetTarget(fileSpec, version, rootDir, baseDir);
    TIntegrityTarget target;
    target.FileSpec = fileSpec;
    target.Version = version;
    target.DistFileSpec = FPacker.DistFileSpec;
    target.SideFileSpec = StrongSideFileName(target.DistFileSpec);
    target.Reanimate = reanimate;
    return target;
}

TIntegrityVerdict TIntegrityCheck::Check(const TIntegrityTarget& target, TMode mode, bool deep) {
    // Each check overwrites the packer's fields, so calls on one object must not overlap.
    FPacker.FileSpec = target.FileSpec;
    FPacker.FileVerStr = target.Version;
    FPacker.DistFileSpec = target.DistFileSpec;
    const bool replace = mode == TMode::Restore && target.Reanimate;
    // Declared outside the try so that what was found before an exception still reaches the Failed
    // verdict.
    TDistFindings found;
    std::string problem;
    const auto start = std::chrono::steady_clock::now();
    try {
        problem = FPacker.CheckAndReplace(replace, found);
    } catch (const std::exception& e) {
        TIntegrityVerdict v = FromFindings(found);
        v.Action = TIntegrityAction::Failed;
        v.Reason = e.what();
        return v;
    }
    // Covers the whole CheckAndReplace call, so the restore time reported later includes the
    // comparison.
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    TIntegrityVerdict v = FromFindings(found);
    // Returns before the deep step, which needs the expected size and CRC of a completed
    // comparison.
    if (v.Condition == TFileCondition::NotCompared) {
        // Without replace the check pass's failure comes back as the problem's text.
        v.Reason = problem;
        if (mode == TMode::Restore) v.Action = TIntegrityAction::LeftAsItIs;
        return v;
    }
    // Has to run before the test for Intact below, since it can turn Intact into ContentDiffers or
    // NotCompared.
    if (deep && mode == TMode::Report) Unpack(v);
    if (v.Condition == TFileCondition::Intact || v.Condition == TFileCondition::NotCompared) return v;
    // The condition describes the file as it was before the replacement. Since CheckAndReplace did
    // not throw, a difference together with replace means the file was restored.
    if (replace) {
        v.Action = TIntegrityAction::Restored;
        v.RestoredFrom = target.DistFileSpec;
        v.RestoreMs = elapsed.count();
    } else if (mode == TMode::Restore) {
        v.Action = TIntegrityAction::LeftAsItIs;
    }
    return v;
}

void TIntegrityCheck::Unpack(TIntegrityVerdict& v) {
    try {
        // An intact file is read beside the content; for any other the content is only
        // counted and checksummed.
        std::unique_ptr<TFileStream> installed;
        // Declared after installed, so it is destroyed first and its reference never outlives the
        // stream.
        std::unique_ptr<TContentComparer> comparer;
        if (v.Condition == TFileCondition::Intact) {
            installed = std::make_unique<TFileStream>(FPacker.FileSpec, TFileMode::OpenRead);
            comparer = std::make_unique<TContentComparer>(*installed);
        }
        TDistContentSink content(comparer.get());
        TDistInfo expected;
        expected.CRC = v.ExpectedCRC;
        expected.Size = static_cast<uint32_t>(v.ExpectedSize);
        // Verified by the check just made; unpacked and held against the trailer again.
        FPacker.ReadDistFile(&content, false, false, expected);
        // Reached only when ReadDistFile did not throw; -1 means no difference, and 0 is a real
        // one at the first byte.
        if (comparer && comparer->Difference() >= 0) {
            v.Condition = TFileCondition::ContentDiffers;
            v.DifferenceAt = comparer->Difference();
        }
    } catch (const std::exception& e) {
        // A failure here overrides the earlier condition, even a size or CRC difference, and the
        // exception's text becomes the reason.
        v.Condition = TFileCondition::NotCompared;
        v.Reason = e.what();
        v.DistributiveAtFault = true;
    }
}

// Built in two parts: the condition gives the statement about the file, then the action adds what
// was done and why. An empty string means there is nothing to log.
std::string IntegrityLogLine(const TIntegrityTarget& target, const TIntegrityVerdict& verdict) {
    std::string line = Format("Файл \"%s\" ", target.FileSpec.c_str());
    switch (verdict.Condition) {
        case TFileCondition::Intact:
            // An intact file gets a line only when the action failed.
            if (verdict.Action != TIntegrityAction::Failed) return std::string();
            // Its figures agreed with a distributive that then did not verify.
            line += "не сверен с дистрибутивом";
            break;
        case TFileCondition::Missing:
            line += "отсутствует";
            break;
        case TFileCondition::SizeDiffers:
            line += Format("отличается от дистрибутива размером (%lld байт, ожидалось %lld)",
                           static_cast<long long>(verdict.FoundSize), static_cast<long long>(verdict.ExpectedSize));
            break;
        case TFileCondition::CRCDiffers:
            line += Format("отличается от дистрибутива CRC ($%08X, ожидалось $%08X)", verdict.FoundCRC,
                           verdict.ExpectedCRC);
            break;
        case TFileCondition::ContentDiffers:
            line += Format("отличается от дистрибутива содержимым (с байта %lld)",
                           static_cast<long long>(verdict.DifferenceAt));
            break;
        case TFileCondition::NotCompared:
            line += "не сверен с дистрибутивом";
            break;
    }
    std::string reason = verdict.Reason;
    // One line per file: a reason that spans lines is joined.
    for (size_t p; (p = reason.find("\r\n")) != std::string::npos;) reason.replace(p, 2, " ");
    switch (verdict.Action) {
        case TIntegrityAction::None:
            if (!reason.empty()) line += ": " + reason;
            break;
        case TIntegrityAction::Restored:
            line += Format(": восстановлен из \"%s\" за %s", verdict.RestoredFrom.c_str(),
                           DurationToStr(true, true, verdict.RestoreMs / kMSecsPerDay).c_str());
            break;
        case TIntegrityAction::LeftAsItIs:
            line += reason.empty() ? std::string(": оставлен как есть (reanimate-from-dist выключен)")
                                   : ": " + reason + "; оставлен как есть (reanimate-from-dist выключен)";
            break;
        case TIntegrityAction::Failed:
            // For these two conditions the line already ends with the word for the distributive,
            // so its path follows directly; the others need their own clause about the failed
            // restore.
            if (verdict.Condition == TFileCondition::Intact || verdict.Condition == TFileCondition::NotCompared)
                line += Format(" \"%s\": %s", target.DistFileSpec.c_str(), reason.c_str());
            else
                line += Format(": не восстановлен из \"%s\": %s", target.DistFileSpec.c_str(), reason.c_str());
            break;
    }
    return line;
}

std::vector<TLeftover> FindLeftovers(const std::string& folder) {
    std::vector<TLeftover> found;
    // The lock name of an empty file name is the bare suffix, so the pattern follows TFileLock's
    // naming.
    const std::string lockSuffix = TFileLock::LockName(std::string());
    for (const std::string& suffix : {std::string(TDistPacker::kRestoreTempSuffix), lockSuffix}) {
        WIN32_FIND_DATAA entry;
        TFindHandle search(FindFirstFileA((AddPathDelimiter(folder) + "*" + suffix).c_str(), &entry));
        // No match and an unreadable folder look alike here: the suffix is skipped without an
        // error.
        if (!search) continue;
        // FindFirstFileA has already filled entry, so the body runs before the first
        // FindNextFileA.
        do {
            const std::string name = AddPathDelimiter(folder) + entry.cFileName;
            // Directories are ruled out before IsUnusedFile is asked. Its answer holds only for
            // that moment, so a file may be in use again by the time the caller acts on the list.
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsUnusedFile(name))
                found.push_back({name, suffix == lockSuffix});
        } while (FindNextFileA(search.Get(), &entry));
    }
    return found;
}
