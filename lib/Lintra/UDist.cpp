#include "UDist.h"

#include "ShaCrcUnit.h"
#include "UCRC32Calc.h"
#include "UComUtils.h"
#include "UFileLock.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStream.h"

#include <windows.h>

#include <limits>
#include <vector>

namespace {

std::string AnsiUpper(std::string s) {
    if (!s.empty()) CharUpperBuffA(&s[0], static_cast<DWORD>(s.size()));
    return s;
}

// The first occurrence of what in text, ignoring letter case (of the ANSI code page).
size_t FindIgnoreCase(const std::string& text, const std::string& what) {
    return AnsiUpper(text).find(AnsiUpper(what));
}

std::string ReplaceFirstIgnoreCase(const std::string& text, const std::string& what, const std::string& with) {
    size_t p = FindIgnoreCase(text, what);
    if (p == std::string::npos) return text;
    return text.substr(0, p) + with + text.substr(p + what.size());
}

}  // namespace

std::string GetDefaultDistDir(const std::string& baseDir) {
    std::string base = baseDir.empty() ? GetExeFolder() : AddPathDelimiter(baseDir);
    return AddPathDelimiter(ExpandFileNameEx("..", base));
}

std::string MakeDistFileName(const std::string& fileSpec, const std::string& fileVerStr, const std::string& rootDir,
                             const std::string& baseDir) {
    const std::string base = baseDir.empty() ? GetExeFolder() : AddPathDelimiter(baseDir);
    const std::string root = rootDir.empty() ? GetDefaultDistDir(base) : rootDir;
    std::string relative;
    if (!RelativePathFrom(base, fileSpec, relative))
        throw EDistPackerError(Format("File %s is not on the drive of the folder %s and has no distributive name",
                                      fileSpec.c_str(), base.c_str()));
    return AddPathDelimiter(root) + ".dist\\" + relative + "." + fileVerStr + ".dist";
}

std::string GetDistFileVersion(const std::string& distFileSpec) {
    const std::string name = ChangeFileExt(distFileSpec, "");
    std::string collected;
    int dots = 0;
    for (size_t i = name.size(); i-- > 0;) {
        char c = name[i];
        if (c == '.') {
            if (++dots == 4) break;
        } else if (c < '0' || c > '9') {
            break;
        }
        collected.insert(collected.begin(), c);
    }
    TVersionParts parts;
    if (!StrToVersion(collected.c_str(), parts))
        throw EDistPackerError(
            Format("Invalid file version part in file %s", ShortFileName(distFileSpec).c_str()));
    return collected;
}

std::string DistFileNameToFileSpec(const std::string& distFileSpec, const std::string& targetDirName,
                                   bool keepEmpty) {
    const std::string suffix = Format(".%s.dist", GetDistFileVersion(distFileSpec).c_str());
    if (distFileSpec.find(suffix) == std::string::npos)
        throw EDistPackerError(Format("Distributive file name %s has invalid format", distFileSpec.c_str()));
    std::string dirName = targetDirName;
    if (dirName.empty() && !keepEmpty) dirName = GetFileDirName();
    std::string result = ReplaceFirstIgnoreCase(distFileSpec, suffix, "");
    return ReplaceFirstIgnoreCase(result, ".dist\\", AddPathDelimiter(dirName));
}

bool ReadPublicKeyResource(HMODULE module, std::string& record) {
    HRSRC res = FindResourceA(module, kPublicKeyResource, RT_RCDATA);
    if (!res) return false;
    HGLOBAL data = LoadResource(module, res);
    DWORD size = SizeofResource(module, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes && size > 0) RaiseLastOSError();
    record.assign(static_cast<const char*>(bytes), size);
    return true;
}

std::string GetVerFileName(const std::string& fileSpec) { return fileSpec + ".ver"; }

bool ReadVerFile(const std::string& fileSpec, std::string& version, std::string& crc) {
    // The profile functions look for a relative name in the system folder: give a full one.
    const std::string name = ExpandFileName(GetVerFileName(fileSpec));
    auto read = [&](const char* key) {
        std::vector<char> buf(4096);
        DWORD got = GetPrivateProfileStringA("DistPack", key, "", buf.data(), static_cast<DWORD>(buf.size()),
                                             name.c_str());
        return std::string(buf.data(), got);
    };
    version = read("Version");
    crc = read("CRC");
    return !version.empty() && !crc.empty();
}

