// distpack verify: one distributive checked as the system checks it.
#include "UDistpack.h"
#include "UReport.h"

#include "UDist.h"
#include "UFileUtils.h"

namespace distpack {
namespace {

// The verdict is the library's: the same checks, in the same order, with the same
// messages as the factory's integrity check.
int Verify(const TVerb& a) {
    if (!a.Has("--key")) throw EUsage("\"verify\" needs --key PUBLIC.KEY");
    const std::string keyName = ExistingFile(a.Value("--key"));
    const std::string dist = ExistingFile(a.Arg(0), "Distributive file");
    std::string targetName;
    if (a.Has("--target")) targetName = ExistingFile(a.Value("--target"));

    ComRef<IPacker> packer = LoadPacker();
    TDistPacker dp(packer.Get());
    LoadKey(*dp.DigSign().PublicKey(), ReadKeyRecord(keyName), keyName);
    if (IsPrivateKey(dp.DigSign().PublicKeyValue()))
        throw Exception(Format("%s holds a private key; verification takes the public key", keyName.c_str()));
    dp.DistFileSpec = dist;

    TDistInfo info;
    std::string problem;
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
    TReport report(a.Has("--json"));
    nlohmann::json entry = {{"distributive", JsonText(dist)}};
    if (!targetName.empty()) entry["target"] = JsonText(targetName);
    if (!problem.empty()) {
        entry["verdict"] = "INVALID";
        entry["problem"] = JsonText(problem);
        report.Add("distributives", entry, Format("INVALID %s: %s", dist.c_str(), problem.c_str()));
        return report.Finish(kExitInvalid);
    }
    entry["verdict"] = "VALID";
    entry["version"] = info.Version;
    entry["size"] = info.Size;
    entry["crc"] = Format("%08X", info.CRC);
    const std::string matches = targetName.empty() ? std::string() : ", the same as " + targetName;
    report.Add("distributives", entry,
               Format("VALID %s: version %s, %u bytes, CRC32 %08X%s", dist.c_str(), info.Version.c_str(), info.Size,
                      info.CRC, matches.c_str()));
    return report.Finish(kExitOk);
}

}  // namespace

void AddVerify(CLI::App& root, TVerbs& verbs) {
    verbs.push_back(std::make_unique<TVerb>(
        root, "verify", "verify --key KEY DIST [--target FILE] [--json]",
        "Checks the layout, the signature and the content of DIST (and that FILE is\n"
        "that content). KEY is a public key record or a program holding one (loader.exe).\n"
        "Exit code 0 valid, 1 not valid, 2 usage or I/O error."));
    TVerb& v = *verbs.back();
    v.Positional("DIST", "the distributive")
        .Option("--key", "KEY", "a public key record, or a program holding one")
        .Option("--target", "FILE", "a file that must be the distributive's content")
        .Flag("--json", "one JSON document on standard output");
    v.Run = [&v] { return Verify(v); };
}

}  // namespace distpack
