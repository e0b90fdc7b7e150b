// distpack lint: every reason found before shipping that would make an application's
// start-up fail or go wrong, each as "file:line: message". What the factory decides
// (paths, aliases, versions, Booleans and integers, the figures, the distributives) is
// decided by the factory's own code; the lines come from a scan of the files' markup.
#include "UVerbLint.h"

#include "UAppRegistry.h"
#include "UReport.h"
#include "UStrUtils.h"
#include "UToolFiles.h"
#include "UToolPacker.h"
#include "UXmlTags.h"

#include "LintraLib_TLB_PREPARED.h"
#include "ShaCrcUnit.h"
#include "UComUtils.h"
#include "UComServer.h"
#include "UDateTimeUtils.h"
#include "UDist.h"
#include "UIntegrityCheck.h"
#include "UDistSource.h"
#include "UFileUtils.h"
#include "UIniFile.h"
#include "ULintraContainers.h"
#include "URegistryFile.h"
#include "UStrContainers.h"

#include <cstring>
#include <map>
#include <memory>

namespace distpack {
namespace {

// Where a finding is: a file and the line of an element in it.
struct TPlace {
    std::string File;
    int Line = 0;
};

// The markup scans of the files that the DOM nodes come from, each file read once.
class TLocator {
public:
    // The place of node's element; fallback when its document came from no file (a
    // mount's parameters or stylesheet made it) or its file cannot be followed.
    TPlace Place(IXMLDOMNode* node, const TPlace& fallback) {
        std::string file;
        if (!GetDocumentFileName(node, file)) return fallback;
        const std::vector<TXmlElement>* elements = Scan(file);
        // The file is known even when its markup cannot be followed, so its first line is given;
        // fallback serves only a document that came from no file.
        if (!elements) return {file, 1};
        const size_t at = ScannedElement(*elements, node);
        return at == TXmlElement::kNone ? TPlace{file, 1} : TPlace{file, (*elements)[at].Line};
    }
    // The lines of the children named name of node's element, in order; empty when they
    // cannot be told (then every one is placed at the fallback).
    std::vector<int> ChildLines(IXMLDOMNode* node, const std::string& name, long expected) {
        std::vector<int> lines;
        std::string file;
        if (!GetDocumentFileName(node, file)) return lines;
        const std::vector<TXmlElement>* elements = Scan(file);
        if (!elements) return lines;
        const size_t at = ScannedElement(*elements, node);
        if (at == TXmlElement::kNone) return lines;
        for (size_t i : XmlChildren(*elements, at))
            if ((*elements)[i].Name == name) lines.push_back((*elements)[i].Line);
        // The caller pairs line i with DOM node i. If the DOM has 5 such children and the scan
        // found 4, each line after the gap would belong to the wrong element, so none is given.
        if (static_cast<long>(lines.size()) != expected) lines.clear();
        return lines;
    }
    // The scan of file, or null when the file is no XML the scan can follow (the
    // reason in *reason, with its line).
    const std::vector<TXmlElement>* Scan(const std::string& file, std::string* reason = nullptr, int* line = nullptr) {
        // Upper case makes two spellings of one path share a scan.
        const std::string key = AnsiUpperCase(file);
        auto it = FScans.find(key);
        if (it == FScans.end()) {
            // A failed scan is stored as well, so a file that cannot be followed is read once and
            // later calls get the same reason and line.
            auto scan = std::make_unique<TScan>();
            try {
                scan->Ok = ScanXmlTags(ReadFileBytes(file), scan->Elements, scan->Reason, scan->Line);
            } catch (const std::exception& e) {
                // Ok stays false, and when the reading itself failed Line keeps its initial 1.
                scan->Reason = e.what();
            }
            it = FScans.emplace(key, std::move(scan)).first;
        }
        if (reason) *reason = it->second->Reason;
        if (line) *line = it->second->Line;
        // The pointer stays valid as long as the locator lives: entries are not removed, and
        // adding others does not move them.
        return it->second->Ok ? &it->second->Elements : nullptr;
    }

private:
    struct TScan {
        bool Ok = false;
        std::vector<TXmlElement> Elements;
        std::string Reason;
        int Line = 1;
    };
    std::map<std::string, std::unique_ptr<TScan>> FScans;
};

const char* const kFileAttrs[] = {
    "alias", "ver", "no-check-dist", "cache-xml", "file-crc", "file-size", "reanimate-from-dist", "has-tlb", nullptr};
const char* const kRegistryAttrs[] = {"id", "unpacked-version", "show-splash", nullptr};
const char* const kMountAttrs[] = {"src", "alt-src-condition", "alt-src", "xpath", "params", "xsl", nullptr};

// What a finding is, by a code and a name that stay the same from release to release
// (scripts key on them; a code is never given to another kind).
struct TKind {
    const char* Code;
    const char* Name;
};
const TKind kNoKey{"L001", "no-key"}, kBootstrapSyntax{"L002", "bootstrap-syntax"}, kNoRegistry{"L003", "no-registry"},
    kNoFiles{"L004", "no-files"}, kHugeValue{"L005", "huge-value"}, kBadValue{"L010", "bad-value"},
    kBadVersion{"L011", "bad-version"}, kUnknownAttribute{"L012", "unknown-attribute"},
    kLoneFigure{"L013", "lone-figure"}, kDuplicatePath{"L020", "duplicate-path"},
    kDuplicateAlias{"L021", "duplicate-alias"}, kDuplicateClass{"L022", "duplicate-class"},
    kNoTypeLibrary{"L023", "no-type-library"}, kPackerOrder{"L024", "packer-order"},
    kMissingFile{"L030", "missing-file"}, kRestoredFile{"L031", "restored-at-start-up"},
    kFiguresDiffer{"L032", "figures-differ"}, kDistMissing{"L040", "distributive-missing"},
    kDistInvalid{"L041", "distributive-invalid"}, kDistDiffers{"L042", "differs-from-distributive"},
    kNoStatement{"L043", "no-statement"}, kMountFile{"L050", "mount-file-missing"},
    kMountStylesheet{"L051", "mount-stylesheet-unknown"}, kTrustAnchor{"L060", "trust-anchor-restorable"},
    kSourceDown{"L070", "source-unreachable"}, kSourceLacks{"L071", "source-lacks-distributive"},
    kSourceDiffers{"L072", "source-differs"};

// Attribute values longer than this stop lint before the XML parser sees their file: the
// platform's parser takes about a minute and 400 MB over one of 100 MB.
constexpr size_t kMaxLintValue = 1u << 20;

std::string KnownList(const char* const* known) {
    // Joins the names for a message: kRegistryAttrs gives "id, unpacked-version, show-splash".
    std::string list;
    for (; *known; ++known) list += (list.empty() ? "" : ", ") + std::string(*known);
    return list;
}

class TLint {
public:
    explicit TLint(const TLintOptions& o) : FOptions(o), FReport(o.Json) {}