// ---------------------------------------------------------------- TDistContentSink

TDistContentSink::TDistContentSink(TStream* next, int64_t limit, std::string limitMessage)
    : FNext(next), FLimit(limit), FLimitMessage(std::move(limitMessage)) {}

size_t TDistContentSink::Read(void*, size_t) { return 0; }

void TDistContentSink::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    if (FLimit >= 0 && FCount + static_cast<int64_t>(count) > FLimit) throw EDistPackerError(FLimitMessage);
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    for (size_t done = 0; done < count;) {
        const size_t n = std::min<size_t>(count - done, 1u << 30);
        FRegister = CRC32UpdateFast(FRegister, p + done, static_cast<int32_t>(n));
        done += n;
    }
    if (FNext) FNext->Write(buffer, count);
    FCount += static_cast<int64_t>(count);
}

int64_t TDistContentSink::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::Begin ? 0 : FCount;
    if (base + offset != FCount) throw EStreamError("Stream seek error");
    return FCount;
}

void TDistContentSink::SetSize(int64_t size) {
    if (size == FCount) return;
    if (size != 0) throw EStreamError("Stream size error");
    if (FNext) FNext->SetSize(0);
    FCount = 0;
    FRegister = 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- TDistPacker

namespace {

const char kUnit[] = "UDist.cpp";

[[noreturn]] void RaiseDist(const std::string& message) { throw EDistPackerError(message); }

}  // namespace

TDistPacker::TDistPacker(ILintraFactory* factory) {
    ORVEL_ASSERT(factory != nullptr, kUnit, __LINE__);
    ComRef<IUnknown> object;
    OleCheck(factory->CreateObjectByCLSID(CLSID_Packer, object.Put()));
    FPacker = object.Query<IPacker>();
    if (!FPacker) throw EIntfCastError("Interface not supported");
    FDigSign = std::make_unique<TRSASSA>();
}

TDistPacker::TDistPacker(IPacker* packer) : FPacker(packer) {
    ORVEL_ASSERT(packer != nullptr, kUnit, __LINE__);
    FDigSign = std::make_unique<TRSASSA>();
}

TDistPacker::~TDistPacker() = default;

std::string TDistPacker::ShortDist() const { return ShortFileName(DistFileSpec); }

void TDistPacker::LoadPublicKey() {
    HMODULE module = nullptr;
    TModuleHandle loaded;
    if (SameFileName(ExtractFileName(GetAppFileName()), kLoaderExeName)) {
        module = GetModuleHandleA(nullptr);
    } else {
        const std::string loader = GetExeFolder() + kLoaderExeName;
        if (!FileExistsA(loader)) RaiseDist(Format("File %s not found", ShortFileName(loader).c_str()));
        // Only its resources are read: the program's code is never run.
        loaded.Reset(LoadLibraryExA(loader.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (!loaded) {
            const DWORD err = GetLastError();
            RaiseDist(Format("Cannot load %s as resource file, error:\r\n%s", ShortFileName(loader).c_str(),
                             SysErrorMessage(err).c_str()));
        }
        module = loaded.Get();
    }
    std::string record;
    if (!ReadPublicKeyResource(module, record)) RaiseDist("Resource \"PublicKey\" not found in loader.exe");
    TMemoryStream stream(record);
    FDigSign->PublicKey()->LoadFromStream(stream);
}

void TDistPacker::SavePublicKey(TStream* stream) {
    ORVEL_ASSERT(stream != nullptr, kUnit, __LINE__);
    // No record of an empty key: it would read back as a key that verifies nothing.
    if (FDigSign->PublicKeyValue().Empty()) throw Exception("Invalid RSA public key");
    FDigSign->PublicKey()->SaveToStream(*stream);
}

void TDistPacker::SetFileSpec(const std::string& fileSpec) {
    if (fileSpec == FileSpec) return;
    FileSpec = fileSpec;
    std::string version = GetFileVersionStr(fileSpec);
    if (version.empty() && FileExistsA(GetVerFileName(fileSpec))) {
        std::string crc;
        ReadVerFile(fileSpec, version, crc);
    }
    if (!version.empty()) FileVerStr = version;
}

void TDistPacker::ResolveFileSpecs(const std::string& rootDir, const std::string& baseDir) {
    if (DistFileSpec.empty() && (FileSpec.empty() || FileVerStr.empty()))
        RaiseDist("Must be known DistFileSpec or FileSpec + FileVerStr");
    if (DistFileSpec.empty()) {
        DistFileSpec = MakeDistFileName(FileSpec, FileVerStr, rootDir, baseDir);
    } else {
        FileVerStr = GetDistFileVersion(DistFileSpec);
        if (FileSpec.empty()) SetFileSpec(DistFileNameToFileSpec(DistFileSpec, TargetDirName, false));
    }
}

void TDistPacker::SetTarget(const std::string& fileSpec, const std::string& version, const std::string& rootDir,
                            const std::string& baseDir) {
    FileSpec = fileSpec;
    FileVerStr = version;
    DistFileSpec.clear();
    // The default root (the application folder's parent) is the same for every file:
    // found once, not asked of the file system again for each.
    if (rootDir.empty() && baseDir.empty()) {
        if (FDefaultRoot.empty()) FDefaultRoot = GetDefaultDistDir();
        ResolveFileSpecs(FDefaultRoot, baseDir);
    } else {
        ResolveFileSpecs(rootDir, baseDir);
    }
}

TDistInfo TDistPacker::ReadDistInfo(TStream* stream) {
    ORVEL_ASSERT(stream != nullptr, kUnit, __LINE__);
    const TDistLayout layout = ReadDistLayout(*stream, ShortDist());
    if (!layout.TagValid())
        RaiseDist(Format("Signature of distributive file %s is mismatch \"%s\"", ShortDist().c_str(), kDistTag));
    TDistInfo info;
    info.CRC = layout.Trailer.CRC;
    info.Size = layout.Trailer.Size;
    info.Version = VersionToStr(layout.Trailer.Version);
    const std::string nameVersion = GetDistFileVersion(DistFileSpec);
    if (nameVersion != info.Version)
        RaiseDist(Format("Version %s in distributive file %s mismatch version %s in file body", nameVersion.c_str(),
                         ShortDist().c_str(), info.Version.c_str()));
    return info;
}

void TDistPacker::UnpackStream(TStream* stream, TStream* target, bool verify, bool readTrailer, TDistInfo& info) {
    ORVEL_ASSERT(stream != nullptr, kUnit, __LINE__);
    if (verify && !FDigSign->VerifyStream(*stream))
        RaiseDist(Format("Verification digital signature of distributive file %s failed", ShortDist().c_str()));
    if (readTrailer) info = ReadDistInfo(stream);
    if (!target) return;
    const std::string sizeMessage = Format("Size of distributive file %s is invalid", DistFileSpec.c_str());
    // No file of the system is 2 GB or larger: such a trailer is a bad distributive, not
    // a reason to try.
    if (info.Size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) RaiseDist(sizeMessage);
    stream->SetPosition(kDistTagSize);
    ORVEL_ASSERT(FPacker, kUnit, __LINE__);
    try {
        PackerUnpack(FPacker.Get(), *stream, *target, stream->GetSize() - kDistOverhead);
    } catch (const std::bad_alloc&) {
        RaiseDist(Format("Distributive file %s: its content of %u bytes does not fit into memory", ShortDist().c_str(),
                         info.Size));
    }
    uint32_t crc;
    int64_t size;
    if (auto* sink = dynamic_cast<TDistContentSink*>(target)) {
        // The content went past without being kept: its CRC was taken on the way.
        crc = sink->CRC();
        size = sink->GetSize();
    } else {
        target->SetPosition(0);
        size = target->GetSize();
        crc = StreamCRC32(*target, static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max())));
    }
    if (crc != info.CRC) RaiseDist(Format("CRC32 of distributive file %s is invalid", ShortDist().c_str()));
    if (size != static_cast<int64_t>(info.Size)) RaiseDist(sizeMessage);
}

namespace {
// The file opened in mode, or null when there is no such file; other failures raise.
// One open on the usual path: start-up checks every file, and opens are what cost.
std::unique_ptr<TFileStream> OpenIfExists(const std::string& name, TFileMode mode) {
    try {
        return std::make_unique<TFileStream>(name, mode);
    } catch (const EStreamError&) {
        if (!FileExistsA(name)) return nullptr;
        throw;
    }
}
}  // namespace

std::unique_ptr<TFileStream> TDistPacker::OpenDistFile() {
    std::unique_ptr<TFileStream> dist = OpenIfExists(DistFileSpec, TFileMode::OpenReadDenyWrite);
    if (!dist) RaiseDist(Format("Distributive file %s not exists", ShortDist().c_str()));
    return dist;
}

void TDistPacker::VerifyOpenDist(TFileStream& dist) {
    if (!FDigSign->VerifyOpenFile(dist.Handle()))
        RaiseDist(Format("Verification digital signature of distributive file %s failed", ShortDist().c_str()));
}

void TDistPacker::ReadDistFile(TStream* target, bool verify, bool readTrailer, TDistInfo& info) {
    // One open file from the signature check to the last byte unpacked, other writers
    // shut out: what is unpacked is what was verified.
    std::unique_ptr<TFileStream> dist = OpenDistFile();
    if (verify) VerifyOpenDist(*dist);
    UnpackStream(dist.get(), target, false, readTrailer, info);
}

std::string TDistPacker::RestoreTempName(const std::string& fileSpec) { return fileSpec + kRestoreTempSuffix; }

void TDistPacker::RemoveStaleRestoreFiles(const std::string& fileSpec) {
    const std::string folder = ExtractFilePath(fileSpec);
    if (!FSweptFolders.insert(AnsiUpper(folder)).second) return;
    WIN32_FIND_DATAA found;
    TFindHandle search(FindFirstFileA((folder + "*" + kRestoreTempSuffix).c_str(), &found));
    if (!search) return;
    do {
        // One still open by a restore running elsewhere refuses to go, and so does a link
        // planted at such a name: it is neither followed nor its target touched.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteIfUnused(folder + found.cFileName);
    } while (FindNextFileA(search.Get(), &found));
}

std::string TDistPacker::CompareInstalled(const TDistInfo& info) const {
    // Size first; the CRC only when the size agrees. One open for both.
    std::unique_ptr<TFileStream> installed = OpenIfExists(FileSpec, TFileMode::OpenRead);
    if (!installed) return Format("File \"%s\" not exist", ShortFileName(FileSpec).c_str());
    const int64_t size = installed->GetSize();
    if (size != static_cast<int64_t>(info.Size) || OpenFileCRC32(installed->Handle(), size) != info.CRC)
        return Format("File \"%s\" is not equals to distributive file \"%s\"", ShortFileName(FileSpec).c_str(),
                      ShortDist().c_str());
    return std::string();
}

void TDistPacker::ReplaceFrom(TFileStream& dist, TDistInfo& info) {
    CheckDirAccess(ExtractFilePath(FileSpec));
    // One restore of a file at a time across every process that starts on this folder; one
    // that waited finds the file made whole and leaves it.
    TFileLock lock(FileSpec, kRestoreLockTimeoutMs);
    if (CompareInstalled(info).empty()) return;
    // The content goes to a temporary file of this restore's own beside the target and
    // replaces it in one step only after its CRC and size have passed: a crash, a full
    // disk or a bad content leaves the old file as it was.
    TFileReplacer out(FileSpec, kRestoreTempSuffix);
    TDistContentSink content(&out.Stream(), info.Size,
                             Format("Size of distributive file %s is invalid", DistFileSpec.c_str()));
    UnpackStream(&dist, &content, false, false, info);
    out.Commit();
}

std::string TDistPacker::CheckAndReplace(bool replace) {
    std::string text;
    TDistInfo info;
    // Kept open (writers shut out) from the check pass to the end of the replace pass.
    std::unique_ptr<TFileStream> dist;
    try {
        dist = OpenDistFile();
        VerifyOpenDist(*dist);
        UnpackStream(dist.get(), nullptr, false, true, info);
    } catch (const EDistPackerError& e) {
        if (replace) throw;
        text = e.Message();
        dist.reset();
    }
    if (text.empty()) text = CompareInstalled(info);
    if (text.empty() || !replace) return text;
    if (BetweenPasses) BetweenPasses();
    try {
        ReplaceFrom(*dist, info);
    } catch (const std::exception& e) {
        RaiseDist(Format("Cannot replace file \"%s\", error:\r\n%s", ShortFileName(FileSpec).c_str(), e.what()));
    }
    return text;
}
