// distpack manifest: the "file" elements of an application's files, made from the files
// themselves; with --update, those figures rewritten in a registry that lists them.
#include "UVerbManifest.h"

#include "UAppRegistry.h"
#include "PackerLib_TLB_Prepared.h"
#include "UReport.h"
#include "UStrUtils.h"
#include "UToolFiles.h"
#include "UToolVersions.h"
#include "UXmlTags.h"

#include "LintraLib_TLB_PREPARED.h"
#include "ShaCrcUnit.h"
#include "UComUtils.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "URegistryFile.h"
#include "UStream.h"

#include <algorithm>
#include <set>
#include <cstring>

namespace distpack {
namespace {

// What a "file" element says of one file, read from the file.
struct TFileFacts {
    // As passed to ReadFacts. Manifest takes it from ChosenFiles, Update from the registry entry.
    std::string FileSpec;  // full path
    std::string Rel;       // relative to the application folder
    std::string Version;   // empty: none
    int64_t Size = 0;
    uint32_t CRC = 0;
    bool NoTypeLib = false;  // a ".dll" without a type library: has-tlb must be false
    bool HoldsPacker = false;

    // Eight upper-case hex digits, zero-padded, behind a dollar sign: a CRC of 0xABCD gives
    // $0000ABCD. Update compares this text byte for byte with the registry's attribute, so a
    // change of format makes each listed file count as changed.
    std::string CRCText() const { return Format("$%08X", CRC); }
};

TFileFacts ReadFacts(const std::string& fileSpec, const std::string& appDir,
                     const std::function<bool(const std::string&)>& exists = nullptr) {
    TFileFacts f;
    f.FileSpec = fileSpec;
    if (!RelativePathFrom(appDir, fileSpec, f.Rel)) f.Rel = fileSpec;
    bool program = false;
    {
        // One reading of the file for its size and CRC, the figures the factory compares,
        // and its first bytes: only a program can have a version resource.
        TFileStream file(fileSpec, TFileMode::OpenRead);
        f.Size = file.GetSize();
        if (f.Size > INT32_MAX)
            throw Exception(Format("File %s has %lld bytes; \"file-size\" holds at most %d", fileSpec.c_str(),
                                   static_cast<long long>(f.Size), INT32_MAX));
        char head[2] = {0, 0};
        program = file.Read(head, 2) == 2 && head[0] == 'M' && head[1] == 'Z';
        f.CRC = OpenFileCRC32(file.Handle(), f.Size);
    }
    std::string from;
    f.Version = OwnVersion(fileSpec, program, from, exists);
    if (HasDllExt(fileSpec)) {
        ComRef<ITypeLib> typeLib;
        if (FAILED(LoadTypeLibFromFile(fileSpec, typeLib)) || !typeLib) {
            f.NoTypeLib = true;
        } else {
            ForEachCoClass(typeLib.Get(), [&](const TClassInfo& c) {
                if (IsEqualGUID(c.CLSID, CLSID_Packer)) f.HoldsPacker = true;
            });
        }
    }
    // The packer's library is never checked: the check of a file needs the packer
    // registered first.
    if (f.HoldsPacker) f.Version.clear();
    return f;
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

std::string ElementText(const TFileFacts& f, const std::string& alias = std::string()) {
    std::string attrs;
    if (!alias.empty()) attrs += " alias=\"" + XmlEscaped(alias) + "\"";
    if (!f.Version.empty()) attrs += " ver=\"" + XmlEscaped(f.Version) + "\"";
    if (f.NoTypeLib) attrs += " has-tlb=\"false\"";
    attrs += Format(" file-size=\"%lld\" file-crc=\"%s\"", static_cast<long long>(f.Size), f.CRCText().c_str());
    return "<file" + attrs + ">" + XmlEscaped(f.Rel) + "</file>";
}

// Holds the same facts as ElementText under the same names. The size is a JSON number and the CRC
// a string; ver and has-tlb are absent, not null or true, when there is nothing to say.
nlohmann::json FactsJson(const TFileFacts& f) {
    nlohmann::json j = {{"file", JsonText(f.Rel)}, {"file-size", f.Size}, {"file-crc", f.CRCText()}};
    if (!f.Version.empty()) j["ver"] = JsonText(f.Version);
    if (f.NoTypeLib) j["has-tlb"] = false;
    return j;
}

// What a manifest leaves out wherever it is: distributives, ".ver" files (they give
// versions, and change with them), logs, and what the tools and the factory write while
// they work (temporaries, keys replaced aside).
bool LeftOut(const std::string& name) {
    auto ends = [&](const char* s) {
        const size_t n = std::strlen(s);
        return name.size() >= n && SameTextAscii(name.substr(name.size() - n), s);
    };
    auto starts = [&](const char* s) { return SameTextAscii(name.substr(0, std::strlen(s)), s); };
    if (ends(".dist") || ends(".dist.sig") || ends(".ver") || ends(".old~") || ends(".log")) return true;
    if (!ends(".tmp")) return false;
    return starts("~or") || starts("~dk") || ends(".embed.tmp") ||
           AnsiUpperCase(name).find(".~DIST") != std::string::npos;
}

// Every file below folder (its distributives' folder and links to folders aside), and
// every name seen, for the ".ver" lookups.
void CollectFiles(const std::string& folder, std::vector<std::string>& files, std::set<std::string>& seen) {
    WIN32_FIND_DATAA fd;
    TFindHandle search(FindFirstFileA((folder + "*").c_str(), &fd));
    if (!search) return;
    std::vector<std::string> folders;
    do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A link to a folder is not followed: it may lead out of the application.
            if (!SameTextAscii(name, ".dist") && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                folders.push_back(folder + name + "\\");
            continue;
        }
        seen.insert(AnsiUpperCase(folder + name));
        if (!LeftOut(name)) files.push_back(folder + name);
    } while (FindNextFileA(search.Get(), &fd));
    search.Reset();
    for (const std::string& sub : folders) CollectFiles(sub, files, seen);
}

// "*" and "?" against text, both in upper case.
bool WildMatch(const char* p, const char* s) {
    const char *star = nullptr, *resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p == '?' || *p == *s) {
            ++p;
            ++s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return !*p;
}

// The --exclude patterns. One without a folder separator is matched against every name
// of a path ("*.pdb" any such file, "cache" any folder of that name and all below it);
// one with it against the path from the application folder or a folder at its start
// ("data\cache", "docs\*.html").
class TExcludes {
public:
    explicit TExcludes(const std::vector<std::string>& patterns) {
        for (std::string p : patterns) {
            for (char& c : p)
                if (c == '/') c = '\\';
            while (!p.empty() && p.back() == '\\') p.pop_back();
            while (p.compare(0, 2, ".\\") == 0) p.erase(0, 2);
            if (p.empty()) throw EUsage("--exclude takes a name or a pattern, not an empty one");
            FPatterns.push_back(AnsiUpperCase(p));
        }
    }
    bool Excluded(const std::string& rel) const {
        const std::string path = AnsiUpperCase(rel);
        for (const std::string& p : FPatterns) {
            const bool anywhere = p.find('\\') == std::string::npos;
            for (size_t begin = 0, end;; begin = end + 1) {
                end = path.find('\\', begin);
                const std::string part = anywhere ? path.substr(begin, end - begin) : path.substr(0, end);
                if (WildMatch(p.c_str(), part.c_str())) return true;
                if (end == std::string::npos) break;
            }
        }
        return false;
    }

private:
    std::vector<std::string> FPatterns;
};

// The application's trust anchors, when it has a program with its bootstrap yet.
std::vector<std::string> AnchorsOf(const std::string& appDir, const std::string& bootstrapOption) {
    std::string bootstrap;
    try {
        bootstrap = BootstrapOf(appDir, bootstrapOption);
    } catch (const std::exception&) {
        if (!bootstrapOption.empty()) throw;
        return {appDir + kLoaderExeName};
    }
    TComApartment com;
    return TrustAnchors(appDir, bootstrap);
}

// The files named on the command line (relative to the application folder unless full),
// as given; or every file under it but the ones left out. seen: every name of the folder.
std::vector<std::string> ChosenFiles(const TManifestOptions& o, const std::string& appDir,
                                     std::set<std::string>& seen) {
    std::vector<std::string> files;
    for (const std::string& name : o.Files) {
        const std::string full = ExpandFileNameEx(name, appDir);
        if (!FileExistsA(full)) throw Exception(Format("File %s not found", full.c_str()));
        files.push_back(full);
    }
    if (!o.Files.empty()) return files;
    const TExcludes excludes(o.Exclude);
    const std::vector<std::string> anchors = AnchorsOf(appDir, o.Bootstrap);
    std::vector<std::string> all;
    CollectFiles(appDir, all, seen);
    for (const std::string& file : all) {
        std::string rel;
        if (!RelativePathFrom(appDir, file, rel)) rel = file;
        if (excludes.Excluded(rel) ||
            std::any_of(anchors.begin(), anchors.end(), [&](const std::string& a) { return SameFileName(a, file); }))
            continue;
        files.push_back(file);
    }
    std::sort(files.begin(), files.end(),
              [](const std::string& x, const std::string& y) { return AnsiUpperCase(x) < AnsiUpperCase(y); });
    return files;
}

// Aliases for the libraries with a type library: the file's name without its extension,
// unless another file took it (then the factory's own, derived from the path).
std::vector<std::string> Aliases(const std::vector<TFileFacts>& facts) {
    std::vector<std::string> aliases;
    std::set<std::string> taken;
    for (const TFileFacts& f : facts) {
        std::string alias;
        if (HasDllExt(f.FileSpec) && !f.NoTypeLib) {
            const std::string name = ExtractFileName(f.Rel);
            alias = name.substr(0, name.size() - 4);
            if (!taken.insert(AnsiUpperCase(alias)).second) alias.clear();
        }
        aliases.push_back(alias);
    }
    return aliases;
}

// The bootstrap's first line, in the code page its bytes are in.
std::string XmlDeclaration() { return Format("<?xml version=\"1.0\" encoding=\"windows-%u\"?>", GetACP()); }

int List(const TManifestOptions& o, const std::string& appDir) {
    TReport report(o.Json);
    std::set<std::string> seen;  // a whole folder's listing tells which ".ver" files are there
    const std::vector<std::string> files = ChosenFiles(o, appDir, seen);
    auto exists = [&](const std::string& name) { return seen.count(AnsiUpperCase(name)) > 0; };
    std::vector<TFileFacts> facts;
    for (const std::string& file : files)
        facts.push_back(
            ReadFacts(file, appDir, o.Files.empty() ? std::function<bool(const std::string&)>(exists) : nullptr));
    // The packer's library goes first: a file that may need restoring needs it registered.
    std::stable_partition(facts.begin(), facts.end(), [](const TFileFacts& f) { return f.HoldsPacker; });
    const std::vector<std::string> aliases = o.Registry ? Aliases(facts) : std::vector<std::string>(facts.size());
    std::string document = XmlDeclaration() + "\r\n<lintra id=\"LintraRegistry\">\r\n";
    if (o.Registry && !o.Json) {
        Out(XmlDeclaration());
        Out("<lintra id=\"LintraRegistry\">");
    }
    for (size_t i = 0; i < facts.size(); ++i) {
        nlohmann::json entry = FactsJson(facts[i]);
        if (!aliases[i].empty()) entry["alias"] = JsonText(aliases[i]);
        const std::string line = (o.Registry ? "  " : "") + ElementText(facts[i], aliases[i]);
        document += line + "\r\n";
        report.Add("files", entry, line);
    }
    document += "</lintra>\r\n";
    if (o.Registry) {
        if (!o.Json) Out("</lintra>");
        report["registry"] = JsonText(document);
    }
    report.List("files");
    return report.Finish(kExitOk);
}

// ---- --update

// One change of the registry's bytes: [Begin, End) becomes Text.
struct TEdit {
    // Offsets into the bytes as they were read, before any edit. Begin equal to End inserts
    // without removing anything.
    size_t Begin, End;
    std::string Text;
};

// A registry file as --update reads it: its bytes, its "file" elements as the factory sees
// them, and each one's place in the markup (Scanned[i] for element i).
struct TRegistryText {
    std::string Bytes;
    TXMLDocument Doc;
    TXMLNodeList Files;
    long Count = 0;
    std::vector<TXmlElement> Elements;
    std::vector<size_t> Scanned;
};

TRegistryText ReadRegistryText(const std::string& registryFile) {
    TRegistryText t;
    const std::string& bytes = t.Bytes = ReadFileBytes(registryFile);
    TXMLDocument& doc = t.Doc = LoadDOMDocumentFromFile(registryFile);
    TXMLNode holder = FindLintraRegistry(doc.Get());
    TXMLNode registry = ResolveMount(holder.Get(), ".");
    std::string heldIn;
    if (!GetDocumentFileName(registry.Get(), heldIn) || !SameFileName(heldIn, registryFile))
        throw Exception(
            Format("The registry of %s is not written in it (it is mounted%s); give the file that lists "
                   "the \"file\" elements",
                   registryFile.c_str(), heldIn.empty() ? "" : (" from " + heldIn).c_str()));
    std::vector<TXmlElement>& elements = t.Elements;
    std::string reason;
    int line = 0;
    if (!ScanXmlTags(bytes, elements, reason, line))
        throw Exception(Format("%s:%d: %s", registryFile.c_str(), line, reason.c_str()));
    const size_t at = ScannedElement(elements, registry.Get());
    if (at != TXmlElement::kNone)
        for (size_t i : XmlChildren(elements, at))
            if (elements[i].Name == "file") t.Scanned.push_back(i);
    if (FindNodes(registry.Get(), "file", &t.Files)) OleCheck(t.Files->get_length(&t.Count));
    if (at == TXmlElement::kNone || static_cast<long>(t.Scanned.size()) != t.Count)
        throw Exception(
            Format("The \"file\" elements of %s cannot be told apart in its text (entities that bring "
                   "in markup?); it was left unchanged",
                   registryFile.c_str()));
    return t;
}

// The edits that give el the file's figures (an attribute's value replaced, the missing
// ones added after the last); what changed, as "ver 1.2.3.4, file-size 10", empty for none.
std::string FigureEdits(const TXmlElement& el, const std::string& bytes, const TFileFacts& f,
                        std::vector<TEdit>& edits) {
    std::vector<std::pair<std::string, std::string>> values = {
        {"file-size", Format("%lld", static_cast<long long>(f.Size))}, {"file-crc", f.CRCText()}};
    // A version is written only where the file has one: a "ver" of its own stays.
    if (!f.Version.empty()) values.insert(values.begin(), {"ver", f.Version});
    std::string changes, added;
    for (const auto& v : values) {
        const TXmlAttr* attr = el.Attr(v.first);
        if (attr && bytes.compare(attr->ValueBegin, attr->ValueEnd - attr->ValueBegin, v.second) == 0) continue;
        if (attr)
            edits.push_back({attr->ValueBegin, attr->ValueEnd, XmlEscaped(v.second)});
        else
            added += " " + v.first + "=\"" + XmlEscaped(v.second) + "\"";
        changes += (changes.empty() ? "" : ", ") + v.first + " " + v.second;
    }
    // New attributes go together after the last one, in the manifest's order.
    if (!added.empty()) edits.push_back({el.AttrsEnd, el.AttrsEnd, added});
    return changes;
}

int Update(const TManifestOptions& o, const std::string& appDir) {
    TComApartment com;
    TReport report(o.Json);
    const std::string registryFile = ExistingFile(o.Update);
    const TRegistryText text = ReadRegistryText(registryFile);
    const std::string& bytes = text.Bytes;

    std::vector<std::string> chosen;
    for (const std::string& name : o.Files) chosen.push_back(ExpandFileNameEx(name, appDir));
    std::vector<TEdit> edits;
    std::vector<bool> matched(chosen.size(), false);
    int updated = 0, missing = 0, elementsMatched = 0;
    for (long i = 0; i < text.Count; ++i) {
        TXMLNode element;
        OleCheck(text.Files->get_item(i, element.Put()));
        const std::string fileSpec = TRegistryFile(element.Get()).FileSpec();
        bool named = chosen.empty();
        for (size_t c = 0; c < chosen.size(); ++c)
            if (SameFileName(chosen[c], fileSpec)) named = matched[c] = true;
        if (!named) continue;
        ++elementsMatched;
        const TXmlElement& el = text.Elements[text.Scanned[static_cast<size_t>(i)]];
        const std::string where = Format("%s:%d: %s", registryFile.c_str(), el.Line, fileSpec.c_str());
        if (!FileExistsA(fileSpec)) {
            ++missing;
            report.Add("files", {{"file", JsonText(fileSpec)}, {"line-number", el.Line}, {"verdict", "missing"}},
                       where + ": missing; left as it was");
            continue;
        }
        const std::string changes = FigureEdits(el, bytes, ReadFacts(fileSpec, appDir), edits);
        if (changes.empty()) continue;
        ++updated;
        report.Add("files",
                   {{"file", JsonText(fileSpec)},
                    {"line-number", el.Line},
                    {"verdict", "updated"},
                    {"changes", JsonText(changes)}},
                   where + ": " + changes);
    }
    if (!edits.empty()) {
        std::string out = bytes;
        // From the end, so that every span still points at its own bytes.
        std::sort(edits.begin(), edits.end(), [](const TEdit& x, const TEdit& y) { return x.Begin > y.Begin; });
        for (const TEdit& e : edits) out.replace(e.Begin, e.End - e.Begin, e.Text);
        WriteFileAtomic(registryFile, out);
    }
    // A file the registry does not list was asked for and not updated: most likely the
    // registry's paths resolve elsewhere than the files given.
    int unlisted = 0;
    for (size_t c = 0; c < chosen.size(); ++c) {
        if (matched[c]) continue;
        ++unlisted;
        report.Add("files", {{"file", JsonText(chosen[c])}, {"verdict", "not listed"}},
                   Format("%s: %s: not listed; no \"file\" element of the registry names it (its paths count from "
                          "the registry's folder or base-path)",
                          registryFile.c_str(), chosen[c].c_str()));
    }
    if (elementsMatched == 0 && chosen.empty())
        report.Add("files", {{"file", JsonText(registryFile)}, {"verdict", "nothing listed"}},
                   registryFile + ": lists no \"file\" element; nothing was updated");
    report["updated"] = updated;
    report["missing"] = missing;
    report["not-listed"] = unlisted;
    report.List("files");
    report.Summary(Format("%s: %d \"file\" element(s) updated%s%s", registryFile.c_str(), updated,
                          missing ? Format(", %d listed file(s) missing", missing).c_str() : "",
                          unlisted ? Format(", %d file(s) not listed", unlisted).c_str() : ""));
    return report.Finish(missing || unlisted || elementsMatched == 0 ? kExitInvalid : kExitOk);
}

}  // namespace

int Manifest(const TManifestOptions& o) {
    const std::string appDir = AppDir(o.AppDir);
    return o.Update.empty() ? List(o, appDir) : Update(o, appDir);
}

void AddManifest(TCommandLine& line) {
    auto [app, o] = line.Verb<TManifestOptions>(
        "manifest",
        R"(manifest APPDIR [FILE...] [--registry] [--exclude PATTERN]... [--bootstrap FILE.xml] [--json]
  distpack manifest APPDIR [FILE...] --update REGISTRY.xml [--json])",
        R"(Prints a "file" element for each FILE (relative to APPDIR; default: every file
under it but distributives, .ver files, logs, temporaries, loader.exe, and the
bootstrap and what it mounts): its path relative to APPDIR, "ver" from its
version resource or .ver file, "file-size" and "file-crc"; the packer's library
first. --registry prints a whole registry to save as the bootstrap: the XML
declaration, the registry element, aliases for the libraries with a type
library. --exclude leaves out files and folders: a PATTERN (* and ?) without
"" matches any name in a path, one with "" the path from APPDIR.
--update rewrites those attributes of the "file" elements REGISTRY.xml lists (of
FILE only, when given) and leaves every other byte of it as it was. Exit code 0
done, 1 a listed file missing or a FILE not listed, 2 usage or I/O error.)",
        Manifest);
    app.add_option("APPDIR", o.AppDir, "the application folder")->required();
    app.add_option("FILE", o.Files, "files to describe (default: all)");
    CLI::Option* registry = app.add_flag("--registry", o.Registry, "a whole registry, to save as the bootstrap");
    CLI::Option* exclude =
        app.add_option("--exclude", o.Exclude, "leave out the files and folders PATTERN matches (repeatable)")
            ->type_name("PATTERN")
            ->allow_extra_args(false);
    app.add_option("--bootstrap", o.Bootstrap, "the application's bootstrap XML, left out with what it mounts")
        ->type_name("FILE.xml");
    app.add_option("--update", o.Update, "the registry whose \"file\" elements get the figures")
        ->type_name("REGISTRY.xml")
        ->excludes(registry)
        ->excludes(exclude);
    JsonFlag(app, o.Json);
}

}  // namespace distpack
