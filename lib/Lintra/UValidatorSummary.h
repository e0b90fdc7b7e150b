// What a web source said of the local copies it handed over (its validators), kept so that
// the next start-up asks conditionally, or not at all: one small file beside each copy
// ("<local>.origin"), and the summary of them all in one file under the local ".dist"
// folder, which a steady start-up reads instead. Both are only hints: an entry counts for a
// local copy of the size and time it names, and every copy is verified before it is used.
// Portable: no platform calls.
#pragma once

#include <map>
#include <string>

// What the server said of a local copy.
struct TWebValidators {
    std::string ETag, LastModified;
    std::string IndexEntry;  // the index entry it was fetched (or found current) under
    std::string Local;       // the local copy's size and last-write time then
    bool operator==(const TWebValidators& o) const {
        return ETag == o.ETag && LastModified == o.LastModified && IndexEntry == o.IndexEntry && Local == o.Local;
    }
};

// Local path -> its validators.
using TValidatorSummary = std::map<std::string, TWebValidators>;

// The first line of a summary.
constexpr char kValidatorSummaryHeader[] = "orvel-validators 1";

// A copy's own file ("key=value" lines: etag, last-modified, index, local); false when it
// names no local copy or holds no validator.
bool ParseValidatorsFile(const std::string& bytes, TWebValidators& v);
// The summary in bytes; false (summary left empty) when they are not one whole: another
// first line, a line without its line feed, a line of other than five tab-separated
// fields, an entry without a path, a local copy or a validator.
bool ParseValidatorSummary(const std::string& bytes, TValidatorSummary& summary);
// The bytes of summary, in the form ParseValidatorSummary reads; an entry that cannot be
// written in it (a field holding a tab or a line end, an empty path, local copy or both
// validators) is left out: its copy's own file still holds it.
std::string FormatValidatorSummary(const TValidatorSummary& summary);
