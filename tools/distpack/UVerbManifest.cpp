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
    std::string FileSpec;  // full path
    std::string Rel;       // relative to the application folder
    std::string Version;   // empty: none
    int64_t Size = 0;
    uint32_t CRC = 0;
    bool NoTypeLib = false;  // a ".dll" without a type library: has-tlb must be false
    bool HoldsPacker = false;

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

std::string ElementText(const TFileFacts& f) {
    std::string attrs;
    if (!f.Version.empty()) attrs += " ver=\"" + XmlEscaped(f.Version) + "\"";
    if (f.NoTypeLib) attrs += " has-tlb=\"false\"";
    attrs += Format(" file-size=\"%lld\" file-crc=\"%s\"", static_cast<long long>(f.Size), f.CRCText().c_str());
    return "<file" + attrs + ">" + XmlEscaped(f.Rel) + "</file>";
}

nlohmann::json FactsJson(const TFileFacts& f) {
    nlohmann::json j = {{"file", JsonText(f.Rel)}, {"file-size", f.Size}, {"file-crc", f.CRCText()}};
    if (!f.Version.empty()) j["ver"] = JsonText(f.Version);
    if (f.NoTypeLib) j["has-tlb"] = false;
    return j;
}

// What a manifest leaves out: distributives, and what the tools and the factory write
// while they work (temporaries, keys replaced aside, start-up logs).
bool LeftOut(const std::string& name) {
    auto ends = [&](const char* s) {
        const size_t n = std::strlen(s);
        return name.size() >= n && SameTextAscii(name.substr(name.size() - n), s);
    };
    auto starts = [&](const char* s) { return SameTextAscii(name.substr(0, std::strlen(s)), s); };
    if (ends(".dist") || ends(".old~") || ends(".lintra.log") || ends(".lintra.error.log")) return true;
    if (!ends(".tmp")) return false;
    return starts("~or") || starts("~dk") || ends(".embed.tmp") ||
           AnsiUpperCase(name).find(".~DIST") != std::string::npos;
}

void CollectFiles(const std::string& folder, std::vector<std::string>& files) {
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
        } else if (!LeftOut(name)) {
            files.push_back(folder + name);
        }
    } while (FindNextFileA(search.Get(), &fd));
    search.Reset();
    for (const std::string& sub : folders) CollectFiles(sub, files);
}

// The files named on the command line (relative to the application folder unless full),
// or every file under it.
std::vector<std::string> ChosenFiles(const TManifestOptions& o, const std::string& appDir) {
    std::vector<std::string> files;
    for (const std::string& name : o.Files) {
        const std::string full = ExpandFileNameEx(name, appDir);
        if (!FileExistsA(full)) throw Exception(Format("File %s not found", full.c_str()));
        files.push_back(full);
    }
    if (o.Files.empty()) {
        CollectFiles(appDir, files);
        std::sort(files.begin(), files.end(),
                  [](const std::string& x, const std::string& y) { return AnsiUpperCase(x) < AnsiUpperCase(y); });
    }
    return files;
}

int List(const TManifestOptions& o, const std::string& appDir) {
    TReport report(o.Json);
    const std::vector<std::string> files = ChosenFiles(o, appDir);
    // A whole folder's listing tells which ".ver" files are there.
    std::set<std::string> listed;
    if (o.Files.empty())
        for (const std::string& file : files) listed.insert(AnsiUpperCase(file));
    auto exists = [&](const std::string& name) { return listed.count(AnsiUpperCase(name)) > 0; };
    std::vector<TFileFacts> facts;
    for (const std::string& file : files)
        facts.push_back(
            ReadFacts(file, appDir, o.Files.empty() ? std::function<bool(const std::string&)>(exists) : nullptr));
    // The packer's library goes first: a file that may need restoring needs it registered.
    std::stable_partition(facts.begin(), facts.end(), [](const TFileFacts& f) { return f.HoldsPacker; });
    for (const TFileFacts& f : facts) report.Add("files", FactsJson(f), ElementText(f));
    return report.Finish(kExitOk);
}

// ---- --update

// One change of the registry's bytes: [Begin, End) becomes Text.
struct TEdit {
    size_t Begin, End;
    std::string Text;
};

