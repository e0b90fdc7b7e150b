// distpack verify: one distributive checked as the system checks it.
#include "UVerbVerify.h"

#include "UReport.h"
#include "UToolFiles.h"
#include "UToolKeys.h"
#include "UToolPacker.h"

#include "UDist.h"
#include "UFileUtils.h"
#include "UKeyTool.h"
#include "UStrongTool.h"

namespace distpack {
namespace {

// The strong verdict's line and its JSON word.
std::string StrongVerdictLine(const TStrongVerdict& v, std::string& word) {
    switch (v.State) {
        case TStrongVerdict::Valid:
            word = "valid";
            return "Strong signature: valid, key ID " + v.KeyId;
        case TStrongVerdict::Absent:
            word = "absent";
            return "Strong signature: absent";
        case TStrongVerdict::Unchecked:
            word = "not checked";
            return "Strong signature: not checked (no strong public key)";
        default:
            word = "invalid";
            return "Strong signature: invalid: " + v.Reason;
    }
}

// The verdict is the library's: the same checks, in the same order, with the same
// messages as the factory's integrity check.
}  // namespace

int Verify(const TVerifyOptions& o) {
    const std::string keyName = ExistingFile(o.Key);
    const std::string dist = ExistingFile(o.Dist, "Distributive file");
    std::string targetName;
    if (!o.Target.empty()) targetName = ExistingFile(o.Target);

    ComRef<IPacker> packer = LoadPacker();
    TDistPacker dp(packer.Get());
    LoadKey(*dp.DigSign().PublicKey(), ReadKeyRecord(keyName), keyName);
    if (IsPrivateKey(dp.DigSign().PublicKeyValue()))
        throw Exception(Format("%s holds a private key; verification takes the public key", keyName.c_str()));
    // The name a start-up gives it, which its strong signature binds; a distributive
    // outside a folder ".dist" is named from the application folder (--app, else the
    // folder of the loader program given as the key).
    const std::string appDir = !o.App.empty()           ? AppDir(o.App)
                               : IsProgramFile(keyName) ? ExtractFilePath(keyName)
                                                        : std::string();
    std::string named = dist, namingProblem;
    try {
        named = StartUpDistName(dist, appDir);
    } catch (const EDistPackerError& e) {
        namingProblem = e.Message();
    }
    dp.DistFileSpec = named;
    strongsign::TPublicKey strongKey;
    const bool haveKey =
        FindStrongKey(!o.StrongKey.empty() ? FullName(o.StrongKey) : std::string(), keyName, strongKey);
    // A loader with root keys and no strong key: the keys of the statement in force for
    // this distributive, as its loader would take them.
    std::optional<TSigningKeys> signing;
    std::string statementProblem;
    keystatement::TPublicKeyList roots;
    const bool rootLoader =
        !haveKey && o.StrongKey.empty() && IsProgramFile(keyName) && ReadRootPublicKeys(keyName, roots);
    if (haveKey) signing.emplace(strongKey);
    if (rootLoader) StatementForDistributive(named, roots, signing, statementProblem);
    const bool haveStrong = signing.has_value() || rootLoader;
    const bool requireStrong = o.RequireStrong;
    if (requireStrong && !haveStrong)
        throw Exception(
            Format("--require-strong needs a strong public key: give --strong-key ED25519.PUB, or a %s "
                   "holding one, or put %s beside %s",
                   kLoaderExeName, kStrongPublicKeyName, keyName.c_str()));

    TReport report(o.Json);
    nlohmann::json entry = {{"distributive", JsonText(dist)}};
    if (!targetName.empty()) entry["target"] = JsonText(targetName);
    TDistInfo info;
    std::string problem;
    try {
        // Both verdicts first, each on its own line; the policy below.
        TFileStream file(dist, TFileMode::OpenReadDenyWrite);
        // Without its start-up's name a side file cannot be checked as the start-up checks it.
        if (!namingProblem.empty() && haveStrong && FileExistsA(StrongSideFileName(dist))) {
            if (appDir.empty()) throw Exception(namingProblem + "; give --app APPDIR");
            throw EDistPackerError(namingProblem);
        }
        if (rootLoader)
            report.Add("signatures",
                       {{"scheme", "statement"},
                        {"verdict", signing ? "valid" : "invalid"},
                        {"statement", JsonText(signing ? signing->Description() : statementProblem)}},
                       signing ? "Statement of signing keys: " + signing->Description()
                               : "Statement of signing keys: invalid: " + statementProblem);
        if (rootLoader && !signing)
            throw EDistPackerError(Format("Verification strong signature of distributive file %s failed: %s",
                                          dist.c_str(), statementProblem.c_str()));
        const TDistVerifier::TVerdicts verdicts =
            dp.Verifier().CheckSignatures(file, named, signing ? &*signing : nullptr);
        std::string word;
        const std::string strongLine = StrongVerdictLine(verdicts.Strong, word);
        report.Add("signatures", {{"scheme", "RSA"}, {"verdict", verdicts.RSA ? "valid" : "invalid"}},
                   verdicts.RSA ? "RSA signature: valid" : "RSA signature: invalid");
        nlohmann::json strong = {{"scheme", "Ed25519"}, {"verdict", word}};
        // key_id and trusted_key_id: the names of the first release, kept for one more.
        if (!verdicts.Strong.KeyId.empty()) strong["key-id"] = strong["key_id"] = verdicts.Strong.KeyId;
        if (haveKey) strong["trusted-key-id"] = strong["trusted_key_id"] = KeyIdOfKey(strongKey);
        if (!verdicts.Strong.Reason.empty()) strong["reason"] = JsonText(verdicts.Strong.Reason);
        report.Add("signatures", strong,
                   haveKey ? strongLine + " (trusted key ID " + KeyIdOfKey(strongKey) + ")" : strongLine);
        if (verdicts.RSA && (verdicts.Strong.State == TStrongVerdict::Invalid ||
                             (requireStrong && verdicts.Strong.State == TStrongVerdict::Absent)))
            problem = Format("Verification strong signature of distributive file %s failed: %s", dist.c_str(),
                             verdicts.Strong.Reason.c_str());
    } catch (const EDistPackerError& e) {
        problem = e.Message();
    }
    if (problem.empty()) {
        try {
            // The content is unpacked into a sink that only counts and checksums it.
            TDistContentSink content;
            dp.ReadDistFile(&content, true, true, info);
            if (!targetName.empty()) {
                dp.FileSpec = targetName;
                problem = dp.CheckAndReplace(false);
            }
        } catch (const EDistPackerError& e) {
            problem = e.Message();
        } catch (const EOleException& e) {
            // A signed image the packer refuses is a bad distributive, not an I/O error.
            problem = e.Message();
        }
    }
    report.List("signatures");
    if (!problem.empty()) {
        entry["verdict"] = "INVALID";
        entry["problem"] = JsonText(problem);
        report.Add("distributives", entry, Format("INVALID %s: %s", dist.c_str(), problem.c_str()));
        return report.Finish(kExitInvalid);
    }
    entry["verdict"] = "VALID";
    entry["version"] = info.Version;
    entry["size"] = info.Size;
    entry["crc"] = Format("$%08X", info.CRC);  // as the registry writes it
    const std::string matches = targetName.empty() ? std::string() : ", the same as " + targetName;
    report.Add("distributives", entry,
               Format("VALID %s: version %s, %u bytes, CRC32 %08X%s", dist.c_str(), info.Version.c_str(), info.Size,
                      info.CRC, matches.c_str()));
    return report.Finish(kExitOk);
}

void AddVerify(TCommandLine& line) {
    auto [app, o] = line.Verb<TVerifyOptions>(
        "verify",
        "verify --key PUBLIC.KEY [--strong-key ED25519.PUB] [--require-strong] DIST [--target FILE] [--app APPDIR] "
        "[--json]",
        R"(Checks the layout, the signatures and the content of DIST (and that FILE is
that content). PUBLIC.KEY is a public key record or a program holding one
(loader.exe); the strong key is ED25519.PUB, the program's own, or ed25519.pub
beside PUBLIC.KEY. A side file DIST.sig that does not verify makes DIST
invalid; with --require-strong, so does a missing one. The side file binds the
name a start-up gives DIST: its path after its folder .dist; for DIST outside
such a folder (the distributive of a file outside the application folder) the
path from APPDIR's .dist folder, APPDIR being --app or the folder of a
loader.exe given as PUBLIC.KEY.
Exit code 0 valid, 1 not valid, 2 usage or I/O error.)",
        Verify);
    app.add_option("DIST", o.Dist, "the distributive")->required();
    app.add_option("--key", o.Key, "a public key record, or a program holding one")
        ->type_name("PUBLIC.KEY")
        ->required();
    app.add_option("--target", o.Target, "a file that must be the distributive's content")->type_name("FILE");
    app.add_option("--strong-key", o.StrongKey, "the strong public key (a key file, or a program holding one)")
        ->type_name("ED25519.PUB");
    app.add_option("--app", o.App, "the application folder a start-up of which reads DIST")->type_name("APPDIR");
    app.add_flag("--require-strong", o.RequireStrong, "a distributive without a valid strong signature is invalid");
    JsonFlag(app, o.Json);
}

}  // namespace distpack
