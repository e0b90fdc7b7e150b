#include "UDist.h"

#include "ShaCrcUnit.h"
#include "UCRC32Calc.h"
#include "UComUtils.h"
#include "UDateTimeUtils.h"
#include "UFileKind.h"
#include "UFileLock.h"
#include "UFileMapView.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UKeyStatement.h"
#include "ULintraLog.h"
#include "UStream.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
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

std::string TDistNamer::Name(const std::string& fileSpec, const std::string& fileVerStr) {
    const size_t slash = fileSpec.find_last_of('\\');
    if (slash == std::string::npos) return MakeDistFileName(fileSpec, fileVerStr, FRoot, FBase);
    if (fileSpec.compare(0, slash + 1, FFolder) != 0) {
        FFolder = fileSpec.substr(0, slash + 1);
        FBelow = RelativePathFrom(FBase, FFolder, FRelative) && FRelative.compare(0, 2, "..") != 0;
        if (!FRelative.empty()) FRelative += '\\';
    }
    // A file above the base (or elsewhere) is named the long way.
    if (!FBelow) return MakeDistFileName(fileSpec, fileVerStr, FRoot, FBase);
    return FRoot + ".dist\\" + FRelative + fileSpec.substr(slash + 1) + "." + fileVerStr + ".dist";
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
        throw EDistPackerError(Format("Invalid file version part in file %s", ShortFileName(distFileSpec).c_str()));
    return collected;
}

std::string DistFileNameToFileSpec(const std::string& distFileSpec, const std::string& targetDirName, bool keepEmpty) {
    const std::string suffix = Format(".%s.dist", GetDistFileVersion(distFileSpec).c_str());
    if (distFileSpec.find(suffix) == std::string::npos)
        throw EDistPackerError(Format("Distributive file name %s has invalid format", distFileSpec.c_str()));
    std::string dirName = targetDirName;
    if (dirName.empty() && !keepEmpty) dirName = GetFileDirName();
    std::string result = ReplaceFirstIgnoreCase(distFileSpec, suffix, "");
    return ReplaceFirstIgnoreCase(result, ".dist\\", AddPathDelimiter(dirName));
}

bool ReadPublicKeyResource(HMODULE module, std::string& record) {
    return ReadRawDataResource(module, kPublicKeyResource, record);
}

std::string DistRelativeName(const std::string& distFileSpec) {
    const std::string version = GetDistFileVersion(distFileSpec);
    const std::string suffix = "." + version + ".dist";
    if (distFileSpec.size() < suffix.size() ||
        distFileSpec.compare(distFileSpec.size() - suffix.size(), suffix.size(), suffix) != 0)
        throw EDistPackerError(Format("Distributive file name %s has invalid format", distFileSpec.c_str()));
    const std::string named = distFileSpec.substr(0, distFileSpec.size() - suffix.size());
    // The folder ".dist" that MakeDistFileName puts after the root; a distributive kept
    // outside such a folder is named by its file name alone.
    const size_t p = FindIgnoreCase(named, "\\.dist\\");
    return p == std::string::npos ? ExtractFileName(named) : named.substr(p + 7);
}

std::string StartUpDistName(const std::string& distFile, const std::string& appDir) {
    const std::string full = ExpandFileName(distFile);
    if (FindIgnoreCase(full, "\\.dist\\") != std::string::npos) return full;
    if (appDir.empty())
        throw EDistPackerError(
            Format("Distributive file %s lies outside a folder .dist: a start-up reads such a file only as the "
                   "distributive of a file outside its application folder, and names it from that folder",
                   full.c_str()));
    const std::string base = AddPathDelimiter(ExpandFileName(appDir));
    const std::string folder = GetDefaultDistDir(base) + ".dist\\";
    const std::string suffix = "." + GetDistFileVersion(full) + ".dist";
    std::string rel;
    if (!RelativePathFrom(folder, full, rel) || rel.size() <= suffix.size() ||
        rel.compare(rel.size() - suffix.size(), suffix.size(), suffix) != 0)
        throw EDistPackerError(
            Format("Distributive file %s is no distributive a start-up of %s reads", full.c_str(), base.c_str()));
    // The file it would serve, and the start-up's own name of that file's distributive:
    // only when that is this file does a start-up ever read it.
    const std::string target = ExpandFileName(base + rel.substr(0, rel.size() - suffix.size()));
    const std::string named = MakeDistFileName(target, GetDistFileVersion(full), "", base);
    if (!SameFileName(ExpandFileName(named), full))
        throw EDistPackerError(
            Format("Distributive file %s is no distributive a start-up of %s reads (that of %s is %s)", full.c_str(),
                   base.c_str(), target.c_str(), ExpandFileName(named).c_str()));
    return named;
}

