// distpack.exe: the producer of distributives. Makes key pairs, packs and signs a file
// into the distributive the system looks for, checks a distributive as the system will,
// and puts the public key into loader.exe.
//
// The packer is the component library PackerLib.dll beside this program, loaded by path
// and asked for its class object: no system registration is needed.
#include "LintraLib_TLB_PREPARED.h"
#include "MSXML2_TLB_PREPARED.h"
#include "PackerLib_TLB_Prepared.h"
#include "ShaCrcUnit.h"
#include "UComUtils.h"
#include "UDigSign.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UFileVer.h"
#include "UHandle.h"
#include "UStream.h"
#include "UPEImage.h"
#include "UStrUtils.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

const char kUsage[] =
    "Usage:\n"
    "  distpack keygen DIR [--force]\n"
    "      New 512-bit key pair as DIR\\private.key and DIR\\public.key. An existing\n"
    "      private key is only replaced with --force.\n"
    "  distpack pack --key PRIVATE.KEY [--version V] [--app APPDIR] [--root ROOTDIR] FILE\n"
    "      Packs and signs FILE into ROOTDIR\\.dist\\<FILE relative to APPDIR>.V.dist and\n"
    "      prints that path. APPDIR: default the folder of FILE; ROOTDIR: default the\n"
    "      parent of APPDIR; V: default the file's version resource, else its .ver file.\n"
    "  distpack verify --key KEY DIST [--target FILE]\n"
    "      Checks the layout, the signature and the content of DIST (and that FILE is\n"
    "      that content). KEY is a public key record or a program holding one (loader.exe).\n"
    "      Exit code 0 valid, 1 not valid, 2 usage or I/O error.\n"
    "  distpack check APPDIR [--key PUBLIC.KEY] [--bootstrap FILE.xml] [--restore]\n"
    "      For every file with a version in the application's registry (its bootstrap\n"
    "      <program>.xml in APPDIR): intact, missing, differs, distributive missing or\n"
    "      distributive invalid. --restore repairs what the factory would. KEY: default\n"
    "      APPDIR\\loader.exe. Exit code 0 all intact, 1 not, 2 usage or I/O error.\n"
    "  distpack embed-key EXE PUBLIC.KEY\n"
    "      Writes the public key into EXE as its raw-data resource \"PublicKey\".\n"
    "  distpack extract-key EXE OUT.KEY\n"
    "      Writes the \"PublicKey\" resource of EXE to OUT.KEY.\n"
    "  distpack help\n";

const int kExitOk = 0, kExitInvalid = 1, kExitError = 2;

// A command line that does not fit the commands.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

void Out(const std::string& line) { std::printf("%s\n", StrToOem(line).c_str()); }
void Err(const std::string& line) { std::fprintf(stderr, "%s\n", StrToOem(line).c_str()); }

struct TArgs {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;
    std::set<std::string> Flags;

    std::string Option(const std::string& name) const {
        auto it = Options.find(name);
        return it == Options.end() ? std::string() : it->second;
    }
    bool Has(const std::string& name) const { return Options.count(name) || Flags.count(name); }
};

TArgs ParseArgs(int argc, char** argv, const std::set<std::string>& valued, const std::set<std::string>& flags,
                size_t positional) {
    TArgs a;
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
            if (valued.count(s)) {
                if (i + 1 >= argc) throw EUsage(Format("Option %s needs a value", s.c_str()));
                a.Options[s] = argv[++i];
            } else if (flags.count(s)) {
                a.Flags.insert(s);
            } else {
                throw EUsage(Format("Unknown option %s for \"%s\"", s.c_str(), argv[1]));
            }
        } else {
            a.Positional.push_back(s);
        }
    }
    if (a.Positional.size() != positional)
        throw EUsage(Format("\"%s\" takes %u argument(s) besides its options", argv[1],
                            static_cast<unsigned>(positional)));
    return a;
}

std::string FullName(const std::string& name) {
    if (name.empty()) throw Exception(Format("Invalid file name \"%s\"", name.c_str()));
    return ExpandFileName(name);
}