int Update(const TManifestOptions& o, const std::string& appDir) {
    TComApartment com;
    TReport report(o.Json);
    const std::string registryFile = ExistingFile(o.Update);
    const std::string bytes = ReadFileBytes(registryFile);
    TXMLDocument doc = LoadDOMDocumentFromFile(registryFile);
    TXMLNode holder = FindLintraRegistry(doc.Get());
    TXMLNode registry = ResolveMount(holder.Get(), ".");
    std::string heldIn;
    if (!GetDocumentFileName(registry.Get(), heldIn) || !SameFileName(heldIn, registryFile))
        throw Exception(
            Format("The registry of %s is not written in it (it is mounted%s); give the file that lists "
                   "the \"file\" elements",
                   registryFile.c_str(), heldIn.empty() ? "" : (" from " + heldIn).c_str()));
    std::vector<TXmlElement> elements;
    std::string reason;
    int line = 0;
    if (!ScanXmlTags(bytes, elements, reason, line))
        throw Exception(Format("%s:%d: %s", registryFile.c_str(), line, reason.c_str()));
    const size_t at = ScannedElement(elements, registry.Get());
    std::vector<size_t> scanned;
    if (at != TXmlElement::kNone)
        for (size_t i : XmlChildren(elements, at))
            if (elements[i].Name == "file") scanned.push_back(i);
    TXMLNodeList files;
    long count = 0;
    if (FindNodes(registry.Get(), "file", &files)) OleCheck(files->get_length(&count));
    if (at == TXmlElement::kNone || static_cast<long>(scanned.size()) != count)
        throw Exception(
            Format("The \"file\" elements of %s cannot be told apart in its text (entities that bring "
                   "in markup?); it was left unchanged",
                   registryFile.c_str()));

    std::vector<std::string> chosen;
    for (const std::string& name : o.Files) chosen.push_back(ExpandFileNameEx(name, appDir));
    std::vector<TEdit> edits;
    int updated = 0, missing = 0;
    for (long i = 0; i < count; ++i) {
        TXMLNode element;
        OleCheck(files->get_item(i, element.Put()));
        const std::string fileSpec = TRegistryFile(element.Get()).FileSpec();
        if (!chosen.empty() &&
            std::none_of(chosen.begin(), chosen.end(), [&](const std::string& c) { return SameFileName(c, fileSpec); }))
            continue;
        const TXmlElement& el = elements[scanned[static_cast<size_t>(i)]];
        const std::string where = Format("%s:%d: %s", registryFile.c_str(), el.Line, fileSpec.c_str());
        if (!FileExistsA(fileSpec)) {
            ++missing;
            report.Add("files", {{"file", JsonText(fileSpec)}, {"line-number", el.Line}, {"verdict", "missing"}},
                       where + ": missing; left as it was");
            continue;
        }
        const TFileFacts f = ReadFacts(fileSpec, appDir);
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
    report["updated"] = updated;
    report["missing"] = missing;
    report.Summary(Format("%s: %d \"file\" element(s) updated%s", registryFile.c_str(), updated,
                          missing ? Format(", %d listed file(s) missing", missing).c_str() : ""));
    return report.Finish(missing ? kExitInvalid : kExitOk);
}

}  // namespace

int Manifest(const TManifestOptions& o) {
    const std::string appDir = AppDir(o.AppDir);
    return o.Update.empty() ? List(o, appDir) : Update(o, appDir);
}

void AddManifest(TCommandLine& line) {
    auto [app, o] =
        line.Verb<TManifestOptions>("manifest", "manifest APPDIR [FILE...] [--update REGISTRY.xml] [--json]",
                                    R"(Prints a "file" element for each FILE (relative to APPDIR; default: every file
under it but distributives and temporaries): its path relative to APPDIR, "ver"
from its version resource or .ver file, "file-size" and "file-crc". --update
rewrites those attributes of the "file" elements REGISTRY.xml lists (of FILE
only, when given) and leaves every other byte of it as it was. Exit code 0 done,
1 a listed file is missing, 2 usage or I/O error.)",
                                    Manifest);
    app.add_option("APPDIR", o.AppDir, "the application folder")->required();
    app.add_option("FILE", o.Files, "files to describe (default: all)");
    app.add_option("--update", o.Update, "the registry whose \"file\" elements get the figures")
        ->type_name("REGISTRY.xml");
    JsonFlag(app, o.Json);
}

}  // namespace distpack