    int Run() {
        TComApartment com;
        FAppDir = AppDir(FOptions.App.Dir);
        const std::string bootstrap = BootstrapOf(FAppDir, FOptions.App.Bootstrap);
        const TPlace top{bootstrap, 1};
        // Before anything hands the bootstrap or what it mounts to the XML parser.
        const bool parsable = ValuesWithinLimit(bootstrap, true);
        if (parsable) FAnchors = TrustAnchors(FAppDir, bootstrap);
        OpenKey(top);
        if (parsable) Registry(bootstrap, top);
        FReport.List("findings");
        FReport["findings-count"] = FFindings;
        FReport.Summary(FFindings ? Format("%d finding(s)", FFindings) : std::string("no findings"));
        return FReport.Finish(FFindings ? kExitInvalid : kExitOk);
    }

private:
    void Find(const TPlace& at, const TKind& kind, const std::string& text) {
        ++FFindings;
        // One line per finding: the XML context a value getter's message ends with is the
        // element the place names already; other line breaks become spaces.
        std::string message = text.substr(0, text.find("\r\n<"));
        const std::string context = ", xml:";
        if (message.size() >= context.size() &&
            message.compare(message.size() - context.size(), context.size(), context) == 0)
            message.resize(message.size() - context.size());
        for (size_t p; (p = message.find_first_of("\r\n")) != std::string::npos;)
            message.replace(p,
                            message.find_first_not_of("\r\n", p) == std::string::npos
                                ? message.size() - p
                                : message.find_first_not_of("\r\n", p) - p,
                            " ");
        FReport.Add("findings",
                    {{"file", JsonText(at.File)},
                     {"line-number", at.Line},
                     {"code", kind.Code},
                     {"name", kind.Name},
                     {"message", JsonText(message)}},
                    Format("%s:%d: %s [%s %s]", at.File.c_str(), at.Line, message.c_str(), kind.Code, kind.Name));
    }