std::string GetVerFileName(const std::string& fileSpec) { return fileSpec + ".ver"; }

bool ReadVerFile(const std::string& fileSpec, std::string& version, std::string& crc) {
    // The profile functions look for a relative name in the system folder: give a full one.
    const std::string name = ExpandFileName(GetVerFileName(fileSpec));
    auto read = [&](const char* key) {
        std::vector<char> buf(4096);
        DWORD got =
            GetPrivateProfileStringA("DistPack", key, "", buf.data(), static_cast<DWORD>(buf.size()), name.c_str());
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

namespace {

const char kUnit[] = "UDist.cpp";

[[noreturn]] void RaiseDist(const std::string& message) { throw EDistPackerError(message); }

}  // namespace

// ---------------------------------------------------------------- TDistVerifier

namespace {

// The distributive's signature: MD5 of every byte before the last 64, which are the RSA
// signature of that digest.
class TSignatureCheck : public TDistByteCheck {
public:
    TSignatureCheck(TRSASSA& key, int64_t size, std::string distFile)
        : FKey(key), FDataSize(size - kDistSignatureSize), FDistFile(std::move(distFile)) {}
    void Update(const uint8_t* data, size_t size) override {
        const int64_t end = FOffset + static_cast<int64_t>(size);
        if (FOffset < FDataSize) FMD5.Update(data, static_cast<size_t>(std::min(end, FDataSize) - FOffset));
        // The signature may straddle two pieces.
        for (int64_t i = std::max(FOffset, FDataSize); i < end; ++i) FSignature[i - FDataSize] = data[i - FOffset];
        FOffset = end;
    }
    void Finish() override {
        // A file of the signature's size or less carries no signed data.
        if (FDataSize <= 0 || FOffset != FDataSize + kDistSignatureSize || !FKey.VerifyDigest(FMD5.Final(), FSignature))
            RaiseDist(Format("Verification digital signature of distributive file %s failed",
                             ShortFileName(FDistFile).c_str()));
    }

private:
    TRSASSA& FKey;
    const int64_t FDataSize;
    const std::string FDistFile;
    digsign::TMD5 FMD5;
    uint8_t FSignature[kDistSignatureSize] = {};
    int64_t FOffset = 0;
};

[[noreturn]] void RaiseStrong(const std::string& distFile, const std::string& reason) {
    RaiseDist(Format("Verification strong signature of distributive file %s failed: %s",
                     ShortFileName(distFile).c_str(), reason.c_str()));
}

// The strong signature: SHA-512 of every byte, then the side file (distFile's own when
// none is named) checked against it, distFile's relative path and version.
class TStrongCheck : public TDistByteCheck {
public:
    TStrongCheck(const TSigningKeys& keys, std::string distFile, const TSideFileGiven* side = nullptr)
        : FKey(keys), FDistFile(std::move(distFile)) {
        if (side) FSide = *side;
    }
    void Update(const uint8_t* data, size_t size) override { FSha.Update(data, size); }
    TStrongVerdict Verdict() {
        if (!FSide)
            return CheckStrongSideFile(FKey, StrongSideFileName(FDistFile), FSha.Final(), DistRelativeName(FDistFile),
                                       GetDistFileVersion(FDistFile));
        if (!FSide->Present) {
            TStrongVerdict v;
            v.Reason = Format("signature file %s not found", FSide->Shown.c_str());
            return v;
        }
        return CheckStrongSideBytes(FKey, FSide->Bytes, FSide->Shown, FSha.Final(), DistRelativeName(FDistFile),
                                    GetDistFileVersion(FDistFile));
    }
    void Finish() override {
        const TStrongVerdict v = Verdict();
        if (v.State != TStrongVerdict::Valid) RaiseStrong(FDistFile, v.Reason);
    }

private:
    const TSigningKeys FKey;
    const std::string FDistFile;
    std::optional<TSideFileGiven> FSide;
    TSha512Beside FSha;
};

// A strong key that cannot be read: nothing verifies.
class TRefusedCheck : public TDistByteCheck {
public:
    TRefusedCheck(std::string distFile, std::string reason)
        : FDistFile(std::move(distFile)), FReason(std::move(reason)) {}
    void Update(const uint8_t*, size_t) override {}
    void Finish() override { RaiseStrong(FDistFile, FReason); }

private:
    const std::string FDistFile, FReason;
};

}  // namespace

TDistVerifier::TDistVerifier() : FDigSign(std::make_unique<TRSASSA>()) {}

TDistVerifier::~TDistVerifier() = default;

TLoaderKeys ReadLoaderKeys() {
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
    TLoaderKeys keys;
    keys.HasStrongKey = ReadRawDataResource(module, kStrongKeyResource, keys.StrongKey);
    keys.HasRootKey = ReadRawDataResource(module, kRootKeyResource, keys.RootKey);
    keys.HasPublicKey = ReadPublicKeyResource(module, keys.PublicKey);
    return keys;
}

std::string LocalDistFolder() { return GetDefaultDistDir() + ".dist\\"; }

void TDistVerifier::LoadPublicKey() {
    const TLoaderKeys keys = ReadLoaderKeys();
    // The strong policy first: whatever happens to the RSA key afterwards, a loader that
    // asks for both signatures is never taken for one that asks for the RSA signature
    // alone. A loader with its one strong key works as before root keys existed.
    if (keys.HasStrongKey)
        SetStrongKey(keys.StrongKey);
    else if (keys.HasRootKey)
        SetRootKeys(keys.RootKey, LocalDistFolder());
    if (!keys.HasPublicKey) RaiseDist("Resource \"PublicKey\" not found in loader.exe");
    TMemoryStream stream(keys.PublicKey);
    FDigSign->PublicKey()->LoadFromStream(stream);
}

std::vector<std::unique_ptr<TDistByteCheck>> TDistVerifier::MakeChecks(const std::string& file,
                                                                       const std::string& distFile, int64_t size,
                                                                       const TSideFileGiven* side) const {
    std::vector<std::unique_ptr<TDistByteCheck>> checks = MakeAddedChecks(file, distFile, size, side);
    checks.insert(checks.begin(), std::make_unique<TSignatureCheck>(*FDigSign, size, distFile));
    return checks;
}

std::vector<std::unique_ptr<TDistByteCheck>> TDistVerifier::MakeAddedChecks(const std::string& file,
                                                                            const std::string& distFile, int64_t size,
                                                                            const TSideFileGiven* side) const {
    std::vector<std::unique_ptr<TDistByteCheck>> checks;
    if (FSigningKeys) checks.push_back(std::make_unique<TStrongCheck>(*FSigningKeys, distFile, side));
    if (!FStrongKeyError.empty()) checks.push_back(std::make_unique<TRefusedCheck>(distFile, FStrongKeyError));
    for (const TDistByteCheckFactory& make : FExtraChecks) checks.push_back(make(file, distFile, size));
    return checks;
}

void TDistVerifier::RunAddedChecks(TStream& stream, const std::string& distFile) {
    const int64_t size = stream.GetSize();
    std::vector<std::unique_ptr<TDistByteCheck>> checks = MakeAddedChecks(distFile, distFile, size);
    if (checks.empty()) return;
    std::vector<uint8_t> buf(1 << 16);
    stream.SetPosition(0);
    for (size_t n; (n = stream.Read(buf.data(), buf.size())) > 0;)
        for (auto& c : checks) c->Update(buf.data(), n);
    for (auto& c : checks) c->Finish();
}

void TDistVerifier::SetStrongKey(const std::string& publicKeyFile) {
    FSigningKeys.reset();
    FStrongKeyError.clear();
    FRootPolicy = false;
    try {
        FSigningKeys.emplace(strongsign::DecodePublicKeyFile(reinterpret_cast<const uint8_t*>(publicKeyFile.data()),
                                                             publicKeyFile.size()));
    } catch (const strongsign::EStrongFormatError& e) {
        FStrongKeyError = Format("the strong public key of %s %s", kLoaderExeName, e.what());
    }
}

void TDistVerifier::SetStrongKey(const strongsign::TPublicKey& key) {
    FSigningKeys.reset();
    FStrongKeyError.clear();
    FRootPolicy = false;
    const std::string problem = strongsign::PublicKeyProblem(key);
    if (problem.empty())
        FSigningKeys.emplace(key);
    else
        FStrongKeyError = "the strong public key holds no usable Ed25519 public key: " + problem;
}

void TDistVerifier::SetRootKeys(const std::string& rootKeyResource, const std::string& distFolder) {
    std::vector<strongsign::TPublicKey> roots;
    try {
        roots = DecodeRootKeys(rootKeyResource);
    } catch (const strongsign::EStrongFormatError& e) {
        FSigningKeys.reset();
        FRootKeys.clear();
        FRootPolicy = true;
        FStrongKeyError = Format("the resource \"%s\" of %s %s", kRootKeyResource, kLoaderExeName, e.what());
        return;
    }
    SetRootKeys(roots, distFolder);
}

void TDistVerifier::SetRootKeys(const std::vector<strongsign::TPublicKey>& roots, const std::string& distFolder,
                                bool record) {
    FSigningKeys.reset();
    FStrongKeyError.clear();
    FRootPolicy = true;
    FRootKeys = roots;
    TAcceptedStatement accepted;
    std::string reason;
    if (LoadStatementInForce(distFolder, roots, accepted, reason, record))
        FSigningKeys.emplace(std::move(accepted.Statement), TodayUTC(), accepted.RootKeyId);
    else
        FStrongKeyError = reason;
}

std::string TDistVerifier::StrongKeyDescription() const {
    if (FSigningKeys) return FSigningKeys->Description();
    return FStrongKeyError;
}

TDistVerifier::TVerdicts TDistVerifier::CheckSignatures(TFileStream& file, const std::string& distFile,
                                                        const TSigningKeys* strongKeys) {
    const int64_t size = file.GetSize();
    TSignatureCheck rsa(*FDigSign, size, distFile);
    std::optional<TStrongCheck> strong;
    if (strongKeys) strong.emplace(*strongKeys, distFile);
    if (size > 0)
        ForEachMappedWindow(file.Handle(), size, [&](const uint8_t* p, size_t n) {
            rsa.Update(p, n);
            if (strong) strong->Update(p, n);
        });
    TVerdicts v;
    try {
        rsa.Finish();
        v.RSA = true;
    } catch (const EDistPackerError&) {}
    if (strong) {
        v.Strong = strong->Verdict();
    } else if (FileExistsA(StrongSideFileName(distFile))) {
        v.Strong.State = TStrongVerdict::Unchecked;
        v.Strong.Reason = Format("signature file %s not checked: no strong public key",
                                 ShortFileName(StrongSideFileName(distFile)).c_str());
    }
    return v;
}

TDistInfo TDistVerifier::Verify(TFileStream& file, const std::string& distFile, const TSideFileGiven* side) {
    // The tag and the trailer come from the bytes the checks read: the file is shut to
    // writers, so a second read would see the same.
    TDistLayoutTaker taker(file.GetSize());
    RunChecks(file, distFile, side, &taker, nullptr);
    TDistLayout layout;
    if (taker.Take(layout)) return DistInfoOfLayout(layout, distFile);
    return ReadDistInfoOf(file, distFile);  // too short: says so
}

void TDistVerifier::RunChecks(TFileStream& file, const std::string& distFile, const TSideFileGiven* side) {
    RunChecks(file, distFile, side, nullptr, nullptr);
}

void TDistVerifier::RunChecks(TFileStream& file, const std::string& distFile, const TSideFileGiven* side,
                              TDistLayoutTaker* taker, const std::vector<uint8_t>* whole) {
    const int64_t size = whole ? static_cast<int64_t>(whole->size()) : file.GetSize();
    std::vector<std::unique_ptr<TDistByteCheck>> checks = MakeChecks(file.FileName(), distFile, size, side);
    const auto feed = [&](const uint8_t* p, size_t n) {
        for (auto& c : checks) c->Update(p, n);
        if (taker) taker->Update(p, n);
    };
    // One read through mapped windows feeds every check; the file may exceed the
    // address space.
    if (whole)
        feed(whole->data(), whole->size());
    else if (size > 0)
        ForEachMappedWindow(file.Handle(), size, feed);
    for (auto& c : checks) c->Finish();
}

void TDistVerifier::RunChecks(TFileStream& file, const std::string& distFile, const std::vector<uint8_t>& whole) {
    RunChecks(file, distFile, nullptr, nullptr, &whole);
}

TDistInfo ReadDistInfoOf(TStream& stream, const std::string& distFile) {
    // The short name is made for a message only: making it costs about as much as reading
    // the trailer, for every file checked.
    return DistInfoOfLayout(ReadDistLayout(stream, [&] { return ShortFileName(distFile); }), distFile);
}

TDistInfo DistInfoOfLayout(const TDistLayout& layout, const std::string& distFile) {
    const auto shown = [&] { return ShortFileName(distFile); };
    if (!layout.TagValid())
        RaiseDist(Format("Signature of distributive file %s is mismatch \"%s\"", shown().c_str(), kDistTag));
    TDistInfo info;
    info.CRC = layout.Trailer.CRC;
    info.Size = layout.Trailer.Size;
    info.Version = VersionToStr(layout.Trailer.Version);
    const std::string nameVersion = GetDistFileVersion(distFile);
    if (nameVersion != info.Version)
        RaiseDist(Format("Version %s in distributive file %s mismatch version %s in file body", nameVersion.c_str(),
                         shown().c_str(), info.Version.c_str()));
    return info;
}

// ---------------------------------------------------------------- TDistPacker

TDistPacker::TDistPacker(ILintraFactory* factory) {
    ORVEL_ASSERT(factory != nullptr, kUnit, __LINE__);
    ComRef<IUnknown> object;
    OleCheck(factory->CreateObjectByCLSID(CLSID_Packer, object.Put()));
    FPacker = object.Query<IPacker>();
    if (!FPacker) throw EIntfCastError("Interface not supported");
}

TDistPacker::TDistPacker(IPacker* packer) : FPacker(packer) { ORVEL_ASSERT(packer != nullptr, kUnit, __LINE__); }

TDistPacker::~TDistPacker() = default;

std::string TDistPacker::ShortDist() const { return ShortFileName(DistFileSpec); }

void TDistPacker::LoadPublicKey() { FVerifier.LoadPublicKey(); }

void TDistPacker::SavePublicKey(TStream* stream) {
    ORVEL_ASSERT(stream != nullptr, kUnit, __LINE__);
    // No record of an empty key: it would read back as a key that verifies nothing.
    if (DigSign().PublicKeyValue().Empty()) throw Exception("Invalid RSA public key");
    DigSign().PublicKey()->SaveToStream(*stream);
}

void TDistPacker::SetFileSpec(const std::string& fileSpec) {
    if (fileSpec == FileSpec) return;
    FileSpec = fileSpec;
    std::string version = GetFileVersionStr(fileSpec);
    if (version.empty() && FileExistsA(GetVerFileName(fileSpec))) {
        std::string crc;
        static_cast<void>(ReadVerFile(fileSpec, version, crc));  // unreadable: no version, as without one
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
    return ReadDistInfoOf(*stream, DistFileSpec);
}

void TDistPacker::UnpackStream(TStream* stream, TStream* target, bool verify, bool readTrailer, TDistInfo& info) {
    ORVEL_ASSERT(stream != nullptr, kUnit, __LINE__);
    if (verify && !DigSign().VerifyStream(*stream))
        RaiseDist(Format("Verification digital signature of distributive file %s failed", ShortDist().c_str()));
    if (verify) FVerifier.RunAddedChecks(*stream, DistFileSpec);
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

std::unique_ptr<TFileStream> TDistPacker::OpenDistFile() {
    // Shut to other writers. One that another start-up is putting in place (a copy from
    // the shared folder) is shut to us for a moment: waited for.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        TFileHandle h;
        try {
            // A link is read as before (the signature vouches for what it leads to); a
            // pipe would wait for its writer.
            h = OpenRegularFileForRead(DistFileSpec, FILE_SHARE_READ, true);
        } catch (const ENotAFile& e) {
            RaiseDist(Format("Distributive file %s is %s, not a file", ShortDist().c_str(), e.Kind().c_str()));
        }
        if (h) return std::make_unique<TFileStream>(DistFileSpec, std::move(h));
        const DWORD err = GetLastError();
        if (err == ERROR_SHARING_VIOLATION &&
            std::chrono::steady_clock::now() - start < std::chrono::milliseconds(RestoreLockTimeoutMs)) {
            Sleep(10);
            continue;
        }
        if (!FileExistsA(DistFileSpec)) RaiseDist(Format("Distributive file %s not exists", ShortDist().c_str()));
        throw EStreamError(Format("Cannot open file \"%s\". %s", DistFileSpec.c_str(), SysErrorMessage(err).c_str()));
    }
}

void TDistPacker::VerifyOpenDist(TFileStream& dist) { FVerifier.RunChecks(dist, DistFileSpec); }

void TDistPacker::ReadDistFile(TStream* target, bool verify, bool readTrailer, TDistInfo& info) {
    // One open file from the signature check to the last byte unpacked, other writers
    // shut out: what is unpacked is what was verified.
    std::unique_ptr<TFileStream> dist = OpenDistFile();
    if (verify) VerifyOpenDist(*dist);
    UnpackStream(dist.get(), target, false, readTrailer, info);
}

// ---------------------------------------------------------------- one-pass restore

namespace {

// A check that failed while its bytes were being restored: raised as it is, not as a
// failed replacement (as the check pass before a restore would have raised it).
class EDistNotVerified : public EDistPackerError {
public:
    using EDistPackerError::EDistPackerError;
};

// The checks fed on a thread of their own while the packer works on the reading thread:
// each piece read is copied into the queue (at most kMaxQueued bytes wait), so hashing and
// unpacking overlap. Drain waits until every piece has been taken.
class TCheckFeeder {
public:
    explicit TCheckFeeder(std::vector<std::unique_ptr<TDistByteCheck>>& checks)
        : FChecks(checks), FThread([this] { Run(); }) {}
    ~TCheckFeeder() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TCheckFeeder(const TCheckFeeder&) = delete;
    TCheckFeeder& operator=(const TCheckFeeder&) = delete;

    void Feed(const uint8_t* p, size_t n) {
        std::vector<uint8_t> piece(p, p + n);
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return FQueued < kMaxQueued || FFailure; });
        FQueue.push_back(std::move(piece));
        FQueued += n;
        FChanged.notify_all();
    }
    // Every piece taken; a failure of a check's Update raised here.
    void Drain() {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return (FQueue.empty() && !FBusy) || FFailure; });
        if (FFailure) std::rethrow_exception(FFailure);
    }

private:
    static constexpr size_t kMaxQueued = 16u << 20;

    void Run() {
        std::unique_lock<std::mutex> lock(FMutex);
        for (;;) {
            FChanged.wait(lock, [&] { return !FQueue.empty() || FStop; });
            if (FQueue.empty()) return;
            std::vector<uint8_t> piece = std::move(FQueue.front());
            FQueue.pop_front();
            FBusy = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                if (!FFailure)
                    for (auto& c : FChecks) c->Update(piece.data(), piece.size());
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            FBusy = false;
            FQueued -= piece.size();
            if (failure && !FFailure) FFailure = failure;
            FChanged.notify_all();
        }
    }

    std::vector<std::unique_ptr<TDistByteCheck>>& FChecks;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::vector<uint8_t>> FQueue;
    size_t FQueued = 0;
    bool FBusy = false, FStop = false;
    std::exception_ptr FFailure;
    std::thread FThread;  // last: started once the rest is there
};

