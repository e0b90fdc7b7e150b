// distpack check: an installed application's files against their distributives, through
// the factory's own integrity check.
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
#include "UIntegrityCheck.h"
#include "URegistryFile.h"
#include "UStrUtils.h"

#include <set>

namespace distpack {

namespace {

// What the check of one file says: the words of its verdict ("intact", "missing",
// "differs"...), its line after "FILE VERSION: ", and the details of the JSON form.
struct TSaid {
    std::string Verdict;
    std::string Text;
    nlohmann::json Details = nlohmann::json::object();
};

std::string Hex(uint32_t crc) { return Format("$%08X", crc); }

TSaid Describe(const TIntegrityTarget& target, const TIntegrityVerdict& v) {
    TSaid said;
    const std::string& dist = target.DistFileSpec;
    switch (v.Condition) {
        case TFileCondition::Intact:
            said.Verdict = said.Text = "intact";
            break;
        case TFileCondition::Missing:
            said.Verdict = said.Text = "missing";
            break;
        case TFileCondition::SizeDiffers:
            said.Verdict = "differs";
            said.Text = Format("differs from %s in size: %lld bytes, expected %lld", dist.c_str(),
                               static_cast<long long>(v.FoundSize), static_cast<long long>(v.ExpectedSize));
            said.Details = {{"differs", "size"}, {"found", v.FoundSize}, {"expected", v.ExpectedSize}};
            break;
        case TFileCondition::CRCDiffers:
            said.Verdict = "differs";
            said.Text = Format("differs from %s in CRC: %s, expected %s", dist.c_str(), Hex(v.FoundCRC).c_str(),
                               Hex(v.ExpectedCRC).c_str());
            said.Details = {{"differs", "CRC"}, {"found", Hex(v.FoundCRC)}, {"expected", Hex(v.ExpectedCRC)}};
            break;
        case TFileCondition::ContentDiffers:
            said.Verdict = "differs";
            said.Text = Format("differs from %s in content from byte %lld (size and CRC agree)", dist.c_str(),
                               static_cast<long long>(v.DifferenceAt));
            said.Details = {{"differs", "content"}, {"difference-at", v.DifferenceAt}};
            break;
        case TFileCondition::NotCompared:
            if (!FileExistsA(dist)) {
                said.Verdict = "distributive missing";
                said.Text = "distributive missing (" + dist + ")";
            } else {
                said.Verdict = "distributive invalid";
                said.Text = "distributive invalid: " + v.Reason;
                said.Details["reason"] = JsonText(v.Reason);
            }
            return said;
    }
    if (said.Verdict != "intact") said.Details["distributive"] = JsonText(dist);
    switch (v.Action) {
        case TIntegrityAction::None:
            break;
        case TIntegrityAction::Restored:
            said.Text += "; restored";
            said.Details["action"] = "restored";
            break;
        case TIntegrityAction::LeftAsItIs:
            said.Text += "; not restored (reanimate-from-dist is false)";
            said.Details["action"] = "left as it is";
            break;
        case TIntegrityAction::Failed:
            said.Text += "; not restored: " + v.Reason;
            said.Details["action"] = "failed";
            said.Details["reason"] = JsonText(v.Reason);
            break;
    }
    return said;
}

// The key ID that the side file of dist names; "" without a readable one.
std::string SideFileKeyId(const std::string& dist) {
    std::string bytes;
    try {
        if (!ReadSmallFile(StrongSideFileName(dist), strongsign::kSideFileSize + 1, bytes)) return std::string();
        return strongsign::KeyIdText(
            strongsign::DecodeSideFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).KeyId);
    } catch (const std::exception&) {
        return std::string();  // the check's own verdict tells what is wrong with it
    }
}

// The check of every file of the registry that has a version and, with restore, the repair
// the factory would make; one entry per file that has a version, and per file without one
// that is missing (nothing can restore it, start-up fails on it). Then the leftovers in
// the folders seen. The counts go into the report's summary.
struct TCheckRun {
    int Checked = 0, Intact = 0, Restored = 0, Lost = 0, Leftovers = 0;
    std::set<std::string> Folders;  // upper case: each once
    std::vector<std::string> FolderList;
};

void CheckFile(TIntegrityCheck& check, const TRegistryFile& file, const std::string& appDir, bool restore,
               TReport& report, TCheckRun& run) {
    const std::string& fileSpec = file.FileSpec();
    const std::string& version = file.Version();
    auto say = [&](const std::string& verdict, const std::string& text, nlohmann::json details) {
        const std::string subject = version.empty() ? fileSpec : fileSpec + " " + version;
        details["file"] = JsonText(fileSpec);
        details["version"] = JsonText(version);
        details["verdict"] = verdict;
        report.Add("files", std::move(details), subject + ": " + text);
    };
    if (version.empty()) {
        if (!FileExistsA(fileSpec)) {
            say("missing", "missing (no distributive: start-up will fail)", nlohmann::json::object());
            ++run.Lost;
        }
        return;
    }
    if (file.NoCheckDist()) {
        say("not checked", "not checked (no-check-dist)", nlohmann::json::object());
        return;
    }
    ++run.Checked;
    TIntegrityTarget target;
    try {
        target = check.Resolve(fileSpec, version, file.ReanimateFromDist(), "", appDir);
    } catch (const EDistPackerError& e) {
        // No distributive can be named for it (another drive): a start-up that checks it
        // fails with this reason.
        say("distributive missing", "distributive missing: " + e.Message() + " (start-up will fail)",
            {{"reason", JsonText(e.Message())}});
        return;
    }
    for (const std::string& folder : {ExtractFilePath(target.FileSpec), ExtractFilePath(target.DistFileSpec)})
        if (run.Folders.insert(AnsiUpperCase(folder)).second) run.FolderList.push_back(folder);
    // What differs is told by the check that never writes, which also unpacks the
    // content (and holds an intact file against it byte for byte); the restore follows.
    TIntegrityVerdict verdict = check.Check(target, TIntegrityCheck::TMode::Report, true);
    if (verdict.Condition == TFileCondition::Intact) ++run.Intact;
    if (restore && !verdict.Whole() && verdict.Condition != TFileCondition::NotCompared) {
        const TIntegrityVerdict repair = check.Check(target, TIntegrityCheck::TMode::Restore);
        verdict.Action = repair.Action;
        verdict.Reason = repair.Reason;
        if (repair.Action == TIntegrityAction::Restored) ++run.Restored;
    }
    TSaid said = Describe(target, verdict);
    // Which key made the side file (under a strong or root policy, the key that matters).
    const std::string sideKey = SideFileKeyId(target.DistFileSpec);
    if (!sideKey.empty()) {
        said.Text += " (side file by key " + sideKey + ")";
        said.Details["side-file-key-id"] = sideKey;
    }
    say(said.Verdict, said.Text, said.Details);
}

// What a start-up would sweep in the folders seen: temporaries of restores and copies
// that were cut short, and locks that nobody holds.
void ReportLeftovers(TReport& report, TCheckRun& run) {
    for (const std::string& folder : run.FolderList) {
        for (const TLeftover& left : FindLeftovers(folder)) {
            ++run.Leftovers;
            const char* const kind = left.Lock ? "lock" : "temporary";
            report.Add("leftovers", {{"file", JsonText(left.FileSpec)}, {"kind", kind}},
                       left.FileSpec + (left.Lock ? ": leftover lock that nobody holds (a start-up that restores the "
                                                    "file removes it)"
                                                  : ": leftover temporary of a restore or copy cut short (a start-up "
                                                    "removes it)"));
        }
    }
}

}  // namespace