    // Runs check; its exception is a finding at place. False when it raised.
    template <class F>
    bool Try(const TPlace& at, const TKind& kind, const std::string& what, F&& check) {
        try {
            check();
            return true;
        } catch (const std::exception& e) {
            Find(at, kind, what + e.what());
            return false;
        }
    }

    void OpenKey(const TPlace& top) {
        FPacker = LoadPacker();
        FDist = std::make_unique<TDistPacker>(FPacker.Get());
        try {
            LoadAppKey(*FDist, FOptions.App.Key, std::string(), FAppDir);
            FHasKey = true;
            // Root keys without a valid statement of signing keys: nothing verifies.
            const TDistVerifier& verifier = FDist->Verifier();
            if (verifier.RootPolicy() && !verifier.SigningKeys())
                Find(top, kNoStatement,
                     "no valid statement of signing keys for the root keys of loader.exe, so every distributive is "
                     "refused: " +
                         verifier.StrongKeyDescription());
        } catch (const std::exception& e) {
            if (!FOptions.App.Key.empty()) throw;
            // Without the key the start-up cannot check a single distributive.
            Find(top, kNoKey, std::string("no public key for the distributives: ") + e.what());
        }
    }

    void UnknownAttributes(IXMLDOMNode* node, const char* const* known, const char* whose, const TPlace& at) {
        ForEachAttribute(node, [&](const wchar_t* name, IXMLDOMNode*) {
            const std::string text = WideToAnsi(std::wstring(name));
            // What every element may carry: the base path, the document path a mount
            // writes, namespace declarations.
            if (text == "base-path" || text == "doc-path" || text == "xmlns" || text.compare(0, 6, "xmlns:") == 0)
                return;
            bool isKnown = false;
            for (const char* const* k = known; *k && !isKnown; ++k) isKnown = text == *k;
            if (!isKnown)
                Find(at, kUnknownAttribute,
                     Format("unknown attribute \"%s\" of %s (known: %s); the start-up ignores it", text.c_str(), whose,
                            KnownList(known).c_str()));
        });
    }

    // False for a version that is there and wrong: what depends on it is left unchecked, so
    // that the one mistake is one finding.
    bool Version(const std::string& text, const char* what, const TPlace& at) {
        if (text.empty()) return true;
        TVersionParts parts;
        if (!StrToVersion(text.c_str(), parts)) {
            Find(at, kBadVersion, Format("%s \"%s\" is not a four-part version", what, text.c_str()));
            return false;
        }
        if (VersionToStr(parts) == text) return true;
        Find(at, kBadVersion,
             Format("%s \"%s\" must be written as %s: distributives are named and compared by the version's "
                    "text",
                    what, text.c_str(), VersionToStr(parts).c_str()));
        return false;
    }

    // False, with a finding, when file or a file its "mount" elements name holds an
    // attribute value past kMaxLintValue: found by the tag scan, before the XML parser.
    bool ValuesWithinLimit(const std::string& file, bool followMounts) {
        const std::vector<TXmlElement>* elements = FLocator.Scan(file);
        if (!elements) return true;  // the parser says what the scan cannot follow
        std::string text;
        for (const TXmlElement& e : *elements)
            for (const TXmlAttr& a : e.Attrs) {
                const size_t size = a.ValueEnd - a.ValueBegin;
                if (size > kMaxLintValue) {
                    Find({file, e.Line}, kHugeValue,
                         Format("attribute %s of <%s> holds %u bytes; lint reads values of at most %u bytes (the "
                                "XML parser would take minutes over it)",
                                a.Name.c_str(), e.Name.c_str(), static_cast<unsigned>(size),
                                static_cast<unsigned>(kMaxLintValue)));
                    return false;
                }
                if (followMounts && e.Name == "mount" && a.Name == "src") {
                    if (text.empty()) text = ReadFileBytes(file);
                    const std::string src = text.substr(a.ValueBegin, size);
                    std::string mounted;
                    try {
                        mounted = ExpandFileNameEx(src, file);
                    } catch (const std::exception&) {
                        continue;  // the mount's own finding
                    }
                    if (FileExistsA(mounted) && !ValuesWithinLimit(mounted, false)) return false;
                }
            }
        return true;
    }