// The distributive as the packer reads it during a restore: every byte it reads, and
// every byte it skips, reaches the checks once and in order; Finish reads what follows
// the packed image and ends the checks. So one read of the file both unpacks it and
// verifies it.
class TCheckedSource : public TStream {
public:
    // onSecondThread: the checks run beside the packer (TCheckFeeder).
    TCheckedSource(TFileStream& file, std::vector<std::unique_ptr<TDistByteCheck>> checks, bool onSecondThread)
        : FFile(file),
          FSize(file.GetSize()),
          FChecks(std::move(checks)),
          FFeeder(onSecondThread ? std::make_unique<TCheckFeeder>(FChecks) : nullptr) {}

    size_t Read(void* buffer, size_t count) override {
        CatchUpTo(FPos);  // what a seek forward skipped
        FFile.SetPosition(FPos);
        const size_t got = FFile.Read(buffer, count);
        const int64_t end = FPos + static_cast<int64_t>(got);
        if (end > FFed) {
            Feed(static_cast<const uint8_t*>(buffer) + (FFed - FPos), static_cast<size_t>(end - FFed));
            FFed = end;
        }
        FPos = end;
        return got;
    }
    void Write(const void*, size_t) override { throw EStreamError("Stream write error"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? FPos : FSize;
        if (base + offset < 0) throw EStreamError("Stream seek error");
        FPos = base + offset;
        return FPos;
    }
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t) override { throw EStreamError("Stream size error"); }

