// The command line of distpack.exe: the verbs, the usage and the version, and the run of
// one command (also what the benchmarks call in their own process).
#include "UDistpack.h"

#include "UFileUtils.h"
#include "UFileVer.h"

#include <cstdio>

namespace distpack {
namespace {

// An executable without a version resource still gets a line: the empty string is replaced by a
// note in brackets.
std::string Version() {
    const std::string v = GetFileVersionStr(GetAppFileName());
    return "distpack " + (v.empty() ? std::string("(no version information)") : v);
}

std::string Usage(const TVerbs& verbs) {
    std::string text = "Usage:\n";
    for (const auto& v : verbs) text += v->Usage();
    return text + "  distpack help | --help | VERB --help | --version\n";
}

}  // namespace

// The verb is looked up by name before anything is parsed, so an unknown command gets the tool's
// own message and the help handler has a verb to ask. app is declared ahead of verbs because each
// verb keeps a pointer into it and must be destroyed first.
int RunCommandLine(int argc, char** argv) {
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
        // CallForHelp derives from ParseError, so its handler has to stand first; otherwise "pack
        // --help" would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", StrToOem(verb->Help()).c_str());
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        throw EUsage(Format("%s: %s", command.c_str(), e.what()));
    }
    // Parsing fills the values that CheckLine examines, and Run relies on both having passed.
    verb->CheckLine();
    return verb->Run();
}

}  // namespace distpack