// One line per file of the registry that has a version (what the factory's integrity
// check finds, and with --restore what it repairs), one per file without a version that
// is missing (nothing can restore it, start-up fails on it), and one per leftover. The
// registry is read through the factory's own lookups.
int Check(const TCheckOptions& o) {
    TComApartment com;
    TReport report(o.Json);
    const std::string appDir = AppDir(o.App.Dir);
    ComRef<IPacker> packer = LoadPacker();
    TDistPacker dp(packer.Get());
    const std::string strongKeyId = LoadAppKey(dp, o.App.Key, o.StrongKey, appDir);
    const TAppRegistry app = OpenAppRegistry(appDir, o.App.Bootstrap);
    if (dp.Verifier().RootPolicy()) {
        // Which signing keys the loader's root keys let sign, or why none.
        const std::string keys = dp.Verifier().StrongKeyDescription();
        report["statement"] = JsonText(keys);
        if (!report.Json()) Out("Signing keys: " + keys + "; both signatures must verify");
    } else if (dp.Verifier().StrongPolicy()) {
        const std::string key = dp.Verifier().StrongKeyDescription();
        if (!strongKeyId.empty()) report["strong-key-id"] = strongKeyId;
        report["strong_key"] = JsonText(key);  // the first release's prose, kept for one more
        if (!report.Json()) Out("Strong public key: " + key + "; both signatures must verify");
    }
    TIntegrityCheck check(dp);
    TCheckRun run;
    for (long i = 0; i < app.Count; ++i)
        CheckFile(check, TRegistryFile(app.File(i).Get()), appDir, o.Restore, report, run);
    ReportLeftovers(report, run);

    report.List("files");
    report.List("leftovers");
    report["checked"] = run.Checked;
    report["intact"] = run.Intact;
    if (o.Restore) report["restored"] = run.Restored;
    report["missing-without-version"] = run.Lost;
    report["leftovers-count"] = run.Leftovers;
    report.Summary(Format("%d file(s) checked: %d intact%s%s%s", run.Checked, run.Intact,
                          o.Restore ? Format(", %d restored", run.Restored).c_str() : "",
                          run.Lost ? Format("; %d file(s) without a version missing", run.Lost).c_str() : "",
                          run.Leftovers ? Format("; %d leftover(s)", run.Leftovers).c_str() : ""));
    return report.Finish(run.Intact + run.Restored == run.Checked && run.Lost == 0 ? kExitOk : kExitInvalid);
}

void AddCheck(TCommandLine& line) {
    auto [app, o] = line.Verb<TCheckOptions>(
        "check",
        "check APPDIR [--key PUBLIC.KEY] [--strong-key ED25519.PUB] [--bootstrap FILE.xml] [--restore] [--json]",
        R"(For every file with a version in the application's registry (its bootstrap
<program>.xml in APPDIR): intact, missing, differs (in size, CRC or content, found and
expected), distributive missing or distributive invalid; every file without a
version that is missing; and leftovers a start-up would sweep.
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
