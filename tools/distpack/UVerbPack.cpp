// distpack pack: one file packed and signed into its distributive.
#include "UVerbPack.h"

#include "UAppRegistry.h"
#include "UReport.h"
#include "UToolFiles.h"
#include "UToolKeys.h"
#include "UToolPacker.h"
#include "UToolVersions.h"

#include "UDist.h"
#include "UDistLayout.h"
#include "UFileUtils.h"
#include "UFileVer.h"
#include "URegistryFile.h"
#include "ShaCrcUnit.h"
#include "UStream.h"
#include "UStrongTool.h"

#include <cstring>
#include <memory>

namespace distpack {
namespace {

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

// A file this large is announced before it is packed.
const int64_t kSlowSize = 64ll << 20;

// Packs and signs files with one private key (and the strong one, when given); one packer
// for all of them.
class TSigner {
public:
    TSigner(const std::string& keyName, const std::optional<std::string>& passphrase,
            std::optional<TStrongSigner> strong)
        : FKeyName(keyName), FPacker(LoadPacker()), FStrong(std::move(strong)) {
        LoadKey(*FSign.PrivateKey(), ReadPrivateKeyRecord(keyName, passphrase), keyName);
        if (!IsPrivateKey(FSign.PrivateKeyValue()))
            throw Exception(Format("%s holds a public key; signing needs the private key", keyName.c_str()));
        // A public key beside the private one must verify what is signed.
        const std::string besideName = ExtractFilePath(keyName) + "public.key";
        if (FileExistsA(besideName)) {
            FBeside = std::make_unique<TRSASSA>();
            LoadKey(*FBeside->PublicKey(), ReadFileBytes(besideName), besideName);
            FBesideName = besideName;
        }
    }

    // Packs file at version into its distributive under root (empty: the default) for
    // the application folder app; the distributive's full name.
    std::string PackFile(const std::string& file, const std::string& version, const TVersionParts& parts,
                         const std::string& app, const std::string& root, bool force) {
        // The distributive is named by the file's path below the application folder: a
        // file outside it would get a name with "..\" that leaves .dist (the start-up
        // would read it beside the file), which is far more often a wrong --app.
        std::string rel;
        if (!RelativePathFrom(app, file, rel) || rel.compare(0, 3, "..\\") == 0 || rel == "..")
            throw Exception(
                Format("File %s is outside the application folder %s; give --app with the folder that "
                       "holds it as installed",
                       file.c_str(), app.c_str()));
        const std::string distName = MakeDistFileName(file, version, root, app);
        const std::string target = FullName(distName);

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
        if (!force) RefuseOtherContent(target, version, trailer);

        CheckDirAccess(ExtractFilePath(target));
        const std::unique_ptr<TFileReplacer> out = NewFile(target, false);
        TFileStream& dist = out->Stream();
        dist.Write(kDistTag, kDistTagSize);
        source.SetPosition(0);
        PackerPack(FPacker.Get(), source, dist, size);
        const int64_t packedSize = dist.Position() - kDistTagSize;
        {
            // What gets signed must unpack to the file: check the packer's work first.
            dist.SetPosition(kDistTagSize);
            source.SetPosition(0);
            TSameBytesStream back(source, size);
            PackerUnpack(FPacker.Get(), dist, back, packedSize, size);
            if (!back.Same()) throw Exception("The packer did not give the content back unchanged");
        }
        dist.SetPosition(kDistTagSize + packedSize);
        const std::string encoded = EncodeDistTrailer(trailer);
        dist.Write(encoded.data(), encoded.size());
        const int64_t bodySize = dist.Position();
        dist.SetPosition(0);
        FSign.Sign(dist, dist, bodySize);
        if (FBeside && !FBeside->VerifyOpenFile(dist.Handle()))
            throw Exception(
                Format("The private key %s does not belong to %s beside it", FKeyName.c_str(), FBesideName.c_str()));
        // The distributive and its side file are put in place in one step; without a
        // strong signature an old side file goes in the same step, as it belongs to the
        // old content.
        const std::string sideName = StrongSideFileName(target);
        if (FStrong) {
            const auto side = NewFile(sideName, MakeSideFile(*FStrong, dist.Handle(), distName), false);
            PlaceTogether({out.get(), side.get()}, {}, "the old distributive");
        } else {
            PlaceTogether({out.get()}, {sideName}, "the old distributive");
        }
        return target;
    }