    void Registry(const std::string& bootstrap, const TPlace& top) {
        TXMLDocument doc;
        try {
            doc = LoadDOMDocumentFromFile(bootstrap);
        } catch (const std::exception& e) {
            std::string reason;
            int line = 1;
            FLocator.Scan(bootstrap, &reason, &line);
            Find({bootstrap, line}, kBootstrapSyntax, std::string("the bootstrap does not parse: ") + e.what());
            return;
        }
        TXMLNode holder, registry;
        if (!Try(top, kNoRegistry, "", [&] { holder = FindLintraRegistry(doc.Get()); })) return;
        const TPlace holderAt = FLocator.Place(holder.Get(), top);
        TXMLNode mount;
        static_cast<void>(FindNode(holder.Get(), "mount", &mount));  // none: mount stays empty
        const TPlace mountAt = mount ? FLocator.Place(mount.Get(), holderAt) : holderAt;
        if (!Try(mountAt, kNoRegistry, "", [&] { registry = ResolveMount(holder.Get(), "."); })) return;
        const TPlace registryAt = FLocator.Place(registry.Get(), mountAt);

        UnknownAttributes(registry.Get(), kRegistryAttrs, "the registry element", registryAt);
        static_cast<void>(
            Version(GetNodeValueDef(registry.Get(), "@unpacked-version", ""), "unpacked-version", registryAt));
        Try(registryAt, kBadValue, "", [&] { GetNodeBool(registry.Get(), "@show-splash", false); });
        TXMLNode splash;
        if (FindNode(registry.Get(), "show-splash", &splash))
            Try(FLocator.Place(splash.Get(), registryAt), kBadValue, "",
                [&] { GetNodeBool(registry.Get(), "show-splash", false); });
        TXMLNode figures;
        if (FindNode(registry.Get(), "check-figures", &figures))
            Try(FLocator.Place(figures.Get(), registryAt), kBadValue, "",
                [&] { FCheckFiguresAll = RegistryChecksAllFigures(registry.Get()); });
        TXMLNode shared;
        if (FindNode(registry.Get(), "shared-path", &shared)) {
            const std::string timeout = GetNodeValueDef(registry.Get(), "shared-path/@timeout", "");
            FSourceAt = FLocator.Place(shared.Get(), registryAt);
            if (!timeout.empty())
                Try(FSourceAt, kBadValue,
                    "shared-path timeout: ", [&] { FSourceTimeout = StrToTimeSep(timeout, ':'); });
            // The source as the start-up reads it: an address as it is, a folder against
            // the base path.
            std::string source = GetNodeValueDef(registry.Get(), "shared-path", "");
            if (!IsWebSource(source))
                Try(FSourceAt, kBadValue, "", [&] { source = GetNodePath(registry.Get(), "shared-path", ""); });
            if (!source.empty()) FSource = MakeDistSource(source);
        }

        TRegistryFileList files(registry.Get());
        const long count = files.Count();
        if (count == 0) {
            Find(registryAt, kNoFiles,
                 Format("TLintraFactory.Init: Cannot find node list '%s' in Lintra registry", "file"));
            return;
        }
        const std::vector<int> lines = FLocator.ChildLines(registry.Get(), "file", count);
        // Room for every file up front, as the factory makes it: the tables grow by small
        // steps, which would move a large registry's items over and over.
        FPaths.SetCapacity(FPaths.Count() + static_cast<int>(count));
        FAliases.SetCapacity(FAliases.Count() + static_cast<int>(count));
        for (long i = 0; i < count; ++i)
            File(files, files.Element(i).Get(),
                 lines.empty() ? registryAt : TPlace{registryAt.File, lines[static_cast<size_t>(i)]});
        Mounts(doc.Get(), top);
        // The registry's own file, when it is mounted from one.
        std::string registryFile;
        if (GetDocumentFileName(registry.Get(), registryFile) && !SameFileName(registryFile, bootstrap))
            MountsBelow(registry.Get(), registryAt);
    }