std::string ExistingFile(const std::string& name) {
    std::string full = FullName(name);
    if (!FileExistsA(full)) throw Exception(Format("File %s not found", full.c_str()));
    return full;
}

// A private exponent of a 512-bit key is as long as the modulus; a public one is short
// (65537). Telling them apart keeps a private key out of loader.exe and a public key
// away from signing.
bool IsPrivateKey(const digsign::TRSAKeyValue& key) { return key.Exponent.size() > 8; }

// The key record of a record file, or of the "PublicKey" resource of a program.
std::string ReadKeyRecord(const std::string& name) {
    std::string bytes = ReadFileBytes(name);
    if (bytes.compare(0, 2, "MZ") != 0) return bytes;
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

// A version that the distributive's name and trailer carry alike: the system compares the
// name's text with the trailer printed back, so only the canonical text works.
TVersionParts CheckedVersion(const std::string& text, const std::string& from) {
    TVersionParts parts;
    if (!StrToVersion(text.c_str(), parts))
        throw Exception(Format("Version \"%s\" (%s) is not a four-part version", text.c_str(), from.c_str()));
    if (VersionToStr(parts) != text)
        throw Exception(Format("Version \"%s\" (%s) must be written as %s: the system compares the name's version "
                               "with the trailer's as text",
                               text.c_str(), from.c_str(), VersionToStr(parts).c_str()));
    return parts;
}

// A target that compares what is written with the next bytes of another stream.
class TSameBytesStream : public TStream {
public:
    TSameBytesStream(TStream& expected, int64_t size) : FExpected(expected), FSize(size) {}
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* buffer, size_t count) override {
        if (FCount + static_cast<int64_t>(count) > FSize) {
            FSame = false;
        } else if (FSame) {
            FBuf.resize(count);
            FExpected.ReadBuffer(FBuf.data(), count);
            FSame = std::memcmp(FBuf.data(), buffer, count) == 0;
        }
        FCount += static_cast<int64_t>(count);
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
    int64_t GetSize() override { return FCount; }
    void SetSize(int64_t size) override { FSame = FSame && size == FCount; }
    bool Same() const { return FSame && FCount == FSize; }

private:
    TStream& FExpected;
    int64_t FSize;
    int64_t FCount = 0;
    bool FSame = true;
    std::vector<char> FBuf;
};

// ---------------------------------------------------------------- keygen

// A new file written whole beside its target under a temporary name; removed unless it
// was put in place.
class TNewFile {
public:
    TNewFile(const std::string& target, const std::string& bytes, bool secret) : FTarget(target) {
        char buf[MAX_PATH + 1];
        if (!GetTempFileNameA(ExtractFilePath(target).c_str(), "~dk", 0, buf))
            throw Exception(Format("Cannot create a file in %s, error: %s", ExtractFilePath(target).c_str(),
                                   SysErrorMessage(GetLastError()).c_str()));
        FTemp = buf;
        try {
            // Closed to others before the secret is in it.
            if (secret) RestrictFileToCurrentUser(FTemp);
            TFileStream file(FTemp, TFileMode::OpenReadWrite);
            file.Write(bytes.data(), bytes.size());
            if (!FlushFileBuffers(file.Handle()))
                throw Exception(Format("Cannot write %s, error: %s", FTemp.c_str(), SysErrorMessage(GetLastError()).c_str()));
        } catch (...) {
            DeleteFileA(FTemp.c_str());
            throw;
        }
    }
    ~TNewFile() {
        if (!FTemp.empty()) DeleteFileA(FTemp.c_str());
    }
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;
    const std::string& Temp() const { return FTemp; }
    const std::string& Target() const { return FTarget; }
    void Placed() { FTemp.clear(); }

private:
    std::string FTarget, FTemp;
};

bool MoveReplacing(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// Puts the new files in place all together or not at all: the old ones are moved aside
// first, then the new ones in; any refusal puts every old file back where it was.
void PlaceTogether(std::vector<TNewFile*> files) {
    struct TAside {
        std::string Target, Aside;
    };
    std::vector<TAside> aside;
    std::vector<TNewFile*> placed;
    auto rollBack = [&] {
        for (TNewFile* f : placed) MoveReplacing(f->Target(), f->Temp());
        for (auto it = aside.rbegin(); it != aside.rend(); ++it) MoveReplacing(it->Aside, it->Target);
    };
    for (TNewFile* f : files) {
        if (!FileOrDirExists(f->Target())) continue;
        const std::string old = f->Target() + ".old~";
        if (!MoveReplacing(f->Target(), old)) {
            const DWORD err = GetLastError();
            rollBack();
            throw Exception(Format("Cannot replace %s, error: %s; the old key pair is unchanged", f->Target().c_str(),
                                   SysErrorMessage(err, f->Target()).c_str()));
        }
        aside.push_back({f->Target(), old});
    }
    for (TNewFile* f : files) {
        if (!MoveReplacing(f->Temp(), f->Target())) {
            const DWORD err = GetLastError();
            rollBack();
            throw Exception(Format("Cannot write %s, error: %s; the old key pair is unchanged", f->Target().c_str(),
                                   SysErrorMessage(err, f->Target()).c_str()));
        }
        placed.push_back(f);
    }
    for (TNewFile* f : files) f->Placed();
    for (const TAside& a : aside)
        if (!DeleteFileA(a.Aside.c_str()))
            Err(Format("distpack: the old file %s stays beside the new one: delete it yourself", a.Aside.c_str()));
}

int KeyGen(const TArgs& a) {
    const std::string dir = AddPathDelimiter(FullName(a.Positional[0]));
    const std::string privateName = dir + "private.key", publicName = dir + "public.key";
    if (FileOrDirExists(privateName) && !a.Has("--force"))
        throw Exception(Format("%s already exists; --force replaces it (distributives signed with it then need "
                               "the new public key)",
                               privateName.c_str()));
    CheckDirAccess(dir);
    TRSASSA sign;
    sign.GenerateKeys();
    TMemoryStream privateRecord, publicRecord;
    sign.PrivateKey()->SaveToStream(privateRecord);
    sign.PublicKey()->SaveToStream(publicRecord);
    // Both records are written whole before either replaces its file: an old private key
    // is never left without its public key, nor the reverse.
    TNewFile privateFile(privateName, privateRecord.Bytes(), true);
    TNewFile publicFile(publicName, publicRecord.Bytes(), false);
    PlaceTogether({&privateFile, &publicFile});
    // The key record has no encrypted form: what protects it is the file's access list,
    // so say what the file system kept of it.
    if (FileAdmitsOnlyCurrentUser(privateName))
        Out("Private key: " + privateName + " (keep it secret; its access list admits only the current user)");
    else
        Out("Private key: " + privateName + " (keep it secret; an access list admitting only the current user was "
            "set, but this file system does not keep it: the file is as readable as its folder, so keep it in a "
            "folder only you can read)");
    Out("Public key:  " + publicName);
    return kExitOk;
}

// ---------------------------------------------------------------- pack

int Pack(const TArgs& a) {
    if (!a.Has("--key")) throw EUsage("\"pack\" needs --key PRIVATE.KEY");
    const std::string file = ExistingFile(a.Positional[0]);
    const std::string keyName = ExistingFile(a.Option("--key"));

    std::string version;
    TVersionParts parts;
    if (a.Has("--version")) {
        version = a.Option("--version");
        parts = CheckedVersion(version, "--version");
    } else if (!(version = GetFileVersionStr(file)).empty()) {
        parts = CheckedVersion(version, "version resource");
    } else {
        std::string crc;
        ReadVerFile(file, version, crc);
        if (version.empty())
            throw Exception(Format("File %s has no version: give --version, or a version resource, or \"Version\" "
                                   "in section [DistPack] of %s",
                                   file.c_str(), GetVerFileName(file).c_str()));
        parts = CheckedVersion(version, GetVerFileName(file));
    }

    const std::string app = AddPathDelimiter(a.Has("--app") ? FullName(a.Option("--app")) : ExtractFilePath(file));
    if (!DirectoryExists(app)) throw Exception(Format("Folder %s not found", app.c_str()));
    const std::string root = a.Has("--root") ? AddPathDelimiter(FullName(a.Option("--root"))) : std::string();
    const std::string distName = MakeDistFileName(file, version, root, app);

    TRSASSA sign;
    LoadKey(*sign.PrivateKey(), ReadFileBytes(keyName), keyName);
    if (!IsPrivateKey(sign.PrivateKeyValue()))
        throw Exception(Format("%s holds a public key; signing needs the private key", keyName.c_str()));

    // The content is streamed from the file to the distributive, never held whole: a
    // file of any size a distributive can describe is packed.
    TFileStream source(file, TFileMode::OpenReadDenyWrite);
    const int64_t size = source.GetSize();
    if (size > INT32_MAX)
        throw Exception(Format("File %s has %lld bytes; a distributive holds at most %d bytes", file.c_str(),
                               static_cast<long long>(size), INT32_MAX));
    TDistTrailer trailer;
    trailer.CRC = OpenFileCRC32(source.Handle(), size);
    trailer.Size = static_cast<uint32_t>(size);
    trailer.Version = parts;

    const std::string target = FullName(distName);  // ".." of a target beside the application folder resolved
    CheckDirAccess(ExtractFilePath(target));
    TFileReplacer out(target);
    TFileStream& dist = out.Stream();
    dist.Write(kDistTag, kDistTagSize);
    ComRef<IPacker> packer = LoadPacker();
    source.SetPosition(0);
    PackerPack(packer.Get(), source, dist, size);
    const int64_t packedSize = dist.Position() - kDistTagSize;
    {
        // What gets signed must unpack to the file: check the packer's work first.
        dist.SetPosition(kDistTagSize);
        source.SetPosition(0);
        TSameBytesStream back(source, size);
        PackerUnpack(packer.Get(), dist, back, packedSize, size);
        if (!back.Same()) throw Exception("The packer did not give the content back unchanged");
    }
    dist.SetPosition(kDistTagSize + packedSize);
    const std::string encoded = EncodeDistTrailer(trailer);
    dist.Write(encoded.data(), encoded.size());
    const int64_t bodySize = dist.Position();
    dist.SetPosition(0);
    sign.Sign(dist, dist, bodySize);

    // A public key beside the private one must verify what was signed.
    const std::string besideName = ExtractFilePath(keyName) + "public.key";
    if (FileExistsA(besideName)) {
        TRSASSA check;
        LoadKey(*check.PublicKey(), ReadFileBytes(besideName), besideName);
        if (!check.VerifyOpenFile(dist.Handle()))
            throw Exception(Format("The private key %s does not belong to %s beside it", keyName.c_str(),
                                   besideName.c_str()));
    }
    out.Commit();
    Out(distName);
    return kExitOk;
}

// ---------------------------------------------------------------- verify

// The verdict is the library's: the same checks, in the same order, with the same
// messages as the factory's integrity check.
int Verify(const TArgs& a) {
    if (!a.Has("--key")) throw EUsage("\"verify\" needs --key PUBLIC.KEY");
    const std::string keyName = ExistingFile(a.Option("--key"));
    const std::string dist = FullName(a.Positional[0]);
    if (!FileExistsA(dist)) throw Exception(Format("Distributive file %s not found", dist.c_str()));
    std::string targetName;
    if (a.Has("--target")) targetName = ExistingFile(a.Option("--target"));

    ComRef<IPacker> packer = LoadPacker();
    TDistPacker dp(packer.Get());
    LoadKey(*dp.DigSign().PublicKey(), ReadKeyRecord(keyName), keyName);
    if (IsPrivateKey(dp.DigSign().PublicKeyValue()))
        throw Exception(Format("%s holds a private key; verification takes the public key", keyName.c_str()));
    dp.DistFileSpec = dist;

    TDistInfo info;
    std::string problem;
    try {
        // The content is unpacked into a sink that only counts and checksums it.
        TDistContentSink content;
        dp.ReadDistFile(&content, true, true, info);
        if (!targetName.empty()) {
            dp.FileSpec = targetName;
            problem = dp.CheckAndReplace(false);
        }
    } catch (const EDistPackerError& e) {
        problem = e.Message();
    } catch (const EOleException& e) {
        // A signed image the packer refuses is a bad distributive, not an I/O error.
        problem = e.Message();
    }
    if (!problem.empty()) {
        Out(Format("INVALID %s: %s", dist.c_str(), problem.c_str()));
        return kExitInvalid;
    }
    const std::string matches = targetName.empty() ? std::string() : ", the same as " + targetName;
    Out(Format("VALID %s: version %s, %u bytes, CRC32 %08X%s", dist.c_str(), info.Version.c_str(), info.Size, info.CRC,
               matches.c_str()));
    return kExitOk;
}

// ---------------------------------------------------------------- check

// The application's bootstrap: given, or the one "<program>.xml" beside a program of the
// folder (loader.exe carries the key, not an application).
std::string FindBootstrap(const std::string& appDir) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA fd;
    TFindHandle search(FindFirstFileA((appDir + "*.exe").c_str(), &fd));
    if (search) {
        do {
            const std::string exe = fd.cFileName;
            if (SameFileName(exe, kLoaderExeName)) continue;
            const std::string xml = appDir + ChangeFileExt(exe, ".xml");
            if (FileExistsA(xml)) found.push_back(xml);
        } while (FindNextFileA(search.Get(), &fd));
    }
    if (found.size() == 1) return found[0];
    throw Exception(Format(found.empty() ? "%s holds no program with its bootstrap XML beside it; give --bootstrap FILE.xml"
                                         : "%s holds more than one program with a bootstrap XML; give --bootstrap FILE.xml",
                           appDir.c_str()));
}

// One line per file of the registry that has a version: what the factory's integrity
// check would find, and with --restore what it repairs. The registry is read through
// the factory's own lookups (bootstrap, root mount, registry element, its mount, "file"
// elements and their values).
// COM for the XML DOM, for the life of the check.
struct TComApartment {
    HRESULT Result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~TComApartment() {
        if (SUCCEEDED(Result)) CoUninitialize();
    }
};

int Check(const TArgs& a) {
    TComApartment com;
    const std::string appDir = AddPathDelimiter(FullName(a.Positional[0]));
    if (!DirectoryExists(appDir)) throw Exception(Format("Folder %s not found", appDir.c_str()));
    const bool restore = a.Has("--restore");
    const std::string keyName = a.Has("--key") ? ExistingFile(a.Option("--key")) : ExistingFile(appDir + kLoaderExeName);
    const std::string bootstrap = a.Has("--bootstrap") ? ExistingFile(a.Option("--bootstrap")) : FindBootstrap(appDir);

    ComRef<IPacker> packer = LoadPacker();
    TDistPacker dp(packer.Get());
    LoadKey(*dp.DigSign().PublicKey(), ReadKeyRecord(keyName), keyName);
    if (IsPrivateKey(dp.DigSign().PublicKeyValue()))
        throw Exception(Format("%s holds a private key; the check takes the public key", keyName.c_str()));

    TXMLDocument doc = LoadDOMDocumentFromFile(bootstrap);
    TXMLNode registry = ResolveMount(FindLintraRegistry(doc.Get()).Get(), ".");
    TXMLNodeList files;
    if (!FindNodes(registry.Get(), "file", &files))
        throw Exception(Format("TLintraFactory.Init: Cannot find node list '%s' in Lintra registry", "file"));
    long count = 0;
    OleCheck(files->get_length(&count));

    int checked = 0, intact = 0, restored = 0;
    for (long i = 0; i < count; ++i) {
        TXMLNode file;
        OleCheck(files->get_item(i, file.Put()));
        const std::string fileSpec = GetNodePath(file.Get(), ".", "");
        const std::string version = GetNodeValueDef(file.Get(), "@ver", "");
        if (version.empty()) continue;
        if (GetNodeBool(file.Get(), "@no-check-dist", false)) {
            Out(Format("%s %s: not checked (no-check-dist)", fileSpec.c_str(), version.c_str()));
            continue;
        }
        ++checked;
        const bool reanimate = GetNodeBool(file.Get(), "@reanimate-from-dist", true);
        dp.SetFileSpec(fileSpec);
        dp.FileVerStr = version;
        dp.DistFileSpec.clear();
        dp.ResolveFileSpecs("", appDir);
        const std::string line = Format("%s %s: ", fileSpec.c_str(), version.c_str());

        if (!FileExistsA(dp.DistFileSpec)) {
            Out(line + "distributive missing (" + dp.DistFileSpec + ")");
            continue;
        }
        std::string problem;
        try {
            TDistInfo info;
            TDistContentSink content;
            dp.ReadDistFile(&content, true, true, info);
        } catch (const EDistPackerError& e) {
            problem = e.Message();
        } catch (const EOleException& e) {
            problem = e.Message();  // a signed image the packer refuses
        }
        if (!problem.empty()) {
            Out(line + "distributive invalid: " + problem);
            continue;
        }
        const bool exists = FileExistsA(fileSpec);
        if (exists && dp.CheckAndReplace(false).empty()) {
            Out(line + "intact");
            ++intact;
            continue;
        }
        std::string verdict = exists ? "differs from " + dp.DistFileSpec : std::string("missing");
        if (restore && reanimate) {
            try {
                dp.CheckAndReplace(true);
                verdict += "; restored";
                ++restored;
            } catch (const std::exception& e) {
                verdict += std::string("; not restored: ") + e.what();
            }
        } else if (restore) {
            verdict += "; not restored (reanimate-from-dist is false)";
        }
        Out(line + verdict);
    }
    Out(Format("%d file(s) checked: %d intact%s", checked, intact,
               restore ? Format(", %d restored", restored).c_str() : ""));
    return intact + restored == checked ? kExitOk : kExitInvalid;
}

// ---------------------------------------------------------------- embed-key, extract-key

// Resource names are looked up in upper case; store the name that way.
const char kResourceName[] = "PUBLICKEY";

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

// shown: the user's file, which the messages name (the work is done on a copy).
[[noreturn]] void RaiseResourceError(const char* what, const std::string& shown) {
    DWORD err = GetLastError();
    throw Exception(Format("Cannot write resource \"PublicKey\" into %s (%s), error: %s", shown.c_str(), what,
                           SysErrorMessage(err, shown).c_str()));
}

void WriteKeyResource(const std::string& exe, const std::string& record, const std::string& shown) {
    // Every language of an earlier key goes, so that only this one can be found.
    std::vector<WORD> languages;
    {
        TModuleHandle m(LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (!m) RaiseResourceError("load", shown);
        EnumResourceLanguagesA(m.Get(), RT_RCDATA, kPublicKeyResource, CollectLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
    }
    HANDLE update = BeginUpdateResourceA(exe.c_str(), FALSE);
    if (!update) RaiseResourceError("BeginUpdateResource", shown);
    bool ok = true;
    for (WORD language : languages)
        ok = ok && UpdateResourceA(update, RT_RCDATA, kResourceName, language, nullptr, 0);
    ok = ok && UpdateResourceA(update, RT_RCDATA, kResourceName, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                               const_cast<char*>(record.data()), static_cast<DWORD>(record.size()));
    if (!ok) {
        DWORD err = GetLastError();
        EndUpdateResourceA(update, TRUE);
        SetLastError(err);
        RaiseResourceError("UpdateResource", shown);
    }
    if (!EndUpdateResourceA(update, FALSE)) RaiseResourceError("EndUpdateResource", shown);
}

int EmbedKey(const TArgs& a) {
    const std::string exe = ExistingFile(a.Positional[0]);
    const std::string keyName = ExistingFile(a.Positional[1]);
    TRSASSA sign;
    LoadKey(*sign.PublicKey(), ReadFileBytes(keyName), keyName);
    if (IsPrivateKey(sign.PublicKeyValue()))
        throw Exception(Format("%s holds a private key; only the public key goes into %s", keyName.c_str(),
                               exe.c_str()));
    TMemoryStream canonical;
    sign.PublicKey()->SaveToStream(canonical);
    const std::string record = canonical.Bytes();

    // The resource writer takes a cut program for whole and writes a larger one that
    // cannot start: only a whole image is changed.
    {
        const std::string image = ReadFileBytes(exe);
        std::string reason;
        if (!CheckPEImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), reason))
            throw Exception(Format("%s is not a whole program file (%s); it was left unchanged", exe.c_str(),
                                   reason.c_str()));
    }

    // The program is changed in a copy and put in place only when the key reads back.
    const std::string work = exe + ".embed.tmp";
    if (!CopyFileA(exe.c_str(), work.c_str(), FALSE))
        throw Exception(Format("Cannot copy %s, error: %s", exe.c_str(), SysErrorMessage(GetLastError(), exe).c_str()));
    try {
        WriteKeyResource(work, record, exe);
        std::string back;
        try {
            back = ReadKeyRecord(work);
        } catch (const std::exception&) {
            throw Exception(Format("The resource \"PublicKey\" cannot be read back from %s; it was left unchanged",
                                   exe.c_str()));
        }
        if (back != record)
            throw Exception(Format("The resource \"PublicKey\" read back from %s is not the key written", exe.c_str()));
        if (!MoveFileExA(work.c_str(), exe.c_str(), MOVEFILE_REPLACE_EXISTING))
            throw Exception(Format("Cannot replace %s, error: %s", exe.c_str(), SysErrorMessage(GetLastError(), exe).c_str()));
    } catch (...) {
        DeleteFileA(work.c_str());
        throw;
    }
    Out(Format("Public key %s written into %s as resource \"PublicKey\" (%u bytes)", keyName.c_str(), exe.c_str(),
               static_cast<unsigned>(record.size())));
    return kExitOk;
}

int ExtractKey(const TArgs& a) {
    const std::string exe = ExistingFile(a.Positional[0]);
    const std::string out = FullName(a.Positional[1]);
    const std::string record = ReadKeyRecord(exe);
    WriteFileAtomic(out, record);
    Out(Format("Resource \"PublicKey\" of %s written to %s (%u bytes)", exe.c_str(), out.c_str(),
               static_cast<unsigned>(record.size())));
    return kExitOk;
}

int Run(int argc, char** argv) {
    if (argc < 2) throw EUsage("No command given");
    const std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h" || command == "/?") {
        std::printf("%s", kUsage);
        return kExitOk;
    }
    if (command == "keygen") return KeyGen(ParseArgs(argc, argv, {}, {"--force"}, 1));
    if (command == "pack") return Pack(ParseArgs(argc, argv, {"--key", "--version", "--app", "--root"}, {}, 1));
    if (command == "verify") return Verify(ParseArgs(argc, argv, {"--key", "--target"}, {}, 1));
    if (command == "check") return Check(ParseArgs(argc, argv, {"--key", "--bootstrap"}, {"--restore"}, 1));
    if (command == "embed-key") return EmbedKey(ParseArgs(argc, argv, {}, {}, 2));
    if (command == "extract-key") return ExtractKey(ParseArgs(argc, argv, {}, {}, 2));
    throw EUsage(Format("Unknown command \"%s\"", command.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const EUsage& e) {
        Err("distpack: " + e.Message());
        Err("Run \"distpack help\" for the commands.");
    } catch (const std::exception& e) {
        Err(std::string("distpack: ") + e.what());
    }
    return kExitError;
}