    // The key ID of the strong signatures made; empty without.
    std::string StrongKeyId() const { return FStrong ? FStrong->KeyId : std::string(); }

private:
    // A distributive of a version stands for one content: clients that already hold it
    // would never see another one under the same name.
    static void RefuseOtherContent(const std::string& target, const std::string& version, const TDistTrailer& trailer) {
        if (!FileExistsA(target)) return;
        std::string held;
        try {
            TFileStream old(target, TFileMode::OpenRead);
            const TDistLayout layout = ReadDistLayout(old, target);
            if (layout.TagValid() && layout.Trailer.CRC == trailer.CRC && layout.Trailer.Size == trailer.Size) return;
            held = Format("CRC32 %08X, %u bytes", layout.Trailer.CRC, layout.Trailer.Size);
        } catch (const std::exception& e) {
            held = std::string("unreadable: ") + e.what();
        }
        throw Exception(
            Format("%s already exists for version %s with another content (%s; the file has CRC32 %08X, "
                   "%u bytes): give the file a new version, or --force to replace it",
                   target.c_str(), version.c_str(), held.c_str(), trailer.CRC, trailer.Size));
    }

    std::string FKeyName;
    TRSASSA FSign;
    ComRef<IPacker> FPacker;
    std::unique_ptr<TRSASSA> FBeside;
    std::string FBesideName;
    std::optional<TStrongSigner> FStrong;
};

// --root, ending in "\\"; empty for the default.
std::string RootOf(const TPackOptions& o) {
    return o.Root.empty() ? std::string() : AddPathDelimiter(FullName(o.Root));
}

// Every versioned file of the application's registry, read as the factory reads it.
int PackRegistry(const TPackOptions& o, TSigner& signer) {
    TComApartment com;
    const std::string app = AppDir(o.Registry);
    const std::string root = RootOf(o);
    const TAppRegistry registry = OpenAppRegistry(app, o.Bootstrap);
    int packed = 0, failed = 0;
    for (long i = 0; i < registry.Count; ++i) {
        const TRegistryFile file(registry.File(i).Get());
        const std::string& version = file.Version();
        if (version.empty()) continue;
        const std::string subject = file.FileSpec() + " " + version + ": ";
        try {
            const TVersionParts parts = CheckedVersion(version, "the registry's \"ver\"");
            if (!FileExistsA(file.FileSpec())) throw Exception("missing, not packed");
            // Large files take a while: say which one is on its way.
            WIN32_FILE_ATTRIBUTE_DATA data{};
            GetFileAttributesExA(file.FileSpec().c_str(), GetFileExInfoStandard, &data);
            const int64_t size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            if (size >= kSlowSize)
                Out(Format("%spacking %lld MB...", subject.c_str(), static_cast<long long>(size >> 20)));
            Out(subject + signer.PackFile(file.FileSpec(), version, parts, app, root, o.Force));
            ++packed;
        } catch (const std::exception& e) {
            Out(subject + e.what());
            ++failed;
        }
    }
    const std::string strong = signer.StrongKeyId().empty()
                                   ? std::string()
                                   : ", each with its .sig (strong signature, key ID " + signer.StrongKeyId() + ")";
    Out(Format("%d file(s) packed%s%s", packed, strong.c_str(), failed ? Format(", %d not", failed).c_str() : ""));
    return failed ? kExitInvalid : kExitOk;
}

// The strong private key of pack: --strong-key, else ed25519.key beside the RSA key;
// none with --no-strong.
std::optional<TStrongSigner> OpenStrongKey(const TPackOptions& o, const std::string& keyName,
                                           const std::optional<std::string>& passphrase) {
    if (o.NoStrong) return std::nullopt;
    const std::string strongName =
        !o.StrongKey.empty() ? FullName(o.StrongKey) : ExtractFilePath(keyName) + kStrongPrivateKeyName;
    if (!FileExistsA(strongName))
        throw Exception(
            Format("The strong private key %s is missing; give --strong-key ED25519.KEY, or --no-strong for "
                   "a distributive with the RSA signature only",
                   strongName.c_str()));
    TStrongSigner signer = OpenStrongSigner(strongName, passphrase);
    // A public key beside the private one must be its own.
    const std::string besideName = ExtractFilePath(strongName) + kStrongPublicKeyName;
    if (FileExistsA(besideName) && LoadStrongPublicKeyFile(besideName) != signer.PublicKey)
        throw Exception(Format("The strong private key %s does not belong to %s beside it", strongName.c_str(),
                               besideName.c_str()));
    return signer;
}

}  // namespace

int Pack(const TPackOptions& o) {
    const std::string keyName = ExistingFile(o.Key);
    // One passphrase opens both private keys, as keygen seals them.
    const std::optional<std::string> passphrase = ReadPassphrase(o.Passphrase.File, o.Passphrase.Env);
    if (!o.Registry.empty()) {
        TSigner signer(keyName, passphrase, OpenStrongKey(o, keyName, passphrase));
        return PackRegistry(o, signer);
    }
    const std::string file = ExistingFile(o.File);

    std::string version, from = "--version";
    if (!o.Version.empty()) {
        version = o.Version;
    } else {
        version = OwnVersion(file, from);
        if (version.empty())
            throw Exception(
                Format("File %s has no version: give --version, or a version resource, or \"Version\" "
                       "in section [DistPack] of %s",
                       file.c_str(), GetVerFileName(file).c_str()));
    }
    const TVersionParts parts = CheckedVersion(version, from);

    const std::string app = AddPathDelimiter(!o.App.empty() ? FullName(o.App) : ExtractFilePath(file));
    if (!DirectoryExists(app)) throw Exception(Format("Folder %s not found", app.c_str()));

    TSigner signer(keyName, passphrase, OpenStrongKey(o, keyName, passphrase));
    const std::string dist = signer.PackFile(file, version, parts, app, RootOf(o), o.Force);
    Out(!o.App.empty()
            ? dist
            : Format("%s (application folder %s: the file's own, as no --app was given)", dist.c_str(), app.c_str()));
    if (!signer.StrongKeyId().empty())
        Out(StrongSideFileName(dist) + " (strong signature, key ID " + signer.StrongKeyId() + ")");
    return kExitOk;
}

void AddPack(TCommandLine& line) {
    auto [app, o] =
        line.Verb<TPackOptions>("pack", R"(pack --key PRIVATE.KEY [--strong-key ED25519.KEY | --no-strong]
               [--passphrase-file FILE | --passphrase-env NAME]
               [--version V] [--app APPDIR] [--root ROOTDIR] [--force] FILE
  distpack pack --key PRIVATE.KEY [--strong-key ED25519.KEY | --no-strong] --registry APPDIR
               [--bootstrap FILE.xml] [--root ROOTDIR] [--force])",
                                R"(Packs and signs FILE into ROOTDIR\.dist\<FILE relative to APPDIR>.V.dist and
prints that path. APPDIR: default the folder of FILE; ROOTDIR: default the
parent of APPDIR; V: default the file's version resource, else its .ver file.
FILE must lie inside APPDIR; an existing distributive of version V with another
content is replaced only with --force. --registry packs every file with a
"ver" in the application's registry, at that version; exit code 1 when one
could not be packed. The strong signature goes into <distributive>.sig beside
it, made with ed25519.key beside PRIVATE.KEY unless --strong-key names another;
--no-strong makes a distributive with the RSA signature only.)",
                                Pack);
    // One file, or the registry's.
    CLI::Option_group* what = app.add_option_group("what");
    what->add_option("FILE", o.File, "the file to pack");
    CLI::Option* registry =
        what->add_option("--registry", o.Registry, "pack every versioned file of the application's registry")
            ->type_name("APPDIR");
    what->require_option(1);
    app.add_option("--key", o.Key, "the private key record")->type_name("PRIVATE.KEY")->required();
    app.add_option("--bootstrap", o.Bootstrap, "with --registry: the application's bootstrap XML")
        ->type_name("FILE.xml");
    // The registry gives the versions and the application folder.
    app.add_option("--version", o.Version, "the version written into the distributive")
        ->type_name("V")
        ->excludes(registry);
    app.add_option("--app", o.App, "the application folder")->type_name("APPDIR")->excludes(registry);
    app.add_option("--root", o.Root, "the folder that holds .dist")->type_name("ROOTDIR");
    app.add_flag("--force", o.Force, "replace a distributive of the same version that holds another content");
    CLI::Option* strong =
        app.add_option("--strong-key", o.StrongKey, "the strong private key (default: ed25519.key beside --key)")
            ->type_name("ED25519.KEY");
    app.add_flag("--no-strong", o.NoStrong, "no strong signature: the distributive has the RSA signature only")
        ->excludes(strong);
    PassphraseOptions(app, o.Passphrase, "open the private keys");
}

}  // namespace distpack