    void File(TRegistryFileList& files, IXMLDOMNode* element, const TPlace& at) {
        std::unique_ptr<TRegistryFile> file;
        if (!Try(at, kBadValue, "", [&] { file = std::make_unique<TRegistryFile>(files.Read(element)); })) return;
        const std::string& fileSpec = file->FileSpec();
        UnknownAttributes(element, kFileAttrs, "\"file\"", at);

        const bool duplicatePath = FPaths.Contains(fileSpec);
        if (duplicatePath)
            Find(at, kDuplicatePath,
                 Format("TLintraFactory.Init: File name '%s' is duplicate in Lintra registry (first listed at line %d)",
                        fileSpec.c_str(), FLineOfPath[fileSpec]));
        else {
            FPaths.Add(fileSpec);
            FLineOfPath[fileSpec] = at.Line;
        }
        std::string alias;
        if (Try(at, kBadValue, "", [&] { alias = file->AliasOrDerived(); })) {
            std::string first;
            if (!FAliases.TryGetValue(alias, first))
                FAliases.Put(alias, Format("%d", at.Line));
            else if (!duplicatePath || !file->Alias().empty())  // a path twice derives its alias twice
                Find(at, kDuplicateAlias,
                     Format("TLintraFactory.Init: File alias '%s' has duplicate in Lintra registry (first at line "
                            "%s)",
                            alias.c_str(), first.c_str()));
        }

        bool noCheckDist = false, reanimate = true, hasTlb = false;
        Try(at, kBadValue, "", [&] { noCheckDist = file->NoCheckDist(); });
        bool cacheXml = false;
        Try(at, kBadValue, "", [&] { cacheXml = file->CacheXml(); });
        Try(at, kBadValue, "", [&] { reanimate = file->ReanimateFromDist(); });
        const bool tlbKnown = Try(at, kBadValue, "", [&] { hasTlb = file->HasTlb(); });
        const std::string& version = file->Version();
        const bool versionOk = Version(version, "ver", at);
        const std::string &sizeText = file->FileSizeText(), &crcText = file->FileCRCText();
        int size = 0, crc = 0;
        const bool sizeOk = sizeText.empty() || Try(at, kBadValue, "file-size: ", [&] { size = StrToInt(sizeText); });
        const bool crcOk = crcText.empty() || Try(at, kBadValue, "file-crc: ", [&] { crc = StrToInt(crcText); });
        if (sizeText.empty() != crcText.empty())
            Find(at, kLoneFigure,
                 Format("%s without %s: the start-up compares neither; give both (distpack manifest --update "
                        "writes them) or none",
                        sizeText.empty() ? "file-crc" : "file-size", sizeText.empty() ? "file-size" : "file-crc"));
        const bool figures = !sizeText.empty() && !crcText.empty() && sizeOk && crcOk;

        const bool exists = FileExistsA(fileSpec);
        const bool checked = !version.empty() && !noCheckDist && versionOk;
        if (checked && reanimate && IsTrustAnchor(fileSpec)) {
            TrustAnchor(fileSpec, at);
            return;
        }
        TDistState dist = TDistState::None;
        if (checked) {
            // The check of a file takes the packer, which the factory creates through
            // the class of a library listed (and registered) before it.
            if (FPackerLine == 0)
                Find(at, kPackerOrder,
                     Format("%s may need restoring but is listed before the library of the packer class %s; the "
                            "start-up then fails with \"TLintraFactory.CreateObjectByCLSID: Cannot find dll for "
                            "CLSID = %s\"",
                            fileSpec.c_str(), GUIDToString(CLSID_Packer).c_str(), GUIDToString(CLSID_Packer).c_str()));
            dist = Distributive(*file, exists, at);
        }
        if (FSource && FHasKey) SourceCopy(*file, at);
        if (!exists) {
            if (dist == TDistState::Valid && reanimate)
                Find(at, kRestoredFile,
                     Format("%s does not exist; the start-up restores it from its distributive", fileSpec.c_str()));
            else
                Find(at, kMissingFile,
                     Format("%s does not exist%s; the start-up fails with \"TLintraFactory.Init: Cannot found file %s, "
                            "specified in Lintra registry\"",
                            fileSpec.c_str(),
                            dist == TDistState::Missing ? (" nor does its distributive " + FDistFileSpec).c_str() : "",
                            fileSpec.c_str()));
            return;
        }
        if (figures) Figures(fileSpec, cacheXml, sizeText, crcText, size, crc, at);
        if (tlbKnown && hasTlb && !alias.empty()) Classes(fileSpec, at);
    }

