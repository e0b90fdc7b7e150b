// distpack's command line: the verbs as subcommands, the usage and the version, and the
// parser's findings in the tool's words.
#include "UCommandLine.h"

#include "UFileUtils.h"
#include "UFileVer.h"
#include "UReport.h"
#include "UStrUtils.h"

#include <cstdio>

namespace distpack {
namespace {

std::string Version() {
    const std::string v = GetFileVersionStr(GetAppFileName());
    return "distpack " + (v.empty() ? std::string("(no version information)") : v);
}

// An option as a message names it: "--key PUBLIC.KEY", a flag or an argument by its name.
std::string Spelled(const CLI::Option* o) {
    std::string name = o->get_name(false, true);
    if (!o->get_positional() && o->get_type_size() != 0) name += " " + o->get_type_name();
    return name;
}

// A verb's options, its option groups' ones included.
std::vector<const CLI::Option*> GroupOptions(const CLI::App& group) {
    return group.get_options([&](const CLI::Option* o) { return o != group.get_help_ptr(); });
}
std::vector<const CLI::Option*> OptionsOf(const CLI::App& app) {
    std::vector<const CLI::Option*> options = app.get_options();
    for (const CLI::App* group : app.get_subcommands([](const CLI::App* s) { return s->get_name().empty(); })) {
        const std::vector<const CLI::Option*> more = GroupOptions(*group);
        options.insert(options.end(), more.begin(), more.end());
    }
    return options;
}

bool IsList(const CLI::Option* o) { return o->get_items_expected_max() > 1; }

// "takes 2 argument(s)", "takes at least 1 argument(s)": every single argument, and the
// first value of a list that must have one.
std::string Arguments(const CLI::App& app, const std::string& verb) {
    unsigned count = 0;
    bool list = false;
    for (const CLI::Option* o : OptionsOf(app)) {
        if (!o->get_positional()) continue;
        list = list || IsList(o);
        count += !IsList(o) || o->get_required() ? 1 : 0;
    }
    return Format(list ? "\"%s\" takes at least %u argument(s) besides its options"
                       : "\"%s\" takes %u argument(s) besides its options",
                  verb.c_str(), count);
}

}  // namespace

TCommandLine::TCommandLine() : FApp("The producer of distributives", "distpack") {
    FApp.require_subcommand(1);
    FApp.set_version_flag("--version", Version());
    FApp.add_subcommand("help", "the commands")->alias("/?");
}

CLI::App& TCommandLine::AddVerb(const char* name, const char* synopsis, const char* text, std::function<int()> run) {
    // A name of two words ("keys issue") is a subcommand of the first word's command.
    const std::string full = name;
    const size_t space = full.find(' ');
    CLI::App* parent = &FApp;
    if (space != std::string::npos) {
        const std::string group = full.substr(0, space);
        parent = nullptr;
        for (CLI::App* sub : FApp.get_subcommands([&](CLI::App* s) { return s->get_name() == group; })) parent = sub;
        if (!parent) {
            parent = FApp.add_subcommand(group, "the " + group + " commands");
            parent->require_subcommand(1);
        }
    }
    CLI::App* app = parent->add_subcommand(full.substr(space == std::string::npos ? 0 : space + 1), text);
    FVerbs.push_back({name, synopsis, text, app, std::move(run)});
    return *app;
}

std::string TCommandLine::Usage() const {
    std::string text = "Usage:\n";
    for (const TVerb& v : FVerbs) {
        text += "  distpack " + v.Synopsis + "\n      ";
        for (char c : v.Text) text += c == '\n' ? std::string("\n      ") : std::string(1, c);
        text += "\n";
    }
    return text + "  distpack help | --help | VERB --help | --version\n";
}

namespace {

// The verb's own usage, for "distpack VERB --help".
std::string Help(const std::string& synopsis, const std::string& text, const CLI::App& app) {
    std::string help = "Usage: distpack " + synopsis + "\n" + text + "\n\n";
    for (const CLI::Option* o : OptionsOf(app)) {
        std::string name = Spelled(o);
        if (name.size() < 22) name.resize(22, ' ');
        help += "  " + name + " " + o->get_description() + "\n";
    }
    return help;
}

}  // namespace

const TCommandLine::TVerb* TCommandLine::Chosen() const {
    for (const CLI::App* chosen : FApp.get_subcommands()) {
        for (const TVerb& v : FVerbs)
            if (v.App == chosen) return &v;
        for (const CLI::App* inner : chosen->get_subcommands())  // "keys issue"
            for (const TVerb& v : FVerbs)
                if (v.App == inner) return &v;
    }
    return nullptr;
}

std::string TCommandLine::UsageMessage(const CLI::ParseError& e) const {
    const TVerb* verb = Chosen();
    const std::vector<std::string> extra = FApp.remaining(true);
    if (!verb) return extra.empty() ? "No command given" : Format("Unknown command \"%s\"", extra[0].c_str());
    const std::string& name = verb->Name;
    const CLI::App& app = *verb->App;
    // A misspelt option first: what the parser then finds missing is likely its value.
    for (const std::string& arg : extra)
        if (arg.size() > 1 && arg[0] == '-') return Format("Unknown option %s for \"%s\"", arg.c_str(), name.c_str());
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) return Arguments(app, name);
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        for (const CLI::Option* o : OptionsOf(app))
            if (o->get_required() && o->count() == 0)
                return o->get_positional() ? Arguments(app, name)
                                           : Format("\"%s\" needs %s", name.c_str(), Spelled(o).c_str());
        // A group of which exactly one is given: the first one the parser found missing.
        for (const CLI::App* group : app.get_subcommands([](const CLI::App* s) { return s->get_name().empty(); })) {
            std::string choices;
            for (const CLI::Option* o : GroupOptions(*group)) choices += (choices.empty() ? "" : " or ") + Spelled(o);
            if (group->get_require_option_min() > 0)
                return Format("\"%s\" takes %s, one of them", name.c_str(), choices.c_str());
        }
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
        // The parser names the two ("A excludes B"); they are told in the verb's order.
        const std::string text = e.what(), sep = " excludes ";
        const size_t at = text.find(sep);
        std::vector<std::string> both;
        for (const CLI::Option* o : OptionsOf(app))
            if (at != std::string::npos &&
                (o->get_name() == text.substr(0, at) || o->get_name() == text.substr(at + sep.size())))
                both.push_back(o->get_name());
        if (both.size() == 2)
            return Format("\"%s\" takes %s or %s, not both", name.c_str(), both[0].c_str(), both[1].c_str());
    }
    return Format("%s: %s", name.c_str(), e.what());
}

