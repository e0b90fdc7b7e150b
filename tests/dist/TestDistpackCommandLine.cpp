// distpack's command line in the test's own process: the parser's checks worded as the
// tool says them, and a verb's options bound to its struct by one registration.
#include "UCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace distpack;

namespace {

// The usage error of a line of distpack's verbs; "(parsed)" when it parses.
std::string UsageError(std::vector<std::string> args) {
    // A new parser for each call, so no row of the table sees options left by an earlier one.
    TCommandLine line;
    AddVerbs(line);
    // Parse takes the program's name as its first element, as in argv. The vector is a copy, so
    // the caller's row stays as it was and can still be printed.
    args.insert(args.begin(), "distpack");
    try {
        // What Parse returns is dropped. The test below shows it to be the callable that runs the
        // verb, so here a line is parsed but its command is not started.
        line.Parse(args);
    } catch (const EUsage& e) {
        // Only EUsage becomes text to compare; an exception of another type leaves the helper and
        // fails the test.
        return e.Message();
    }
    return "(parsed)";
}

TEST(DistpackCommandLine, TheParsersFindingsInTheToolsWords) {
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } cases[] = {
        {{}, "No command given"},
        {{"frobnicate"}, "Unknown command \"frobnicate\""},
        {{"keygen"}, "\"keygen\" takes 1 argument(s) besides its options"},
        {{"keygen", "a", "b"}, "\"keygen\" takes 1 argument(s) besides its options"},
        {{"lint", "d", "extra"}, "\"lint\" takes 1 argument(s) besides its options"},
        {{"embed-key", "x.exe"}, "\"embed-key\" takes at least 2 argument(s) besides its options"},
        {{"manifest"}, "\"manifest\" takes at least 1 argument(s) besides its options"},
        // A misspelt option is told first, before the value it left missing.
        {{"verify", "x.dist", "--kee", "k"}, "Unknown option --kee for \"verify\""},
        {{"verify", "x.dist"}, "\"verify\" needs --key PUBLIC.KEY"},
        {{"pack", "f"}, "\"pack\" needs --key PRIVATE.KEY"},
        {{"pack", "--key", "k"}, "\"pack\" takes FILE or --registry APPDIR, one of them"},
        {{"pack", "--key", "k", "--registry", "d", "f"}, "\"pack\" takes FILE or --registry APPDIR, one of them"},
        {{"pack", "--key", "k", "--no-strong", "--strong-key", "s", "f"},
         "\"pack\" takes --strong-key or --no-strong, not both"},
        {{"pack", "--key", "k", "--registry", "d", "--version", "1.0.0.0"},
         "\"pack\" takes --version or --registry, not both"},
        {{"keygen", "d", "--passphrase-env", "B", "--passphrase-file", "a"},
         "\"keygen\" takes --passphrase-file or --passphrase-env, not both"},
        {{"manifest", "d", "--update", "r.xml", "--registry"}, "\"manifest\" takes --registry or --update, not both"},
        {{"verify", "--key"}, "verify: --key: 1 required PUBLIC.KEY missing"},
        {{"lint", "d", "--json"}, "(parsed)"},
        {{"manifest", "d", "--exclude", "a", "--exclude", "b", "f1", "f2"}, "(parsed)"},
    };
    for (const auto& c : cases) {
        // Rebuilds the command for the failure text: {"keygen", "a", "b"} prints as "distpack
        // keygen a b", and the empty row as "distpack" alone.
        std::string line;
        for (const std::string& a : c.Args) line += " " + a;
        EXPECT_EQ(c.Message, UsageError(c.Args)) << "distpack" << line;
    }
}

// What a verb's registration does: the parser fills the verb's struct, the verb's
// function runs on it.
struct TProbeOptions {
    std::string Dir, Key;
    std::vector<std::string> Files;
    bool Force = false;
    TPassphraseOptions Passphrase;
};
// Probe has only its return value to answer with, so it copies the options here for the checks
// after the run.
TProbeOptions gSeen;
int Probe(const TProbeOptions& o) {
    gSeen = o;
    return 7;
}

TEST(DistpackCommandLine, AVerbsOptionsAreItsStruct) {
    TCommandLine line;
    // The options are added through app and o after Verb has returned, and line.Parse must still
    // find them, so both have to refer to what line keeps.
    auto [app, o] = line.Verb<TProbeOptions>("probe", "probe DIR [FILE...]", "A probe.", Probe);
    // Positionals fill in the order they are added: DIR takes "d", then FILE takes "f1" and "f2".
    app.add_option("DIR", o.Dir, "the folder")->required();
    app.add_option("FILE", o.Files, "files");
    app.add_option("--key", o.Key, "a key")->type_name("KEY");
    app.add_flag("--force", o.Force, "force");
    PassphraseOptions(app, o.Passphrase, "open it");
    const auto run =
        line.Parse({"distpack", "probe", "d", "--key", "k.key", "f1", "--force", "f2", "--passphrase-env", "PASS"});
    ASSERT_TRUE(run);
    // This call has to come before the checks below, since gSeen is empty until Probe runs. The 7
    // shows that the verb's own result comes back.
    EXPECT_EQ(7, run());
    EXPECT_EQ("d", gSeen.Dir);
    EXPECT_EQ("k.key", gSeen.Key);
    // --force takes no value, so the "f2" after it still joins the files, in order.
    EXPECT_EQ((std::vector<std::string>{"f1", "f2"}), gSeen.Files);
    EXPECT_TRUE(gSeen.Force);
    EXPECT_EQ("PASS", gSeen.Passphrase.Env);
    EXPECT_EQ("", gSeen.Passphrase.File);
}

}  // namespace