    // The figures against the file: which of them differs.
    void Figures(const std::string& fileSpec, bool cacheXml, const std::string& sizeText, const std::string& crcText,
                 int size, int crc, const TPlace& at) {
        const int64_t actualSize = GetFileSize(fileSpec);
        const uint32_t actualCRC = FileCRC32(fileSpec);
        const bool sizeDiffers = size != actualSize, crcDiffers = static_cast<uint32_t>(crc) != actualCRC;
        if (!sizeDiffers && !crcDiffers) return;
        // Whether a start-up while the versions agree compares them at all.
        const char* const compared =
            cacheXml || FCheckFiguresAll
                ? "every start-up compares them and checks the file against its distributive"
                : "a start-up compares them only for a cache-xml file or with <check-figures>all</check-figures>";
        std::string text;
        if (sizeDiffers && crcDiffers)
            text =
                Format("file-size \"%s\" and file-crc \"%s\" do not match %s (%lld bytes, CRC $%08X)", sizeText.c_str(),
                       crcText.c_str(), fileSpec.c_str(), static_cast<long long>(actualSize), actualCRC);
        else if (sizeDiffers)
            text = Format("file-size \"%s\" does not match %s (%lld bytes; file-crc matches)", sizeText.c_str(),
                          fileSpec.c_str(), static_cast<long long>(actualSize));
        else
            text = Format("file-crc \"%s\" does not match %s (CRC $%08X; file-size matches)", crcText.c_str(),
                          fileSpec.c_str(), actualCRC);
        Find(at, kFiguresDiffer, text + "; " + compared);
    }

    bool IsTrustAnchor(const std::string& fileSpec) const {
        return std::any_of(FAnchors.begin(), FAnchors.end(),
                           [&](const std::string& a) { return SameFileName(a, fileSpec); });
    }

    // A versioned file that a restore would put back from its distributive, where that
    // file is what the start-up trusts before the registry.
    void TrustAnchor(const std::string& fileSpec, const TPlace& at) {
        if (SameFileName(fileSpec, FAppDir + kLoaderExeName))
            Find(at, kTrustAnchor,
                 Format("%s holds the application's public key, and a restore would replace it with its "
                        "distributive's copy (made before embed-key, that copy has no key, and the next start-up "
                        "fails with \"Resource \"PublicKey\" not found in %s\"); list it without \"ver\" or not at all",
                        fileSpec.c_str(), kLoaderExeName));
        else
            Find(at, kTrustAnchor,
                 Format("%s is the application's bootstrap or a file it mounts, and a restore would replace the "
                        "application's registry with its distributive's copy; list it without \"ver\" or not at all",
                        fileSpec.c_str()));
    }

    // The file's distributive as the start-up checks it. A missing one of a missing file is
    // left to the file's own finding.
    enum class TDistState { None, Missing, Invalid, Valid };
    TDistState Distributive(const TRegistryFile& file, bool exists, const TPlace& at) {
        if (!FHasKey) return TDistState::None;
        TIntegrityCheck check(*FDist);
        TIntegrityTarget target;
        // A file on another drive has no distributive name: a start-up that checks it fails so.
        if (!Try(at, kDistMissing, file.FileSpec() + " has no distributive, and a start-up that checks it fails: ",
                 [&] { target = check.Resolve(file.FileSpec(), file.Version(), true, "", FAppDir); }))
            return TDistState::Invalid;
        FDistFileSpec = target.DistFileSpec;
        const TIntegrityVerdict verdict = check.Check(target, TIntegrityCheck::TMode::Report, true);
        if (verdict.Condition == TFileCondition::NotCompared || verdict.Action == TIntegrityAction::Failed) {
            if (FileExistsA(target.DistFileSpec)) {
                Find(at, kDistInvalid,
                     "the distributive does not verify with the application's key: " + verdict.Reason);
                return TDistState::Invalid;
            }
            if (exists)
                Find(at, kDistMissing,
                     Format("the distributive of %s is missing (%s): pack it (distpack pack --registry)",
                            file.FileSpec().c_str(), target.DistFileSpec.c_str()));
            return TDistState::Missing;
        }
        if (exists && !verdict.Whole())
            Find(at, kDistDiffers,
                 Format("%s differs from its distributive %s; a start-up that checks it puts the "
                        "distributive's content in its place",
                        file.FileSpec().c_str(), target.DistFileSpec.c_str()));
        return TDistState::Valid;
    }

