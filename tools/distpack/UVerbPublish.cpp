// distpack publish: the statement of signing keys, then every distributive a start-up
// will look for in the source (an unversioned file's under the name the factory asks for,
// with the file's own bytes), the side files, and last the index; each put in place
// whole, so a client never copies a half-written file. A file the target already holds
// with the same bytes is kept as it is (its last-write time too, which the folder clients
// compare).
#include "UVerbPublish.h"

#include "UAppRegistry.h"
#include "UReport.h"
#include "UToolFiles.h"

#include "UAnsiCase.h"
#include "UDist.h"
#include "UDistIndex.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UKeyStatement.h"
#include "URegistryFile.h"
#include "UStrongSign.h"
#include "UWebSource.h"

#include <set>

namespace distpack {
namespace {

// The file's SHA-512 as hex; "" when it cannot be read.
std::string DigestOf(const std::string& file) {
    TFileHandle h(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) return std::string();
    const strongsign::TDigest digest = Sha512OfOpenFile(h.Get());
    std::string hex;
    for (const uint8_t b : digest) hex += Format("%02x", b);
    return hex;
}

int64_t SizeOf(const std::string& file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Every file below folder (full paths).
void ListFiles(const std::string& folder, std::vector<std::string>& files) {
    WIN32_FIND_DATAA found;
    TFindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
    if (!search) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListFiles(folder + name + "\\", files);
        else
            files.push_back(folder + name);
    } while (FindNextFileA(search.Get(), &found));
}

}  // namespace

int Publish(const TPublishOptions& o) {
    TComApartment com;
    TReport report(o.Json);
    const std::string appDir = AppDir(o.AppDir);
    const TAppRegistry app = OpenAppRegistry(appDir, o.Bootstrap);
    const std::string target = AddPathDelimiter(FullName(o.Target));
    const std::string targetDist = target + ".dist\\";
    CheckDirAccess(targetDist);
    const std::string localDist = GetDefaultDistDir(appDir) + ".dist\\";

    int added = 0, replaced = 0, kept = 0, removed = 0, missing = 0;
    std::set<std::string> published;  // upper case
    TDistIndex index;
    auto put = [&](const std::string& rel, const std::string& source) {
        const std::string dest = targetDist + rel;
        published.insert(AnsiUpperCase(dest));
        const bool existed = FileExistsA(dest);
        const char* verdict = "kept";
        if (existed && SizeOf(dest) == SizeOf(source) && DigestOf(dest) == DigestOf(source)) {
            ++kept;
        } else {
            CheckDirAccess(ExtractFilePath(dest));
            // Through a temporary renamed into place, with the source's last-write time.
            CopyFileChecked(source, dest);
            verdict = existed ? "replaced" : "added";
            ++(existed ? replaced : added);
        }
        index[EncodeUrlPath(rel)] = Format("%lld ", static_cast<long long>(SizeOf(dest))) + DigestOf(dest);
        report.Add("files", {{"file", JsonText(dest)}, {"from", JsonText(source)}, {"verdict", verdict}},
                   std::string(verdict) + ": " + dest);
    };
    // The statement of signing keys first: a client that copies a distributive re-signed
    // with a new key finds the statement naming that key already in place.
    const std::string statement = StatementFileIn(localDist);
    if (FileExistsA(statement)) put(keystatement::kStatementFileName, statement);
    for (long i = 0; i < app.Count; ++i) {
        const TRegistryFile file(app.File(i).Get());
        const std::string local = MakeDistFileName(file.FileSpec(), file.Version(), "", appDir);
        const std::string rel = local.substr(localDist.size());
        if (file.Version().empty()) {
            // Nothing verifies an unversioned distributive and nothing restores from it:
            // the factory only asks for it, and gets the file as it is.
            const std::string source = FileExistsA(local) ? local : file.FileSpec();
            if (FileExistsA(source)) {
                put(rel, source);
                continue;
            }
        } else if (FileExistsA(local)) {
            put(rel, local);
            if (FileExistsA(StrongSideFileName(local))) put(rel + ".sig", StrongSideFileName(local));
            continue;
        }
        ++missing;
        report.Add("files", {{"file", JsonText(targetDist + rel)}, {"from", JsonText(local)}, {"verdict", "missing"}},
                   "missing: " + local + " (pack it: distpack pack --registry)");
    }
    if (o.Prune) {
        std::vector<std::string> present;
        ListFiles(targetDist, present);
        for (const std::string& f : present) {
            if (published.count(AnsiUpperCase(f)) || SameFileName(f, targetDist + kDistIndexName)) continue;
            DeleteFileChecked(f);
            ++removed;
            report.Add("files", {{"file", JsonText(f)}, {"verdict", "removed"}}, "removed: " + f);
        }
    }
    // Last: a client that sees the new index finds every file it names in place.
    WriteFileAtomic(targetDist + kDistIndexName, FormatDistIndex(index));
    report.List("files");
    report["added"] = added;
    report["replaced"] = replaced;
    report["kept"] = kept;
    report["removed"] = removed;
    report["missing"] = missing;
    report.Summary(Format("%d added, %d replaced, %d kept, %d removed, %d missing; index %s", added, replaced, kept,
                          removed, missing, (targetDist + kDistIndexName).c_str()));
    return report.Finish(missing ? kExitInvalid : kExitOk);
}

void AddPublish(TCommandLine& line) {
    auto [app, o] =
        line.Verb<TPublishOptions>("publish", "publish APPDIR TARGET [--bootstrap FILE.xml] [--prune] [--json]",
                                   R"(Makes or updates TARGET as a complete source of the application's
distributives, the folder a registry's shared-path names (shared as it is,
served by a web server or synced to object storage): TARGET\.dist\ gets every
distributive a start-up looks for there (an unversioned file's under the name
the start-up asks for, with the file's own bytes), their side files, and last
an index of them (.dist\index.txt) that web clients fetch first. Each file is
put in place whole; one that TARGET holds with the same bytes is kept as it is.
--prune removes what TARGET\.dist\ holds besides. Prints what it added,
replaced, kept and removed. Exit code 0 done, 1 a distributive missing, 2 usage
or I/O error.)",
                                   Publish);
    app.add_option("APPDIR", o.AppDir, "the application folder")->required();
    app.add_option("TARGET", o.Target, "the source folder to make or update")->required();
    app.add_option("--bootstrap", o.Bootstrap, "the bootstrap XML (default: <program>.xml in APPDIR)")
        ->type_name("FILE.xml");
    app.add_flag("--prune", o.Prune, "remove what the source holds besides");
    JsonFlag(app, o.Json);
}

}  // namespace distpack
