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
    TConditionalCopy condition;
    // A file the folder lacks, while the folder answers, is missing; a folder that does not
    // answer is a source out of reach.
    condition.SourceRoot = FFolder;
    condition.SkipWhenCurrent = conditional;
    condition.SizeLimit = sizeLimit;
    TSourceFetch fetch;
    fetch.Temp = CopyToTempIfChanged(Locate(relPath), local, TDistPacker::kRestoreTempSuffix, condition, limit,
                                     fetch.Outcome, fetch.ErrorText, &FWorker);
    return fetch;
}

std::unique_ptr<TDistSource> MakeDistSource(const std::string& source) {
    if (IsWebSource(source)) return std::make_unique<TWebSource>(source);
    return std::make_unique<TFolderSource>(source);
}