std::function<int()> TCommandLine::Parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    try {
        FApp.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        const TVerb* verb = Chosen();
        std::printf("%s", verb ? StrToOem(Help(verb->Synopsis, verb->Text, *verb->App)).c_str() : Usage().c_str());
        return nullptr;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return nullptr;
    } catch (const CLI::ParseError& e) {
        throw EUsage(UsageMessage(e));
    }
    const TVerb* verb = Chosen();
    if (!verb) {
        std::printf("%s", Usage().c_str());  // "help"
        return nullptr;
    }
    return verb->Run;
}

int TCommandLine::Run(const std::vector<std::string>& args) {
    std::string failure;
    try {
        const std::function<int()> run = Parse(args);
        return run ? run() : kExitOk;
    } catch (const EUsage& e) {
        Err("distpack: " + e.Message());
        Err("Run \"distpack help\" for the commands, \"distpack VERB --help\" for one of them.");
        failure = e.Message();
    } catch (const std::exception& e) {
        Err(std::string("distpack: ") + e.what());
        failure = e.what();
    }
    // With --json a failure is a JSON document too, so that a reader of standard output
    // always gets one.
    const TVerb* verb = Chosen();
    const CLI::Option* json = verb ? verb->App->get_option_no_throw("--json") : nullptr;
    if (json && json->count() > 0) {
        TReport report(true);
        report["error"] = JsonText(failure);
        report.Finish(kExitError);
    }
    return kExitError;
}

void JsonFlag(CLI::App& app, bool& json) { app.add_flag("--json", json, "one JSON document on standard output"); }

void PassphraseOptions(CLI::App& app, TPassphraseOptions& o, const char* whose) {
    CLI::Option* file = app.add_option("--passphrase-file", o.File, std::string(whose) + " with the first line of FILE")
                            ->type_name("FILE");
    app.add_option("--passphrase-env", o.Env, std::string(whose) + " with the environment variable NAME")
        ->type_name("NAME")
        ->excludes(file);
}

void AppOptions(CLI::App& app, TAppOptions& o) {
    app.add_option("APPDIR", o.Dir, "the application folder")->required();
    app.add_option("--bootstrap", o.Bootstrap, "the application's bootstrap XML")->type_name("FILE.xml");
    app.add_option("--key", o.Key, "a public key record, or a program holding one (default APPDIR\\loader.exe)")
        ->type_name("PUBLIC.KEY");
}

int RunCommandLine(int argc, char** argv) {
    TCommandLine line;
    AddVerbs(line);
    return line.Run(std::vector<std::string>(argv, argv + argc));
}

}  // namespace distpack