    // The rest of the file, then every check's verdict (EDistNotVerified when one fails).
    void Finish() {
        CatchUpTo(FSize);
        if (FFeeder) FFeeder->Drain();
        for (auto& c : FChecks) {
            try {
                c->Finish();
            } catch (const EDistPackerError& e) {
                throw EDistNotVerified(e.Message());
            }
        }
    }

private:
    void Feed(const uint8_t* p, size_t n) {
        if (FFeeder) {
            FFeeder->Feed(p, n);
            return;
        }
        for (auto& c : FChecks) c->Update(p, n);
    }
    void CatchUpTo(int64_t pos) {
        if (FFed >= pos) return;
        std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(pos - FFed, 1 << 20)));
        FFile.SetPosition(FFed);
        while (FFed < pos) {
            const size_t n = FFile.Read(buf.data(), static_cast<size_t>(std::min<int64_t>(pos - FFed, buf.size())));
            if (n == 0) throw EStreamError("Stream read error");
            Feed(buf.data(), n);
            FFed += static_cast<int64_t>(n);
        }
    }

    TFileStream& FFile;
    const int64_t FSize;
    std::vector<std::unique_ptr<TDistByteCheck>> FChecks;
    std::unique_ptr<TCheckFeeder> FFeeder;  // after FChecks: gone before them
    int64_t FPos = 0;                       // where the reader is
    int64_t FFed = 0;                       // every byte before it has reached the checks
};

}  // namespace

