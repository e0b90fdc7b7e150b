// distpack check: an installed application's files against their distributives.
#include "UVerbCheck.h"

#include "UAppRegistry.h"
#include "UReport.h"
#include "UToolFiles.h"
#include "UToolPacker.h"

#include "LintraLib_TLB_PREPARED.h"
#include "MSXML2_TLB_PREPARED.h"
#include "UComUtils.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "URegistryFile.h"

namespace distpack {

// One line per file of the registry that has a version: what the factory's integrity
// check would find, and with --restore what it repairs; and one per file without a
// version that is missing, since nothing can restore it and start-up fails on it. The
// registry is read through the factory's own lookups (bootstrap, root mount, registry
// element, its mount, "file" elements and their values).
int Check(const TCheckOptions& o) {
    TComApartment com;
    const bool restore = o.Restore;
    TReport report(o.Json);
    const std::string appDir = AppDir(o.App.Dir);
    ComRef<IPacker> packer = LoadPacker();
    TDistPacker dp(packer.Get());
    LoadAppKey(dp, o.App.Key, o.StrongKey, appDir);
    const TAppRegistry app = OpenAppRegistry(appDir, o.App.Bootstrap);
    if (dp.Verifier().StrongPolicy()) {
        const std::string key = dp.Verifier().StrongKeyDescription();
        report["strong_key"] = JsonText(key);
        if (!report.Json()) Out("Strong public key: " + key + "; both signatures must verify");
    }

    int checked = 0, intact = 0, restored = 0, lost = 0;
    // verdict: the leading words of the text form ("intact", "missing", "differs"...).
    auto say = [&](const std::string& fileSpec, const std::string& version, const std::string& verdict,
                   const std::string& text) {
        const std::string subject = version.empty() ? fileSpec : fileSpec + " " + version;
        report.Add("files", {{"file", JsonText(fileSpec)}, {"version", JsonText(version)}, {"verdict", verdict}},
                   subject + ": " + text);
    };
    for (long i = 0; i < app.Count; ++i) {
        const TRegistryFile file(app.File(i).Get());
        const std::string& fileSpec = file.FileSpec();
        const std::string& version = file.Version();
        if (version.empty()) {
            if (!FileExistsA(fileSpec)) {
                say(fileSpec, version, "missing", "missing (no distributive: start-up will fail)");
                ++lost;
            }
            continue;
        }
        if (file.NoCheckDist()) {
            say(fileSpec, version, "not checked", "not checked (no-check-dist)");
            continue;
        }
        ++checked;
        const bool reanimate = file.ReanimateFromDist();
        dp.SetTarget(fileSpec, version, "", appDir);

        if (!FileExistsA(dp.DistFileSpec)) {
            say(fileSpec, version, "distributive missing", "distributive missing (" + dp.DistFileSpec + ")");
            continue;
        }
        const std::string problem = DistProblem(dp);
        if (!problem.empty()) {
            say(fileSpec, version, "distributive invalid", "distributive invalid: " + problem);
            continue;
        }
        const bool exists = FileExistsA(fileSpec);
        if (exists && dp.CheckAndReplace(false).empty()) {
            say(fileSpec, version, "intact", "intact");
            ++intact;
            continue;
        }
        std::string verdict = exists ? "differs from " + dp.DistFileSpec : std::string("missing");
        if (restore && reanimate) {
            try {
                static_cast<void>(dp.CheckAndReplace(true));  // the difference is in the verdict already
                verdict += "; restored";
                ++restored;
            } catch (const std::exception& e) {
                verdict += std::string("; not restored: ") + e.what();
            }
        } else if (restore) {
            verdict += "; not restored (reanimate-from-dist is false)";
        }
        say(fileSpec, version, exists ? "differs" : "missing", verdict);
    }
    report["checked"] = checked;
    report["intact"] = intact;
    if (restore) report["restored"] = restored;
    report["missing-without-version"] = lost;
    report.Summary(Format("%d file(s) checked: %d intact%s%s", checked, intact,
                          restore ? Format(", %d restored", restored).c_str() : "",
                          lost ? Format("; %d file(s) without a version missing", lost).c_str() : ""));
    return report.Finish(intact + restored == checked && lost == 0 ? kExitOk : kExitInvalid);
}

void AddCheck(TCommandLine& line) {
    auto [app, o] = line.Verb<TCheckOptions>(
        "check",
        "check APPDIR [--key PUBLIC.KEY] [--strong-key ED25519.PUB] [--bootstrap FILE.xml] [--restore] [--json]",
        R"(For every file with a version in the application's registry (its bootstrap
<program>.xml in APPDIR): intact, missing, differs, distributive missing or
distributive invalid; and every file without a version that is missing.
--restore repairs what the factory would. KEY: default APPDIR\loader.exe.
With a strong key (the loader's, or ED25519.PUB) both signatures must verify,
as the factory then requires.
Exit code 0 all intact, 1 not, 2 usage or I/O error.)",
        Check);
    AppOptions(app, o.App);
    app.add_option("--strong-key", o.StrongKey, "the strong public key (default: the loader's own)")
        ->type_name("ED25519.PUB");
    app.add_flag("--restore", o.Restore, "repair what the factory would");
    JsonFlag(app, o.Json);
}

}  // namespace distpack
