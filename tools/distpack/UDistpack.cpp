// The shared part of distpack.exe's verbs.
#include "UDistpack.h"

#include "UDist.h"
#include "UStrongTool.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStrUtils.h"
#include "UStream.h"
#include <algorithm>
#include "LintraLib_TLB_PREPARED.h"
#include "UComUtils.h"

#include <cstdio>

namespace distpack {

// CLI11 keeps the subcommand inside root and FApp merely points at it, so root must outlive the
// verb.
TVerb::TVerb(CLI::App& root, const char* name, const char* synopsis, const char* text)
    : FName(name), FSynopsis(synopsis), FText(text), FApp(root.add_subcommand(name, text)) {
    // Unknown options and extra arguments are left to CheckLine, so that they are told
    // in the tool's own words.
    FApp->allow_extras();
}

// Builds the help from what was registered with CLI11, so an option added to a verb appears here
// without further work.
std::string TVerb::Help() const {
    std::string text = "Usage: distpack " + FSynopsis + "\n" + FText + "\n\n";
    for (const CLI::Option* o : FApp->get_options()) {
        std::string name = o->get_name(false, true);
        // CLI11 gives a flag the type size 0; it takes no value, so its name stands alone, while
        // an option shows its value's type name after it. Positionals are named bare as well.
        if (!o->get_positional() && o->get_type_size() != 0) name += " " + o->get_type_name();
        // Short names are padded to a column of 22 characters; a longer one is kept whole and
        // pushes its description to the right.
        if (name.size() < 22) name.resize(22, ' ');
        text += "  " + name + " " + o->get_description() + "\n";
    }
    return text;
}

std::string TVerb::Usage() const {
    std::string text = "  distpack " + FSynopsis + "\n      ";
    // Each line break in the text is followed by six spaces, so continuation lines stay under the
    // first one.
    for (char c : FText) text += c == '\n' ? std::string("\n      ") : std::string(1, c);
    return text + "\n";
}

TVerb& TVerb::Positional(const char* name, const char* what) {
    // CLI11 keeps a reference to this string and writes to it while parsing. FValues is a deque
    // because adding at its end leaves references to the earlier elements valid; a vector could
    // move them. The order of the Positional calls is the index that Arg takes.
    FValues.emplace_back();
    FPositionalOptions.push_back(FApp->add_option(name, FValues.back(), what));
    return *this;
}

// The rest stays out of FPositionalOptions, so CheckLine does not count it. CLI11 fills
// positionals in the order they were added, so call this after the last Positional.
TVerb& TVerb::Rest(const char* name, const char* what) {
    FApp->add_option(name, FRest, what);
    FHasRest = true;
    return *this;
}

// No variable is bound here: CLI11 stores the text itself, and Has and Value read it back by name.
TVerb& TVerb::Option(const char* name, const char* value, const char* what) {
    FApp->add_option(name)->description(what)->type_name(value);
    return *this;
}

TVerb& TVerb::Flag(const char* name, const char* what) {
    FApp->add_flag(name)->description(what);
    return *this;
}

// CLI11 throws for a name that the verb did not register, so code shared by several verbs asks
// Knows first, as LoadAppKey does for --strong-key.
bool TVerb::Has(const char* name) const { return FApp->count(name) > 0; }

std::string TVerb::Value(const char* name) const {
    const CLI::Option* o = FApp->get_option(name);
    return o->count() ? o->as<std::string>() : std::string();
}

// Call this after the parse. Options are looked at before the count, so a mistyped option is
// reported as unknown and not as one argument too many. A lone "-" counts as an argument.
void TVerb::CheckLine() const {
    for (const std::string& extra : FApp->remaining())
        if (extra.size() > 1 && extra[0] == '-')
            throw EUsage(Format("Unknown option %s for \"%s\"", extra.c_str(), FName.c_str()));
    // Leftovers plus filled positionals must equal the positionals declared. With two declared,
    // three arguments give 2 + 1 = 3 and one gives 1, and both are refused. With Rest the surplus
    // goes to FRest and not to the leftovers, so what fails then is a missing argument, hence "at
    // least".
    size_t given = FApp->remaining().size();
    for (const CLI::Option* o : FPositionalOptions) given += o->count() ? 1 : 0;
    if (given != FPositionalOptions.size())
        throw EUsage(Format(FHasRest ? "\"%s\" takes at least %u argument(s) besides its options"
                                     : "\"%s\" takes %u argument(s) besides its options",
                            FName.c_str(), static_cast<unsigned>(FPositionalOptions.size())));
}

void Out(const std::string& line) { std::printf("%s\n", StrToOem(line).c_str()); }
void Err(const std::string& line) { std::fprintf(stderr, "%s\n", StrToOem(line).c_str()); }

std::string FullName(const std::string& name) {
    if (name.empty()) throw Exception(Format("Invalid file name \"%s\"", name.c_str()));
    return ExpandFileName(name);
}

std::string NotAFile(const std::string& full) {
    // The tool's own inputs may be links; what it must never open is a pipe or a device.
    const std::string kind = NotARegularFile(full);
    // The comparison is with the text that NotARegularFile returns, so the two wordings must stay
    // the same.
    return kind == "a link" ? std::string() : kind;
}

std::string ExistingFile(const std::string& name, const char* what) {
    std::string full = FullName(name);
    // The kind is tested before existence, so that a folder or a pipe is named as such and not
    // reported as missing.
    const std::string kind = NotAFile(full);
    if (!kind.empty()) throw Exception(Format("%s %s is %s, not a file", what, full.c_str(), kind.c_str()));
    if (!FileExistsA(full)) throw Exception(Format("%s %s not found", what, full.c_str()));
    return full;
}

// 65537 fits in 3 bytes and the private exponent of a 512-bit key takes about 64, so the limit of
// 8 lies well between them.
bool IsPrivateKey(const digsign::TRSAKeyValue& key) { return key.Exponent.size() > 8; }

std::string ReadKeyRecord(const std::string& name) {
    std::string bytes = ReadFileBytes(name);
    // Anything that does not begin with "MZ", an empty file included, is returned as the record
    // itself; LoadKey is where its form gets checked.
    if (bytes.compare(0, 2, "MZ") != 0) return bytes;
    // Mapped as a data file, the program runs no code and its imports are not resolved; just its
    // resources can be read.
    TModuleHandle module(LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module)
        throw Exception(Format("Cannot load %s as resource file, error: %s", name.c_str(),
                               SysErrorMessage(GetLastError(), name).c_str()));
    std::string record;
    bool found = ReadPublicKeyResource(module.Get(), record);
    module.Reset();
    if (!found) throw Exception(Format("Resource \"PublicKey\" not found in %s", name.c_str()));
    return record;
}

void LoadKey(TDigSignKey& key, const std::string& record, const std::string& name) {
    // The record is parsed from memory, and a parser's error is raised again with the file's name,
    // which the parser does not have.
    TMemoryStream stream(record);
    try {
        key.LoadFromStream(stream);
    } catch (const std::exception& e) {
        throw Exception(Format("%s is not a key record: %s", name.c_str(), e.what()));
    }
}

ComRef<IPacker> LoadPacker() {
    const std::string dll = GetExeFolder() + "PackerLib.dll";
    if (!FileExistsA(dll)) throw Exception(Format("The packer %s is missing beside distpack.exe", dll.c_str()));
    return CreatePackerFromFile(dll);
}

TVersionParts CheckedVersion(const std::string& text, const std::string& from) {
    TVersionParts parts;
    if (!StrToVersion(text.c_str(), parts))
        throw Exception(Format("Version \"%s\" (%s) is not a four-part version", text.c_str(), from.c_str()));
    if (VersionToStr(parts) != text)
        throw Exception(
            Format("Version \"%s\" (%s) must be written as %s: the system compares the name's version "
                   "with the trailer's as text",
                   text.c_str(), from.c_str(), VersionToStr(parts).c_str()));
    return parts;
}

// Only a program file ("MZ") can hold a version resource: the resource reader maps any
// other file whole for nothing.
static bool IsProgramFile(const std::string& file) {
    // Sharing for reading and writing lets the test work on a file that another process has open
    // for writing, if that process shares it too. A file that cannot be opened, or is shorter than
    // two bytes, counts as no program, and OwnVersion then looks for its ".ver" file.
    TFileHandle h(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    char head[2] = {0, 0};
    DWORD got = 0;
    return h && ReadFile(h.Get(), head, 2, &got, nullptr) && got == 2 && head[0] == 'M' && head[1] == 'Z';
}

std::string OwnVersion(const std::string& file, std::string& from,
                       const std::function<bool(const std::string&)>& exists) {
    return OwnVersion(file, IsProgramFile(file), from, exists);
}

std::string OwnVersion(const std::string& file, bool program, std::string& from,
                       const std::function<bool(const std::string&)>& exists) {
    std::string version = program ? GetFileVersionStr(file) : std::string();
    if (!version.empty()) {
        from = "version resource";
        return version;
    }
    // This is set before the lookup, so from names the ".ver" file even when the result is empty.
    from = GetVerFileName(file);
    // Asking the profile functions about a file that is not there costs far more than
    // looking for it first.
    if (!(exists ? exists(from) : FileExistsA(from))) return std::string();
    // ReadVerFile delivers the checksum together with the version; it is not needed here.
    std::string crc;
    ReadVerFile(file, version, crc);
    return version;
}

namespace {
// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy. The
// names used here differ within one folder, so each move is a rename. MOVEFILE_WRITE_THROUGH makes
// the call return after the move has reached the disk.
bool MoveReplacing(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}
}  // namespace

void PlaceTogether(std::vector<TNewFile*> files, const std::vector<std::string>& gone, const char* unchanged) {
    struct TAside {
        std::string Target, Aside;
    };
    std::vector<TAside> aside;
    std::vector<TNewFile*> placed;
    // Undoes the steps backwards: new files first return to their temporary names, which frees the
    // targets, then the old files return, last moved first. Back under its temporary name, a new
    // file is deleted by its own destructor.
    auto rollBack = [&] {
        for (TNewFile* f : placed) MoveReplacing(f->Target(), f->Temp());
        for (auto it = aside.rbegin(); it != aside.rend(); ++it) MoveReplacing(it->Aside, it->Target);
    };
    std::vector<std::string> targets = gone;
    // Closing flushes and may throw, so it is done for every new file before the first old one is
    // moved.
    for (TNewFile* f : files) {
        f->Close();
        targets.push_back(f->Target());
    }
    for (const std::string& target : targets) {
        // A target that does not exist yet has nothing to keep, so it gets no entry for rollBack
        // or for the final clean-up.
        if (!FileOrDirExists(target)) continue;
        const std::string old = target + ".old~";
        if (!MoveReplacing(target, old)) {
            // The error code is taken before rollBack, whose own moves would overwrite it.
            const DWORD err = GetLastError();
            rollBack();
            throw Exception(Format("Cannot replace %s, error: %s; %s is unchanged", target.c_str(),
                                   SysErrorMessage(err, target).c_str(), unchanged));
        }
        // Recorded after the move has succeeded, so rollBack touches just what was really moved.
        aside.push_back({target, old});
    }
    for (TNewFile* f : files) {
        if (!MoveReplacing(f->Temp(), f->Target())) {
            const DWORD err = GetLastError();
            rollBack();
            throw Exception(Format("Cannot write %s, error: %s; %s is unchanged", f->Target().c_str(),
                                   SysErrorMessage(err, f->Target()).c_str(), unchanged));
        }
        placed.push_back(f);
    }
    // From here on there is no way back: Placed clears the temporary name, so the destructor
    // leaves the file alone. The old files are deleted last, and one that cannot be deleted earns
    // a warning, because the new set is already complete.
    for (TNewFile* f : files) f->Placed();
    for (const TAside& a : aside)
        if (!DeleteFileA(a.Aside.c_str()))
            Err(Format("distpack: the old file %s stays beside the new one: delete it yourself", a.Aside.c_str()));
}

// appDir must end in the path delimiter, since names are simply appended to it; AppDir returns it
// that way.
std::string FindBootstrap(const std::string& appDir) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA fd;
    TFindHandle search(FindFirstFileA((appDir + "*.exe").c_str(), &fd));
    if (search) {
        do {
            const std::string exe = fd.cFileName;
            if (SameFileName(exe, kLoaderExeName)) continue;
            // For App.exe the candidate is App.xml in the same folder; a program without one is
            // passed over.
            const std::string xml = appDir + ChangeFileExt(exe, ".xml");
            if (FileExistsA(xml)) found.push_back(xml);
        } while (FindNextFileA(search.Get(), &fd));
    }
    // The choice must be unique: with none or several the user has to name the file, and the two
    // cases get different messages.
    if (found.size() == 1) return found[0];
    throw Exception(Format(found.empty()
                               ? "%s holds no program with its bootstrap XML beside it; give --bootstrap FILE.xml"
                               : "%s holds more than one program with a bootstrap XML; give --bootstrap FILE.xml",
                           appDir.c_str()));
}

// Reads the first positional, so the verb must have registered at least one.
std::string AppDirOf(const TVerb& v) { return AppDir(v.Arg(0)); }

std::string AppDir(const std::string& name) {
    const std::string appDir = AddPathDelimiter(FullName(name));
    if (!DirectoryExists(appDir)) throw Exception(Format("Folder %s not found", appDir.c_str()));
    return appDir;
}

TXMLNode TAppRegistry::File(long i) const {
    TXMLNode file;
    // i runs from 0 to Count - 1. Past the end MSXML answers S_FALSE with no node, which is not a
    // failure code.
    OleCheck(Files->get_item(i, file.Put()));
    return file;
}

TAppRegistry OpenAppRegistry(const TVerb& v) { return OpenAppRegistry(v, AppDirOf(v)); }

// The result holds DOM objects, so the calling thread needs COM initialised before this call and
// until the result is released; a TComApartment has to be declared ahead of it.
TAppRegistry OpenAppRegistry(const TVerb& v, const std::string& appDir) {
    TAppRegistry r;
    r.AppDir = appDir;
    r.Bootstrap = v.Has("--bootstrap") ? ExistingFile(v.Value("--bootstrap")) : FindBootstrap(r.AppDir);
    r.Doc = LoadDOMDocumentFromFile(r.Bootstrap);
    r.Registry = ResolveMount(FindLintraRegistry(r.Doc.Get()).Get(), ".");
    if (!FindNodes(r.Registry.Get(), "file", &r.Files))
        throw Exception(Format("TLintraFactory.Init: Cannot find node list '%s' in Lintra registry", "file"));
    OleCheck(r.Files->get_length(&r.Count));
    return r;
}

void LoadAppKey(TDistPacker& dp, const TVerb& v, const std::string& appDir) {
    std::string keyName;
    if (v.Has("--key")) {
        keyName = ExistingFile(v.Value("--key"));
    } else {
        keyName = appDir + kLoaderExeName;
        if (!FileExistsA(keyName))
            throw Exception(
                Format("File %s not found: the application's public key is read from its %s; give "
                       "--key PUBLIC.KEY (or the %s that holds it)",
                       keyName.c_str(), kLoaderExeName, kLoaderExeName));
    }
    LoadKey(*dp.DigSign().PublicKey(), ReadKeyRecord(keyName), keyName);
    // The test needs the parsed exponent, so it follows LoadKey. It stops a private key file given
    // by mistake from being used as the public key.
    if (IsPrivateKey(dp.DigSign().PublicKeyValue()))
        throw Exception(Format("%s holds a private key; give the public key", keyName.c_str()));
    // Verbs without --strong-key share this function, and Has would throw for an option they did
    // not register, so Knows comes first.
    const bool strongOption = v.Knows("--strong-key") && v.Has("--strong-key");
    strongsign::TPublicKey strongKey;
    if (FindStrongKey(strongOption ? FullName(v.Value("--strong-key")) : std::string(), keyName, strongKey))
        dp.Verifier().SetStrongKey(strongKey);
}

// Turns just these two exception types into text. Others, such as a failure of the tool itself,
// pass to the caller and are not mistaken for a verdict on the distributive.
std::string DistProblem(TDistPacker& dp) {
    try {
        // The content is unpacked into a sink that only counts and checksums it.
        TDistInfo info;
        TDistContentSink content;
        dp.ReadDistFile(&content, true, true, info);
    } catch (const EDistPackerError& e) {
        return e.Message();
    } catch (const EOleException& e) {
        return e.Message();  // a signed image the packer refuses
    }
    return std::string();
}

// The child indexes of node's elements from the document element down (the document
// element itself is index 0 of the root level).
static std::vector<size_t> ElementPath(IXMLDOMNode* node) {
    // Climbs from the node to the document, noting at each level how many elements stand before
    // it. For d in <a><b/><c><d/></c></a> it collects 0, 1, 0: d is first in c, c follows b, and a
    // is the document element.
    std::vector<size_t> path;
    TXMLNode current(node);
    for (;;) {
        TXMLNode parent;
        if (current->get_parentNode(parent.Put()) != S_OK || !parent) break;
        size_t index = 0;
        TXMLNode sibling = current;
        for (;;) {
            TXMLNode previous;
            if (sibling->get_previousSibling(previous.Put()) != S_OK || !previous) break;
            DOMNodeType type = NODE_INVALID;
            OleCheck(previous->get_nodeType(&type));
            // Text, comments and processing instructions are siblings in the DOM too; counting
            // them would shift the index against a list of elements.
            if (type == NODE_ELEMENT) ++index;
            sibling = previous;
        }
        path.push_back(index);
        DOMNodeType parentType = NODE_INVALID;
        OleCheck(parent->get_nodeType(&parentType));
        if (parentType == NODE_DOCUMENT) break;
        current = parent;
    }
    // The climb collected the indexes from the node upwards, and FollowPath needs them from the
    // top.
    std::reverse(path.begin(), path.end());
    return path;
}

static size_t FollowPath(const std::vector<TXmlElement>& elements, const std::vector<size_t>& path) {
    // kNone stands for the level above the document element, so the first step picks among the
    // root elements. An empty path, or an index past the last child, gives kNone as the result.
    size_t at = TXmlElement::kNone;
    for (size_t index : path) {
        const std::vector<size_t> children = XmlChildren(elements, at);
        if (index >= children.size()) return TXmlElement::kNone;
        at = children[index];
    }
    return at;
}

// Position is the sole link between the DOM and the scan, so both must come from the same content;
// after a change the path could lead to a different element.
size_t ScannedElement(const std::vector<TXmlElement>& elements, IXMLDOMNode* node) {
    return FollowPath(elements, ElementPath(node));
}

}  // namespace distpack