std::string TDistPacker::RestoreTempName(const std::string& fileSpec) { return fileSpec + kRestoreTempSuffix; }

void TStaleTempSweeper::Sweep(const std::string& fileInFolder) {
    const std::string folder = ExtractFilePath(fileInFolder);
    // Files come folder by folder: the last one is known without its upper case.
    if (folder == FLast) return;
    FLast = folder;
    if (!FSwept.insert(AnsiUpper(folder)).second) return;
    WIN32_FIND_DATAA found;
    TFindHandle search(FindFirstFileA((folder + "*" + TDistPacker::kRestoreTempSuffix).c_str(), &found));
    if (!search) return;
    do {
        // One still open by a process running elsewhere refuses to go, and so does a link
        // planted at such a name: it is neither followed nor its target touched.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            static_cast<void>(DeleteIfUnused(folder + found.cFileName));
    } while (FindNextFileA(search.Get(), &found));
}

std::string TDistPacker::CompareInstalled(const TDistInfo& info, TDistFindings* found) const {
    // Size first; the CRC only when the size agrees. One open for both, sharing even
    // deletion: a restore in another process may put the new file in its place meanwhile.
    TFileHandle h(CreateFileA(FileSpec.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        const DWORD err = GetLastError();
        if (!FileExistsA(FileSpec)) {
            if (found) {
                found->Compared = found->Missing = true;
                found->Expected = info;
            }
            return Format("File \"%s\" not exist", ShortFileName(FileSpec).c_str());
        }
        throw EStreamError(Format("Cannot open file \"%s\". %s", FileSpec.c_str(), SysErrorMessage(err).c_str()));
    }
    std::unique_ptr<TFileStream> installed = std::make_unique<TFileStream>(FileSpec, std::move(h));
    const int64_t size = installed->GetSize();
    const bool sizeAgrees = size == static_cast<int64_t>(info.Size);
    const uint32_t crc = sizeAgrees ? OpenFileCRC32(installed->Handle(), size) : 0;
    if (found) {
        found->Compared = true;
        found->Missing = false;
        found->FoundSize = size;
        found->CRCTaken = sizeAgrees;
        found->FoundCRC = crc;
        found->Expected = info;
    }
    if (!sizeAgrees || crc != info.CRC)
        return Format("File \"%s\" is not equals to distributive file \"%s\"", ShortFileName(FileSpec).c_str(),
                      ShortDist().c_str());
    return std::string();
}

bool TDistPacker::ReplaceFrom(TFileStream& dist, TDistInfo& info) {
    CheckDirAccess(ExtractFilePath(FileSpec));
    // One restore of a file at a time across every process that starts on this folder; one
    // that waited finds the file made whole and leaves it (the distributive still gets the
    // verification a check would give it).
    // A start-up slowed by another's restore says why, once.
    TFileLock lock(FileSpec, RestoreLockTimeoutMs, [this](const std::string& lockName, TDateTime since, bool held) {
        const std::string when = since ? DateTimeToStrSep(':', '.', since) : std::string("an unknown time");
        LintraLogTimed(held ? Format("TDistPacker: waiting for the restore of \"%s\" by another process (its lock %s "
                                     "is held since %s)",
                                     ShortFileName(FileSpec).c_str(), ShortFileName(lockName).c_str(), when.c_str())
                            : Format("TDistPacker: waiting to restore \"%s\": the lock file %s, left there since %s, "
                                     "cannot be removed",
                                     ShortFileName(FileSpec).c_str(), ShortFileName(lockName).c_str(), when.c_str()));
    });
    if (CompareInstalled(info).empty()) {
        VerifyUnwrapped(dist);
        return false;
    }
    // The content goes to a temporary file of this restore's own beside the target and
    // replaces it in one step only after the signature, its CRC and its size have passed:
    // a crash, a full disk or a bad content leaves the old file as it was.
    TFileReplacer out(FileSpec, kRestoreTempSuffix);
    TDistContentSink content(&out.Stream(), info.Size,
                             Format("Size of distributive file %s is invalid", DistFileSpec.c_str()));
    // One read of the distributive feeds the checks and the packer.
    TCheckedSource source(dist, FVerifier.MakeChecks(dist.FileName(), DistFileSpec, dist.GetSize()),
                          ChecksOnSecondThread);
    try {
        UnpackStream(&source, &content, false, false, info);
    } catch (...) {
        source.Finish();  // a bad signature is the reason, whatever else failed
        throw;
    }
    source.Finish();
    out.Commit();
    return true;
}

void TDistPacker::VerifyUnwrapped(TFileStream& dist) {
    try {
        VerifyOpenDist(dist);
    } catch (const EDistPackerError& e) {
        throw EDistNotVerified(e.Message());
    }
}

std::string TDistPacker::CheckAndReplace(bool replace) {
    TDistFindings found;
    return CheckAndReplace(replace, found);
}

std::string TDistPacker::CheckAndReplace(bool replace, TDistFindings& found) {
    found = TDistFindings();
    std::string text;
    TDistInfo info;
    // Kept open (writers shut out) from the first byte read to the last one unpacked.
    std::unique_ptr<TFileStream> dist;
    bool compared = false;
    // Until the check pass is through, whatever fails is the distributive's.
    found.DistributiveAtFault = true;
    try {
        dist = OpenDistFile();
        // A small distributive is read whole once: its trailer for the comparison, then
        // its checks, come from those bytes (writers are shut out meanwhile).
        std::vector<uint8_t> whole;
        bool held = false;
        if (replace) {
            // The trailer, not yet trusted, tells whether the file needs restoring: if it
            // does, the signature is checked over the same read that unpacks it.
            try {
                held = ReadFileWhole(dist->Handle(), dist->GetSize(), whole) == ERROR_SUCCESS;
                TDistLayoutTaker taker(static_cast<int64_t>(whole.size()));
                TDistLayout layout;
                if (held) taker.Update(whole.data(), whole.size());
                info = held && taker.Take(layout) ? DistInfoOfLayout(layout, DistFileSpec)
                                                  : ReadDistInfoOf(*dist, DistFileSpec);
                text = CompareInstalled(info, &found);
                compared = true;
            } catch (const EDistPackerError&) {
                // Reported in the check pass's order (the signature first) just below.
            }
        }
        if (text.empty()) {
            // The trailer read for the comparison is the one now verified: no writer can
            // have changed it since.
            if (compared && held)
                FVerifier.RunChecks(*dist, DistFileSpec, whole);
            else if (compared)
                VerifyOpenDist(*dist);
            else
                info = FVerifier.Verify(*dist, DistFileSpec);
        }
    } catch (const EDistPackerError& e) {
        if (replace) throw;
        text = e.Message();
        dist.reset();
    }
    if (dist) found.DistributiveAtFault = false;
    if (!compared && text.empty()) text = CompareInstalled(info, &found);
    if (text.empty() || !replace) return text;
    if (BetweenPasses) BetweenPasses();
    try {
        found.Replaced = ReplaceFrom(*dist, info);
    } catch (const EDistNotVerified& e) {
        found.DistributiveAtFault = true;
        throw EDistPackerError(e.Message());
    } catch (const std::exception& e) {
        RaiseDist(Format("Cannot replace file \"%s\", error:\r\n%s", ShortFileName(FileSpec).c_str(), e.what()));
    }
    return text;
}
