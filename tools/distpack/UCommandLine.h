// distpack's command line: each verb is a subcommand whose options the parser writes into
// the verb's own options struct, and a function that runs on that struct. The parser makes
// every check of the line (required options and arguments, counts, exclusions, unknown
// options); this unit only words its findings in the tool's own messages.
#pragma once

#include "USysCore.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace distpack {

const int kExitOk = 0, kExitInvalid = 1, kExitError = 2;

// A command line that does not fit the commands.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

class TCommandLine {
public:
    TCommandLine();
    TCommandLine(const TCommandLine&) = delete;
    TCommandLine& operator=(const TCommandLine&) = delete;

    // What a verb's registration fills: its subcommand, and its options struct.
    template <class TOptions>
    struct TVerbLine {
        CLI::App& App;
        TOptions& Options;
    };
    // A verb: synopsis and text for "distpack help" and "distpack VERB --help"; run takes
    // the options the line gave.
    template <class TOptions>
    TVerbLine<TOptions> Verb(const char* name, const char* synopsis, const char* text, int (*run)(const TOptions&)) {
        auto options = std::make_shared<TOptions>();
        CLI::App& app = AddVerb(name, synopsis, text, [options, run] { return run(*options); });
        return {app, *options};
    }

    // The verb the line names, bound to its options; empty when the line asked for the
    // usage or the version (printed). Raises EUsage for a line that fits no verb.
    std::function<int()> Parse(const std::vector<std::string>& args);
    // Parses and runs args (args[0] the program); a failure is told on standard error
    // (and as a JSON document when the verb was given --json): the exit code.
    int Run(const std::vector<std::string>& args);

private:
    struct TVerb {
        std::string Name, Synopsis, Text;
        CLI::App* App;
        std::function<int()> Run;
    };
    CLI::App& AddVerb(const char* name, const char* synopsis, const char* text, std::function<int()> run);
    const TVerb* Chosen() const;
    std::string Usage() const;
    std::string UsageMessage(const CLI::ParseError& e) const;

    CLI::App FApp;
    std::vector<TVerb> FVerbs;
};

// Options that several verbs share.
void JsonFlag(CLI::App& app, bool& json);
struct TPassphraseOptions {
    std::string File, Env;
};
// whose: the key the passphrase protects or opens ("protect ed25519.key").
void PassphraseOptions(CLI::App& app, TPassphraseOptions& o, const char* whose);

// APPDIR, --bootstrap and --key of the verbs that read an application folder.
struct TAppOptions {
    std::string Dir, Bootstrap, Key;
};
void AppOptions(CLI::App& app, TAppOptions& o);

// Every verb of distpack on one command line.
void AddVerbs(TCommandLine& line);

// The run of one command line (argv[0] the program): the exit code. Also what the
// benchmarks call in their own process.
int RunCommandLine(int argc, char** argv);

}  // namespace distpack
