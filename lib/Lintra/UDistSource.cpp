#include "UDistSource.h"

#include "UDist.h"
#include "UWebSource.h"
#include "USysUtils.h"

bool IsWebSource(const std::string& source) {
    const std::string lower = LowerCaseAscii(source.substr(0, 8));
    return lower.compare(0, 7, "http://") == 0 || lower.compare(0, 8, "https://") == 0;
}

std::string TFolderSource::Locate(const std::string& relPath) const {
    return AddPathDelimiter(FFolder) + ".dist\\" + relPath;
}

TSourceFetch TFolderSource::Fetch(const std::string& relPath, const std::string& local, bool conditional,
                                  int64_t sizeLimit, double limit) {
    TSourceFetch fetch;
    const size_t slash = relPath.find_last_of('\\');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // Files come folder by folder: the last folder is known without a search.
    if (!FLastListed || nameAt != FLastFolder.size() || relPath.compare(0, nameAt, FLastFolder) != 0) {
        FLastFolder = relPath.substr(0, nameAt);
        FLastListed = ListingOf(FLastFolder, local, conditional, limit);
        if (!FLastListed) {
            fetch.Outcome = TCopyOutcome::TimedOut;
            return fetch;
        }
    }
    const TListed* const listed = FLastListed;
    if (listed->Listed) {
        // A folder that answered: what it lacks is missing, and a file it holds as the
        // local copy stands is current, with nothing more asked of the source.
        const TFolderEntry* entry = listed->Entries.Find(relPath.data() + nameAt, relPath.size() - nameAt);
        if (!entry) {
            fetch.Outcome = TCopyOutcome::Missing;
            return fetch;
        }
        if (entry->Plain()) {
            if (sizeLimit >= 0 && entry->Size > sizeLimit) {
                fetch.Outcome = TCopyOutcome::TooLarge;
                return fetch;
            }
            const TFolderEntry* mine = conditional ? FLocal.Look(local) : nullptr;
            if (mine && mine->Plain() && mine->SameSizeAndTime(*entry)) {
                fetch.Outcome = TCopyOutcome::Current;
                return fetch;
            }
        }
        // Anything else (a copy, a name that is no plain file) as a single file: looked at
        // again, read only when it is a regular file.
    }
    TConditionalCopy condition;
    // A file the folder lacks, while the folder answers, is missing; a folder that does not
    // answer is a source out of reach.
    condition.SourceRoot = FFolder;
    condition.SkipWhenCurrent = conditional;
    condition.SizeLimit = sizeLimit;
    fetch.Temp = CopyToTempIfChanged(Locate(relPath), local, TDistPacker::kRestoreTempSuffix, condition, limit,
                                     fetch.Outcome, fetch.ErrorText, &FWorker);
    return fetch;
}

const TFolderSource::TListed* TFolderSource::ListingOf(const std::string& relFolder, const std::string& local,
                                                       bool conditional, double limit) {
    const auto known = FListings.find(relFolder);
    if (known != FListings.end()) return &known->second;
    // The local folder is listed while the worker lists the source's.
    TPendingListing pending(Locate(relFolder), FWorker);
    if (conditional) static_cast<void>(FLocal.Look(local));
    TListed made;
    DWORD err = 0;
    if (!pending.Take(limit, made.Entries, err)) return nullptr;
    made.Listed = err == 0;
    return &FListings.emplace(relFolder, std::move(made)).first->second;
}

std::unique_ptr<TDistSource> MakeDistSource(const std::string& source) {
    if (IsWebSource(source)) return std::make_unique<TWebSource>(source);
    return std::make_unique<TFolderSource>(source);
}
