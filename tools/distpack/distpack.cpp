// distpack.exe: the producer of distributives. Makes key pairs, packs and signs a file
// into the distributive the system looks for, checks a distributive as the system will,
// and puts the public key into loader.exe. Each verb is a file of its own (UVerb*.cpp).
//
// The packer is the component library PackerLib.dll beside this program, loaded by path
// and asked for its class object: no system registration is needed.
#include "UDistpack.h"
#include "UReport.h"

#include "UFileUtils.h"
#include "UFileVer.h"

#include <cstdio>

using namespace distpack;

namespace {

std::string Version() {
    const std::string v = GetFileVersionStr(GetAppFileName());
    return "distpack " + (v.empty() ? std::string("(no version information)") : v);
}

std::string Usage(const TVerbs& verbs) {
    std::string text = "Usage:\n";
    for (const auto& v : verbs) text += v->Usage();
    return text + "  distpack help | --help | VERB --help | --version\n";
}

int Run(int argc, char** argv) {
    CLI::App app("The producer of distributives", "distpack");
    app.require_subcommand(0, 1);
    TVerbs verbs;
    AddKeyGen(app, verbs);
    AddPack(app, verbs);
    AddVerify(app, verbs);
    AddCheck(app, verbs);
    AddEmbedKey(app, verbs);
    AddExtractKey(app, verbs);
    AddManifest(app, verbs);
    AddLint(app, verbs);

    if (argc < 2) throw EUsage("No command given");
    const std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h" || command == "/?") {
        std::printf("%s", Usage(verbs).c_str());
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("%s\n", Version().c_str());
        return kExitOk;
    }
    TVerb* verb = nullptr;
    for (const auto& v : verbs)
        if (v->Name() == command) verb = v.get();
    if (!verb) throw EUsage(Format("Unknown command \"%s\"", command.c_str()));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", StrToOem(verb->Help()).c_str());
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        throw EUsage(Format("%s: %s", command.c_str(), e.what()));
    }
    verb->CheckLine();
    return verb->Run();
}

}  // namespace

// With --json a failure is a JSON document too, so that a reader of standard output
// always gets one.
void ErrorDocument(int argc, char** argv, const std::string& message) {
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == "--json") {
            TReport report(true);
            report["error"] = JsonText(message);
            report.Finish(kExitError);
            return;
        }
}

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const EUsage& e) {
        Err("distpack: " + e.Message());
        Err("Run \"distpack help\" for the commands, \"distpack VERB --help\" for one of them.");
        ErrorDocument(argc, argv, e.Message());
    } catch (const std::exception& e) {
        Err(std::string("distpack: ") + e.what());
        ErrorDocument(argc, argv, e.what());
    }
    return kExitError;
}