    // The source's copy of the file's distributive (and side file) against the local one:
    // what the source lacks or holds in another content. A source that does not answer is
    // one finding, and asked no more.
    void SourceCopy(const TRegistryFile& file, const TPlace& at) {
        const std::string localRoot = GetDefaultDistDir(FAppDir) + ".dist\\";
        std::string local;
        if (!Try(at, kBadValue, "", [&] { local = MakeDistFileName(file.FileSpec(), file.Version(), "", FAppDir); }))
            return;
        const std::string rel = local.substr(localRoot.size());
        std::vector<std::pair<std::string, std::string>> pair{{rel, local}};
        if (!file.Version().empty() && FileExistsA(StrongSideFileName(local)))
            pair.emplace_back(rel + ".sig", StrongSideFileName(local));
        if (FProbe.empty()) {
            char temp[MAX_PATH + 1] = {};
            GetTempPathA(MAX_PATH, temp);
            FProbe = AddPathDelimiter(temp) + Format("orvel-lint-%lu\\", GetCurrentProcessId());
        }
        for (const auto& [name, mine] : pair) {
            TSourceFetch copy = FSource->Fetch(name, FProbe + "probe.dist", false, -1, FSourceTimeout);
            const std::string shown = FSource->Locate(name);
            if (copy.Outcome == TCopyOutcome::Missing) {
                Find(at, kSourceLacks,
                     Format("the source lacks %s (%s): publish it (distpack publish)", shown.c_str(),
                            ExtractFileName(mine).c_str()));
            } else if (copy.Outcome == TCopyOutcome::Failed || copy.Outcome == TCopyOutcome::TimedOut) {
                Find(FSourceAt, kSourceDown,
                     "the source does not answer: " +
                         (copy.ErrorText.empty() ? std::string("time limit exceeded") : copy.ErrorText));
                FSource.reset();
                break;
            } else if (copy.Temp && FileExistsA(mine) && !SameBytes(copy.Temp->Stream(), mine)) {
                Find(at, kSourceDiffers,
                     Format("the source holds %s in another content than %s: publish again (distpack publish)",
                            shown.c_str(), mine.c_str()));
            }
        }
        RemoveDirectoryA(FProbe.c_str());
    }

    static bool SameBytes(TStream& copy, const std::string& file) {
        TFileStream mine(file, TFileMode::OpenRead);
        if (mine.GetSize() != copy.GetSize()) return false;
        copy.SetPosition(0);
        std::vector<char> a(1 << 16), b(1 << 16);
        for (;;) {
            const size_t n = copy.Read(a.data(), a.size());
            if (n == 0) return true;
            size_t got = 0;
            while (got < n) {
                const size_t m = mine.Read(b.data() + got, n - got);
                if (m == 0) return false;
                got += m;
            }
            if (std::memcmp(a.data(), b.data(), n) != 0) return false;
        }
    }

    void Classes(const std::string& fileSpec, const TPlace& at) {
        ComRef<ITypeLib> typeLib;
        if (FAILED(LoadTypeLibFromFile(fileSpec, typeLib)) || !typeLib) {
            Find(at, kNoTypeLibrary,
                 Format("TLintraFactory.InitDllFile: Cannot get type library from file %s, specified in Lintra "
                        "registry (has-tlb=\"false\" if it has none)",
                        fileSpec.c_str()));
            return;
        }
        Try(at, kNoTypeLibrary, "", [&] {
            ForEachCoClass(typeLib.Get(), [&](const TClassInfo& c) {
                std::string other;
                if (FClsids.TryGetValue(c.CLSID, other) && !SameFileName(other, fileSpec))
                    Find(at, kDuplicateClass,
                         Format("TLintraFactory.InitDllFile: Duplicated CLSID %s (class %s) is found at loading %s "
                                "(also in %s, line %d)",
                                GUIDToString(c.CLSID).c_str(), c.ClassName.c_str(), fileSpec.c_str(), other.c_str(),
                                FLineOfPath[other]));
                else if (other.empty())
                    FClsids.Put(c.CLSID, fileSpec);
                if (IsEqualGUID(c.CLSID, CLSID_Packer) && FPackerLine == 0) FPackerLine = at.Line;
            });
        });
    }

