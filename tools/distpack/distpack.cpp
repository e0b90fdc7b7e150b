// distpack.exe: the producer of distributives. Makes key pairs, packs and signs a file
// into the distributive the system looks for, checks a distributive as the system will,
// and puts the public key into loader.exe. Each verb is a file of its own (UVerb*.cpp).
//
// The packer is the component library PackerLib.dll beside this program, loaded by path
// and asked for its class object: no system registration is needed.
#include "UDistpack.h"
#include "UReport.h"

using namespace distpack;

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    try {
        return RunCommandLine(argc, argv);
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
