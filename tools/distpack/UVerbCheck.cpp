// distpack check: an installed application's files against their distributives.
#include "UDistpack.h"

#include "LintraLib_TLB_PREPARED.h"
#include "MSXML2_TLB_PREPARED.h"
#include "UComUtils.h"
#include "UDist.h"
#include "UFileUtils.h"

namespace distpack {
namespace {

// One line per file of the registry that has a version: what the factory's integrity
// check would find, and with --restore what it repairs. The registry is read through
// the factory's own lookups (bootstrap, root mount, registry element, its mount, "file"
// elements and their values).
int Check(const TVerb& a) {
    TComApartment com;
    const std::string appDir = AddPathDelimiter(FullName(a.Arg(0)));
    if (!DirectoryExists(appDir)) throw Exception(Format("Folder %s not found", appDir.c_str()));
    const bool restore = a.Has("--restore");
    const std::string keyName = a.Has("--key") ? ExistingFile(a.Value("--key")) : ExistingFile(appDir + kLoaderExeName);
    const std::string bootstrap = a.Has("--bootstrap") ? ExistingFile(a.Value("--bootstrap")) : FindBootstrap(appDir);

    ComRef<IPacker> packer = LoadPacker();
    TDistPacker dp(packer.Get());
    LoadKey(*dp.DigSign().PublicKey(), ReadKeyRecord(keyName), keyName);
    if (IsPrivateKey(dp.DigSign().PublicKeyValue()))
        throw Exception(Format("%s holds a private key; the check takes the public key", keyName.c_str()));

    TXMLDocument doc = LoadDOMDocumentFromFile(bootstrap);
    TXMLNode registry = ResolveMount(FindLintraRegistry(doc.Get()).Get(), ".");
    TXMLNodeList files;
    if (!FindNodes(registry.Get(), "file", &files))
        throw Exception(Format("TLintraFactory.Init: Cannot find node list '%s' in Lintra registry", "file"));
    long count = 0;
    OleCheck(files->get_length(&count));

    int checked = 0, intact = 0, restored = 0;
    for (long i = 0; i < count; ++i) {
        TXMLNode file;
        OleCheck(files->get_item(i, file.Put()));
        const std::string fileSpec = GetNodePath(file.Get(), ".", "");
        const std::string version = GetNodeValueDef(file.Get(), "@ver", "");
        if (version.empty()) continue;
        if (GetNodeBool(file.Get(), "@no-check-dist", false)) {
            Out(Format("%s %s: not checked (no-check-dist)", fileSpec.c_str(), version.c_str()));
            continue;
        }
        ++checked;
        const bool reanimate = GetNodeBool(file.Get(), "@reanimate-from-dist", true);
        dp.SetFileSpec(fileSpec);
        dp.FileVerStr = version;
        dp.DistFileSpec.clear();
        dp.ResolveFileSpecs("", appDir);
        const std::string line = Format("%s %s: ", fileSpec.c_str(), version.c_str());

        if (!FileExistsA(dp.DistFileSpec)) {
            Out(line + "distributive missing (" + dp.DistFileSpec + ")");
            continue;
        }
        std::string problem;
        try {
            TDistInfo info;
            TDistContentSink content;
            dp.ReadDistFile(&content, true, true, info);
        } catch (const EDistPackerError& e) {
            problem = e.Message();
        } catch (const EOleException& e) {
            problem = e.Message();  // a signed image the packer refuses
        }
        if (!problem.empty()) {
            Out(line + "distributive invalid: " + problem);
            continue;
        }
        const bool exists = FileExistsA(fileSpec);
        if (exists && dp.CheckAndReplace(false).empty()) {
            Out(line + "intact");
            ++intact;
            continue;
        }
        std::string verdict = exists ? "differs from " + dp.DistFileSpec : std::string("missing");
        if (restore && reanimate) {
            try {
                dp.CheckAndReplace(true);
                verdict += "; restored";
                ++restored;
            } catch (const std::exception& e) {
                verdict += std::string("; not restored: ") + e.what();
            }
        } else if (restore) {
            verdict += "; not restored (reanimate-from-dist is false)";
        }
        Out(line + verdict);
    }
    Out(Format("%d file(s) checked: %d intact%s", checked, intact,
               restore ? Format(", %d restored", restored).c_str() : ""));
    return intact + restored == checked ? kExitOk : kExitInvalid;
}

}  // namespace

void AddCheck(CLI::App& root, TVerbs& verbs) {
    verbs.push_back(std::make_unique<TVerb>(
        root, "check", "check APPDIR [--key PUBLIC.KEY] [--bootstrap FILE.xml] [--restore]",
        "For every file with a version in the application's registry (its bootstrap\n"
        "<program>.xml in APPDIR): intact, missing, differs, distributive missing or\n"
        "distributive invalid. --restore repairs what the factory would. KEY: default\n"
        "APPDIR\\loader.exe. Exit code 0 all intact, 1 not, 2 usage or I/O error."));
    TVerb& v = *verbs.back();
    v.Positional("APPDIR", "the application folder")
        .Option("--key", "PUBLIC.KEY", "a public key record, or a program holding one")
        .Option("--bootstrap", "FILE.xml", "the application's bootstrap XML")
        .Flag("--restore", "repair what the factory would");
    v.Run = [&v] { return Check(v); };
}

}  // namespace distpack