    void Mounts(IXMLDOMDocument* doc, const TPlace& fallback) {
        TXMLNode root(doc);
        MountsBelow(root.Get(), fallback);
    }

    // Every mount of the document: its attributes, its file or the alias it falls back
    // on, and the stylesheet alias.
    void MountsBelow(IXMLDOMNode* node, const TPlace& fallback) {
        TXMLNodeList mounts;
        long count = 0;
        if (!FindNodes(node, "//mount", &mounts)) return;
        OleCheck(mounts->get_length(&count));
        for (long i = 0; i < count; ++i) {
            TXMLNode mount;
            OleCheck(mounts->get_item(i, mount.Put()));
            const TPlace at = FLocator.Place(mount.Get(), fallback);
            UnknownAttributes(mount.Get(), kMountAttrs, "\"mount\"", at);
            std::string file;
            if (!Try(at, kBadValue, "", [&] { file = MountFile(mount.Get()); })) continue;
            const std::string src = GetNodeValueDef(mount.Get(), "@src", "");
            if (!file.empty() && !FileExistsA(file) && !FAliases.Contains(src))
                Find(at, kMountFile,
                     Format("the mount's file %s does not exist and \"%s\" is no alias of the registry: "
                            "\"По алиасу \"%s\" не найдено записей в Lintra-реестре\"",
                            file.c_str(), src.c_str(), src.c_str()));
            const std::string xsl = GetNodeValueDef(mount.Get(), "@xsl", "");
            if (!xsl.empty() && !FAliases.Contains(xsl))
                Find(at, kMountStylesheet,
                     Format("the mount's stylesheet alias \"%s\" is no alias of the registry", xsl.c_str()));
        }
    }

    const TLintOptions& FOptions;
    TReport FReport;
    TLocator FLocator;
    std::string FAppDir;
    int FFindings = 0;
    ComRef<IPacker> FPacker;
    std::unique_ptr<TDistPacker> FDist;
    bool FHasKey = false;
    std::unique_ptr<TDistSource> FSource;  // the registry's shared-path, while it answers
    TPlace FSourceAt;
    TDateTime FSourceTimeout = 5.0 / 86400.0;
    std::string FProbe;             // a temporary folder for the source's copies
    bool FCheckFiguresAll = false;  // <check-figures>all</check-figures>
    TStrSet FPaths;                 // as the factory compares them: as written
    std::map<std::string, int> FLineOfPath;
    TNoCaseStrStrHashList FAliases;     // alias -> the line that lists it
    TGUIDStrHashList FClsids;           // CLSID -> the file that declares it
    int FPackerLine = 0;                // line of the file that holds the packer class
    std::vector<std::string> FAnchors;  // what a restore must never replace
    std::string FDistFileSpec;          // of the last file whose distributive was looked at
};

}  // namespace

int Lint(const TLintOptions& o) { return TLint(o).Run(); }

void AddLint(TCommandLine& line) {
    auto [app, o] =
        line.Verb<TLintOptions>("lint", "lint APPDIR [--bootstrap FILE.xml] [--key PUBLIC.KEY] [--json]",
                                R"(Every reason found before shipping why the application's start-up would fail
or go wrong, each as FILE:LINE: MESSAGE: unknown attributes, values that do
not parse, missing files, duplicated paths, aliases and classes, order of the
packer's library, distributives missing or not verifying (with their side files
when loader.exe holds a strong key), figures that do not
match, mounts that find nothing; with a shared-path (folder or address), the
distributives the source lacks or holds in another content. Exit code 0 none, 1 findings, 2 usage or I/O.)",
                                Lint);
    AppOptions(app, o.App);
    JsonFlag(app, o.Json);
}

}  // namespace distpack
