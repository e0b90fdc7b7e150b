// distpack pack: one file packed and signed into its distributive.
#include "UDistpack.h"

#include "UDist.h"
#include "UDistLayout.h"
#include "UFileUtils.h"
#include "UFileVer.h"
#include "ShaCrcUnit.h"
#include "UStream.h"

#include <cstring>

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


int Pack(const TVerb& a) {
    if (!a.Has("--key")) throw EUsage("\"pack\" needs --key PRIVATE.KEY");
    const std::string file = ExistingFile(a.Arg(0));
    const std::string keyName = ExistingFile(a.Value("--key"));

    std::string version;
    TVersionParts parts;
    if (a.Has("--version")) {
        version = a.Value("--version");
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

    const std::string app = AddPathDelimiter(a.Has("--app") ? FullName(a.Value("--app")) : ExtractFilePath(file));
    if (!DirectoryExists(app)) throw Exception(Format("Folder %s not found", app.c_str()));
    const std::string root = a.Has("--root") ? AddPathDelimiter(FullName(a.Value("--root"))) : std::string();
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

}  // namespace

void AddPack(CLI::App& root, TVerbs& verbs) {
    verbs.push_back(std::make_unique<TVerb>(
        root, "pack", "pack --key PRIVATE.KEY [--version V] [--app APPDIR] [--root ROOTDIR] FILE",
        "Packs and signs FILE into ROOTDIR\\.dist\\<FILE relative to APPDIR>.V.dist and\n"
        "prints that path. APPDIR: default the folder of FILE; ROOTDIR: default the\n"
        "parent of APPDIR; V: default the file's version resource, else its .ver file."));
    TVerb& v = *verbs.back();
    v.Positional("FILE", "the file to pack")
        .Option("--key", "PRIVATE.KEY", "the private key record")
        .Option("--version", "V", "the version written into the distributive")
        .Option("--app", "APPDIR", "the application folder")
        .Option("--root", "ROOTDIR", "the folder that holds .dist");
    v.Run = [&v] { return Pack(v); };
}

}  // namespace distpack
